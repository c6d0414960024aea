// TextLanguage_t: the game's language index (0 to 11), which selects the
// localised string file of the file database and indexes the per-language
// tables above it. Defined here, below the file database that keys on it;
// the game's language functions are in game/textlanguage.h. Any thread.
#pragma once

#include "host/types.h"

typedef s32 TextLanguage_t;

constexpr int TEXTLANGUAGE_COUNT = 12;
