// Hit delivery from attack phantoms: persons hit once on entering (every
// frame for damage over time), the attacker's energy per hit, dead and
// unaffected targets, the freeze-back, objects with attack listeners and
// health, pushed dynamic bodies, stopped projectiles, a seeker fume
// reflected by a block, and the hit effects (made on an enter with an
// outcome, stopped by an exit, at most 16).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "character/attackphantomcomponent.h"
#include "character/attackphantoms.h"
#include "components/havokphysics.h"
#include "core/brixvect.h"
#include "components/physicaldynamiccomponent.h"
#include "components/surfacepropertiescomponent.h"
#include "gameplay/attacklistenercomponent.h"
#include "gameplay/healthcomponent.h"
#include "gameplay/seekerfume.h"
#include "gameplay/windowcomponent.h"
#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

constexpr u32 kEffectKindTaken = 0x2B5F2D68;

const char kHitDescs[] = R"(<descriptors>
<person name="victim">
  <Properties archetype="personbody"/>
</person>
<person name="picky">
  <Properties archetype="personbody"/>
  <melee affectedgroup="player"/>
</person>
<person name="freezer">
  <Properties archetype="personbody"/>
  <block freezetime="2"/>
</person>
</descriptors>)";

// The attack container's material table: a hit taken on "stone" makes a
// "spark" (static: settings keep 32-bit addresses).
alignas(4) u8 gSparkRows[4 + 16];
const ComponentListHeader* SparkRows() {
  WriteBE32(gSparkRows, 1);
  WriteBE32(gSparkRows + 4, H("stone"));
  WriteBE32(gSparkRows + 8, kEffectKindTaken);
  WriteBEF32(gSparkRows + 12, 0.0f);
  WriteBE32(gSparkRows + 16, H("spark"));
  return reinterpret_cast<const ComponentListHeader*>(gSparkRows);
}

class AttackHitTest : public PersonTest {
 protected:
  void SetUp() override {
    HealthComponentFactoryForceLink();
    AttackListenerComponentFactoryForceLink();
    WindowComponentFactoryForceLink();
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kHitDescs, (int)strlen(kHitDescs), 1);
    AddArchetype("spark", {P("probe", ProbeComponent::TYPE, kNoSettings)}, false);
  }
  void TearDown() override {
    // The listeners outlive the test: no effect may stay behind.
    std::vector<ComponentContainer*>().swap(mAttacks);
    EXPECT_EQ(AttackPhantomComponent::mAttackPhantomListener.mnHitEffects, 0);
    EXPECT_EQ(AttackPhantomComponent::mAttackPhantomDOTListener.mnHitEffects, 0);
    PersonTest::TearDown();
  }

  static AttackPhantomSettings Blow() {
    AttackPhantomSettings s{};
    s.activateMsg = H("on");
    s.deactivateMsg = H("off");
    s.radius = 0.5f;
    s.damage = 0.1f;
    s.energyPerHit = 0.25f;
    s.attackType = H("attack_melee");
    s.collisionLayer = H("layer_phantom");
    return s;
  }
  // An attack container at (x, 1, 0), switched on, owned by the attacker.
  AttackPhantomComponent* Attack(const AttackPhantomSettings& s, PersonSim* attacker, float x = 0,
                                 bool materials = false) {
    const std::string name = "attack" + std::to_string(mAttacks.size());
    MaterialPropertiesSettings m{};
    m.rows.set(const_cast<ComponentListHeader*>(SparkRows()));
    if (materials) {
      AddArchetype(name.c_str(),
                   {P("a", AttackPhantomComponent::TYPE, s), P("probe", ProbeComponent::TYPE, kNoSettings),
                    P("m", (u32)MaterialPropertiesComponent::TYPE, m)});
    } else {
      AddArchetype(name.c_str(),
                   {P("a", AttackPhantomComponent::TYPE, s), P("probe", ProbeComponent::TYPE, kNoSettings)});
    }
    ComponentContainer* c = Make(name.c_str(), At(x, 1, 0));
    if (!c) return nullptr;
    mAttacks.push_back(c);
    auto* a = static_cast<AttackPhantomComponent*>(c->GetComponentByType(AttackPhantomComponent::TYPE));
    if (attacker) a->SetOwner(attacker, 1);
    c->SendMsg((int)H("on"), 0);
    return a;
  }
  PersonSim* Person(const char* desc, float x) {
    return NewPerson(Options{.desc = desc, .pos = {x, 0, 0}, .physical = 1});
  }
  // The target's health lost in each of n frames.
  std::vector<float> Losses(PersonSim* target, int n) {
    std::vector<float> out;
    for (int i = 0; i < n; i++) {
      const float before = target->GetHealth();
      Step(target);
      out.push_back(before - target->GetHealth());
    }
    return out;
  }

  std::vector<ComponentContainer*> mAttacks;
};

