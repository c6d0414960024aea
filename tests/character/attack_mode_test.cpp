// The attack mode: the phases of a step (wind-up, charge, main, recovery),
// starting and queuing rules, energy, the note-driven weapon messages, the
// charged dash, held attacks, upper-body attacks and the damage multiplier
// of the weapon trees. Models have no data: a play calls its start callback
// at once with no animation, so a phase that waits for its animation moves
// on inside the play; a phase's length is given by calling the callback
// with an animation of that length. Notes are set on the model by hand.

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "character/attackdefinition.h"
#include "character/attackphantomcomponent.h"
#include "gfx/animtreemasker.h"
#include "gfx/cs_skelanim.h"
#include "tests/character/attack_step_fixture.h"
#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

// Message numbers are compared as plain ints in Heard(), so the unsigned ones are cast at the
// call. kFxOn and kFxOff mean something only because NotesAndMessagesOfTheWeaponSlots writes them
// into the step's weapon entries. kArm and kDisarm are in no step: the attack mode sends them
// itself, at the start and at the end.
constexpr u32 kCollOn = kStepCollOn, kCollOff = kStepCollOff, kFxOn = 0x3003, kFxOff = 0x3004;
constexpr int kArm = 0x0FDBA924, kDisarm = 0x4BD19A03;
// Bits of the model's note word. They can be combined with |, so one frame may carry notes for
// several slots.
constexpr u32 kNoteLeftHandOn = 0x08000000, kNoteLeftHandOff = 0x01000000, kNoteLeftFootOn = 0x00200000;

// Messages with the container that heard them (while gListening: the
// record lives on the engine heap, which must be empty at the end).
inline std::vector<std::pair<ComponentContainer*, int>> gHeard;
// Off while the base fixture sets up and tears down. A message that arrives during the teardown
// must not make gHeard allocate again.
inline bool gListening;
// Stands in a weapon container and writes down each message instead of acting on it. The parent
// container is stored with the message because several slots hold the same archetype, and only the
// container tells them apart.
class SlotProbe : public Component {
 public:
  static constexpr int TYPE = 0x50B0E0A1;
  using Component::Component;
  int GetType() override { return TYPE; }
  void Message(int msg) override {
    if (gListening) gHeard.push_back({GetParent(), msg});
  }
};
inline SimpleFactory<SlotProbe> gSlotProbeFactory;

// Counts exact pairs of container and message since the last gHeard.clear(), so a test clears the
// record before the frame it wants to look at.
int Heard(ComponentContainer* c, int msg) {
  int n = 0;
  for (auto& h : gHeard) n += h.first == c && h.second == msg;
  return n;
}

// Deriving from AnimTreeMasker gives access to the member, and naming it through the derived class
// satisfies the access rule for protected members. The member belongs to AnimTreePair, so the
// resulting pointer has that class's type and can be applied to a real masker without a cast.
struct NotesAccess : AnimTreeMasker {
  static int AnimTreePair::*Field() { return &NotesAccess::mNotesFirst; }
};
// Replaces the whole word, so bits from an earlier call are dropped. The tests write 0 to end a
// note before they run frames that must not see it.
void SetNotes(PersonSim* p, u32 notes) { p->mpCharacter->GetMasker()->*NotesAccess::Field() = (int)notes; }

int Move(const char* name) { return AnimTable::ParseMoveFromCrc32((int)H(name)); }

// The listener for the attack-finished callback. The user pointer is the Calls object itself, so
// it has to outlive the attack. A recorded 0 means the combo went on to its next step, a 1 that
// the attack ended.
struct Calls {
  static void CB(void* user, int ended) { static_cast<Calls*>(user)->seen.push_back(ended); }
  std::vector<int> seen;
};

// An animation of len seconds.
SkelAnim Anim(float len) {
  // endTime counts 4800 units to the second: Anim(0.5f) has an endTime of 2400, and AttackAnimCB
  // turns that back into a phase timer of 0.5.
  SkelAnim a{};
  a.endTime = len * 4800.0f;
  return a;
}

