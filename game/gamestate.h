// GameState: the one object that keeps the game between missions and in
// save files: the live and committed options, the current and stored
// settings, four persistence managers (mission, game, options, global) on
// the "PersistenceMgr Heap" with their snapshot images, the profile, and the
// save requests. It builds and accepts the images of the game, globals and
// table files (big-endian, each checked by its CRC-32 before anything is
// taken).
//
// Before Create, and after Destroy, the mission and game stores are two
// free-standing managers on the current heap, so that objects can keep
// state without a game (tools and component tests).
//
// Main thread only.
#pragma once

#include "game/gameoptions.h"
#include "game/gamesettings.h"
#include "host/types.h"

class PersistenceMgr;
class SaveGame;
struct Heap;
struct Input;
struct SystemCnf;

class GameState {
 public:
  static constexpr u32 MISSION_SNAPSHOT = 30720;
  static constexpr u32 GAME_SNAPSHOT = 32768;
  static constexpr u32 SMALL_SNAPSHOT = 1024;
  static constexpr u32 GAME_FILE_SIZE = 128160;
  static constexpr u32 GLOBALS_FILE_SIZE = 1056;

  // Nothing when the instance exists; false when memory runs out (nothing
  // is left made).
  static bool Create(const SystemCnf* cnf, int heapKilobytes, const char* title, int n);
  static void Destroy();
  static GameState* pGS;

  void Update(Input* input, float dt);
  void Render();

  // Options facade over the live record.
  u32 isSubtitlesDisplayed() { return GameOptions_isSubtitlesDisplayed(mpOptions); }
  void DisplaySubtitlesSet(int on) { GameOptions_DisplaySubtitlesSet(mpOptions, (u32)on); }
  bool isYawInverted() { return GameOptions_isYawInverted(mpOptions); }
  void YawInvertedSet(int on) { GameOptions_YawInvertedSet(mpOptions, on); }
  bool isPitchInverted() { return GameOptions_isPitchInverted(mpOptions); }
  void PitchInvertedSet(int on) { GameOptions_PitchInvertedSet(mpOptions, on); }
  bool isVibrationOn() { return GameOptions_isVibrationOn(mpOptions); }
  void VibrationSet(int on, int feedback) { GameOptions_VibrationSet(mpOptions, on, feedback); }
  f32 AimDeadZone() { return GameOptions_AimDeadZone(mpOptions); }
  AudioOutput_t AudioOutput() { return GameOptions_AudioOutput(mpOptions); }
  void AudioOutputSet(AudioOutput_t m) { GameOptions_AudioOutputSet(mpOptions, m); }
  f32 VolumeSfx() { return GameOptions_VolumeSfx(mpOptions); }
  void VolumeSfxSet(f32 v) { GameOptions_VolumeSfxSet(mpOptions, v); }
  f32 VolumeBgm() { return GameOptions_VolumeBgm(mpOptions); }
  void VolumeBgmSet(f32 v) { GameOptions_VolumeBgmSet(mpOptions, v); }
  f32 VolumeVo() { return GameOptions_VolumeVo(mpOptions); }
  void VolumeVoSet(f32 v) { GameOptions_VolumeVoSet(mpOptions, v); }
  void ControllerDefaultsRestore();
  void AudioDefaultsRestore();
  TextLanguage_t Language();
  void LanguageSet(TextLanguage_t lang);
  void SetStringLoadedCB(void* scriptFunction);
  const GameOptions* LiveOptions() const { return mpOptions; }
  const GameOptions* CommittedOptions() const { return mpCommitted; }
  const GameSettings* StoredSettings() const { return mpStoredSettings; }

  // Persistence. The two getters work without a GameState (see above).
  static PersistenceMgr* GetMissionPersistence();
  static PersistenceMgr* GetGamePersistence();
  static unsigned GetGlobalSaveID();
  static void SetGlobalSaveID(unsigned id);
  void CommitMission(int b);
  void CancelMission(int b);
  void FlushMission();
  void CommitGame(int b);
  void CancelGame(int b);
  void FlushGame();
  void CommitOptions();
  void CancelOptions();
  void FlushOptions();
  void CancelGlobal();

  // Requests: 1 when recorded. One request at a time: while another is
  // pending, the state is busy or the save layer runs an operation (an
  // autosave runs in the background), a request is refused with one report
  // and answers 0; a refused call changes nothing, its arguments included.
  // The caller asks again (see CanRequest) or reports.
  int McAutoSave();
  int McSave(int slot, int ask);
  int McLoad(int slot, int flag);
  int McLoadGlobal(int flag);
  int McSaveTable();
  int McLoadTable(int flag);
  int McLoadTableNoMsg(int value);
  void DeleteProfile(int slot);
  int McDeleteTable();
  int McBootCheck();
  int McStatusLoading();
  int McStatusSaving();
  int McStatusNewGame();
  u32 PendingRequest() const { return mRequest; }
  // Host: true when a request would be recorded now (callers that ask
  // again wait for it, so that a refusal is reported once).
  bool CanRequest() const;

