// OS host layer: threads, recursive mutexes, conditions, message queues and
// alarms over the C++ thread library.
//
// Cancellation is cooperative: a cancelled thread's sleeps and waits return at
// once, and its loop is expected to check OSHostIsThreadCancelled and return.
// Waits poll the cancel flag every few milliseconds, so no waiter needs to be
// known to the canceller.

#include <chrono>
#include <vector>

#include "host/hostalloc.h"
#include "host/os.h"

namespace {

// Longest stretch a sleep, condition wait or queue wait runs before it looks at the cancel flag
// again.
constexpr auto kCancelPoll = std::chrono::milliseconds(5);

// Set by ThreadBody, so it stays null on the main thread and on threads not started through
// OSResumeThread; CurrentCancelled is then false.
thread_local OSThread* tlCurrent = nullptr;
OSThread gMainThread;

bool CurrentCancelled() { return tlCurrent && tlCurrent->cancelled.load(); }

void ThreadBody(OSThread* t) {
  tlCurrent = t;
  t->result = t->func(t->param);
  // Stored after result, so whoever sees finished as true can read the result.
  t->finished.store(true);
}

// Threads started and not yet joined. At process exit they are cancelled and
// joined before any static object they may wait on is destroyed.
std::mutex gLiveLock;
// Built on first use through HostNew and not deleted here, so it is still there when
// StopThreadsAtExit runs.
std::vector<OSThread*, HostAllocator<OSThread*>>* gLive = nullptr;  // under gLiveLock
bool gStopAtExit = false;                                           // under gLiveLock

void StopThreadsAtExit();

void AddLive(OSThread* t) {
  std::lock_guard<std::mutex> g(gLiveLock);
  if (!gLive) gLive = HostNew<std::vector<OSThread*, HostAllocator<OSThread*>>>();
  gLive->push_back(t);
  // Registered after the statics the first thread can see were built, so it
  // runs before they are destroyed.
  if (!gStopAtExit) {
    gStopAtExit = true;
    atexit(StopThreadsAtExit);
  }
}

void RemoveLive(OSThread* t) {
  std::lock_guard<std::mutex> g(gLiveLock);
  if (!gLive) return;
  for (size_t i = 0; i < gLive->size(); i++) {
    if ((*gLive)[i] == t) {
      gLive->erase(gLive->begin() + (long)i);
      return;
    }
  }
}

// Shared end of a started thread: waits for its body, frees the host thread and drops it from the
// live list. Clearing the pointer makes a second call return at once, and a thread that was never
// resumed has nothing to release.
void JoinAndRelease(OSThread* t) {
  if (!t->thread) return;
  if (t->thread->get_id() == std::this_thread::get_id()) {
    OSPanic("os_thread", __LINE__, "a thread cannot join itself");
  }
  if (t->thread->joinable()) t->thread->join();
  HostDelete(t->thread);
  t->thread = nullptr;
  RemoveLive(t);
}

// Stops one thread per pass until none but the caller is left. The scan keeps the last match, so
// the most recently started thread goes first. The lock is dropped before OSCancelThread, because
// that ends in RemoveLive, which takes the same non-recursive lock.
void StopThreadsAtExit() {
  for (;;) {
    OSThread* t = nullptr;
    {
      std::lock_guard<std::mutex> g(gLiveLock);
      for (OSThread* c : *gLive) {
        if (c != tlCurrent) t = c;  // a thread that calls exit stays
      }
    }
    if (!t) return;
    OSCancelThread(t);
  }
}

}  // namespace

// Only fills in the record; OSResumeThread starts the host thread. A record whose earlier run has
// not finished is refused, and one that has finished is joined first, so its old host thread is
// released before the fields are reused.
BOOL OSCreateThread(OSThread* thread, void* (*func)(void*), void* param, void*, u32, OSPriority priority, u16 attr) {
  if (!thread || !func) return FALSE;
  if (thread->created && !thread->finished.load()) return FALSE;
  JoinAndRelease(thread);
  thread->func = func;
  thread->param = param;
  thread->result = nullptr;
  thread->priority = priority;
  thread->attr = attr;
  thread->cancelled.store(false);
  thread->finished.store(false);
  thread->created = true;
  return TRUE;
}

s32 OSResumeThread(OSThread* thread) {
  if (!thread || !thread->created) return 0;
  if (thread->thread) return 0;  // already running
  thread->thread = HostNew<std::thread>(ThreadBody, thread);
  AddLive(thread);
  return 1;
}

