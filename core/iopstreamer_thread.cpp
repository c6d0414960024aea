// The stream thread (streamThreadFunc) and the platform read thread
// (WIIStreamMgr_Thread); see core/iopstreamer.h.
//
// Batches cycle free (0) -> handed to the read thread (1) -> done (2) ->
// free. A batch is owned by the read thread from state 1 until its done
// callback stores 2; a platform slot is owned by the read thread while its
// request count is non-zero (the count is published last).
//
// A wake of the stream thread is remembered until the thread takes it, so a
// batch that finishes while the thread is busy is never left in state 2.
// The read thread reads through its own copy of the file's record, so a
// cancelled or refused read never marks the shared record, and it gives up
// its retries only when it is being stopped.

#include <cstring>
#include <mutex>
#include <new>

#include "core/brixheap.h"
#include "core/dvdcontentmgr.h"
#include "core/file_wii.h"
#include "core/iopstreamer.h"
#include "host/os.h"

namespace {

constexpr OSPriority kStreamThreadPrio = 12;
constexpr OSPriority kReadThreadPrio = 8;
constexpr u32 kStackSize = 8 * 1024;
constexpr int kNumBatches = 2;
constexpr int kMaxSlots = 2;

struct StreamBatch {
  std::atomic<u32> state{0};  // 0 free, 1 handed over, 2 done
  _IOPRequestData* requests = nullptr;
  u32 count = 0;
  bool handed = false;  // accepted by a platform slot
};

StreamBatch aReqBatch[kNumBatches];
int maxNumRequests = 0;
std::atomic<int> numLoadedReq{0};
std::atomic<int> gIsDVDError{0};
StreamRequestLoader pfReqLoader = nullptr;
void* pReqLoaderData = nullptr;
OSCond thread_cond;
OSMutex thread_cond_mutex;
OSMutex critSection;
OSThread gStreamThread;
bool gCreated = false;
bool gWake = false;    // under thread_cond_mutex
std::mutex gStepLock;  // held across one stream step
std::atomic<bool> gInline{false};
bool gPumping = false;  // inline pump running (main thread)

struct PlatformSlot {
  StreamDoneCallback done;
  void* argument;
  u32 span;
  u8* buffer;              // null for a one-request batch
  std::atomic<u32> count;  // 0 = free; stored last
  _IOPRequestData* requests;
  u32 next;  // unbuffered: first request not yet read
  // Buffered: the span's read has started. The buffer is cleared once, as
  // the read starts: an inline read looked at again on a later pump may
  // already have landed in it.
  bool reading;
};

struct PlatformStreamMgr {
  OSThread thread;
  u8* buffers[kMaxSlots];
  int numSlots;
  PlatformSlot* slots;
};

PlatformStreamMgr mgr;
bool gMgrExists = false;

void StartThreads() {
  if (gCreated && OSIsThreadTerminated(&gStreamThread)) {
    OSCreateThread(&gStreamThread, streamThreadFunc, nullptr, nullptr, kStackSize, kStreamThreadPrio,
                   OS_THREAD_ATTR_DETACH);
    OSResumeThread(&gStreamThread);
  }
  if (gMgrExists && OSIsThreadTerminated(&mgr.thread)) {
    OSCreateThread(&mgr.thread, WIIStreamMgr_Thread, &mgr, nullptr, kStackSize, kReadThreadPrio, OS_THREAD_ATTR_DETACH);
    OSResumeThread(&mgr.thread);
  }
}

// Inline mode: runs the steps until neither thread has work. The read step
// goes first, as the read thread runs above the stream thread.
void Pump() {
  if (gPumping) return;
  gPumping = true;
  for (;;) {
    if (PlatformStreamMgr_Step()) continue;
    OSLockMutex(&thread_cond_mutex);
    bool wake = gWake;
    gWake = false;
    OSUnlockMutex(&thread_cond_mutex);
    if (!wake) break;
    streamThreadStep();
  }
  gPumping = false;
}

void Wake() {
  OSLockMutex(&thread_cond_mutex);
  gWake = true;
  OSSignalCond(&thread_cond);
  OSUnlockMutex(&thread_cond_mutex);
}

// Inline mode: the one stream read in flight on the main thread, in two
// parts as ReadFile makes them (the 32-byte multiple, then the rest through
// the record's bounce block). A pump starts a part and gives the drive one
// step; a part the drive has not served by then is looked at again by the
// next pump, so a slow drive spans frames as the read thread's reads do.
struct InlineRead {
  ContentFileInfo info;  // the read's own copy of the file's record
  u8* dst = nullptr;
  u32 size = 0, offset = 0;
  int part = 0;  // 0 none, 1 the main part, 2 the tail
  std::atomic<int> result{0};
  std::atomic<bool> done{false};
};
InlineRead gInlineRead;

void InlineReadDone(int result) {
  gInlineRead.result = result;
  gInlineRead.done = true;
}

// Starts the given part; false when the drive refused it.
bool InlineReadStart(ContentMgr* content, int part) {
  InlineRead& r = gInlineRead;
  const u32 main = r.size & ~31u;
  r.done = false;
  r.part = part;
  const bool started = part == 1 ? content->ReadFileAsync(&r.info, r.dst, main, (int)r.offset, InlineReadDone)
                                 : content->ReadFileAsync(&r.info, r.info.tail, 32, (int)(r.offset + main), InlineReadDone);
  if (!started) r.part = 0;
  return started;
}

// One look at the inline read of size bytes at offset into dst: true once
// all arrived. A drive error is published as ReadFile publishes it.
bool InlineReadWhole(ContentMgr* content, WiiFile* file, void* dst, u32 size, u32 offset) {
  InlineRead& r = gInlineRead;
  if (r.part == 0 || r.dst != dst || r.size != size || r.offset != offset) {
    if (r.part != 0) DVDCancel(&r.info.dvd);
    File_CopyDVDFileInfo(file, &r.info);
    r.dst = static_cast<u8*>(dst);
    r.size = size;
    r.offset = offset;
    if (!InlineReadStart(content, (size & ~31u) ? 1 : 2)) return false;
  }
  for (;;) {
    if (!r.done) {
      const s32 drive = DVDGetDriveStatus();  // one drive step
      if (drive == DVD_STATE_NO_DISK || drive == DVD_STATE_WRONG_DISK || drive == DVD_STATE_RETRY ||
          drive == DVD_STATE_FATAL_ERROR) {
        ContentMgr::mErrorCode = drive;
      } else if (ContentMgr::mErrorCode != 0) {
        ContentMgr::mErrorCode = 0;
      }
      if (!r.done) return false;
    }
    const int part = r.part;
    r.part = 0;
    if (r.result < 0) return false;  // the next pump starts it again
    if (part == 1 && (size & 31u)) {
      if (!InlineReadStart(content, 2)) return false;
      continue;
    }
    if (part == 2) memcpy(r.dst + (size & ~31u), r.info.tail, size & 31u);
    return true;
  }
}

// Reads size bytes at offset. Threaded: retries every 10 ms until all
// arrived, false only when the thread is being stopped. Inline: one look,
// so the main thread goes on and the next pump looks again.
bool ReadWhole(WiiFile* file, void* dst, u32 size, u32 offset) {
  ContentMgr* content = ContentMgr::GetInstance();
  if (!content || size == 0) return true;
  if (gInline) return InlineReadWhole(content, file, dst, size, offset);
  for (;;) {
    ContentFileInfo info;
    File_CopyDVDFileInfo(file, &info);
    if (content->ReadFile(&info, dst, size, (int)offset, 1, nullptr, nullptr) == size) {
      return true;
    }
    if (OSHostIsThreadCancelled()) return false;
    OSSleepTicks(OSMillisecondsToTicks(10));
    if (OSHostIsThreadCancelled()) return false;
  }
}

// True when every request of the slot has its bytes; false leaves the slot
// busy (inline retry, or the thread is stopping).
bool ServeSlot(PlatformSlot* slot, u32 count) {
  _IOPRequestData* reqs = slot->requests;
  if (slot->buffer) {
    u32 lowest = reqs[0].position;
    for (u32 i = 1; i < count; i++) lowest = reqs[i].position < lowest ? reqs[i].position : lowest;
    if (!reqs[0].file) return true;
    if (!slot->reading) DCZeroRange(slot->buffer, slot->span);
    slot->reading = true;
    if (!ReadWhole(reqs[0].file, slot->buffer, slot->span, lowest * 16)) return false;
    for (u32 i = 0; i < count; i++) {
      memcpy(reqs[i].destination, slot->buffer + (size_t)(reqs[i].position - lowest) * 16, reqs[i].size);
    }
    return true;
  }
  for (; slot->next < count; slot->next++) {
    _IOPRequestData& r = reqs[slot->next];
    if (r.file && !ReadWhole(r.file, r.destination, r.size, r.position * 16)) return false;
  }
  return true;
}

}  // namespace

