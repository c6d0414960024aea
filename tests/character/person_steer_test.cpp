// Steering: the wanted move and its classes, the analog snap, facing,
// jumps, interactions, user animations, cut-scene mode and rendering
// switches.

#include <cmath>

#include "core/brixvect.h"
#include "gameplay/interactcomponent.h"
#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

TEST_F(PersonTest, DigitalMovesSnapOnTheScaledLength) {
  PersonSim* p = NewPerson();  // "hero": analog off, walk 1.5, max 4, threshold 0.5; facing +x
  struct {
    float length;
    float speed;
  } cases[] = {{0.05f, 0.0f}, {0.25f, 1.5f}, {0.4f, 1.5f}, {0.6f, 4.0f}};
  for (auto& c : cases) {
    V_t v{c.length, 0, 0};
    EXPECT_EQ(p->SetMoveDirection(&v), 1);
    EXPECT_NEAR(V_Length(&p->mvMoveDir), c.speed, 1e-5f) << c.length;
    EXPECT_EQ(p->mnMoveClass, 0);
  }
}

TEST_F(PersonTest, AnalogBackwardAndStrafeSpeeds) {
  PersonSim* p = NewPerson(Options{.desc = "analog"});
  V_t back{-1, 0, 0};
  p->SetMoveDirection(&back);
  EXPECT_NEAR(V_Length(&p->mvMoveDir), sqrtf(0.5f) * 4.0f, 1e-5f) << "not half speed";
  // The class comes from the previous wanted move against the facing.
  p->SetMoveDirection(&back);
  EXPECT_EQ(p->mnMoveClass, 1);
  V_t side{0, 0, 1};
  p->SetMoveDirection(&side);
  p->SetMoveDirection(&side);
  EXPECT_EQ(p->mnMoveClass, 3);
  EXPECT_NEAR(V_Length(&p->mvMoveDir), sqrtf(0.8f) * 4.0f, 1e-5f);
  EXPECT_EQ(p->mfTargetLean, 0.0f) << "no lean while strafing";

  p->mfSpeedFactor = 0.5f;
  V_t fwd{1, 0, 0};
  p->SetMoveDirection(&fwd);
  p->SetMoveDirection(&fwd);
  EXPECT_EQ(p->mnMoveClass, 0);
  EXPECT_NEAR(V_Length(&p->mvMoveDir), 2.0f, 1e-5f);
}

TEST_F(PersonTest, MoveRequestsByMode) {
  PersonSim* p = NewPerson();
  V_t v{1, 0, 0};
  p->mnMode = PM_HIT;
  p->mvMoveDir = v;
  EXPECT_EQ(p->SetMoveDirection(&v), 0);
  EXPECT_TRUE(V_isZero(&p->mvMoveDir));
  p->mnMode = PM_JUMP;
  EXPECT_EQ(p->SetMoveDirection(&v), 1);
  EXPECT_EQ(p->mvMoveDir.x, 4.0f);
  p->mnMode = PM_LEDGE;
  EXPECT_EQ(p->SetMoveDirection(&v), 0) << "no sideways ability";
  p->mnAbilities = 0x400;
  EXPECT_EQ(p->SetMoveDirection(&v), 1);
  EXPECT_EQ(p->mvMoveDir.x, 1.0f);
  p->mnMode = PM_IDLE;
  p->mfNoSteerTime = 0.5f;
  EXPECT_EQ(p->SetMoveDirection(&v), 0);
}

TEST_F(PersonTest, FacingByModeAndLock) {
  PersonSim* p = NewPerson();
  p->SetAngle(1.0f, 0);
  EXPECT_EQ(p->mfAngle, 1.0f);
  EXPECT_EQ(p->mfTurnTarget, 0.0f) << "idle remembers where it turned from";
  p->mnMode = PM_INTERACT;
  p->SetAngle(2.0f, 0);
  EXPECT_EQ(p->mfAngle, 1.0f);
  EXPECT_EQ(p->mfAimAngle, 2.0f) << "only the aim changes";
  p->mnMode = PM_RUN;
  p->SetFlag(LO_FACINGLOCK);
  p->SetAngle(2.5f, 0);
  EXPECT_EQ(p->mfAimAngle, 2.0f);
  p->ClrFlag(LO_FACINGLOCK);
  // Smooth turning with motion: the heading of the motion (still 0 here, the
  // matrix is rebuilt by the frame) or its opposite.
  p->SetFlag(HI_SMOOTHTURN);
  p->SetAngle(3.0f, 1);
  EXPECT_NEAR(fabsf(p->mfAngle), 3.14159265f, 1e-5f);
  p->SetAngle(0.5f, 1);
  EXPECT_NEAR(p->mfAngle, 0.0f, 1e-5f);
}

