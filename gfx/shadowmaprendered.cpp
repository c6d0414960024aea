// See shadowmaprendered.h.

#include "gfx/shadowmaprendered.h"

u32 ShadowMapMgr_areMapsRendered;
