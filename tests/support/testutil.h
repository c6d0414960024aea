// Helpers shared by the tests.
#pragma once

#include <string>
#include <vector>

#include "host/types.h"

// Folder of the source tree and of the build (from the ctest environment).
std::string Test_SourceDir();
std::string Test_BinaryDir();
// A new empty folder under the build's test scratch area.
std::string Test_TempDir(const char* name);
// Writes the file, making its folders; false when it cannot be written.
bool Test_WriteFile(const std::string& path, const std::vector<u8>& bytes);
// The whole file, or nothing when it cannot be read.
std::vector<u8> Test_ReadFile(const std::string& path);
// Compares the EFB with the PNG at path (each channel within tol, alpha
// ignored): a test failure naming the first differing pixel. With
// QS_UPDATE_REFERENCES set, writes the reference instead.
void Test_ExpectEFBMatchesPNG(const std::string& path, int tol);
