// The hero on the game's own data: the player's data set ("global/a_plyr")
// and the descriptor files the game's static data loads, baked into the
// build's disc folder, give the "player" record a person, a character whose
// model is resident and an animation table; the samples data set is not
// loaded.

#include <string>

#include "character/personsimdesc.h"
#include "gfx/animtable.h"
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
