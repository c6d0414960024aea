// Stand-in for the scene library's screen sizes and per-frame update (see
// meadow.h); replaced by gfx/meadow.cpp when the scene library lands.

#include "gfx/meadow.h"

#include "core/boot_all.h"

f32 ORTHO_W = 640.0f;
f32 ORTHO_H = 480.0f;
f32 ORTHO_SD_W = 640.0f;
f32 ORTHO_SD_H = 480.0f;

void Meadow_SetScreenWidth(f32 w) {
  ORTHO_W = Quickstep_vScreenW = w;
  ORTHO_SD_W = 640.0f;
  ORTHO_SD_H = 480.0f;
}

void Meadow_SetScreenHeight(f32 h) { ORTHO_H = Quickstep_vScreenH = h; }

void Meadow_Update(f32) {}