// Raises the flag, then blocks until the body returns, so a loop that does not check the flag
// holds the caller here. A thread cancelling itself gets the flag alone, as JoinAndRelease would
// panic on a self-join.
void OSCancelThread(OSThread* thread) {
  if (!thread || !thread->created) return;
  thread->cancelled.store(true);
  if (thread == tlCurrent) return;  // it stops when its loop returns
  JoinAndRelease(thread);
  // Covers a thread that was created but never resumed: no body ran to set this, and
  // OSCreateThread would keep refusing the record.
  thread->finished.store(true);
}

BOOL OSJoinThread(OSThread* thread, void** val) {
  if (!thread || !thread->created || !thread->thread) return FALSE;
  JoinAndRelease(thread);
  // Read after the join, when the body has certainly stored its result.
  if (val) *val = thread->result;
  return TRUE;
}

BOOL OSIsThreadTerminated(OSThread* thread) { return !thread || !thread->created || thread->finished.load(); }

bool OSHostIsThreadCancelled() { return CurrentCancelled(); }

OSThread* OSGetCurrentThread() { return tlCurrent ? tlCurrent : &gMainThread; }

void OSYieldThread() { std::this_thread::yield(); }

void OSSleepTicks(OSTime ticks) {
  OSTime end = OSGetTime() + ticks;
  while (!CurrentCancelled()) {
    OSTime now = OSGetTime();
    if (now >= end) return;
    OSTime left = end - now;
    // The added microsecond rounds up: a remainder below one microsecond would otherwise truncate
    // to a zero sleep and spin. With 12 ms left, the loop sleeps about 5, 5 and then 2 ms.
    auto us = std::chrono::microseconds((s64)(OSTicksToSeconds(left) * 1e6) + 1);
    std::this_thread::sleep_for(us < kCancelPoll ? us : std::chrono::microseconds(kCancelPoll));
  }
}

// ---- Mutexes and conditions ---------------------------------------------------

void OSInitMutex(OSMutex* mutex) { new (mutex) OSMutex(); }

// Recursive lock built from an owner and a count; the inner std::mutex is held just while these
// are examined or changed. The owner enters again at once and must unlock as many times as it
// locked. Cancellation does not end this wait.
void OSLockMutex(OSMutex* mutex) {
  std::unique_lock<std::mutex> lk(mutex->lock);
  auto me = std::this_thread::get_id();
  mutex->freed.wait(lk, [&] { return mutex->count == 0 || mutex->owner == me; });
  mutex->owner = me;
  mutex->count++;
}

BOOL OSTryLockMutex(OSMutex* mutex) {
  std::lock_guard<std::mutex> lk(mutex->lock);
  auto me = std::this_thread::get_id();
  if (mutex->count != 0 && mutex->owner != me) return FALSE;
  mutex->owner = me;
  mutex->count++;
  return TRUE;
}

void OSUnlockMutex(OSMutex* mutex) {
  std::lock_guard<std::mutex> lk(mutex->lock);
  if (mutex->count == 0 || mutex->owner != std::this_thread::get_id()) {
    OSPanic("os_thread", __LINE__, "OSUnlockMutex on a mutex this thread does not hold");
  }
  if (--mutex->count == 0) {
    mutex->owner = std::thread::id();
    mutex->freed.notify_one();
  }
}

void OSInitCond(OSCond* cond) { new (cond) OSCond(); }

void OSWaitCond(OSCond* cond, OSMutex* mutex) {
  std::unique_lock<std::mutex> lk(cond->lock);
  // Read under the condition's lock and before the mutex is given up, so a signal sent in between
  // changes the generation and is not lost.
  u64 seen = cond->generation;
  // Give the mutex up completely, keeping its count for later.
  s32 count;
  {
    std::lock_guard<std::mutex> ml(mutex->lock);
    if (mutex->count == 0 || mutex->owner != std::this_thread::get_id()) {
      OSPanic("os_thread", __LINE__, "OSWaitCond without holding the mutex");
    }
    count = mutex->count;
    mutex->count = 0;
    mutex->owner = std::thread::id();
    mutex->freed.notify_one();
  }
  while (cond->generation == seen && !CurrentCancelled()) cond->cv.wait_for(lk, kCancelPoll);
  // Released before waiting for the mutex: a thread that signals while holding the mutex needs
  // this lock, and the two would otherwise block each other.
  lk.unlock();
  std::unique_lock<std::mutex> ml(mutex->lock);
  // Waits for a count of zero, then restores the saved one, so a mutex held three deep is again
  // held three deep on return. This also happens after cancellation, so callers must recheck their
  // own condition.
  mutex->freed.wait(ml, [&] { return mutex->count == 0; });
  mutex->owner = std::this_thread::get_id();
  mutex->count = count;
}

