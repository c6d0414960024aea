// MissionMgr: see missionmgr.h.

#include "game/missionmgr.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "ai/mapcellmgr.h"
#include "character/personsim.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/descmgr.h"
#include "components/havokphysics.h"
#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/db.h"
#include "core/hostnames.h"
#include "core/streammgr.h"
#include "game/gamestate.h"
#include "game/mission.h"
#include "game/persistencemgr.h"
#include "host/os.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "script/scriptclass.h"
#include "sound/soundmgr.h"
#include "ui/effectdesc.h"
#include "ui/overlay.h"

// Takes one mission at a time through creation, loading, start, play and end, and runs the save
// and load sequences around it. Update is the driver: mState picks the save steps, the load steps,
// the running mission or a plain mission update. Lasting data sits in two persistence records, and
// script sees the game one as the "save" table of the global "missionmgr". Records are written
// before they are committed, and cancelled before they are read back into tables. Outcomes are
// left as flags that the query methods hand out once and clear.
MissionMgr* MissionMgr::mpMgr = nullptr;
bool MissionMgr::sisPreviousMissionFinished = false;
VM::VMObject* MissionMgr::pClassTable = nullptr;

namespace {

const u32 kSave = Keystone::Crc32("save");
const u32 kGameOver = Keystone::Crc32("gameover");
const u32 kTitle = Keystone::Crc32("title");
const u32 kIsStarted = Keystone::Crc32("is_started");

GameState* GS() { return GameState::pGS; }

// The table in the global "missionmgr", or null.
VM::VMObject* GlobalTable() {
  // Null covers three cases: no script manager, no such global, or a script having put something
  // other than a table there.
  VM::VarType* g = DScriptMgr::IsCreated() ? VM::GetVar(MissionMgr::GLOBAL_NAME) : nullptr;
  return g && VM::IsTable(g) ? VM::GetTable(g) : nullptr;
}

// A null value is ignored, so a table that could not be made or loaded leaves the field's earlier
// value in place.
void SetField(VM::VMObject* table, u32 key, VM::VMObject* value) {
  if (!table || !value) return;
  VM::VarType v;
  VM::SetTable(&v, value);
  VM::SetTableVar(table, key, &v);
}

// A new "missionmgr" table with an empty "save" as the global.
void MakeGlobal() {
  // An existing global is replaced as a whole, so fields that scripts added to the old table are
  // no longer reachable through it.
  if (!DScriptMgr::IsCreated()) return;
  VM::VMObject* t = VM::NewTable(MissionMgr::pClassTable);
  if (!t) return;
  VM::VarType v;
  VM::SetTable(&v, t);
  VM::SetVar(MissionMgr::GLOBAL_NAME, &v);
  SetField(t, kSave, VM::NewTable(nullptr));
}

}  // namespace

// The game record is requested first so that it exists, zeroed if new. MakeGlobal builds its table
// from pClassTable, so the script class is registered before it.
MissionMgr::MissionMgr() {
  GameRecord();
  ComponentContainer::mpfLockFileFunc = Mission::LockDataFile;
  if (DScriptMgr::IsCreated()) {
    RegisterZephyr();
    MakeGlobal();
  }
}

// The mission and the script callbacks go before the class tables are released. The lock-file hook
// is cleared only if it is still the one set by the constructor.
MissionMgr::~MissionMgr() {
  if (mAutoSaveWanted) OSReport("MissionMgr - Error, a checkpoint's autosave was never taken\n");
  delete mpMission;
  mpMission = nullptr;
  mpCountdownCB.Reset();
  mpLoadCB.Reset();
  mpSaveCB.Reset();
  if (ComponentContainer::mpfLockFileFunc == Mission::LockDataFile) ComponentContainer::mpfLockFileFunc = nullptr;
  ScriptClass_Release(&Mission::pClassTable);
  ScriptClass_Release(&pClassTable);
}

// Calling it again while a manager exists changes nothing and returns true.
bool MissionMgr::Create() {
  if (!mpMgr && !(mpMgr = new (std::nothrow) MissionMgr()))
    OSReport("MissionMgr::Create - Error, no memory for the mission manager\n");
  return mpMgr != nullptr;
}

// mpMgr is cleared after the delete, so code reached from the destructor still finds the manager
// through it.
void MissionMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

