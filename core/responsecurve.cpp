// ResponseCurve_Eval: see responsecurve.h.

#include "core/responsecurve.h"

// Clamps x to the table's end rows, otherwise walks up to the first key not below x and blends
// that row with the one before.
void ResponseCurve_Eval(int rows, const float* table, int width, float x, float* out) {
  if (rows <= 0 || width <= 0) return;
  const int stride = width + 1;
  const float* row = table;
  const float* last = table + (rows - 1) * stride;
  if (x <= row[0] || rows == 1) {
    for (int j = 0; j < width; j++) out[j] = row[1 + j];
    return;
  }
  if (x >= last[0]) {
    for (int j = 0; j < width; j++) out[j] = last[1 + j];
    return;
  }
  for (int i = 1; i < rows; i++) {
    const float* hi = table + i * stride;
    if (x <= hi[0]) {
      const float* lo = hi - stride;
      // The earlier tests leave lo's key below x, so the divisor is positive; keys 0 and 10 with x
      // 2.5 give 0.25.
      float t = (x - lo[0]) / (hi[0] - lo[0]);
      for (int j = 0; j < width; j++) out[j] = (1.0f - t) * lo[1 + j] + t * hi[1 + j];
      return;
    }
  }
}
