// MissionMgr: the singleton that owns the current Mission and what crosses
// from one mission to the next: the next mission, checkpoints and their
// commits into the persistence snapshots, the outcomes the game flow reads,
// the game save and load sequences that scripts start, a countdown and the
// special scene. Updated once a frame first in the world update. Main
// thread only.
//
// States: 0 mission-driven, 1 running (the outcome watched), 2 loading a
// game, 3 saving a game, 4 special scene.
//
// The game record (game persistence, key Crc32("mission"), 1,028 bytes,
// big-endian): the id of the mission to play, then the image of the global
// "missionmgr" table's "save".
//
// Units: missionmgr.cpp (the manager), mission_script.cpp (the script
// classes "mission" and "missionmgr").
#pragma once

#include "host/types.h"
#include "script/scriptfunctionref.h"
#include "script/vm.h"

class Mission;

class MissionMgr {
 public:
  // The id whose objects are active while no mission runs.
  static constexpr u32 NO_MISSION_OBJECT_ID = 0x56D2ACC0;
  static constexpr u32 GLOBAL_NAME = 0xF3D407B1;  // Keystone::Crc32("missionmgr")
  static constexpr u32 GAME_RECORD_SIZE = 1028;
  static constexpr u32 TITLE_ALT = 0x26803664;  // a next id that ends like "title"
  // The userdata a load callback gets.
  static constexpr u32 LOAD_UNUSED_SLOT = 0xAF0E68DA;
  static constexpr u32 LOAD_FAILED = 0x28FF890D;
  static constexpr u32 LOAD_DONE = 0x6F00DFB2;
  // The script's global function that "dogonextlevel" calls.
  static constexpr u32 FN_GO_NEXT_LEVEL = 0x6E4EE342;

  enum State : u32 { MISSION = 0, RUNNING = 1, LOADING_GAME = 2, SAVING_GAME = 3, SPECIAL_SCENE = 4 };

  static MissionMgr* mpMgr;
  static bool sisPreviousMissionFinished;
  static VM::VMObject* pClassTable;  // "missionmgr"

  // Makes the singleton when there is none; false (reported) when there is
  // no memory for it.
  static bool Create();
  static void Destroy();

  // The object factory's active test: id 0 always; with a current mission
  // its id; without one only NO_MISSION_OBJECT_ID.
  static int IsObjectActive(u32 id);

  void Update(float dt);
  void Render() {}

  // Makes Mission(id) current (id 0: the game record's mission). False,
  // with a report and no current mission, when id has no "mission" desc.
  bool CreateMission(u32 id);
  // Host: the mission CreateMission(id) makes: id, or for 0 the game record's.
  u32 HostMissionOf(u32 id);
  // Host: a mission's finish names the next mission, else one of the
  // engine's words ("gameover", "title"), which name no mission.
  static bool HostEndsTheGame(u32 next);
  void DestroyMission();
  Mission* GetMission() const { return mpMission; }
  void LoadMission();
  bool IsMissionLoaded() const;
  void MissionPreStartup();
  bool IsMissionPreStartupDone() const;
  void StartMission();
  void FinishMission();
  void AbandonMission();
  void NewMissionGameState(u32 id);
  void SetUnloading(char unloading);
  // Copies "citypath" and "cityfile" (64 bytes each); empty without a mission.
  void GetMissionCityData(char* path, char* file) const;
  const char* GetMissionPreMovie(int i) const;
  u32 GetMissionPreMovieSubtitle(int i) const;
  const char* GetMissionPostMovie(int i) const;
  void GetMissionCheckpointMarker(int* marker, int* car, int* airplane, int* spline);

  bool IsNextMission();
  bool IsRestarting();
  bool IsGameOver();
  bool IsMissionSucceeded() const { return mSucceeded != 0; }
  bool IsRestart();
  bool IsMissionFadeAtEnd() const;

