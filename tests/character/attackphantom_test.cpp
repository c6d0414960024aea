// Attack attributes and attack phantoms on the physics host: attribute lists
// into tables (clamped to four), the attack-type bits, the phantom's life
// (messages, active at start, removal at the next update), its shapes, the
// overlap events (enter, overlap, exit; the attacker's own bodies never
// reported), the hit message, owners, and the damage of one hit with and
// without a shock wave.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "character/attackphantomcomponent.h"
#include "character/attackphantoms.h"
#include "components/componentcontainermgr.h"
#include "components/havokphysics.h"
#include "gameplay/attacklistenercomponent.h"
#include "gameplay/meshshockwavecomponent.h"
#include "tests/components/phys_fixture.h"

namespace {

using namespace phystest;

// A mesh shock wave that runs from its start radius and stays there (speed
// 0): the test moves its live radius by hand.
MeshShockwaveSettings Wave(float start, float inner, float end, float height) {
  MeshShockwaveSettings w{};
  w.isActive = 1;
  w.startRadius = start;
  w.innerRadius = inner;
  w.endRadius = end;
  w.height = height;
  return w;
}

// Attribute lists as archetype data holds them: big-endian {hash, value}
// records after the count (static: settings keep 32-bit addresses).
alignas(4) u8 gListTwo[4 + 2 * 8];
alignas(4) u8 gListSix[4 + 6 * 8];
const ComponentListHeader* List(u8* at, int n) {
  WriteBE32(at, (u32)n);
  for (int i = 0; i < n; i++) {
    WriteBE32(at + 4 + 8 * i, 0x100u + (u32)i);
    WriteBEF32(at + 8 + 8 * i, 0.5f * (float)(i + 1));
  }
  return reinterpret_cast<const ComponentListHeader*>(at);
}

struct Event {
  char kind;  // 'e'nter, 'o'verlap, 'x'exit
  const hkpCollidable* other;
};
class Recorder : public PhantomCollisionListener {
 public:
  void collisionEnterCallback(const PhantomCollisionEvent& e) override { events.push_back({'e', e.mpOther}); }
  void collisionOverlapCallback(const PhantomCollisionEvent& e) override { events.push_back({'o', e.mpOther}); }
  void collisionExitCallback(const PhantomCollisionEvent& e) override { events.push_back({'x', e.mpOther}); }
  std::string Kinds() {
    std::string s;
    for (const Event& e : events) s += e.kind;
    events.clear();
    return s;
  }
  std::vector<Event> events;
};

constexpr u32 kLayerDynamic = 5;

class AttackPhantomTest : public PhysTest {
 protected:
  void SetUp() override {
    MeshShockwaveComponentFactoryForceLink();
    PhysTest::SetUp();
  }

