// SaveGame: life cycle, entry operations, the dialog and choice protocol, the
// per-frame update, the boot check, the check of the games and the three
// small states. The file flows (states 1 to 4) are in savegame_flows.cpp.

#include "game/savegame_wii.h"

#include <cstring>
#include <utility>

#include "core/brixheap.h"
#include "core/db.h"
#include "core/dvdcontentmgr.h"
#include "game/savegame_local.h"
#include "game/savegamehdr.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "player/inputmgr.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"

SaveGame* SaveGame::mpInstance = nullptr;

// Indexed by mState, so the entries must stay in the order of enum State: STATE_SAVEFILE is 2 and
// picks the third entry, State_SaveFile. A new state needs its entry at the same position.
const SaveGame::StateFn SaveGame::maStateAction[NUM_STATES] = {
    &SaveGame::State_Idle,      &SaveGame::State_LoadFile,  &SaveGame::State_SaveFile,   &SaveGame::State_FormatFile,
    &SaveGame::State_FormatAll, &SaveGame::State_BootCheck, &SaveGame::State_CheckGames, &SaveGame::State_CreateTitle,
    &SaveGame::State_QuitGame,  &SaveGame::State_DeleteFile};

using namespace savegame_local;

namespace {

constexpr u32 kMsgBootCheck = 0xE9BEAB4D;
constexpr u32 kCtxCheckTitle = 0x4E4B0CE9;
constexpr u32 kCtxLoadCheck = 0x576038B4;

}  // namespace

// ---- Life cycle ---------------------------------------------------------------

SaveGame::SaveGame(const char*, const char*, int, SizeFn gameSize, GetFn gameGet, SetFn gameSet, SizeFn globalsSize,
                   GetFn globalsGet, SetFn globalsSet, SizeFn tableSize, GetFn tableGet, SetFn tableSet)
    : mpGameSize(gameSize), mpGameGet(gameGet), mpGameSet(gameSet), mpTableSize(tableSize), mpTableGet(tableGet),
      mpTableSet(tableSet), mpGlobalsSize(globalsSize), mpGlobalsGet(globalsGet), mpGlobalsSet(globalsSet), mSuccess(0),
      mAllowUpdates(1), mAutosave(1), mErrorCode(0), mScriptLoaded(0), maChoices{}, mpSaveBuffer(nullptr),
      mpLoadBuffer(nullptr), mState(STATE_IDLE), mStep(0), mSlot(0), mResultId(RESULT_OK), mOperationId(OP_BOOTCHECK),
      mAutosaving(0), mSlotFile(0), mSavingInProgress(0), mWithDialogs(0), mErase(0), mForSave(0), mTable(0),
      mFileCount(1), mFileIndex(0), mpFileNames(nullptr), mFileNameCount(0), mMcPending(0), mMcStale(0),
      mBootHeaders(0) {
  mpInstance = this;
  // SetChoiceStates rewrites only choices 0 to 2, so these three targets, set once here, hold for
  // the object's life. Their step 0 is not read: each of the three states sets its own next step
  // or ends.
  maChoices[3] = Choice{STATE_CREATETITLE, 0};
  maChoices[4] = Choice{STATE_QUITGAME, 0};
  maChoices[5] = Choice{STATE_DELETEFILE, 0};
  DB_HostQFixedFile(STATUS_GROUP, STATUS_SCRIPT, "the status script", StaticDataReady, this);
  InitZephyrClass();
}

SaveGame::~SaveGame() {
  FreeBuffers();
  FreeFileNames();
  SetCallback(&mpDeleteCB, nullptr);
  SetCallback(&mpLoadProfilesCB, nullptr);
  SetCallback(&mpSaveCB, nullptr);
  if (DScriptMgr::IsCreated()) DScriptMgr::UnloadScript(STATUS_SCRIPT, 0);
  DB_Flush(STATUS_GROUP);
  // An instance made after this one has already taken over the pointer and keeps it.
  if (mpInstance == this) mpInstance = nullptr;
  DestroyZephyrClass();
}

