// Player attacks and combos: the combo graph of attack definitions (20
// nodes, de-duplicated by descriptor id), the trigger and weapon tests, the
// start and chaining of attacks through the person's attack mode and the
// script combo callback. See player.h.

#include "character/personsim.h"
#include "components/surfacepropertiescomponent.h"
#include "host/os.h"
#include "player/player.h"
#include "player/playerinput.h"
#include "player/playerinputmgr.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"

namespace {

// Turns button input into attacks by walking a graph whose nodes live in maAttacks and point at
// their follow-ups through mapNext. AddStartAttack fills the graph, from the player's desc or from
// a script, and only unlocked nodes can be used. AttemptAttack begins a combo from mapStartAttacks
// when the person is idle in this respect, and otherwise chains from mpCurrentAttack. The attacks
// handed to the person sit in maCombo, used as a ring of two tracked by mnComboHead and
// mnComboQueued; AttackFinishedCB gives an entry back so that another attack can be queued.
constexpr int kMaterialWeapon = 0x6933A7E6;  // Keystone::Crc32("weapon")
constexpr int kWeaponKind = 0x34C1BFD6;      // the weapon-type attribute

}  // namespace

// ---- PlayerAttackDefinition ------------------------------------------------------

bool PlayerAttackDefinition::Triggers(const PlayerInput* pi) const {
  // The whole mask must be held and at least one of its buttons newly pressed, so with mask 0x3
  // holding 0x1 and then pressing 0x2 triggers on that press. A special attack also triggers
  // without a new press, for as long as the mask is held.
  if (!pi || !mpDesc) return false;
  const int mask = (int)mpDesc->triggerButtons;
  const bool allHeld = pi->GetTriggeredButtons(mask, PlayerInput::TRIGGER_HELD) == mask;
  if (pi->GetTriggeredButtons(mask, PlayerInput::TRIGGER_PRESSED)) return allHeld;
  return mpDesc->type == ATTACK_TYPE_SPECIAL && allHeld;
}

// Gives -1 for an attack that is not of the holding kind, 0 while its whole mask is held, and 1
// once a button is released or there is no input.
int PlayerAttackDefinition::isHolding(const Input* input) const {
  if (!mpDesc || !mpDesc->isHolding) return -1;
  const PlayerInput* pi = input ? PlayerInputMgr::GetPlayerInput(input) : nullptr;
  const int mask = (int)mpDesc->triggerButtons;
  return pi && pi->GetTriggeredButtons(mask, PlayerInput::TRIGGER_HELD) == mask ? 0 : 1;
}

// ---- The graph ---------------------------------------------------------------------

int Player::AddAttack(u32 id) {
  // Returning the existing node lets several attacks share a follow-up and leaves that node's
  // unlocked state alone.
  for (int i = 0; i < mnAttackCount; i++)
    if ((u32)maAttacks[i].mnDescId == id) return i;
  if (mnAttackCount >= NUM_ATTACKS) {
    OSReport("Player::AddAttack - Error, no room for attack %08x (%d attacks)\n", id, NUM_ATTACKS);
    return -1;
  }
  PlayerAttackDefinition& node = maAttacks[mnAttackCount];
  const AttackDefinitionDesc* d = node.changeDescriptor((int)id);
  if (!d) {
    node.changeDescriptor(0);
    OSReport("Player::AddAttack - Error, no attackdefinition %08x\n", id);
    return -1;
  }
  // The node is counted before its follow-ups are added. A combo that leads back to this id then
  // finds it in the search above; otherwise the recursion would add it again until the array was
  // full.
  const int n = mnAttackCount++;
  node.mUnlocked = d->isUnlocked ? 1 : 0;
  for (PlayerAttackDefinition*& next : node.mapNext) next = nullptr;
  const u32 rows = d->numNextAttacks < (u32)ATTACK_MAX_NEXT ? d->numNextAttacks : (u32)ATTACK_MAX_NEXT;
  for (u32 k = 0; k < rows; k++) {
    const int at = AddAttack(d->nextAttacks[k].attackDef);
    // A follow-up that could not be added leaves a null in its own row. Rows must keep the desc's
    // numbering, because ChainAttack uses the same index to read the transition move.
    node.mapNext[k] = at >= 0 ? &maAttacks[at] : nullptr;
  }
  return n;
}

