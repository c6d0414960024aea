// End to end on the sample disc: the disc's laser gun, owned by one walker
// and cast through the person manager's ray list against the walkers' big
// capsules, passes through its owner (from inside its body, or held in its
// right hand) and burns a second walker for "damage" per second of contact.

#include <cmath>

#include "character/lasercomponent.h"
#include "character/personsimmgr.h"
#include "core/rominstance.h"
#include "game/componentlinks.h"
#include "gfx/decalmgr.h"
#include "tests/character/person_walker_fixture.h"

namespace {

using namespace persontest;

const char kTargetDescs[] = R"(<descriptors>
<person name="target">
  <Properties archetype="personbody"/>
  <object proxylength="1.2" proxyradius="0.4"/>
</person>
</descriptors>)";

class LaserWalkerTest : public PersonWalkerTest {
 protected:
  void SetUp() override {
    Game_LinkComponentFactories();
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kTargetDescs, (int)strlen(kTargetDescs), 1);
    const std::vector<u8> archetypes = Test_ReadFile(BakedDisc() + "/global/scripts/archetyp.at");
    ASSERT_FALSE(archetypes.empty());
    ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(archetypes.data()), (int)archetypes.size()));
    OpenWalker();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PersonSimMgr::Create());
    ASSERT_NE(DecalMgr::Create(), nullptr);
  }
  void TearDown() override {
    if (mLaser) mLaser->Release();
    // The pool's own persons back in their slots before it goes.
    for (int i = 0; i < mInPool; i++) {
      PersonSimMgr::Slot& s = PersonSimMgr::mpMgr->mapPools[0][i];
      s.person = mSaved[i];
      s.inUse = 0;
    }
    PersonSimMgr::Destroy();
    DecalMgr::Destroy();
    DropPersons();
    CloseWalker();
    PersonStreamTest::TearDown();
  }
  // A loaded walker standing at (0, 0, z), in the first pool.
  PersonSim* Walker(float z, float x = 0) {
    const auto* model = static_cast<const CharacterDesc*>(DescMgr::FindID((int)H("walker"), (int)CHARACTER_DESC_TYPE));
    PersonSim* p = new (std::nothrow) PersonSim;
    if (!model || !p) return nullptr;
    mPersons.push_back(p);
    const V_t at{x, 0, z};
    p->Create(&at, 0.0f, Desc("target"), model, 7, 0, 1, 0, 0, 0, 0, nullptr, nullptr, 0);
    p->SetFlag(HI_RAIL);  // held where it stands: there is no floor
    for (int i = 0; i < 5; i++) {
      p->Loaded();
      Step(p);
    }
    PersonSimMgr::Slot& s = PersonSimMgr::mpMgr->mapPools[0][mInPool];
    mSaved[mInPool++] = s.person;
    s.person = p;
    s.inUse = 1;
    return p;
  }

  ComponentContainer* mLaser = nullptr;
  PersonSim* mSaved[4] = {};
  int mInPool = 0;
};

TEST_F(LaserWalkerTest, TheDiscLaserBurnsASecondWalkerAtItsDamagePerSecond) {
  PersonSim* owner = Walker(0);
  PersonSim* target = Walker(4);
  PersonSim* twin = Walker(-20);  // out of the beam: the measure of one hit
  ASSERT_TRUE(owner && target && twin);
  ASSERT_TRUE(owner->GetCharacter()->IsLoaded());
  V_t body;
  target->GetBodyPosition(&body);
  mLaser = Make("laser_gun", At(0, body.y, -0.3f));  // inside the owner's body
  ASSERT_NE(mLaser, nullptr);
  auto* laser = static_cast<LaserComponent*>(mLaser->GetComponentByType(LaserComponent::TYPE));
  laser->SetPersonOwner(owner);

  const float dt = 1.0f / 60.0f;
  const float health = target->GetHealth(), ownerHealth = owner->GetHealth();
  Frame(dt);
  ASSERT_TRUE(laser->GetFlags() & LaserComponent::FLAG_HIT_PERSON) << "the beam passes through its owner";
  EXPECT_EQ(laser->GetLastHitPerson(), target);
  EXPECT_NEAR(laser->GetLength(), 3.9f, 1e-4f) << "cut at the target's capsule (radius 0.4)";
  const float first = health - target->GetHealth();
  EXPECT_GT(first, 0.0f);
  const V_t dir{0, 0, 1};
  const float twinHealth = twin->GetHealth();
  twin->HitByAttack(&dir, 20.0f * dt, nullptr, (int)ATTACK_LASER, 44, 0);
  EXPECT_FLOAT_EQ(first, twinHealth - twin->GetHealth()) << "\"damage\" 20 a second, for one frame";
  for (int i = 0; i < 29; i++) Frame(dt);
  EXPECT_NEAR(health - target->GetHealth(), 30 * first, 1e-4f) << "the same each frame of contact";
  EXPECT_EQ(owner->GetHealth(), ownerHealth);
}

// The laser in the owner's right hand, as a person's weapon: the person
// hands it its ownership and carries it at the hand's marker.
TEST_F(LaserWalkerTest, ALaserHeldAtTheHandBurnsTheWalkerInFrontAndNeverItsHolder) {
  PersonSim* owner = Walker(0);
  ASSERT_TRUE(owner && owner->GetCharacter()->IsLoaded());
  mLaser = Make("laser_gun", At(0, -50, 0));
  ASSERT_NE(mLaser, nullptr);
  owner->SetWeapon(WEAPON_RIGHTHAND, mLaser, 1);  // the person's own lock
  ASSERT_EQ(owner->mapWeapons[WEAPON_RIGHTHAND], mLaser);
  auto* laser = static_cast<LaserComponent*>(mLaser->GetComponentByType(LaserComponent::TYPE));
  EXPECT_EQ(laser->GetPersonOwner(), owner) << "owned through SetWeaponOwner";
  const float dt = 1.0f / 60.0f;
  Step(owner, dt);  // the person's update carries the weapon to the hand
  const Mtx_t* m = laser->GetMatrix();
  const V_t hand{m->m[3][0], m->m[3][1], m->m[3][2]}, aim{m->m[2][0], m->m[2][1], m->m[2][2]};
  EXPECT_GT(hand.y, 1.0f) << "at the hand, not where it was made";
  V_t pos;
  owner->GetBodyPosition(&pos);
  const float reach = std::hypot(hand.x - pos.x, hand.z - pos.z);
  EXPECT_LT(reach, 0.6f) << "beside the owner's body";

  // A second walker 4 ahead of the hand along the beam.
  PersonSim* target = Walker(hand.z + 4 * aim.z, hand.x + 4 * aim.x);
  ASSERT_NE(target, nullptr);
  target->mfHealth = target->mfMaxHealth = 100;  // outlives half a second of the beam
  const float health = target->GetHealth(), ownerHealth = owner->GetHealth();
  for (int i = 0; i < 30; i++) Frame(dt);  // the owner held still where it placed the weapon
  EXPECT_EQ(laser->GetLastHitPerson(), target);
  EXPECT_NEAR(health - target->GetHealth(), 30 * 20.0f * dt, 1e-4f) << "\"damage\" 20 a second for half a second";
  EXPECT_EQ(owner->GetHealth(), ownerHealth) << "never hit by its own beam";
  owner->SetWeapon(WEAPON_RIGHTHAND, nullptr, 0);
}

}  // namespace
