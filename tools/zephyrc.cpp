// zephyrc: compiles a Zephyr script source file into the compiled image that
// the game loads in its place (the same compiler the game runs at load time).
//
//   zephyrc <source.ds> <image out>
//
// Exit status 0 on success; 1 when the source does not compile or a file
// cannot be read or written (with a message on stderr).
#include <cstdio>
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
  Mem_HostInit();
  OSInit();
  FILE* in = fopen(argv[1], "rb");
  if (!in) {
    fprintf(stderr, "zephyrc: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<char> text;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) text.insert(text.end(), chunk, chunk + n);
  fclose(in);

  if (!DScriptMgr::Create(3072, 1280, 4096)) {
    fprintf(stderr, "zephyrc: cannot create the script manager\n");
    return 1;
  }
  const char* tag = "zephyrc";
  const char* data = text.empty() ? "" : text.data();
  if (!DScriptMgr::LoadScript(data, (int)text.size(), tag)) {
    fprintf(stderr, "zephyrc: %s does not compile\n", argv[1]);
    DScriptMgr::Destroy();
    return 1;
  }
  std::vector<u8> image = ZephyrImage_Write(Keystone::Crc32(tag).Value());
  DScriptMgr::Destroy();

  FILE* out = fopen(argv[2], "wb");
  bool written = out && fwrite(image.data(), 1, image.size(), out) == image.size();
  if (out && fclose(out) != 0) written = false;
  if (!written) {
    fprintf(stderr, "zephyrc: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
