// InPlay (see inplay.h).
//
// One open-addressed table of INPLAY_MAX_KINDS slots keyed by (registry,
// key). A slot is claimed by a compare-and-swap of its packed key word and
// never freed, so a lookup walks until it meets
// the key or an empty slot. A second array keeps the claimed slots in
// first-met order for the report.

#include "core/inplay.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/crc32.h"
#include "host/dvd.h"
#include "host/os.h"

namespace {

constexpr int kSlots = INPLAY_MAX_KINDS * 2;  // half full at most: short walks
static_assert((kSlots & (kSlots - 1)) == 0, "the slot count is a power of two");

struct Slot {
  std::atomic<u64> id;  // (registry + 1) << 32 | key; 0: empty
  std::atomic<u32> count;
  char name[INPLAY_NAME_LEN] = {};
};

// Constant-initialised (constinit), so that the registrations other units
// make while the program's statics are built are never wiped by a later
// initialisation of these.
constinit Slot gSlots[kSlots];
constinit std::atomic<int> gOrder[INPLAY_MAX_KINDS];  // slot indices, first met first
constinit std::atomic<int> gnKinds{0};
constinit std::atomic<bool> gFullReported{false};
constinit char gReportPath[1024] = {};  // a plain array: still there when the exit handler runs
constinit const char* gProcessKind = "test";

const char* const kRegistryNames[INPLAY_NUM_REGISTRIES] = {
    "component", "desc",       "native", "element", "effect",   "streamunit", "fixup",
    "flowstate", "personmode", "playerstate", "camera", "planstep", "aiclass"};

u64 PackId(int registry, u32 key) { return ((u64)(u32)(registry + 1) << 32) | key; }

// The slot of the kind, claimed when it is new; null past the table's room
// or for a registry out of range.
Slot* Find(int registry, u32 key, bool claim) {
  if (registry < 0 || registry >= INPLAY_NUM_REGISTRIES) return nullptr;
  const u64 id = PackId(registry, key);
  u32 h = (key * 2654435761u) ^ ((u32)registry * 0x9E3779B9u);
  for (int probe = 0; probe < kSlots; probe++) {
    Slot& s = gSlots[(h + (u32)probe) & (kSlots - 1)];
    u64 seen = s.id.load(std::memory_order_acquire);
    if (seen == id) return &s;
    if (seen != 0) continue;
    if (!claim) return nullptr;
    int n = gnKinds.fetch_add(1, std::memory_order_relaxed);
    if (n >= INPLAY_MAX_KINDS) {
      gnKinds.fetch_sub(1, std::memory_order_relaxed);
      if (!gFullReported.exchange(true)) OSReport("InPlay_Count - Error, more than %d kinds, the rest dropped\n", INPLAY_MAX_KINDS);
      return nullptr;
    }
    u64 expected = 0;
    if (s.id.compare_exchange_strong(expected, id, std::memory_order_acq_rel)) {
      gOrder[n].store((int)(&s - gSlots), std::memory_order_release);
      return &s;
    }
    // Another thread took the slot first: give the number back (the order
    // array may keep a hole, which the writer skips) and look again.
    gOrder[n].store(-1, std::memory_order_release);
    if (expected == id) return &s;
  }
  return nullptr;
}

void WriteAtExit() {
  if (gReportPath[0]) InPlay_Write(gReportPath);
  const char* dir = getenv("QS_ACTED_DIR");
  if (!dir || !*dir) return;
  // Made open to all: a run under another user (a read-only save test) writes there too.
  if (mkdir(dir, 0777) == 0) chmod(dir, 0777);
  char exe[256] = "program";
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 7] = 0;
  const char* base = strrchr(exe, '/');
  std::string path = std::string(dir) + "/" + (base ? base + 1 : exe) + "-" + std::to_string(getpid()) + ".acted";
  InPlay_Write(path.c_str());
}

// Registered once, before main, so every program writes its report.
[[maybe_unused]] const bool kInPlayAtExit = (atexit(WriteAtExit), true);

}  // namespace

