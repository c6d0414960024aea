// Bitmap font sets: a Fontset holds one FontPage, a texture of hand-placed
// glyphs (the button icons that localised strings embed as control codes
// 1-4 and 16-29) with each glyph's width and its two triangles' texture
// coordinates precomputed at load. Glyph rectangles come from a "font" desc
// (gfx/mffontdesc.h) already fixed up against its texture. A code missing
// from a page draws glyph 0.
//
// Pages and sets come from the current heap. Main thread only.
#pragma once

#include "host/types.h"

struct HashTab;
struct TexRom;
struct MyBitmapST;

constexpr u32 FONT_MAX_GLYPHS = 320;
constexpr u32 FONTPAGE_OWNS_WIDTHS = 1;

struct FontPage {
  u32 flags;        // FONTPAGE_OWNS_WIDTHS
  u32 nameCrc;      // 0 from Fontset_New2
  u32 textureName;  // GL texture bound to draw the page
  TexRom* texture;
  f32* widths;     // FONT_MAX_GLYPHS widths in pixels
  int gridW;       // 1
  int gridH;       // pixels of glyph 0
  f32* quads;      // quadData
  HashTab* index;  // code -> glyph index
  const MyBitmapST* glyphs;
  f32 quadData[FONT_MAX_GLYPHS][12];  // (s, t) x 6: two triangles
};

struct Fontset {
  u32 nameCrc;
  f32 scale;  // 1.05
  FontPage* page;
};

struct CharInfo {
  u32 textureName;
  f32 gridW;
  f32 width;        // pixels
  const f32* quad;  // 12 floats
};

// Null when the texture is missing or memory is short (nothing kept).
FontPage* FontPage_New2(u32 nameCrc, TexRom* texture, u32 textureName, const MyBitmapST* glyphs);
// Frees the width table when owned, the index and the page. Accepts null.
void FontPage_Delete(FontPage* page);
// The glyph index of code (0 when the code is missing).
u32 FontPage_GlyphIndex(const FontPage* page, u32 code);
const f32* FontPage_CharST(FontPage* page, u32 code);
f32 FontPage_SpaceX(FontPage* page, u32 code);
int FontPage_GridW(FontPage* page);
int FontPage_GridH(FontPage* page);

// Null when the set cannot be allocated; a set whose page cannot be made
// keeps a null page.
Fontset* Fontset_New2(const char* name, TexRom* texture, int textureName, const MyBitmapST* glyphs);
// The page, then the set. Accepts null.
void Fontset_Delete(Fontset* set);
FontPage* Fontset_GetPage(Fontset* set);
// Nothing written for a set without a page.
void Fontset_GetChar(Fontset* set, int code, CharInfo* out);
// Width in pixels x grid width; 0 for a set without a page.
f32 Fontset_CharW(Fontset* set, int code);

// Control codes drawn as icons of the current font set.
inline bool Font_IsButtonCode(u8 c) { return (c >= 1 && c <= 4) || (c >= 16 && c <= 29); }