TEST_F(AttackHitTest, PersonsAreHitOnEnteringOrEveryFrameOverTime) {
  PersonSim* attacker = Person("victim", 3);
  PersonSim* target = Person("victim", 0);
  ASSERT_TRUE(attacker && target);
  attacker->mfMaxEnergy = 1;
  attacker->mfEnergy = 0;
  AttackPhantomComponent* blow = Attack(Blow(), attacker);
  ASSERT_NE(blow, nullptr);
  const std::vector<float> melee = Losses(target, 3);
  EXPECT_NEAR(melee[0], 0.1f, 1e-5f) << "one hit on entering";
  EXPECT_EQ(melee[1], 0.0f) << "nothing while it stays";
  EXPECT_EQ(melee[2], 0.0f);
  EXPECT_FLOAT_EQ(attacker->GetEnergy(), 0.25f) << "the attacker's energy per hit";
  EXPECT_EQ(AttackPhantomComponent::mAttackPhantomListener.mnHitResult, PersonSim::AR_TAKEN);
  blow->AttackPhantomDestroy();

  AttackPhantomSettings dot = Blow();
  dot.damageOverTime = 1;
  dot.damage = 3;  // a second
  ASSERT_NE(Attack(dot, attacker), nullptr);
  const std::vector<float> over = Losses(target, 3);
  EXPECT_NEAR(over[0], 0.1f, 1e-5f) << "enter and overlap in the first frame: 2 x 3 / 60";
  EXPECT_NEAR(over[1], 0.05f, 1e-5f);
  EXPECT_NEAR(over[2], 0.05f, 1e-5f);
}

TEST_F(AttackHitTest, DeadAndUnaffectedTargetsTakeNothingButTheFreezeBackStands) {
  PersonSim* attacker = Person("picky", 3);  // affects "player" only
  PersonSim* target = Person("freezer", 0);  // "neutral"
  ASSERT_TRUE(attacker && target);
  target->mnSubState = SUBSTATE_BLOCK;  // freezes its attacker on impact
  ASSERT_EQ(target->IsFreezeOnAttackImpact(), 1);
  ASSERT_NE(Attack(Blow(), attacker), nullptr);
  EXPECT_EQ(Losses(target, 1)[0], 0.0f) << "outside the attacker's affected groups";
  EXPECT_FLOAT_EQ(attacker->mfFreezeTime, 2.0f) << "frozen back all the same";
  target->mnSubState = SUBSTATE_NONE;

  PersonSim* dead = Person("victim", 6);
  ASSERT_NE(dead, nullptr);
  dead->SwitchMode(PM_DEAD);
  const float before = dead->GetHealth();
  ASSERT_NE(Attack(Blow(), nullptr, 6), nullptr);
  Step(dead);
  EXPECT_EQ(dead->GetHealth(), before) << "a dead person gets nothing";
}

