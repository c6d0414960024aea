// StringMgr: storing strings in the manager's heap, the two file forms and
// the button-token expansion. Binary files are checked whole before any
// record is stored; text files are read line by line into fixed buffers.

#include "core/stringmgr.h"

#include <cstdio>
#include <cstring>

#include "core/bereader.h"
#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/hashfixed.h"
#include "core/hostnames.h"
#include "host/os.h"

namespace {

// Keeps texts by id in a heap of its own and fills it from two file forms: binary records, or text
// files that pair an identifier line with a text line. HostLoadFile picks the form by the first
// four bytes; both paths end in Store, which copies the text into the heap and enters it in the
// table. Only the text path expands tokens, through ParseString, and derives the id by hashing the
// lower-case identifier. GetString answers an unknown id with an empty text.
struct ButtonToken {
  const char* text;
  char code;
};

const ButtonToken kButtons[] = {
    {"TXT_BUT_CROSS", 0x01},    {"TXT_BUT_CONFIRM", 0x01},   {"TXT_BUT_SQUARE", 0x02}, {"TXT_BUT_CANCEL", 0x02},
    {"TXT_BUT_TRIANGLE", 0x03}, {"TXT_BUT_CIRCLE", 0x04},    {"TXT_BUT_LEFT", 0x10},   {"TXT_BUT_UP_LEFT", 0x11},
    {"TXT_BUT_UP", 0x12},       {"TXT_BUT_UP_RIGHT", 0x13},  {"TXT_BUT_RIGHT", 0x14},  {"TXT_BUT_DOWN_RIGHT", 0x15},
    {"TXT_BUT_DOWN", 0x16},     {"TXT_BUT_DOWN_LEFT", 0x17}, {"TXT_BUT_OFF", 0x18},    {"TXT_BUT_ON", 0x19},
    {"TXT_BUT_L1", 0x1A},       {"TXT_BUT_L2", 0x1B},        {"TXT_BUT_R1", 0x1C},     {"TXT_BUT_R2", 0x1D},
};

const char kTitleToken[] = "TXT_TITLENAME";

// The longest button token that line starts with, or null.
const ButtonToken* MatchButton(const char* line) {
  // The longest match wins because some tokens begin others: TXT_BUT_UP_LEFT also matches
  // TXT_BUT_UP, 15 characters against 10. The token need not end there: TXT_BUT_ONE matches
  // TXT_BUT_ON and leaves the E as text.
  const ButtonToken* best = nullptr;
  size_t bestLength = 0;
  for (const ButtonToken& b : kButtons) {
    size_t n = strlen(b.text);
    if (n > bestLength && strncmp(line, b.text, n) == 0) {
      best = &b;
      bestLength = n;
    }
  }
  return best;
}

bool IsTokenChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Appends to a bounded, always terminated output.
struct Out {
  char* p;
  u32 size;
  u32 n;

  // Keeps one byte for the terminator, so size 4 takes 3 characters and the rest is dropped. The
  // size must be at least 1.
  void Append(const char* s, size_t length) {
    while (length-- && n + 1 < size) p[n++] = *s++;
    p[n] = 0;
  }
};

bool IsLineEnd(u8 c) { return c == '\r' || c == '\n' || c == 0; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The first bytes of UTF-16's mark (refused; UTF-8's is skipped).
bool HasUtf16Mark(const u8* p, const u8* end) { return end - p >= 2 && p[0] == 0xFF && p[1] == 0xFE; }

}  // namespace

StringMgr::HostTextLines::HostTextLines(const void* data, u32 size)
    : p(static_cast<const u8*>(data)), end(static_cast<const u8*>(data) + (data ? size : 0)) {
  // An end-of-file mark (0x1A) and the line ends around it are no line.
  HostTextBody(&p, &end);
}

// Empty lines are skipped, but a line of blanks alone comes back as an empty string. The buffer
// must hold MAX_LINE + 1 bytes; length counts the full line even when the copy is cut.
bool StringMgr::HostTextLines::Next(char* line) {
  for (; p < end && IsLineEnd(*p); p++)
    if (HostTextEndsLine(p, end)) number++;
  if (p == end) return false;
  while (p < end && IsBlank((char)*p)) p++;
  start = p;
  length = 0;
  for (; p < end && !IsLineEnd(*p); p++, length++)
    if (length < MAX_LINE) line[length] = (char)*p;
  line[length < MAX_LINE ? length : MAX_LINE] = 0;
  return true;
}

