// libFuzzer target: the stream-file index check and lookups over arbitrary
// bytes (a header plus hash index, in a buffer of exactly their length), and
// the duplicated-data tables through the same checked hash view.

#include <cstdlib>
#include <cstring>

#include "core/streamindex.h"
#include "core/streammgr.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size > (1u << 20)) return 0;
  u8* image = static_cast<u8*>(malloc(size ? size : 1));
  memcpy(image, data, size);
  StreamHash index;
  u32 dataStart = 0;
  u32 fileLength = size >= 4 ? (u32)(data[0] << 12) + (u32)size : (u32)size;
  if (VarArrayCd::CheckIndex(image, (u32)size, fileLength, &index, &dataStart)) {
    if (dataStart > fileLength) __builtin_trap();
    for (u32 i = 0; i < index.count; i++) {
      StreamHash_Find(&index, StreamHash_Word(&index, i, 0));
      u64 end = (u64)dataStart + StreamHash_Word(&index, i, 2) + StreamHash_Word(&index, i, 1);
      if (end > fileLength) __builtin_trap();
    }
  }
  StreamHash h;
  if (StreamHash_Open(&h, image, (u32)size)) {
    for (u32 k = 0; k < 64; k++) StreamHash_Find(&h, k * 0x9E3779B9u);
  }
  free(image);
  return 0;
}
