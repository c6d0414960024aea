// PersonSim stand-ins (see personsim.h): the person operations whose system
// is not built yet. Each keeps the person in a sound state and is replaced
// when its system is built. Only stand-ins live here.

#include "character/personsim.h"

// stand-in until the person's script operations are built: no surface
// holds a person to walking.
int PersonSim::IsWalkOnly() const { return 0; }