// Lower-cases A to Z so that the case in the file does not change the id. The result is the
// trimmed length before any cut, so a value above MAX_IDENTIFIER tells the caller the name was
// shortened.
u32 StringMgr::HostIdentifier(const char* line, char* out) {
  size_t whole = strlen(line);
  while (whole > 0 && IsBlank(line[whole - 1])) whole--;
  size_t n = whole < MAX_IDENTIFIER ? whole : MAX_IDENTIFIER;
  for (size_t i = 0; i < n; i++) out[i] = (line[i] >= 'A' && line[i] <= 'Z') ? (char)(line[i] + 32) : line[i];
  out[n] = 0;
  return (u32)whole;
}

bool StringMgr::HostCheckText(const void* data, u32 size, HostTextFault* fault) {
  const u8* begin = static_cast<const u8*>(data);
  const u8* end = begin + (data ? size : 0);
  auto refuse = [&](const char* what) {
    if (fault) *fault = {0, 1, *begin, what};
    return false;
  };
  // Every line is taken as it is: an identifier, a comment or a text line
  // may hold any byte. Only the first byte tells the form from damage.
  if (HasUtf16Mark(begin, end)) return refuse("a UTF-16 byte-order mark (the text form is single-byte)");
  // A binary file whose first bytes were damaged (0xFF) would read as lines
  // of nothing, and no text begins with 0xFF.
  if (begin < end && *begin == 0xFF) return refuse("a first byte 0xFF (a damaged binary file; no text begins with it)");
  return true;
}

StringMgr::StringMgr(u32 kilobytes, u32 maxStrings)
    : mHeapSize(kilobytes * 1024), mHeap(nullptr), mMaxStrings(maxStrings), mTable(nullptr), mEmpty{0} {
  mHeap = Heap_NewInMem2(mHeapSize, "StringMgr Heap", 3);
  if (!mHeap) return;
  {
    HeapScope in(mHeap);
    mTable = HashFixed_New(maxStrings / 5, maxStrings);
  }
  if (!mTable) OSReport("StringMgr: no room for the table of %u strings\n", maxStrings);
}

StringMgr::~StringMgr() {
  // The table and the stored copies live in this heap and go with it.
  if (mHeap) Heap_Delete(mHeap);
}

u32 StringMgr::Count() const { return mTable ? HashFixed_NumEntries(mTable) : 0; }

bool StringMgr::HostHas(u32 id) const { return mTable && HashFixed_Find(mTable, id); }

// The pointer leads into the heap and holds only until the same id is stored again, as Store frees
// the old copy.
const char* StringMgr::GetString(u32 id) const {
  HostNames_LookedUp("string", id);
  const char* s = mTable ? static_cast<const char*>(HashFixed_Find(mTable, id)) : nullptr;
  // Host: a blank text says why, once: its id is in no language file loaded.
  if (!s && mTable && id && HashFixed_NumEntries(mTable) > 0)
    HostNames_ReportLack("string", id);
  return s ? s : mEmpty;
}

void StringMgr::GetStringUnicode(u32 id, unsigned short* out, u32 n) const {
  if (n == 0) return;
  const u8* s = reinterpret_cast<const u8*>(GetString(id));
  u32 i = 0;
  // Bytes are read unsigned, so 0xE9 becomes 0x00E9 and not 0xFFE9. With n = 4 at most 3 are
  // copied.
  for (; i + 1 < n && s[i]; i++) out[i] = s[i];
  out[i] = 0;
  out[n - 1] = 0;
}

bool StringMgr::Store(u32 id, const char* text, u32 length) {
  if (!mTable) return false;
  HeapScope in(mHeap);
  char* copy = static_cast<char*>(_Mem_Alloc(length + 1));
  bool stored = false;
  if (copy) {
    memcpy(copy, text, length);
    copy[length] = 0;
    void* old = HashFixed_Find(mTable, id);
    stored = HashFixed_Insert(mTable, id, copy);
    // Only now is one copy surplus: the replaced text when the insert worked, the new one when it
    // was refused. Freeing the old one earlier would leave the table pointing at freed memory if
    // the insert failed.
    Mem_Free(stored ? old : copy);
  }
  return stored;
}

