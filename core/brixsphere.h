// Spheres from points. Nothing allocates; any thread.
#pragma once

#include "core/brixisect.h"

// The circle through a, b and c. The radius field receives the SQUARED
// radius (callers take the root). Points too close to a line
// (|det| <= 0.001) give centre (0, 0, 0) and a radius field of 1e8.
void Sphere_Exact3(Sphere* s, const V_t* a, const V_t* b, const V_t* c);
