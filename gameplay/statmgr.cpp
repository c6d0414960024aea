// StatMgr (see statmgr.h).

#include "gameplay/statmgr.h"

#include <cstring>
#include <new>

#include "core/brixhash.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptcall.h"
#include "script/scriptclass.h"

// Keeps named numeric statistics in a hash table keyed by name hash, and queues a script callback
// once every statistic of a group has met its condition. The script natives check their arguments
// and work on the one manager; setting and adding both go through ChangeValue, which stores the
// value, writes the persistence record and then tests the condition. A group must be defined
// before its keys can change. The table's entries point into the groups' own allocations, so a
// group's memory has to outlive its table entries. The record carries the tracking switch, not
// values or fired flags.
VM::VMObject* StatMgr_pClassTable = nullptr;

namespace {

// Slack on both sides of a target, so a float slightly off still counts as equal: for a target of
// 10 the band runs from 9.999 to 10.001.
constexpr f32 kTolerance = 0.001f;

// The layout of one group's allocation.
struct GroupBlock {
  // Must stay the first member: the destructor frees the whole block through its StatGroup
  // pointer, which has to equal the address new[] returned.
  StatGroup group;
  StatGroupDef def;
};

// Keeps unknown operators out of AddGroup's input. Holds answers false for them, so such a
// statistic could never fire and its group never complete.
bool KnownOp(u32 op) {
  static const u32 kOps[] = {Keystone::Crc32("lt").Value(), Keystone::Crc32("lte").Value(),
                             Keystone::Crc32("gt").Value(), Keystone::Crc32("gte").Value(),
                             Keystone::Crc32("eq").Value(), Keystone::Crc32("neq").Value()};
  for (u32 k : kOps)
    if (k == op) return true;
  return false;
}

bool Holds(const StatCondition* c, f32 v) {
  const f32 lo = c->target - kTolerance, hi = c->target + kTolerance;
  const u32 op = c->op;
  if (op == Keystone::Crc32("lt").Value()) return v < hi;
  if (op == Keystone::Crc32("lte").Value()) return v <= hi;
  if (op == Keystone::Crc32("gt").Value()) return v > lo;
  if (op == Keystone::Crc32("gte").Value()) return v >= lo;
  if (op == Keystone::Crc32("eq").Value()) return lo <= v && v <= hi;
  if (op == Keystone::Crc32("neq").Value()) return v < lo || v > hi;
  return false;
}

PersistenceMgr* Store() { return GameState::GetGamePersistence(); }

}  // namespace

// ---- Lifetime -----------------------------------------------------------------------

StatMgr::StatMgr() : mpTable(HashTab_New(2)), mZero{}, mReserved(0), mTracking(1), mpGroups(nullptr) {
  if (mpTable) HashTab_DuplicatesDisable(mpTable);
  // A record that is already there is left alone. The tracking switch is not taken from it here;
  // LoadData does that.
  PersistenceMgr* store = Store();
  if (store && !store->Load(RECORD_KEY))
    if (void* p = store->Save(RECORD_KEY, RECORD_SIZE)) memset(p, 0, RECORD_SIZE);
}

StatMgr::~StatMgr() {
  // The table goes before the groups because its entries point into their blocks.
  HashTab_Delete(mpTable);
  while (StatGroup* g = mpGroups) {
    // The link is read before its block is freed.
    mpGroups = g->next;
    delete[] reinterpret_cast<u8*>(g);
  }
  ScriptClass_Release(&StatMgr_pClassTable);
}

StatMgr& StatMgr::Get() { return StatMgrSingleton::Instance(); }
StatMgr* StatMgr::HostPeek() { return StatMgrSingleton::InstancePtr(); }

void StatMgr::HostShutdown() {
  if (StatMgrSingleton::InstancePtr()) StatMgrSingleton::DestroySingleton();
  // Needed besides the destructor's release because RegisterZephyr can build the class without a
  // manager ever being made.
  ScriptClass_Release(&StatMgr_pClassTable);
}

