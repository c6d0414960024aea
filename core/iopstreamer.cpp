// IopStreamer: the request queue (see core/iopstreamer.h). Every operation
// but the batch loader runs on the main thread; the loader runs on the
// stream thread and takes only the queue mutex.

#include "core/iopstreamer.h"

#include <cstdlib>
#include <new>

#include "core/file_wii.h"

namespace {

// Queues streamed reads and moves each request from pending through taken to done, with its
// position word as the state. AddRequest appends a record, the stream thread calls
// RequestListLoaderCB to take a batch, and ReceiveRequests destroys finished records and runs
// their callbacks. Sorting with RequestCmp puts pending requests first, then taken, then done
// ones, so the loader works from the head of the list and ReceiveRequests from the tail.
u32 DiskKey(const IopRequest* r) {
  u32 key = r->position.load(std::memory_order_relaxed);
  // Taken and done words are returned as they are, above every pending key, which sorts them last.
  if (key >= IOP_POS_TAKEN) return key;
  CFile* files = CFile::GetInstance();
  u64 abs = (u64)key + (files && r->file ? files->DiskOffset(r->file) : 0);
  // A sum that reaches the state words is capped at 0xFFFFFFFD, so a pending request is never
  // ordered as a taken one.
  return abs < IOP_POS_TAKEN ? (u32)abs : IOP_POS_TAKEN - 1;
}

}  // namespace

IopStreamer::IopStreamer() {
  OSInitMutex(&mMutex);
  mPool.Init(IOP_MAX_REQUESTS, (int)sizeof(IopRequest));
  if (!streamIsCreated()) {
    OSReport("IopStreamer - Error, the stream threads were never created\n");
    return;
  }
  if (mPool.GetCount() != IOP_MAX_REQUESTS) return;
  // The read thread normally comes with the stream threads (streamCreateEx);
  // a queue that had to start it stops it again.
  mOwnsPlatform = !PlatformStreamMgr_Exists();
  if (!PlatformStreamMgr_Create(2)) {
    mOwnsPlatform = false;
    return;
  }
  mValid = true;
  streamSetRequestLoader(RequestListLoaderCB, this);
}

IopStreamer::~IopStreamer() {
  if (!mValid) return;
  // No stream step may touch the records once this returns: the loader goes
  // first (waiting for a step in progress), then the read thread stops (or,
  // when the queue did not start it, drops the batches it holds), then
  // batches still in flight are forgotten.
  streamSetRequestLoader(nullptr, nullptr);
  if (mOwnsPlatform) {
    PlatformStreamMgr_Destroy();
  } else {
    PlatformStreamMgr_HostDropBatches();
  }
  streamHostResetBatches();
  for (u32 i = 0; i < mNumRequests; i++) {
    mList[i]->~IopRequest();
    mPool.DeletePage(mList[i]);
  }
  mNumRequests = 0;
}

int IopStreamer::AddRequest(WiiFile* file, u32 id, u32 position16, u32 size, void* destination, IopCallback callback,
                            void* user, int priority) {
  // A position from 0xFFFFFFFE up would read as a state word, so it is refused.
  if (!mValid || position16 >= IOP_POS_TAKEN) return 0;
  Lock();
  void* page = mPool.AllocDataPage();
  if (!page || mNumRequests >= IOP_MAX_REQUESTS) {
    if (page) mPool.DeletePage(page);
    Unlock();
    OSReport("*** IopStreamer::AddRequest - Error, request queue full ***\n");
    return 0;
  }
  IopRequest* r = new (page) IopRequest();
  r->position = position16;
  r->size = size;
  r->destination = destination;
  r->id = id;
  r->file = file;
  r->callback = callback;
  r->user = user;
  r->priority = priority;
  mList[mNumRequests] = r;
  mNumRequests++;
  if (priority > 0) {
    mNumHigh++;
    mHighBytes += size;
  }
  mSorted = 0;
  mExhausted = 0;
  Unlock();
  return 1;
}

void IopStreamer::DropLocked(u32 i) {
  IopRequest* r = mList[i];
  if (r->priority > 0) {
    mNumHigh--;
    // The loader already subtracted the size when it took the request, so only a pending one is
    // subtracted here, stopping at zero.
    if (r->position < IOP_POS_TAKEN) mHighBytes -= r->size < mHighBytes ? r->size : mHighBytes.load();
  }
  mList[i] = mList[mNumRequests - 1];
  mNumRequests--;
  mSorted = 0;
  r->~IopRequest();
  mPool.DeletePage(r);
}

template <class Match>
int IopStreamer::RemovePending(Match match) {
  if (!mValid) return 0;
  Lock();
  for (u32 i = 0; i < mNumRequests; i++) {
    IopRequest* r = mList[i];
    // A taken request is left alone: the reader still holds its destination and a pointer to its
    // position word.
    if (r->position < IOP_POS_TAKEN && match(r)) {
      DropLocked(i);
      Unlock();
      return 1;
    }
  }
  Unlock();
  return 0;
}

int IopStreamer::RemoveRequestBySector(u32 id, u32 position16) {
  return RemovePending([&](const IopRequest* r) { return r->id == id && r->position == position16; });
}

int IopStreamer::RemoveRequest(IopCallback callback, void* user) {
  return RemovePending([&](const IopRequest* r) { return r->callback == callback && r->user == user; });
}

int IopStreamer::WithdrawFile(WiiFile* file, IopCallback callback, void (*withdrawn)(void* user)) {
  int n = 0;
  void* user = nullptr;
  auto match = [&](const IopRequest* r) {
    if (r->file != file || r->callback != callback) return false;
    // Saved here because the record is destroyed before RemovePending returns.
    user = r->user;
    return true;
  };
  for (; RemovePending(match); n++)
    if (withdrawn) withdrawn(user);
  return n;
}

