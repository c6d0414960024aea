// DVD host layer: disc table, read queue and drive worker (see host/dvd.h).
//
// One mutex guards the disc table, the queue, the current read and the drive
// script. A read moves through three phases: Transfer (bytes move into the
// caller's memory, no lock held), Transferred (waiting for the interrupt lock)
// and Deliver (callback running inside the interrupt lock). DVDCancel waits
// out a Transfer, takes over a Transferred read (delivering the cancel itself,
// so it never waits on an interrupt lock its own thread may hold) and waits
// out a Deliver of another thread. All state lives in host memory made once
// and never destroyed, so the worker may outlive static destructors safely.

#include "host/dvd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/dvd_local.h"
#include "host/hostalloc.h"
#include "host/hostsettings.h"
#include "host/os.h"

namespace {

using HString = DiscString;
template <class T>
using HVector = DiscVector<T>;

struct DiscEntry {
  HString key;   // lower-cased disc path, '/' separated, no leading '/'
  HString path;  // the host's spelling of the same path
  u64 size;
  u64 offset;                             // synthetic disc offset in bytes
  const DiscTableEntry* check = nullptr;  // the table's word on it, when the disc has one
};

struct Request {
  DVDFileInfo* info;
  u8* dst;
  s32 length;
  s32 offset;
  s32 entry;
  DVDCallback callback;
  s32 prio;
  u64 seq;
  u32 stepsLeft;
};

enum class Phase { Transfer, Transferred, Deliver };

struct Current {
  bool active = false;
  bool cancelled = false;
  Phase phase = Phase::Transfer;
  std::thread::id thread;
  Request req{};
};

struct StatusPhase {
  s32 status;
  u32 polls;  // 0: until cleared
};

struct Drive {
  std::mutex lock;
  std::condition_variable changed;  // current read moved on
  std::condition_variable wake;     // work for the worker
  HString root;
  int rootFd = -1;
  HVector<DiscEntry> entries;  // sorted by key; index = entry number
  DiscTable* table = nullptr;  // the mounted disc's, or null
  HVector<Request> queue;
  Current cur;
  HVector<StatusPhase> phases;
  s32 forcedResult = 0;
  u32 forcedCount = 0;
  u32 delaySteps = 0;
  u64 nextSeq = 1;
  bool started = false;  // DVDInit ran
  bool inlineSteps = false;
  bool stop = false;
  bool atexitSet = false;
  std::thread* worker = nullptr;
  DVDHostReadObserver observer = nullptr;
  HVector<HString> badFiles;  // reported by DVDHostReportBadFile
  bool badFileIsReadError = false;
};

Drive& D() {
  static Drive* drive = HostNew<Drive>();
  return *drive;
}

thread_local bool tlInStep = false;

bool IsErrorStatus(s32 s) {
  return s == DVD_STATE_NO_DISK || s == DVD_STATE_WRONG_DISK || s == DVD_STATE_RETRY || s == DVD_STATE_FATAL_ERROR;
}

// Reads length bytes at offset; bytes past the end of the file are zero.
// Returns the result to deliver: length, or DVD_RESULT_FATAL_ERROR with
// *why saying what went wrong.
s32 Transfer(int rootFd, const DiscEntry& e, u8* dst, s32 length, s32 offset, const char** why) {
  if (length == 0) return 0;
  bool notFile = false;
  int fd = Disc_OpenFile(rootFd, e.path, &notFile);
  if (fd < 0) {
    *why = notFile ? "it is not a regular file" : "it is missing";
    return DVD_RESULT_FATAL_ERROR;
  }
  s32 done = 0;
  while (done < length) {
    ssize_t n = pread(fd, dst + done, (size_t)(length - done), (off_t)offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      *why = "a read error";
      return DVD_RESULT_FATAL_ERROR;
    }
    if (n == 0) break;
    done += (s32)n;
  }
  close(fd);
  memset(dst + done, 0, (size_t)(length - done));
  return length;
}

// Transfer on a disc with a table: whole blocks are read and each is checked
// before any of its bytes moves. Returns length, or DVD_RESULT_FATAL_ERROR
// with *why saying how the file differs from the table. block: the table's
// block size, which its checksums are of.
s32 CheckedTransfer(int rootFd, const DiscEntry& e, u32 block, u8* dst, s32 length, s32 offset, const char** why) {
  const DiscTableEntry& t = *e.check;
  bool notFile = false;
  int fd = Disc_OpenFile(rootFd, e.path, &notFile);
  struct stat st;
  if (fd < 0) {
    *why = notFile ? "it is not a regular file" : "it is missing";
    return DVD_RESULT_FATAL_ERROR;
  }
  if (fstat(fd, &st) != 0 || (u64)st.st_size != t.size) {
    close(fd);
    *why = "its size differs from the disc's table";
    return DVD_RESULT_FATAL_ERROR;
  }
  static thread_local HVector<u8> buf;
  buf.resize(block);  // whole blocks of the table's size, each checked
  const u64 end = (u64)offset + (u64)length;
  const u64 stop = std::min<u64>(end, t.size);
  for (u64 b = (u64)offset / block; (u64)offset < stop && b * block < stop; b++) {
    const u64 at = b * block;
    const size_t want = (size_t)std::min<u64>(block, t.size - at);
    const size_t got = Disc_ReadAt(fd, buf.data(), want, at);
    if (got != want || Disc_BlockHash(buf.data(), want) != t.blocks[b]) {
      close(fd);
      *why = got != want ? "it is shorter than the disc's table says" : "a block differs from the disc's table";
      return DVD_RESULT_FATAL_ERROR;
    }
    const u64 from = std::max<u64>(at, (u64)offset), to = std::min<u64>(at + want, stop);
    memcpy(dst + (from - (u64)offset), buf.data() + (from - at), (size_t)(to - from));
  }
  close(fd);
  const u64 zeros = std::max<u64>(stop, (u64)offset);  // bytes past the end of the file read as zero
  memset(dst + (zeros - (u64)offset), 0, (size_t)(end - zeros));
  return length;
}

// Caller holds the lock. Records the damaged file once; true when it is new.
bool NoteBadFile(Drive& d, const HString& name) {
  for (const HString& f : d.badFiles) {
    if (f == name) return false;
  }
  d.badFiles.push_back(name);
  return true;
}

// Caller holds the lock. Records the damaged file once and puts the drive
// in its read error; true when the file is newly recorded.
bool RecordBadFile(Drive& d, const HString& name) {
  if (!NoteBadFile(d, name)) return false;
  // A damaged disc stays damaged: the read error lasts until cleared.
  if (d.badFiles.size() == 1) d.phases.push_back(StatusPhase{DVD_STATE_RETRY, 0});
  return true;
}

// ---- Queue ------------------------------------------------------------------

// Caller holds the lock.
bool IsBusy(const Drive& d, const DVDFileInfo* info) {
  for (const Request& r : d.queue) {
    if (r.info == info) return true;
  }
  return d.cur.active && !d.cur.cancelled && d.cur.req.info == info && d.cur.phase != Phase::Deliver;
}

// Caller holds the lock. Index of the next read to serve, or -1.
int NextRequest(const Drive& d) {
  int best = -1;
  for (size_t i = 0; i < d.queue.size(); i++) {
    const Request& r = d.queue[i];
    if (best < 0 || r.prio < d.queue[best].prio || (r.prio == d.queue[best].prio && r.seq < d.queue[best].seq)) {
      best = (int)i;
    }
  }
  return best;
}

void DeliverCancelled(const HVector<Request>& reqs) {
  if (reqs.empty()) return;
  OSHostEnterInterrupt();
  for (const Request& r : reqs) {
    if (r.callback) r.callback(DVD_RESULT_CANCELED, r.info);
  }
  OSHostLeaveInterrupt();
}

bool Step() {
  Drive& d = D();
  if (tlInStep) return false;
  std::unique_lock<std::mutex> lk(d.lock);
  if (d.cur.active) return false;  // another thread is serving a read
  if (!d.phases.empty() && IsErrorStatus(d.phases.front().status)) return false;
  int i = NextRequest(d);
  if (i < 0) return false;
  if (d.queue[i].stepsLeft > 0) {
    d.queue[i].stepsLeft--;
    return false;
  }
  Request req = d.queue[i];
  d.queue.erase(d.queue.begin() + i);
  d.cur.active = true;
  d.cur.cancelled = false;
  d.cur.phase = Phase::Transfer;
  d.cur.thread = std::this_thread::get_id();
  d.cur.req = req;
  s32 result;
  if (d.forcedCount > 0) {
    d.forcedCount--;
    result = d.forcedResult;
  } else if (req.entry < 0 || req.entry >= (s32)d.entries.size()) {
    result = DVD_RESULT_FATAL_ERROR;
  } else {
    const DiscEntry& e = d.entries[req.entry];  // the table is fixed while reads exist
    int rootFd = d.rootFd;
    const u32 block = d.table ? d.table->blockSize : 0;
    const char* why = nullptr;
    lk.unlock();
    result = e.check && req.length > 0 ? CheckedTransfer(rootFd, e, block, req.dst, req.length, req.offset, &why)
                                       : Transfer(rootFd, e, req.dst, req.length, req.offset, &why);
    lk.lock();
    if (why) {
      // A file that differs from the disc's table is a read error of that
      // file. Without a table, a mounted file that cannot be read is damage
      // of the disc too, and a fatal drive error, as on the console.
      const bool fresh = e.check ? RecordBadFile(d, e.path) : NoteBadFile(d, e.path);
      if (!e.check) d.phases.push_back(StatusPhase{DVD_STATE_FATAL_ERROR, 0});
      // A tabled file may differ on purpose (edited by hand): say how to
      // make the table agree.
      if (fresh)
        OSReport("DVD: the disc file %s is damaged (%s); the disc cannot be read%s\n", e.path.c_str(), why,
                 e.check ? " (a disc file changed on purpose is re-tabled with 'bake table FOLDER')" : "");
    }
  }
  d.cur.phase = Phase::Transferred;
  d.changed.notify_all();
  lk.unlock();

  tlInStep = true;
  OSHostEnterInterrupt();
  lk.lock();
  bool deliver = !d.cur.cancelled;
  if (deliver) d.cur.phase = Phase::Deliver;
  lk.unlock();
  if (deliver && req.callback) req.callback(result, req.info);
  lk.lock();
  d.cur.active = false;
  d.changed.notify_all();
  lk.unlock();
  OSHostLeaveInterrupt();
  tlInStep = false;
  return true;
}

void WorkerLoop() {
  Drive& d = D();
  for (;;) {
    {
      std::lock_guard<std::mutex> lk(d.lock);
      if (d.stop) return;
    }
    if (Step()) continue;
    std::unique_lock<std::mutex> lk(d.lock);
    if (d.stop) return;
    d.wake.wait_for(lk, std::chrono::milliseconds(1));
  }
}

void StopWorker() {
  Drive& d = D();
  std::thread* t;
  {
    std::lock_guard<std::mutex> lk(d.lock);
    t = d.worker;
    d.worker = nullptr;
    d.stop = true;
    d.wake.notify_all();
  }
  if (t) {
    t->join();
    HostDelete(t);
  }
}

void StartWorker() {
  Drive& d = D();
  std::lock_guard<std::mutex> lk(d.lock);
  if (d.worker || d.inlineSteps || !d.started) return;
  d.stop = false;
  d.worker = HostNew<std::thread>(WorkerLoop);
  if (!d.atexitSet) {
    d.atexitSet = true;
    atexit(DVDHostShutdown);
  }
}

}  // namespace

