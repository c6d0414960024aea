// Input internals shared by core/input.cpp and core/motion.cpp. Main thread.
#pragma once

#include "core/input.h"

// Marks every wave of the three axes of a table unused (0.0, index 0xFFFF).
void InputWaves_Clear(waveData (*table)[INPUT_MAX_WAVES]);
