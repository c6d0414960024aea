// Seeker fumes and persons: a person's lock count follows the fumes that
// lock onto its volume, and a touched person is hit at most once per
// "damagetime" (of one life: a person made again in its slot is new), never
// by an exploded fume, never when it owns the fume, and never as a player
// while the fume is reflected; a target person that goes is let go at once.

#include "components/componentcontainermgr.h"
#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "gameplay/seekerfume.h"
#include "tests/character/person_fixture.h"

namespace persontest {
namespace {

class SeekerFumePersonTest : public PersonTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    SeekerFumeMgr::Create();
    SeekerFumeDesc_Defaults(&mDesc);
    mDesc.lifetime = 100.0f;
    mDesc.lockOnRange = 100.0f;
    mDesc.damageTime = 0.5f;
    mDesc.damage = 2.0f;
  }
  void TearDown() override {
    SeekerFumeMgr::Destroy();
    PersonTest::TearDown();
  }
  SeekerFume* Launch(V_t at, void* owner = nullptr, int ownerIsPerson = 0) {
    const V_t dir{0, 0, 1};
    const Mtx_t m = At(at.x, at.y, at.z);
    return new SeekerFume(&m, &dir, &mDesc, owner, 1.0f, ownerIsPerson);
  }
  SeekerFumeDesc mDesc;
};

TEST_F(SeekerFumePersonTest, TheLockCountFollowsTheFumesTarget) {
  PersonSim* p = NewPerson();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->mpContainer, nullptr);
  auto* trigger = static_cast<TriggerComponent*>(p->mpContainer->GetComponentByType(TriggerComponent::TYPE));
  ASSERT_NE(trigger, nullptr);
  trigger->AddCollisionFilter(FUME_TRIGGER_HEAT);  // the person gives off heat
  trigger->CommitCollisionFilter();
  mDesc.targetFaction = trigger->GetActiveFilter() & TRIGGER_GROUP_MASK;
  AddArchetype("turret", {P("p", ProbeComponent::TYPE, kNoSettings)});
  const Mtx_t behind = At(0, 0, -5);  // facing +z, toward the person
  ComponentContainer* owner = ComponentContainerMgr::CreateContainer(&behind, (int)H("turret"), 0, 0, 0, nullptr);
  owner->UpdateCompMtx();
  const int start = p->mnSeekerFumes;

  SeekerFume* f = Launch(V_t{0, 0, -3}, owner);
  f->Update(1.0f / 60.0f);
  ASSERT_NE(f->mpTarget, nullptr);
  EXPECT_EQ(f->mpTarget, trigger);
  EXPECT_EQ(p->mnSeekerFumes, start + 1);
  f->ReleaseTarget();
  EXPECT_EQ(p->mnSeekerFumes, start);
  f->ReleaseTarget();
  EXPECT_EQ(p->mnSeekerFumes, start) << "never below its start";
  f->Update(1.0f / 60.0f);
  EXPECT_EQ(p->mnSeekerFumes, start + 1) << "the re-search locks on again";
  trigger->TurnOff();  // the volume leaves: exit
  EXPECT_EQ(f->mpTarget, nullptr);
  EXPECT_EQ(p->mnSeekerFumes, start);
  trigger->TurnOn();
  f->Update(1.0f / 60.0f);
  EXPECT_EQ(p->mnSeekerFumes, start + 1);
  SeekerFumeMgr::Flush();
  EXPECT_EQ(p->mnSeekerFumes, start) << "a deleted fume lets go";
}

// A target person that goes inside the fume's volume (returned to its
// pool, or returned and made again in the same slot): its volume goes with
// its container and reports the exit, so the fume lets go at once and never
// counts against the person in the slot now.
TEST_F(SeekerFumePersonTest, ATargetPersonThatGoesIsLetGoAtOnce) {
  AddArchetype("turret", {P("p", ProbeComponent::TYPE, kNoSettings)});
  const Mtx_t behind = At(0, 0, -5);  // facing +z, toward the person
  ComponentContainer* owner = ComponentContainerMgr::CreateContainer(&behind, (int)H("turret"), 0, 0, 0, nullptr);
  ASSERT_NE(owner, nullptr);
  owner->UpdateCompMtx();
  for (bool remade : {false, true}) {
    SCOPED_TRACE(remade);
    PersonSim* p = NewPerson();
    ASSERT_TRUE(p && p->mpContainer);
    auto* trigger = static_cast<TriggerComponent*>(p->mpContainer->GetComponentByType(TriggerComponent::TYPE));
    ASSERT_NE(trigger, nullptr);
    trigger->AddCollisionFilter(FUME_TRIGGER_HEAT);
    trigger->CommitCollisionFilter();
    mDesc.targetFaction = trigger->GetActiveFilter() & TRIGGER_GROUP_MASK;
    SeekerFume* f = Launch(V_t{0, 0, -3}, owner);
    f->Update(1.0f / 60.0f);
    ASSERT_EQ(f->mpTarget, trigger);
    p->Destroy();
    EXPECT_EQ(f->mpTarget, nullptr);
    if (remade) CreateAgain(p, Options{});
    for (int i = 0; i < 30; i++) {
      SeekerFumeMgr::Update(1.0f / 60.0f);
      Frame();
    }
    EXPECT_EQ(f->mpTarget, nullptr) << "the new volume gives off no heat";
    if (remade) {
      EXPECT_EQ(p->mnSeekerFumes, 0);
    }
    SeekerFumeMgr::Flush();
  }
  owner->Release();
}

TEST_F(SeekerFumePersonTest, APersonIsHitOncePerDamageTime) {
  PersonSim* p = NewPerson();
  ASSERT_NE(p, nullptr);
  const float full = p->GetHealth();
  SeekerFume* f = Launch(V_t{0, 0, 5});
  EXPECT_EQ(f->HitPerson(p, 1), 0);
  const float once = p->GetHealth();
  EXPECT_LT(once, full);
  EXPECT_EQ(f->HitPerson(p, 1), 0);
  EXPECT_EQ(p->GetHealth(), once) << "one hit for two touches";
  f->Update(0.5f);  // the record runs out
  EXPECT_EQ(f->HitPerson(p, 1), 0);
  EXPECT_LT(p->GetHealth(), once);

  struct Case {
    const char* name;
    u32 flags;
    int player;
    bool owner;
    int result;
  } cases[] = {
      {"exploded", SeekerFume::F_EXPLODED, 0, false, 0},
      {"reflected, a player", SeekerFume::F_REFLECTED, 1, false, 1},
      {"the owner", 0, 0, true, 1},
  };
  for (const Case& k : cases) {
    PersonSim* q = NewPerson();
    ASSERT_NE(q, nullptr);
    q->mnPlayer = (s8)k.player;
    SeekerFume* g = Launch(V_t{0, 0, 5}, k.owner ? q : nullptr, k.owner);
    g->mFlags |= k.flags;
    const float before = q->GetHealth();
    EXPECT_EQ(g->HitPerson(q, 1), k.result) << k.name;
    EXPECT_EQ(q->GetHealth(), before) << k.name << ": no hit";
    q->mnPlayer = 0;
  }

  // The record is of one life: the person made again in its slot is hit at once.
  SeekerFume* h = Launch(V_t{0, 0, 5});
  PersonSim* r = NewPerson();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(h->HitPerson(r, 1), 0);
  r->Destroy();
  CreateAgain(r, Options{});
  const float fresh = r->GetHealth();
  EXPECT_EQ(h->HitPerson(r, 1), 0);
  EXPECT_LT(r->GetHealth(), fresh);
}

}  // namespace
}  // namespace persontest
