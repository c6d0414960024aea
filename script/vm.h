// VM: the script virtual machine. One per program; every member is static.
//
// Owns the 8-byte script value (VarType), the object store (a fixed array of
// VMObjects handed out by an index stack), tables with an optional class
// table, the globals keyed by name CRC, the collector, the value stack with
// its call frames, the interpreter of compiled code words and the accessors
// through which native functions read their arguments and write their result.
//
// Invariants: an object is free (kind OBJ_FREE, on the free stack), temporary
// (never locked, on the temporary list exactly once) or locked. Every String,
// Table or Function value stored in a global or a table entry holds one lock;
// values on the stack and in engine locals hold none. A value's 32-bit word
// holds an object's address (engine addresses fit in 32 bits); every object
// reached from a value word is checked to be a live slot of the right kind
// before use, so stale or forged words report an error instead of faulting.
//
// Code words: op in bits 0-7, A 8-15, B 16-23, C 24-31, A24 = bits 8-31 and
// B16 = bits 16-31 (both signed). Inline string text follows VMOP_STRING in
// (length + 4) / 4 words; byte i of the text is bits 31-24 minus 8 * (i % 4)
// of word i / 4, the disc's byte order, so the compiler's words and a
// compiled image read with ReadBE32 agree word for word (see PackText).
//
// Main thread only.
//
// Units: vm_object.cpp (the VM's life, objects, the collector),
// vm_interp.cpp (stack, frames, calls, the dispatch), vm_table.cpp (tables),
// vm_global.cpp (globals), vm_list.cpp (code words and listings).
#pragma once

#include <cstddef>

#include "core/ptr32.h"
#include "host/types.h"

enum VMOpcode {
  VMOP_NOP = 0,
  VMOP_NIL,
  VMOP_BOOL,
  VMOP_NUMBER,
  VMOP_STRING,
  VMOP_USERDATA,
  VMOP_MOVE,
  VMOP_GETGLOBAL,
  VMOP_SETGLOBAL,
  VMOP_COPYGLOBAL,
  VMOP_ADD,
  VMOP_SUB,
  VMOP_MUL,
  VMOP_DIV,
  VMOP_CONCAT,
  VMOP_NOT,
  VMOP_EQ,
  VMOP_NE,
  VMOP_LT,
  VMOP_GT,
  VMOP_AND,
  VMOP_OR,
  VMOP_NEWTABLE,
  VMOP_GETFIELD,
  VMOP_GETINDEX,
  VMOP_SETFIELD,
  VMOP_SETINDEX,
  VMOP_FOREACH,
  VMOP_NEXT,
  VMOP_JUMP,
  VMOP_JUMPIFTRUE,
  VMOP_JUMPIFFALSE,
  VMOP_CALL,
  VMOP_RETURN,
  VMOP_RETURNVALUE,
  VMOP_LINE,
  VMOP_COUNT
};

struct VMPool;
struct VMVars;
struct VMPrepared;

class VM {
 public:
  // Value type codes.
  enum : s16 {
    T_NIL = 0,
    T_BOOLEAN = 1,
    T_NUMBER = 2,
    T_STRING = 3,
    T_TABLE = 4,
    T_FUNCTION = 5,
    T_USERDATA = 6,
    T_ITERATOR = 7,
    T_COUNT = 8
  };
  // Object kinds.
  enum : u8 {
    OBJ_STRING = 0,   // owns its text
    OBJ_LITERAL = 1,  // text inside a function's code words (not owned)
    OBJ_TABLE = 2,
    OBJ_ITERATOR = 3,
    OBJ_FUNCTION = 4,
    OBJ_FREE = 255
  };

  static constexpr int STACK_SIZE = 384;
  static constexpr int CALL_DEPTH = 16;
  static constexpr int TABLE_BUCKETS = 17;
  static constexpr int GLOBAL_BUCKETS = 251;
  static constexpr int ERROR_SIZE = 512;
  static constexpr int TEXT_SIZE = 64;  // enough for Var2String of any Number
  static constexpr u16 NO_TEMP = 0xFFFF;
  static constexpr u16 MAX_LOCKS = 0xFFFF;  // a count that reaches it stays (never freed)

