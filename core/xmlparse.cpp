// XML-like reader (see core/xmlparse.h). A row is read from the text into
// xml->row (tags joined onto one line, element text kept), then analysed
// from the row into tag, attributes and text. Every read of the text stops at
// its end or a zero byte; every write stops one short of its buffer's end.

#include "core/xmlparse.h"

#include "core/crc32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool SameNoCase(const char* a, const char* b) {
  while (*a && Lower(*a) == Lower(*b)) {
    a++;
    b++;
  }
  return Lower(*a) == Lower(*b);
}

// Bytes left at p before end, where a zero byte also ends the input.
bool At(const char* p, const char* end, const char* s) {
  for (; *s; s++, p++) {
    if (p >= end || *p != *s) return false;
  }
  return true;
}

bool More(const char* p, const char* end) { return p < end && *p != 0; }

// Appends c when there is room for it and a terminator.
void Put(char** dst, char* dstEnd, char c) {
  if (*dst + 1 < dstEnd) *(*dst)++ = c;
}

void Terminate(char* dst, char* dstEnd) {
  if (dst < dstEnd) *dst = 0;
}

void SkipWhite(const char** p, const char* end, u32* lines) {
  while (*p < end && IsWhite(**p)) {
    if (**p == '\n' && lines) (*lines)++;
    (*p)++;
  }
}

bool AtStop(const char* p, const char* end, int mode) {
  switch (mode) {
    case 0: return At(p, end, " ") || At(p, end, "\t");
    case 1: return At(p, end, "\r") || At(p, end, "\n");
    default: return At(p, end, "</") || At(p, end, "/>") || At(p, end, ">");
  }
}

// XML_CopyToIdentifier with the newline count optional (the analysis of a
// row must not count the text's newlines a second time). breaksAsBlanks:
// outside quotes a line break (LF, CR LF or a lone CR) is copied as one
// blank, so that a tag's name and its attributes written on lines of their
// own stay apart (dropped, "<a\nx=1>" would read as the tag "ax=1").
void Copy(const char** src, const char* srcEnd, char** dst, char* dstEnd, int mode, int keepQuotes, u32* lines,
          bool breaksAsBlanks = false) {
  const char* p = *src;
  SkipWhite(&p, srcEnd, lines);
  while (More(p, srcEnd) && !AtStop(p, srcEnd, mode)) {
    char c = *p++;
    if (breaksAsBlanks && (c == '\n' || (c == '\r' && !(More(p, srcEnd) && *p == '\n')))) {
      if (c == '\n' && lines) (*lines)++;
      Put(dst, dstEnd, ' ');
    } else if (c == '\n') {
      if (lines) (*lines)++;
    } else if (c == '"' || c == '\'') {
      if (keepQuotes) Put(dst, dstEnd, c);
      while (More(p, srcEnd) && *p != c) {
        char q = *p++;
        if (q == '\n') {
          if (lines) (*lines)++;
        } else if (q != '\r') {
          Put(dst, dstEnd, q);
        }
      }
      if (More(p, srcEnd)) {
        p++;
        if (keepQuotes) Put(dst, dstEnd, c);
      }
    } else if (c != '\r') {
      Put(dst, dstEnd, c);
    }
  }
  Terminate(*dst, dstEnd);
  *src = p;
}

u32 LookUp(const XMLKeyword* table, const char* tag) {
  if (!table) return XML_KEYWORD_NONE;
  for (const XMLKeyword* k = table; k->id != XML_KEYWORD_END; k++) {
    if (k->id == XML_KEYWORD_ANY) return XML_KEYWORD_ANY;
    if (k->name && SameNoCase(k->name, tag)) return k->id;
  }
  return XML_KEYWORD_NONE;
}

