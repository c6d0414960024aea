// DVD host layer: the folder walk and the disc's table (see host/dvd.h).
//
// The table ("disc.table" at the disc's root, big-endian):
//   "QSDT", version (u32, 1), block size (u32), file count (u32)
//   per file, in the order of its lower-cased path:
//     name length (u16), name (the path, '/' separated), size (u32),
//     one XXH3-64 checksum (u64) per block, the last block short
//   the XXH3-64 of everything before it (u64)

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include "host/byteorder.h"
#include "host/dvd.h"
#include "host/dvd_local.h"
#include "host/os.h"

namespace {

// Walks a disc folder into a sorted file list, and writes, reads back and checks the table that
// records each listed file's size and block checksums. The writer takes its files from the folder
// walk or from a given list of paths, hashes them block by block and moves the finished table into
// place. The reader parses the same layout and hands over a table only when every check has
// passed. Both keep the same limits on file count, name length, total layout and table size, so a
// change to one side needs the same change in the other.
constexpr u32 kTableMagic = 0x51534454;  // "QSDT"
constexpr u32 kTableVersion = 1;
constexpr int kMaxDepth = 32;                 // deepest folder nesting mounted
constexpr u32 kMaxTableFiles = 1u << 20;      // files a table may list
constexpr size_t kMaxNameBytes = 1024;        // bytes of one listed path
constexpr u64 kMaxTableBytes = 256ull << 20;  // the table file itself
constexpr u32 kMinBlock = 4096, kMaxBlock = 1u << 20;

// Takes ownership of dirFd and closes it on every way out; once fdopendir succeeds, closedir does
// this. The disc's root is depth 0, so folders nested up to 32 deep are walked and the 33rd is
// reported and skipped.
void ScanInto(int dirFd, const DiscString& prefix, int depth, DiscVector<DiscFile>* out) {
  if (depth > kMaxDepth) {
    OSReport("DVD: folder nesting too deep at %s, not mounted\n", prefix.c_str());
    close(dirFd);
    return;
  }
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return;
  }
  DiscVector<DiscString> names;
  while (struct dirent* e = readdir(dir)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    // An empty prefix means the disc's root, so a file with one of these names inside a subfolder
    // is still listed.
    if (prefix.empty() && (!strcmp(e->d_name, DVD_HOST_TABLE_NAME) || !strcmp(e->d_name, kDiscTableTempName) ||
                           !strcmp(e->d_name, DVD_HOST_BAKED_NAME) || !strcmp(e->d_name, DVD_HOST_BAKED_TEMP_NAME)))
      continue;
    names.push_back(DiscString(e->d_name));
  }
  // readdir gives names in no set order. Sorting them by bytes fixes which of two spellings comes
  // first: "A.txt" precedes "a.txt", because 'A' is 0x41 and 'a' is 0x61.
  std::sort(names.begin(), names.end());
  for (const DiscString& name : names) {
    struct stat st;
    // AT_SYMLINK_NOFOLLOW describes the link itself rather than its target; without it the link
    // test below could not match.
    if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    DiscString path = prefix.empty() ? name : prefix + "/" + name;
    if (S_ISLNK(st.st_mode)) {
      OSReport("DVD: %s is a link, not mounted\n", path.c_str());
    } else if (S_ISDIR(st.st_mode)) {
      int fd = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ScanInto(fd, path, depth + 1, out);
    } else if (S_ISREG(st.st_mode)) {
      out->push_back(DiscFile{Disc_Lower(path), path, (u64)st.st_size});
    }
  }
  closedir(dir);
}

// Reads the whole of fd (at most limit bytes; false past it).
bool ReadAll(int fd, DiscVector<u8>* out, u64 limit) {
  struct stat st;
  // The size is checked before the buffer grows, so an oversized file costs no memory.
  if (fstat(fd, &st) != 0 || (u64)st.st_size > limit) return false;
  out->resize((size_t)st.st_size);
  return Disc_ReadAt(fd, out->data(), out->size(), 0) == out->size();
}

// write may take only part of the bytes, so the rest is offered again. A return of zero counts as
// failure, since retrying it could loop forever.
bool WriteAll(int fd, const u8* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= (size_t)n;
  }
  return true;
}

