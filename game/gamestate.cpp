// GameState: records, persistence snapshots, requests and save-file images.

#include "game/gamestate.h"

#include <cstring>
#include <new>

#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/db.h"
#include "core/realclock.h"
#include "core/systemcnf.h"
#include "game/mcmgr_wii.h"
#include "game/persistencemgr.h"
#include "game/savegame_wii.h"
#include "game/savegamehdr.h"
#include "host/os.h"
#include "script/vm.h"
#include "ui/overlay.h"

// Game state passes through three stages: live records and managers, committed copies and
// snapshots in memory, and file images. The Commit functions copy live to committed and the Cancel
// functions copy back. The game and globals images are built from the committed stage and taken
// into it, so a change must be committed to reach a file, and a loaded file becomes live through
// the Cancel functions. Save operations are recorded one at a time as requests, which Update hands
// to the SaveGame object; that object holds the static image functions as callbacks.
GameState* GameState::pGS = nullptr;

namespace {

// The stores objects use while no GameState exists.
PersistenceMgr gLooseMission;
PersistenceMgr gLooseGame;
unsigned gLooseGlobalSaveId = 0;
int gHostSaving = 0;

// Offsets in the game file. The options record has the 68 bytes from 64 to 132, and each later
// part starts where the one before ends: 132 + 30720 = 30852, + 32768 = 63620, + 1024 = 64644, +
// 30720 = 95364. Changing a snapshot size moves the parts after it.
constexpr u32 kOptionsAt = 64, kMissionAAt = 132, kGameAAt = 30852, kOptionsImageAt = 63620, kMissionBAt = 64644,
              kGameBAt = 95364;
constexpr u32 kSettingsAt = 4, kGlobalImageAt = 16;

// dst must hold 12 bytes. It is cleared before the copy, so a null src gives an empty name, and
// src must not point into dst: it would be wiped before it is read.
void CopyName(char* dst, const char* src) {
  memset(dst, 0, 12);
  if (src) strncpy(dst, src, SAVEGAMEHDR_NAME_CHARS);
}

// Writes a manager's image into a snapshot when it fits.
void Commit(PersistenceMgr* m, u8* snapshot, u32 capacity) {
  if (m->SavegameSizeof() <= capacity) m->SavegameSave(snapshot);
}

// Loads a snapshot back into its manager. capacity is the size of the whole buffer, not of the
// image in it. A failed load is reported here and not passed to the caller.
void Cancel(PersistenceMgr* m, const u8* snapshot, u32 capacity) {
  if (!m->SavegameLoad(snapshot, capacity)) OSReport("GameState - Error, a saved persistence image is damaged\n");
}

}  // namespace

