// The over-the-shoulder aim camera on a person of the physics fixture: the
// stick's dead input, yaw limits, the pitch band (kept in the camera), the
// bone frame, the five-point mean, following the camera without input, and
// the shoulder switch against a wall of the host physics kit.

#include "player/cameraaim.h"

#include <cmath>
#include <memory>
#include <string>

#include "player/playerinput.h"
#include "tests/character/person_model_fixture.h"

namespace {

using namespace persontest;

// The length of one step in Aim, and a factor in the expected turn below.
constexpr float kDt = 1.0f / 60.0f;
// Part of the constant angle between camera and person: the camera's angleY is the facing plus
// 0.523599 plus this, so about 0.6373 for a facing of 0.
constexpr float kBias = 0.1137f;

class CameraAimTest : public PersonModelTest {
 protected:
  void SetUp() override {
    PersonModelTest::SetUp();
    // An ASSERT that fails in the base SetUp returns from that function alone, so this one has to
    // stop by itself.
    if (HasFatalFailure()) return;
    BaseCamDesc_Register();
    CamAimDesc_Register();
  }
  void TearDown() override {
    // The camera was built on a person of the base fixture, so it goes before that fixture is torn
    // down.
    cam.reset();
    PersonModelTest::TearDown();
  }
  // To be called before Make, so that the record is there when the camera is built.
  static void AimDesc(const char* settings) {
    const std::string text = std::string("<descriptors><cameraaim name=\"cameraaim\"><settings ") + settings +
                             "/></cameraaim></descriptors>";
    DescMgr::AddXML(text.c_str(), (int)text.size(), 0);
  }
  // A person (on the baked character with withModel) and its aim camera.
  void Make(const Mtx_t& m = At(20, 0, 0), bool withModel = false) {
    // The model is needed where a test bends a bone; the others do without it.
    person = withModel ? Model() : NewPerson();
    ASSERT_TRUE(person);
    cam = std::make_unique<CameraAim>(&m, person);
    cam->SetPlayerMtx(&m);
  }
  // The stick values stay in input after the call, and each of the frames runs with the same ones.
  void Aim(float x, float y, int frames = 1) {
    input.stickX = x;
    input.stickY = y;
    for (int i = 0; i < frames; i++) cam->Update(&input, kDt);
  }