  // Takes a checkpoint: mission and game records, snapshot commits.
  void TakeCheckpoint();
  // Starts the save (slot, return state, callback) or load sequence. While
  // a save or load sequence runs, or for a slot outside 0-3, it is refused
  // with one report: nothing is saved or loaded, the running sequence keeps
  // its return state and callback, and the callback gets false (save) or
  // LOAD_FAILED (load) at once. A save's callback gets true only when the
  // file was written; a load's LOAD_DONE only when it was read.
  void StartSave(int slot, VM::VMObject* callback);
  void StartLoad(int slot, VM::VMObject* callback);
  bool IsSequenceRunning() const { return mState == SAVING_GAME || mState == LOADING_GAME; }
  // Host: asks again for an autosave still wanted; true once none is
  // wanted. The end of a mission waits for it, so that a checkpoint's save
  // is never lost.
  bool HostAutoSaveTaken();
  // Scripts: writes "missionmgr"."save" into the game record and commits it
  // (write), or cancels back to the game snapshot and reloads it; the
  // options are committed or cancelled in both cases.
  void AccessProfileData(bool write);
  // Starts a countdown of seconds; the callback (or null) is called when it
  // falls below 0.
  void StartCountdown(float seconds, VM::VMObject* callback);
  void StopCountdown();
  // Unlocks the countdown callback held and holds fn (locked), or none.
  void SetCountdownCallback(VM::VMObject* fn);
  // Scripts: the special scene (manager 4, mission 8, the scene's time kept
  // by the mission) of time seconds, and the overlay fading out over it (a
  // time of 0 completes the fade at once). Without record only the manager's
  // state and the fade change. Nothing without a mission.
  void StartSpecialScene(float time, bool record = true);
  // The class tables of "mission" and "missionmgr" (mission_script.cpp).
  static void RegisterZephyr();
  // Logs the bytes in use of the game's heaps and the number of world
  // objects (component containers) in one line, "MissionMgr: heap at the
  // mission's WHEN: NAME USED ...; objects N" (a heap not made yet counts
  // 0): the flow reports them when a mission starts running and when it
  // runs again after a restart, so that a leak across a restart shows as
  // growth.
  static void ReportHeaps(const char* when);
  // Host: logs the hero's health, the checkpoint the mission starts from
  // ("start", "restart") and the mission's id, so that a resumed save shows
  // what it restored.
  static void ReportHero(const char* when);

  u32 GetState() const { return mState; }
  u32 mState = MISSION;
  u32 mSubStep = 0;
  u32 mReturnState = 0;
  u32 mCountdownRunning = 0;
  f32 mCountdownTime = 0;
  HostScriptFunctionRef mpCountdownCB;
  HostScriptFunctionRef mpLoadCB;
  HostScriptFunctionRef mpSaveCB;
  u32 mRestarting = 0, mGameOver = 0, mNextMission = 0, mSucceeded = 0;
  u32 mSlot = 0;
  // Host: the game state's ticket of the sequence's save or load request.
  u32 mTicket = 0;
  // Host: a checkpoint's autosave that the game state refused (another
  // request was pending or running); asked for again each frame until taken.
  u32 mAutoSaveWanted = 0;

 private:
  MissionMgr();
  ~MissionMgr();
  void BeginSequence(u32 state, int slot, HostScriptFunctionRef* callbackSlot, VM::VMObject* callback);
  // False (one report) when a sequence runs or the slot names no save file.
  bool SequenceAllowed(const char* what, int slot) const;
  // The sequence's request was handed on (run or refused by the save layer).
  bool RequestHandedOn() const;
  // The save layer ran the sequence's request and its status is OK.
  bool RequestSucceeded() const;
  void UpdateSave();
  void UpdateLoad();
  void UpdateRunning(float dt);
  void EndLoad(u32 result);
  // Host: asks for the autosave, or keeps it wanted when refused.
  void RequestAutoSave();
  // The game record, made (id 0, zero image) when missing.
  u8* GameRecord();
  // "missionmgr"."save" := the table of the game record's image.
  void LoadGlobalSave();
  void WriteGameImage();

  Mission* mpMission = nullptr;
};
