// Internals of the script VM shared by its units: the allocation funnel, the
// fixed element pools, the globals table and the code-word decoders.
// Main thread only.
#pragma once

#include "core/byteorder.h"
#include "script/vm.h"

// ---- Allocation funnel ------------------------------------------------------
// Every VM allocation goes through these two. Blocks lie below 4 GB and are
// aligned to 2^alignLog2 bytes (at most 32). Null on failure.
void* VM_Alloc(u32 size, int alignLog2);
void VM_Free(void* p);

// ---- Running functions ----------------------------------------------------------
// VM::Call holds the function it runs with one lock. Releasing that lock never
// deletes: a function that lost every other lock during its own run goes back
// on the temporary list, so its code and the literals pointing into it stay
// readable until the next collection. obj is a live function object.
void VM_HoldRunning(VM::VMObject* obj);
void VM_ReleaseRunning(VM::VMObject* obj);

// ---- Fixed element pool -------------------------------------------------------
// count elements of size bytes (size >= 4); a free element holds the index of
// the next free one in its first word, so taking and returning cost O(1).
struct VMPool {
  u8* data;
  int count;
  int size;
  int freeHead;  // -1 when none is free
  int freeCount;
};

bool VMPool_Init(VMPool* pool, int count, int size);
void* VMPool_Alloc(VMPool* pool);
void VMPool_Free(VMPool* pool, void* p);
void VMPool_Destroy(VMPool* pool);

// ---- Globals ------------------------------------------------------------------
// Chained hash from name CRC to a cell; bucket = CRC mod GLOBAL_BUCKETS, new
// cells at the front of their bucket.
struct VMVarNode {
  VMVarNode* next;
  u32 key;
  VM::VarType value;
};
struct VMVars {
  VMVarNode* bucket[VM::GLOBAL_BUCKETS];
  int count;
};

// ---- Code words -------------------------------------------------------------------
inline u32 VM_Word(const u8* code, int ip) { return ReadBE32(code + 4 * ip); }
inline int VM_Op(u32 w) { return (int)(w & 0xFF); }
inline int VM_A(u32 w) { return (int)((w >> 8) & 0xFF); }
inline int VM_B(u32 w) { return (int)((w >> 16) & 0xFF); }
inline int VM_C(u32 w) { return (int)(w >> 24); }
inline int VM_CSigned(u32 w) { return (int)(s8)(u8)(w >> 24); }
inline int VM_A24(u32 w) { return (int)(s32)w >> 8; }
inline int VM_B16(u32 w) { return (int)(s16)(u16)(w >> 16); }

// Words taken by an inline text starting at word ip, or -1 when its NUL does
// not lie inside the code.
int VM_TextWords(const u8* code, int nWords, int ip);