// ---- Disc library -------------------------------------------------------------

void DVDInit() {
  Drive& d = D();
  bool mount;
  {
    std::lock_guard<std::mutex> lk(d.lock);
    mount = !d.started && d.rootFd < 0 && !Host_Settings().discDir.empty();
    d.started = true;
  }
  if (mount) DVDHostMount(Host_Settings().discDir.c_str());
  StartWorker();
}

s32 DVDConvertPathToEntrynum(const char* path) {
  if (!path) return -1;
  HString key;
  const char* p = path;
  while (*p) {
    const char* end = p;
    while (*end && *end != '/') end++;
    HString part(p, (size_t)(end - p));
    if (part == "..") {
      OSReport("DVDConvertPathToEntrynum: %s leaves the disc, refused\n", path);
      return -1;
    }
    if (!part.empty() && part != ".") {
      if (!key.empty()) key += '/';
      key += part;
    }
    p = *end ? end + 1 : end;
  }
  key = Disc_Lower(key);
  Drive& d = D();
  std::lock_guard<std::mutex> lk(d.lock);
  auto it = std::lower_bound(d.entries.begin(), d.entries.end(), key,
                             [](const DiscEntry& e, const HString& k) { return e.key < k; });
  if (it == d.entries.end() || it->key != key) return -1;
  return (s32)(it - d.entries.begin());
}

