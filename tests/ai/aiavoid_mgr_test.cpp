// The spatial manager's avoidance pass over living agents: a moving agent
// steers around one standing in its way, a standing one is left alone.

#include "ai/aispatialmgr.h"
#include "tests/ai/aispawn_fixture.h"

namespace spawntest {
namespace {

class AvoidMgrTest : public SpawnTest {};

TEST_F(AvoidMgrTest, MovingAgentsSteerAroundStandingOnes) {
  AiNpc* a = File("walker", Request{.at = V_t{1, 0, 1}, .priority = 2, .flags = Mgr::CREATE_FLATGROUND});
  Frames(2);
  AiNpc* b = File("stander", Request{.at = V_t{3, 0, 1}, .priority = 2, .flags = Mgr::CREATE_FLATGROUND});
  Frames(2);
  ASSERT_TRUE(Active(a) && Active(b));
  a->GetPersonSim()->mvVel = V_t{1, 0, 0};
  a->mVars.mvDesiredDir = V_t{1, 0, 0};
  b->GetPersonSim()->mvVel = V_t{0, 0, 0};
  b->mVars.mvDesiredDir = V_t{-1, 0, 0};
  Mgr::CalculateFlockAdjustVel();
  EXPECT_TRUE(a->mVars.mnMoveFlags & AiNpcVariables::MOVE_AVOIDVALID);
  EXPECT_GT(a->mVars.mvAvoidDir[0].z, 0.0f) << "straight ahead: the right edge";
  EXPECT_FALSE(b->mVars.mnMoveFlags & AiNpcVariables::MOVE_AVOIDVALID) << "at rest";
  EXPECT_EQ(a->AiSpatialReader::mnFlags & AiSpatialReader::FLAG_AVOIDMARK, 0);
  EXPECT_EQ(b->AiSpatialReader::mnFlags & AiSpatialReader::FLAG_AVOIDMARK, 0);
}

}  // namespace
}  // namespace spawntest