bool GameState::Create(const SystemCnf* cnf, int heapKilobytes, const char* title, int n) {
  if (pGS) return true;
  GameState* gs = new (std::nothrow) GameState;
  if (!gs) return false;
  // Published before the rest is built, because Destroy works on pGS and must be able to clear up
  // a half-made state.
  pGS = gs;
  gs->mpOptions = static_cast<GameOptions*>(_Mem_AllocAlign(sizeof(GameOptions), 7));
  gs->mpCommitted = static_cast<GameOptions*>(_Mem_AllocAlign(sizeof(GameOptions), 7));
  gs->mpSettings = static_cast<GameSettings*>(_Mem_AllocAlign(sizeof(GameSettings), 7));
  gs->mpStoredSettings = static_cast<GameSettings*>(_Mem_AllocAlign(sizeof(GameSettings), 7));
  const u32 sizes[6] = {MISSION_SNAPSHOT, GAME_SNAPSHOT, SMALL_SNAPSHOT,
                        MISSION_SNAPSHOT, GAME_SNAPSHOT, SMALL_SNAPSHOT};
  // Runs in parallel with sizes: entry i of both must mean the same buffer.
  u8** snaps[6] = {&gs->mpMissionA, &gs->mpGameA, &gs->mpOptionsSnap, &gs->mpMissionB, &gs->mpGameB, &gs->mpGlobalSnap};
  bool ok = gs->mpOptions && gs->mpCommitted && gs->mpSettings && gs->mpStoredSettings;
  for (int i = 0; i < 6 && ok; i++) {
    *snaps[i] = static_cast<u8*>(_Mem_AllocAlign(sizes[i], 5));
    if (*snaps[i]) memset(*snaps[i], 0, sizes[i]);  // an empty image
    ok = *snaps[i] != nullptr;
  }
  if (ok) {
    // The functions go in by file: game, globals, then table, each as size, get and set. They are
    // static, so they find their data through pGS or the overlay.
    gs->mpSaveGame = new (std::nothrow) SaveGame(cnf ? cnf->productName : "", title, 2 * n, SavedataSizeof, GetSaveData,
                                                 SetSaveData, GlobalSavedataSizeof, GetGlobalSaveData,
                                                 SetGlobalSaveData, TableDataSizeof, GetTableData, SetTableData);
    ok = gs->mpSaveGame != nullptr;
  }
  if (ok) gs->mpHeap = Heap_NewInMem2((u32)heapKilobytes * 1024, "PersistenceMgr Heap", 3);
  if (ok && gs->mpHeap) {
    HeapScope in(gs->mpHeap);
    gs->mpMission = new (std::nothrow) PersistenceMgr(gs->mpHeap);
    gs->mpGame = new (std::nothrow) PersistenceMgr(gs->mpHeap);
    gs->mpOptionsStore = new (std::nothrow) PersistenceMgr(gs->mpHeap);
    gs->mpGlobal = new (std::nothrow) PersistenceMgr(gs->mpHeap);
  }
  // A failure at any earlier step leaves the managers null, so this one test also covers the
  // blocks, the snapshots, the save layer and the heap.
  if (!gs->mpMission || !gs->mpGame || !gs->mpOptionsStore || !gs->mpGlobal) {
    OSReport("GameState::Create - Error, no memory\n");
    Destroy();
    return false;
  }
  GameOptions_Init(gs->mpOptions);
  GameOptions_Init(gs->mpCommitted);
  GameSettings_Init(gs->mpSettings);
  GameSettings_Init(gs->mpStoredSettings);
  gs->AudioDefaultsRestore();
  CopyName(gs->mProfile, "_default");
  return true;
}

void GameState::Destroy() {
  GameState* gs = pGS;
  if (!gs) return;
  // The save layer's callbacks use pGS and the snapshots, so it goes before them. The managers
  // were made for mpHeap and must be deleted before that heap is.
  delete gs->mpSaveGame;
  delete gs->mpMission;
  delete gs->mpGame;
  delete gs->mpOptionsStore;
  delete gs->mpGlobal;
  if (gs->mpHeap) Heap_Delete(gs->mpHeap);
  void* blocks[] = {gs->mpOptions, gs->mpCommitted,   gs->mpSettings, gs->mpStoredSettings, gs->mpMissionA,
                    gs->mpGameA,   gs->mpOptionsSnap, gs->mpMissionB, gs->mpGameB,          gs->mpGlobalSnap};
  for (void* b : blocks)
    if (b) Mem_Free(b);
  pGS = nullptr;
  delete gs;
}

void GameState::Update(Input* input, float dt) {
  McMgr_WiiSingleton::Instance().Update();
  SaveGame* sg = mpSaveGame;
  sg->Update(input, dt);
  // A request is handed over in one frame, which sets mBusy; later frames return here until the
  // save layer is idle. The frame that finds it idle clears mBusy, and the next request can start
  // in the frame after that.
  if (mBusy) {
    if (!sg->isIdle()) return;
    if (sg->mSuccess) {  // a load was taken over: its profile becomes current
      sg->mSuccess = 0;
      CopyName(mProfile, sg->GetSaveNameString((unsigned)mSlot));
      if (u32 desc = sg->GetSaveDescID((unsigned)mSlot)) mDescId = desc;
    }
    // A request still recorded here was never handed on (the save layer
    // ran an operation of its own first): it runs on a later frame.
    mBusy = 0;
  } else if (sg->isIdle()) {
    if (!mRequest) return;
    const u32 code = mRequest;
    // mRequest is cleared after this call, since RunRequest switches on it; until then Request
    // also refuses a new request. code keeps the value for the tests below.
    const int started = RunRequest();
    mRequest = REQ_NONE;
    // The autosave runs in the background: it never makes the state busy.
    if (!started) {
      mRefusedTicket = mTicket;
      OSReport("GameState::Update - Error, the save layer refused request %u\n", (unsigned)code);
    } else if (code != REQ_AUTOSAVE) {
      mBusy = 1;
    }
  } else {
    mBusy = 1;  // an operation the save layer started by itself
  }
}

