// McMgr_Wii: the NAND save-file state machine. Steps are numbered as the
// design gives them (40.. load, 60.. save, 80.. load globals or table, 100..
// save globals or table, 120.. headers, 140/160.. reformat, 180.. title
// deletion, 20.. space reservation); each state has a waiting step on which
// it parks while a NAND call is out.

#include "game/mcmgr_wii.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "components/descmgr.h"
#include "components/namedrecords.h"
#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/db.h"
#include "host/os.h"
#include "host/tpl.h"

// Runs the save files on NAND as a polled state machine, one operation at a time. A starter method
// claims the idle machine and sets its first step; each Update then runs one step of that state's
// handler, which moves on by itself or issues an asynchronous NAND call and parks. NandCB turns
// the call's result into the next step, a retry, or an error step with its code in mCode. Finish
// closes and frees what is left, goes idle and then tells the caller. The handlers share one path,
// name, slot, file info and work buffer, which is why operations cannot overlap.
void (*McMgr_Wii::mpfReturnToMenu)() = nullptr;

// Indexed by mState, so the order must match the State_ values. Six states share the transfer
// handler and three the reformat handler; those handlers look at mState again to pick the file and
// the step numbers.
const McMgr_Wii::StateFn McMgr_Wii::maStateAction[NUM_STATES] = {
    &McMgr_Wii::State_Idle_,         &McMgr_Wii::State_CheckSavedTitle_, &McMgr_Wii::State_ReserveSpace_,
    &McMgr_Wii::State_Transfer_,     &McMgr_Wii::State_Transfer_,        &McMgr_Wii::State_Transfer_,
    &McMgr_Wii::State_Transfer_,     &McMgr_Wii::State_Transfer_,        &McMgr_Wii::State_Transfer_,
    &McMgr_Wii::State_Load_Headers_, &McMgr_Wii::State_Reformat_,        &McMgr_Wii::State_Reformat_,
    &McMgr_Wii::State_Reformat_,     &McMgr_Wii::State_Delete_Title_};

namespace {

// The banner also marks a saved title: CheckSavedTitle and step 20 of the reservation ask for this
// file alone.
constexpr const char* kBannerFile = "banner.bin";
constexpr const char* kGlobalsFile = "globals.dat";
constexpr const char* kBannerTpl = "global/icons/wii_banner.tpl";
constexpr const char* kIconsTpl = "global/icons/wii_icons.tpl";
constexpr int kImageGroup = 83;
constexpr u32 kBannerSize = sizeof(NANDBanner);
constexpr u32 kBannerImageBytes = 24576;
constexpr u32 kIconImageBytes = 4608;
// The banner image fills bytes 160 to 24735, so the icons begin at 160 + 24576 = 24736 and follow
// each other every 4608 bytes: icon 1 starts at 29344.
constexpr u32 kBannerImageOffset = 160;
constexpr u32 kIconImageOffset = 24736;
// Fill byte for the contents of a new file. In a game file an initialised header is then written
// over its start.
constexpr u8 kFresh = 0xDD;

// Rounds up: 0 bytes take 0 blocks, and one byte more than a full block takes 2.
u32 Blocks(u32 bytes) { return (bytes + NAND_BLOCK_SIZE - 1) / NAND_BLOCK_SIZE; }

// Each file is rounded up to blocks by itself before the sum, since files do not share a block. A
// game file of 3 blocks and globals of 1 block give 4 * 3 + 1 + 4 = 17.
u32 NeededBlocks(u32 gameSize, u32 globalSize) { return 4 * Blocks(gameSize) + Blocks(globalSize) + 4; }

// The size here, the indices below and the count of 10 given to RegisterType must change together
// when a field is added.
DescriptorEntry gDescFields[10];

}  // namespace

void McMgr_WiiDesc_Register() {
  gDescFields[0] = DescEntry_Group("text", 0);
  gDescFields[1] = DescEntry_Int(DESC_CRC, "title", offsetof(McMgr_WiiDesc, title), 0);
  gDescFields[2] = DescEntry_Int(DESC_CRC, "comments", offsetof(McMgr_WiiDesc, comments), 0);
  gDescFields[3] = DescEntry_Group("files", 0);
  gDescFields[4] = DescEntry_Int(DESC_CRC, "banner_tpl", offsetof(McMgr_WiiDesc, bannerTpl), 0);
  gDescFields[5] = DescEntry_Int(DESC_CRC, "icon_tpl", offsetof(McMgr_WiiDesc, iconTpl), 0);
  gDescFields[6] = DescEntry_Group("misc", 0);
  // The range matches the clamp in BuildBanner, which limits the count again before it indexes the
  // icon area.
  gDescFields[7] = DescEntry_Ranged(DescEntry_Int(DESC_INT, "icon_count", offsetof(McMgr_WiiDesc, iconCount), 1), 0,
                                    (f32)NAND_BANNER_ICON_MAX);
  gDescFields[8] = DescEntry_Int(DESC_INT, "icon_speed", offsetof(McMgr_WiiDesc, iconSpeed), 0);
  gDescFields[9] = DescEntry_Int(DESC_INT, "flags", offsetof(McMgr_WiiDesc, flags), 0);
  DescMgr::RegisterType((int)Keystone::Crc32("mcmgr_wii").Value(), "mcmgr_wii", nullptr, nullptr, sizeof(McMgr_WiiDesc),
                        gDescFields, 10, nullptr);
}

// ---- Life cycle and starting operations -------------------------------------------

