// The camera rail component (placement, smoothing at "movespeed", fractions
// of the span, on and off, persistence) and the rail camera (lag, blend and
// snap, the forward push, the glide-in, the jump bob, frozen time, and its
// script class on rails named by containers).

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "components/descmgr.h"
#include "core/brixvect.h"
#include "core/inplay.h"
#include "gameplay/timescale.h"
#include "gfx/animkeys.h"
#include "gfx/animtrack.h"
#include "gfx/camera.h"
#include "player/camerarail.h"
#include "player/playerdescs.h"
#include "player/playermgr.h"
#include "player/railcameracomponent.h"
#include "tests/components/enginecomp_fixture.h"
#include "tests/support/native_args.h"
#include "tests/support/testutil.h"
#include "tools/bakelib/animwriter.h"

namespace {

using namespace comptest;
using W = bakelib::OverrideWriter;

// Track times are counted in ticks and kTick is one second of them, so a value such as 1.5f *
// kTick reads as one and a half seconds along a track.
constexpr f32 kTick = ANIM_TICKS_PER_SECOND;
const V_t kOrigin = {0, 0, 0};

// A straight-sided Bezier key: tangents along the neighbouring chords, so
// each segment is the chord at uniform speed.
AnimWriter::Key Corner(f32 t, const V_t& v, const V_t& in, const V_t& out) { return AnimWriter::BezV(t, in, out, v); }

// Two legs of one second each: 10 along x, then 10 along z.
bake::Bytes LTrack() {
  // Slope of a leg in units per tick: 10 units over kTick ticks. In-tangents carry -s because they
  // point back along the leg they end, out-tangents +s along the leg they begin.
  const f32 s = 10.0f / kTick;
  return AnimWriter::Track(
      ANIMKEY_BEZV, 10, 0,
      {Corner(0, {0, 0, 0}, {0, 0, 0}, {s, 0, 0}), Corner(kTick, {10, 0, 0}, {-s, 0, 0}, {0, 0, s}),
       Corner(2 * kTick, {10, 0, 10}, {0, 0, -s}, {0, 0, 0})});
}

// One straight leg of one second, 10 along x.
bake::Bytes Straight() {
  const f32 s = 10.0f / kTick;
  return AnimWriter::Track(
      ANIMKEY_BEZV, 10, 0,
      {Corner(0, {0, 0, 0}, {0, 0, 0}, {s, 0, 0}), Corner(kTick, {10, 0, 0}, {-s, 0, 0}, {0, 0, 0})});
}

// A lone key is both the first and the last, so the track's span is zero even though its time is
// kTick.
bake::Bytes OneKey() { return AnimWriter::Track(ANIMKEY_BEZV, 10, 0, {Corner(kTick, {3, 4, 5}, {}, {})}); }

// A track image loaded in place; alive as long as the object.
struct LoadedTrack {
  // bytes is declared before track and so is filled first. The load must read the member, since
  // the parameter has been moved from by then.
  explicit LoadedTrack(bake::Bytes b) : bytes(std::move(b)) { track = AnimTrack_Load(bytes.data(), (u32)bytes.size()); }
  bake::Bytes bytes;
  AnimTrack* track;
};

// Identity rotation with the translation in the fourth row, the layout the rails and cameras here
// take their position from.
Mtx_t At(f32 x, f32 y, f32 z) {
  Mtx_t m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
  return m;
}

void ExpectV(const V_t& v, f32 x, f32 y, f32 z, const char* what = "") {
  EXPECT_NEAR(v.x, x, 1e-3f) << what;
  EXPECT_NEAR(v.y, y, 1e-3f) << what;
  EXPECT_NEAR(v.z, z, 1e-3f) << what;
}

// Property keys under which SetUp bakes the rail's settings. SetUp checks kMoveSpeed against the
// hash of its name; the other three are used as given.
constexpr u32 kStartsOn = 0x8DDAF3EE, kOnMsg = 0x8541406C, kOffMsg = 0xF7BE9018, kMoveSpeed = 0x5C6BB259;

class RailTest : public EngineCompTest {
 protected:
  void SetUp() override {
    RailCameraComponentFactoryForceLink();
    EngineCompTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so the failure has to be
    // tested here to keep the rest from running on a half-built engine.
    if (HasFatalFailure()) return;
    ASSERT_EQ(H("movespeed"), kMoveSpeed);
    ASSERT_TRUE(DescMgr::Create(64 << 10));
    BaseCamDesc_Register();
    ASSERT_TRUE(RailCamDesc_Register());
    // The one container kind the tests build, "rail", holds a single rail component. It starts on,
    // and the container messages "on" and "off" switch it.
    Bake({{"rail", {{"railcamera", (u32)RailCameraComponent::TYPE, [](W& w) {
                       w.Word(kStartsOn, 1);
                       w.Word(kOnMsg, H("on"));
                       w.Word(kOffMsg, H("off"));
                       w.Float(kMoveSpeed, kTick);  // one second of track per second
                     }}}}});
    PlayerMgr::HostSetPos(nullptr);
  }
  // Player position, time multiplier and descriptor table are static state, so they are put back
  // here. The frozen-time test, for one, leaves the multiplier at 0 for this to restore.
  void TearDown() override {
    PlayerMgr::HostSetPos(nullptr);
    TimeScale::mvMultiplier = 1.0f;
    DescMgr::Destroy();
    EngineCompTest::TearDown();
  }
  // Builds a rail whose container id is the hash of name, which is how scripts find it later. The
  // container is moved and its component matrices updated before the track is set. Returns null if
  // the container or component is missing; a null track gives a rail with nothing to answer from.
  RailCameraComponent* MakeRail(const char* name, const AnimTrack* track, const Mtx_t& at = At(0, 0, 0)) {
    ComponentContainer* c = Make("rail", (int)H(name));
    if (!c) return nullptr;
    c->SetMtx(&at);
    c->UpdateCompMtx();
    auto* r = static_cast<RailCameraComponent*>(c->GetComponentByType(RailCameraComponent::TYPE));
    if (r) r->SetTrack(track);
    return r;
  }
  // Sets the position that the scripts' closest-point calls measure from. Passing null to
  // HostSetPos instead means there is no player.
  static void Player(f32 x, f32 y, f32 z) {
    const V_t p = {x, y, z};
    PlayerMgr::HostSetPos(&p);
  }
};

// ---- The rail ------------------------------------------------------------------------

TEST_F(RailTest, FirstQueryPlacesTheRailThenItGlidesAtMoveSpeedNeverPast) {
  // A rail keeps two times: the raw closest time, rewritten by each query, and the current time,
  // which Update moves towards it. Positions are answered from the current time, so the order of
  // queries and updates decides each number below.
  LoadedTrack t(LTrack());
  ASSERT_TRUE(t.track);
  RailCameraComponent* r = MakeRail("rail_a", t.track);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->IsOn()) << "on at start";
  EXPECT_EQ(r->GetLength(), 2 * kTick);
  // -1 marks a rail that no query has placed yet. The first query sets the current time outright
  // instead of gliding to it.
  EXPECT_EQ(r->GetCurrentTime(), -1.0f);

