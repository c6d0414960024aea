// The facing steps through their script functions, and the steering
// helpers they share with the walking steps.

#include "ai/aiface.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "ai/actionutils.h"
#include "character/personsim.h"
#include "tests/ai/goal_fixture.h"

namespace {

using namespace goaltest;

// Runs facing and look-around steps one update at a time and checks the target angle and turn rate
// they leave in the agent's variables. A plan is built from one script function, and the tests
// then turn the person by copying the target into its angle, so a step sees just the progress it
// is given. The last two tests call the steering helpers directly, with no plan. Angles are
// radians from +x toward +z, while scripts give angles in degrees.
constexpr float kPi = 3.14159265f;
constexpr float kDeg = 0.017453292f;

// The second argument of gen_face is the turn rate in degrees, 5 when left out, and the fourth is
// the finish flag. The names target, turn1 and turn2 are globals that a test must set before it
// builds the plan.
const char kFacePlans[] = R"(
function p_faceentry()
  gen_face(target)
end
function p_faceentryfinish()
  gen_face(target, 90, 0, 1)
end
function p_faceangle()
  gen_face(45)
end
function p_look()
  gen_lookaround(turn1, turn2, 2)
end
function p_badface()
  gen_face('x')
end
)";

class FaceTest : public GoalTest {
 protected:
  void SetUp() override {
    GoalTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so it is checked before
    // the agent is made.
    if (HasFatalFailure()) return;
    Load(kFacePlans);
    mpAgent = LiveAgent(0);
    ASSERT_NE(mpAgent, nullptr);
    mpPerson = mpAgent->GetPersonSim();
    // At the origin with angle 0 the person faces +x, so the angles expected below can be read
    // straight from the target positions.
    mpPerson->mvPos = V_t{0, 0, 0};
    mpPerson->mfAngle = 0.0f;
  }
  AiPlan& Plan() { return mpAgent->mGoalMgr.mPlan; }
  void Build(const char* function) {
    // The old plan goes first, so a test can build several in a row and each starts with its own
    // first step.
    Plan().Init();
    BuildPlan(mpAgent, function);
  }
  int Update() {
    // The plan is stepped directly, past the goal manager, so the frame time has to be set here.
    mpAgent->mVars.mfFrameTime = 0.1f;
    return Plan().Update();
  }
  AiWorldDbEntry* EntryAt(int key, V_t at) {
    // An explosion entry takes a fixed position, which a test can move through mpShared; the
    // person entry further down depends on a living person instead.
    AiWorldDbEntry* e = AiWorldDbEntry::Create(AiWorldDbEntry::KIND_EXPLOSION, 0.0f, key, &at);
    if (e) {
      e->Lock();
      mEntries.push_back(e);
    }
    return e;
  }

  AiNpc* mpAgent = nullptr;
  PersonSim* mpPerson = nullptr;
};

TEST_F(FaceTest, FacingAnEntry) {
  // About 0.42 away, which still counts as the agent's own spot.
  AiWorldDbEntry* e = EntryAt(1, V_t{0.3f, 0, 0.3f});
  ASSERT_NE(e, nullptr);
  SetTable("target", e->GetZephyrTable());
  Build("p_faceentry");
  EXPECT_TRUE(mpAgent->mVars.mnMoveFlags & AiNpcVariables::MOVE_TURNGRADUALLY);
  // An arbitrary mark: if the step wrote any angle, it would be lost.
  mpAgent->mVars.mfTargetAngle = 1.25f;
  for (int i = 0; i < 3; i++) EXPECT_EQ(Update(), AiPlan::PLAN_RUNNING);
  EXPECT_EQ(mpAgent->mVars.mfTargetAngle, 1.25f) << "an entry on the agent's spot gives no angle";

  // Off the spot: the angle toward it, and never done without the finish flag.
  e->mpShared->position = V_t{0, 0, 5};
  // From the second round on the person already faces the entry exactly, yet the step keeps
  // running.
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(Update(), AiPlan::PLAN_RUNNING);
    mpPerson->mfAngle = mpAgent->mVars.mfTargetAngle;
  }
  EXPECT_NEAR(mpAgent->mVars.mfTargetAngle, kPi / 2, 1e-5f);
  EXPECT_NEAR(mpAgent->mVars.mfTurnRate, 5.0f * kDeg, 1e-6f) << "the default rate, in degrees";
  EXPECT_TRUE(mpPerson->TstFlag(HI_FACEAIM));

  // With the finish flag: done once faced.
  Build("p_faceentryfinish");
  // The loop above left the person at the right angle, so one update is enough.
  EXPECT_EQ(Update(), AiPlan::PLAN_FINISHED);
  EXPECT_NEAR(mpAgent->mVars.mfTurnRate, 90.0f * kDeg, 1e-6f);

  // The entry goes: done (3) as well.
  PersonSim* other = NewPerson(Options{.pos = V_t{0, 0, 5}});
  ASSERT_NE(other, nullptr);
  AiWorldDbEntry* gone = AiWorldDbEntry::Create(AiWorldDbEntry::KIND_PERSON, 0.0f, 0x99, other);
  ASSERT_NE(gone, nullptr);
  gone->Lock();
  mEntries.push_back(gone);
  SetTable("target", gone->GetZephyrTable());
  Build("p_faceentry");
  mpPerson->mvPos = V_t{3, 0, 3};
  // Running is checked first, so that the finish after Destroy can be put down to the vanished
  // entry.
  EXPECT_EQ(Update(), AiPlan::PLAN_RUNNING);
  other->Destroy();  // back to its pool
  EXPECT_EQ(Update(), AiPlan::PLAN_FINISHED);
  Plan().Init();
  EXPECT_FALSE(mpAgent->mVars.mnMoveFlags & AiNpcVariables::MOVE_TURNGRADUALLY) << "cleared with the step";
}

