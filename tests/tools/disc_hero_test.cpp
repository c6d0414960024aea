// The hero on the game's own data: the player's data set ("global/a_plyr")
// and the descriptor files the game's static data loads, baked into the
// build's disc folder, give the "player" record a person, a character whose
// model is resident and an animation table, and skins that a palette blend
// recolours; the samples data set is not loaded.

#include <cstring>
#include <string>
#include <vector>

#include "character/personsimdesc.h"
#include "gfx/animtable.h"
#include "gfx/texobj.h"
#include "host/gx.h"
#include "player/player.h"
#include "tests/support/testutil.h"
#include "tests/tools/disc_character_fixture.h"

namespace {

using chartest::H;

class DiscHeroTest : public DiscCharacterFixture {
 protected:
  // The player's part of the game's static data, as the game names it.
  void SetUp() override {
    BakedDiscFixture::SetUp();
    Load({"global/a_plyr", "global/scripts/char.ddf", "global/scripts/player.ddf"});
  }
  void TearDown() override {
    Unload([] {});
    DBFixture::TearDown();
  }
};

TEST_F(DiscHeroTest, ThePlayerRecordGetsAPersonWithItsModel) {
  const auto* player = static_cast<const PlayerDesc*>(DescMgr::FindID((int)H("player"), (int)PLAYER_DESC_TYPE));
  ASSERT_NE(player, nullptr);
  EXPECT_NE(DescMgr::FindID((int)player->personDesc, (int)PERSONSIMDESC_TYPE), nullptr) << "the person";
  const auto* desc =
      static_cast<const CharacterDesc*>(DescMgr::FindID((int)player->charDesc, (int)CHARACTER_DESC_TYPE));
  ASSERT_NE(desc, nullptr) << "the character";
  EXPECT_NE(DescMgr::FindID((int)desc->collision, (int)CHARCOLLISION_DESC_TYPE), nullptr);

  model = InHeap([&] { return new Character(desc, (int)player->animDesc, nullptr, nullptr, 0); });
  WaitResident();
  ASSERT_NE(model->GetMesh(0), nullptr) << "resident in the player's data set";
  for (int l = 0; l < 3; l++) EXPECT_NE(model->GetSkin(l), nullptr) << l;
  EXPECT_NE(model->GetMesh(3), nullptr) << "the billboard";
  ASSERT_NE(model->GetPart(0).skeleton, nullptr);
  EXPECT_TRUE(model->AreLimbsLoaded(0));
  // The table's moves play animations the data set holds, each its own.
  ASSERT_NE(model->mpAnimTable, nullptr);
  // clang-format off
  const struct { const char* move; const char* anim; } moves[] = {
      {"idle", "walker_idle"}, {"walkfwd", "walk"}, {"runfwd", "walker_run"}, {"jump", "walker_jump"},
      {"fall", "walker_fall"}, {"land", "walker_land"}, {"block", "walker_block"}, {"hitmelee", "walker_hit"},
      {"hitmeleeback", "walker_hit_back"}, {"deathtemptation", "walker_death"}, {"meleeattack1", "walker_punch"},
      {"meleeattack2", "walker_uppercut"}, {"meleeattack3", "walker_kick"},
  };
  // clang-format on
  for (const auto& m : moves) {
    SCOPED_TRACE(m.move);
    EXPECT_EQ(model->GetAnimFromTable(AnimTable::ParseMoveFromCrc32((int)H(m.move)), 0), (int)H(m.anim));
    EXPECT_NE(DB_GetSkelAnim(H(m.anim)), nullptr);
  }
}

// Both skins are C8 with two IA8 palettes (red and green in the first, blue
// and alpha in the second), each texel through them its PNG's pixel:
// "walker" from an indexed PNG, "walker_blue" from a full-colour one whose
// texture line asks for C8. Their entries match, 0 the upper body and 1 the
// lower, so that a blend of one onto the other recolours the same parts.
TEST_F(DiscHeroTest, TheHerosSkinsArePalettisedInTheirPngsColours) {
  for (const char* name : {"walker", "walker_blue"}) {
    SCOPED_TRACE(name);
    const auto* t = static_cast<const TexRom*>(DB_GetTex(H(name)));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(TexRom_Class(t), 3u);
    EXPECT_EQ(TexRom_Flags(t) & (TEXROM_PAL_RGB565 | TEXROM_PAL_IA8), 0);
    std::vector<u8> png;
    u32 w = 0, h = 0;
    ASSERT_TRUE(GXHostReadPNG((Test_SourceDir() + "/disc/samples/" + name + ".png").c_str(), &png, &w, &h));
    ASSERT_EQ(w, TexRom_Width(t));
    ASSERT_EQ(h, TexRom_Height(t));
    const u8* texels = TexRom_MipMapImage(t, 0);
    const u8* pal = TexRom_Palettes(t);
    auto index = [&](u32 x, u32 y) { return texels[TexWriter_TiledOffset(w, x, y, 8, 4, 1)]; };
    int wrong = 0;
    for (u32 y = 0; y < h; y++)
      for (u32 x = 0; x < w; x++) {
        const u32 i = index(x, y);
        const u8 colour[4] = {pal[2 * i + 1], pal[2 * i], pal[512 + 2 * i + 1], pal[512 + 2 * i]};
        wrong += memcmp(colour, &png[4 * (y * w + x)], 4) != 0;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(index(0, 0), 0) << "the upper body";
    EXPECT_EQ(index(0, h - 1), 1) << "the lower body";
  }
}

// The hero's character is kept in the player's descriptors and in the
// samples' walker.ddf: the two copies must not drift apart.
TEST(DiscHeroSource, TheHerosCharacterMatchesTheSampleWalker) {
  std::vector<u8> walker = Test_ReadFile(Test_SourceDir() + "/disc/samples/walker.ddf");
  std::vector<u8> player = Test_ReadFile(Test_SourceDir() + "/disc/global/scripts/player.ddf");
  std::string w(walker.begin(), walker.end()), p(player.begin(), player.end());
  const std::string open = "<descriptors>\n", close = "</descriptors>";
  ASSERT_NE(w.find(open), std::string::npos);
  ASSERT_NE(w.rfind(close), std::string::npos);
  const size_t from = w.find(open) + open.size();
  const std::string body = w.substr(from, w.rfind(close) - from);
  ASSERT_FALSE(body.empty());
  EXPECT_NE(p.find(body), std::string::npos) << "global/scripts/player.ddf lacks samples/walker.ddf's descriptors";
}

}  // namespace
