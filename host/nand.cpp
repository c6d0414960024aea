// NAND host layer: path checks, the operation queue and the file work (see
// host/nand.h).
//
// One mutex guards everything: the root and its two folder descriptors, the
// open-file slots, the queue, the limits and the injected faults. Starting an
// operation checks its arguments and queues a copy of them; the main thread's
// poll performs each operation under the mutex and then runs its callback
// without it, so a callback may start the next operation. The folders are
// opened once per root, one component at a time without following links, and
// every file is reached by name inside them (openat, fstatat, unlinkat,
// renameat2), so no NAND name ever becomes part of a host path. "/tmp" is
// emptied when its folder is first opened, as the console empties it at
// start. State lives in host memory made once and never destroyed.
//
// A file opened for writing is worked on as a shadow copy in its own folder
// (named so that no NAND name can match it); closing it flushes the copy and
// renames it over the file, then flushes the folder, so the file is always
// wholly its last closed contents or wholly the new ones. A shadow left by a
// process that died is removed when its folder is next opened.

#include "host/nand.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "host/byteorder.h"
#include "host/hostalloc.h"
#include "host/os.h"

namespace {

using HString = std::basic_string<char, std::char_traits<char>, HostAllocator<char>>;

enum Folder : u8 { FOLDER_HOME, FOLDER_TMP, FOLDER_COUNT };
constexpr const char* kFolderNand[FOLDER_COUNT] = {NAND_HOME_DIR, NAND_TMP_DIR};
// Host folders under the root, one component each.
constexpr const char* kHomeHost[] = {"title", "00010000", "51534750", "data"};
constexpr const char* kTmpHost[] = {"tmp"};

constexpr size_t kMaxQueued = 64;

struct Op {
  NANDHostOp kind;
  NANDCallback cb;
  NANDCommandBlock* block;
  Folder folder, destFolder;
  char name[NAND_MAX_NAME + 1];
  NANDFileInfo* info;
  u8* buf;
  u32 length;
  s32 offset, whence;
  u32 fsBlock, inode;
  u32* answer;
  NANDStatus* status;
  u8 mode;
};

struct OpenFile {
  bool used;
  int fd;  // the shadow copy when writable
  u8 mode;
  u32 serial;
  Folder folder;
  char name[NAND_MAX_NAME + 1];
  s32 failed;  // a write that failed or fell short: the close keeps the old contents
};

struct Fault {
  s32 result;
  u32 value;  // short transfers: bytes short; checks: the answer
  u32 times;
  u32 skip;  // uses let pass before the first
};

constexpr u64 kDiskUnlimited = ~0ull;

struct Nand {
  std::mutex mu;
  HString root;  // empty: the default, chosen at first use
  int dirFd[FOLDER_COUNT] = {-1, -1};
  bool initialised = false;
  bool draining = false;
  bool inlineOps = false;
  std::thread::id mainThread;
  std::deque<Op, HostAllocator<Op>> queue;
  OpenFile files[NAND_HOST_MAX_OPEN_FILES] = {};
  u32 nextSerial = 1;
  NANDHostLimits limits;
  Fault startFault[NAND_OP_COUNT] = {};
  Fault resultFault[NAND_OP_COUNT] = {};
  Fault shortFault[NAND_OP_COUNT] = {};
  Fault checkFault = {};
  u64 diskFree = kDiskUnlimited;  // injected: bytes the host disk still takes
};

Nand& N() {
  static Nand* nand = HostNew<Nand>();
  return *nand;
}

// Takes one use of an injected fault; false when none is armed.
bool TakeFault(Fault* f) {
  if (f->times == 0) return false;
  if (f->skip > 0) {
    f->skip--;
    return false;
  }
  f->times--;
  return true;
}

// ---- Names and paths ---------------------------------------------------------

bool ValidName(const char* name) {
  size_t n = strnlen(name, NAND_MAX_NAME + 1);
  if (n == 0 || n > NAND_MAX_NAME) return false;
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  for (size_t i = 0; i < n; i++) {
    u8 c = (u8)name[i];
    if (c < 0x20 || c > 0x7E || c == '/') return false;
  }
  return true;
}

// Splits "<folder>/<name>" into its folder and a checked name.
s32 ParsePath(const char* path, Folder* folder, char name[NAND_MAX_NAME + 1]) {
  if (!path) return NAND_RESULT_INVALID;
  size_t len = strnlen(path, NAND_MAX_PATH);
  if (len == NAND_MAX_PATH || path[0] != '/') return NAND_RESULT_INVALID;
  for (u8 f = 0; f < FOLDER_COUNT; f++) {
    size_t n = strlen(kFolderNand[f]);
    if (strncmp(path, kFolderNand[f], n) != 0) continue;
    if (path[n] == '\0') return NAND_RESULT_INVALID;  // the folder itself
    if (path[n] != '/') continue;
    const char* rest = path + n + 1;
    if (!ValidName(rest)) return NAND_RESULT_INVALID;
    *folder = (Folder)f;
    memcpy(name, rest, strlen(rest) + 1);
    return NAND_RESULT_OK;
  }
  return NAND_RESULT_ACCESS;
}

s32 ParseFolder(const char* path, Folder* folder) {
  if (!path || strnlen(path, NAND_MAX_PATH) == NAND_MAX_PATH) return NAND_RESULT_INVALID;
  for (u8 f = 0; f < FOLDER_COUNT; f++) {
    if (strcmp(path, kFolderNand[f]) == 0) {
      *folder = (Folder)f;
      return NAND_RESULT_OK;
    }
  }
  return path[0] == '/' ? NAND_RESULT_ACCESS : NAND_RESULT_INVALID;
}

// ---- Host folders --------------------------------------------------------------

HString DefaultRoot() {
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return HString(xdg) + "/quickstep/nand";
  const char* home = getenv("HOME");
  if (!home || home[0] != '/') {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || home[0] != '/') return HString();
  return HString(home) + "/.local/share/quickstep/nand";
}

// Creates the root and its missing parents (the user's own setting).
bool MakeRoot(const HString& root) {
  for (size_t i = 1; i <= root.size(); i++) {
    if (i < root.size() && root[i] != '/') continue;
    HString prefix = root.substr(0, i);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Opens (making as needed) the chain of folders below rootFd; -1 on failure.
template <size_t N>
int OpenChain(int rootFd, const char* const (&parts)[N]) {
  int fd = dup(rootFd);
  for (size_t i = 0; fd >= 0 && i < N; i++) {
    if (mkdirat(fd, parts[i], 0700) != 0 && errno != EEXIST) {
      close(fd);
      return -1;
    }
    int next = openat(fd, parts[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  return fd;
}

// A listing of the folder with its own position (a dup would share it).
DIR* List(int dirFd) {
  int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d && fd >= 0) close(fd);
  return d;
}

// Shadow copies are named ".qs-shadow-NN" by open-file slot: longer than any
// NAND name, so never one of the title's files.
constexpr const char kShadowPrefix[] = ".qs-shadow-";

bool IsShadow(const char* name) {
  return strncmp(name, kShadowPrefix, sizeof kShadowPrefix - 1) == 0 && strlen(name) > NAND_MAX_NAME;
}

// Removes the files (and links) left in a folder; only the shadow copies
// when shadowsOnly.
void EmptyFolder(int dirFd, bool shadowsOnly) {
  DIR* d = List(dirFd);
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    if (shadowsOnly && !IsShadow(e->d_name)) continue;
    struct stat st;
    if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) unlinkat(dirFd, e->d_name, 0);
  }
  closedir(d);
}

void CloseFolders(Nand& n) {
  for (int& fd : n.dirFd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// Opens the two folders once per root. Called with the mutex held.
s32 EnsureFolders(Nand& n) {
  if (n.dirFd[FOLDER_HOME] >= 0 && n.dirFd[FOLDER_TMP] >= 0) return NAND_RESULT_OK;
  if (n.root.empty()) n.root = DefaultRoot();
  if (n.root.empty() || !MakeRoot(n.root)) {
    OSReport("NAND: cannot create the NAND folder \"%s\"\n", n.root.c_str());
    return NAND_RESULT_FATAL;
  }
  int rootFd = open(n.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd >= 0) {
    n.dirFd[FOLDER_HOME] = OpenChain(rootFd, kHomeHost);
    n.dirFd[FOLDER_TMP] = OpenChain(rootFd, kTmpHost);
    close(rootFd);
  }
  if (n.dirFd[FOLDER_HOME] < 0 || n.dirFd[FOLDER_TMP] < 0) {
    OSReport("NAND: cannot open the folders under \"%s\" (a link or not a folder?)\n", n.root.c_str());
    CloseFolders(n);
    return NAND_RESULT_FATAL;
  }
  EmptyFolder(n.dirFd[FOLDER_TMP], false);
  EmptyFolder(n.dirFd[FOLDER_HOME], true);
  return NAND_RESULT_OK;
}

// ---- File work (mutex held) ------------------------------------------------------

u32 BlocksOf(u64 bytes) { return (u32)((bytes + NAND_BLOCK_SIZE - 1) / NAND_BLOCK_SIZE); }

struct Usage {
  u32 blocks = 0, files = 0;
};

// Blocks and files taken by the title (both folders).
Usage TitleUsage(Nand& n) {
  Usage u;
  for (int dirFd : n.dirFd) {
    DIR* d = dirFd >= 0 ? List(dirFd) : nullptr;
    if (!d) continue;
    while (const dirent* e = readdir(d)) {
      struct stat st;
      if (IsShadow(e->d_name)) continue;  // stands for a file counted under its own name
      if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        u.files++;
        u.blocks += BlocksOf((u64)st.st_size);
      }
    }
    closedir(d);
  }
  // A file open for writing takes what its shadow holds.
  for (const OpenFile& f : n.files) {
    struct stat now, was;
    if (!f.used || !(f.mode & NAND_ACCESS_WRITE) || fstat(f.fd, &now) != 0) continue;
    if (fstatat(n.dirFd[f.folder], f.name, &was, AT_SYMLINK_NOFOLLOW) != 0) continue;
    u.blocks = u.blocks + BlocksOf((u64)now.st_size) - BlocksOf((u64)was.st_size);
  }
  return u;
}

// NAND result of an entry's lstat: OK for a regular file.
s32 StatEntry(int dirFd, const char* name, struct stat* st) {
  if (fstatat(dirFd, name, st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? NAND_RESULT_NOEXISTS : NAND_RESULT_UNKNOWN;
  return S_ISREG(st->st_mode) ? NAND_RESULT_OK : NAND_RESULT_ACCESS;
}

OpenFile* FileOf(Nand& n, const NANDFileInfo* info) {
  if (info->slot < 1 || info->slot > (s32)NAND_HOST_MAX_OPEN_FILES) return nullptr;
  OpenFile* f = &n.files[info->slot - 1];
  return f->used && f->serial == info->serial ? f : nullptr;
}

void ShadowName(const Nand& n, const OpenFile* f, char out[24]) {
  snprintf(out, 24, "%s%02u", kShadowPrefix, (unsigned)(f - n.files));
}

s32 ErrnoResult(int err) { return err == ENOSPC || err == EDQUOT ? NAND_RESULT_MAXBLOCKS : NAND_RESULT_UNKNOWN; }

// write(2) with the injected disk budget: past it, a full disk. -1 with errno.
ssize_t HostWrite(Nand& n, int fd, const void* buf, size_t len) {
  if (n.diskFree != kDiskUnlimited) {
    if (n.diskFree == 0) {
      errno = ENOSPC;
      return -1;
    }
    if (len > n.diskFree) len = (size_t)n.diskFree;
  }
  ssize_t r = ::write(fd, buf, len);
  if (r > 0 && n.diskFree != kDiskUnlimited) n.diskFree -= (u64)r;
  return r;
}

// Fills the fresh shadow dst with the contents of src.
s32 CopyInto(Nand& n, int src, int dst) {
  alignas(32) u8 chunk[16384];
  for (;;) {
    ssize_t got = read(src, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return NAND_RESULT_UNKNOWN;
    if (got == 0) return lseek(dst, 0, SEEK_SET) == 0 ? NAND_RESULT_OK : NAND_RESULT_UNKNOWN;
    for (ssize_t done = 0; done < got;) {
      ssize_t w = HostWrite(n, dst, chunk + done, (size_t)(got - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return ErrnoResult(errno);
      done += w;
    }
  }
}

// Closes without keeping what was written: the file keeps its contents.
void DiscardFile(Nand& n, OpenFile* f) {
  close(f->fd);
  if (f->mode & NAND_ACCESS_WRITE) {
    char shadow[24];
    ShadowName(n, f, shadow);
    unlinkat(n.dirFd[f->folder], shadow, 0);
  }
  *f = OpenFile{};
}

// Closes, giving a writable file its new contents all at once: the shadow is
// flushed, renamed over the file and the folder flushed. On failure the file
// keeps its previous contents. The slot is free either way.
s32 CloseFile(Nand& n, OpenFile* f) {
  if (!(f->mode & NAND_ACCESS_WRITE)) {
    close(f->fd);
    *f = OpenFile{};
    return NAND_RESULT_OK;
  }
  int dirFd = n.dirFd[f->folder];
  if (f->failed != NAND_RESULT_OK || fsync(f->fd) != 0) {
    s32 r = f->failed != NAND_RESULT_OK ? f->failed : ErrnoResult(errno);
    DiscardFile(n, f);
    return r;
  }
  // A file deleted or moved away while open is not brought back.
  struct stat st;
  if (fstatat(dirFd, f->name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    DiscardFile(n, f);
    return NAND_RESULT_NOEXISTS;
  }
  char shadow[24];
  ShadowName(n, f, shadow);
  close(f->fd);
  f->fd = -1;
  s32 r = NAND_RESULT_OK;
  if (renameat(dirFd, shadow, dirFd, f->name) != 0) {
    r = NAND_RESULT_UNKNOWN;
    unlinkat(dirFd, shadow, 0);
  } else if (fsync(dirFd) != 0) {
    r = NAND_RESULT_UNKNOWN;  // the file is whole, old or new, but the rename may not last
  }
  *f = OpenFile{};
  return r;
}

s32 DoOpen(Nand& n, const Op& op) {
  OpenFile* slot = nullptr;
  for (OpenFile& f : n.files) {
    if (!f.used) {
      slot = &f;
      break;
    }
  }
  if (!slot) return NAND_RESULT_MAXFD;
  int dirFd = n.dirFd[op.folder];
  int fd = openat(dirFd, op.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return NAND_RESULT_NOEXISTS;
    return errno == ELOOP || errno == EISDIR || errno == ENXIO || errno == EACCES ? NAND_RESULT_ACCESS
                                                                                  : NAND_RESULT_UNKNOWN;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return NAND_RESULT_ACCESS;
  }
  if (op.mode & NAND_ACCESS_WRITE) {
    // Writes go to a shadow that starts as a copy of the file.
    char shadow[24];
    ShadowName(n, slot, shadow);
    unlinkat(dirFd, shadow, 0);
    int copy = openat(dirFd, shadow, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    s32 r = copy < 0 ? ErrnoResult(errno) : CopyInto(n, fd, copy);
    close(fd);
    if (r != NAND_RESULT_OK) {
      if (copy >= 0) close(copy);
      unlinkat(dirFd, shadow, 0);
      return r;
    }
    fd = copy;
  }
  *slot = OpenFile{true, fd, op.mode, n.nextSerial++, op.folder, {}, NAND_RESULT_OK};
  memcpy(slot->name, op.name, sizeof slot->name);
  op.info->slot = (s32)(slot - n.files) + 1;
  op.info->serial = slot->serial;
  op.info->mode = op.mode;
  return NAND_RESULT_OK;
}

s32 DoSeek(Nand& n, const Op& op) {
  OpenFile* f = FileOf(n, op.info);
  if (!f) return NAND_RESULT_INVALID;
  struct stat st;
  off_t cur = lseek(f->fd, 0, SEEK_CUR);
  if (cur < 0 || fstat(f->fd, &st) != 0) return NAND_RESULT_UNKNOWN;
  s64 base = op.whence == NAND_SEEK_SET ? 0 : op.whence == NAND_SEEK_CUR ? (s64)cur : (s64)st.st_size;
  s64 pos = base + op.offset;
  if (pos < 0 || pos > (s64)st.st_size) return NAND_RESULT_INVALID;
  if (lseek(f->fd, (off_t)pos, SEEK_SET) < 0) return NAND_RESULT_UNKNOWN;
  return (s32)pos;
}

s32 Transfer(Nand& n, OpenFile* f, const Op& op) {
  bool write = op.kind == NAND_OP_WRITE;
  if (!(f->mode & (write ? NAND_ACCESS_WRITE : NAND_ACCESS_READ))) return NAND_RESULT_ACCESS;
  u32 want = op.length;
  if (TakeFault(&n.shortFault[op.kind]))
    want -= want < n.shortFault[op.kind].value ? want : n.shortFault[op.kind].value;
  if (write) {
    struct stat st;
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || fstat(f->fd, &st) != 0) return NAND_RESULT_UNKNOWN;
    u64 end = (u64)pos + want;
    if (end > (u64)st.st_size) {
      u32 extra = BlocksOf(end) - BlocksOf((u64)st.st_size);
      if (TitleUsage(n).blocks + extra > n.limits.titleBlocks) return NAND_RESULT_MAXBLOCKS;
    }
    if (end > 0x7FFFFFFF) return NAND_RESULT_MAXBLOCKS;
  }
  u32 done = 0;
  while (done < want) {
    ssize_t r = write ? HostWrite(n, f->fd, op.buf + done, want - done) : ::read(f->fd, op.buf + done, want - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && write && done > 0 && f->failed == NAND_RESULT_OK) f->failed = ErrnoResult(errno);
    if (r < 0) return ErrnoResult(errno);
    if (r == 0) break;
    done += (u32)r;
  }
  return (s32)done;
}

// A write cut off after moving some of its bytes marks its file failed (a
// write refused before moving any leaves the file as it was).
s32 DoTransfer(Nand& n, const Op& op) {
  OpenFile* f = FileOf(n, op.info);
  if (!f) return NAND_RESULT_INVALID;
  s32 r = Transfer(n, f, op);
  if (op.kind == NAND_OP_WRITE && r > 0 && r != (s32)op.length && f->failed == NAND_RESULT_OK)
    f->failed = NAND_RESULT_UNKNOWN;
  return r;
}

s32 DoCheck(Nand& n, const Op& op) {
  Usage u = TitleUsage(n);
  u32 bits = 0;
  if ((u64)u.blocks + op.fsBlock > n.limits.titleBlocks) bits |= NAND_CHECK_TITLE_BLOCKS;
  if ((u64)u.files + op.inode > n.limits.titleFiles) bits |= NAND_CHECK_TITLE_FILES;
  if (op.fsBlock > n.limits.systemBlocks) bits |= NAND_CHECK_SYSTEM_BLOCKS;
  if (op.inode > n.limits.systemFiles) bits |= NAND_CHECK_SYSTEM_FILES;
  *op.answer = bits;
  return NAND_RESULT_OK;
}

s32 DoMove(Nand& n, const Op& op) {
  struct stat st;
  s32 r = StatEntry(n.dirFd[op.folder], op.name, &st);
  if (r != NAND_RESULT_OK) return r;
  int from = n.dirFd[op.folder], to = n.dirFd[op.destFolder];
  if (renameat2(from, op.name, to, op.name, RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return NAND_RESULT_EXISTS;
    if (errno != EINVAL) return NAND_RESULT_UNKNOWN;
    // A file system without RENAME_NOREPLACE: refuse a taken name, then rename.
    if (fstatat(to, op.name, &st, AT_SYMLINK_NOFOLLOW) == 0) return NAND_RESULT_EXISTS;
    if (renameat(from, op.name, to, op.name) != 0) return NAND_RESULT_UNKNOWN;
  }
  // The file arrives before the move is reported.
  return fsync(to) == 0 ? NAND_RESULT_OK : NAND_RESULT_UNKNOWN;
}

s32 Perform(Nand& n, const Op& op) {
  if (TakeFault(&n.resultFault[op.kind])) {
    // A failed close still frees the file, without its new contents.
    OpenFile* f = op.kind == NAND_OP_CLOSE ? FileOf(n, op.info) : nullptr;
    if (f) {
      DiscardFile(n, f);
      op.info->slot = 0;
    }
    return n.resultFault[op.kind].result;
  }
  if (op.kind == NAND_OP_CHECK && TakeFault(&n.checkFault)) {
    *op.answer = n.checkFault.value;
    return n.checkFault.result;
  }
  if (n.dirFd[FOLDER_HOME] < 0) return NAND_RESULT_FATAL;  // the root changed meanwhile
  int dirFd = n.dirFd[op.folder];
  struct stat st;
  switch (op.kind) {
    case NAND_OP_STATUS: {
      s32 r = StatEntry(dirFd, op.name, &st);
      if (r == NAND_RESULT_OK) *op.status = NANDStatus{0, 0, 0, NAND_PERM_OWNER_MASK};
      return r;
    }
    case NAND_OP_CHECK: return DoCheck(n, op);
    case NAND_OP_CREATE: {
      if (TitleUsage(n).files >= n.limits.titleFiles) return NAND_RESULT_MAXFILES;
      int fd = openat(dirFd, op.name, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) return errno == EEXIST ? NAND_RESULT_EXISTS : NAND_RESULT_UNKNOWN;
      close(fd);
      return NAND_RESULT_OK;
    }
    case NAND_OP_OPEN: return DoOpen(n, op);
    case NAND_OP_SEEK: return DoSeek(n, op);
    case NAND_OP_READ:
    case NAND_OP_WRITE: return DoTransfer(n, op);
    case NAND_OP_CLOSE: {
      OpenFile* f = FileOf(n, op.info);
      if (!f) return NAND_RESULT_INVALID;
      op.info->slot = 0;
      return CloseFile(n, f);
    }
    case NAND_OP_DELETE: {
      s32 r = StatEntry(dirFd, op.name, &st);
      if (r != NAND_RESULT_OK) return r;
      return unlinkat(dirFd, op.name, 0) == 0 ? NAND_RESULT_OK : NAND_RESULT_UNKNOWN;
    }
    case NAND_OP_MOVE: return DoMove(n, op);
    case NAND_OP_COUNT: break;
  }
  return NAND_RESULT_INVALID;
}

// ---- Queue ------------------------------------------------------------------------

bool OnMainThread(const Nand& n) { return n.initialised && std::this_thread::get_id() == n.mainThread; }

// Performs queued operations and runs their callbacks: the first limit of
// them, or (limit 0) until the queue is empty.
u32 Drain(Nand& n, std::unique_lock<std::mutex>& lock, size_t limit) {
  if (n.draining) return 0;  // a callback's own calls wait for the running drain
  n.draining = true;
  u32 ran = 0;
  for (size_t i = 0; !n.queue.empty() && (limit == 0 || i < limit); i++) {
    Op op = n.queue.front();
    n.queue.pop_front();
    s32 result = Perform(n, op);
    if (!op.cb) continue;
    lock.unlock();
    OSHostEnterInterrupt();
    op.cb(result, op.block);
    OSHostLeaveInterrupt();
    lock.lock();
    ran++;
  }
  n.draining = false;
  return ran;
}

// Common tail of every asynchronous start: folders, injected start faults,
// the queue bound; then queues op (and runs it at once in inline mode).
s32 Start(const Op& op) {
  Nand& n = N();
  std::unique_lock<std::mutex> lock(n.mu);
  if (!n.initialised) return NAND_RESULT_FATAL;
  s32 r = EnsureFolders(n);
  if (r != NAND_RESULT_OK) return r;
  if (TakeFault(&n.startFault[op.kind])) return n.startFault[op.kind].result;
  if (n.queue.size() >= kMaxQueued) return NAND_RESULT_BUSY;
  n.queue.push_back(op);
  if (n.inlineOps && OnMainThread(n)) Drain(n, lock, 0);
  return NAND_RESULT_OK;
}

Op NewOp(NANDHostOp kind, NANDCallback cb, NANDCommandBlock* block) {
  Op op{};
  op.kind = kind;
  op.cb = cb;
  op.block = block;
  return op;
}

s32 StartOnPath(NANDHostOp kind, const char* path, NANDCallback cb, NANDCommandBlock* block, Op* out) {
  *out = NewOp(kind, cb, block);
  return ParsePath(path, &out->folder, out->name);
}

s32 StartTransfer(NANDHostOp kind, NANDFileInfo* info, const void* buf, u32 length, NANDCallback cb,
                  NANDCommandBlock* block) {
  if (!info || (!buf && length > 0) || ((uintptr_t)buf & 31) != 0 || length > 0x7FFFFFFF) return NAND_RESULT_INVALID;
  Op op = NewOp(kind, cb, block);
  op.info = info;
  op.buf = (u8*)const_cast<void*>(buf);
  op.length = length;
  return Start(op);
}

void PutText(u8* dst, const u16* text) {
  memset(dst, 0, NAND_BANNER_TITLE_CHARS * 2);
  for (u32 i = 0; text && i < NAND_BANNER_TITLE_CHARS && text[i] != 0; i++) WriteBE16(dst + 2 * i, text[i]);
}

}  // namespace

// ---- The library ---------------------------------------------------------------------

s32 NANDInit() {
  Nand& n = N();
  std::lock_guard<std::mutex> lock(n.mu);
  if (!n.initialised) {
    n.initialised = true;
    n.mainThread = std::this_thread::get_id();
  }
  return NAND_RESULT_OK;
}

s32 NANDGetHomeDir(char* path) {
  if (!path) return NAND_RESULT_INVALID;
  snprintf(path, NAND_MAX_PATH, "%s", NAND_HOME_DIR);
  return NAND_RESULT_OK;
}

s32 NANDGetStatusAsync(const char* path, NANDStatus* status, NANDCallback cb, NANDCommandBlock* block) {
  Op op;
  s32 r = StartOnPath(NAND_OP_STATUS, path, cb, block, &op);
  if (r != NAND_RESULT_OK) return r;
  if (!status) return NAND_RESULT_INVALID;
  op.status = status;
  return Start(op);
}

s32 NANDCheckAsync(u32 fsBlock, u32 inode, u32* answer, NANDCallback cb, NANDCommandBlock* block) {
  if (!answer) return NAND_RESULT_INVALID;
  Op op = NewOp(NAND_OP_CHECK, cb, block);
  op.fsBlock = fsBlock;
  op.inode = inode;
  op.answer = answer;
  return Start(op);
}

s32 NANDCreateAsync(const char* path, u8 perm, u8 attr, NANDCallback cb, NANDCommandBlock* block) {
  (void)perm, (void)attr;
  Op op;
  s32 r = StartOnPath(NAND_OP_CREATE, path, cb, block, &op);
  return r != NAND_RESULT_OK ? r : Start(op);
}

s32 NANDOpenAsync(const char* path, NANDFileInfo* info, u8 mode, NANDCallback cb, NANDCommandBlock* block) {
  Op op;
  s32 r = StartOnPath(NAND_OP_OPEN, path, cb, block, &op);
  if (r != NAND_RESULT_OK) return r;
  if (!info || mode < NAND_ACCESS_READ || mode > NAND_ACCESS_RW) return NAND_RESULT_INVALID;
  op.info = info;
  op.mode = mode;
  return Start(op);
}

s32 NANDSeekAsync(NANDFileInfo* info, s32 offset, s32 whence, NANDCallback cb, NANDCommandBlock* block) {
  if (!info || whence < NAND_SEEK_SET || whence > NAND_SEEK_END) return NAND_RESULT_INVALID;
  Op op = NewOp(NAND_OP_SEEK, cb, block);
  op.info = info;
  op.offset = offset;
  op.whence = whence;
  return Start(op);
}

s32 NANDReadAsync(NANDFileInfo* info, void* buf, u32 length, NANDCallback cb, NANDCommandBlock* block) {
  return StartTransfer(NAND_OP_READ, info, buf, length, cb, block);
}

s32 NANDWriteAsync(NANDFileInfo* info, const void* buf, u32 length, NANDCallback cb, NANDCommandBlock* block) {
  return StartTransfer(NAND_OP_WRITE, info, buf, length, cb, block);
}

s32 NANDCloseAsync(NANDFileInfo* info, NANDCallback cb, NANDCommandBlock* block) {
  if (!info) return NAND_RESULT_INVALID;
  Op op = NewOp(NAND_OP_CLOSE, cb, block);
  op.info = info;
  return Start(op);
}

s32 NANDClose(NANDFileInfo* info) {
  if (!info) return NAND_RESULT_INVALID;
  Nand& n = N();
  std::lock_guard<std::mutex> lock(n.mu);
  OpenFile* f = FileOf(n, info);
  if (!f) return NAND_RESULT_INVALID;
  info->slot = 0;
  return CloseFile(n, f);
}

s32 NANDDeleteAsync(const char* path, NANDCallback cb, NANDCommandBlock* block) {
  Op op;
  s32 r = StartOnPath(NAND_OP_DELETE, path, cb, block, &op);
  return r != NAND_RESULT_OK ? r : Start(op);
}

s32 NANDMoveAsync(const char* path, const char* destDir, NANDCallback cb, NANDCommandBlock* block) {
  Op op;
  s32 r = StartOnPath(NAND_OP_MOVE, path, cb, block, &op);
  if (r == NAND_RESULT_OK) r = ParseFolder(destDir, &op.destFolder);
  return r != NAND_RESULT_OK ? r : Start(op);
}

void NANDInitBanner(NANDBanner* banner, u32 flags, const u16* title, const u16* comment) {
  if (!banner) return;
  memset(banner, 0, offsetof(NANDBanner, bannerTexture));
  WriteBE32(banner->signature, NAND_BANNER_SIGNATURE);
  WriteBE32(banner->flags, flags);
  PutText(banner->title, title);
  PutText(banner->comment, comment);
}

// ---- Host controls ----------------------------------------------------------------------

u32 NANDHostPoll() {
  Nand& n = N();
  std::unique_lock<std::mutex> lock(n.mu);
  if (!OnMainThread(n) || n.queue.empty()) return 0;
  return Drain(n, lock, n.queue.size());
}

void NANDHostSetInline(bool inlineOps) {
  Nand& n = N();
  std::lock_guard<std::mutex> lock(n.mu);
  n.inlineOps = inlineOps;
}

u32 NANDHostPending() {
  Nand& n = N();
  std::lock_guard<std::mutex> lock(n.mu);
  return (u32)n.queue.size();
}

bool NANDHostSetRoot(const char* path) {
  if (!path || path[0] != '/') {
    OSReport("NAND: the NAND folder must be an absolute path\n");
    return false;
  }
  Nand& n = N();
  std::lock_guard<std::mutex> lock(n.mu);
  for (OpenFile& f : n.files) {
    if (f.used) CloseFile(n, &f);
  }
  CloseFolders(n);
  n.queue.clear();
  n.root = path;
  return true;
}

const char* NANDHostGetRoot() {
  Nand& n = N();
  std::lock_guard<std::mutex> lock(n.mu);
  if (n.root.empty()) n.root = DefaultRoot();
  return n.root.c_str();
}

void NANDHostSetLimits(const NANDHostLimits& limits) {
  Nand& n = N();
  std::lock_guard<std::mutex> lock(n.mu);
  n.limits = limits;
}

NANDHostLimits NANDHostGetLimits() {
  Nand& n = N();
  std::lock_guard<std::mutex> lock(n.mu);
  return n.limits;
}

void NANDHostInjectStart(NANDHostOp op, s32 result, u32 times, u32 after) {
  if (op >= NAND_OP_COUNT) return;
  Nand& n = N();
  std::lock_guard<std::mutex> lock(n.mu);
  n.startFault[op] = Fault{result, 0, times, after};
}

void NANDHostInjectResult(NANDHostOp op, s32 result, u32 times, u32 after) {
  if (op >= NAND_OP_COUNT) return;
  Nand& n = N();
  std::lock_guard<std::mutex> lock(n.mu);
  n.resultFault[op] = Fault{result, 0, times, after};
}

void NANDHostInjectDiskFull(u64 bytesLeft) {
  Nand& n = N();
  std::lock_guard<std::mutex> lock(n.mu);
  n.diskFree = bytesLeft;
}

void NANDHostInjectShortTransfer(NANDHostOp op, u32 shortBy, u32 times) {
  if (op != NAND_OP_READ && op != NAND_OP_WRITE) return;
  Nand& n = N();
  std::lock_guard<std::mutex> lock(n.mu);
  n.shortFault[op] = Fault{0, shortBy, times, 0};
}

void NANDHostInjectCheck(s32 result, u32 answer, u32 times) {
  Nand& n = N();
  std::lock_guard<std::mutex> lock(n.mu);
  n.checkFault = Fault{result, answer, times, 0};
}

void NANDHostClearFaults() {
  Nand& n = N();
  std::lock_guard<std::mutex> lock(n.mu);
  for (u8 i = 0; i < NAND_OP_COUNT; i++) n.startFault[i] = n.resultFault[i] = n.shortFault[i] = Fault{};
  n.checkFault = Fault{};
  n.diskFree = kDiskUnlimited;
}