// Differs from "hero" where the tests need it: StartingRules uses the right to attack while being
// hit, and WeaponTreesTakeTheDamageMultiplier uses the factor 2.
const char kFighterDescs[] = R"(<descriptors>
<person name="fighter">
  <Properties archetype="personbody"/>
  <melee canattackwhilehit="1" damagemultiplier="2"/>
</person>
</descriptors>)";

class AttackModeTest : public PersonTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so without this test the
    // set-up would go on with a half-built world.
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kFighterDescs, (int)strlen(kFighterDescs), 1);
    AddArchetype("slot", {P("probe", SlotProbe::TYPE, kNoSettings)}, false);
    gHeard.clear();
    gListening = true;
  }
  void TearDown() override {
    // The order matters: first stop recording, then free the record, then let the base fixture
    // tear down. clear() would keep the vector's capacity allocated; swapping with an empty
    // temporary gives the memory back.
    gListening = false;
    std::vector<std::pair<ComponentContainer*, int>>().swap(gHeard);
    PersonTest::TearDown();
  }
  // The energy of 50 is what the cost rows of StartingRules are measured against: a cost of 50
  // starts, 51 does not. Returns null if the person could not be made.
  PersonSim* Fighter(const char* desc = "hero") {
    PersonSim* p = NewPerson(Options{.desc = desc});
    if (p) {
      p->mfMaxEnergy = 100;
      p->mfEnergy = 50;
    }
    return p;
  }
  // A weapon container the person lets go of with itself.
  static ComponentContainer* Weapon(PersonSim* p, int slot, const char* archetype = "slot") {
    ComponentContainer* c = Make(archetype);
    if (!c) return nullptr;
    c->SetFlags(CCF_DELETEWHENUNLOCKED);
    p->SetWeapon(slot, c, 0);
    return c;
  }
  // Runs the mode's state alone, with the frame time written by hand. The default of 0.25 s is
  // exact in binary, so timers that count down from 0.5 or 1 reach their ends without rounding.
  static void Frame(PersonSim* p, float dt = 0.25f) {
    p->mfFrameTime = dt;
    p->RunModeState();
  }
  // Frames until the attack mode is left; the phase after each frame.
  static std::vector<int> Phases(PersonSim* p, int limit = 30) {
    // The frame that leaves the attack mode adds no entry, so the list ends with the last phase
    // seen inside the mode. The limit keeps a step that does not end from hanging the test; the
    // mode check after the call then fails.
    std::vector<int> seen;
    for (int i = 0; i < limit && p->mnMode == PM_ATTACK; i++) {
      Frame(p);
      if (p->mnMode == PM_ATTACK) seen.push_back(p->mnAttackPhase);
    }
    return seen;
  }
};