TEST_F(AttackHitTest, ObjectsListenersHealthBodiesAndProjectiles) {
  Provide(H("ball.ics"), BoxBlob(0.2f, 0.2f, 0.2f));
  PhysicalDynamicSettings d{};
  d.onAtStart = 1;
  d.dynamicAtStart = 1;
  d.collision = H("ball.ics");
  d.layer = H("layer_dynamic");
  d.mass = 2;
  AttackListenerSettings l{};
  l.attackTypes = 0xFFFFFFFF;
  HealthSettings h{1, 0, 0, 0, 0, 1.0f, 1.0f, 0.0f, 0};
  WindowSettings w{};
  w.life = 1;
  AddArchetype("target", {P("d", PhysicalDynamicComponent::TYPE, d), P("l", (u32)AttackListenerComponent::TYPE, l),
                          P("h", (u32)HealthComponent::TYPE, h), P("w", (u32)WindowComponent::TYPE, w)});
  struct Case {
    const char* what;
    bool listening;
    const char* type;
    float wantLoss;
    bool wantStop;
  };
  const Case cases[] = {
      {"an accepting listener", true, "attack_melee", 0.1f, false},
      {"a projectile ends on the object", true, "attack_range", 0.1f, true},
      {"no listener on: no damage, still pushed", false, "attack_melee", 0.0f, false},
  };
  HavokPhysics::GetWorld()->setGravity(hkVector4(0, 0, 0));
  float x = 0;
  for (const Case& c : cases) {
    x += 10;
    ComponentContainer* object = Make("target", At(x + 0.3f, 1, 0));
    ASSERT_NE(object, nullptr);
    Frame();  // the body is made
    auto* listener = static_cast<AttackListenerComponent*>(object->GetComponentByType(AttackListenerComponent::TYPE));
    auto* health = static_cast<HealthComponent*>(object->GetComponentByType(HealthComponent::TYPE));
    auto* body = static_cast<PhysicalDynamicComponent*>(object->GetComponentByType(PhysicalDynamicComponent::TYPE));
    ASSERT_TRUE(listener && health && body && body->GetRigidBody()) << c.what;
    if (c.listening) listener->TurnOn();
    health->TurnOn();
    AttackPhantomSettings s = Blow();
    s.attackType = H(c.type);
    gProbeMessages.clear();
    AttackPhantomComponent* a = Attack(s, nullptr, x);
    ASSERT_NE(a, nullptr);
    Frame();
    EXPECT_NEAR(1.0f - health->GetHP(), c.wantLoss, 1e-5f) << c.what;
    auto* window = static_cast<WindowComponent*>(object->GetComponentByType(WindowComponent::TYPE));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetState() != WindowComponent::ST_INTACT, c.listening) << c.what << ": the window shatters";
    const bool stopped = std::count(gProbeMessages.begin(), gProbeMessages.end(), PERSON_MSG_STOP) > 0;
    EXPECT_EQ(stopped, c.wantStop) << c.what;
    const hkVector4 v = body->GetRigidBody()->getLinearVelocity();
    EXPECT_NEAR(v(0), 2.5f, 0.1f) << c.what << ": 5 away from the phantom on a mass of 2";
    EXPECT_NEAR(v(1), 0.0f, 0.1f) << c.what;
    a->AttackPhantomDestroy();
    object->Release();
  }
}

TEST_F(AttackHitTest, HitEffectsAreMadeOnEnterStoppedOnExitAndCapped) {
  PersonSim* target = Person("victim", 0);
  ASSERT_NE(target, nullptr);
  AttackPhantomListener& l = AttackPhantomComponent::mAttackPhantomListener;
  AttackPhantomComponent* a = Attack(Blow(), nullptr, 0, true);
  ASSERT_NE(a, nullptr);
  gProbeMessages.clear();
  Step(target);
  ASSERT_EQ(l.mnHitEffects, 1);
  EXPECT_EQ(l.maHitEffects[0].mnPhantom, a->HostIdentity());
  ComponentContainer* spark = l.maHitEffects[0].mpEffect.Get();
  ASSERT_NE(spark, nullptr);
  EXPECT_NEAR(spark->GetCompPos()->y, 1.0f, 1e-5f) << "at the phantom";
  EXPECT_EQ(std::count(gProbeMessages.begin(), gProbeMessages.end(), PERSON_MSG_START), 1);

  // The body leaves: every effect of the phantom stops.
  gProbeMessages.clear();
  const V_t far{20, 0, 0};
  target->Beam(&far, 0, 0);
  Step(target);
  EXPECT_EQ(l.mnHitEffects, 0);
  EXPECT_EQ(std::count(gProbeMessages.begin(), gProbeMessages.end(), PERSON_MSG_STOP), 1);

  // With 16 effects running the 17th is not made; the hit still lands.
  const V_t back{0, 0, 0};
  target->Beam(&back, 0, 0);
  target->ClrFlag(LO_INVULNERABLE | LO_LASERINVUL | LO_KNOCKINVUL);
  const u32 other = a->HostIdentity() + 1;
  for (int i = 0; i < AttackPhantomListener::MAX_HIT_EFFECTS; i++) l.maHitEffects[i] = {{}, other};
  l.mnHitEffects = AttackPhantomListener::MAX_HIT_EFFECTS;
  const float before = target->GetHealth();
  Step(target);
  EXPECT_LT(target->GetHealth(), before);
  EXPECT_EQ(l.mnHitEffects, AttackPhantomListener::MAX_HIT_EFFECTS);
  l.RemoveHitEffect(other);
  EXPECT_EQ(l.mnHitEffects, 0);
  a->AttackPhantomDestroy();
}

