// Least forms of the person operations that belong to modes and to the
// attack system not built yet (attacks, blocks, shields and stability,
// knockback, struggles, weapons, regeneration, attachments, push boxes,
// gliding, the web shot and explosion damage). Each keeps the person in a
// sound state and is replaced when its mode or system is built.

#include "character/attackdefinition.h"
#include "character/locomotion.h"
#include "character/personsim.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/meshcomponent.h"

void PersonSim::InitAttackState() {
  mpAttackCombo = nullptr;
  mnAttackFlags = 0;
}

void PersonSim::ExitAttack() {
  mpAttackCombo = nullptr;
  if (mnSubState == SUBSTATE_ATTACK) mnSubState = SUBSTATE_NONE;
}

void PersonSim::StateAttack() {}
void PersonSim::StateBlock() {}

void PersonSim::ExitBlockSubState() {
  if (mnSubState == SUBSTATE_BLOCK) mnSubState = SUBSTATE_NONE;
}

// No block answers yet: the hit goes through at full scale.
float PersonSim::DoBlock(int, int*, const V_t*, int, int) { return 1.0f; }
bool PersonSim::DoShield() { return false; }
void PersonSim::DestroyShield() { mnShieldFlags &= ~0x6; }
void PersonSim::StabilityHit(float amount) {
  mfStability -= amount;
  if (mfStability < 0) mfStability = 0;
}
bool PersonSim::StabilityKnockdownCheck(const V_t*) { return false; }
void PersonSim::StabilityRegen() {
  mfStability += mpDesc->stabilityRegenRate * mfFrameTime;
  if (mfStability > 1.0f) mfStability = 1.0f;
}
void PersonSim::DoKnockdown(const V_t*, float) {}
void PersonSim::DoPushback(const V_t* dir, float strength) {
  if (!dir) return;
  V_t push{dir->x * strength, dir->y * strength, dir->z * strength};
  PushedByAI(&push);
}
void PersonSim::SetStruggleStatus(int) {}

void PersonSim::SetWeapon(int location, ComponentContainer* container, int) {
  if (location < 0 || location >= NUM_WEAPONS) {
    if (container) container->Release();
    return;
  }
  if (mapWeapons[location] && mapWeapons[location] != container) mapWeapons[location]->Release();
  mapWeapons[location] = container;
  MeshComponent* mesh =
      container ? static_cast<MeshComponent*>(container->GetComponentByType(MeshComponent::TYPE)) : nullptr;
  if (location == WEAPON_LEFTHAND) mpLeftWeaponMesh = mesh;
  if (location == WEAPON_RIGHTHAND) mpRightWeaponMesh = mesh;
}

void PersonSim::UpdateRegeneration(float) {}

// Removes the attached objects of that marker and id (0, 0: all of them),
// releasing the person's lock on each.
void PersonSim::RemoveAttachedObject(int marker, int id) {
  for (int i = 0; i < mnAttached;) {
    Attached& a = maAttached[i];
    bool all = marker == 0 && id == 0;
    if (!all && !(a.marker == marker && a.id == id)) {
      i++;
      continue;
    }
    if (a.container) a.container->Release();
    for (int k = i; k + 1 < mnAttached; k++) {
      maAttached[k] = maAttached[k + 1];
      maAttachedOwnerSet[k] = maAttachedOwnerSet[k + 1];
    }
    mnAttached--;
    maAttached[mnAttached] = Attached{};
    maAttachedOwnerSet[mnAttached] = 0;
  }
}

void PersonSim::NoteTrackCB(KeyNote*, void*) {}

// Request slots stay where they are while their creation is pending (the
// container manager holds their address); a free slot has no person.
void PersonSim::AttachObjectCB(void* request, ComponentContainer* container) {
  auto* r = static_cast<AttachRequest*>(request);
  PersonSim* p = r->person;
  if (!p) {
    if (container) container->Release();
    return;
  }
  if (container && p->mnAttached < MAX_ATTACHED) {
    p->maAttached[p->mnAttached] = Attached{container, r->id, r->marker, r->bone};
    p->maAttachedOwnerSet[p->mnAttached] = 0;
    p->mnAttached++;
  } else if (container) {
    container->Release();
  }
  *r = AttachRequest{};
  if (p->mnAttachPending > 0) p->mnAttachPending--;
}

void PersonSim::StunnedEffectCB(void* person, ComponentContainer* container) {
  static_cast<PersonSim*>(person)->mpStunEffect = container;
}

void PersonSim::DamageCBEnter(TriggerComponent*, void*) {}
void PersonSim::DamageCBExit(TriggerComponent*, void*) {}

void PersonSim::InitPushBoxFreeForm() {
  mpPushDoneCB = nullptr;
  mpPushDoneUser = nullptr;
}

void PersonSim::ForcePushBoxFreeFormExit() {
  SwitchMode(PM_IDLE);
  void (*cb)(void*) = mpPushDoneCB;
  void* user = mpPushDoneUser;
  InitPushBoxFreeForm();
  if (cb) cb(user);
}

void PersonSim::SetGlideDirection(const V_t* v) { mvMoveDir = *v; }
void PersonSim::RenderWebShot() {}

bool PersonSim::IsAttackInterruptible() const {
  return mpAttackCombo && mpAttackCombo->definition ? mpAttackCombo->definition->isInterruptible != 0 : true;
}
