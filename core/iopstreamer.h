// Stream requests and the reader threads.
//
// IopStreamer is the one queue of all streamed reads. Callers on the main
// thread add requests {file, position in 16-byte units, size, destination,
// callback}; the stream thread (streamThreadFunc) asks the queue for batches
// (one file, one priority, disc order, at most 1 MB from the first request)
// and hands each to the platform read thread (WIIStreamMgr_Thread), which
// reads the batch's span into one of two 1 MB buffers and copies each
// request's bytes to its destination. Finished requests come back to the
// main thread in IopStreamer::ReceiveRequests, which runs their callbacks
// after every lock is released.
//
// Locks: the queue mutex before critSection (the batch lock); nothing takes
// them the other way. Request position words, batch states and slot counts
// are the words polled across threads (std::atomic).
//
// Each thread body is a step function that its loop calls. In inline mode
// (streamHostSetInline) no thread runs: waking the stream thread runs both
// steps on the caller until neither has work, so streaming is deterministic.
#pragma once

#include <atomic>

#include "core/mempool.h"
#include "host/os.h"
#include "host/types.h"

struct WiiFile;

// Position words of a request that is no longer pending.
constexpr u32 IOP_POS_TAKEN = 0xFFFFFFFEu;
constexpr u32 IOP_POS_DONE = 0xFFFFFFFFu;

constexpr int IOP_MAX_REQUESTS = 2000;
// Bytes a batch may span, and the size of each read buffer.
constexpr u32 IOP_BATCH_SPAN = 0x100000u;

typedef void (*IopCallback)(void* user);

struct IopRequest {
  std::atomic<u32> position;  // 16-byte units while pending; IOP_POS_TAKEN / IOP_POS_DONE
  u32 size;                   // bytes
  void* destination;
  u32 id;  // the caller's id (0 for whole files)
  WiiFile* file;
  IopCallback callback;  // may be null
  void* user;
  s32 priority;  // 0 background, 1 wanted now
};

// One request of a batch handed from the stream thread to the read thread.
struct _IOPRequestData {
  u32 position;  // file-relative, 16-byte units
  u32 size;
  void* destination;
  std::atomic<u32>* status;  // the request's position word
  WiiFile* file;
};

class IopStreamer {
 public:
  // Installs itself as the stream thread's batch loader and makes sure the
  // platform read thread runs. IsValid() is false when the stream threads
  // were never created or memory was short (reported).
  IopStreamer();
  // Stops the read thread (only the queue that started it; otherwise the
  // thread drops the batches it holds) and drops every request; no callback
  // runs.
  ~IopStreamer();
  IopStreamer(const IopStreamer&) = delete;
  IopStreamer& operator=(const IopStreamer&) = delete;

  bool IsValid() const { return mValid; }

  // Queues a read. 1, or 0 (reported, nothing queued) when all 2000 records
  // are in use or the queue is not valid.
  int AddRequest(WiiFile* file, u32 id, u32 position16, u32 size, void* destination, IopCallback callback, void* user,
                 int priority);
  // 1 when a still-pending request with that id and position was removed
  // (its callback never runs); 0 when none is pending.
  int RemoveRequestBySector(u32 id, u32 position16);
  // 1 when a still-pending request with that callback and user was removed
  // (an owner taking back its own read); 0 when none is pending.
  int RemoveRequest(IopCallback callback, void* user);
  // Removes every still-pending request on file with that callback, then
  // calls withdrawn(user) for each, outside the lock. The count removed.
  int WithdrawFile(WiiFile* file, IopCallback callback, void (*withdrawn)(void* user));
  // True while the reader has taken a request on file and not finished it:
  // the file must stay open.
  bool NamesFile(WiiFile* file);
  // Collects finished requests and runs their callbacks (main thread).
  void ReceiveRequests();
  // Wakes the stream thread when both batches are free and requests wait.
  void SendRequests();
  int isIdle(int cityOnly);

  // Batch loader run by the stream thread: fills out with up to max requests.
  static int RequestListLoaderCB(_IOPRequestData* out, int max, void* streamer);
  static int RequestCmp(const void* a, const void* b);