  const V_t near = {5, 2, 1};
  V_t out = kOrigin;
  r->GetClosestPosition(&out, &near);
  ExpectV(out, 5, 0, 0, "placed directly");
  // The nearest point to (11, 0, 5) is (10, 0, 5), halfway up the second leg, so the raw time
  // becomes 1.5 s while the current time stays at 0.5 s.
  const V_t far = {11, 0, 5};
  r->GetClosestPosition(&out, &far);
  ExpectV(out, 5, 0, 0, "later queries wait for the update");
  EXPECT_EQ(r->GetClosestTimeRaw(), 1.5f * kTick);
  // A quarter second at one track second per second moves the current time from 0.5 s to 0.75 s,
  // which is x = 7.5 on the first leg.
  r->Update(0.25f);
  EXPECT_FLOAT_EQ(r->GetCurrentTime(), 0.75f * kTick);
  r->GetClosestPosition(&out, &far);
  ExpectV(out, 7.5f, 0, 0);
  // Ten seconds would carry the time far past the end of the track; the step is cut at the raw
  // closest time of 1.5 s.
  r->Update(10.0f);
  EXPECT_EQ(r->GetCurrentTime(), 1.5f * kTick) << "never past the closest time";
  // Beyond the far end: the end.
  const V_t past = {10, 0, 30};
  r->GetClosestPosition(&out, &past);
  EXPECT_EQ(r->GetClosestTimeRaw(), 2 * kTick);
  // Backward too.
  r->GetClosestPosition(&out, &near);
  // The query for near put the raw time back at 0.5 s, so half a second of gliding brings the
  // current time from 1.5 s down to 1.0 s.
  r->Update(0.5f);
  EXPECT_FLOAT_EQ(r->GetCurrentTime(), 1.0f * kTick);

  // The fraction and the position at a fraction are inverse to each other.
  const f32 f = r->GetClosestTime(&near);
  // The fraction comes from the smoothed time, 1.0 s of a 2 s span. The raw time would have given
  // 0.25.
  EXPECT_FLOAT_EQ(f, 0.5f);
  V_t smoothed = kOrigin, again = kOrigin;
  r->GetClosestPosition(&smoothed, &near);
  r->GetPositionAtTime(&again, f);
  ExpectV(again, smoothed.x, smoothed.y, smoothed.z, "the smoothed point");
}

// In rail space the query point is (104, 0, -3) - (100, 5, 0) = (4, -5, -3). The nearest track
// point is (4, 0, 0), which goes back to the world as (104, 5, 0).
TEST_F(RailTest, QueriesAreInTheContainersWorldSpace) {
  LoadedTrack t(LTrack());
  RailCameraComponent* r = MakeRail("rail_a", t.track, At(100, 5, 0));
  ASSERT_TRUE(r);
  const V_t p = {104, 0, -3};
  V_t out = kOrigin;
  r->GetClosestPosition(&out, &p);
  ExpectV(out, 104, 5, 0);
  f32 time = 0, dist = 0;
  ASSERT_TRUE(r->FindClosestPoint(&p, &time, &dist));
  EXPECT_NEAR(time, 0.4f * kTick, 0.01f);
  // From (4, -5, -3) to (4, 0, 0) is 25 + 9 = 34, with no square root taken.
  EXPECT_NEAR(dist, 34.0f, 1e-3f) << "squared, in rail space";
  // This call takes a fraction of the span, whereas FindClosestPoint answers in ticks. 1.0 is the
  // last key, (10, 0, 10), moved by the container's position.
  r->GetPositionAtTime(&out, 1.0f);
  ExpectV(out, 110, 5, 10);
}

