// Writes the sample disc's font: the printable Latin-1 subset of a TrueType
// font, small enough for the text manager's 65,536-byte font buffer.
//
//   fontsubset IN OUT      hinting kept when the subset still fits, else dropped
//
// Exits 1 when the font cannot be read or the subset does not fit.

#include <cstdio>
#include <vector>

#include "tools/bakelib/ttfsubset.h"

namespace {

constexpr size_t kFontBufferSize = 65536;

bool ReadWhole(const char* path, std::vector<u8>* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  u8 buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: fontsubset IN OUT\n");
    return 2;
  }
  std::vector<u8> font;
  if (!ReadWhole(argv[1], &font)) {
    fprintf(stderr, "fontsubset: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<u8> sub = bakelib::TTF_Subset(font, bakelib::TTF_Latin1Codes(), true);
  if (sub.size() > kFontBufferSize) sub = bakelib::TTF_Subset(font, bakelib::TTF_Latin1Codes(), false);
  if (sub.empty() || sub.size() > kFontBufferSize) {
    fprintf(stderr, "fontsubset: %s gives no subset of at most %zu bytes\n", argv[1], kFontBufferSize);
    return 1;
  }
  FILE* f = fopen(argv[2], "wb");
  bool ok = f && fwrite(sub.data(), 1, sub.size(), f) == sub.size();
  if (f && fclose(f) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "fontsubset: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
