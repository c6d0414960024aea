// The spline locomotion over ROM instances streamed from a test disc: the
// start at the first key, steps of one unit of arc along the tangent, the
// fall onto the spline and the jump, and the refusals (no instance, no
// track, a zero tangent); the instance stays loaded while the person lives.

#include "character/splinelocomotion.h"

#include <cmath>
#include <string>

#include "gfx/animkeys.h"
#include "tests/character/person_stream_fixture.h"
#include "tests/support/testutil.h"
#include "tools/bakelib/animwriter.h"
#include "tools/bakelib/citywriter.h"
#include "tools/bakelib/streamwriter.h"

namespace {

using namespace persontest;

const char kSplineDescs[] = R"(<descriptors>
<person name="rider">
  <Properties archetype="personbody"/>
  <speed max="6"/>
  <ground maxgrounddist="1"/>
  <movementmode mode="spline" spline="track_a"/>
</person>
<person name="turned">
  <Properties archetype="personbody"/>
  <movementmode mode="spline" spline="track_turned"/>
</person>
<person name="still">
  <Properties archetype="personbody"/>
  <movementmode mode="spline" spline="track_still"/>
</person>
<person name="bare">
  <Properties archetype="personbody"/>
  <movementmode mode="spline" spline="no_track"/>
</person>
<person name="lost">
  <Properties archetype="personbody"/>
  <movementmode mode="spline" spline="nowhere"/>
</person>
</descriptors>)";

// Three keys a unit of time apart: 4 along x, then 3 along z.
bake::Bytes Corner() {
  using namespace AnimWriter;
  return Track(ANIMKEY_LINV, 4, 0, {LinV(0, {0, 0, 0}), LinV(1, {4, 0, 0}), LinV(2, {4, 0, 3})});
}

bake::Bytes Instance(const char* name, const bake::Bytes* track, std::array<f32, 3> at,
                     std::array<f32, 4> rotation = {0, 0, 0, 1}) {
  bake::RomInstanceDesc d;
  d.id = H(name);
  d.position = at;
  d.rotation = rotation;
  if (track) d.entries.push_back(bake::RomTrackEntry(*track));
  return bake::RomInstanceRecord(d);
}

