// The baker's record of what it made (see made.h).

#include "tools/bake/made.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include "host/dvd.h"
#include "tools/bake/bake.h"
#include "tools/bake/manifest.h"

namespace disc {

namespace {

// Keeps the baker's list of its own outputs and looks at what the output folder really holds.
// ReadMadeRecord parses the rows WriteMadeRecord prints, so a change of format must reach both.
// BytesHash, over bytes about to be written, and FileHash, over a file on disk, must agree for
// equal content, since the bake compares one with the other. FolderEntries and FirstEntry list
// what is on disk whether or not the record knows it.
constexpr char kHeader[] = "bake record 1";

// Accepts exactly what "%016" PRIx64 prints, so strtoull can meet no sign, prefix or overflow.
bool Hex16(const std::string& word, u64* value) {
  if (word.size() != 16 || word.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
  *value = strtoull(word.c_str(), nullptr, 16);
  return true;
}

}  // namespace

// Folds only ASCII letters, whatever the locale: the result is the record's key and must not vary
// between runs.
std::string LowerPath(const std::string& path) {
  std::string lower = path;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return lower;
}

bool ReadMadeRecord(const std::string& out, MadeRecord* record, bool* found, std::string* err) {
  record->clear();
  const std::string path = out + "/" + DVD_HOST_BAKED_NAME;
  struct stat st;
  *found = lstat(path.c_str(), &st) == 0;
  // No record is a success with an empty map; callers tell it apart by *found.
  if (!*found) return true;
  bake::Bytes bytes;
  if (!S_ISREG(st.st_mode) || !ReadFile(path, &bytes, err)) {
    *err = Where(path, 0, "the baker's record of the files it made here is not a regular file, or cannot be read");
    return false;
  }
  const std::string text(bytes.begin(), bytes.end()), header = std::string(kHeader) + "\n";
  int line = 1;
  // Named at its damaged row: the baker cannot tell its files from others'.
  auto damaged = [&](const char* how = "") {
    *err = Where(path, line,
                 "the baker's record of the files it made here is damaged%s, so it cannot tell the files it made "
                 "here from others; give the disc an empty folder, or remove this one and bake again",
                 how);
    return false;
  };
  // The header alone is a valid, empty record. After a refusal *record may hold the rows read so
  // far.
  if (text.compare(0, header.size(), header) != 0) return damaged();
  for (size_t at = header.size(); at < text.size();) {
    const size_t end = text.find('\n', at);
    line++;
    if (end == std::string::npos) return damaged(" (this row is cut short)");
    const std::string row = text.substr(at, end - at);
    at = end + 1;
    // Only the first two spaces split the row, so a path may hold spaces: "- - a b.tpl" has a = 1,
    // b = 3 and the path "a b.tpl".
    const size_t a = row.find(' '), b = a == std::string::npos ? a : row.find(' ', a + 1);
    if (b == std::string::npos) return damaged();
    Made m;
    m.path = row.substr(b + 1);
    const std::string hash = row.substr(0, a), stamp = row.substr(a + 1, b - a - 1);
    m.known = hash != "-";
    // Both words are hex or both are "-"; a row with only one of them known is refused.
    const bool words = m.known ? Hex16(hash, &m.hash) && Hex16(stamp, &m.stamp) : stamp == "-";
    // The insert fails on a second path with the same key, such as "A.tpl" after "a.tpl".
    if (!words || !IsPlainPath(m.path) || !record->insert({LowerPath(m.path), m}).second) return damaged();
  }
  return true;
}

bool WriteMadeRecord(const std::string& out, const MadeRecord& record, std::string* err) {
  std::string text = std::string(kHeader) + "\n";
  char words[40];
  for (const auto& [key, m] : record) {
    if (m.known)
      snprintf(words, sizeof words, "%016" PRIx64 " %016" PRIx64 " ", m.hash, m.stamp);
    else
      snprintf(words, sizeof words, "- - ");
    text += words + m.path + "\n";
  }
  // Under the record's own temporary name: one the drive does not mount.
  const std::string temp = out + "/" + DVD_HOST_BAKED_TEMP_NAME, path = out + "/" + DVD_HOST_BAKED_NAME;
  // A leftover from a stopped bake would make the "x" open below fail.
  unlink(temp.c_str());
  FILE* f = fopen(temp.c_str(), "wbx");
  bool ok = f && fwrite(text.data(), 1, text.size(), f) == text.size();
  // Buffered bytes may reach the disk only at fclose, so its failure counts as a failed write.
  if (f && fclose(f) != 0) ok = false;
  // The old record stays whole until the rename replaces it.
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  *err = Where(path, 0, "the baker's record of the files it made here cannot be written");
  return false;
}

u64 BytesHash(const void* bytes, size_t size) { return XXH3_64bits(bytes, size); }

bool FileHash(const std::string& path, u64* hash) {
  // O_NONBLOCK keeps a FIFO from hanging the open; the type is then checked on the opened
  // descriptor itself.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0) return false;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  XXH3_state_t* state = XXH3_createState();
  bool ok = state && XXH3_64bits_reset(state) == XXH_OK;
  // Static to keep 64 KiB off the stack, so two calls may not run at once.
  static u8 buf[1 << 16];
  for (ssize_t n; ok && (n = read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n > 0) XXH3_64bits_update(state, buf, (size_t)n);
  }
  if (ok) *hash = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  close(fd);
  return ok;
}

std::vector<std::string> FolderEntries(const std::string& out) {
  std::vector<std::string> entries;
  std::error_code e;
  for (auto it = std::filesystem::recursive_directory_iterator(out, e); !e && it != decltype(it)(); it.increment(e))
    if (!it->is_directory(e) || it->is_symlink(e)) entries.push_back(it->path().lexically_relative(out).string());
  std::sort(entries.begin(), entries.end());
  return entries;
}

namespace {

// Goes depth first, so its order can differ from FolderEntries': with "a/x" and "a.b" it returns
// "a/x", while the sorted list starts with "a.b".
std::string FirstEntryUnder(const std::string& out, const std::string& rel, const std::set<std::string>& skip) {
  std::vector<std::filesystem::path> names;
  std::error_code e;
  for (auto it = std::filesystem::directory_iterator(rel.empty() ? out : out + "/" + rel, e);
       !e && it != decltype(it)(); it.increment(e))
    names.push_back(it->path());
  std::sort(names.begin(), names.end());
  for (const std::filesystem::path& p : names) {
    const std::string name = (rel.empty() ? "" : rel + "/") + p.filename().string();
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(p, e))) {
      if (!skip.count(name)) return name;
      continue;
    }
    // A folder with nothing to report gives "", and the search moves on to the next name.
    const std::string inner = FirstEntryUnder(out, name, skip);
    if (!inner.empty()) return inner;
  }
  return "";
}

}  // namespace

std::string FirstEntry(const std::string& out, const std::set<std::string>& skip) {
  return FirstEntryUnder(out, "", skip);
}

}  // namespace disc