void SaveGame::StaticDataReady(Database*, void* data, u32 size, void* user, int status) {
  if (status == DB_STATUS_CANCELLED) return;  // flushed with the save layer: wanted by nobody
  // A save status script that cannot be had (missing, empty, of neither
  // form), that its loader refuses, or without the dialog function is a
  // damaged disc: without it the boot check would wait for ever, unseen.
  bool refused = status != DB_STATUS_LOADED || !data;
  if (!refused && DScriptMgr::IsCreated()) {
    refused = !DScriptMgr::LoadScript(static_cast<const char*>(data), (int)size, STATUS_SCRIPT) ||
              !DScriptMgr::HostHasFunction(FN_DIALOG);
  }
  // The file's data is given back whether the script was accepted or refused, and only after
  // LoadScript has had it.
  if (data) Mem_Free(data);
  if (refused) {
    // The save layer stays idle; the disc-error screen ends the wait.
    OSReport("SaveGame: %s cannot be used; the disc is damaged\n", STATUS_SCRIPT);
    ContentMgr::HostReportBadFile(STATUS_SCRIPT);
    return;
  }
  // Update does nothing until this is set. An operation begun earlier keeps its state and first
  // step, and runs from the first Update after the script has arrived.
  static_cast<SaveGame*>(user)->mScriptLoaded = 1;
}

// ---- Helpers --------------------------------------------------------------------

bool SaveGame::Begin(u32 state, u32 step, u32 operationId) {
  if (mState != STATE_IDLE) return false;
  mState = state;
  mStep = step;
  mOperationId = operationId;
  SetChoiceStates(state);
  return true;
}

// Without the script the message is dropped and nothing else happens. mOperationId goes first, so
// the script can tell which operation is asking.
void SaveGame::Dialog(u32 heading, u32 context, u32 message) {
  if (!mScriptLoaded || !VM::IsCreated()) return;
  HostScriptCall().Word(mOperationId).Word(heading).Word(context).Word(message).Call(FN_DIALOG);
}

void SaveGame::SetChoiceSteps(u32 step0, u32 step1, u32 step2) {
  const u32 steps[3] = {step0, step1, step2};
  for (int i = 0; i < 3; i++)
    if (steps[i] != KEEP) maChoices[i].step = steps[i];
}

void SaveGame::SetChoiceStates(u32 state) {
  for (int i = 0; i < 3; i++) maChoices[i].state = state;
}

// mErrorCode, mResultId and mOperationId survive, so a caller can end first and report the result
// afterwards. The machine is idle at once even with a NAND operation still out; a new operation
// may then begin, but its NAND steps wait on McReady.
void SaveGame::End() {
  if (mMcPending)
    mMcStale = 1;  // McMgr_Wii still holds a buffer: its completion frees them
  else
    FreeBuffers();
  mState = STATE_IDLE;
  mStep = 0;
}

// Neither a dialog nor a callback comes from here; a caller that owes the script a result must
// send it itself.
void SaveGame::Fail() {
  mErrorCode = 1;
  End();
}

void SaveGame::FreeBuffers() {
  if (mpSaveBuffer) Mem_Free(mpSaveBuffer);
  if (mpLoadBuffer) Mem_Free(mpLoadBuffer);
  mpSaveBuffer = mpLoadBuffer = nullptr;
}

void SaveGame::FreeFileNames() {
  if (mpFileNames) Mem_Free(mpFileNames);
  mpFileNames = nullptr;
  mFileNameCount = 0;
}

// When the start fails, done runs inside this call and may already end the operation. Callers
// therefore set mStep and the choices first; a waiting step written afterwards would overwrite the
// idle step 0 that End had set.
void SaveGame::McStarted(int started, void (*done)(int, void*)) {
  if (started)
    mMcPending = 1;
  else
    done(MCMGR_FAILED, this);
}

SaveGame* SaveGame::Arrive(void* user, int code) {
  SaveGame* s = static_cast<SaveGame*>(user);
  // Codes in this range are progress notices: the NAND operation goes on after them and still uses
  // its buffers, so mMcPending stays set until a code outside the range arrives.
  const bool notice = code >= MCMGR_SPACE_OK && code <= MCMGR_NAME_TABLE;
  if (!notice) s->mMcPending = 0;
  s->mSavingInProgress = 0;
  if (!s->mMcStale) return s;
  if (notice) {
    if (code != MCMGR_IMAGES_LOADING) s->mSavingInProgress = 1;
    if (code == MCMGR_NAME_TABLE) Mc().SetBufferSaveGameName("");  // no further table files
  } else {
    // The final code of an abandoned operation. mMcStale is set only while mMcPending is, and both
    // are clear from here, so the next NAND step can start and its completion is heard again.
    s->mMcStale = 0;
    s->FreeBuffers();
  }
  return nullptr;
}

void SaveGame::SetCallback(HostScriptFunctionRef* slot, VM::VMObject* fn) { slot->Set(fn); }

