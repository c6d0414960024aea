// The hero on the game's own data: the player's data set ("global/a_plyr")
// and the descriptor files the game's static data loads, baked into the
// build's disc folder, give the "player" record a person, a character whose
// model is resident and an animation table; the samples data set is not
// loaded.

#include <string>

#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "game/datahandlers.h"
#include "gfx/skelanimcache.h"
#include "player/player.h"
#include "tests/gfx/character_fixture.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc_fixture.h"
#include "tools/bakelib/desctypes.h"

namespace {

using chartest::H;

class DiscHeroTest : public BakedDiscFixture {
 protected:
  void SetUp() override {
    BakedDiscFixture::SetUp();
    ASSERT_TRUE(DescMgr::Create(344064));
    bakelib::RegisterDescTypes();
    ASSERT_TRUE(InHeap([] { return StreamMgr::Create(8192, 6144, StreamUnitTypes_Limits()); }));
    ASSERT_TRUE(InHeap([] { return AnimTableMgr::Create(); }));
    ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
    ASSERT_TRUE(Game_RegisterDataHandlers());
    // The player's part of the game's static data, as the game names it.
    for (const char* file : {"global/a_plyr", "global/scripts/char.ddf", "global/scripts/player.ddf"}) {
      DB_QFile(10, file, nullptr, nullptr);
      InHeap([] {
        chartest::RunLoads();
        return 0;
      });
    }
    DescMgr::Fixup();
    ASSERT_TRUE(InHeap([] { return SkelAnimCache::Create(); }));
  }
  void TearDown() override {
    InHeap([&] {
      delete model;
      SkelAnimCache::Destroy();
      for (int i = 0; i < 5; i++) StreamMgr::Update(1.0f / 60);
      DB_Delete();
      AnimTableMgr::Destroy();
      StreamMgr::Destroy();
      return 0;
    });
    DescMgr::Destroy();
    DBFixture::TearDown();
  }
  Character* model = nullptr;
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
  for (int i = 0; i < 10 && !model->GetMesh(0); i++)
    InHeap([&] {
      model->Loaded();
      StreamMgr::Update(1.0f / 60);
      return 0;
    });
  InHeap([&] {
    model->Loaded();
    return 0;
  });
  ASSERT_NE(model->GetMesh(0), nullptr) << "resident in the player's data set";
  for (int l = 0; l < 3; l++) EXPECT_NE(model->GetSkin(l), nullptr) << l;
  EXPECT_NE(model->GetMesh(3), nullptr) << "the billboard";
  ASSERT_NE(model->GetPart(0).skeleton, nullptr);
  EXPECT_TRUE(model->AreLimbsLoaded(0));
  // The table's idle and walk play animations the data set holds.
  ASSERT_NE(model->mpAnimTable, nullptr);
  EXPECT_EQ(model->GetAnimFromTable(1, 0), (int)H("walker_idle"));
  EXPECT_EQ(model->GetAnimFromTable(9, 0), (int)H("walk"));
  EXPECT_NE(DB_GetSkelAnim(H("walker_idle")), nullptr);
  EXPECT_NE(DB_GetSkelAnim(H("walk")), nullptr);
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
