// Helpers shared by the PersonSim units.
#pragma once

#include "components/componentcontainer.h"
#include "script/vm.h"

// The collision layer of the person's ground rays ("layer_player").
constexpr unsigned PERSON_GROUND_LAYER = 18;

// Schedules cb(value) for the end of the frame (nothing without a callback
// or a script manager).
void PersonSim_ScheduleNumber(VM::VMObject* cb, float value);
// The angle wrapped into -pi..pi.
float PersonSim_WrapPi(float a);

// Places a carried container: its local matrix, marked as moved.
inline void PersonSim_Place(ComponentContainer* c, const Mtx_t* m) {
  c->SetMtx(m);
  c->SetFlags(CCF_MOVABLE);
}