TEST_F(PersonTest, JumpsUserAnimationsAndCutscenes) {
  PersonSim* p = NewPerson();
  EXPECT_EQ(p->DoJump(), 1);
  EXPECT_EQ(p->mnMode, PM_JUMP);
  EXPECT_EQ(p->DoJump(), 1);
  EXPECT_EQ(p->mbDoubleJumpRequest, 1);
  p->mnMode = PM_AIR;
  EXPECT_EQ(p->DoJump(), 0);

  p->SwitchMode(PM_IDLE);
  EXPECT_EQ(p->PlayUserAnim(5, 0, 0, 2, 0, 0.1f), 1);
  EXPECT_EQ(p->mnMode, PM_USERANIM);
  EXPECT_EQ(p->PlayUserAnim(6, 0, 0, 1, 0, 0.1f), 0);
  EXPECT_EQ(p->mnUserAnim, 5);
  EXPECT_EQ(p->PlayUserAnim(6, 0, 0, 1, 1, 0.1f), 1);
  EXPECT_EQ(p->mnPrevMode, PM_USERANIM) << "left and entered again";
  EXPECT_EQ(p->CancelUserAnim(), 1);
  EXPECT_EQ(p->mbUserStop, 1);
  p->PlayRandomIdleAnim();
  EXPECT_EQ(p->mnUserAnim, 6) << "refused while in a user animation";

  p->SetCutsceneMode(1);
  EXPECT_EQ(p->mnMode, PM_CUTSCENE);
  EXPECT_TRUE(p->TstFlag(HI_CUTSCENE));
  EXPECT_EQ(p->PlayUserAnim(5, 0, 0, 1, 1, 0), 0);
  p->SetCutsceneMode(0);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  p->PlayRandomIdleAnim();
  EXPECT_EQ(p->mnMode, PM_USERANIM);
  EXPECT_EQ(p->mnUserAnim, 41);
  EXPECT_EQ(p->mfUserBlend, 5.0f);
}

TEST_F(PersonTest, InteractionsEnterTheModeOnlyWithALoop) {
  PersonSim* p = NewPerson();
  InteractComponent once;
  EXPECT_EQ(p->UseInteractComponent(&once, 0), 1);
  EXPECT_EQ(once.mnActivations, 1);
  EXPECT_EQ(p->mnMode, PM_IDLE) << "no loop animation: activated, mode kept";

  InteractComponent loop;
  loop.mnInAnim = 1, loop.mnLoopAnim = 2, loop.mnOutAnim = 3, loop.mnLoops = 4, loop.mbLoopForever = 1;
  loop.mvAnimDir = V_t{0, 0, 1};
  EXPECT_EQ(p->UseInteractComponent(&loop, 0), 1);
  EXPECT_EQ(p->mnMode, PM_INTERACT);
  EXPECT_EQ(p->mnInteractLoopAnim, 2);
  EXPECT_NEAR(p->mfInteractFacing, 1.5707963f, 1e-6f);
  EXPECT_TRUE(p->IsInInteractState());
  loop.mbRefuse = 1;
  EXPECT_EQ(p->UseInteractComponent(&loop, 0), 0);
  EXPECT_EQ(p->mbInteractLoopForever, 0) << "ends after the current loop";

  PersonSim* q = NewPerson();
  InteractComponent walkless = loop;
  walkless.mbRefuse = 0;
  walkless.mFlags = InteractComponent::FLAG_NOWALK;
  walkless.mvAnimPos = V_t{-1, 0, 0};
  q->UseInteractComponent(&walkless, 0);
  EXPECT_NEAR(q->mfInteractFacing, 3.14159265f, 1e-6f) << "toward the point";
  walkless.mbRefuse = 1;
  PersonSim* r = NewPerson();
  EXPECT_EQ(r->UseInteractComponent(&walkless, 0), 0);
  EXPECT_EQ(r->mnMode, PM_IDLE);
}

}  // namespace