TEST_F(RailTest, ZeroSpanAnswersTheStartAndNoRailLeavesOutputsAlone) {
  LoadedTrack one(OneKey());
  RailCameraComponent* r = MakeRail("rail_a", one.track);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->GetLength(), 0.0f);
  const V_t p = {1, 1, 1};
  // With a length of 0 there is no span to divide by, so the fraction is answered as 0.
  EXPECT_EQ(r->GetClosestTime(&p), 0.0f);
  V_t out = kOrigin;
  r->GetPositionAtTime(&out, 0.7f);
  ExpectV(out, 3, 4, 5, "the first key");

  RailCameraComponent* bare = MakeRail("rail_b", nullptr);
  ASSERT_TRUE(bare);
  // Starts from a value no rail here would produce, so that a write by either call would show.
  V_t keep = {7, 7, 7};
  bare->GetClosestPosition(&keep, &p);
  bare->GetPositionAtTime(&keep, 0.5f);
  ExpectV(keep, 7, 7, 7);
  EXPECT_EQ(bare->GetClosestTime(&p), 0.0f);
}

TEST_F(RailTest, SwitchingOnUnplacesAndTheBlockKeepsTheOnFlag) {
  LoadedTrack t(LTrack());
  RailCameraComponent* r = MakeRail("rail_a", t.track);
  ASSERT_TRUE(r);
  const V_t p = {5, 0, 0};
  // Places the rail first; otherwise the -1 expected after switching on would already be there.
  r->GetClosestTime(&p);
  ASSERT_NE(r->GetCurrentTime(), -1.0f);
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)H("rail_a"));
  c->SendMsg((int)H("off"), 0);
  EXPECT_FALSE(r->IsOn());
  EXPECT_NE(r->GetCurrentTime(), -1.0f) << "off keeps the times";
  c->SendMsg((int)H("on"), 0);
  EXPECT_TRUE(r->IsOn());
  EXPECT_EQ(r->GetCurrentTime(), -1.0f);
  EXPECT_EQ(r->GetClosestTimeRaw(), -1.0f);

  // The saved block is one big-endian word holding the on flag. Save and load both return the
  // address just past it, so that blocks can follow one another. The times are not saved.
  ASSERT_EQ(r->PersistenceSize(), 4u);
  u8 block[4];
  EXPECT_EQ(r->PersistenceSave(block), block + 4);
  EXPECT_EQ(ReadBE32(block), 1u);
  r->TurnOff();
  EXPECT_EQ(r->PersistenceSave(block), block + 4);
  EXPECT_EQ(ReadBE32(block), 0u);
  WriteBE32(block, 1);
  r->GetClosestTime(&p);
  EXPECT_EQ(r->PersistenceLoad(block), block + 4);
  EXPECT_TRUE(r->IsOn());
  EXPECT_EQ(r->GetCurrentTime(), -1.0f) << "loading on switches on";
  WriteBE32(block, 0);
  r->PersistenceLoad(block);
  EXPECT_FALSE(r->IsOn());
}

// ---- The camera ----------------------------------------------------------------------

class RailCamTest : public RailTest {
 protected:
  void SetUp() override {
    RailTest::SetUp();
    if (HasFatalFailure()) return;
    // Forward offset 0, lag factor 0.1 and both transition speeds 1. The camera is pointed at this
    // fixture copy, so a test can change a speed between two updates and see it take effect.
    desc = {0.0f, 0.1f, 1.0f, 1.0f};
    const Mtx_t m = At(0, 0, 0);
    cam = std::make_unique<CameraRail>(&m);
    ASSERT_TRUE(cam->GetCamera());
    cam->mpRailDesc = &desc;
  }
  void TearDown() override {
    // The camera goes before its script class is destroyed and before the base TearDown drops the
    // descriptor table and the engine.
    cam.reset();
    CameraRail::DestroyZephyrClass();
    RailTest::TearDown();
  }
  // Calls method on the camera's table with the arguments (script text).
  void Script(const std::string& body) {
    // Defines f anew on each call. The body may hold several statements, and what it returns is
    // kept in result for the test to read.
    Load("function f(cam) " + body + " end");
    VM::VarType self;
    VM::SetTable(&self, cam->GetZephyrTable());
    result = Call("f", {self});
  }

  RailCamDesc desc;
  std::unique_ptr<CameraRail> cam;
  VM::VarType result;
};

// The matrix gives the look-at point, and the eye starts 2.8 above it: 2 + 2.8 = 4.8. Targets
// equal the current points, so a new camera has nothing to travel.
TEST_F(RailCamTest, StartsAboveItsLookAtPoint) {
  const Mtx_t m = At(1, 2, 3);
  auto made = std::make_unique<CameraRail>(&m);  // engine heap: scripts hold 32-bit addresses
  CameraRail& c = *made;
  EXPECT_EQ(c.GetTypeId(), CameraRail::TYPE);
  EXPECT_EQ(c.GetCamera()->cam.kind, 2u);
  ExpectV(*c.GetLookAt(), 1, 2, 3);
  ExpectV(c.mLookAtTarget, 1, 2, 3);
  ExpectV(c.mEye, 1, 4.8f, 3);
  ExpectV(c.mEyeTarget, 1, 4.8f, 3);
  EXPECT_EQ(c.mLookAtSpeed, 1.0f);
  EXPECT_EQ(c.mPushMax, 10.0f);
  EXPECT_FLOAT_EQ(c.mpRailDesc->lagFactor, 0.1f) << "the table's defaults without a loaded record";
  EXPECT_FLOAT_EQ(c.mpRailDesc->moveTransitionSpeed, 1.0f);
  const DescMgr::DescType* d = DescMgr::FindType(RAILCAMERA_DESC_TYPE);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->size, 16u);
  EXPECT_EQ(d->fieldCount, 5);
}

