// McMgr_Wii: every file operation on the save files in the console's NAND
// memory, asynchronous, one operation at a time.
//
// A caller starts an operation with a completion function and a user value;
// Update (once per frame, main thread) runs one step of the operation's
// state, issuing NAND calls. NAND callbacks only record the next step, a
// result code, the damaged slot and the retry counter. When the operation
// ends the manager frees its work buffer, closes any file left open, returns
// to idle and then calls the completion function with a MCMGR_* code (0 for
// success), so the function may start the next operation at once. Codes 11
// to 14 are progress notices delivered while the operation goes on.
//
// A Keystone singleton of longevity 10 (McMgr_WiiSingleton). Main thread
// only, apart from the NAND callbacks (run by the NAND layer's poll).
#pragma once

#include "core/singleton.h"
#include "game/savegamehdr.h"
#include "host/nand.h"
#include "host/types.h"

struct Database;

enum McMgrCode {
  MCMGR_OK = 0,
  MCMGR_DAMAGED = 1,      // a transfer moved a different length, or ECC failure
  MCMGR_CORRUPT = 2,      // the NAND file system is corrupt
  MCMGR_BUSY = 4,         // busy on three attempts in a row
  MCMGR_TITLE_FULL = 6,   // the title's block limit
  MCMGR_SYSTEM_FULL = 7,  // no space in the system
  MCMGR_TOO_MANY_FILES = 8,
  MCMGR_EXISTS = 9,      // the save banner exists
  MCMGR_NOT_FOUND = 10,  // a file does not exist
  MCMGR_SPACE_OK = 11,   // progress: creation begins
  MCMGR_IMAGES_LOADING = 12,
  MCMGR_CREATING = 13,
  MCMGR_NAME_TABLE = 14,  // request: name the next table file now (empty: no more)
  MCMGR_FAILED = 15
};

// The "mcmgr_wii" descriptor (28 bytes).
struct McMgr_WiiDesc {
  u32 title;     // string id
  u32 comments;  // string id
  u32 bannerTpl;
  u32 iconTpl;
  s32 iconCount;
  s32 iconSpeed;
  s32 flags;
};
static_assert(sizeof(McMgr_WiiDesc) == 28, "the mcmgr_wii descriptor is 28 bytes");

void McMgr_WiiDesc_Register();

class McMgr_Wii {
 public:
  typedef void (*DoneFn)(int code, void* user);
  typedef void (McMgr_Wii::*StateFn)();

  enum State {
    State_Idle,
    State_CheckSavedTitle,
    State_ReserveSpace,
    State_Load,
    State_Save,
    State_Load_Global,
    State_Save_Global,
    State_Load_Buffer,
    State_Save_Buffer,
    State_Load_Headers,
    State_Reformat_Game_File,
    State_Reformat_Global_File,
    State_Reformat_Buffer_File,
    State_Delete_Title,
    NUM_STATES
  };

  static constexpr u32 NUM_SLOTS = 4;
  static constexpr u32 TABLE_NAME_SIZE = 32;

  McMgr_Wii();
  ~McMgr_Wii();

  // Starting operations: 1 when the manager was idle (the operation runs
  // from the next Update), 0 (nothing done) otherwise.
  int CheckSavedTitle(DoneFn cb, void* user);
  // Host: without a banner, makes only the files that are missing (every
  // file already there is kept as it is), then the banner.
  int ReserveSpace(u32 gameSize, u32 globalSize, u32 tableSize, DoneFn cb, void* user);
  int Load(int slot, void* buffer, u32 size, DoneFn cb, void* user);
  // Host: the saves below make their file when it is missing: written in
  // /tmp and moved into place, so that it is never seen empty or partial.
  int Save(int slot, const void* buffer, u32 size, DoneFn cb, void* user);
  int LoadGlobalFile(void* buffer, u32 size, DoneFn cb, void* user);
  int SaveGlobalFile(const void* buffer, u32 size, DoneFn cb, void* user);
  int LoadBufferFile(void* buffer, u32 size, DoneFn cb, void* user);
  int SaveBufferFile(const void* buffer, u32 size, DoneFn cb, void* user);
  int LoadHeaders(DoneFn cb, void* user);
  int ReformatGameFile(int slot, u32 size, DoneFn cb, void* user);
  int ReformatGlobalFile(u32 size, DoneFn cb, void* user);
  int ReformatBufferFile(u32 size, DoneFn cb, void* user);
  int DeleteTitle(DoneFn cb, void* user);

  void Update();

