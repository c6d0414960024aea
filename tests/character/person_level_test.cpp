// Persons from the sample disc's descriptors (global/scripts/char.ddf) on
// the sample city as the build baked it: its placed floors stand in the
// physics world with their collision shapes, a walking person finds them
// with its ground ray and leaves the ground over the raised floor's 3-unit
// drop, and the spline person follows the city's placed track.

#include <algorithm>

#include "core/rominstance.h"
#include "tests/character/person_stream_fixture.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace {

using namespace persontest;

class PersonLevelTest : public PersonStreamTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    const std::vector<u8> text = Test_ReadFile(BakedDisc() + "/global/scripts/char.ddf");
    ASSERT_FALSE(text.empty()) << "the baked disc has no global/scripts/char.ddf";
    DescMgr::AddXML(reinterpret_cast<const char*>(text.data()), (int)text.size(), 2);
    Open(BakedDisc(), {{RomInstanceStr::kType, "cities/sample/sample_r"}, {IcsStr::kType, "cities/sample/sample_i"}});
  }

  // The placed instance's collision shape as a fixed body where it stands.
  void Place(const char* name) {
    RomInstanceStr* unit = Load<RomInstanceStr>(name);
    ASSERT_TRUE(unit && unit->RomInstance()) << name;
    const RomInstance* inst = unit->RomInstance();
    IcsStr* shape = Load<IcsStr>(RomInstance_IcsName(inst));
    ASSERT_TRUE(shape && shape->GetShape()) << name;
    V_t at;
    Q_t q;
    RomInstance_Position(inst, &at);
    RomInstance_Rotation(inst, &q);
    hkpRigidBody* body = HavokPhysics::CreateRigidBody(shape->GetShape(), &at, &q, 0, hkpMotion::MOTION_FIXED, 1.0f,
                                                       0.5f, 0.0f, 0.0f, 0.0f, nullptr, nullptr);
    ASSERT_NE(body, nullptr);
    HavokPhysics::GetWorld()->addEntity(body);
    body->removeReference();
  }
};

TEST_F(PersonLevelTest, WalkerLeavesTheGroundOverTheDrop) {
  for (const char* floor : {"ground_2_1", "ground_1_1", "platform_a"}) Place(floor);
  if (HasFatalFailure()) return;
  PersonSim* p = NewPerson(Options{.desc = "enemy", .pos = {40, 3, 24}, .physical = 1});
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->mpLocoMotion->GetMotionType(), 0);
  p->mvMoveDir = V_t{4, 0, 0};
  int frames = 0;
  for (; frames < 50 && p->mvPos.x < 43.0f; frames++) {
    Step(p);
    ASSERT_EQ(p->IsInAir(), 0) << "on the raised floor, frame " << frames;
  }
  EXPECT_NEAR(p->mfGroundY, 3.0f, 0.05f) << "the ground ray finds the raised floor";
  EXPECT_GT(p->mvPos.x, 42.0f) << "it walked";
  for (frames = 0; frames < 120 && !p->IsInAir(); frames++) Step(p);
  EXPECT_TRUE(p->IsInAir()) << "over the drop";
  EXPECT_GT(p->mvPos.x, 44.0f);
  EXPECT_GT(p->mvPos.y - p->mfGroundY, 0.25f);
}

TEST_F(PersonLevelTest, RiderFollowsTheCityTrack) {
  RomInstanceStr* track = Load<RomInstanceStr>("spline_a");
  ASSERT_TRUE(track && track->RomInstance());
  PersonSim* p = NewPerson(Options{.desc = "rider"});
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->mpLocoMotion->GetMotionType(), 1);
  EXPECT_EQ(p->mvPos.x, 12.0f) << "at the track's first key";
  EXPECT_EQ(p->mvPos.z, 40.0f);
  p->mvMoveDir = V_t{1, 0, 0};
  for (int i = 0; i < 10; i++) Step(p);
  EXPECT_FLOAT_EQ(p->mvPos.x, 20.0f) << "along x to the corner, and no further";
  p->mvMoveDir = V_t{0, 0, 1};
  for (int i = 0; i < 10; i++) Step(p);
  EXPECT_FLOAT_EQ(p->mvPos.x, 20.0f);
  EXPECT_FLOAT_EQ(p->mvPos.z, 46.0f) << "round the corner to the end";
  EXPECT_NEAR(p->mvPos.y, 0.0f, 19.6f / 3600 + 1e-6f) << "on the track, less the frame's own fall";
}

}  // namespace

namespace {

using namespace persontest;

// The disc's player form jumps, double-jumps at the height of its jump and
// lands back on the sample city's floor.
TEST_F(PersonLevelTest, PlayerJumpsDoubleJumpsAndLands) {
  Place("ground_0_0");
  if (HasFatalFailure()) return;
  PersonSim* p = NewPerson(Options{.desc = "player", .pos = {8, 0, 8}, .player = 1, .physical = 1});
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 10; i++) Step(p);
  ASSERT_EQ(p->mnMode, PM_IDLE);
  ASSERT_EQ(p->DoJump(), 1);
  EXPECT_NEAR(p->mfJumpFlightTime, 2 * 5 / 9.8f, 1e-5f);
  float top = 0;
  bool doubled = false, landed = false;
  for (int i = 0; i < 240 && !(landed && p->mnMode == PM_IDLE); i++) {
    Step(p);
    top = std::max(top, p->mvPos.y);
    if (p->mnMode == PM_JUMP && !doubled && p->IsInDoubleJumpRange()) {
      EXPECT_GT(p->mvPos.y, 0.8f) << "high in the first jump";
      p->DoJump();
      doubled = true;
    }
    if (p->mnMode == PM_LAND) landed = true;
  }
  EXPECT_TRUE(doubled);
  EXPECT_EQ(p->mbDoubleJumped, 1);
  EXPECT_GT(top, 1.3f) << "the double jump goes higher than the jump";
  EXPECT_TRUE(landed);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_NEAR(p->mvPos.y, 0.0f, 0.05f) << "back on the floor";
}

}  // namespace
