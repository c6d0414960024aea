// Being-hit and dead modes, least forms: a hit plays its animation and
// returns to idle on the next State; death stands still and counts as dead
// at once.

#include "character/locomotion.h"
#include "character/personsim.h"

void PersonSim::EnterHit() {
  if (mnHitAnim) PlayAnim(mnHitAnim, 0.0f, nullptr, nullptr);
}

void PersonSim::StateHit() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  mnPendingMode = PM_IDLE;
}

void PersonSim::EnterDead() {
  mnDeadStep = 2;
  if (mpLocoMotion) mpLocoMotion->ClearVelocity();
}

void PersonSim::StateDead() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
}
