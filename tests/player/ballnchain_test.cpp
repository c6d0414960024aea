// The follow camera: frozen frames and the doubled shake, stick swings, the
// glide-in from another camera, turning to a point of interest, walls that
// shorten the chain, see-through bodies and the blocker messages, corners,
// its script class, teardown, and the disc records driving a walk down a
// corridor of boxes.

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "components/descmgr.h"
#include "components/physicalcomponent.h"
#include "components/surfacepropertiescomponent.h"
#include "core/byteorder.h"
#include "core/hostnames.h"
#include "gameplay/camerapoicomponent.h"
#include "gfx/camera.h"
#include "player/ballnchaincamera.h"
#include "player/camerafixed.h"
#include "player/playerdescs.h"
#include "player/playerinput.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"
#include "tests/components/phys_fixture.h"
#include "tests/support/testutil.h"

namespace {

using namespace phystest;

// Steps the follow camera by hand, a sixtieth of a second at a time, and compares its eye,
// distance, pitch and flags with values worked out from the geometry. The fixture builds the
// descriptor tables, game state and physics world, then defines box bodies that the tests place
// with Make. Where a body is to block the view or stop doing so, Frame runs before the camera
// does, so that the physics world has caught up. Probe components log the messages that bodies
// receive in gProbeMessages, and the blocker tests read the camera's side of the exchange from
// there.
constexpr f32 kDt = 1.0f / 60.0f;
constexpr f32 kPi = 3.14159265f;
constexpr int kMinus = 0x1000;

f32 Dist(const V_t& a, const V_t& b) {
  const f32 x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return std::sqrt(x * x + y * y + z * z);
}

// Material rows: "camera" / camera attribute at threshold 0 gives 1.
u8* gSeeThroughRows = nullptr;  // engine memory: settings hold 32-bit pointers

// Whatever must outlive the bodies, namely the managers and the material rows, is made before
// PhysTest::SetUp and released after PhysTest::TearDown. Shapes and archetypes come after the base
// setup.
class BallNChainTest : public PhysTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DescMgr::Create(64 << 10));
    BallNChainCamDesc_Register();
    FixedCamDesc_Register();
    ASSERT_TRUE(GameState::Create(nullptr, 96, "QS", 10));
    // The script manager makes its lasting tables on first use: outside the test heap.
    static bool warm = false;
    // The static flag makes the first test of the process do this once. The manager is destroyed
    // again, so the script test can create its own.
    if (!warm) {
      ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
      const char kWarm[] = "function warm() return 1 end\n";
      DScriptMgr::LoadScript(kWarm, (int)sizeof kWarm - 1, "test/scripts/warm.ds");
      DScriptMgr::Destroy();
      warm = true;
    }
    // Room for five 32-bit words. The see-through archetypes keep a pointer to this block, so it
    // is freed only after the base class has torn down.
    gSeeThroughRows = static_cast<u8*>(_Mem_Alloc(20));
    ASSERT_TRUE(gSeeThroughRows);
    PhysTest::SetUp();
    // Without a person and a velocity the camera starts from the origin, which the expected
    // positions in most tests rely on.
    PlayerMgr::HostSetVel(nullptr);
    PlayerMgr::HostSetPersonSim(nullptr);

    // Written big-endian whatever the host's own byte order is. The five words fill the 20 bytes
    // exactly.
    WriteBE32(gSeeThroughRows, 1);
    WriteBE32(gSeeThroughRows + 4, 0x3B1CEE05);
    WriteBE32(gSeeThroughRows + 8, 0xA35298F3);
    WriteBE32(gSeeThroughRows + 12, 0);
    WriteBE32(gSeeThroughRows + 16, 1);

    // The box sizes are half extents: a slab placed at z = -4 reaches from -4.25 to -3.75.
    Provide(H("slab.ics"), BoxBlob(4, 4, 0.25f));
    Provide(H("post.ics"), BoxBlob(0.1f, 4, 0.1f));
    Provide(H("block.ics"), BoxBlob(2, 4, 2));
    Wall("slab", "slab.ics", false);
    // Same shape as the slab, so a different result with glass comes from its material alone.
    Wall("glass", "slab.ics", true);
    Wall("post", "post.ics", false);
    Wall("block", "block.ics", false);
  }
  void TearDown() override {
    PhysTest::TearDown();
    Mem_Free(gSeeThroughRows);
    GameState::Destroy();
    DescMgr::Destroy();
  }

  // Registers a static body that starts switched on and leaves the world on the "off" message,
  // which lets a test remove an obstacle without deleting its container. The probe records what
  // the body is sent.
  static void Wall(const char* name, const char* ics, bool seeThrough) {
    PhysicalSettings p{};
    p.onAtStart = 1;
    p.offMsg = H("off");
    p.collision = H(ics);
    p.layer = H("layer_static");
    if (seeThrough) {
      MaterialPropertiesSettings m{};
      m.rows.set(reinterpret_cast<ComponentListHeader*>(gSeeThroughRows));
      AddArchetype(name, {P("p", PhysicalComponent::TYPE, p), P("probe", ProbeComponent::TYPE, kNoSettings),
                          P("m", MaterialPropertiesComponent::TYPE, m)});
    } else {
      AddArchetype(name, {P("p", PhysicalComponent::TYPE, p), P("probe", ProbeComponent::TYPE, kNoSettings)});
    }
  }

  static void Desc(const std::string& body) {
    const std::string text = "<descriptors>" + body + "</descriptors>";
    DescMgr::AddXML(text.c_str(), (int)text.size(), 0);
  }

  // Counts over all bodies since the log was last cleared, so tests that look at a single step
  // clear gProbeMessages first.
  static int Count(int msg) {
    int n = 0;
    for (int m : gProbeMessages) n += m == msg;
    return n;
  }

  static void Run(BallNChainCamera& cam, int frames, PlayerInput* in = nullptr, f32 dt = kDt) {
    for (int i = 0; i < frames; i++) cam.Update(in, dt);
  }
};

