// Defence: block mode and the block sub-state (starting rules, opacity,
// immunity, the block phantom, the reflect and its energy), the block's
// answer to each hit, knockdowns and pushbacks through their five phases,
// stability and the shield. Models have no data: a play calls its start
// callback at once with no animation; a phase's length is given by calling
// the callback with an animation of that length.

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "character/attackdefinition.h"
#include "character/attackphantomcomponent.h"
#include "character/personsim_local.h"
#include "gfx/animtable.h"
#include "gfx/animtreemasker.h"
#include "gfx/cs_skelanim.h"
#include "tests/character/attack_step_fixture.h"
#include "tests/character/defence_fixture.h"
#include "tests/character/person_fixture.h"
#include "tests/support/modelrequests.h"

namespace {

using namespace persontest;
using namespace defencetest;

// Ids of 0x80000000 and above do not fit a signed int, so they are cast to the negative value that
// the int message ids recorded by the probe are compared with. 0x50C2BF5A fits and needs no cast.
constexpr int kMsgReflectOn = (int)0xF9962099;
constexpr int kMsgReflectOff = (int)0x4F8F83A6;
constexpr int kMsgKnockStart = (int)0x9D42A383;
constexpr int kMsgKnockRecover = 0x50C2BF5A;
constexpr int kMsgShieldDestroyed = (int)0xDD99F1DD;
// SetUp gives these two ids to the phantom's settings. The phantom therefore arms in a test only
// if the block itself sends the same ids, which is what the standing block test relies on.
constexpr u32 kPhantomOn = 0x6A2720EC, kPhantomOff = 0xA7A73C35;
constexpr int kShieldType = 0x1E93D2E8;
// A person reflects with this type and this ability bit together. With the type alone, the
// decision table below expects every hit to be blocked with a scale of 0.
constexpr u32 kReflector = 0xEFF2B709, kReflectAbility = 0x00400000;
constexpr u32 kBlockerType = 0x90511EFE;


// Each person sets just the values its tests work with, and the rest are defaults. "guard" has no
// movespeed, so it blocks standing still; "mover" has 0.5 and blocks while moving. "stunner" gives
// no knockback speeds, yet its pushback starts, which needs both speeds above 0. The numbers are
// tied to the expectations: changing knockbackspeed="8" changes every knock time checked for
// "pusher".
const char kDefenceDescs[] = R"(<descriptors>
<characterblendmask name="block_mask_msekareb"><mask bone="head" value="1"/></characterblendmask>
<person name="guard">
  <Properties archetype="guardbody"/>
  <block recoverytime="1" blockopacity="0.5" superblock="1"/>
</person>
<person name="mover">
  <Properties archetype="guardbody"/>
  <block movespeed="0.5"/>
</person>
<person name="pusher">
  <Properties archetype="guardbody"/>
  <knockback knockbackspeed="8" recoverspeed="2"/>
  <stability stabilityregenrate="0.5"/>
  <health shielddebriseffect="debris"/>
</person>
<person name="wobbly">
  <Properties archetype="guardbody"/>
  <knockback knockbackspeed="4"/>
  <attackoutcome type="attack_melee" attribute="stability" attributefactor="1"/>
</person>
<person name="stunner">
  <Properties archetype="guardbody"/>
  <stun pushbackstun="1" stunanim="dizzy"/>
</person>
</descriptors>)";

// Deriving from the masker gives access to its notes member, which must be named through the
// derived class to be reachable. The result is a pointer to a member of AnimTreePair, so it can be
// applied to an existing masker; no NotesAccess object is made.
struct NotesAccess : AnimTreeMasker {
  static int AnimTreePair::*Field() { return &NotesAccess::mNotesFirst; }
};
// Writes the notes straight into the person's masker, so a note can be tested without an animation
// that carries it. The test that uses this sets them back to 0 before it goes on.
void SetNotes(PersonSim* p, u32 notes) { p->mpCharacter->GetMasker()->*NotesAccess::Field() = (int)notes; }

