// Console language mapping (see language.h).

#include "core/language.h"

#include "host/sc.h"

TextLanguage_t TextLanguage_FromConsole(u8 scLanguage) {
  switch (scLanguage) {
    case 2: return 1;  // German
    case 3: return 3;  // French
    case 4: return 2;  // Spanish
    case 5: return 4;  // Italian
    default: return 0;
  }
}

TextLanguage_t System_DefaultLanguage() { return TextLanguage_FromConsole(SCGetLanguage()); }