void SaveGame::CallBack(VM::VMObject* fn, const VM::VarType& arg) {
  if (!fn || !VM::IsCreated()) return;
  HostScriptCall().Value(arg).Call(fn);
}

void SaveGame::CallLoadProfiles(u32 resultId) {
  VM::VarType v;
  // The id travels as a raw 32-bit word. A float keeps only 24 significant bits, so an id such as
  // 0x6F00DFB2 would not survive as a number.
  VM::Put(&v, VM::T_USERDATA, resultId);
  CallBack(mpLoadProfilesCB.Get(), v);
}

void SaveGame::CallSave(u32 value) {
  VM::VarType v;
  VM::Put(&v, VM::T_USERDATA, value);
  CallBack(mpSaveCB.Get(), v);
}

// The callback is taken out before the call, so one it sets meanwhile stays.
void SaveGame::CallDelete(bool ok) {
  // A delete callback thus serves one deletion and must be set again for the next, while the save
  // and load-profiles callbacks stay in place after a call.
  HostScriptFunctionRef fn = std::move(mpDeleteCB);
  if (!fn) return;
  VM::VarType v;
  VM::SetBool(&v, ok ? 1 : 0);
  CallBack(fn.Get(), v);
}

// ---- Entry operations ------------------------------------------------------------

int SaveGame::BootCheck() {
  if (!Begin(STATE_BOOTCHECK, 40, OP_BOOTCHECK)) return 0;
  mTable = 0;
  mBootHeaders = 0;
  return 1;
}

int SaveGame::CheckGames(unsigned forSave, unsigned withDialogs) {
  if (!Begin(STATE_CHECKGAMES, 101, OP_CHECKGAMES)) {
    // A refused check still answers through the callback, so a script waiting for a result gets
    // one even though nothing was started.
    CallLoadProfiles(RESULT_REFUSED);
    return 0;
  }
  mForSave = (u8)(forSave != 0);
  mWithDialogs = (u8)(withDialogs != 0);
  mTable = 0;
  // Each check that starts turns autosave back on, so a script's setautosave(false) lasts only
  // until then.
  mAutosave = 1;
  return 1;
}

int SaveGame::Load(int slot, int withDialogs) {
  if (!Begin(STATE_LOADFILE, 1, OP_LOAD)) return 0;
  mSlot = (u32)slot;
  mTable = 0;
  mWithDialogs = (u8)(withDialogs != 0);
  mSlotFile = 1;
  mFileCount = 1;
  return 1;
}

int SaveGame::LoadGlobals() {
  if (!Begin(STATE_LOADFILE, 1, OP_LOAD)) return 0;
  mSlotFile = 0;
  mTable = 0;
  mFileCount = 1;
  return 1;
}

int SaveGame::LoadBuffer(int withDialogs, int count) {
  if (!Begin(STATE_LOADFILE, 1, OP_LOAD)) return 0;
  mWithDialogs = (u8)(withDialogs != 0);
  mFileCount = (u32)count;
  mFileIndex = 0;
  mSlotFile = 1;
  mTable = 1;
  return 1;
}

int SaveGame::Save(int slot, int autosave, int, int direct) {
  // The switch stops every save made through this method, not just autosaves, and the callback
  // then gets 0. SaveGlobals and SaveBuffer do not look at it.
  if (!mAutosave) {
    CallSave(0);
    return 0;
  }
  const bool used = !autosave && !direct && IsFileUsed((unsigned)slot) != 0;
  // An autosave starts at 21, a save over a used slot at 22, and anything else at 20. With slot 2
  // in use, Save(2, 0, id, 0) gives 22, the same call with direct set gives 20, and with autosave
  // set it gives 21, because IsFileUsed is then not even asked.
  const u32 first = used ? 22 : autosave ? 21 : 20;
  if (!Begin(STATE_SAVEFILE, first, OP_SAVE)) return 0;
  mAutosaving = (u8)(autosave != 0);
  mSlot = (u32)slot;
  mSlotFile = 1;
  mTable = 0;
  mFileCount = 1;
  return 1;
}

int SaveGame::SaveGlobals(int) {
  if (!Begin(STATE_SAVEFILE, 22, OP_SAVE)) return 0;
  mSlotFile = 0;
  mTable = 0;
  mAutosaving = 0;
  return 1;
}

int SaveGame::SaveBuffer(int) {
  if (!Begin(STATE_SAVEFILE, 20, OP_SAVE)) return 0;
  mSlotFile = 1;
  mTable = 1;
  mAutosaving = 0;
  return 1;
}

