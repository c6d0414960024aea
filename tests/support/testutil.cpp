// Helpers shared by the tests.

#include "tests/support/testutil.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern const char* const kTestConfiguredSourceDir;  // configured_dirs.cpp
extern const char* const kTestConfiguredBinaryDir;

// The environment overrides the folders the build was configured with, so a
// test program finds its data from any working folder.
std::string Test_SourceDir() {
  const char* d = getenv("QS_SOURCE_DIR");
  if (d && *d) return d;
  if (std::filesystem::is_directory(std::string(kTestConfiguredSourceDir) + "/tests/data"))
    return kTestConfiguredSourceDir;
  return ".";
}

// Scratch files go under the build folder (or the system's temporary folder
// when that is gone), never into the source tree.
std::string Test_BinaryDir() {
  const char* d = getenv("QS_BINARY_DIR");
  if (d && *d) return d;
  if (std::filesystem::is_directory(kTestConfiguredBinaryDir)) return kTestConfiguredBinaryDir;
  const char* tmp = getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/quickstep-tests";
}

// One area per process: ctest runs programs, and shards of one program, side
// by side, and fixtures shared between them use the same folder names.
std::string Test_ScratchDir() {
  return (std::filesystem::path(Test_BinaryDir()) / "test-scratch" / program_invocation_short_name /
          std::to_string(getpid()))
      .string();
}

std::string Test_TempDir(const char* name) {
  std::filesystem::path p = std::filesystem::path(Test_ScratchDir()) / name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

// Whole blocks at a time: the tests read many large files (discs, frames).
// A file that cannot be read gives what was read of it (nothing when missing).
std::vector<u8> Test_ReadFile(const std::string& path) {
  std::vector<u8> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  struct stat st;
  size_t hint = fstat(fileno(f), &st) == 0 && st.st_size > 0 ? (size_t)st.st_size : 0;
  bytes.resize(hint + 1);  // one byte over: the read that finds the end
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(bytes.size() * 2);
    size_t n = fread(bytes.data() + got, 1, bytes.size() - got, f);
    got += n;
    if (n == 0) break;
  }
  fclose(f);
  bytes.resize(got);
  return bytes;
}

Test_CommandRun Test_RunCommand(const std::string& command) {
  Test_CommandRun r{-1, ""};
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool Test_WriteFile(const std::string& path, const std::vector<u8>& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
  return (bool)out;
}

std::string Test_Quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A fresh home is named by the process and a count: ctest runs several
// processes of one test program side by side.
std::string Test_Home(const std::string& home) {
  std::string h = home;
  if (h.empty()) {
    static std::atomic<int> runs{0};
    h = (std::filesystem::path(Test_ScratchDir()) / ("home-" + std::to_string(++runs))).string();
    std::filesystem::remove_all(h);
    std::filesystem::create_directories(h);
  }
  return "env XDG_DATA_HOME=" + Test_Quote(h) + " XDG_CONFIG_HOME=" + Test_Quote(h + "/config") + " ";
}

std::string Test_Program(const std::string& exe, const std::string& home) {
  return Test_Home(home) + Test_Quote(exe);
}