class SplineTest : public PersonStreamTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kSplineDescs, (int)strlen(kSplineDescs), 1);
    std::string dir = Test_TempDir("spline");
    bake::Bytes corner = Corner();
    using namespace AnimWriter;
    bake::Bytes flat = Track(ANIMKEY_LINV, 4, 0, {LinV(0, {1, 0, 1}), LinV(1, {1, 0, 1})});
    const f32 s = std::sqrt(0.5f);
    const std::array<f32, 4> quarter{0, s, 0, s};  // a quarter turn about y
    bake::Bytes file = bake::StreamFile({{H("track_a"), Instance("track_a", &corner, {10, 1, 5})},
                                         {H("track_turned"), Instance("track_turned", &corner, {0, 0, 0}, quarter)},
                                         {H("track_still"), Instance("track_still", &flat, {0, 0, 0})},
                                         {H("no_track"), Instance("no_track", nullptr, {0, 0, 0})}});
    FILE* f = fopen((dir + "/spl_r.wii").c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    Open(dir, {{RomInstanceStr::kType, "spl_r"}});
  }

  RomInstanceStr* Load(const char* name) { return PersonStreamTest::Load<RomInstanceStr>(name); }
  static SplineLocoMotion* Loco(PersonSim* p) { return static_cast<SplineLocoMotion*>(p->mpLocoMotion); }
  static void Move(PersonSim* p, float dt) {
    p->mpLocoMotion->CalcNewPosition(dt);
    p->mpLocoMotion->UpdateMotion(dt);
  }
  // Runs make() and returns what it reported.
  template <class Fn>
  std::string Reports(Fn make) {
    HeapScope in(mStreamHeap);
    testing::internal::CaptureStderr();
    make();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(SplineTest, FollowsTheSplineOneUnitOfArcPerFrame) {
  RomInstanceStr* level = Load("track_a");
  ASSERT_TRUE(level && level->RomInstance());
  PersonSim* p = NewPerson(Options{.desc = "rider", .pos = {50, 50, 50}});
  SplineLocoMotion* loco = Loco(p);
  ASSERT_NE(loco->mpTrack, nullptr);
  EXPECT_EQ(p->mvPos.x, 10.0f) << "at the first key, placed by the instance";
  EXPECT_EQ(p->mvPos.y, 1.0f);
  EXPECT_EQ(p->mvPos.z, 5.0f);
  EXPECT_EQ(loco->mfStartTime, 0.0f);
  EXPECT_EQ(loco->mfEndTime, 2.0f);
  EXPECT_EQ(loco->GetMotionType(), 1);
  EXPECT_EQ(loco->GetRigidBody(), nullptr);
  EXPECT_EQ(loco->GetPhantomShape(), nullptr);
  EXPECT_TRUE(loco->SwapPhantomShape(nullptr, hkVector4(0, 0, 0)));
  EXPECT_EQ(loco->SetCrouch(1), 0);

  // Along the tangent: a quarter of the 4-unit segment per call, whatever dt.
  p->mvMoveDir = V_t{2, 0, 0.5f};
  for (float dt : {0.01f, 0.1f}) {
    float before = loco->mfTime;
    Move(p, dt);
    EXPECT_FLOAT_EQ(loco->mfTime - before, 0.25f) << "dt " << dt;
  }
  EXPECT_FLOAT_EQ(p->mvPos.x, 12.0f);
  EXPECT_FLOAT_EQ(p->mvVel.x, 6.0f) << "the tangent at the speed \"max\"";
  EXPECT_EQ(p->mfGroundY, 1.0f);
  // At right angles (|d| <= 0.4): no step, the velocity purely vertical.
  p->mvMoveDir = V_t{0, 0, 1};
  float t = loco->mfTime;
  Move(p, 0.02f);
  EXPECT_EQ(loco->mfTime, t);
  EXPECT_EQ(p->mvVel.x, 0.0f);
  EXPECT_EQ(p->mvVel.z, 0.0f);
  // Backward past the first key: the look-up runs before it, the next call clamps.
  p->mvMoveDir = V_t{-1, 0, 0};
  for (int i = 0; i < 3; i++) Move(p, 0.02f);
  EXPECT_FLOAT_EQ(loco->mfTime, -0.25f);
  EXPECT_FLOAT_EQ(p->mvVel.x, -6.0f);
  p->mvMoveDir = V_t{0, 0, 0};
  Move(p, 0.02f);
  EXPECT_EQ(loco->mfTime, 0.0f);
  EXPECT_FLOAT_EQ(p->mvPos.x, 10.0f);
  // Round the corner: the second segment (3 long) runs along z.
  p->mvMoveDir = V_t{1, 0, 0};
  for (int i = 0; i < 4; i++) Move(p, 0.02f);
  EXPECT_FLOAT_EQ(loco->mfTime, 1.0f);
  p->mvMoveDir = V_t{0, 0, 1};
  Move(p, 0.02f);
  EXPECT_FLOAT_EQ(loco->mfTime, 1.0f + 1.0f / 3);
  EXPECT_NEAR(p->mvPos.z, 6.0f, 1e-5f);
}

TEST_F(SplineTest, AboveTheSplineThePersonFallsAndSnaps) {
  ASSERT_TRUE(Load("track_a"));
  PersonSim* p = NewPerson(Options{.desc = "rider"});
  SplineLocoMotion* loco = Loco(p);
  p->mvPos.y += 2;
  p->mvMoveDir = V_t{1, 0, 0};
  const float dt = 0.05f;
  float y = p->mvPos.y, v = 0;
  Move(p, dt);
  v -= 19.6f * dt;
  y += dt * v;
  EXPECT_FLOAT_EQ(p->mvPos.y, y) << "kept its height, then fell";
  EXPECT_FLOAT_EQ(p->mvPos.x, 11.0f) << "the spline's x and z";
  EXPECT_TRUE(loco->IsInAir(0, 0));
  EXPECT_FALSE(loco->IsHitGround());
  int frames = 0;
  while (p->mvPos.y > 1.0f + 1e-4f && frames < 100) {
    Move(p, dt);
    frames++;
  }
  ASSERT_LT(frames, 100);
  p->mvMoveDir = V_t{0, 0, 0};
  loco->CalcNewPosition(dt);
  EXPECT_EQ(p->mvPos.y, 1.0f) << "snapped onto the spline";
  EXPECT_EQ(loco->mfVertVel, 0.0f);
  EXPECT_TRUE(loco->IsHitGround());
  EXPECT_FALSE(loco->IsInAir(0, 0));

  // A jump acts once: its y only.
  V_t jump{3, 5, 3};
  loco->IncrVelChange(&jump);
  loco->UpdateMotion(dt);
  EXPECT_FLOAT_EQ(loco->mfVertVel, 5 - 19.6f * dt);
  loco->UpdateMotion(dt);
  EXPECT_FLOAT_EQ(loco->mfVertVel, 5 - 2 * 19.6f * dt);
  EXPECT_EQ(loco->GetVelocity()->x, 0.0f) << "the shared zero vector";
}

TEST_F(SplineTest, TheInstanceFramesTheTrack) {
  ASSERT_TRUE(Load("track_turned"));
  PersonSim* p = NewPerson(Options{.desc = "turned"});
  // Turned a quarter about y: the first segment runs along -z or +z, not x.
  p->mvMoveDir = V_t{1, 0, 0};
  Move(p, 0.02f);
  EXPECT_EQ(Loco(p)->mfTime, 0.0f) << "x is across the turned spline";
  p->mvMoveDir = V_t{0, 0, 1};
  Move(p, 0.02f);
  if (Loco(p)->mfTime == 0.0f) {  // the other way along z is forward
    p->mvMoveDir = V_t{0, 0, -1};
    Move(p, 0.02f);
  }
  EXPECT_FLOAT_EQ(Loco(p)->mfTime, 0.25f) << "one of the two ways along z moves it";
  EXPECT_NEAR(std::fabs(p->mvPos.z), 1.0f, 1e-5f);
  EXPECT_NEAR(p->mvPos.x, 0.0f, 1e-5f);
}

// Ids without a usable track: reported once, the person stays where it was
// placed; a zero tangent makes no step.
TEST_F(SplineTest, BadSplinesAreReportedAndLeaveThePersonInPlace) {
  ASSERT_TRUE(Load("no_track"));
  for (const char* desc : {"bare", "lost"}) {
    PersonSim* p = nullptr;
    std::string said = Reports([&] { p = NewPerson(Options{.desc = desc, .pos = {3, 4, 5}}); });
    EXPECT_NE(said.find("SplineLocoMotion - Error"), std::string::npos) << desc << ": " << said;
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->mpLocoMotion, nullptr);
    EXPECT_EQ(Loco(p)->mpTrack, nullptr);
    p->mvMoveDir = V_t{1, 0, 0};
    said = Reports([&] {
      for (int i = 0; i < 3; i++) Step(p);
    });
    EXPECT_EQ(said.find("SplineLocoMotion"), std::string::npos) << "reported once: " << said;
    EXPECT_EQ(p->mvPos.x, 3.0f) << desc;
    EXPECT_EQ(p->mvPos.y, 4.0f) << desc;
  }
  EXPECT_EQ(StreamMgr::FindEntry(H("nowhere"), RomInstanceStr::kType), nullptr) << "no unit left behind";

  ASSERT_TRUE(Load("track_still"));
  PersonSim* q = NewPerson(Options{.desc = "still"});
  q->mvMoveDir = V_t{1, 0, 0};
  Move(q, 0.02f);
  EXPECT_EQ(Loco(q)->mfTime, 0.0f) << "a zero tangent makes no step";
  EXPECT_TRUE(std::isfinite(q->mvPos.x));
  EXPECT_EQ(q->mvPos.x, 1.0f);
}

// The person holds the instance: when the level lets go of it, the track
// the person reads stays loaded (AddressSanitizer watches the freed unit
// pages), and the person's destruction releases it.
TEST_F(SplineTest, ThePersonHoldsItsInstance) {
  RomInstanceStr* level = Load("track_a");
  ASSERT_TRUE(level);
  PersonSim* p = NewPerson(Options{.desc = "rider"});
  EXPECT_EQ(level->refs, 2);
  {
    HeapScope in(mStreamHeap);
    level->Delete(0);
  }
  mHeld.clear();
  Settle();
  RomInstanceStr* unit = static_cast<RomInstanceStr*>(StreamMgr::FindEntry(H("track_a"), RomInstanceStr::kType));
  ASSERT_EQ(unit, level);
  ASSERT_NE(unit->RomInstance(), nullptr);
  p->mvMoveDir = V_t{1, 0, 0};
  for (int i = 0; i < 6; i++) Step(p);
  EXPECT_FLOAT_EQ(p->mvPos.x, 10.0f + 4.0f);
  p->Destroy();
  EXPECT_EQ(StreamMgr::FindEntry(H("track_a"), RomInstanceStr::kType), nullptr) << "released with the person";
}

}  // namespace