class DefenceTest : public PersonTest {
 protected:
  void SetUp() override {
    AttackPhantomComponentFactoryForceLink();
    PersonTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so the failure has to
    // be looked for here before anything is built on a half-made fixture.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(AnimTableDesc_Register());
    DescMgr::AddXML(kDefenceDescs, (int)strlen(kDefenceDescs), 1);
    AttackPhantomSettings block{};
    block.activateMsg = kPhantomOn;
    block.deactivateMsg = kPhantomOff;
    block.radius = 0.5f;
    block.attackType = H("attack_melee");
    TriggerSettings t{};
    t.onAtStart = 1;
    t.range = 0.5f;
    // The name must match the archetype attribute of the persons above. The probe supplies the
    // messages that ProbeCount counts, and the attack phantom is the one Phantom() looks up.
    AddArchetype("guardbody",
                 {P("t", TriggerComponent::TYPE, t), P("probe", ProbeComponent::TYPE, kNoSettings),
                  P("block", AttackPhantomComponent::TYPE, block)},
                 false);
    // Named by the shielddebriseffect of "pusher". Its EffectProbe is how a broken shield's debris
    // gets into gEffectsMade.
    AddArchetype("debris", {P("d", EffectProbe::TYPE, kNoSettings)}, false);
    AddArchetype("shield", {P("probe", ProbeComponent::TYPE, kNoSettings)}, false);
  }
  PersonSim* Person(const char* desc) { return NewPerson(Options{.desc = desc}); }
  // Runs one step of the current mode and nothing else of the person's update, so a test decides
  // exactly how much time passes. The default of 0.25 is exact in binary, which keeps repeated
  // countdowns free of rounding.
  static void Frame(PersonSim* p, float dt = 0.25f) {
    p->mfFrameTime = dt;
    p->RunModeState();
  }
  static AttackPhantomComponent* Phantom(PersonSim* p) {
    return static_cast<AttackPhantomComponent*>(p->mpContainer->GetComponentByType(AttackPhantomComponent::TYPE));
  }
  // A reflecting person with energy e (of 1).
  PersonSim* Reflector(float e) {
    PersonSim* p = Person("guard");
    // Type, ability and energy have to be in place before TryBlock, because the block decides at
    // its start whether the reflect goes on.
    p->mnType = (int)kReflector;
    p->mnAbilities = (int)kReflectAbility;
    p->mfMaxEnergy = 1;
    p->mfEnergy = e;
    return p;
  }
};

// ---- Block -----------------------------------------------------------------------------------------

TEST_F(DefenceTest, TryBlockStartsOnlyFromGroundModesOnceRecovered) {
  struct Case {
    const char* what;
    int mode;
    float recovered;
    int want;
  };
  // The recovered time is measured against the recoverytime of 1 in "guard": 1 is enough, 0.5
  // leaves the person idle. The other refusals come from the mode itself and must leave it
  // unchanged.
  const Case cases[] = {
      {"idle", PM_IDLE, 1, PM_BLOCK},         {"run", PM_RUN, 1, PM_BLOCK},
      {"land", PM_LAND, 1, PM_BLOCK},         {"being hit on the ground", PM_HIT, 1, PM_BLOCK},
      {"attack", PM_ATTACK, 1, PM_BLOCK},     {"not recovered", PM_IDLE, 0.5f, PM_IDLE},
      {"stunned", PM_STUNNED, 1, PM_STUNNED}, {"useranim", PM_USERANIM, 1, PM_USERANIM},
  };
  for (const Case& c : cases) {
    PersonSim* p = Person("guard");
    p->SwitchMode(c.mode);
    // Set after the mode is entered, so that only what TryBlock does can change it. Leaving an
    // attack adds 0x4 to the 0x2 planted here, giving the 0x6 expected below.
    p->mnShieldFlags = 0x2;
    p->mfBlockRecoverTime = c.recovered;
    p->TryBlock();
    EXPECT_EQ(p->mnMode, c.want) << c.what;
    if (c.mode == PM_ATTACK) {
      EXPECT_EQ(p->mnShieldFlags, 0x6) << "the attack's Exit ran";
    }
    p->SwitchMode(PM_IDLE);
  }
}