// A listed path: relative, '/' separated, no empty, "." or ".." part.
bool IsDiscPath(const char* p, size_t n) {
  size_t start = 0;
  // i runs up to n itself so that the last part is checked as if a '/' followed it, without
  // reading p[n]. In "a//b" the second '/' is met with start 2 and i 2, a part of length 0, so the
  // path is refused; an empty path and a leading '/' fail the same way.
  for (size_t i = 0; i <= n; i++) {
    if (i < n && p[i] == 0) return false;
    if (i < n && p[i] != '/') continue;
    const size_t len = i - start;
    if (len == 0 || (len == 1 && p[start] == '.') || (len == 2 && p[start] == '.' && p[start + 1] == '.')) return false;
    start = i + 1;
  }
  return true;
}

}  // namespace

// Folds only A to Z and leaves other bytes alone, so keys and their order do not depend on the
// host's locale.
DiscString Disc_Lower(const DiscString& s) {
  DiscString r = s;
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  }
  return r;
}

// The walk's own order is not key order: it gives "a/x" before "a.b", but '.' sorts ahead of '/',
// so the whole list is sorted again by key. That sort must be stable, or the first spelling met
// would not be the one kept.
DiscVector<DiscFile> Disc_ScanFolder(int dirFd) {
  DiscVector<DiscFile> files;
  ScanInto(dirFd, DiscString(), 0, &files);
  // Keys are unique on the console's case-blind disc: keep the first spelling.
  std::stable_sort(files.begin(), files.end(), [](const DiscFile& a, const DiscFile& b) { return a.key < b.key; });
  DiscVector<DiscFile> unique;
  for (DiscFile& f : files) {
    // Equal keys are neighbours after the sort, so comparing with the last kept file is enough.
    if (!unique.empty() && unique.back().key == f.key) {
      OSReport("DVD: %s differs from %s only by case, not mounted\n", f.path.c_str(), unique.back().path.c_str());
      continue;
    }
    unique.push_back(std::move(f));
  }
  return unique;
}

