// Path remapping (see core/filedev.h). The game uses no device prefixes and
// no base path, so a remapped path is the disc path in lower case with
// forward slashes.

#include "core/filedev.h"

#include <cstring>

#include "host/os.h"

bool FileDev_Remap(const char* in, char* out) {
  size_t n = in ? strnlen(in, FILEDEV_PATH_SIZE) : 0;
  if (n == FILEDEV_PATH_SIZE) {
    OSReport("FileDev_Remap - path too long: %.64s...\n", in);
    out[0] = 0;
    return false;
  }
  for (size_t i = 0; i < n; i++) {
    char c = in[i];
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    out[i] = c == '\\' ? '/' : c;
  }
  out[n] = 0;
  return true;
}
