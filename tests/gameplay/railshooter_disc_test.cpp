// The sample disc's rail shooter: the rail, vehicle and cursor archetypes and
// the ride's script, on a rail placed as a ROM instance with a baked spline
// track. The attached test person rides; each update the camera gets the
// rail frame and the roll; the script's boost callback runs, and its hold
// and resume work on the ride.

#include "game/componentlinks.h"
#include "gameplay/seekerfumeemittercomponent.h"
#include "tests/gameplay/railshooter_fixture.h"
#include "tests/tools/baked_disc.h"

namespace railtest {
namespace {

class RailShooterDiscTest : public RailShooterTest {
 protected:
  void SetUp() override {
    Game_LinkComponentFactories();  // the disc's archetypes use the game's component types
    RailShooterTest::SetUp();
    if (HasFatalFailure()) return;
    const std::string scripts = BakedDisc() + "/global/scripts/";
    const std::vector<u8> archetypes = Test_ReadFile(scripts + "archetyp.at");
    ASSERT_FALSE(archetypes.empty()) << "the baked disc has no archetypes";
    ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(archetypes.data()), (int)archetypes.size()));
    const std::vector<u8> script = Test_ReadFile(Test_SourceDir() + "/tests/data/gameplay/railshot.ds");
    ASSERT_FALSE(script.empty()) << "tests/data/gameplay/railshot.ds";
    Load(std::string(script.begin(), script.end()));
  }
};

TEST_F(RailShooterDiscTest, TheDiscRideRunsWithTheAttachedPersonAndTheScript) {
  PersonSim* p = MakePerson(30.0f);
  mVehicle = Make("rail_vehicle", (int)H("shooter_vehicle"));
  mCursor = Make("rail_cursor", (int)H("shooter_cursor"));
  ASSERT_TRUE(mVehicle && mCursor);
  Place({{"shooter_rail", "rail_shooter", Line({0, 0, 0}, {0, 0, 16}, 4.0f), {44, 2, 4}}});
  mRailBox = Spawn("shooter_rail");
  ASSERT_NE(mRailBox, nullptr);
  auto* r = static_cast<RailShooterComponent*>(mRailBox->GetComponentByType(RailShooterComponent::TYPE));
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->IsActive()) << "started by message";
  const VM::VarType self = Self(r);
  Call("railshoot_arm", {self});

  mRailBox->SendMsg((int)H("rail_shooter_on"), 0);
  ASSERT_TRUE(r->IsActive());
  EXPECT_EQ(r->GetVehicle(), mVehicle);
  EXPECT_EQ(r->GetCursor(), mCursor);
  EXPECT_EQ(p->mpAttachMtx, r->GetVehicleMtx());
  auto* e = static_cast<SeekerFumeEmitterComponent*>(mVehicle->GetComponentByType(SeekerFumeEmitterComponent::TYPE));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->FumeOwner(), (void*)mVehicle);

  // Each update feeds the camera the frame and the roll.
  for (int i = 0; i < 30; i++) {
    Follow(r);
    r->Update(1.0f / 30);
    ASSERT_EQ(memcmp(mCamera->GetPlayerMtx(), r->GetRailMtx(), sizeof(Mtx_t)), 0) << i;
    ASSERT_EQ(mCamera->GetCamera()->cam.roll, r->GetRollAngle()) << i;
  }
  EXPECT_NEAR(r->GetRollAngle(), 30.0f * 0.017453292f / 4.0f, 1e-4f) << "a quarter of the bank after 1 s";
  EXPECT_NEAR(r->GetRailMtx()->m[3][0], 44.0f, 1e-4f);
  EXPECT_NEAR(r->GetRailMtx()->m[3][2], 8.0f, 0.1f) << "a quarter of the way along at speed 1";

  mInput.pipeBoost = 1;
  Follow(r);
  r->Update(1.0f / 30);
  EXPECT_EQ(Number("railshoot_boosts"), 1.0f);
  EXPECT_EQ(p->GetEnergy(), 5.0f);
  VM::VarType s = Call("railshoot_speed", {self});
  ASSERT_EQ(s.type, VM::T_NUMBER);
  EXPECT_EQ(VM::GetNumber(&s), 3.0f);

  Call("railshoot_hold", {self});
  const float travelled = r->GetTravelled();
  Follow(r);
  r->Update(1.0f / 30);
  EXPECT_EQ(r->GetTravelled(), travelled);
  Call("railshoot_resume", {self});
  Follow(r);
  r->Update(1.0f / 30);
  EXPECT_GT(r->GetTravelled(), travelled);

  mRailBox->SendMsg((int)H("rail_shooter_off"), 0);
  EXPECT_FALSE(r->IsActive());
  EXPECT_EQ(p->mpAttachMtx, nullptr);
}

}  // namespace
}  // namespace railtest
