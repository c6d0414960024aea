// ShadowMapMgr_areMapsRendered: set by a caster that drew itself into a
// shadow map this frame. Least stand-in until the shadow-map manager reads
// it: the word is kept and nothing else happens.
#pragma once

#include "host/types.h"

extern u32 ShadowMapMgr_areMapsRendered;
