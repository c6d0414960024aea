// Helpers shared by the tests.
#pragma once

#include <string>
#include <vector>

#include "host/types.h"

// Folder of the source tree and of the build: QS_SOURCE_DIR and QS_BINARY_DIR
// when set, else the folders the build was configured with.
std::string Test_SourceDir();
std::string Test_BinaryDir();
// A new empty folder under the build's test scratch area.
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
// The whole file, or nothing when it cannot be read.
std::vector<u8> Test_ReadFile(const std::string& path);