  typedef void (*NativeFn)(int nArgs, int resultSlot);

  // The script value: copied by value; copying never touches lock counts.
  struct VarType {
    s16 type;
    u16 flags;  // 0 from the VM; 1 marks an engine constant that FlushVars mode 0 keeps
    u32 value;  // truth word, float bits, object address or raw userdata word
  };
  typedef void (*EntryFn)(int key, VarType* value, void* user);

  struct VMObject {
    u8 kind;
    u16 lockCount;
    u16 tempIndex;               // position on the temporary list, NO_TEMP otherwise
    Ptr32<VMObject> classTable;  // tables only
    Ptr32<void> payload;         // text, Table, IteratorState or FunctionRec
  };

  struct TableEntry {
    Ptr32<TableEntry> next;
    u32 key;
    VarType value;
  };
  struct Table {
    Ptr32<TableEntry> bucket[TABLE_BUCKETS];
  };
  struct IteratorState {
    Ptr32<VMObject> table;  // locked by the iterator until it is deleted
    Ptr32<TableEntry> current;
    s32 nextBucket;
  };
  // Host record: reached only through an object's payload, never stored in a value.
  struct FunctionRec {
    u32 nameCrc;
    int nParams;  // natives: the count given at registration, -1 any
    int nWords;   // 0 for natives
    u8* code;     // owned copy of the words in disc byte order; null for natives
    NativeFn native;
    void* userdata;
    u32 fileCrc;
    struct VMPrepared* prepared;  // owned decoded form of code (see vm_fast.cpp); null: checked run only
    u32 actedKey;                 // natives: the key their calls count under in the in-play report
  };
  struct CallRecord {
    const FunctionRec* function;
    int line;
  };

  // ---- Object store -------------------------------------------------------
  // False (and no VM) when a size is out of range or memory runs out.
  static bool Create(unsigned objects, unsigned tables, unsigned entries);
  static void Destroy();
  static bool IsCreated() { return maObjects != nullptr; }
  // Host: counts the VMs made so far, so a holder of an object can tell
  // whether the VM that gave it is still the current one (0: none yet).
  static u32 HostGeneration() { return mnHostGeneration; }
  // All constructors return null (reported through Error) when the store or
  // a pool is exhausted; the new object is temporary.
  static VMObject* NewObject();
  static VMObject* NewString(int size);
  static VMObject* NewString(const char* text);
  static VMObject* NewTable(VMObject* classTable);
  static VMObject* NewIterator();
  static VMObject* NewFunction(unsigned nameCrc, int nParams, const int* code, int nWords, int fileCrc);
  // actedKey: the in-play key the native's calls count under (0: nameCrc).
  static VMObject* NewFunction(unsigned nameCrc, int nArgs, NativeFn fn, void* user, u32 actedKey = 0);
  static unsigned GetFunctionName(const VMObject* fn);
  // The function record of a live function object, else null.
  static const FunctionRec* GetFunctionRec(const VMObject* fn);
  static void LockObject(VMObject* obj);
  static void UnlockObject(VMObject* obj);
  static void DecreaseObjectRef(const VarType* v);
  // Releases the payload and returns the slot to the free stack.
  static void DeleteObject(VMObject* obj);
  static void CollectGarbage();
  // Text of a live string object, else null.
  static const char* GetStringText(const VMObject* str);
  static unsigned NumFreeObjects() { return mnFreeObjects; }
  static unsigned NumTempObjects() { return mnTempObjects; }

  // ---- Tables --------------------------------------------------------------
  static u32 MakeTableKey(const VarType* key);
  static VarType* GetTableVar(const VMObject* table, unsigned key);
  static void SetTableVar(VMObject* table, unsigned key, const VarType* value);
  static void SetTableUserdata(VMObject* table, unsigned key, void* p);
  static void TableCall(VMObject* table, EntryFn fn, void* user);
  static void TableGetNext(int iteratorSlot, int valueSlot);

  // ---- Globals -------------------------------------------------------------
  static void SetVar(unsigned nameCrc, const VarType* value);
  static VarType* GetVar(unsigned nameCrc);
  static void SetVarTable(unsigned nameCrc, VMObject* table);
  static void SetVarFunction(unsigned nameCrc, VMObject* fn);
  static void VarCall(EntryFn fn, void* user);
  static void FlushVars(unsigned fileCrc, int mode);

