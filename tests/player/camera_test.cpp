// The camera base (projection, shake by scene-camera mode), the fixed-offset
// camera (lag, overshoot, cuts, its script class), the lock-on registry and
// the camera descs of the sample disc.

#include "gfx/camera.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "components/descmgr.h"
#include "core/boot_all.h"
#include "core/brixvect.h"
#include "core/crc32.h"
#include "core/inplay.h"
#include "host/mtx.h"
#include "player/basecamera.h"
#include "player/cameraaim.h"
#include "player/camerafixed.h"
#include "player/lockonmgr.h"
#include "script/dscriptmgr.h"
#include "tests/support/testutil.h"

namespace {

// One 60 Hz frame. The expected values are derived from it too, such as the share kDt / 0.25f of
// the lag tests.
constexpr float kDt = 1.0f / 60.0f;

// A camera with nothing of its own, for the base's behaviour.
class PlainCamera : public BaseCamera {
 public:
  using BaseCamera::BaseCamera;
  // Left empty so that the angles and the eye a test writes by hand stay put until ShakeUpdate
  // changes them.
  void Update(PlayerInput*, float) override {}
  void Blend(const BaseCamera*) override {}
  void Reset(int) override {}
};

// The translation sits in row 3, not in column 3, and the rotation stays identity, so a player
// placed with this faces +z with +x on its left.
Mtx_t At(float x, float y, float z) {
  Mtx_t m;
  PSMTX44Identity(m.m);
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

// Gives exactly 0 for equal points, so the tests compare it with 0.0f to say that a vector was
// left untouched.
float Dist(const V_t& a, const V_t& b) {
  V_t d;
  V_SubV(&d, &a, &b);
  return sqrtf(V_Dot(&d, &d));
}

class CameraTest : public ::testing::Test {
 protected:
  // The descriptor manager has to exist before the types are registered with it. ASSERT_TRUE
  // returns from here on failure, so nothing is registered without a manager. No record is loaded
  // at this stage; each test adds its own text or none, and a test without text sees the defaults.
  void SetUp() override {
    Quickstep_isWideScreen = 0;
    ASSERT_TRUE(DescMgr::Create(64 << 10));
    BaseCamDesc_Register();
    Camera3rdPersonDesc_Register();
    CamFPSDesc_Register();
    FixedCamDesc_Register();
    LockOnMgrDesc_Register();
    CamAimDesc_Register();
  }
  void TearDown() override {
    // The flag is a global that the field of view test leaves at 1, so it is cleared on the way
    // out as well as on the way in.
    Quickstep_isWideScreen = 0;
    DescMgr::Destroy();
  }
  // The length passed leaves out the terminator. The string is a local, so its buffer lives just
  // as long as the AddXML call.
  static void Desc(const std::string& body) {
    const std::string text = "<descriptors>" + body + "</descriptors>";
    DescMgr::AddXML(text.c_str(), (int)text.size(), 0);
  }
  static void DiscDescs() {
    std::vector<u8> text = Test_ReadFile(Test_SourceDir() + "/disc/global/scripts/player.ddf");
    // An ASSERT in a helper returns from the helper alone and the calling test runs on. After a
    // failed read the caller's own checks on the looked-up records are what stops it.
    ASSERT_FALSE(text.empty());
    DescMgr::AddXML((const char*)text.data(), (int)text.size(), 0);
  }
};

TEST_F(CameraTest, DiscRecordsLoadWithTheirTablesDefaults) {
  // The expected layout of a registered type. Size and entry count are independent numbers: the
  // base camera has 8 bytes but 3 entries, the aim camera 48 bytes and 9 entries. Changing a
  // record's fields therefore means checking both columns.
  struct Type {
    u32 type;
    u32 size;
    int entries;
  };
  for (const Type& t :
       {Type{BASECAMERA_DESC_TYPE, 8, 3}, Type{CAMERA3RDPERSON_DESC_TYPE, 52, 12}, Type{CAMERAFPS_DESC_TYPE, 20, 6},
        Type{FIXEDCAMERA_DESC_TYPE, 28, 8}, Type{LOCKONMGR_DESC_TYPE, 12, 4}, Type{CAMERAAIM_DESC_TYPE, 48, 9}}) {
    // Looked up before any text is loaded, so this part depends on the registration in SetUp and
    // not on the disc file.
    const DescMgr::DescType* d = DescMgr::FindType(t.type);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size, t.size) << d->tag;
    EXPECT_EQ(d->fieldCount, t.entries) << d->tag;
  }
  DiscDescs();
  const auto* base = static_cast<const BaseCamDesc*>(DescMgr::FindName("basecamera", BASECAMERA_DESC_TYPE));
  // The type argument is -1 here, and static_cast checks nothing, so the record name alone has to
  // lead to the right struct.
  const auto* third = static_cast<const Camera3rdPersonDesc*>(DescMgr::FindName("camera3rdperson", -1));
  const auto* fps = static_cast<const CamFPSDesc*>(DescMgr::FindName("camerafps", -1));
  const auto* fixed = static_cast<const FixedCamDesc*>(DescMgr::FindName("fixedcamera", -1));
  const auto* lock = static_cast<const LockOnMgrDesc*>(DescMgr::FindName("lockonmgr", -1));
  const auto* aim = static_cast<const CamAimDesc*>(DescMgr::FindName("cameraaim", -1));
  ASSERT_TRUE(base && third && fps && fixed && lock && aim);
  EXPECT_FLOAT_EQ(aim->camPos.x, -1.6f);
  // 130 degrees in radians.
  EXPECT_NEAR(aim->maxPitch, 2.26893f, 1e-5f);
  EXPECT_FLOAT_EQ(aim->switchRatio, 0.5f);
  EXPECT_FLOAT_EQ(base->fov, 45.0f);
  EXPECT_FLOAT_EQ(base->nearZ, 1.0f);
  EXPECT_FLOAT_EQ(third->initPosition.z, -8.0f);
  EXPECT_EQ(third->isAutoRecover, 1);
  EXPECT_NEAR(third->pitchMaxAngle, 2.61799f, 1e-5f) << "degrees in the text, radians in the record";
  // 165 degrees, and 15 degrees for the lower limit on the next line.
  EXPECT_NEAR(fps->maxPitch, 2.87979f, 1e-5f);
  EXPECT_NEAR(fps->minPitch, 0.261799f, 1e-5f);
  EXPECT_FLOAT_EQ(fixed->camFwdOffset, -10.0f);
  EXPECT_FLOAT_EQ(fixed->lookAtFwdOffset, 15.0f);
  EXPECT_FLOAT_EQ(fixed->lagTime, 0.25f);
  EXPECT_FLOAT_EQ(lock->timeToLeaveWithoutLockon, 0.5f);

  // Absent fields keep the table's defaults.
  DescMgr::Flush(0);
  // One attribute per record is given and the rest are left out, so each record mixes a loaded
  // value with defaults.
  Desc(
      "<camerafps name=\"camerafps\"><settings turnspeed=\"3\"/></camerafps>"
      "<fixedcamera name=\"fixedcamera\"><settings LagTime=\"0.5\"/></fixedcamera>");
  // Both pointers are looked up again because the flush and the second load came after the first
  // lookup. The other four pointers are not read past this point.
  fps = static_cast<const CamFPSDesc*>(DescMgr::FindName("camerafps", -1));
  fixed = static_cast<const FixedCamDesc*>(DescMgr::FindName("fixedcamera", -1));
  ASSERT_TRUE(fps && fixed);
  // The turn speed comes through as written, 3 in and 3 out, unlike the pitch limits, which are
  // converted to radians.
  EXPECT_FLOAT_EQ(fps->turnSpeed, 3.0f);
  EXPECT_NEAR(fps->maxPitch, 2.87979f, 1e-5f);
  EXPECT_FLOAT_EQ(fps->transitionSpeed, 4.0f);
  EXPECT_FLOAT_EQ(fixed->lagTime, 0.5f);
  EXPECT_FLOAT_EQ(fixed->camUpOffset, 5.0f);
}

// With fov 45 the projection must get 45 * 0.75 = 33.75 whatever the screen shape. The tolerance
// of 1e-3 leaves room for the rounded aspect constants.
TEST_F(CameraTest, FieldOfViewIsThreeQuartersOfFovOnEitherScreen) {
  Desc("<basecamera name=\"basecamera\"><settings fov=\"45\" near=\"2.5\"/></basecamera>");
  for (int wide : {0, 1}) {
    SCOPED_TRACE(wide ? "16:9" : "4:3");
    // Set before the camera is built, because the projection is read straight after construction
    // with no update in between.
    Quickstep_isWideScreen = wide;
    Mtx_t m = At(1, 2, 3);
    auto cam = std::make_unique<PlainCamera>(&m);
    ASSERT_TRUE(cam->GetCamera());
    EXPECT_NEAR(cam->GetCamera()->cam.fov, 33.75f, 1e-3f) << "4/3 and 16/9 as 1.33333 and 1.77778";
    EXPECT_FLOAT_EQ(cam->GetCamera()->cam.nearZ, 2.5f);
    EXPECT_FLOAT_EQ(cam->GetCamera()->cam.lookAt.y, 2.0f) << "made at the matrix's translation";
    EXPECT_FLOAT_EQ(cam->GetPlayerMtx()->m[3][2], 3.0f);
  }
}

TEST_F(CameraTest, MissingDescsFallBackToTheirDefaults) {
  // The capture spans the three constructions, so a report about a missing record ends up in the
  // log searched below.
  testing::internal::CaptureStderr();
  // Built without a player matrix, which the base constructor allows.
  auto plain = std::make_unique<PlainCamera>();
  Mtx_t m = At(0, 0, 0);
  auto fixed = std::make_unique<CameraFixed>(&m);
  // A second fixed camera meets the same missing record. It must get the same defaults without
  // adding another report.
  auto again = std::make_unique<CameraFixed>(&m);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FLOAT_EQ(plain->GetCamera()->cam.fov, 33.75f) << "the default fov 45";
  EXPECT_FLOAT_EQ(plain->GetCamera()->cam.nearZ, 1.0f);
  EXPECT_FLOAT_EQ(fixed->mLagTime, 0.25f);
  EXPECT_FLOAT_EQ(fixed->mEyeFwd, -10.0f);
  EXPECT_FLOAT_EQ(again->mLookAtUp, 3.0f);
  size_t reports = 0;
  // Counts the quoted name by restarting the search one character after each hit. The bound below
  // is at most one, so a log without the name passes as well.
  for (size_t at = log.find("\"fixedcamera\""); at != std::string::npos; at = log.find("\"fixedcamera\"", at + 1))
    reports++;
  EXPECT_LE(reports, 1u) << "reported once: " << log;
}

// The scene camera's kind decides what a shake may touch: 1 turns the two angles, 2 places the eye
// around pos, 6 moves the caller's position itself, and 0 and 3 change nothing. Each case also
// checks that the things belonging to other modes stay exactly equal.
TEST_F(CameraTest, ShakeTouchesWhatTheModeSays) {
  const float strength = 2.0f;
  for (u32 mode : {0u, 1u, 2u, 3u, 6u}) {
    SCOPED_TRACE(mode);
    // A seed for each mode makes the rand() sequence repeatable, so a failing frame can be
    // reproduced.
    srand(1234 + mode);
    auto cam = std::make_unique<PlainCamera>();
    // A reference to the live camera, whereas the later "before" is a copy taken ahead of the
    // shake.
    Cam& c = cam->GetCamera()->cam;
    c.kind = mode;
    c.angleY = 0.5f;
    c.angleXZ = 1.0f;
    V_Set(&c.eye, 7, 8, 9);
    const Cam before = c;
    V_t pos{1, 2, 3};
    // One second of shake against 20 frames of 1/60 s, about 0.33 s, so the shake is still running
    // in each checked frame.
    cam->SetShake(strength, 1.0f);
    for (int frame = 0; frame < 20; frame++) {
      // The position and both angles are put back before each update. The shake is applied on top
      // of what it finds there, so without this the offsets would add up over the frames and leave
      // the bounds. The eye needs no such reset, since mode 2 sets it from pos.
      V_t p = pos;
      c.angleY = before.angleY;
      c.angleXZ = before.angleXZ;
      cam->ShakeUpdate(&p, kDt);
      switch (mode) {
        case 1:
          // With strength 2 either angle may move by at most 0.2 radians.
          EXPECT_LE(fabsf(c.angleXZ - before.angleXZ), 0.1f * strength + 1e-6f);
          EXPECT_LE(fabsf(c.angleY - before.angleY), 0.1f * strength + 1e-6f);
          EXPECT_EQ(Dist(c.eye, before.eye), 0.0f);
          EXPECT_EQ(Dist(p, pos), 0.0f);
          break;
        case 2:
          // Measured from pos and not from the eye's earlier place: the eye starts at x = 7, yet
          // with pos.x = 1 and strength 2 it must land between -1 and 3.
          EXPECT_LE(fabsf(c.eye.x - pos.x), strength + 1e-5f);
          EXPECT_LE(fabsf(c.eye.y - pos.y), strength + 1e-5f);
          EXPECT_LE(fabsf(c.eye.z - pos.z), strength + 1e-5f);
          EXPECT_EQ(c.angleY, before.angleY);
          EXPECT_EQ(Dist(p, pos), 0.0f);
          break;
        case 6:
          // This mode has a lower bound too: with strength 2 each axis is pushed by 1 to 2 units,
          // in either direction, so no axis ever stays still.
          for (float d : {p.x - pos.x, p.y - pos.y, p.z - pos.z}) {
            EXPECT_GE(fabsf(d), 0.5f * strength - 1e-5f);
            EXPECT_LE(fabsf(d), strength + 1e-5f);
          }
          EXPECT_EQ(Dist(c.eye, before.eye), 0.0f);
          break;
        // Modes 0 and 3 end up here.
        default:
          EXPECT_EQ(Dist(c.eye, before.eye), 0.0f);
          EXPECT_EQ(Dist(p, pos), 0.0f);
          EXPECT_EQ(c.angleY, before.angleY);
          break;
      }
    }
  }
}

TEST_F(CameraTest, ShakeWithoutTimeDoesNothingAndTheEyeComesBack) {
  auto cam = std::make_unique<PlainCamera>();
  Cam& c = cam->GetCamera()->cam;
  c.kind = 1;
  c.angleXZ = 1.0f;
  V_t pos{1, 2, 3};
  // A strength with zero duration must leave the angle exactly as it was, so the check below uses
  // no tolerance.
  cam->SetShake(3.0f, 0.0f);
  cam->ShakeUpdate(&pos, kDt);
  EXPECT_EQ(c.angleXZ, 1.0f);

  c.kind = 2;
  srand(99);
  cam->SetShake(3.0f, 0.01f);  // runs out within this frame
  // The offset is random and a draw could come out as zero, so there are up to five tries. The
  // loop ends right after the first one that moves the eye, which leaves a shake whose 0.01 s were
  // used up by that frame of about 0.0167 s.
  bool moved = false;
  for (int tries = 0; tries < 5 && !moved; tries++) {
    cam->SetShake(3.0f, 0.01f);
    cam->ShakeUpdate(&pos, kDt);
    moved = Dist(c.eye, pos) > 0.0f;
  }
  EXPECT_TRUE(moved) << "the last frame's offset still applies";
  // No time is left now, but mode 2 still writes the eye. Stopping the writes when the shake ends
  // would leave the eye stuck at its last offset.
  cam->ShakeUpdate(&pos, kDt);
  EXPECT_EQ(Dist(c.eye, pos), 0.0f) << "the next frame puts the eye back on pos";
}

TEST_F(CameraTest, BaseOperations) {
  auto cam = std::make_unique<PlainCamera>();
  // PlainCamera does not override the type id, so this is the base's own value.
  EXPECT_EQ(cam->GetTypeId(), 0u);
  // The action number becomes the player mode.
  cam->DoAction(1);
  EXPECT_EQ(cam->GetPlayerMode(), 1);
  Mtx_t m = At(4, 5, 6);
  cam->SetPlayerMtx(&m);
  EXPECT_EQ(cam->GetPlayerMtx()->m[3][1], 5.0f);
  // Compares addresses: the getter hands out the camera's own world matrix, so a caller sees later
  // changes to it.
  EXPECT_EQ(cam->GetCamToWorldMtx(), &cam->GetCamera()->world);
}

// ---- Fixed camera ---------------------------------------------------------------

class FixedCameraTest : public CameraTest {
 protected:
  // The base SetUp runs first because Desc needs the manager and the registered types. The two
  // left offsets have opposite signs, so a mix-up between eye and look-at or a flipped left axis
  // shows in the positions.
  void SetUp() override {
    CameraTest::SetUp();
    Desc(
        "<fixedcamera name=\"fixedcamera\"><settings camfwdoffset=\"-10\" camupoffset=\"5\" camleftoffset=\"1\" "
        "lookatfwdoffset=\"15\" lookatupoffset=\"3\" lookatleftoffset=\"-1\" LagTime=\"0.25\"/></fixedcamera>");
  }
  // The eye target for a player at z (facing +z, up +y, left +x).
  static V_t EyeTarget(float z) { return V_t{1.0f, 5.0f, z - 10.0f}; }
};

// The constructor puts the camera straight on its targets without any lag. For a player at the
// origin the eye is (1, 5, -10) and the look-at point (-1, 3, 15), written as left, up, forward.
TEST_F(FixedCameraTest, StartsOnItsTargetsInRecordOrder) {
  Mtx_t m = At(0, 0, 0);
  auto cam = std::make_unique<CameraFixed>(&m);
  EXPECT_EQ(cam->GetTypeId(), CameraFixed::TYPE);
  EXPECT_FLOAT_EQ(cam->mEyeLeft, 1.0f);
  EXPECT_FLOAT_EQ(cam->mLookAtLeft, -1.0f);
  EXPECT_FLOAT_EQ(cam->mLookAtFwd, 15.0f);
  const Cam& c = cam->GetCamera()->cam;
  // The mode in which a shake moves the eye around its position and leaves the angles alone.
  EXPECT_EQ(c.kind, 2u);
  EXPECT_EQ(Dist(c.eye, EyeTarget(0)), 0.0f);
  EXPECT_EQ(Dist(c.lookAt, V_t{-1.0f, 3.0f, 15.0f}), 0.0f);
  // This camera takes a null input. The player has not moved, so the step leaves the eye in place
  // and the translation row shows it at z = -10.
  cam->Update(nullptr, kDt);
  EXPECT_FLOAT_EQ(cam->GetCamToWorldMtx()->m[3][2], -10.0f) << "an update builds the matrix from the eye";
}

// One update covers dt / lag of the way to the target, and the eye and the look-at point follow
// the same rule. The share is not capped at 1, so a long frame carries the camera past its target.
TEST_F(FixedCameraTest, LagCoversItsShareOfTheDistance) {
  struct Case {
    const char* what;
    float lag, dt;
    float remaining;  // share of the distance left after one update
  };
  // For a player moved 30 units, the first case leaves 1 - 1/15 of the way, that is 28 units. A
  // lag of 0 has to be handled apart from the division and lands on the target. In the third,
  // 0.375 / 0.25 = 1.5, so the eye goes from -10 past its target 20 to 35.
  const Case kCases[] = {
      {"0.25 s at 60 Hz", 0.25f, kDt, 1.0f - kDt / 0.25f},
      {"no lag snaps", 0.0f, kDt, 0.0f},
      {"1.5 lag times overshoot", 0.25f, 0.375f, -0.5f},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.what);
    Mtx_t m = At(0, 0, 0);
    auto cam = std::make_unique<CameraFixed>(&m);
    // Replaces the value the constructor took from the record, so one record serves the three
    // cases.
    cam->mLagTime = k.lag;
    Mtx_t moved = At(0, 0, 30);
    cam->SetPlayerMtx(&moved);
    cam->Update(nullptr, k.dt);
    const Cam& c = cam->GetCamera()->cam;
    // The difference is signed, so the overshoot has to come out as +15 and not merely as 15 units
    // away.
    EXPECT_NEAR(c.eye.z - EyeTarget(30).z, -30.0f * k.remaining, 1e-3f);
    // The look-at target is the player's 30 plus the forward offset 15.
    EXPECT_NEAR(c.lookAt.z - 45.0f, -30.0f * k.remaining, 1e-3f);
    // From here on the distance may not grow in any frame, whichever side of the target the eye is
    // on.
    float left = fabsf(c.eye.z - EyeTarget(30).z);
    // Two seconds of normal frames. With a lag of 0.25 each frame keeps 14/15 of the distance, so
    // the 28 units of the first case shrink to about 0.007, just under the limit of 0.01.
    for (int i = 0; i < 120; i++) {
      cam->Update(nullptr, kDt);
      const float now = fabsf(c.eye.z - EyeTarget(30).z);
      EXPECT_LE(now, left);
      left = now;
    }
    EXPECT_LT(left, 0.01f) << "settles on the target";
  }
}