// DoAttack only sets AP_START; the phases advance with the frames. The plain step takes four: main
// start, main, recovery start, and a last one that finds no recovery move and returns to idle.
// With a wind-up, the second frame shows AP_MAIN already, because main start is passed within it.
TEST_F(AttackModeTest, PhasesOfAStep) {
  struct Case {
    const char* what;
    const char* in;
    const char* out;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"main only: ends in 9", "", "", {AP_MAINSTART, AP_MAIN, AP_RECOVERYSTART}},
      {"with a recovery move", "", "meleeattack1_out", {AP_MAINSTART, AP_MAIN, AP_RECOVERYSTART, AP_RECOVERY}},
      // The wind-up's end runs the frame again at once: main start.
      {"with a wind-up", "meleeattack1_in", "", {AP_WINDUP, AP_MAIN, AP_RECOVERYSTART}},
  };
  for (const Case& c : cases) {
    PersonSim* p = Fighter();
    AttackStepDef s;
    s.desc.inMove = *c.in ? H(c.in) : 0;
    s.desc.outMove = *c.out ? H(c.out) : 0;
    Calls calls;
    ASSERT_EQ(p->DoAttack(&s.combo, Calls::CB, &calls), 1) << c.what;
    EXPECT_EQ(p->mnMode, PM_ATTACK);
    EXPECT_EQ(p->mnAttackPhase, AP_START);
    EXPECT_EQ(Phases(p), c.want) << c.what;
    EXPECT_EQ(p->mnMode, PM_IDLE) << c.what;
    EXPECT_EQ(calls.seen, std::vector<int>{1}) << c.what;
    EXPECT_EQ(p->mpAttackCombo, nullptr);
  }

  // A phase waits (11) until its animation starts; the start gives the
  // phase its length and speed ("movedist" over the main move).
  PersonSim* p = Fighter();
  AttackStepDef s;
  s.desc.moveDist = 2;
  s.desc.moveOutDist = 1;
  ASSERT_EQ(p->DoAttack(&s.combo, nullptr, nullptr), 1);
  // The wait is set by hand, since a model without data calls back inside the play and would not
  // stay in it. mnAttackNextPhase is the phase the callback enters when the animation arrives.
  p->mnAttackPhase = AP_WAIT;
  p->mnAttackNextPhase = AP_MAIN;
  Frame(p);
  Frame(p);
  EXPECT_EQ(p->mnAttackPhase, AP_WAIT);
  // The speed is the distance over the length: a moveDist of 2 in 0.5 s gives 4.
  SkelAnim main = Anim(0.5f);
  PersonSim::AttackAnimCB(p->mpCharacter, p, &main);
  EXPECT_EQ(p->mnAttackPhase, AP_MAIN);
  EXPECT_FLOAT_EQ(p->mfAttackPhaseTimer, 0.5f);
  EXPECT_FLOAT_EQ(p->mfAttackPhaseSpeed, 4.0f);
  Frame(p);
  EXPECT_EQ(p->mnAttackPhase, AP_MAIN) << "0.25 of 0.5 s played";
  EXPECT_NEAR(p->mvAttackVel.x, 4.0f, 1e-5f) << "along the facing at the phase speed";
  Frame(p);
  EXPECT_EQ(p->mnAttackPhase, AP_RECOVERYSTART);
  // With AP_RECOVERY next, the callback takes its distance from moveOutDist. A distance of 1 over
  // a length of 0 has no finite speed, so the expected result is 0.
  p->mnAttackNextPhase = AP_RECOVERY;
  SkelAnim empty = Anim(0);
  PersonSim::AttackAnimCB(p->mpCharacter, p, &empty);
  EXPECT_EQ(p->mfAttackPhaseSpeed, 0.0f) << "an empty animation moves nowhere";
  // The person keeps a pointer to s.combo, and s is gone when the test body returns. The attack
  // therefore has to end here and not in the fixture's teardown.
  p->SwitchMode(PM_IDLE);
}

TEST_F(AttackModeTest, ComboStepsTellTheCallerAndSwapDefinitions) {
  PersonSim* p = Fighter();
  AttackStepDef first, second;
  second.desc.type = ATTACK_TYPE_IGNOREHITS;
  second.desc.energyCost = 5;
  ASSERT_EQ(p->DoAttack(&first.combo, Calls::CB, nullptr), 1);
  Calls calls;
  // CB writes through this pointer without a null test, so it must be set before the first step
  // ends and reports.
  p->mpAttackFinishedUser = &calls;
  // Accepting a follow-up reserves its cost without taking it from the energy. The reservation is
  // given back when the step starts, which the check for 0 further down shows.
  ASSERT_EQ(p->CanAddAttack(second.def.get()), 1);
  EXPECT_FLOAT_EQ(p->mfAttackReservedEnergy, 5.0f);
  // Linked while the first step is already running: the next step is looked up when the main move
  // ends, not at DoAttack. The first step's recovery is skipped.
  first.combo.mpNext = &second.combo;
  Frame(p);
  Frame(p);
  EXPECT_FALSE(p->TstFlag(HI_IMMUNE));
  Frame(p);  // the main move ends: on to the next step
  EXPECT_EQ(p->mpAttackCombo, &second.combo);
  EXPECT_EQ(p->mnAttackPhase, AP_START);
  EXPECT_TRUE(p->TstFlag(HI_IMMUNE)) << "the second step ignores hits";
  EXPECT_FLOAT_EQ(p->mfAttackReservedEnergy, 0.0f);
  Phases(p);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_EQ(calls.seen, (std::vector<int>{0, 1}));
  EXPECT_FALSE(p->TstFlag(HI_IMMUNE));
}

