// AnimTreeAdder: base pose times additive rotations.

#include "gfx/animtreeadder.h"

int AnimTreeAdder::CalcBones(const float* mask, int which) {
  if (!mpDest) return 0;
  int wrote[2];
  CalcChildren(mask, which, which, wrote);
  return MergeChildren(wrote, nullptr);
}
