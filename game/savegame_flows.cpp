// SaveGame file flows: loading a file (state 1), saving one (state 2),
// deleting one by reformatting it (state 3) and creating the title's save
// data (state 4). A flow works on the game file of the slot, the table file
// or the globals file, as the slot-file and table flags say; it asks
// McMgr_Wii for one operation at a time and shows every question and result
// through the dialog function. Image buffers come from MEM2, 32-byte aligned,
// at the step that starts the transfer; a retry frees the previous image
// before it builds the next.

#include <cstring>

#include "core/brixheap.h"
#include "core/crc32.h"
#include "game/savegame_local.h"
#include "game/savegamehdr.h"
#include "host/os.h"

using namespace savegame_local;

namespace {

constexpr u32 kMsgTitleFull = 0xCF35DDE9;
constexpr u32 kMsgSystemFull = 0x67C60E1A;
constexpr u32 kMsgTooManyFiles = 0x5A1AC9A2;

constexpr u32 kLoadAsk = 0xA7A56467;
constexpr u32 kCtxAsk = 0xDB89562E;
constexpr u32 kLoaded = 0x576038B4;
constexpr u32 kMsgLoaded = 0xD461DB58;
constexpr u32 kMsgTableMissing = 0x9CFBB65C;

constexpr u32 kCtxAutosave = 0x3A61BE6B;

constexpr u32 kDelete = 0x4D1A50C0;
constexpr u32 kCtxDeleteAsk = 0x345C4C5B;
constexpr u32 kCtxReformat = 0x0A3098E2;

constexpr u32 kHeadCreate = 0x1FD9000A;
constexpr u32 kHeadRecreated = 0x3DA1F9BA;
constexpr u32 kCtxCreate = 0xB6BD307F;
constexpr u32 kMsgCreateAsk = 0x2E126CD5;
constexpr u32 kCtxErase = 0x60767A39;
constexpr u32 kMsgEraseAsk = 0xF0DDEB17;
constexpr u32 kMsgErased = 0xCCF10BE4;

constexpr u8 kUnread = 0xDD;

// The message of a failure code shared by the flows; 0 for a code they do
// not expect.
u32 FailureMessage(int code) {
  switch (code) {
    case MCMGR_DAMAGED: return kMsgDamaged;
    case MCMGR_CORRUPT: return kMsgCorrupt;
    case MCMGR_BUSY: return kMsgBusy;
    case MCMGR_TITLE_FULL: return kMsgTitleFull;
    case MCMGR_SYSTEM_FULL: return kMsgSystemFull;
    case MCMGR_TOO_MANY_FILES: return kMsgTooManyFiles;
    case MCMGR_NOT_FOUND: return kMsgNotFound;
    default: return 0;
  }
}

}  // namespace

u32 SaveGame::SaveFailedMessage() {
  static const u32 id = Keystone::Crc32("msg_save_failed").Value();
  return id;
}

SaveGame::SizeFn SaveGame::KindSize() const { return !mSlotFile ? mpGlobalsSize : mTable ? mpTableSize : mpGameSize; }

SaveGame::SetFn SaveGame::KindSet() const { return !mSlotFile ? mpGlobalsSet : mTable ? mpTableSet : mpGameSet; }

bool SaveGame::NewImage(u8** image, u32* size) {
  if (*image) Mem_Free(*image);
  SizeFn sizeFn = KindSize();
  const int n = sizeFn ? sizeFn() : 0;
  *size = n > 0 ? (u32)n : 0;
  // Never smaller than a header, so that a set function may read one.
  const u32 bytes = *size > SAVEGAMEHDR_SIZE ? *size : SAVEGAMEHDR_SIZE;
  *image = static_cast<u8*>(_Mem2_AllocAlign(bytes, 5));
  if (*image) memset(*image, kUnread, bytes);
  if (image == &mpLoadBuffer) mLoadSize = *image ? bytes : 0;
  return *image != nullptr;
}

const char* SaveGame::NextFileName() {
  const char* name = mpFileNames && mFileIndex < mFileNameCount ? mpFileNames[mFileIndex] : "";
  mFileIndex++;
  return name;
}

// ---- Load (state 1) ------------------------------------------------------------------

