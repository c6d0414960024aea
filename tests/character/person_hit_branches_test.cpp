// The branches of a hit that take more than health: the whole-health and
// the non-player-only attributes, a running block's answer, the shield's
// health worn down until the shield breaks into its debris, and the death
// effect made where the person dies.

#include <algorithm>

#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

// The carrier's numbers set up the shield test: a shield of 0.5 outlasts one hit of 0.3 and breaks
// on the second, and "adjustment" is the extra 0.001 that a hit takes once it reaches health.
const char kBranchDescs[] = R"(<descriptors>
<person name="carrier">
  <Properties archetype="personbody"/>
  <health adjustment="0.001" shieldhealth="0.5" shielddebriseffect="pieces"/>
</person>
<person name="dier">
  <Properties archetype="personbody"/>
  <specialeffects deatheffect="deathfx"/>
</person>
</descriptors>)";

// The first two are attribute keys, put one at a time into an attack's table; the types and the
// ability below are written straight into a person or passed to CreateShield.
constexpr u32 kBranchAllHealth = 0x1CA4C331, kBranchNpcFactor = 0x92810226;
constexpr int kBranchShieldType = 0x1E93D2E8;
constexpr u32 kBranchBlockerType = 0x90511EFE, kBranchReflector = 0xEFF2B709, kBranchReflectAbility = 0x00400000;

class PersonHitBranchesTest : public PersonTest {
 protected:
  // The descriptors name their effects "pieces" and "deathfx", so archetypes of those names must
  // exist before a shield breaks or a person dies. Both carry an EffectProbe, which fills
  // gEffectsMade; the shield carries the other probe, so making it adds no entry there.
  void SetUp() override {
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kBranchDescs, (int)strlen(kBranchDescs), 1);
    AddArchetype("pieces", {P("probe", EffectProbe::TYPE, kNoSettings)}, false);
    AddArchetype("deathfx", {P("probe", EffectProbe::TYPE, kNoSettings)}, false);
    AddArchetype("shield", {P("probe", ProbeComponent::TYPE, kNoSettings)}, false);
  }
  // A table with a single attribute in use; the entries past the first stay zeroed.
  static AttackAttributesTable One(u32 attribute, float value) {
    AttackAttributesTable t{};
    t.count = 1;
    t.entries[0] = {attribute, value};
    return t;
  }
};

TEST_F(PersonHitBranchesTest, WholeHealthAndNonPlayerOnlyAttributes) {
  const V_t dir{1, 0, 0};
  struct Case {
    const char* what;
    u32 attribute;
    float value;
    int player;
    u64 flags;
    bool shield;
    float health;  // after a 0.2 hit on 0.8, "adjustment" 0.001 a change
  };
  // clang-format off
  const Case cases[] = {
    {"whole health, then the hit itself",  kBranchAllHealth, 1, 0, 0,               false, -0.001f - 0.2f - 0.001f},
    {"whole health, value 0",              kBranchAllHealth, 0, 0, 0,               false, 0.8f - 0.2f - 0.001f},
    {"whole health, the shield absorbs",   kBranchAllHealth, 1, 0, 0,               true,  0.8f},
    {"whole health, protected",            kBranchAllHealth, 1, 0, LO_INVULNERABLE, false, 0.8f},
    {"non-player factor 2",                kBranchNpcFactor, 2, 0, 0,               false, 0.8f - 0.4f - 0.001f},
    {"a player ignores it",                kBranchNpcFactor, 2, 1, 0,               false, 0.8f - 0.2f - 0.001f},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PersonSim* p = NewPerson(Options{.desc = "hero", .player = c.player});
    p->mfHealth = 0.8f;
    p->SetFlag(c.flags);
    // Only the flags are set; no shield object is made for these rows.
    if (c.shield) p->mnShieldFlags = 0x6;
    AttackAttributesTable t = One(c.attribute, c.value);
    const int result = p->HitByAttack(&dir, 0.2f, &t, (int)ATTACK_RANGE, 0, 1);
    EXPECT_NEAR(p->GetHealth(), c.health, 1e-6f);
    // LO_INVULNERABLE is the only flag the rows use, so a row with flags expects the ignored
    // answer.
    EXPECT_EQ(result, c.flags ? PersonSim::AR_IGNORED : c.shield ? PersonSim::AR_ABSORBED : PersonSim::AR_TAKEN);
    // Rows that lose nothing hold exactly 0.8f, so the comparison skips them and the damage type
    // is checked only where health was taken.
    if (c.health < 0.8f) {
      EXPECT_EQ(p->mnLastDamageType, (int)ATTACK_RANGE);
    }
  }
}