// With no person the camera starts behind the origin: eye (0, 3, -8),
// look-at point (0, 1.5, 0); with no desc, on the table's defaults.
TEST_F(BallNChainTest, StartsBehindTheOriginWithoutAPersonOrDesc) {
  testing::internal::CaptureStderr();
  auto camp = std::make_unique<BallNChainCamera>();
  BallNChainCamera& cam = *camp;
  // A second camera asks for the same absent descriptor, to show that the report is not repeated
  // and that both cameras share one set of defaults.
  auto again = std::make_unique<BallNChainCamera>();
  const std::string log = testing::internal::GetCapturedStderr();
  size_t reports = 0;
  for (size_t at = log.find("\"ballnchaincamera\""); at != std::string::npos;
       at = log.find("\"ballnchaincamera\"", at + 1))
    reports++;
  // At most one rather than exactly one, since an earlier test in the same process may already
  // have caused the report.
  EXPECT_LE(reports, 1u) << "reported once: " << log;
  EXPECT_EQ(again->mpBNCDesc, cam.mpBNCDesc);
  EXPECT_EQ(cam.GetCamera()->cam.kind, 6u);
  EXPECT_NEAR(cam.mEye.z, -8.0f, 1e-5f);
  EXPECT_NEAR(cam.mEye.y, 3.0f, 1e-5f);
  // The eye starts 1.5 above the look-at point and 8 behind it, which gives a pitch of about 0.185
  // radians. Many later checks use this rest pitch.
  EXPECT_NEAR(cam.mRestPitch, std::atan(1.5f / 8.0f), 1e-5f);
  EXPECT_EQ(cam.mDistance, 8.0f);
  // Both cameras are alive here, one phantom each.
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumPhantoms(), 2);
}

TEST_F(BallNChainTest, ZeroFrameOrLockNothingMovesNotEvenTheShake) {
  auto camp = std::make_unique<BallNChainCamera>();
  BallNChainCamera& cam = *camp;
  cam.SetShake(1.0f, 1.0f);
  // Copies taken after SetShake, so the byte comparisons below would catch a shake that leaked
  // into the shown eye or the world matrix.
  const V_t shown = cam.mShownEye;
  const Mtx_t world = cam.GetCamera()->world;
  cam.Update(nullptr, 0.0f);
  cam.mLocked = 1;
  cam.Update(nullptr, kDt);
  EXPECT_EQ(cam.mShakeTime, 1.0f);
  EXPECT_EQ(memcmp(&cam.mShownEye, &shown, sizeof shown), 0);
  EXPECT_EQ(memcmp(&cam.GetCamera()->world, &world, sizeof world), 0);

  // Two shake steps per frame: a one-second shake is over after half a second.
  cam.mLocked = 0;
  // 29 frames use up 58 / 60 of the second, so a little shake is left. Two more bring it to 62 /
  // 60, past the end.
  Run(cam, 29);
  EXPECT_GT(cam.mShakeTime, 0.0f);
  Run(cam, 2);
  EXPECT_LE(cam.mShakeTime, 0.0f);
}

TEST_F(BallNChainTest, StickSwingsOnlyWithMinusHeld) {
  // The limits are 70 and -25 degrees in radians.
  const f32 rest = std::atan(1.5f / 8.0f), maxV = 1.22173f, minV = -0.436332f;
  // Each case gives the stick state and the pitch at which the camera settles. The swing goes with
  // the square of the magnitude: 0.7071 squared is 0.5, so "half down" ends half-way from rest to
  // the lower limit, 0.185 + 0.5 * (-0.436 - 0.185) = -0.125. Cases that must not swing expect the
  // rest pitch.
  struct Case {
    const char* what;
    u32 held;
    f32 angle, magnitude;
    bool pitchInverted, noStick, nullInput;
    f32 pitch;
  };
  // clang-format off
  const Case cases[] = {
      {"up",                 kMinus, kPi / 2,  1.0f,   false, false, false, maxV},
      {"up, inverted",       kMinus, kPi / 2,  1.0f,   true,  false, false, minV},
      {"half down",          kMinus, -kPi / 2, 0.7071f, false, false, false, rest + 0.5f * (minV - rest)},
      {"below sensitivity",  kMinus, kPi / 2,  0.3f,   false, false, false, rest},
      {"without minus",      0,      kPi / 2,  1.0f,   false, false, false, rest},
      {"button disabled",    kMinus, kPi / 2,  1.0f,   false, true,  false, rest},
      {"no input",           kMinus, kPi / 2,  1.0f,   false, false, true,  rest},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The inversion is kept in the game state and not in the camera, so each case sets it anew.
    GameState::pGS->PitchInvertedSet(c.pitchInverted);
    auto camp = std::make_unique<BallNChainCamera>();
    BallNChainCamera& cam = *camp;
    if (c.noStick) cam.EnableButtonToMove(0);
    auto inp = std::make_unique<PlayerInput>();
    PlayerInput& in = *inp;
    in.held = c.held;
    in.stickAngle = c.angle;
    in.stickMagnitude = c.magnitude;
    // Six seconds of held input, so the check sees the final pitch and not the speed of the swing.
    Run(cam, 360, c.nullInput ? nullptr : &in);
    EXPECT_NEAR(cam.mPitch, c.pitch, 2e-3f) << c.what;
    EXPECT_NEAR(cam.mDistance, 8.0f, 1e-3f) << c.what;
  }

  // On release the pitch returns to rest at "vertrotspeed".
  GameState::pGS->PitchInvertedSet(0);
  auto camp = std::make_unique<BallNChainCamera>();
  BallNChainCamera& cam = *camp;
  auto inp = std::make_unique<PlayerInput>();
  PlayerInput& in = *inp;
  in.held = kMinus;
  in.stickAngle = kPi / 2;
  in.stickMagnitude = 1.0f;
  Run(cam, 60, &in);
  EXPECT_GT(cam.mEye.y, 3.0f) << "the eye rose";
  const f32 up = cam.mPitch;
  in.held = 0;
  cam.Update(&in, kDt);
  // One frame after release the pitch has dropped by 0.5 / 60, about 0.0083 radians. A camera that
  // snapped back to rest would fail here.
  EXPECT_NEAR(cam.mPitch, up - 0.5f * kDt, 1e-4f);
}