  // Status and the game files' headers (as the save layer last read them).
  bool isIdle() const;
  bool isAutoSaving() const;
  bool IsSaveStatusOK() const;
  u32 isSaveUsed(int n) const;
  u32 GetSaveGameName(int n) const;
  u32 GetSaveDescID(int n) const;
  const char* GetSaveNameString(int n) const;
  void FlushHeader(int slot);
  void SetTableSaveGameName(const char* name);
  const char* GetTableSaveGameName() const;
  void SetLoadFileName(int n, int i, const char* name);
  SaveGame* GetSaveGame() const { return mpSaveGame; }
  // Host (tests): the save layer's error code (0 OK) and the busy word.
  static void HostSetSaveError(int code);
  void HostSetBusy(int busy) { mBusy = (u32)busy; }
  // Host (tests): the pending request taken as if the save layer had run
  // it at once; its code, 0 when none.
  u32 HostTakeRequest() {
    const u32 code = mRequest;
    mRequest = REQ_NONE;
    return code;
  }
  // Host: an operation of the save layer runs.
  bool HostIsBusy() const { return mBusy != 0; }
  // Host: each recorded request gets a ticket (the last one recorded is
  // HostTicket()), so that its asker can follow it: pending until handed to
  // the save layer, then refused there (nothing ran: the save layer's
  // autosave flag was off) or run.
  u32 HostTicket() const { return mTicket; }
  bool HostIsPending(u32 ticket) const { return mRequest != REQ_NONE && ticket == mTicket; }
  bool HostWasRefused(u32 ticket) const { return ticket != 0 && ticket == mRefusedTicket; }
  // Host: whether the save layer would refuse a save request now (its
  // autosave flag is off: a save would write nothing).
  bool HostSavesRefused() const;

  // Non-zero while a save is being written; 0 without a GameState.
  static int isSaving();
  // Host: holds the flag up (tests of the outer loop) until cleared.
  static void HostSetSaving(int saving);

  // Profile.
  const char* GetDefaultSaveString() const { return mProfile; }
  void SetDefaultSaveString(const char* name);
  void SetProfile(const char* name, int slot);
  void SetSaveGameName(int id) { mSaveNameId = (u32)id; }
  void SetCurrentDescID(int id) { mDescId = (u32)id; }
  void SetDefaultSaveDescription(int id) { mDescId = (u32)id; }
  void SetCurrentSaveIndex(int slot) { mSlot = (s8)slot; }
  int GetCurrentSaveIndex() const { return mSlot; }
  int NumSaveHeaders() const { return 4; }

  // Save-file images (layouts: game 128,160 bytes, globals 1,056).
  static int SavedataSizeof();
  static void GetSaveData(void* buffer);
  // The set functions take an image of size bytes; a smaller one is refused.
  static int SetSaveData(const void* buffer, u32 size);
  static int GlobalSavedataSizeof();
  static void GetGlobalSaveData(void* buffer);
  static int SetGlobalSaveData(const void* buffer, u32 size);
  // The table file: the overlay's table buffer after the header, padded;
  // size 0 while the overlay has no table buffer.
  static int TableDataSizeof();
  static void GetTableData(void* buffer);
  static int SetTableData(const void* buffer, u32 size);

 private:
  void WriteHeader(u8* out, u32 size) const;
  GameState() = default;
  // The request codes the save layer's runner knows (0: none). SAVE_GLOBALS
  // and CHECK_QUIET have runners but no operation issues them.
  enum RequestCode : u32 {
    REQ_NONE = 0,
    REQ_AUTOSAVE = 1,
    REQ_SAVE_ASK = 2,
    REQ_SAVE = 3,
    REQ_LOAD = 4,
    REQ_SAVE_GLOBALS = 5,
    REQ_LOAD_GLOBALS = 6,
    REQ_SAVE_TABLE = 7,
    REQ_LOAD_TABLE = 8,
    REQ_LOAD_TABLE_QUIET = 9,
    REQ_DELETE = 10,
    REQ_DELETE_TABLE = 11,
    REQ_BOOT_CHECK = 12,
    REQ_CHECK_BEFORE_LOAD = 13,
    REQ_CHECK_QUIET = 14,
    REQ_CHECK_BEFORE_SAVE = 15,
  };
  // Records code when a request can be taken; else one report and 0.
  int Request(RequestCode code);
  // Hands the pending request to the save layer; its start result.
  int RunRequest();

  SaveGame* mpSaveGame = nullptr;
  u32 mBusy = 0;
  u32 mSaveNameId = 0, mDescId = 0;
  s8 mSlot = 0, mDeleteSlot = 0;
  char mProfile[12] = {};
  u32 mTableLoadValue = 0;
  u32 mRequest = 0;
  u32 mTicket = 0, mRefusedTicket = 0;
  Heap* mpHeap = nullptr;
  PersistenceMgr* mpMission = nullptr;
  PersistenceMgr* mpGame = nullptr;
  PersistenceMgr* mpOptionsStore = nullptr;
  PersistenceMgr* mpGlobal = nullptr;
  u8* mpMissionA = nullptr;
  u8* mpGameA = nullptr;
  u8* mpOptionsSnap = nullptr;
  u8* mpMissionB = nullptr;
  u8* mpGameB = nullptr;
  u8* mpGlobalSnap = nullptr;
  GameSettings* mpSettings = nullptr;
  GameSettings* mpStoredSettings = nullptr;
  GameOptions* mpOptions = nullptr;
  GameOptions* mpCommitted = nullptr;
  u32 mLoadFlag = 0;
  u32 mGlobalSaveId = 0;
};