const char* InPlay_RegistryName(int registry) {
  return registry >= 0 && registry < INPLAY_NUM_REGISTRIES ? kRegistryNames[registry] : nullptr;
}

void InPlay_Register(int registry, u32 key, const char* name) {
  Slot* s = Find(registry, key, true);
  if (!s || !name || s->name[0]) return;
  snprintf(s->name, sizeof s->name, "%s", name);
  for (char* c = s->name; *c; c++)
    if (*c == ' ' || *c == '\t' || *c == '\n') *c = '_';  // one word: the report's fields are words
}

void InPlay_Count(int registry, u32 key, u32 n) {
  if (Slot* s = Find(registry, key, true)) s->count.fetch_add(n, std::memory_order_relaxed);
}

u32 InPlay_Acts(int registry, u32 key) {
  Slot* s = Find(registry, key, false);
  return s ? s->count.load(std::memory_order_relaxed) : 0;
}

bool InPlay_IsListed(int registry, u32 key) { return Find(registry, key, false) != nullptr; }

const char* InPlay_TypeName(const std::type_info& type, char* buf, int size) {
  int status = 0;
  char* full = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  const char* text = status == 0 && full ? full : type.name();
  // A template's first argument names the kind: "ComponentFactoryOf<MeshComponent>".
  const char* open = strchr(text, '<');
  const char* from = open ? open + 1 : text;
  int len = (int)strcspn(from, open ? ",>" : "");
  // Without its namespaces: "(anonymous namespace)::TimerComponentFactory".
  for (const char* c = from; c + 1 < from + len; c++) {
    if (c[0] == ':' && c[1] == ':') {
      len -= (int)(c + 2 - from);
      from = c + 2;
      c = from - 1;
    }
  }
  snprintf(buf, (size_t)size, "%.*s", len, from);
  free(full);
  return buf;
}

void InPlay_RegisterType(int registry, const std::type_info& type) {
  char name[INPLAY_NAME_LEN];
  InPlay_Register(registry, InPlay_TypeKey(type), InPlay_TypeName(type, name, sizeof name));
}

u32 InPlay_NameKey(const char* name) { return Keystone::Crc32(name).Value(); }

bool InPlay_Write(const char* path) {
  FILE* f = fopen(path, "w");
  if (!f) {
    OSReport("InPlay_Write - Error, cannot write %s\n", path);
    return false;
  }
  fprintf(f, "# acted %s: registry, kind, times it acted\n", gProcessKind);
  // A game run names its disc, so that the check counts only the runs of
  // the disc it was given (a test's edited copy is tabled anew, or has no
  // table, and counts as a test program).
  u64 sum = 0;
  if (!strcmp(gProcessKind, "run")) {
    if (DVDHostDiscTableSum(&sum))
      fprintf(f, "# disc %016llx\n", (unsigned long long)sum);
    else
      fprintf(f, "# disc untabled\n");
  }
  int n = gnKinds.load(std::memory_order_acquire);
  for (int r = 0; r < INPLAY_NUM_REGISTRIES; r++) {
    for (int i = 0; i < n; i++) {
      int at = gOrder[i].load(std::memory_order_acquire);
      if (at < 0) continue;
      const Slot& s = gSlots[at];
      u64 id = s.id.load(std::memory_order_acquire);
      if ((int)(id >> 32) != r + 1) continue;
      if (s.name[0])
        fprintf(f, "%s\t%s\t%u\n", kRegistryNames[r], s.name, s.count.load(std::memory_order_relaxed));
      else
        fprintf(f, "%s\t0x%08X\t%u\n", kRegistryNames[r], (u32)id, s.count.load(std::memory_order_relaxed));
    }
  }
  bool ok = fclose(f) == 0;
  if (!ok) OSReport("InPlay_Write - Error, cannot write %s\n", path);
  return ok;
}

void InPlay_SetReportPath(const char* path) { snprintf(gReportPath, sizeof gReportPath, "%s", path ? path : ""); }

void InPlay_SetProcessKind(const char* kind) { gProcessKind = kind; }

const char* InPlay_ProcessKind() { return gProcessKind; }