// Id 0 belongs to no mission and is active at all times. With a mission, only its own name
// matches; without one, only NO_MISSION_OBJECT_ID does.
int MissionMgr::IsObjectActive(u32 id) {
  if (id == 0) return 1;
  if (mpMgr && mpMgr->mpMission) return id == mpMgr->mpMission->GetName();
  return id == NO_MISSION_OBJECT_ID;
}

// ---- Records ---------------------------------------------------------------------

u8* MissionMgr::GameRecord() {
  // The record starts with the mission id as a big-endian word, followed at offset 4 by the image
  // of the "save" table. GAME_RECORD_SIZE must therefore be at least 4 + TABLE_IMAGE_SIZE. A new
  // record is zeroed, which reads as mission id 0 and an empty image.
  PersistenceMgr* p = GameState::GetGamePersistence();
  if (!p) return nullptr;
  if (p->Load(Mission::RECORD_KEY)) {
    return static_cast<u8*>(p->Save(Mission::RECORD_KEY, GAME_RECORD_SIZE));  // grows a short record
  }
  u8* r = static_cast<u8*>(p->Save(Mission::RECORD_KEY, GAME_RECORD_SIZE));
  if (r) memset(r, 0, GAME_RECORD_SIZE);
  return r;
}

void MissionMgr::LoadGlobalSave() {
  PersistenceMgr* p = GameState::GetGamePersistence();
  // The record is looked up with Load first because GameRecord would create a missing one. With no
  // record the script table stays as it is.
  const u8* r = p ? static_cast<const u8*>(p->Load(Mission::RECORD_KEY)) : nullptr;
  if (!r || !DScriptMgr::IsCreated()) return;
  if (!GlobalTable()) MakeGlobal();
  // Fetched again through GameRecord, which brings a short record to full size, since LoadTable is
  // told to expect TABLE_IMAGE_SIZE bytes.
  r = GameRecord();
  if (!r) return;
  SetField(GlobalTable(), kSave,
           DScriptMgr::LoadTable(reinterpret_cast<const char*>(r + 4), 0, Mission::TABLE_IMAGE_SIZE));
}

void MissionMgr::WriteGameImage() {
  u8* r = GameRecord();
  if (!r) return;
  // Cleared first so that a smaller table leaves no bytes of the previous image behind it. If
  // there is no "save" table, the image stays zero.
  memset(r + 4, 0, Mission::TABLE_IMAGE_SIZE);
  VM::VMObject* g = GlobalTable();
  VM::VarType* save = g ? VM::GetTableVar(g, kSave) : nullptr;
  if (save && VM::IsTable(save))
    DScriptMgr::SaveTable(VM::GetTable(save), reinterpret_cast<char*>(r + 4), Mission::TABLE_IMAGE_SIZE);
}

// Player, mission, component and script state are all written out before the commits, since a
// commit made earlier would miss what is written after it.
void MissionMgr::TakeCheckpoint() {
  PlayerMgr::UpdateGameState();
  if (mpMission) {
    mpMission->WriteRecord();
    if (const MissionCheckpoint* c = mpMission->CurrentCheckpoint(); c && GS()) GS()->SetSaveGameName((int)c->saveName);
  }
  ComponentContainerMgr::ForcePersistenceSave();
  WriteGameImage();
  if (GameState* gs = GS()) {
    gs->CommitMission(0);
    gs->CommitGame(0);
    gs->CommitOptions();
  }
}

// ---- Mission life ----------------------------------------------------------------

u32 MissionMgr::HostMissionOf(u32 id) {
  // Id 0 asks for the mission stored in the game record, where NewMissionGameState or a finished
  // mission put it. The result is 0 again if there is no record to read.
  if (id != 0) return id;
  const u8* r = GameRecord();
  return r ? ReadBE32(r) : 0;
}

bool MissionMgr::HostEndsTheGame(u32 next) { return next == kGameOver || next == kTitle || next == TITLE_ALT; }

bool MissionMgr::CreateMission(u32 id) {
  // The old mission is deleted before the new one is checked, so after a failure there is no
  // current mission at all.
  id = HostMissionOf(id);
  delete mpMission;
  mpMission = nullptr;
  if (!DescMgr::HostHolds((int)id, (int)Mission::TYPE)) {  // the world's record damages the missions' file
    char buf[16];
    OSReport("MissionMgr::CreateMission - Error, mission '%s' has no \"mission\" descriptor\n",
             HostNames_Written(id, buf, sizeof buf));
    return false;
  }
  mpMission = new (std::nothrow) Mission(id);
  if (!mpMission) {
    OSReport("MissionMgr::CreateMission - Error, no memory for mission %08x\n", id);
    return false;
  }
  return true;
}

