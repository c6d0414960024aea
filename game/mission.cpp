// Mission: see mission.h.

#include "game/mission.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "ai/aispatialmgr.h"
#include "character/personsimmgr.h"
#include "components/componentcontainer.h"
#include "components/descmgr.h"
#include "core/byteorder.h"
#include "core/citymgr.h"
#include "core/crc32.h"
#include "core/hostfields.h"
#include "core/db.h"
#include "core/hostnames.h"
#include "core/iopstreamer.h"
#include "core/streammgr.h"
#include "game/gamestate.h"
#include "game/missionmgr.h"
#include "game/persistencemgr.h"
#include "gfx/skelanimcache.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "script/scriptclass.h"
#include "sound/soundmgr.h"

// Carries one mission from the loading of its files to its cleanup. Update drives it: LOADING
// waits for the loaders, restores the saved checkpoint and calls the preload function, PRELOADING
// ends in LOADED, PRESTART polls the script until it is ready, STARTING queues the startup
// function, and RUNNING calls the update functions. The moves out of CREATED and LOADED are not
// made by Update. Database callbacks just store a status in a file record and raise a pending
// count; Update passes the status on to the script later. Finish ends a run and returns to LOADED,
// while the destructor releases the files, scripts, sound bank and descs.
VM::VMObject* Mission::pClassTable = nullptr;

namespace {

const u32 kTimers = Keystone::Crc32("timers");
const u32 kAi = Keystone::Crc32("ai");
const u32 kComponents = Keystone::Crc32("components");

Mission* Current() { return MissionMgr::mpMgr ? MissionMgr::mpMgr->GetMission() : nullptr; }

Keystone::Sound::SoundMgr* Sound() { return Keystone::Sound::SoundMgr::Get(); }

}  // namespace

Mission::Mission(u32 id) : mId(id), mpDesc(static_cast<const MissionDesc*>(DescMgr::HostProbeFindID((int)id, (int)TYPE))) {
  if (mpDesc && mpDesc->fevFile && Sound()) {
    Sound()->LoadBank((int)mpDesc->fevFile);
    // The destructor unloads the bank by this flag, so a mission built without a sound manager
    // does not unload a bank it never loaded. The flag also implies a non-null mpDesc there.
    mBankLoaded = true;
  }
}

// The order matters: the unload function runs first, while the scripts and the desc it comes from
// are still present, and everything that reads mpDesc comes before the final flush of the
// mission's group.
Mission::~Mission() {
  if (mpDesc) CallDesc(mpDesc->unload, 0, nullptr);
  mUnloading = 0;
  if (mpDesc) {
    if (CityMgrPub* city = CityMgrPub_GetCityMgr(); city && mpDesc->lockObjectCount > 0)
      city->RemovePermanentObjects((u32)mpDesc->lockObjectCount, mpDesc->lockObjects);
  }
  DB_Flush((int)mId);
  if (mpDesc && mpDesc->streamAnimFile[0]) StreamMgr::RemoveStreamFile(STREAM_ANIM_TYPE, STREAM_ANIM_PRIORITY);
  // The callbacks go before the mission's scripts are unloaded.
  for (int i = 0; i < mDataCount; i++) {
    DB_Flush((int)maData[i].group);
    maData[i].callback.Reset();
  }
  for (int i = 0; i < mAnimCount; i++) maAnim[i].callback.Reset();
  mpDataUnloadCB.Reset();
  if (mpDesc && DScriptMgr::IsCreated()) {
    for (int i = 0; i < mpDesc->fileCount && i < MISSION_MAX_FILES; i++)
      DScriptMgr::UnloadScript(mpDesc->files[i].name, 0);
  }
  if (mBankLoaded && Sound()) Sound()->UnloadBank((int)mpDesc->fevFile);
  // Last: the mission's own desc may be in its group.
  DescMgr::Flush((int)mId);
  mpDesc = nullptr;
}

// The destructor takes the same count and list out again, so the desc must not change in between.
void Mission::AddLockObjects() {
  if (CityMgrPub* city = CityMgrPub_GetCityMgr(); city && mpDesc && mpDesc->lockObjectCount > 0)
    city->AddPermanentObjects((u32)mpDesc->lockObjectCount, mpDesc->lockObjects);
}

