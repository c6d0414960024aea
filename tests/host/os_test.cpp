// OS host layer: arena, ticks, threads and their synchronisation, exits,
// the log file.

#include "host/os.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/testutil.h"

namespace {

// Checks the OS layer area by area, from the arenas and the clock to threads, message queues,
// alarms, interrupts, exits and the log. A thread test passes a struct on its stack as the
// thread's argument, so the thread is joined or cancelled before that struct goes out of scope.
// Exit tests run their statement in a child process, which leaves the test program running. Tests
// that replace the tick source or the reset callback put the old one back for those that follow.
TEST(OsArena, LiesBelowTwoGigabytesAndCarvesAligned) {
  uintptr_t lo1 = (uintptr_t)OSGetMEM1ArenaLo(), hi1 = (uintptr_t)OSGetMEM1ArenaHi();
  uintptr_t lo2 = (uintptr_t)OSGetMEM2ArenaLo(), hi2 = (uintptr_t)OSGetMEM2ArenaHi();
  EXPECT_GE(lo1, OS_ARENA_BASE);
  EXPECT_LT(lo1, OS_ARENA_BASE + OSHostGetMem1Size()) << "MEM1 starts at the reserved range";
  EXPECT_LE(hi1, lo2);
  EXPECT_LE(hi2, OS_ARENA_LIMIT);
  EXPECT_LE(OS_ARENA_LIMIT, 0x80000000u);
  // Measured from the end of MEM1 and not from lo2, which rises as memory is carved from the low
  // end.
  EXPECT_EQ(hi2 - hi1, OSHostGetMem2Size());

  void* a = OSAllocFromMEM1ArenaLo(100, 32);
  void* b = OSAllocFromMEM2ArenaLo(1, 4096);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ((uintptr_t)a % 32, 0u);
  EXPECT_EQ((uintptr_t)b % 4096, 0u);
  EXPECT_TRUE(OSHostIsArenaRange(a, 100));
  // The address of a local variable lies on the stack, outside the arenas.
  EXPECT_FALSE(OSHostIsArenaRange(&lo1, 8));
  // Added to an arena address in 32 bits, this size would wrap around to a lower address and seem
  // to fit.
  EXPECT_EQ(OSAllocFromMEM1ArenaLo(0xFFFFFFF0u, 8), nullptr) << "a request past the arena fails";
  EXPECT_FALSE(OSHostSetArenaSizes(1 << 20, 1 << 20)) << "sizes are fixed once mapped";
}

std::atomic<u64> gFakeTicks{0};
u64 FakeTicks() { return gFakeTicks.load(); }

TEST(OsTicks, RateIsTheConsoleBusClockOverFourAndWrapsModulo32Bits) {
  EXPECT_EQ(OS_TIMER_CLOCK, 60750000u);
  OSTick t0 = OSGetTick();
  OSTime s0 = OSGetTime();
  // The bounds are loose on purpose: 1 ms below for rounding, and up to 2 seconds above for a busy
  // machine.
  OSSleepTicks(OSMillisecondsToTicks(20));
  OSTick elapsed = OSGetTick() - t0;
  EXPECT_GE(elapsed, (OSTick)OSMillisecondsToTicks(19));
  EXPECT_LT(elapsed, (OSTick)OSMillisecondsToTicks(2000));
  EXPECT_GT(OSGetTime(), s0);

  OSHostSetTickSource(FakeTicks);
  // The tick is the low 32 bits of the time. The source advances by 0x20 across the 32-bit limit,
  // so 0x10 - 0xFFFFFFF0 taken modulo 2^32 is 0x20.
  gFakeTicks = 0xFFFFFFF0ull;
  OSTick before = OSGetTick();
  gFakeTicks = 0x100000010ull;
  OSTick after = OSGetTick();
  // Null brings back the real clock, which the sleeps and alarms of other tests need.
  OSHostSetTickSource(nullptr);
  EXPECT_EQ(before, 0xFFFFFFF0u);
  EXPECT_EQ(after, 0x10u);
  EXPECT_EQ((u32)(after - before), 0x20u) << "the unsigned difference survives the wrap";
}

// The mutex guards counter and ready, which are plain variables. The condition is initialised only
// by the tests that wait on it.
struct Shared {
  OSMutex mutex;
  OSCond cond;
  int counter = 0;
  bool ready = false;
};

void* AddMany(void* p) {
  Shared* s = static_cast<Shared*>(p);
  for (int i = 0; i < 20000; i++) {
    OSLockMutex(&s->mutex);
    OSLockMutex(&s->mutex);  // recursive, as on the console
    s->counter++;
    OSUnlockMutex(&s->mutex);
    // The other thread can enter only after this second unlock, as each lock needs its own.
    OSUnlockMutex(&s->mutex);
  }
  // An arbitrary value that the join must hand back through its second argument.
  return (void*)(uintptr_t)7;
}

TEST(OsThreads, MutexProtectsACounterAcrossTwoThreads) {
  Shared s;
  OSInitMutex(&s.mutex);
  OSThread a, b;
  ASSERT_TRUE(OSCreateThread(&a, AddMany, &s, nullptr, 8192, 12, 0));
  ASSERT_TRUE(OSCreateThread(&b, AddMany, &s, nullptr, 8192, 12, 0));
  // A created thread does not count as terminated, even before it is resumed.
  EXPECT_FALSE(OSIsThreadTerminated(&a));
  OSResumeThread(&a);
  OSResumeThread(&b);
  void* ra = nullptr;
  EXPECT_TRUE(OSJoinThread(&a, &ra));
  EXPECT_TRUE(OSJoinThread(&b, nullptr));
  EXPECT_EQ(ra, (void*)(uintptr_t)7);
  // Two threads of 20000 steps each; a lost update would make the sum smaller.
  EXPECT_EQ(s.counter, 40000);
  EXPECT_TRUE(OSIsThreadTerminated(&a));
}

void* WaitForReady(void* p) {
  Shared* s = static_cast<Shared*>(p);
  OSLockMutex(&s->mutex);
  while (!s->ready && !OSHostIsThreadCancelled()) OSWaitCond(&s->cond, &s->mutex);
  // Tells the test why the loop ended: 1 for the signal, -1 for a cancel. It is written while the
  // mutex is still held.
  s->counter = s->ready ? 1 : -1;
  OSUnlockMutex(&s->mutex);
  return nullptr;
}

TEST(OsThreads, ConditionWaitReleasesTheMutexAndWakesOnSignal) {
  Shared s;
  OSInitMutex(&s.mutex);
  OSInitCond(&s.cond);
  OSThread t;
  OSCreateThread(&t, WaitForReady, &s, nullptr, 8192, 14, 0);
  OSResumeThread(&t);
  // Gives the thread time to reach its wait. If it is late, it finds ready already set and never
  // waits, so the signal cannot be missed.
  OSSleepTicks(OSMillisecondsToTicks(10));
  OSLockMutex(&s.mutex);  // possible only while the waiter has let go
  s.ready = true;
  OSSignalCond(&s.cond);
  OSUnlockMutex(&s.mutex);
  OSJoinThread(&t, nullptr);
  EXPECT_EQ(s.counter, 1);
}

TEST(OsThreads, CancelEndsAWaitingThread) {
  Shared s;
  OSInitMutex(&s.mutex);
  OSInitCond(&s.cond);
  OSThread t;
  OSCreateThread(&t, WaitForReady, &s, nullptr, 8192, 14, OS_THREAD_ATTR_DETACH);
  OSResumeThread(&t);
  OSSleepTicks(OSMillisecondsToTicks(5));
  OSCancelThread(&t);
  // The thread is detached and never joined, so the cancel itself must wait for its end; otherwise
  // counter might not be written yet and s could go out of scope under it.
  EXPECT_TRUE(OSIsThreadTerminated(&t));
  EXPECT_EQ(s.counter, -1);
}

struct Pipe {
  OSMessageQueue toWorker, fromWorker;
  OSMessage inSlots[2], outSlots[2];
};

void* Doubler(void* p) {
  Pipe* pipe = static_cast<Pipe*>(p);
  for (;;) {
    OSMessage m;
    if (!OSReceiveMessage(&pipe->toWorker, &m, OS_MESSAGE_BLOCK)) return nullptr;
    uintptr_t v = (uintptr_t)m;
    // Zero is the request to stop, so it cannot be sent as a value to double.
    if (v == 0) return nullptr;
    OSSendMessage(&pipe->fromWorker, (OSMessage)(v * 2), OS_MESSAGE_BLOCK);
  }
}

TEST(OsMessageQueue, CarriesMessagesBetweenThreadsInOrder) {
  Pipe pipe;
  OSInitMessageQueue(&pipe.toWorker, pipe.inSlots, 2);
  OSInitMessageQueue(&pipe.fromWorker, pipe.outSlots, 2);
  OSThread t;
  OSCreateThread(&t, Doubler, &pipe, nullptr, 8192, 12, 0);
  OSResumeThread(&t);
  uintptr_t sum = 0, last = 0;
  bool ordered = true;
  for (uintptr_t i = 1; i <= 100; i++) {
    // Each value is answered before the next is sent, so the two slots never fill and neither side
    // blocks on a full queue.
    OSSendMessage(&pipe.toWorker, (OSMessage)i, OS_MESSAGE_BLOCK);
    OSMessage m;
    ASSERT_TRUE(OSReceiveMessage(&pipe.fromWorker, &m, OS_MESSAGE_BLOCK));
    ordered = ordered && (uintptr_t)m > last;
    last = (uintptr_t)m;
    sum += (uintptr_t)m;
  }
  // Without this stop message the worker would wait forever, and so would the join.
  OSSendMessage(&pipe.toWorker, (OSMessage)0, OS_MESSAGE_BLOCK);
  OSJoinThread(&t, nullptr);
  EXPECT_TRUE(ordered);
  // Twice the sum of 1 to 100: 2 * 5050.
  EXPECT_EQ(sum, 10100u);
}

TEST(OsMessageQueue, NonBlockingCallsFailWhenFullOrEmptyAndJamGoesFirst) {
  OSMessageQueue q;
  OSMessage slots[2];
  OSInitMessageQueue(&q, slots, 2);
  OSMessage m;
  EXPECT_FALSE(OSReceiveMessage(&q, &m, OS_MESSAGE_NOBLOCK));
  EXPECT_TRUE(OSSendMessage(&q, (OSMessage)1, OS_MESSAGE_NOBLOCK));
  // Goes ahead of the waiting 1, so the queue holds 2, 1 and is full for the next send.
  EXPECT_TRUE(OSJamMessage(&q, (OSMessage)2, OS_MESSAGE_NOBLOCK));
  EXPECT_FALSE(OSSendMessage(&q, (OSMessage)3, OS_MESSAGE_NOBLOCK));
  ASSERT_TRUE(OSReceiveMessage(&q, &m, OS_MESSAGE_NOBLOCK));
  EXPECT_EQ(m, (OSMessage)2);
  ASSERT_TRUE(OSReceiveMessage(&q, &m, OS_MESSAGE_NOBLOCK));
  EXPECT_EQ(m, (OSMessage)1);
}

// Atomic because alarm handlers run on a different thread from the test that reads it.
std::atomic<int> gAlarmHits{0};
void CountAlarm(OSAlarm*, OSContext*) { gAlarmHits++; }

TEST(OsAlarm, OneShotPeriodicAndCancelled) {
  gAlarmHits = 0;
  OSAlarm once, periodic, cancelled;
  OSCreateAlarm(&once);
  OSCreateAlarm(&periodic);
  OSCreateAlarm(&cancelled);
  OSSetAlarmTag(&cancelled, 0x55);
  OSSetAlarm(&once, OSMillisecondsToTicks(1), CountAlarm);
  // Due late enough for the cancel by tag on the next line to come first.
  OSSetAlarm(&cancelled, OSMillisecondsToTicks(30), CountAlarm);
  OSCancelAlarms(0x55);
  OSSetPeriodicAlarm(&periodic, OSGetTime(), OSMillisecondsToTicks(2), CountAlarm);
  // A deadline, so that alarms that never fire end in a failed check and not in an endless loop.
  OSTime end = OSGetTime() + OSSecondsToTicks(5);
  while (gAlarmHits < 5 && OSGetTime() < end) OSSleepTicks(OSMillisecondsToTicks(1));
  // The alarms are locals, so the periodic one must be stopped before the test returns.
  OSCancelAlarm(&periodic);
  EXPECT_GE(gAlarmHits.load(), 5);
  EXPECT_FALSE(once.armed);
  EXPECT_FALSE(cancelled.armed);
  EXPECT_FALSE(periodic.armed);
}

TEST(OsInterrupts, DisableNestsAndRestoreReturnsThePreviousState) {
  BOOL outer = OSDisableInterrupts();
  BOOL inner = OSDisableInterrupts();
  EXPECT_TRUE(outer);
  EXPECT_FALSE(inner);
  OSRestoreInterrupts(inner);  // still disabled
  EXPECT_FALSE(OSDisableInterrupts());
  // One restore of the outer state enables interrupts again, although they were disabled three
  // times: the saved state counts, not the depth.
  OSRestoreInterrupts(outer);
  EXPECT_TRUE(OSDisableInterrupts());
  OSEnableInterrupts();
}

TEST(OsExitDeathTest, EachWayOutHasItsOwnExitCode) {
  EXPECT_EXIT(OSRestart(0), testing::ExitedWithCode(OS_EXIT_RESTART), "");
  EXPECT_EXIT(OSShutdownSystem(), testing::ExitedWithCode(OS_EXIT_SHUTDOWN), "");
  EXPECT_EXIT(OSReturnToMenu(), testing::ExitedWithCode(OS_EXIT_RETURN_TO_MENU), "");
  EXPECT_EXIT(OSReturnToDataManager(), testing::ExitedWithCode(OS_EXIT_RETURN_TO_DATA_MANAGER), "");
}

// A restart hook runs first and may take the program elsewhere (a window run
// starts again); one that returns leaves the restart's own exit code.
TEST(OsExitDeathTest, RestartRunsItsHookBeforeItEnds) {
  // The hook leaves with 7 before the restart can use its own code; the second case has a hook
  // that returns.
  EXPECT_EXIT(
      {
        OSHostSetRestartHook([] { _exit(7); });
        OSRestart(0);
      },
      testing::ExitedWithCode(7), "");
  EXPECT_EXIT(
      {
        OSHostSetRestartHook([] {});
        OSRestart(0);
      },
      testing::ExitedWithCode(OS_EXIT_RESTART), "");
}

// The log of a program started again goes on after the earlier lines.
TEST(OsReport, AnAppendedLogKeepsTheEarlierLines) {
  const std::string path = Test_TempDir("os_log") + "/run.log";
  // The first pass starts the file afresh and the second adds to it. Opening it once more to
  // append, without writing, must not change it either.
  for (bool append : {false, true}) {
    ASSERT_TRUE(OSHostSetLogFile(path.c_str(), append));
    OSReport("line %d\n", append ? 2 : 1);
  }
  ASSERT_TRUE(OSHostSetLogFile(path.c_str(), true));
  OSHostSetLogFile(nullptr);
  const std::vector<u8> text = Test_ReadFile(path);
  EXPECT_EQ("line 1\nline 2\n", std::string(text.begin(), text.end()));
}

int gResets = 0;
void OnReset() { gResets++; }

// Statics a thread still waits on when the program ends: the exit stops the
// OS threads and the alarm thread before destroying them (ThreadSanitizer
// reports otherwise, and the exit code changes).
OSMutex gExitMutex;
OSCond gExitCond;
OSThread gExitWaiter;
OSAlarm gExitAlarm;

void* WaitUntilCancelled(void*) {
  OSLockMutex(&gExitMutex);
  while (!OSHostIsThreadCancelled()) OSWaitCond(&gExitCond, &gExitMutex);
  OSUnlockMutex(&gExitMutex);
  return nullptr;
}

TEST(OsExitDeathTest, ExitStopsWaitingThreadsAndAlarmsFirst) {
  // At the exit one thread waits on the condition while the alarm signals it every millisecond, so
  // both are using the statics that are about to be destroyed.
  EXPECT_EXIT(
      {
        OSInitMutex(&gExitMutex);
        OSInitCond(&gExitCond);
        OSCreateThread(&gExitWaiter, WaitUntilCancelled, nullptr, nullptr, 0, 16, 0);
        OSResumeThread(&gExitWaiter);
        OSCreateAlarm(&gExitAlarm);
        OSSetPeriodicAlarm(&gExitAlarm, OSGetTime(), OSMillisecondsToTicks(1),
                           [](OSAlarm*, OSContext*) { OSSignalCond(&gExitCond); });
        OSSleepTicks(OSMillisecondsToTicks(10));
        OSHostExit(3);
      },
      testing::ExitedWithCode(3), "");
}

TEST(OsCallbacks, ResetButtonCallsTheInstalledCallback) {
  gResets = 0;
  OSResetCallback old = OSSetResetCallback(OnReset);
  OSHostPressReset();
  // Setting a callback returns the one it replaces. The second press therefore no longer reaches
  // OnReset, and the count stays at 1.
  EXPECT_EQ(OSSetResetCallback(old), OnReset);
  OSHostPressReset();
  EXPECT_EQ(gResets, 1);
}

}  // namespace

