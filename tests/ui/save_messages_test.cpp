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
#include "tests/ui/save_nand_fixture.h"

namespace {

class SaveMessageTest : public SaveNandTest {
 protected:
  SaveMessageTest() : SaveNandTest("save_messages") {}
  // A save of slot 1 without asking, run until the save layer is idle, a
  // message shows or frames have passed.
  void Save(int frames) {
    ASSERT_EQ(GS()->McSave(0, 0), 1);
    for (int i = 0; i < frames; i++) {
      Frame();
      if (i > 2 && (GS()->isIdle() || Shown() != "")) break;
    }
  }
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

// Each question shows with "A (Space): Yes / B (F): No" and waits (past the five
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
      EXPECT_EQ(Prompt(), "A (Space): Yes     B (F): No");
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
      if (c.done) {
        EXPECT_TRUE(c.done(GS()));
      }
    }
  }
}

}  // namespace
