// Files, messages and the hash alias table of the disc builder.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/crc32.h"
#include "core/textfault.h"
#include "tools/bake/bake.h"

namespace disc {

std::string Where(const std::string& file, int line, const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  std::string out = file;
  if (line > 0) out += ":" + std::to_string(line);
  return out + ": " + text;
}

// Returns bare names, not paths. A folder that can't be opened gives an empty list, the same as
// one without subfolders. Sorted because readdir promises no order.
std::vector<std::string> SubFolders(const std::string& dir) {
  std::vector<std::string> subs;
  DIR* d = opendir(dir.c_str());
  if (!d) return subs;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as one.
    if (stat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) subs.push_back(e->d_name);
  }
  closedir(d);
  std::sort(subs.begin(), subs.end());
  return subs;
}

bool ReadFile(const std::string& path, bake::Bytes* out, std::string* err) {
  out->clear();
  // Never blocks: a FIFO or a device in a source's place opens at once
  // and is refused, rather than waiting for a writer for good.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  // Checks the open descriptor, not the path, so the file tested is the file read.
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    *err = Where(path, 0, "is not a regular file (a FIFO, a device or a folder); the baker reads only files");
    return false;
  }
  FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (!f) {
    // After a successful fdopen the stream owns fd and fclose closes it; only a failed fdopen
    // leaves it to close here.
    if (fd >= 0) close(fd);
    *err = Where(path, 0, "cannot be read");
    return false;
  }
  u8 buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  // fread returns 0 at the end and on an error alike; ferror tells them apart and must be asked
  // before fclose.
  bool ok = !ferror(f);
  fclose(f);
  if (!ok) *err = Where(path, 0, "cannot be read");
  return ok;
}

// Fills a ".part" file beside the target and renames it over the target, so a failed write leaves
// the old file as it was.
bool WriteFileAtomic(const std::string& path, const bake::Bytes& bytes, std::string* err) {
  std::string temp = path + ".part";
  unlink(temp.c_str());  // whatever stands there (a FIFO would block the open)
  FILE* f = fopen(temp.c_str(), "wbx");
  bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only at fclose, so a full disk can first show here.
  if (f && fclose(f) != 0) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  *err = Where(path, 0, "cannot be written");
  return false;
}

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

}  // namespace

bool Aliases::Load(const std::string& path, std::string* err) {
  bake::Bytes text;
  if (!ReadFile(path, &text, err)) return false;
  // Taken as the game takes its text files (a byte-order mark, a tail).
  const u8* begin = text.data();
  const u8* end = begin + text.size();
  HostTextBody(&begin, &end);
  std::string all(begin, end);
  int line = 0;
  // A last row without a newline ends at all.size(), which puts at one past it and ends the loop.
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    std::string row = Trim(all.substr(at, end - at));
    at = end + 1;
    line++;
    if (row.empty() || row[0] == '#') continue;
    size_t eq = row.find('=');
    std::string name = eq == std::string::npos ? "" : Lower(Trim(row.substr(0, eq)));
    std::string value = eq == std::string::npos ? "" : Trim(row.substr(eq + 1));
    char* stop = nullptr;
    // A bare "0x" skips strtoul, so stop stays null and the row is refused; "0x12G" is refused
    // because stop rests on the 'G'.
    unsigned long hash = value.size() > 2 ? strtoul(value.c_str(), &stop, 16) : 0;
    if (name.empty() || value.compare(0, 2, "0x") != 0 || !stop || *stop || hash > 0xFFFFFFFFul) {
      *err = Where(path, line, "expected 'name = 0xHASH'");
      return false;
    }
    if (mByName.count(name)) {
      *err = Where(path, line, "'%s' has an alias already", name.c_str());
      return false;
    }
    mByName[name] = (u32)hash;
    // Keyed by the lower-case name's CRC, so Remap can find the alias when only the hash is known.
    mByCrc[Keystone::Crc32(name.c_str()).Value()] = (u32)hash;
  }
  return true;
}

u32 Aliases::Hash(const std::string& name) const {
  const std::string lower = Lower(name);
  auto it = mByName.find(lower);
  return it != mByName.end() ? it->second : Keystone::Crc32(lower.c_str()).Value();
}

bool Aliases::Has(const std::string& name) const { return mByName.count(Lower(name)) != 0; }

// With the row "Foo = 0x10", both Hash("FOO") and Remap(CRC of "foo") give 0x10; a CRC without an
// alias comes back unchanged.
u32 Aliases::Remap(u32 crc) const {
  auto it = mByCrc.find(crc);
  return it != mByCrc.end() ? it->second : crc;
}

}  // namespace disc