  static AttackPhantomSettings Phantom(float radius = 1.0f) {
    AttackPhantomSettings s{};
    s.activateMsg = H("on");
    s.deactivateMsg = H("off");
    s.radius = radius;
    s.damage = 10.0f;
    s.attackType = H("attack_melee");
    s.collisionLayer = H("layer_phantom");
    return s;
  }
  static AttackPhantomComponent* PhantomOf(ComponentContainer* c) {
    return static_cast<AttackPhantomComponent*>(c->GetComponentByType(AttackPhantomComponent::TYPE));
  }
  static ComponentContainer* MakePhantom(const AttackPhantomSettings& s, bool probe = false) {
    if (probe) {
      AddArchetype("attacker", {P("a", AttackPhantomComponent::TYPE, s), P("p", ProbeComponent::TYPE, kNoSettings)});
    } else {
      AddArchetype("attacker", {P("a", AttackPhantomComponent::TYPE, s)});
    }
    return Make("attacker");
  }
  // A keyframed sphere of the dynamic layer, owned by the world.
  static hkpRigidBody* Ball(V_t p, float r = 0.25f) {
    hkpShape* s = new hkpSphereShape(r);
    hkpRigidBody* b = AddBody(s, p, hkpMotion::MOTION_KEYFRAMED, kLayerDynamic);
    s->removeReference();
    return b;
  }
  static int ShapeType(const AttackPhantomComponent* a) {
    const auto* bv = static_cast<const hkpBvShape*>(a->GetPhantom()->getShape());
    return bv->getType() == HK_SHAPE_BV ? bv->getBoundingVolumeShape()->getType() : -1;
  }
};

TEST_F(AttackPhantomTest, AttributeListsAndAttackTypes) {
  struct Case {
    const ComponentListHeader* list;
    int count;
  };
  const Case cases[] = {{nullptr, 0}, {List(gListTwo, 2), 2}, {List(gListSix, 6), 4}};
  for (const Case& c : cases) {
    AttackAttributesSettings attrs{};
    attrs.attributes.set(c.list);
    AttackPhantomSettings phantom = Phantom();
    phantom.attributes.set(c.list);
    AddArchetype("attrs",
                 {P("t", AttackAttributesComponent::TYPE, attrs), P("a", AttackPhantomComponent::TYPE, phantom)});
    ComponentContainer* box = Make("attrs");
    ASSERT_NE(box, nullptr);
    auto* comp = static_cast<AttackAttributesComponent*>(box->GetComponentByType(AttackAttributesComponent::TYPE));
    ASSERT_NE(comp, nullptr);
    for (const AttackAttributesTable* t : {comp->GetAttackAttributesTable(), PhantomOf(box)->GetAttributesTable()}) {
      EXPECT_EQ(t->count, c.count);
      for (int i = 0; i < AttackAttributesTable::MAX_ENTRIES; i++) {
        EXPECT_EQ(t->entries[i].attribute, i < c.count ? 0x100u + (u32)i : 0u) << c.count << " entry " << i;
        EXPECT_EQ(t->entries[i].value, i < c.count ? 0.5f * (float)(i + 1) : 0.0f);
      }
    }
    box->Release();
  }
  EXPECT_EQ(AttackListenerComponent::ConvertCRCtoAttackType((int)H("attack_melee")), 1);
  EXPECT_EQ(AttackListenerComponent::ConvertCRCtoAttackType((int)H("attack_knockback")), 512);
  EXPECT_EQ(AttackListenerComponent::ConvertCRCtoAttackType((int)H("attack_kick")), 0);
  EXPECT_EQ(AttackListenerComponent::ConvertCRCtoAttackType(0), 0);
}

TEST_F(AttackPhantomTest, AddAndRemoveAttributes) {
  AttackPhantomSettings s = Phantom();
  s.attributes.set(List(gListTwo, 2));
  ComponentContainer* c = MakePhantom(s);
  AttackPhantomComponent* a = PhantomOf(c);
  const AttackAttributesTable* t = a->GetAttributesTable();
  a->RemoveAttribute(0x100);
  EXPECT_EQ(t->count, 2);
  EXPECT_EQ(t->entries[0].attribute, 0u);
  EXPECT_TRUE(a->AddAttribute(0x200, 3.0f)) << "into the freed entry";
  EXPECT_EQ(t->entries[0].attribute, 0x200u);
  EXPECT_EQ(t->count, 2);
  EXPECT_TRUE(a->AddAttribute(0x300, 1.0f));
  EXPECT_TRUE(a->AddAttribute(0x400, 1.0f));
  EXPECT_EQ(t->count, 4);
  EXPECT_FALSE(a->AddAttribute(0x500, 1.0f)) << "a full table takes no more";
  EXPECT_EQ(t->count, 4);
  c->Release();
}

TEST_F(AttackPhantomTest, LifeFollowsTheMessages) {
  ComponentContainer* c = MakePhantom(Phantom());
  AttackPhantomComponent* a = PhantomOf(c);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetAttackType(), 1);
  EXPECT_EQ(a->GetOwner(), c) << "the container until an owner is given";
  EXPECT_EQ(a->GetPhantom(), nullptr);
  c->SendMsg((int)H("on"), 0);
  ASSERT_NE(a->GetPhantom(), nullptr);
  EXPECT_EQ(a->GetPhantom()->getWorld(), HavokPhysics::GetWorld());
  EXPECT_EQ(ShapeType(a), HK_SHAPE_SPHERE);
  c->SendMsg((int)H("off"), 0);
  EXPECT_NE(a->GetPhantom(), nullptr) << "removed at the next update";
  Frame();
  EXPECT_EQ(a->GetPhantom(), nullptr);
  c->SendMsg((int)H("on"), 0);
  c->SendMsg((int)H("off"), 0);
  c->SendMsg((int)H("on"), 0);
  Frame();
  EXPECT_NE(a->GetPhantom(), nullptr) << "a deactivation and an activation in one frame keep it";
  c->Release();  // destruction removes a live phantom