// Returns the result of the save layer's start call, or 0 for an unknown code; Update treats 0 as
// a refusal. Slots and ids are read from the members now, so a change made after the request was
// recorded still counts.
int GameState::RunRequest() {
  SaveGame* sg = mpSaveGame;
  const int inUse = GameSettings_InUse(mpSettings);
  switch (mRequest) {
    // The three saves differ in two arguments: the autosave passes 1 and 0, REQ_SAVE_ASK 0 and 0,
    // REQ_SAVE 0 and 1.
    case REQ_AUTOSAVE: return sg->Save(mSlot, 1, (int)mSaveNameId, 0);
    case REQ_SAVE_ASK: return sg->Save(mSlot, 0, (int)mSaveNameId, 0);
    case REQ_SAVE: return sg->Save(mSlot, 0, (int)mSaveNameId, 1);
    case REQ_LOAD: {
      const int started = sg->Load(mSlot, mLoadFlag == 0);
      mLoadFlag = 0;
      return started;
    }
    case REQ_SAVE_GLOBALS: return sg->SaveGlobals(inUse);
    case REQ_LOAD_GLOBALS: return sg->LoadGlobals();
    case REQ_SAVE_TABLE: return sg->SaveBuffer(inUse);
    case REQ_LOAD_TABLE: return sg->LoadBuffer(1, 1);
    case REQ_LOAD_TABLE_QUIET: return sg->LoadBuffer(0, (int)mTableLoadValue);
    case REQ_DELETE: return sg->Delete(mDeleteSlot);
    case REQ_DELETE_TABLE: return sg->DeleteBuffer();
    case REQ_BOOT_CHECK: return sg->BootCheck();
    case REQ_CHECK_BEFORE_LOAD: return sg->CheckGames(0, 1);
    case REQ_CHECK_QUIET: return sg->CheckGames(0, 0);
    case REQ_CHECK_BEFORE_SAVE: return sg->CheckGames(1, 1);
    default: return 0;
  }
}

// Passes 1 whenever isIdle() is false, which includes a system condition on the overlay with no
// save running.
void GameState::Render() { mpSaveGame->Render(isIdle() ? 0 : 1); }

// ---- Options ----------------------------------------------------------------------

void GameState::ControllerDefaultsRestore() { GameOptions_RevertToDefaultLookInversion(mpOptions); }

void GameState::AudioDefaultsRestore() {
  VolumeSfxSet(1.0f);
  VolumeVoSet(1.0f);
  VolumeBgmSet(0.75f);
  AudioOutputSet(1);
}

TextLanguage_t GameState::Language() { return System_DefaultLanguage(); }
void GameState::LanguageSet(TextLanguage_t lang) { GameOptions_LanguageSet(mpOptions, lang); }
void GameState::SetStringLoadedCB(void* fn) { DB_SetStringLoadedCB(fn); }

// ---- Persistence ------------------------------------------------------------------

PersistenceMgr* GameState::GetMissionPersistence() { return pGS ? pGS->mpMission : &gLooseMission; }
PersistenceMgr* GameState::GetGamePersistence() { return pGS ? pGS->mpGame : &gLooseGame; }
unsigned GameState::GetGlobalSaveID() { return pGS ? pGS->mGlobalSaveId : gLooseGlobalSaveId; }
// The conditional yields the variable itself, so the assignment reaches the game's id or the loose
// one. The loose id is not carried into a new GameState, which starts at 0.
void GameState::SetGlobalSaveID(unsigned id) { (pGS ? pGS->mGlobalSaveId : gLooseGlobalSaveId) = id; }

// b picks one of two snapshots of the same live manager: 0 the A buffer, other values the B
// buffer. The game file stores both.
void GameState::CommitMission(int b) { Commit(mpMission, b ? mpMissionB : mpMissionA, MISSION_SNAPSHOT); }
void GameState::CancelMission(int b) { Cancel(mpMission, b ? mpMissionB : mpMissionA, MISSION_SNAPSHOT); }
void GameState::FlushMission() { mpMission->Flush(); }
void GameState::CommitGame(int b) { Commit(mpGame, b ? mpGameB : mpGameA, GAME_SNAPSHOT); }
void GameState::CancelGame(int b) { Cancel(mpGame, b ? mpGameB : mpGameA, GAME_SNAPSHOT); }
void GameState::FlushGame() { mpGame->Flush(); }

// Options live in a record and in a manager. Both are committed here and both restored in
// CancelOptions; moving one alone would mix old and new state.
void GameState::CommitOptions() {
  Commit(mpOptionsStore, mpOptionsSnap, SMALL_SNAPSHOT);
  GameOptions_ApplyChanges(mpCommitted, mpOptions);
}

