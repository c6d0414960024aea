// Crash test of the saves: a saver process writes a game file, the globals
// and a table file over and over through McMgr_Wii, each save with new
// contents, and is killed with SIGKILL at random moments; after each kill a
// fresh loader process reads all three back through McMgr_Wii and
// GameState's acceptors. Every file must load, pass its CRC, and be the
// newest save its saver reported or the one it was writing; none may be
// lost or go back, and no shadow or /tmp file may outlive the next start.
// Then the first saves: a saver that deletes the table file and saves it
// anew, over and over (each save the first of its file), is killed the same
// way; each loader must find no table file or a whole one.
//
//   save_crash [kills] [seed]       the test (default 300 kills, and a third
//                                   as many of first saves)
//   save_crash save ROOT GEN        the saver, from generation GEN
//   save_crash load ROOT            the loader: prints the three generations
//   save_crash first ROOT GEN       the first-save saver
//   save_crash loadfirst ROOT       its loader: the table's generation, or "none"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "game/gamestate.h"
#include "game/mcmgr_wii.h"
#include "game/savegamehdr.h"
#include "host/nand.h"
#include "host/os.h"

extern char** environ;

namespace {

enum Kind { GAME, GLOBALS, TABLE, KINDS };
constexpr const char* kKindName[KINDS] = {"game", "globals", "table"};
constexpr u32 kTableBody = 3000;
constexpr const char* kTableName = "tb";

u32 SizeOf(int kind) {
  return kind == GAME      ? GameState::GAME_FILE_SIZE
         : kind == GLOBALS ? GameState::GLOBALS_FILE_SIZE
                           : SaveFile_PaddedSize(SAVEGAMEHDR_SIZE + kTableBody);
}

// The image of kind for generation gen: every body byte depends on gen, the
// generation sits in the last four bytes, and the CRC is the game's.
void Build(int kind, u32 gen, u8* out) {
  const u32 size = SizeOf(kind);
  for (u32 i = 0; i < size; i++) out[i] = (u8)(gen * 131 + i * 7 + kind * 29 + (i >> 11));
  WriteBE32(out + size - 4, gen);
  if (kind == GLOBALS) {
    WriteBE32(out, 0);
    WriteBE32(out, Keystone::Crc32::Compute(out, size, false));
  } else {
    SaveGameHdr h;
    SaveGameHdr_Init(&h);
    h.inUse = 1;
    h.crc = SaveFile_BodyCrc(out, size);
    SaveGameHdr_Write(&h, out);
  }
}

// Runs one McMgr_Wii operation to its end (NAND calls inline); its code.
template <class F>
int RunOp(McMgr_Wii* m, F start) {
  int code = -1;
  if (!start(
          +[](int c, void* user) { *static_cast<int*>(user) = c; }, &code))
    return -2;
  for (int i = 0; i < 1000 && !m->IsIdle(); i++) m->Update();
  return code;
}

int Transfer(McMgr_Wii* m, int kind, u8* buf, bool save) {
  const u32 size = SizeOf(kind);
  return RunOp(m, [&](McMgr_Wii::DoneFn cb, void* user) {
    switch (kind) {
      case GAME: return save ? m->Save(0, buf, size, cb, user) : m->Load(0, buf, size, cb, user);
      case GLOBALS: return save ? m->SaveGlobalFile(buf, size, cb, user) : m->LoadGlobalFile(buf, size, cb, user);
      default: return save ? m->SaveBufferFile(buf, size, cb, user) : m->LoadBufferFile(buf, size, cb, user);
    }
  });
}

void UseRoot(const char* root) {
  NANDInit();
  NANDHostSetRoot(root);
  NANDHostSetInline(true);
}

u8* Buffer() { return static_cast<u8*>(_Mem2_AllocAlign(SizeOf(GAME), 5)); }

// The saver: saves forever, reporting each save once McMgr_Wii has done it.
int Saver(const char* root, u32 gen) {
  UseRoot(root);
  McMgr_Wii m;
  m.SetBufferSaveGameName(kTableName);
  u8* buf = Buffer();
  printf("ready\n");
  fflush(stdout);
  for (;; gen++) {
    for (int kind = 0; kind < KINDS; kind++) {
      Build(kind, gen, buf);
      int code = Transfer(&m, kind, buf, true);
      if (code != MCMGR_OK) {
        printf("error %s %d\n", kKindName[kind], code);
        return 2;
      }
      printf("%d %u\n", kind, gen);
      fflush(stdout);
    }
  }
}

// The loader: each file through McMgr_Wii and its acceptor, checked whole
// against the image of the generation it names.
int Loader(const char* root) {
  UseRoot(root);
  if (!GameState::Create(nullptr, 96, "QS", 10)) return 3;
  McMgr_Wii m;
  m.SetBufferSaveGameName(kTableName);
  u8* buf = Buffer();
  u8* want = Buffer();
  int status = 0;
  for (int kind = 0; kind < KINDS; kind++) {
    const u32 size = SizeOf(kind);
    int code = Transfer(&m, kind, buf, false);
    int taken = kind == GAME      ? GameState::SetSaveData(buf, size)
                : kind == GLOBALS ? GameState::SetGlobalSaveData(buf, size)
                                  : ReadBE32(buf) == SaveFile_BodyCrc(buf, size);
    u32 gen = ReadBE32(buf + size - 4);
    Build(kind, gen, want);
    if (code != MCMGR_OK || !taken || memcmp(buf, want, size) != 0) {
      printf("bad %s: code %d, taken %d\n", kKindName[kind], code, taken);
      status = 1;
    } else {
      printf("%u\n", gen);
    }
  }
  Mem_Free(buf);
  Mem_Free(want);
  GameState::Destroy();
  return status;
}

// The first-save saver: deletes the table file and saves it anew, forever.
int FirstSaver(const char* root, u32 gen) {
  UseRoot(root);
  McMgr_Wii m;
  m.SetBufferSaveGameName(kTableName);
  u8* buf = Buffer();
  char path[NAND_MAX_PATH];
  snprintf(path, sizeof path, "%s/%s.dat", NAND_HOME_DIR, kTableName);
  NANDCommandBlock block{};
  printf("ready\n");
  fflush(stdout);
  for (;; gen++) {
    s32 deleted = NAND_RESULT_FATAL;
    block.userData = &deleted;
    NANDDeleteAsync(
        path, +[](s32 r, NANDCommandBlock* b) { *static_cast<s32*>(b->userData) = r; }, &block);
    Build(TABLE, gen, buf);
    int code = Transfer(&m, TABLE, buf, true);
    if ((deleted != NAND_RESULT_OK && deleted != NAND_RESULT_NOEXISTS) || code != MCMGR_OK) {
      printf("error %d %d\n", (int)deleted, code);
      return 2;
    }
    printf("%d %u\n", TABLE, gen);
    fflush(stdout);
  }
}

// Its loader: "none" when the table file is missing, its generation when it
// is whole, "bad" otherwise.
int FirstLoader(const char* root) {
  UseRoot(root);
  McMgr_Wii m;
  m.SetBufferSaveGameName(kTableName);
  u8* buf = Buffer();
  u8* want = Buffer();
  const u32 size = SizeOf(TABLE);
  const int code = Transfer(&m, TABLE, buf, false);
  const u32 gen = ReadBE32(buf + size - 4);
  Build(TABLE, gen, want);
  if (code == MCMGR_NOT_FOUND)
    printf("none\n");
  else if (code == MCMGR_OK && memcmp(buf, want, size) == 0)
    printf("%u\n", gen);
  else
    printf("bad: code %d\n", code);
  Mem_Free(buf);
  Mem_Free(want);
  return 0;
}

// ---- The test ----------------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
};

