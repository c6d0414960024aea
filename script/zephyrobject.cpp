// ZephyrObject: script tables of engine objects and the type-test natives
// (see zephyrobject.h). Main thread only.
#include "script/zephyrobject.h"

#include <cstdlib>
#include <cstring>

#include "core/brixheap.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/objectref.h"
#include "script/scriptargs.h"

// The live objects, by address: an open-addressing set in host memory, kept
// for the whole run. It is the host's own bookkeeping, so it stays out of the
// console heaps: their room and block counts are the game's alone. A this-userdata is only followed when it
// names a live object, so a script that writes THIS_KEY itself, or keeps a
// table whose object is gone, never reaches freed or forged memory.
namespace {

constexpr u32 kEmpty = 0, kGone = 1;  // no object lives at address 0 or 1
u32* gSlots = nullptr;
u32 gCapacity = 0;  // a power of two, or 0
u32 gUsed = 0;      // live and gone slots

u32 Addr(const ZephyrObject* o) { return Ptr32_Encode(o); }
u32 Home(u32 a) { return (a >> 3) * 0x9E3779B1u; }

// False (nothing changed) when the bigger table cannot be had.
// Makes room: gone slots are dropped, and the set doubles only when its live
// objects fill half of it, so objects made and destroyed again and again
// (pooled persons, level after level) never grow it.
bool Grow() {
  u32 live = 0;
  for (u32 i = 0; i < gCapacity; i++) live += gSlots[i] != kEmpty && gSlots[i] != kGone;
  u32 capacity = !gCapacity ? 256 : ((live + 1) * 2 > gCapacity ? gCapacity * 2 : gCapacity);
  u32* slots = Mem_HostFailNow() ? nullptr : static_cast<u32*>(calloc(capacity, 4));
  if (!slots) return false;
  u32 used = 0;
  for (u32 i = 0; i < gCapacity; i++) {
    u32 a = gSlots[i];
    if (a == kEmpty || a == kGone) continue;
    u32 j = Home(a) & (capacity - 1);
    while (slots[j] != kEmpty) j = (j + 1) & (capacity - 1);
    slots[j] = a;
    used++;
  }
  free(gSlots);
  gSlots = slots;
  gCapacity = capacity;
  gUsed = used;
  return true;
}

// The slot holding a, or the empty slot that ends its probe run.
u32* Find(u32 a) {
  if (!gCapacity) return nullptr;
  u32 j = Home(a) & (gCapacity - 1);
  while (gSlots[j] != kEmpty && gSlots[j] != a) j = (j + 1) & (gCapacity - 1);
  return &gSlots[j];
}

// Without memory for the set the object stays unregistered: scripts then
// find no object behind its table, which is safe, and it is reported.
void Register(const ZephyrObject* o) {
  if ((gUsed + 1) * 4 >= gCapacity * 3 && !Grow() && gUsed + 1 >= gCapacity) {
    OSReport("ZephyrObject - Error NO MEMORY: object %p is not reachable from scripts\n", (const void*)o);
    return;
  }
  u32* slot = Find(Addr(o));
  if (*slot == kEmpty) gUsed++;
  *slot = Addr(o);
}

void Unregister(const ZephyrObject* o) {
  u32* slot = Find(Addr(o));
  if (slot && *slot == Addr(o)) *slot = kGone;
}

bool IsLive(u32 a) {
  if (a == kEmpty || a == kGone) return false;
  u32* slot = Find(a);
  return slot && *slot == a;
}

}  // namespace

ZephyrObject::ZephyrObject() : mnHostHandle(ObjectRef_Register(this)), mnHostIdentity(mnHostHandle) {
  Register(this);
}

ZephyrObject::~ZephyrObject() {
  HostRetireHandle();
  ClrZephyrTable();
  Unregister(this);
}

void ZephyrObject::HostRetireHandle() {
  ObjectRef_Unregister(mnHostHandle);
  mnHostHandle = 0;
}

void ZephyrObject::InitZephyrFields(VM::VMObject* table) { VM::SetTableUserdata(table, THIS_KEY, this); }

bool ZephyrObject::IsZephyrType(int typeCrc) { return typeCrc == DEFAULT_TYPE; }

VM::VMObject* ZephyrObject::GetZephyrClass() { return nullptr; }

// A table made by a VM since destroyed is not the object's any more (a
// pooled person outlives the script manager): a new one is made.
VM::VMObject* ZephyrObject::GetZephyrTable() {
  if (VM::VMObject* table = mpZephyrTable.Get()) return table;
  mpZephyrTable.Reset();
  if (!VM::IsCreated()) return nullptr;
  VM::VMObject* table = VM::NewTable(GetZephyrClass());
  if (!table) return nullptr;
  mpZephyrTable.Set(table);
  if (!mpZephyrTable) return nullptr;
  InitZephyrFields(table);
  return table;
}

void ZephyrObject::ClrZephyrTable() {
  if (VM::VMObject* table = mpZephyrTable.Get())
    VM::SetTableUserdata(table, THIS_KEY, nullptr);  // scripts that keep the table find no object
  mpZephyrTable.Reset();
}

void ZephyrObject::ZephyrActivate() {
  if (VM::VMObject* table = GetZephyrTable()) VM::SetTableUserdata(table, THIS_KEY, this);
}

void ZephyrObject::ZephyrDeactivate() {
  if (VM::VMObject* table = GetZephyrTable()) VM::SetTableUserdata(table, THIS_KEY, nullptr);
}

bool ZephyrObject::IsCreated(const VM::VarType* v) { return GetThis(v, DEFAULT_TYPE) != nullptr; }

// Through the argument reader, with the running call's count: a method
// called without its object (p.kill() for p:kill()) finds none, whatever an
// earlier call left in slot 0.
void* ZephyrObject::GetThis(int typeCrc) {
  int n = VM::HostNativeArgCount();
  return GetThis(ScriptArgs(n < 0 ? 1 : n, "ZephyrObject::GetThis").Arg(0), typeCrc);
}

void* ZephyrObject::GetThis(const VM::VarType* v, int typeCrc) {
  VM::VMObject* table = v ? VM::GetTable(v) : nullptr;
  const VM::VarType* self = table ? VM::GetTableVar(table, THIS_KEY) : nullptr;
  if (!self || !VM::IsUserdata(self) || !IsLive(self->value)) return nullptr;
  ZephyrObject* object = static_cast<ZephyrObject*>(VM::GetUserdata(self));
  // A method of one class called on another class's table finds nothing;
  // type 0 asks for any live object.
  return typeCrc == 0 || object->IsZephyrType(typeCrc) ? object : nullptr;
}

void ZephyrObject::DIsCreated(int nArgs, int resultSlot) {
  VM::ReturnBool(resultSlot, IsCreated(ScriptArgs(nArgs, "ZephyrObject::DIsCreated").Arg(0)) ? 1 : 0);
}

void ZephyrObject::DIsTable(int nArgs, int resultSlot) {
  VM::ReturnBool(resultSlot, VM::IsTable(ScriptArgs(nArgs, "ZephyrObject::DIsTable").Arg(0)) ? 1 : 0);
}

void ZephyrObject::DIsUserdata(int nArgs, int resultSlot) {
  VM::ReturnBool(resultSlot, VM::IsUserdata(ScriptArgs(nArgs, "ZephyrObject::DIsUserdata").Arg(0)) ? 1 : 0);
}

void ZephyrObject::DPauseScriptTimer(int nArgs, int) {
  DScriptMgr::Pause((int)ScriptArgs(nArgs, "ZephyrObject::DPauseScriptTimer").Arg(0)->value);
}
