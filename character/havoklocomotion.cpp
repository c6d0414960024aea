// HavokLocoMotion stand-in: see havoklocomotion.h.

#include "character/havoklocomotion.h"

#include <new>

#include "character/personsim.h"
#include "core/brixvect.h"

V_t* HavokLocoMotion::GetDirection() {
  const Mtx_t* m = mpPerson->GetMtx();
  V_Set(&mvDirection, m->m[2][0], m->m[2][1], m->m[2][2]);
  return &mvDirection;
}

V_t* HavokLocoMotion::GetPosition() { return &mpPerson->mvPos; }

void HavokLocoMotion::IncrVelocity(const V_t* v) { V_AddV(&mvVelocity, &mvVelocity, v); }

void HavokLocoMotion::IncrVelChange(const V_t* v) { V_AddV(&mvVelChange, &mvVelChange, v); }

void HavokLocoMotion::CalcNewPosition(float) {
  V_AddV(&mvVelocity, &mvVelocity, &mvVelChange);
  mvVelChange = V_t{0, 0, 0};
}

void HavokLocoMotion::UpdateMotion(float dt) {
  mpPerson->mvVel = mvVelocity;
  V_AddVK(&mpPerson->mvPos, &mpPerson->mvPos, &mvVelocity, dt);
}

LocoMotion* CreateHavokLocoMotion(PersonSim* person) { return new (std::nothrow) HavokLocoMotion(person); }

// The spline back-end is not built: a spline person has no locomotion.
LocoMotion* CreateSplineLocoMotion(PersonSim*, int) { return nullptr; }