// Each row enters a mode, tries one attack and checks the result and the mode left behind. A
// refusal is not free of side effects: the last row returns 0, yet the person has dropped its user
// animation and stands in idle.
TEST_F(AttackModeTest, StartingRules) {
  struct Case {
    const char* what;
    const char* desc;
    int mode;  // entered first; -1 none
    int isAir;
    float cost;
    int want;
    int modeAfter;
  };
  // clang-format off
  const Case cases[] = {
      {"idle",                            "hero",    -1,          0, 0,  1, PM_ATTACK},
      {"energy just enough",              "hero",    -1,          0, 50, 1, PM_ATTACK},
      {"energy short",                    "hero",    -1,          0, 51, 0, PM_IDLE},
      {"air attack on the ground",        "hero",    -1,          1, 0,  0, PM_IDLE},
      {"running",                         "hero",    PM_RUN,      0, 0,  1, PM_ATTACK},
      {"in the air",                      "hero",    PM_AIR,      1, 0,  1, PM_ATTACK},
      {"ground attack in the air",        "hero",    PM_AIR,      0, 0,  0, PM_AIR},
      {"being hit",                       "hero",    PM_HIT,      0, 0,  0, PM_HIT},
      {"being hit, may attack while hit", "fighter", PM_HIT,      0, 0,  1, PM_ATTACK},
      {"stunned",                         "hero",    PM_STUNNED,  0, 0,  0, PM_STUNNED},
      {"in the alert: ended, as from idle", "hero",  PM_ALERT,    0, 0,  1, PM_ATTACK},
      // The user animation is left before the air test.
      {"air attack from a user animation", "hero",   PM_USERANIM, 1, 0,  0, PM_IDLE},
  };
  // clang-format on
  for (const Case& c : cases) {
    PersonSim* p = Fighter(c.desc);
    // A user animation has to be really playing, because DoAttack leaves it as part of the
    // attempt. For the other modes the number is enough.
    if (c.mode == PM_USERANIM) {
      ASSERT_EQ(p->PlayUserAnim(12, 0, 0, -1, 0, 0), 1);
    } else if (c.mode >= 0) {
      p->mnMode = c.mode;  // only the mode number is read
    }
    AttackStepDef s;
    s.desc.isAir = c.isAir;
    s.desc.energyCost = c.cost;
    EXPECT_EQ(p->DoAttack(&s.combo, nullptr, nullptr), c.want) << c.what;
    EXPECT_EQ(p->mnMode, c.modeAfter) << c.what;
    if (!c.want) {
      EXPECT_EQ(p->mpAttackCombo, nullptr) << c.what;
    }
    if (p->mnMode == PM_ATTACK) p->SwitchMode(PM_IDLE);
  }

  // An air attack that lands asks for idle.
  PersonSim* p = Fighter();
  p->mnMode = PM_AIR;
  AttackStepDef air;
  air.desc.isAir = 1;
  ASSERT_EQ(p->DoAttack(&air.combo, nullptr, nullptr), 1);
  // Only the mode number was changed to PM_AIR, so the first frame already counts as the landing.
  Frame(p);
  EXPECT_EQ(p->mnMode, PM_IDLE);
}