TEST_F(RailCamTest, TheDiscRecordLoads) {
  std::vector<u8> text = Test_ReadFile(Test_SourceDir() + "/disc/global/scripts/player.ddf");
  ASSERT_FALSE(text.empty());
  // The record has to be loaded before the camera below is made, because a camera picks up its
  // record on construction. The fixture's camera was built earlier.
  DescMgr::AddXML((const char*)text.data(), (int)text.size(), 0);
  const auto* d = static_cast<const RailCamDesc*>(DescMgr::FindName("railcamera", RAILCAMERA_DESC_TYPE));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->forwardOffset, 0.0f);
  EXPECT_FLOAT_EQ(d->lagFactor, 0.1f);
  EXPECT_EQ(d->moveTransitionSpeed, 1.0f);
  EXPECT_EQ(d->stopTransitionSpeed, 1.0f);
  const Mtx_t m = At(0, 0, 0);
  auto made = std::make_unique<CameraRail>(&m);
  EXPECT_EQ(made->mpRailDesc, d);
}

TEST_F(RailCamTest, LagBlendAndSnapInTheirPrecedence) {
  // The eye starts at (0, 2.8, 0). A half-second step covers 0.1 x 0.5 = 0.05 of what is left: 0.5
  // of 10 first, then 0.475 of the remaining 9.5.
  cam->mEyeTarget = {0, 2.8f, 10};  // 10 ahead of the eye
  cam->Update(nullptr, 0.5f);
  EXPECT_NEAR(cam->mEye.z, 0.5f, 1e-5f) << "lag: 0.1 x dt of the remaining distance";
  cam->Update(nullptr, 0.5f);
  EXPECT_NEAR(cam->mEye.z, 0.5f + 0.05f * 9.5f, 1e-5f);
  ExpectV(cam->GetCamera()->cam.eye, cam->mEye.x, cam->mEye.y, cam->mEye.z, "the scene camera follows");

  // A two-second blend wins over the lag and lands on the target in 2 s.
  cam->mEyeTarget = {0, 2.8f, 20};
  cam->mLookAtTarget = {0, 0, 0};
  // With the override held, Update leaves the look-at target where the test put it.
  cam->mLookAtOverride = 1;
  Script("cam:setblend(2)");
  EXPECT_EQ(cam->mBlendTime, 2.0f);
  // One second, half of the blend. The lag alone would have taken the eye only from 0.975 to about
  // 2.8, so passing 10 shows that the blend is driving it.
  for (int i = 0; i < 10; i++) cam->Update(nullptr, 0.1f);
  const f32 mid = cam->mEye.z;
  EXPECT_GT(mid, 10.0f) << "faster than the lag";
  EXPECT_LT(mid, 20.0f);
  for (int i = 0; i < 10; i++) cam->Update(nullptr, 0.1f);
  EXPECT_FLOAT_EQ(cam->mEye.z, 20.0f);
  EXPECT_EQ(cam->mBlendTime, 0.0f);

  // "suppressblending": one frame snaps; Reset(0): five.
  cam->mEyeTarget = {0, 2.8f, 0};
  Script("cam:suppressblending()");
  cam->Update(nullptr, 0.1f);
  EXPECT_EQ(cam->mEye.z, 0.0f);
  // The snap was used up by the previous frame, so this one lags again: 0.1 x 0.1 x 10 = 0.1.
  cam->mEyeTarget = {0, 2.8f, 10};
  cam->Update(nullptr, 0.1f);
  EXPECT_NEAR(cam->mEye.z, 0.1f, 1e-5f) << "lagging again";
  cam->Reset(0);
  for (int i = 0; i < 5; i++) {
    cam->mEyeTarget = {0, 2.8f, (f32)i};
    cam->Update(nullptr, 0.1f);
    EXPECT_EQ(cam->mEye.z, (f32)i) << "snap frame " << i;
  }
  // The sixth frame after Reset(0) has no snap left. The eye moves from 4 by 0.01 of the 10
  // remaining, to 4.1.
  cam->mEyeTarget = {0, 2.8f, 14};
  cam->Update(nullptr, 0.1f);
  EXPECT_NEAR(cam->mEye.z, 4.1f, 1e-5f);
  cam->Reset(1);
  EXPECT_EQ(cam->mSnapCount, 0);
}

TEST_F(RailCamTest, TheLookAtFollowsThePlayerAndThePushRisesWithSpeed) {
  Mtx_t player = At(3, 1, 4);
  player.m[2][0] = 0, player.m[2][2] = 1;  // facing +z
  cam->SetPlayerMtx(&player);
  // The look-at target is the player's position raised by this height: 1 + 1.5 = 2.5.
  Script("cam:lookat_offset(1.5)");
  cam->SetSpeed(2.0f);
  cam->Update(nullptr, 0.1f);
  ExpectV(cam->mLookAtTarget, 3, 2.5f, 4, "forward offset 0: no push");
  EXPECT_EQ(cam->mPushLevel, 0.0f);

  // The push level rises by 10 x 2 x 0.1 = 2 in one frame. The look-at target is then moved 4 x 2
  // / 10 = 0.8 along the facing, from z 4 to 4.8.
  desc.moveTransitionSpeed = 2.0f;
  desc.stopTransitionSpeed = 1.0f;
  Script("cam:setfwdoffset(4)");
  cam->Update(nullptr, 0.1f);
  EXPECT_FLOAT_EQ(cam->mPushLevel, 2.0f) << "10 x movetransitionspeed per second";
  ExpectV(cam->mLookAtTarget, 3, 2.5f, 4.8f, "4 x 2/10 along the facing");
  // Ten more frames at 2 each would reach 22; the level stops at mPushMax.
  for (int i = 0; i < 10; i++) cam->Update(nullptr, 0.1f);
  EXPECT_EQ(cam->mPushLevel, 10.0f) << "capped at the maximum";
  // A speed this low counts as standing still, so the level falls by 10 x 1 x 0.1 = 1, from 10 to
  // 9.
  cam->SetSpeed(0.05f);
  cam->Update(nullptr, 0.1f);
  EXPECT_FLOAT_EQ(cam->mPushLevel, 9.0f) << "falling at stoptransitionspeed";
}

