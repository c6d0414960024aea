// Rows of a text as the game reads them (see rows.h).

#include "tools/bake/rows.h"

#include <memory>
#include <new>

#include "core/xmlparse.h"

namespace disc {

namespace textrows {

// Only the ASCII letters A to Z change; other bytes, such as those of UTF-8 text, pass through
// whatever the locale.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}

}  // namespace textrows

std::vector<TextRow> ReadTextRows(const std::string& text) {
  std::vector<TextRow> out;
  std::unique_ptr<XML> xml(new (std::nothrow) XML);
  std::unique_ptr<HostXMLValue> v(new (std::nothrow) HostXMLValue);
  if (!xml || !v) return out;
  XML_Init(xml.get(), 1.0f, text.data(), (int)text.size());
  while (!xml->end) {
    XML_GetRow(xml.get(), nullptr);
    // Special rows and rows with an empty tag are dropped before their values are read.
    if (xml->special || !xml->tag[0]) continue;
    TextRow r;
    // Set before the values are read, since each attribute stores a copy of the lower-cased tag as
    // its row. Values keep their case.
    r.tag = textrows::Lower(xml->tag);
    r.line = (int)xml->rowLine;
    r.selfClosing = xml->opens > 0 && xml->closes > 0;
    *v = {};
    while (XML_HostNextValue(xml.get(), v.get()))
      r.attrs.push_back({r.tag, textrows::Lower(v->name), v->value, (int)v->line});
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace disc
