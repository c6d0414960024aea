// libFuzzer target: the host's option files, the settings file (--settings)
// and a window run's controls file, over arbitrary bytes (odd first byte:
// controls). A file is taken or refused with a message that names it and
// a line of it; no access outside a buffer.

#include <cstdio>
#include <string>
#include <unistd.h>

#include "host/hostsettings.h"
#include "host/os.h"
#include "host/window.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size == 0) return 0;
  // The files are read by name: the input goes to one of this process's own.
  static const std::string path = "/tmp/qs_settings_fuzz_" + std::to_string(getpid());
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);
  std::string err;
  bool ok;
  if (data[0] & 1) {
    ok = PADHostLoadControls(path.c_str(), &err);
  } else {
    Host_Settings() = HostSettings();
    const char* argv[] = {"quickstep", "--settings", path.c_str()};
    ok = Host_ParseArgs(3, argv, &err);
  }
  remove(path.c_str());
  if (!ok && err.find(path) == std::string::npos) __builtin_trap();
  return 0;
}
