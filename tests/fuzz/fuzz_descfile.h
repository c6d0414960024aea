// Shared by the fuzz targets over whole descriptor files (descfile_fuzz and
// descfile_objects_fuzz, one kept seed folder): the input's first byte picks
// the frame step (low bits) and the form (bit 2: binary, else text); the
// rest is the file, read from an exact-size copy in the input's own load
// group and fixed up twice (the second run must find nothing left to do
// wrong). Main thread.
#pragma once

#include <cstdlib>
#include <cstring>

#include "components/descmgr.h"
#include "host/types.h"

namespace fuzzdesc {

constexpr int kGroup = 0x5151;

// Puts every record of a binary file in the input's own group (so the flush
// frees them all), walking the records as far as they fit.
inline void OwnGroup(char* file, u32 size) {
  constexpr u32 kHeader = 24;  // name, type, group, 8 bytes set at load, size
  for (u32 pos = 4; size - pos >= kHeader;) {
    u8* h = reinterpret_cast<u8*>(file + pos);
    for (int b = 0; b < 4; b++) h[8 + b] = (u8)((u32)kGroup >> (24 - 8 * b));
    const u32 n = (u32)h[20] << 24 | (u32)h[21] << 16 | (u32)h[22] << 8 | h[23];
    if (n > size - pos - kHeader) break;
    pos += kHeader + n;
  }
}

// Reads and fixes up the input's file; its frame step (size > 0).
inline float Load(const unsigned char* data, size_t size) {
  static constexpr float kSteps[] = {1.0f / 60, 0.0f, 5.0f, 1e-6f};
  const int n = (int)(size - 1);
  char* copy = static_cast<char*>(malloc((size_t)n + 1));
  memcpy(copy, data + 1, (size_t)n);
  if (data[0] & 4) {
    if (n >= 4) OwnGroup(copy, (u32)n);
    DescMgr::LoadFile(copy, n);
  } else {
    DescMgr::AddXML(copy, n, kGroup);
  }
  free(copy);
  DescMgr::Fixup();
  DescMgr::Fixup();
  return kSteps[data[0] & 3];
}

// The ids of the loaded records of type, at most max (up to 8) of them.
inline int Ids(u32 type, u32* ids, int max) {
  void* found[8];
  const int n = DescMgr::FindAllByType((int)type, found, max < 8 ? max : 8);
  for (int i = 0; i < n; i++) ids[i] = DescMgr::HostNameOf(found[i]);
  return n;
}

}  // namespace fuzzdesc