// Two ways around the lag: a locked camera ignores Update, and Blend jumps to the target instead
// of easing over from the other camera.
TEST_F(FixedCameraTest, LockedCamerasHoldAndSwitchingToItIsACut) {
  Mtx_t m = At(0, 0, 0);
  auto cam = std::make_unique<CameraFixed>(&m);
  auto other = std::make_unique<PlainCamera>(&m);
  Mtx_t far = At(0, 0, 50);
  // Both cameras are given the same far matrix, so the expected place after Blend does not depend
  // on whose matrix it uses.
  other->SetPlayerMtx(&far);
  cam->mLocked = 1;
  cam->SetPlayerMtx(&far);
  // Unlocked, this step would have moved the eye by 50/15, about 3.3 units.
  cam->Update(nullptr, kDt);
  EXPECT_EQ(Dist(cam->GetCamera()->cam.eye, EyeTarget(0)), 0.0f) << "locked: no update";
  cam->mLocked = 0;
  // The eye goes from z = -10 to 40 in one call, where a single lagged step would have reached
  // about -6.7.
  cam->Blend(other.get());
  EXPECT_EQ(Dist(cam->GetCamera()->cam.eye, EyeTarget(50)), 0.0f) << "no blend: straight on the target";
}

TEST_F(FixedCameraTest, ScriptClass) {
  // The inner block below ends the camera's life before the script class and then the script
  // manager are destroyed.
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  {
    Mtx_t m = At(0, 0, 0);
    auto cam = std::make_unique<CameraFixed>(&m);
    VM::VMObject* table = cam->GetZephyrTable();
    ASSERT_TRUE(table);
    // Publishes the camera's table as the global "fixedcam", stored under the hash of the name.
    // The scripts reach the camera through it.
    VM::SetVarTable(Keystone::Crc32("fixedcam").Value(), table);
    const char kScript[] =
        "function moveeye() fixedcam:setpos(3, 4, 5) end\n"
        "function tune() fixedcam:setcamupoffset(7) fixedcam:setLagTime(0) end\n"
        "function bad() fixedcam:setcamupoffset(\"x\") end\n"
        "function badpos() fixedcam:setpos(1, 2) end\n"
        "function short() fixedcam:setcamupoffset() end\n"
        "function x() return fixedcam:getposx() end\n"
        "function y() return fixedcam:getposy() end\n"
        "function z() return fixedcam:getposz() end\n"
        "function offsets() fixedcam:setcamfwdoffset(1) fixedcam:setcamleftoffset(2) fixedcam:setlookatfwdoffset(3)\n"
        "  fixedcam:setlookatupoffset(4) fixedcam:setlookatleftoffset(5) end\n";
    // The size drops the terminator of the literal. A result of 1 means the script loaded.
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)sizeof kScript - 1, "test/scripts/cam->ds"), 1);
    // Calls a script function by the hash of its name. These calls pass -1 and read no result,
    // while those that want one pass 0 and read it from slot 0.
    auto run = [](const char* f) { DScriptMgr::Call(Keystone::Crc32(f).Value(), 0, -1); };

    // A copy, so that it still holds the old point after the script has run.
    const V_t lookAt = cam->GetCamera()->cam.lookAt;
    run("moveeye");
    EXPECT_EQ(Dist(cam->GetCamera()->cam.eye, V_t{3, 4, 5}), 0.0f);
    EXPECT_EQ(Dist(cam->GetCamera()->cam.lookAt, lookAt), 0.0f) << "setpos moves only the eye";
    // Clears the slot first, so a number left there by an earlier call cannot pass for the result.
    VM::SetNil(0);
    DScriptMgr::Call(Keystone::Crc32("x").Value(), 0, 0);
    EXPECT_EQ(VM::GetNumber(0), 3.0f);
    for (const auto& [fn, want] : {std::pair{"y", 4.0f}, std::pair{"z", 5.0f}}) {
      VM::SetNil(0);
      DScriptMgr::Call(Keystone::Crc32(fn).Value(), 0, 0);
      EXPECT_EQ(VM::GetNumber(0), want) << fn;
    }
    // From (3, 4, 5) to the target (1, 5, -10) is about 15.17. The lag shrinks the three axes by
    // the same share, so the distance shrinks by it as well, to about 14.15.
    const float before = Dist(cam->GetCamera()->cam.eye, EyeTarget(0));
    cam->Update(nullptr, kDt);
    EXPECT_NEAR(Dist(cam->GetCamera()->cam.eye, EyeTarget(0)), before * (1.0f - kDt / 0.25f), 1e-4f)
        << "the lag pulls it back";

    // The error texts are compared whole, including the space before the line break.
    run("bad");
    EXPECT_STREQ(VM::GetLastError(), "*** DSetCamUpOffset() : Bad parameter - Must be a number \n");
    // Also keeps the later "short" check honest: "bad" and "short" give the same message, and this
    // different one in between means a stale text cannot satisfy it.
    run("badpos");
    EXPECT_STREQ(VM::GetLastError(), "CameraFixed::DSetPos() - Syntax error! Syntax is setpos(x, y, z)!\n");
    const float up = cam->mEyeUp;
    run("short");
    EXPECT_STREQ(VM::GetLastError(), "*** DSetCamUpOffset() : Bad parameter - Must be a number \n");
    EXPECT_EQ(cam->mEyeUp, up) << "an offset left out changes nothing";
    run("tune");
    EXPECT_FLOAT_EQ(cam->mEyeUp, 7.0f);
    EXPECT_FLOAT_EQ(cam->mLagTime, 0.0f);
    // Five different numbers, so a setter that wrote to another setter's field would be noticed.
    run("offsets");
    EXPECT_FLOAT_EQ(cam->mEyeFwd, 1.0f);
    EXPECT_FLOAT_EQ(cam->mEyeLeft, 2.0f);
    EXPECT_FLOAT_EQ(cam->mLookAtFwd, 3.0f);
    EXPECT_FLOAT_EQ(cam->mLookAtUp, 4.0f);
    EXPECT_FLOAT_EQ(cam->mLookAtLeft, 5.0f);
    // Cuts the table off from the camera while the global stays in place. The script call still
    // reaches the native function, which has to report the missing camera instead of reading
    // through it.
    cam->ClrZephyrTable();
    run("x");
    EXPECT_STREQ(VM::GetLastError(), "CameraFixed::DGetPosX() - ERROR! camera is NULL!\n");
  }
  // The class goes before the script manager, with the camera already gone at the end of the
  // block.
  CameraFixed::DestroyZephyrClass();
  DScriptMgr::Destroy();
}

