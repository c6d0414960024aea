// The keyboard's per-language filter files, looked up in the keyboard's table.

#include "game/textlanguage.h"

#include "ui/namefilter.h"

const char* TextLanguage_FilterFile(TextLanguage_t lang) {
  return lang >= 0 && lang < TEXTLANGUAGE_COUNT ? filter_files[lang] : nullptr;
}