// ---- Stream thread ----------------------------------------------------------------

int streamCreateEx(int maxRequests, int, unsigned, int) {
  if (gCreated) return 0;
  if (maxRequests < 1) maxRequests = 1;
  maxNumRequests = maxRequests;
  u32 bytes = (u32)maxRequests * sizeof(_IOPRequestData);
  for (StreamBatch& b : aReqBatch) {
    void* p = Heap_AllocAlign(Mem_pCore1Heap, bytes, 6);
    if (!p) {
      OSReport("streamCreateEx: Out of EE Memory\n");
      for (StreamBatch& f : aReqBatch) {
        Mem_Free(f.requests);
        f.requests = nullptr;
      }
      return -1;
    }
    memset(p, 0, bytes);
    b.requests = static_cast<_IOPRequestData*>(p);
    b.state = 0;
    b.count = 0;
  }
  OSInitCond(&thread_cond);
  OSInitMutex(&thread_cond_mutex);
  OSInitMutex(&critSection);
  gCreated = true;
  if (!gInline) StartThreads();
  PlatformStreamMgr_Create(2);
  return 0;
}

bool streamIsCreated() { return gCreated; }

void streamActivateThread() {
  Wake();
  if (gInline) Pump();
}

void streamQueueDoneCallback(void* batch, int) {
  static_cast<StreamBatch*>(batch)->state = 2;
  Wake();
}

