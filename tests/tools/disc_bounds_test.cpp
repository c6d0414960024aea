// The hero off the edge of either city, in-process through the game flow:
// with no ground under him for a second the run goes back to the
// checkpoint, the mission running on, and does so again after that restart.

#include <cmath>

#include "character/personsim.h"
#include "core/input.h"
#include "game/missionmgr.h"
#include "player/playermgr.h"
#include "tests/tools/disc_flow_fixture.h"

namespace {

class DiscBoundsTest : public DiscFlowFixture, public testing::WithParamInterface<int> {
 protected:
  DiscBoundsTest() : DiscFlowFixture("bounds-nand") {}

  // From power-on into the running mission of the world select's row.
  void EnterWorld(int row) {
    Start();
    for (int n = 0; n < 6000 && !(Root() && Root()->root && f.mState == 25); n++)
      Frame(n % 90 == 0 ? INPUT_BUTTON_A : 0);
    ASSERT_EQ(f.mState, 25u);
    // Every 20 frames (DOWN, then) 1: 1 opens the world select, DOWN moves
    // its highlight to the second row, and the next 1 starts the world.
    for (int n = 1; n < 900 && f.mState == 25; n++) {
      const int k = n % 20;
      Frame(k == 0 && row ? INPUT_BUTTON_DOWN : k == 5 ? INPUT_BUTTON_1 : 0);
    }
    ASSERT_TRUE(RunTo(7, 3000)) << "in state " << f.mState;
  }
};

TEST_P(DiscBoundsTest, TheHeroBelowTheGroundBeyondTheEdgeGoesBackToTheCheckpoint) {
  EnterWorld(GetParam());
  for (int i = 0; i < 60; i++) Frame();
  PersonSim* hero = PlayerMgr::GetPersonSim(0);
  ASSERT_NE(hero, nullptr);
  const V_t start = *hero->GetPos();
  EXPECT_EQ(start.x, GetParam() ? 24.0f : 8.0f) << "the world's start";
  Mission* mission = MissionMgr::mpMgr ? MissionMgr::mpMgr->GetMission() : nullptr;
  ASSERT_NE(mission, nullptr);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round ? "after the restart" : "the first time");
    const V_t out{start.x, start.y - 20.0f, start.z - 300.0f};
    PlayerMgr::Beam(&out, 0.0f, 0);
    int frames = 0;
    for (; frames < 90 && f.mState == 7; frames++) Frame();
    EXPECT_GE(frames, 55) << "a second with no ground under him";
    ASSERT_EQ(f.mState, ROZida::STATE_RESTART_NOW) << "back to the checkpoint";
    ASSERT_TRUE(RunTo(7, 400)) << "in state " << f.mState;
    EXPECT_EQ(MissionMgr::mpMgr->GetMission(), mission) << "the same mission runs on";
    for (int i = 0; i < 30; i++) Frame();
    hero = PlayerMgr::GetPersonSim(0);
    ASSERT_NE(hero, nullptr);
    EXPECT_LT(std::fabs(hero->GetPos()->x - start.x) + std::fabs(hero->GetPos()->z - start.z), 1.0f);
    EXPECT_GT(hero->GetPos()->y, start.y - 0.5f) << "on the ground";
    EXPECT_EQ(f.mState, 7u);
  }
}

INSTANTIATE_TEST_SUITE_P(BothCities, DiscBoundsTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "Proving" : "Sample"; });

}  // namespace
