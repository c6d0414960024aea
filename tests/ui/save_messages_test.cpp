// End to end through the save layer, the host NAND folder and the sample
// disc's save status script (sgiistat.ds): a save that fails (a full disk,
// a game file replaced by a folder) shows its message in the second system
// layer, shown with the system layers, until the player answers or five
// seconds pass; the previous save stays as it was. A question (overwrite,
// delete, load, erase and create the save data) waits for A or B as long as
// it takes; B touches no file.

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "core/controllermgr.h"
#include "core/db.h"
#include "core/stringmgr.h"
#include "game/mcmgr_wii.h"
#include "game/savegame_wii.h"
#include "host/nand.h"
#include "script/datahandlers.h"
#include "tests/support/testutil.h"
#include "tests/ui/overlay_gamestate_fixture.h"
#include "ui/textelement.h"

namespace {

class SaveMessageTest : public OverlayGameStateTest {
 protected:
  void SetUp() override {
    mRoot = Test_TempDir("save_messages");
    ASSERT_TRUE(NANDHostSetRoot(mRoot.c_str()));
    NANDHostSetInline(true);
    OverlayGameStateTest::SetUp();
    LoadStrings();
    OverlayTest_HandleDiscFile("global/scripts/sgiistat.ds", Dataset_ExtensionCB_ds);
    ASSERT_NE(Function("savegame_dialog"), nullptr);
    GS()->GetSaveGame()->mScriptLoaded = 1;
    // The player's A as the status script reads it (the fixture has no
    // script input tables: the script's per-frame call gets none).
    ASSERT_TRUE(Script("function press_a(dt) local t = {} t.btn_a = true savegame_update(dt, t) end\n"
                       "function press_b(dt) local t = {} t.btn_b = true savegame_update(dt, t) end\n"));
    // The title's game file of slot 1, as the reservation makes it.
    std::filesystem::create_directories(Home());
    McMgr_Wii& mc = McMgr_WiiSingleton::Instance();
    ASSERT_EQ(mc.ReformatGameFile(0, GameState::GAME_FILE_SIZE, nullptr, nullptr), 1);
    for (int i = 0; i < 100 && !mc.IsIdle(); i++) {
      mc.Update();
      NANDHostPoll();
    }
  }
  void TearDown() override {
    NANDHostClearFaults();
    OverlayGameStateTest::TearDown();
    DB_Delete();
    NANDHostSetInline(false);
  }
  // The messages are string ids: the English strings, as the game loads
  // them, in a file database that reads nothing (the fixture has no disc).
  static void LoadStrings() {
    if (DB_pDB) return;
    ASSERT_TRUE(DB_New(nullptr, nullptr));
    const std::vector<u8> strings = Test_ReadFile(Test_SourceDir() + "/disc/global/scripts/wiistrus.txt");
    ASSERT_EQ(DB_pDB->strings->ParseStrings2Mem(strings.data(), (u32)strings.size()), 0);
  }
  std::string Home() const { return mRoot + "/title/00010000/51534750/data"; }
  // One frame of the game state and the NAND layer, with A newly pressed.
  void Frame(bool a = false, bool b = false) {
    static Input input{};
    if (a) Call("press_a", {Num(0)});
    if (b) Call("press_b", {Num(0)});
    GS()->Update(&input, 1.0f / 60);
    NANDHostPoll();
  }
  // A save of slot 1 without asking, run until the save layer is idle, a
  // message shows or frames have passed.
  void Save(int frames) {
    ASSERT_EQ(GS()->McSave(0, 0), 1);
    for (int i = 0; i < frames; i++) {
      Frame();
      if (i > 2 && (GS()->isIdle() || Shown() != "")) break;
    }
  }
  // The text of the message shown in layer 9 (its two lines, without the
  // caption and the prompt), or "".
  static std::string Shown() {
    std::string text;
    int line = 0;
    for (int i = 0; i < O()->manLayerCount[9]; i++) {
      OverlayElement* e = O()->mapLayers[9][i];
      if (!e->IsZephyrType(TextElement::TYPE)) continue;
      const char* t = static_cast<TextElement*>(e)->mText;
      if (++line == 2) text = t;
      if (line == 3 && *t) text += std::string(" ") + t;
    }
    return text;
  }
  // The prompt under the message, or "".
  static std::string Prompt() {
    int line = 0;
    for (int i = 0; i < O()->manLayerCount[9]; i++) {
      OverlayElement* e = O()->mapLayers[9][i];
      if (e->IsZephyrType(TextElement::TYPE) && ++line == 4) return static_cast<TextElement*>(e)->mText;
    }
    return "";
  }
  // Every file of the title's folder, by name.
  std::map<std::string, std::vector<u8>> Files() const {
    std::map<std::string, std::vector<u8>> files;
    for (const auto& e : std::filesystem::directory_iterator(Home()))
      files[e.path().filename().string()] = Test_ReadFile(e.path().string());
    return files;
  }
  std::string mRoot;
};

TEST_F(SaveMessageTest, AFailedSaveShowsItsMessageAndKeepsTheSave) {
  Save(600);
  ASSERT_TRUE(GS()->IsSaveStatusOK());
  const std::vector<u8> saved = Test_ReadFile(Home() + "/game1.dat");
  ASSERT_EQ(saved.size(), GameState::GAME_FILE_SIZE);
  EXPECT_EQ(O()->manLayerCount[9], 0) << "a save that works shows nothing";

  struct Case {
    const char* what;
    void (*arm)(const std::string& file);
    const char* message;
  } cases[] = {
      {"a full disk", [](const std::string&) { NANDHostInjectDiskFull(0); },
       "The system memory has too little space. The game was not saved."},
      {"the game file replaced by a folder",
       [](const std::string& file) {
         std::filesystem::rename(file, file + ".kept");
         std::filesystem::create_directory(file);
       },
       "The game could not be saved."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Home() + "/game1.dat";
    c.arm(file);
    Save(120);
    EXPECT_EQ(Shown(), c.message);
    EXPECT_EQ(O()->mbSystemLayersShown, 1) << "the message's layer is drawn";
    EXPECT_FALSE(GS()->isIdle()) << "the game waits for the answer";
    // A press in the message's first second is not taken; one after it is.
    Frame(true);
    EXPECT_NE(Shown(), "");
    for (int i = 0; i < 60; i++) Frame();
    Frame(true);
    for (int i = 0; i < 10; i++) Frame();
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(O()->manLayerCount[9], 0);
    EXPECT_EQ(O()->mbSystemLayersShown, 0);
    EXPECT_TRUE(GS()->isIdle());
    EXPECT_FALSE(GS()->IsSaveStatusOK());
    NANDHostClearFaults();
    if (std::filesystem::is_directory(file)) {
      std::filesystem::remove(file);
      std::filesystem::rename(file + ".kept", file);
    }
    EXPECT_EQ(Test_ReadFile(file), saved) << "the previous save is kept";
  }
  // Unanswered, the message goes after five seconds.
  NANDHostInjectDiskFull(0);
  Save(60);
  EXPECT_NE(Shown(), "");
  for (int i = 0; i < 5 * 60 && Shown() != ""; i++) Frame();
  EXPECT_EQ(Shown(), "");
  EXPECT_TRUE(GS()->isIdle());
}

// Each question shows with "A: Yes / B: No" and waits (past the five
// seconds after which a failure's message goes); B gives up and leaves every
// file as it was, A goes on with the operation.
TEST_F(SaveMessageTest, AQuestionWaitsForItsAnswerAndNoKeepsEveryFile) {
  Save(600);
  ASSERT_TRUE(GS()->IsSaveStatusOK());
  ASSERT_TRUE(GS()->isSaveUsed(0)) << "the slot holds a game: a save to it asks first";
  struct Case {
    const char* what;
    void (*start)(GameState* gs);
    const char* question;
    SaveGame::State state;        // the operation's state, which A keeps
    bool (*done)(GameState* gs);  // after A, once the operation has ended (or null)
  } cases[] = {
      {"a save over the used slot", [](GameState* gs) { EXPECT_EQ(gs->McSave(0, 1), 1); },
       "This will replace the saved game. Save anyway?", SaveGame::STATE_SAVEFILE,
       [](GameState* gs) { return gs->IsSaveStatusOK(); }},
      {"a load that asks", [](GameState* gs) { EXPECT_EQ(gs->McLoad(0, 0), 1); },
       "Progress since the last save will be lost. Load the saved game?", SaveGame::STATE_LOADFILE,
       [](GameState* gs) { return gs->IsSaveStatusOK(); }},
      {"the delete of the saved game", [](GameState* gs) { gs->DeleteProfile(0); },
       "The saved game will be lost. Delete it?", SaveGame::STATE_FORMATFILE,
       [](GameState* gs) { return !gs->isSaveUsed(0); }},
      {"the boot check on corrupt memory (erase and create again)",
       [](GameState* gs) {
         NANDHostInjectResult(NAND_OP_STATUS, NAND_RESULT_CORRUPT, 1);
         EXPECT_EQ(gs->McBootCheck(), 1);
       },
       "The save data is damaged. Delete all of it and create it again?", SaveGame::STATE_FORMATALL, nullptr},
  };
  SaveGame* sg = GS()->GetSaveGame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = Files();
    for (bool yes : {false, true}) {
      SCOPED_TRACE(yes ? "yes" : "no");
      LoadStrings();
      c.start(GS());
      for (int i = 0; i < 120 && Shown() == ""; i++) Frame();
      ASSERT_EQ(Shown(), c.question);
      EXPECT_EQ(Prompt(), "A: Yes     B: No");
      EXPECT_EQ(O()->mbSystemLayersShown, 1);
      for (int i = 0; i < 6 * 60; i++) Frame();
      EXPECT_EQ(Shown(), c.question) << "a question has no time limit";
      EXPECT_FALSE(GS()->isIdle());
      if (!yes) {
        Frame(false, true);
        for (int i = 0; i < 10; i++) Frame();
        EXPECT_EQ(Shown(), "");
        EXPECT_EQ(O()->mbSystemLayersShown, 0);
        EXPECT_TRUE(GS()->isIdle());
        EXPECT_FALSE(GS()->IsSaveStatusOK());
        EXPECT_TRUE(Files() == before) << "\"No\" keeps every file byte for byte";
        continue;
      }
      Frame(true);
      EXPECT_EQ(Shown(), "");
      EXPECT_EQ(sg->mState, (u32)c.state) << "A goes on with the operation";
      // The save data's banner images would be read from the disc, which the
      // file database never reads here: without one the creation fails at
      // once, with its message.
      DB_Delete();
      // Its notices answer themselves; a failure's message takes A.
      for (int i = 0; i < 900 && !GS()->isIdle(); i++) Frame(O()->manLayerCount[9] > 0 && i % 70 == 69);
      EXPECT_TRUE(GS()->isIdle());
      if (c.done) EXPECT_TRUE(c.done(GS()));
    }
  }
}

}  // namespace