void MissionMgr::DestroyMission() {
  // The gamma ramp is reset only when there was a mission. The delayed script calls run after the
  // delete, so any that the teardown queued run here too.
  if (mpMission && Overlay::mpOverlay) Overlay::mpOverlay->HostSetGammaRamp(nullptr, 0);
  delete mpMission;
  mpMission = nullptr;
  if (DScriptMgr::IsCreated()) DScriptMgr::ExecuteDelayedCalls();
}

void MissionMgr::LoadMission() {
  if (!mpMission) return;
  const MissionDesc* d = mpMission->GetDesc();
  // The mission's name doubles as the load group of its files; StartMission uses the same number
  // to find the gamma ramp among them.
  int group = (int)mpMission->GetName();
  // The count is also held to the array size: a fileCount of 20 would queue files[0] to files[15]
  // only.
  for (int i = 0; i < d->fileCount && i < MISSION_MAX_FILES; i++) DB_QFile(group, d->files[i].name, nullptr, nullptr);
  mpMission->AddLockObjects();
  if (d->streamAnimFile[0])
    StreamMgr::AddStreamFile(Mission::STREAM_ANIM_TYPE, d->streamAnimFile, Mission::STREAM_ANIM_PRIORITY);
  mpMission->mState = Mission::LOADING;
}

bool MissionMgr::IsMissionLoaded() const {
  // Lists the states that come before loading is complete, so any other state, PRESTART included,
  // counts as loaded.
  if (!mpMission) return false;
  u32 s = mpMission->mState;
  return s != Mission::CREATED && s != Mission::LOADING && s != Mission::PRELOADING;
}

void MissionMgr::MissionPreStartup() {
  if (!mpMission) return;
  if (mpMission->GetDesc()->preStartup && mpMission->GetZephyrTable()) {
    VM::VarType a;
    VM::SetTable(&a, mpMission->GetZephyrTable());
    mpMission->CallDesc(mpMission->GetDesc()->preStartup, 1, &a);
  }
  // Set after the script call and also when the mission has no such function, so
  // IsMissionPreStartupDone answers false until something moves the state on.
  mpMission->mState = Mission::PRESTART;
}

bool MissionMgr::IsMissionPreStartupDone() const { return mpMission && mpMission->mState != Mission::PRESTART; }

void MissionMgr::StartMission() {
  GameState* gs = GS();
  if (gs) {
    // The cancels come before the loads, so the components, map cells and script tables below read
    // the records as the cancels leave them.
    gs->CancelMission(0);
    gs->CancelGame(0);
  }
  ComponentContainerMgr::ForcePersistenceLoad();
  MapCellMgr::PersistenceUpdate();
  LoadGlobalSave();
  if (mpMission) {
    VM::VMObject* t = DScriptMgr::IsCreated() ? mpMission->GetZephyrTable() : nullptr;
    if (t) {
      // Script starts with fresh tables; whatever an earlier start left under these names is
      // dropped from the mission's table.
      for (const char* name : {"timers", "ai", "components"})
        SetField(t, Keystone::Crc32(name).Value(), VM::NewTable(nullptr));
      SetField(t, Mission::SUBTABLE_A, VM::NewTable(nullptr));
      SetField(t, Mission::SUBTABLE_B, VM::NewTable(nullptr));
      PersistenceMgr* p = GameState::GetMissionPersistence();
      const u8* r = p ? static_cast<const u8*>(p->Load(Mission::RECORD_KEY)) : nullptr;
      // LoadTable below reads TABLE_IMAGE_SIZE bytes from offset 8, so RECORD_SIZE must cover 8 +
      // TABLE_IMAGE_SIZE. The mission record has 8 bytes before its image, where the game record
      // has 4.
      if (r) r = static_cast<const u8*>(p->Save(Mission::RECORD_KEY, Mission::RECORD_SIZE));  // a short record grows
      SetField(t, kSave,
               r ? DScriptMgr::LoadTable(reinterpret_cast<const char*>(r + 8), 0, Mission::TABLE_IMAGE_SIZE)
                 : VM::NewTable(nullptr));
    }
    // Cleared before the state is set, so an outcome left from an earlier run cannot end this one
    // on its first update.
    mpMission->mFinished = mpMission->mFailed = mpMission->mCheckpointSet = mpMission->mCheckpointChanged = 0;
    mpMission->mState = Mission::STARTING;
    // The mission's colour correction: the "gammaramp" record among its own
    // descs (its load group is its name), named as no other desc is.
    if (Overlay::mpOverlay) {
      const u32 name = mpMission->GetName();
      Overlay::mpOverlay->HostSetGammaRamp(
          static_cast<const GammaRampDesc*>(DescMgr::HostFindInGroup((int)GAMMARAMP_DESC_TYPE, (int)name)), name);
    }
    if (gs) {
      GameState::SetGlobalSaveID(mpMission->GetDesc()->globalSaveId);
      if (const MissionCheckpoint* c = mpMission->CurrentCheckpoint()) gs->SetSaveGameName((int)c->saveName);
    }
  }
  // UpdateRunning sets this when a mission leads on to another, and the autosave waits until the
  // next one is set up here. The flag is static, so it survives the manager being destroyed and
  // created again.
  if (sisPreviousMissionFinished) {
    RequestAutoSave();
    sisPreviousMissionFinished = false;
  }
  // Reached without a mission too; UpdateRunning allows for that.
  mState = RUNNING;
}

