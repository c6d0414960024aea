// Shared by the world-effect render tests: placed-light records.
#pragma once

#include "core/byteorder.h"
#include "gfx/lightmgr.h"
#include "tests/gfx/scene_fixture.h"

// A placed-light record as the level data holds it (big-endian).
inline Light WorldTest_Light(u32 flags, V_t p, const f32 rgba[4], f32 inner, f32 outer) {
  Light l{};
  WriteBE32(l.data, flags);
  WriteBEF32(l.data + 4, p.x);
  WriteBEF32(l.data + 8, p.y);
  WriteBEF32(l.data + 12, p.z);
  for (int i = 0; i < 4; i++) WriteBEF32(l.data + 36 + 4 * i, rgba[i]);
  WriteBEF32(l.data + 68, inner);
  WriteBEF32(l.data + 72, outer);
  return l;
}
