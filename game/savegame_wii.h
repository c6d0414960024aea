// SaveGame: the save layer between GameState, which decides when to load,
// save, check or delete, and McMgr_Wii, which performs one NAND operation at
// a time. Each request becomes a state with numbered steps; every question,
// notice and result is handed to the save status script
// "global/scripts/sgiistat.ds" through its dialog function, and the script
// answers by taking one of six choices ("savegame_doaction"), which moves the
// machine to the state and step recorded for that choice. The machine never
// waits for input itself: after a dialog it parks on its waiting step until
// a choice or a McMgr_Wii completion moves it.
//
// Steps: load 1..8, save 20..26, delete (reformat) 60..64, creation of the
// title's save data 80..84, boot check 40..43, check of the games 101..104.
// Choices 0 to 2 belong to the running operation; 3, 4 and 5 always create
// the title's data, quit to the system menu and delete the current file.
//
// An image buffer that McMgr_Wii still reads into or writes from is never
// freed: when an operation ends (or is abandoned by a choice) while its NAND
// operation is out, the buffers are freed by that operation's completion,
// which is otherwise ignored, and the next NAND step waits for it.
//
// One instance (mpInstance), made and owned by GameState. Main thread only;
// completions run inside McMgr_Wii::Update.
#pragma once

#include "host/types.h"
#include "script/scriptfunctionref.h"
#include "script/vm.h"

struct Database;
struct Input;

class SaveGame {
 public:
  typedef int (*SizeFn)();
  typedef void (*GetFn)(void* image);
  // Takes an image of size bytes (the size it was read with); never reads past it.
  typedef int (*SetFn)(const void* image, u32 size);
  typedef void (SaveGame::*StateFn)(float dt);

  enum State {
    STATE_IDLE,
    STATE_LOADFILE,
    STATE_SAVEFILE,
    STATE_FORMATFILE,
    STATE_FORMATALL,
    STATE_BOOTCHECK,
    STATE_CHECKGAMES,
    STATE_CREATETITLE,
    STATE_QUITGAME,
    STATE_DELETEFILE,
    NUM_STATES
  };

  // Operation ids handed to the dialog function.
  static constexpr u32 OP_BOOTCHECK = 0xA3DA554D;
  static constexpr u32 OP_CHECKGAMES = 0xCB54EF52;
  static constexpr u32 OP_LOAD = 0x531D689E;
  static constexpr u32 OP_SAVE = 0x5CCB86E9;
  static constexpr u32 OP_DELETE = 0xC99E9CCA;
  // Result ids of a check of the games (load-profiles callback).
  static constexpr u32 RESULT_OK = 0x6F00DFB2;
  static constexpr u32 RESULT_DAMAGED = 0xF4A5B020;
  static constexpr u32 RESULT_BUSY = 0xCF9AA982;
  static constexpr u32 RESULT_FAILED = 0x34E10463;
  static constexpr u32 RESULT_REFUSED = 0x9E8BA377;
  // Functions of the status script that the engine calls by name hash:
  // "savegame_dialog"(operation, heading, context, message) and
  // "savegame_update"(dt, input table).
  static constexpr u32 FN_DIALOG = 0x2813A16A;
  static constexpr u32 FN_PERFRAME = 0xF5574C70;
  static constexpr u32 GLOBAL_SAVEGAME = 0xE4FAF63A;  // "savegame"

  static constexpr const char* STATUS_SCRIPT = "global/scripts/sgiistat.ds";
  static constexpr int STATUS_GROUP = 83;
  static constexpr int NUM_CHOICES = 6;
  static constexpr int FILE_NAME_SIZE = 16;

  struct Choice {
    u32 state;
    u32 step;
  };

  // code, title and n are not used. The data functions come in the owner's
  // order: game, globals, table (size, get, set each).
  SaveGame(const char* code, const char* title, int n, SizeFn gameSize, GetFn gameGet, SetFn gameSet,
           SizeFn globalsSize, GetFn globalsGet, SetFn globalsSet, SizeFn tableSize, GetFn tableGet, SetFn tableSet);
  ~SaveGame();
  // The status script's arrival (file database, load group 83).
  static void StaticDataReady(Database* db, void* data, u32 size, void* user, int status);

  // Entry operations: 1 when started, 0 (nothing changed) while another runs.
  int BootCheck();
  int CheckGames(unsigned forSave, unsigned withDialogs);
  int Load(int slot, int withDialogs);
  int LoadGlobals();
  int LoadBuffer(int withDialogs, int count);
  int Save(int slot, int autosave, int saveNameId, int direct);
  int SaveGlobals(int inUse);
  int SaveBuffer(int inUse);
  int Delete(int slot);
  int DeleteBuffer();

  // Entry i of a list of n table-file names (at most 15 characters each);
  // the list is made on first use and keeps its n until a load frees it.
  void SetLoadFileName(int n, int i, const char* name);
  void SetBufferSaveGameName(const char* name);

  bool isIdle() const;
  bool isAutoSaving() const;

  // The game files' headers as McMgr_Wii last read them; 0 or "" for a slot
  // outside 0..3.
  u32 IsFileUsed(unsigned slot) const;
  u32 GetSaveGameName(unsigned slot) const;
  u32 GetSaveDescID(unsigned slot) const;
  const char* GetSaveNameString(unsigned slot) const;
  void InitSaveGame(unsigned slot);
  static void InitSaveGame(void* image);
  static u32 SaveGameHdr_Sizeof();

