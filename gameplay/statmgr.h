// StatMgr: named statistics for scripts. Each statistic has a value and a
// condition that fires once; a group's script callback runs at the end of
// the frame once every statistic of the group has fired, and a group with
// reset starts again from its reset values. Statistics change only while
// tracking is on; the tracking switch lives in a 24-byte record of the game
// persistence (key 0x44E8862A: words 0-4 zero, word 5 tracking, big-endian).
//
// Definition: statistics, their conditions and groups are defined by script,
// with the native "addgroup" of the class "statmgr":
//   statmgr:addgroup(callback, reset, key, op, target, resetvalue, ...)
// callback is a function name hash ('name', or nil for none); reset is true
// for a group that starts again after completing; then one quadruple per
// statistic: its key ('name'), the operator ('lt', 'lte', 'gt', 'gte', 'eq'
// or 'neq'), the target and the reset value (numbers). Every statistic starts
// at its reset value. A key already defined or a malformed list refuses the
// whole group (reported; the answer is false).
//
// The manager is a Keystone singleton of longevity 13, made by the first
// native call (except the two rich-presence ones) and destroyed at exit.
// Main thread only.
#pragma once

#include "core/singleton.h"
#include "host/types.h"
#include "script/vm.h"

struct HashTab;

struct StatGroup;

struct StatCondition {
  u32 unused;
  f32 target;
  f32 resetValue;
  u32 op;  // name hash of "lt", "lte", "gt", "gte", "eq" or "neq"
};

struct StatGroupDef {
  u32 unused0;
  u32 callback;  // script function name hash; 0: none
  u32 unused2;
  u32 reset;  // not 0: the group starts again after completing
  u32 count;  // statistics in the group
};

struct StatEntry {
  f32 value;
  u32 fired;
  StatGroup* group;
  StatCondition* condition;
};

// Host: one allocation per group holds the group, its definition, its
// entries and their conditions; groups are chained for the destructor.
struct StatGroup {
  u32 complete;
  StatGroupDef* def;
  StatEntry* entries;
  StatGroup* next;
};

class StatMgr {
 public:
  static constexpr u32 RECORD_KEY = 0x44E8862A;  // Keystone::Crc32("statmgr"), also the global
  static constexpr u32 RECORD_SIZE = 24;
  static constexpr u32 LONGEVITY = 13;

  // Creates the persistence record zeroed when there is none.
  StatMgr();
  // Deletes the table and the groups, unlocks the class table.
  ~StatMgr();
  StatMgr(const StatMgr&) = delete;
  StatMgr& operator=(const StatMgr&) = delete;

  // Builds the class "statmgr" once and stores an instance table of it in
  // the global 0x44E8862A. Nothing without the script manager.
  static void RegisterZephyr();
  // The manager, made on first use.
  static StatMgr& Get();
  // Host: the manager when made, else null (tests).
  static StatMgr* HostPeek();
  // Host: destroys the manager and releases the class table (tests; the
  // exit-time tracker then finds nothing).
  static void HostShutdown();

  // Tests the condition of key's statistic (nothing for an unknown key).
  void PerformTestCondition(int key);
  // Writes the persistence record (word 5 = tracking).
  void SaveData();
  // Tracking from the record; a zeroed record is made when there is none.
  void LoadData();
  // Null for a key that names no statistic.
  StatEntry* Find(u32 key) const;
  // Defines a group (see the banner); false, with nothing kept, on a
  // duplicate key or when memory runs out.
  bool AddGroup(u32 callback, u32 reset, const u32* keys, const StatCondition* conditions, u32 count);

  static void DGetStatValue(int nArgs, int resultSlot);
  static void DSetStatValue(int nArgs, int resultSlot);
  static void DAddStatValue(int nArgs, int resultSlot);
  static void DSetEnableStatTracking(int nArgs, int resultSlot);
  static void DLoadData(int nArgs, int resultSlot);
  static void DSetRichPresence(int nArgs, int resultSlot);
  static void DGetRichPresence(int nArgs, int resultSlot);
  // Host: the script definition of a group ("addgroup").
  static void DAddGroup(int nArgs, int resultSlot);

  HashTab* mpTable;  // key -> StatEntry*
  u32 mZero[6];
  u32 mReserved;
  u32 mTracking;  // 1 at creation

 private:
  void ChangeValue(u32 key, f32 value, bool add);
  StatGroup* mpGroups;  // Host: every group, newest first
};

typedef Keystone::Singleton<StatMgr, StatMgr::LONGEVITY> StatMgrSingleton;

extern VM::VMObject* StatMgr_pClassTable;
