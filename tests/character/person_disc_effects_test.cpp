// The effects persons make, on the sample disc's data as the build baked it
// (char.ddf, archetyp.at and the sample city's placed objects) through the
// real loaders: the "enemy" appears with a copy of the city's placed
// "fx_spawn" where it stands, a person landing on the city's "dirt" ground
// raises "fx_land_dust", and the enemy's shield breaks into
// "shield_debris". The effects hold themselves for half a second, then go.

#include <vector>

#include "tests/character/disc_data_fixture.h"
#include "tests/character/person_stream_fixture.h"

namespace {

using namespace persontest;

class PersonDiscEffectsTest : public PersonStreamTest {
 protected:
  void SetUp() override {
    Game_LinkComponentFactories();  // the disc's archetypes use the game's component types
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    DiscData_Load();
    if (HasFatalFailure()) return;
    Open(BakedDisc(), {{RomInstanceStr::kType, "cities/sample/sample_r"}});
  }
  // The containers of the archetype, newest first.
  static std::vector<ComponentContainer*> Of(const char* archetype) {
    std::vector<ComponentContainer*> out;
    for (ComponentContainer* c = ComponentContainerMgr::GetHead(); c; c = c->mpNext)
      if (c->GetArchetype() && c->GetArchetype()->name == H(archetype)) out.push_back(c);
    return out;
  }
  // Runs the container manager for the given time: the effects' timers.
  static void Run(float seconds) {
    for (float t = 0; t < seconds; t += 1.0f / 60) {
      ComponentFactoryMgr::Update(1.0f / 60);
      ComponentContainerMgr::Update(1.0f / 60);
    }
  }
  static void ExpectAt(const ComponentContainer* c, const V_t& at) {
    EXPECT_NEAR(c->GetCompPos()->x, at.x, 1e-4f);
    EXPECT_NEAR(c->GetCompPos()->y, at.y, 1e-4f);
    EXPECT_NEAR(c->GetCompPos()->z, at.z, 1e-4f);
  }
};

TEST_F(PersonDiscEffectsTest, TheEnemyAppearsWithACopyOfThePlacedSpawnEffect) {
  RomInstanceStr* placed = Load<RomInstanceStr>("fx_spawn");
  ASSERT_TRUE(placed && placed->RomInstance()) << "the city places \"fx_spawn\"";
  EXPECT_EQ(Desc("enemy")->spawnEffect, H("fx_spawn"));
  PersonSim* p = NewPerson(Options{.desc = "enemy", .pos = {6, 0, 7}});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mnMode, PM_SPAWN);
  std::vector<ComponentContainer*> made = Of("fx_spawn_puff");
  ASSERT_EQ(made.size(), 1u) << "the placed object's archetype";
  EXPECT_EQ(made[0]->GetName(), (int)H("fx_spawn")) << "and its id";
  ExpectAt(made[0], {6, 0, 7});
  EXPECT_EQ(made[0]->GetLockCount(), 1) << "released by the person, held by its own lock";
  Run(0.25f);
  EXPECT_EQ(Of("fx_spawn_puff").size(), 1u);
  Run(0.5f);
  EXPECT_TRUE(Of("fx_spawn_puff").empty()) << "gone once its time is up";
}

TEST_F(PersonDiscEffectsTest, LandingOnTheCitysDirtRaisesDust) {
  ComponentContainer* ground = Make("ground_tile");
  ASSERT_NE(ground, nullptr);
  SurfacePropertiesComponent* dirt = SurfacePropertiesComponent::FromComponentContainer(ground);
  ASSERT_NE(dirt, nullptr);
  EXPECT_EQ(dirt->GetMaterialName(), H("dirt"));
  PersonSim* p = NewPerson(Options{.desc = "playerform", .pos = {3, 0, 9}});
  ASSERT_NE(p->mpMaterialProperties, nullptr) << "the person container's table";
  p->mpGroundSurface.Set(dirt);
  p->SwitchMode(PM_AIR);
  p->mfFallSpeed = -4;  // a soft landing raises dust too
  p->SwitchMode(PM_LAND);
  std::vector<ComponentContainer*> dust = Of("fx_land_dust");
  ASSERT_EQ(dust.size(), 1u);
  ExpectAt(dust[0], {3, 0, 9});
  Run(0.75f);
  EXPECT_TRUE(Of("fx_land_dust").empty());
  ground->Release();
}

TEST_F(PersonDiscEffectsTest, TheEnemysShieldBreaksIntoDebris) {
  PersonSim* p = NewPerson(Options{.desc = "enemy"});
  ComponentContainer* shield = Make("enemy_shield", At(1, 1, 2));
  ASSERT_NE(shield, nullptr);
  shield->SetFlags(CCF_DELETEWHENUNLOCKED);
  p->SetWeapon(WEAPON_LEFTHAND, shield, 0);
  const Mtx_t at = At(1, 1, 2);
  shield->SetCompMtx(&at);
  p->CreateShield(0x1E93D2E8, WEAPON_LEFTHAND);
  ASSERT_EQ(p->DoShield(), 1);
  p->DestroyShield();
  std::vector<ComponentContainer*> debris = Of("shield_debris");
  ASSERT_EQ(debris.size(), 1u);
  ExpectAt(debris[0], {1, 1, 2});
  Run(0.75f);
  EXPECT_TRUE(Of("shield_debris").empty());
}

}  // namespace