void MissionMgr::FinishMission() {
  if (mpMission) mpMission->Finish();
  if (DScriptMgr::IsCreated()) DScriptMgr::ExecuteDelayedCalls();
}

void MissionMgr::AbandonMission() {
  // A hub cannot be abandoned. With no mission the rest still runs.
  if (mpMission && mpMission->GetDesc()->isHub != 0.0f) return;
  if (GameState* gs = GS()) {
    // Cancels with 1, the argument that UpdateSave and a finished hub commit with, where
    // TakeCheckpoint commits with 0. The commits with 0 follow, and then components, cells and the
    // script table are read again to match the records.
    gs->CancelMission(1);
    gs->CancelGame(1);
    gs->CommitMission(0);
    gs->CommitGame(0);
  }
  ComponentContainerMgr::ForcePersistenceLoad();
  MapCellMgr::PersistenceUpdate();
  LoadGlobalSave();
}

void MissionMgr::NewMissionGameState(u32 id) {
  // The id goes in before the commits so that they include it; CreateMission(0) then resolves to
  // this mission.
  if (u8* r = GameRecord()) WriteBE32(r, id);
  if (GameState* gs = GS()) {
    gs->FlushMission();
    gs->CommitMission(0);
    gs->CommitGame(0);
  }
}

void MissionMgr::SetUnloading(char unloading) {
  if (mpMission) mpMission->mUnloading = (u8)unloading;
}

void MissionMgr::GetMissionCityData(char* path, char* file) const {
  const MissionDesc* d = mpMission ? mpMission->GetDesc() : nullptr;
  // Either pointer may be null. A buffer that is given must hold MISSION_NAME_SIZE bytes, and
  // receives an empty string when there is no mission.
  if (path) snprintf(path, MISSION_NAME_SIZE, "%s", d ? d->cityPath : "");
  if (file) snprintf(file, MISSION_NAME_SIZE, "%s", d ? d->cityFile : "");
}

const char* MissionMgr::GetMissionPreMovie(int i) const {
  const MissionDesc* d = mpMission ? mpMission->GetDesc() : nullptr;
  if (!d) return nullptr;
  // Index 0 is the first movie and 1 the second; others give null. The pointer leads into the
  // mission's desc and is not a copy.
  return i == 0 ? d->preMovie : i == 1 ? d->preMovieB : nullptr;
}

u32 MissionMgr::GetMissionPreMovieSubtitle(int i) const {
  const MissionDesc* d = mpMission ? mpMission->GetDesc() : nullptr;
  if (!d) return 0;
  return i == 0 ? d->preMovieSubtitle : i == 1 ? d->preMovieBSubtitle : 0;
}

const char* MissionMgr::GetMissionPostMovie(int i) const {
  const MissionDesc* d = mpMission ? mpMission->GetDesc() : nullptr;
  if (!d) return nullptr;
  return i == 0 ? d->postMovie : i == 1 ? d->postMovieB : nullptr;
}

