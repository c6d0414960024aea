// Where the disc tests find the build's baked sample disc and the baker:
// beside the test program's bin/ folder.
#pragma once

#include <climits>
#include <string>
#include <unistd.h>

inline std::string BakedDisc_BinDir() {
  char exe[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path(exe, n > 0 ? (size_t)n : 0);
  return path.substr(0, path.rfind('/'));
}

inline std::string BakedDisc() {
  std::string bin = BakedDisc_BinDir();
  return bin.substr(0, bin.rfind('/')) + "/disc";
}
