// Host: where a file stops being the text form its reader takes, as the
// text-form checks report it (the game's file handlers and the baker share
// the checks, so both refuse the same files for the same byte). Plain data;
// any thread.
#pragma once

#include "host/types.h"

struct HostTextFault {
  u32 offset;        // of the byte at fault (the file's length when it ends too soon)
  u32 line;          // its line, from 1 (LF, or CR not before LF, ends a line)
  int byte;          // the byte at fault, or -1 when the file ends too soon
  const char* what;  // the rule it breaks, e.g. "a control byte outside a comment"
};

// Whether the byte at q (before end) ends a line as the faults count lines.
inline bool HostTextEndsLine(const u8* q, const u8* end) {
  return *q == '\n' || (*q == '\r' && (q + 1 == end || q[1] != '\n'));
}

// The text of a file as every text reader takes it, into [*begin, *end): a
// UTF-8 byte-order mark at the start is skipped, and an end-of-file mark
// (0x1A) at the end, with the line ends and zero bytes around it, is no
// text. The game's string files and the baker's manifests and alias table
// share the rule.
inline void HostTextBody(const u8** begin, const u8** end) {
  const u8* p = *begin;
  const u8* e = *end;
  if (e - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
  while (e > p && (e[-1] == 0x1A || e[-1] == '\r' || e[-1] == '\n' || e[-1] == 0)) e--;
  *begin = p;
  *end = e;
}