int SaveGame::Delete(int slot) {
  if (!Begin(STATE_FORMATFILE, 60, OP_DELETE)) return 0;
  mSlot = (u32)slot;
  mSlotFile = 1;
  mTable = 0;
  return 1;
}

int SaveGame::DeleteBuffer() {
  if (!Begin(STATE_FORMATFILE, 60, OP_DELETE)) return 0;
  mSlotFile = 1;
  mTable = 1;
  return 1;
}

// ---- File names, status and headers ------------------------------------------------------

void SaveGame::SetLoadFileName(int n, int i, const char* name) {
  // Only the call that makes the list uses n. A later call with a larger n does not grow it, and
  // an index past the first n is ignored.
  if (!mpFileNames) {
    if (n <= 0) return;
    mpFileNames = static_cast<char(*)[FILE_NAME_SIZE]>(_Mem_Alloc((u32)n * FILE_NAME_SIZE));
    if (!mpFileNames) return;
    // Entries that are never set read as empty names.
    memset(mpFileNames, 0, (size_t)n * FILE_NAME_SIZE);
    mFileNameCount = (u32)n;
  }
  if (i < 0 || (u32)i >= mFileNameCount) return;
  strncpy(mpFileNames[i], name ? name : "", FILE_NAME_SIZE - 1);
  mpFileNames[i][FILE_NAME_SIZE - 1] = 0;
}

void SaveGame::SetBufferSaveGameName(const char* name) { Mc().SetBufferSaveGameName(name); }

// A running autosave counts as idle until an error is recorded, so a caller need not hold the game
// up for it. Begin still refuses a new operation during that time.
bool SaveGame::isIdle() const {
  return mState == STATE_IDLE || (mState == STATE_SAVEFILE && mAutosaving && mErrorCode == 0);
}

bool SaveGame::isAutoSaving() const { return mState == STATE_SAVEFILE && mAutosaving; }

u32 SaveGame::IsFileUsed(unsigned slot) const {
  // A negative slot passed as unsigned becomes a very large number and fails this test too, so the
  // header array is not indexed outside its range.
  return slot < McMgr_Wii::NUM_SLOTS ? Mc().GetHeaders()[slot].inUse : 0;
}

u32 SaveGame::GetSaveGameName(unsigned slot) const {
  return slot < McMgr_Wii::NUM_SLOTS ? Mc().GetHeaders()[slot].nameId : 0;
}

u32 SaveGame::GetSaveDescID(unsigned slot) const {
  return slot < McMgr_Wii::NUM_SLOTS ? Mc().GetHeaders()[slot].descId : 0;
}

const char* SaveGame::GetSaveNameString(unsigned slot) const {
  return slot < McMgr_Wii::NUM_SLOTS ? Mc().GetHeaders()[slot].profile : "";
}

void SaveGame::InitSaveGame(unsigned slot) { Mc().InitHeader((int)slot); }

void SaveGame::InitSaveGame(void* image) {
  SaveGameHdr h;
  SaveGameHdr_Init(&h);
  SaveGameHdr_Write(&h, static_cast<u8*>(image));
}

u32 SaveGame::SaveGameHdr_Sizeof() { return SAVEGAMEHDR_SIZE; }

// ---- Update and choices ---------------------------------------------------------------------

void SaveGame::Update(Input* input, float dt) {
  if (!input || !mScriptLoaded || !mAllowUpdates) return;
  // The script runs before the state's action, so a choice it takes here is acted on in the same
  // frame. mState must therefore be read after this call.
  if (VM::IsCreated()) {
    HostScriptCall().Number(dt).Table(InputMgr::GetScriptInput(input)).Call(FN_PERFRAME);
  }
  if (mState >= NUM_STATES) {
    Fail();
    return;
  }
  const StateFn action = maStateAction[mState];
  (this->*action)(dt);
}

void SaveGame::DoAction(int n, bool erase) {
  if (n < 0 || n >= NUM_CHOICES) return;
  // Choices 2 and 5 record an error whatever the operation had found so far.
  if (n == 2 || n == 5) mErrorCode = 1;
  // The operation is not ended here, so a NAND operation that is still out keeps mMcPending set
  // and the step chosen here waits for it.
  mState = maChoices[n].state;
  mStep = maChoices[n].step;
  mErase = (u8)erase;
  // The player's answers (and the status script's own) in the log, for the
  // recorded runs.
  OSReport("SaveGame: choice %d%s, state %u step %u at frame %u\n", n, erase ? " (erase)" : "", mState, mStep,
           Host_FrameCount());
}

