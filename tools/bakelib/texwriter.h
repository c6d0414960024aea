// TexRom records written big-endian, as the disc holds them: the 128-byte
// header, level 0 (and further levels) in the GX texel layout the caller
// supplies, and the palettes at the palette distance after level 0.
// Header-only; any thread.
#pragma once

#include <cstring>
#include <vector>

#include "core/byteorder.h"
#include "host/types.h"

struct TexRomDesc {
  u32 formatWord = 0;  // class << 28 | bits per texel << 20 | component << 16 | layout
  u16 flags = 0;
  u16 width = 0, height = 0;
  u32 paletteDistance = 0;
  u32 glName = 0;
  u32 frameIds[9] = {};  // non-zero at [0] marks the texture animated
  f32 frameTimes[9] = {};
  f32 baseTime = 0.0f;
};

// The record: header, then the level bytes, then paletteDistance zero bytes
// and the palettes (each 256 big-endian u16 entries).
inline std::vector<u8> TexWriter_Build(const TexRomDesc& d, const std::vector<u8>& levels,
                                       const std::vector<std::vector<u16>>& palettes = {}) {
  std::vector<u8> out(128, 0);
  WriteBE32(&out[0], d.formatWord);
  WriteBE16(&out[4], d.flags);
  WriteBE16(&out[6], d.width);
  WriteBE16(&out[8], d.height);
  WriteBE32(&out[12], d.paletteDistance);
  WriteBE32(&out[44], d.glName);
  for (int k = 0; k < 9; k++) {
    WriteBEF32(&out[52 + 8 * k], d.frameTimes[k]);
    WriteBE32(&out[56 + 8 * k], d.frameIds[k]);
  }
  WriteBEF32(&out[124], d.baseTime);
  out.insert(out.end(), levels.begin(), levels.end());
  if (!palettes.empty()) out.resize(out.size() + d.paletteDistance, 0);
  for (const std::vector<u16>& pal : palettes) {
    size_t at = out.size();
    out.resize(at + 512, 0);
    for (size_t i = 0; i < pal.size() && i < 256; i++) WriteBE16(&out[at + 2 * i], pal[i]);
  }
  return out;
}

// Offset of texel (x, y) in GX's tiled layout for blocks of bw x bh texels of
// bytesPerTexel bytes (32-byte tiles): I8 and C8 8 x 4 x 1, IA8 and RGB565
// 4 x 4 x 2.
inline u32 TexWriter_TiledOffset(u32 width, u32 x, u32 y, u32 bw, u32 bh, u32 bytesPerTexel) {
  u32 tilesPerRow = (width + bw - 1) / bw;
  return ((y / bh) * tilesPerRow + x / bw) * 32 + ((y % bh) * bw + x % bw) * bytesPerTexel;
}
