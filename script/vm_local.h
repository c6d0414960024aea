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

// Script texts are compared 8 bytes at a time, so every text can be read in
// whole 8-byte steps up to the step that holds its NUL: an owned text's
// buffer is zero-filled to a multiple of VM_TEXT_PAD past it, and a function's
// code copy (which holds literal texts) ends in VM_TEXT_PAD zero bytes.
constexpr u32 VM_TEXT_PAD = 8;
// A zero-filled text buffer for length bytes and the NUL; null on failure.
char* VM_AllocText(u32 length);

// ---- Running functions ----------------------------------------------------------
// VM::Call holds the function it runs with one lock. Releasing that lock never
// deletes: a function that lost every other lock during its own run goes back
// on the temporary list, so its code and the literals pointing into it stay
// readable until the next collection. obj is a live function object.
void VM_HoldRunning(VM::VMObject* obj);
void VM_ReleaseRunning(VM::VMObject* obj);
// The same, with the common case (a function that holds other locks) inline.
inline void VM_HoldRunningInline(VM::VMObject* obj) {
  if (obj->lockCount != 0 && obj->lockCount != VM::MAX_LOCKS)
    obj->lockCount++;
  else
    VM_HoldRunning(obj);
}
inline void VM_ReleaseRunningInline(VM::VMObject* obj) {
  if (obj->kind != VM::OBJ_FREE && obj->lockCount > 1 && obj->lockCount != VM::MAX_LOCKS)
    obj->lockCount--;
  else
    VM_ReleaseRunning(obj);
}

// Moves the current frame to base (an index inside the stack).
inline void VM_SetFrame(int base) {
  VM::mvBase = base;
  VM::mpStack = &VM::maFullStack[base];
  VM::mvStackMax = VM::STACK_SIZE - base;
}

// ---- Prepared code ----------------------------------------------------------------
// A script function's words decoded once when it is made: operands in host
// form, jump targets as instruction numbers, common instruction runs fused.
// Only code that decodes cleanly from word 0 to its end, whose jumps land on
// instructions, whose last instruction cannot fall through and whose slots
// are all non-negative is prepared; it then runs without per-instruction
// checks whenever its highest slot lies inside the frame (VM::RunCode).
// Everything else runs checked, exactly as before.
VMPrepared* VM_Prepare(const VM::FunctionRec* fn);
// False runs every function checked (the tests compare the two).
extern bool gVMRunPrepared;
// Highest slot + 1 a prepared function touches.
int VM_PreparedSlots(const VMPrepared* p);
void VM_RunPrepared(const VM::FunctionRec* fn, int resultSlot);

// ---- Code that runs for good ------------------------------------------------------
// Host: the jumps back that one call from the engine into script (with the
// calls it nests) may take. Code from the disc may loop for good where it is
// damaged (a jump turned back); past the budget the running function
// faults as for any fault of its code, every function under the same call
// faults at its next jump back, and the function's file is reported as a
// damaged disc file. A native's call costs VM_HOST_NATIVE_JUMPS, so a loop
// of engine work ends within a second or two as a bare loop does. The
// budget lies far past a frame's work of any script.
constexpr s64 VM_HOST_JUMP_BUDGET = 1ll << 22;
constexpr s64 VM_HOST_NATIVE_JUMPS = 16;
// The budget each engine call starts with (tests lower it).
extern s64 gVMHostJumpBudget;
// Jumps back left to the running engine call (set at its start).
extern s64 gVMHostJumps;
// The fault exit of a function whose jumps ran out (the report, once per
// engine call); its result is nil.
void VM_HostRanForGood(const VM::FunctionRec* fn, VM::VarType* result);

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

// ---- Table entry index ----------------------------------------------------------
// One open-addressed hash over every table's own entries, keyed by (table
// slot, key), sized at Create to at least twice the entry pool, so lookups
// cost the same whatever a table holds. The bucket chains stay as they are:
// they give the iteration order and own the entries; the index only finds
// them. Linear probing; removal shifts the run back, so there are no
// tombstones.
struct VMIndexSlot {
  u32 table;  // object slot index + 1; 0 marks an empty slot
  u32 key;
  Ptr32<VM::TableEntry> entry;
};
struct VMTableIndex {
  VMIndexSlot* slots;
  u32 mask;
};
extern VMTableIndex gVMIndex;

bool VMIndex_Init(unsigned entries);
void VMIndex_Destroy();
void VMIndex_Insert(u32 table, u32 key, VM::TableEntry* entry);
void VMIndex_Remove(u32 table, u32 key);

// Number keys carry their variety in the high bits, so the bits are mixed
// all the way down.
inline u32 VMIndex_Hash(u32 table, u32 key) {
  u32 h = key ^ table * 0x9E3779B1u;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  return h ^ (h >> 13);
}
// The own entry of the table in object slot `table` (index + 1) under key.
inline VM::TableEntry* VMIndex_Find(u32 table, u32 key) {
  for (u32 i = VMIndex_Hash(table, key) & gVMIndex.mask;; i = (i + 1) & gVMIndex.mask) {
    const VMIndexSlot& s = gVMIndex.slots[i];
    if (s.table == table && s.key == key) return s.entry.get();
    if (s.table == 0) return nullptr;
  }
}

// The entry of a live table object under key: its class table's first, then
// its own (VM::GetTableVar without the liveness checks).
inline VM::VarType* VM_TableFind(const VM::VMObject* table, u32 key) {
  if (table->classTable.raw != 0) {
    if (const VM::VMObject* cls = VM::LiveObject(table->classTable.get(), VM::OBJ_TABLE, VM::OBJ_TABLE)) {
      if (VM::TableEntry* e = VMIndex_Find((u32)(cls - VM::maObjects) + 1, key)) return &e->value;
    }
  }
  VM::TableEntry* e = VMIndex_Find((u32)(table - VM::maObjects) + 1, key);
  return e ? &e->value : nullptr;
}

// VM::SetTableVar for a live table: an entry that exists and neither the old
// nor the new value has an object to lock is overwritten in place (what
// SetTableVar does then, without its checks); anything else goes through it.
inline void VM_TableStore(VM::VMObject* table, u32 key, const VM::VarType* value) {
  const auto plain = [](s16 t) {
    return t != VM::T_STRING && t != VM::T_TABLE && t != VM::T_FUNCTION && t != VM::T_ITERATOR;
  };
  if (plain(value->type)) {
    VM::VarType* slot = VM_TableFind(table, key);
    if (slot && plain(slot->type)) {
      *slot = *value;
      return;
    }
  }
  VM::SetTableVar(table, key, value);
}

// VM::MakeTableKey with the Number and Userdata keys inline.
inline u32 VM_KeyOf(const VM::VarType* key) {
  return (key->type == VM::T_NUMBER || key->type == VM::T_USERDATA) ? key->value : VM::MakeTableKey(key);
}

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
