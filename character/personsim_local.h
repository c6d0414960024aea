// Helpers shared by the PersonSim units.
#pragma once

#include "components/componentcontainer.h"
#include "script/vm.h"

// The collision layer of the person's ground rays ("layer_player").
constexpr unsigned PERSON_GROUND_LAYER = 18;

// Schedules cb(value) for the end of the frame (nothing without a callback
// or a script manager).
void PersonSim_ScheduleNumber(VM::VMObject* cb, float value);
class PersonSim;
// The health change rule: health h plus "adjustment" on a rise, minus it
// otherwise; the health callback is scheduled with the result.
void PersonSim_SetHealth(PersonSim* p, float h);
// Lets go of the weapon at location (occlusion back on, released) and, for
// a hand, of its mesh component.
void PersonSim_ReleaseWeapon(PersonSim* p, int location);
// Takes p's mark off the bodies of an object it no longer carries: a
// detached object's hits are its own, not the person's (nor, once p is
// gone, those of whoever its pool slot holds).
void PersonSim_UnmarkObjectBodies(PersonSim* p, ComponentContainer* c);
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

// Makes a container of archetype at the matrix and releases it at once.
// Made delete-when-unlocked, it goes at once unless one of its components
// holds a lock on it (an object lock), and then when that lets go. Nothing
// for archetype 0 or one that cannot be made.
void PersonSim_MakeEffect(u32 archetype, const Mtx_t* at);
// The same from the resident placed object (ROM instance) id, whose own
// archetype and overrides the container takes; nothing for id 0 or an
// instance that is not resident.
void PersonSim_MakeInstanceEffect(u32 romInstance, const Mtx_t* at);
// Footsteps and footprints of one frame for the main animation's notes
// (bit 31 the left foot, bit 30 the right): the ground material's footstep
// sound at the person (with "footstepsounds"), its footprint decal and its
// footstep effect at the foot projected onto the ground.
void PersonSim_Footsteps(PersonSim* p, u32 notes);
// Sends msg (not recursive) to each carried weapon.
void PersonSim_SendWeapons(PersonSim* p, int msg);

// The launch velocity of a throw from from at target, angle (radians) above
// the horizontal, over a frame of dt; false when no finite launch exists
// (a flat throw at the target's height, a downward or a vertical angle).
bool PersonSim_ThrowVelocity(const V_t* from, const V_t* target, float angle, float dt, V_t* out);

// The n + 1 points of the Catmull-Rom segment p1..p2 (outer points p0, p3)
// at t = 0, 1/n, ... 1 (n at least 1).
void PersonSim_WebCurve(const V_t* p0, const V_t* p1, const V_t* p2, const V_t* p3, int n, V_t* out);
// The unit half-width direction of rope face face of faces at point i of
// pts[0..n]; zero where the rope runs straight up or down.
void PersonSim_WebRibbonWidth(const V_t* pts, int n, int i, int face, int faces, V_t* w);

// Sets the person's velocity through its locomotion (nothing without one).
void PersonSim_SetVelocity(PersonSim* p, V_t v);

// Places a carried container: its local matrix, marked as moved.
inline void PersonSim_Place(ComponentContainer* c, const Mtx_t* m) {
  c->SetMtx(m);
  c->SetFlags(CCF_MOVABLE);
}
