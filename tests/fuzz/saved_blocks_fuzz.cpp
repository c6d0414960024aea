// libFuzzer target: the per-object blocks a save restores. A container of a
// component type the input picks (its settings from the input, as in
// described_objects_fuzz) is given a block of exactly its persistence size
// from the input (an exact-size copy, so a read past it is caught) as the
// container manager hands a saved block over, then runs a few frames, saves
// its block again and is deleted. A reset stands in for a block of the
// wrong size, as at load.

#include <cstdlib>

#include "tests/fuzz/fuzz_objects.h"

using namespace fuzzobj;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  if (size == 0) return 0;
  Reader in{data + 1, size - 1};
  ComponentContainer* c = MakeObject(in);
  if (c) {
    const unsigned bytes = c->PersistenceSize();
    if (bytes && (data[0] & 1)) {
      u8* block = static_cast<u8*>(malloc(bytes));
      for (unsigned i = 0; i < bytes; i++) block[i] = in.Byte();
      c->PersistenceLoad(block);
      free(block);
    } else {
      c->PersistenceReset();
    }
  }
  Frames(c, in);
  if (c) {
    const unsigned bytes = c->PersistenceSize();
    void* out = malloc(bytes ? bytes : 1);
    c->PersistenceSave(out);
    free(out);
  }
  DropObject(c);
  return 0;
}