TEST_F(BallNChainTest, StickSideSwingTurnsTheYawAtHorizRotSpeed) {
  auto camp = std::make_unique<BallNChainCamera>();
  BallNChainCamera& cam = *camp;
  auto inp = std::make_unique<PlayerInput>();
  PlayerInput& in = *inp;
  in.held = kMinus;
  in.stickAngle = 0.0f;  // right: h = -1, not inverted
  in.stickMagnitude = 1.0f;
  cam.Update(&in, kDt);
  // The yaw is that of the eye seen from the look-at point, so it starts at pi with the eye on the
  // negative z side. One frame at half a turn a second takes off pi / 60, or 3 degrees.
  const f32 yaw = std::atan2(cam.mEye.x - cam.mLookAt.x, cam.mEye.z - cam.mLookAt.z);
  EXPECT_NEAR(yaw, kPi - kPi * kDt, 1e-3f);
}

TEST_F(BallNChainTest, JumpFollowRunsFromTheJumpToTheLanding) {
  auto camp = std::make_unique<BallNChainCamera>();
  BallNChainCamera& cam = *camp;
  Run(cam, 60);
  using B = BallNChainCamera;
  // Action 2 must leave the flags alone. Action 1 sets two, of which the started flag is gone
  // after the first Update.
  cam.DoAction(2);
  EXPECT_EQ(cam.mFlags, 0u) << "only a jump";
  cam.DoAction(1);
  EXPECT_EQ(cam.mFlags, (u32)(B::FLAG_JUMP_FOLLOW | B::FLAG_JUMP_STARTED));
  // Heights: rising, top, falling, falling, landed.
  const f32 heights[] = {0.5f, 0.5f, 0.3f, 0.1f, 0.1f};
  // Equal heights mean different things by phase. At the top, 0.5 after 0.5 changes nothing,
  // because the fall has not begun. The drop to 0.3 sets the falling flag, and only then does an
  // unchanged height, 0.1 after 0.1, count as landing and clear everything.
  const u32 expected[] = {B::FLAG_JUMP_FOLLOW, B::FLAG_JUMP_FOLLOW, B::FLAG_JUMP_FOLLOW | B::FLAG_JUMP_FALLING,
                          B::FLAG_JUMP_FOLLOW | B::FLAG_JUMP_FALLING, 0};
  for (int i = 0; i < 5; i++) {
    const Mtx_t m = At(0, heights[i], 0);
    cam.SetPlayerMtx(&m);
    // From the new look-at point to the old eye.
    const V_t dir{cam.mEye.x, cam.mEye.y - heights[i] - cam.mLookAtHeight, cam.mEye.z};
    cam.Update(nullptr, kDt);
    EXPECT_EQ(cam.mFlags, expected[i]) << "frame " << i;
    if (i == 3) {
      // Falling: the camera keeps its direction instead of its pitch.
      const V_t now{cam.mEye.x - cam.mLookAt.x, cam.mEye.y - cam.mLookAt.y, cam.mEye.z - cam.mLookAt.z};
      const f32 ln = Dist(now, V_t{0, 0, 0}), ld = Dist(dir, V_t{0, 0, 0});
      // The dot product over both lengths is the cosine of the angle between the old and new
      // directions, and 1 means that they agree.
      EXPECT_NEAR((now.x * dir.x + now.y * dir.y + now.z * dir.z) / (ln * ld), 1.0f, 1e-5f);
    }
  }
}

