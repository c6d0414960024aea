// TexStr: one text drawn at a position, aligned, scaled and coloured:
// ordinary characters as quads textured with the text manager's cached
// TrueType glyphs (gfx/gltextmgr.h), control codes 1-4 and 16-29 as icons
// of the text manager's current bitmap font set. Measuring and drawing read
// the glyph cache at the manager's current pixel size; a character whose
// glyph is not cached is skipped. Main thread only, while drawing.
#pragma once

#include "host/types.h"

struct Fontset;
struct HashTab;

// flags: bits 0-3 horizontal, bits 4-7 vertical.
constexpr u32 TEXSTR_LEFT = 1, TEXSTR_RIGHT = 2;
constexpr u32 TEXSTR_TOP = 16, TEXSTR_BOTTOM = 32;

struct TexStr {
  u32 flags;
  f32 x, y, z;
  f32 scaleX, scaleY;
  u32 colour;  // R bits 0-7, G 8-15, B 16-23, A 24-31
  const char* text;
  f32 width, height;  // TexStr_CalcSize
};

// Null when out of memory; the set is not stored.
TexStr* TexStr_New(Fontset* set, const char* text, float x, float y, float z);
void TexStr_Delete(TexStr* ts);
void TexStr_CalcSize(TexStr* ts, int lineHeight, int, const HashTab& glyphCache);
void TexStr_Render(TexStr* ts, HashTab* glyphCache, int);
void TexStr_RenderSJIS(TexStr* ts, float, int, HashTab* glyphCache);