TEST_F(DefenceTest, StandingBlockShowsOpacityImmunityAndPhantomUntilCancelled) {
  PersonSim* p = Person("guard");
  p->TryBlock();
  ASSERT_EQ(p->mnMode, PM_BLOCK);
  EXPECT_EQ(LastRequest(p->mpCharacter), 15);
  EXPECT_EQ(p->mfSpeedFactor, 0.0f);
  EXPECT_EQ(p->GetAlpha(), 0.5f);
  EXPECT_TRUE(p->TstFlag(HI_IMMUNE));
  AttackPhantomComponent* a = Phantom(p);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetOwner(), p);
  EXPECT_NE(a->GetPhantom(), nullptr) << "armed by its activation message";
  // The immunity refuses the hit, so neither a direction nor an attribute table is needed here.
  EXPECT_EQ(p->HitByAttack(nullptr, 0.5f, nullptr, (int)ATTACK_MELEE, 0, 0), PersonSim::AR_IGNORED);

  // Raised by hand, so that the check below shows the end of the block clearing it and not merely
  // that it was never set.
  p->SetFlag(HI_LASERHIT);
  p->CancelBlock();
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_EQ(p->GetAlpha(), 1.0f);
  EXPECT_EQ(p->mfSpeedFactor, 1.0f);
  EXPECT_FALSE(p->TstFlag(HI_IMMUNE | HI_LASERHIT));
  // The phantom has to be gone after a component update, not at the moment of the cancel, so one
  // update is run before looking.
  ComponentFactoryMgr::Update(0.1f);
  EXPECT_EQ(a->GetPhantom(), nullptr) << "removed after its deactivation message";

  // Cancelling when not blocking changes nothing.
  p->SwitchMode(PM_RUN);
  p->CancelBlock();
  EXPECT_EQ(p->mnMode, PM_RUN);
}

TEST_F(DefenceTest, MovingBlockIsAnUpperBodySubStateOverIdle) {
  PersonSim* p = Person("mover");
  // Starts from a run to show that a moving block puts the person into idle underneath and leaves
  // the block itself to the sub-state.
  p->SwitchMode(PM_RUN);
  p->TryBlock();
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_EQ(p->mnSubState, SUBSTATE_BLOCK);
  EXPECT_EQ(OverrideRequest(p->mpCharacter), 15) << "through the block's blend mask";
  EXPECT_EQ(p->mbSubStateHold, 0) << "released by the mask move's start";
  EXPECT_EQ(p->mfSpeedFactor, 0.5f);
  EXPECT_TRUE(p->IsBlocking());

  // Another sub-state running (a hit reaction) keeps the block out.
  p->CancelBlock();
  EXPECT_EQ(p->mnSubState, SUBSTATE_NONE);
  EXPECT_EQ(p->mfSpeedFactor, 1.0f);
  // Planted without a real hit reaction, so nothing would ever end it; the test has to set it back
  // to SUBSTATE_NONE itself before the next block can start.
  p->mnSubState = SUBSTATE_HIT;
  p->TryBlock();
  EXPECT_EQ(p->mnSubState, SUBSTATE_HIT);
  p->mnSubState = SUBSTATE_NONE;

  // Ended by a death like any sub-state.
  p->TryBlock();
  // Giving a cause of death is enough for CheckForDeath to switch the mode. The block has to undo
  // its speed factor on this path too, or the 0.5 would outlast it.
  p->mnDeathCause = (int)ATTACK_MELEE;
  p->CheckForDeath();
  EXPECT_EQ(p->mnMode, PM_DEAD);
  EXPECT_EQ(p->mnSubState, SUBSTATE_NONE);
  EXPECT_EQ(p->mfSpeedFactor, 1.0f);
}

