// Bitmap font pages and sets (see fontset.h).

#include "gfx/fontset.h"

#include <cstdint>
#include <cstring>

#include "core/brixhash.h"
#include "core/brixheap.h"
#include "core/crc32.h"
#include "gfx/mffontdesc.h"
#include "gfx/texobj.h"
#include "host/os.h"

// Turns a table of glyph rectangles into ready-made widths and triangle coordinates, indexed by
// character code. Fontset_New2 builds a page through FontPage_New2, and the character calls go
// from set to page to glyph index to the stored values. The glyph table must hold FONT_MAX_GLYPHS
// entries, since each is read. Page and set only point to the texture and glyph table and never
// free them, so both must outlive the page.
FontPage* FontPage_New2(u32 nameCrc, TexRom* texture, u32 textureName, const MyBitmapST* glyphs) {
  if (!texture || !glyphs) {
    OSReport("FontPage_New2 - Error, no texture or glyph table\n");
    return nullptr;
  }
  FontPage* page = static_cast<FontPage*>(_Mem_AllocAlign(sizeof(FontPage), 4));
  if (!page) return nullptr;
  memset(page, 0, sizeof *page);
  page->widths = static_cast<f32*>(_Mem_Alloc(FONT_MAX_GLYPHS * sizeof(f32)));
  page->index = page->widths ? HashTab_New(FONT_MAX_GLYPHS) : nullptr;
  // Covers a failure of either allocation, as index is null in both cases.
  if (!page->index) {
    if (page->widths) Mem_Free(page->widths);
    Mem_Free(page);
    return nullptr;
  }
  HashTab_DuplicatesDisable(page->index);
  // Set before the loop, so that FontPage_Delete also frees the widths if an insert fails.
  page->flags = FONTPAGE_OWNS_WIDTHS;
  page->nameCrc = nameCrc;
  page->textureName = textureName;
  page->texture = texture;
  page->gridW = 1;
  page->quads = &page->quadData[0][0];
  page->glyphs = glyphs;
  f32 w = (f32)TexRom_Width(texture), h = (f32)TexRom_Height(texture);
  // The rectangles are fractions of the texture: a glyph from 0.0 to 0.25 in a texture 128 high
  // gives 32 pixels. Any fraction of a pixel is cut off.
  page->gridH = (int)(h * (glyphs[0].bottom - glyphs[0].top));
  for (u32 i = 0; i < FONT_MAX_GLYPHS; i++) {
    const MyBitmapST& g = glyphs[i];
    page->widths[i] = w * (g.right - g.left);
    // Two triangles sharing the diagonal from bottom left to top right, each corner as an (s, t)
    // pair.
    const f32 st[12] = {g.left, g.top,    g.left,  g.bottom, g.right, g.top,
                        g.left, g.bottom, g.right, g.bottom, g.right, g.top};
    memcpy(page->quadData[i], st, sizeof st);
    // Index values are glyph indices; index 0 reads as "missing", which is
    // what a missing code gives anyway.
    if (!HashTab_Insert(page->index, g.code, reinterpret_cast<void*>((uintptr_t)i))) {
      // One failed insert drops the whole page, so a page never exists with only part of its
      // codes.
      FontPage_Delete(page);
      return nullptr;
    }
  }
  return page;
}

void FontPage_Delete(FontPage* page) {
  if (!page) return;
  if (page->flags & FONTPAGE_OWNS_WIDTHS) Mem_Free(page->widths);
  HashTab_Delete(page->index);
  Mem_Free(page);
}

u32 FontPage_GlyphIndex(const FontPage* page, u32 code) {
  // The table stores the index itself in the pointer value, so nothing is dereferenced; a null
  // result simply reads as index 0.
  return (u32) reinterpret_cast<uintptr_t>(HashTab_Find(page->index, code));
}

// Points into the page, so the coordinates are valid only until FontPage_Delete.
const f32* FontPage_CharST(FontPage* page, u32 code) { return page->quadData[FontPage_GlyphIndex(page, code)]; }
f32 FontPage_SpaceX(FontPage* page, u32 code) { return page->widths[FontPage_GlyphIndex(page, code)]; }
int FontPage_GridW(FontPage* page) { return page->gridW; }
int FontPage_GridH(FontPage* page) { return page->gridH; }

Fontset* Fontset_New2(const char* name, TexRom* texture, int textureName, const MyBitmapST* glyphs) {
  Fontset* set = static_cast<Fontset*>(_Mem_Alloc(sizeof(Fontset)));
  if (!set) return nullptr;
  set->nameCrc = Keystone::Crc32(name).Value();
  set->scale = 1.05f;
  set->page = FontPage_New2(0, texture, (u32)textureName, glyphs);
  return set;
}

void Fontset_Delete(Fontset* set) {
  if (!set) return;
  FontPage_Delete(set->page);
  Mem_Free(set);
}

FontPage* Fontset_GetPage(Fontset* set) { return set ? set->page : nullptr; }

// Callers should fill out beforehand or check the page, as it stays untouched when there is none.
// The quad handed out belongs to the page.
void Fontset_GetChar(Fontset* set, int code, CharInfo* out) {
  FontPage* page = Fontset_GetPage(set);
  if (!page) return;
  out->textureName = page->textureName;
  out->gridW = 1.0f;
  out->width = FontPage_SpaceX(page, (u32)code) * out->gridW;
  out->quad = FontPage_CharST(page, (u32)code);
}

f32 Fontset_CharW(Fontset* set, int code) {
  FontPage* page = Fontset_GetPage(set);
  return page ? FontPage_SpaceX(page, (u32)code) * (f32)page->gridW : 0.0f;
}