bool Mission::IsZephyrType(int typeCrc) { return (u32)typeCrc == TYPE || ZephyrObject::IsZephyrType(typeCrc); }

VM::VMObject* Mission::GetZephyrClass() { return pClassTable; }

void Mission::InitZephyrFields(VM::VMObject* table) { ZephyrObject::InitZephyrFields(table); }

bool Mission::HostHasDescFunction(u32 fn) const {
  if (DScriptMgr::HostHasFunction(fn)) return true;
  char record[96], giver[112];
  snprintf(giver, sizeof giver, "the record %s", HostNames_Record("mission", mId, record, sizeof record));
  HostNames_ReportLack("script function", fn, giver);
  return false;
}

// Answers true for a zero hash and when there is no script manager, so a record that leaves a
// function out does not hold the mission up.
bool Mission::CallDesc(u32 fn, int nArgs, const VM::VarType* args) {
  if (!fn || !DScriptMgr::IsCreated()) return true;
  // The answer is ignored here: the point is the report of a missing function, and the call below
  // is made either way.
  HostHasDescFunction(fn);
  HostScriptCall c;
  for (int i = 0; i < nArgs; i++) c.Value(args[i]);
  const VM::VarType result = c.CallResult(fn);
  return VM::GetAsBool(&result) != 0;
}

void Mission::CallStatus(VM::VMObject* fn, int status) {
  if (!fn) return;
  HostScriptCall().Number((float)status).Call(fn);
}

// Writes nil under key in the "ai" table of the mission's script object; without that table
// nothing happens.
void Mission::ClrAiTable(u32 key) {
  VM::VMObject* t = GetZephyrTable();
  VM::VarType* ai = t ? VM::GetTableVar(t, kAi) : nullptr;
  if (!ai || !VM::IsTable(ai)) return;
  VM::VarType nil{VM::T_NIL, 0, 0};
  VM::SetTableVar(VM::GetTable(ai), key, &nil);
}

const MissionCheckpoint* Mission::CurrentCheckpoint() {
  if (!mpDesc || mpDesc->checkpointCount <= 0) return nullptr;
  // The count comes from the record, so it is cut to the largest list a desc can hold before it is
  // used as a bound.
  int count = mpDesc->checkpointCount < MISSION_MAX_CHECKPOINTS ? mpDesc->checkpointCount : MISSION_MAX_CHECKPOINTS;
  if (mCheckpoint < 0 || mCheckpoint >= count) {
    OSReport("Mission %08x: checkpoint %d is outside the mission's %d checkpoints, using %d\n", mId, mCheckpoint, count,
             mCheckpoint < 0 ? 0 : count - 1);
    // Stored back, so the next call is in range and does not report again. With 5 checkpoints, 7
    // becomes 4 and -2 becomes 0.
    mCheckpoint = mCheckpoint < 0 ? 0 : count - 1;
  }
  return &mpDesc->checkpoints[mCheckpoint];
}

void Mission::GetCheckpointMarker(int* marker, int* car, int* airplane, int* spline) {
  const MissionCheckpoint* c = CurrentCheckpoint();
  if (car) *car = c ? (int)c->carMarker : 0;
  if (airplane) *airplane = c ? (int)c->airplaneMarker : 0;
  // A caller that wants the marker has to pass spline too, since this return comes before the
  // marker is written.
  if (!spline) return;
  *spline = c ? (int)c->spline : 0;
  // The restart marker wins until a script sets a checkpoint: with mRestartMarker 0x10 and
  // mCheckpointChanged 0 the answer is 0x10, and after setcheckpoint it is the checkpoint's own
  // marker.
  if (marker) *marker = (!mCheckpointChanged && mRestartMarker) ? (int)mRestartMarker : (c ? (int)c->marker : 0);
  // Host: a checkpoint that leaves its marker out places no hero.
  if (marker && !*marker && c) HostFields_ReportLeftOut(HostNeeded::CHECKPOINT_MARKER, GetName());
}

