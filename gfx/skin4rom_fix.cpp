// The data-set fix-up of skins (see gfx/skin4rom_fix.h).

#include "gfx/skin4rom_fix.h"

#include "gfx/skin_4_wii.h"

int Dataset_FixSkin4Rom(void* record, u32, u32 size, void*) { return Skin4Rom_Load(record, size) ? 1 : 0; }
