// libFuzzer target: the animation loaders (tracks, bone arrays, skeletal
// animations with their tracks, limbs) over arbitrary bytes, and every
// evaluation over what they accept. Engine blocks carry guards that the
// sanitizers watch, so a read past a record's end is caught.

#include "core/brixheap.h"
#include "tests/gfx/anim_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static bool ready = [] {
    Mem_HostInit();
    Mem_HostSetChecking(true);
    return true;
  }();
  (void)ready;
  anim_exercise::Exercise(data, size);
  return 0;
}