bool IopStreamer::NamesFile(WiiFile* file) {
  if (!mValid || !file) return false;
  Lock();
  bool named = false;
  for (u32 i = 0; i < mNumRequests && !named; i++)
    named = mList[i]->file == file && mList[i]->position.load() == IOP_POS_TAKEN;
  Unlock();
  return named;
}

int IopStreamer::RequestCmp(const void* a, const void* b) {
  const IopRequest* ra = *static_cast<IopRequest* const*>(a);
  const IopRequest* rb = *static_cast<IopRequest* const*>(b);
  u32 ka = DiskKey(ra);
  u32 kb = DiskKey(rb);
  // Priority counts only between two pending requests; a taken or done record must stay behind
  // them whatever its priority.
  if (ka < IOP_POS_TAKEN && kb < IOP_POS_TAKEN && ra->priority != rb->priority) {
    return ra->priority > rb->priority ? -1 : 1;
  }
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

int IopStreamer::RequestListLoaderCB(_IOPRequestData* out, int max, void* streamer) {
  IopStreamer* s = static_cast<IopStreamer*>(streamer);
  s->Lock();
  u32 n = s->mNumRequests;
  if (n == 0 || s->mExhausted) {
    s->Unlock();
    return 0;
  }
  if (!s->mSorted) qsort(s->mList, n, sizeof s->mList[0], RequestCmp);
  s->mSorted = 1;

  s32 batchPriority = s->mList[0]->priority;
  int taken = 0;
  u32 firstPosition = 0;
  u32 firstSize = 0;
  WiiFile* previousFile = nullptr;
  u32 i = 0;
  for (; i < n && taken < max; i++) {
    IopRequest* r = s->mList[i];
    u32 position = r->position;
    if (position >= IOP_POS_TAKEN) break;
    if (taken > 0) {
      s64 distance = (s64)position - (s64)firstPosition;
      if (distance < 0) distance = -distance;
      // Positions count 16-byte units, and the request must end within 1 MB of the first one's
      // start: 0xF000 units away with 0x10000 bytes just fits, 0xF001 does not.
      if (distance * 16 + (s64)r->size > (s64)IOP_BATCH_SPAN) break;
      // A first request larger than a buffer is read alone, straight to
      // its destination.
      if (firstSize > IOP_BATCH_SPAN) break;
      if (r->file != previousFile) break;
    }
    // Higher priorities sort first, so once a background request comes up in this mode, no pending
    // request ahead of it is left to take.
    if (r->priority == 0 && s->mCellRequestMode == 1) break;
    if (r->priority != batchPriority) break;

    _IOPRequestData& d = out[taken];
    d.position = position;
    d.size = r->size;
    d.destination = r->destination;
    // The stream thread later stores IOP_POS_DONE through this pointer, so the record must live
    // until then.
    d.status = &r->position;
    d.file = r->file;
    if (r->priority > 0) {
      u32 bytes = s->mHighBytes;
      s->mHighBytes = r->size < bytes ? bytes - r->size : 0;
    }
    r->position = IOP_POS_TAKEN;
    if (taken == 0) {
      firstPosition = position;
      firstSize = r->size;
    }
    previousFile = r->file;
    taken++;
  }
  if (taken > 0) {
    // Reaching the end with room left means every listed request is now taken, so later calls
    // return at once until AddRequest clears the flag. Otherwise the taken records have new keys
    // and the list must be sorted again.
    if (i == n && taken < max) {
      s->mExhausted = 1;
    } else {
      s->mSorted = 0;
    }
  }
  s->Unlock();
  return taken;
}

void IopStreamer::ReceiveRequests() {
  // mReceiving keeps a callback that calls this method from overwriting mCallbacks while the loop
  // below walks it.
  if (!mValid || mReceiving || streamNumOfLoadedReq() == 0) return;
  mReceiving = true;
  Lock();
  streamLockReqAccess();
  // Both locks are held, so no position word changes during the sort. Done records gather at the
  // tail and compare equal, so their callbacks run in no fixed order.
  qsort(mList, mNumRequests, sizeof mList[0], RequestCmp);
  mSorted = 1;
  u32 count = 0;
  u32 numCallbacks = 0;
  while (mNumRequests > 0 && mList[mNumRequests - 1]->position == IOP_POS_DONE) {
    IopRequest* r = mList[mNumRequests - 1];
    if (r->callback) mCallbacks[numCallbacks++] = {r->callback, r->user};
    count++;
    if (r->priority > 0) mNumHigh--;
    mNumRequests--;
    r->~IopRequest();
    mPool.DeletePage(r);
  }
  streamRequestReceived((int)count);
  streamUnLockReqAccess();
  Unlock();
  // The records are gone by now, so the saved pairs are used; with the locks released a callback
  // may add requests.
  for (u32 i = 0; i < numCallbacks; i++) mCallbacks[i].fn(mCallbacks[i].user);
  mReceiving = false;
}

void IopStreamer::SendRequests() {
  if (!mValid) return;
  streamHostPump();
  if (streamIsIdle() && mNumRequests != 0) streamActivateThread();
}

int IopStreamer::isIdle(int cityOnly) {
  // The loader holds background requests back in this mode, so only high-priority ones count, and
  // they do so until ReceiveRequests removes them.
  if (cityOnly && mCellRequestMode == 1) return streamIsIdle() && mNumHigh == 0;
  return streamIsIdle() && mNumRequests == 0;
}