McMgr_Wii::McMgr_Wii()
    : mpDesc(static_cast<const McMgr_WiiDesc*>(NamedRecord_Find(NamedRecordId::SAVE_SETTINGS))), mState(State_Idle),
      mStep(0), mReturnState(0), mReturnStep(0), mNextStep(0), mErrorStep(0), mRetryStep(0), mMissingStep(0),
      mCallKind(CALL_PLAIN), mBlock{this}, mStatus{}, mFileInfo{}, mPath{}, mHomeDir{}, mAnswer(0), mExpected(0),
      mGameSize(0), mGlobalSize(0), mTableSize(0), mProgressDone(0), mProgressTotal(1), mSlot(0), mDamagedSlot(0),
      mRetry(0), mFileKind(0), mCode(0), mpWork(nullptr), mpData(nullptr), mDataSize(0), mpUser(nullptr),
      mpDone(nullptr), mpRawHeaders(nullptr), mHeaders{}, mpBannerData(nullptr), mpIconData(nullptr), mBannerSize(0),
      mIconSize(0), mBannerReady(false), mIconReady(false), mTableName{}, mLastTable{}, mName{}, mTablePass(0),
      mCreatedMissing(false), mKeptFiles(0) {
  // mpDesc has been looked up by now and is not looked up again, so the settings record must be
  // available when the manager is constructed. BuildBanner copes with a null one.
  NANDInit();
  // One raw header per slot, side by side, kept for the manager's whole life. If this allocation
  // fails, LoadHeaders refuses to start.
  mpRawHeaders = static_cast<u8*>(_Mem_AllocAlign(NUM_SLOTS * SAVEGAMEHDR_SIZE, 5));
  for (u32 i = 0; i < NUM_SLOTS; i++) SaveGameHdr_Init(&mHeaders[i]);
}

McMgr_Wii::~McMgr_Wii() {
  // A nonzero slot in mFileInfo is the sign used throughout that a file is still open.
  if (mFileInfo.slot) NANDClose(&mFileInfo);
  FreeWork();
  FreeImages();
  if (mpRawHeaders) Mem_Free(mpRawHeaders);
}

// Claims the machine, or returns 0 and leaves the running operation untouched. No NAND call is
// made here: the first step runs on the next Update, so a starter can still fill in its own fields
// after this returns.
int McMgr_Wii::Start(u32 state, u32 step, DoneFn cb, void* user) {
  if (mState != State_Idle) return 0;
  mState = state;
  mStep = step;
  mpDone = cb;
  mpUser = user;
  mCode = 0;
  mCreatedMissing = false;
  return 1;
}

int McMgr_Wii::CheckSavedTitle(DoneFn cb, void* user) {
  if (!Start(State_CheckSavedTitle, 0, cb, user)) return 0;
  mRetry = 0;
  return 1;
}

// Sets up the walk over the files to make: mFileKind goes from 0 (globals) through 1 (game files,
// by mSlot) and 2 (tables) to 3 (banner). The empty mLastTable lets the first table name count as
// new.
int McMgr_Wii::ReserveSpace(u32 gameSize, u32 globalSize, u32 tableSize, DoneFn cb, void* user) {
  if (!Start(State_ReserveSpace, 20, cb, user)) return 0;
  mGameSize = gameSize;
  mGlobalSize = globalSize;
  mTableSize = tableSize;
  mRetry = 0;
  mFileKind = 0;
  mSlot = 0;
  mProgressDone = 0;
  mProgressTotal = 10;
  mLastTable[0] = 0;
  mKeptFiles = 0;
  return 1;
}

// The four slotless transfers differ in state and first step alone: 80 for loads, 100 for saves.
// The buffer is not copied, so it must stay valid until the callback. The const is cast away to
// share mpData with the loads; a save just reads through it.
#define MCMGR_TRANSFER_OP(name, state, step, bufType)                    \
  int McMgr_Wii::name(bufType buffer, u32 size, DoneFn cb, void* user) { \
    if (!Start(state, step, cb, user)) return 0;                         \
    mpData = const_cast<void*>(static_cast<const void*>(buffer));        \
    mDataSize = size;                                                    \
    return 1;                                                            \
  }
MCMGR_TRANSFER_OP(LoadGlobalFile, State_Load_Global, 80, void*)
MCMGR_TRANSFER_OP(SaveGlobalFile, State_Save_Global, 100, const void*)
MCMGR_TRANSFER_OP(LoadBufferFile, State_Load_Buffer, 80, void*)
MCMGR_TRANSFER_OP(SaveBufferFile, State_Save_Buffer, 100, const void*)
#undef MCMGR_TRANSFER_OP

int McMgr_Wii::Load(int slot, void* buffer, u32 size, DoneFn cb, void* user) {
  // The cast turns a negative slot into a huge number, so one comparison rejects both ends. It
  // comes before Start so that a bad slot cannot leave the machine claimed.
  if ((u32)slot >= NUM_SLOTS || !Start(State_Load, 40, cb, user)) return 0;
  mSlot = (u8)slot;
  mpData = buffer;
  mDataSize = size;
  return 1;
}

int McMgr_Wii::Save(int slot, const void* buffer, u32 size, DoneFn cb, void* user) {
  if ((u32)slot >= NUM_SLOTS || !Start(State_Save, 60, cb, user)) return 0;
  mSlot = (u8)slot;
  mpData = const_cast<void*>(buffer);
  mDataSize = size;
  return 1;
}

int McMgr_Wii::LoadHeaders(DoneFn cb, void* user) {
  if (!mpRawHeaders || !Start(State_Load_Headers, 120, cb, user)) return 0;
  mRetry = 0;
  mSlot = 0;
  return 1;
}

int McMgr_Wii::ReformatGameFile(int slot, u32 size, DoneFn cb, void* user) {
  if ((u32)slot >= NUM_SLOTS || !Start(State_Reformat_Game_File, 140, cb, user)) return 0;
  mSlot = (u8)slot;
  mDataSize = size;
  return 1;
}

int McMgr_Wii::ReformatGlobalFile(u32 size, DoneFn cb, void* user) {
  if (!Start(State_Reformat_Global_File, 160, cb, user)) return 0;
  mDataSize = size;
  return 1;
}

int McMgr_Wii::ReformatBufferFile(u32 size, DoneFn cb, void* user) {
  if (!Start(State_Reformat_Buffer_File, 160, cb, user)) return 0;
  mDataSize = size;
  return 1;
}

// Starts at kind 3 and counts down, so the banner goes first. If deletion is cut short after that,
// the title no longer counts as saved, and a later reservation keeps whatever files remain.
int McMgr_Wii::DeleteTitle(DoneFn cb, void* user) {
  if (!Start(State_Delete_Title, 180, cb, user)) return 0;
  mRetry = 0;
  mSlot = 0;
  mFileKind = 3;
  return 1;
}

// ---- Queries --------------------------------------------------------------------

