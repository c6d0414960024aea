// Host: the baker's passes over compiled Zephyr code. Main thread.
#pragma once

#include "host/types.h"

// Rewrites the name keys of big-endian code (global and field names) through
// remap; returns how many changed, -1 for code that runs past nWords.
int VM_HostRemapCodeKeys(u8* code, int nWords, u32 (*remap)(u32 key, void* user), void* user);
// Calls each with the word of every name constant ('text') of big-endian
// code; false for code that runs past nWords.
bool VM_HostCodeNames(const u8* code, int nWords, void (*each)(u32 name, void* user), void* user);
// Calls each with the field word of every method call's callee (a field
// fetched into the slot a later call calls) of big-endian code; false for
// code that runs past nWords.
bool VM_HostCodeCalledFields(const u8* code, int nWords, void (*each)(u32 name, void* user), void* user);