TEST_F(DefenceTest, InTheAirNoBlockStartsAndABlockFallsIntoTheAirMode) {
  PersonSim* p = Person("guard");
  p->SwitchMode(PM_HIT);
  p->mfGroundY = -100;  // far above the ground
  p->TryBlock();
  EXPECT_EQ(p->mnMode, PM_HIT) << "being hit in the air";
  // With the ground at the person's own height the same PM_HIT now allows the block, so height
  // alone made the difference. The frame that follows is the control: on the ground the block goes
  // on.
  p->mfGroundY = p->mvPos.y;
  p->TryBlock();
  ASSERT_EQ(p->mnMode, PM_BLOCK);
  Frame(p);
  EXPECT_EQ(p->mnMode, PM_BLOCK);
  p->mfGroundY = -100;
  Frame(p);
  EXPECT_EQ(p->mnMode, PM_AIR);
  EXPECT_EQ(p->mfSpeedFactor, 1.0f) << "the block's Exit ran";
}

TEST_F(DefenceTest, AMovingBlockEndsAnUpperBodyAttackFirst) {
  // A moving block is needed because it takes the sub-state slot that the upper-body attack holds.
  // Unlike a hit reaction, which keeps the block out, the attack is ended to make room.
  PersonSim* p = Person("mover");
  AttackStepDef step;
  step.desc.animMask = H("upper");
  p->mfMaxEnergy = p->mfEnergy = 1;
  ASSERT_EQ(p->DoAttack(&step.combo, nullptr, nullptr), 1);
  ASSERT_EQ(p->mnSubState, SUBSTATE_ATTACK);
  p->TryBlock();
  EXPECT_EQ(p->mnSubState, SUBSTATE_BLOCK);
  EXPECT_EQ(p->mpAttackCombo, nullptr) << "the attack ended";
  p->CancelBlock();
}

TEST_F(DefenceTest, ReflectCostsEnergyUntilItRunsOut) {
  PersonSim* p = Reflector(1.0f);
  p->TryBlock();
  ASSERT_EQ(p->mnMode, PM_BLOCK);
  EXPECT_EQ(p->mbBlockReflect, 1);
  EXPECT_EQ(ProbeCount(kMsgReflectOn), 1);
  Frame(p, 0.5f);
  EXPECT_NEAR(p->mfEnergy, 0.9f, 1e-6f) << "0.2 a second at factor 1 for 0.5 s";
  // Doubles the price: 0.2 a second times 2 for 0.5 s costs 0.2, taking the energy from 0.9 to
  // 0.7.
  p->mfBlockReflectCostFactor = 2;
  Frame(p, 0.5f);
  EXPECT_NEAR(p->mfEnergy, 0.7f, 1e-6f);

  // The next frame would cost 0.2 but only 0.05 is left, so the energy stops at 0 instead of going
  // negative, and the reflect goes off with one message.
  p->mfEnergy = 0.05f;
  Frame(p, 0.5f);
  EXPECT_EQ(p->mfEnergy, 0.0f);
  EXPECT_EQ(p->mbBlockReflect, 0);
  EXPECT_EQ(ProbeCount(kMsgReflectOff), 1);
  // Enough to pay for another frame, which would leave 0.3 if the reflect could resume. Finding 0
  // instead shows that running out lasts until the block ends.
  p->mfEnergy = 0.5f;
  Frame(p, 0.5f);
  EXPECT_EQ(p->mfEnergy, 0.0f) << "held at 0 for the rest of the block";
  EXPECT_EQ(p->mbBlockReflect, 0) << "the reflect does not come back";
  p->CancelBlock();
  EXPECT_EQ(ProbeCount(kMsgReflectOff), 1) << "already off";

  // Starting without energy: a block without a reflect.
  PersonSim* q = Reflector(0.0f);
  // The recorded messages are shared by all persons, so those of the first one must go before the
  // second is counted.
  gProbeMessages.clear();
  q->TryBlock();
  EXPECT_EQ(q->mbBlockReflect, 0);
  EXPECT_EQ(ProbeCount(kMsgReflectOn), 0);
  // A reflect still on when the block ends goes off with it.
  PersonSim* r = Reflector(1.0f);
  r->TryBlock();
  gProbeMessages.clear();
  r->CancelBlock();
  EXPECT_EQ(ProbeCount(kMsgReflectOff), 1);
}

