// Writes a picture of words for the sample disc (the warnings, the title's
// name and its prompt): lines of text, each centred, the block centred on a
// plain background, drawn with FreeType in a TrueType font.
//
//   textpicture OUT.png WIDTH HEIGHT FONT.ttf BACK FRONT LINE...
//
// BACK and FRONT are colours as RRGGBBAA in hex; each LINE is SIZE:TEXT
// (SIZE in pixels; an empty TEXT leaves a gap of that size). Exits 1 when
// the font cannot be read, a line is malformed or the file cannot be
// written. tools/textpictures.sh renews every such picture of the disc.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/gx.h"

namespace {

struct Line {
  int size = 0;
  std::string text;
};

bool ParseColour(const char* s, u8 out[4]) {
  if (strlen(s) != 8) return false;
  char* end = nullptr;
  const unsigned long v = strtoul(s, &end, 16);
  if (*end) return false;
  for (int i = 0; i < 4; i++) out[i] = (u8)(v >> (24 - 8 * i));
  return true;
}

// The coverage 0..255 of pixel (x, y) of a grey or 1-bit glyph (rows may run
// upwards: a negative pitch).
int Cover(const FT_Bitmap& b, int x, int y) {
  const unsigned char* row = b.buffer + (ptrdiff_t)y * b.pitch;
  if (b.pixel_mode == FT_PIXEL_MODE_MONO) return (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
  const int grays = b.num_grays > 1 ? b.num_grays : 256;
  return row[x] * 255 / (grays - 1);
}

// The code points of UTF-8 text; a malformed byte stands for itself.
std::vector<FT_ULong> CodePoints(const std::string& text) {
  std::vector<FT_ULong> out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = (unsigned char)text[i];
    const int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    FT_ULong cp = extra ? (c & (0x3F >> extra)) : c;
    size_t k = 1;
    for (; k <= (size_t)extra && i + k < text.size() && ((unsigned char)text[i + k] & 0xC0) == 0x80; k++)
      cp = (cp << 6) | ((unsigned char)text[i + k] & 0x3F);
    if (k != (size_t)extra + 1) cp = c, k = 1;
    out.push_back(cp);
    i += k;
  }
  return out;
}

// The pen advance of text at the face's current size, in pixels.
int Advance(FT_Face face, const std::string& text) {
  int w = 0;
  for (FT_ULong c : CodePoints(text))
    if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0) w += (int)(face->glyph->advance.x >> 6);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    fprintf(stderr, "usage: textpicture OUT.png WIDTH HEIGHT FONT.ttf BACK FRONT SIZE:TEXT...\n");
    return 1;
  }
  const int width = atoi(argv[2]), height = atoi(argv[3]);
  u8 back[4], front[4];
  if (width <= 0 || height <= 0 || width > 2048 || height > 2048 || !ParseColour(argv[5], back) ||
      !ParseColour(argv[6], front)) {
    fprintf(stderr, "textpicture: bad size or colour\n");
    return 1;
  }
  std::vector<Line> lines;
  int blockHeight = 0;
  for (int i = 7; i < argc; i++) {
    const char* colon = strchr(argv[i], ':');
    Line l;
    l.size = colon ? atoi(argv[i]) : 0;
    if (l.size <= 0 || l.size > 512) {
      fprintf(stderr, "textpicture: bad line \"%s\" (SIZE:TEXT)\n", argv[i]);
      return 1;
    }
    l.text = colon + 1;
    blockHeight += l.size * 5 / 4;
    lines.push_back(l);
  }
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[4], 0, &face)) {
    fprintf(stderr, "textpicture: cannot read the font %s\n", argv[4]);
    return 1;
  }
  std::vector<u8> rgba((size_t)width * height * 4);
  for (size_t p = 0; p < rgba.size(); p += 4) memcpy(&rgba[p], back, 4);
  int top = (height - blockHeight) / 2;
  for (const Line& l : lines) {
    FT_Set_Pixel_Sizes(face, 0, (FT_UInt)l.size);
    const int baseline = top + (int)(face->size->metrics.ascender >> 6);
    int pen = (width - Advance(face, l.text)) / 2;
    for (FT_ULong c : CodePoints(l.text)) {
      if (FT_Load_Char(face, c, FT_LOAD_RENDER)) continue;
      const FT_GlyphSlot g = face->glyph;
      if (g->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && g->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
        fprintf(stderr, "textpicture: the font %s gives glyphs in pixel mode %d (grey or 1-bit only)\n", argv[4],
                (int)g->bitmap.pixel_mode);
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
        return 1;
      }
      for (int y = 0; y < (int)g->bitmap.rows; y++)
        for (int x = 0; x < (int)g->bitmap.width; x++) {
          const int px = pen + g->bitmap_left + x, py = baseline - g->bitmap_top + y;
          if (px < 0 || py < 0 || px >= width || py >= height) continue;
          const int cover = Cover(g->bitmap, x, y);
          u8* d = &rgba[((size_t)py * width + px) * 4];
          for (int k = 0; k < 4; k++) d[k] = (u8)((front[k] * cover + d[k] * (255 - cover) + 127) / 255);
        }
      pen += (int)(g->advance.x >> 6);
    }
    top += l.size * 5 / 4;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  if (!GXHostWritePNG(argv[1], rgba.data(), (u32)width, (u32)height)) {
    fprintf(stderr, "textpicture: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
