// VM tables: keys, lookup through the class table, stores and iteration.
//
// A table has 17 fixed buckets (key mod 17) of entries from the entry pool;
// entries are never removed. Lookup searches the class table's chain first
// (one level), then the table's own; a store overwrites the entry found, even
// the class table's. Iteration visits only the table's own entries, buckets 0
// to 16, newest first. Main thread only.

#include "script/vm_local.h"

#include "core/crc32.h"

#include <cstring>

namespace {

VM::Table* BucketsOf(const VM::VMObject* table) {
  VM::VMObject* t = VM::LiveObject(table, VM::OBJ_TABLE, VM::OBJ_TABLE);
  return t ? static_cast<VM::Table*>(t->payload.get()) : nullptr;
}

VM::TableEntry* FindInChain(const VM::Table* t, u32 key) {
  for (VM::TableEntry* e = t->bucket[key % VM::TABLE_BUCKETS].get(); e; e = e->next.get())
    if (e->key == key) return e;
  return nullptr;
}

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
  const Table* own = BucketsOf(table);
  if (!own) return nullptr;
  if (const Table* cls = BucketsOf(table->classTable.get())) {
    if (TableEntry* e = FindInChain(cls, key)) return &e->value;
  }
  TableEntry* e = FindInChain(own, key);
  return e ? &e->value : nullptr;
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
  while (!e && s->nextBucket >= 0 && s->nextBucket < TABLE_BUCKETS)
    e = t->bucket[s->nextBucket++].get();
  s->current = e;
  if (e) {
    *out = e->value;
    return;
  }
  s->nextBucket = TABLE_BUCKETS;
  SetNil(it);
  SetNil(out);
}
