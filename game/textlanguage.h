// The game's language functions over TextLanguage_t (core/language.h), the
// language index (0 to 11) that selects the localised string file and
// indexes the per-language file tables (movie folder suffixes, voice banks,
// keyboard name filters). Any thread.
#pragma once

#include "core/language.h"
#include "host/types.h"

// The language of the console's setting: German 1, French 3, Spanish 2,
// Italian 4, anything else English 0.
TextLanguage_t System_DefaultLanguage();
// The console language code (SCGetLanguage) mapped as above.
TextLanguage_t TextLanguage_FromConsole(u8 scLanguage);
// The on-screen keyboard's name-filter file of a language; null outside 0..11.
const char* TextLanguage_FilterFile(TextLanguage_t lang);
