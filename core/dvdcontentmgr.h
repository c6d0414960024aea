// Content manager: opens disc files by path and reads them, reporting drive
// errors. ContentMgr is the interface; DVDContentMgr, over the DVD library,
// is the one implementation (ContentMgr::mpInstance).
//
// ReadFile blocks its calling thread (the main thread while loading, the
// platform read thread while streaming), polling the drive every millisecond.
// It never returns while a read still targets the caller's memory or the
// record, and refuses a record that already has a read in flight. The DVD
// completion callbacks only count reads and advance the record's read state.
#pragma once

#include <atomic>

#include "host/dvd.h"
#include "host/types.h"

// Read states of a ContentFileInfo.
constexpr s8 CONTENT_READ_READY = 1;
constexpr s8 CONTENT_READ_MAIN = 2;  // main part in flight
constexpr s8 CONTENT_READ_MAIN_DONE = 3;
constexpr s8 CONTENT_READ_TAIL = 4;  // tail block in flight
constexpr s8 CONTENT_READ_DONE = 5;
constexpr s8 CONTENT_READ_CANCELLED = 'o';

// An open disc file. The DVD record's user word points back at this record.
struct ContentFileInfo {
  DVDFileInfo dvd;
  std::atomic<s8> readState{0};      // CONTENT_READ_*
  u8 open = 0;                       // 1 while open
  void (*asyncDone)(int) = nullptr;  // ReadFileAsync's completion
  alignas(32) u8 tail[32] = {};      // bounce block of the last size % 32 bytes
};

struct ContentHandle;

class ContentMgr {
 public:
  virtual ~ContentMgr() = default;
  virtual void AddContent(int) {}
  virtual void RemoveContent(int) {}
  virtual ContentHandle* GetContentHandle(int) = 0;
  // 1 when the file at path (remapped) is open in info, else 0.
  virtual int OpenFile(const char* path, ContentFileInfo* info, ContentHandle* handle) = 0;
  virtual void CloseFile(ContentFileInfo* info) = 0;
  // Reads size bytes at offset into dst: size, or 0 when the read was
  // refused, cancelled, or given up on a drive error with returnOnError set.
  // Drive errors go to errorCB(state, user), then errorCB(0, user) on recovery.
  virtual u32 ReadFile(ContentFileInfo* info, void* dst, u32 size, int offset, int returnOnError,
                       void (*errorCB)(int, void*), void* user) = 0;
  // Starts a read whose result (bytes or a negative DVD result) goes to done,
  // in interrupt context. 0 when nothing was started.
  virtual int ReadFileAsync(ContentFileInfo* info, void* dst, u32 size, int offset, void (*done)(int)) = 0;
  virtual u32 GetFileLength(ContentFileInfo* info) = 0;
  // Byte offset of the file on the disc.
  virtual u64 GetStartAddr(ContentFileInfo* info) = 0;

  // Main thread. Create: false (reported) when there is no memory for it.
  static bool Create();
  static ContentMgr* GetInstance() { return mpInstance; }
  static void Destroy();

  static ContentMgr* mpInstance;
  // The drive state last reported to an error callback; 0 = none.
  static std::atomic<int> mErrorCode;

  // Host: a loader refused the required disc file at path. Reported once
  // (DVDHostReportBadFile); the drive then reports a read error, which the
  // streaming manager's next update passes to its disc-error callback, so the
  // game shows its disc-error screen as for any read error. why, when given,
  // says what is wrong with the file in the "damaged" line. Main thread.
  static void HostReportBadFile(const char* path, const char* why = nullptr);
};

class DVDContentMgr : public ContentMgr {
 public:
  DVDContentMgr();
  ContentHandle* GetContentHandle(int) override { return nullptr; }
  int OpenFile(const char* path, ContentFileInfo* info, ContentHandle* handle) override;
  void CloseFile(ContentFileInfo* info) override;
  u32 ReadFile(ContentFileInfo* info, void* dst, u32 size, int offset, int returnOnError, void (*errorCB)(int, void*),
               void* user) override;
  int ReadFileAsync(ContentFileInfo* info, void* dst, u32 size, int offset, void (*done)(int)) override;
  u32 GetFileLength(ContentFileInfo* info) override { return info->dvd.length; }
  u64 GetStartAddr(ContentFileInfo* info) override { return (u64)info->dvd.startAddr * 4; }

  // Synchronous reads in flight; -1 blocks every later ReadFile (restart).
  static std::atomic<int> mReadsInProgress;

 private:
  static void DVDReadCallback(s32 result, DVDFileInfo* info);
  static void DVDReadAsyncCallback(s32 result, DVDFileInfo* info);
};
