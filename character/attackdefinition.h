// AttackDefinition: the script-visible object bound to one "attackdefinition"
// descriptor record, and AttackCombo, one step of a running combo. The
// definition does not own its record (the descriptor manager does); a
// definition bound to an id that names no attack definition has a null
// record, which callers check before handing it to the attack mode or
// calling its accessors. Main thread only.
#pragma once

#include "character/attackdefinitiondesc.h"
#include "script/zephyrobject.h"

class AttackDefinition : public ZephyrObject {
 public:
  // Also the index of a person's weapon containers.
  enum WeaponLocation { LEFTHAND = 0, RIGHTHAND, LEFTFOOT, RIGHTFOOT, HEAD };

  explicit AttackDefinition(int id);
  // Rebinds to another id; the record, or null when none has that id.
  const AttackDefinitionDesc* changeDescriptor(int id);

  // Move numbers of "move", "outmove", "inmove" and "chargemove" (0 for an
  // empty field or one that names no move).
  int getAnimMove() const;
  int getOutAnimMove() const;
  int getInAnimMove() const;
  int getChargeAnim() const;
  // "activateeffect" and "deactivateeffect" of weapon slot 0..4.
  int getActivateMsg(int slot) const { return (int)mpDesc->weapons[slot].activateEffect; }
  int getDeactivateMsg(int slot) const { return (int)mpDesc->weapons[slot].deactivateEffect; }

  s32 mnDescId;
  const AttackDefinitionDesc* mpDesc;
};

// Owned by whoever starts the attack; mpNext may be set while it runs.
struct AttackCombo {
  s32 mnTransitionMove;
  const AttackDefinition* mpDefinition;
  const AttackCombo* mpNext;
};