void McMgr_Wii::InitHeader(int slot) {
  if ((u32)slot < NUM_SLOTS) SaveGameHdr_Init(&mHeaders[slot]);
}

// The name is used without its ".dat", and a name too long for the buffer is cut. The table
// operations read it on their first step, not when they are started, so it must be set before that
// Update. An empty name makes DeleteTitle pass over the table.
void McMgr_Wii::SetBufferSaveGameName(const char* name) {
  snprintf(mTableName, sizeof mTableName, "%s", name ? name : "");
}

// Gives a fraction, not a percentage: 5 of 10 is 0.5. The counts belong to ReserveSpace; other
// operations leave the last values standing.
float McMgr_Wii::GetPercentageDone() const {
  return mProgressTotal ? (float)mProgressDone / (float)mProgressTotal : 0.0f;
}

// Eight NAND blocks make one user block, rounded up: 17 blocks give (17 + 7) / 8 = 3.
int McMgr_Wii::GetNeededUserBlockSize(u32 gameSize, u32 globalSize, u32) {
  return (int)((NeededBlocks(gameSize, globalSize) + 7) / 8);
}

int McMgr_Wii::QuitToMenu() {
  if (mpfReturnToMenu) mpfReturnToMenu();
  return 0;
}

// ---- Step machinery -------------------------------------------------------------

void McMgr_Wii::Update() {
  // Guards the table index. On a waiting step the handler returns at once, so calling this each
  // frame is harmless while a NAND call is out.
  if (mState >= NUM_STATES) return;
  const StateFn fn = maStateAction[mState];
  (this->*fn)();
}

bool McMgr_Wii::Path(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = vsnprintf(mPath, sizeof mPath, fmt, args);
  va_end(args);
  // vsnprintf returns the length it wanted to write, so a value equal to the buffer size already
  // means a cut path. Failing here keeps a shortened path from naming some other file.
  if (n < 0 || (u32)n >= sizeof mPath) {
    mCode = MCMGR_FAILED;
    return false;
  }
  return true;
}

template <class F>
void McMgr_Wii::Issue(CallKind kind, u32 next, u32 retry, u32 error, u32 wait, F issue) {
  // Everything NandCB reads, and the waiting step itself, is set before the call goes out. Were
  // mStep set afterwards, a callback that had already run would have its step overwritten and the
  // machine would wait for ever.
  mCallKind = kind;
  mNextStep = next;
  mRetryStep = retry;
  mErrorStep = error;
  mRetry++;
  mStep = wait;
  mBlock.userData = this;
  // A refusal at issue, even a busy one, fails at once; the retry step serves a busy result that
  // arrives through the callback.
  if (issue() != NAND_RESULT_OK) Fail(MCMGR_FAILED, error);
}

template <class F>
void McMgr_Wii::IssueTransfer(u32 next, u32 error, u32 wait, u32 length, F issue) {
  // Remembers the step that issued the transfer, as mStep is about to become the waiting step and
  // a busy refusal has to come back here.
  u32 self = mStep;
  mCallKind = CALL_TRANSFER;
  mNextStep = next;
  mErrorStep = error;
  mRetryStep = self;
  // NandCB compares the byte count it is given with this, so a short read or write is not taken
  // for success.
  mExpected = length;
  mRetry++;
  mStep = wait;
  mBlock.userData = this;
  s32 r = issue();
  if (r == NAND_RESULT_OK) return;
  if (r == NAND_RESULT_BUSY) {
    // Counting from 0, the first and second busy refusals (mRetry 1 and 2) repeat the step and the
    // third (mRetry 3) gives up. The repeat happens on the next Update, not in a loop here.
    if (mRetry <= 2)
      mStep = self;
    else
      Fail(MCMGR_BUSY, error);
  } else if (r == NAND_RESULT_CORRUPT) {
    Fail(MCMGR_CORRUPT, error);
  } else if (r == NAND_RESULT_ECC_CRIT) {
    mDamagedSlot = mSlot;
    Fail(MCMGR_DAMAGED, error);
  } else if (r == NAND_RESULT_MAXBLOCKS) {
    Fail(MCMGR_TITLE_FULL, error);
  } else {
    Fail(MCMGR_FAILED, error);
  }
}

// Does not end the operation: the handler's error step does that on a later Update, or recovers,
// as a save does when its file is missing.
void McMgr_Wii::Fail(u8 code, u32 errorStep) {
  mCode = (s8)code;
  mStep = errorStep;
}

