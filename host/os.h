// OS host layer: the console's OS library as the engine calls it, on Linux.
//
// Owns the engine arena: one mapping at a fixed address below 2 GB from which
// MEM1 and MEM2 are carved, so that every engine address fits in 32 bits.
// Also threads, recursive mutexes, condition variables, message queues,
// alarms, the 32-bit tick counter, debug output, the reset/power callbacks and
// the calls that end the program. Any thread may call these unless noted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/types.h"

// ---- Arena -----------------------------------------------------------------

// The arena lives in a range the executable reserves in its own image: a
// section with no file contents (.qs_arena, see host/os.cpp) that the link
// places at OS_ARENA_BASE. The kernel lays out the program break after the
// image's last segment, so the brk heap can never land on the arena, and the
// address is the same from run to run. MEM1 starts at the base, MEM2 follows.
constexpr uintptr_t OS_ARENA_BASE = 0x10000000u;
// End of the reserved range. Together with the brk heap's random start (up to
// 1 GB past the image) this keeps everything below the sanitizers' shadow
// memory at 2 GB, and every arena address fits in 32 bits.
constexpr uintptr_t OS_ARENA_LIMIT = 0x40000000u;

// Sizes of MEM1 and MEM2 in bytes; takes effect only before the first OSInit.
// Returns false (and changes nothing) once the arena exists or if the sizes do
// not fit below OS_ARENA_LIMIT.
bool OSHostSetArenaSizes(u32 mem1Bytes, u32 mem2Bytes);
u32 OSHostGetMem1Size();
u32 OSHostGetMem2Size();

// Brings up the arena on first call (idempotent; safe during static
// construction). Aborts with a message when the program was linked without the
// reserved range or the sizes do not fit in it.
void OSInit();

void* OSGetMEM1ArenaLo();
void* OSGetMEM1ArenaHi();
void* OSGetMEM2ArenaLo();
void* OSGetMEM2ArenaHi();
void OSSetMEM1ArenaLo(void* lo);
void OSSetMEM2ArenaLo(void* lo);
// Carves size bytes from the low end of MEM1 or MEM2, aligned to align bytes
// (a power of two). Null when the arena is spent.
void* OSAllocFromMEM1ArenaLo(u32 size, u32 align);
void* OSAllocFromMEM2ArenaLo(u32 size, u32 align);
// True when [p, p + size) lies inside MEM1 or MEM2.
bool OSHostIsArenaRange(const void* p, size_t size);

// ---- Time ------------------------------------------------------------------

typedef s64 OSTime;
typedef u32 OSTick;

constexpr u32 OS_BUS_CLOCK = 243000000u;
constexpr u32 OS_TIMER_CLOCK = OS_BUS_CLOCK / 4;  // ticks per second

constexpr OSTime OSSecondsToTicks(f64 s) { return (OSTime)(s * OS_TIMER_CLOCK); }
constexpr OSTime OSMillisecondsToTicks(s64 ms) { return ms * (OS_TIMER_CLOCK / 1000); }
constexpr OSTime OSMicrosecondsToTicks(s64 us) { return us * (OS_TIMER_CLOCK / 8) / 125000; }
constexpr f64 OSTicksToSeconds(OSTime t) { return (f64)t / OS_TIMER_CLOCK; }

// 32-bit tick counter at OS_TIMER_CLOCK; wraps about every 70 seconds.
OSTick OSGetTick();
// 64-bit tick count since start.
OSTime OSGetTime();
// Sleeps the calling thread; returns early if the thread is being cancelled.
void OSSleepTicks(OSTime ticks);

// Tests: replace the tick source (null restores the clock).
void OSHostSetTickSource(u64 (*source)());

// ---- Debug output and panics ------------------------------------------------

