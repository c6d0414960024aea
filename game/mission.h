// Mission: one playable mission, a script object of class "mission" built
// from the "mission" desc record of its id. The id is also the load group of
// all its files and descs. The mission manager creates, loads, pre-starts
// and starts it and calls Update once a frame; the mission runs the mission
// script's functions, keeps its checkpoint and restart marker, and loads and
// releases animation and data files for the script. Main thread only.
//
// States: 0 created, 1 loading, 3 preloading, 4 loaded, 7 pre-start,
// 5 starting, 6 running, 8 special scene.
#pragma once

#include "game/missiondesc.h"
#include "host/types.h"
#include "script/scriptfunctionref.h"
#include "script/zephyrobject.h"

struct Database;

class Mission : public ZephyrObject {
 public:
  static constexpr u32 TYPE = MISSION_DESC_TYPE;  // Keystone::Crc32("mission")
  static constexpr u32 RECORD_KEY = MISSION_DESC_TYPE;
  static constexpr u32 RECORD_SIZE = 1032;  // checkpoint, restart marker, table image
  static constexpr int TABLE_IMAGE_SIZE = 1024;
  // Mission record of the ids "aicreatetable" passes over: u32 count, then ids.
  static constexpr u32 EXCLUDED_IDS_KEY = 0x9E9C46B7;
  static constexpr int MAX_ANIM_RECORDS = 10;
  static constexpr int MAX_DATA_RECORDS = 4;
  static constexpr int STATUS_REFUSED = 4;       // the status a refused load reports
  static constexpr u32 SUBTABLE_A = 0xD4E89D2D;  // further tables of created objects
  static constexpr u32 SUBTABLE_B = 0x1FCE69FA;
  // The "streamanimfile" is the stream file of this type and priority.
  static constexpr u32 STREAM_ANIM_TYPE = 7;
  static constexpr int STREAM_ANIM_PRIORITY = 200;

  enum State : u32 {
    CREATED = 0,
    LOADING = 1,
    PRELOADING = 3,
    LOADED = 4,
    STARTING = 5,
    RUNNING = 6,
    PRESTART = 7,
    SPECIAL_SCENE = 8,
  };

  struct AnimRecord {
    u32 group;                       // name hash of the file
    HostScriptFunctionRef callback;  // locked while held
    s32 status;
    char name[64];
  };
  struct DataRecord {
    u32 group;
    s32 lockCount;
    s32 status;
    HostScriptFunctionRef callback;  // locked while held
  };

  // The desc of id must be loaded (the manager checks).
  explicit Mission(u32 id);
  ~Mission() override;

  void Update(float dt);
  void Finish();

  u32 GetName() const { return mId; }
  u32 GetPlayerDesc() const { return mpDesc ? mpDesc->playerDesc : 0; }
  const MissionDesc* GetDesc() const { return mpDesc; }
  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  void InitZephyrFields(VM::VMObject* table) override;

  void ClrAiTable(u32 key);
  // Adds the "lockobject" list to the city's permanent objects.
  void AddLockObjects();

  // The component containers' file-lock function: the current mission's
  // data record of group gains (lock non-zero) or loses one lock; a group
  // without a record is ignored.
  static void LockDataFile(unsigned group, int lock);
  // Database completion callbacks (user: the group); without a current
  // mission the file is flushed at once.
  static void AnimLoadFileCB(Database* db, void* data, u32 size, void* user, int status);
  static void DataLoadFileCB(Database* db, void* data, u32 size, void* user, int status);

  // Queues an animation file for the script (once while an earlier record
  // of it waits; it is queued again for this one when the first arrives);
  // false (the callback called at once with status 4) when the 10 records
  // are in use.
  bool LoadAnim(const char* name, VM::VMObject* callback);
  // Loads a data file: a group with a record gains a lock and the callback
  // is called at the end of the frame with status 2; otherwise a new record;
  // false (callback called with status 4) when 4 records are in use.
  bool LoadData(const char* name, VM::VMObject* callback);
  // Whether the mission record of excluded ids holds id (a count larger
  // than the record is cut to what it holds).
  static bool IsExcluded(u32 id);
  // Drops one lock of the group's data record.
  void UnloadData(u32 group) { LockDataFile(group, 0); }

  void SetRailCamZone(u32 zone) { mRailCamZone = zone; }
  void SetRailCamZonePlayer1(u32 zone) { mRailCamZonePlayer1 = zone; }
  void RestoreRailCamZone() { mRailCamZone = mRailCamZonePlayer1; }

  // The current checkpoint's entry, clamped to the desc's list (reported
  // when out of range); null when the desc has no checkpoints.
  const MissionCheckpoint* CurrentCheckpoint();
  // marker, car, airplane, spline of the current checkpoint; the marker is
  // the restart marker when no checkpoint was set since the start and it is
  // non-zero. spline and marker are written only when spline is given.
  void GetCheckpointMarker(int* marker, int* car, int* airplane, int* spline);
  // Writes the mission record (checkpoint, restart marker, "save" image).
  void WriteRecord();
  // Calls a desc function hash with nArgs arguments at the safe stack
  // index; the result read as a boolean (a missing function: true).
  bool CallDesc(u32 fn, int nArgs, const VM::VarType* args);
  // Host: false, with one line naming it, for a function of the record that
  // no script defines.
  bool HostHasDescFunction(u32 fn) const;

  static VM::VMObject* pClassTable;  // "mission"

  u32 mId;
  const MissionDesc* mpDesc;
  s32 mCheckpoint = 0;
  u32 mRestartMarker = 0;
  u32 mNextMission = 0;
  u32 mState = CREATED;
  u32 mRailCamZone = 0, mRailCamZonePlayer1 = 0;
  u32 mCheckpointAutosave = 0;
  u8 mLoadingLocked = 0, mLoadingReleased = 0, mCheckpointSet = 0, mFinished = 0, mFailed = 0;
  u8 mRestart = 0, mUnloading = 0, mCheckpointChanged = 0;
  s8 mPendingAnimCB = 0, mPendingDataCB = 0, mAnimCount = 0;
  s32 mDataCount = 0;
  f32 mFrameTime = 0;
  AnimRecord maAnim[MAX_ANIM_RECORDS] = {};
  DataRecord maData[MAX_DATA_RECORDS] = {};
  HostScriptFunctionRef mpDataUnloadCB;
  f32 mSpecialSceneTime = 0;
  bool mBankLoaded = false;

 private:
  void CallStatus(VM::VMObject* fn, int status);
  // The first animation record of group still waiting for its file, or null.
  AnimRecord* FindWaitingAnim(u32 group);
  void ForEachCreated(u32 subTable, const char* method);
};