// Reads the next row of the text into xml->row.
void ReadRow(XML* xml) {
  const char* end = xml->buffer + xml->length;
  const char* p = xml->pos;
  char* dst = xml->row;
  char* dstEnd = xml->row + XML_ROW_SIZE;
  SkipWhite(&p, end, &xml->line);
  bool complete = false;
  while (!complete && p < end) {
    if (*p == '<' || At(p, end, "/>") || At(p, end, "?>")) {
      xml->rowLine = xml->line + 1;
      xml->rowAt = p;
    }
    if (At(p, end, "<!--")) {
      p = XML_SkipComment(xml, p);
      SkipWhite(&p, end, &xml->line);
    } else if (At(p, end, "</")) {
      Put(&dst, dstEnd, '<');
      Put(&dst, dstEnd, '/');
      p += 2;
      Copy(&p, end, &dst, dstEnd, 2, 1, &xml->line);
      if (More(p, end)) Put(&dst, dstEnd, *p++);
      SkipWhite(&p, end, &xml->line);
      complete = true;
    } else if (*p == '<') {
      Copy(&p, end, &dst, dstEnd, 2, 1, &xml->line, true);
      while (p < end && (*p == '/' || *p == '>' || *p == '?')) Put(&dst, dstEnd, *p++);
      SkipWhite(&p, end, &xml->line);
      while (More(p, end) && *p != '<') {
        if (*p == '\n') xml->line++;
        Put(&dst, dstEnd, *p++);
      }
      SkipWhite(&p, end, &xml->line);
      complete = true;
    } else if (At(p, end, "/>") || At(p, end, "?>")) {
      Put(&dst, dstEnd, p[0]);
      Put(&dst, dstEnd, p[1]);
      p += 2;
      complete = true;
    } else {
      // Text outside any element: dropped up to the next tag.
      do {
        if (*p == '\n') xml->line++;
        p++;
      } while (p < end && *p != '<');
    }
  }
  Terminate(dst, dstEnd);
  SkipWhite(&p, end, &xml->line);
  xml->pos = p;
  if (xml->flags & XML_FLAG_LOWERCASE) {
    for (char* c = xml->row; *c; c++) *c = Lower(*c);
  }
  if (p >= end) xml->end = 1;
}

// Splits xml->row into tag, attributes and text, and looks the tag up.
void AnalyseRow(XML* xml, const XMLKeyword* table) {
  xml->tag[0] = xml->attributes[0] = xml->text[0] = 0;
  xml->opens = xml->closes = xml->special = 0;
  xml->keyword = XML_KEYWORD_NONE;
  const char* p = xml->row;
  const char* end = xml->row + strlen(xml->row);
  bool started = false;
  while (p < end) {
    if (At(p, end, "<?") || At(p, end, "<!")) {
      xml->special = 1;
      p++;
    } else if (*p == '<' && p + 1 < end && p[1] == '/') {
      xml->closes++;
      p += 2;
      if (!started) {
        char* dst = xml->tag;
        char* dstEnd = xml->tag + XML_ROW_SIZE;
        Put(&dst, dstEnd, '/');
        while (p < end && *p != '>' && !IsWhite(*p)) Put(&dst, dstEnd, *p++);
        Terminate(dst, dstEnd);
        xml->keyword = LookUp(table, xml->tag);
      }
    } else if (*p == '<') {
      xml->opens++;
      started = true;
      p++;
      while (p < end && (*p == '<' || IsWhite(*p))) p++;
      char* dst = xml->tag;
      char* dstEnd = xml->tag + XML_ROW_SIZE;
      while (p < end && !IsWhite(*p) && *p != '>' && *p != '/') Put(&dst, dstEnd, *p++);
      Terminate(dst, dstEnd);
      const char* from = p;
      while (from < end && IsWhite(*from)) from++;
      xml->attributesAt = (u32)(from - xml->row);
      dst = xml->attributes;
      Copy(&p, end, &dst, xml->attributes + XML_ROW_SIZE, 2, 1, nullptr);
      while (p < end && (IsWhite(*p) || *p == '>')) p++;
      dst = xml->text;
      Copy(&p, end, &dst, xml->text + XML_ROW_SIZE, 2, 1, nullptr);
      xml->keyword = LookUp(table, xml->tag);
    } else if (At(p, end, "/>")) {
      xml->closes++;
      p += 2;
    } else {
      p++;
    }
  }
  xml->depth += xml->opens - xml->closes;
}