void MissionMgr::GetMissionCheckpointMarker(int* marker, int* car, int* airplane, int* spline) {
  if (mpMission) {
    mpMission->GetCheckpointMarker(marker, car, airplane, spline);
    return;
  }
  for (int* p : {car, airplane, spline})
    if (p) *p = 0;
  // With no mission, marker is cleared only if spline was asked for as well; otherwise it keeps
  // the caller's value.
  if (spline && marker) *marker = 0;
}

// ---- Outcomes ----------------------------------------------------------------------

namespace {
// Reading the flag uses it up: if it was set, the first call returns true and the next one false.
// A caller must therefore keep the answer and not ask twice.
bool TakeFlag(u32& f) {
  bool v = f != 0;
  f = 0;
  return v;
}
bool TakeFlag(u8& f) {
  bool v = f != 0;
  f = 0;
  return v;
}
}  // namespace

bool MissionMgr::IsNextMission() { return TakeFlag(mNextMission); }
bool MissionMgr::IsRestarting() { return TakeFlag(mRestarting); }
bool MissionMgr::IsGameOver() { return TakeFlag(mGameOver); }
// Takes the flag held by the mission, which is separate from the manager's mRestarting behind
// IsRestarting.
bool MissionMgr::IsRestart() { return mpMission && TakeFlag(mpMission->mRestart); }
bool MissionMgr::IsMissionFadeAtEnd() const {
  const MissionDesc* d = mpMission ? mpMission->GetDesc() : nullptr;
  u32 w;
  if (!d) return false;
  // Tests the bits and not the number, so 0.0f is false while -0.0f, whose sign bit is set, counts
  // as true.
  memcpy(&w, &d->fadeAtEnd, 4);
  return w != 0;
}

// ---- Countdown, special scene, save and load -------------------------------------------

void MissionMgr::StartCountdown(float seconds, VM::VMObject* callback) {
  // Starting again overwrites the time and the callback of a countdown in progress. The time runs
  // down only in UpdateRunning, so it stands still in other states.
  mCountdownTime = seconds;
  mCountdownRunning = 1;
  mpCountdownCB.Set(callback);
}

// The remaining time and the callback are kept; only the ticking stops.
void MissionMgr::StopCountdown() { mCountdownRunning = 0; }

void MissionMgr::SetCountdownCallback(VM::VMObject* fn) { mpCountdownCB.Set(fn); }

void MissionMgr::StartSpecialScene(float time, bool record) {
  if (!mpMission) return;
  // This state takes the default branch of Update: the mission is still updated, but the countdown
  // and the outcome checks pause.
  mState = SPECIAL_SCENE;
  if (record) {
    mpMission->mState = Mission::SPECIAL_SCENE;
    mpMission->mSpecialSceneTime = time;
  }
  Overlay* o = Overlay::mpOverlay;
  if (!o) return;
  // The rate is the fade per unit of time: 0.5 gives 2.0. A time of 0 gives infinity, which is
  // turned into a full fade with rate 0.
  float rate = 1.0f / time;
  if (std::isinf(rate)) {  // no time: the fade ends at once
    o->mFadeAmount = rate > 0.0f ? 1.0f : 0.0f;
    rate = 0.0f;
  }
  // Only NaN differs from itself, so a NaN time ends up as rate 0.
  o->mFadeRate = rate == rate ? rate : 0.0f;
}

void MissionMgr::AccessProfileData(bool write) {
  GameState* gs = GS();
  PersistenceMgr* p = GameState::GetGamePersistence();
  if (write) {
    // Checked with Load because WriteGameImage would create a missing record.
    if (p && p->Load(Mission::RECORD_KEY)) {
      WriteGameImage();
      if (gs) gs->CommitGame(0);
    }
    if (gs) gs->CommitOptions();
    return;
  }
  if (gs) gs->CancelGame(0);
  if (p && p->Load(Mission::RECORD_KEY)) {
    LoadGlobalSave();
  } else if (VM::VMObject* g = GlobalTable()) {
    VM::VarType* save = VM::GetTableVar(g, kSave);
    // Without a record there is no game to go back to, so "is_started" is removed from the table
    // and the other fields stay.
    VM::VarType nil{VM::T_NIL, 0, 0};
    if (save && VM::IsTable(save)) VM::SetTableVar(VM::GetTable(save), kIsStarted, &nil);
  }
  if (gs) gs->CancelOptions();
}

