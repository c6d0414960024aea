// zephyrc: compiles a Zephyr script source file into the compiled image that
// the game loads in its place (the same compiler the game runs at load time).
//
//   zephyrc <source.ds> <image out>
//
// Exit status 0 on success, 1 otherwise, with one line on stderr:
//   <source>:<line>: <message>   the first syntax error
//   <source>: <message>          a compiler limit (naming the function)
//   zephyrc: cannot read|write <file>: <reason>
// The engine's own reports are silenced so that line is all a build sees.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/brixheap.h"
#include "core/crc32.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "tools/bakelib/zephyrimage.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: zephyrc <source.ds> <image out>\n");
    return 1;
  }
  OSHostSetReportEnabled(false);
  Mem_HostInit();
  OSInit();
  const char* source = argv[1];
  const char* target = argv[2];
  FILE* in = fopen(source, "rb");
  if (!in) {
    fprintf(stderr, "zephyrc: cannot read %s: %s\n", source, strerror(errno));
    return 1;
  }
  std::vector<char> text;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) text.insert(text.end(), chunk, chunk + n);
  bool readOk = !ferror(in);
  fclose(in);
  if (!readOk) {
    fprintf(stderr, "zephyrc: cannot read %s\n", source);
    return 1;
  }

  if (!DScriptMgr::Create(3072, 1280, 4096)) {
    fprintf(stderr, "zephyrc: cannot create the script manager\n");
    return 1;
  }
  const char* tag = "zephyrc";
  const char* data = text.empty() ? "" : text.data();
  if (!DScriptMgr::LoadScript(data, (int)text.size(), tag)) {
    int line = 0;
    const char* why = DScriptMgr::GetLoadError(&line);
    if (line > 0)
      fprintf(stderr, "%s:%d: %s\n", source, line, why);
    else
      fprintf(stderr, "%s: %s\n", source, why[0] ? why : "does not compile");
    DScriptMgr::Destroy();
    return 1;
  }
  std::vector<u8> image = ZephyrImage_Write(Keystone::Crc32(tag).Value());
  DScriptMgr::Destroy();

  FILE* out = fopen(target, "wb");
  bool written = out && fwrite(image.data(), 1, image.size(), out) == image.size();
  int err = errno;
  if (out && fclose(out) != 0) written = false;
  if (!written) {
    fprintf(stderr, "zephyrc: cannot write %s: %s\n", target, strerror(err));
    if (out) remove(target);
    return 1;
  }
  return 0;
}
