// End to end through the save layer, the host NAND folder and the sample
// disc's save status script (sgiistat.ds): a save that fails (a full disk,
// a game file replaced by a folder) shows its message in the second system
// layer, shown with the system layers, until the player answers or five
// seconds pass; the previous save stays as it was.

#include <cstring>
#include <filesystem>
#include <string>

#include "core/controllermgr.h"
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
    OverlayTest_HandleDiscFile("global/scripts/sgiistat.ds", Dataset_ExtensionCB_ds);
    ASSERT_NE(Function("savegame_dialog"), nullptr);
    GS()->GetSaveGame()->mScriptLoaded = 1;
    // The player's A as the status script reads it (the fixture has no
    // script input tables: the script's per-frame call gets none).
    ASSERT_TRUE(Script("function press_a(dt) local t = {} t.btn_a = true savegame_update(dt, t) end\n"));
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
    NANDHostSetInline(false);
  }
  std::string Home() const { return mRoot + "/title/00010000/51534750/data"; }
  // One frame of the game state and the NAND layer, with A newly pressed.
  void Frame(bool a = false) {
    static Input input{};
    if (a) Call("press_a", {Num(0)});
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
  // The text of the message shown in layer 9, or "".
  static std::string Shown() {
    for (int i = 0; i < O()->manLayerCount[9]; i++) {
      OverlayElement* e = O()->mapLayers[9][i];
      if (e->IsZephyrType(TextElement::TYPE) && strlen(static_cast<TextElement*>(e)->mText) > 20)
        return static_cast<TextElement*>(e)->mText;
    }
    return "";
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
       "There is not enough free space in the system memory. The game was not saved."},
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

}  // namespace
