// M_: 3x3 matrices, taken from the 4x4 builders so that both agree exactly.

#include "core/brixm33.h"

#include "core/brixmtx.h"

void M_Identity(M_t* m) { *m = M_t{{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}}; }

void M_Q(M_t* m, const Q_t* q) {
  Mtx_t full;
  Mtx_Q(&full, q);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m->m[i][j] = full.m[i][j];
}
