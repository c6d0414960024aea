// Ledge and ladder modes on real ledge and path components: refusals, the
// ledge-move ability skipping the hang, moving along a ledge and where it
// stops, pulling up with the stick, grabbing from above, a failed pull-up,
// a ladder pulling the person onto its path, and climbing it.

#include <cmath>
#include <cstring>

#include "character/havoklocomotion.h"
#include "gameplay/ledgecomponent.h"
#include "gameplay/pathcomponent.h"
#include "tests/character/person_fixture.h"
#include "tests/character/straight_track.h"

namespace {

using namespace persontest;

constexpr float kSecond = 4800.0f;  // key ticks

class LedgeTest : public PersonTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    static const char kDescs[] = R"(<descriptors>
<person name="climber">
  <Properties archetype="personbody"/>
  <ledge hangtime="0" animupoffset="1" animinfwdoffset="0.5" animoutfwdoffset="0.5" movespeed="2"/>
  <ladder speed="3" attachoffsetY="1" splineattachZ="0"/>
</person>
<person name="hanger">
  <Properties archetype="personbody"/>
  <ledge hangtime="0.25" animupoffset="1" animinfwdoffset="0.5" animoutfwdoffset="0.5"/>
</person>
</descriptors>)";
    DescMgr::AddXML(kDescs, (int)strlen(kDescs), 1);
    LedgeComponentFactoryForceLink();
    PathComponentFactoryForceLink();
    for (u32 pullUp : {0u, 1u}) {
      LedgeSettings s{1, 0, 0, pullUp, 0.5f};
      AddArchetype(pullUp ? "ledge_up" : "ledge", {P("ledge", (u32)LedgeComponent::TYPE, s)}, false);
    }
    PathSettings ladder{1, 0, 0, PATH_KIND_LADDER, 0.5f};
    AddArchetype("ladder", {P("path", (u32)PathComponent::TYPE, ladder)}, false);
    ASSERT_TRUE(ledgeTrack.track);
    ASSERT_TRUE(ladderTrack.track);
    ledge = Ledge(0);
  }
  // A ledge along the ledge track; pullUp its pull-up setting.
  LedgeComponent* Ledge(int pullUp) {
    ComponentContainer* c = Make(pullUp ? "ledge_up" : "ledge");
    if (!c) return nullptr;
    c->UpdateCompMtx();
    auto* l = static_cast<LedgeComponent*>(c->GetComponentByType(LedgeComponent::TYPE));
    if (l) l->HostSetTrack(ledgeTrack.track);
    return l;
  }
  PathComponent* Ladder() {
    ComponentContainer* c = Make("ladder");
    if (!c) return nullptr;
    c->UpdateCompMtx();
    auto* l = static_cast<PathComponent*>(c->GetComponentByType(PathComponent::TYPE));
    if (l) l->HostSetTrack(ladderTrack.track);
    return l;
  }
  PersonSim* Climber(const char* desc = "climber") {
    PersonSim* p = NewPerson(Options{.desc = desc});
    p->mfGroundY = 0;
    p->mvPos = V_t{0, 0, 0};
    return p;
  }
  static void State(PersonSim* p, float dt = 0.1f) {
    p->mfFrameTime = dt;
    int step = p->mnLedgeStep;
    p->RunModeState();
    // A move started with the step callback: as the model would at its start.
    if (p->mnMode == PM_LEDGE && p->mnLedgeStep == step && step % 100 == 0 && step != 200 && step != 600)
      PersonSim::LedgeAnimCB(nullptr, p, nullptr);
  }
  // A person with the ledge-move ability that grabbed a new ledge (pullUp
  // its pull-up setting) from the air and moves along it (step 600), or null.
  PersonSim* MovingAlong(int pullUp) {
    ledge = Ledge(pullUp);
    if (!ledge) return nullptr;
    PersonSim* p = Climber();
    p->mnAbilities |= 0x400;
    const V_t at{0, 2, 0}, n{0, 0, 1};
    if (!p->GrabLedge(ledge, &at, &n, PersonSim::LEDGE_AIR)) return nullptr;
    for (int i = 0; i < 5 && p->mnLedgeStep != 600; i++) State(p);
    return p->mnLedgeStep == 600 ? p : nullptr;
  }
  static V_t Vel(PersonSim* p) { return static_cast<HavokLocoMotion*>(p->mpLocoMotion)->mvVelocity; }
  // Along x at height 2; tangent x normal = +z, the outward normal.
  StraightTrack ledgeTrack{V_t{-5, 2, 0}, V_t{5, 2, 0}, V_t{0, 1, 0}};
  // Up y, facing +z.
  StraightTrack ladderTrack{V_t{0, 0, 0}, V_t{0, 10, 0}, V_t{0, 0, 1}};
  LedgeComponent* ledge = nullptr;
};