// Follows the energy through one held step: nothing is paid before the note, the full cost at the
// note, then the rate per second until a frame cannot be paid.
TEST_F(AttackModeTest, EnergyIsPaidAtTheFirstCollisionNoteAndPerSecondAfter) {
  PersonSim* p = Fighter();
  ComponentContainer* hand = Weapon(p, WEAPON_LEFTHAND);
  p->mfEnergy = 10;
  AttackStepDef s;
  s.desc.isHolding = 1;  // the main move lasts until released
  s.desc.energyCost = 10;
  s.desc.energyCostPerSec = 2;
  ASSERT_EQ(p->DoAttack(&s.combo, nullptr, nullptr), 1);
  Frame(p);
  Frame(p);
  ASSERT_EQ(p->mnAttackPhase, AP_MAIN);
  EXPECT_FLOAT_EQ(p->GetEnergy(), 10.0f) << "nothing paid before the note";
  AttackStepDef more;
  more.desc.energyCost = 6;
  // The running step's own cost of 10 is still unpaid but is not counted here: only reserved
  // follow-ups are added up. 6 fits into 10, a second 6 makes 12 and is refused, and the refusal
  // leaves the reservation at 6.
  EXPECT_EQ(p->CanAddAttack(more.def.get()), 1);
  EXPECT_EQ(p->CanAddAttack(more.def.get()), 0) << "6 + 6 reserved exceed 10";
  EXPECT_FLOAT_EQ(p->mfAttackReservedEnergy, 6.0f);

  // The half point above the cost separates the two charges. The note's frame takes 10 and leaves
  // 0.5, with no share of the rate. The next takes 0.25 x 2 = 0.5 and leaves exactly 0, which
  // still keeps the step going. The one after needs another 0.5 and ends it.
  p->mfEnergy = 10.5f;
  SetNotes(p, kNoteLeftHandOn);
  Frame(p);
  EXPECT_FLOAT_EQ(p->GetEnergy(), 0.5f) << "paid once, at the note";
  EXPECT_EQ(Heard(hand, (int)kCollOn), 1);
  SetNotes(p, 0);
  Frame(p);
  EXPECT_FLOAT_EQ(p->GetEnergy(), 0.0f) << "0.25 s at 2 a second";
  EXPECT_EQ(p->mnAttackPhase, AP_MAIN);
  Frame(p);
  EXPECT_EQ(p->mnMode, PM_IDLE) << "a frame that cannot pay ends the step";
}