Child Spawn(std::vector<std::string> args) {
  int fds[2];
  Child c;
  if (pipe2(fds, O_CLOEXEC) != 0) return c;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  args.insert(args.begin(), "save_crash");
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&c.pid, "/proc/self/exe", &fa, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  c.out = fds[0];
  return c;
}

// Reads the child's output up to the end (or, with until, up to that line).
std::string ReadOut(const Child& c, const char* until = nullptr) {
  std::string text;
  char chunk[4096];
  for (;;) {
    if (until && text.find(until) != std::string::npos) return text;
    ssize_t n = read(c.out, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(chunk, (size_t)n);
  }
}

int Finish(Child& c) {
  int status = 0;
  waitpid(c.pid, &status, 0);
  close(c.out);
  return status;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
  return out;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

// Removes a NAND root whose title folder holds the files home.
void RemoveRoot(const std::string& root, const std::vector<std::string>& home) {
  for (const std::string& name : home) unlink((root + "/title/00010000/51534750/data/" + name).c_str());
  std::string dirs[] = {
      "/title/00010000/51534750/data", "/title/00010000/51534750", "/title/00010000", "/title", "/tmp", ""};
  for (const std::string& d : dirs) rmdir((root + d).c_str());
}

// Makes the three files (generation 0) with the real manager.
bool Prepare(const std::string& root) {
  UseRoot(root.c_str());
  McMgr_Wii m;
  m.SetBufferSaveGameName(kTableName);
  int codes[3] = {
      RunOp(&m, [&](McMgr_Wii::DoneFn cb, void* u) { return m.ReformatGameFile(0, SizeOf(GAME), cb, u); }),
      RunOp(&m, [&](McMgr_Wii::DoneFn cb, void* u) { return m.ReformatGlobalFile(SizeOf(GLOBALS), cb, u); }),
      RunOp(&m, [&](McMgr_Wii::DoneFn cb, void* u) { return m.ReformatBufferFile(SizeOf(TABLE), cb, u); })};
  u8* buf = Buffer();
  bool ok = codes[0] == 0 && codes[1] == 0 && codes[2] == 0;
  for (int kind = 0; kind < KINDS && ok; kind++) {
    Build(kind, 0, buf);
    ok = Transfer(&m, kind, buf, true) == MCMGR_OK;
  }
  Mem_Free(buf);
  NANDHostSetRoot("/nonexistent-save-crash-root");  // this process keeps nothing open there
  return ok;
}

// Runs a saver (args) and kills it at a random moment within spreadUs of its
// start; its output and how long it ran. 0, or the test's status.
int KillSaver(std::vector<std::string> args, std::mt19937& rng, u32 spreadUs, std::string* out, double* ranUs) {
  Child saver = Spawn(std::move(args));
  if (saver.pid < 0) return 3;
  *out = ReadOut(saver, "ready\n");
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<u32>(0, spreadUs)(rng)));
  kill(saver.pid, SIGKILL);
  *out += ReadOut(saver);
  int status = Finish(saver);
  *ranUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFSIGNALED(status)) {
    fprintf(stderr, "save_crash: the saver ended by itself:\n%s", out->c_str());
    return 1;
  }
  return 0;
}

