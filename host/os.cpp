// OS host layer: arena, ticks, debug output, interrupts, reset/power and exits.
// Threads, mutexes, conditions, message queues and alarms are in os_thread.cpp.

#include "host/os.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <time.h>

#include "host/hostout.h"

// The arena's reserved range: no bytes in the file, page-aligned, placed at
// OS_ARENA_BASE by the link options in CMakeLists.txt. Only this program can
// map there, so OSInit may map over it with MAP_FIXED. It is read-only in the
// image so that the leak checker does not scan it as a global.
#define QS_ARENA_RESERVE "0x30000000"
// The assembler needs the size as text, so it cannot be computed from the constants. This assert
// compares a separate literal with them: 0x40000000 - 0x10000000 = 0x30000000, or 768 MB. Change
// the macro, the literal and the constants together.
static_assert(OS_ARENA_LIMIT - OS_ARENA_BASE == 0x30000000u, "QS_ARENA_RESERVE is the arena's range");
asm(".pushsection .qs_arena,\"a\",@nobits\n"
    ".balign 4096\n"
    ".globl qs_arena_start\n"
    "qs_arena_start:\n"
    ".zero " QS_ARENA_RESERVE
    "\n"
    ".globl qs_arena_end\n"
    "qs_arena_end:\n"
    ".popsection\n");
// Only the addresses of these symbols are used; OSInit compares them with OS_ARENA_BASE and
// OS_ARENA_LIMIT.
extern "C" char qs_arena_start[], qs_arena_end[];

namespace {

constexpr u32 kDefaultMem1 = 64u << 20;
constexpr u32 kDefaultMem2 = 256u << 20;

// A size of 0 means not chosen yet. The bases stay fixed after OSInit while the low ends move, so
// a low end can be set back as far as its base.
struct Arena {
  std::atomic<bool> mapped{false};
  u32 mem1Size = 0;
  u32 mem2Size = 0;
  uintptr_t mem1Lo = 0, mem1Hi = 0;  // current low end and fixed high end
  uintptr_t mem2Lo = 0, mem2Hi = 0;
  uintptr_t mem1Base = 0, mem2Base = 0;
};

// Zero-initialised storage: usable before any constructor has run.
Arena gArena;
// OSInit takes this non-recursive lock itself, so never call OSInit while holding it.
std::mutex gArenaLock;

u32 SizeFromEnv(const char* name, u32 fallback) {
  const char* v = getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  unsigned long mb = strtoul(v, &end, 10);
  // Trailing text such as "64M" is refused, as is 0. The 1024 cap keeps the shifted result within
  // 32 bits; whether both sizes fit together is checked later by SizesFit.
  if (*end != 0 || mb == 0 || mb > 1024) {
    fprintf(stderr, "OSInit - ignoring %s=%s (MB from 1 to 1024 expected)\n", name, v);
    return fallback;
  }
  return (u32)(mb << 20);
}

// The 64-bit parameters keep the sum from wrapping: two sizes of 0x80000000 would add up to 0 in
// 32 bits and seem to fit.
bool SizesFit(u64 mem1, u64 mem2) { return mem1 > 0 && mem2 > 0 && OS_ARENA_BASE + mem1 + mem2 <= OS_ARENA_LIMIT; }

void* CarveLo(uintptr_t& lo, uintptr_t hi, u32 size, u32 align) {
  OSInit();
  if (align == 0) align = 1;
  std::lock_guard<std::mutex> g(gArenaLock);
  // Rounds up to the next multiple of align, which must be a power of two for the mask to work: lo
  // 0x10000004 with align 32 gives 0x10000020.
  uintptr_t p = (lo + align - 1) & ~(uintptr_t)(align - 1);
  // Testing p > hi first keeps hi - p from wrapping below zero. On failure lo is unchanged, so a
  // smaller request may still succeed.
  if (p > hi || hi - p < size) return nullptr;
  lo = p + size;
  return (void*)p;
}

}  // namespace

bool OSHostSetArenaSizes(u32 mem1Bytes, u32 mem2Bytes) {
  std::lock_guard<std::mutex> g(gArenaLock);
  if (gArena.mapped.load() || !SizesFit(mem1Bytes, mem2Bytes)) return false;
  // Non-zero sizes stored here make OSInit skip the environment variables.
  gArena.mem1Size = mem1Bytes;
  gArena.mem2Size = mem2Bytes;
  return true;
}

