// The sample disc's weapons through the real loaders: the laser gun, rocket
// launcher and flame thrower read their settings from the baked archetypes;
// the laser gun, cast through the person manager's ray list, scorches the
// level's wall with spaced decals; the rocket launcher launches the rocket
// placed in the sample city, armed, and as a person's weapon its rocket
// hits as that person; the flame thrower's burning slots ride its live
// particle stream while it fires, where it is carried, and after a stop.

#include <cstring>
#include <string>

#include "character/attackphantomcomponent.h"
#include "character/attackphantoms.h"
#include "character/fireandforgetcomponent.h"
#include "character/lasercomponent.h"
#include "character/particleattackcomponent.h"
#include "character/personsimmgr.h"
#include "components/havokphysics.h"
#include "components/paramparticlescomponent.h"
#include "core/rominstance.h"
#include "game/componentlinks.h"
#include "gfx/decalmgr.h"
#include "tests/character/person_stream_fixture.h"
#include "tests/tools/baked_disc.h"

namespace {

using namespace persontest;

// A shooter whose attacks hurt the "neutral" faction, a neutral target and
// a bystander of the shooter's own side.
const char kShooterDescs[] = R"(<descriptors>
<person name="shooter">
  <Properties archetype="personbody"/>
  <triggers group="enemies"/>
  <melee affectedgroup="neutral"/>
</person>
<person name="mark">
  <Properties archetype="personbody"/>
</person>
<person name="comrade">
  <Properties archetype="personbody"/>
  <triggers group="enemies"/>
</person>
</descriptors>)";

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
  ComponentContainer* owner = Weapon<FireAndForgetComponent>("rocket_launcher")->GetParent();  // any container
  launcher->SetOwner(owner, 0);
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
  EXPECT_EQ(blast->GetOwner(), owner);
}

// The launcher as a person's weapon: SetWeaponOwner hands the person to the
// launcher, the launch hands it to the rocket's phantom, and the rocket's
// hit is the person's: it hurts who the person's attacks affect, once, and
// spares the person's own side standing in the same blast.
TEST_F(LaserDiscTest, APersonsRocketNamesThePersonAndHitsAsThePerson) {
  DescMgr::AddXML(kShooterDescs, (int)strlen(kShooterDescs), 1);
  RomInstanceStr* rocket = Load<RomInstanceStr>("rocket_a");
  ASSERT_TRUE(rocket && rocket->RomInstance());
  PersonSim* shooter = NewPerson(Options{.desc = "shooter", .pos = {5, 0, 9}, .physical = 1});
  PersonSim* mark = NewPerson(Options{.desc = "mark", .pos = {5, 0, 5}, .physical = 1});
  PersonSim* comrade = NewPerson(Options{.desc = "comrade", .pos = {5.2f, 0, 5}, .physical = 1});
  ASSERT_TRUE(shooter && mark && comrade);
  for (PersonSim* p : {mark, comrade}) p->mfHealth = p->mfMaxHealth = 100;  // outlives the blast
  auto* launcher = Weapon<FireAndForgetComponent>("rocket_launcher", At(5, 1, 5));
  ASSERT_NE(launcher, nullptr);
  shooter->SetWeaponOwner(launcher->GetParent());
  Frame();
  const float markHealth = mark->GetHealth(), comradeHealth = comrade->GetHealth();
  launcher->GetParent()->SendMsg((int)H("fire_rocket"), 0);
  ComponentContainer* launched = nullptr;
  for (ComponentContainer* c = ComponentContainerMgr::GetHead(); c; c = c->mpNext)
    if (c->GetName() == (int)H("rocket_a")) launched = c;
  ASSERT_NE(launched, nullptr);
  auto* blast = static_cast<AttackPhantomComponent*>(launched->GetComponentByType(AttackPhantomComponent::TYPE));
  ASSERT_TRUE(blast && blast->GetPhantom());
  EXPECT_EQ(blast->GetOwner(), shooter);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(blast->GetPhantom(), HAVOK_PROP_PERSON), shooter)
      << "the phantom names the person";
  for (int i = 0; i < 3; i++) {
    Step(mark);
    comrade->Update(1.0f / 60.0f);
  }
  EXPECT_FLOAT_EQ(markHealth - mark->GetHealth(), 15.0f) << "the rocket's damage, once";
  EXPECT_EQ(comrade->GetHealth(), comradeHealth) << "not a faction the shooter's attacks affect";
  EXPECT_EQ(AttackPhantomComponent::mAttackPhantomListener.mnHitResult, PersonSim::AR_TAKEN);
}

// The slots over the real particle stream, read each frame: alive slots sit
// at their attack containers and run outward along the nozzle's z axis.
TEST_F(LaserDiscTest, TheFlameThrowersSlotsFollowItsStreamWhileFiringAndAfterAStop) {
  auto* flames = Weapon<ParticleAttackComponent>("flame_thrower", At(5, 1, 5));
  ASSERT_NE(flames, nullptr);
  ASSERT_EQ(flames->GetNumSlots(), 5);
  ComponentContainer* nozzle = flames->GetParent();
  // Alive slots, checked against the stream from the nozzle's place x: each
  // at its container, ahead of the nozzle, and further out than the last.
  auto alive = [&](float x) {
    int n = 0;
    float last = -1;
    for (int i = 0; i < 5; i++) {
      const ParticleAttackSlot& s = flames->GetSlot(i);
      const V_t* at = s.container->GetPos();
      if (!s.alive) {
        EXPECT_EQ(at->y, ParticleAttackComponent::PARK_Y) << "a dead slot is parked";
        continue;
      }
      n++;
      EXPECT_EQ(at->x, s.position.x) << i;
      EXPECT_EQ(at->z, s.position.z) << i;
      EXPECT_NEAR(s.position.x, x, 0.5f) << i << ": on the stream";
      EXPECT_GT(s.position.z, last) << i << ": further along than the slot before";
      last = s.position.z;
    }
    return n;
  };
  nozzle->SendMsg((int)H("flame_on"), 0);
  Frames(60);
  EXPECT_EQ(alive(5), 5) << "a full stream, every slot burning";
  EXPECT_GT(flames->GetSlot(4).position.z, 7.0f) << "the far slot reaches out along the stream";

  // Carried 10 along x while firing: a lifetime later the stream is there.
  const V_t moved{15, 1, 5};
  nozzle->SetPos(&moved);
  Frames(70);
  EXPECT_EQ(alive(15), 5);

  // Stopped: the oldest particles fly on and burn, one slot fewer, until
  // the last of them dies.
  nozzle->SendMsg((int)H("flame_off"), 0);
  Frame();
  EXPECT_FALSE(flames->GetSlot(0).alive);
  EXPECT_GE(alive(15), 1);
  const float far = flames->GetSlot(4).position.z;
  Frames(20);
  ASSERT_TRUE(flames->GetSlot(4).alive);
  EXPECT_GT(flames->GetSlot(4).position.z, far) << "the slots ride the dying stream outward";
  Frames(60);
  EXPECT_EQ(alive(15), 0) << "the stream died out";
}

}  // namespace
