// Helpers shared by the tests.
#pragma once

#include <string>
#include <vector>

#include "host/types.h"

// Folder of the source tree and of the build: QS_SOURCE_DIR and QS_BINARY_DIR
// when set, else the folders the build was configured with.
std::string Test_SourceDir();
std::string Test_BinaryDir();
// This process's own part of the build's test scratch area: two runs of one
// test program at once (ctest's shards, a run by hand) never share a folder.
std::string Test_ScratchDir();
// A new empty folder under Test_ScratchDir().
std::string Test_TempDir(const char* name);
// Writes the file, making its folders; false when it cannot be written.
bool Test_WriteFile(const std::string& path, const std::vector<u8>& bytes);
// A shell command's exit status (-1 when it did not exit normally or could
// not start) and what it wrote to stdout and stderr.
struct Test_CommandRun {
  int status;
  std::string output;
};
Test_CommandRun Test_RunCommand(const std::string& command);
// The one way a test starts a program (the game, the baker, ./run): the
// start of a shell command that runs exe with its data and settings folders
// (XDG_DATA_HOME, XDG_CONFIG_HOME) in home, or, when home is empty, in a new
// empty folder of this run's own. No two runs share a save unless the test
// says so, and none reaches the user's folders. Test_Home is the same
// without the program (for a program found on PATH or through a link).
std::string Test_Home(const std::string& home = "");
std::string Test_Program(const std::string& exe, const std::string& home = "");
// text quoted for the shell.
std::string Test_Quote(const std::string& text);
// The whole file, or nothing when it cannot be read.
std::vector<u8> Test_ReadFile(const std::string& path);