// printf-style debug output to stderr.
void OSReport(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Prints the message with its place and aborts.
[[noreturn]] void OSPanic(const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Silences OSReport (tests that expect noisy failures).
void OSHostSetReportEnabled(bool enabled);
// Also copies the debug output into the file at path (empty: stop copying),
// replacing its contents or, with append, after them. False when the file
// cannot be opened.
bool OSHostSetLogFile(const char* path, bool append = false);

// ---- Interrupts ------------------------------------------------------------
// "Interrupts disabled" sections take one global host lock, recursive per
// thread. Host callbacks that stand for interrupt handlers run inside
// OSHostEnterInterrupt/OSHostLeaveInterrupt; enabling there does not release.

BOOL OSDisableInterrupts();
BOOL OSEnableInterrupts();
BOOL OSRestoreInterrupts(BOOL level);
void OSHostEnterInterrupt();
void OSHostLeaveInterrupt();

// ---- Threads ---------------------------------------------------------------

typedef s32 OSPriority;  // 0 highest .. 31 lowest; advisory on this host

constexpr u16 OS_THREAD_ATTR_DETACH = 0x0001;

struct OSThread {
  std::thread* thread = nullptr;  // host thread, made by OSResumeThread
  void* (*func)(void*) = nullptr;
  void* param = nullptr;
  void* result = nullptr;
  OSPriority priority = 16;
  u16 attr = 0;
  bool created = false;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> finished{false};
};

// Creates a suspended thread running func(param). The stack arguments are
// accepted for the console's sake and ignored. False when the thread is in use.
BOOL OSCreateThread(OSThread* thread, void* (*func)(void*), void* param, void* stackTop, u32 stackSize,
                    OSPriority priority, u16 attr);
// Starts (or resumes) the thread; returns the previous suspend count.
s32 OSResumeThread(OSThread* thread);
// Asks the thread to stop and waits for it: its sleeps, condition waits and
// message waits return at once, and OSHostIsThreadCancelled turns true.
void OSCancelThread(OSThread* thread);
// Waits for the thread's function to return; val receives its result.
BOOL OSJoinThread(OSThread* thread, void** val);
BOOL OSIsThreadTerminated(OSThread* thread);
// True when the calling thread has been cancelled.
bool OSHostIsThreadCancelled();
OSThread* OSGetCurrentThread();
void OSYieldThread();

// ---- Mutexes and condition variables ----------------------------------------
// Mutexes are recursive, as on the console. A condition wait releases the
// mutex completely and takes it back with the same count.

struct OSMutex {
  std::mutex lock;  // guards owner and count
  std::condition_variable freed;
  std::thread::id owner;
  s32 count = 0;
};
struct OSCond {
  std::mutex lock;  // guards generation
  std::condition_variable cv;
  u64 generation = 0;
};

void OSInitMutex(OSMutex* mutex);
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
BOOL OSTryLockMutex(OSMutex* mutex);
void OSInitCond(OSCond* cond);
// Waits until signalled (or the calling thread is cancelled).
void OSWaitCond(OSCond* cond, OSMutex* mutex);
// Wakes every thread waiting on the condition.
void OSSignalCond(OSCond* cond);

// ---- Message queues --------------------------------------------------------

typedef void* OSMessage;
constexpr s32 OS_MESSAGE_NOBLOCK = 0;
constexpr s32 OS_MESSAGE_BLOCK = 1;

struct OSMessageQueue {
  std::mutex lock;
  std::condition_variable changed;
  OSMessage* msgArray = nullptr;
  s32 msgCount = 0;
  s32 firstIndex = 0;
  s32 usedCount = 0;
};

void OSInitMessageQueue(OSMessageQueue* mq, OSMessage* msgArray, s32 msgCount);
// False when the queue is full and flags is OS_MESSAGE_NOBLOCK.
BOOL OSSendMessage(OSMessageQueue* mq, OSMessage msg, s32 flags);
// Puts the message at the head of the queue.
BOOL OSJamMessage(OSMessageQueue* mq, OSMessage msg, s32 flags);
// False when the queue is empty and flags is OS_MESSAGE_NOBLOCK, or the
// calling thread was cancelled while waiting.
BOOL OSReceiveMessage(OSMessageQueue* mq, OSMessage* msg, s32 flags);

// ---- Alarms ----------------------------------------------------------------
// Handlers run on the host's alarm thread inside the interrupt lock.

struct OSAlarm;
struct OSContext;
typedef void (*OSAlarmHandler)(OSAlarm* alarm, OSContext* context);

struct OSAlarm {
  OSAlarmHandler handler;
  u32 tag;
  OSTime fire;    // absolute OSGetTime when it fires next
  OSTime period;  // 0 for a one-shot alarm
  void* userData;
  bool armed;
};

void OSCreateAlarm(OSAlarm* alarm);
void OSSetAlarm(OSAlarm* alarm, OSTime tick, OSAlarmHandler handler);
void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler);
void OSCancelAlarm(OSAlarm* alarm);
void OSSetAlarmTag(OSAlarm* alarm, u32 tag);
// Cancels every alarm with that (non-zero) tag.
void OSCancelAlarms(u32 tag);
void OSSetAlarmUserData(OSAlarm* alarm, void* data);
void* OSGetAlarmUserData(const OSAlarm* alarm);

// ---- Caches (no-ops on this host) -------------------------------------------

inline void DCFlushRange(void*, u32) {}
inline void DCStoreRange(void*, u32) {}
inline void DCInvalidateRange(void*, u32) {}
inline void DCZeroRange(void* p, u32 n) { __builtin_memset(p, 0, n); }
inline void ICInvalidateRange(void*, u32) {}
// The locked cache: a console optimisation, nothing to do on this host.
inline void LCEnable() {}
inline void LCDisable() {}

// ---- Reset, power and leaving the program -----------------------------------

typedef void (*OSResetCallback)();
typedef void (*OSPowerCallback)();

OSResetCallback OSSetResetCallback(OSResetCallback callback);
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback);
// Host: presses the console's reset or power button (calls the callback on
// the calling thread, as the console calls it asynchronously).
void OSHostPressReset();
void OSHostPressPower();

// Exit codes of the calls that end the program.
constexpr int OS_EXIT_FRAMES_DONE = 0;
constexpr int OS_EXIT_RESTART = 81;
constexpr int OS_EXIT_SHUTDOWN = 82;
constexpr int OS_EXIT_RETURN_TO_MENU = 83;
constexpr int OS_EXIT_RETURN_TO_DATA_MANAGER = 84;

// Ends the program with OS_EXIT_RESTART, unless a restart hook starts it
// again first.
[[noreturn]] void OSRestart(u32 resetCode);
[[noreturn]] void OSShutdownSystem();
[[noreturn]] void OSReturnToMenu();
[[noreturn]] void OSReturnToDataManager();

// Tests: called with the exit code before the process ends. A hook may leave
// by throwing; if it returns, the process exits.
void OSHostSetExitHook(void (*hook)(int code));
// Ends the process cleanly with code, through the exit hook.
[[noreturn]] void OSHostExit(int code);
// Host: called by OSRestart before it ends the process; a hook that starts
// the program again does not return. Null: none (the default).
void OSHostSetRestartHook(void (*hook)());
