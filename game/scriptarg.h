// Reading the game's script natives' number arguments. Main thread only.
#pragma once

#include "script/vm.h"

// f truncated toward zero, saturated to the int range; a NaN gives 0.
inline int ScriptArg_Trunc(float f) {
  if (!(f == f)) return 0;
  if (f >= 2147483647.0f) return 0x7FFFFFFF;
  if (f <= -2147483648.0f) return (int)0x80000000;
  return (int)f;
}

// The number in slot, truncated as above.
inline int ScriptArg_Int(int slot) { return ScriptArg_Trunc(VM::GetNumber(slot)); }

// The raw 32-bit word of slot's value (a name hash passed as userdata).
inline u32 ScriptArg_Word(int slot) { return VM::Slot(slot)->value; }
