// The game job booting from the baked sample disc, in-process with inline
// streaming: SYSTEM.CNF, the global data set with the button font, the two
// boot desc files, the string file, the save status script and the text
// font, then the twelve settling frames and the developer menu (the disc
// has no root object of its own yet).

#include <cstring>

#include "components/descmgr.h"
#include "core/crc32.h"
#include "core/db.h"
#include "core/stringmgr.h"
#include "game/gamestate.h"
#include "game/unittestgame.h"
#include "game/worlddesc.h"
#include "gfx/gltextmgr.h"
#include "gfx/mffontdesc.h"
#include "host/pad.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "tests/game/gamejob_fixture.h"
#include "tests/tools/baked_disc.h"
#include "ui/effectdesc.h"

namespace {

class DiscGameBootTest : public GameJobFixture {
 protected:
  void SetUp() override {
    GameJobFixture::SetUp();
    dir = BakedDisc();
  }
};

bool HasFunction(const char* name) {
  const VM::VarType* v = VM::GetVar(Keystone::Crc32(name).Value());
  return v && VM::GetFunction(v);
}

TEST_F(DiscGameBootTest, BootsIntoTheDeveloperMenu) {
  Start();
  int frames = BootToRun(300);
  ASSERT_GT(frames, GAME_SETTLING_FRAMES);
  SystemCnf defaults;
  SystemCnf_Init(&defaults);
  EXPECT_NE(0, memcmp(&defaults, &Root()->systemCnf, sizeof defaults)) << "SYSTEM.CNF was not parsed";
  EXPECT_GE(DescMgr::CountByType((int)EFFECT_DESC_TYPE), 1);
  EXPECT_GE(DescMgr::CountByType((int)WORLD_DESC_TYPE), 1);
  EXPECT_GE(DescMgr::CountByType((int)Keystone::Crc32("titlescreenworld").Value()), 1);
  EXPECT_NE(DescMgr::FindName("wiiinput", -1), nullptr);
  EXPECT_NE(DescMgr::FindName("mcmgr_wii", -1), nullptr);
  EXPECT_NE(DB_GetFont("font_button"), nullptr);
  EXPECT_NE(GameState::pGS, nullptr);
  if (UnittestMgr_FindName("Game Unittest", nullptr)) return;  // the game's root runs instead
  EXPECT_EQ(Root()->step, GAME_STEP_MENU);
  for (int i = 0; i < 30; i++) Frame();
  const char* title = DB_GetString(StringMgr::TITLENAME_ID);
  EXPECT_TRUE(title && *title) << "the string file";
  EXPECT_TRUE(HasFunction("savegame_dialog"));
  EXPECT_TRUE(HasFunction("savegame_update"));
  EXPECT_TRUE(glTextMgr::IsFreetypeReady());
}

}  // namespace
