// The "font" desc (MFFontDesc): a bitmap font page's glyph rectangles and
// the texture they lie on. The text form lists "char" rows (id, st = left
// right top bottom in texture pixels, inclusive); the fix-up turns them into
// texture coordinates, multiples of 1/1024, once the texture is loaded.
// The binary form holds the record big-endian; MFFontDesc_FlipEndian turns
// it into host order. Main thread only.
#pragma once

#include "core/ptr32.h"
#include "gfx/fontset.h"
#include "host/types.h"

struct XML;
struct TexRom;

constexpr u32 MFFONTDESC_TYPE = 0xD09408D2;  // Keystone::Crc32("font")

struct MyBitmapST {
  u32 code;
  f32 left, top, right, bottom;  // texture coordinates after the fix-up; pixels before
};
static_assert(sizeof(MyBitmapST) == 20, "a glyph rectangle is 20 bytes");

struct MFFontDesc {
  char name[256];
  u32 textureCrc;         // Keystone::Crc32 of the texture attribute
  Ptr32<TexRom> texture;  // set by the fix-up
  u32 zero[2];
  MyBitmapST glyphs[FONT_MAX_GLYPHS];  // unused ones zero
};
static_assert(sizeof(MFFontDesc) == 6672, "the font desc record is 6,672 bytes");

// The desc's name CRC; rows past the 320th are skipped.
int MFFontDesc_ParseXML(XML* xml, void* record);
// Looks the texture up (DB_GetTex) and converts the rectangles. A missing
// texture is reported and leaves the record unconverted, texture null.
void MFFontDesc_Fixup(void* record);
// Disc order to host order: the texture CRC and every glyph field.
void MFFontDesc_FlipEndian(void* record);
// Registers the desc type "font" with DescMgr (no field table, no fix-up
// function); false when it refuses.
bool MFFontDesc_Register();
