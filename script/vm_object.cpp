// VM object store: creation and destruction of the VM, the object life cycle
// (free -> temporary -> locked -> free, or free -> temporary -> free at the
// next collection) and the collector. Main thread only.
//
// The collector's invariants, kept by the code below:
// - A slot is on exactly one of: the free stack (kind OBJ_FREE), the
//   temporary list (lock count 0, tempIndex = its list position), or neither
//   (lock count >= 1, tempIndex NO_TEMP).
// - LockObject takes a temporary off the list by moving the list's last entry
//   into its place. An object whose count falls back to 0 is deleted at once
//   and never returns to the list, except a script function: it goes back on
//   the list and is freed by the next collection, because literal strings on
//   the stack point into its code. VM::Call holds a lock on the function it
//   runs, so a function dropped during its own run also waits for that
//   collection.
// - Deleting an object only unlocks others (table entries, an iterator's
//   table); only functions rejoin the list then, at its end, and the sweep
//   runs until the list's current end, so it frees them in the same pass.
// - A literal string (text inside code words) becomes an owning string when
//   it is first locked, so stored strings outlive the code that made them.

#include <cstring>

#include "script/vm_local.h"

VM::VMObject* VM::maObjects = nullptr;
unsigned VM::g_VMObjectSize = 0;
u16* VM::mavFreeObjects = nullptr;
unsigned VM::mnFreeObjects = 0;
u16* VM::mavTempObjects = nullptr;
unsigned VM::mnTempObjects = 0;
VMPool* VM::mpTablePool = nullptr;
VMPool* VM::mpTableEntryPool = nullptr;
VMVars* VM::mpVars = nullptr;
u32 VM::mnHostGeneration = 0;

const char* const VM::apzTypes[VM::T_COUNT] = {"Nil",   "Boolean",  "Number",   "String",
                                               "Table", "Function", "Userdata", "Iterator"};

namespace {

constexpr unsigned kMaxObjects = 0xFFFF;  // slot indexes are u16 and NO_TEMP is taken

void PushFree(u16 index) { VM::mavFreeObjects[VM::mnFreeObjects++] = index; }

u16 IndexOf(const VM::VMObject* obj) { return (u16)(obj - VM::maObjects); }

void RemoveFromTempList(VM::VMObject* obj) {
  u16 pos = obj->tempIndex;
  if (pos == VM::NO_TEMP) return;
  u16 last = VM::mavTempObjects[--VM::mnTempObjects];
  if (pos < VM::mnTempObjects) {
    VM::mavTempObjects[pos] = last;
    VM::maObjects[last].tempIndex = pos;
  }
  obj->tempIndex = VM::NO_TEMP;
}

// A function whose last lock goes waits for the next collection.
void BackToTempList(VM::VMObject* obj) {
  obj->tempIndex = (u16)VM::mnTempObjects;
  VM::mavTempObjects[VM::mnTempObjects++] = IndexOf(obj);
}

// Gives back a slot that a constructor could not finish.
void DropNew(VM::VMObject* obj) {
  RemoveFromTempList(obj);
  obj->kind = VM::OBJ_FREE;
  obj->payload = nullptr;
  PushFree(IndexOf(obj));
}

}  // namespace