int streamIsIdle() {
  for (StreamBatch& b : aReqBatch) {
    if (b.state != 0) return 0;
  }
  return 1;
}

void streamLockReqAccess() { OSLockMutex(&critSection); }
void streamUnLockReqAccess() { OSUnlockMutex(&critSection); }
int streamNumOfLoadedReq() { return numLoadedReq; }
void streamRequestReceived(int n) { numLoadedReq -= n; }

void streamSetRequestLoader(StreamRequestLoader fn, void* data) {
  std::lock_guard<std::mutex> g(gStepLock);
  pfReqLoader = fn;
  pReqLoaderData = data;
}

void streamBatchUpdate() {}

int streamIsDVDError() {
  int code = ContentMgr::mErrorCode;
  if (code != 2 && gIsDVDError != -1) gIsDVDError = code;
  return code;
}

void streamThreadStep() {
  std::lock_guard<std::mutex> g(gStepLock);
  // Receive: finished batches release their requests.
  for (StreamBatch& b : aReqBatch) {
    if (b.state != 2) continue;
    streamLockReqAccess();
    for (u32 i = 0; i < b.count; i++) b.requests[i].status->store(IOP_POS_DONE);
    b.state = 0;
    b.handed = false;
    numLoadedReq += (int)b.count;
    streamUnLockReqAccess();
  }
  // Send: free batches take the next requests.
  for (StreamBatch& b : aReqBatch) {
    if (b.state == 0) {
      if (!pfReqLoader) continue;
      int n = pfReqLoader(b.requests, maxNumRequests, pReqLoaderData);
      b.count = n > 0 ? (u32)n : 0;
      if (n <= 0) continue;
      b.state = 1;
    }
    if (b.state == 1 && !b.handed) {
      b.handed = PlatformStreamMgr_AddBatch(b.count, b.requests, streamQueueDoneCallback, &b);
    }
  }
}

void* streamThreadFunc(void*) {
  for (;;) {
    OSLockMutex(&thread_cond_mutex);
    while (!gWake && !OSHostIsThreadCancelled()) OSWaitCond(&thread_cond, &thread_cond_mutex);
    gWake = false;
    OSUnlockMutex(&thread_cond_mutex);
    if (OSHostIsThreadCancelled()) return nullptr;
    streamThreadStep();
  }
}

void streamHostPump() {
  if (gInline) Pump();
}

void streamHostSetInline(bool on) {
  if (on == gInline) return;
  gInline = on;
  if (on) {
    OSCancelThread(&gStreamThread);
    OSCancelThread(&mgr.thread);
  } else {
    StartThreads();
    Wake();
  }
}

bool streamHostIsInline() { return gInline; }

void streamHostResetBatches() {
  std::lock_guard<std::mutex> g(gStepLock);
  if (gInlineRead.part != 0) {  // its memory is no longer the stream's
    DVDCancel(&gInlineRead.info.dvd);
    gInlineRead.part = 0;
  }
  streamLockReqAccess();
  for (StreamBatch& b : aReqBatch) {
    b.state = 0;
    b.count = 0;
    b.handed = false;
  }
  numLoadedReq = 0;
  streamUnLockReqAccess();
}

// ---- Platform read thread ---------------------------------------------------------

