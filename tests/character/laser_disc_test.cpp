// The sample disc's weapons through the real loaders: the laser gun, rocket
// launcher and flame thrower read their settings from the baked archetypes;
// the laser gun, cast through the person manager's ray list, scorches the
// level's wall with spaced decals; the rocket launcher launches the rocket
// placed in the sample city, armed.

#include <string>

#include "character/attackphantomcomponent.h"
#include "character/fireandforgetcomponent.h"
#include "character/lasercomponent.h"
#include "character/particleattackcomponent.h"
#include "character/personsimmgr.h"
#include "components/paramparticlescomponent.h"
#include "core/rominstance.h"
#include "game/componentlinks.h"
#include "gfx/decalmgr.h"
#include "tests/character/person_stream_fixture.h"
#include "tests/tools/baked_disc.h"

namespace {

using namespace persontest;

class LaserDiscTest : public PersonStreamTest {
 protected:
  void SetUp() override {
    Game_LinkComponentFactories();  // the disc's archetypes use the game's component types
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    const std::vector<u8> archetypes = Test_ReadFile(BakedDisc() + "/global/scripts/archetyp.at");
    ASSERT_FALSE(archetypes.empty()) << "the baked disc has no global/scripts/archetyp.at";
    ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(archetypes.data()), (int)archetypes.size()));
    Open(BakedDisc(), {{RomInstanceStr::kType, "cities/sample/sample_r"}, {IcsStr::kType, "cities/sample/sample_i"}});
    ASSERT_NE(DecalMgr::Create(), nullptr);
    ASSERT_TRUE(PersonSimMgr::Create());
  }
  void TearDown() override {
    for (ComponentContainer* c : mMade) c->Release();
    std::vector<ComponentContainer*>().swap(mMade);  // it grew in the checked heap
    Frames(3);                                       // launched objects go before the units they hold
    PersonSimMgr::Destroy();
    DecalMgr::Destroy();
    PersonStreamTest::TearDown();
  }
  template <class T>
  T* Weapon(const char* archetype, const Mtx_t& at = kIdentity) {
    ComponentContainer* c = Make(archetype, at);
    if (!c) return nullptr;
    mMade.push_back(c);
    return static_cast<T*>(c->GetComponentByType(T::TYPE));
  }
  static u32 Decals(u32 texture) {
    u32 n = 0;
    for (const DecalGroup& g : DecalMgr::mpMgr->mGroups)
      if (g.texture == texture) n += g.count;
    return n;
  }

  std::vector<ComponentContainer*> mMade;
};

TEST_F(LaserDiscTest, TheWeaponsReadTheirSettings) {
  auto* laser = Weapon<LaserComponent>("laser_gun");
  ASSERT_NE(laser, nullptr);
  EXPECT_EQ(laser->mSettings.range, 12.0f);
  EXPECT_EQ(laser->mSettings.damage, 20.0f);
  EXPECT_EQ(laser->mSettings.decal, H("box"));
  EXPECT_EQ(laser->mSettings.decalSpacing, 0.3f);
  EXPECT_EQ(laser->mSettings.glow, H("ground"));
  EXPECT_EQ(laser->mSettings.glowMax, 0.6f);
  EXPECT_EQ(laser->mSettings.attackType, ATTACK_LASER);
  EXPECT_EQ(laser->GetFlags(), LaserComponent::FLAG_ON) << "on at start";

  auto* launcher = Weapon<FireAndForgetComponent>("rocket_launcher");
  ASSERT_NE(launcher, nullptr);
  EXPECT_EQ(launcher->mSettings.triggerMsg, H("fire_rocket"));
  EXPECT_EQ(launcher->mSettings.romInstance, H("rocket_a"));
  EXPECT_EQ(launcher->mSettings.launchMsg, H("rocket_arm"));

  auto* flames = Weapon<ParticleAttackComponent>("flame_thrower");
  ASSERT_NE(flames, nullptr);
  EXPECT_EQ(flames->GetNumSlots(), 5);
  ASSERT_NE(flames->GetParticleContainer(), nullptr);
  auto* fx = static_cast<ParamParticlesComponent*>(
      flames->GetParticleContainer()->GetComponentByType(ParamParticlesComponent::TYPE));
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->GetLifetime(), 1.0f);
  for (int i = 0; i < 5; i++) {
    ASSERT_NE(flames->GetSlot(i).phantom, nullptr) << i;
    EXPECT_FLOAT_EQ(flames->GetSlot(i).radius, 0.3f + 0.1f * (float)i) << "growing along the stream";
  }
  flames->GetParent()->SendMsg((int)H("flame_on"), 0);
  EXPECT_NE(flames->GetSlot(0).phantom->GetPhantom(), nullptr) << "the blobs burn once started";
  EXPECT_TRUE(fx->IsOn());
  Frames(30);
  int alive = 0;
  for (int i = 0; i < 5; i++) alive += flames->GetSlot(i).alive;
  EXPECT_GT(alive, 0);
}

TEST_F(LaserDiscTest, TheLaserGunScorchesTheLevelWall) {
  PlaceShape("laser_wall_a");
  if (HasFatalFailure()) return;
  auto* laser = Weapon<LaserComponent>("laser_gun", At(12, 1, 40));
  ASSERT_NE(laser, nullptr);
  Frame();
  ASSERT_TRUE(laser->GetFlags() & LaserComponent::FLAG_HIT);
  EXPECT_NEAR(laser->GetLength(), 5.75f, 0.05f) << "the wall's face at z = 45.75";
  EXPECT_NEAR(laser->GetHitNormal().z, -1.0f, 1e-3f);
  EXPECT_EQ(Decals(H("box")), 1u);
  const V_t along{12.5f, 1, 40};
  laser->GetParent()->SetPos(&along);
  Frame();
  EXPECT_EQ(Decals(H("box")), 2u) << "moved 0.5, more than the spacing of 0.3";
  const V_t past{30, 1, 40};
  laser->GetParent()->SetPos(&past);
  Frame();
  EXPECT_FALSE(laser->GetFlags() & LaserComponent::FLAG_HIT);
  EXPECT_EQ(laser->GetLength(), 12.0f);
}

TEST_F(LaserDiscTest, TheRocketLauncherLaunchesThePlacedRocketArmed) {
  RomInstanceStr* rocket = Load<RomInstanceStr>("rocket_a");
  ASSERT_TRUE(rocket && rocket->RomInstance());
  auto* launcher = Weapon<FireAndForgetComponent>("rocket_launcher", At(5, 2, 5));
  ASSERT_NE(launcher, nullptr);
  int owner = 0;
  launcher->SetOwner(&owner, 0);
  Frame();
  launcher->GetParent()->SendMsg((int)H("fire_rocket"), 0);
  ComponentContainer* launched = nullptr;
  for (ComponentContainer* c = ComponentContainerMgr::GetHead(); c; c = c->mpNext)
    if (c->GetName() == (int)H("rocket_a")) launched = c;
  ASSERT_NE(launched, nullptr);
  EXPECT_EQ(launched->GetPos()->x, 5.0f);
  EXPECT_EQ(launched->GetPos()->y, 2.0f);
  auto* blast = static_cast<AttackPhantomComponent*>(launched->GetComponentByType(AttackPhantomComponent::TYPE));
  ASSERT_NE(blast, nullptr);
  EXPECT_NE(blast->GetPhantom(), nullptr) << "armed by the launch message";
  EXPECT_EQ(blast->GetOwner(), &owner);
}

}  // namespace