// The container manager deletes every container when it shuts down, effects
// before the phantoms that started them: the phantom's removal then leaves
// the deleted effect alone.
TEST_F(AttackHitTest, AnEffectDeletedBeforeItsPhantomIsLeftAlone) {
  PersonSim* target = Person("victim", 0);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(Attack(Blow(), nullptr, 0, true), nullptr);
  Step(target);
  ASSERT_EQ(AttackPhantomComponent::mAttackPhantomListener.mnHitEffects, 1);
  target->Destroy();
  ComponentContainerMgr::Destroy();
  EXPECT_EQ(AttackPhantomComponent::mAttackPhantomListener.mnHitEffects, 0);
  ASSERT_TRUE(ComponentContainerMgr::Create());
}

// A person whose block reflects sends a laser back into its attacker and
// lets a ranged attack fly on: neither is stopped, the blocker takes nothing.
TEST_F(AttackHitTest, ReflectedHitsTurnBackOnTheAttackerOrFlyOn) {
  struct Case {
    const char* what;
    const char* type;
    float attackerLoss;
  };
  const Case cases[] = {
      {"a laser hits its attacker back", "attack_laser", 0.1f},
      {"a ranged attack flies on", "attack_range", 0.0f},
  };
  float x = 0;
  for (const Case& c : cases) {
    x += 10;
    PersonSim* attacker = Person("victim", x + 3);
    PersonSim* target = Person("victim", x);
    ASSERT_TRUE(attacker && target) << c.what;
    target->mnType = (int)0xEFF2B709;  // a reflecting kind, with its ability
    target->mnAbilities = 0x00400000;
    target->mfMaxEnergy = target->mfEnergy = 1;
    target->TryBlock();
    ASSERT_EQ(target->mbBlockReflect, 1) << c.what;
    AttackPhantomSettings s = Blow();
    s.attackType = H(c.type);
    gProbeMessages.clear();
    AttackPhantomComponent* a = Attack(s, attacker, x);
    ASSERT_NE(a, nullptr);
    const float attackerBefore = attacker->GetHealth(), targetBefore = target->GetHealth();
    Step(target);
    EXPECT_EQ(AttackPhantomComponent::mAttackPhantomListener.mnHitResult, PersonSim::AR_REFLECTED) << c.what;
    EXPECT_EQ(target->GetHealth(), targetBefore) << c.what;
    EXPECT_NEAR(attackerBefore - attacker->GetHealth(), c.attackerLoss, 1e-5f) << c.what;
    EXPECT_EQ(std::count(gProbeMessages.begin(), gProbeMessages.end(), PERSON_MSG_STOP), 0) << c.what;
    a->AttackPhantomDestroy();
  }
}