// Only records the outcome in the fields; the next NAND call is issued by a later Update. The call
// kind decides which results count as success and which codes the failures get.
void McMgr_Wii::NandCB(s32 result, NANDCommandBlock* block) {
  McMgr_Wii* m = static_cast<McMgr_Wii*>(block->userData);
  switch (m->mCallKind) {
    case CALL_TRANSFER:
    case CALL_COMMIT:
      // A transfer succeeds when the result is exactly the expected byte count; a commit is the
      // close after a write and succeeds on OK. Other results, apart from a full disk, mark the
      // slot as damaged, since the file's contents cannot be relied on.
      if (m->mCallKind == CALL_COMMIT ? result == NAND_RESULT_OK : result >= 0 && (u32)result == m->mExpected) {
        m->mStep = m->mNextStep;
        m->mRetry = 0;
      } else if (result == NAND_RESULT_MAXBLOCKS) {
        m->Fail(MCMGR_TITLE_FULL, m->mErrorStep);  // Host: a full disk is told as one
      } else {
        m->mDamagedSlot = m->mSlot;
        m->Fail(MCMGR_DAMAGED, m->mErrorStep);
      }
      return;
    // Used for closing a file that was just read: the data is already in memory, so the result
    // does not stop the operation.
    case CALL_ALWAYS:
      m->mStep = m->mNextStep;
      if (result == NAND_RESULT_OK) m->mRetry = 0;
      return;
    default: break;
  }
  if (result == NAND_RESULT_OK) {
    // The check call can succeed and still report shortages as bits in mAnswer. With several bits
    // set the first match wins: system blocks together with title files gives MCMGR_SYSTEM_FULL.
    if (m->mCallKind == CALL_CHECK && m->mAnswer != 0) {
      u32 a = m->mAnswer;
      m->Fail(a & NAND_CHECK_SYSTEM_BLOCKS                             ? MCMGR_SYSTEM_FULL
              : a & NAND_CHECK_TITLE_BLOCKS                            ? MCMGR_TITLE_FULL
              : a & (NAND_CHECK_TITLE_FILES | NAND_CHECK_SYSTEM_FILES) ? MCMGR_TOO_MANY_FILES
                                                                       : MCMGR_FAILED,
              m->mErrorStep);
      return;
    }
    // Handlers that go on after a status call must clear this code; the title check passes it to
    // its caller as the answer.
    if (m->mCallKind == CALL_STATUS) m->mCode = MCMGR_EXISTS;
    m->mStep = m->mNextStep;
    // A seek leaves the count running into the write that follows. After an open resets it to 0,
    // the seek makes it 1 and the write 2, so a write refused as busy is repeated once, where a
    // read, starting at 1, is repeated twice.
    if (m->mCallKind != CALL_SEEK) m->mRetry = 0;
    return;
  }
  if (result == NAND_RESULT_BUSY) {
    if (m->mRetry <= 2)
      m->mStep = m->mRetryStep;
    else
      m->Fail(MCMGR_BUSY, m->mErrorStep);
    return;
  }
  if (result == NAND_RESULT_NOEXISTS) {
    // A file that is already gone is what a delete wants, so this counts as success. The steps
    // that clear leftovers from /tmp depend on it.
    if (m->mCallKind == CALL_DELETE) {
      m->mStep = m->mNextStep;
      m->mRetry = 0;
      return;
    }
    // For a status call a missing file is an answer rather than an error, so it has its own step,
    // which the handler must set in mMissingStep before issuing.
    if (m->mCallKind == CALL_STATUS) {
      m->Fail(MCMGR_NOT_FOUND, m->mMissingStep);
      return;
    }
    if (m->mCallKind == CALL_OPEN) {
      m->mDamagedSlot = m->mSlot;
      m->Fail(MCMGR_NOT_FOUND, m->mErrorStep);
      return;
    }
  }
  // Here either kind of block shortage is told as a full system, unlike the OK case above, which
  // tells title blocks apart.
  if (m->mCallKind == CALL_CHECK && result == NAND_RESULT_ALLOC_FAILED) {
    u32 a = m->mAnswer;
    m->Fail(a & (NAND_CHECK_TITLE_BLOCKS | NAND_CHECK_SYSTEM_BLOCKS) ? MCMGR_SYSTEM_FULL
            : a & (NAND_CHECK_TITLE_FILES | NAND_CHECK_SYSTEM_FILES) ? MCMGR_TOO_MANY_FILES
                                                                     : MCMGR_FAILED,
            m->mErrorStep);
    return;
  }
  // The other kinds that reach this point, such as an open or a seek, report a corrupt result as
  // MCMGR_FAILED.
  if (result == NAND_RESULT_CORRUPT &&
      (m->mCallKind == CALL_PLAIN || m->mCallKind == CALL_DELETE || m->mCallKind == CALL_STATUS)) {
    m->Fail(MCMGR_CORRUPT, m->mErrorStep);
    return;
  }
  // Host: a full disk or a full file table, from any call, is told as such
  // (the player sees "not enough space" rather than a bare failure).
  if (result == NAND_RESULT_MAXBLOCKS || result == NAND_RESULT_MAXFILES) {
    m->Fail(result == NAND_RESULT_MAXBLOCKS ? MCMGR_TITLE_FULL : MCMGR_TOO_MANY_FILES, m->mErrorStep);
    return;
  }
  m->Fail(MCMGR_FAILED, m->mErrorStep);
}

// Ends the operation from whatever step it is on. The machine is idle and mpDone is cleared before
// the callback runs, so the callback may start the next operation at once; nothing here touches
// the manager after it.
void McMgr_Wii::Finish(int code) {
  if (mFileInfo.slot) NANDClose(&mFileInfo);  // a failed transfer leaves its file open
  FreeWork();
  FreeImages();
  mState = State_Idle;
  mStep = 0;
  mReturnState = 0;
  DoneFn done = mpDone;
  void* user = mpUser;
  mpDone = nullptr;
  if (done) done(code, user);
}

// Tells the caller of progress without ending the operation, so mpDone stays set and the machine
// stays claimed. The caller has to tell these codes from a final one.
void McMgr_Wii::Report(int code) {
  if (mpDone) mpDone(code, mpUser);
}

// Drops any earlier buffer first. A size of 0 still asks for 32 bytes, so that a null result can
// be read as a failed allocation.
u8* McMgr_Wii::AllocWork(u32 size) {
  FreeWork();
  mpWork = static_cast<u8*>(_Mem2_AllocAlign(size ? size : 32, 5));
  return mpWork;
}

void McMgr_Wii::FreeWork() {
  if (mpWork) Mem_Free(mpWork);
  mpWork = nullptr;
}

// Also clears the ready flags, so that images queued afterwards are waited for afresh.
void McMgr_Wii::FreeImages() {
  if (mpBannerData) Mem_Free(mpBannerData);
  if (mpIconData) Mem_Free(mpIconData);
  mpBannerData = mpIconData = nullptr;
  mBannerReady = mIconReady = false;
}

// ---- States -----------------------------------------------------------------------

void McMgr_Wii::State_Idle_() {}

void McMgr_Wii::State_CheckSavedTitle_() {
  switch (mStep) {
    case 0:
      if (NANDGetHomeDir(mHomeDir) != NAND_RESULT_OK || !Path("%s/%s", mHomeDir, kBannerFile)) {
        Finish(MCMGR_FAILED);
        return;
      }
      // Found, missing and failed all lead to step 2; mCode alone tells them apart when it is
      // handed to the callback.
      mMissingStep = 2;
      Issue(CALL_STATUS, 2, 0, 2, 1, [&] { return NANDGetStatusAsync(mPath, &mStatus, NandCB, &mBlock); });
      return;
    case 1: return;
    case 2: Finish(mCode); return;
    default: Finish(MCMGR_FAILED);
  }
}

