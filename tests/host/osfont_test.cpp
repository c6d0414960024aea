// System font: a distinct glyph for every printable Latin-1 character, the
// header metrics and look-ups, and a text drawn through GX from the sheet.

#include "host/osfont.h"

#include <set>
#include <string>
#include <vector>

#include "tests/host/gx_fixture.h"

namespace {

// The sheet's texel at (x, y), read straight from the I4 tiles.
u32 SheetTexel(const OSFontHeader* f, u32 x, u32 y) {
  const u8* sheet = (const u8*)f + f->sheetImage;
  u32 tile = (y / 8) * (f->sheetWidth / 8) + x / 8, in = (y % 8) * 8 + x % 8;
  u8 b = sheet[tile * 32 + in / 2];
  return (in & 1) ? (b & 15u) : (b >> 4u);
}

// The texels of one cell, row by row.
std::string Cell(const OSFontHeader* f, s32 s, s32 t) {
  std::string cell;
  for (u32 y = 0; y < f->cellHeight; y++)
    for (u32 x = 0; x < f->cellWidth; x++) cell += (char)('0' + SheetTexel(f, s + x, t + y));
  return cell;
}

struct FontBuffer {
  FontBuffer() : buf(OS_FONT_SIZE_ANSI) {}
  OSFontHeader* header() { return (OSFontHeader*)buf.data; }
  AlignedBuf buf;
};

TEST(OSFont, EveryPrintableLatin1CharacterHasItsOwnGlyph) {
  ASSERT_EQ(OS_FONT_ENCODE_ANSI, OSGetFontEncode());
  FontBuffer fb;
  ASSERT_TRUE(OSInitFont(fb.header()));
  const OSFontHeader* f = fb.header();
  char box = 0x7F;
  void* image;
  s32 s, t, w;
  OSGetFontTexture(&box, &image, &s, &t, &w);
  std::string boxCell = Cell(f, s, t);

  std::set<std::string> seen;
  for (u32 c = 0x21; c <= 0xFF; c++) {
    if (c >= 0x7F && c <= 0xA0) continue;
    char ch = (char)c;
    ASSERT_EQ(&ch + 1, OSGetFontTexture(&ch, &image, &s, &t, &w));
    std::string cell = Cell(f, s, t);
    EXPECT_NE(std::string::npos, cell.find((char)('0' + 15))) << std::hex << c << " has no ink";
    EXPECT_NE(boxCell, cell) << std::hex << c;
    EXPECT_TRUE(seen.insert(cell).second) << std::hex << c << " repeats another glyph";
    EXPECT_GT(w, 2);
    EXPECT_LE(w, (s32)f->width);
    // Two blank columns follow the ink before the next character starts.
    for (u32 y = 0; y < f->cellHeight; y++)
      for (u32 x = w - 3; x < f->cellWidth; x++)
        ASSERT_EQ(0u, SheetTexel(f, s + x, t + y)) << std::hex << c << " ink at " << x;
  }
  // Spaces are blank and as wide as a narrow letter; codes without a glyph
  // draw the box.
  for (char sp : {' ', (char)0xA0}) {
    OSGetFontTexture(&sp, &image, &s, &t, &w);
    EXPECT_EQ(std::string::npos, Cell(f, s, t).find_first_not_of('0'));
    EXPECT_EQ(9, w);
  }
  for (u32 c : {0x00u, 0x0Au, 0x1Fu, 0x80u, 0x9Fu}) {
    char ch = (char)c;
    OSGetFontTexture(&ch, &image, &s, &t, &w);
    EXPECT_EQ(boxCell, Cell(f, s, t)) << c;
  }
}

TEST(OSFont, HeaderMetricsAndLookups) {
  char text[] = "A\xE9";
  void* image = (void*)1;
  s32 s = 1, t = 1, w = 1;
  FontBuffer fb;
  ASSERT_EQ(FALSE, OSInitFont(nullptr));
  ASSERT_TRUE(OSInitFont(fb.header()));
  const OSFontHeader* f = fb.header();
  EXPECT_EQ(OS_FONT_ENCODE_ANSI, f->fontType);
  EXPECT_EQ(GX_TF_I4, f->sheetFormat);
  EXPECT_EQ(f->cellHeight, f->ascent + f->descent);
  EXPECT_GT(f->leading, f->cellHeight);
  EXPECT_LE(f->width, f->cellWidth);
  EXPECT_EQ(0u, f->sheetImage % 32);
  EXPECT_EQ(f->sheetSize, GXGetTexBufferSize(f->sheetWidth, f->sheetHeight, GX_TF_I4, FALSE, 0));
  EXPECT_LE(f->sheetImage + f->sheetSize, OS_FONT_SIZE_ANSI);
  EXPECT_EQ(f->sheetWidth, f->sheetColumns * f->cellWidth);
  EXPECT_EQ(f->sheetHeight, f->sheetRows * f->cellHeight);

  const char* next = OSGetFontTexture(text, &image, &s, &t, &w);
  EXPECT_EQ(text + 1, next);
  EXPECT_EQ((u8*)f + f->sheetImage, image);
  EXPECT_EQ(0, s % f->cellWidth);
  EXPECT_EQ(0, t % f->cellHeight);
  EXPECT_EQ(13, w);  // five design pixels at twice their size, plus three
  next = OSGetFontTexture(next, &image, &s, &t, &w);
  EXPECT_EQ(text + 2, next);
  EXPECT_LT((u32)s, f->sheetWidth);
  EXPECT_LT((u32)t, f->sheetHeight);
  EXPECT_EQ(nullptr, OSGetFontTexture(nullptr, &image, &s, &t, &w));
  EXPECT_EQ(text + 1, OSGetFontTexture(text, nullptr, nullptr, nullptr, nullptr));

  // The host's own copy answers the same cells from its own sheet.
  const OSFontHeader* host = OSHostGetFont();
  ASSERT_NE(nullptr, host);
  EXPECT_EQ(0, memcmp(f, host, f->sheetImage + f->sheetSize));
  void* hostImage;
  s32 hs, ht, hw;
  OSHostGetFontTexture(host, text, &hostImage, &hs, &ht, &hw);
  EXPECT_EQ((const u8*)host + host->sheetImage, hostImage);
  OSHostGetFontTexture(nullptr, text, &hostImage, &hs, &ht, &hw);
  EXPECT_EQ(nullptr, hostImage);
  EXPECT_EQ(0, hw);
}

class OSFontDraw : public GXTest {};

// Draws text as the disc-error screen does: one cell quad per character,
// one texel per pixel, the pen advancing by the width less one pixel.
TEST_F(OSFontDraw, ATextDrawnThroughGXShowsItsGlyphs) {
  FontBuffer fb;
  ASSERT_TRUE(OSInitFont(fb.header()));
  const OSFontHeader* f = fb.header();
  Clear();
  UseTexture(false);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
  const char* text = "Hi\xC9!";
  const f32 x0 = 40, y0 = 100;
  f32 pen = 0;
  struct Drawn {
    s32 s, t, w;
    f32 x;
  };
  std::vector<Drawn> drawn;
  void* sheet = nullptr;
  for (const char* p = text; *p;) {
    s32 s, t, w;
    p = OSGetFontTexture(p, &sheet, &s, &t, &w);
    GXTexObj obj;
    GXInitTexObj(&obj, sheet, f->sheetWidth, f->sheetHeight, (GXTexFmt)f->sheetFormat, GX_CLAMP, GX_CLAMP, FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    f32 sw = f->sheetWidth, sh = f->sheetHeight;
    TexQuad(x0 + pen, y0, x0 + pen + f->cellWidth, y0 + f->cellHeight, s / sw, t / sh, (s + f->cellWidth) / sw,
            (t + f->cellHeight) / sh);
    drawn.push_back({s, t, w, x0 + pen});
    pen += w - 1;
  }
  // Every pixel of every cell shows its texel (overlapping cell margins add
  // nothing), and the screen holds the ink of all four glyphs.
  u32 lit = 0;
  for (const Drawn& d : drawn) {
    for (u32 y = 0; y < f->cellHeight; y++) {
      for (u32 x = 0; x + 1 < (u32)d.w; x++) {
        u8 want = (u8)(SheetTexel(f, d.s + x, d.t + y) * 17);
        ASSERT_EQ(want, Px((u32)d.x + x, (u32)y0 + y).r) << "at " << d.x + x << "," << y;
        lit += want != 0;
      }
    }
  }
  EXPECT_GT(lit, 4u * 20u);
  // 'H': both stems lit, its middle open at the top; a gap of two dark
  // columns before the 'i'.
  u32 top = (u32)y0 + 2 * 2;  // first body row (below the accent room)
  EXPECT_EQ(255, Px((u32)x0, top).r);
  EXPECT_EQ(255, Px((u32)x0 + 9, top).r);
  EXPECT_EQ(0, Px((u32)x0 + 4, top).r);
  for (u32 y = (u32)y0; y < (u32)y0 + f->cellHeight; y++) {
    EXPECT_EQ(0, Px((u32)x0 + 10, y).r);
    EXPECT_EQ(0, Px((u32)x0 + 11, y).r);
  }
  // The accent of the capital sits above the cap height.
  bool accent = false;
  for (u32 x = 0; x < 10; x++) accent |= Px((u32)drawn[2].x + x, (u32)y0 + 1).r == 255;
  EXPECT_TRUE(accent);
}

}  // namespace
