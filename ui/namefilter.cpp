// Name filter lists (see namefilter.h).

#include "ui/namefilter.h"

#include <cstring>

#include "core/brixheap.h"

const char* const filter_files[TEXTLANGUAGE_COUNT] = {
    "global/scripts/filt_us.txt", "global/scripts/filt_ge.txt", "global/scripts/filt_sp.txt",
    "global/scripts/filt_fr.txt", "global/scripts/filt_it.txt", "global/scripts/filt_du.txt",
    "global/scripts/filt_da.txt", "global/scripts/filt_no.txt", "global/scripts/filt_fi.txt",
    "global/scripts/filt_sw.txt", "global/scripts/filt_jp.txt", "global/scripts/filt_ru.txt",
};

namespace {

constexpr u32 kMaxText = 63;

// First occurrence of word in text[from, end); end when there is none.
u32 Find(const char* text, u32 from, u32 end, const char* word) {
  const u32 n = (u32)strlen(word);
  for (u32 i = from; i + n <= end; i++) {
    if (memcmp(text + i, word, n) == 0) return i;
  }
  return end;
}

u32 FindChar(const char* text, u32 from, u32 end, char c) {
  for (u32 i = from; i < end; i++) {
    if (text[i] == c) return i;
  }
  return end;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The decimal number after the directive, as strtoul reads it (leading
// white space skipped, stops at the first non-digit), bounded by end.
u32 ReadCount(const char* text, u32 at, u32 end) {
  while (at < end && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) at++;
  u32 n = 0;
  for (; at < end && text[at] >= '0' && text[at] <= '9'; at++) {
    const u32 d = (u32)(text[at] - '0');
    n = n > (0xFFFFFFFFu - d) / 10 ? 0xFFFFFFFFu : n * 10 + d;  // strtoul saturates
  }
  return n;
}

}  // namespace

bool NameFilter_Build(const char* text, u32 size, NameFilterList* list) {
  *list = NameFilterList{0, 0, nullptr};
  if (!text) return true;
  const u32 number = Find(text, 0, size, ":number");
  const u32 entries = Find(text, 0, size, ":entries");
  if (number == size || entries == size) return true;
  const u32 open = FindChar(text, entries, size, '(');
  const u32 close = open == size ? size : FindChar(text, open + 1, size, ')');
  if (close == size) return true;
  const u32 count = ReadCount(text, number + 7, size);
  const u32 blockSize = close - open + 1;
  char* block = static_cast<char*>(_Mem_AllocAlign(blockSize, 2));
  if (!block) return false;
  memset(block, 0, blockSize);
  // Entries are copied compacted, never longer than the text between "("
  // and ")", so the last byte of the block stays 0.
  u32 r = open + 1, w = 0, stored = 0;
  while (r < close && IsLineEnd(text[r])) r++;
  while (r < close && stored < count) {
    u32 e = r;
    while (e < close && !IsLineEnd(text[e])) e++;
    memcpy(block + w, text + r, e - r);
    w += e - r + 1;
    stored++;
    r = e;
    while (r < close && IsLineEnd(text[r])) r++;
  }
  list->count = count;
  list->size = blockSize;
  list->table = block;
  return true;
}

void NameFilter_Free(NameFilterList* list) {
  if (list->table) Mem_Free(list->table);
  *list = NameFilterList{0, 0, nullptr};
}

int NameFilter_Check(const char* text, const NameFilterList* list) {
  char work[kMaxText + 1];
  u32 n = 0;
  for (u32 i = 0; i < kMaxText && text[i]; i++) {
    char c = text[i];
    if (c == ' ') continue;
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    work[n++] = c;
  }
  work[n] = 0;
  if (n == 0) return 1;
  if (!list->table) return 0;
  u32 pos = 0;
  for (u32 i = 0; i < list->count && pos < list->size; i++) {
    const char* entry = list->table + pos;
    const u32 len = (u32)strnlen(entry, list->size - pos);
    if (pos + len >= list->size) break;  // an unterminated tail is no entry
    if (strstr(work, entry)) return 1;
    pos += len + 1;
  }
  return 0;
}
