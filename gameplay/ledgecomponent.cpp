// LedgeComponent stand-in (see ledgecomponent.h).

#include "gameplay/ledgecomponent.h"

#include "character/personsim.h"

void LedgeComponent::AddLedgePerson(PersonSim* p) {
  if (!p || (mpPerson == p && p->GetLedge() == this)) return;
  mpPerson = p;
  p->SetLedge(this);
}

void LedgeComponent::RemoveLedgePerson(PersonSim* p) {
  if (p) p->SetLedge(nullptr);
}
