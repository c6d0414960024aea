// Helpers shared by the PersonSim units.
#pragma once

#include "components/componentcontainer.h"
#include "script/vm.h"

// The collision layer of the person's ground rays ("layer_player").
constexpr unsigned PERSON_GROUND_LAYER = 18;

// Schedules cb(value) for the end of the frame (nothing without a callback
// or a script manager).
void PersonSim_ScheduleNumber(VM::VMObject* cb, float value);
struct SkelAnim;
class PersonSim;

constexpr float PERSON_PI = 3.1415927f;
constexpr float PERSON_TWOPI = 6.2831855f;

// Angle wraps, one step each: into -pi..pi, and into 0..2pi.
float PersonSim_WrapPi(float a);
float PersonSim_Wrap2Pi(float a);
// A facing difference brought into -pi..pi: beyond pi in size it becomes
// sign x (size - 2pi).
float PersonSim_TurnDelta(float d);
// An animation's length in seconds (4800 ticks a second); 0 for none.
float PersonSim_AnimLength(const SkelAnim* anim);

// Makes a container of archetype at the matrix and lets it live on by
// itself; nothing for archetype 0.
void PersonSim_MakeEffect(u32 archetype, const Mtx_t* at);
// Sends msg (not recursive) to each carried weapon.
void PersonSim_SendWeapons(PersonSim* p, int msg);

// Sets the person's velocity through its locomotion (nothing without one).
void PersonSim_SetVelocity(PersonSim* p, V_t v);

// Places a carried container: its local matrix, marked as moved.
inline void PersonSim_Place(ComponentContainer* c, const Mtx_t* m) {
  c->SetMtx(m);
  c->SetFlags(CCF_MOVABLE);
}
