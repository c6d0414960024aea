// Where the disc tests find the build's baked sample disc and the baker:
// beside the test program's bin/ folder; and a baked desc file read the way
// the game's file handler reads it.
#pragma once

#include <climits>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "components/descmgr.h"
#include "core/byteorder.h"
#include "host/dvd.h"
#include "tests/support/testutil.h"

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

// The start of a shell command that runs the build's program name (the
// game, "quickstep", or the baker, "bake") with a home of the test's own.
inline std::string BakedDisc_Program(const char* name, const std::string& home = "") {
  return Test_Program(BakedDisc_BinDir() + "/" + name, home);
}

// Writes the table of a disc copy edited by hand (what the baker's "table"
// command runs, in this process); the error when that fails, else "".
inline std::string BakedDisc_Retable(const std::string& disc) {
  std::string err;
  return DVDHostWriteDiscTable(disc.c_str(), &err) ? std::string() : "bake: " + err;
}

// A copy of the baked sample disc in a fresh temporary folder named after
// name, with each of replaced's files (path under the disc -> bytes) written
// over its own, tabled again. Empty when the copy fails.
inline std::string BakedDisc_Copy(const char* name,
                                  const std::vector<std::pair<std::string, std::vector<u8>>>& replaced = {}) {
  const std::string copy = Test_TempDir(name);
  std::error_code e;
  std::filesystem::copy(BakedDisc(), copy,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                        e);
  if (e) return "";
  for (const auto& [path, bytes] : replaced)
    if (!Test_WriteFile(copy + "/" + path, bytes)) return "";
  return replaced.empty() || BakedDisc_Retable(copy).empty() ? copy : "";
}

// Reads the baked desc file (path under the baked disc) into the running
// desc manager as the game's handler does: the binary form as it stands, the
// text form with group. Descs of types the test has not registered are left
// out of either form (the binary reader would refuse the whole file). False
// when the file is missing or refused.
inline bool BakedDisc_AddDescs(const std::string& path, int group) {
  const std::vector<u8> file = Test_ReadFile(BakedDisc() + "/" + path);
  if (file.size() < 4) return false;
  const char* bytes = reinterpret_cast<const char*>(file.data());
  if (ReadBE32(file.data()) != DescMgr::FILE_MAGIC) {
    DescMgr::AddXML(bytes, (int)file.size(), group);
    return true;
  }
  std::vector<char> known(bytes, bytes + 4);
  for (size_t at = 4; at + 24 <= file.size();) {
    const size_t end = at + 24 + ReadBE32(&file[at + 20]);
    if (end > file.size()) return false;
    if (DescMgr::FindType(ReadBE32(&file[at + 4]))) known.insert(known.end(), bytes + at, bytes + end);
    at = end;
  }
  return DescMgr::LoadFile(known.data(), (int)known.size());
}
