// DVD content manager (see core/dvdcontentmgr.h).
//
// A synchronous read is split into a main part (size rounded down to 32),
// read straight into the caller's buffer, and a tail (size % 32), read as one
// 32-byte block into the record's bounce block and copied out. The read
// state is claimed before each read starts, so a completion that arrives at
// once is never lost; giving up on a drive error cancels the read in flight
// (DVDCancel is synchronous) before returning.

#include "core/dvdcontentmgr.h"

#include <cstring>
#include <new>

#include "core/filedev.h"
#include "host/os.h"

ContentMgr* ContentMgr::mpInstance = nullptr;
std::atomic<int> ContentMgr::mErrorCode{0};

void ContentMgr::HostReportBadFile(const char* path, const char* why) {
  if (DVDHostReportBadFile(path, why)) mErrorCode = DVD_STATE_RETRY;
}
std::atomic<int> DVDContentMgr::mReadsInProgress{0};

namespace {

constexpr s32 kReadPrio = 2;

bool IsDriveError(s32 status) {
  return status == DVD_STATE_NO_DISK || status == DVD_STATE_WRONG_DISK || status == DVD_STATE_RETRY ||
         status == DVD_STATE_FATAL_ERROR;
}

}  // namespace

bool ContentMgr::Create() {
  if (!mpInstance && !(mpInstance = new (std::nothrow) DVDContentMgr()))
    OSReport("ContentMgr::Create - Error, no memory for the content manager\n");
  return mpInstance != nullptr;
}

void ContentMgr::Destroy() {
  delete mpInstance;
  mpInstance = nullptr;
}

DVDContentMgr::DVDContentMgr() { DVDInit(); }

int DVDContentMgr::OpenFile(const char* path, ContentFileInfo* info, ContentHandle*) {
  char remapped[FILEDEV_PATH_SIZE];
  FileDev_Remap(path, remapped);
  s32 entry = DVDConvertPathToEntrynum(remapped);
  if (entry >= 0 && DVDFastOpen(entry, &info->dvd)) {
    info->dvd.userData = info;
    info->readState = CONTENT_READ_READY;
    info->open = 1;
    return 1;
  }
  info->open = 0;
  return 0;
}

void DVDContentMgr::CloseFile(ContentFileInfo* info) {
  DVDClose(&info->dvd);
  info->open = 0;
}

void DVDContentMgr::DVDReadCallback(s32 result, DVDFileInfo* dvd) {
  ContentFileInfo* info = static_cast<ContentFileInfo*>(dvd->userData);
  mReadsInProgress--;
  if (result >= 0) {
    info->readState++;
  } else if (result == DVD_RESULT_CANCELED) {
    info->readState = CONTENT_READ_CANCELLED;
  }
  // Other errors leave the state: the wait goes on and the drive reports.
}

u32 DVDContentMgr::ReadFile(ContentFileInfo* info, void* dst, u32 size, int offset, int returnOnError,
                            void (*errorCB)(int, void*), void* user) {
  s8 state = info->readState;
  if (state == CONTENT_READ_CANCELLED || mReadsInProgress == -1) return 0;
  if (state == CONTENT_READ_MAIN || state == CONTENT_READ_TAIL ||
      !info->readState.compare_exchange_strong(state, CONTENT_READ_MAIN)) {
    OSReport("DVDContentMgr::ReadFile - file busy, read refused\n");
    return 0;
  }
  u32 main = size & ~31u;
  u32 tail = size & 31u;
  info->dvd.userData = info;

  // Starts one read; on refusal the record is left ready again.
  auto start = [&](void* to, u32 length, int at) {
    mReadsInProgress++;
    if (DVDReadAsyncPrio(&info->dvd, to, (s32)length, at, DVDReadCallback, kReadPrio)) {
      return true;
    }
    mReadsInProgress--;
    info->readState = CONTENT_READ_READY;
    return false;
  };
  if (!start(dst, main, offset)) return 0;

  for (;;) {
    state = info->readState;
    if (state == CONTENT_READ_CANCELLED) return 0;
    if (state == CONTENT_READ_MAIN_DONE) {
      if (tail == 0) {
        info->readState = CONTENT_READ_DONE;
        continue;
      }
      info->readState = CONTENT_READ_TAIL;
      if (!start(info->tail, 32, offset + (int)main)) return 0;
      continue;
    }
    if (state >= CONTENT_READ_DONE) {
      memcpy(static_cast<u8*>(dst) + main, info->tail, tail);
      return size;
    }
    OSSleepTicks(OS_TIMER_CLOCK / 1000);
    s32 drive = DVDGetDriveStatus();
    if (IsDriveError(drive)) {
      if (drive != mErrorCode) {
        mErrorCode = drive;
        if (errorCB) errorCB(drive, user);
      }
      if (returnOnError) {
        // Take the read back before the caller's buffer goes out of our hands.
        DVDCancel(&info->dvd);
        info->readState = CONTENT_READ_READY;
        return 0;
      }
    } else if (mErrorCode != 0) {
      mErrorCode = 0;
      if (errorCB) errorCB(0, user);
    }
  }
}

void DVDContentMgr::DVDReadAsyncCallback(s32 result, DVDFileInfo* dvd) {
  ContentFileInfo* info = static_cast<ContentFileInfo*>(dvd->userData);
  if (info->asyncDone) info->asyncDone(result);
}

int DVDContentMgr::ReadFileAsync(ContentFileInfo* info, void* dst, u32 size, int offset, void (*done)(int)) {
  if (size == 0) return 0;
  info->asyncDone = done;
  info->dvd.userData = info;
  return DVDReadAsyncPrio(&info->dvd, dst, (s32)size, offset, DVDReadAsyncCallback, kReadPrio);
}