  PersonSim* person = nullptr;
  std::unique_ptr<CameraAim> cam;
  PlayerInput input;
};

// The stick value is cubed before it is compared with the dead zone, so small input fades out
// quickly: 0.46 gives 0.097 and is dropped, 0.47 gives 0.104 and turns the person by 0.104 / 60
// radians in one frame.
TEST_F(CameraAimTest, SmallStickInputDoesNotTurn) {
  Make();
  Aim(0.46f, 0.0f);
  EXPECT_EQ(person->mfAngle, 0.0f) << "0.46 cubed is 0.097";
  EXPECT_NEAR(cam->GetCamera()->cam.angleY, 0.523599f + kBias, 1e-5f) << "the camera sits beside the facing";
  Aim(0.47f, 0.0f);
  EXPECT_NEAR(person->mfAngle, kDt * 0.47f * 0.47f * 0.47f, 1e-6f);
  EXPECT_EQ(cam->mTurnDir, 1);
  Aim(-0.47f, 0.0f);
  // The direction takes the sign of the latest turn, even though the facing has merely gone back
  // to about 0.
  EXPECT_EQ(cam->mTurnDir, -1);
}

TEST_F(CameraAimTest, LimitsHoldTheFacingAndThePitchBandStaysInTheCamera) {
  Make();
  // The order is lowest pitch, highest pitch, then the yaw limits to either side.
  cam->SetCameraAimLimits(1.2f, 1.4f, 0.5f, 0.5f);
  // Two seconds of full stick would turn the person by 2 radians, so the facing has to stop at the
  // limit of 0.5.
  Aim(1.0f, 1.0f, 120);
  EXPECT_NEAR(person->mfAngle, 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(cam->mPitch, 1.4f);
  Aim(-1.0f, -1.0f, 200);
  EXPECT_NEAR(person->mfAngle, -0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(cam->mPitch, 1.2f);

  // The limits set above live in the camera's own fields. Writing them into the record would
  // change the band of each camera built from it later.
  const CamAimDesc* d = static_cast<const CamAimDesc*>(cam->mpAimDesc);
  EXPECT_NEAR(d->minPitch, 1.0472f, 1e-4f) << "the shared record is never written";
  auto other = std::make_unique<CameraAim>(cam->GetPlayerMtx(), person);
  EXPECT_NEAR(other->mMinPitch, 1.0472f, 1e-4f) << "a later camera starts with the desc's band";
  other.reset();

  // Zeros lift the limits and bring back the pitch band of the record.
  cam->SetCameraAimLimits(0, 0, 0, 0);
  Aim(0.0f, 1.0f, 300);
  EXPECT_NEAR(cam->mPitch, 2.268928f, 1e-5f) << "130 degrees again";
  Aim(0.0f, -1.0f, 300);
  EXPECT_NEAR(cam->mPitch, 1.0471976f, 1e-5f) << "60 degrees again";
  Aim(3.0f, 0.0f, 200);
  EXPECT_GT(fabsf(person->mfAngle + 0.5f), 0.6f) << "no yaw limit any more";
}

TEST_F(CameraAimTest, LookAtIsTheMeanOfFivePoints) {
  Make(At(20, 0, 0));
  // Five frames on the spot fill the mean with equal points, so the starting value carries no
  // trace of the setup.
  Aim(0.0f, 0.0f, 5);
  const V_t start = cam->GetCamera()->cam.lookAt;
  Mtx_t moved = At(30, 0, 0);
  cam->SetPlayerMtx(&moved);
  for (int frame = 1; frame <= 6; frame++) {
    Aim(0.0f, 0.0f);
    // Each frame replaces one of the five points, so a jump of 10 shows up as 2 more per frame and
    // is complete from the fifth frame on.
    EXPECT_NEAR(cam->GetCamera()->cam.lookAt.x - start.x, 10.0f * (float)(frame < 5 ? frame : 5) / 5.0f, 1e-4f)
        << "frame " << frame;
  }
}

TEST_F(CameraAimTest, WithoutInputThePersonFollowsTheCamera) {
  Make();
  cam->GetCamera()->cam.angleY = 1.0f;
  cam->Update(nullptr, kDt);
  // The relation between camera and facing turned around: 1.0 - 0.523599 - 0.1137, about 0.3627.
  EXPECT_NEAR(person->mfAngle, 1.0f - 0.523599f - kBias, 1e-5f);
  const float before = person->mfAngle;
  cam->Update(nullptr, 0.0f);
  cam->mLocked = 1;
  // Would turn the person to about 1.3627 if the lock did not hold.
  cam->GetCamera()->cam.angleY = 2.0f;
  cam->Update(nullptr, kDt);
  EXPECT_EQ(person->mfAngle, before) << "dt 0 and a locked camera do nothing";
}

TEST_F(CameraAimTest, BoneFrameBendsTheBone) {
  Make(At(20, 0, 0), true);
  Character* ch = person->GetCharacter();
  ASSERT_TRUE(ch);
  const int want = kPmNeck;
  // Takes a bone type, from which the camera finds the index in this person's skeleton.
  cam->SetBoneIndex(SkelBone_StringToType("neck"));
  EXPECT_EQ(cam->mBoneIndex, want) << "the bone of that type";
  Aim(0.0f, 0.0f, 5);
  EXPECT_EQ(ch->mBoneRotation.bone, want);
  // Zero here means the camera starts with a pitch of pi/2.
  EXPECT_FLOAT_EQ(ch->mBoneRotation.angle, 0.0f) << "pi/2 - pitch";
  EXPECT_FLOAT_EQ(ch->mBoneRotation.axis.x, 1.0f);
  EXPECT_FLOAT_EQ(ch->mBoneRotation.weight, 1.0f);
  // The focus hangs from the bone on the person (at the origin), not from
  // the player matrix at x = 20.
  EXPECT_LT(fabsf(cam->GetCamera()->cam.lookAt.x), 5.0f);

  cam->SetBoneIndex(200);  // no such bone: the player matrix again
  // The old index is kept when the bone is not found, so mBoneIndex by itself does not tell
  // whether the bone frame is in use.
  EXPECT_EQ(cam->mBoneIndex, want);
  // A marker: if the camera still bent the bone, it would overwrite the -1.
  ch->mBoneRotation.bone = -1;
  // Five frames again, so that no point taken from the bone remains in the mean.
  Aim(0.0f, 0.0f, 5);
  EXPECT_EQ(ch->mBoneRotation.bone, -1);
  EXPECT_GT(cam->GetCamera()->cam.lookAt.x, 15.0f);
}

TEST_F(CameraAimTest, WallBehindSwitchesTheShoulderWhenTurningAway) {
  AimDesc("campos=\"0 0 -2\" focuspos=\"0 0 0\" switchratio=\"0.5\"");
  // The box takes half extents: 0.1 deep around z = -0.6 puts its near face at -0.5. The camera
  // wants z = -2, so the ray hits at 0.5 / 2 = 0.25 of its length, which is below the switch ratio
  // of 0.5.
  hkpShape* box = new hkpBoxShape(hkVector4(5, 5, 0.1f), 0.0f);
  AddBody(box, V_t{20, 0, -0.6f}, hkpMotion::MOTION_FIXED, HavokPhysics::Crc32ToCollisionLayer(H("layer_static")));
  // Drops the reference that came with new; the body holds its own.
  box->removeReference();
  Make(At(20, 0, 0));
  Aim(1.0f, 0.0f, 3);
  EXPECT_EQ(cam->mSide, 1) << "turning towards the shoulder's side keeps it";
  // The hit at 0.25 less a margin of 0.08 leaves 0.17 of the way, so z is about -0.34. Three
  // frames turn the person by 0.05 radians, hence the wide tolerance.
  EXPECT_NEAR(cam->mHistory[0].z, -2.0f * (0.25f - 0.08f), 0.05f) << "pulled in before the wall";
  Aim(-1.0f, 0.0f);
  EXPECT_EQ(cam->mSide, -1) << "turning away changes shoulder";
  // Changing shoulder must leave usable numbers in the whole history, since the mean would spread
  // a single NaN.
  for (const V_t& h : cam->mHistory) EXPECT_FALSE(std::isnan(h.x) || std::isnan(h.y) || std::isnan(h.z));
}

TEST_F(CameraAimTest, RayStraightUpGivesNoNaN) {
  // Camera and focus differ in height alone, so the ray has no horizontal part, and normalising
  // such a part would divide by zero.
  AimDesc("campos=\"0 3 0\" focuspos=\"0 0 0\" switchratio=\"1\"");
  hkpShape* box = new hkpBoxShape(hkVector4(5, 0.1f, 5), 0.0f);
  AddBody(box, V_t{20, 1.5f, 0}, hkpMotion::MOTION_FIXED, HavokPhysics::Crc32ToCollisionLayer(H("layer_static")));
  box->removeReference();
  Make(At(20, 0, 0));
  // More than the five frames of the mean, so the checked point comes entirely from frames under
  // the ceiling.
  Aim(0.0f, 0.0f, 6);
  const V_t& at = cam->GetCamera()->cam.lookAt;
  EXPECT_FALSE(std::isnan(at.x) || std::isnan(at.y) || std::isnan(at.z));
  EXPECT_EQ(cam->mSide, 1);
  EXPECT_LT(at.y, 1.5f) << "held below the ceiling";
}

}  // namespace