void GameState::CancelOptions() {
  Cancel(mpOptionsStore, mpOptionsSnap, SMALL_SNAPSHOT);
  GameOptions_ApplyChanges(mpOptions, mpCommitted);
}

// Resets the live side alone: the committed record and its snapshot stay, so CancelOptions can
// still bring them back.
void GameState::FlushOptions() {
  mpOptionsStore->Flush();
  GameOptions_Init(mpOptions);
}

void GameState::CancelGlobal() {
  Cancel(mpGlobal, mpGlobalSnap, SMALL_SNAPSHOT);
  GameSettings_ApplyChanges(mpSettings, mpStoredSettings);
}

// ---- Requests ---------------------------------------------------------------------

bool GameState::CanRequest() const {
  // Starting an autosave does not set mBusy, so the save layer's own state is tested as well.
  return !mBusy && mRequest == REQ_NONE && mpSaveGame->mState == SaveGame::STATE_IDLE;
}

int GameState::Request(RequestCode code) {
  if (!CanRequest()) {
    OSReport("GameState - Error, request %u refused: %s\n", (unsigned)code,
             mRequest ? "another request is pending" : "a save operation is running");
    return 0;
  }
  mRequest = code;
  if (++mTicket == 0) mTicket = 1;  // 0 names no request
  return 1;
}

bool GameState::HostSavesRefused() const { return mpSaveGame->mAutosave == 0; }

int GameState::McAutoSave() { return Request(REQ_AUTOSAVE); }
// Request just records the code and Update runs it later, so the arguments can be stored after it
// is accepted. The other calls that take arguments keep this order too.
int GameState::McSave(int slot, int ask) {
  if (!Request(ask ? REQ_SAVE_ASK : REQ_SAVE)) return 0;
  mSlot = (s8)slot;
  return 1;
}
int GameState::McLoad(int slot, int flag) {
  if (!Request(REQ_LOAD)) return 0;
  mSlot = (s8)slot;
  mLoadFlag = (u32)flag;
  return 1;
}
int GameState::McLoadGlobal(int flag) {
  if (!Request(REQ_LOAD_GLOBALS)) return 0;
  mLoadFlag = (u32)flag;
  return 1;
}
int GameState::McSaveTable() { return Request(REQ_SAVE_TABLE); }
int GameState::McLoadTable(int flag) {
  if (!Request(REQ_LOAD_TABLE)) return 0;
  mLoadFlag = (u32)flag;
  return 1;
}
int GameState::McLoadTableNoMsg(int value) {
  if (!Request(REQ_LOAD_TABLE_QUIET)) return 0;
  mTableLoadValue = (u32)value;
  return 1;
}
// -1 means the current slot, looked up now, so a later change of mSlot does not redirect the
// deletion. With no return value, a refusal shows up in Request's report.
void GameState::DeleteProfile(int slot) {
  if (Request(REQ_DELETE)) mDeleteSlot = (s8)(slot == -1 ? mSlot : slot);
}
int GameState::McDeleteTable() { return Request(REQ_DELETE_TABLE); }
int GameState::McBootCheck() { return Request(REQ_BOOT_CHECK); }
int GameState::McStatusLoading() { return Request(REQ_CHECK_BEFORE_LOAD); }
int GameState::McStatusSaving() { return Request(REQ_CHECK_BEFORE_SAVE); }
int GameState::McStatusNewGame() { return Request(REQ_CHECK_BEFORE_SAVE); }

int GameState::isSaving() { return gHostSaving || (pGS && pGS->mpSaveGame->mSavingInProgress); }

bool GameState::isIdle() const {
  if (Overlay::mpOverlay && Overlay::mpOverlay->mSystemConditions > 0) return false;
  if (!mBusy) return true;
  return mRequest == REQ_AUTOSAVE && mpSaveGame->isIdle();
}

bool GameState::isAutoSaving() const { return mpSaveGame->isAutoSaving(); }
bool GameState::IsSaveStatusOK() const { return mpSaveGame->mErrorCode == 0; }
u32 GameState::isSaveUsed(int n) const { return mpSaveGame->IsFileUsed((unsigned)n); }
u32 GameState::GetSaveGameName(int n) const { return mpSaveGame->GetSaveGameName((unsigned)n); }
u32 GameState::GetSaveDescID(int n) const { return mpSaveGame->GetSaveDescID((unsigned)n); }
const char* GameState::GetSaveNameString(int n) const { return mpSaveGame->GetSaveNameString((unsigned)n); }

