// libFuzzer target: the disc builder's rows of a descriptor or archetype
// text (tools/bake/rows.cpp, what the link reads records from) against the
// game's own reading of the same bytes: the same rows in the same order,
// each tag and line, and every value the builder lists is the one the
// game's value reader returns for its name, on the line of the row or a
// later one of the same tag; every word of the row the game's reader
// finds a value for is listed. Line breaks right after a tag or after an
// unquoted value are in the seeds. No access outside a buffer.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/xmlparse.h"
#include "tools/bake/rows.cpp"

namespace {

bool SameNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The words of s (runs of anything but white space, '=' and quotes): the
// names a reader could be asked for.
void Words(const char* s, std::vector<std::string>* out) {
  for (const char* p = s; *p;) {
    const char* q = p;
    while (*q && !strchr(" \t\r\n='\"", *q)) q++;
    if (q > p) out->emplace_back(p, (size_t)(q - p));
    p = *q ? q + 1 : q;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<disc::TextRow> rows = disc::ReadTextRows(text);
  // An exact-size copy for the game's reader, so a read past the end is caught.
  std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
  memcpy(bytes.get(), data, size);
  auto xml = std::make_unique<XML>();
  XML_Init(xml.get(), 1.0f, bytes.get(), (int)size);
  size_t i = 0;
  u32 lines = 1;  // lines of the text up to the row
  for (const char* p = bytes.get(); p < bytes.get() + size; p++) lines += *p == '\n';
  while (!xml->end) {
    XML_GetRow(xml.get(), nullptr);
    if (xml->special || !xml->tag[0]) continue;
    if (i >= rows.size()) __builtin_trap();  // a row the builder does not read
    const disc::TextRow& r = rows[i++];
    if (!SameNoCase(r.tag, xml->tag) || r.line != (int)xml->rowLine) __builtin_trap();
    if (r.selfClosing != (xml->opens > 0 && xml->closes > 0)) __builtin_trap();
    char value[XML_VALUE_SIZE];
    for (size_t a = 0; a < r.attrs.size(); a++) {
      const disc::TextAttr& at = r.attrs[a];
      if (!XML_Tag1z(xml.get(), at.name.c_str(), value, sizeof value, false) || at.value != value) __builtin_trap();
      if (at.line < r.line || (u32)at.line > lines) __builtin_trap();
      for (size_t b = 0; b < a; b++)
        if (r.attrs[b].name == at.name) __builtin_trap();  // each name once
    }
    std::vector<std::string> words = {xml->tag};
    Words(xml->attributes, &words);
    Words(xml->text, &words);
    for (const std::string& w : words) {
      if (w.size() >= XML_VALUE_SIZE || !XML_Tag1z(xml.get(), w.c_str(), value, sizeof value, false)) continue;
      bool listed = false;
      for (const disc::TextAttr& at : r.attrs) listed = listed || SameNoCase(at.name, w.c_str());
      if (!listed) __builtin_trap();
    }
  }
  if (i != rows.size()) __builtin_trap();  // a row the game does not read
  return 0;
}