// Calls DoBlock directly with the person's fields set by hand, so each row tests the decision
// alone, without starting a block. The rows of the table follow the order of Kind and the columns
// that of types; a new entry must keep both in step.
TEST_F(DefenceTest, BlockDecisionByKindAndAttackType) {
  enum Kind { REFLECT_ON, REFLECT_OFF, REFLECT_NO_ABILITY, BLOCKER, OTHER };
  const u32 types[4] = {ATTACK_RANGE, ATTACK_LASER, ATTACK_PLAYER_LASER, ATTACK_MELEE};
  struct Want {
    int result;
    float scale;
  };
  // A value that no other row expects. If it is still there after the call, DoBlock left the
  // result alone, as it does for a person of another type, where it also returns a scale of 1.
  constexpr int kUntouched = 7;
  // clang-format off
  const Want want[5][4] = {
      // range              laser              player laser       melee
      {{2, 0},            {2, 0},            {2, 0},            {0, 0}},             // reflect on
      {{0, 0},            {1, 1},            {1, 1},            {0, 0}},             // reflect off
      {{0, 0},            {0, 0},            {0, 0},            {0, 0}},             // no ability bit
      {{0, 0},            {1, 1},            {1, 1},            {0, 0}},             // blocking type
      {{kUntouched, 1},   {kUntouched, 1},   {kUntouched, 1},   {kUntouched, 1}},    // other type
  };
  // clang-format on
  PersonSim* p = Person("guard");
  for (int k = 0; k < 5; k++) {
    p->mnType = (int)(k == BLOCKER ? kBlockerType : k == OTHER ? 0x12345678u : kReflector);
    p->mnAbilities = k == REFLECT_NO_ABILITY ? 0 : (int)kReflectAbility;
    p->mbBlockReflect = k == REFLECT_ON;
    for (int t = 0; t < 4; t++) {
      // Set afresh for each attack type, so that an answer left from the one before cannot pass
      // for this one.
      int result = kUntouched;
      float scale = p->DoBlock((int)types[t], &result, nullptr, 1, 0);
      EXPECT_EQ(result, want[k][t].result) << "kind " << k << " type " << t;
      EXPECT_EQ(scale, want[k][t].scale) << "kind " << k << " type " << t;
    }
  }
  // The knockdown argument knocks down and takes the hit.
  const V_t dir{1, 0, 0};
  int result = 0;
  EXPECT_EQ(p->DoBlock((int)ATTACK_MELEE, &result, &dir, 0, 1), 1.0f);
  EXPECT_EQ(result, PersonSim::AR_TAKEN);
  EXPECT_EQ(p->mnMode, PM_KNOCKBACK);
}

// ---- Knockback -------------------------------------------------------------------------------------

TEST_F(DefenceTest, KnockdownStartFacesTheHitAndSetsTheMove) {
  PersonSim* p = Person("pusher");
  p->mfStability = 0.2f;
  // The large vertical part is there to be dropped. Had it counted in the normalizing, the speed
  // along x would be about 1.57 (8 / sqrt(26)) and not the full 8.
  const V_t dir{1, 5, 0};
  ASSERT_EQ(p->DoKnockdown(&dir, 4.0f), 1);
  EXPECT_EQ(p->mnMode, PM_KNOCKBACK);
  EXPECT_EQ(p->mnKnockFlags, 0x2);
  EXPECT_FLOAT_EQ(p->mfKnockTime, 0.5f) << "distance 4 at 8 a second";
  EXPECT_FLOAT_EQ(p->mvKnockVel.x, 8.0f);
  EXPECT_EQ(p->mvKnockVel.y, 0.0f) << "only the horizontal part";
  EXPECT_FLOAT_EQ(p->mfAngle, PERSON_PI) << "faces back along -x";
  EXPECT_EQ(p->mfStability, 1.0f);
  EXPECT_EQ(ProbeCount(kMsgKnockStart), 1);
  EXPECT_EQ(p->DoKnockdown(&dir, 4.0f), 0) << "mode 9 already runs";
  EXPECT_EQ(p->DoPushback(&dir, 4.0f), 0);

  // Either speed at 0 or below refuses.
  for (int which = 0; which < 2; which++) {
    // A copy, so that one speed can be set to 0 without changing the descriptor the other persons
    // share. It lives for one pass of the loop, which is why mpDesc is pointed back at the real
    // one before the pass ends.
    PersonSimDesc d = *Desc("pusher");
    (which ? d.recoverSpeed : d.knockbackSpeed) = 0;
    PersonSim* q = Person("pusher");
    q->mpDesc = &d;
    EXPECT_EQ(q->DoKnockdown(&dir, 4.0f), 0) << which;
    EXPECT_EQ(q->DoPushback(&dir, 4.0f), 0) << which;
    EXPECT_EQ(q->mnMode, PM_IDLE);
    q->mpDesc = Desc("pusher");
  }
}