bool VM::Create(unsigned objects, unsigned tables, unsigned entries) {
  if (objects == 0 || objects > kMaxObjects || tables > 0x7FFFFFFF || entries > 0x7FFFFFFF) return false;
  if (IsCreated()) Destroy();
  maObjects = static_cast<VMObject*>(VM_Alloc(objects * sizeof(VMObject), 5));
  mavFreeObjects = static_cast<u16*>(VM_Alloc(objects * sizeof(u16), 5));
  mavTempObjects = static_cast<u16*>(VM_Alloc(objects * sizeof(u16), 5));
  mpTablePool = static_cast<VMPool*>(VM_Alloc(sizeof(VMPool), 3));
  mpTableEntryPool = static_cast<VMPool*>(VM_Alloc(sizeof(VMPool), 3));
  mpVars = static_cast<VMVars*>(VM_Alloc(sizeof(VMVars), 3));
  bool ok = maObjects && mavFreeObjects && mavTempObjects && mpTablePool && mpTableEntryPool && mpVars;
  if (ok) {
    ok = VMPool_Init(mpTablePool, (int)tables, sizeof(Table));
    if (ok && !VMPool_Init(mpTableEntryPool, (int)entries, sizeof(TableEntry))) {
      VMPool_Destroy(mpTablePool);
      ok = false;
    }
    if (ok && !VMIndex_Init(entries)) {
      VMPool_Destroy(mpTablePool);
      VMPool_Destroy(mpTableEntryPool);
      ok = false;
    }
  }
  if (!ok) {
    VM_Free(maObjects);
    VM_Free(mavFreeObjects);
    VM_Free(mavTempObjects);
    VM_Free(mpTablePool);
    VM_Free(mpTableEntryPool);
    VM_Free(mpVars);
    maObjects = nullptr;
    mavFreeObjects = mavTempObjects = nullptr;
    mpTablePool = mpTableEntryPool = nullptr;
    mpVars = nullptr;
    return false;
  }
  g_VMObjectSize = objects;
  for (unsigned i = 0; i < objects; i++) {
    maObjects[i] = VMObject{};
    maObjects[i].kind = OBJ_FREE;
    maObjects[i].tempIndex = NO_TEMP;
    mavFreeObjects[i] = (u16)i;  // objects - 1 on top: slots go out from the end
  }
  mnFreeObjects = objects;
  mnTempObjects = 0;
  memset(mpVars, 0, sizeof(VMVars));

  memset(maFullStack, 0, sizeof maFullStack);
  mvBase = 0;
  mpStack = maFullStack;
  mvStackMax = STACK_SIZE;
  mvCallStackPos = -1;
  mnSafeStackIndex = 0;
  mnNativeArgs = -1;
  mbNativeIdle = false;
  mbNativeWorked = false;
  mnNativeDepth = -1;
  mszError[0] = 0;
  mnErrors = 0;
  mnHostGeneration++;
  return true;
}

void VM::Destroy() {
  if (!IsCreated()) return;
  for (unsigned i = 0; i < g_VMObjectSize; i++) {
    VMObject* o = &maObjects[i];
    if (o->kind != OBJ_FREE) ReleasePayload(o->kind, o->payload.get(), false, i);
  }
  for (VMVarNode*& head : mpVars->bucket) {
    while (head) {
      VMVarNode* next = head->next;
      VM_Free(head);
      head = next;
    }
  }
  VMPool_Destroy(mpTablePool);
  VMPool_Destroy(mpTableEntryPool);
  VMIndex_Destroy();
  VM_Free(mpTablePool);
  VM_Free(mpTableEntryPool);
  VM_Free(mpVars);
  VM_Free(maObjects);
  VM_Free(mavFreeObjects);
  VM_Free(mavTempObjects);
  maObjects = nullptr;
  g_VMObjectSize = 0;
  mavFreeObjects = mavTempObjects = nullptr;
  mnFreeObjects = mnTempObjects = 0;
  mpTablePool = mpTableEntryPool = nullptr;
  mpVars = nullptr;
  mvBase = 0;
  mpStack = maFullStack;
  mvCallStackPos = -1;
}

VM::VMObject* VM::NewObject() {
  if (!IsCreated() || mnFreeObjects == 0) {
    Error("VM::NewObject - Error, out of script objects\n");
    return nullptr;
  }
  u16 index = mavFreeObjects[--mnFreeObjects];
  VMObject* o = &maObjects[index];
  o->lockCount = 0;
  o->classTable = nullptr;
  o->payload = nullptr;
  o->kind = OBJ_STRING;  // the caller sets the real kind and payload
  o->tempIndex = (u16)mnTempObjects;
  mavTempObjects[mnTempObjects++] = index;
  return o;
}

VM::VMObject* VM::NewString(int size) {
  if (size < 0) return nullptr;
  VMObject* o = NewObject();
  if (!o) return nullptr;
  char* text = VM_AllocText((u32)size);
  if (!text) {
    DropNew(o);
    Error("VM::NewString - Error, no memory for %d bytes\n", size);
    return nullptr;
  }
  o->kind = OBJ_STRING;
  o->payload = text;
  return o;
}

