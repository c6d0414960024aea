// Carried containers: attached objects, the person's mark on their bodies and
// their object locks, the accessories update of persons outside the world,
// breath puffs, beaming, and switching rendering off.

#include <cmath>

#include "components/havokphysics.h"
#include "components/physicalcomponent.h"
#include "core/brixvect.h"
#include "gameplay/objectlockcomponent.h"
#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

class ContainerTest : public PersonTest {
 protected:
  void SetUp() override {
    ObjectLockComponentFactoryForceLink();
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    ObjectLockSettings lock{};
    lock.isActive = 1;  // locked by message from the state reset on
    AddArchetype("locked", {P("lock", ObjectLockComponent::TYPE, lock)}, false);
    AddArchetype("two", {P("a", CountComponent::TYPE, kNoSettings), P("b", CountComponent::TYPE, kNoSettings)}, false);
    AddArchetype("empty", {}, false);
  }
  // Attaches a new container of the archetype at the marker (the person holds its lock).
  ComponentContainer* Attach(PersonSim* p, const char* archetype, int marker, int id) {
    ComponentContainer* c = Make(archetype);
    if (!c) return nullptr;
    c->SetFlags(CCF_DELETEWHENUNLOCKED);
    p->maAttached[p->mnAttached++] = PersonSim::Attached{c, id, marker, 0};
    return c;
  }
};

TEST_F(ContainerTest, DeadObjectLocksDropTheirObjects) {
  PersonSim* p = NewPerson();
  ComponentContainer* locked = Attach(p, "locked", PERSON_MARKER_SELF, 1);
  ComponentContainer* plain = Attach(p, "empty", PERSON_MARKER_SELF, 2);
  ASSERT_TRUE(locked && plain);
  p->mvPos = V_t{3, 0, 0};
  Step(p);
  EXPECT_EQ(p->mnAttached, 2);
  EXPECT_EQ(locked->GetPos()->x, 3.0f) << "placed at the visual matrix";
  EXPECT_EQ(p->maAttachedOwnerSet[1], 1) << "no physical component: nothing to mark";
  auto* lock = static_cast<ObjectLockComponent*>(locked->GetComponentByType(ObjectLockComponent::TYPE));
  ASSERT_NE(lock, nullptr);
  locked->PersistenceReset();
  Step(p);
  EXPECT_EQ(p->mnAttached, 2) << "a held lock keeps the object";
  lock->ForceUnlock();
  Step(p);
  ASSERT_EQ(p->mnAttached, 1);
  EXPECT_EQ(p->maAttached[0].container, plain) << "only the object with a dead lock goes";
}

// An attached object's bodies carry the person's mark (the hit listener
// credits their hits to it) only while the person carries the object: once
// it is removed, or the person goes, the mark is off.
TEST_F(ContainerTest, ADetachedObjectsBodiesAreNoLongerThePersons) {
  Provide(H("shield.ics"), BoxBlob(0.2f, 0.2f, 0.2f));
  PhysicalSettings ph{1, 0, 0, H("shield.ics"), H("layer_dynamic")};
  AddArchetype("shield", {P("ph", (u32)PhysicalComponent::TYPE, ph)}, false);
  for (bool personGoes : {false, true}) {
    SCOPED_TRACE(personGoes);
    PersonSim* p = NewPerson();
    ASSERT_NE(p, nullptr);
    ComponentContainer* shield = Make("shield");  // the person takes this lock; the shield outlives it
    ASSERT_NE(shield, nullptr);
    p->maAttached[p->mnAttached++] = PersonSim::Attached{shield, 1, PERSON_MARKER_SELF, 0};
    Step(p);  // the body enters the world
    Step(p);  // and is marked
    auto* physical = static_cast<PhysicalBaseComponent*>(shield->GetComponentByType(PhysicalComponent::TYPE));
    hkpRigidBody* body = physical ? physical->GetRigidBody() : nullptr;
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(HavokPhysics::GetObjectProperty(body, HAVOK_PROP_PERSON), p);
    if (personGoes) {
      p->Destroy();
    } else {
      p->RemoveAttachedObject(0, 0);
    }
    EXPECT_EQ(p->mnAttached, 0);
    EXPECT_EQ(HavokPhysics::GetObjectProperty(body, HAVOK_PROP_PERSON), nullptr);
  }
}

TEST_F(ContainerTest, AccessoriesUpdateChildrenOncePerParentComponent) {
  PersonSim* p = NewPerson();
  ComponentContainer* two = Attach(p, "two", PERSON_MARKER_SELF, 1);
  ComponentContainer* empty = Attach(p, "empty", PERSON_MARKER_SELF, 2);
  ASSERT_TRUE(two && empty);
  ASSERT_NE(Make("quietfx", kIdentity, 0, two), nullptr);
  ASSERT_NE(Make("quietfx", kIdentity, 0, empty), nullptr);
  gCountUpdates = 0;
  p->UpdateAccessories(0.1f);
  EXPECT_EQ(gCountUpdates, 2 + 2) << "two components, then the child twice; the empty parent's child never";
  EXPECT_TRUE(two->GetFlags() & CCF_COMPMTXVALID);
}

