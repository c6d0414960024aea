// The push-box mode: against a box without a body (it never takes a push)
// the refusals, the walk and turn to the stand frame, the grab, the idle
// push, and letting go when forced to idle, with its callback called once;
// against a crate with a body, the push threshold and the moves that follow
// the box's answer.

#include <cmath>
#include <cstring>

#include "components/physicaldynamiccomponent.h"
#include "gameplay/pushboxfreeformcomponent.h"
#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

int gDone;
void Done(void*) { gDone++; }

class PushBoxModeTest : public PersonTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    PushBoxFreeFormComponentFactoryForceLink();
    PushBoxFreeFormSettings s{1, H("on"), H("off"), 0, 0, 0, 0, 0.5f, 0, 0.3f, 0, 0};
    AddArchetype("bodiless", {P("box", (u32)PushBoxFreeFormComponent::TYPE, s)}, false);
    Provide(H("crate.ics"), BoxBlob(0.5f, 0.5f, 0.5f));
    PhysicalDynamicSettings d{};
    d.onAtStart = 1;
    d.collision = H("crate.ics");
    d.layer = H("layer_dynamic");
    d.mass = 5;
    AddArchetype("crate", {P("d", PhysicalDynamicComponent::TYPE, d), P("box", (u32)PushBoxFreeFormComponent::TYPE, s)},
                 false);
    static const char kPusher[] = R"(<descriptors>
<person name="pusher">
  <Properties archetype="personbody"/>
  <speed max="4" walk="1.5"/>
  <pushboxfreeform pushspeed="2" pushthreshold="0.3"/>
</person>
</descriptors>)";
    DescMgr::AddXML(kPusher, (int)strlen(kPusher), 1);
    gDone = 0;
  }
  PushBoxFreeFormComponent* Box(float x, const char* archetype = "bodiless", float y = 0) {
    Mtx_t m = kIdentity;
    m.m[3][0] = x;
    m.m[3][1] = y;
    ComponentContainer* c = Make(archetype, m);
    if (!c) return nullptr;
    c->UpdateCompMtx();
    return static_cast<PushBoxFreeFormComponent*>(c->GetComponentByType(PushBoxFreeFormComponent::TYPE));
  }
  PersonSim* Grounded(const char* desc = "hero") {
    PersonSim* p = NewPerson(Options{.desc = desc});
    p->mfGroundY = 0;
    p->mvPos = V_t{0, 0, 0};
    return p;
  }
  static void State(PersonSim* p, float dt = 0.1f) {
    p->mfFrameTime = dt;
    p->RunModeState();
    // A move started with the step callback: as the model would at its start.
    if (p->mnMode == PM_PUSHBOXFREEFORM && p->mnPushStep == 6) PersonSim::PushBoxFreeFormAnimCB(nullptr, p, nullptr);
  }
};

TEST_F(PushBoxModeTest, RefusedInTheAirAndWhilePushing) {
  PushBoxFreeFormComponent* box = Box(3);
  ASSERT_NE(box, nullptr);
  PersonSim* p = Grounded();
  p->mvPos.y = 5;  // far above its ground
  EXPECT_EQ(p->DoPushBoxFreeForm(box, Done, nullptr), 0);
  EXPECT_NE(p->mnMode, PM_PUSHBOXFREEFORM);
  p->mvPos.y = 0;
  ASSERT_EQ(p->DoPushBoxFreeForm(box, Done, nullptr), 1);
  EXPECT_EQ(p->DoPushBoxFreeForm(box, nullptr, nullptr), 0);
  EXPECT_EQ(p->mpPushDoneCB, &Done) << "the refused request keeps the first callback";
}