int Test(int kills, unsigned seed) {
  char tmpl[] = "/tmp/qs-save-crash-XXXXXX";
  if (!mkdtemp(tmpl)) return 3;
  const std::string root = tmpl;
  if (!Prepare(root)) {
    fprintf(stderr, "save_crash: could not make the save files\n");
    return 1;
  }
  std::mt19937 rng(seed);
  u32 loaded[KINDS] = {0, 0, 0};
  int failures = 0, midSave = 0;
  // Kill moments spread over a few save rounds, learnt from the first.
  u32 spreadUs = 20000;
  for (int k = 0; k < kills && failures == 0; k++) {
    u32 next = std::max({loaded[GAME], loaded[GLOBALS], loaded[TABLE]}) + 1;
    std::string out;
    double ran = 0;
    if (int status = KillSaver({"save", root, std::to_string(next)}, rng, spreadUs, &out, &ran)) return status;
    // The last save of each kind that the saver reported done.
    u32 done[KINDS];
    bool reported[KINDS] = {};
    memcpy(done, loaded, sizeof done);
    int reports = 0;
    for (const std::string& line : Lines(out)) {
      int kind;
      u32 gen;
      if (sscanf(line.c_str(), "%d %u", &kind, &gen) == 2 && kind >= 0 && kind < KINDS) {
        done[kind] = gen;
        reported[kind] = true;
        reports++;
      }
    }
    if (k == 0 && reports > 0) spreadUs = std::max<u32>(2000, (u32)(ran * 6 / reports));

    Child loader = Spawn({"load", root});
    if (loader.pid < 0) return 3;
    std::vector<std::string> got = Lines(ReadOut(loader));
    int lstatus = Finish(loader);
    bool ok = WIFEXITED(lstatus) && WEXITSTATUS(lstatus) == 0 && got.size() == KINDS;
    for (int kind = 0; ok && kind < KINDS; kind++) {
      u32 gen = (u32)strtoul(got[kind].c_str(), nullptr, 10);
      // The newest reported save, or the one being written at the kill.
      u32 writing = reported[kind] ? done[kind] + 1 : next;
      ok = gen == done[kind] || gen == writing;
      if (ok && gen == writing) midSave++;
      if (ok) loaded[kind] = gen;
    }
    if (!ok) {
      failures++;
      fprintf(stderr, "save_crash: kill %d: the loader found", k);
      for (const std::string& l : got) fprintf(stderr, " [%s]", l.c_str());
      fprintf(stderr, "; reported saves %u %u %u\n", done[0], done[1], done[2]);
    }
  }
  // The last loader opened the folders: no shadow copy and no /tmp file left.
  std::vector<std::string> home = Entries(root + "/title/00010000/51534750/data");
  std::vector<std::string> tmp = Entries(root + "/tmp");
  if (home.size() != 3 || !tmp.empty()) {
    fprintf(stderr, "save_crash: %zu files at home and %zu in /tmp\n", home.size(), tmp.size());
    failures++;
  }
  printf("save_crash: %d kills, %d during a save, generations %u %u %u, %s\n", kills, midSave, loaded[0], loaded[1],
         loaded[2], failures ? "FAILED" : "ok");
  if (failures == 0) RemoveRoot(root, home);
  return failures ? 1 : 0;
}

