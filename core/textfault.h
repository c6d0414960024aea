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
