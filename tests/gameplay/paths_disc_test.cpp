// The sample disc's ledge and ladder archetypes on ROM instances that come
// in through the real ROM-instance unit, with tracks as the city baker
// writes them: both register with the path manager and the probe finds the
// ledge beside it; resolving the unit's bytes again keeps its track.

#include <cmath>

#include "core/rominstance.h"
#include "game/componentlinks.h"
#include "gfx/animtrack.h"
#include "tests/gameplay/path_fixture.h"
#include "tests/tools/baked_disc.h"

namespace pathtest {
namespace {

class PathsDiscTest : public PathTest {
 protected:
  void SetUp() override {
    Game_LinkComponentFactories();  // the disc's archetypes use the game's component types
    PathTest::SetUp();
    if (HasFatalFailure()) return;
    const std::vector<u8> archetypes = Test_ReadFile(BakedDisc() + "/global/scripts/archetyp.at");
    ASSERT_FALSE(archetypes.empty()) << "the baked disc has no archetypes";
    ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(archetypes.data()), (int)archetypes.size()));
  }
};

TEST_F(PathsDiscTest, DiscLedgeAndLadderRegisterAndTheLedgeIsFound) {
  using namespace AnimWriter;
  // The city baker's track form: linear keys one time unit apart.
  bake::Bytes edge = Track(ANIMKEY_LINV, 4, 0, {LinV(0, {0, 0, 0}), LinV(1, {4, 0, 0}), LinV(2, {8, 0, 0})});
  const f32 s = std::sqrt(0.5f);
  Place({{"disc_ledge", "ledge", edge, {20, 3, 20}, {0, s, 0, s}},
         {"disc_ladder", "ladder", Straight({0, 0, 0}, {0, 3, 0}, {0, 0, -1}), {24, 0, 24}}});
  LedgeComponent* ledge = SpawnAs<LedgeComponent>("disc_ledge");
  PathComponent* ladder = SpawnAs<PathComponent>("disc_ladder");
  ASSERT_TRUE(ledge && ladder);
  ASSERT_EQ(PathMgr::HostNumPaths(), 2);
  EXPECT_EQ(ladder->GetPathType(), PATH_KIND_LADDER);
  EXPECT_EQ(ledge->GetStop(), 2.0f);

  // Local x runs along world z: time 1.25 is at (20, 3, 25).
  V_t at = {20.2f, 3.1f, 25};
  f32 dist = 0, time = 0, a = 0, b = 0;
  EXPECT_EQ(PathMgr::ISect(&at, &dist, &time, &a, &b, PATH_KIND_LEDGE), ledge);
  EXPECT_NEAR(time, 1.25f, 1e-4f);
  EXPECT_NEAR(dist, 0.05f, 1e-4f);
  EXPECT_EQ(PathMgr::ISect(&at, &dist, &time, &a, &b, PATH_KIND_ANY), ledge);
  at = {24, 1.5f, 24.2f};
  EXPECT_EQ(PathMgr::ISect(&at, &dist, &time, &a, &b, PATH_KIND_LADDER), ladder);
  EXPECT_EQ(PathMgr::ISect(&at, &dist, &time, &a, &b, PATH_KIND_LEDGE), nullptr);

  // The disc's messages switch the ledge.
  ledge->GetParent()->SendMsg((int)H("ledge_off"), 0);
  at = {20.2f, 3.1f, 25};
  EXPECT_EQ(PathMgr::ISect(&at, &dist, &time, &a, &b, PATH_KIND_LEDGE), nullptr);
  ledge->GetParent()->SendMsg((int)H("ledge_on"), 0);

  // The same bytes resolved again (a read-back's resolve): not swapped back.
  RomInstanceStr* unit = ledge->GetParent()->GetRomInstanceStr();
  unit->Resolve(1);
  const AnimTrack* t = RomInstance_Track(unit->RomInstance());
  ASSERT_EQ(t, ledge->GetPath());
  EXPECT_EQ(AnimTrack_NumKeys(t), 3);
  EXPECT_EQ(AnimTrack_KeyTime(t, 2), 2.0f);
  EXPECT_EQ(PathMgr::ISect(&at, &dist, &time, &a, &b, PATH_KIND_LEDGE), ledge);
}

}  // namespace
}  // namespace pathtest