TEST_F(BallNChainTest, BlendGlidesInAtTransitionSpeedThenSettles) {
  const f32 rest = std::atan(1.5f / 8.0f);
  auto fromp = std::make_unique<BallNChainCamera>();
  BallNChainCamera& from = *fromp;
  auto camp = std::make_unique<BallNChainCamera>();
  BallNChainCamera& cam = *camp;
  // Blend takes its start from the other camera's world matrix, so writing the translation row is
  // enough to place that camera.
  Mtx_t& w = from.GetCamera()->world;
  w.m[3][0] = 20, w.m[3][1] = 3, w.m[3][2] = -8;

  cam.Blend(&from);
  // (20, 3, -8) is about 21.6 from the look-at point (0, 1.5, 0), well over the 8 of "mindist", so
  // this counts as a far transition.
  ASSERT_TRUE(cam.mFlags & BallNChainCamera::FLAG_TRANSITION);
  EXPECT_TRUE(cam.mFlags & BallNChainCamera::FLAG_FAR_TRANSITION);
  const V_t start = cam.mEye;
  cam.Update(nullptr, kDt);
  // The glide covers 4 units a second, about 0.067 in this first frame.
  EXPECT_NEAR(Dist(cam.mEye, start), 4.0f * kDt, 1e-4f);
  // The frame limit turns a glide that never finishes into a failure instead of a hang.
  int frames = 1;
  while ((cam.mFlags & BallNChainCamera::FLAG_TRANSITION) && frames < 2000) cam.Update(nullptr, kDt), frames++;
  EXPECT_LT(frames, 2000) << "the glide ends";
  EXPECT_EQ(cam.mDistance, 8.0f);
  EXPECT_NEAR(cam.mPitch, rest, 1e-3f);
  EXPECT_NEAR(Dist(cam.mEye, cam.mLookAt), 8.0f, 0.02f);

  // From within "mindist": ends once the remaining distance stops shrinking.
  auto nearp = std::make_unique<BallNChainCamera>();
  BallNChainCamera& near = *nearp;
  // The reference still names the matrix of the first camera. From (0, 2, -3) the look-at point is
  // about 3.04 away, inside "mindist", so the far flag stays off.
  w.m[3][0] = 0, w.m[3][1] = 2, w.m[3][2] = -3;
  near.Blend(&from);
  EXPECT_FALSE(near.mFlags & BallNChainCamera::FLAG_FAR_TRANSITION);
  frames = 0;
  while ((near.mFlags & BallNChainCamera::FLAG_TRANSITION) && frames < 2000) near.Update(nullptr, kDt), frames++;
  EXPECT_LT(frames, 2000);
  EXPECT_EQ(near.mDistance, 8.0f);

  // Another kind of camera changes nothing.
  auto samep = std::make_unique<BallNChainCamera>();
  BallNChainCamera& same = *samep;
  auto fixed = std::make_unique<CameraFixed>(&kIdentity);
  // A fixed camera is refused before any state changes: no flag is set and the eye keeps its exact
  // bytes.
  const V_t eye = same.mEye;
  same.Blend(fixed.get());
  EXPECT_EQ(same.mFlags, 0u);
  EXPECT_EQ(memcmp(&same.mEye, &eye, sizeof eye), 0);
}

TEST_F(BallNChainTest, PointOfInterestBehindIsReachedTheShortWay) {
  // The point straight behind the camera, a little to its left: half a turn, the short way.
  ComponentContainer* target = Make("post", At(0.5f, 1.5f, -30), 7);
  ASSERT_TRUE(target);
  auto poip = std::make_unique<CameraPOIComponent>((int)H("poi"), target, nullptr);
  CameraPOIComponent& poi = *poip;
  auto camp = std::make_unique<BallNChainCamera>();
  BallNChainCamera& cam = *camp;
  EXPECT_EQ(cam.SetPointOfInterest(&poi), 0u);
  f32 yaw = std::atan2(cam.mEye.x, cam.mEye.z);
  int frames = 0;
  // Calling SetPointOfInterest again with the same point does not restart the turn. It returns 0
  // while the camera is turning and something else once it has arrived, so the loop uses it as a
  // poll.
  while (!cam.SetPointOfInterest(&poi) && frames < 600) {
    cam.Update(nullptr, kDt);
    frames++;
    const f32 now = std::atan2(cam.mEye.x - cam.mLookAt.x, cam.mEye.z - cam.mLookAt.z);
    f32 step = now - yaw;
    // atan2 jumps between pi and -pi, and this turn starts right at that seam. A step from 3.142
    // to -3.089 reads as -6.231, and adding 2 pi gives the true 0.052.
    if (step > kPi) step -= 2 * kPi;
    if (step < -kPi) step += 2 * kPi;
    // At most 3 degrees a frame, with a little slack for rounding.
    EXPECT_LE(std::fabs(step), kPi * kDt + 1e-3f);
    EXPECT_GE(step, -1e-4f) << "always the short way";
    yaw = now;
  }
  // Half a turn at 3 degrees a frame takes 60 frames, which leaves ten to spare.
  EXPECT_LT(frames, 70) << "half a turn at 180 degrees a second";
  // Eye now on the far side of the player from the point.
  EXPECT_GT(cam.mEye.z, 0.0f);
  EXPECT_NE(cam.SetPointOfInterest(&poi), 0u);
  auto otherp = std::make_unique<CameraPOIComponent>((int)H("poi2"), target, nullptr);
  CameraPOIComponent& other = *otherp;
  // A different point starts a new turn even though it sits on the same target, so the camera goes
  // by the point and not by its body.
  EXPECT_EQ(cam.SetPointOfInterest(&other), 0u);
  cam.SetPointOfInterest(nullptr);
  EXPECT_FALSE(cam.mFlags & BallNChainCamera::FLAG_POI);
}