// A setter's call counts in the in-play report when it changed what it sets:
// a value the camera holds already (the record's left offsets 1 and -1, an
// eye already there) counts nothing.
TEST_F(FixedCameraTest, ASetterCountsOnlyACallThatChangesItsValue) {
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  {
    Mtx_t m = At(0, 0, 0);
    auto cam = std::make_unique<CameraFixed>(&m);
    ASSERT_TRUE(cam->GetZephyrTable());
    VM::SetVarTable(Keystone::Crc32("fixedcam").Value(), cam->GetZephyrTable());
    // The rows run in order on one camera, so each starts from what the previous ones left: the
    // left offset begins at the record's 1, changes to 0 and counts, then is 0 already and does
    // not. The report's name can differ from the script's, as with setcamfwdoffset and
    // fixedcam_setcamforwardoffset.
    const struct {
      const char* call;
      const char* native;
      u32 acts;
    } rows[] = {
        {"fixedcam:setcamleftoffset(1)", "fixedcam_setcamleftoffset", 0},
        {"fixedcam:setcamleftoffset(0)", "fixedcam_setcamleftoffset", 1},
        {"fixedcam:setcamleftoffset(0)", "fixedcam_setcamleftoffset", 0},
        {"fixedcam:setlookatleftoffset(-1)", "fixedcam_setlookatleftoffset", 0},
        {"fixedcam:setlookatleftoffset(2)", "fixedcam_setlookatleftoffset", 1},
        {"fixedcam:setcamfwdoffset(-10)", "fixedcam_setcamforwardoffset", 0},
        {"fixedcam:setLagTime(0.5)", "fixedcam_setLagTime", 1},
        {"fixedcam:setpos(3, 4, 5)", "fixedcam_setpos", 1},
        {"fixedcam:setpos(3, 4, 5)", "fixedcam_setpos", 0},
    };
    for (const auto& r : rows) {
      SCOPED_TRACE(r.call);
      // Each row loads a new script that defines "row" again, so the call below runs the latest
      // one.
      const std::string script = std::string("function row() ") + r.call + " end\n";
      ASSERT_EQ(DScriptMgr::LoadScript(script.c_str(), (int)script.size(), "test/scripts/row.ds"), 1);
      // The counter is a running total that this test does not reset, so each row compares the
      // difference across its own call.
      const u32 acts = InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey(r.native));
      DScriptMgr::Call(Keystone::Crc32("row").Value(), 0, -1);
      EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey(r.native)) - acts, r.acts);
    }
    // Shows that the counted calls really stored their values.
    EXPECT_FLOAT_EQ(cam->mEyeLeft, 0.0f);
    EXPECT_FLOAT_EQ(cam->mLookAtLeft, 2.0f);
  }
  CameraFixed::DestroyZephyrClass();
  DScriptMgr::Destroy();
}

