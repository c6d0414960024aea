// Console language mapping and the keyboard's per-language filter files.

#include "game/textlanguage.h"

#include "host/sc.h"

namespace {

const char* const kFilterFiles[TEXTLANGUAGE_COUNT] = {
    "global/scripts/filt_us.txt", "global/scripts/filt_ge.txt", "global/scripts/filt_sp.txt",
    "global/scripts/filt_fr.txt", "global/scripts/filt_it.txt", "global/scripts/filt_du.txt",
    "global/scripts/filt_da.txt", "global/scripts/filt_no.txt", "global/scripts/filt_fi.txt",
    "global/scripts/filt_sw.txt", "global/scripts/filt_jp.txt", "global/scripts/filt_ru.txt"};

}  // namespace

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

const char* TextLanguage_FilterFile(TextLanguage_t lang) {
  return lang >= 0 && lang < TEXTLANGUAGE_COUNT ? kFilterFiles[lang] : nullptr;
}