BOOL DVDFastOpen(s32 entry, DVDFileInfo* fileInfo) {
  if (!fileInfo) return FALSE;
  Drive& d = D();
  std::lock_guard<std::mutex> lk(d.lock);
  if (entry < 0 || entry >= (s32)d.entries.size()) return FALSE;
  const DiscEntry& e = d.entries[entry];
  fileInfo->startAddr = (u32)(e.offset >> 2);
  fileInfo->length = (u32)e.size;
  fileInfo->callback = nullptr;
  fileInfo->entry = entry;
  return TRUE;
}

BOOL DVDOpen(const char* path, DVDFileInfo* fileInfo) { return DVDFastOpen(DVDConvertPathToEntrynum(path), fileInfo); }

BOOL DVDClose(DVDFileInfo* fileInfo) {
  if (!fileInfo) return FALSE;
  DVDCancel(fileInfo);
  fileInfo->entry = -1;
  return TRUE;
}

BOOL DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* dst, s32 length, s32 offset, DVDCallback callback, s32 prio) {
  if (!fileInfo || fileInfo->entry < 0 || length < 0 || offset < 0 || (length > 0 && !dst)) {
    return FALSE;
  }
  Drive& d = D();
  DVDHostReadObserver observer;
  {
    std::lock_guard<std::mutex> lk(d.lock);
    if (fileInfo->entry >= (s32)d.entries.size() || IsBusy(d, fileInfo)) return FALSE;
    fileInfo->callback = callback;
    d.queue.push_back(Request{fileInfo, static_cast<u8*>(dst), length, offset, fileInfo->entry, callback,
                              std::clamp(prio, DVD_PRIO_HIGHEST, DVD_PRIO_LOWEST), d.nextSeq++, d.delaySteps});
    observer = d.observer;
    d.wake.notify_all();
  }
  if (observer) observer(fileInfo, length, offset, prio);
  return TRUE;
}

