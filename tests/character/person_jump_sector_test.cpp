// The end of a jump refreshes an agent's view of the AI map: a non-player
// person whose agent still holds the sector it took off from gets the
// sector, ground plane and walls of where it came down, over the AI map
// fixture's streamed grid.

#include <memory>

#include "ai/ainpc.h"
#include "character/personsim.h"
#include "tests/ai/aimap_fixture.h"

namespace aimaptest {
namespace {

using PersonJumpSectorTest = AiMapTest;

TEST_F(PersonJumpSectorTest, ExitJumpRefreshesTheAgentsSectorPlaneAndWalls) {
  Open();
  StartAt(kA, V_t{4, 0, 4});
  Plane a1Ground{};
  ASSERT_TRUE(MapArea_GetGndPlane(&a1Ground, kA | 1));

  PersonSimDesc desc{};
  desc.proxyRadius = 0.4f;
  const Plane stale{V_t{0, 1, 0}, 7};
  const V_t wallZ0{0, 0, 1};  // a1's wall along z = 0, facing into the sector
  struct Case {
    const char* what;
    int player;
    u32 sectorBefore;
    u32 sectorAfter;
    bool planeFetched;
    int walls;
  };
  const Case cases[] = {
      {"landed in the sector it left: the walls only", 0, kA | 1, kA | 1, false, 1},
      {"landed across the border: the new sector, its plane and walls", 0, kA | 0, kA | 1, true, 1},
      {"a player keeps what it had", 1, kA | 0, kA | 0, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = std::make_unique<PersonSim>();
    auto agent = std::make_unique<AiNpc>(0);
    p->mpDesc = &desc;
    p->mnPlayer = (s8)c.player;
    p->mpOwner = agent.get();
    p->mfNoSteerTime = 0;
    p->ClrFlag(HI_DJEFFECT);
    p->mvPos = V_t{12, 0, 0.8f};  // in a1, 0.8 from its z = 0 wall
    agent->mVars.mpPersonSim = p.get();
    agent->mVars.mnSector = c.sectorBefore;
    agent->mVars.mGroundPlane = stale;
    agent->mnEdgeIndex = 2;

    p->ExitJump();
    EXPECT_EQ(agent->mVars.mnSector, c.sectorAfter);
    const Plane& g = agent->mVars.mGroundPlane;
    const Plane& want = c.planeFetched ? a1Ground : stale;
    EXPECT_EQ(g.normal.y, want.normal.y);
    EXPECT_EQ(g.d, want.d);
    EXPECT_EQ(agent->mnEdgeIndex, c.walls);
    if (c.walls == 1) {
      EXPECT_FLOAT_EQ(agent->maWallNormals[0].x, wallZ0.x);
      EXPECT_FLOAT_EQ(agent->maWallNormals[0].z, wallZ0.z);
    }
    agent->mVars.mpPersonSim = nullptr;
  }
}

}  // namespace
}  // namespace aimaptest