void MissionMgr::BeginSequence(u32 state, int slot, HostScriptFunctionRef* callbackSlot, VM::VMObject* callback) {
  mSlot = (u32)slot;
  // The state to return to is remembered here. Starting while another sequence runs would store
  // that sequence's own state, which is why callers ask SequenceAllowed first.
  mReturnState = mState;
  callbackSlot->Set(callback);
  mTicket = 0;
  mSubStep = 0;
  mState = state;
}

bool MissionMgr::SequenceAllowed(const char* what, int slot) const {
  if (IsSequenceRunning()) {
    OSReport("MissionMgr::%s - Error, refused: a %s sequence is running\n", what,
             mState == SAVING_GAME ? "save" : "load");
    return false;
  }
  // Slots outside the save headers name no save file.
  const int count = GameState::pGS ? GameState::pGS->NumSaveHeaders() : 4;
  if (slot >= 0 && slot < count) return true;
  OSReport("MissionMgr::%s - Error, no save slot %d\n", what, slot);
  return false;
}

void MissionMgr::StartSave(int slot, VM::VMObject* callback) {
  // A refused save answers its callback at once with false and leaves a running sequence and its
  // callback alone. StartLoad does the same with LOAD_FAILED.
  if (SequenceAllowed("StartSave", slot))
    BeginSequence(SAVING_GAME, slot, &mpSaveCB, callback);
  else if (callback)
    HostScriptCall().Bool(0).Call(callback);
}

void MissionMgr::StartLoad(int slot, VM::VMObject* callback) {
  if (SequenceAllowed("StartLoad", slot))
    BeginSequence(LOADING_GAME, slot, &mpLoadCB, callback);
  else if (callback)
    HostScriptCall().Word(LOAD_FAILED).Call(callback);
}

bool MissionMgr::RequestHandedOn() const {
  const GameState* gs = GS();
  // No game state counts as handed on, so a sequence moves to its end instead of waiting forever;
  // RequestSucceeded then reports failure.
  return !gs || (gs->isIdle() && !gs->HostIsPending(mTicket));
}

bool MissionMgr::RequestSucceeded() const {
  const GameState* gs = GS();
  return gs && !gs->HostWasRefused(mTicket) && gs->IsSaveStatusOK();
}

// Each call does at most one step, so a save spreads over several updates: 0 waits for the saving
// status, 1 for an idle game state, 2 writes and requests, 3 waits for the result and 4 reports
// it.
void MissionMgr::UpdateSave() {
  GameState* gs = GS();
  switch (mSubStep) {
    case 0:
      if (!gs || (gs->CanRequest() && gs->McStatusSaving())) mSubStep = 1;
      break;
    case 1:
      if (!gs || (gs->isIdle() && gs->CanRequest())) mSubStep = 2;
      break;
    case 2:
      // The records are refreshed only while a mission exists; without one the save is still
      // requested.
      if (mpMission) {
        PlayerMgr::UpdateGameState();
        mpMission->WriteRecord();
        if (const MissionCheckpoint* c = mpMission->CurrentCheckpoint(); c && gs) gs->SetSaveGameName((int)c->saveName);
        WriteGameImage();
        if (gs) {
          gs->CommitMission(1);
          gs->CommitGame(1);
          gs->CommitOptions();
        }
      }
      // A save that is not taken is asked for again (the records are
      // written again, unchanged).
      if (!gs) {
        mSubStep = 3;
      } else if (gs->McSave((int)mSlot, 1)) {
        mTicket = gs->HostTicket();
        mSubStep = 3;
      } else {
        mSubStep = 1;
      }
      break;
    case 3:
      if (RequestHandedOn()) mSubStep = 4;
      break;
    default: {
      // The callback learns whether the save was written.
      HostScriptFunctionRef fn = std::move(mpSaveCB);
      mState = mReturnState;
      if (fn) HostScriptCall().Bool(RequestSucceeded()).Call(fn.Get());
      break;
    }
  }
}

void MissionMgr::EndLoad(u32 result) {
  // As in UpdateSave, state and callback are settled first so that the script may start a new
  // sequence from its callback.
  mState = mReturnState;
  HostScriptFunctionRef fn = std::move(mpLoadCB);
  if (fn) HostScriptCall().Word(result).Call(fn.Get());
}

