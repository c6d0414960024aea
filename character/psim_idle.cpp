// Idle mode, least form: plays the idle move and lets the locomotion
// compose a standing or walking velocity from the wanted move.

#include "character/locomotion.h"
#include "character/personsim.h"
#include "core/brixvect.h"
#include "gfx/character.h"

void PersonSim::EnterIdle() {
  if (mpCharacter) PlayAnim(mpCharacter->GetAnimFromTable(1, mnMood), 0.0f, nullptr, nullptr);
}

void PersonSim::StateIdle() {
  if (!mpLocoMotion) return;
  if (V_isZero(&mvMoveDir)) {
    mpLocoMotion->CalcIdleAcc();
  } else {
    mpLocoMotion->CalcMoveAcc(&mvMoveDir);
  }
}