// For "global/global.wii" the first turn opens the folder "global" and the second opens
// "global.wii" inside it. A missing folder on the way ends the loop with -1 and leaves *notFile
// false. ".." is not filtered here, so path must come from the scan or have passed IsDiscPath.
int Disc_OpenFile(int rootFd, const DiscString& path, bool* notFile) {
  if (notFile) *notFile = false;
  // Works on a duplicate because each turn closes the folder it came from; the caller's rootFd
  // stays open.
  int dirFd = dup(rootFd);
  size_t start = 0;
  while (dirFd >= 0) {
    size_t slash = path.find('/', start);
    DiscString part = path.substr(start, slash == DiscString::npos ? DiscString::npos : slash - start);
    if (slash == DiscString::npos) {
      // Non-blocking: a FIFO or a device in a file's place opens at once
      // and is refused here, rather than waiting for a writer.
      int fd = openat(dirFd, part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      // errno is looked at before close, which may overwrite it.
      if (fd < 0 && notFile && (errno == ELOOP || errno == ENXIO)) *notFile = true;  // a link, a socket
      close(dirFd);
      struct stat st;
      if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        if (notFile) *notFile = true;
        close(fd);
        fd = -1;
      }
      return fd;
    }
    int next = openat(dirFd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    close(dirFd);
    dirFd = next;
    start = slash + 1;
  }
  return -1;
}

// Table writer and reader share this function; a different hash would make existing tables fail
// their checksum.
u64 Disc_BlockHash(const void* bytes, size_t size) { return XXH3_64bits(bytes, size); }

size_t Disc_ReadAt(int fd, void* dst, size_t size, u64 offset) {
  size_t got = 0;
  while (got < size) {
    // pread takes its own offset and leaves the descriptor's position alone.
    ssize_t n = pread(fd, static_cast<u8*>(dst) + got, size - got, (off_t)(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  return got;
}

// *table is assigned only after the last check, so a missing or damaged table leaves the caller's
// copy as it was.
int Disc_ReadTable(int rootFd, DiscTable* table, std::string* error) {
  int fd = openat(rootFd, DVD_HOST_TABLE_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing name means a disc without a table. A link in its place fails with another
    // error and counts as damage.
    if (errno == ENOENT) return 0;
    *error = std::string("cannot read ") + DVD_HOST_TABLE_NAME;
    return -1;
  }
  auto bad = [&](const char* why) {
    *error = std::string(DVD_HOST_TABLE_NAME) + " is damaged (" + why + ")";
    return -1;
  };
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return bad("not a regular file");
  }
  DiscVector<u8> bytes;
  const bool read = ReadAll(fd, &bytes, kMaxTableBytes);
  close(fd);
  if (!read) return bad("unreadable, or larger than any table");
  const size_t n = bytes.size();
  // 24 bytes are the 16-byte header and the 8-byte checksum, a table of no files. This also keeps
  // n - 8 below from wrapping.
  if (n < 24) return bad("cut short");
  const u8* p = bytes.data();
  if (ReadBE32(p) != kTableMagic) return bad("not a disc table");
  if (ReadBE32(p + 4) != kTableVersion) return bad("a version this drive does not read");
  if (ReadBE64(p + n - 8) != Disc_BlockHash(p, n - 8)) return bad("its checksum differs");
  DiscTable t;
  t.sum = ReadBE64(p + n - 8);
  t.blockSize = ReadBE32(p + 8);
  const u32 count = ReadBE32(p + 12);
  // A power of two shares no bit with the number below it: 0x8000 & 0x7FFF is 0, while 0x6000 &
  // 0x5FFF leaves 0x4000 and is refused.
  if (t.blockSize < kMinBlock || t.blockSize > kMaxBlock || (t.blockSize & (t.blockSize - 1)))
    return bad("a block size out of range");
  if (count > kMaxTableFiles) return bad("too many files");
  // Entries must stop ahead of the trailing checksum, so the range checks use end and not n.
  const size_t end = n - 8;
  size_t at = 16;
  u64 layout = kDiscFirstFileOffset;
  for (u32 i = 0; i < count; i++) {
    if (!RangeInside(end, at, 2)) return bad("cut short");
    const size_t len = ReadBE16(p + at);
    at += 2;
    if (len == 0 || len > kMaxNameBytes || !RangeInside(end, at, len + 4)) return bad("a bad file name");
    DiscTableEntry e;
    e.path.assign(reinterpret_cast<const char*>(p + at), len);
    if (!IsDiscPath(e.path.data(), len)) return bad("a bad file name");
    at += len;
    e.size = ReadBE32(p + at);
    at += 4;
    // Repeats the drive's layout: a file of 0x8001 bytes at 0x100000 puts the next at 0x110000.
    // Testing after each file also keeps the sum far from overflowing.
    layout = Disc_NextOffset(layout, e.size);
    if (!Disc_LayoutFits(layout)) return bad("its files add up to more than a disc holds");
    // Rounds up in 64 bits, as a size near 4 GB would wrap a u32. With 0x8000 blocks, 0x10001
    // bytes give 3 checksums and an empty file gives none. The range check comes before the
    // resize, so a false size cannot ask for more than the table holds.
    const u64 blocks = ((u64)e.size + t.blockSize - 1) / t.blockSize;
    if (!RangeInside(end, at, blocks * 8)) return bad("cut short");
    e.blocks.resize((size_t)blocks);
    for (u64& h : e.blocks) {
      h = ReadBE64(p + at);
      at += 8;
    }
    // Strictly less refuses duplicates as well as disorder: "A.TXT" after "a.txt" has an equal
    // key.
    if (!t.files.empty() && !(Disc_Lower(t.files.back().path) < Disc_Lower(e.path))) return bad("files out of order");
    t.files.push_back(std::move(e));
  }
  if (at != end) return bad("bytes after its last file");
  *table = std::move(t);
  return 1;
}

// Collects and sorts the files, builds the whole table in memory, and only then touches the disc
// folder, so a file that cannot be read leaves the old table in place.
bool DVDHostWriteDiscTable(const char* folder, std::string* error, const std::vector<std::string>* only) {
  const std::string root = folder ? folder : "";
  int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (rootFd < 0) {
    *error = "cannot open the disc folder " + root;
    return false;
  }
  DiscVector<DiscFile> files;
  if (!only) {
    // The scan closes the descriptor it is given, and rootFd is still needed to open the files.
    files = Disc_ScanFolder(dup(rootFd));
  } else {
    for (const std::string& p : *only) {
      const DiscString path(p.c_str());
      // Opened here only to prove it is a regular file and to learn its size; the contents are
      // read in the loop below.
      const int fd = IsDiscPath(path.data(), path.size()) ? Disc_OpenFile(rootFd, path) : -1;
      struct stat st;
      const bool file = fd >= 0 && fstat(fd, &st) == 0;
      if (fd >= 0) close(fd);
      if (!file) {
        *error = "cannot read " + root + "/" + p;
        close(rootFd);
        return false;
      }
      files.push_back(DiscFile{Disc_Lower(path), path, (u64)st.st_size});
    }
    std::sort(files.begin(), files.end(), [](const DiscFile& a, const DiscFile& b) { return a.key < b.key; });
    // A path given twice also has equal keys and is refused here.
    for (size_t i = 1; i < files.size(); i++) {
      if (files[i].key != files[i - 1].key) continue;
      *error = root + "/" + files[i].path.c_str() + " and " + files[i - 1].path.c_str() +
               " differ only in case: to the disc they are one name";
      close(rootFd);
      return false;
    }
  }
  DiscVector<u8> out(16), block(DVD_HOST_TABLE_BLOCK);
  WriteBE32(&out[0], kTableMagic);
  WriteBE32(&out[4], kTableVersion);
  WriteBE32(&out[8], DVD_HOST_TABLE_BLOCK);
  WriteBE32(&out[12], (u32)files.size());
  auto fail = [&](const std::string& why) {
    *error = why;
    close(rootFd);
    return false;
  };
  if (files.size() > kMaxTableFiles) return fail(root + ": more files than a disc table lists");
  u64 layout = kDiscFirstFileOffset;
  for (const DiscFile& f : files) {
    if (f.size > kDiscMaxFileBytes) return fail(root + "/" + f.path.c_str() + ": larger than a disc file may be");
    layout = Disc_NextOffset(layout, f.size);
    if (!Disc_LayoutFits(layout)) return fail(root + ": its files add up to more than a disc holds");
    if (f.path.size() > kMaxNameBytes) return fail(root + "/" + f.path.c_str() + ": a path too long for the table");
    int fd = Disc_OpenFile(rootFd, f.path);
    if (fd < 0) return fail("cannot read " + root + "/" + f.path.c_str());
    // Kept as an index, not a pointer, because growing out may move its bytes.
    const size_t at = out.size();
    out.resize(at + 2 + f.path.size() + 4);
    WriteBE16(&out[at], (u16)f.path.size());
    memcpy(&out[at + 2], f.path.data(), f.path.size());
    WriteBE32(&out[at + 2 + f.path.size()], (u32)f.size);
    for (u64 off = 0; off < f.size; off += DVD_HOST_TABLE_BLOCK) {
      // The last block is hashed at its true length: 0x8001 bytes give one block of 0x8000 and one
      // of 1.
      const size_t want = (size_t)std::min<u64>(DVD_HOST_TABLE_BLOCK, f.size - off);
      // f.size was taken earlier, so a file that has since shrunk comes up short here.
      if (Disc_ReadAt(fd, block.data(), want, off) != want) {
        close(fd);
        return fail("cannot read " + root + "/" + f.path.c_str() + " (it changed while it was read)");
      }
      u8 hash[8];
      WriteBE64(hash, Disc_BlockHash(block.data(), want));
      out.insert(out.end(), hash, hash + 8);
    }
    close(fd);
  }
  u8 sum[8];
  WriteBE64(sum, Disc_BlockHash(out.data(), out.size()));
  out.insert(out.end(), sum, sum + 8);
  // Checked once the checksum is appended, because the reader's limit applies to the whole file.
  if (out.size() > kMaxTableBytes) return fail(root + ": more files than a disc table lists (the table is too large)");
  // Written beside the table and moved into place, so that a table is
  // either the old one or the new one whole.
  const std::string tmp = kDiscTableTempName;
  // O_TRUNC clears what an interrupted run left under this name, and O_NOFOLLOW keeps the write
  // from landing on a link's target.
  int fd = openat(rootFd, tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) return fail("cannot write " + root + "/" + tmp);
  const bool written = WriteAll(fd, out.data(), out.size());
  // close stands first so that it runs even after a failed write; it can itself report a write
  // error that came late.
  if (close(fd) != 0 || !written) {
    unlinkat(rootFd, tmp.c_str(), 0);
    return fail("cannot write " + root + "/" + tmp);
  }
  if (renameat(rootFd, tmp.c_str(), rootFd, DVD_HOST_TABLE_NAME) != 0) {
    unlinkat(rootFd, tmp.c_str(), 0);
    return fail("cannot write " + root + "/" + DVD_HOST_TABLE_NAME);
  }
  close(rootFd);
  return true;
}

// Clears *paths first, so every failure leaves it empty.
bool DVDHostListDiscTable(const char* folder, std::vector<std::string>* paths) {
  paths->clear();
  int rootFd = open(folder ? folder : "", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (rootFd < 0) return false;
  DiscTable table;
  std::string why;
  const int read = Disc_ReadTable(rootFd, &table, &why);
  close(rootFd);
  if (read <= 0) return false;
  for (const DiscTableEntry& e : table.files) paths->push_back(e.path.c_str());
  return true;
}