void MissionMgr::UpdateLoad() {
  GameState* gs = GS();
  switch (mSubStep) {
    case 0:
      // For a used slot the step stays 0 until McLoad accepts the request, so a refusal is simply
      // tried again on the next update.
      if (gs && gs->isSaveUsed((int)mSlot)) {
        if (gs->CanRequest() && gs->McLoad((int)mSlot, 1)) {
          mTicket = gs->HostTicket();
          mSubStep = 3;
        }
        break;
      }
      // An unused slot loads nothing. If someone is waiting for the answer, "is_started" is set to
      // true when the game has a record and removed when it has none.
      if (mpLoadCB) {
        PersistenceMgr* p = GameState::GetGamePersistence();
        bool started = p && p->Load(Mission::RECORD_KEY);
        VM::VMObject* g = GlobalTable();
        VM::VarType* save = g ? VM::GetTableVar(g, kSave) : nullptr;
        if (save && VM::IsTable(save)) {
          VM::VarType v;
          if (started)
            VM::SetBool(&v, 1);
          else
            VM::SetNil(&v);
          VM::SetTableVar(VM::GetTable(save), kIsStarted, &v);
        }
      }
      EndLoad(LOAD_UNUSED_SLOT);
      break;
    case 3:
      if (RequestHandedOn()) mSubStep = 4;
      break;
    case 4:
      if (!RequestSucceeded()) {
        EndLoad(LOAD_FAILED);
        break;
      }
      // gs cannot be null here, because RequestSucceeded returns true only with a game state.
      gs->CancelMission(0);
      gs->CancelGame(0);
      gs->CancelOptions();
      mSubStep = 5;
      break;
    case 5: {
      PersistenceMgr* p = GameState::GetGamePersistence();
      // With a record only the "save" field is replaced; without one the whole global is made
      // anew, so nothing of the previous game remains in it.
      if (p && p->Load(Mission::RECORD_KEY))
        LoadGlobalSave();
      else
        MakeGlobal();
      mSubStep = 6;
      break;
    }
    // Lets one more update pass between rebuilding the tables and the callback.
    case 6: mSubStep = 7; break;
    default: EndLoad(LOAD_DONE); break;
  }
}

void MissionMgr::ReportHeaps(const char* when) {
  Keystone::Sound::SoundMgr* sound = Keystone::Sound::SoundMgr::Get();
  struct Named {
    const char* name;
    Heap* heap;
  };
  // clang-format off
  const Named heaps[] = {
      {"core1",     Mem_apPushedHeap[0]},
      {"core2",     Mem_pCore2Heap},
      {"pool8",     Mem_p8ByteHeap},
      {"pool16",    Mem_p16ByteHeap},
      {"pool32",    Mem_p32ByteHeap},
      {"block",     BlockHeap::GetHeapPointer()},
      {"havok",     HavokPhysics::GetHeap()},
      {"desc",      DescMgr::GetHeap()},
      {"sound",     sound ? sound->GetSoundHeap() : nullptr},
      {"fsb",       sound ? sound->GetSoundMgrFSBHeap() : nullptr},
      {"fsb2",      sound ? sound->GetSoundMgrFSBHeap_2() : nullptr},
  };
  // clang-format on
  char line[512];
  // snprintf returns the length it wanted, so the running length can pass 512. The test in the
  // loop then skips the remaining heaps, and the line ends cut short but terminated.
  int at = snprintf(line, sizeof line, "MissionMgr: heap at the mission's %s:", when);
  for (const Named& h : heaps)
    if (at > 0 && (size_t)at < sizeof line)
      at += snprintf(line + at, sizeof line - (size_t)at, " %s %u", h.name, Heap_HostUsed(h.heap));
  int objects = 0;
  for (ComponentContainer* c = ComponentContainerMgr::GetHead(); c; c = c->mpNext) objects++;
  OSReport("%s; objects %d\n", line, objects);
}

void MissionMgr::ReportHero(const char* when) {
  Player* hero = PlayerMgr::GetPlayer(0);
  const PersonSim* p = hero ? hero->GetPersonSim() : nullptr;
  const Mission* m = mpMgr ? mpMgr->mpMission : nullptr;
  // Prints nothing without a hero; a missing mission shows as checkpoint 0 and mission 0.
  if (p)
    OSReport("MissionMgr: hero health %.3f of %.3f at the mission's %s from checkpoint %d (mission 0x%08X)\n",
             p->GetHealth(), p->mfMaxHealth, when, m ? (int)m->mCheckpoint : 0, m ? (unsigned)m->GetName() : 0u);
}