void GameState::FlushHeader(int slot) {
  mSaveNameId = 0;
  mGlobalSaveId = 0;
  mSlot = 0;
  mDeleteSlot = 0;
  mpSaveGame->InitSaveGame((unsigned)slot);
  CopyName(mProfile, "_default");
}

void GameState::SetTableSaveGameName(const char* name) { mpSaveGame->SetBufferSaveGameName(name); }
const char* GameState::GetTableSaveGameName() const { return McMgr_WiiSingleton::Instance().GetBufferSaveGameName(); }
void GameState::HostSetSaveError(int code) {
  if (pGS) pGS->mpSaveGame->mErrorCode = (u32)code;
}
void GameState::SetLoadFileName(int n, int i, const char* name) { mpSaveGame->SetLoadFileName(n, i, name); }
void GameState::HostSetSaving(int saving) { gHostSaving = saving; }

void GameState::SetDefaultSaveString(const char* name) { CopyName(mProfile, name); }
void GameState::SetProfile(const char* name, int slot) {
  CopyName(mProfile, name);
  mSlot = (s8)slot;
}

// ---- Save-file images ------------------------------------------------------------------

int GameState::SavedataSizeof() { return (int)GAME_FILE_SIZE; }

void GameState::GetSaveData(void* buffer) {
  GameState* gs = pGS;
  u8* out = static_cast<u8*>(buffer);
  GameOptions_Write(gs->mpCommitted, out + kOptionsAt);
  memcpy(out + kMissionAAt, gs->mpMissionA, MISSION_SNAPSHOT);
  memcpy(out + kGameAAt, gs->mpGameA, GAME_SNAPSHOT);
  memcpy(out + kOptionsImageAt, gs->mpOptionsSnap, SMALL_SNAPSHOT);
  memcpy(out + kMissionBAt, gs->mpMissionB, MISSION_SNAPSHOT);
  memcpy(out + kGameBAt, gs->mpGameB, GAME_SNAPSHOT);
  // The parts end at 95364 + 32768 = 128132, which leaves 28 bytes. They are zeroed so that no
  // leftover buffer contents reach the file or its CRC.
  memset(out + kGameBAt + GAME_SNAPSHOT, 0, GAME_FILE_SIZE - kGameBAt - GAME_SNAPSHOT);
  gs->WriteHeader(out, GAME_FILE_SIZE);
}

// The header of a written file image of size bytes: the CRC of what follows
// it, in use, the save-name and description ids, the clock and the profile.
void GameState::WriteHeader(u8* out, u32 size) const {
  SaveGameHdr h;
  SaveGameHdr_Init(&h);
  // The CRC is taken from the bytes already in out, so callers must finish the body, padding
  // included, before they call this.
  h.crc = SaveFile_BodyCrc(out, size);
  h.inUse = 1;
  h.nameId = mSaveNameId;
  h.descId = mDescId;
  RealClock_Copy(&h.clock, &Sys_RealTime);
  SaveGameHdr_SetProfile(&h, mProfile);
  SaveGameHdr_Write(&h, out);
}

// Fills the committed side and leaves the live options and managers alone. The header's profile
// name and description id are not taken here; Update gets them from the save layer once a load has
// succeeded.
int GameState::SetSaveData(const void* buffer, u32 size) {
  GameState* gs = pGS;
  const u8* in = static_cast<const u8*>(buffer);
  // The size is tested first, so a short buffer is refused before its contents are read. Nothing
  // is copied until the CRC matches, so a refused file leaves the state as it was.
  if (size < GAME_FILE_SIZE || ReadBE32(in) != SaveFile_BodyCrc(in, GAME_FILE_SIZE)) return 0;
  GameOptions_Read(gs->mpCommitted, in + kOptionsAt);
  memcpy(gs->mpMissionA, in + kMissionAAt, MISSION_SNAPSHOT);
  memcpy(gs->mpGameA, in + kGameAAt, GAME_SNAPSHOT);
  memcpy(gs->mpOptionsSnap, in + kOptionsImageAt, SMALL_SNAPSHOT);
  memcpy(gs->mpMissionB, in + kMissionBAt, MISSION_SNAPSHOT);
  memcpy(gs->mpGameB, in + kGameBAt, GAME_SNAPSHOT);
  return 1;
}

