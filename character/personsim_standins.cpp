// PersonSim stand-ins (see personsim.h): the person operations that belong
// to modes and to the attack system not built yet (blocks, shields and
// stability, knockback and struggles). Each keeps the person in a sound state
// and is replaced when its mode or system is built. Only stand-ins live here.

#include "character/attackdefinition.h"
#include "character/locomotion.h"
#include "character/personsim.h"

// stand-in until its mode or system is built
void PersonSim::StateBlock() {}

// stand-in until its mode or system is built
void PersonSim::ExitBlockSubState() {
  if (mnSubState == SUBSTATE_BLOCK) mnSubState = SUBSTATE_NONE;
}

// stand-in: no block answers yet: the hit goes through at full scale.
float PersonSim::DoBlock(int, int*, const V_t*, int, int) { return 1.0f; }
// stand-in until its mode or system is built
bool PersonSim::DoShield() { return false; }
// stand-in until its mode or system is built
void PersonSim::DestroyShield() { mnShieldFlags &= ~0x6; }
// stand-in until its mode or system is built
void PersonSim::StabilityHit(float amount) {
  mfStability -= amount;
  if (mfStability < 0) mfStability = 0;
}
// stand-in until its mode or system is built
bool PersonSim::StabilityKnockdownCheck(const V_t*) { return false; }
// stand-in until its mode or system is built
void PersonSim::StabilityRegen() {
  mfStability += mpDesc->stabilityRegenRate * mfFrameTime;
  if (mfStability > 1.0f) mfStability = 1.0f;
}
// stand-in until its mode or system is built
void PersonSim::DoKnockdown(const V_t*, float) {}
// stand-in until its mode or system is built
void PersonSim::DoPushback(const V_t* dir, float strength) {
  if (!dir) return;
  V_t push{dir->x * strength, dir->y * strength, dir->z * strength};
  PushedByAI(&push);
}
// stand-in until its mode or system is built
void PersonSim::SetStruggleStatus(int) {}

// stand-in: no block mode yet: a block is refused.
int PersonSim::TryBlock() { return 0; }
// stand-in until its mode or system is built
void PersonSim::CancelBlock() { ExitBlockSubState(); }
// stand-in: no struggle mode yet.
int PersonSim::IsStruggling() const { return 0; }
// stand-in: no script walk-only lock yet.
int PersonSim::IsWalkOnly() const { return 0; }