TEST_F(RailCamTest, GlideInMovesAtTransitionSpeedOrIsAbandoned) {
  const Mtx_t other = At(0, 0, 0);
  auto source = std::make_unique<CameraRail>(&other);
  source->mLookAtOverride = 1;
  // A zero step leaves the source where it is while still giving the blend below a matrix to start
  // from.
  source->Update(nullptr, 0.0f);  // builds its camera-to-world matrix
  const CameraRail& from = *source;
  // The source eye at (0, 2.8, 0) looking at the origin; the look-at target
  // is fixed at (0, 0, 10).
  cam->mLookAtOverride = 1;
  cam->mLookAtTarget = {0, 0, 10};
  // Eye target on the same side (yaw 0 round the look-at target as the eye).
  cam->mEyeTarget = {0, 2.8f, 3};
  // Blend starts this camera from the source's eye and look-at point. The eye then has 3 units to
  // go and the look-at point 10.
  cam->Blend(&from);
  EXPECT_EQ(cam->mpBlendFrom, &from);
  cam->Update(nullptr, 1.0f);
  EXPECT_NEAR(cam->mEye.z, 1.0f, 1e-5f) << "movetransitionspeed 1 per second";
  // The look-at speed is derived so that both arrive together: the eye needs 3 s at 1 unit per
  // second, so the look-at point must cover its 10 units at 10 / 3 per second.
  EXPECT_NEAR(cam->mLookAtSpeed, 10.0f / 3.0f, 1e-4f);
  EXPECT_NEAR(cam->GetLookAt()->z, 10.0f / 3.0f, 1e-4f);
  cam->Update(nullptr, 1.0f);
  cam->Update(nullptr, 1.0f);
  ExpectV(cam->mEye, 0, 2.8f, 3);
  ExpectV(*cam->GetLookAt(), 0, 0, 10);
  EXPECT_EQ(cam->mpBlendFrom, nullptr) << "both arrived";

  // An eye already on its target: the look-at point takes its target at once.
  cam->Blend(&from);
  // Set after Blend, since Blend moves the eye. With no distance left there is no travel time to
  // derive a look-at speed from.
  cam->mEyeTarget = cam->mEye;
  cam->Update(nullptr, 0.1f);
  ExpectV(*cam->GetLookAt(), 0, 0, 10);
  EXPECT_EQ(cam->mpBlendFrom, nullptr);

  // Beyond the look-at target (more than a quarter turn round it): abandoned.
  cam->Blend(&from);
  // Seen from the look-at target at z 10, the eye is on the near side at z 0 and its target on the
  // far side at z 20, half a turn apart. The glide is dropped and the blend cleared in the same
  // update.
  cam->mEyeTarget = {0, 2.8f, 20};
  cam->Update(nullptr, 1.0f);
  ExpectV(cam->mEye, 0, 2.8f, 0, "nothing moves");
  ExpectV(*cam->GetLookAt(), 0, 0, 0);
  ExpectV(cam->mLookAtTarget, 0, 0, 0, "the target is the current look-at point");
  EXPECT_EQ(cam->mpBlendFrom, nullptr);
  cam->Blend(nullptr);
  EXPECT_EQ(cam->mpBlendFrom, nullptr);
}

TEST_F(RailCamTest, AJumpBobsOnceAndADoubleJumpAddsTheBoostInTheMiddleOnly) {
  cam->mLookAtOverride = 1;
  // The first two values are the launch velocity, 5, and the boost for a second press, 2.
  cam->SetUpJump(5.0f, 2.0f, 1.0f);
  // A height below 0 means no jump is running, which is what lets action 1 start one.
  cam->mJumpHeight = -1.0f;
  cam->DoAction(1);
  EXPECT_EQ(cam->mJumpHeight, 0.0f);
  EXPECT_FLOAT_EQ(cam->mJumpFlightTime, 10.0f / 8.8f);
  const f32 flight = cam->mJumpFlightTime;
  // Height moves by the velocity before that is reduced: 5 x 0.1 = 0.5, and then the velocity
  // loses 1.96 to become 3.04. The bob is added to the scene camera's eye.
  cam->Update(nullptr, 0.1f);
  EXPECT_FLOAT_EQ(cam->mJumpHeight, 0.5f);
  EXPECT_FLOAT_EQ(cam->mJumpVelocity, 5.0f - 1.96f);
  EXPECT_NEAR(cam->GetCamera()->cam.eye.y, 2.8f + 0.5f, 1e-5f);
  int frames = 0;
  // The frame limit turns a jump that never comes down into a failed check instead of an endless
  // loop.
  while (cam->mJumpHeight >= 0.0f && frames < 1000) {
    cam->Update(nullptr, 0.01f);
    frames++;
  }
  EXPECT_LT(frames, 1000);
  const f32 h = cam->mJumpHeight;
  cam->Update(nullptr, 0.1f);
  EXPECT_EQ(cam->mJumpHeight, h) << "stopped below 0";

  struct Case {
    f32 at;  // fraction of the flight
    bool boosted;
  };
  // Each case starts a fresh jump, moves its clock to a fraction of the flight and presses twice
  // more. The second extra press must add nothing, so the middle case gains 2 and not 4.
  for (Case c : {Case{0.25f, false}, Case{0.5f, true}, Case{0.75f, false}}) {
    cam->mJumpHeight = -1.0f;
    cam->DoAction(1);
    cam->mJumpElapsed = c.at * flight;
    const f32 v = cam->mJumpVelocity;
    cam->DoAction(1);
    cam->DoAction(1);
    EXPECT_FLOAT_EQ(cam->mJumpVelocity, c.boosted ? v + 2.0f : v) << c.at;
  }
  cam->DoAction(2);
}

