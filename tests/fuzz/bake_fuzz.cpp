// libFuzzer target: the disc builder's readers of source files, as it
// reads them from disc/: a WAV file, a PNG image (first byte 0 and 1 mod
// 3) or a TrueType font subset to the Latin-1 codes, with hinting and
// without (2). A file is refused with a message that names it, or
// accepted; no access outside a buffer.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// The readers live in the builder's own files, some in their unnamed
// namespaces: built here with them.
#include "tools/bake/images.cpp"
#include "tools/bake/sounds.cpp"
#include "tools/bake/util.cpp"
#include "tools/bakelib/ttfsubset.h"

namespace {

// The refusal must name the file.
void Check(bool ok, const std::string& file, const std::string& err) {
  if (!ok && err.compare(0, file.size(), file) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] % 3;
  if (kind == 2) {
    const std::vector<u8> font(data + 1, data + size);
    volatile size_t n = bakelib::TTF_Subset(font, bakelib::TTF_Latin1Codes(), data[0] & 4).size();
    (void)n;
    return 0;
  }
  // The builder reads files by name: the input is written to one of this
  // process's own, removed once read.
  static const std::string stem = "/tmp/qs_bake_fuzz_" + std::to_string(getpid());
  const std::string name = stem + (kind ? ".png" : ".wav");
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) return 0;
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);
  std::string err;
  if (kind == 0) {
    bake::SubSound s;
    Check(disc::LoadWav(name, &s, &err), name, err);
  } else {
    disc::Image image;
    Check(disc::LoadPNG(name, &image, &err), name, err);
  }
  unlink(name.c_str());
  return 0;
}