  // The four slot headers as last read (or initial).
  const SaveGameHdr* GetHeaders() const { return mHeaders; }
  void InitHeader(int slot);
  // The table file's name, without ".dat" (at most 31 characters kept).
  void SetBufferSaveGameName(const char* name);
  const char* GetBufferSaveGameName() const { return mTableName; }
  // Host: how many files the last reservation found in place and kept.
  int HostKeptFiles() const { return mKeptFiles; }
  // Host: the i-th picture file the banner is made from (fixed names); null
  // past the last. The disc builder checks that a disc names them.
  static const char* HostImageFile(u32 i);
  float GetPercentageDone() const;
  u8 GetDamagedSlot() const { return mDamagedSlot; }
  bool IsIdle() const { return mState == State_Idle; }
  u32 GetState() const { return mState; }
  // 128 KB user blocks that the save data needs.
  static int GetNeededUserBlockSize(u32 gameSize, u32 globalSize, u32 unused);
  // Runs mpfReturnToMenu when installed; 0.
  static int QuitToMenu();
  // Builds the save banner (sizeof(NANDBanner) bytes at out) from desc (null:
  // defaults) and the banner and icon TPL files (null or unreadable: their
  // images stay blank, reported).
  static void BuildBanner(u8* out, const McMgr_WiiDesc* desc, const void* bannerTpl, u32 bannerSize,
                          const void* iconTpl, u32 iconSize);

  static void (*mpfReturnToMenu)();
  static const StateFn maStateAction[NUM_STATES];

 private:
  enum CallKind : u8 {
    CALL_PLAIN,
    CALL_STATUS,
    CALL_CHECK,
    CALL_OPEN,
    CALL_SEEK,
    CALL_TRANSFER,
    CALL_ALWAYS,
    CALL_DELETE,
    CALL_COMMIT  // the close that stores what was written: failing, the write failed
  };

  void State_Idle_();
  void State_CheckSavedTitle_();
  void State_ReserveSpace_();
  void State_Transfer_();
  void State_Load_Headers_();
  void State_Reformat_();
  void State_Delete_Title_();

  int Start(u32 state, u32 step, DoneFn cb, void* user);
  // Sets the steps, counts the attempt, parks on wait and issues the call
  // that issue makes; a call that cannot be started ends with code 15.
  template <class F>
  void Issue(CallKind kind, u32 next, u32 retry, u32 error, u32 wait, F issue);
  // Read or write start: busy retries, -4 code 2, -5 code 1, other code 15.
  template <class F>
  void IssueTransfer(u32 next, u32 error, u32 wait, u32 length, F issue);
  void Fail(u8 code, u32 errorStep);
  void Finish(int code);
  void Report(int code);
  // Builds mPath; false (code 15 recorded) when it does not fit.
  bool Path(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // The home-directory path of a file kind of the title deletion.
  bool KindPath(int kind);
  u8* AllocWork(u32 size);
  void FreeWork();
  void FreeImages();
  bool SetupBannerData(u8* out);

  static void NandCB(s32 result, NANDCommandBlock* block);
  static void BannerCB(Database*, void* data, u32 size, void* user, int status);
  static void IconCB(Database*, void* data, u32 size, void* user, int status);

  const McMgr_WiiDesc* mpDesc;
  u32 mState, mStep;
  u32 mReturnState, mReturnStep;
  u32 mNextStep, mErrorStep, mRetryStep, mMissingStep;
  CallKind mCallKind;
  NANDCommandBlock mBlock;
  NANDStatus mStatus;
  NANDFileInfo mFileInfo;
  char mPath[NAND_MAX_PATH];
  char mHomeDir[NAND_MAX_PATH];
  u32 mAnswer;
  u32 mExpected;
  u32 mGameSize, mGlobalSize, mTableSize;
  u8 mProgressDone, mProgressTotal;
  u8 mSlot, mDamagedSlot, mRetry;
  s8 mFileKind, mCode;
  u8* mpWork;
  void* mpData;  // the caller's buffer
  u32 mDataSize;
  void* mpUser;
  DoneFn mpDone;
  u8* mpRawHeaders;  // 4 x 64 bytes, where header reads land
  SaveGameHdr mHeaders[NUM_SLOTS];
  void* mpBannerData;
  void* mpIconData;
  u32 mBannerSize, mIconSize;
  bool mBannerReady, mIconReady;
  char mTableName[TABLE_NAME_SIZE];
  char mLastTable[TABLE_NAME_SIZE];  // the table file the reservation made last
  char mName[TABLE_NAME_SIZE + 8];   // the file of a reformat or creation
  u32 mTablePass;
  bool mCreatedMissing;  // Host: this write has made its missing file once
  u8 mKeptFiles;         // Host: files the last reservation found in place and kept
};

typedef Keystone::Singleton<McMgr_Wii, 10> McMgr_WiiSingleton;
