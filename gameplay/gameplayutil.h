// Small pieces shared by the gameplay components: trigger types added to a
// container's trigger volumes, the two random forms the game's objects
// draw from, and a local box carried into the world. Main thread only.
#pragma once

#include "core/brixmath.h"

class ComponentContainer;

// ORs the trigger-type bits of name (TriggerMgr::ParseCollisionFilterStr) into
// the first TriggerComponent of the container, or into every one when all is
// set, and refreshes each one's active filter. Returns the triggers changed.
int Gameplay_AddTriggerType(ComponentContainer* container, const char* name, bool all);

// 0.0001 x (rand() mod 10001): 0.0 to 1.0 in steps of 0.0001.
float Gameplay_RandU();
// 0.02 x (rand() mod 101 - 50): -1.0 to 1.0 in steps of 0.02.
float Gameplay_RandV();

// The per-axis minimum and maximum of the two local corners lo and hi
// through the container's world matrix (the corners as they are without a
// container): the world box of an axis-aligned volume.
void Gameplay_WorldBox(const ComponentContainer* container, const V_t& lo, const V_t& hi, V_t* min, V_t* max);
