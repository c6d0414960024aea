// DVD host layer: the check of a disc image folder before the game starts
// (see dvd.h). Names are matched without regard to case, as the drive does.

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

// SYSTEM.CNF: the game reads whatever bytes it holds (it finds its keys
// where they stand and keeps its defaults for what it lacks), so only a file
// that cannot be read, or an empty one (which the file layer refuses as
// damage), is refused.
bool DiscCheckSystemCnf(const std::string& path, const std::string& shown, std::string* error) {
  // Never blocks: what stands at path is read only when it is a regular file.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  char byte;
  const ssize_t got = fd >= 0 ? read(fd, &byte, 1) : -1;
  if (fd >= 0) close(fd);
  if (got < 0) {
    *error = "cannot read " + shown;
    return false;
  }
  if (got == 0) {
    *error = shown + " is empty (no SYSTEM.CNF text)";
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
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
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