// The first saves: a saver that deletes the table file and makes it anew
// with each save, killed at random moments in a folder that holds nothing
// else. The loader must find no table file, or a whole one of the
// generation last reported or the one being written (or, killed before its
// first delete, the one the last loader found).
int FirstSaves(int kills, unsigned seed) {
  char tmpl[] = "/tmp/qs-save-first-XXXXXX";
  if (!mkdtemp(tmpl)) return 3;
  const std::string root = tmpl;
  std::mt19937 rng(seed + 1);
  u32 last = 0;  // the generation the last loader found, 0 for none
  int failures = 0, none = 0;
  u32 spreadUs = 20000;
  for (int k = 0; k < kills && failures == 0; k++) {
    const u32 next = last + 1;
    std::string out;
    double ran = 0;
    if (int status = KillSaver({"first", root, std::to_string(next)}, rng, spreadUs, &out, &ran)) return status;
    u32 done = 0;
    int reports = 0;
    for (const std::string& line : Lines(out)) {
      int kind;
      u32 gen;
      if (sscanf(line.c_str(), "%d %u", &kind, &gen) == 2 && kind == TABLE) {
        done = gen;
        reports++;
      }
    }
    if (k == 0 && reports > 0) spreadUs = std::max<u32>(2000, (u32)(ran * 6 / reports));

    Child loader = Spawn({"loadfirst", root});
    if (loader.pid < 0) return 3;
    std::vector<std::string> got = Lines(ReadOut(loader));
    const int lstatus = Finish(loader);
    bool ok = WIFEXITED(lstatus) && WEXITSTATUS(lstatus) == 0 && got.size() == 1;
    if (ok && got[0] == "none") {
      none++;
      last = std::max(last, done);
    } else if (ok) {
      char* end = nullptr;
      const u32 gen = (u32)strtoul(got[0].c_str(), &end, 10);
      const u32 writing = reports ? done + 1 : next;
      ok = *end == 0 && gen != 0 && (gen == writing || (reports ? gen == done : gen == last));
      if (ok) last = std::max(gen, done);
    }
    if (!ok) {
      failures++;
      fprintf(stderr, "save_crash: first saves, kill %d: the loader found [%s]; last reported save %u\n", k,
              got.empty() ? "" : got[0].c_str(), done);
    }
  }
  std::vector<std::string> home = Entries(root + "/title/00010000/51534750/data");
  std::vector<std::string> tmp = Entries(root + "/tmp");
  if (home.size() > 1 || !tmp.empty()) {
    fprintf(stderr, "save_crash: first saves: %zu files at home and %zu in /tmp\n", home.size(), tmp.size());
    failures++;
  }
  printf("save_crash: %d kills of first saves, %d with no table file, %s\n", kills, none, failures ? "FAILED" : "ok");
  if (failures == 0) RemoveRoot(root, home);
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Mem_HostInit();
  OSInit();
  OSHostSetReportEnabled(false);
  if (argc == 4 && strcmp(argv[1], "save") == 0) return Saver(argv[2], (u32)strtoul(argv[3], nullptr, 10));
  if (argc == 3 && strcmp(argv[1], "load") == 0) return Loader(argv[2]);
  if (argc == 4 && strcmp(argv[1], "first") == 0) return FirstSaver(argv[2], (u32)strtoul(argv[3], nullptr, 10));
  if (argc == 3 && strcmp(argv[1], "loadfirst") == 0) return FirstLoader(argv[2]);
  int kills = argc > 1 ? atoi(argv[1]) : 300;
  unsigned seed = argc > 2 ? (unsigned)strtoul(argv[2], nullptr, 10) : std::random_device{}();
  printf("save_crash: seed %u\n", seed);
  const int status = Test(kills, seed);
  return status ? status : FirstSaves(std::max(1, kills / 3), seed);
}