void MissionMgr::UpdateRunning(float dt) {
  Mission* m = mpMission;
  // Handled before the outcomes, so a checkpoint reached in the same update as a failure is still
  // committed before the restart.
  if (m && m->mCheckpointSet) {
    m->mCheckpointSet = 0;
    OSReport("MissionMgr: checkpoint %d taken%s\n", m->mCheckpoint, m->mCheckpointAutosave ? ", autosave" : "");
    Player* hero = PlayerMgr::GetPlayer(0);
    if (const PersonSim* p = hero ? hero->GetPersonSim() : nullptr)
      OSReport("MissionMgr: hero health %.3f of %.3f at checkpoint %d\n", p->GetHealth(), p->mfMaxHealth,
               m->mCheckpoint);
    TakeCheckpoint();
    if (m->mCheckpointAutosave) {
      m->mCheckpointAutosave = 0;
      RequestAutoSave();
    }
  }
  bool failed = m && m->mFailed;
  if (m) m->mFailed = 0;
  // Failure wins over finishing when both happen in one update. The mFinished left set by that is
  // cleared by StartMission.
  if (failed || PlayerMgr::IsDead()) {
    mRestarting = 1;
    StopCountdown();
    mState = MISSION;
  } else if (m && m->mFinished) {
    m->mFinished = 0;
    mSucceeded = 1;
    u32 next = m->mNextMission;
    GameState* gs = GS();
    // Game over and the title values skip the hand-over to a next mission. Only game over raises a
    // flag of its own; for the title values mSucceeded alone is set.
    if (next == kGameOver) {
      PlayerMgr::UpdateGameState();
      if (gs) gs->CommitGame(0);
      mGameOver = 1;
    } else if (next != kTitle && next != TITLE_ALT) {
      TakeCheckpoint();
      // Leaving a hub also commits with 1, so a later AbandonMission, which cancels with 1, has
      // this state to work from.
      if (m->GetDesc()->isHub != 0.0f) {
        PlayerMgr::UpdateGameState();
        m->WriteRecord();
        if (gs) {
          gs->CommitMission(1);
          gs->CommitGame(1);
        }
      }
      // Written before the flush and the commits, so that the committed game record already names
      // the next mission.
      if (u8* r = GameRecord()) WriteBE32(r, next);
      if (gs) {
        gs->FlushMission();
        gs->CommitMission(0);
        gs->CommitGame(0);
      }
      sisPreviousMissionFinished = true;
      mNextMission = 1;
    }
    mState = MISSION;
  } else if (m) {
    m->Update(dt);
  }
  // The state is read again because the branches above, or a script run by the mission's update,
  // may have changed it; the countdown then skips this update.
  if (mState != RUNNING || !mCountdownRunning) return;
  mCountdownTime -= dt;
  // Fires below zero, not at it: 0.05 left with steps of 0.03 goes to 0.02, then to -0.01 and
  // fires. The running flag is cleared before the call so that the callback can start a new
  // countdown.
  if (mCountdownTime < 0.0f) {
    mCountdownRunning = 0;
    if (mpCountdownCB) HostScriptCall().Call(mpCountdownCB.Get());
  }
}

void MissionMgr::RequestAutoSave() {
  GameState* gs = GS();
  // Stays wanted only if the game state refused; with no game state the request is dropped.
  mAutoSaveWanted = gs && !gs->McAutoSave();
}

bool MissionMgr::HostAutoSaveTaken() {
  // Asks again only once CanRequest holds. With no game state RequestAutoSave clears the flag, so
  // the wait ends.
  if (mAutoSaveWanted && (!GS() || GS()->CanRequest())) RequestAutoSave();
  return !mAutoSaveWanted;
}

void MissionMgr::Update(float dt) {
  // A refused autosave is asked for again once the game state can take it
  // (so that the refusal is reported once).
  HostAutoSaveTaken();
  switch (mState) {
    case SAVING_GAME: UpdateSave(); break;
    case LOADING_GAME: UpdateLoad(); break;
    case RUNNING: UpdateRunning(dt); break;
    default:
      if (mpMission) mpMission->Update(dt);
      break;
  }
}