// Loads and saves: states 3 to 8.
void McMgr_Wii::State_Transfer_() {
  const bool write = mState == State_Save || mState == State_Save_Global || mState == State_Save_Buffer;
  const u32 base = mState == State_Load ? 40 : mState == State_Save ? 60 : write ? 100 : 80;
  // The numbers follow from base. A load from 40 opens at 41, reads at 42, closes at 43, is done
  // at 44, waits at 45 and fails at 46. A slot save from 60 opens at 61, seeks at 62, writes at
  // 63, closes at 64, is done at 65, waits at 66 and fails at 67.
  const u32 wait = base + (write ? 6 : 5), error = wait + 1;
  // Write order: path, open, seek, write; the globals and table writes
  // number open and seek the other way round (102 then 101).
  const bool swapped = base == 100;
  // For a load, seekStep and moveStep are the same number; the test of write in the seek branch is
  // what lets a load fall through to its read.
  const u32 openStep = base + (write && swapped ? 2 : 1), seekStep = base + (swapped ? 1 : 2);
  const u32 moveStep = base + (write ? 3 : 2), closeStep = moveStep + 1, doneStep = closeStep + 1;
  // Host: the steps that make a missing file (below).
  const u32 tmpDeleteStep = error + 1, tmpCreateStep = error + 2, moveHomeStep = error + 3;
  const u32 step = mStep;
  if (step == base) {
    int n = mState == State_Load || mState == State_Save ? snprintf(mName, sizeof mName, "game%d.dat", mSlot + 1)
            : mState == State_Load_Global || mState == State_Save_Global
                ? snprintf(mName, sizeof mName, "%s", kGlobalsFile)
                : snprintf(mName, sizeof mName, "%s.dat", mTableName);
    // A table name that leaves no room for ".dat" ends the operation here instead of opening a
    // file with a shortened name.
    if (n < 0 || (u32)n >= sizeof mName || NANDGetHomeDir(mHomeDir) != NAND_RESULT_OK ||
        !Path("%s/%s", mHomeDir, mName)) {
      Finish(MCMGR_FAILED);
      return;
    }
    mStep = openStep;
  } else if (step == openStep) {
    u32 next = write ? seekStep : moveStep;
    u8 mode = write ? NAND_ACCESS_WRITE : NAND_ACCESS_READ;
    Issue(CALL_OPEN, next, step, error, wait, [&] { return NANDOpenAsync(mPath, &mFileInfo, mode, NandCB, &mBlock); });
  } else if (write && step == seekStep) {
    Issue(CALL_SEEK, moveStep, step, error, wait,
          [&] { return NANDSeekAsync(&mFileInfo, 0, NAND_SEEK_SET, NandCB, &mBlock); });
  } else if (step == moveStep) {
    IssueTransfer(closeStep, error, wait, mDataSize, [&] {
      return write ? NANDWriteAsync(&mFileInfo, mpData, mDataSize, NandCB, &mBlock)
                   : NANDReadAsync(&mFileInfo, mpData, mDataSize, NandCB, &mBlock);
    });
  } else if (step == closeStep) {
    // A write's close must succeed, because the data counts as stored only then; a read's close
    // may fail. When the file was made in /tmp, the move into the home directory follows before
    // the operation is done.
    Issue(write ? CALL_COMMIT : CALL_ALWAYS, mCreatedMissing ? moveHomeStep : doneStep, step, error, wait,
          [&] { return NANDCloseAsync(&mFileInfo, NandCB, &mBlock); });
  } else if (step == doneStep) {
    // Host: the slot's header is now the one just written, so the headers
    // answer for this run's saves too, not only those read at the check.
    if (mState == State_Save && mDataSize >= SAVEGAMEHDR_SIZE)
      SaveGameHdr_Read(&mHeaders[mSlot], static_cast<const u8*>(mpData));
    Finish(MCMGR_OK);
  } else if (step == wait) {
  } else if (step == error && write && mCode == MCMGR_NOT_FOUND && !mCreatedMissing) {
    // Host: a save whose file is missing (never made, or deleted) makes it,
    // rather than failing every save after it: in /tmp, written there and
    // moved into place as a reformat does, so that a process killed at any
    // moment leaves no file or the whole new one, never an empty file.
    mCreatedMissing = true;
    // The not-found code has been dealt with. As mCreatedMissing is now set, a second not-found
    // takes the plain error branch below, so the machine cannot go round in circles.
    mCode = 0;
    // From here mPath names the /tmp file, so the ordinary open, seek and write steps serve it
    // unchanged. mName stays the same, which gives the file its right name after the move.
    if (!Path("%s/%s", NAND_TMP_DIR, mName)) {
      Finish(MCMGR_FAILED);
      return;
    }
    mStep = tmpDeleteStep;
  } else if (step == tmpDeleteStep && mCreatedMissing) {  // a leftover in /tmp would block the create
    Issue(CALL_DELETE, tmpCreateStep, step, error, wait, [&] { return NANDDeleteAsync(mPath, NandCB, &mBlock); });
  } else if (step == tmpCreateStep && mCreatedMissing) {
    Issue(CALL_PLAIN, openStep, step, error, wait,
          [&] { return NANDCreateAsync(mPath, NAND_PERM_OWNER_MASK, 0, NandCB, &mBlock); });
  } else if (step == moveHomeStep && mCreatedMissing) {
    Issue(CALL_PLAIN, doneStep, step, error, wait, [&] { return NANDMoveAsync(mPath, mHomeDir, NandCB, &mBlock); });
  } else if (step == error) {
    Finish(mCode);
  } else {
    Finish(MCMGR_FAILED);
  }
}