// Layout, big-endian: checkpoint at 0, restart marker at 4, image of the script's "save" table
// from 8, so 8 + 1024 = 1032 bytes. Update reads the first two words back in LOADING.
void Mission::WriteRecord() {
  PersistenceMgr* p = GameState::GetMissionPersistence();
  u8* r = p ? static_cast<u8*>(p->Save(RECORD_KEY, RECORD_SIZE)) : nullptr;
  if (!r) return;
  WriteBE32(r, (u32)mCheckpoint);
  WriteBE32(r + 4, mRestartMarker);
  // Cleared first, so that a mission without a "save" table does not keep the image of an earlier
  // write.
  memset(r + 8, 0, TABLE_IMAGE_SIZE);
  VM::VMObject* t = GetZephyrTable();
  VM::VarType* save = t ? VM::GetTableVar(t, Keystone::Crc32("save")) : nullptr;
  if (save && VM::IsTable(save))
    DScriptMgr::SaveTable(VM::GetTable(save), reinterpret_cast<char*>(r + 8), TABLE_IMAGE_SIZE);
}

bool Mission::IsExcluded(u32 id) {
  PersistenceMgr* p = GameState::GetMissionPersistence();
  const u8* block = p ? static_cast<const u8*>(p->Load(EXCLUDED_IDS_KEY)) : nullptr;
  u32 size = block ? p->SizeOf(EXCLUDED_IDS_KEY) : 0;
  if (size < 4) return false;
  u32 count = ReadBE32(block);
  // A 12-byte block has room for (12 - 4) / 4 = 2 ids, so a stored count of 50 is read as 2. The
  // size test above keeps the subtraction from wrapping.
  if (count > (size - 4) / 4) count = (size - 4) / 4;  // the count comes from a save file
  for (u32 i = 0; i < count; i++)
    if (ReadBE32(block + 4 + 4 * i) == id) return true;
  return false;
}

// ---- Loads for the script ---------------------------------------------------------

bool Mission::LoadAnim(const char* name, VM::VMObject* callback) {
  if (mAnimCount >= MAX_ANIM_RECORDS) {
    OSReport("Mission %08x: no free animation record for '%s'\n", mId, name);
    CallStatus(callback, STATUS_REFUSED);
    return false;
  }
  u32 group = Keystone::Crc32(name).Value();
  // A file already on its way is queued again when it arrives (AnimLoadFileCB).
  bool waiting = FindWaitingAnim(group) != nullptr;
  // The search for a waiting record must come before this. The new record has status 0 and the
  // same group, so it would find itself and the file would never be queued.
  AnimRecord& r = maAnim[mAnimCount++];
  r = AnimRecord{};
  r.group = group;
  snprintf(r.name, sizeof r.name, "%s", name);
  r.callback.Set(callback);
  if (!waiting) DB_QFile((int)r.group, r.name, AnimLoadFileCB, reinterpret_cast<void*>((uintptr_t)r.group));
  return true;
}

// Status 0 means the file has not arrived yet; AnimLoadFileCB stores the database's status on
// arrival.
Mission::AnimRecord* Mission::FindWaitingAnim(u32 group) {
  for (int i = 0; i < mAnimCount; i++)
    if (maAnim[i].group == group && maAnim[i].status == 0) return &maAnim[i];
  return nullptr;
}

bool Mission::LoadData(const char* name, VM::VMObject* callback) {
  u32 group = Keystone::Crc32(name).Value();
  for (int i = 0; i < mDataCount; i++) {
    if (maData[i].group != group) continue;
    // Already loaded (or on its way): one more lock, and this caller hears
    // "already loaded" at the end of the frame.
    maData[i].lockCount++;
    if (callback && DScriptMgr::IsCreated()) {
      HostScriptCall().Number((float)DB_STATUS_ALREADY).Delayed(callback);
    }
    return true;
  }
  // Tested after the search, so a file that already has a record can still gain locks when all 4
  // records are taken.
  if (mDataCount >= MAX_DATA_RECORDS) {
    OSReport("Mission %08x: no free data record for '%s'\n", mId, name);
    CallStatus(callback, STATUS_REFUSED);
    return false;
  }
  DataRecord& r = maData[mDataCount++];
  r = DataRecord{group, 1, 0, HostScriptFunctionRef(callback)};
  // The user value is the group and not the record's address, because Update moves records within
  // the array when it drops one.
  DB_QFile((int)group, name, DataLoadFileCB, reinterpret_cast<void*>((uintptr_t)group));
  return true;
}