TEST_F(PushBoxModeTest, WalksTurnsGrabsPushesAndLetsGoOnceWhenForced) {
  PushBoxFreeFormComponent* box = Box(3);
  ASSERT_NE(box, nullptr);
  PersonSim* p = Grounded();
  p->mfAngle = 1.0f;
  ASSERT_EQ(p->DoPushBoxFreeForm(box, Done, nullptr), 1);
  EXPECT_EQ(p->mnMode, PM_PUSHBOXFREEFORM);
  EXPECT_NEAR(p->mfPushTimer, 2.2f / 1.5f, 1e-5f) << "distance to the stand point / \"walk\"";
  EXPECT_NEAR(p->mfPushFacing, 0.0f, 1e-6f) << "faces +x, toward the box";
  EXPECT_TRUE(p->TstFlag(LO_FACINGLOCK));

  State(p);
  EXPECT_EQ(p->mnCurMove, 5) << "\"walkfwd\" while the timer runs";
  EXPECT_LT(p->mfAngle, 1.0f) << "turns even with the facing lock";
  for (int i = 0; i < 100 && p->mnPushStep == 0; i++) State(p);
  ASSERT_NE(p->mnPushStep, 0);
  EXPECT_NEAR(p->mfAngle, 0.0f, 0.017f);

  // Grab: without the note it happens when the timer runs out.
  for (int i = 0; i < 10 && p->mnPushStep != 3; i++) State(p);
  ASSERT_EQ(p->mnPushStep, 3);
  EXPECT_EQ(p->mbPushAttached, 1);
  EXPECT_TRUE(p->TstFlag(LO_ATTACHED | HI_ATTACHMOVE | HI_ATTACHTURN));
  EXPECT_EQ(p->IsPushingFreeFormBox(), 1);

  // A push over the threshold the box does not take: the idle move.
  p->mvMoveDir = V_t{4, 0, 0};
  State(p);
  EXPECT_EQ(p->mnCurMove, 93);

  p->ForceToIdle(Done, nullptr);
  EXPECT_EQ(p->mnMode, PM_PUSHBOXFREEFORM) << "lets go through its own steps";
  EXPECT_EQ(gDone, 0);
  State(p);
  EXPECT_EQ(p->mnPushStep, 4);
  State(p);
  EXPECT_EQ(p->mnCurMove, 94) << "\"pushboxfreeform_out\"";
  EXPECT_EQ(p->mnMode, PM_PUSHBOXFREEFORM);
  for (int i = 0; i < 10 && p->mnMode == PM_PUSHBOXFREEFORM; i++) State(p);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_EQ(gDone, 1) << "called once";
  EXPECT_FALSE(p->TstFlag(LO_ATTACHED | LO_FACINGLOCK));
  EXPECT_EQ(p->mpPushBox.Get(), nullptr);
  EXPECT_EQ(p->mpPushDoneCB, nullptr);
}

// Only a push above "pushthreshold" x "max" reaches the box at "pushspeed";
// the box's answer picks the move: forward or backward along the person's
// facing, or idle when it takes no push.
TEST_F(PushBoxModeTest, PushesAboveTheThresholdAndMovesByTheBoxsAnswer) {
  Floor();
  PushBoxFreeFormComponent* box = Box(3, "crate", 0.5f);  // resting on the floor
  ASSERT_NE(box, nullptr);
  Frames(2);
  ASSERT_EQ(box->GetState(), PushBoxFreeFormComponent::ST_RESTING);
  PersonSim* p = Grounded("pusher");
  ASSERT_EQ(p->DoPushBoxFreeForm(box, Done, nullptr), 1);
  for (int i = 0; i < 100 && p->mnPushStep != 3; i++) State(p);
  ASSERT_EQ(p->mnPushStep, 3);
  p->mMtx = kIdentity;  // facing +z
  struct Case {
    float z;       // the stick's move along z (max 4)
    float pushed;  // the push the box was given along z
    int move;
  };
  // clang-format off
  const Case cases[] = {
      { 4.0f,  2.0f, 91},  // forward
      {-4.0f, -2.0f, 92},  // backward
      { 1.2f,  0.0f, 93},  // at the threshold: a zero push the box refuses
      { 1.3f,  2.0f, 91},  // just above it
  };
  // clang-format on
  for (const Case& c : cases) {
    p->mvMoveDir = V_t{0, 0, c.z};
    State(p);
    EXPECT_EQ(p->mnCurMove, c.move) << c.z;
    EXPECT_NEAR(box->GetPushVelocity()->z, c.pushed, 1e-5f) << c.z;
    EXPECT_EQ(p->IsPushingFreeFormBox(), 1);
  }
  EXPECT_EQ(p->StopPushingFreeFormBox(), 1);
  for (int i = 0; i < 10 && p->mnMode == PM_PUSHBOXFREEFORM; i++) State(p);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_EQ(gDone, 1);
  EXPECT_EQ(box->GetFlags() & PushBoxFreeFormComponent::F_GRABBED, 0u) << "released";
}

}  // namespace