VM::VMObject* VM::NewString(const char* text) {
  if (!text) text = "";
  size_t n = strlen(text);
  if (n > 0x7FFFFFF0u) return nullptr;
  VMObject* o = NewString((int)n);
  if (o) memcpy(o->payload.get(), text, n);
  return o;
}

VM::VMObject* VM::NewTable(VMObject* classTable) {
  VMObject* o = NewObject();
  if (!o) return nullptr;
  Table* t = static_cast<Table*>(VMPool_Alloc(mpTablePool));
  if (!t) {
    DropNew(o);
    Error("VM::NewTable - Error, out of tables\n");
    return nullptr;
  }
  memset(t, 0, sizeof *t);
  o->kind = OBJ_TABLE;
  o->classTable = LiveObject(classTable, OBJ_TABLE, OBJ_TABLE);
  o->payload = t;
  return o;
}

VM::VMObject* VM::NewIterator() {
  VMObject* o = NewObject();
  if (!o) return nullptr;
  IteratorState* s = static_cast<IteratorState*>(VM_Alloc(sizeof(IteratorState), 3));
  if (!s) {
    DropNew(o);
    Error("VM::NewIterator - Error, no memory\n");
    return nullptr;
  }
  memset(s, 0, sizeof *s);
  o->kind = OBJ_ITERATOR;
  o->payload = s;
  return o;
}

VM::VMObject* VM::NewFunction(unsigned nameCrc, int nParams, const int* code, int nWords, int fileCrc) {
  if (nWords < 0 || nWords > 0x1FFFFFFF || (nWords > 0 && !code)) return nullptr;
  VMObject* o = NewObject();
  if (!o) return nullptr;
  FunctionRec* rec = static_cast<FunctionRec*>(VM_Alloc(sizeof(FunctionRec), 3));
  u8* copy = static_cast<u8*>(VM_Alloc((u32)nWords * 4 + VM_TEXT_PAD, 2));
  if (!rec || !copy) {
    VM_Free(rec);
    VM_Free(copy);
    DropNew(o);
    Error("VM::NewFunction - Error, no memory for %d code words\n", nWords);
    return nullptr;
  }
  for (int i = 0; i < nWords; i++) WriteBE32(copy + 4 * i, (u32)code[i]);
  memset(copy + 4 * nWords, 0, VM_TEXT_PAD);  // a literal at the very end is read in 8-byte steps too
  *rec = FunctionRec{nameCrc, nParams, nWords, copy, nullptr, nullptr, (u32)fileCrc, nullptr, nameCrc};
  rec->prepared = VM_Prepare(rec);  // null (checked runs) for code it cannot vouch for
  o->kind = OBJ_FUNCTION;
  o->payload = rec;
  return o;
}

VM::VMObject* VM::NewFunction(unsigned nameCrc, int nArgs, NativeFn fn, void* user, u32 actedKey) {
  VMObject* o = NewObject();
  if (!o) return nullptr;
  FunctionRec* rec = static_cast<FunctionRec*>(VM_Alloc(sizeof(FunctionRec), 3));
  if (!rec) {
    DropNew(o);
    Error("VM::NewFunction - Error, no memory\n");
    return nullptr;
  }
  *rec = FunctionRec{nameCrc, nArgs, 0, nullptr, fn, user, 0, nullptr, actedKey ? actedKey : nameCrc};
  o->kind = OBJ_FUNCTION;
  o->payload = rec;
  return o;
}

const VM::FunctionRec* VM::GetFunctionRec(const VMObject* fn) {
  VMObject* o = LiveObject(fn, OBJ_FUNCTION, OBJ_FUNCTION);
  return o ? static_cast<const FunctionRec*>(o->payload.get()) : nullptr;
}

unsigned VM::GetFunctionName(const VMObject* fn) {
  const FunctionRec* rec = GetFunctionRec(fn);
  return rec ? rec->nameCrc : 0;
}

const char* VM::GetStringText(const VMObject* str) {
  VMObject* o = LiveObject(str, OBJ_STRING, OBJ_LITERAL);
  return o ? static_cast<const char*>(o->payload.get()) : nullptr;
}

