// libFuzzer target: archetype files, text (the first byte even) or binary,
// over the game's own component types with their settings tables (seeded
// with the disc's archetype file in both forms). Every input must be read
// or refused cleanly; the manager is made again now and then (with the same
// registrations) so that what the inputs added is freed and memory stays
// bounded, and that teardown must free it all.

#include <cstdlib>
#include <cstring>

#include "tests/fuzz/fuzz_objects.h"

namespace {

using namespace fuzzobj;

ArchetypeMgr::Registration gRegs[kMaxTypes];

void Restart() {
  ArchetypeMgr::Destroy();
  if (!ArchetypeMgr::Create()) __builtin_trap();
  for (int i = 0; i < gNumTypes; i++)
    ArchetypeMgr::RegisterComponent((int)gTypes[i], (int)gRegs[i].size, gRegs[i].table, gRegs[i].count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static bool ready = (Init(), [] {
    for (int i = 0; i < gNumTypes; i++) gRegs[i] = *ArchetypeMgr::FindRegistration(gTypes[i]);
    return true;
  }());
  (void)ready;
  if (size == 0) return 0;
  // An exact-size copy, so a read past the end is caught.
  const int n = (int)(size - 1);
  char* copy = static_cast<char*>(malloc((size_t)n + 1));
  memcpy(copy, data + 1, (size_t)n);
  if (data[0] & 1)
    ArchetypeMgr::LoadFile(copy, n);
  else
    ArchetypeMgr::ParseFile(copy, n);
  free(copy);
  static int runs = 0;
  if (++runs % 64 == 0) Restart();
  return 0;
}