// Reads one name=value pair of s into name and value (each XML_VALUE_SIZE
// bytes); returns the position after it, or null when s holds no pair.
const char* xml_GetValue(const char* s, char* name, char* value) {
  char* nameEnd = name + XML_VALUE_SIZE;
  char* valueEnd = value + XML_VALUE_SIZE;
  while (IsWhite(*s)) s++;
  if (!*s) return nullptr;
  while (*s && *s != '=' && !IsWhite(*s)) Put(&name, nameEnd, *s++);
  Terminate(name, nameEnd);
  if (!*s) return nullptr;
  while (*s == '=' || IsWhite(*s)) s++;
  if (!*s) return nullptr;
  char quote = 0;
  if (*s == '"' || *s == '\'') quote = *s++;
  while (*s && (quote ? *s != quote : !IsWhite(*s))) Put(&value, valueEnd, *s++);
  Terminate(value, valueEnd);
  if (quote && *s == quote) s++;
  return s;
}

// The first pair of s at or after from; null when there is none.
const char* PairAt(const char* from) {
  while (IsWhite(*from)) from++;
  return *from ? from : nullptr;
}

// Whether the pairs of s before the one at stop (all of them when stop is
// null) hold none named name.
bool NoEarlierPair(const char* s, const char* stop, const char* name) {
  char key[XML_VALUE_SIZE], value[XML_VALUE_SIZE];
  for (const char* pair = PairAt(s); pair && pair != stop; pair = s ? PairAt(s) : nullptr) {
    s = xml_GetValue(pair, key, value);
    if (!s) break;
    if (SameNoCase(key, name)) return false;
  }
  return true;
}

// The line the character at offset of the row is written on. The row holds
// the text's characters from rowAt as a start tag is copied (through the
// attribute text at least): a line break outside quotes as one blank, one
// inside quotes dropped.
u32 RowLineAt(const XML* xml, u32 offset) {
  const char* end = xml->buffer + xml->length;
  const char* p = xml->rowAt;
  u32 line = xml->rowLine;
  if (!p) return line;
  char quote = 0;
  for (u32 i = 0; More(p, end) && i < offset; p++) {
    const char c = *p;
    if (c == '\n') line++;
    if ((quote && (c == '\n' || c == '\r')) || (c == '\r' && More(p + 1, end) && p[1] == '\n')) continue;
    if (quote && c == quote)
      quote = 0;
    else if (!quote && (c == '"' || c == '\''))
      quote = c;
    i++;
  }
  for (; p < end && (*p == '\n' || *p == '\r'); p++) line += *p == '\n';
  return line;
}

// Finds the value of name in the pairs of s; copies it to out.
bool FindPair(const char* s, const char* name, char* out) {
  char key[XML_VALUE_SIZE];
  while ((s = xml_GetValue(s, key, out)) != nullptr) {
    if (SameNoCase(key, name)) return true;
  }
  return false;
}

// The value of name in the current row (XML_VALUE_SIZE bytes at out).
bool xml_TagData(const XML* xml, const char* name, char* out) {
  out[0] = 0;
  if (!name) return false;
  if (FindPair(xml->attributes, name, out)) return true;
  if (SameNoCase(xml->tag, name)) {
    size_t n = strnlen(xml->text, XML_VALUE_SIZE - 1);
    memcpy(out, xml->text, n);
    out[n] = 0;
    return true;
  }
  return FindPair(xml->text, name, out);
}