TEST_F(BallNChainTest, WallShortensTheChainAtOnceAndItGrowsBack) {
  auto camp = std::make_unique<BallNChainCamera>();
  BallNChainCamera& cam = *camp;
  Run(cam, 5);
  // The slab stands half-way between the look-at point at z = 0 and the eye at z = -8.
  ComponentContainer* slab = Make("slab", At(0, 2, -4), 3);
  ASSERT_TRUE(slab);
  Frame();
  cam.Update(nullptr, kDt);
  // Shortening is not smoothed. One update must bring the eye out from behind the slab, or the
  // player would be hidden for some frames.
  EXPECT_GT(cam.mEye.z, -4.0f) << "in front of the slab in the same frame";
  EXPECT_LT(cam.mDistance, 5.0f);

  slab->SendMsg((int)H("off"), 0);
  Frame();
  f32 last = cam.mDistance;
  cam.Update(nullptr, kDt);
  // Growing back is limited to 4 units a second and stops at the full length of 8.
  EXPECT_NEAR(cam.mDistance, std::fmin(last + 4.0f * kDt, 8.0f), 0.05f);
  // Two seconds allow 8 units of growth, more than the chain can have lost.
  Run(cam, 120);
  EXPECT_NEAR(cam.mDistance, 8.0f, 1e-4f);
}

TEST_F(BallNChainTest, SeeThroughBodyIsToldButNeverMovesTheCamera) {
  auto camp = std::make_unique<BallNChainCamera>();
  BallNChainCamera& cam = *camp;
  Run(cam, 60);  // the look-at point settles
  const V_t before = cam.mEye;
  ComponentContainer* glass = Make("glass", At(0, 2, -4), 3);
  ASSERT_TRUE(glass);
  Frame();
  Run(cam, 10);
  EXPECT_NEAR(Dist(cam.mEye, before), 0.0f, 1e-3f);
  // Ten frames behind the glass give a single message, so the body is told when it starts to block
  // and not on each frame.
  EXPECT_EQ(Count(BallNChainCamera::MSG_BLOCKING), 1);
  EXPECT_EQ(Count(BallNChainCamera::MSG_UNBLOCKING), 0);

  glass->SendMsg((int)H("off"), 0);
  Frame();
  Run(cam, 3);
  EXPECT_EQ(Count(BallNChainCamera::MSG_UNBLOCKING), 1);
  EXPECT_EQ(cam.mBlockerCount, 0);
}

TEST_F(BallNChainTest, OnlySevenBlockersAreToldAndDestroyReleasesThemLastFirst) {
  // A raw pointer, because the test deletes the camera itself and then looks at what the
  // destructor sent.
  auto* cam = new BallNChainCamera;
  Run(*cam, 5);
  // Nine panes from z = -1 to -6.6, all between the player and the eye, which is two more than the
  // camera keeps track of.
  for (int i = 0; i < 9; i++) ASSERT_TRUE(Make("glass", At(0, 2, -1.0f - 0.7f * i), 10 + i));
  Frame();
  cam->Update(nullptr, kDt);
  EXPECT_EQ(Count(BallNChainCamera::MSG_BLOCKING), 7);
  EXPECT_EQ(cam->mBlockerCount, 7);
  gProbeMessages.clear();
  delete cam;
  EXPECT_EQ(Count(BallNChainCamera::MSG_UNBLOCKING), 7);
  // The destructor also takes the camera's phantom out of the physics world.
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumPhantoms(), 0);
}

TEST_F(BallNChainTest, ResetPutsTheEyeBehindThePlayer) {
  auto camp = std::make_unique<BallNChainCamera>();
  BallNChainCamera& cam = *camp;
  // Behind the player already: a smooth reset leaves the shown eye to follow.
  cam.SetPos(V_t{2, 3, -7});
  cam.Reset(1);
  EXPECT_EQ(Dist(cam.mEye, V_t{0, 3, -8}), 0.0f);
  EXPECT_EQ(Dist(cam.mShownEye, V_t{2, 3, -7}), 0.0f);
  // In front of the player: the shown eye jumps; likewise for a hard reset.
  cam.SetPos(V_t{0, 3, 8});
  cam.Reset(1);
  EXPECT_EQ(Dist(cam.mShownEye, V_t{0, 3, -8}), 0.0f);
  cam.SetPos(V_t{2, 3, -7});
  cam.Reset(0);
  EXPECT_EQ(Dist(cam.mShownEye, V_t{0, 3, -8}), 0.0f);
  // A wall behind the player stops the eye one radius short of it.
  ASSERT_TRUE(Make("slab", At(0, 2, -4), 3));
  Frame();
  cam.Reset(0);
  // The near face is at -4 + 0.25 = -3.75, and with the radius of 0.5 the eye ends at about -3.25.
  EXPECT_NEAR(cam.mEye.z, -3.75f + 0.5f, 0.05f);
}

TEST_F(BallNChainTest, BlockerDeletedWhileBlockingIsDroppedWithoutAMessage) {
  auto camp = std::make_unique<BallNChainCamera>();
  BallNChainCamera& cam = *camp;
  ComponentContainer* glass = Make("glass", At(0, 2, -4), 3);
  ASSERT_TRUE(glass);
  Frame();
  Run(cam, 3);
  ASSERT_EQ(cam.mBlockerCount, 1);
  ComponentContainerMgr::PreDeleteContainer(glass);
  delete glass;
  Frame();
  // Drops the blocking message from the first frames, so that whatever is logged from here on was
  // sent after the deletion.
  gProbeMessages.clear();
  Run(cam, 3);  // under AddressSanitizer: no read of the deleted object
  EXPECT_EQ(cam.mBlockerCount, 0);
  EXPECT_TRUE(gProbeMessages.empty());
  // Its successor, likely at its address, is a new blocker and is told.
  ASSERT_TRUE(Make("glass", At(0, 2, -4), 3));
  Frame();
  Run(cam, 3);
  EXPECT_EQ(cam.mBlockerCount, 1);
  EXPECT_EQ(Count(BallNChainCamera::MSG_BLOCKING), 1);
}