namespace {

// The natives find their first script argument at index 1. addgroup has no fixed argument count,
// so DAddGroup checks the length itself.
const ScriptClassRow kStatmgrClassRows[] = {
    {"getstatvalue",          nullptr, 2,  StatMgr::DGetStatValue},
    {"setstatvalue",          nullptr, 3,  StatMgr::DSetStatValue},
    {"addstatvalue",          nullptr, 3,  StatMgr::DAddStatValue},
    {"setenablestattracking", nullptr, 2,  StatMgr::DSetEnableStatTracking},
    {"loaddata",              nullptr, 1,  StatMgr::DLoadData},
    {"setrichpresence",       nullptr, 2,  StatMgr::DSetRichPresence},
    {"getrichpresence",       nullptr, 1,  StatMgr::DGetRichPresence},
    {"addgroup",              nullptr, -1, StatMgr::DAddGroup},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kStatmgrClassRowsListed("statmgr", {kStatmgrClassRows});

}  // namespace

void StatMgr::RegisterZephyr() {
  // The class table doubles as the "already registered" mark, so a repeated call does not put a
  // new instance table into the global.
  if (StatMgr_pClassTable || !DScriptMgr::IsCreated()) return;
  // clang-format off
  // clang-format on
  if (VM::VMObject* cls = ScriptClass_Build(&StatMgr_pClassTable, "statmgr", kStatmgrClassRows))
    if (VM::VMObject* t = VM::NewTable(cls)) VM::SetVarTable(RECORD_KEY, t);
}

// ---- Statistics ---------------------------------------------------------------------

StatEntry* StatMgr::Find(u32 key) const {
  return mpTable ? static_cast<StatEntry*>(HashTab_Find(mpTable, key)) : nullptr;
}

bool StatMgr::AddGroup(u32 callback, u32 reset, const u32* keys, const StatCondition* conditions, u32 count) {
  if (!mpTable || count == 0) return false;
  // All keys are checked before anything is allocated. The inner loop is needed because keys of
  // this same list are not in the table yet, so Find cannot see a repeat among them.
  for (u32 i = 0; i < count; i++) {
    if (Find(keys[i])) return false;
    for (u32 j = 0; j < i; j++)
      if (keys[j] == keys[i]) return false;
  }
  // One block holds the GroupBlock, then count entries, then count conditions. Entries come first
  // because their pointers need the stricter alignment. With 8-byte pointers a group of 3 takes 56
  // + 3 * (24 + 16) = 176 bytes.
  const size_t bytes = sizeof(GroupBlock) + count * (sizeof(StatEntry) + sizeof(StatCondition));
  u8* raw = new (std::nothrow) u8[bytes];
  if (!raw) return false;
  memset(raw, 0, bytes);
  GroupBlock* b = reinterpret_cast<GroupBlock*>(raw);
  StatEntry* entries = reinterpret_cast<StatEntry*>(raw + sizeof(GroupBlock));
  StatCondition* conds = reinterpret_cast<StatCondition*>(entries + count);
  b->def.callback = callback;
  b->def.reset = reset;
  b->def.count = count;
  b->group.def = &b->def;
  b->group.entries = entries;
  for (u32 i = 0; i < count; i++) {
    conds[i] = conditions[i];
    entries[i].value = conds[i].resetValue;
    entries[i].group = &b->group;
    entries[i].condition = &conds[i];
    if (!HashTab_Insert(mpTable, keys[i], &entries[i])) {
      // Takes out the keys inserted so far before the block is freed, or the table would keep
      // pointers into freed memory. The group is not chained yet, so the destructor cannot meet it
      // either.
      for (u32 j = 0; j < i; j++) HashTab_Remove(mpTable, keys[j]);
      delete[] raw;
      return false;
    }
  }
  b->group.next = mpGroups;
  mpGroups = &b->group;
  return true;
}

// A fired statistic is not tested again until its group resets, even if its value later leaves the
// condition. Only the call that fires the last open statistic gets past the loop, so the callback
// is queued once per completion.
void StatMgr::PerformTestCondition(int key) {
  StatEntry* e = Find((u32)key);
  if (!e || e->fired || !Holds(e->condition, e->value)) return;
  e->fired = 1;
  StatGroup* g = e->group;
  const StatGroupDef* def = g->def;
  for (u32 i = 0; i < def->count; i++)
    if (!g->entries[i].fired) return;
  g->complete = 1;
  if (def->callback && DScriptMgr::IsCreated()) {
    // The callback's argument points at the definition inside the group's block, which stays
    // allocated until the manager is destroyed.
    HostScriptCall().Userdata(const_cast<StatGroupDef*>(def)).Delayed(def->callback);
  }
  // Done right after queuing, so the delayed callback already finds the reset values. A reset
  // value that meets its own condition does not fire here; it is tested at the next change.
  if (def->reset) {
    g->complete = 0;
    for (u32 i = 0; i < def->count; i++) {
      g->entries[i].fired = 0;
      g->entries[i].value = g->entries[i].condition->resetValue;
    }
  }
}

void StatMgr::ChangeValue(u32 key, f32 value, bool add) {
  StatEntry* e = Find(key);
  if (!e) HostNames_ReportLack("statistic", key);  // Host: no group defines it; said once
  if (!mTracking || !e) return;
  e->value = add ? e->value + value : value;
  SaveData();
  PerformTestCondition((int)key);
}

// ---- Persistence --------------------------------------------------------------------

void StatMgr::SaveData() {
  PersistenceMgr* store = Store();
  u8* p = store ? static_cast<u8*>(store->Save(RECORD_KEY, RECORD_SIZE)) : nullptr;
  if (!p) return;
  memset(p, 0, RECORD_SIZE);
  // Byte 20 is word 5 (5 * 4); LoadData reads the same place.
  WriteBE32(p + 20, mTracking);
}

void StatMgr::LoadData() {
  PersistenceMgr* store = Store();
  if (!store) return;
  // The size test protects the read of bytes 20 to 23. A missing or short record is replaced by a
  // zeroed one, and mTracking then keeps its present value.
  if (const u8* p = static_cast<const u8*>(store->Load(RECORD_KEY)); p && store->SizeOf(RECORD_KEY) >= RECORD_SIZE) {
    mTracking = ReadBE32(p + 20);
  } else if (void* made = store->Save(RECORD_KEY, RECORD_SIZE)) {
    memset(made, 0, RECORD_SIZE);
  }
}

// ---- Script natives -----------------------------------------------------------------

void StatMgr::DGetStatValue(int nArgs, int resultSlot) {
  ScriptArgs a(nArgs, "StatMgr::DGetStatValue");
  const u32 key = a.CheckWord(1);
  if (!a.Ok()) return VM::ReturnNil(resultSlot);
  const StatEntry* e = Get().Find(key);
  if (!e) HostNames_ReportLack("statistic", key);  // Host: no group defines it; said once
  // An unknown key answers 0, not nil; nil is the answer to bad arguments.
  VM::ReturnNumber(resultSlot, e ? e->value : 0.0f);
}

// A value left out is 0.
void StatMgr::DSetStatValue(int nArgs, int resultSlot) {
  ScriptArgs a(nArgs, "StatMgr::DSetStatValue");
  const u32 key = a.CheckWord(1);
  const float value = a.OptNumber(2, 0.0f);
  if (a.Ok()) Get().ChangeValue(key, value, false);
  VM::ReturnNil(resultSlot);
}

void StatMgr::DAddStatValue(int nArgs, int resultSlot) {
  ScriptArgs a(nArgs, "StatMgr::DAddStatValue");
  const u32 key = a.CheckWord(1);
  const float value = a.OptNumber(2, 0.0f);
  if (a.Ok()) Get().ChangeValue(key, value, true);
  VM::ReturnNil(resultSlot);
}

void StatMgr::DSetEnableStatTracking(int nArgs, int resultSlot) {
  ScriptArgs a(nArgs, "StatMgr::DSetEnableStatTracking");
  // Changes the switch in memory only; the record follows with the next SaveData.
  if (a.Need(2)) Get().mTracking = a.OptWord(1, 0);
  VM::ReturnNil(resultSlot);
}

void StatMgr::DLoadData(int, int resultSlot) {
  Get().LoadData();
  VM::ReturnNil(resultSlot);
}

// Rich presence has no host service: both answer nil and do nothing.
void StatMgr::DSetRichPresence(int, int resultSlot) { VM::ReturnNil(resultSlot); }
void StatMgr::DGetRichPresence(int, int resultSlot) { VM::ReturnNil(resultSlot); }

void StatMgr::DAddGroup(int nArgs, int resultSlot) {
  StatMgr& m = Get();
  ScriptArgs a(nArgs, "StatMgr::DAddGroup");
  const int n = nArgs - 3;
  // Three arguments precede the quadruples: the object, the callback and the reset flag. Two
  // statistics make 11 arguments: 11 - 3 = 8, divisible by 4, so count is 2. Seven is the smallest
  // valid call, with one statistic.
  bool ok = nArgs >= 7 && n % 4 == 0 && (VM::IsNil(a.Arg(1)) || VM::IsUserdata(a.Arg(1)));
  const u32 count = ok ? (u32)(n / 4) : 0;
  u32* keys = ok ? new (std::nothrow) u32[count] : nullptr;
  StatCondition* conds = ok ? new (std::nothrow) StatCondition[count] : nullptr;
  // Also stays false after a failed check above, since both pointers are null then.
  ok = keys && conds;
  for (u32 i = 0; ok && i < count; i++) {
    // Statistic i starts at argument 3 + 4 * i; for i = 1 the key, operator, target and reset
    // value are arguments 7 to 10.
    const int k = 3 + 4 * (int)i;
    const VM::VarType *key = a.Arg(k), *op = a.Arg(k + 1), *target = a.Arg(k + 2), *reset = a.Arg(k + 3);
    ok = VM::IsUserdata(key) && VM::IsUserdata(op) && KnownOp(op->value) && VM::IsNumber(target) && VM::IsNumber(reset);
    if (!ok) break;
    keys[i] = key->value;
    conds[i] = StatCondition{0, VM::GetNumber(target), VM::GetNumber(reset), op->value};
  }
  const u32 callback = VM::IsUserdata(a.Arg(1)) ? a.Arg(1)->value : 0;
  ok = ok && m.AddGroup(callback, VM::GetAsBool(a.Arg(2)) ? 1u : 0u, keys, conds, count);
  if (!ok)
    VM::Error(
        "*** StatMgr::DAddGroup - Error, syntax is statmgr:addgroup(callback, reset, key, op, target, "
        "resetvalue, ...) with new keys\n");
  // AddGroup has copied the conditions into its own block, so both arrays are freed on success and
  // failure alike; delete[] accepts null.
  delete[] keys;
  delete[] conds;
  VM::ReturnBool(resultSlot, ok ? 1 : 0);
}
