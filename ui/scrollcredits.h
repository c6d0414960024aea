// ScrollCredits: the end credits. For now only what the file database needs:
// the credits text handed over by the ".cre" file-type handler, kept as a
// private copy with a read cursor at its start. The scrolling, drawing and
// the singleton come with the rest of the front end. Main thread only.
#pragma once

#include "host/types.h"

class ScrollCredits {
 public:
  // Copies size bytes of credits text into a block from the current heap
  // (replacing an earlier copy) and puts the cursor at its start. When the
  // copy cannot be made (reported) no text is held.
  static void LoadCredits(const char* data, u32 size);
  // Frees the text copy.
  static void Destroy();

  static char* mpText;         // the copy, or null
  static const char* mpCursor; // the next line to read
  static const char* mpEnd;    // one past the last byte
};