TEST_F(LedgeTest, GrabAndLadderRefusals) {
  PersonSim* p = Climber();
  const V_t at{0, 2, 0}, n{0, 0, 1};
  p->mvPos.y = 5;  // in the air
  EXPECT_EQ(p->GrabLedge(nullptr, nullptr, nullptr, PersonSim::LEDGE_PULLUP_FAIL), 0);
  EXPECT_NE(p->mnMode, PM_LEDGE);
  p->mvPos.y = 0;
  for (int mode : {PM_USERANIM, PM_DEAD, PM_LEDGE, PM_LADDER, PM_WEBSHOT}) {
    p->mnMode = mode;
    EXPECT_EQ(p->GrabLedge(ledge, &at, &n, PersonSim::LEDGE_AIR), 0) << mode;
    EXPECT_EQ(p->mnMode, mode);
  }
  PathComponent* path = Ladder();
  ASSERT_NE(path, nullptr);
  for (int mode : {PM_LADDER, PM_USERANIM, PM_DEAD}) {
    p->mnMode = mode;
    EXPECT_EQ(p->DoLadder(path), 0) << mode;
  }
  p->mnMode = PM_IDLE;
  EXPECT_EQ(p->DoLadder(nullptr), 0);
  EXPECT_EQ(p->mnMode, PM_IDLE);
}

TEST_F(LedgeTest, TheLedgeMoveAbilitySkipsTheHang) {
  PersonSim* p = Climber();
  p->mnAbilities |= 0x400;
  const V_t at{0, 2, 0}, n{0, 0, 1};
  ASSERT_EQ(p->GrabLedge(ledge, &at, &n, PersonSim::LEDGE_AIR), 1);
  EXPECT_EQ(p->mnMode, PM_LEDGE);
  EXPECT_EQ(p->GetLedge(), ledge);
  EXPECT_TRUE(p->TstFlag(HI_RAIL));
  EXPECT_NEAR(p->mvLedgeHang.y, 1.0f, 1e-6f);
  EXPECT_NEAR(p->mvLedgeHang.z, 0.5f, 1e-6f);
  for (int i = 0; i < 5 && p->mnLedgeStep != 600; i++) State(p);
  EXPECT_EQ(p->mnLedgeStep, 600) << "straight from \"ledge_in\" to moving along";
  ASSERT_EQ(p->DoJump(), 1) << "a jump lets go";
  EXPECT_EQ(p->mnMode, PM_JUMP);
  EXPECT_EQ(p->GetLedge(), nullptr);
  EXPECT_FALSE(p->TstFlag(HI_RAIL));
}

TEST_F(LedgeTest, AfterTheHangTheLedgeDecidesPullUpOrLetGo) {
  for (int pullUp : {1, 0}) {
    ledge = Ledge(pullUp);
    ASSERT_NE(ledge, nullptr);
    PersonSim* p = Climber("hanger");
    const V_t at{0, 2, 0}, n{0, 0, 1};
    ASSERT_EQ(p->GrabLedge(ledge, &at, &n, PersonSim::LEDGE_AIR), 1);
    State(p);  // "ledge_in"
    State(p);  // into the hang
    ASSERT_EQ(p->mnLedgeStep, 200);
    State(p);
    EXPECT_EQ(p->mnLedgeStep, 201) << "hangs for \"hangtime\"";
    EXPECT_EQ(p->mnCurMove, 95);
    for (int i = 0; i < 2; i++) State(p);
    EXPECT_EQ(p->mnLedgeStep, 201);
    State(p);
    if (pullUp) {
      EXPECT_EQ(p->mnLedgeStep, 300);
      State(p);  // "ledge_pullup"
      for (int i = 0; i < 3 && p->mnMode == PM_LEDGE; i++) State(p);
    }
    EXPECT_EQ(p->mnMode, PM_IDLE) << pullUp;
    EXPECT_EQ(p->GetLedge(), nullptr);
  }
}

