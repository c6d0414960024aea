// libFuzzer target: the XML-like reader over arbitrary text. Every row must
// consume input, and no copy may leave its buffer (the sanitizers watch).

#include <cstdlib>
#include <cstring>

#include "core/xmlparse.h"

namespace {

const XMLKeyword kTable[] = {{1, "a"}, {2, "/a"}, {3, "mesh"}, {XML_KEYWORD_ANY, nullptr}, {XML_KEYWORD_END, nullptr}};
XML gXml;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size == 0) return 0;
  u8 mode = data[0];
  // An exact-size copy, so a read past the end is caught.
  char* text = static_cast<char*>(malloc(size - 1 + 1));
  memcpy(text, data + 1, size - 1);
  XML_Init(&gXml, 1.0f, text, (int)(size - 1));
  gXml.flags = mode & XML_FLAG_LOWERCASE;
  size_t rows = 0;
  while (!gXml.end) {
    XML_GetRow(&gXml, (mode & 2) ? kTable : nullptr);
    if (++rows > size + 1) __builtin_trap();  // a row that consumed nothing
    int i[4];
    f32 f[4];
    s16 s[3];
    char z[16];
    XML_Tag1b(&gXml, "a", &i[0]);
    XML_Tag1i(&gXml, "x", &i[0]);
    XML_Tag4i(&gXml, "x", &i[0], &i[1], &i[2], &i[3]);
    XML_Tag1f(&gXml, "mesh", &f[0]);
    XML_Tag3f(&gXml, "y", &f[0], &f[1], &f[2]);
    XML_Tag4f(&gXml, "y", &f[0], &f[1], &f[2], &f[3]);
    XML_Tag3s(&gXml, "z", &s[0], &s[1], &s[2]);
    XML_Tag1z(&gXml, "name", z, sizeof z, true);
    if (mode & 4) XML_SkipSection(&gXml);
  }
  free(text);
  return 0;
}
