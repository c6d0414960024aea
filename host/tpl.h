// TPL host layer: the console's texture file (a big-endian header, an image
// table, image and palette headers, texel data in the console's tiled
// formats) read in place.
//
// File layout (offsets from the file start, all fields big-endian):
//   header      12 bytes: u32 magic 0x0020AF30, u32 image count, u32 offset
//               of the image table
//   image table 8 bytes per image: u32 image header offset, u32 palette
//               header offset (0: none)
//   image       36 bytes: u16 height, u16 width, u32 format, u32 data offset,
//   header      u32 wrap S, u32 wrap T, u32 min filter, u32 mag filter,
//               f32 LOD bias, u8 edge LOD, u8 min LOD, u8 max LOD, u8 (0)
//   palette     12 bytes: u16 entry count, u8 (0), u8 (0), u32 palette
//   header      format, u32 data offset
// Texel data holds level 0 and, when max LOD is above 0, the levels down to
// max LOD, in the layout the GX layer samples; palette data is u16 entries.
//
// TPLBind checks the whole file once: every offset, size and count against
// the file's length, every format, wrap mode and filter against what GX
// takes. Nothing is converted or copied: texels and palettes stay big-endian
// in the caller's buffer, which must outlive the TPLPalette and every
// texture object made from it. Any thread may call these; they touch only
// their arguments.
#pragma once

#include "host/gx.h"
#include "host/types.h"

constexpr u32 TPL_MAGIC = 0x0020AF30;
constexpr u32 TPL_HEADER_SIZE = 12;
constexpr u32 TPL_TABLE_ENTRY_SIZE = 8;
constexpr u32 TPL_IMAGE_HEADER_SIZE = 36;
constexpr u32 TPL_PALETTE_HEADER_SIZE = 12;

// A bound file: the checked buffer and its image count.
struct TPLPalette {
  const u8* file = nullptr;
  u32 size = 0;
  u32 count = 0;
};

// One image, fields in host order; pointers into the file.
struct TPLImage {
  u16 width, height;
  u32 format;                // GXTexFmt, or GXCITexFmt with a palette
  const u8* data;            // level 0, then the further levels
  u32 dataSize;              // bytes of all levels
  u32 wrapS, wrapT;          // GXTexWrapMode
  u32 minFilter, magFilter;  // GXTexFilter
  f32 lodBias;
  u8 edgeLod, minLod, maxLod;
  const u8* palette;  // big-endian u16 entries; null for direct formats
  u16 paletteEntries;
  u32 paletteFormat;  // GXTlutFmt
};

// Checks the file of size bytes at data and binds pal to it. False with a
// message (and pal cleared) when any part is malformed or out of bounds.
BOOL TPLBind(TPLPalette* pal, const void* data, u32 size);
// Image id of a bound file into out. False when id is out of range or pal
// is not bound.
BOOL TPLGet(const TPLPalette* pal, u32 id, TPLImage* out);
// Sets up obj (and for colour-index images tlut, the palette GX loads under
// tlutName) from img: size, format, wrap modes, mipmap flag, filters and LOD.
// The caller loads them with GXLoadTlut(tlut, tlutName) and GXLoadTexObj.
// False when img is colour-indexed and tlut is null.
BOOL TPLInitTexObj(const TPLImage* img, GXTexObj* obj, GXTlutObj* tlut, u32 tlutName);