int Player::AddStartAttack(u32 id) {
  // Tested before AddAttack, so a full start list does not use up graph nodes.
  if (mnStartAttacks >= (u32)MAX_START_ATTACKS) {
    OSReport("Player::AddStartAttack - Error, no room for start attack %08x (%d start attacks)\n", id,
             MAX_START_ATTACKS);
    return -1;
  }
  const int at = AddAttack(id);
  if (at < 0) return -1;
  mapStartAttacks[mnStartAttacks++] = &maAttacks[at];
  return at;
}

void Player::BuildAttackGraph() {
  if (!mpDesc) return;
  const u32 count =
      mpDesc->startAttackCount < (u32)MAX_START_ATTACKS ? mpDesc->startAttackCount : (u32)MAX_START_ATTACKS;
  // A zero id ends the list early, even when startAttackCount is larger.
  for (u32 k = 0; k < count && mpDesc->startAttacks[k]; k++) AddStartAttack(mpDesc->startAttacks[k]);
}

void Player::RemoveAllAttacks() {
  for (PlayerAttackDefinition& a : maAttacks) {
    // Ids are cleared in the whole array because the script's unlockattack searches every node,
    // not just the first mnAttackCount.
    a.mnDescId = 0;
    a.mpDesc = nullptr;
    for (PlayerAttackDefinition*& next : a.mapNext) next = nullptr;
  }
  mpCurrentAttack = nullptr;
  maCombo[mnComboHead & 1] = AttackCombo{};
  mnAttackCount = mnComboLength = mnComboQueued = 0;
  for (PlayerAttackDefinition*& s : mapStartAttacks) s = nullptr;
  mnStartAttacks = 0;
}

// ---- Starting and chaining -----------------------------------------------------------

bool Player::IsAttacking() const {
  return mpPerson && (mpPerson->mnSubState == SUBSTATE_ATTACK || mpPerson->mnMode == PM_ATTACK);
}

bool Player::WeaponMatchesAnySlot(const AttackDefinitionDesc* d) const {
  for (int slot = 0; slot < ATTACK_NUM_WEAPONS; slot++) {
    const u32 want = d->weapons[slot].weaponType;
    // A slot without a demand passes the whole test at once, whatever is held;
    // WeaponMatchesEverySlot just moves on to the next slot there.
    if (want == 0 || want == ATTACK_NO_WEAPON) return true;
    ComponentContainer* c = mpPerson->mapWeapons[slot];
    MaterialPropertiesComponent* m = c ? MaterialPropertiesComponent::FromComponentContainer(c) : nullptr;
    if (m && m->GetMaterialAttribute(kMaterialWeapon, kWeaponKind, 1.0f) == want) return true;
  }
  return false;
}

bool Player::WeaponMatchesEverySlot(const AttackDefinitionDesc* d) const {
  for (int slot = 0; slot < ATTACK_NUM_WEAPONS; slot++) {
    const u32 want = d->weapons[slot].weaponType;
    if (want == 0) continue;
    ComponentContainer* c = mpPerson->mapWeapons[slot];
    MaterialPropertiesComponent* m = c ? MaterialPropertiesComponent::FromComponentContainer(c) : nullptr;
    if (!m) {
      // An empty slot satisfies only ATTACK_NO_WEAPON; a demand for a real weapon type fails.
      if (want != ATTACK_NO_WEAPON) return false;
    } else if (m->GetMaterialAttribute(kMaterialWeapon, kWeaponKind, 1.0f) != want) {
      return false;
    }
  }
  return true;
}