  u32 GetNumRequests() const { return mNumRequests; }
  u32 GetNumHighPriority() const { return mNumHigh; }
  u32 GetHighPriorityBytes() const { return mHighBytes; }
  u32 GetCellRequestMode() const { return mCellRequestMode; }
  void SetCellRequestMode(u32 on) { mCellRequestMode = on; }
  // The flags are read by the stream thread under the queue mutex.
  void ClearSorted() {
    Lock();
    mSorted = 0;
    Unlock();
  }
  u32 GetDuplWait() const { return mDuplWait; }
  void SetDuplWait(u32 on) {
    Lock();
    mDuplWait = on;
    Unlock();
  }
  void Lock() { OSLockMutex(&mMutex); }
  void Unlock() { OSUnlockMutex(&mMutex); }

 private:
  void DropLocked(u32 i);  // removes list entry i (queue mutex held)
  template <class Match>
  int RemovePending(Match match);

  std::atomic<u32> mNumRequests{0};
  std::atomic<u32> mNumHigh{0};
  std::atomic<u32> mHighBytes{0};
  IopRequest* mList[IOP_MAX_REQUESTS];
  MemPool mPool;
  std::atomic<u32> mCellRequestMode{0};
  u32 mSorted = 0;
  u32 mExhausted = 0;
  std::atomic<u32> mDuplWait{0};
  OSMutex mMutex;
  bool mValid = false;
  bool mOwnsPlatform = false;  // the platform read thread was started by this queue
  bool mReceiving = false;
  struct PendingCallback {
    IopCallback fn;
    void* user;
  };
  PendingCallback mCallbacks[IOP_MAX_REQUESTS];  // collected, run after unlocking
};

// ---- Stream thread module ------------------------------------------------------

typedef int (*StreamRequestLoader)(_IOPRequestData* out, int max, void* data);
typedef void (*StreamDoneCallback)(void* batch, int);

// Allocates the two batches (room for maxRequests each), starts the stream
// thread and the platform read thread. 0, or -1 ("streamCreateEx: Out of EE
// Memory") when the batches cannot be allocated. Only the first successful
// call acts.
int streamCreateEx(int maxRequests, int sectors, unsigned useCDROM, int);
bool streamIsCreated();
void streamActivateThread();
void streamQueueDoneCallback(void* batch, int);
int streamIsIdle();
void streamLockReqAccess();
void streamUnLockReqAccess();
int streamNumOfLoadedReq();
void streamRequestReceived(int n);
// Waits until no stream step is running, then installs the loader.
void streamSetRequestLoader(StreamRequestLoader fn, void* data);
// Does nothing on purpose: the stream thread advances the batches itself,
// so the frame has no step of its own.
void streamBatchUpdate();
// The content manager's error code, remembered (code 2 leaves the memory; -1
// sticks).
int streamIsDVDError();
// One pass of the stream thread: receive finished batches, send new ones.
void streamThreadStep();
void* streamThreadFunc(void*);

// Host: inline mode runs the thread steps on the caller (see the top). Main
// thread, while streaming is idle; stops or restarts the two threads.
void streamHostSetInline(bool on);
bool streamHostIsInline();
// Host, inline mode: runs the steps now (a read that failed is tried again).
// Nothing when threaded.
void streamHostPump();
// Host: forgets batches in flight and loaded counts (the queue that owned
// them is gone). Main thread, with the read thread stopped.
void streamHostResetBatches();

// ---- Platform read thread module ------------------------------------------------

// Slots and two 1 MB buffers, then the read thread. False (reported) when
// memory is short. Nothing when it exists.
bool PlatformStreamMgr_Create(int slots);
bool PlatformStreamMgr_Exists();
// Hands a batch to the first free slot; false when none is free.
bool PlatformStreamMgr_AddBatch(unsigned count, _IOPRequestData* requests, StreamDoneCallback done, void* argument);
// One pass of the read thread: serves the first busy slot. False when idle.
bool PlatformStreamMgr_Step();
// Stops the read thread (waiting for the read in hand), frees the slots and
// the buffers.
void PlatformStreamMgr_Destroy();
// Host: stops the read thread (waiting for the read in hand), empties every
// slot without calling back and starts the thread again (not in inline
// mode): no batch handed over before the call is read after it. Main thread.
void PlatformStreamMgr_HostDropBatches();
void* WIIStreamMgr_Thread(void* mgr);
