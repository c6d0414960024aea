// The game job booting from the baked sample disc, in-process with inline
// streaming: SYSTEM.CNF, the global data set with the button font, the two
// boot desc files, the string file, the save status script and the text
// font, then the twelve settling frames and the developer menu (the disc
// has no root object of its own yet).

#include <cstring>
#include <string>
#include <vector>

#include "components/descmgr.h"
#include "core/byteorder.h"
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

// The English language file as another editor saves it (a UTF-8 mark, and
// blanks and tabs after each identifier) bakes to the clean disc's file,
// and a game booted from a disc holding it shows every text of the clean
// file: the title's and the HUD's among them.
TEST_F(DiscGameBootTest, TheEnglishFileFromAnEditorsFormShowsTheSameTexts) {
  const std::string sources = Test_SourceDir() + "/disc";
  const std::vector<u8> clean = Test_ReadFile(sources + "/global/scripts/wiistrus.txt");
  ASSERT_FALSE(clean.empty());
  std::vector<u8> edited = {0xEF, 0xBB, 0xBF};
  bool identifier = true;  // lines alternate after the comments
  for (size_t at = 0; at < clean.size();) {
    size_t end = at;
    while (end < clean.size() && clean[end] != '\n') end++;
    const bool comment = clean[at] == '#';
    edited.insert(edited.end(), clean.begin() + (long)at, clean.begin() + (long)end);
    if (!comment && identifier) edited.insert(edited.end(), {' ', '\t', ' '});
    if (!comment) identifier = !identifier;
    edited.push_back('\n');
    at = end + 1;
  }
  const std::string src = Test_TempDir("editor-strings-src"), out = Test_TempDir("editor-strings-out");
  ASSERT_TRUE(Test_WriteFile(src + "/wiistrus.txt", edited));
  const std::string manifest = "strings wiistrus.txt\n";
  ASSERT_TRUE(Test_WriteFile(src + "/manifest", std::vector<u8>(manifest.begin(), manifest.end())));
  ASSERT_TRUE(Test_WriteFile(src + "/aliases", Test_ReadFile(sources + "/aliases")));
  Test_CommandRun r = Test_RunCommand(BakedDisc_Program("bake") + " disc '" + src + "' '" + out + "'");
  ASSERT_EQ(0, r.status) << r.output;
  const std::vector<u8> baked = Test_ReadFile(out + "/wiistrus.txt");
  const std::vector<u8> shipped = Test_ReadFile(BakedDisc() + "/global/scripts/wiistrus.txt");
  EXPECT_EQ(shipped, baked) << "the same file as the clean source's";

  dir = BakedDisc_Copy("editor-strings-disc", {{"global/scripts/wiistrus.txt", baked}});
  ASSERT_FALSE(dir.empty());
  Start();
  ASSERT_GT(BootToRun(300), GAME_SETTLING_FRAMES);
  // The clean disc's strings: its binary file's records {id, length, text}.
  ASSERT_GE(shipped.size(), 4u);
  ASSERT_EQ(StringMgr::BINARY_MAGIC, ReadBE32(shipped.data()));
  int strings = 0;
  for (size_t at = 4; at + 8 <= shipped.size(); strings++) {
    const u32 id = ReadBE32(&shipped[at]), length = ReadBE32(&shipped[at + 4]);
    ASSERT_LE(at + 8 + length, shipped.size());
    const std::string text(reinterpret_cast<const char*>(&shipped[at + 8]),
                           strnlen((const char*)&shipped[at + 8], length));
    EXPECT_EQ(text, DB_GetString(id)) << std::hex << id;
    at += 8 + length;
  }
  EXPECT_GT(strings, 50);
  EXPECT_STREQ("Quickstep", DB_GetString(StringMgr::TITLENAME_ID));
  EXPECT_STREQ("Health %d%%", DB_GetString(Keystone::Crc32("txt_hud_health").Value()));
}

}  // namespace