s32 DVDCancel(DVDFileInfo* fileInfo) {
  if (!fileInfo) return 0;
  Drive& d = D();
  HVector<Request> taken;
  {
    std::unique_lock<std::mutex> lk(d.lock);
    for (size_t i = 0; i < d.queue.size();) {
      if (d.queue[i].info == fileInfo) {
        taken.push_back(d.queue[i]);
        d.queue.erase(d.queue.begin() + i);
      } else {
        i++;
      }
    }
    if (d.cur.active && !d.cur.cancelled && d.cur.req.info == fileInfo) {
      u64 seq = d.cur.req.seq;
      auto same = [&] { return d.cur.active && d.cur.req.seq == seq; };
      if (d.cur.phase != Phase::Deliver) {
        // The step that serves it delivers nothing once it is cancelled: its
        // cancel is ours to deliver, even when that step has ended and
        // another read is current by the time this thread wakes.
        const Request mine = d.cur.req;
        d.cur.cancelled = true;
        d.changed.wait(lk, [&] { return !same() || d.cur.phase != Phase::Transfer; });
        taken.push_back(mine);
      } else if (d.cur.thread != std::this_thread::get_id()) {
        d.changed.wait(lk, [&] { return !same(); });
      }
    }
  }
  DeliverCancelled(taken);
  return 0;
}

s32 DVDGetDriveStatus() {
  Drive& d = D();
  bool step;
  {
    std::lock_guard<std::mutex> lk(d.lock);
    step = d.inlineSteps;
  }
  if (step) Step();
  std::lock_guard<std::mutex> lk(d.lock);
  if (!d.phases.empty()) {
    StatusPhase& ph = d.phases.front();
    s32 status = ph.status;
    if (ph.polls > 0 && --ph.polls == 0) d.phases.erase(d.phases.begin());
    return status;
  }
  return (!d.queue.empty() || d.cur.active) ? DVD_STATE_BUSY : DVD_STATE_END;
}

// ---- Host controls -------------------------------------------------------------

