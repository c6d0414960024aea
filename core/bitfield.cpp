// Bit-field strings.

#include "core/bitfield.h"

#include <cstring>

namespace {

// Also keeps BitOf's shift count below 32; shifting a 32-bit value by its full width or more is
// undefined.
constexpr int kMaxBits = 32;

bool IsSeparator(char c) { return c == '|' || c == ',' || c == ' '; }

// Shifts as unsigned so that i = 31 reaches the top bit; a mask holding it is a negative int.
int BitOf(int i) { return (int)(1u << i); }

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c; }

// True when name is exactly the len characters at word, in any case.
bool WordIs(const char* name, const char* word, size_t len) {
  // word runs on into the rest of the text, so len bounds it; name's own terminator stops the scan
  // if name is shorter.
  for (size_t i = 0; i < len; i++)
    if (name[i] == '\0' || FoldCase(name[i]) != FoldCase(word[i])) return false;
  // Rejects a longer name: "ab" does not match "abc".
  return name[len] == '\0';
}

}  // namespace

int ParseBitField(const char* text, const char** names, int n) {
  if (!text || !names) return 0;
  if (n > kMaxBits) n = kMaxBits;
  int bits = 0;
  const char* p = text;
  while (*p) {
    while (IsSeparator(*p)) p++;
    const char* word = p;
    while (*p && !IsSeparator(*p)) p++;
    size_t len = (size_t)(p - word);
    // Only separators at the end of the text get here, with p at the terminator, so the outer loop
    // ends.
    if (len == 0) continue;
    for (int i = 0; i < n; i++) {
      if (names[i] && WordIs(names[i], word, len)) {
        bits |= BitOf(i);
        break;
      }
    }
  }
  return bits;
}

int ParseBitField(const int* values, int count, const int* codes, int n) {
  if (!values || !codes) return 0;
  if (n > kMaxBits) n = kMaxBits;
  int bits = 0;
  for (int v = 0; v < count; v++) {
    for (int i = 0; i < n; i++) {
      if (codes[i] == values[v]) {
        bits |= BitOf(i);
        break;
      }
    }
  }
  return bits;
}

void BitField2String(int bits, char* out, const char** names, int n) {
  out[0] = '\0';
  if (n > kMaxBits) n = kMaxBits;
  size_t len = 0;
  for (int i = 0; i < n; i++) {
    if (!(bits & BitOf(i)) || !names[i]) continue;
    // With names a, b, c, bits 5 gives "a|c".
    if (len) out[len++] = '|';
    size_t nameLen = strlen(names[i]);
    memcpy(out + len, names[i], nameLen);
    len += nameLen;
    out[len] = '\0';
  }
}