// Walks a knockdown from the push through the fall and the recovery. Phases that depend on an
// animation's length are entered by setting the fields and calling the callback, since the models
// here have no data.
TEST_F(DefenceTest, KnockdownRunsItsPhasesAndGetsUp) {
  PersonSim* p = Person("pusher");
  p->SetFlag(LO_KNOCKINVUL);
  p->CreateShield(kShieldType, WEAPON_LEFTHAND);
  const V_t dir{0, 0, 1};
  ASSERT_EQ(p->DoKnockdown(&dir, 4.0f), 1);
  EXPECT_EQ(p->DoShield(), 0) << "down during the knockback";
  Frame(p);  // phase 0: the stagger plays and (no data) starts at once
  EXPECT_EQ(LastRequest(p->mpCharacter), 32);
  EXPECT_EQ(p->mnKnockPhase, 2);
  SetNotes(p, 0x00200000);
  Frame(p);
  EXPECT_FALSE(p->TstFlag(LO_KNOCKINVUL)) << "the note ends the invulnerability";
  // One of the two frames has been counted: the first started the stagger without using up push
  // time, and the second took 0.25 from the 0.5.
  EXPECT_FLOAT_EQ(p->mfKnockTime, 0.25f);
  SetNotes(p, 0);
  // The push ends: the fall plays; its start gives the recovery's length.
  ForgetLastRequest(p->mpCharacter);
  // Puts the person at the tail of the push with 0.1 s left, so a single step of 0.25 s runs it
  // out and asks for the fall.
  p->mnKnockPhase = 2;
  p->mfKnockTime = 0.1f;
  p->mnKnockNextPhase = 0;
  p->mfFrameTime = 0.25f;
  p->StateKnockback();
  EXPECT_EQ(LastRequest(p->mpCharacter), 34);
  // The fall is taken back to waiting for its start, and the callback is then called with a 0.6 s
  // animation. That length becomes the time of the recovery.
  p->mnKnockPhase = 3;
  SkelAnim fall = AnimOf(0.6f);
  PersonSim::KnockbackAnimCB(p->mpCharacter, p, &fall);
  EXPECT_EQ(p->mnKnockPhase, 4);
  EXPECT_FLOAT_EQ(p->mfKnockTime, 0.6f);
  gProbeMessages.clear();
  Frame(p);
  EXPECT_EQ(p->mnKnockPhase, 5);
  EXPECT_EQ(ProbeCount(kMsgKnockRecover), 1);
  EXPECT_FLOAT_EQ(p->mvKnockVel.z, 2.0f) << "recovers along the push at the recover speed";
  Frame(p);
  Frame(p);
  EXPECT_EQ(p->mnMode, PM_KNOCKBACK);
  // The frame that entered phase 5 used no time, so two frames have been taken off: 0.6 - 0.25 -
  // 0.25 = 0.1. The next one runs it out and leaves the mode.
  EXPECT_NEAR(p->mfKnockTime, 0.1f, 1e-6f);
  Frame(p);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_EQ(p->mnKnockFlags, 0);
  EXPECT_EQ(ProbeCount(kMsgKnockRecover), 2) << "again when the mode is left";
  EXPECT_EQ(p->DoShield(), 1) << "up again";
}

