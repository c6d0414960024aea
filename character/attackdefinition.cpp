// AttackDefinition and NextAttackInfo (see attackdefinition.h).

#include "character/attackdefinition.h"

#include "components/descmgr.h"
#include "gfx/animtable.h"

namespace {

// Binds an id to its attack record and turns the name hashes in that record into move numbers. The
// constructor and changeDescriptor share one typed lookup, so mpDesc follows mnDescId. The move
// accessors read mpDesc without testing it, so a caller has to rule out null first.
const AttackDefinitionDesc* Find(int id) {
  // Only a record of this type: another type's record may be smaller.
  return static_cast<const AttackDefinitionDesc*>(DescMgr::FindID(id, (int)ATTACKDEFINITIONDESC_TYPE));
}

}  // namespace

int NextAttackInfo::getTransitionMove() const { return AnimTable::ParseMoveFromCrc32((int)transitionMove); }

AttackDefinition::AttackDefinition(int id) : mnDescId(id), mpDesc(Find(id)) {}

const AttackDefinitionDesc* AttackDefinition::changeDescriptor(int id) {
  // The id is kept even when the lookup finds nothing, so only a null mpDesc tells that the
  // binding failed.
  mnDescId = id;
  mpDesc = Find(id);
  return mpDesc;
}

int AttackDefinition::getAnimMove() const { return AnimTable::ParseMoveFromCrc32((int)mpDesc->move); }
int AttackDefinition::getOutAnimMove() const { return AnimTable::ParseMoveFromCrc32((int)mpDesc->outMove); }
int AttackDefinition::getInAnimMove() const { return AnimTable::ParseMoveFromCrc32((int)mpDesc->inMove); }
int AttackDefinition::getChargeAnim() const { return AnimTable::ParseMoveFromCrc32((int)mpDesc->chargeMove); }