TEST_F(LedgeTest, MovingAlongStopsAtTheEndsAndForSmallAmounts) {
  struct Case {
    float t;  // key ticks along the ledge
    float angle, amount;
    int pullUp;
    float vx;  // sign of the expected velocity along x; 0 hangs still
  };
  // clang-format off
  const Case cases[] = {
      {2400,  0.0f,     1.0f,  0, -1},  // toward the start
      {0.005f,0.0f,     1.0f,  0,  0},  // below 0.01, inside the range
      {0,     0.0f,     1.0f,  0,  0},  // at the start
      {0,     3.14159f, 1.0f,  0, +1},  // toward the end
      {4800,  3.14159f, 1.0f,  0,  0},  // at the end
      {2400,  0.0f,     0.05f, 0,  0},  // an amount below 0.1
      {2400,  1.5708f,  1.0f,  0,  0},  // up, on a ledge that cannot be climbed
      {2400,  4.7124f,  1.0f,  1,  0},  // down
  };
  // clang-format on
  for (const Case& c : cases) {
    PersonSim* p = MovingAlong(c.pullUp);
    ASSERT_NE(p, nullptr);
    // The person's point on the ledge line at parameter t.
    p->mvPos = V_t{-5 + 10 * (c.t / kSecond), 1, -0.5f};
    const V_t onLine{p->mvPos.x, 2, 0};
    ASSERT_NEAR(ledge->GetPosTime(&onLine), c.t, 0.002f);
    p->mMtx = kIdentity;
    p->mfLedgeInputAngle = c.angle;
    p->mfLedgeInputAmount = c.amount;
    static_cast<HavokLocoMotion*>(p->mpLocoMotion)->mvVelocity = V_t{9, 9, 9};
    State(p);
    EXPECT_EQ(p->mnLedgeStep, 600) << c.t << " " << c.angle;
    const V_t v = Vel(p);
    if (c.vx == 0) {
      EXPECT_EQ(v.x, 0.0f) << c.t << " " << c.angle << " " << c.amount;
    } else {
      EXPECT_NEAR(v.x, c.vx * 2.0f * c.amount, 1e-4f) << c.t << " " << c.angle;
      EXPECT_EQ(p->mnCurMove, c.vx < 0 ? 101 : 100);
    }
  }
}

// With the ledge-move ability and a ledge that can be climbed, the stick
// pushed up pulls the person up to the point taken when it began to move.
TEST_F(LedgeTest, TheStickUpPullsUpWhereTheLedgeAllows) {
  PersonSim* p = MovingAlong(1);
  ASSERT_NE(p, nullptr);
  const V_t offset = p->mvLedgeClimbOffset;
  p->mvPos = V_t{1, 1, -0.5f};  // moved along since
  p->mfLedgeInputAngle = 1.5708f;
  p->mfLedgeInputAmount = 0.15f;  // not above 0.2: no pull-up
  State(p);
  EXPECT_EQ(p->mnLedgeStep, 600);
  p->mfLedgeInputAmount = 0.5f;
  State(p);
  ASSERT_EQ(p->mnLedgeStep, 300);
  EXPECT_NEAR(p->mvLedgeTop.x, 1 + offset.x, 1e-5f);
  EXPECT_NEAR(p->mvLedgeTop.y, 1 + offset.y, 1e-5f);
  EXPECT_NEAR(p->mvLedgeTop.z, -0.5f + offset.z, 1e-5f);
  EXPECT_EQ(p->mfLedgeT, -1.0f);
  State(p);
  EXPECT_EQ(p->mnCurMove, 97) << "\"ledge_pullup\"";
  for (int i = 0; i < 3 && p->mnMode == PM_LEDGE; i++) State(p);
  EXPECT_EQ(p->mnMode, PM_IDLE);
}

// Grabbing from above climbs down onto the hang point facing the wall; a
// failed pull-up (on the ground, no ledge) plays its move and goes idle.
TEST_F(LedgeTest, GrabFromAboveAndAFailedPullUp) {
  PersonSim* p = Climber("hanger");
  const V_t at{0, 2, 0}, n{0, 0, 1};
  ASSERT_EQ(p->GrabLedge(ledge, &at, &n, PersonSim::LEDGE_ABOVE), 1);
  EXPECT_EQ(p->mnLedgeStep, 400);
  State(p);
  EXPECT_EQ(p->mnCurMove, 98) << "\"ledge_downgrab\"";
  EXPECT_NEAR(p->mfAngle, atan2f(-1, 0), 1e-6f) << "faces the wall";
  EXPECT_NEAR(p->mfLedgeDistance, sqrtf(1 + 0.25f), 1e-5f) << "to the hang point (0, 1, 0.5)";
  ASSERT_EQ(p->mnLedgeStep, 401);
  State(p);
  EXPECT_EQ(p->mnLedgeStep, 200) << "hangs once the move is over";
  p->SwitchMode(PM_IDLE);

  ASSERT_EQ(p->GrabLedge(nullptr, nullptr, nullptr, PersonSim::LEDGE_PULLUP_FAIL), 1);
  EXPECT_EQ(p->mnLedgeStep, 500);
  EXPECT_EQ(p->GetLedge(), nullptr);
  State(p);
  EXPECT_EQ(p->mnCurMove, 99) << "\"ledge_pullup_fail\"";
  EXPECT_EQ(Vel(p).x, 0.0f);
  State(p);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_FALSE(p->TstFlag(HI_RAIL));
}

