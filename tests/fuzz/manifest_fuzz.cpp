// libFuzzer target: the disc builder's manifest reader (seeded with the
// manifests of disc/): lines of words grouped into bake steps, each checked
// for its kind and argument count. A manifest is refused with a message
// that names it and a line of it, or accepted as steps the bakers can take
// (the argument counts they index by); no access outside a buffer. (Where
// comes with bake_fuzz, which builds the builder's util.cpp.)

#include <string>
#include <vector>

#include "tools/bake/manifest.cpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const std::string kFile = "fuzz/manifest";
  // An exact-size copy, so a read past the end is caught.
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<disc::Step> steps;
  std::string err;
  if (!disc::ReadManifest(kFile, text, &steps, &err)) {
    if (err.compare(0, kFile.size() + 1, kFile + ":") != 0) __builtin_trap();
    return 0;
  }
  for (const disc::Step& s : steps) {
    const bool itemStep = s.kind == "dataset" || s.kind == "city" || s.kind == "texstream" || s.kind == "animstream";
    if (s.line < 1 || s.args.empty() || (!itemStep && !s.items.empty())) __builtin_trap();
    for (const disc::ManifestLine& item : s.items)
      if (item.words.empty() || !item.indented || item.number <= s.line) __builtin_trap();
  }
  return 0;
}
