// StringMgr: the localised strings, one table keyed by string id (the
// Keystone::Crc32 of a lower-case identifier such as 'txt_titlename').
// Every string and the table itself live in the manager's own heap,
// "StringMgr Heap" in MEM2, which goes with the manager. Strings come from
// string files in two forms: binary (0x1BADBABE, then records {id, length,
// text with its zero}) and text (identifier line, text line), whose button
// tokens ("TXT_BUT_...") become single control codes. A later string of the
// same id replaces the earlier one; once the table holds its maximum count
// of ids, new ids are dropped. Text is single-byte (the font's codes 0-255).
//
// The file database owns the one manager (128 KB, 2,000 strings) and feeds it
// the language file that DB_SetLanguage loads. Main thread only.
#pragma once

#include "core/textfault.h"
#include "host/types.h"

struct Heap;
struct HashFixed;

class StringMgr {
 public:
  static constexpr u32 TITLENAME_ID = 0x7AD41059;  // Crc32("txt_titlename")
  static constexpr u32 BINARY_MAGIC = 0x1BADBABE;
  static constexpr u32 MAX_LINE = 4095;       // characters of a text-form line
  static constexpr u32 MAX_IDENTIFIER = 127;  // characters of an identifier

  // A heap of kilobytes KB and a table of maxStrings ids (maxStrings / 5
  // buckets). When either cannot be made (reported), nothing is ever stored.
  StringMgr(u32 kilobytes, u32 maxStrings);
  // Deletes the heap, and with it every string and the table.
  ~StringMgr();

  // The string of id, or "" (never null) when the id is unknown.
  const char* GetString(u32 id) const;
  // The string of id as 16-bit codes (each byte its own code), at most n - 1
  // of them, terminated, and out[n - 1] = 0. Nothing when n is 0.
  void GetStringUnicode(u32 id, unsigned short* out, u32 n) const;

  // Binary form: 0 when loaded, 1 when refused (wrong magic, or records that
  // do not exactly fill the size bytes), in which case nothing is stored.
  int LoadStrings2Mem(const void* data, u32 size);
  // Text form: 1 when refused (HostCheckText), else 0. A UTF-8 mark at the
  // start is skipped; an identifier line's trailing blanks are dropped.
  // Lines past MAX_LINE characters are cut.
  int ParseStrings2Mem(const void* data, u32 size);
  // Expands the button tokens and "TXT_TITLENAME" of line into out, cut to
  // outSize - 1 characters and terminated (nothing when outSize is 0).
  void ParseString(char* out, u32 outSize, const char* line) const;

  // The strings' heap (null when it could not be made).
  Heap* GetHeap() const { return mHeap; }
  // Host: the number of ids that hold a string.
  u32 Count() const;
  // Host: whether id holds a string (an empty one too).
  bool HostHas(u32 id) const;
  // Host: a language file as the game loads it, either form: 1 when
  // refused, with *fault (when given) saying why (the text rule's fault, a
  // malformed binary file, or HOST_NO_STRING when the manager holds no
  // string after it: no screen would have text), else 0. The disc builder
  // checks language files with it.
  int HostLoadFile(const void* data, u32 size, HostTextFault* fault);
  static const char HOST_NO_STRING[];  // one object: a fault says it by this address

  // ---- Host additions: the text form's one rule, shared with the baker ----

  // Host: false, with *fault (when given), when data is not the text form:
  // it begins with 0xFF (UTF-16's mark FF FE, or a binary file damaged in
  // its first bytes). Any line may hold any byte.
  static bool HostCheckText(const void* data, u32 size, HostTextFault* fault);
  // Host: the text form's lines as the reader takes them: a UTF-8 mark at
  // the start skipped, and an end-of-file mark (0x1A) at the end with the
  // line ends around it; a line ends at CR, LF or a zero byte, and the run of
  // line ends after it goes with it (no line is empty); its leading blanks
  // and tabs are dropped.
  struct HostTextLines {
    HostTextLines(const void* data, u32 size);
    // The next line, cut to MAX_LINE characters, into line (MAX_LINE + 1
    // bytes); false at the end of the data.
    bool Next(char* line);
    const u8* p;
    const u8* end;
    const u8* start = nullptr;  // the last line's first character
    u32 number = 1;             // its line in the file, from 1
    u32 length = 0;             // its characters before the cut
  };
  // Host: an identifier line as the reader hashes it: trailing blanks and
  // tabs dropped, cut to MAX_IDENTIFIER characters, lower-cased, into out
  // (MAX_IDENTIFIER + 1 bytes). Returns its length before the cut.
  static u32 HostIdentifier(const char* line, char* out);
  // Host: the strings of the last HostLoadFile that found no room (the
  // table full or the heap): how many, and the first and the last of them
  // (the identifier as read, or its hash in the binary form).
  struct HostDropped {
    u32 count;
    char first[MAX_IDENTIFIER + 1];
    char last[MAX_IDENTIFIER + 1];
  };
  const HostDropped& HostDroppedStrings() const { return mHostDropped; }

 private:
  // Copies length bytes of text as the string of id; false (nothing
  // changed) when out of memory or the table is full.
  bool Store(u32 id, const char* text, u32 length);

  u32 mHeapSize;
  Heap* mHeap;
  [[maybe_unused]] u32 mMaxStrings;  // the table's size, as made
  HashFixed* mTable;
  char mEmpty[1];
  HostDropped mHostDropped = {};
  void HostNoteDropped(u32 id, const char* identifier);
};