namespace {

std::atomic<bool> gOtherGotLock{false};
void* TakeInterruptLock(void*) {
  // Waits here if another thread still holds the interrupt lock; the join in the test below would
  // then not return.
  BOOL level = OSDisableInterrupts();
  gOtherGotLock = true;
  OSRestoreInterrupts(level);
  return nullptr;
}

// A handler that disables and restores interrupts inside a host interrupt
// section must not keep the lock once the section ends.
TEST(OsInterrupts, HandlersThatDisableInterruptsReleaseTheLockWhenDone) {
  OSHostEnterInterrupt();
  BOOL level = OSDisableInterrupts();
  EXPECT_FALSE(level) << "interrupts are already off inside a handler";
  OSEnableInterrupts();  // does not release the lock to other threads
  OSRestoreInterrupts(level);
  OSHostLeaveInterrupt();
  gOtherGotLock = false;
  OSThread t;
  // A second thread is needed for the proof, because the thread that holds the lock can disable
  // interrupts again without waiting.
  OSCreateThread(&t, TakeInterruptLock, nullptr, nullptr, 8192, 12, 0);
  OSResumeThread(&t);
  OSJoinThread(&t, nullptr);
  EXPECT_TRUE(gOtherGotLock.load());
  EXPECT_TRUE(OSDisableInterrupts()) << "the main thread's state is back to enabled";
  OSEnableInterrupts();
}

}  // namespace
