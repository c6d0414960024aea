// VM tables: keys, lookup through the class table, stores and iteration.
//
// A table has 17 fixed buckets (key mod 17) of entries from the entry pool;
// entries are never removed. Lookup searches the class table's chain first
// (one level), then the table's own; a store overwrites the entry found, even
// the class table's. Iteration visits only the table's own entries, buckets 0
// to 16, newest first. Main thread only.

#include <cstring>

#include "core/crc32.h"
#include "script/vm_local.h"

VMTableIndex gVMIndex = {nullptr, 0};

bool VMIndex_Init(unsigned entries) {
  u32 n = 16;
  while (n < 2u * entries && n < 0x40000000u) n <<= 1;
  gVMIndex.slots = static_cast<VMIndexSlot*>(VM_Alloc(n * (u32)sizeof(VMIndexSlot), 5));
  if (!gVMIndex.slots) return false;
  memset(gVMIndex.slots, 0, n * sizeof(VMIndexSlot));
  gVMIndex.mask = n - 1;
  return true;
}

void VMIndex_Destroy() {
  VM_Free(gVMIndex.slots);
  gVMIndex = {nullptr, 0};
}

void VMIndex_Insert(u32 table, u32 key, VM::TableEntry* entry) {
  u32 i = VMIndex_Hash(table, key) & gVMIndex.mask;
  while (gVMIndex.slots[i].table != 0) i = (i + 1) & gVMIndex.mask;
  gVMIndex.slots[i].table = table;
  gVMIndex.slots[i].key = key;
  gVMIndex.slots[i].entry = entry;
}

void VMIndex_Remove(u32 table, u32 key) {
  const u32 mask = gVMIndex.mask;
  VMIndexSlot* s = gVMIndex.slots;
  u32 i = VMIndex_Hash(table, key) & mask;
  while (s[i].table != table || s[i].key != key) {
    if (s[i].table == 0) return;
    i = (i + 1) & mask;
  }
  // Shift back every later slot of the run whose home lies at or before the hole.
  for (u32 j = (i + 1) & mask; s[j].table != 0; j = (j + 1) & mask) {
    u32 home = VMIndex_Hash(s[j].table, s[j].key) & mask;
    if (((j - home) & mask) >= ((j - i) & mask)) {
      s[i] = s[j];
      i = j;
    }
  }
  s[i].table = 0;
}

namespace {

VM::Table* BucketsOf(const VM::VMObject* table) {
  VM::VMObject* t = VM::LiveObject(table, VM::OBJ_TABLE, VM::OBJ_TABLE);
  return t ? static_cast<VM::Table*>(t->payload.get()) : nullptr;
}

// Index key of a table object (a live table slot).
u32 IndexKey(const VM::VMObject* table) { return (u32)(table - VM::maObjects) + 1; }

}  // namespace

u32 VM::MakeTableKey(const VarType* key) {
  switch (key->type) {
    case T_NUMBER:
    case T_USERDATA: return key->value;
    case T_STRING: {
      const char* text = GetStringText(ObjectOf(key));
      if (text) return Keystone::Crc32::Compute(text, strlen(text), true);
      break;
    }
    default: break;
  }
  Error("Don't know how to index a table using a type '%s'", TypeName(key->type));
  return 0;
}

VM::VarType* VM::GetTableVar(const VMObject* table, unsigned key) {
  const VMObject* own = LiveObject(table, OBJ_TABLE, OBJ_TABLE);
  return own ? VM_TableFind(own, key) : nullptr;
}

void VM::SetTableVar(VMObject* table, unsigned key, const VarType* value) {
  Table* own = BucketsOf(table);
  if (!own) {
    Error("VM::SetTableVar - Error, not a table\n");
    return;
  }
  VarType v = *value;  // value may live in the very entry being replaced
  VMObject* obj = ObjectOf(&v);
  if ((v.type == T_STRING || v.type == T_TABLE || v.type == T_FUNCTION) && !obj) {
    Error("VM::SetTableVar - Error, storing a dead %s\n", TypeName(v.type));
    v = VarType{T_NIL, 0, 0};
  }
  if (VarType* slot = GetTableVar(table, key)) {
    if (v.type != T_ITERATOR) LockObject(obj);  // lock first: old and new may be one object
    VarType old = *slot;
    *slot = v;
    DecreaseObjectRef(&old);
    return;
  }
  TableEntry* e = static_cast<TableEntry*>(VMPool_Alloc(mpTableEntryPool));
  if (!e) {
    Error("Couldn't allocate memory for table key");
    return;
  }
  if (v.type != T_ITERATOR) LockObject(obj);
  e->key = key;
  e->value = v;
  Ptr32<TableEntry>& head = own->bucket[key % TABLE_BUCKETS];
  e->next = head.get();
  head = e;
  VMIndex_Insert(IndexKey(table), key, e);
}

void VM::SetTableUserdata(VMObject* table, unsigned key, void* p) {
  VarType v;
  SetUserdata(&v, p);
  SetTableVar(table, key, &v);
}

void VM::TableCall(VMObject* table, EntryFn fn, void* user) {
  Table* own = BucketsOf(table);
  if (!own) return;
  for (Ptr32<TableEntry>& head : own->bucket)
    for (TableEntry* e = head.get(); e; e = e->next.get()) fn((int)e->key, &e->value, user);
}

void VM::TableGetNext(int iteratorSlot, int valueSlot) {
  VarType* it = Slot(iteratorSlot);
  VarType* out = Slot(valueSlot);
  VMObject* o = it->type == T_ITERATOR ? ObjectOf(it) : nullptr;
  IteratorState* s = o ? static_cast<IteratorState*>(o->payload.get()) : nullptr;
  Table* t = s ? BucketsOf(s->table.get()) : nullptr;
  if (!t) {
    Error("VM::TableGetNext - Error, not an iterator over a table\n");
    SetNil(it);
    SetNil(out);
    return;
  }
  TableEntry* e = s->current.get();
  if (e) e = e->next.get();
  while (!e && s->nextBucket >= 0 && s->nextBucket < TABLE_BUCKETS) e = t->bucket[s->nextBucket++].get();
  s->current = e;
  if (e) {
    *out = e->value;
    return;
  }
  s->nextBucket = TABLE_BUCKETS;
  SetNil(it);
  SetNil(out);
}