TEST_F(AttackModeTest, NotesAndMessagesOfTheWeaponSlots) {
  PersonSim* p = Fighter();
  ComponentContainer* hand = Weapon(p, WEAPON_LEFTHAND);
  ComponentContainer* head = Weapon(p, WEAPON_HEAD);
  gHeard.clear();  // the placement messages
  AttackStepDef s;
  s.desc.isHolding = 1;
  s.desc.type = ATTACK_TYPE_IGNOREHITS;
  s.desc.weapons[WEAPON_LEFTHAND] = {0, kFxOn, kFxOff};
  s.desc.weapons[WEAPON_LEFTFOOT] = {0, kFxOn, kFxOff};  // used, but no container
  ASSERT_EQ(p->DoAttack(&s.combo, nullptr, nullptr), 1);
  EXPECT_TRUE(p->TstFlag(HI_IMMUNE));
  EXPECT_EQ(Heard(hand, PERSON_MSG_START), 1);
  EXPECT_EQ(Heard(hand, kArm), 1);
  EXPECT_TRUE(gHeard.size() == 2) << "the unused head slot gets no start";

  // Phase 0: the effect notes act, the collision notes do not.
  gHeard.clear();
  // Three notes in one word: collision on for the hand and the foot, and 0x8000, which brings out
  // the slot's first effect message. The foot is used by the step but holds nothing, so its note
  // must pass without harm.
  SetNotes(p, kNoteLeftHandOn | kNoteLeftFootOn | 0x8000);
  Frame(p);
  EXPECT_EQ(Heard(hand, (int)kFxOn), 1);
  EXPECT_EQ(Heard(hand, (int)kCollOn), 0);
  EXPECT_EQ(gHeard.size(), 1u) << "no effect message to the head without one";
  SetNotes(p, 0);
  Frame(p);
  ASSERT_EQ(p->mnAttackPhase, AP_MAIN);
  gHeard.clear();
  SetNotes(p, kNoteLeftHandOn | kNoteLeftFootOn);
  Frame(p);
  EXPECT_EQ(Heard(hand, (int)kCollOn), 1) << "the foot has no container";
  EXPECT_EQ(gHeard.size(), 1u);
  // Both kinds of off note in the same frame: neither hides the other.
  SetNotes(p, kNoteLeftHandOff | 0x4000);
  Frame(p);
  EXPECT_EQ(Heard(hand, (int)kCollOff), 1);
  EXPECT_EQ(Heard(hand, (int)kFxOff), 1);
  SetNotes(p, 0);

  // The end: every weapon container, used or not.
  gHeard.clear();
  // The hand was already switched off by its notes. The end sends the off messages again without
  // looking at that, so a weapon has to accept them twice.
  p->SwitchMode(PM_IDLE);
  for (ComponentContainer* c : {hand, head}) {
    EXPECT_EQ(Heard(c, (int)kCollOff), 1);
    EXPECT_EQ(Heard(c, PERSON_MSG_STOP), 1);
    EXPECT_EQ(Heard(c, kDisarm), 1);
  }
  EXPECT_EQ(Heard(hand, (int)kFxOff), 1);
  EXPECT_EQ(Heard(head, (int)kFxOff), 0) << "no deactivate effect for the head";
  EXPECT_FALSE(p->TstFlag(HI_IMMUNE));
  EXPECT_EQ(p->mnAttackFlags, 0);
}

// The dash lasts its distance over chargeSpeed, not the length of an animation: 3 / 8 = 0.375 s,
// and the full moveDist of 4 gives 4 / 8 = 0.5 s. Once the main move starts, mfAttackChargeTime
// holds this dash time and no longer the time charged.
TEST_F(AttackModeTest, ChargedMainMove) {
  struct Case {
    const char* what;
    int releaseAfter;  // frames of charging; -1 never
    float wantDash;    // 0: no main move
  };
  const Case cases[] = {
      {"a 1.0 s charge dashes 3 at 8", 3, 0.375f},
      {"released before the minimum", 0, 0.0f},
      {"held to the maximum fires by itself", -1, 0.5f},
  };
  for (const Case& c : cases) {
    PersonSim* p = Fighter();
    AttackStepDef s;
    s.desc.chargeMove = H("rangedattack_charge");
    s.desc.outMove = H("meleeattack1_out");
    s.desc.isHolding = 1;
    s.desc.moveDist = 4;
    s.desc.minChargeTime = 0.5f;
    s.desc.maxChargeTime = 1.5f;
    s.desc.chargeSpeed = 8;
    ASSERT_EQ(p->DoAttack(&s.combo, nullptr, nullptr), 1);
    Frame(p);
    Frame(p);
    ASSERT_EQ(p->mnAttackPhase, AP_CHARGE) << c.what;
    EXPECT_EQ(p->mnCurMove, Move("rangedattack_charge"));
    bool mainPlayed = false;
    for (int i = 0; i < 10 && p->mnAttackPhase == AP_CHARGE; i++) {
      // The release is seen by the frame that follows, which still adds its own 0.25 s. Released
      // at i = 3, the charge is 4 x 0.25 = 1.0 s; at i = 0 it is 0.25 s, below the minimum of 0.5.
      // Without a release, 1.5 s is reached after six frames, inside the loop's limit of ten.
      if (i == c.releaseAfter) p->CancelHoldingAttack();
      Frame(p);
      mainPlayed |= p->mnCurMove == Move("meleeattack1");
      if (p->mnAttackPhase == AP_MAIN) {
        EXPECT_NEAR(p->mfAttackChargeTime, c.wantDash, 1e-5f) << c.what;
        EXPECT_EQ(p->mfAttackPhaseSpeed, 8.0f) << c.what;
        // Firing ends the hold even when nobody released it, as in the last row. Otherwise
        // isHolding would keep the main move going.
        EXPECT_EQ(p->mbAttackHolding, 0) << c.what;
      }
    }
    // Also guards the checks inside the loop, which are skipped if AP_MAIN is not reached.
    EXPECT_EQ(mainPlayed, c.wantDash > 0) << c.what;
    if (c.wantDash == 0) {
      EXPECT_EQ(p->mnAttackPhase, AP_RECOVERYSTART) << c.what;
      EXPECT_EQ(p->mfAttackChargeTime, 0.0f);
    }
    Phases(p);
    EXPECT_EQ(p->mnMode, PM_IDLE) << c.what;
  }
}

