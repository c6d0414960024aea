// The agent on the AI map: connecting to it, the timed sector test with its
// ground plane and walls, the refresh after a cut-scene, and the position
// constraint on its person.

#include "tests/ai/agent_map_fixture.h"
#include "tests/support/scriptvalues.h"

namespace agenttest {
namespace {

using aimaptest::kA;

constexpr Plane kMarker{{0, 1, 0}, 5.0f};  // a plane no sector of the grid has

AiNpc* AgentAt(AiNpc* a, V_t pos) {
  if (!a) return nullptr;
  a->GetPersonSim()->mvPos = pos;
  a->mVars.mvHomePos = pos;
  a->ConnectToAreaMap(&pos);
  return a;
}

TEST_F(AgentMapTest, ConnectingFindsTheSectorAndItsFloor) {
  AiNpc* a = LiveAgent(0);
  ASSERT_NE(a, nullptr);
  a->mVars.mvHomePos = V_t{4, 3, 4};
  a->mVars.mGroundPlane = kMarker;
  V_t in{12, 0, 12};
  a->ConnectToAreaMap(&in);
  EXPECT_EQ(a->mVars.mnSector, kA | 3);
  EXPECT_EQ(a->mVars.mGroundPlane.normal.y, 1.0f);
  EXPECT_EQ(a->mVars.mGroundPlane.d, 0.0f) << "the floor plane negated";

  V_t nowhere{40, 0, 4};  // cell C is not loaded
  a->ConnectToAreaMap(&nowhere);
  EXPECT_EQ(a->mVars.mnSector, MAPAREA_NO_SECTOR);
  EXPECT_EQ(a->mVars.mGroundPlane.d, 3.0f) << "flat at the home height";

  a->ConnectToAreaMap(&in);
  a->ConnectToPosition(&in);
  EXPECT_EQ(a->mVars.mnSector, MAPAREA_NO_SECTOR);
  EXPECT_EQ(a->mVars.mGroundPlane.d, 3.0f);
}

TEST_F(AgentMapTest, TheTimedSectorTestFollowsThePerson) {
  AiNpc* a = AgentAt(LiveAgent(0), V_t{4, 0, 4});
  ASSERT_NE(a, nullptr);
  PersonSim* p = a->GetPersonSim();
  ASSERT_EQ(a->mVars.mnSector, kA | 0);
  a->mnClock = a->mnLastSectorTest = 1000;

  // Still in a0, by a wall: the plane stays, the wall is found.
  a->mVars.mGroundPlane = kMarker;
  p->mvPos = V_t{0.8f, 0, 4};
  a->mnClock += 167;
  a->Update(0, 0.016f);
  EXPECT_EQ(a->mVars.mnSector, kA | 0);
  EXPECT_EQ(a->mVars.mGroundPlane.d, kMarker.d);
  EXPECT_EQ(p->mfGroundY, kMarker.d + 0.03f) << "the person stands on the agent's plane";
  EXPECT_EQ(a->mnEdgeIndex, 1);
  EXPECT_EQ(a->maWallNormals[0].x, 1.0f);

  // Into a1 before the period is over: nothing yet; then the new sector
  // and its floor.
  p->mvPos = V_t{12, 0, 4};
  a->mnClock += 166;
  a->Update(0, 0.016f);
  EXPECT_EQ(a->mVars.mnSector, kA | 0);
  a->mnClock += 1;
  a->Update(0, 0.016f);
  EXPECT_EQ(a->mVars.mnSector, kA | 1);
  EXPECT_EQ(a->mVars.mGroundPlane.d, 0.0f);
  EXPECT_EQ(a->mnEdgeIndex, 0);
}

TEST_F(AgentMapTest, LeavingACutsceneRefreshesSectorPlaneAndWalls) {
  AiNpc* a = AgentAt(LiveAgent(0), V_t{4, 0, 4});
  ASSERT_NE(a, nullptr);
  V_t stage{4, 0, 4};
  a->EnterCutsceneMode(&stage, 0, 0);
  a->mVars.mGroundPlane = kMarker;
  V_t after{12, 0, 0.5f};
  a->ExitCutsceneMode(&after, 0.25f, 1);
  EXPECT_EQ(a->mVars.mnSector, kA | 1);
  EXPECT_EQ(a->mVars.mGroundPlane.d, 0.0f);
  ASSERT_EQ(a->mnEdgeIndex, 1);
  EXPECT_EQ(a->maWallNormals[0].z, 1.0f);
  EXPECT_EQ(a->mVars.mvHomePos.x, 12.0f);
  EXPECT_EQ(a->mVars.mfHomeAngle, 0.25f);
}

TEST_F(AgentMapTest, TheConstraintLetsStepsInsideAndStopsThemBeforeWalls) {
  AiNpc* a = AgentAt(LiveAgent(0), V_t{4, 0, 4});
  ASSERT_NE(a, nullptr);
  PersonSim* p = a->GetPersonSim();
  struct Case {
    V_t to;
    float fraction;
  } cases[] = {
      {{5, 0, 4}, 1.0f},             // inside a0
      {{12, 0, 4}, 1.0f},            // through the open doorway into a1
      {{-2, 0, 4}, (4 - 0.5f) / 6},  // through the x = 0 wall: 0.5 before it
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(AiNpc::PersonSimConstraintCB(p, &c.to), c.fraction, 1e-5f) << c.to.x;
    if (c.fraction < 1.0f) {
      EXPECT_EQ(AiNpc::PersonSimConstraintCB(p, &c.to), MapArea_PositionOnSectorSide(kA | 0, &p->mvPos, &c.to));
    }
  }
  // A person that no agent owns is not held back.
  p->mpOwner = nullptr;
  V_t wall{-2, 0, 4};
  EXPECT_EQ(AiNpc::PersonSimConstraintCB(p, &wall), 1.0f);
  p->mpOwner = a;
}

// "insector": true while the agent's person stands in a sector of a loaded
// cell, false past the loaded cells (cell C is not in).
TEST_F(AgentMapTest, InSectorIsTrueInsideALoadedCellsSector) {
  AiNpc* a = LiveAgent(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->GetZephyrClass(), nullptr);
  const struct {
    V_t at;
    bool in;
  } rows[] = {{{4, 0, 4}, true}, {{12, 1, 12}, true}, {{40, 0, 4}, false}};
  for (const auto& r : rows) {
    a->GetPersonSim()->mvPos = r.at;
    const VM::VarType v = testvm::CallMethod(AiNpc_pClassTable, a->GetZephyrTable(), "insector", {});
    EXPECT_EQ(v.type, VM::T_BOOLEAN) << r.at.x;
    EXPECT_EQ(v.value, r.in ? 1u : 0u) << r.at.x << " " << r.at.z;
  }
}

}  // namespace
}  // namespace agenttest