// ---- Boot check (state 5) -------------------------------------------------------------------

void SaveGame::State_Idle(float) {}

void SaveGame::State_BootCheck(float) {
  switch (mStep) {
    case 40:
      SetChoiceSteps(41, KEEP, 43);
      // The waiting step is set before the dialog because the script may call doaction from inside
      // it. Set afterwards, it would overwrite the step that the answer chose.
      mStep = 42;
      Dialog(kHeadStatus, 0, kMsgBootCheck);
      return;
    case 41:
      if (!McReady()) return;
      // After the title check, choice 0 goes on to the end at 43 and choice 1 repeats the check at
      // 41. Choice 2 keeps the 43 it was given in step 40.
      SetChoiceSteps(43, 41, KEEP);
      mStep = 42;
      McStarted(Mc().CheckSavedTitle(CheckTitleCB, this), CheckTitleCB);
      return;
    case 42: return;
    case 43:
      // Host: with saved data on the console, its headers are read once
      // here, so that the title knows at once which slots hold a game.
      EndAfterHeaders(44);
      return;
    case 44: return;
    default: Fail();
  }
}

void SaveGame::EndAfterHeaders(u32 waitStep) {
  // Saved data found at step 41 sets the flag. Choice 0 then leads to 43, the headers are read
  // while the machine waits in 44, and BootHeadersCB ends the check. Without the flag, step 43
  // ends it at once.
  if (!mBootHeaders) {
    End();
    return;
  }
  if (!McReady()) return;
  mBootHeaders = 0;
  mStep = waitStep;
  McStarted(Mc().LoadHeaders(BootHeadersCB, this), BootHeadersCB);
}

// The headers' outcome is not the boot check's: a missing or damaged game
// file shows when it is loaded or saved.
void SaveGame::BootHeadersCB(int code, void* user) {
  if (SaveGame* s = Arrive(user, code)) s->End();
}

void SaveGame::CheckTitleCB(int code, void* user) {
  SaveGame* s = Arrive(user, code);
  if (!s) return;
  switch (code) {
    case MCMGR_EXISTS:
      s->mErrorCode = 0;
      s->mBootHeaders = 1;
      s->Dialog(kHeadStatus, 0, kMsgOk);
      return;
    case MCMGR_NOT_FOUND: s->Dialog(kHeadStatus, 0, kMsgNotFound); return;
    case MCMGR_BUSY: s->Dialog(kHeadStatus, 0, kMsgBusy); return;
    case MCMGR_CORRUPT: s->Dialog(kHeadStatus, 0, kMsgCorrupt); return;
    default: s->Fail();
  }
}

// ---- Check of the games (state 6) ---------------------------------------------------------

void SaveGame::State_CheckGames(float) {
  switch (mStep) {
    case 101:
      if (!McReady()) return;
      SetChoiceSteps(102, 101, KEEP);
      mStep = 103;
      McStarted(Mc().CheckSavedTitle(CheckGames_TitleCB, this), CheckGames_TitleCB);
      return;
    case 102: {
      if (!McReady()) return;
      mErrorCode = 0;
      SetChoiceSteps(104, 102, KEEP);
      mStep = 103;
      // The completion is picked by who must hear the result: without dialogs it goes straight to
      // the callback, otherwise through a message whose meaning depends on whether the check
      // precedes a save or a load.
      McMgr_Wii::DoneFn done = !mWithDialogs ? CheckGamesNoMsgCB : mForSave ? CheckGamesSaveCB : CheckGamesLoadCB;
      McStarted(Mc().LoadHeaders(done, this), done);
      return;
    }
    case 103: return;
    case 104:
      // Ending first leaves the machine idle when the callback runs, so the callback can start the
      // next operation without being refused.
      End();
      CallLoadProfiles(mResultId);
      return;
    default:
      // Choice 2 lands here, since this check leaves its step as an earlier operation set it.
      // After a boot check that is 43, which is none of 101 to 104, so the script is told
      // RESULT_FAILED.
      mErrorCode = 1;
      End();
      CallLoadProfiles(RESULT_FAILED);
  }
}

