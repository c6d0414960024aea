// libFuzzer target: SYSTEM.CNF parsing over arbitrary text, in a buffer of
// exactly the text's length.

#include <cstdlib>
#include <cstring>

#include "core/systemcnf.h"
#include "host/os.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  char* text = static_cast<char*>(malloc(size ? size : 1));
  memcpy(text, data, size);
  SystemCnf cnf;
  SystemCnf_Init(&cnf);
  OSHostSetReportEnabled(false);
  SystemCnf_Parse(&cnf, text, (u32)size);
  if (strnlen(cnf.productName, sizeof cnf.productName) == sizeof cnf.productName ||
      strnlen(cnf.videoMode, sizeof cnf.videoMode) == sizeof cnf.videoMode) {
    __builtin_trap();
  }
  free(text);
  return 0;
}