TEST_F(ContainerTest, BreathPuffsOnlyInIdle) {
  PersonSim* p = NewPerson();
  p->SetBreathParticles((int)H("bodyfx"));
  ASSERT_NE(p->mpBreathContainer, nullptr);
  ASSERT_EQ(gProbeMessages.size(), 1u);
  EXPECT_EQ(gProbeMessages[0], PERSON_MSG_STOP);
  p->mnMode = PM_RUN;
  Step(p, 2.5f);
  EXPECT_EQ(gProbeMessages.size(), 1u) << "moving persons keep the container quiet";
  p->mnMode = PM_IDLE;
  Step(p, 0.1f);
  ASSERT_EQ(gProbeMessages.size(), 2u);
  EXPECT_EQ(gProbeMessages[1], PERSON_MSG_START);
  EXPECT_EQ(p->mbBreathPlaying, 1);
  p->SetDontRender(1);
  Step(p, 0.1f);
  EXPECT_EQ(gProbeMessages.back(), PERSON_MSG_STOP);
  EXPECT_EQ(p->mbBreathPlaying, 0);
  p->SetBreathParticles(0);
  EXPECT_EQ(p->mpBreathContainer, nullptr);
}

TEST_F(ContainerTest, BeamMovesEverythingAtOnce) {
  PersonSim* p = NewPerson(Options{.keyframed = 1});
  ComponentContainer* w = Make("quietfx");
  w->SetFlags(CCF_DELETEWHENUNLOCKED);
  p->SetWeapon(WEAPON_HEAD, w, 0);
  p->SwitchMode(PM_RUN);
  V_t to{5, 1, -2};
  EXPECT_EQ(p->Beam(&to, 1.0f, 1), 1);
  EXPECT_EQ(p->mvPos.x, 5.0f);
  EXPECT_EQ(p->mfAngle, 1.0f);
  EXPECT_EQ(p->mfGroundY, 1.0f);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_NEAR(p->mpContainer->GetCompPos()->y, 1.4f, 1e-5f) << "its world placement, at once";
  EXPECT_EQ(w->GetCompPos()->x, 5.0f);
  V_t body = V_HavokV(p->mpKeyframedBody->getPosition());
  EXPECT_NEAR(body.y, 1.4f, 1e-5f);
  auto* t = static_cast<TriggerComponent*>(p->mpContainer->GetComponentByType(TriggerComponent::TYPE));
  EXPECT_TRUE(t->IsOn()) << "switched off for the move and on again";
}

TEST_F(ContainerTest, DontRenderSwitchesTheRightHandAndAttachedObjects) {
  PersonSim* p = NewPerson();
  ComponentContainer* w = Make("quietfx");
  w->SetFlags(CCF_DELETEWHENUNLOCKED | CCF_RENDERING);
  p->SetWeapon(WEAPON_RIGHTHAND, w, 0);
  ComponentContainer* a = Attach(p, "empty", PERSON_MARKER_SELF, 1);
  a->SetFlags(CCF_RENDERING);
  p->SetDontRender(1);
  EXPECT_EQ(p->GetDontRenderFlag(), 1);
  EXPECT_FALSE(w->GetFlags() & CCF_RENDERING);
  EXPECT_FALSE(a->GetFlags() & CCF_RENDERING);
  p->SetDontRender(0);
  EXPECT_TRUE(a->GetFlags() & CCF_RENDERING);
}

// The person container's trigger names the person and its heat component
// takes "heatfactor". A container the person lets go names no owner, though
// another lock keeps it alive.
TEST_F(ContainerTest, PersonContainerOwnerAndHeat) {
  TriggerSettings t{};
  t.onAtStart = 1;
  t.range = 0.5f;
  AddArchetype("hotbody", {P("t", TriggerComponent::TYPE, t), P("h", HeatComponent::TYPE, kNoSettings)}, false);
  AddArchetype("bare", {P("count", CountComponent::TYPE, kNoSettings)}, false);
  auto trigger = [](ComponentContainer* c) {
    return static_cast<TriggerComponent*>(c->GetComponentByType(TriggerComponent::TYPE));
  };
  PersonSim* p = NewPerson(Options{.desc = "hot"});
  ComponentContainer* hot = p->mpContainer;
  ASSERT_NE(hot, nullptr);
  EXPECT_EQ(trigger(hot)->GetOwner(), p);
  EXPECT_EQ(static_cast<HeatComponent*>(hot->GetComponentByType(HeatComponent::TYPE))->mfHeat, 2.5f);

  hot->AddLock();
  p->ChangeDesc(Desc("hero"));
  EXPECT_EQ(trigger(hot)->GetOwner(), nullptr) << "the released container";
  ComponentContainer* plain = p->mpContainer;
  ASSERT_TRUE(plain && plain != hot);
  EXPECT_EQ(trigger(plain)->GetOwner(), p);
  EXPECT_EQ(plain->GetComponentByType(HeatComponent::TYPE), nullptr);
  hot->Release();

  plain->AddLock();
  p->Destroy();
  EXPECT_EQ(trigger(plain)->GetOwner(), nullptr);
  plain->Release();

  // Without a trigger or a heat component both steps are skipped.
  PersonSim* q = NewPerson(Options{.desc = "bare"});
  ASSERT_NE(q->mpContainer, nullptr);
  EXPECT_EQ(q->mpMaterialProperties, nullptr);
  EXPECT_EQ(trigger(q->mpContainer), nullptr);
  Step(q);
  q->Destroy();
}

}  // namespace