TEST(TimeScaleRule, MinusOneFreezesPositiveScalesAnythingElseRestores) {
  struct Case {
    float m, expected;
  };
  for (Case c : {Case{-1.0f, 0.0f}, Case{0.5f, 0.5f}, Case{2.0f, 2.0f}, Case{0.0f, 1.0f}, Case{-0.5f, 1.0f}}) {
    // Starts from a value that no case expects, so each result must have been written by the call.
    // Note that 0 does not freeze time: it restores 1, as does any negative other than -1.
    TimeScale::mvMultiplier = 7.0f;
    TimeScale::SetDeltaMultiplier(c.m);
    EXPECT_EQ(TimeScale::mvMultiplier, c.expected) << c.m;
  }
  // This test has no fixture to restore the multiplier, so it does so itself.
  TimeScale::mvMultiplier = 1.0f;
}

TEST_F(RailCamTest, FrozenTimeFollowsOnTheUnscaledDelta) {
  cam->mEyeTarget = {0, 2.8f, 10};
  TimeScale::SetDeltaMultiplier(-1.0f);  // frozen
  TimeScale::mvUnscaledDelta = 0.5f;
  // The passed delta is 0, so the movement must come from the unscaled one: 0.1 x 0.5 x 10 = 0.5.
  // A second unlocked update would have reached 0.975.
  cam->Update(nullptr, 0.0f);
  EXPECT_NEAR(cam->mEye.z, 0.5f, 1e-5f);
  cam->mLocked = 1;
  cam->Update(nullptr, 0.0f);
  EXPECT_NEAR(cam->mEye.z, 0.5f, 1e-5f) << "locked";
}

// ---- The script class ----------------------------------------------------------------

// A call counts in the in-play report when it changed what it sets: the
// look-at reset with no override held, an offset it has already, a target
// already where the rail puts it, an unknown rail and a second suppression
// count nothing.
TEST_F(RailCamTest, ACallCountsOnlyWhenItChangesItsValue) {
  LoadedTrack t(LTrack());
  ASSERT_TRUE(MakeRail("rail_a", t.track));
  Player(4, 1, -2);
  // The rows run in order on one camera and build on each other: a repeated call counts 0 only
  // because the row before it already set that value.
  const struct {
    s32 override;  // held before the call
    const char* call;
    const char* native;
    u32 acts;
  } rows[] = {
      {0, "cam:lookat_reset()", "railcam_lookat_reset", 0},
      {1, "cam:lookat_reset()", "railcam_lookat_reset", 1},
      {0, "cam:lookat_offset(1.5)", "railcam_lookat_offset", 1},
      {0, "cam:lookat_offset(1.5)", "railcam_lookat_offset", 0},
      {0, "cam:setfwdoffset(0)", "railcam_setforwardoffset", 0},
      {0, "cam:setblend(2)", "railcam_setblend", 1},
      {0, "cam:setclosest('rail_a')", "railcam_setclosest", 1},
      {0, "cam:setclosest('rail_a')", "railcam_setclosest", 0},
      {0, "cam:setclosest('nowhere')", "railcam_setclosest", 0},
      {0, "cam:suppressblending()", "railcam_suppressblending", 1},
      {0, "cam:suppressblending()", "railcam_suppressblending", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.call);
    cam->mLookAtOverride = r.override;
    // The counters keep adding up, so each row compares the difference across its own call.
    const u32 acts = InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey(r.native));
    Script(r.call);
    EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey(r.native)) - acts, r.acts);
    // Either the call cleared the override or it was not held; none of these calls may set it.
    EXPECT_EQ(cam->mLookAtOverride, 0);
  }
  EXPECT_FLOAT_EQ(cam->mLookAtHeight, 1.5f);
  EXPECT_FLOAT_EQ(cam->mBlendTime, 2.0f);
  ExpectV(cam->mEyeTarget, 4, 0, 0);
  EXPECT_EQ(cam->mSnapCount, 1);
}

// A call on a rail the city lacks does nothing and counts nothing; the
// same call on a rail, changing a target or the rail's times, counts once
// (a reset of a rail no query placed since its last reset changes nothing).
TEST_F(RailCamTest, ACallOnARailTheCityLacksCountsNothing) {
  LoadedTrack t(LTrack());
  ASSERT_TRUE(MakeRail("rail_a", t.track));
  Player(4, 1, -2);
  // Order matters here as well. The first counted reset needs the rail placed by the cross-blend
  // before it, and the last one needs the look-at cross-blend to have placed it again.
  const struct {
    const char* call;
    const char* native;
    u32 acts;
  } rows[] = {
      {"cam:settotime('nowhere', 0.25)", "railcam_settotime", 0},
      {"cam:settotime('rail_a', 0.25)", "railcam_settotime", 1},
      {"cam:setcrossblend('nowhere', 'rail_a', 0)", "railcam_setcrossblend", 0},
      {"cam:setcrossblend('rail_a', 'nowhere', 0)", "railcam_setcrossblend", 0},
      {"cam:setcrossblend('rail_a', 'rail_a', 0)", "railcam_setcrossblend", 1},
      {"cam:reset('nowhere')", "railcam_reset", 0},
      {"cam:reset('rail_a')", "railcam_reset", 1},
      {"cam:reset('rail_a')", "railcam_reset", 0},  // unplaced already
      {"cam:lookat_settotime('nowhere', 0.5)", "railcam_lookat_settotime", 0},
      {"cam:lookat_settotime('rail_a', 0.5)", "railcam_lookat_settotime", 1},
      {"cam:lookat_setcrossblend('nowhere', 'rail_a', 0)", "railcam_lookat_setcrossblend", 0},
      {"cam:lookat_setcrossblend('rail_a', 'rail_a', 0)", "railcam_lookat_setcrossblend", 1},
      {"cam:reset('rail_a')", "railcam_reset", 1},  // placed again by the look-at's query
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.call);
    const u32 acts = InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey(r.native));
    Script(r.call);
    EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey(r.native)) - acts, r.acts);
  }
}

