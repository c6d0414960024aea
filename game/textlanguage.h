// TextLanguage_t: the game's language index (0 to 11). It selects the
// localised string file that the file database loads; the game fills the
// values in. Any thread.
#pragma once

#include "host/types.h"

typedef s32 TextLanguage_t;

constexpr int TEXTLANGUAGE_COUNT = 12;
