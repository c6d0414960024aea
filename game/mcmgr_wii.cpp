// McMgr_Wii stand-in (see mcmgr_wii.h).

#include "game/mcmgr_wii.h"

void (*McMgr_Wii::mpfReturnToMenu)() = nullptr;