bool PlatformStreamMgr_Create(int slots) {
  if (gMgrExists) return true;
  if (slots < 1) slots = 1;
  if (slots > kMaxSlots) slots = kMaxSlots;
  mgr.slots = static_cast<PlatformSlot*>(Heap_AllocAlign(Mem_pCore1Heap, (u32)(slots * sizeof(PlatformSlot)), 5));
  mgr.buffers[0] = static_cast<u8*>(_Mem2_AllocAlign(IOP_BATCH_SPAN, 5));
  mgr.buffers[1] = mgr.buffers[0] ? static_cast<u8*>(_Mem2_AllocAlign(IOP_BATCH_SPAN, 5)) : nullptr;
  if (!mgr.slots || !mgr.buffers[0] || !mgr.buffers[1]) {
    OSReport("PlatformStreamMgr_Create: Out of memory\n");
    Mem_Free(mgr.slots);
    Mem_Free(mgr.buffers[0]);
    Mem_Free(mgr.buffers[1]);
    mgr.slots = nullptr;
    mgr.buffers[0] = mgr.buffers[1] = nullptr;
    return false;
  }
  for (int i = 0; i < slots; i++) {
    PlatformSlot* s = new (&mgr.slots[i]) PlatformSlot();
    s->done = nullptr;
    s->argument = nullptr;
    s->span = 0;
    s->buffer = nullptr;
    s->count = 0;
    s->requests = nullptr;
    s->next = 0;
    s->reading = false;
  }
  mgr.numSlots = slots;
  gMgrExists = true;
  if (!gInline) StartThreads();
  return true;
}

bool PlatformStreamMgr_Exists() { return gMgrExists; }

bool PlatformStreamMgr_AddBatch(unsigned count, _IOPRequestData* requests, StreamDoneCallback done, void* argument) {
  if (!gMgrExists || count == 0) return false;
  PlatformSlot* slot = nullptr;
  int index = 0;
  for (int i = 0; i < mgr.numSlots; i++) {
    if (mgr.slots[i].count == 0) {
      slot = &mgr.slots[i];
      index = i;
      break;
    }
  }
  if (!slot) return false;
  u32 span = 0;
  u8* buffer = nullptr;
  if (count > 1) {
    // The span reaches the furthest end of any request, not only the last's:
    // an earlier, longer request must be read whole too.
    u32 lowest = requests[0].position;
    for (unsigned i = 1; i < count; i++) {
      if (requests[i].position < lowest) lowest = requests[i].position;
    }
    u64 end = 0;
    for (unsigned i = 0; i < count; i++) {
      u64 e = (u64)(requests[i].position - lowest) * 16 + requests[i].size;
      if (e > end) end = e;
    }
    span = (u32)((end + 31) & ~(u64)31);
    buffer = mgr.buffers[index];
  }
  slot->requests = requests;
  slot->span = span;
  slot->buffer = buffer;
  slot->done = done;
  slot->argument = argument;
  slot->next = 0;
  slot->reading = false;
  slot->count.store(count, std::memory_order_release);
  return true;
}

bool PlatformStreamMgr_Step() {
  if (!gMgrExists) return false;
  for (int i = 0; i < mgr.numSlots; i++) {
    PlatformSlot* slot = &mgr.slots[i];
    u32 count = slot->count.load(std::memory_order_acquire);
    if (count == 0) continue;
    if (!ServeSlot(slot, count)) return false;
    StreamDoneCallback done = slot->done;
    void* argument = slot->argument;
    slot->count.store(0, std::memory_order_release);
    if (done) done(argument, 0);
    return true;
  }
  return false;
}

void PlatformStreamMgr_Destroy() {
  if (!gMgrExists) return;
  OSCancelThread(&mgr.thread);
  Mem_Free(mgr.slots);
  Mem_Free(mgr.buffers[0]);
  Mem_Free(mgr.buffers[1]);
  mgr.slots = nullptr;
  mgr.buffers[0] = mgr.buffers[1] = nullptr;
  mgr.numSlots = 0;
  gMgrExists = false;
}

void PlatformStreamMgr_HostDropBatches() {
  if (!gMgrExists) return;
  OSCancelThread(&mgr.thread);
  for (int i = 0; i < mgr.numSlots; i++) {
    mgr.slots[i].count.store(0, std::memory_order_release);
    mgr.slots[i].next = 0;
    mgr.slots[i].reading = false;
  }
  if (!gInline) StartThreads();
}

void* WIIStreamMgr_Thread(void*) {
  while (!OSHostIsThreadCancelled()) {
    if (!PlatformStreamMgr_Step()) OSSleepTicks(OSMillisecondsToTicks(10));
  }
  return nullptr;
}
