// libFuzzer target: the disc builder's checks of the text files it ships
// (seeded with disc/'s descriptor, language and archetype files): the text
// is checked through the game's own readers, every descriptor row against
// its type's fields and ranges, and an aliased file turned into its binary
// form. A file is refused with a message that names it, or accepted; and
// what is accepted, the game's readers load without a refusal. No access
// outside a buffer. (The builder's util.cpp comes with bake_fuzz.)

#include <string>

#include "components/datahandlers.h"
#include "tools/bake/checks.cpp"

// The builder moves its own allocations off the engine heap; here every
// allocation already goes to the engine's heaps.
disc::EngineHeapScope::EngineHeapScope() {}
disc::EngineHeapScope::~EngineHeapScope() {}

namespace {

// The game's descriptor handler on what the check accepted: the binary form
// when one was made, else the text, by its text rule and its reader.
bool GameLoadsDescs(const bake::Bytes& text, const bake::Bytes& binary) {
  const bake::Bytes& file = binary.empty() ? text : binary;
  const char* data = reinterpret_cast<const char*>(file.data());
  bool loaded = binary.empty() ? XML_HostIsText(data, (int)file.size()) && DescMgr::AddXML(data, (int)file.size(), 9)
                               : DescMgr::LoadFile(data, (int)file.size());
  DescMgr::Flush(9);
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const bool ready = disc::InitEngine();
  static disc::Aliases aliases;
  if (!ready || size == 0) return 0;
  // An exact-size copy, so a read past the end is caught. The first byte
  // picks the form (bits 2-3: 0 and 1 descriptors, 2 a language file, 3
  // archetypes) and a descriptor file's load group (bits 0-1; 0: none).
  const bake::Bytes text(data + 1, data + size);
  const int form = (data[0] >> 2) & 3;
  bake::Bytes binary;
  std::string err;
  std::string file = form == 2 ? "fuzz/strings.txt" : form == 3 ? "fuzz/archetypes.at" : "fuzz/descs.ddf";
  bool ok = form == 2   ? disc::CheckStrings(file, text, aliases, &binary, &err)
            : form == 3 ? disc::CheckArchetypes(file, text, aliases, &binary, &err)
                        : disc::CheckDescriptors(file, text, aliases, (int)(data[0] % 4) - 1, &binary, &err);
  if (!ok) {
    if (err.compare(0, file.size(), file) != 0) __builtin_trap();
    return 0;
  }
  if (form == 2) {
    StringMgr strings(64, 400);
    const bake::Bytes& shipped = binary.empty() ? text : binary;
    if (strings.HostLoadFile(shipped.data(), (u32)shipped.size(), nullptr)) __builtin_trap();
  } else if (form != 3 && !GameLoadsDescs(text, binary)) {
    __builtin_trap();
  }
  return 0;
}
