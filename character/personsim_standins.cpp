// PersonSim stand-ins (see personsim.h): the person operations that belong
// to modes and to the attack system not built yet (blocks, shields and
// stability, knockback and struggles). Each keeps the person in a sound state
// and is replaced when its mode or system is built. Only stand-ins live here.

#include "character/attackdefinition.h"
#include "character/locomotion.h"
#include "character/personsim.h"

// stand-in until its mode or system is built
void PersonSim::SetStruggleStatus(int) {}