  AttackPhantomSettings s = Phantom();
  s.activeAtStart = 1;
  s.isBox = 1;
  s.length = 2.0f;
  s.boxHalfExtents[0] = s.boxHalfExtents[1] = s.boxHalfExtents[2] = 0.5f;
  c = MakePhantom(s);
  ASSERT_NE(PhantomOf(c)->GetPhantom(), nullptr) << "active at start";
  EXPECT_EQ(ShapeType(PhantomOf(c)), HK_SHAPE_BOX) << "the box flag overrides the length";
  c->Release();
  s = Phantom();
  s.activeAtStart = 1;
  s.length = 2.0f;
  c = MakePhantom(s);
  EXPECT_EQ(ShapeType(PhantomOf(c)), HK_SHAPE_CAPSULE);
  c->Release();
}

TEST_F(AttackPhantomTest, OverlapEventsAndTheHitMessage) {
  AttackPhantomSettings s = Phantom();
  s.hitMsg = H("hit");
  ComponentContainer* c = MakePhantom(s, true);
  AttackPhantomComponent* a = PhantomOf(c);
  c->SendMsg((int)H("on"), 0);
  Recorder rec;
  a->GetPhantom()->addListener(&rec);
  hkpRigidBody* ball = Ball({5, 0, 0});
  // The attacker's own bodies: the same owner, or its own container.
  hkpRigidBody* own = Ball({0.5f, 0, 0});
  HavokPhysics::SetObjectProperty(own, HAVOK_PROP_OWNER, c);
  hkpRigidBody* part = Ball({-0.5f, 0, 0});
  HavokPhysics::SetObjectProperty(part, ATTACK_PROP_CONTAINER, c);
  gProbeMessages.clear();
  Frame();
  EXPECT_EQ(rec.Kinds(), "") << "the attacker's own bodies are never reported";
  EXPECT_TRUE(gProbeMessages.empty());

  ball->setPosition(hkVector4(0.8f, 0, 0));
  Frame();
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.events[0].other, ball->getCollidable());
  EXPECT_EQ(rec.Kinds(), "eo");
  EXPECT_EQ(gProbeMessages, std::vector<int>{(int)H("hit")}) << "a frame with an enter";
  gProbeMessages.clear();
  Frames(2);
  EXPECT_EQ(rec.Kinds(), "oo") << "an overlap each frame, no second enter";
  EXPECT_TRUE(gProbeMessages.empty());
  ball->setPosition(hkVector4(5, 0, 0));
  Frame();
  EXPECT_EQ(rec.Kinds(), "x");
  Frame();
  EXPECT_EQ(rec.Kinds(), "");

  // SetOwner on a live phantom: "owner" follows, and the new owner's bodies
  // are spared; the phantom's own container's bodies still are (a thrown
  // stone that its thrower owns never hits itself).
  AddArchetype("turret", {P("p", ProbeComponent::TYPE, kNoSettings)});
  ComponentContainer* turret = Make("turret");
  hkpRigidBody* mount = Ball({0, 0, 0.5f});
  HavokPhysics::SetObjectProperty(mount, HAVOK_PROP_OWNER, turret);
  Frame();
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.events[0].other, mount->getCollidable());
  EXPECT_EQ(rec.Kinds(), "eo") << "another's body, before it owns the phantom";
  a->SetOwner(turret, 0);
  EXPECT_EQ(a->GetOwner(), turret);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(a->GetPhantom(), HAVOK_PROP_OWNER), turret);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(a->GetPhantom(), HAVOK_PROP_PERSON), nullptr);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(a->GetPhantom(), ATTACK_PROP_CONTAINER), c);
  Frame();
  EXPECT_EQ(rec.Kinds(), "x") << "the owner's body leaves; the own container's body never enters";
  mount->setPosition(hkVector4(5, 0, 5));

  // The owner deleted: the phantom falls back to its own container (a
  // container made at the freed address is never taken for the owner); its
  // own bodies stay spared and the bodies without an owner are not.
  ComponentContainerMgr::PreDeleteContainer(turret);
  delete turret;
  EXPECT_EQ(a->GetOwner(), nullptr);
  Frame();
  EXPECT_EQ(HavokPhysics::GetObjectProperty(a->GetPhantom(), HAVOK_PROP_OWNER), c);
  EXPECT_EQ(rec.Kinds(), "");
  hkpRigidBody* stray = Ball({0, 0.6f, 0});  // no "owner" at all
  Frame();
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.events[0].other, stray->getCollidable());
  EXPECT_EQ(rec.Kinds(), "eo");
  c->Release();
}

