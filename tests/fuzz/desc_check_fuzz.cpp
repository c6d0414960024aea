// libFuzzer target: the disc builder's descriptor check (seeded with the
// descriptor files of disc/): the text is read through the engine's XML and
// descriptor readers, every row checked against its type's fields and
// ranges, and an aliased file turned into its binary form. A file is
// refused with a message that names it, or accepted; no access outside a
// buffer. (The builder's util.cpp comes with bake_fuzz.)

#include <string>

#include "tools/bake/checks.cpp"

// The builder moves its own allocations off the engine heap; here every
// allocation already goes to the engine's heaps.
disc::EngineHeapScope::EngineHeapScope() {}
disc::EngineHeapScope::~EngineHeapScope() {}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const bool ready = disc::InitEngine();
  static disc::Aliases aliases;
  if (!ready || size == 0) return 0;
  static const std::string kFile = "fuzz/descs.ddf";
  // An exact-size copy, so a read past the end is caught. The first byte
  // picks the load group (-1: none).
  const bake::Bytes text(data + 1, data + size);
  bake::Bytes binary;
  std::string err;
  if (!disc::CheckDescriptors(kFile, text, aliases, (int)(data[0] % 4) - 1, &binary, &err) &&
      err.compare(0, kFile.size(), kFile) != 0)
    __builtin_trap();
  return 0;
}