void SaveGame::State_LoadFile(float) {
  switch (mStep) {
    case 1: mStep = (mSlotFile && mWithDialogs) ? 2 : 3; return;
    case 2:
    case 3: {
      const bool ask = mStep == 2;
      SetChoiceSteps(mFileCount > 1 ? 4 : 5, KEEP, 8);
      if (mFileCount <= 1) mFileIndex++;
      mStep = 7;
      Dialog(kLoadAsk, ask ? kCtxAsk : 0, kLoadAsk);
      return;
    }
    case 4:
      Mc().SetBufferSaveGameName(NextFileName());
      mStep = 5;
      return;
    case 5: {
      if (!McReady()) return;
      u32 size;
      if (!NewImage(&mpLoadBuffer, &size)) {
        Fail();
        return;
      }
      SetChoiceSteps(6, 5, KEEP);
      mStep = 7;
      int started = !mSlotFile ? Mc().LoadGlobalFile(mpLoadBuffer, size, LoadCB, this)
                    : mTable   ? Mc().LoadBufferFile(mpLoadBuffer, size, LoadCB, this)
                               : Mc().Load((int)mSlot, mpLoadBuffer, size, LoadCB, this);
      McStarted(started, LoadCB);
      return;
    }
    case 6: {
      if (!McReady()) return;  // the read still fills the image
      if (!mpLoadBuffer) {
        Fail();
        return;
      }
      if (mFileIndex < mFileCount) {  // a further table file follows
        if (mpTableSet) mpTableSet(mpLoadBuffer, mLoadSize);
        Mem_Free(mpLoadBuffer);
        mpLoadBuffer = nullptr;
        mLoadSize = 0;
        mStep = 4;
        return;
      }
      SetFn setFn = KindSet();
      const bool accepted = setFn && setFn(mpLoadBuffer, mLoadSize) != 0;
      SetChoiceSteps(8, 5, KEEP);
      mStep = 7;
      if (accepted) {
        mErrorCode = 0;
        mSuccess = 1;
        Dialog(kLoaded, 0, kMsgLoaded);
      } else if (mTable && !mWithDialogs) {
        Dialog(kLoaded, 0, kMsgTableMissing);
      } else {
        mErrorCode = 1;
        Dialog(kHeadStatus, 0, kMsgDamaged);
      }
      return;
    }
    case 7: return;
    case 8:
      FreeFileNames();
      End();
      return;
    default: return;
  }
}

void SaveGame::LoadCB(int code, void* user) {
  SaveGame* s = Arrive(user, code);
  if (!s) return;
  u32 message;
  switch (code) {
    case MCMGR_OK:
      s->mErrorCode = 0;
      message = kMsgOk;
      break;
    case MCMGR_NOT_FOUND:
      s->mErrorCode = 1;
      message = (s->mTable && !s->mWithDialogs) ? kMsgTableMissing : kMsgNotFound;
      break;
    case MCMGR_DAMAGED:
    case MCMGR_CORRUPT:
    case MCMGR_BUSY:
      s->mErrorCode = 1;
      message = FailureMessage(code);
      break;
    default: s->Fail(); return;
  }
  s->Dialog(kHeadStatus, 0, message);
}

// ---- Save (state 2) -------------------------------------------------------------------

void SaveGame::State_SaveFile(float) {
  switch (mStep) {
    case 20:
    case 21:
    case 22: {
      const u32 context = mStep == 20 ? kSave : mStep == 21 ? kCtxAutosave : kCtxAsk;
      SetChoiceSteps(23, KEEP, 25);
      mStep = 24;
      Dialog(kSave, context, kSave);
      return;
    }
    case 23: {
      if (!McReady()) return;
      u32 size;
      if (!NewImage(&mpSaveBuffer, &size)) {
        Fail();
        return;
      }
      GetFn getFn = !mSlotFile ? mpGlobalsGet : mTable ? mpTableGet : mpGameGet;
      if (getFn) getFn(mpSaveBuffer);
      mSavingInProgress = 1;
      SetChoiceSteps(26, 23, KEEP);
      mStep = 24;
      int started = !mSlotFile ? Mc().SaveGlobalFile(mpSaveBuffer, size, SaveCB, this)
                    : mTable   ? Mc().SaveBufferFile(mpSaveBuffer, size, SaveCB, this)
                               : Mc().Save((int)mSlot, mpSaveBuffer, size, SaveCB, this);
      McStarted(started, SaveCB);
      return;
    }
    case 24: return;
    case 25:
      End();
      CallSave(0);
      return;
    case 26:
      End();
      CallSave(1);
      return;
    default: End();
  }
}

void SaveGame::SaveCB(int code, void* user) {
  SaveGame* s = Arrive(user, code);
  if (!s) return;
  if (code == MCMGR_OK) {
    s->mErrorCode = 0;
    if (s->mSlotFile && !s->mTable)
      OSReport("SaveGame: game %u saved%s\n", s->mSlot + 1, s->mAutosaving ? " (autosave)" : "");
    s->Dialog(kHeadStatus, s->mAutosaving ? kCtxAutosave : 0, kMsgOk);
    return;
  }
  u32 message = FailureMessage(code);
  // Host: a write that failed for a reason the codes do not name (a folder
  // that cannot be written, a file replaced by a folder) is still shown to
  // the player, as a plain "save failed", with the usual choices after it.
  if (!message) message = SaveFailedMessage();
  s->mErrorCode = 1;
  s->Dialog(kHeadStatus, 0, message);
}

// ---- Delete by reformatting (state 3) -------------------------------------------------------