TEST_F(FaceTest, FacingAnAngleWaitsInTheAirAndEndsWithinATenth) {
  Build("p_faceangle");
  mpPerson->mnMode = PM_JUMP;
  mpAgent->mVars.mfTargetAngle = 0.0f;
  EXPECT_EQ(Update(), AiPlan::PLAN_RUNNING);
  EXPECT_EQ(mpAgent->mVars.mfTargetAngle, 0.0f) << "nothing while jumping";
  mpPerson->mnMode = PM_IDLE;
  EXPECT_EQ(Update(), AiPlan::PLAN_RUNNING);
  EXPECT_NEAR(mpAgent->mVars.mfTargetAngle, 45.0f * kDeg, 1e-6f);
  // 45 degrees is about 0.785 radians; stopping 0.09 short lies within the tolerance of 0.1. An
  // angle target ends without the finish flag.
  mpPerson->mfAngle = 45.0f * kDeg - 0.09f;
  EXPECT_EQ(Update(), AiPlan::PLAN_FINISHED);
}

TEST_F(FaceTest, LookAroundTurnsThroughFourStates) {
  // Turns of 0 degrees: one state a frame, done on the fourth.
  SetNumber("turn1", 0);
  SetNumber("turn2", 0);
  Build("p_look");
  for (int i = 0; i < 3; i++) EXPECT_EQ(Update(), AiPlan::PLAN_RUNNING) << i;
  EXPECT_EQ(Update(), AiPlan::PLAN_FINISHED);

  // 90 and -90 from 170 degrees: the first angle wraps to -100 degrees.
  SetNumber("turn1", 90);
  SetNumber("turn2", -90);
  mpPerson->mfAngle = 170.0f * kDeg;
  Build("p_look");
  EXPECT_EQ(Update(), AiPlan::PLAN_RUNNING);
  // 170 + 90 = 260 degrees, which wraps to 260 - 360 = -100.
  EXPECT_NEAR(mpAgent->mVars.mfTargetAngle, -100.0f * kDeg, 1e-5f);
  EXPECT_EQ(mpAgent->mVars.mfTurnRate, 2.0f) << "the rate as given";
  // Each angle reached moves on to the next: base, second, base, done.
  std::vector<float> targets{mpAgent->mVars.mfTargetAngle};
  int result = AiPlan::PLAN_RUNNING;
  // The limit of ten rounds ends the test if the step never finishes.
  for (int i = 0; i < 10 && result == AiPlan::PLAN_RUNNING; i++) {
    mpPerson->mfAngle = mpAgent->mVars.mfTargetAngle;
    result = Update();
    if (std::fabs(mpAgent->mVars.mfTargetAngle - targets.back()) > 1e-6f)
      targets.push_back(mpAgent->mVars.mfTargetAngle);
  }
  EXPECT_EQ(result, AiPlan::PLAN_FINISHED);
  ASSERT_EQ(targets.size(), 4u);
  EXPECT_NEAR(targets[1], 170.0f * kDeg, 1e-5f);
  EXPECT_NEAR(targets[2], 80.0f * kDeg, 1e-5f);
  EXPECT_NEAR(targets[3], 170.0f * kDeg, 1e-5f);
}

TEST_F(FaceTest, AFaceTargetOfAnotherTypeAddsNoStep) {
  OSHostSetReportEnabled(false);
  Build("p_badface");
  OSHostSetReportEnabled(true);
  EXPECT_EQ(Plan().mpFirst, nullptr);
}

// ---- Steering helpers -------------------------------------------------------------------