void McMgr_Wii::State_Load_Headers_() {
  // Recomputed on each call from mSlot, so the read step and the decode step of one slot use the
  // same place in the buffer.
  u8* raw = mpRawHeaders + mSlot * SAVEGAMEHDR_SIZE;
  switch (mStep) {
    case 120:
      if (NANDGetHomeDir(mHomeDir) != NAND_RESULT_OK || !Path("%s/%s%d%s", mHomeDir, "game", mSlot + 1, ".dat")) {
        Finish(MCMGR_FAILED);
        return;
      }
      mStep = 121;
      return;
    case 121:
      // The first slot that fails ends the whole operation at 126. Headers decoded before it are
      // kept, and those of later slots stay as they were.
      Issue(CALL_OPEN, 122, 121, 126, 125,
            [&] { return NANDOpenAsync(mPath, &mFileInfo, NAND_ACCESS_READ, NandCB, &mBlock); });
      return;
    case 122:
      IssueTransfer(123, 126, 125, SAVEGAMEHDR_SIZE,
                    [&] { return NANDReadAsync(&mFileInfo, raw, SAVEGAMEHDR_SIZE, NandCB, &mBlock); });
      return;
    case 123:
      Issue(CALL_ALWAYS, 124, 123, 126, 125, [&] { return NANDCloseAsync(&mFileInfo, NandCB, &mBlock); });
      return;
    case 124:
      SaveGameHdr_Read(&mHeaders[mSlot], raw);
      if (mSlot < NUM_SLOTS - 1) {
        mSlot++;
        mStep = 120;
      } else {
        Finish(MCMGR_OK);
      }
      return;
    case 125: return;
    case 126: Finish(mCode); return;
    default: Finish(MCMGR_FAILED);
  }
}

// Reformats: state 10 (steps 140..149), states 11 and 12 (160..169).
void McMgr_Wii::State_Reformat_() {
  const u32 base = mState == State_Reformat_Game_File ? 140 : 160;
  const u32 wait = base + 8, error = base + 9;
  // The difference is unsigned, so a step below base wraps to a huge number and ends in the
  // default case.
  switch (mStep - base) {
    case 0: {
      int n = mState == State_Reformat_Game_File     ? snprintf(mName, sizeof mName, "game%d.dat", mSlot + 1)
              : mState == State_Reformat_Global_File ? snprintf(mName, sizeof mName, "%s", kGlobalsFile)
                                                     : snprintf(mName, sizeof mName, "%s.dat", mTableName);
      if (n < 0 || (u32)n >= sizeof mName || NANDGetHomeDir(mHomeDir) != NAND_RESULT_OK ||
          !Path("%s/%s", mHomeDir, mName)) {
        Finish(MCMGR_FAILED);
        return;
      }
      mStep = base + 1;
      return;
    }
    case 1:
      if (mFileInfo.slot) NANDClose(&mFileInfo);
      Issue(CALL_DELETE, base + 10, base + 1, error, wait, [&] { return NANDDeleteAsync(mPath, NandCB, &mBlock); });
      return;
    case 10:  // a leftover of a failed reformat in /tmp would block the create
      if (!Path("%s/%s", NAND_TMP_DIR, mName)) {
        Finish(MCMGR_FAILED);
        return;
      }
      Issue(CALL_DELETE, base + 2, base + 10, error, wait, [&] { return NANDDeleteAsync(mPath, NandCB, &mBlock); });
      return;
    case 2:
      Issue(CALL_PLAIN, base + 3, base + 2, error, wait,
            [&] { return NANDCreateAsync(mPath, NAND_PERM_OWNER_MASK, 0, NandCB, &mBlock); });
      return;
    case 3:
      Issue(CALL_OPEN, base + 4, base + 3, error, wait,
            [&] { return NANDOpenAsync(mPath, &mFileInfo, NAND_ACCESS_WRITE, NandCB, &mBlock); });
      return;
    case 4:
      // A busy write comes back to this step with mpWork still set, so the contents are built once
      // and reused. Finish frees the buffer.
      if (!mpWork) {
        if (!AllocWork(mDataSize)) {
          Finish(MCMGR_FAILED);
          return;
        }
        memset(mpWork, kFresh, mDataSize);
        // The header goes over the fill so that a fresh slot reads back as an initialised header.
        // The size test keeps it inside the buffer.
        if (mState == State_Reformat_Game_File && mDataSize >= SAVEGAMEHDR_SIZE) {
          SaveGameHdr h;
          SaveGameHdr_Init(&h);
          SaveGameHdr_Write(&h, mpWork);
        }
      }
      IssueTransfer(base + 5, error, wait, mDataSize,
                    [&] { return NANDWriteAsync(&mFileInfo, mpWork, mDataSize, NandCB, &mBlock); });
      return;
    case 5:
      Issue(CALL_COMMIT, base + 6, base + 5, error, wait, [&] { return NANDCloseAsync(&mFileInfo, NandCB, &mBlock); });
      return;
    case 6:
      Issue(CALL_PLAIN, base + 7, base + 6, error, wait,
            [&] { return NANDMoveAsync(mPath, mHomeDir, NandCB, &mBlock); });
      return;
    case 7: Finish(MCMGR_OK); return;
    case 8: return;
    case 9: Finish(mCode); return;
    default: Finish(MCMGR_FAILED);
  }
}

bool McMgr_Wii::KindPath(int kind) {
  switch (kind) {
    case 3: return Path("%s/%s", mHomeDir, kBannerFile);
    case 2: return Path("%s/%s%s", mHomeDir, mTableName, ".dat");
    case 1: return Path("%s/%s%d%s", mHomeDir, "game", mSlot + 1, ".dat");
    default: return Path("%s/%s", mHomeDir, kGlobalsFile);
  }
}

void McMgr_Wii::State_Delete_Title_() {
  switch (mStep) {
    case 180:
      // Counting down past kind 0 is how the walk ends.
      if (mFileKind < 0 || mFileKind > 3) {
        mStep = 183;
        return;
      }
      if (NANDGetHomeDir(mHomeDir) != NAND_RESULT_OK || !KindPath(mFileKind)) {
        Finish(MCMGR_FAILED);
        return;
      }
      mStep = 181;
      return;
    case 181:
      if (mFileInfo.slot) NANDClose(&mFileInfo);
      Issue(CALL_DELETE, 182, 181, 185, 184, [&] { return NANDDeleteAsync(mPath, NandCB, &mBlock); });
      return;
    case 182:
      // Stays on kind 1 until the last slot is gone, then steps down. The table kind is passed
      // over when no table is named, as its path would be a bare ".dat".
      if (mFileKind == 1 && mSlot < NUM_SLOTS - 1) {
        mSlot++;
      } else {
        mFileKind--;
        if (mFileKind == 2 && mTableName[0] == 0) mFileKind = 1;
      }
      mStep = 180;
      return;
    case 183:
      if (mReturnState) {
        mState = mReturnState;
        mStep = mReturnStep;
        mReturnState = mReturnStep = 0;
        mRetry = 0;
        mFileKind = 0;
        mSlot = 0;
        return;
      }
      Finish(MCMGR_OK);
      return;
    case 184: return;
    case 185: Finish(mCode); return;
    default: Finish(MCMGR_FAILED);
  }
}