TEST_F(BallNChainTest, PointOfInterestDeletedMidTurnEndsTheTurn) {
  ComponentContainer* target = Make("post", At(0.5f, 1.5f, -30), 7);
  ASSERT_TRUE(target);
  auto poi = std::make_unique<CameraPOIComponent>((int)H("poi"), target, nullptr);
  auto camp = std::make_unique<BallNChainCamera>();
  BallNChainCamera& cam = *camp;
  cam.SetPointOfInterest(poi.get());
  // Five frames turn the camera by about 15 degrees of the half turn, so the point is deleted
  // while the turn is still going on.
  Run(cam, 5);
  ASSERT_TRUE(cam.mFlags & BallNChainCamera::FLAG_POI);
  poi.reset();
  Run(cam, 30);  // under AddressSanitizer: no read of the deleted point
  EXPECT_FALSE(cam.mFlags & (BallNChainCamera::FLAG_POI | BallNChainCamera::FLAG_POI_ARRIVED));
  EXPECT_EQ(cam.SetPointOfInterest(nullptr), 0u);
}

TEST_F(BallNChainTest, ForgetWorldDropsBlockersSilently) {
  auto camp = std::make_unique<BallNChainCamera>();
  BallNChainCamera& cam = *camp;
  Make("glass", At(0, 2, -4), 3);
  Frame();
  Run(cam, 3);
  ASSERT_EQ(cam.mBlockerCount, 1);
  // Cleared so that the check below proves that ForgetWorld sends nothing, unlike the destructor,
  // which tells each blocker.
  gProbeMessages.clear();
  cam.ForgetWorld();
  EXPECT_EQ(cam.mBlockerCount, 0);
  EXPECT_EQ(cam.mCornerCount, 0);
  EXPECT_EQ(cam.mapCornerBodies[0], nullptr);
  EXPECT_TRUE(gProbeMessages.empty());
}

}  // namespace

