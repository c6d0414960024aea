// Start-up globals of the frame loop that other subsystems read: the screen
// shape chosen at start-up. Only these globals exist so far; the start-up
// code itself (main, Quickstep_Run, Quickstep_Mainloop) is built later.
// Written at start-up on the main thread, read anywhere after.
#pragma once

#include "host/types.h"

// 1 when the console's aspect-ratio setting is 16:9.
extern int Quickstep_isWideScreen;
// The screen size, kept equal to ORTHO_W x ORTHO_H by Meadow_SetScreenWidth
// and Meadow_SetScreenHeight: 640 x 480, or 854 x 480 on wide screens.
extern f32 Quickstep_vScreenW;
extern f32 Quickstep_vScreenH;