TEST_F(LedgeTest, TheLadderPullsAtSpeedThenStands) {
  PersonSim* p = Climber();
  PathComponent* path = Ladder();
  ASSERT_NE(path, nullptr);
  p->mvPos = V_t{0, 0, -2};  // the attach point is 2 behind the path
  ASSERT_EQ(p->DoLadder(path), 1);
  EXPECT_EQ(p->mnMode, PM_LADDER);
  EXPECT_NEAR(p->mfLadderFacing, atan2f(-1, 0), 1e-6f);
  const float dt = 0.1f;
  State(p, dt);
  EXPECT_NEAR(Vel(p).z, 3.0f, 1e-5f) << "\"speed\" toward the path";
  EXPECT_EQ(p->mnCurMove, 114);
  p->mvPos.z = -0.2f;  // within speed x dt (0.3)
  State(p, dt);
  EXPECT_EQ(Vel(p).z, 0.0f);
  EXPECT_EQ(p->mnMode, PM_LADDER);
  ASSERT_EQ(p->DoJump(), 1) << "a jump leaves the ladder";
  EXPECT_EQ(p->mnMode, PM_JUMP);
  EXPECT_EQ(p->mpLadder.Get(), nullptr);
}

// Climbing the ladder (speed 3, attach point 1 above the feet, the path up
// y from 0 to 10), the person moved by its velocity each frame: on the free
// path, held 0.3 off the path by a wall between it and the path, and down to
// the bottom. The climb is never faster than the ladder speed and never
// stalls; up, the person is held at the top; down, it leaves the ladder at
// the bottom for the run mode.
TEST_F(LedgeTest, TheLadderClimbsAtMostAtItsSpeedPastAWallToEitherEnd) {
  struct Case {
    const char* what;
    int climb;           // 1 up, 2 down
    V_t from;            // the feet
    float wall;          // the feet's z stays at most this (the path is at 0)
    float minPerFrame;   // the least rise (or fall) of each frame on the way
    int frames;          // by when it is at the end
  };
  const Case cases[] = {
      {"the free path, up", 1, {0, 0, 0}, 1.0f, 0.049f, 200},
      {"held off the path by a wall, up", 1, {0, 0, -0.3f}, -0.3f, 0.005f, 2000},
      {"the free path, down", 2, {0, 7, 0}, 1.0f, 0.049f, 200},
  };
  const float dt = 1.0f / 60.0f, speed = 3.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PersonSim* p = Climber();
    PathComponent* path = Ladder();
    ASSERT_NE(path, nullptr);
    p->mvPos = c.from;
    ASSERT_EQ(p->DoLadder(path), 1);
    p->mnLadderClimb = c.climb;
    int frame = 0;
    bool atEnd = false;
    for (; frame < c.frames && !atEnd; frame++) {
      const float y = p->mvPos.y;
      State(p, dt);
      if (c.climb == 2 && p->mnLadderStep == 3) {
        atEnd = true;
        break;
      }
      const V_t v = Vel(p);
      ASSERT_LE(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), speed * 1.0001f) << "frame " << frame;
      p->mvPos = V_t{p->mvPos.x + v.x * dt, p->mvPos.y + v.y * dt, std::fmin(p->mvPos.z + v.z * dt, c.wall)};
      if (c.climb == 1 && p->mnCurMove == 114) {
        atEnd = true;  // held at the top
        break;
      }
      const float moved = c.climb == 1 ? p->mvPos.y - y : y - p->mvPos.y;
      ASSERT_GE(moved, c.minPerFrame) << "frame " << frame << ": the climb stalls";
    }
    ASSERT_TRUE(atEnd) << "not at the end after " << frame << " frames";
    if (c.climb == 2) {
      EXPECT_LE(p->mvPos.y + 1.0f, 0.05f) << "the attach point at the path's start";
      State(p, dt);
      EXPECT_EQ(p->mnMode, PM_RUN) << "off the ladder at the bottom";
      continue;
    }
    EXPECT_NEAR(p->mvPos.y + 1.0f, 10.0f, speed * dt) << "the attach point within a frame's climb of the top";
    for (int i = 0; i < 10; i++) {
      State(p, dt);
      const V_t v = Vel(p);
      p->mvPos = V_t{p->mvPos.x + v.x * dt, p->mvPos.y + v.y * dt, std::fmin(p->mvPos.z + v.z * dt, c.wall)};
    }
    EXPECT_EQ(p->mnMode, PM_LADDER) << "held at the top";
    EXPECT_EQ(p->mnCurMove, 114);
    EXPECT_NEAR(p->mvPos.y + 1.0f, 10.0f, speed * dt);
  }
}

}  // namespace