void SaveGame::State_FormatFile(float) {
  switch (mStep) {
    case 60:
    case 61: {
      const u32 context = mStep == 60 ? kCtxDeleteAsk : 0;
      SetChoiceSteps(62, KEEP, 64);
      mStep = 63;
      Dialog(kDelete, context, kDelete);
      return;
    }
    case 62: {
      if (!McReady()) return;
      SizeFn sizeFn = KindSize();
      const int n = sizeFn ? sizeFn() : 0;
      const u32 size = n > 0 ? (u32)n : 0;
      mSavingInProgress = 1;
      SetChoiceSteps(64, 62, KEEP);
      mStep = 63;
      int started = !mSlotFile ? Mc().ReformatGlobalFile(size, FormatFileCB, this)
                    : mTable   ? Mc().ReformatBufferFile(size, FormatFileCB, this)
                               : Mc().ReformatGameFile((int)mSlot, size, FormatFileCB, this);
      McStarted(started, FormatFileCB);
      return;
    }
    case 63: return;
    case 64:
      End();
      CallDelete(false);
      return;
    default: End();
  }
}

void SaveGame::FormatFileCB(int code, void* user) {
  SaveGame* s = Arrive(user, code);
  if (!s) return;
  s->mErrorCode = 1;
  // Host: the reformatted game file holds a fresh header; the slot's header
  // as last read follows it, so the deleted game no longer counts as used.
  if (code == MCMGR_OK && s->mSlotFile && !s->mTable) s->InitSaveGame((unsigned)s->mSlot);
  const u32 message = code == MCMGR_OK ? kMsgOk
                      : code == MCMGR_DAMAGED || code == MCMGR_CORRUPT || code == MCMGR_BUSY || code == MCMGR_NOT_FOUND
                          ? FailureMessage(code)
                          : 0;
  if (message)
    s->Dialog(kHeadStatus, kCtxReformat, message);
  else
    s->End();
  s->CallDelete(code == MCMGR_OK);
}

// ---- Creation of the title's save data (state 4) -----------------------------------------

void SaveGame::State_FormatAll(float) {
  switch (mStep) {
    case 80:
      SetChoiceStates(STATE_FORMATALL);
      SetChoiceSteps(mErase ? 81 : 82, KEEP, 84);
      mStep = 83;
      if (mErase)
        Dialog(kHeadCreate, kCtxErase, kMsgEraseAsk);
      else
        Dialog(kHeadCreate, kCtxCreate, kMsgCreateAsk);
      return;
    case 81:
      if (!McReady()) return;
      mSavingInProgress = 1;
      SetChoiceSteps(82, 81, KEEP);
      mStep = 83;
      McStarted(Mc().DeleteTitle(FormatAllDeleteCB, this), FormatAllDeleteCB);
      return;
    case 82: {
      if (!McReady()) return;
      auto size = [](SizeFn fn) {
        const int n = fn ? fn() : 0;
        return n > 0 ? (u32)n : 0u;
      };
      mSavingInProgress = 1;
      SetChoiceSteps(84, 81, KEEP);
      mStep = 83;
      McStarted(Mc().ReserveSpace(size(mpGameSize), size(mpGlobalsSize), size(mpTableSize), FormatAllReserveCB, this),
                FormatAllReserveCB);
      return;
    }
    case 83: return;
    case 84:
      // Host: files kept from before (a title that had lost its banner)
      // may hold games: their headers are read, as after the boot check.
      EndAfterHeaders(85);
      return;
    case 85: return;
    default: End();
  }
}

void SaveGame::FormatAllDeleteCB(int code, void* user) {
  SaveGame* s = Arrive(user, code);
  if (!s) return;
  u32 message;
  switch (code) {
    case MCMGR_OK: message = kMsgErased; break;
    case MCMGR_BUSY:
    case MCMGR_CORRUPT:
      s->mErrorCode = 1;
      message = FailureMessage(code);
      break;
    default: s->Fail(); return;
  }
  s->Dialog(kHeadCreate, kCtxErase, message);
}

void SaveGame::FormatAllReserveCB(int code, void* user) {
  SaveGame* s = Arrive(user, code);
  if (!s) return;
  switch (code) {
    case MCMGR_OK:
      s->mBootHeaders = Mc().HostKeptFiles() > 0;
      s->Dialog(s->mErase ? kHeadRecreated : kHeadCreate, kHeadStatus, kMsgOk);
      return;
    case MCMGR_DAMAGED:
    case MCMGR_CORRUPT:
    case MCMGR_BUSY:
    case MCMGR_TITLE_FULL:
    case MCMGR_SYSTEM_FULL:
    case MCMGR_TOO_MANY_FILES:
    case MCMGR_NOT_FOUND:
      s->mErrorCode = 1;
      s->Dialog(kHeadCreate, kHeadStatus, FailureMessage(code));
      return;
    case MCMGR_SPACE_OK:
      s->mSavingInProgress = 1;
      if (!s->mErase) s->Dialog(kHeadCreate, kCtxCreate, kSave);
      return;
    case MCMGR_IMAGES_LOADING: return;
    case MCMGR_CREATING: s->mSavingInProgress = 1; return;
    case MCMGR_NAME_TABLE: {
      // Past the list's end no name is given, which ends the table files.
      Mc().SetBufferSaveGameName(s->NextFileName());
      s->mSavingInProgress = 1;
      return;
    }
    default: s->Fail();
  }
}