// ---- Lock-on registry -------------------------------------------------------------

TEST_F(CameraTest, LockOnSlots) {
  // Plain ints stand in for the components because the registry just keeps and compares their
  // addresses; reading through such a pointer would hit an int. There are 21 of them, one more
  // than the 20 slots.
  int objects[21];
  auto target = [&](int i) { return reinterpret_cast<LockonComponent*>(&objects[i]); };
  EXPECT_EQ(LockOnMgr::AddLockonTarget(target(0)), -1) << "no manager";
  // Without a manager, removing a target must do nothing, just as adding one returns -1.
  LockOnMgr::RemoveLockonTarget(target(0));
  ASSERT_TRUE(LockOnMgr::Create());
  // Valid until the Destroy below, after which the test goes through mpMgr again.
  LockOnMgr* m = LockOnMgr::mpMgr;
  EXPECT_EQ(m->desc, nullptr) << "no lockonmgr record loaded";
  for (int i = 0; i < 3; i++) EXPECT_EQ(LockOnMgr::AddLockonTarget(target(i)), i);
  // The last entry fills the gap and its old slot is cleared, which keeps the used slots
  // contiguous. A slot number returned by AddLockonTarget is therefore no lasting handle: target 2
  // was given slot 2 and now sits in slot 0.
  LockOnMgr::RemoveLockonTarget(target(0));
  EXPECT_EQ(m->count, 2u);
  EXPECT_EQ(m->targets[0], target(2)) << "the last moves into the freed slot";
  EXPECT_EQ(m->targets[1], target(1));
  EXPECT_EQ(m->targets[2], nullptr);
  LockOnMgr::RemoveLockonTarget(target(0));
  EXPECT_EQ(m->count, 2u) << "a second removal changes nothing";
  LockOnMgr::RemoveLockonTarget(target(2));
  LockOnMgr::RemoveLockonTarget(target(1));
  EXPECT_EQ(m->count, 0u);
  EXPECT_EQ(m->targets[0], nullptr);

  // The emptied registry hands out slots from 0 again, up to the full 20.
  for (int i = 0; i < 20; i++) EXPECT_EQ(LockOnMgr::AddLockonTarget(target(i)), i);
  testing::internal::CaptureStderr();
  // A full registry refuses the target with -1, writes a message and leaves its entries alone.
  EXPECT_EQ(LockOnMgr::AddLockonTarget(target(20)), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no room"), std::string::npos);
  EXPECT_EQ(m->count, 20u);
  EXPECT_EQ(m->targets[19], target(19));
  LockOnMgr::Destroy();
  LockOnMgr::RemoveLockonTarget(target(1));  // after Destroy: nothing
  EXPECT_EQ(LockOnMgr::mpMgr, nullptr);

  // The records are loaded before the second Create, since the manager's desc is checked directly
  // after it.
  DiscDescs();
  ASSERT_TRUE(LockOnMgr::Create());
  ASSERT_TRUE(LockOnMgr::mpMgr->desc);
  EXPECT_FLOAT_EQ(LockOnMgr::mpMgr->desc->timeToMoveToTarget, 0.2f);
  LockOnMgr::Destroy();
}

}  // namespace