int StringMgr::LoadStrings2Mem(const void* data, u32 size) {
  // Records {u32 id, u32 length, length bytes of text} after the magic.
  HostBEReader r(data, size, "StringMgr");
  // The first pass only measures, so a malformed file is refused before anything is stored. A
  // record with 5 bytes of text takes 4 + 4 + 5 = 13 bytes and, with the magic, needs a file of
  // 17.
  bool whole = size >= 4 && r.U32() == BINARY_MAGIC;
  while (whole && r.Left() > 0) {
    if (!r.Has(8)) {
      whole = false;
      break;
    }
    r.U32();
    u64 length = r.U32();
    if (!r.Has(length)) {
      whole = false;
      break;
    }
    r.Skip(length);
  }
  if (!whole) {
    OSReport("StringMgr: refused a malformed string file\n");
    return 1;
  }
  r.Seek(4);
  while (r.Left() > 0) {
    u32 id = r.U32();
    u32 length = r.U32();
    const char* text = reinterpret_cast<const char*>(r.Bytes(length));
    if (!Store(id, text, (u32)strnlen(text, length))) HostNoteDropped(id, nullptr);
  }
  return 0;
}

void StringMgr::HostNoteDropped(u32 id, const char* identifier) {
  char hash[16];
  if (!identifier) identifier = HostNames_Written(id, hash, sizeof hash);
  if (mHostDropped.count++ == 0) snprintf(mHostDropped.first, sizeof mHostDropped.first, "%s", identifier);
  snprintf(mHostDropped.last, sizeof mHostDropped.last, "%s", identifier);
}

const char StringMgr::HOST_NO_STRING[] = "the file holds no string";

int StringMgr::HostLoadFile(const void* data, u32 size, HostTextFault* fault) {
  // This fault stands when the load itself succeeds but the table is still empty.
  HostTextFault f = {size, 0, -1, HOST_NO_STRING};
  mHostDropped = {};
  int refused;
  if (size >= 4 && ReadBE32(data) == BINARY_MAGIC) {
    refused = LoadStrings2Mem(data, size);
    if (refused) f.what = "a malformed binary string file";
  } else {
    refused = ParseStrings2Mem(data, size);
    if (refused) HostCheckText(data, size, &f);
  }
  if (!refused && Count() == 0) refused = 1;
  if (refused && fault) *fault = f;
  return refused;
}

int StringMgr::ParseStrings2Mem(const void* data, u32 size) {
  HostTextFault fault;
  if (!HostCheckText(data, size, &fault)) {
    OSReport("StringMgr::ParseStrings2Mem - Error, the file is not text: %s at offset %u (line %u)\n", fault.what,
             fault.offset, fault.line);
    return 1;
  }
  static char line[MAX_LINE + 1];
  static char expanded[MAX_LINE + 1];
  HostTextLines lines(data, size);
  while (lines.Next(line)) {
    // Applies to identifier lines only: a text line starting with # is stored as text.
    if (line[0] == 0 || line[0] == '#') continue;
    char identifier[MAX_IDENTIFIER + 1];
    HostIdentifier(line, identifier);
    // An identifier without a text line after it is dropped.
    if (!lines.Next(line)) break;
    ParseString(expanded, sizeof expanded, line);
    const u32 id = Keystone::Crc32(identifier).Value();
    HostNames_Remember(id, identifier);
    if (!Store(id, expanded, (u32)strlen(expanded))) HostNoteDropped(id, identifier);
  }
  return 0;
}

void StringMgr::ParseString(char* out, u32 outSize, const char* line) const {
  if (outSize == 0) return;
  Out o = {out, outSize, 0};
  out[0] = 0;
  for (const char* p = line;;) {
    // For example, Press TXT_BUT_CROSS! gives the word Press, a space, the byte 0x01 and the
    // exclamation mark.
    const char* t = strstr(p, "TXT_");
    if (!t) {
      o.Append(p, strlen(p));
      return;
    }
    o.Append(p, (size_t)(t - p));
    if (const ButtonToken* b = MatchButton(t)) {
      o.Append(&b->code, 1);
      p = t + strlen(b->text);
    } else if (strncmp(t, kTitleToken, sizeof kTitleToken - 1) == 0) {
      // The title is looked up while parsing, so it must be stored before the lines that name it;
      // otherwise the token stays as written.
      const char* title = mTable ? static_cast<const char*>(HashFixed_Find(mTable, TITLENAME_ID)) : nullptr;
      if (!title) title = kTitleToken;
      o.Append(title, strlen(title));
      p = t + sizeof kTitleToken - 1;
    } else {
      // An unknown token is copied whole and unchanged; stepping over TXT_ first makes sure the
      // loop moves on.
      p = t + 4;
      while (IsTokenChar(*p)) p++;
      o.Append(t, (size_t)(p - t));
    }
  }
}