namespace {

// The block (x 1..5, z -5..-1) stands between an eye to its south and a
// player to its west: the camera swings round the block's edge.
TEST_F(BallNChainTest, SwingsRoundAnEdgeAtTheSameDistance) {
  // Half extents of 2 around (3, -3) give the block's footprint, whose edge nearest to the line of
  // sight is at (1, -5).
  ASSERT_TRUE(Make("block", At(3, 2, -3), 4));
  Frame();
  const V_t vel{1, 0, 0};
  PlayerMgr::HostSetVel(&vel);
  auto camp = std::make_unique<BallNChainCamera>();
  BallNChainCamera& cam = *camp;
  const Mtx_t player = At(-1, 0, 0);
  cam.SetPlayerMtx(&player);
  cam.mLookAtHeight = 1.5f;
  cam.SetPos(V_t{3, 3, -8});
  cam.Update(nullptr, kDt);
  const V_t o{cam.mEye.x - cam.mLookAt.x, 0, cam.mEye.z - cam.mLookAt.z};
  // The sign of the cross product tells on which side of the edge the eye lies. At the start the
  // eye's offset is (4, -8), which gives 4 * -5 - (-8) * 2 = -4, the blocked side. A positive
  // value means that the view now passes the edge.
  const V_t edge{2, 0, -5};  // the edge (1, -5) from the look-at point
  EXPECT_GT(o.x * edge.z - o.z * edge.x, 0.0f) << "past the edge: the view clears it";
  EXPECT_NEAR(Dist(cam.mEye, cam.mLookAt), 8.0f, 0.5f);
  const bool inside = cam.mEye.x > 1 && cam.mEye.x < 5 && cam.mEye.z > -5 && cam.mEye.z < -1;
  EXPECT_FALSE(inside);
  EXPECT_EQ(cam.mCornerCount, 1);
  PlayerMgr::HostSetVel(nullptr);
}

// The disc's two records, driven through the script class.
TEST_F(BallNChainTest, DiscRecordsAndScriptClass) {
  std::vector<u8> text = Test_ReadFile(Test_SourceDir() + "/disc/global/scripts/player.ddf");
  ASSERT_FALSE(text.empty());
  DescMgr::AddXML((const char*)text.data(), (int)text.size(), 0);
  const DescMgr::DescType* type = DescMgr::FindType(BALLNCHAINCAMERA_DESC_TYPE);
  ASSERT_TRUE(type);
  EXPECT_EQ(type->type, H("ballnchaincamera"));
  EXPECT_EQ(type->size, 48u);
  EXPECT_EQ(type->fieldCount, 13);
  // The near record carries the name that a new camera looks up by itself. The far one is reached
  // only through changedesc.
  const auto* near = static_cast<const BallNChainCamDesc*>(DescMgr::FindName("ballnchaincamera", -1));
  const auto* far = static_cast<const BallNChainCamDesc*>(DescMgr::FindName("ballnchaincamera_far", -1));
  ASSERT_TRUE(near && far);
  EXPECT_EQ(near->minDist, 8.0f);
  EXPECT_NEAR(near->horizRotSpeed, kPi, 1e-4f);
  EXPECT_NEAR(near->minVertAngle, -0.436332f, 1e-4f);
  EXPECT_EQ(far->minDist, 14.0f);

  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  {
    auto cam = std::make_unique<BallNChainCamera>();
    ASSERT_EQ(cam->mpBNCDesc, near);
    Run(*cam, 30);
    VM::VMObject* table = cam->GetZephyrTable();
    ASSERT_TRUE(table);
    VM::SetVarTable(H("cam"), table);
    VM::VarType hash;
    // Descriptor hashes reach the script as userdata. That separates two kinds of failure below: 5
    // has the wrong type, while nohash has the right type but finds no descriptor.
    VM::Put(&hash, VM::T_USERDATA, H("ballnchaincamera_far"));
    VM::SetVar(H("farhash"), &hash);
    VM::Put(&hash, VM::T_USERDATA, H("nosuchcamera"));
    VM::SetVar(H("nohash"), &hash);
    // Each script function makes one call on the camera, so an error can be traced to a single
    // binding.
    const char kScript[] =
        "function moveeye() cam:setpos(1, 2, 3) end\n"
        "function x() return cam:getposx() end\n"
        "function y() return cam:getposy() end\n"
        "function z() return cam:getposz() end\n"
        "function badpos() cam:setpos(1, \"y\", 3) end\n"
        "function badreset() cam:reset(1) end\n"
        "function baddesc() cam:changedesc(5) end\n"
        "function unknown() cam:changedesc(nohash) end\n"
        "function tofar() cam:changedesc(farhash) end\n"
        "function shortpos() cam:setpos(1, 2) end\n"
        "function shortreset() cam:reset() end\n"
        "function shortdesc() cam:changedesc() end\n"
        "function hardreset() cam:reset(false) end\n";
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)sizeof kScript - 1, "test/scripts/bnc.ds"), 1) << VM::GetLastError();
    auto run = [](const char* f) { DScriptMgr::Call(H(f), 0, -1); };

    run("moveeye");
    EXPECT_EQ(Dist(cam->mShownEye, V_t{1, 2, 3}), 0.0f);
    EXPECT_EQ(Dist(cam->mEye, V_t{1, 2, 3}), 0.0f);
    // Register 0 is emptied before each getter, so a value left by an earlier call cannot pass for
    // its result.
    VM::SetNil(0);
    DScriptMgr::Call(H("x"), 0, 0);
    EXPECT_EQ(VM::GetNumber(0), 1.0f);
    for (const auto& [fn, want] : {std::pair{"y", 2.0f}, std::pair{"z", 3.0f}}) {
      VM::SetNil(0);
      DScriptMgr::Call(H(fn), 0, 0);
      EXPECT_EQ(VM::GetNumber(0), want) << fn;
    }

    struct Bad {
      const char* fn;
      const char* message;
    };
    // Wrong types, missing arguments and an unknown hash must each add exactly one error with this
    // exact text. The position, descriptor and flags are checked as well, since a refused call
    // must not be half carried out.
    for (const Bad& b :
         {Bad{"badpos", "BallNChainCamera::DSetPos() - Syntax error! Syntax is setpos(x, y, z)!\n"},
          Bad{"badreset", "*** DReset - Error, syntax is ballnchaincamera:changedesc(true/false) ***\n"},
          Bad{"baddesc", "*** DChangeDescriptor - Error, syntax is ballnchaincamera:changedesc(<crc>) ***\n"},
          Bad{"unknown", "*** DChangeDescriptor - Error, syntax is ballnchaincamera:changedesc(<crc>) ***\n"},
          Bad{"shortpos", "BallNChainCamera::DSetPos() - Syntax error! Syntax is setpos(x, y, z)!\n"},
          Bad{"shortreset", "*** DReset - Error, syntax is ballnchaincamera:changedesc(true/false) ***\n"},
          Bad{"shortdesc", "*** DChangeDescriptor - Error, syntax is ballnchaincamera:changedesc(<crc>) ***\n"}}) {
      const unsigned errors = VM::GetErrorCount();
      run(b.fn);
      EXPECT_EQ(VM::GetErrorCount(), errors + 1) << b.fn;
      EXPECT_STREQ(VM::GetLastError(), b.message) << b.fn;
      EXPECT_EQ(Dist(cam->mEye, V_t{1, 2, 3}), 0.0f) << b.fn;
      EXPECT_EQ(cam->mpBNCDesc, near) << b.fn;
      EXPECT_EQ(cam->mFlags, 0u) << b.fn;
    }
    // A name that finds no descriptor is named once, however often asked
    // for; a call with no name names nothing.
    OSHostSetReportEnabled(true);
    HostNames_ResetReports();  // a test before may have asked for them
    testing::internal::CaptureStderr();
    for (const char* fn : {"unknown", "unknown", "baddesc", "shortdesc"}) run(fn);
    const std::string err = testing::internal::GetCapturedStderr();
    OSHostSetReportEnabled(false);
    char buf[16];
    const std::string line = std::string("Data: Error, the script function 'unknown' (test/scripts/bnc.ds), calling "
                                         "ballnchain_changedesc, names the ballnchaincamera descriptor '") +
                             HostNames_Written(H("nosuchcamera"), buf, sizeof buf) + "', which is not on the disc";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    // The first and last match being the same means that the text occurs once, although "unknown"
    // ran twice and the two calls without a name ran too.
    EXPECT_EQ(err.find("Data: Error"), err.rfind("Data: Error")) << err;
    EXPECT_EQ(cam->mpBNCDesc, near);

    // A hard reset from the script: the eye and the shown eye jump behind
    // the player, as the engine's own reset puts them.
    run("hardreset");
    // The script's reset result is kept, then the camera is moved away and reset from C++. Both
    // ways must give exactly the same eye.
    const V_t behind = cam->mEye;
    EXPECT_GT(Dist(behind, V_t{1, 2, 3}), 1.0f);
    EXPECT_EQ(Dist(cam->mShownEye, behind), 0.0f);
    cam->SetPos(V_t{1, 2, 3});
    cam->Reset(0);
    EXPECT_EQ(Dist(cam->mEye, behind), 0.0f);

    // Back in place, then the far framing: a glide out to 14.
    cam->Reset(0);
    // One second lets the look-at point settle, so that the distances measured below change
    // through the glide alone.
    Run(*cam, 60);
    run("tofar");
    EXPECT_EQ(cam->mpBNCDesc, far);
    EXPECT_TRUE(cam->mFlags & BallNChainCamera::FLAG_TRANSITION);
    f32 last = Dist(cam->mEye, cam->mLookAt);
    int frames = 0;
    while ((cam->mFlags & BallNChainCamera::FLAG_TRANSITION) && frames < 1000) {
      cam->Update(nullptr, kDt);
      frames++;
      const f32 now = Dist(cam->mEye, cam->mLookAt);
      // The distance may grow by 4 / 60 plus 0.05 a frame, about 0.117. A cut from 8 to 14 would
      // exceed that at once.
      EXPECT_LE(now - last, 4.0f * kDt + 0.05f) << "a glide, not a cut";
      last = now;
    }
    EXPECT_LT(frames, 1000);
    EXPECT_NEAR(Dist(cam->mEye, cam->mLookAt), 14.0f, 0.05f);

    // The script's cam variable still holds the table after this, but the table no longer leads to
    // a camera. The getter must report that instead of reading through it.
    cam->ClrZephyrTable();
    run("x");
    EXPECT_STREQ(VM::GetLastError(), "BallNChainCamera::DGetPosX() - BallNChainCamera is NULL!\n");
  }
  // The camera has gone out of scope by now. Its script class is taken down next, while the script
  // manager still exists, and the manager goes last.
  BallNChainCamera::DestroyZephyrClass();
  DScriptMgr::Destroy();
}