bool Player::StartAttack(const PlayerInput* pi) {
  mpCurrentAttack = nullptr;
  PlayerAttackDefinition* started = nullptr;
  for (u32 k = 0; k < mnStartAttacks && !started; k++) {
    PlayerAttackDefinition* a = mapStartAttacks[k];
    if (!a || !a->mpDesc || !a->mUnlocked || !a->Triggers(pi) || !WeaponMatchesAnySlot(a->mpDesc)) continue;
    maCombo[0] = AttackCombo{0, a, nullptr};
    // The person gets a pointer into maCombo, so the entry has to outlive this call. If it
    // refuses, the loop tries the next start attack and overwrites the entry.
    if (mpPerson->DoAttack(&maCombo[0], AttackFinishedCB, this)) started = a;
  }
  if (!started) return false;
  mpCurrentAttack = started;
  mnComboLength = 1;
  mnComboQueued = 1;
  mnComboHead = 0;
  QueueComboCallback(true, started, 0);
  return true;
}

bool Player::ChainAttack(const PlayerInput* pi) {
  // With two attacks queued both ring entries are in use, and writing a third would overwrite one
  // of them.
  if (mnComboQueued >= 2 || !mpCurrentAttack || !mpCurrentAttack->mpDesc) return false;
  const AttackDefinitionDesc* cur = mpCurrentAttack->mpDesc;
  const u32 rows = cur->numNextAttacks < (u32)ATTACK_MAX_NEXT ? cur->numNextAttacks : (u32)ATTACK_MAX_NEXT;
  PlayerAttackDefinition* chosen = nullptr;
  u32 row = 0;
  for (u32 k = 0; k < rows && !chosen; k++) {
    PlayerAttackDefinition* n = mpCurrentAttack->mapNext[k];
    if (!n || !n->mpDesc || !n->mUnlocked || !n->Triggers(pi)) continue;
    // "mincombolength" counts the new attack: 3 is reached as the third attack of a chain.
    if ((int)mnComboLength + 1 < n->mpDesc->minComboLength || !WeaponMatchesEverySlot(n->mpDesc)) continue;
    chosen = n;
    row = k;
  }
  // A refusal here ends the attempt; later rows are not tried, unlike in StartAttack.
  if (!chosen || !mpPerson->CanAddAttack(chosen)) return false;
  // First free entry of the ring: with head 0 and one queued it is 1, and after that first attack
  // finishes, head 1 and one queued give 0.
  const int q = (mnComboHead + mnComboQueued) % 2;
  maCombo[q] = AttackCombo{cur->nextAttacks[row].getTransitionMove(), chosen, nullptr};
  maCombo[1 - q].mpNext = &maCombo[q];
  // Moves on at queueing time, so the next press is matched against the follow-ups of the newest
  // attack, not of the one still playing.
  mpCurrentAttack = chosen;
  mnComboQueued++;
  mnComboLength++;
  QueueComboCallback(true, chosen, 0);
  return true;
}

int Player::AttemptAttack(const Input* input) {
  if (!mpPerson) return 0;
  const PlayerInput* pi = input ? PlayerInputMgr::GetPlayerInput(input) : nullptr;
  return (IsAttacking() ? ChainAttack(pi) : StartAttack(pi)) ? 1 : 0;
}

void Player::AttackFinishedCB(void* user, int result) {
  Player* p = static_cast<Player*>(user);
  p->QueueComboCallback(false, p->mpCurrentAttack, result);
  // RemoveAllAttacks may have zeroed the count while an attack was running, so it must not be
  // taken below zero.
  if (p->mnComboQueued > 0) p->mnComboQueued--;
  p->mnComboHead = (u8)((p->mnComboHead + 1) % 2);
}

// ---- The combo callback ---------------------------------------------------------------

void Player::SetComboCallback(VM::VMObject* fn) { mpComboCallback.Set(fn); }

void Player::QueueComboCallback(bool started, const PlayerAttackDefinition* a, int result) {
  // The function receives started, attack id, attack type and result, in that order; without an
  // attack the id and type are 0.
  if (!mpComboCallback || !DScriptMgr::IsCreated()) return;
  HostScriptCall()
      .Bool(started ? 1 : 0)
      .Word(a ? (u32)a->mnDescId : 0u)
      .Word(a && a->mpDesc ? a->mpDesc->type : 0u)
      .Bool(result ? 1 : 0)
      .Delayed(mpComboCallback.Get());
}