TEST_F(FaceTest, SteeringPicksTheAvoidanceSideAndStaysOnTheGround) {
  AiNpcVariables& v = mpAgent->mVars;
  ActionUtilsMoveToVars mv;
  ActionUtilsInitMoveToVars(&mv, 2.0f);
  // Until the first move there is no distance, so the squared distance starts far above any the
  // test uses.
  EXPECT_EQ(mv.mfDist2, 1000000000.0f);
  mv.mvTarget = V_t{10, 0, 0};
  mpPerson->mvGroundNormal = V_t{0, 1, 0};

  // No avoidance: straight at the target at the speed.
  ActionUtilsMoveTo(&v, &mv);
  // The unit direction times the speed of 2, while mvDesiredDir keeps length 1. The squared
  // distance is 10 * 10 = 100.
  EXPECT_NEAR(mv.mvLastDir.x, 2.0f, 1e-5f);
  EXPECT_EQ(mv.mfDist2, 100.0f);
  EXPECT_NEAR(v.mvDesiredDir.x, 1.0f, 1e-6f);

  // Avoidance directions at +60 and -60 degrees; the agent faces +30.
  v.mvAvoidDir[0] = V_t{std::cos(kPi / 3), 0, std::sin(kPi / 3)};
  v.mvAvoidDir[1] = V_t{std::cos(kPi / 3), 0, -std::sin(kPi / 3)};
  v.mnMoveFlags |= AiNpcVariables::MOVE_AVOIDVALID;
  // This heading is 30 degrees from the first avoidance direction and 90 from the second, so a
  // choice by nearness to it gives the first.
  mpPerson->mfAngle = kPi / 6;
  struct Case {
    int side;
    float z;  // sign of the chosen direction's z
  };
  // clang-format off
  const Case cases[] = {{0, 1}, {1, -1}, {2, -1}, {3, 1}, {9, 1}};
  // clang-format on
  for (const Case& c : cases) {
    v.mnAvoidSide = (s8)c.side;
    ActionUtilsMoveTo(&v, &mv);
    EXPECT_GT(mv.mvLastDir.z * c.z, 0.0f) << "side " << c.side;
  }

  // Ignored avoidance goes straight again.
  v.mnMoveFlags |= AiNpcVariables::MOVE_IGNOREAVOID;
  ActionUtilsMoveTo(&v, &mv);
  EXPECT_NEAR(mv.mvLastDir.z, 0.0f, 1e-6f);
  // Avoidance has to count again, because the slope case below works on an avoidance direction.
  v.mnMoveFlags &= (u16)~AiNpcVariables::MOVE_IGNOREAVOID;

  // On a slope the chosen direction loses its part along the normal.
  v.mnAvoidSide = 0;
  // With direction (0.5, 0, 0.866) the part along the normal is -0.3; taking it out leaves (0.32,
  // 0.24, 0.866), about 0.95 long, so the result must be scaled back to the speed of 2.
  mpPerson->mvGroundNormal = V_t{-0.6f, 0.8f, 0};
  ActionUtilsMoveTo(&v, &mv);
  EXPECT_NEAR(V_Dot(&mv.mvLastDir, &mpPerson->mvGroundNormal), 0.0f, 1e-5f);
  EXPECT_NEAR(std::sqrt(V_Dot(&mv.mvLastDir, &mv.mvLastDir)), 2.0f, 1e-5f);

  // Hemmed in: standing still.
  v.mnMoveFlags |= AiNpcVariables::MOVE_HEMMEDIN;
  ActionUtilsMoveTo(&v, &mv);
  EXPECT_EQ(V_Dot(&mv.mvLastDir, &mv.mvLastDir), 0.0f);
}

TEST_F(FaceTest, StuckMeansNoMoreThanTwoHundredthsMoved) {
  AiNpcVariables& v = mpAgent->mVars;
  V_t ref{0, 0, 0};
  // 0.03 is more than 0.02, so this counts as moved and becomes the new reference.
  mpPerson->mvPos = V_t{0.03f, 0, 0};
  EXPECT_EQ(ActionUtilsCheckStuck(&v, &ref), 0);
  EXPECT_EQ(ref.x, 0.03f) << "the reference follows";
  // 0.015 from the new reference is stuck; measured from the origin, 0.045 would have passed as
  // movement.
  mpPerson->mvPos = V_t{0.045f, 0, 0};
  EXPECT_EQ(ActionUtilsCheckStuck(&v, &ref), 1);
  EXPECT_TRUE(v.mnMoveFlags & AiNpcVariables::MOVE_STUCK);
  EXPECT_NEAR(ActionUtilsLookAt(&ref, &mpPerson->mvPos), 0.0f, 1e-6f);
  // The reference stayed at x = 0.03 while stuck, so what is left on the ground is (0, -1), an
  // angle of -90 degrees.
  V_t up{0.03f, 5, -1};
  EXPECT_NEAR(ActionUtilsLookAt(&ref, &up), -kPi / 2, 1e-5f) << "height does not count";
}

}  // namespace