TEST_F(AttackModeTest, AHoldAttackLoopsItsMainMoveUntilReleased) {
  PersonSim* p = Fighter();
  AttackStepDef s;
  s.desc.isHolding = 1;
  ASSERT_EQ(p->DoAttack(&s.combo, nullptr, nullptr), 1);
  // Twelve frames are 3 s, far beyond the three frames in which the same step without holding
  // reaches its recovery start.
  for (int i = 0; i < 12; i++) Frame(p);
  EXPECT_EQ(p->mnAttackPhase, AP_MAIN);
  EXPECT_EQ(p->mnCurMove, Move("meleeattack1"));
  p->CancelHoldingAttack();
  Frame(p);
  EXPECT_EQ(p->mnAttackPhase, AP_RECOVERYSTART);
  Frame(p);
  EXPECT_EQ(p->mnMode, PM_IDLE);
}

TEST_F(AttackModeTest, UpperBodyAttackRunsOverTheModeAndEndsItself) {
  PersonSim* p = Fighter();
  p->SwitchMode(PM_RUN);
  AttackStepDef s;
  // The mask is what makes this an upper-body attack: it runs as a sub-state beside the running
  // mode instead of replacing it.
  s.desc.animMask = H("upperbody");
  Calls calls;
  ASSERT_EQ(p->DoAttack(&s.combo, Calls::CB, &calls), 1);
  EXPECT_EQ(p->mnMode, PM_RUN) << "the mode stays";
  EXPECT_EQ(p->mnSubState, SUBSTATE_ATTACK);
  EXPECT_EQ(p->mnAttackFlags & ATTACKF_UPPERBODY, ATTACKF_UPPERBODY);
  // Frame() would run the state of the mode, here PM_RUN, so the attack's own state is called
  // directly with its frame time.
  for (int i = 0; i < 10 && p->mnSubState == SUBSTATE_ATTACK; i++) {
    p->mfFrameTime = 0.25f;
    p->StateAttack();
  }
  EXPECT_EQ(p->mnSubState, SUBSTATE_NONE);
  EXPECT_EQ(p->mnMode, PM_RUN);
  EXPECT_EQ(calls.seen, std::vector<int>{1});
}