// Reads up to n whitespace-separated integers as "%d %d ..." would, storing
// each one read and stopping at the first that does not convert. Values out of
// range keep their low bits, as the C library's scanner does here.
void ScanInts(const char* s, long long* out[], int n) {
  for (int i = 0; i < n; i++) {
    char* end;
    long long v = strtoll(s, &end, 10);
    if (end == s) return;
    *out[i] = v;
    s = end;
  }
}

void ScanFloats(const char* s, f32* out[], int n) {
  for (int i = 0; i < n; i++) {
    char* end;
    f32 v = strtof(s, &end);
    if (end == s) return;
    *out[i] = v;
    s = end;
  }
}

int TagInts(XML* xml, const char* name, int* a, int* b, int* c, int* d, int n) {
  char value[XML_VALUE_SIZE];
  if (!xml_TagData(xml, name, value)) return 0;
  int* outs[4] = {a, b, c, d};
  long long v[4];
  long long* pv[4] = {&v[0], &v[1], &v[2], &v[3]};
  for (int i = 0; i < n; i++) v[i] = *outs[i];
  ScanInts(value, pv, n);
  for (int i = 0; i < n; i++) *outs[i] = (int)(u32)(unsigned long long)v[i];
  return 1;
}

int TagFloats(XML* xml, const char* name, f32* a, f32* b, f32* c, f32* d, int n) {
  char value[XML_VALUE_SIZE];
  if (!xml_TagData(xml, name, value)) return 0;
  f32* outs[4] = {a, b, c, d};
  ScanFloats(value, outs, n);
  return 1;
}

}  // namespace

