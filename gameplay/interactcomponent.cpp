// InteractComponent stand-in: see interactcomponent.h.

#include "gameplay/interactcomponent.h"

int InteractComponent::Activate(int, PersonSim*) {
  if (mbRefuse) return 0;
  mnActivations++;
  return 1;
}

void InteractComponent::GetAnimPos(V_t* pos, V_t* dir) const {
  if (pos) *pos = mvAnimPos;
  if (dir) *dir = mvAnimDir;
}
