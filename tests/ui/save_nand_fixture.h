// Fixture for the save system end to end: the overlay with a real
// GameState over the host NAND folder (inline), the English strings, the
// sample disc's save status script (sgiistat.ds), which shows its messages
// in the overlay's second system layer, and the title's game file of slot 1
// as the reservation makes it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/db.h"
#include "core/input.h"
#include "core/stringmgr.h"
#include "game/mcmgr_wii.h"
#include "game/savegame_wii.h"
#include "host/nand.h"
#include "script/datahandlers.h"
#include "tests/support/testutil.h"
#include "tests/ui/overlay_gamestate_fixture.h"
#include "ui/textelement.h"

class SaveNandTest : public OverlayGameStateTest {
 protected:
  explicit SaveNandTest(const char* dir) : mDir(dir) {}
  void SetUp() override {
    mRoot = Test_TempDir(mDir);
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
  const char* mDir;
  std::string mRoot;
};