TEST_F(AttackModeTest, WeaponTreesTakeTheDamageMultiplier) {
  AttackPhantomSettings phantom{};
  phantom.damage = 10;
  AddArchetype("blade", {P("a", AttackPhantomComponent::TYPE, phantom)}, false);
  PersonSim* p = Fighter("fighter");  // "damagemultiplier" 2
  ComponentContainer* hand = Make("blade");
  ComponentContainer* tip = Make("blade", kIdentity, 0, hand);
  ASSERT_TRUE(hand && tip);
  p->SetWeapon(WEAPON_RIGHTHAND, hand, 0);
  auto damage = [](ComponentContainer* c) {
    return static_cast<AttackPhantomComponent*>(c->GetComponentByType(AttackPhantomComponent::TYPE))->GetDamage();
  };
  // The blade's own damage is 10. The first step gives 10 x 1.5 x 2 = 30, the second 10 x 0.5 = 5.
  // Each step starts again from the 10 and not from the damage the step before had set.
  AttackStepDef first, second;
  first.desc.weapons[WEAPON_RIGHTHAND].weaponType = 0;
  first.desc.dmgMultiplier = 1.5f;
  second.desc.weapons[WEAPON_RIGHTHAND].weaponType = 0;
  second.desc.dmgMultiplier = 0.5f;
  first.combo.mpNext = &second.combo;
  ASSERT_EQ(p->DoAttack(&first.combo, nullptr, nullptr), 1);
  EXPECT_FLOAT_EQ(damage(hand), 30.0f) << "1.5 x the person's 2";
  EXPECT_FLOAT_EQ(damage(tip), 30.0f) << "the child as well";
  // Moves on to the linked step at once, without playing the first to its end. It returns 0 when
  // no step follows.
  EXPECT_EQ(p->CheckNextCombo(), 1);
  EXPECT_FLOAT_EQ(damage(tip), 5.0f) << "later steps without the person's multiplier";
  EXPECT_EQ(p->CheckNextCombo(), 0);
  p->SwitchMode(PM_IDLE);
}

// One frame may turn by at most 0.25 s x 2 = 0.5. From -3 to 3 the plain difference is 6, but the
// short way is 6 - 2 pi = -0.2832, so the angle becomes -3.2832 and is not wrapped back into the
// range of pi. The last row shows that turning depends on turnSpeed, not on holding.
TEST_F(AttackModeTest, SteeringTurnsTowardTheTargetAngleAtTheTurnSpeed) {
  struct Case {
    const char* what;
    int holding;
    float turnSpeed, angle, target;
    float want;
  };
  // clang-format off
  const Case cases[] = {
      {"clamped to 0.25 s x 2",          1, 2, 0.0f,  1.0f,  0.5f},
      {"a small turn is made whole",     1, 2, 0.0f,  0.2f,  0.2f},
      {"the short way across pi: 0.28",  1, 2, -3.0f, 3.0f,  -3.2831853f},
      {"no turn speed: no turn",         1, 0, 0.0f,  1.0f,  0.0f},
      {"turn speed without holding",     0, 2, 0.0f,  -1.0f, -0.5f},
  };
  // clang-format on
  for (const Case& c : cases) {
    PersonSim* p = Fighter();
    AttackStepDef s;
    s.desc.isHolding = c.holding;
    s.desc.turnSpeed = c.turnSpeed;
    s.desc.moveDist = 1;
    ASSERT_EQ(p->DoAttack(&s.combo, nullptr, nullptr), 1);
    Frame(p);
    Frame(p);
    ASSERT_EQ(p->mnAttackPhase, AP_MAIN) << c.what;
    // A timer of 1 s keeps the 0.25 s frame inside the main move, and the speed of 2 is the length
    // of the velocity checked below.
    p->mfAttackPhaseTimer = 1;
    p->mfAttackPhaseSpeed = 2;
    p->mvMoveDir = V_t{0, 0, 0};
    p->mfAngle = c.angle;
    p->mfAttackTargetAngle = c.target;
    Frame(p);
    EXPECT_NEAR(p->mfAngle, c.want, 1e-4f) << c.what;
    // The target is pulled back to the angle reached, so the rest of a clamped turn is not carried
    // over: a target of 1.0 becomes 0.5.
    EXPECT_EQ(p->mfAttackTargetAngle, p->mfAngle) << c.what;
    // The velocity follows the angle after the turn, with x as the cosine and z as the sine: for
    // 0.5 that is about 1.755 and 0.959.
    EXPECT_NEAR(p->mvAttackVel.x, 2 * cosf(c.want), 1e-4f) << c.what;
    EXPECT_NEAR(p->mvAttackVel.z, 2 * sinf(c.want), 1e-4f) << c.what;
    p->SwitchMode(PM_IDLE);
  }
}

}  // namespace
