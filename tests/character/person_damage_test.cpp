// The mode machine's requests (hits, stuns, deaths, forced idle) and the
// damage rules: outcome-row matching, hits with and without attributes,
// protection and immunity, freezing and shattering, kills, zone damage and
// the hit reaction's refusals.

#include "core/input.h"
#include "player/playerinput.h"
#include "tests/character/person_fixture.h"
#include "tests/support/modelrequests.h"

namespace {

using namespace persontest;

// Rows that match a query multiply together, and 1.0 is the neutral result when none match. The
// wildcard query on melee gathers two rows, 0.5 x 0.25 = 0.125, while asking for attribute 0 finds
// just the 0.25 row.
TEST_F(PersonTest, OutcomeRowsMatchOnlyThroughQueryWildcards) {
  PersonSim* p = NewPerson(Options{.desc = "outcomes"});
  const int melee = (int)ATTACK_MELEE, stun = (int)H("stun");
  EXPECT_EQ(p->GetDamageFactor(melee, 0), 0.25f) << "the row with an empty attribute, not the one left at -1";
  EXPECT_EQ(p->GetDamageFactor(melee, -1), 0.5f * 0.25f) << "-1 in a query is a wildcard";
  EXPECT_EQ(p->GetDamageFactor(melee, stun), 1.0f) << "damage factors do not know \"all\"";
  int matched = 0;
  EXPECT_EQ(p->GetAttributeFactor(melee, stun, &matched), 2.0f)
      << "only the \"all\" row; the type -1 row is no wildcard";
  EXPECT_EQ(matched, 1);
  // The count is written even when nothing matches: the 1 left by the query before must drop to 0,
  // so a caller can tell "no row" from a row whose factor is 1.0.
  EXPECT_EQ(p->GetAttributeFactor(melee, (int)H("push"), &matched), 1.0f);
  EXPECT_EQ(matched, 0);

  PersonSim* plain = NewPerson();
  EXPECT_EQ(plain->GetDamageFactor(melee, 0), 1.0f);
  // The match count is optional, so a null pointer has to be accepted here.
  EXPECT_EQ(plain->GetAttributeFactor(melee, stun, nullptr), 1.0f);
}

TEST_F(PersonTest, PlainHitTakesHealthWithAdjustmentAndAsksForTheHitMode) {
  Floor();  // stands: a hit in the air would end in the air mode
  PersonSim* p = NewPerson();
  V_t dir{-1, 0, 0};  // against the facing (+x): the front hit animation
  EXPECT_EQ(p->HitByAttack(&dir, 0.3f, nullptr, (int)ATTACK_MELEE, 0, 0), PersonSim::AR_TAKEN);
  // The loss is the damage plus an adjustment of 0.001: 1.0 - 0.3 - 0.001 = 0.699.
  EXPECT_NEAR(p->GetHealth(), 0.699f, 1e-6f);
  EXPECT_EQ(p->mnLastDamageType, (int)ATTACK_MELEE);
  EXPECT_TRUE(p->TstFlag(LO_HITREQUEST));
  EXPECT_EQ(p->mnHitAnim, 45);
  // The hit itself leaves a request flag and an animation number. The first step turns them into
  // the mode, the second shows the move playing, and the third finds it finished.
  Step(p);
  EXPECT_EQ(p->mnMode, PM_HIT);
  Step(p);
  EXPECT_EQ(LastRequest(p->GetCharacter()), 45) << "the hit mode plays the move it was asked for";
  EXPECT_EQ(p->mnMode, PM_HIT);
  Step(p);
  EXPECT_EQ(p->mnMode, PM_IDLE) << "the move (of no length) is over";

  V_t behind{1, 0, 0};
  p->HitByAttack(&behind, 0.1f, nullptr, (int)ATTACK_RANGE, 0, 0);
  EXPECT_EQ(p->mnHitAnim, 46);
  // The hit from behind asked for a reaction as well. Its flag must be cleared by hand, or the
  // check after the next hit would see the old request.
  p->ClrFlag(LO_HITREQUEST);
  p->HitByAttack(&behind, 0.1f, nullptr, (int)ATTACK_RANGE, 12, 1);
  EXPECT_FALSE(p->TstFlag(LO_HITREQUEST)) << "no reaction asked";
}

// One person goes through the three kinds of protection in turn, so each flag is cleared before
// the next part and the health carries over from part to part.
TEST_F(PersonTest, ProtectionImmunityAndTheirPasses) {
  PersonSim* p = NewPerson();
  V_t dir{1, 0, 0};
  AttackAttributesTable stun{1, {{H("stun"), 2.0f}}};
  p->SetFlag(LO_INVULNERABLE);
  EXPECT_EQ(p->HitByAttack(&dir, 0.5f, &stun, (int)ATTACK_MELEE, 0, 0), PersonSim::AR_IGNORED);
  EXPECT_EQ(p->GetHealth(), 1.0f);
  EXPECT_FALSE(p->TstFlag(HI_STUNREQUEST)) << "no attribute acts on a protected person";
  p->ClrFlag(LO_INVULNERABLE);

  p->SetFlag(HI_IMMUNE);
  EXPECT_EQ(p->HitByAttack(&dir, 0.5f, nullptr, (int)ATTACK_MELEE, 0, 0), PersonSim::AR_IGNORED);
  // An attribute entry is a hash and a value, with the entry count in front. This hash lets a hit
  // through HI_IMMUNE, which had just refused the same damage without it.
  AttackAttributesTable pass{1, {{0xC11DDC98, 1.0f}}};
  EXPECT_EQ(p->HitByAttack(&dir, 0.5f, &pass, (int)ATTACK_MELEE, 0, 0), PersonSim::AR_TAKEN);
  // Only one hit has cost anything so far: 1.0 - 0.5 - 0.001 = 0.499. Either ignored hit would
  // have shown up here.
  EXPECT_NEAR(p->GetHealth(), 0.499f, 1e-6f);
  p->ClrFlag(HI_IMMUNE);

  p->SetFlag(LO_KNOCKINVUL);
  AttackAttributesTable knock{1, {{0xBB669509, 1.0f}}};
  EXPECT_EQ(p->HitByAttack(&dir, 0.1f, &knock, (int)ATTACK_MELEE, 0, 0), PersonSim::AR_TAKEN);
  // The knock attribute strips the flag as part of the hit, and the hit still counts as taken.
  EXPECT_FALSE(p->TstFlag(LO_KNOCKINVUL));
}

// A stun is asked for only while the stunned mode is built; the request
// itself is covered with the other mode requests.
TEST_F(PersonTest, StunAttributesAndTheirFactors) {
  // The expectations follow the build: without the stunned mode the same calls must leave the
  // request flag, the times and the animation fields untouched.
  const bool built = PersonSim::HostModeHasState(PM_STUNNED);
  PersonSim* p = NewPerson(Options{.desc = "outcomes"});
  V_t dir{1, 0, 0};
  AttackAttributesTable two{2, {{H("stun"), 1.0f}, {H("stun"), 1.5f}}};
  p->HitByAttack(&dir, 0.0f, &two, (int)ATTACK_RANGE, 0, 0);
  EXPECT_EQ(p->TstFlag(HI_STUNREQUEST), built);
  // The second entry replaces the first and is not added to it: 1.5 x 2.0 = 3.0, where a sum would
  // give 5.0.
  EXPECT_EQ(p->mfStunTime, built ? 3.0f : 0.0f) << "the last entry wins, doubled by the \"all\" row";
  EXPECT_EQ(p->mfStunRecover, built ? 5.0f : 0.0f);
  Step(p);
  EXPECT_EQ(p->mnMode, built ? PM_STUNNED : PM_IDLE);
  EXPECT_FALSE(p->TstFlag(HI_STUNREQUEST));

  // Refused in the air, by a hit and by DoStunned alike.
  PersonSim* q = NewPerson();
  // Writing mnMode directly puts the person in the air for the check without running a mode
  // switch.
  q->mnMode = PM_JUMP;
  q->HitByAttack(&dir, 0.0f, &two, (int)ATTACK_RANGE, 0, 0);
  EXPECT_FALSE(q->TstFlag(HI_STUNREQUEST));
  EXPECT_EQ(q->DoStunned(3, 1.0f, 0, 2.0f), 0);
  q->mnMode = PM_IDLE;
  EXPECT_EQ(q->DoStunned(3, 1.0f, 4, 2.0f), built ? 1 : 0);
  // The first and third arguments land in these two fields. They stay 0 when the request is
  // refused, so a refusal must not store anything.
  EXPECT_EQ(q->mnStunAnim, built ? 3 : 0);
  EXPECT_EQ(q->mnStunB, built ? 4 : 0);
}

TEST_F(PersonTest, FrozenNonPlayerShattersUnlessTheFreezeWasSoft) {
  V_t dir{1, 0, 0};
  AttackAttributesTable freeze{1, {{0x4691F41A, 2.0f}}};
  PersonSim* p = NewPerson(Options{.physical = 1});
  auto* loco = static_cast<HavokLocoMotion*>(p->mpLocoMotion);
  ASSERT_NE(loco->mpProxy, nullptr);
  // A speed to lose: without it the zero checked below would prove nothing.
  loco->mpProxy->mvDesiredVel = V_t{3, 0, 0};
  p->HitByAttack(&dir, 0.0f, &freeze, (int)ATTACK_MAGIC, 0, 1);
  EXPECT_TRUE(p->TstFlag(HI_FROZEN));
  // The attribute's value is the freeze time in seconds; a value of 0 is the soft freeze further
  // down, which lasts 0.25.
  EXPECT_EQ(p->mfFreezeTime, 2.0f);
  EXPECT_EQ(loco->mpProxy->mvDesiredVel.x, 0.0f) << "the proxy stopped dead";
  p->HitByAttack(&dir, 0.1f, nullptr, (int)ATTACK_MELEE, 0, 0);
  // The size of the blow does not matter once the person is frozen hard: 0.1 of damage takes
  // everything and leaves 0 - 0.001.
  EXPECT_NEAR(p->GetHealth(), -0.001f, 1e-6f) << "the whole health, ending at minus the adjustment";

  AttackAttributesTable soft{1, {{0x4691F41A, 0.0f}}};
  PersonSim* q = NewPerson();
  q->HitByAttack(&dir, 0.0f, &soft, (int)ATTACK_MAGIC, 0, 1);
  EXPECT_TRUE(q->TstFlag(HI_FROZEN | HI_SOFTFREEZE));
  EXPECT_EQ(q->mfFreezeTime, 0.25f);
  q->HitByAttack(&dir, 0.1f, nullptr, (int)ATTACK_MELEE, 0, 0);
  // Two hits, two adjustments: 1.0 - 0.001 - 0.1 - 0.001 = 0.898.
  EXPECT_NEAR(q->GetHealth(), 0.898f, 1e-6f) << "a normal hit (the freezing hit of 0 cost the adjustment)";

  // A frozen person with health only runs the freeze part of its frame.
  q->mvPos = V_t{0, 5, 0};
  q->mfGroundY = 5;
  V_t move{1, 0, 0};
  // The wish to move is there so that an unchanged x shows locomotion was skipped, not that there
  // was nothing to do.
  q->SetMoveDirection(&move);
  Step(q, 0.1f);
  EXPECT_EQ(q->mvPos.x, 0.0f) << "no locomotion";
  EXPECT_EQ(q->mnMode, PM_IDLE);
  // The two steps add up to 0.3 s, past the 0.25 s of the soft freeze; after the first, 0.15 s was
  // still left.
  Step(q, 0.2f);
  EXPECT_FALSE(q->TstFlag(HI_FROZEN)) << "the freeze time ran out";
}

TEST_F(PersonTest, DeathIsTwoStageAndRespectsNoDie) {
  PersonSim* p = NewPerson();
  p->Damage(2.0f, (int)ATTACK_MELEE);
  EXPECT_LT(p->GetHealth(), 0.0f);
  // Damage only lowers the health. The cause is filled in by the next step, which also enters the
  // dead mode.
  EXPECT_EQ(p->mnDeathCause, 0);
  p->mnSubState = SUBSTATE_ATTACK;
  Step(p);
  EXPECT_EQ(p->mnDeathCause, (int)ATTACK_MELEE);
  EXPECT_EQ(p->mnMode, PM_DEAD);
  EXPECT_EQ(p->mnSubState, SUBSTATE_NONE) << "the attack sub-state ended before dead's Enter";
  EXPECT_FALSE(p->IsDead()) << "dead only once the death move is over";
  Step(p);
  EXPECT_TRUE(p->IsDead());
  // A dead person still reports the hit as taken, and a null direction is accepted; Beam, by
  // contrast, refuses with 0.
  EXPECT_EQ(p->HitByAttack(nullptr, 1.0f, nullptr, (int)ATTACK_MELEE, 0, 0), PersonSim::AR_TAKEN);
  EXPECT_EQ(p->Beam(&p->mvPos, 0, 1), 0);

  PersonSim* q = NewPerson();
  q->Kill((int)H("not_an_attack"));
  EXPECT_NEAR(q->GetHealth(), -0.001f, 1e-6f);
  EXPECT_EQ(q->mnDeathCause, 0) << "a cause that is no attack type starts no death";

  PersonSim* r = NewPerson();
  r->SetFlag(LO_NODIE);
  // The cause alone starts the death, as this person has lost no health. LO_NODIE holds it back
  // without erasing it, so the step after the flag is cleared enters the dead mode with no new
  // cause given.
  r->mnDeathCause = (int)ATTACK_RANGE;
  Step(r);
  EXPECT_EQ(r->mnMode, PM_IDLE);
  r->ClrFlag(LO_NODIE);
  Step(r);
  EXPECT_EQ(r->mnMode, PM_DEAD);
}

TEST_F(PersonTest, ZoneDamageAppliesTheDamageFactorTwice) {
  PersonSim* p = NewPerson(Options{.desc = "zone2"});
  p->mfHealth = 10;
  p->SetDamageZone(0.5f, 1.0f);
  Step(p, 0.5f);
  // The factor of 2 counts twice: 0.5 x 2 x 2 = 2 a tick, so 10 drops to 8 on the first step.
  EXPECT_FLOAT_EQ(p->GetHealth(), 8.0f) << "4 x the zone damage per interval";
  Step(p, 0.5f);
  EXPECT_FLOAT_EQ(p->GetHealth(), 8.0f);
  // The interval of 1.0 s runs from the first tick: 0.5 s later nothing is due, and 0.5 + 0.6 =
  // 1.1 s brings the second loss of 2.
  Step(p, 0.6f);
  EXPECT_FLOAT_EQ(p->GetHealth(), 6.0f);
  // Zero damage switches the zone off, so even a step of two whole intervals costs nothing.
  p->SetDamageZone(0, 1.0f);
  Step(p, 2.0f);
  EXPECT_FLOAT_EQ(p->GetHealth(), 6.0f);

  PersonSim* q = NewPerson(Options{.desc = "analog"});  // not hurt by zones
  q->SetDamageZone(0.5f, 1.0f);
  // The zone is refused when it is set, not when it would hurt, so no step is needed to see it.
  EXPECT_EQ(q->mfZoneDamage, 0.0f);
}

TEST_F(PersonTest, InvulnerablePlayerInAZoneStillRumblesAndFlinches) {
  PersonSim* p = NewPerson(Options{.player = 1});
  Input* channel = Input_New(INPUT_TYPE_REMOTE, 0);
  ASSERT_TRUE(channel);
  PlayerInput input;
  input.input = channel;
  p->mpPlayerInput = &input;
  p->SetFlag(LO_INVULNERABLE);
  p->SetDamageZone(0.5f, 1.0f);
  Step(p, 0.1f);
  EXPECT_EQ(p->GetHealth(), 1.0f);
  EXPECT_FLOAT_EQ(channel->rumbleTimeLeft, 0.5f) << "the desc's rumble length";
  EXPECT_FLOAT_EQ(channel->rumbleStrength, 0.6f * 50.0f) << "the desc's force at the input's duty";
  EXPECT_EQ(p->mnHitAnim, 44);
  EXPECT_EQ(p->mnMode, PM_HIT) << "asked in step 10, entered in step 17 of the same frame";
  // The person belongs to the fixture and outlasts this body, while the input is a local and the
  // channel is deleted next. The pointer has to go first.
  p->mpPlayerInput = nullptr;
  Input_Delete(channel);
}

TEST_F(PersonTest, HitReactionRefusalsAndTheUpperBodyHit) {
  PersonSim* p = NewPerson();
  // The mode is written directly and no step runs, so the refusal comes from DoHit's own look at
  // the mode.
  for (int mode : {PM_DEAD, PM_KNOCKBACK, PM_FIRSTPERSON, PM_BLOCK}) {
    p->mnMode = mode;
    EXPECT_EQ(p->DoHit(45, 0), 0) << mode;
  }
  p->mnMode = PM_ATTACK;
  EXPECT_EQ(p->DoHit(45, 0), 1) << "an interruptible attack";
  p->mnMode = PM_IDLE;
  // A blocking sub-state refuses the hit even though the mode, idle, would allow it.
  p->mnSubState = SUBSTATE_BLOCK;
  EXPECT_EQ(p->DoHit(45, 0), 0);
  p->mnSubState = SUBSTATE_NONE;

  PersonSim* q = NewPerson(Options{.desc = "subhit"});
  q->ClrFlag(LO_HITREQUEST);
  EXPECT_EQ(q->DoHit(45, 0), 1);
  EXPECT_EQ(q->mnSubState, SUBSTATE_HIT);
  EXPECT_FALSE(q->TstFlag(LO_HITREQUEST)) << "played as a mask, the mode is kept";
  EXPECT_EQ(OverrideRequest(q->GetCharacter()), 45);
  EXPECT_EQ(q->mbSubStateHold, 0) << "released by the mask animation's start";
  EXPECT_EQ(q->DoHit(46, 0), 0) << "one upper-body hit at a time";
  Step(q);
  EXPECT_EQ(q->mnSubState, SUBSTATE_NONE) << "a zero-length animation ends at once";
  EXPECT_EQ(q->mnMode, PM_IDLE);
}

TEST_F(PersonTest, ForceToIdleHealthAndEnergy) {
  PersonSim* p = NewPerson();
  int calls = 0;
  auto cb = [](void* u) { ++*static_cast<int*>(u); };
  p->ForceToIdle(cb, &calls);
  // The callback has run by the time ForceToIdle returns, and it runs even when the person is idle
  // already and no switch takes place.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(p->mnPrevMode, PM_NONE) << "no switch from idle";
  p->SwitchMode(PM_RUN);
  p->ForceToIdle(cb, &calls);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_EQ(p->mnPrevMode, PM_RUN);

  p->mfMaxHealth = 2.0f;
  p->AddHealth(5.0f);
  // The cap applies before the adjustment: 1 + 5 is cut to 2, then 0.001 is added, so health can
  // end slightly above mfMaxHealth.
  EXPECT_FLOAT_EQ(p->GetHealth(), 2.001f) << "capped, then the rise gains the adjustment";
  p->SetEnergy(-1);
  EXPECT_EQ(p->GetEnergy(), 0.0f);
  Step(p, 1.0f);
  EXPECT_FLOAT_EQ(p->GetEnergy(), 0.1f) << "\"regenrate\" per second";
  p->mnMode = PM_BLOCK;
  Step(p, 1.0f);
  EXPECT_FLOAT_EQ(p->GetEnergy(), 0.1f) << "no energy while blocking";
}

}  // namespace