void VM::LockObject(VMObject* obj) {
  obj = SlotAt(reinterpret_cast<uintptr_t>(obj));
  if (!obj || obj->kind == OBJ_FREE) return;
  if (obj->lockCount == 0) RemoveFromTempList(obj);
  if (obj->kind == OBJ_LITERAL) {
    const char* text = static_cast<const char*>(obj->payload.get());
    size_t n = strlen(text);
    char* copy = n < 0x7FFFFFF0u ? VM_AllocText((u32)n) : nullptr;
    if (copy) {
      memcpy(copy, text, n);
      obj->kind = OBJ_STRING;
      obj->payload = copy;
    } else {
      Error("VM::LockObject - Error, no memory to keep a string\n");
    }
  }
  if (obj->lockCount != MAX_LOCKS) obj->lockCount++;
}

void VM_HoldRunning(VM::VMObject* obj) {
  if (obj->lockCount == 0) RemoveFromTempList(obj);
  if (obj->lockCount != VM::MAX_LOCKS) obj->lockCount++;
}

void VM_ReleaseRunning(VM::VMObject* obj) {
  if (obj->kind == VM::OBJ_FREE || obj->lockCount == 0 || obj->lockCount == VM::MAX_LOCKS) return;
  if (--obj->lockCount == 0) BackToTempList(obj);
}

void VM::UnlockObject(VMObject* obj) {
  // An object at 0 is a caller error and is left alone; one at MAX_LOCKS stays.
  obj = SlotAt(reinterpret_cast<uintptr_t>(obj));
  if (!obj || obj->kind == OBJ_FREE || obj->lockCount == 0 || obj->lockCount == MAX_LOCKS) return;
  if (--obj->lockCount > 0) return;
  if (obj->kind == OBJ_FUNCTION && static_cast<FunctionRec*>(obj->payload.get())->code)
    BackToTempList(obj);  // literals of its code may still be on the stack
  else
    DeleteObject(obj);
}

void VM::DecreaseObjectRef(const VarType* v) {
  if (v->type == T_STRING || v->type == T_TABLE || v->type == T_FUNCTION) UnlockObject(ObjectOf(v));
}

void VM::ReleasePayload(u8 kind, void* payload, bool cascade, u32 index) {
  switch (kind) {
    case OBJ_STRING: VM_Free(payload); break;
    case OBJ_TABLE: {
      if (!cascade) break;  // at Destroy the pools go as a whole
      Table* t = static_cast<Table*>(payload);
      for (Ptr32<TableEntry>& head : t->bucket) {
        for (TableEntry* e = head.get(); e;) {
          TableEntry* next = e->next.get();
          VMIndex_Remove(index + 1, e->key);
          DecreaseObjectRef(&e->value);
          VMPool_Free(mpTableEntryPool, e);
          e = next;
        }
        head = nullptr;
      }
      VMPool_Free(mpTablePool, t);
      break;
    }
    case OBJ_ITERATOR: {
      IteratorState* s = static_cast<IteratorState*>(payload);
      if (cascade) UnlockObject(s->table.get());
      VM_Free(s);
      break;
    }
    case OBJ_FUNCTION: {
      FunctionRec* rec = static_cast<FunctionRec*>(payload);
      VM_Free(rec->prepared);
      VM_Free(rec->code);
      VM_Free(rec);
      break;
    }
    default: break;  // literals own nothing
  }
}

void VM::DeleteObject(VMObject* obj) {
  obj = SlotAt(reinterpret_cast<uintptr_t>(obj));
  if (!obj || obj->kind == OBJ_FREE) return;
  RemoveFromTempList(obj);
  u8 kind = obj->kind;
  void* payload = obj->payload.get();
  // The slot is free before its payload goes, so a cascade never sees it live.
  obj->kind = OBJ_FREE;
  obj->lockCount = 0;
  obj->classTable = nullptr;
  obj->payload = nullptr;
  PushFree(IndexOf(obj));
  ReleasePayload(kind, payload, true, IndexOf(obj));
}

void VM::CollectGarbage() {
  if (!IsCreated()) return;
  // Deleting a table can queue functions it held: they go in this sweep too.
  for (unsigned i = 0; i < mnTempObjects; i++) {
    VMObject* o = &maObjects[mavTempObjects[i]];
    o->tempIndex = NO_TEMP;  // the list is emptied as a whole below
    DeleteObject(o);
  }
  mnTempObjects = 0;
}
