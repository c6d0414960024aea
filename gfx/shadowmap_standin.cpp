// Stand-in for the shadow maps' colour, which the GL layer reads; replaced
// by gfx/shadowmap.cpp when the scene library lands.

#include "gfx/wiigl_new.h"

void ShadowMapMgr_GetShadowColor(u8& r, u8& g, u8& b, u8& a) {
  r = 0, g = 0, b = 0, a = 96;
}
