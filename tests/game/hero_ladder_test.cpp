// The hero on the sample mission's ladder, in-process through the game flow
// on the baked sample disc: the stick held toward the ladder up the tower's
// face takes it and climbs it, never faster than the hero's ladder speed
// and without stalling while the tower's wall holds the hero off the
// ladder's path, up to the top.

#include <cmath>

#include "character/personsim.h"
#include "components/componentcontainermgr.h"
#include "core/crc32.h"
#include "player/player.h"
#include "player/playerinput.h"
#include "player/playerinputmgr.h"
#include "player/playermgr.h"
#include "tests/tools/disc_flow_fixture.h"

namespace {

constexpr float kDt = 1.0f / 60;

class HeroLadderTest : public DiscFlowFixture {
 protected:
  HeroLadderTest() : DiscFlowFixture("ladder-nand") {}
  // The stick angle that moves the hero along the world direction (x, z)
  // on the camera's axes as the player last read them.
  static float Toward(const Player* p, float x, float z) {
    const V_t& f = p->mMoveForward;
    const V_t& s = p->mMoveSide;
    return atan2f(-(x * f.x + z * f.z), x * s.x + z * s.z);
  }
  // One frame with the stick held at angle, read by the player's input
  // before the jobs run, as the main loop reads it.
  void Play(float angle, float magnitude) {
    Input* in = ControllerMgr::GetPrimaryInput();
    PlayerInput* pi = PlayerInputMgr::GetPlayerInput(in);
    ASSERT_TRUE(in && pi);
    in->values[0] = angle;
    in->values[1] = magnitude;
    pi->Update(kDt);
    JobLib_ExecuteUpdateJobs(kDt);
  }
  // The hero beamed to (x, z) facing +z, then frames for the city to follow.
  void BeamTo(float x, float z) {
    const V_t at{x, 0.0f, z};
    PlayerMgr::Beam(&at, 1.5707963f, 0);
    for (int i = 0; i < 180; i++) Frame();
  }
};

TEST_F(HeroLadderTest, TheStickTowardTheLadderClimbsItToTheTop) {
  EnterMission();
  if (HasFatalFailure()) return;
  Player* p = PlayerMgr::GetPlayer(0);
  PersonSim* hero = PlayerMgr::GetPersonSim(0);
  ASSERT_TRUE(p && hero);
  for (int i = 0; i < 600 && (p->GetFlags() & Player::FLAG_INPUT_LOCKED); i++) Frame();
  ASSERT_FALSE(p->GetFlags() & Player::FLAG_INPUT_LOCKED);
  // Through the block's row to the ladder's foot: the tower, two rows from
  // the start, is streamed in and made on the way.
  BeamTo(8.0f, 17.0f);
  const ComponentContainer* ladder = ComponentContainerMgr::FindContainer((int)Keystone::Crc32("ladder_a").Value());
  ASSERT_NE(ladder, nullptr) << "the ladder is made with the block's row";
  BeamTo(ladder->GetCompMtx()->m[3][0], 26.5f);
  ASSERT_NE(ComponentContainerMgr::FindContainer((int)Keystone::Crc32("ladder_tower").Value()), nullptr);

  const float speed = hero->mpDesc->ladderSpeed;
  const float top = 4.3f - hero->mpDesc->ladderAttachOffset[1];  // the feet with the attach point at the top
  int climbing = -1;
  float from = 0, risen = 0, nearest = 99;
  for (int n = 0; n < 420; n++) {
    Play(Toward(p, 0, 1), 1.0f);
    if (climbing < 0 && hero->mnMode == PM_LADDER && hero->mnLadderClimb == 1) climbing = n;
    if (climbing >= 0 && n == climbing + 10) from = hero->GetPos()->y;
    if (climbing >= 0 && n == climbing + 40) risen = hero->GetPos()->y - from;
    nearest = fminf(nearest, 28.0f - hero->GetPos()->z);
  }
  ASSERT_GE(climbing, 0) << "the hero took the ladder";
  EXPECT_GE(nearest, 0.3f) << "the tower's wall keeps the hero out";
  EXPECT_GT(risen, 0.1f) << "held off the path by the wall, the hero still climbs";
  EXPECT_LE(risen, speed * 0.5f) << "never faster than its ladder speed";
  EXPECT_EQ(hero->mnMode, PM_LADDER) << "held at the top";
  EXPECT_NEAR(hero->GetPos()->y, top, 0.1f);
}

}  // namespace