  // Once per frame, after McMgr_Wii::Update.
  void Update(Input* input, float dt);
  void Render(int) {}

  // Takes choice n (0 to 5; any other n changes nothing).
  void DoAction(int n, bool erase);

  // Callbacks (locked while held; null clears).
  void SetDeleteCB(VM::VMObject* fn) { SetCallback(&mpDeleteCB, fn); }
  void SetLoadProfilesCB(VM::VMObject* fn) { SetCallback(&mpLoadProfilesCB, fn); }
  void SetSaveCB(VM::VMObject* fn) { SetCallback(&mpSaveCB, fn); }

  // The script class "savegame" (savegame_script.cpp).
  static void InitZephyrClass();
  static void DestroyZephyrClass();

  static SaveGame* mpInstance;
  static const StateFn maStateAction[NUM_STATES];

  // Data, in the order of the design.
  SizeFn mpGameSize;
  GetFn mpGameGet;
  SetFn mpGameSet;
  SizeFn mpTableSize;
  GetFn mpTableGet;
  SetFn mpTableSet;
  SizeFn mpGlobalsSize;
  GetFn mpGlobalsGet;
  SetFn mpGlobalsSet;
  u8 mSuccess;
  u8 mAllowUpdates;
  u8 mAutosave;
  u32 mErrorCode;
  u32 mScriptLoaded;
  HostScriptFunctionRef mpDeleteCB;
  HostScriptFunctionRef mpLoadProfilesCB;
  HostScriptFunctionRef mpSaveCB;
  Choice maChoices[NUM_CHOICES];
  u8* mpSaveBuffer;
  u8* mpLoadBuffer;
  u32 mLoadSize = 0;  // the bytes of mpLoadBuffer
  u32 mState;
  u32 mStep;
  u32 mSlot;
  u32 mResultId;
  u32 mOperationId;
  u8 mAutosaving;
  u8 mSlotFile;
  u8 mSavingInProgress;
  u8 mWithDialogs;
  u8 mErase;
  u8 mForSave;
  u8 mTable;
  u32 mFileCount;
  u32 mFileIndex;
  char (*mpFileNames)[FILE_NAME_SIZE];
  u32 mFileNameCount;  // entries of mpFileNames
  u8 mMcPending;       // a NAND operation started here has not ended yet
  u8 mMcStale;         // ... and its operation has already ended here
  u8 mBootHeaders;     // Host: saved data found (boot check) or kept (creation): headers read before the end

 private:
  static constexpr u32 KEEP = 0xFFFFFFFFu;

  // ---- savegame_wii.cpp ----
  bool Begin(u32 state, u32 step, u32 operationId);
  void Dialog(u32 heading, u32 context, u32 message);
  void SetChoiceSteps(u32 step0, u32 step1, u32 step2);
  void SetChoiceStates(u32 state);
  void End();
  void Fail();
  void FreeBuffers();
  void FreeFileNames();
  // A NAND step waits (false) while an earlier operation is still out.
  bool McReady() const { return !mMcPending; }
  // Records a started NAND operation; one that did not start completes at
  // once with code 15.
  void McStarted(int started, void (*done)(int, void*));
  // The way into every completion: the instance, with the saving flag
  // cleared; null when the completion belongs to an operation that already
  // ended here (its buffers are freed on its final code).
  static SaveGame* Arrive(void* user, int code);
  void SetCallback(HostScriptFunctionRef* slot, VM::VMObject* fn);
  void CallBack(VM::VMObject* fn, const VM::VarType& arg);
  void CallLoadProfiles(u32 resultId);
  void CallSave(u32 value);
  void CallDelete(bool ok);

  void State_Idle(float dt);
  void State_BootCheck(float dt);
  void State_CheckGames(float dt);
  void State_CreateTitle(float dt);
  void State_QuitGame(float dt);
  void State_DeleteFile(float dt);
  static void CheckTitleCB(int code, void* user);
  static void BootHeadersCB(int code, void* user);
  // Host: End, reading the slots' headers first (waiting in waitStep) when
  // mBootHeaders asks for it.
  void EndAfterHeaders(u32 waitStep);
  // Host: the dialog message of a save that failed with a code no message
  // names: Keystone::Crc32("msg_save_failed").
  static u32 SaveFailedMessage();
  static void CheckGames_TitleCB(int code, void* user);
  static void CheckGamesSaveCB(int code, void* user);
  static void CheckGamesLoadCB(int code, void* user);
  static void CheckGamesNoMsgCB(int code, void* user);
  void CheckGamesHeaders(int code, bool forSave);

  // ---- savegame_flows.cpp ----
  SizeFn KindSize() const;
  SetFn KindSet() const;
  // Replaces *image with a buffer of the kind's size (at least a header) in
  // MEM2, filled with 0xDD; false (null) when memory runs out.
  bool NewImage(u8** image, u32* size);
  // The file-name list's entry at the file index ("" past its end); the
  // index moves on.
  const char* NextFileName();
  void State_LoadFile(float dt);
  void State_SaveFile(float dt);
  void State_FormatFile(float dt);
  void State_FormatAll(float dt);
  static void LoadCB(int code, void* user);
  static void SaveCB(int code, void* user);
  static void FormatFileCB(int code, void* user);
  static void FormatAllDeleteCB(int code, void* user);
  static void FormatAllReserveCB(int code, void* user);
};

extern VM::VMObject* SaveGame_pClassTable;