void SaveGame::CheckGames_TitleCB(int code, void* user) {
  SaveGame* s = Arrive(user, code);
  if (!s) return;
  u32 message;
  switch (code) {
    case MCMGR_EXISTS:
      s->mErrorCode = 0;
      message = kMsgOk;
      break;
    case MCMGR_NOT_FOUND:
      s->mResultId = RESULT_DAMAGED;
      message = kMsgNotFound;
      break;
    case MCMGR_BUSY:
      s->mResultId = RESULT_BUSY;
      message = kMsgBusy;
      break;
    case MCMGR_CORRUPT:
      s->mResultId = RESULT_DAMAGED;
      message = kMsgCorrupt;
      break;
    default: s->Fail(); return;
  }
  // This dialog is shown even when the check was asked for without dialogs, so the script has to
  // answer it in both cases before the headers are read.
  s->Dialog(kHeadStatus, kCtxCheckTitle, message);
}

void SaveGame::CheckGamesSaveCB(int code, void* user) {
  if (SaveGame* s = Arrive(user, code)) s->CheckGamesHeaders(code, true);
}
void SaveGame::CheckGamesLoadCB(int code, void* user) {
  if (SaveGame* s = Arrive(user, code)) s->CheckGamesHeaders(code, false);
}

void SaveGame::CheckGamesHeaders(int code, bool forSave) {
  u32 message;
  switch (code) {
    case MCMGR_OK:
      mErrorCode = 0;
      mResultId = RESULT_OK;
      message = kMsgOk;
      break;
    case MCMGR_NOT_FOUND:
      // Before a load, a missing game file is an acceptable outcome and gives RESULT_OK. Before a
      // save it counts as damage, and mSlot moves to the slot McMgr_Wii names, so that later steps
      // work on that file.
      if (forSave) {
        mResultId = RESULT_DAMAGED;
        mSlot = Mc().GetDamagedSlot();
      } else {
        mErrorCode = 0;
        mResultId = RESULT_OK;
      }
      message = kMsgNotFound;
      break;
    case MCMGR_DAMAGED:
      mErrorCode = 1;
      mResultId = RESULT_DAMAGED;
      if (forSave) mSlot = Mc().GetDamagedSlot();
      message = kMsgDamaged;
      break;
    case MCMGR_CORRUPT:
      mErrorCode = 1;
      mResultId = RESULT_DAMAGED;
      message = kMsgCorrupt;
      break;
    case MCMGR_BUSY:
      mErrorCode = 1;
      mResultId = RESULT_BUSY;
      message = kMsgBusy;
      break;
    default:
      mResultId = RESULT_FAILED;
      Fail();
      CallLoadProfiles(RESULT_FAILED);
      return;
  }
  // The machine stays in step 103 until the script answers. Choice 0 goes to 104, which reports
  // mResultId, and choice 1 reads the headers again from 102.
  Dialog(kHeadStatus, forSave ? kSave : kCtxLoadCheck, message);
}

// Nobody is asked here, so the operation ends and reports by itself. A missing file is stricter
// than in the load dialog: CheckGames(0, 0) reports RESULT_DAMAGED with mErrorCode 1, where
// CheckGames(0, 1) settles on RESULT_OK with 0.
void SaveGame::CheckGamesNoMsgCB(int code, void* user) {
  SaveGame* s = Arrive(user, code);
  if (!s) return;
  switch (code) {
    case MCMGR_OK: s->mResultId = RESULT_OK; break;
    case MCMGR_DAMAGED:
    case MCMGR_CORRUPT:
    case MCMGR_NOT_FOUND: s->mResultId = RESULT_DAMAGED; break;
    case MCMGR_BUSY: s->mResultId = RESULT_BUSY; break;
    default: s->mResultId = RESULT_FAILED;
  }
  s->mErrorCode = code == MCMGR_OK ? 0 : 1;
  s->End();
  s->CallLoadProfiles(s->mResultId);
}

// ---- Small states ------------------------------------------------------------------------

void SaveGame::State_CreateTitle(float) {
  // Choices 0 to 2 still point at the interrupted operation and must follow the machine into its
  // new state. mOperationId is left alone, so dialogs from here on carry the interrupted
  // operation's id.
  SetChoiceStates(STATE_FORMATALL);
  mState = STATE_FORMATALL;
  mStep = 80;
  mFileIndex = 0;
}

void SaveGame::State_QuitGame(float) {
  McMgr_Wii::QuitToMenu();
  // Returning to idle keeps the next Update from asking to quit again.
  End();
}

void SaveGame::State_DeleteFile(float) {
  SetChoiceStates(STATE_FORMATFILE);
  mState = STATE_FORMATFILE;
  // Delete enters this state at 60, while the choice enters one step later. mSlot, mSlotFile and
  // mTable are not touched, so the file acted on is the one the interrupted operation was using.
  mStep = 61;
}
