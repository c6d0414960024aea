// The game's language functions over TextLanguage_t (core/language.h, which
// also maps the console's language), the language index (0 to 11) that
// selects the localised string file and indexes the per-language file tables
// (movie folder suffixes, voice banks, keyboard name filters). Any thread.
#pragma once

#include "core/language.h"
#include "host/types.h"

// The on-screen keyboard's name-filter file of a language (the keyboard's
// own table, ui/namefilter.h); null outside 0..11.
const char* TextLanguage_FilterFile(TextLanguage_t lang);
