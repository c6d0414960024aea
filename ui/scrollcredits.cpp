// ScrollCredits: the credits text copy (see ui/scrollcredits.h).

#include "ui/scrollcredits.h"

#include "core/brixheap.h"
#include "host/os.h"

#include <cstring>

char* ScrollCredits::mpText = nullptr;
const char* ScrollCredits::mpCursor = nullptr;
const char* ScrollCredits::mpEnd = nullptr;

void ScrollCredits::LoadCredits(const char* data, u32 size) {
  Destroy();
  char* text = static_cast<char*>(_Mem_Alloc(size ? size : 1));
  if (!text) {
    OSReport("ScrollCredits::LoadCredits - Error, no memory for %u bytes of credits\n", size);
    return;
  }
  if (size) memcpy(text, data, size);
  mpText = text;
  mpCursor = text;
  mpEnd = text + size;
}

void ScrollCredits::Destroy() {
  Mem_Free(mpText);
  mpText = nullptr;
  mpCursor = nullptr;
  mpEnd = nullptr;
}