bool DVDHostMount(const char* folder) {
  int fd = folder ? open(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd < 0) {
    OSReport("DVD: cannot open disc folder %s\n", folder ? folder : "(null)");
    return false;
  }
  DiscTable* table = HostNew<DiscTable>();
  std::string error;
  const int hasTable = Disc_ReadTable(fd, table, &error);
  if (hasTable < 0) {
    OSReport("DVD: %s: %s; the disc cannot be read\n", folder, error.c_str());
    HostDelete(table);
    close(fd);
    return false;
  }
  // On a disc with a table the table lists the files; otherwise the folder.
  HVector<DiscEntry> entries;
  if (hasTable > 0) {
    for (const DiscTableEntry& t : table->files)
      entries.push_back(DiscEntry{Disc_Lower(t.path), t.path, t.size, 0, &t});
  } else {
    HostDelete(table);
    table = nullptr;
    for (DiscFile& f : Disc_ScanFolder(dup(fd))) {
      // A file's length is a u32: a larger one cannot be read whole.
      if (f.size > kDiscMaxFileBytes) {
        OSReport("DVD: %s is larger than a disc file may be, not mounted\n", f.path.c_str());
        continue;
      }
      entries.push_back(DiscEntry{f.key, f.path, f.size, 0, nullptr});
    }
  }
  u64 offset = kDiscFirstFileOffset;
  for (DiscEntry& e : entries) {
    e.offset = offset;
    offset = Disc_NextOffset(offset, e.size);
  }
  if (!Disc_LayoutFits(offset)) {
    OSReport("DVD: %s is larger than a disc\n", folder);
    HostDelete(table);
    close(fd);
    return false;
  }
  Drive& d = D();
  std::lock_guard<std::mutex> lk(d.lock);
  if (!d.queue.empty() || d.cur.active) {
    OSReport("DVD: cannot change discs while reading\n");
    HostDelete(table);
    close(fd);
    return false;
  }
  if (d.rootFd >= 0) close(d.rootFd);
  d.rootFd = fd;
  d.root = HString(folder);
  d.entries = std::move(entries);
  HostDelete(d.table);
  d.table = table;
  return true;
}

bool DVDHostDiscHasTable() {
  std::lock_guard<std::mutex> lk(D().lock);
  return D().table != nullptr;
}

bool DVDHostDiscTableSum(u64* sum) {
  std::lock_guard<std::mutex> lk(D().lock);
  if (!D().table) return false;
  *sum = D().table->sum;
  return true;
}

void DVDHostSetInline(bool inlineSteps) {
  {
    std::lock_guard<std::mutex> lk(D().lock);
    D().inlineSteps = inlineSteps;
  }
  if (inlineSteps) {
    StopWorker();
  } else {
    StartWorker();
  }
}

bool DVDHostStep() { return Step(); }

void DVDHostPushDriveStatus(s32 status, u32 polls) {
  std::lock_guard<std::mutex> lk(D().lock);
  D().phases.push_back(StatusPhase{status, polls});
}

void DVDHostClearDriveStatus() {
  std::lock_guard<std::mutex> lk(D().lock);
  D().phases.clear();
  D().badFiles.clear();
  D().wake.notify_all();
}

void DVDHostSetBadFileIsReadError(bool on) {
  std::lock_guard<std::mutex> lk(D().lock);
  D().badFileIsReadError = on;
}

bool DVDHostReportBadFile(const char* path, const char* why) {
  Drive& d = D();
  HString name(path ? path : "");
  {
    std::lock_guard<std::mutex> lk(d.lock);
    if (!d.badFileIsReadError || !RecordBadFile(d, name)) return false;
  }
  OSReport("DVD: the disc file %s is damaged (%s); the disc cannot be read\n", name.c_str(),
           why ? why : "its loader refused it");
  return true;
}

u32 DVDHostBadFileCount() {
  std::lock_guard<std::mutex> lk(D().lock);
  return (u32)D().badFiles.size();
}

void DVDHostForceReadResult(s32 result, u32 count) {
  std::lock_guard<std::mutex> lk(D().lock);
  D().forcedResult = result;
  D().forcedCount = count;
}

void DVDHostSetReadDelay(u32 steps) {
  std::lock_guard<std::mutex> lk(D().lock);
  D().delaySteps = steps;
}

u32 DVDHostPendingReads() {
  std::lock_guard<std::mutex> lk(D().lock);
  // A cancelled read whose transfer has ended is no longer in flight: its
  // thread is only finishing its step (DVDCancel does not wait for that).
  const Current& c = D().cur;
  const bool inFlight = c.active && !(c.cancelled && c.phase != Phase::Transfer);
  return (u32)D().queue.size() + (inFlight ? 1u : 0u);
}

s32 DVDHostEntryCount() {
  std::lock_guard<std::mutex> lk(D().lock);
  return (s32)D().entries.size();
}

void DVDHostSetReadObserver(DVDHostReadObserver observer) {
  std::lock_guard<std::mutex> lk(D().lock);
  D().observer = observer;
}

void DVDHostShutdown() {
  StopWorker();
  Drive& d = D();
  HVector<Request> taken;
  {
    std::lock_guard<std::mutex> lk(d.lock);
    taken.swap(d.queue);
  }
  DeliverCancelled(taken);
}