// One arrival completes one record. If the same file was asked for twice, the first arrival marks
// the first record and queues the file again, and the second arrival marks the other, so both
// callbacks get a status of their own.
void Mission::AnimLoadFileCB(Database*, void*, u32, void* user, int status) {
  u32 group = (u32)(uintptr_t)user;
  Mission* m = Current();
  if (!m) {
    DB_Flush((int)group);
    return;
  }
  AnimRecord* r = m->FindWaitingAnim(group);
  if (!r) return;
  r->status = status;
  m->mPendingAnimCB++;
  if (AnimRecord* next = m->FindWaitingAnim(group)) DB_QFile((int)group, next->name, AnimLoadFileCB, user);
}

// LoadData keeps at most one record for a group, so the first match is the right one. If the
// record has been dropped meanwhile, nothing is counted.
void Mission::DataLoadFileCB(Database*, void*, u32, void* user, int status) {
  u32 group = (u32)(uintptr_t)user;
  Mission* m = Current();
  if (!m) {
    DB_Flush((int)group);
    return;
  }
  for (int i = 0; i < m->mDataCount; i++) {
    if (m->maData[i].group == group) {
      m->maData[i].status = status;
      m->mPendingDataCB++;
      return;
    }
  }
}

void Mission::LockDataFile(unsigned group, int lock) {
  Mission* m = Current();
  if (!m) return;
  for (int i = 0; i < m->mDataCount; i++) {
    if (m->maData[i].group != group) continue;
    // Just the count changes here. The file is flushed by the next Update that finds the count at
    // zero or below.
    m->maData[i].lockCount += lock ? 1 : -1;
    return;
  }
}

// ---- Frame -----------------------------------------------------------------------

void Mission::Update(float dt) {
  if (mPendingAnimCB > 0 && !DB_Pending()) {
    SkelAnimCache::CollectAnim();
    // One count is used per pass, yet the loop delivers all finished records, so after two
    // arrivals the second pass may find nothing left to do.
    mPendingAnimCB--;
    for (int i = 0; i < mAnimCount;) {
      if (!maAnim[i].status) {
        i++;
        continue;
      }
      AnimRecord r = std::move(maAnim[i]);  // its callback is released once called
      // The last record fills the gap before the script is called, so the callback may call
      // LoadAnim and append safely to a consistent array. The index stays put to examine the
      // record moved in: with 3 records and the first finished, record 2 moves to 0 and the count
      // becomes 2.
      maAnim[i] = std::move(maAnim[--mAnimCount]);
      CallStatus(r.callback.Get(), r.status);
    }
  }
  if (mPendingDataCB > 0) {
    // The database is asked again before each record: if a callback queues a new load, the
    // remaining statuses wait for a later frame.
    for (int i = 0; i < mDataCount && !DB_Pending(); i++) {
      if (!maData[i].status) continue;
      mPendingDataCB--;
      int status = maData[i].status;
      // Cleared before the call, so the status is delivered once. The record itself stays until
      // its locks are gone.
      maData[i].status = 0;
      CallStatus(maData[i].callback.Get(), status);
    }
  }
  for (int i = 0; i < mDataCount;) {
    if (maData[i].lockCount > 0) {
      i++;
      continue;
    }
    DataRecord r = std::move(maData[i]);  // its callback is released after the unload call
    maData[i] = std::move(maData[--mDataCount]);
    DB_Flush((int)r.group);
    if (mpDataUnloadCB) {
      HostScriptCall().Word(r.group).Call(mpDataUnloadCB.Get());
    }
  }
  // Set after the load callbacks, so getdelta still gives them the previous frame's time, while
  // the functions called below see the current one.
  mFrameTime = dt;

  switch (mState) {
    case LOADING: {
      CityMgrPub* city = CityMgrPub_GetCityMgr();
      if (DB_Pending() || (city && !city->isIdle()) || !streamIsIdle()) break;
      SkelAnimCache::CollectAnim();
      PersistenceMgr* p = GameState::GetMissionPersistence();
      const u8* r = p ? static_cast<const u8*>(p->Load(RECORD_KEY)) : nullptr;
      if (r) r = static_cast<const u8*>(p->Save(RECORD_KEY, RECORD_SIZE));  // a short record grows
      // Without a saved record the mission begins at checkpoint 0 with no restart marker.
      mCheckpoint = r ? (s32)ReadBE32(r) : 0;
      mRestartMarker = r ? ReadBE32(r + 4) : 0;
      if (mpDesc) CallDesc(mpDesc->preload, 0, nullptr);
      // Leaving LOADING at once makes the preload function run a single time; PRELOADING then
      // waits for what it asked for.
      mState = PRELOADING;
      break;
    }
    case PRELOADING: {
      CityMgrPub* city = CityMgrPub_GetCityMgr();
      if (PersonSimMgr::IsPreloadingDone() && !DB_Pending() && (!city || city->isIdle())) mState = LOADED;
      break;
    }
    case PRESTART:
      if (mpDesc && Sound()) Sound()->SetBasePath(mpDesc->cityPath);
      if (!mpDesc || !mpDesc->preStartupDone) {
        mState = STARTING;
      } else if (DScriptMgr::IsCreated() && !HostHasDescFunction(mpDesc->preStartupDone)) {
        mState = STARTING;  // a missing function counts as true
      } else if (CallDesc(mpDesc->preStartupDone, 0, nullptr)) {
        // Otherwise the state stays PRESTART and the function is asked again next frame.
        mState = STARTING;
      }
      break;
    case STARTING:
      if (mpDesc && mpDesc->startup && DScriptMgr::IsCreated() && GetZephyrTable() &&
          HostHasDescFunction(mpDesc->startup)) {
        // A delayed call, so startup does not run inside this switch; the state is already RUNNING
        // when it does.
        HostScriptCall().Table(GetZephyrTable()).Delayed(mpDesc->startup);
      }
      mState = RUNNING;
      break;
    case RUNNING:
      if (mpDesc && GetZephyrTable()) {
        VM::VarType a[2];
        VM::SetTable(&a[0], GetZephyrTable());
        VM::SetNumber(&a[1], dt);
        CallDesc(mpDesc->update, 2, a);
        // The camera function gets one argument, the rail camera zone as a raw word, in the slot
        // the finished update call no longer needs.
        VM::Put(&a[0], VM::T_USERDATA, mRailCamZone);
        CallDesc(mpDesc->camUpdate, 1, a);
      }
      break;
    default: break;
  }
}