int GameState::GlobalSavedataSizeof() { return (int)GLOBALS_FILE_SIZE; }

void GameState::GetGlobalSaveData(void* buffer) {
  GameState* gs = pGS;
  u8* out = static_cast<u8*>(buffer);
  // Both records are marked: the stored one goes into this file, and the live one is what
  // RunRequest passes on to later globals and table saves.
  GameSettings_InUseSet(gs->mpSettings, 1);
  GameSettings_InUseSet(gs->mpStoredSettings, 1);
  // The CRC covers the whole file with its own field as zero, so the field is cleared first and
  // filled in last.
  WriteBE32(out, 0);
  GameSettings_Write(gs->mpStoredSettings, out + kSettingsAt);
  memcpy(out + kGlobalImageAt, gs->mpGlobalSnap, SMALL_SNAPSHOT);
  memset(out + kGlobalImageAt + SMALL_SNAPSHOT, 0, GLOBALS_FILE_SIZE - kGlobalImageAt - SMALL_SNAPSHOT);
  WriteBE32(out, Keystone::Crc32::Compute(out, GLOBALS_FILE_SIZE, false));
}

int GameState::SetGlobalSaveData(const void* buffer, u32 size) {
  GameState* gs = pGS;
  const u8* in = static_cast<const u8*>(buffer);
  if (size < GLOBALS_FILE_SIZE) return 0;
  // Four zero bytes stand in for the CRC field, then the file follows from byte 4. This repeats
  // the sum made when writing without changing the const buffer.
  const u8 zero[4] = {0, 0, 0, 0};
  u32 crc = Keystone::Crc32::Update(0, zero, 4, false);
  crc = Keystone::Crc32::Update(crc, in + 4, GLOBALS_FILE_SIZE - 4, false);
  if (crc != ReadBE32(in)) return 0;
  GameSettings_Read(gs->mpStoredSettings, in + kSettingsAt);
  memcpy(gs->mpGlobalSnap, in + kGlobalImageAt, SMALL_SNAPSHOT);
  return 1;
}

// The table file holds the overlay's table buffer after the header. Its
// size is the overlay's table size, which the table requests set and the
// overlay clears when it lets the buffer go; a reload reads the headers
// with a size and no buffer.
int GameState::TableDataSizeof() {
  const Overlay* o = Overlay::mpOverlay;
  if (!o || !o->mTableSize) return 0;
  return (int)SaveFile_PaddedSize(SAVEGAMEHDR_SIZE + o->mTableSize);
}

void GameState::GetTableData(void* buffer) {
  const int size = TableDataSizeof();
  u8* out = static_cast<u8*>(buffer);
  // Comes before the size test, so the buffer is initialised even when there is no table to write.
  SaveGame::InitSaveGame(buffer);
  if (size <= 0 || !pGS) return;
  const Overlay* o = Overlay::mpOverlay;
  u8* body = out + SAVEGAMEHDR_SIZE;
  // Clears the padding, and leaves the whole body zero when the overlay has a table size but no
  // buffer.
  memset(body, 0, (u32)size - SAVEGAMEHDR_SIZE);
  if (o->mpTableBuffer) memcpy(body, o->mpTableBuffer, o->mTableSize);
  pGS->WriteHeader(out, (u32)size);
}

// Takes the profile name and the table bytes of a file whose CRC matches;
// a mismatch, or an image of another size than the table's file, leaves the
// table as it was and gives an empty profile name. Reads size bytes at most.
int GameState::SetTableData(const void* buffer, u32 size) {
  Overlay* o = Overlay::mpOverlay;
  // The overlay's current table size decides which image is accepted, so it must be set before a
  // table file is taken.
  const int expected = TableDataSizeof();
  const u8* in = static_cast<const u8*>(buffer);
  if (!o || expected <= 0 || size < (u32)expected || ReadBE32(in) != SaveFile_BodyCrc(in, (u32)expected)) {
    if (o) o->SetTableProfileName("");
    return 0;
  }
  SaveGameHdr h;
  SaveGameHdr_Read(&h, in);
  // The profile field may be full with no ending zero; the extra zeroed byte ends the string.
  char name[sizeof h.profile + 1] = {};
  memcpy(name, h.profile, sizeof h.profile);
  o->SetTableProfileName(name);
  if (o->mpTableBuffer) memcpy(o->mpTableBuffer, in + SAVEGAMEHDR_SIZE, o->mTableSize);
  return 1;
}