// A walk down a walled corridor, swinging the camera into the walls: the eye
// never ends inside a box.
TEST_F(BallNChainTest, CorridorWalkNeverPutsTheEyeInsideABox) {
  // Half a unit to each side of x = -3 and x = 3 leaves a corridor 5 wide, too narrow for the
  // chain of 8 to swing sideways.
  Provide(H("side.ics"), BoxBlob(0.5f, 4, 30));
  Wall("side", "side.ics", false);
  ASSERT_TRUE(Make("side", At(-3, 2, 0), 1));
  ASSERT_TRUE(Make("side", At(3, 2, 0), 2));
  ASSERT_TRUE(Make("block", At(0, 2, 14), 3));  // the far end
  Frame();
  const V_t vel{0, 0, 2};
  PlayerMgr::HostSetVel(&vel);
  auto camp = std::make_unique<BallNChainCamera>();
  BallNChainCamera& cam = *camp;
  auto inp = std::make_unique<PlayerInput>();
  PlayerInput& in = *inp;
  in.held = kMinus;
  in.stickMagnitude = 1.0f;
  // Each half extent is reduced by 0.01, so an eye that just touches a face does not count as
  // inside.
  auto inBox = [](const V_t& p, const V_t& c, const V_t& h) {
    return std::fabs(p.x - c.x) < h.x - 0.01f && std::fabs(p.y - c.y) < h.y - 0.01f &&
           std::fabs(p.z - c.z) < h.z - 0.01f;
  };
  for (int f = 0; f < 300; f++) {
    // The player walks from z = -10 almost to 0 at the 2 units a second given as velocity, and
    // stays short of the end block, whose near face is at z = 12.
    const f32 z = -10.0f + 2.0f * kDt * (f32)f;
    const f32 heading = 0.6f * std::sin((f32)f * 0.05f);
    Mtx_t m = At(0, 0, z);
    // Row 2 is the facing direction and row 0 the side direction. Both are turned by the same
    // heading, so the matrix stays a pure rotation about the y axis.
    m.m[2][0] = std::sin(heading), m.m[2][2] = std::cos(heading);
    m.m[0][0] = std::cos(heading), m.m[0][2] = -std::sin(heading);
    cam.SetPlayerMtx(&m);
    // 100 frames each of right, left and up, so that the camera is pushed at both walls and then
    // raised.
    in.stickAngle = f < 100 ? 0.0f : f < 200 ? kPi : kPi / 2;
    // The last 10 of every 50 frames have no input, so the return to rest is also tried close to
    // the walls.
    cam.Update(f % 50 < 40 ? &in : nullptr, kDt);
    EXPECT_FALSE(inBox(cam.mEye, V_t{-3, 2, 0}, V_t{0.5f, 4, 30})) << "frame " << f;
    EXPECT_FALSE(inBox(cam.mEye, V_t{3, 2, 0}, V_t{0.5f, 4, 30})) << "frame " << f;
    EXPECT_FALSE(inBox(cam.mEye, V_t{0, 2, 14}, V_t{2, 4, 2})) << "frame " << f;
  }
  PlayerMgr::HostSetVel(nullptr);
}

}  // namespace