// Wakes all current waiters, since each compares the generation with the one it saw on entry.
void OSSignalCond(OSCond* cond) {
  std::lock_guard<std::mutex> lk(cond->lock);
  cond->generation++;
  cond->cv.notify_all();
}

// ---- Message queues ------------------------------------------------------------

void OSInitMessageQueue(OSMessageQueue* mq, OSMessage* msgArray, s32 msgCount) {
  new (mq) OSMessageQueue();
  mq->msgArray = msgArray;
  mq->msgCount = msgCount > 0 ? msgCount : 0;
}

namespace {
// Adds to a ring buffer that starts at firstIndex and holds usedCount messages. When it is full, a
// blocking call waits until there is room or the thread is cancelled; a queue with no slots fails
// at once, which also keeps the modulo below from dividing by zero.
BOOL PutMessage(OSMessageQueue* mq, OSMessage msg, s32 flags, bool atHead) {
  std::unique_lock<std::mutex> lk(mq->lock);
  while (mq->usedCount >= mq->msgCount) {
    if (flags != OS_MESSAGE_BLOCK || CurrentCancelled() || mq->msgCount == 0) return FALSE;
    mq->changed.wait_for(lk, kCancelPoll);
  }
  s32 slot;
  if (atHead) {
    // Steps back one slot; adding msgCount first avoids a negative index. With 4 slots and
    // firstIndex 0 this gives 3, and a later send with 2 messages queued lands in (3 + 2) % 4 = 1.
    mq->firstIndex = (mq->firstIndex + mq->msgCount - 1) % mq->msgCount;
    slot = mq->firstIndex;
  } else {
    slot = (mq->firstIndex + mq->usedCount) % mq->msgCount;
  }
  mq->msgArray[slot] = msg;
  mq->usedCount++;
  // Senders and receivers wait on the same condition, so waking just one could pick the wrong
  // kind.
  mq->changed.notify_all();
  return TRUE;
}
}  // namespace

BOOL OSSendMessage(OSMessageQueue* mq, OSMessage msg, s32 flags) { return PutMessage(mq, msg, flags, false); }
BOOL OSJamMessage(OSMessageQueue* mq, OSMessage msg, s32 flags) { return PutMessage(mq, msg, flags, true); }

BOOL OSReceiveMessage(OSMessageQueue* mq, OSMessage* msg, s32 flags) {
  std::unique_lock<std::mutex> lk(mq->lock);
  while (mq->usedCount == 0) {
    if (flags != OS_MESSAGE_BLOCK || CurrentCancelled()) return FALSE;
    mq->changed.wait_for(lk, kCancelPoll);
  }
  // A null msg still removes the message.
  if (msg) *msg = mq->msgArray[mq->firstIndex];
  mq->firstIndex = (mq->firstIndex + 1) % mq->msgCount;
  mq->usedCount--;
  mq->changed.notify_all();
  return TRUE;
}

// ---- Alarms --------------------------------------------------------------------
// One host thread fires due alarms in time order. The list holds armed alarms
// only; a handler may set or cancel alarms, including its own.