// A seeker fume reflected by a block turns back toward its launch point,
// belongs to the blocker (its phantoms too), seeks the other side (a fume
// after the player now seeks enemies, and the other way round) and lets go
// of its target; the blocker takes nothing.
TEST_F(AttackHitTest, ABlockerReflectsASeekerFume) {
  const struct {
    const char* what;
    u32 seeks, then;
  } cases[] = {
      {"a fume after the player", FUME_TRIGGER_PLAYER, FUME_TRIGGER_ENEMIES},
      {"a fume after enemies", FUME_TRIGGER_ENEMIES | FUME_TRIGGER_HEAT, FUME_TRIGGER_PLAYER | FUME_TRIGGER_HEAT},
  };
  SeekerFumeMgr::Create();
  float x = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    x += 20;
    PersonSim* attacker = Person("victim", x + 6);
    PersonSim* target = Person("victim", x);
    ASSERT_TRUE(attacker && target);
    target->mnType = (int)0xEFF2B709;  // a reflecting kind, with its ability
    target->mnAbilities = 0x00400000;
    target->mfMaxEnergy = target->mfEnergy = 1;
    target->TryBlock();
    ASSERT_EQ(target->mbBlockReflect, 1);
    SeekerFumeDesc desc;
    SeekerFumeDesc_Defaults(&desc);
    desc.targetFaction = c.seeks;
    desc.rayRadius = 0.1f;
    const Mtx_t launch = At(x + 6, 1, 4);
    const V_t toward{-1, 0, 0};
    auto* fume = new SeekerFume(&launch, &toward, &desc, attacker, 1.0f, 1);
    // The fume's body container is the range attack at the blocker; the
    // fume has flown from its launch point to there.
    AttackPhantomSettings s = Blow();
    s.attackType = H("attack_range");
    AttackPhantomComponent* a = Attack(s, attacker, x);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->GetPhantom(), nullptr);
    fume->mpBodyContainer = a->GetParent();
    HavokPhysics::SetObjectProperty(a->GetPhantom(), SEEKERFUME_PROPERTY, fume);
    fume->mMtx.m[3][0] = x, fume->mMtx.m[3][1] = 1, fume->mMtx.m[3][2] = 0;
    fume->mbResearch = 0;
    const float speed = V_Length(&fume->mVel);
    ASSERT_GT(speed, 0.0f);
    const float before = target->GetHealth();

    Step(target);
    EXPECT_EQ(AttackPhantomComponent::mAttackPhantomListener.mnHitResult, PersonSim::AR_REFLECTED);
    EXPECT_EQ(target->GetHealth(), before);
    EXPECT_TRUE(fume->mFlags & SeekerFume::F_REFLECTED);
    EXPECT_FALSE(fume->mFlags & SeekerFume::F_EXPLODED);
    EXPECT_EQ(fume->mOwner.Person(), target) << "the fume remembers its blocker";
    EXPECT_EQ(a->GetOwnerPerson(), target) << "the blocker owns its phantoms";
    EXPECT_EQ(fume->mTargetFilter, c.then);
    EXPECT_EQ(fume->mbResearch, 1) << "its target let go";
    // Back toward the launch point at its speed: (6, 0, 4) from the blocker.
    EXPECT_NEAR(fume->mVel.x, speed * 6 / sqrtf(52), 1e-4f);
    EXPECT_NEAR(fume->mVel.z, speed * 4 / sqrtf(52), 1e-4f);
    ASSERT_NE(fume->mpBody, nullptr);
    EXPECT_NEAR(fume->mpBody->getLinearVelocity()(0), fume->mVel.x, 1e-4f);

    a->AttackPhantomDestroy();
    fume->mpBodyContainer = nullptr;  // the test's attack container, released by the test
  }
  SeekerFumeMgr::Destroy();
}

// An attack that outlives its owner (a rocket or a flame still flying when
// the person who fired it goes): the hit is still dealt and credits nobody,
// least of all whoever the person's slot holds by then.
TEST_F(AttackHitTest, AHitAfterItsOwnerWentIsDealtAndCreditsNobody) {
  enum Way { kReturned, kRemadeInItsSlot, kFreed };
  float x = 0;
  for (Way way : {kReturned, kRemadeInItsSlot, kFreed}) {
    SCOPED_TRACE(way);
    x += 10;
    PersonSim* attacker = Person("victim", x + 3);
    PersonSim* target = Person("victim", x);
    ASSERT_TRUE(attacker && target);
    AttackPhantomComponent* a = Attack(Blow(), attacker, x);
    ASSERT_NE(a, nullptr);
    attacker->mfMaxEnergy = 1;
    attacker->mfEnergy = 0;
    attacker->Destroy();
    if (way == kRemadeInItsSlot) {
      CreateAgain(attacker, Options{.desc = "victim", .pos = {x + 3, 0, 0}, .physical = 1});
      attacker->mfMaxEnergy = 1;
      attacker->mfEnergy = 0;
    } else if (way == kFreed) {
      mPersons.erase(std::find(mPersons.begin(), mPersons.end(), attacker));
      delete attacker;
      attacker = nullptr;
    }
    EXPECT_EQ(a->GetOwnerPerson(), nullptr);
    EXPECT_NEAR(Losses(target, 1)[0], 0.1f, 1e-5f) << "dealt all the same";
    EXPECT_EQ(AttackPhantomComponent::mAttackPhantomListener.mnHitResult, PersonSim::AR_TAKEN);
    EXPECT_EQ(HavokPhysics::GetObjectProperty(a->GetPhantom(), HAVOK_PROP_PERSON), nullptr);
    if (attacker) {
      EXPECT_EQ(attacker->GetEnergy(), 0.0f) << "no energy for the hit";
    }
    a->AttackPhantomDestroy();
  }
}

}  // namespace