TEST_F(DefenceTest, PushbackPlaysItsMovesAndCanEndStunned) {
  PersonSim* p = Person("stunner");
  const V_t dir{1, 0, 0};
  ASSERT_EQ(p->DoPushback(&dir, 1.0f), 1);
  EXPECT_EQ(p->mnKnockFlags, 0x4);
  std::vector<int> moves;
  // The limit of 12 keeps a pushback that never ends from hanging the test. The loop also stops at
  // the stun request, which is raised while the mode may still be PM_KNOCKBACK.
  for (int i = 0; i < 12 && p->mnMode == PM_KNOCKBACK && !p->TstFlag(HI_STUNREQUEST); i++) {
    // LastRequest goes on returning an old move, so a move counts as new when the queue's write
    // index changed during the frame.
    const int queued = p->mpCharacter->GetWriteIndex();
    Frame(p);
    if (p->mpCharacter->GetWriteIndex() != queued) moves.push_back(LastRequest(p->mpCharacter));
  }
  EXPECT_EQ(moves, (std::vector<int>{31, 33}));
  ASSERT_TRUE(p->TstFlag(HI_STUNREQUEST)) << "ends in a stun";
  EXPECT_EQ((u32)p->mnStunAnim, H("dizzy"));
  EXPECT_EQ(p->mfStunTime, 1.0f);
  EXPECT_EQ(p->mfStunRecover, 5.0f);

  // A knockdown asked while a pushback is flagged enters as a knockdown.
  PersonSim* q = Person("pusher");
  q->mnKnockFlags = 0x4;
  ASSERT_EQ(q->DoKnockdown(&dir, 1.0f), 1);
  EXPECT_EQ(q->mnKnockFlags, 0x2);
}

TEST_F(DefenceTest, KnockbackWithoutHealthEndsByAskingForIdle) {
  PersonSim* p = Person("pusher");
  const V_t dir{1, 0, 0};
  ASSERT_EQ(p->DoKnockdown(&dir, 4.0f), 1);
  // Taken away after the knockdown has started, so it is the running mode that has to notice it
  // and not the start.
  p->mfHealth = 0;
  for (int i = 0; i < 3; i++) Frame(p);
  EXPECT_EQ(p->mnMode, PM_IDLE);
}

TEST_F(DefenceTest, HitsThatPushOrRunTheStabilityOutKnockThePersonBack) {
  constexpr u32 kPush = 0x1F5CECBD, kStability = 0xAF9E4596;
  const V_t dir{0, 0, 1};
  AttackAttributesTable table{};
  table.count = 1;

  // A push: a pushback of the attribute's distance, not a push by the AI.
  PersonSim* p = Person("pusher");
  table.entries[0] = {kPush, 2.0f};
  p->HitByAttack(&dir, 0.1f, &table, (int)ATTACK_MELEE, 0, 0);
  EXPECT_EQ(p->mnMode, PM_KNOCKBACK);
  EXPECT_EQ(p->mnKnockFlags, 0x4);
  EXPECT_FLOAT_EQ(p->mfKnockTime, 0.25f) << "2 away at 8 a second";
  EXPECT_EQ(p->mbPushed, 0);

  // Stability run below 0 by a hit: a knockdown, and the stability is full.
  PersonSim* q = Person("wobbly");
  // The hit takes 0.5 at a factor of 1, so 0.3 becomes -0.2 and the knockdown follows. The 1 found
  // afterwards is the refill, not a hit that missed.
  q->mfStability = 0.3f;
  table.entries[0] = {kStability, 0.5f};
  q->HitByAttack(&dir, 1.0f, &table, (int)ATTACK_MELEE, 0, 0);
  EXPECT_EQ(q->mnMode, PM_KNOCKBACK);
  EXPECT_EQ(q->mnKnockFlags, 0x2);
  EXPECT_EQ(q->mfStability, 1.0f);
  EXPECT_TRUE(q->TstFlag(LO_KNOCKINVUL));

  // Above 0 it stays where the hit left it.
  PersonSim* r = Person("wobbly");
  r->mfStability = 0.8f;
  r->HitByAttack(&dir, 1.0f, &table, (int)ATTACK_MELEE, 0, 0);
  // Any other mode will do, as the hit may still cause an ordinary reaction. The same attribute
  // takes 0.8 to 0.3, which is above 0.
  EXPECT_NE(r->mnMode, PM_KNOCKBACK);
  EXPECT_NEAR(r->mfStability, 0.3f, 1e-6f);
}

