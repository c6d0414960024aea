// M_: operations on the 3x3 matrix M_t (same row-vector convention as
// Mtx_t). Nothing allocates; any thread.
#pragma once

#include "core/brixmath.h"

void M_Identity(M_t* m);
// The 3x3 part of Mtx_Q(q), with the same identity shortcut.
void M_Q(M_t* m, const Q_t* q);