TEST_F(RailCamTest, ScriptsPlaceTheTargetsOnRails) {
  LoadedTrack t(LTrack());
  LoadedTrack t2(LTrack());
  ASSERT_TRUE(MakeRail("rail_a", t.track));
  ASSERT_TRUE(MakeRail("rail_b", t2.track, At(0, 0, 10)));
  // The nearest point on rail_a is (4, 0, 0), 0.4 s into its 2 s span, hence the fraction 0.2
  // below.
  Player(4, 1, -2);

  Script("cam:setclosest('rail_a')");
  ExpectV(cam->mEyeTarget, 4, 0, 0);
  EXPECT_EQ(cam->mLookAtOverride, 0);
  Script("cam:lookat_setclosest('rail_a')");
  ExpectV(cam->mLookAtTarget, 4, 0, 0);
  EXPECT_EQ(cam->mLookAtOverride, 1);
  Script("cam:lookat_reset()");
  EXPECT_EQ(cam->mLookAtOverride, 0);

  Script("return cam:getclosesttime('rail_a')");
  ASSERT_EQ(result.type, VM::T_NUMBER);
  EXPECT_FLOAT_EQ(VM::GetNumber(&result), 0.2f);

  // Offsets along the rail, clamped to its ends.
  Script("cam:setclosestoffset('rail_a', 4800)");
  ExpectV(cam->mEyeTarget, 10, 0, 4);
  Script("cam:setclosestoffset('rail_a', 100000)");
  ExpectV(cam->mEyeTarget, 10, 0, 10);
  Script("cam:lookat_setclosestoffset('rail_a', -100000)");
  ExpectV(cam->mLookAtTarget, 0, 0, 0);
  // A quarter of the 2 s span is 0.5 s, at x 5. The look-at call further down uses 0.75, or 1.5 s,
  // halfway up the second leg, and must leave the eye target alone.
  Script("cam:settotime('rail_a', 0.25)");
  ExpectV(cam->mEyeTarget, 5, 0, 0);
  Script("cam:lookat_settotime('rail_a', 0.75)");
  ExpectV(cam->mLookAtTarget, 10, 0, 5);
  ExpectV(cam->mEyeTarget, 5, 0, 0);

  // "reset": the next query places the rail directly again.
  ComponentContainer* a = ComponentContainerMgr::FindContainer((int)H("rail_a"));
  auto* ra = static_cast<RailCameraComponent*>(a->GetComponentByType(RailCameraComponent::TYPE));
  Script("cam:reset('rail_a')");
  EXPECT_EQ(ra->GetCurrentTime(), -1.0f);
  // No Update runs between the two queries, so without the reset the rail would still answer x 4
  // here.
  Player(8, 0, 0);
  Script("cam:setclosest('rail_a')");
  ExpectV(cam->mEyeTarget, 8, 0, 0);

  // A rail that is not there, or no player: nothing, silently.
  const V_t before = cam->mEyeTarget;
  Script("cam:setclosest('nowhere')");
  ExpectV(cam->mEyeTarget, before.x, before.y, before.z);
  PlayerMgr::HostSetPos(nullptr);
  Script("cam:setclosest('rail_b')");
  ExpectV(cam->mEyeTarget, before.x, before.y, before.z);
}

// Each method called with too few arguments after a call that left name
// hashes and functions in their slots: its syntax report, once, and the
// targets, offsets and rail times as they were.
TEST_F(RailCamTest, ShortCallsReportAndChangeNothing) {
  LoadedTrack t(LTrack());
  ASSERT_TRUE(MakeRail("rail_a", t.track));
  ASSERT_TRUE(MakeRail("rail_b", t.track, At(0, 0, 10)));
  Player(4, 1, -2);
  NativeArgs_RegisterStale();
  // clang-format off
  const char* const calls[] = {
      "cam:setclosest()",         "cam:setclosestoffset('rail_a')", "cam:setcrossblend('rail_a')",
      "cam:settotime('rail_a')",  "cam:lookat_setclosest()",        "cam:lookat_setcrossblend('rail_a')",
      "cam:setblend()",           "cam:setfwdoffset()",             "cam:lookat_offset()",
      "cam:reset()",              "cam:getclosesttime()",
  };
  // clang-format on
  ComponentContainer* a = ComponentContainerMgr::FindContainer((int)H("rail_a"));
  auto* ra = static_cast<RailCameraComponent*>(a->GetComponentByType(RailCameraComponent::TYPE));
  // Places the rail, so that its time is no longer -1 and a stray reset by one of the short calls
  // would be noticed.
  Script("cam:setclosest('rail_a')");
  const V_t eye = cam->mEyeTarget, look = cam->mLookAtTarget;
  const float blend = cam->mBlendTime, forward = cam->mForwardOffset, height = cam->mLookAtHeight;
  const float railTime = ra->GetCurrentTime();
  VM::VarType self;
  VM::SetTable(&self, cam->GetZephyrTable());
  for (const char* call : calls) {
    Load(NativeArgs_Function("f", call, "cam"));
    // Read after Load, so that only errors raised by the call itself are counted.
    const unsigned before = VM::GetErrorCount();
    Call("f", {self});
    EXPECT_EQ(VM::GetErrorCount(), before + 1) << call;
    ExpectV(cam->mEyeTarget, eye.x, eye.y, eye.z, call);
    ExpectV(cam->mLookAtTarget, look.x, look.y, look.z, call);
    EXPECT_EQ(cam->mLookAtOverride, 0) << call;
    EXPECT_EQ(cam->mBlendTime, blend) << call;
    EXPECT_EQ(cam->mForwardOffset, forward) << call;
    EXPECT_EQ(cam->mLookAtHeight, height) << call;
    EXPECT_EQ(ra->GetCurrentTime(), railTime) << call;
  }
}

