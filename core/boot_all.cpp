// Start-up globals of the frame loop (see boot_all.h).

#include "core/boot_all.h"

int Quickstep_isWideScreen = 0;
f32 Quickstep_vScreenW = 640.0f;
f32 Quickstep_vScreenH = 480.0f;
