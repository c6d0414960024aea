// Explosions hurt a person through its damage listener: the line of sight
// on the explosion layer (tried again from under a ceiling), the explosion
// component's damage for the distance, the rumble and the hit reaction.

#include "components/triggermgr.h"
#include "core/input.h"
#include "gameplay/explosioncomponent.h"
#include "gameplay/gameplayutil.h"
#include "player/playerinput.h"
#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

const char kDescs[] = R"(<descriptors>
<person name="blasted">
  <Properties archetype="personbody"/>
  <health hurtbyexplosions="1" adjustment="0"/>
</person>
</descriptors>)";

class PersonExplosionTest : public PersonTest {
 protected:
  void SetUp() override {
    ExplosionComponentFactoryForceLink();
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kDescs, (int)strlen(kDescs), 1);
    TriggerSettings t{};
    t.onAtStart = 1;
    t.range = 5;
    ExplosionSettings blast{};
    blast.isActive = 1;
    blast.damage = 1;  // falls off to 0 at 5 from the centre
    AddArchetype("blast", {P("t", TriggerComponent::TYPE, t), P("x", ExplosionComponent::TYPE, blast)}, false);
    ExplosionSettings dud = blast;
    dud.damage = 0;
    AddArchetype("dud", {P("t", TriggerComponent::TYPE, t), P("x", ExplosionComponent::TYPE, dud)}, false);
    AddArchetype("fakeblast", {P("t", TriggerComponent::TYPE, t)}, false);
    // Only a volume of a group the damage listener watches reaches it by
    // itself; the others are reported by the tests.
    t.triggerBits = (u32)TriggerMgr::ParseCollisionFilterStr("enemies");
    AddArchetype("enemyblast", {P("t", TriggerComponent::TYPE, t), P("x", ExplosionComponent::TYPE, blast)}, false);
  }

  // A fixed box on the static layer (which explosion rays see).
  static void Box(V_t centre, float hx, float hy, float hz) {
    hkpShape* box = new hkpBoxShape(hkVector4(hx, hy, hz), 0.0f);
    AddBody(box, centre, hkpMotion::MOTION_FIXED, HavokPhysics::Crc32ToCollisionLayer(H("layer_static")));
    box->removeReference();
  }

  // An explosion at (0, 0.5, 0) that has placed its trigger.
  TriggerComponent* Blast(const char* archetype = "blast") {
    ComponentContainer* c = Make(archetype, At(0, 0.5f, 0));
    if (!c) return nullptr;
    Frame();
    return static_cast<TriggerComponent*>(c->GetComponentByType(TriggerComponent::TYPE));
  }

  // A person 3 along x (its body point 0.01 under its feet), made after the
  // explosion so that only the test reports the explosion to it.
  PersonSim* Victim(float angle = 0, const char* desc = "blasted") {
    return NewPerson(Options{.desc = desc, .pos = {3, 0, 0}, .angle = angle});
  }
};

// 1 - d2 / 25 for the squared distance from the explosion to (3, -0.01, 0).
constexpr float kOpenDamage = 1.0f - (9.0f + 0.51f * 0.51f) / 25.0f;
constexpr float kRaisedDamage = 1.0f - (9.0f + 1.5f * 1.5f) / 25.0f;  // from 0.99 higher

TEST_F(PersonExplosionTest, OpenLineHurtsAndFlinchesByFacing) {
  TriggerComponent* t = Blast();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->GetActiveFilter() & 0x2) << "the explosion trigger type";
  PersonSim* away = Victim(0);  // facing +x, the explosion behind
  PersonSim::DamageCBEnter(t, away);
  EXPECT_NEAR(away->GetHealth(), 1.0f - kOpenDamage, 1e-4f);
  EXPECT_EQ(away->mnLastDamageType, 0);
  EXPECT_EQ(away->mnHitAnim, 45);
  PersonSim* toward = Victim(3.1415927f);
  PersonSim::DamageCBEnter(t, toward);
  EXPECT_EQ(toward->mnHitAnim, 46);

  PersonSim* immune = Victim(0, "hero");
  PersonSim::DamageCBEnter(t, immune);
  EXPECT_EQ(immune->GetHealth(), 1.0f) << "not hurt by explosions";
}

TEST_F(PersonExplosionTest, BlockedRayIsTriedAgainFromUnderACeiling) {
  Box(V_t{1.5f, 0.25f, 0}, 0.1f, 0.25f, 2);  // a wall up to 0.5 between them
  TriggerComponent* t = Blast();
  ASSERT_NE(t, nullptr);
  PersonSim* open = Victim();
  PersonSim::DamageCBEnter(t, open);
  EXPECT_EQ(open->GetHealth(), 1.0f) << "no ceiling: the second ray repeats the first";
  EXPECT_FALSE(open->TstFlag(LO_HITREQUEST));

  Box(V_t{0, 1.6f, 0}, 0.5f, 0.1f, 0.5f);  // a ceiling 1 above the explosion
  PersonSim* p = Victim();
  PersonSim::DamageCBEnter(t, p);
  EXPECT_NEAR(p->GetHealth(), 1.0f - kRaisedDamage, 1e-4f) << "the damage for the raised point";
  EXPECT_TRUE(p->TstFlag(LO_HITREQUEST));
}

TEST_F(PersonExplosionTest, PlayerRumblesAndNoDamageMeansNoFlinch) {
  Input* channel = Input_New(INPUT_TYPE_REMOTE, 0);
  ASSERT_TRUE(channel);
  PlayerInput input;
  input.input = channel;
  TriggerComponent* t = Blast();
  ASSERT_NE(t, nullptr);
  PersonSim* p = Victim();
  p->mpPlayerInput = &input;
  PersonSim::DamageCBEnter(t, p);
  EXPECT_FLOAT_EQ(channel->rumbleTimeLeft, 0.4f);
  EXPECT_FLOAT_EQ(channel->rumbleStrength, 0.6f * kOpenDamage) << "the share of the most damage";

  TriggerComponent* dud = Blast("dud");
  ASSERT_NE(dud, nullptr);
  PersonSim* q = Victim();
  q->mpPlayerInput = &input;
  PersonSim::DamageCBEnter(dud, q);
  EXPECT_EQ(channel->rumbleStrength, 0.0f) << "an explosion of no damage rumbles at 0, not NaN";
  EXPECT_FALSE(q->TstFlag(LO_HITREQUEST));
  p->mpPlayerInput = q->mpPlayerInput = nullptr;
  Input_Delete(channel);

  // An explosion volume without its component is ignored.
  TriggerComponent* fake = Blast("fakeblast");
  ASSERT_NE(fake, nullptr);
  Gameplay_AddTriggerType(fake->GetParent(), "explosion", false);
  PersonSim* r = Victim();
  PersonSim::DamageCBEnter(fake, r);
  EXPECT_EQ(r->GetHealth(), 1.0f);
}

TEST_F(PersonExplosionTest, TheDamageListenerReportsTheExplosion) {
  TriggerComponent* t = Blast("enemyblast");
  ASSERT_NE(t, nullptr);
  PersonSim* p = Victim();
  Step(p);
  EXPECT_NEAR(p->GetHealth(), 1.0f - kOpenDamage, 1e-4f) << "once, as the person entered the volume";
  EXPECT_EQ(p->mnMode, PM_HIT);
}

}  // namespace