TEST_F(RailCamTest, TheDiscScriptFollowsTheRailClosestToThePlayer) {
  std::vector<u8> text = Test_ReadFile(Test_SourceDir() + "/tests/data/player/railcam.ds");
  ASSERT_FALSE(text.empty());
  Load(std::string(text.begin(), text.end()));
  LoadedTrack t(Straight());
  // rail_a runs along x from 16 to 26 at z 30, so the player's x of 20 falls on it. rail_b runs
  // from 30 to 40, so the player is short of its start.
  ASSERT_TRUE(MakeRail("rail_a", t.track, At(16, 6, 30)));
  ASSERT_TRUE(MakeRail("rail_b", t.track, At(30, 6, 16)));
  Player(20, 0, 25);
  // Held beforehand, so that the check below shows the script releasing it.
  cam->mLookAtOverride = 1;
  VM::VarType self;
  VM::SetTable(&self, cam->GetZephyrTable());
  // The rail is passed as the hash of its name, not as a string.
  Call("railcam_follow", {self, Userdata(H("rail_a"))});
  ExpectV(cam->mEyeTarget, 20, 6, 30);
  EXPECT_EQ(cam->mLookAtOverride, 0) << "the look-at follows the player again";
  Call("railcam_follow", {self, Userdata(H("rail_b"))});
  ExpectV(cam->mEyeTarget, 30, 6, 16, "before its start: its first point");
}

TEST_F(RailCamTest, CrossBlendFadesByTheProgressFromOneRailToTheOther) {
  LoadedTrack t(Straight());
  LoadedTrack t2(Straight());
  ASSERT_TRUE(MakeRail("rail_a", t.track));
  ASSERT_TRUE(MakeRail("rail_b", t2.track, At(0, 0, 10)));
  // With the player at x 2 the two closest points are p1 = (2, 0, 0) and p2 = (2, 0, 10). Progress
  // is how far the player is from p1 towards p2: z 4 gives 0.4. The optional third argument shifts
  // that by a distance, so 2 gives (4 + 2) / 10 = 0.6. The result is held between 0 and 1, and p1
  // is used when the points coincide and there is no distance to divide by.
  struct Case {
    const char* call;
    V_t player;
    V_t expected;
  };
  const Case cases[] = {
      {"cam:setcrossblend('rail_a', 'rail_b')", {2, 0, 4}, {2, 0, 4}},
      {"cam:setcrossblend('rail_a', 'rail_b', 2)", {2, 0, 4}, {2, 0, 6}},
      {"cam:setcrossblend('rail_a', 'rail_b')", {2, 0, -3}, {2, 0, 0}},   // below 0: p1
      {"cam:setcrossblend('rail_a', 'rail_b')", {2, 0, 13}, {2, 0, 10}},  // above 1: p2
      {"cam:setcrossblend('rail_a', 'rail_a')", {2, 0, 5}, {2, 0, 0}},    // coinciding points: p1
  };
  for (const Case& c : cases) {
    Player(c.player.x, c.player.y, c.player.z);
    // Both rails are reset first so that each case is placed directly, without depending on where
    // the previous one left them.
    Script("cam:reset('rail_a') cam:reset('rail_b') " + std::string(c.call));
    ExpectV(cam->mEyeTarget, c.expected.x, c.expected.y, c.expected.z, c.call);
  }
  Script("cam:lookat_setcrossblend('rail_a', 'rail_b')");
  EXPECT_EQ(cam->mLookAtOverride, 1);
}

TEST_F(RailCamTest, WrongArgumentsAreReported) {
  const char* calls[] = {"cam:setclosest(3)",
                         "cam:setclosestoffset('rail_a')",
                         "cam:setcrossblend('rail_a')",
                         "cam:settotime('rail_a', 'x')",
                         "cam:setblend('x')",
                         "cam:lookat_offset()",
                         "cam:setfwdoffset('x')",
                         "cam:getclosesttime()",
                         "cam:reset(1)"};
  for (const char* call : calls) {
    const unsigned before = VM::GetErrorCount();
    Script(call);
    EXPECT_EQ(VM::GetErrorCount(), before + 1) << call;
  }
  // Repeated so that the last error is the one from this call, whatever the list above ended with.
  Script("cam:setclosest(3)");
  EXPECT_STREQ(VM::GetLastError(), "*** DSetClosest - Error, syntax is railcam:setclosest('rail_name') ***\n");
  // The rejected setblend('x') and setfwdoffset('x') must not have stored anything.
  EXPECT_EQ(cam->mBlendTime, 0.0f);
  EXPECT_EQ(cam->mForwardOffset, 0.0f);
}

}  // namespace
