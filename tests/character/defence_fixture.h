// Defence tests: an animation of a given length for start callbacks, and
// how often the probes heard a message.
#pragma once

#include "gfx/cs_skelanim.h"
#include "tests/components/phys_fixture.h"

namespace defencetest {

// An animation of len seconds.
inline SkelAnim AnimOf(float len) {
  SkelAnim a{};
  a.endTime = len * 4800.0f;
  return a;
}

inline int ProbeCount(int msg) {
  int n = 0;
  for (int m : phystest::gProbeMessages) n += m == msg;
  return n;
}

}  // namespace defencetest
