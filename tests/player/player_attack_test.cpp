// Player attacks: the combo graph, the trigger and weapon tests, starting
// and chaining through the person's attack mode, and the Attack state's
// auto-aim and hold cancelling.

#include <cmath>

#include "character/personsim.h"
#include "components/triggercomponent.h"
#include "host/os.h"
#include "tests/player/player_attack_fixture.h"

namespace playertest {
namespace {

// Runs attacks on a player built by the fixture: a button record is written by hand, AttemptAttack
// or the Attack state is called, and the current node, the combo entries and the person's mode are
// checked. Edit lifts the const from a node's descriptor, so a test can change its triggers,
// weapons, cost or range in place and the next attempt reads the new value. Nodes belong to the
// player, while descriptors are shared records that outlive RemoveAllAttacks. Auto-aim needs an
// attack started first, because the current attack's range limits it.
AttackDefinitionDesc& Edit(const PlayerAttackDefinition* a) { return const_cast<AttackDefinitionDesc&>(*a->mpDesc); }

TEST_F(PlayerAttackTest, StartAttacksSharingANextAttackShareOneNode) {
  // Two starts plus one atk_c and one atk_d make four; a second copy of atk_c for atk_b would make
  // more.
  ASSERT_EQ(mP->mnAttackCount, 4);
  ASSERT_EQ(mP->mnStartAttacks, 2u);
  PlayerAttackDefinition* a = mP->mapStartAttacks[0];
  PlayerAttackDefinition* b = mP->mapStartAttacks[1];
  EXPECT_EQ(a, Node("atk_a"));
  EXPECT_EQ(b, Node("atk_b"));
  EXPECT_EQ(a->mapNext[0], Node("atk_c"));
  EXPECT_EQ(b->mapNext[0], Node("atk_c"));
  EXPECT_EQ(Node("atk_c")->mapNext[0], Node("atk_d"));
  // Adding an id that already has a node returns that node's index and takes no new one.
  EXPECT_EQ(mP->AddAttack(H("atk_c")), (int)(Node("atk_c") - mP->maAttacks));
  EXPECT_EQ(mP->mnAttackCount, 4);
  EXPECT_EQ(a->mUnlocked, 1u);
}

TEST_F(PlayerAttackTest, AGraphPastItsCapacityOrAnUnknownIdIsRefusedAndStaysUsable) {
  OSHostSetReportEnabled(false);
  std::string chain = "<descriptors>";
  // Each record names the next as its follow-up, so adding chain0 pulls in the rest of the chain
  // until the node array is full.
  for (int i = 0; i < 20; i++)
    chain += "<attackdefinition name=\"chain" + std::to_string(i) + "\"><attackinfo isunlocked=\"1\"/>" +
             "<nextattacks attackdef=\"chain" + std::to_string(i + 1) + "\"/></attackdefinition>";
  chain += "</descriptors>";
  DescMgr::AddXML(chain.c_str(), (int)chain.size(), 1);

  EXPECT_EQ(mP->AddAttack(H("no_such_attack")), -1);
  // An unknown id must not use up a node.
  EXPECT_EQ(mP->mnAttackCount, 4);

  // chain0..chain15 fit; chain16 is refused and its parent's row stays empty.
  EXPECT_EQ(mP->AddAttack(H("chain0")), 4);
  // The first four nodes hold indices 0 to 3, so chain0 lands at 4 and chain15 at 4 + 15 = 19, the
  // last index.
  EXPECT_EQ(mP->mnAttackCount, Player::NUM_ATTACKS);
  EXPECT_EQ(mP->maAttacks[19].mnDescId, (s32)H("chain15"));
  EXPECT_EQ(mP->maAttacks[19].mapNext[0], nullptr);
  // chain19 has a record but no node, and no node is free, so the start list must stay as it was.
  EXPECT_EQ(mP->AddStartAttack(H("chain19")), -1);
  EXPECT_EQ(mP->mnStartAttacks, 2u);

  // Four more start attacks fit (existing nodes); a seventh is refused.
  for (int i = 0; i < 4; i++) EXPECT_GE(mP->AddStartAttack(H("chain3")), 0);
  // atk_a already has a node, so only the start list's limit can refuse it: 2 + 4 = 6 entries are
  // taken.
  EXPECT_EQ(mP->AddStartAttack(H("atk_a")), -1);
  EXPECT_EQ(mP->mnStartAttacks, 6u);
  OSHostSetReportEnabled(true);

  // After all the refusals the first graph must still start an attack.
  Press(Buttons("btn_b"), 0);
  EXPECT_EQ(mP->AttemptAttack(&mInput), 1);
  EXPECT_EQ(mP->mpCurrentAttack, Node("atk_a"));
}

TEST_F(PlayerAttackTest, RemovingAllAttacksEmptiesThePlayerButNotTheSharedRecord) {
  mP->RemoveAllAttacks();
  EXPECT_EQ(mP->mnAttackCount, 0);
  EXPECT_EQ(mP->mnStartAttacks, 0u);
  EXPECT_EQ(mP->mapStartAttacks[0], nullptr);
  // The descriptor keeps its own count; only the player's copy of the list is emptied.
  EXPECT_EQ(mP->GetDesc()->startAttackCount, 2u);
  Press(Buttons("btn_b"), 0);
  EXPECT_EQ(mP->AttemptAttack(&mInput), 0);
  EXPECT_GE(mP->AddStartAttack(H("atk_b")), 0);
  EXPECT_GE(mP->AddStartAttack(H("atk_b")), 0);  // twice is allowed
  // A repeated id takes a second start entry, but both entries point at one node.
  EXPECT_EQ(mP->mnStartAttacks, 2u);
  EXPECT_EQ(mP->mapStartAttacks[0], mP->mapStartAttacks[1]);
  EXPECT_EQ(mP->GetDesc()->startAttackCount, 2u);
}

// An ordinary attack needs its whole mask held and at least one of those buttons newly pressed; a
// special one triggers on a held button without a new press.
TEST_F(PlayerAttackTest, TriggerTable) {
  PlayerAttackDefinition* a = Node("atk_a");
  AttackDefinitionDesc& d = Edit(a);
  const u32 b = Buttons("btn_b"), z = Buttons("btn_z"), bz = b | z;
  // clang-format off
  struct { const char* what; u32 mask, type, pressed, held; bool triggers; } cases[] = {
    {"pressed now",                     b,  0,                  b, b,  true},
    {"held from earlier",               b,  0,                  0, b,  false},
    {"special held from earlier",       b,  ATTACK_TYPE_SPECIAL, 0, b,  true},
    {"special not held",                b,  ATTACK_TYPE_SPECIAL, 0, 0,  false},
    {"one of two pressed, other up",    bz, 0,                  b, b,  false},
    {"one of two pressed, other held",  bz, 0,                  b, bz, true},
    {"another button",                  b,  0,                  z, z,  false},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The descriptor keeps its values from row to row, so each row writes both the mask and the
    // type.
    d.triggerButtons = c.mask;
    d.type = c.type;
    Pi().triggered = c.pressed;
    Pi().held = c.held;
    EXPECT_EQ(a->Triggers(&Pi()), c.triggers) << c.what;
  }
}

TEST_F(PlayerAttackTest, TheWeaponCheckReadsTheSlotsMaterial) {
  PlayerAttackDefinition* a = Node("atk_a");
  AttackDefinitionDesc& d = Edit(a);
  PersonSim* person = mP->GetPersonSim();
  // All slots ask for a sword, yet a sword in the right hand alone is enough for this start
  // attack.
  for (AttackWeaponDesc& w : d.weapons) w.weaponType = H("sword");
  Press(Buttons("btn_b"), 0);

  EXPECT_EQ(mP->AttemptAttack(&mInput), 0) << "no sword in any slot";
  ComponentContainer* axe = Weapon(H("axe"));
  ASSERT_NE(axe, nullptr);
  person->mapWeapons[WEAPON_RIGHTHAND] = axe;
  EXPECT_EQ(mP->AttemptAttack(&mInput), 0) << "a weapon of another kind";
  ComponentContainer* sword = Weapon(H("sword"));
  ASSERT_NE(sword, nullptr);
  person->mapWeapons[WEAPON_RIGHTHAND] = sword;
  EXPECT_EQ(mP->AttemptAttack(&mInput), 1);
  EXPECT_EQ(mP->mpCurrentAttack, a);

  // A chained attack checks every slot: the no-weapon type passes an empty slot.
  PlayerAttackDefinition* c = Node("atk_c");
  AttackDefinitionDesc& dc = Edit(c);
  // The other slots are empty and must ask for no weapon, or the chained attack would be refused
  // despite the sword.
  for (AttackWeaponDesc& w : dc.weapons) w.weaponType = ATTACK_NO_WEAPON;
  dc.weapons[WEAPON_RIGHTHAND].weaponType = H("sword");
  EXPECT_EQ(mP->AttemptAttack(&mInput), 1);
  EXPECT_EQ(mP->mpCurrentAttack, c);
  person->mapWeapons[WEAPON_RIGHTHAND] = nullptr;
}

TEST_F(PlayerAttackTest, ChainingQueuesAtMostTwoAndHonoursTheMinimumComboLength) {
  PersonSim* person = mP->GetPersonSim();
  Press(Buttons("btn_b"), 0);
  // An attempt does not use up the press, so this one Press serves every attempt in the test.
  ASSERT_EQ(mP->AttemptAttack(&mInput), 1);
  EXPECT_EQ(person->mnMode, PM_ATTACK);
  EXPECT_EQ(person->mpAttackCombo, &mP->maCombo[0]);
  EXPECT_EQ(mP->mnComboLength, 1);
  // The running attack counts as queued until its finish callback, which leaves room for one more.
  EXPECT_EQ(mP->mnComboQueued, 1);

  // atk_a -> atk_c, with atk_a's row's transition move.
  ASSERT_EQ(mP->AttemptAttack(&mInput), 1);
  EXPECT_EQ(mP->mpCurrentAttack, Node("atk_c"));
  EXPECT_EQ(mP->maCombo[1].mpDefinition, Node("atk_c"));
  EXPECT_EQ(mP->maCombo[0].mpNext, &mP->maCombo[1]);
  // The transition belongs to the link between two attacks: it is read from the parent's row and
  // stored in the follower's entry.
  EXPECT_EQ(mP->maCombo[1].mnTransitionMove, Node("atk_a")->mpDesc->nextAttacks[0].getTransitionMove());
  EXPECT_EQ(mP->mnComboQueued, 2);

  // Two queued: refused. After one finishes, atk_d (minimum 3) is the third.
  EXPECT_EQ(mP->AttemptAttack(&mInput), 0);
  // Called by hand in place of the person finishing the attack: the queue drops from 2 to 1 and
  // the head moves to entry 1.
  Player::AttackFinishedCB(mP, 0);
  EXPECT_EQ(mP->mnComboQueued, 1);
  EXPECT_EQ(mP->mnComboHead, 1);
  ASSERT_EQ(mP->AttemptAttack(&mInput), 1);
  EXPECT_EQ(mP->mpCurrentAttack, Node("atk_d"));
  // The two entries are used in turn, so the third attack takes entry 0, which the finished attack
  // has left.
  EXPECT_EQ(mP->maCombo[0].mpDefinition, Node("atk_d"));
  EXPECT_EQ(mP->maCombo[1].mpNext, &mP->maCombo[0]);
  // Finishing an attack lowers the queue but not the length, which is how atk_d's minimum of 3 is
  // met.
  EXPECT_EQ(mP->mnComboLength, 3);
}

TEST_F(PlayerAttackTest, ChainRefusals) {
  Press(Buttons("btn_b"), 0);
  ASSERT_EQ(mP->AttemptAttack(&mInput), 1);
  // atk_d needs a combo of three: from a fresh chain it is not reachable.
  Node("atk_c")->mUnlocked = 0;
  EXPECT_EQ(mP->AttemptAttack(&mInput), 0) << "locked";
  // Each cause is undone before the next is set, so every refusal has a single reason.
  Node("atk_c")->mUnlocked = 1;
  Edit(Node("atk_c")).energyCost = 1.0e6f;
  EXPECT_EQ(mP->AttemptAttack(&mInput), 0) << "the person cannot add it";
  // A refusal by the person must leave no entry queued.
  EXPECT_EQ(mP->mnComboQueued, 1);
  Edit(Node("atk_c")).energyCost = 0;
  Edit(Node("atk_c")).minComboLength = 3;
  EXPECT_EQ(mP->AttemptAttack(&mInput), 0) << "only the second attack";
}

TEST_F(PlayerAttackTest, IsHoldingFollowsTheTriggerButtons) {
  Pi().held = Buttons("btn_b");
  // The result reports the release: 0 while the button is down, 1 once it is up. atk_b gives -1,
  // so the value can't be used as a plain boolean.
  EXPECT_EQ(Node("atk_a")->isHolding(&mInput), 0);
  Pi().held = 0;
  EXPECT_EQ(Node("atk_a")->isHolding(&mInput), 1);
  EXPECT_EQ(Node("atk_b")->isHolding(&mInput), -1);
}

// ---- The Attack state ------------------------------------------------------------

class PlayerAttackStateTest : public PlayerAttackTest {
 protected:
  // A threat trigger at (x, 0, z) in the player's list.
  void Threat(float x, float z) {
    ComponentContainer* c = Make("personbody", At(x, 0, z));
    ASSERT_NE(c, nullptr);
    c->SetFlags(CCF_DELETEWHENUNLOCKED);
    auto* t = static_cast<TriggerComponent*>(c->GetComponentByType(TriggerComponent::TYPE));
    ASSERT_NE(t, nullptr);
    ASSERT_NEAR(t->GetPos()->x, x, 1e-5f);
    // Threats add up within a test, so a later aim chooses among all those placed so far.
    mP->mapThreatTriggers[mP->mnThreatTriggers++] = t;
  }
  float AimAngle() { return mP->GetPersonSim()->mfAttackTargetAngle; }
};

TEST_F(PlayerAttackStateTest, AutoAimPicksTheThreatMostInFrontWithinRange) {
  Press(Buttons("btn_b"), 0);
  ASSERT_EQ(mP->mStateAttack.TryAttack(&mInput), 1);
  // Angles here are atan2(z, x) of the forward row, so cosine gives x and sine gives z below.
  const float facing = atan2f(mP->GetMtx()->m[2][2], mP->GetMtx()->m[2][0]);
  const V_t* at = mP->GetPosition();

  mP->mStateAttack.DoAutoAim(-1.0f);
  EXPECT_NEAR(AimAngle(), facing, 1e-5f) << "no threat: along the facing";

  const float behind = facing + 2.8f;  // a dot product of about -0.94
  Threat(at->x + 3.0f * cosf(behind), at->z + 3.0f * sinf(behind));
  mP->mStateAttack.DoAutoAim(-1.0f);
  // Taking atan2 of the sine and cosine wraps the sum into the range from -pi to pi.
  EXPECT_NEAR(AimAngle(), atan2f(sinf(behind), cosf(behind)), 1e-4f) << "minimum -1: behind counts";
  mP->mStateAttack.DoAutoAim(0.0f);
  EXPECT_NEAR(AimAngle(), facing, 1e-5f) << "minimum 0: behind does not";

  const float side = facing + 1.0f;
  Threat(at->x + 3.0f * cosf(side), at->z + 3.0f * sinf(side));
  mP->mStateAttack.DoAutoAim(-1.0f);
  // The side threat's dot product is cos(1.0), about 0.54, which beats -0.94.
  EXPECT_NEAR(AimAngle(), side, 1e-4f) << "the one most in front";
  EXPECT_NEAR(mP->GetPersonSim()->mvAttackDir.x, cosf(side), 1e-4f);

  // The attack's own range (2) ignores a threat at 3 that the player's (5) takes.
  Edit(mP->mpCurrentAttack).attackRange = 2.0f;
  mP->mStateAttack.DoAutoAim(-1.0f);
  EXPECT_NEAR(AimAngle(), facing, 1e-5f);
}

TEST_F(PlayerAttackStateTest, TheStateCancelsAReleasedHoldAndLeavesWithTheAttackMode) {
  PersonSim* person = mP->GetPersonSim();
  Press(Buttons("btn_b"), 0);
  Step();
  ASSERT_EQ(mP->GetCurrentState(), mP->mStateAttack.mnId);
  ASSERT_EQ(person->mnMode, PM_ATTACK);
  person->mbAttackHolding = 1;
  Press(0, Buttons("btn_b"));
  // Only the player is updated, so the person's own update cannot end the attack mode between the
  // checks.
  mP->Update(&mInput, 1.0f / 60.0f);
  EXPECT_EQ(person->mbAttackHolding, 1) << "still held";
  Press(0, 0);
  mP->Update(&mInput, 1.0f / 60.0f);
  EXPECT_EQ(person->mbAttackHolding, 0) << "released: cancelled";

  person->SwitchMode(PM_IDLE);
  mP->Update(&mInput, 1.0f / 60.0f);
  EXPECT_EQ(mP->GetCurrentState(), mP->mStatePerson.mnId);
}

TEST_F(PlayerAttackStateTest, NoAttackWithoutTheAbilityOrWhileBlocking) {
  Press(Buttons("btn_b"), 0);
  mP->SetAbilities(0);
  EXPECT_EQ(mP->mStateAttack.TryAttack(&mInput), 0);
  mP->SetAbilities(Player::ABILITY_ATTACK);
  mP->GetPersonSim()->mnSubState = SUBSTATE_BLOCK;
  EXPECT_EQ(mP->mStateAttack.TryAttack(&mInput), 0);
  mP->GetPersonSim()->mnSubState = SUBSTATE_NONE;
  // The same press now succeeds, so the refusals came from the ability and the block.
  EXPECT_EQ(mP->mStateAttack.TryAttack(&mInput), 1);
}

}  // namespace
}  // namespace playertest
