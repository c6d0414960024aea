// DVD host layer: the check of a disc image folder before the game starts
// (see dvd.h). Names are matched without regard to case, as the drive does.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/dvd.h"
#include "host/dvd_local.h"

namespace {

constexpr size_t kDiscMaxSystemCnfBytes = 4096;

// The host path of name inside folder, matched without regard to case, or
// empty; *empty tells whether the folder holds nothing at all.
std::string DiscFindCaseless(const std::string& folder, const char* name, bool* empty = nullptr) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return std::string();
  std::string hit;
  bool any = false;
  while (struct dirent* e = readdir(dir)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    any = true;
    if (hit.empty() && !strcasecmp(e->d_name, name)) hit = folder + "/" + e->d_name;
  }
  closedir(dir);
  if (empty) *empty = !any;
  return hit;
}

bool DiscIsFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string DiscTrim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  size_t b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string DiscUpper(std::string s) {
  for (char& c : s) c = (char)toupper((unsigned char)c);
  return s;
}

// "cdrom0:\XXXX_DDD.DD;1": the boot file name that holds the product code.
bool DiscIsBootValue(const std::string& v) {
  const std::string u = DiscUpper(v);
  static const char kKey[] = "CDROM0:\\";
  const size_t k = sizeof kKey - 1;
  if (u.compare(0, k, kKey) != 0) return false;
  std::string name = u.substr(k);
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, ";1") == 0) name.resize(name.size() - 2);
  if (name.size() != 11 || name[4] != '_' || name[8] != '.') return false;
  for (int i = 0; i < 4; i++)
    if (!isalpha((unsigned char)name[i])) return false;
  for (int i : {5, 6, 7, 9, 10})
    if (!isdigit((unsigned char)name[i])) return false;
  return true;
}

// SYSTEM.CNF: "KEY = VALUE" lines of printable text, with the boot file
// (BOOT2) and the video mode (VMODE, NTSC or PAL) each given once.
bool DiscCheckSystemCnf(const std::string& path, const std::string& shown, std::string* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    *error = "cannot read " + shown;
    return false;
  }
  std::string text(kDiscMaxSystemCnfBytes + 1, '\0');
  text.resize(fread(&text[0], 1, text.size(), f));
  fclose(f);
  if (text.size() > kDiscMaxSystemCnfBytes) {
    *error = shown + ": larger than " + std::to_string(kDiscMaxSystemCnfBytes) + " bytes; not a SYSTEM.CNF";
    return false;
  }
  if (text.empty()) {
    *error = shown + " is empty (it needs BOOT2 and VMODE lines)";
    return false;
  }
  int lineNo = 0;
  bool boot = false, vmode = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    lineNo++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto bad = [&](const std::string& why) {
      *error = shown + ":" + std::to_string(lineNo) + ": " + why;
      return false;
    };
    for (char c : line) {
      if ((unsigned char)c < 0x20 && c != '\t') return bad("not text");
      if ((unsigned char)c >= 0x7F) return bad("not text");
    }
    if (DiscTrim(line).empty()) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return bad("not a 'KEY = VALUE' line");
    std::string key = DiscUpper(DiscTrim(line.substr(0, eq))), value = DiscTrim(line.substr(eq + 1));
    if (key == "BOOT2") {
      if (boot) return bad("a second BOOT2 line");
      if (!DiscIsBootValue(value)) return bad("BOOT2 is not a boot file such as cdrom0:\\SLUS_123.45;1");
      boot = true;
    } else if (key == "VMODE") {
      if (vmode) return bad("a second VMODE line");
      std::string mode = DiscUpper(value);
      if (mode != "NTSC" && mode != "PAL") return bad("VMODE is neither NTSC nor PAL");
      vmode = true;
    } else if (key.empty()) {
      return bad("a value without a key");
    }
  }
  if (!boot || !vmode) {
    *error = shown + ": no " + (boot ? "VMODE" : "BOOT2") + " line";
    return false;
  }
  return true;
}

}  // namespace

bool DVDHostCheckSystemCnf(const char* path, std::string* error) { return DiscCheckSystemCnf(path, path, error); }

bool DVDHostCheckDiscFolder(const char* folder, std::string* error) {
  std::string root = folder ? folder : "";
  struct stat st;
  if (root.empty() || stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "cannot read the disc folder " + root + " (no such folder)";
    return false;
  }
  if (access(root.c_str(), R_OK | X_OK) != 0) {
    *error = "cannot read the disc folder " + root + " (no permission)";
    return false;
  }
  bool empty = false;
  std::string cnf = DiscFindCaseless(root, "system.cnf", &empty);
  if (empty) {
    *error = "the disc folder " + root + " is empty (a disc image folder holds SYSTEM.CNF and global/)";
    return false;
  }
  if (DiscIsFile(DiscFindCaseless(root, "manifest"))) {
    *error = root +
             " holds the disc's sources (it has a manifest), not a disc image: build it (cmake --build "
             "build) and play build/disc";
    return false;
  }
  if (!DiscIsFile(cnf)) {
    *error = root + " has no SYSTEM.CNF: not a disc image folder";
    return false;
  }
  if (!DiscCheckSystemCnf(cnf, cnf, error)) return false;
  std::string global = DiscFindCaseless(root, "global");
  if (global.empty() || !DiscIsFile(DiscFindCaseless(global, "global.wii"))) {
    *error = root + " has no global/global.wii, the game's global data set";
    return false;
  }
  // A table that is itself damaged cannot say which reads are good.
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DiscTable table;
  std::string why;
  const int read = fd >= 0 ? Disc_ReadTable(fd, &table, &why) : -1;
  if (fd >= 0) close(fd);
  if (read < 0) {
    *error = root + ": " + (fd < 0 ? std::string("cannot be opened") : why) +
             "; the disc cannot be read (a disc folder edited by hand is re-tabled with 'bake table FOLDER')";
    return false;
  }
  return true;
}