  // ---- Values --------------------------------------------------------------
  static bool IsVMObject(const VarType* v) { return v->type == T_STRING || v->type == T_TABLE; }
  // A String's text, or a Number printed into buffer (at most size bytes,
  // TEXT_SIZE always suffices); null for other types and dead strings.
  static const char* Var2String(const VarType* v, char* buffer, size_t size);
  static const char* const apzTypes[T_COUNT];
  static const char* TypeName(s16 type) { return (type >= 0 && type < T_COUNT) ? apzTypes[type] : "Unknown"; }

  // ---- Interpreter and calls -------------------------------------------------
  // Runs a script function's code in the current frame; resultSlot is an
  // absolute stack index or -1.
  static void RunCode(const FunctionRec* fn, int resultSlot);
  // Calls fn in a frame frameOffset slots above the current one; the nArgs
  // arguments must be in that frame's first slots. resultSlot is relative to
  // the caller's frame, -1 for none. A non-function, a call past CALL_DEPTH
  // or past the stack is refused through Error with a Nil result.
  static void Call(VMObject* fn, int frameOffset, int nArgs, int resultSlot);
  static void Call(unsigned nameCrc, int frameOffset, int nArgs, int resultSlot);
  static bool IsScriptContext() { return mvCallStackPos >= 0; }
  static void* GetCurrentFunctionUserdata();
  static int GetSafeStackIndex() { return mnSafeStackIndex; }
  // Host: the argument count of the native the VM is running, -1 when none
  // (host code that calls a native function directly). The argument reader
  // takes it, so a native never reads a slot its call did not pass.
  static int HostNativeArgCount() { return mnNativeArgs; }
  // Called by a running native whose call found nothing to do (nothing to
  // remove, a mask already so): the in-play report counts a native's calls
  // that did their work, so this call is not counted. An Error given while
  // a native runs (not in a script function it calls) says the same: the
  // call was refused.
  static void NativeDidNothing() { mbNativeIdle = true; }
  // Called by a running native that did its work whatever it reports (a
  // fade started before its extra arguments are reported): the call counts.
  static void NativeDidWork() { mbNativeWorked = true; }
  // Host: a running native's setter: stores value in *field; a field that
  // already holds it is left as it was, and the call did nothing.
  template <class T>
  static void HostNativeSet(T* field, const T& value) {
    if (*field == value) return NativeDidNothing();
    *field = value;
  }
  // Formats the message into the error buffer; shows nothing.
  static void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // Host: as Error, for an engine object's own report (a component's
  // set-up or switch), which may come while a native runs: it refuses no
  // native's call.
  static void HostEngineError(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // The last message given to Error, and how many there were since Create.
  static const char* GetLastError() { return mszError; }
  static unsigned GetErrorCount() { return mnErrors; }
  // Empty on purpose: the VM keeps no statistics; the calls stay for callers.
  static void PrintStats() {}
  static void ResetStats() {}

  // ---- Code words ------------------------------------------------------------
  // Writes text with its NUL into (strlen + 4) / 4 words (zero padded) in the
  // order described above; returns the word count, or -1 when it exceeds
  // maxWords (nothing written then).
  static int PackText(const char* text, int* out, int maxWords);
  // Listing of code words, one instruction a line ("0003  ADD 0 1 -> 3\n").
  // Writes at most size bytes (always terminated); returns the full length.
  static int ListCode(const int* code, int nWords, char* out, size_t size);
  static int ListFunction(const VMObject* fn, char* out, size_t size);

  // ---- Live-object checks (inline type predicates) ---------------------------
  // The slot at that address when it is one of the store's, else null.
  static VMObject* SlotAt(uintptr_t address) {
    uintptr_t off = address - (uintptr_t)maObjects;
    if (off >= (uintptr_t)g_VMObjectSize * sizeof(VMObject) || off % sizeof(VMObject) != 0) return nullptr;
    return maObjects + off / sizeof(VMObject);
  }
  static VMObject* LiveObject(uintptr_t address, u8 kind0, u8 kind1) {
    VMObject* o = SlotAt(address);
    return (o && (o->kind == kind0 || o->kind == kind1)) ? o : nullptr;
  }
  static VMObject* LiveObject(u32 word, u8 kind0, u8 kind1) { return LiveObject((uintptr_t)word, kind0, kind1); }
  static VMObject* LiveObject(const VMObject* p, u8 kind0, u8 kind1) {
    return LiveObject(reinterpret_cast<uintptr_t>(p), kind0, kind1);
  }
  // The live object a String, Table, Function or Iterator value names, else null.
  static VMObject* ObjectOf(const VarType* v) {
    switch (v->type) {
      case T_STRING: return LiveObject(v->value, OBJ_STRING, OBJ_LITERAL);
      case T_TABLE: return LiveObject(v->value, OBJ_TABLE, OBJ_TABLE);
      case T_FUNCTION: return LiveObject(v->value, OBJ_FUNCTION, OBJ_FUNCTION);
      case T_ITERATOR: return LiveObject(v->value, OBJ_ITERATOR, OBJ_ITERATOR);
      default: return nullptr;
    }
  }

  // ---- Accessors for natives -------------------------------------------------
  // Slot forms address the current frame; a slot outside the stack reads as
  // Nil and swallows writes. Return forms take an absolute slot; -1 (or any
  // slot outside the stack) writes nothing.
  static VarType* Slot(int slot) {
    int a = mvBase + slot;
    if (slot < 0 || a >= STACK_SIZE) {
      msOutside = VarType{T_NIL, 0, 0};
      return &msOutside;
    }
    return &maFullStack[a];
  }
  static VarType* AbsSlot(int slot) { return (slot >= 0 && slot < STACK_SIZE) ? &maFullStack[slot] : nullptr; }
  static u32 FloatWord(float f) {
    u32 w;
    __builtin_memcpy(&w, &f, 4);
    return w;
  }
  static float WordFloat(u32 w) {
    float f;
    __builtin_memcpy(&f, &w, 4);
    return f;
  }
  static u32 ObjectWord(const VMObject* o) { return Ptr32_Encode(o); }
  // One 8-byte store (type, flags 0, value), so a copy of the slot that
  // follows reads it back whole.
  static void Put(VarType* v, s16 type, u32 value) {
    u64 w = (u64)(u16)type | (u64)value << 32;
    __builtin_memcpy(v, &w, 8);
  }

  static void SetNil(VarType* v) {
    u32 w = (u32)(u16)T_NIL;  // type and flags; the value word stays
    __builtin_memcpy(v, &w, 4);
  }
  static void SetNil(int slot) { SetNil(Slot(slot)); }
  static void SetBool(VarType* v, int b) { Put(v, T_BOOLEAN, (u32)b); }
  static void SetBool(int slot, int b) { SetBool(Slot(slot), b); }
  static void SetNumber(VarType* v, float f) { Put(v, T_NUMBER, FloatWord(f)); }
  static void SetNumber(int slot, float f) { SetNumber(Slot(slot), f); }
  static void SetString(VarType* v, VMObject* s) { Put(v, T_STRING, ObjectWord(s)); }
  static void SetString(int slot, VMObject* s) { SetString(Slot(slot), s); }
  static void SetTable(VarType* v, VMObject* t) { Put(v, T_TABLE, ObjectWord(t)); }
  static void SetTable(int slot, VMObject* t) { SetTable(Slot(slot), t); }
  static void SetFunction(VarType* v, VMObject* f) { Put(v, T_FUNCTION, ObjectWord(f)); }
  static void SetUserdata(VarType* v, void* p) { Put(v, T_USERDATA, Ptr32_Encode(p)); }
  static void SetUserdata(int slot, void* p) { SetUserdata(Slot(slot), p); }

  static void ReturnNil(int result) {
    if (VarType* v = AbsSlot(result)) SetNil(v);
  }
  static void ReturnBool(int result, int b) {
    if (VarType* v = AbsSlot(result)) SetBool(v, b);
  }
  static void ReturnNumber(int result, float f) {
    if (VarType* v = AbsSlot(result)) SetNumber(v, f);
  }
  static void ReturnString(int result, VMObject* s) {
    if (VarType* v = AbsSlot(result)) SetString(v, s);
  }
  static void ReturnTable(int result, VMObject* t) {
    if (VarType* v = AbsSlot(result)) SetTable(v, t);
  }
  static void ReturnUserdata(int result, void* p) {
    if (VarType* v = AbsSlot(result)) SetUserdata(v, p);
  }

  static float GetNumber(const VarType* v) { return WordFloat(v->value); }
  static float GetNumber(int slot) { return GetNumber(Slot(slot)); }
  static int GetBool(const VarType* v) { return (int)v->value; }
  static int GetBool(int slot) { return GetBool(Slot(slot)); }
  static void* GetUserdata(const VarType* v) { return Ptr32_Decode(v->value); }
  static void* GetUserdata(int slot) { return GetUserdata(Slot(slot)); }
  // Null unless the value is a live Function / Table.
  static VMObject* GetFunction(const VarType* v) {
    return v->type == T_FUNCTION ? LiveObject(v->value, OBJ_FUNCTION, OBJ_FUNCTION) : nullptr;
  }
  static VMObject* GetFunction(int slot) { return GetFunction(Slot(slot)); }
  static VMObject* GetTable(const VarType* v) {
    return v->type == T_TABLE ? LiveObject(v->value, OBJ_TABLE, OBJ_TABLE) : nullptr;
  }
  static VMObject* GetTable(int slot) { return GetTable(Slot(slot)); }
  static int GetAsBool(const VarType* v) { return v->type == T_NIL ? 0 : v->type == T_BOOLEAN ? (v->value != 0) : 1; }
  static int GetAsBool(int slot) { return GetAsBool(Slot(slot)); }
  static bool IsNil(const VarType* v) { return v->type == T_NIL; }
  static bool IsNumber(const VarType* v) { return v->type == T_NUMBER; }
  static bool IsNumber(int slot) { return IsNumber(Slot(slot)); }
  static bool IsString(const VarType* v) { return v->type == T_STRING; }
  static bool IsString(int slot) { return IsString(Slot(slot)); }
  static bool IsTable(const VarType* v) { return v->type == T_TABLE; }
  static bool IsTable(int slot) { return IsTable(Slot(slot)); }
  static bool IsUserdata(const VarType* v) { return v->type == T_USERDATA; }
  static bool IsUserdata(int slot) { return IsUserdata(Slot(slot)); }
  static bool IsFunction(const VarType* v) { return v->type == T_FUNCTION; }

  // ---- State (static members) -----------------------------------------------
  static VMObject* maObjects;
  static unsigned g_VMObjectSize;
  static u16* mavFreeObjects;
  static unsigned mnFreeObjects;
  static u16* mavTempObjects;
  static unsigned mnTempObjects;
  static VMPool* mpTablePool;
  static VMPool* mpTableEntryPool;
  static VMVars* mpVars;

  static VarType maFullStack[STACK_SIZE];
  static int mvBase;
  static VarType* mpStack;
  static int mvStackMax;
  static CallRecord maCallStack[CALL_DEPTH];
  static int mvCallStackPos;
  static int mnSafeStackIndex;
  static int mnNativeArgs;
  static bool mbNativeIdle;
  static bool mbNativeWorked;
  static int mnNativeDepth;  // the call stack position of the running native; -1: none

 private:
  static VarType msOutside;
  static u32 mnHostGeneration;
  static char mszError[ERROR_SIZE];
  static unsigned mnErrors;
  static void ReleasePayload(u8 kind, void* payload, bool cascade, u32 index);
  static void CallResolved(const FunctionRec* rec, int frameOffset, int nArgs, int absResult);
};

static_assert(sizeof(VM::VarType) == 8, "script value is 8 bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "VM::Put writes a value as one little-endian word");
static_assert(sizeof(VM::VMObject) == 16, "VMObject is 16 bytes");
static_assert(sizeof(VM::TableEntry) == 16, "table entry is 16 bytes");
static_assert(sizeof(VM::Table) == 68, "bucket array is 68 bytes");
static_assert(sizeof(VM::IteratorState) == 12, "iterator state is 12 bytes");