bool XML_HostCheckText(const char* text, int length, HostTextFault* fault) {
  const u8* p = reinterpret_cast<const u8*>(text);
  const u8* end = p + (text && length > 0 ? length : 0);
  const u8* begin = p;
  u32 line = 1;
  auto refuse = [&](const u8* at, const char* what) {
    if (fault) *fault = {(u32)(at - begin), line, at < end ? *at : -1, what};
    return false;
  };
  auto pass = [&](const u8* q) { line += HostTextEndsLine(q, end); };
  if (end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;  // UTF-8's mark
  for (; p < end && IsWhite((char)*p); p++) pass(p);
  if (p == end) return refuse(p, "no tag");
  if (*p != '<') return refuse(p, "a byte before the first tag");
  const u8* tail = end;
  while (tail > p && (tail[-1] == 0 || tail[-1] == 0x1A || IsWhite((char)tail[-1]))) tail--;
  while (p < tail) {
    if (At((const char*)p, (const char*)end, "<!--")) {
      for (p += 4; p < end && !At((const char*)p, (const char*)end, "-->"); p++) pass(p);
      p = p < end ? p + 3 : end;
      continue;
    }
    if (*p < 0x20 && !IsWhite((char)*p)) return refuse(p, "a control byte outside a comment");
    pass(p++);
  }
  return true;
}

const char* XML_HostNextAttribute(const char* s, char* name, char* value) {
  return s ? xml_GetValue(s, name, value) : nullptr;
}

bool XML_HostNextValue(const XML* xml, HostXMLValue* v) {
  while (v->part < 3) {
    if (v->part == 1) {
      // The tag's own text, found under the tag's name.
      v->part = 2;
      v->at = nullptr;
      // (A tag too long for a value's name is never asked for.)
      const size_t k = strnlen(xml->tag, XML_VALUE_SIZE);
      if (!k || k == XML_VALUE_SIZE || !NoEarlierPair(xml->attributes, nullptr, xml->tag)) continue;
      memcpy(v->name, xml->tag, k);
      v->name[k] = 0;
      const size_t n = strnlen(xml->text, XML_VALUE_SIZE - 1);
      memcpy(v->value, xml->text, n);
      v->value[n] = 0;
      v->line = xml->rowLine;
      return true;
    }
    const char* base = v->part == 0 ? xml->attributes : xml->text;
    const char* pair = PairAt(v->at ? v->at : base);
    const char* next = pair ? xml_GetValue(pair, v->name, v->value) : nullptr;
    if (!next) {
      v->part++;
      v->at = nullptr;
      continue;
    }
    v->at = next;
    bool first = NoEarlierPair(base, pair, v->name);
    if (v->part == 2)
      first = first && NoEarlierPair(xml->attributes, nullptr, v->name) && !SameNoCase(xml->tag, v->name);
    if (!first) continue;
    v->line = v->part == 0 ? RowLineAt(xml, xml->attributesAt + (u32)(pair - base)) : xml->rowLine;
    return true;
  }
  return false;
}

bool XML_HostIsText(const char* text, int length) { return XML_HostCheckText(text, length, nullptr); }

bool XML_HostFindUnclosed(const char* text, int length, HostXMLUnclosed* out) {
  // A row's name is kept cut to fit the report, so rows pair by the whole
  // name's length and hash (a name cut at 63 characters would pair with no
  // row, or with another sharing its first 63).
  struct Open {
    u32 line;
    u32 length;
    u32 hash;
    char tag[64];
  };
  auto whole = [](const char* tag, u32* length, u32* hash) {
    *length = (u32)strlen(tag);
    *hash = Keystone::Crc32::Compute(tag, *length, true);
  };
  constexpr int kDeepest = 64;  // deeper rows are counted, not named
  Open open[kDeepest];
  int depth = 0;
  XML* xml = new (std::nothrow) XML;
  if (!xml) return false;
  XML_Init(xml, 1.0f, text, length);
  auto name = [](char* dst, const char* src) { snprintf(dst, 64, "%.63s", src); };
  bool found = false;
  while (!found && !xml->end) {
    XML_GetRow(xml, nullptr);
    if (xml->special || !xml->tag[0]) continue;
    int net = xml->opens - xml->closes;
    if (net > 0) {
      if (depth < kDeepest) {
        open[depth].line = xml->rowLine;
        whole(xml->tag, &open[depth].length, &open[depth].hash);
        name(open[depth].tag, xml->tag);
      }
      depth++;
    } else if (net < 0 && xml->tag[0] == '/') {
      if (depth == 0) {
        *out = {xml->rowLine, xml->rowLine, "", ""};
        name(out->close, xml->tag);
        found = true;
      } else if (--depth < kDeepest) {
        u32 length, hash;
        whole(xml->tag + 1, &length, &hash);
        if (length != open[depth].length || hash != open[depth].hash) {
          *out = {open[depth].line, xml->rowLine, "", ""};
          name(out->tag, open[depth].tag);
          name(out->close, xml->tag);
          found = true;
        }
      }
    }
  }
  if (!found && depth > 0) {
    int top = depth <= kDeepest ? depth - 1 : kDeepest - 1;
    *out = {open[top].line, 0, "", ""};
    name(out->tag, open[top].tag);
    found = true;
  }
  delete xml;
  return found;
}

void XML_HostDescribeUnclosed(const HostXMLUnclosed& f, char* out, u32 size) {
  if (!f.tag[0])
    snprintf(out, size, "the row '<%s>' on line %u closes no row", f.close, f.closeLine);
  else if (f.closeLine)
    snprintf(out, size, "the row '<%s>' on line %u is not closed: '<%s>' on line %u closes it", f.tag, f.line, f.close,
             f.closeLine);
  else
    snprintf(out, size, "the row '<%s>' on line %u is not closed before the end of the file", f.tag, f.line);
}

int XML_Init(XML* xml, f32 scale, const char* buffer, int length) {
  xml->flags = 0;
  xml->scale = scale;
  xml->buffer = buffer;
  xml->pos = buffer;
  xml->length = (buffer && length > 0) ? (u32)length : 0;
  xml->keyword = XML_KEYWORD_NONE;
  xml->line = 0;
  xml->rowLine = 0;
  xml->rowAt = nullptr;
  xml->attributesAt = 0;
  xml->row[0] = xml->tag[0] = xml->attributes[0] = xml->text[0] = 0;
  xml->opens = xml->closes = xml->depth = xml->special = xml->end = 0;
  return 1;
}

void XML_GetRow(XML* xml, const XMLKeyword* table) {
  xml->row[0] = 0;
  if (xml->pos >= xml->buffer + xml->length) {
    xml->end = 1;
    AnalyseRow(xml, nullptr);
    return;
  }
  ReadRow(xml);
  AnalyseRow(xml, table);
}

void XML_SkipSection(XML* xml) {
  int open = xml->opens - xml->closes;
  while (open > 0 && !xml->end) {
    XML_GetRow(xml, nullptr);
    open += xml->opens - xml->closes;
  }
}

const char* XML_SkipComment(XML* xml, const char* p) {
  const char* end = xml->buffer + xml->length;
  if (At(p, end, "<!--")) p += 4;
  while (p < end && !At(p, end, "-->")) {
    if (*p == '\n') xml->line++;
    p++;
  }
  return p < end ? p + 3 : end;
}

void XML_CopyToIdentifier(XML* xml, const char** src, const char* srcEnd, char** dst, char* dstEnd, int mode,
                          int keepQuotes) {
  Copy(src, srcEnd, dst, dstEnd, mode, keepQuotes, &xml->line);
}

int XML_Tag1b(XML* xml, const char* name, int* out) {
  char value[XML_VALUE_SIZE];
  *out = 0;
  if (!xml_TagData(xml, name, value)) return 0;
  *out = SameNoCase(value, "yes") || SameNoCase(value, "on") || SameNoCase(value, "true") || strcmp(value, "1") == 0;
  return 1;
}

int XML_Tag1z(XML* xml, const char* name, char* out, u32 outSize, bool lower) {
  char value[XML_VALUE_SIZE];
  if (outSize == 0) return 0;
  out[0] = 0;
  if (!xml_TagData(xml, name, value)) return 0;
  size_t n = strnlen(value, outSize - 1);
  for (size_t i = 0; i < n; i++) out[i] = lower ? Lower(value[i]) : value[i];
  out[n] = 0;
  return 1;
}

int XML_Tag1i(XML* xml, const char* name, int* out) {
  *out = 0;
  return TagInts(xml, name, out, nullptr, nullptr, nullptr, 1);
}

int XML_Tag4i(XML* xml, const char* name, int* a, int* b, int* c, int* d) {
  *a = 0;
  return TagInts(xml, name, a, b, c, d, 4);
}

int XML_Tag1f(XML* xml, const char* name, f32* out) {
  *out = 0.0f;
  return TagFloats(xml, name, out, nullptr, nullptr, nullptr, 1);
}

int XML_Tag3f(XML* xml, const char* name, f32* a, f32* b, f32* c) {
  *a = *b = *c = 0.0f;
  return TagFloats(xml, name, a, b, c, nullptr, 3);
}

int XML_Tag4f(XML* xml, const char* name, f32* a, f32* b, f32* c, f32* d) {
  *a = *b = *c = *d = 0.0f;
  return TagFloats(xml, name, a, b, c, d, 4);
}

int XML_Tag3s(XML* xml, const char* name, s16* a, s16* b, s16* c) {
  *a = *b = *c = 0;
  char value[XML_VALUE_SIZE];
  if (!xml_TagData(xml, name, value)) return 0;
  s16* outs[3] = {a, b, c};
  long long v[3] = {0, 0, 0};
  long long* pv[3] = {&v[0], &v[1], &v[2]};
  ScanInts(value, pv, 3);
  for (int i = 0; i < 3; i++) *outs[i] = (s16)(u16)(unsigned long long)v[i];
  return 1;
}