// ---- Space reservation -----------------------------------------------------------

const char* McMgr_Wii::HostImageFile(u32 i) {
  // An index past the end gives null, so a caller can walk the list without knowing its length.
  const char* const files[] = {kBannerTpl, kIconsTpl};
  return i < sizeof files / sizeof files[0] ? files[i] : nullptr;
}

// The manager takes over the loaded data and frees it in FreeImages. The ready flag is set on
// failure too, or step 26 would wait for ever; the null pointer is what tells it of the failure.
void McMgr_Wii::BannerCB(Database*, void* data, u32 size, void* user, int status) {
  McMgr_Wii* m = static_cast<McMgr_Wii*>(user);
  m->mpBannerData = status == 1 ? data : nullptr;
  m->mBannerSize = status == 1 ? size : 0;
  m->mBannerReady = true;
  if (status == 1) m->mProgressDone++;
}

void McMgr_Wii::IconCB(Database*, void* data, u32 size, void* user, int status) {
  McMgr_Wii* m = static_cast<McMgr_Wii*>(user);
  m->mpIconData = status == 1 ? data : nullptr;
  m->mIconSize = status == 1 ? size : 0;
  m->mIconReady = true;
  if (status == 1) m->mProgressDone++;
}

bool McMgr_Wii::SetupBannerData(u8* out) {
  BuildBanner(out, mpDesc, mpBannerData, mBannerSize, mpIconData, mIconSize);
  FreeImages();
  return true;
}

// Builds the whole banner file in out, which must hold kBannerSize bytes. A missing descriptor
// gives string id 0, one icon and speed 0. A missing or too small image is reported and its area
// stays zero, so the banner is still built.
void McMgr_Wii::BuildBanner(u8* out, const McMgr_WiiDesc* desc, const void* bannerTpl, u32 bannerSize,
                            const void* iconTpl, u32 iconSize) {
  memset(out, 0, kBannerSize);
  NANDBanner* banner = reinterpret_cast<NANDBanner*>(out);
  u16 title[NAND_BANNER_TITLE_CHARS + 1], comment[NAND_BANNER_TITLE_CHARS + 1];
  DB_GetStringUnicode(desc ? desc->title : 0, title, NAND_BANNER_TITLE_CHARS + 1);
  DB_GetStringUnicode(desc ? desc->comments : 0, comment, NAND_BANNER_TITLE_CHARS + 1);
  NANDInitBanner(banner, 0, title, comment);
  TPLPalette pal;
  TPLImage img;
  if (TPLBind(&pal, bannerTpl, bannerSize) && TPLGet(&pal, 0, &img) && img.dataSize >= kBannerImageBytes)
    memcpy(out + kBannerImageOffset, img.data, kBannerImageBytes);
  else
    OSReport("McMgr_Wii::SetupBannerData - Error, %s holds no %u-byte image\n", kBannerTpl, kBannerImageBytes);
  s32 count = desc ? desc->iconCount : 1;
  // Keeps the icon copies inside the banner and the speed shifts within their field. A count of 0
  // leaves both the icons and the speed empty.
  count = count < 0 ? 0 : (count > (s32)NAND_BANNER_ICON_MAX ? (s32)NAND_BANNER_ICON_MAX : count);
  u32 speedBits = desc ? (u32)desc->iconSpeed & 3 : 0;
  u16 speed = 0;
  bool icons = TPLBind(&pal, iconTpl, iconSize);
  for (s32 i = 0; i < count; i++) {
    if (icons && TPLGet(&pal, (u32)i, &img) && img.dataSize >= kIconImageBytes)
      memcpy(out + kIconImageOffset + kIconImageBytes * i, img.data, kIconImageBytes);
    else
      OSReport("McMgr_Wii::SetupBannerData - Error, %s holds no icon %d\n", kIconsTpl, (int)i);
    // Two bits per icon, the same speed for each: speed 2 with 3 icons gives 2 + 8 + 32 = 42.
    speed |= (u16)(speedBits << (2 * i));
  }
  WriteBE16(banner->iconSpeed, speed);  // the bits after the last frame stay clear
}

