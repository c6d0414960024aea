// The Meadow scene library's shared state: the 2-D drawing sizes. Least
// stand-in until the scene library lands (the vertex heap, the scene and the
// cameras come with it). Main thread only.
#pragma once

#include "host/types.h"

// The 2-D drawing size (the screen size) and the standard 640 x 480 size.
extern f32 ORTHO_W;
extern f32 ORTHO_H;
extern f32 ORTHO_SD_W;
extern f32 ORTHO_SD_H;

void Meadow_SetScreenWidth(f32 w);
void Meadow_SetScreenHeight(f32 h);
void Meadow_Update(f32 dt);