// Calls method on the entries of a sub-table, passing the entry itself. Entries that are not
// tables or lack the method are passed over, and so are those not yet created, except under
// "components", where that test is left out.
void Mission::ForEachCreated(u32 subTable, const char* method) {
  VM::VMObject* t = GetZephyrTable();
  VM::VarType* sub = t ? VM::GetTableVar(t, subTable) : nullptr;
  if (!sub || !VM::IsTable(sub)) return;
  struct Ctx {
    u32 method;
    bool created;
  } ctx{Keystone::Crc32(method).Value(), subTable != kComponents};
  VM::TableCall(
      VM::GetTable(sub),
      [](int, VM::VarType* v, void* user) {
        Ctx* c = static_cast<Ctx*>(user);
        if (!VM::IsTable(v) || (c->created && !ZephyrObject::IsCreated(v))) return;
        VM::VarType* fn = VM::GetTableVar(VM::GetTable(v), c->method);
        if (!fn || !VM::IsFunction(fn)) return;
        HostScriptCall().Value(*v).Call(VM::GetFunction(fn));
      },
      &ctx);
}

void Mission::Finish() {
  if (DScriptMgr::IsCreated()) {
    for (u32 sub : {kTimers, kAi, SUBTABLE_A, SUBTABLE_B}) ForEachCreated(sub, "destroy");
    ForEachCreated(kComponents, "release");
    // Calls queued by the destroy and release methods run now, before the cleanup function.
    DScriptMgr::ExecuteDelayedCalls();
    DScriptMgr::Flush();
    if (mpDesc && GetZephyrTable()) {
      VM::VarType a[2];
      VM::SetTable(&a[0], GetZephyrTable());
      // Tells the cleanup function whether the mission is being unloaded or merely ended; the flag
      // is reset below for the next run.
      VM::SetBool(&a[1], mUnloading != 0);
      CallDesc(mpDesc->cleanup, 2, a);
    }
  }
  mUnloading = 0;
  AiSpatialMgr::AiCreateRequestPurgeMission(this);
  // Back to LOADED, where Update runs no mission function until a new pre-start.
  mState = LOADED;
}