// ---- Stability and shield ----------------------------------------------------------------------

TEST_F(DefenceTest, StabilityDropsResetsAndRegenerates) {
  PersonSim* p = Person("pusher");
  p->mfStability = 0.3f;
  // The hit subtracts without stopping at 0, because the negative value is what the knockdown
  // check looks for. That check refills the stability, so asking a second time finds nothing.
  p->StabilityHit(0.5f);
  EXPECT_NEAR(p->mfStability, -0.2f, 1e-6f);
  EXPECT_EQ(p->StabilityKnockdownCheck(nullptr), 1);
  EXPECT_EQ(p->mfStability, 1.0f);
  EXPECT_EQ(p->StabilityKnockdownCheck(nullptr), 0);

  struct Case {
    float from, want;
  };
  // At 0.5 a second for 0.5 s the gain is 0.25: 0.5 becomes 0.75, and 0.9 would reach 1.15 but
  // stops at 1. Values of 0 and below do not regenerate at all.
  const Case cases[] = {{0.0f, 0.0f}, {-0.2f, -0.2f}, {0.5f, 0.75f}, {0.9f, 1.0f}, {1.0f, 1.0f}};
  for (const Case& c : cases) {
    p->mfStability = c.from;
    p->mfFrameTime = 0.5f;
    p->StabilityRegen();
    EXPECT_FLOAT_EQ(p->mfStability, c.want) << c.from;
  }
}

TEST_F(DefenceTest, ShieldIsUpOutsideAttacksAndKnockbacksAndBreaksIntoDebris) {
  PersonSim* p = Person("pusher");
  p->CreateShield(0x1234, WEAPON_LEFTHAND);
  EXPECT_EQ(p->DoShield(), 0) << "not a shield weapon";
  ComponentContainer* w = Make("shield");
  ASSERT_NE(w, nullptr);
  w->SetFlags(CCF_DELETEWHENUNLOCKED);
  p->SetWeapon(WEAPON_RIGHTHAND, w, 0);
  Mtx_t at = kIdentity;
  // Moves the shield to x = 3, away from the origin, so the debris position checked below can only
  // match if it was taken from the shield's matrix.
  at.m[3][0] = 3;
  w->SetCompMtx(&at);
  p->CreateShield(kShieldType, WEAPON_RIGHTHAND);
  EXPECT_EQ(p->DoShield(), 1);

  AttackStepDef step;
  p->mfMaxEnergy = p->mfEnergy = 1;
  ASSERT_EQ(p->DoAttack(&step.combo, nullptr, nullptr), 1);
  EXPECT_EQ(p->DoShield(), 0) << "down while attacking";
  p->SwitchMode(PM_IDLE);
  EXPECT_EQ(p->DoShield(), 1);

  gProbeMessages.clear();
  p->DestroyShield();
  EXPECT_EQ(p->mnShieldFlags, 0);
  EXPECT_EQ(ProbeCount(kMsgShieldDestroyed), 1);
  // One "debris" container made at the shield's world matrix, and released:
  // dead at once, it is gone.
  ASSERT_EQ(gEffectsMade.size(), 1u);
  EXPECT_FLOAT_EQ(gEffectsMade[0].at.x, 3.0f);
  EXPECT_FLOAT_EQ(gEffectsMade[0].at.y, 0.0f);
  EXPECT_FALSE(ComponentContainerMgr::HostIsListed(gEffectsMade[0].container));

  // A shield with no container in its slot breaks without debris.
  p->SetWeapon(WEAPON_RIGHTHAND, nullptr, 0);
  p->CreateShield(kShieldType, WEAPON_RIGHTHAND);
  p->DestroyShield();
  EXPECT_EQ(p->mnShieldFlags, 0);
  EXPECT_EQ(gEffectsMade.size(), 1u);
}

}  // namespace
