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

// The pen advance of text at the face's current size, in pixels.
int Advance(FT_Face face, const std::string& text) {
  int w = 0;
  for (unsigned char c : text)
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
    for (unsigned char c : l.text) {
      if (FT_Load_Char(face, c, FT_LOAD_RENDER)) continue;
      const FT_GlyphSlot g = face->glyph;
      for (int y = 0; y < (int)g->bitmap.rows; y++)
        for (int x = 0; x < (int)g->bitmap.width; x++) {
          const int px = pen + g->bitmap_left + x, py = baseline - g->bitmap_top + y;
          if (px < 0 || py < 0 || px >= width || py >= height) continue;
          const int cover = g->bitmap.buffer[y * g->bitmap.pitch + x];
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