void McMgr_Wii::State_ReserveSpace_() {
  switch (mStep) {
    case 20:
      if (NANDGetHomeDir(mHomeDir) != NAND_RESULT_OK || !Path("%s/%s", mHomeDir, kBannerFile)) {
        Finish(MCMGR_FAILED);
        return;
      }
      // A banner that exists and a failed call both go to 32, where mCode says which it was; a
      // missing banner alone goes on to 33.
      mMissingStep = 33;
      Issue(CALL_STATUS, 32, 20, 32, 21, [&] { return NANDGetStatusAsync(mPath, &mStatus, NandCB, &mBlock); });
      return;
    case 21: return;
    case 33:
      // Host: no banner. Whatever is already in the home directory stays
      // (a game file there may hold the player's only save): only the
      // files that are missing are made, each checked in step 40.
      mCode = 0;
      mStep = 22;
      return;
    case 22:
      // Cleared because NandCB judges the call by the bits left in here.
      mAnswer = 0;
      Issue(CALL_CHECK, 34, 22, 32, 21,
            [&] { return NANDCheckAsync(NeededBlocks(mGameSize, mGlobalSize), 6, &mAnswer, NandCB, &mBlock); });
      return;
    case 34:
      mRetry = 0;
      mTablePass = 0;
      // The next step is set before the caller is told, here and in the steps below, so the report
      // cannot find the machine on a step already done.
      mStep = 25;
      Report(MCMGR_SPACE_OK);
      return;
    case 25:
      if (!DB_GetDatabase()) {
        OSReport("McMgr_Wii::ReserveSpace - Error, no file database for the banner images\n");
        Finish(MCMGR_FAILED);
        return;
      }
      mStep = 26;
      Report(MCMGR_IMAGES_LOADING);
      // Must come before the two requests: it resets the ready flags that their callbacks set.
      FreeImages();
      DB_HostQFixedFile(kImageGroup, kBannerTpl, "the save banner", BannerCB, this);
      DB_HostQFixedFile(kImageGroup, kIconsTpl, "the save banner", IconCB, this);
      return;
    case 26:
      // Waits for both images even if one has already failed, so no request is still outstanding
      // when the failure ends the operation.
      if (!mBannerReady || !mIconReady) return;
      if (!mpBannerData || !mpIconData) {
        OSReport("McMgr_Wii::ReserveSpace - Error, the banner images could not be read\n");
        Finish(MCMGR_FAILED);
        return;
      }
      mStep = 23;
      Report(MCMGR_CREATING);
      return;
    case 23: {
      int n = 0;
      switch (mFileKind) {
        case 0: n = snprintf(mName, sizeof mName, "%s", kGlobalsFile); break;
        case 1: n = snprintf(mName, sizeof mName, "game%d.dat", mSlot + 1); break;
        case 2:
          mTablePass++;
          // The caller may answer this report by setting the next table's name. An empty name, or
          // the same one as last time, ends the tables; returning with the step still at 23 lets
          // the next Update go on with the banner.
          Report(MCMGR_NAME_TABLE);
          if (mTableName[0] == 0 || strcmp(mTableName, mLastTable) == 0) {
            mFileKind = 3;  // no further table named: the banner comes next
            return;
          }
          snprintf(mLastTable, sizeof mLastTable, "%s", mTableName);
          n = snprintf(mName, sizeof mName, "%s.dat", mTableName);
          break;
        case 3: n = snprintf(mName, sizeof mName, "%s", kBannerFile); break;
        default: mStep = 31; return;
      }
      if (n < 0 || (u32)n >= sizeof mName) {
        Finish(MCMGR_FAILED);
        return;
      }
      mStep = 40;
      return;
    }
    case 40:  // Host: a file already in place is kept (38), a missing one made (39)
      if (!Path("%s/%s", mHomeDir, mName)) {
        Finish(MCMGR_FAILED);
        return;
      }
      // The question is asked per file, so a reservation that was cut short picks up with the
      // files that are not there yet.
      mMissingStep = 39;
      Issue(CALL_STATUS, 38, 40, 32, 21, [&] { return NANDGetStatusAsync(mPath, &mStatus, NandCB, &mBlock); });
      return;
    case 38:
      // Clears the MCMGR_EXISTS left by the status call, which is no error here. A kept file still
      // goes through 35 and so counts as progress.
      mCode = 0;
      mKeptFiles++;
      mStep = 35;
      return;
    case 39:
      mCode = 0;
      // mPath stays on the /tmp file from here until the move in step 30, so the home directory
      // receives a file only after it has been written and closed.
      if (!Path("%s/%s", NAND_TMP_DIR, mName)) {
        Finish(MCMGR_FAILED);
        return;
      }
      mStep = 37;
      return;
    case 37:  // a leftover of a failed reservation in /tmp would block the create
      Issue(CALL_DELETE, 36, 37, 32, 21, [&] { return NANDDeleteAsync(mPath, NandCB, &mBlock); });
      return;
    case 36:
      Issue(CALL_PLAIN, 24, 36, 32, 21,
            [&] { return NANDCreateAsync(mPath, NAND_PERM_OWNER_MASK, 0, NandCB, &mBlock); });
      return;
    case 24:
      Issue(CALL_OPEN, 27, 24, 32, 21,
            [&] { return NANDOpenAsync(mPath, &mFileInfo, NAND_ACCESS_WRITE, NandCB, &mBlock); });
      return;
    case 27: {
      const u32 size = mFileKind == 0   ? mGlobalSize
                       : mFileKind == 1 ? mGameSize
                       : mFileKind == 2 ? mTableSize
                                        : kBannerSize;
      // Built once per file and reused when a busy write returns to this step. For the banner this
      // is essential: SetupBannerData frees the images, so a second build would find none.
      if (!mpWork) {
        if (!AllocWork(size)) {
          Finish(MCMGR_FAILED);
          return;
        }
        memset(mpWork, kFresh, size);
        if (mFileKind == 1 && size >= SAVEGAMEHDR_SIZE) {
          SaveGameHdr h;
          SaveGameHdr_Init(&h);
          SaveGameHdr_Write(&h, mpWork);
        }
        if (mFileKind == 3) SetupBannerData(mpWork);
      }
      mDataSize = size;
      IssueTransfer(28, 32, 21, size, [&] { return NANDWriteAsync(&mFileInfo, mpWork, size, NandCB, &mBlock); });
      return;
    }
    case 28: Issue(CALL_COMMIT, 29, 28, 32, 21, [&] { return NANDCloseAsync(&mFileInfo, NandCB, &mBlock); }); return;
    case 29:
      // Frees the buffer between files, as step 27 takes an existing one to be the current file's
      // contents and would write the last file's data, at the wrong size, into the next.
      FreeWork();
      mStep = 30;
      return;
    case 30: Issue(CALL_PLAIN, 35, 30, 32, 21, [&] { return NANDMoveAsync(mPath, mHomeDir, NandCB, &mBlock); }); return;
    case 35:  // the file is in place: count it and choose the next
      mProgressDone++;
      // Game files repeat until the last slot. Kind 2 does not advance here, because step 23 asks
      // for another table name each time; it is passed over when the table size is 0. After the
      // banner the kind becomes 4, which step 23 sends to 31. Making the banner last means that it
      // appears only when the other files are in place.
      if (mFileKind == 1 && mSlot < NUM_SLOTS - 1) {
        mSlot++;
      } else if (mFileKind != 2) {
        mFileKind++;
        if (mFileKind == 2 && mTableSize == 0) mFileKind = 3;
      }
      mStep = 23;
      return;
    case 31: Finish(MCMGR_OK); return;
    case 32: Finish(mCode); return;
    default: Finish(MCMGR_FAILED);
  }
}