namespace {

struct AlarmState {
  std::mutex lock;
  std::condition_variable wake;
  std::vector<OSAlarm*, HostAllocator<OSAlarm*>>* armed = nullptr;
  std::thread* thread = nullptr;
  bool stop = false;
};
AlarmState gAlarms;

std::vector<OSAlarm*, HostAllocator<OSAlarm*>>& Armed() {
  if (!gAlarms.armed) gAlarms.armed = HostNew<std::vector<OSAlarm*, HostAllocator<OSAlarm*>>>();
  return *gAlarms.armed;
}

// Caller holds gAlarms.lock.
void Unlink(OSAlarm* alarm) {
  auto& v = Armed();
  for (size_t i = 0; i < v.size(); i++) {
    if (v[i] == alarm) {
      v.erase(v.begin() + (long)i);
      break;
    }
  }
  alarm->armed = false;
}

void AlarmThread() {
  std::unique_lock<std::mutex> lk(gAlarms.lock);
  for (;;) {
    OSAlarm* due = nullptr;
    OSTime now = OSGetTime();
    for (OSAlarm* a : Armed()) {
      // The strict comparison lets the alarm listed first win when two are due at the same time.
      if (a->fire <= now && (!due || a->fire < due->fire)) due = a;
    }
    if (gAlarms.stop) return;
    if (!due) {
      gAlarms.wake.wait_for(lk, std::chrono::milliseconds(1));
      continue;
    }
    OSAlarmHandler handler = due->handler;
    if (due->period > 0) {
      due->fire += due->period;
      // Keeps the original rhythm unless a whole period was missed. With period 10 and now 100, an
      // alarm due at 95 moves to 105, while one due at 70 would reach only 80 and is set to 110,
      // so missed firings are not made up in a burst.
      if (due->fire <= now) due->fire = now + due->period;
    } else {
      Unlink(due);
    }
    // The alarm is already rescheduled or unlinked, and the lock is free, so the handler can call
    // the alarm functions without deadlock and its changes are not overwritten afterwards.
    lk.unlock();
    OSHostEnterInterrupt();
    if (handler) handler(due, nullptr);
    OSHostLeaveInterrupt();
    lk.lock();
  }
}

// At process exit: the alarm thread ends before the alarm state goes.
void StopAlarmThread() {
  std::thread* t;
  {
    std::lock_guard<std::mutex> lk(gAlarms.lock);
    gAlarms.stop = true;
    gAlarms.wake.notify_all();
    t = gAlarms.thread;
  }
  // Joined outside the lock, which AlarmThread needs to see stop. If a handler itself called exit,
  // this runs on the alarm thread, which cannot join itself.
  if (t && t->get_id() != std::this_thread::get_id()) t->join();
}

void Arm(OSAlarm* alarm, OSTime fire, OSTime period, OSAlarmHandler handler) {
  std::lock_guard<std::mutex> lk(gAlarms.lock);
  // Taken out first so that setting an armed alarm again replaces its entry instead of listing it
  // twice.
  if (alarm->armed) Unlink(alarm);
  alarm->handler = handler;
  alarm->fire = fire;
  alarm->period = period;
  alarm->armed = true;
  Armed().push_back(alarm);
  // The thread starts with the first alarm armed, and not once exit has begun.
  if (!gAlarms.thread && !gAlarms.stop) {
    gAlarms.thread = HostNew<std::thread>(AlarmThread);
    atexit(StopAlarmThread);
  }
  gAlarms.wake.notify_all();
}

}  // namespace

// For an alarm that is not armed: this clears the flag without removing the alarm from the list.
void OSCreateAlarm(OSAlarm* alarm) {
  alarm->handler = nullptr;
  alarm->tag = 0;
  alarm->fire = 0;
  alarm->period = 0;
  alarm->userData = nullptr;
  alarm->armed = false;
}

// tick counts from now, whereas OSSetPeriodicAlarm takes an absolute start time.
void OSSetAlarm(OSAlarm* alarm, OSTime tick, OSAlarmHandler handler) { Arm(alarm, OSGetTime() + tick, 0, handler); }

void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler) {
  // A period of 0 marks a one-shot alarm, so anything not positive becomes 1 tick.
  Arm(alarm, start, period > 0 ? period : 1, handler);
}

void OSCancelAlarm(OSAlarm* alarm) {
  std::lock_guard<std::mutex> lk(gAlarms.lock);
  if (alarm->armed) Unlink(alarm);
}

void OSSetAlarmTag(OSAlarm* alarm, u32 tag) { alarm->tag = tag; }

void OSCancelAlarms(u32 tag) {
  // 0 is the tag OSCreateAlarm gives, so untagged alarms cannot be cancelled as a group.
  if (tag == 0) return;
  std::lock_guard<std::mutex> lk(gAlarms.lock);
  auto& v = Armed();
  for (size_t i = 0; i < v.size();) {
    if (v[i]->tag == tag) {
      v[i]->armed = false;
      // The next entry moves into slot i, so i advances only when nothing was erased.
      v.erase(v.begin() + (long)i);
    } else {
      i++;
    }
  }
}

void OSSetAlarmUserData(OSAlarm* alarm, void* data) { alarm->userData = data; }
void* OSGetAlarmUserData(const OSAlarm* alarm) { return alarm->userData; }