// Brings up the arena so that the size is final; after this call OSHostSetArenaSizes can only
// return false.
u32 OSHostGetMem1Size() {
  OSInit();
  return gArena.mem1Size;
}

u32 OSHostGetMem2Size() {
  OSInit();
  return gArena.mem2Size;
}

void OSInit() {
  if (gArena.mapped.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> g(gArenaLock);
  // Another thread may have finished the mapping while this one waited for the lock. Mapping again
  // with MAP_FIXED would discard whatever the arena already held.
  if (gArena.mapped.load()) return;
  if (gArena.mem1Size == 0) gArena.mem1Size = SizeFromEnv("QS_MEM1_MB", kDefaultMem1);
  if (gArena.mem2Size == 0) gArena.mem2Size = SizeFromEnv("QS_MEM2_MB", kDefaultMem2);
  if (!SizesFit(gArena.mem1Size, gArena.mem2Size)) {
    fprintf(stderr, "OSInit - arena of %u + %u bytes does not fit in its %lu MB range\n", gArena.mem1Size,
            gArena.mem2Size, (unsigned long)(OS_ARENA_LIMIT - OS_ARENA_BASE) >> 20);
    abort();
  }
  uintptr_t start = (uintptr_t)qs_arena_start, end = (uintptr_t)qs_arena_end;
  // MAP_FIXED silently replaces whatever lies at its address, so the reserved range must be
  // confirmed before anything is mapped.
  if (start != OS_ARENA_BASE || end != OS_ARENA_LIMIT) {
    fprintf(stderr,
            "OSInit - the engine arena's reserved range is at %#lx-%#lx, not %#lx-%#lx: link the "
            "program non-PIE with -Wl,--section-start=.qs_arena=%#lx\n",
            (unsigned long)start, (unsigned long)end, (unsigned long)OS_ARENA_BASE, (unsigned long)OS_ARENA_LIMIT,
            (unsigned long)OS_ARENA_BASE);
    abort();
  }
  // The loader maps the range as committed zero pages; the arena takes it back
  // without a commit charge, and the unused tail faults on any touch.
  size_t total = (size_t)gArena.mem1Size + gArena.mem2Size;
  void* p =
      mmap((void*)start, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  // A zero-length mmap fails, so no tail is mapped when the arena fills the range. With the
  // default 64 + 256 MB the arena ends at 0x24000000 and the tail runs from there to 0x40000000.
  void* tail = start + total == end ? nullptr
                                    : mmap((void*)(start + total), end - start - total, PROT_NONE,
                                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED || tail == MAP_FAILED) {
    fprintf(stderr, "OSInit - cannot map the engine arena at %#lx (%zu bytes): %s\n", (unsigned long)start, total,
            strerror(errno));
    abort();
  }
  gArena.mem1Base = gArena.mem1Lo = OS_ARENA_BASE;
  gArena.mem1Hi = OS_ARENA_BASE + gArena.mem1Size;
  gArena.mem2Base = gArena.mem2Lo = gArena.mem1Hi;
  gArena.mem2Hi = gArena.mem2Lo + gArena.mem2Size;
  // Stored last, with release order: a thread that sees true on the unlocked path at the top also
  // sees the sizes and bounds written above.
  gArena.mapped.store(true, std::memory_order_release);
}

void* OSGetMEM1ArenaLo() {
  OSInit();
  return (void*)gArena.mem1Lo;
}
void* OSGetMEM1ArenaHi() {
  OSInit();
  return (void*)gArena.mem1Hi;
}
void* OSGetMEM2ArenaLo() {
  OSInit();
  return (void*)gArena.mem2Lo;
}
void* OSGetMEM2ArenaHi() {
  OSInit();
  return (void*)gArena.mem2Hi;
}

void OSSetMEM1ArenaLo(void* lo) {
  OSInit();
  uintptr_t v = (uintptr_t)lo;
  // The high end itself is accepted and leaves no room. Setting a lower value hands carved memory
  // out again, so nothing above it may still be in use.
  if (v < gArena.mem1Base || v > gArena.mem1Hi) OSPanic("os", __LINE__, "MEM1 arena low %p out of range", lo);
  gArena.mem1Lo = v;
}

void OSSetMEM2ArenaLo(void* lo) {
  OSInit();
  uintptr_t v = (uintptr_t)lo;
  if (v < gArena.mem2Base || v > gArena.mem2Hi) OSPanic("os", __LINE__, "MEM2 arena low %p out of range", lo);
  gArena.mem2Lo = v;
}

void* OSAllocFromMEM1ArenaLo(u32 size, u32 align) { return CarveLo(gArena.mem1Lo, gArena.mem1Hi, size, align); }

void* OSAllocFromMEM2ArenaLo(u32 size, u32 align) { return CarveLo(gArena.mem2Lo, gArena.mem2Hi, size, align); }

// Tests against the whole of each arena, carved or not, without starting it up. Comparing size
// with hi - a avoids overflow in p + size. A range that crosses from MEM1 into MEM2 is refused
// although the two are adjacent.
bool OSHostIsArenaRange(const void* p, size_t size) {
  if (!gArena.mapped.load()) return false;
  uintptr_t a = (uintptr_t)p;
  auto inside = [&](uintptr_t lo, uintptr_t hi) { return a >= lo && a <= hi && hi - a >= size; };
  return inside(gArena.mem1Base, gArena.mem1Hi) || inside(gArena.mem2Base, gArena.mem2Hi);
}

// ---- Time ------------------------------------------------------------------

namespace {
std::atomic<u64 (*)()> gTickSource{nullptr};

u64 ClockTicks() {
  // Initialised once, on the first call, so ticks count from the first clock reading and not from
  // system boot.
  static const u64 start = [] {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000000000ull + (u64)ts.tv_nsec;
  }();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  u64 ns = (u64)ts.tv_sec * 1000000000ull + (u64)ts.tv_nsec - start;
  // The product needs 128 bits: at 60,750,000 ticks per second, ns * OS_TIMER_CLOCK would overflow
  // 64 bits after about five minutes.
  return (u64)((unsigned __int128)ns * OS_TIMER_CLOCK / 1000000000ull);
}

u64 Ticks() {
  // Loaded once, so a source cleared by another thread between the test and the call cannot become
  // a null call.
  u64 (*src)() = gTickSource.load();
  return src ? src() : ClockTicks();
}
}  // namespace

// Keeps the low 32 bits; unsigned subtraction of two readings stays right across one wrap.
OSTick OSGetTick() { return (OSTick)Ticks(); }
OSTime OSGetTime() { return (OSTime)Ticks(); }
void OSHostSetTickSource(u64 (*source)()) { gTickSource.store(source); }

// ---- Debug output ----------------------------------------------------------

namespace {
std::atomic<bool> gReportEnabled{true};
std::atomic<int> gReportConsole{2};
std::mutex gLogLock;
FILE* gLogFile = nullptr;
}  // namespace

void OSHostSetReportEnabled(bool enabled) { gReportEnabled.store(enabled); }

// Any descriptor other than 1 or 2 is stored as 0, which turns console output off.
void OSHostSetReportConsole(int fd) { gReportConsole.store(fd == 1 || fd == 2 ? fd : 0); }

bool OSHostSetLogFile(const char* path, bool append) {
  std::lock_guard<std::mutex> g(gLogLock);
  // The old log is closed before the new one is opened, so a failed open leaves no log file at
  // all.
  if (gLogFile) fclose(gLogFile);
  gLogFile = nullptr;
  if (!path || !*path) return true;
  // Closed on exec: a program started again opens the log itself.
  gLogFile = fopen(path, append ? "ae" : "we");
  return gLogFile != nullptr;
}

void OSReport(const char* fmt, ...) {
  if (!gReportEnabled.load()) return;
  va_list ap;
  va_start(ap, fmt);
  std::lock_guard<std::mutex> g(gLogLock);
  if (gLogFile) {
    // vfprintf uses up its argument list, so the file gets a copy and the console the original.
    va_list copy;
    va_copy(copy, ap);
    vfprintf(gLogFile, fmt, copy);
    va_end(copy);
    fflush(gLogFile);
  }
  int console = gReportConsole.load();
  if (console) vfprintf(console == 1 ? stdout : stderr, fmt, ap);
  va_end(ap);
}

// Writes straight to stderr, so the message appears even when OSReport is silenced; it does not
// reach the log file.
void OSPanic(const char* file, int line, const char* fmt, ...) {
  fprintf(stderr, "OSPanic in %s on line %d: ", file, line);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fputc('\n', stderr);
  fflush(stderr);
  abort();
}

// ---- Interrupts ------------------------------------------------------------

namespace {
// Recursive because OSHostEnterInterrupt locks again on a thread that may already hold it through
// OSDisableInterrupts.
std::recursive_mutex gInterruptLock;
thread_local bool tlDisabled = false;
// Inside a host interrupt section interrupts stay disabled whatever the
// handler calls; the state before each nested section is kept here.
constexpr int kMaxInterruptDepth = 8;
thread_local int tlInterruptDepth = 0;
thread_local bool tlSavedDisabled[kMaxInterruptDepth];
}  // namespace

// Returns the previous state, TRUE for enabled. A repeated call takes no second lock level, so a
// single OSEnableInterrupts undoes any number of them.
BOOL OSDisableInterrupts() {
  if (tlDisabled) return FALSE;
  gInterruptLock.lock();
  tlDisabled = true;
  return TRUE;
}

BOOL OSEnableInterrupts() {
  if (!tlDisabled) return TRUE;
  // Inside an interrupt section the flag and the lock stay as they are; only OSHostLeaveInterrupt
  // releases that level.
  if (tlInterruptDepth == 0) {
    tlDisabled = false;
    gInterruptLock.unlock();
  }
  return FALSE;
}

BOOL OSRestoreInterrupts(BOOL level) { return level ? OSEnableInterrupts() : OSDisableInterrupts(); }

void OSHostEnterInterrupt() {
  gInterruptLock.lock();
  if (tlInterruptDepth >= kMaxInterruptDepth) OSPanic("os", __LINE__, "interrupt sections nested too deeply");
  // Example: a thread with interrupts disabled holds one level; entering saves true and makes it
  // two, leaving restores true and drops back to one.
  tlSavedDisabled[tlInterruptDepth++] = tlDisabled;
  tlDisabled = true;
}

// Must pair with an OSHostEnterInterrupt on the same thread, since both the depth and the lock
// belong to the thread.
void OSHostLeaveInterrupt() {
  tlDisabled = tlSavedDisabled[--tlInterruptDepth];
  gInterruptLock.unlock();
}

// ---- Reset, power and exits --------------------------------------------------

namespace {
std::atomic<OSResetCallback> gResetCallback{nullptr};
std::atomic<OSPowerCallback> gPowerCallback{nullptr};
std::atomic<void (*)(int)> gExitHook{nullptr};
std::atomic<void (*)()> gRestartHook{nullptr};
}  // namespace

// Returns the callback it replaces, so a caller can put it back later.
OSResetCallback OSSetResetCallback(OSResetCallback callback) { return gResetCallback.exchange(callback); }
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback) { return gPowerCallback.exchange(callback); }

void OSHostPressReset() {
  if (OSResetCallback cb = gResetCallback.load()) cb();
}

void OSHostPressPower() {
  if (OSPowerCallback cb = gPowerCallback.load()) cb();
}

void OSHostSetExitHook(void (*hook)(int code)) { gExitHook.store(hook); }

void OSHostExit(int code) {
  // A hook that throws skips the flushes and the exit; one that returns lets the process end with
  // code.
  if (void (*hook)(int) = gExitHook.load()) hook(code);
  fflush(stdout);
  fflush(stderr);
  exit(code);
}

void OSHostSetRestartHook(void (*hook)()) { gRestartHook.store(hook); }

// The reset code is ignored. If the restart hook returns, the process ends through OSHostExit, so
// the exit hook runs too.
void OSRestart(u32) {
  if (void (*hook)() = gRestartHook.load()) hook();
  OSHostExit(OS_EXIT_RESTART);
}
void OSShutdownSystem() { OSHostExit(OS_EXIT_SHUTDOWN); }
void OSReturnToMenu() { OSHostExit(OS_EXIT_RETURN_TO_MENU); }
void OSReturnToDataManager() { OSHostExit(OS_EXIT_RETURN_TO_DATA_MANAGER); }