// The block, its reflect setting and the ability are the same for all rows; the person's type, the
// protection and the kind of attack decide the answer.
TEST_F(PersonHitBranchesTest, ARunningBlockAnswersTheHit) {
  const V_t dir{1, 0, 0};
  struct Case {
    const char* what;
    u32 personType;
    u64 flags;
    u32 attack;
    int result;
    float lost;
  };
  // A loss scaled to 0 by the block still takes "adjustment" (0.001).
  // clang-format off
  const Case cases[] = {
    {"a blocker stops a blow",             kBranchBlockerType, 0,               ATTACK_MELEE, PersonSim::AR_ABSORBED,  0.001f},
    {"but not a laser",                    kBranchBlockerType, 0,               ATTACK_LASER, PersonSim::AR_TAKEN,     0.201f},
    {"another kind's block scales by 1",   0x1234,       0,               ATTACK_MELEE, PersonSim::AR_TAKEN,     0.201f},
    {"protected: the block's reflect",     kBranchReflector,   LO_INVULNERABLE, ATTACK_RANGE, PersonSim::AR_REFLECTED, 0},
    {"protected: any other answer is 3",   kBranchBlockerType, LO_INVULNERABLE, ATTACK_MELEE, PersonSim::AR_IGNORED,   0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PersonSim* p = NewPerson();
    p->mnType = (int)c.personType;
    p->mnAbilities = (int)kBranchReflectAbility;
    p->mfMaxEnergy = p->mfEnergy = 1;
    p->mbBlockReflect = 1;
    p->mnSubState = SUBSTATE_BLOCK;  // the upper-body block: no immunity
    p->SetFlag(c.flags);
    EXPECT_EQ(p->HitByAttack(&dir, 0.2f, nullptr, (int)c.attack, 0, 1), c.result);
    // The person starts at full health, 1, so the difference is the loss: 0 x 0.2 + 0.001 for a
    // stopped blow, 0.2 + 0.001 for one let through, and not even the 0.001 when protected.
    EXPECT_NEAR(1.0f - p->GetHealth(), c.lost, 1e-6f);
  }
}

TEST_F(PersonHitBranchesTest, ShieldHealthWearsDownThenTheShieldBreaksIntoDebris) {
  PersonSim* p = NewPerson(Options{.desc = "carrier"});
  ASSERT_FLOAT_EQ(p->mfShieldHealth, 0.5f);
  const Mtx_t at = At(1, 2, 3);
  ComponentContainer* shield = Make("shield", at);
  ASSERT_NE(shield, nullptr);
  shield->SetFlags(CCF_DELETEWHENUNLOCKED);
  p->SetWeapon(WEAPON_LEFTHAND, shield, 0);
  // Placed after it is put in the hand, and before the shield is created from that hand: the
  // debris is expected at this position.
  shield->SetCompMtx(&at);
  p->CreateShield(kBranchShieldType, WEAPON_LEFTHAND);
  const V_t dir{1, 0, 0};
  // Dropped so that the count below covers only messages sent during the hits.
  gProbeMessages.clear();

  EXPECT_EQ(p->HitByAttack(&dir, 0.3f, nullptr, (int)ATTACK_RANGE, 0, 1), PersonSim::AR_ABSORBED);
  EXPECT_NEAR(p->mfShieldHealth, 0.2f, 1e-6f);
  EXPECT_EQ(p->GetHealth(), 1.0f);
  EXPECT_TRUE(gEffectsMade.empty());

  // 0.2 - 0.3 would be -0.1: the shield stops at 0 and the 0.1 left over does not pass on to
  // health.
  EXPECT_EQ(p->HitByAttack(&dir, 0.3f, nullptr, (int)ATTACK_RANGE, 0, 1), PersonSim::AR_ABSORBED);
  EXPECT_EQ(p->mfShieldHealth, 0.0f) << "not below 0";
  EXPECT_EQ(p->mnShieldFlags, 0) << "destroyed";
  EXPECT_EQ(p->GetHealth(), 1.0f) << "the breaking hit is still absorbed";
  EXPECT_EQ(std::count(gProbeMessages.begin(), gProbeMessages.end(), (int)0xDD99F1DD), 1);
  ASSERT_EQ(gEffectsMade.size(), 1u) << "the debris";
  EXPECT_FLOAT_EQ(gEffectsMade[0].at.x, 1.0f);
  EXPECT_FLOAT_EQ(gEffectsMade[0].at.y, 2.0f);
  EXPECT_FLOAT_EQ(gEffectsMade[0].at.z, 3.0f);

  // With the flags cleared the same hit reaches health: 1 - 0.3 - 0.001 = 0.699.
  EXPECT_EQ(p->HitByAttack(&dir, 0.3f, nullptr, (int)ATTACK_RANGE, 0, 1), PersonSim::AR_TAKEN);
  EXPECT_NEAR(p->GetHealth(), 0.699f, 1e-6f) << "no shield left";
}

TEST_F(PersonHitBranchesTest, DeathLeavesItsEffectWhereThePersonDies) {
  Floor();
  PersonSim* p = NewPerson(Options{.desc = "dier", .pos = {4, 0, -2}});
  Step(p);
  // No hit is needed: a death cause set between two steps makes the next step enter PM_DEAD.
  p->mnDeathCause = (int)ATTACK_MELEE;
  Step(p);
  ASSERT_EQ(p->mnMode, PM_DEAD);
  ASSERT_EQ(gEffectsMade.size(), 1u);
  EXPECT_NEAR(gEffectsMade[0].at.x, 4.0f, 1e-3f);
  EXPECT_NEAR(gEffectsMade[0].at.z, -2.0f, 1e-3f);
  // Looks the container up in the manager's list, since it may already be deleted.
  EXPECT_FALSE(ComponentContainerMgr::HostIsListed(gEffectsMade[0].container)) << "released, and dead";

  // Without "deatheffect" nothing is made.
  PersonSim* q = NewPerson(Options{.pos = {0, 0, 4}});
  Step(q);
  q->mnDeathCause = (int)ATTACK_MELEE;
  Step(q);
  ASSERT_EQ(q->mnMode, PM_DEAD);
  // The list still holds the first person's effect, so a size of 1 means this death added none.
  EXPECT_EQ(gEffectsMade.size(), 1u);
}

}  // namespace