TEST_F(AttackPhantomTest, DamageWithAndWithoutAShockWave) {
  AttackPhantomSettings s = Phantom();
  s.attackType = H("attack_aoe");
  AddArchetype("wave",
               {P("w", MeshShockwaveComponent::TYPE, Wave(1, 2, 6, 0)), P("a", AttackPhantomComponent::TYPE, s)});
  ComponentContainer* c = Make("wave");
  auto* wave = static_cast<MeshShockwaveComponent*>(c->GetComponentByType(MeshShockwaveComponent::TYPE));
  AttackPhantomComponent* a = PhantomOf(c);
  ASSERT_TRUE(wave && a);
  a->SetDmgMultiplier(2.0f);
  struct Case {
    float radius, damage;
  };
  for (Case k : {Case{4, 5 * 2}, Case{6, 0}, Case{2, 10 * 2}, Case{1, 10 * 2}}) {
    wave->GetRadius() = k.radius;
    EXPECT_FLOAT_EQ(a->GetDamage(), k.damage) << "radius " << k.radius;
  }
  c->Release();

  // End range equal to the inner radius: no span to fall over. Full damage
  // up to it and 0 past it, never (r - r0) / 0.
  AddArchetype("flatwave",
               {P("w", MeshShockwaveComponent::TYPE, Wave(1, 3, 3, 0)), P("a", AttackPhantomComponent::TYPE, s)});
  c = Make("flatwave");
  wave = static_cast<MeshShockwaveComponent*>(c->GetComponentByType(MeshShockwaveComponent::TYPE));
  a = PhantomOf(c);
  ASSERT_TRUE(wave && a);
  for (Case k : {Case{2, 10}, Case{3, 10}, Case{3.5f, 0}}) {
    wave->GetRadius() = k.radius;
    EXPECT_EQ(a->GetDamage(), k.damage) << "radius " << k.radius;
  }
  c->Release();

  s = Phantom();
  s.damageOverTime = 1;
  s.damage = 30;
  c = MakePhantom(s);
  PhantomOf(c)->Update(0.1f);
  EXPECT_FLOAT_EQ(PhantomOf(c)->GetDamage(), 3.0f) << "30 x dt";
  PhantomOf(c)->SetDmgMultiplier(0.5f);
  EXPECT_FLOAT_EQ(PhantomOf(c)->GetDamage(), 1.5f);
  c->Release();
}

TEST_F(AttackPhantomTest, AreaPhantomKeepsBodiesInsideTheWave) {
  AttackPhantomSettings s = Phantom();
  s.attackType = H("attack_aoe");
  s.activeAtStart = 0;
  // The phantom's sphere is the end range.
  AddArchetype("wave",
               {P("w", MeshShockwaveComponent::TYPE, Wave(3, 0, 8, 0)), P("a", AttackPhantomComponent::TYPE, s)});
  AddArchetype("wave2",
               {P("w", MeshShockwaveComponent::TYPE, Wave(4, 0, 8, 1)), P("a", AttackPhantomComponent::TYPE, s)});
  ComponentContainer* c = Make("wave");
  AttackPhantomComponent* a = PhantomOf(c);
  c->SendMsg((int)H("on"), 0);
  ASSERT_NE(a->GetPhantom(), nullptr);
  Recorder rec;
  a->GetPhantom()->addListener(&rec);
  hkpRigidBody* rim = Ball({3, 0, 0});  // exactly on the current radius
  hkpRigidBody* high = Ball({0, 2.5f, 0});
  hkpRigidBody* out = Ball({3.5f, 0, 0});
  Frame();
  std::vector<const hkpCollidable*> entered;
  for (const Event& e : rec.events)
    if (e.kind == 'e') entered.push_back(e.other);
  EXPECT_EQ(entered.size(), 2u) << "height 0: no vertical test";
  EXPECT_NE(std::find(entered.begin(), entered.end(), rim->getCollidable()), entered.end()) << "on the radius";
  EXPECT_NE(std::find(entered.begin(), entered.end(), high->getCollidable()), entered.end());
  EXPECT_EQ(std::find(entered.begin(), entered.end(), out->getCollidable()), entered.end());
  rec.events.clear();

  // A height band leaves the high body out; a grown wave takes the far one.
  c->SendMsg((int)H("off"), 0);
  Frame();
  c->Release();
  c = Make("wave2");
  a = PhantomOf(c);
  c->SendMsg((int)H("on"), 0);
  a->GetPhantom()->addListener(&rec);
  Frame();
  entered.clear();
  for (const Event& e : rec.events)
    if (e.kind == 'e') entered.push_back(e.other);
  EXPECT_EQ(entered.size(), 2u);
  EXPECT_EQ(std::find(entered.begin(), entered.end(), high->getCollidable()), entered.end()) << "2.5 above, band 1";
  EXPECT_NE(std::find(entered.begin(), entered.end(), out->getCollidable()), entered.end());
  c->Release();
}

}  // namespace
