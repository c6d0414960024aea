// libFuzzer target: the system font reader over arbitrary text, in the
// caller's loaded font and in the host's own copy: every character must
// answer a cell inside the sheet and a width inside its cell, and the cell's
// texels are read from the sheet.

#include <cstdlib>
#include <cstring>

#include "host/os.h"
#include "host/osfont.h"

namespace {

OSFontHeader* gFont;

bool Init() {
  OSInit();
  OSHostSetReportEnabled(false);
  gFont = static_cast<OSFontHeader*>(aligned_alloc(32, OS_FONT_SIZE_ANSI));
  if (!gFont || !OSInitFont(gFont)) __builtin_trap();
  return true;
}

void Check(const OSFontHeader* font, void* image, s32 s, s32 t, s32 width) {
  const u8* base = reinterpret_cast<const u8*>(font);
  const u8* sheet = static_cast<const u8*>(image);
  if (sheet != base + font->sheetImage || s < 0 || t < 0 || s + font->cellWidth > font->sheetWidth ||
      t + font->cellHeight > font->sheetHeight || width < 0 || width > font->cellWidth)
    __builtin_trap();
  // I4 in 8 x 8 tiles of 32 bytes: the bytes of the cell's rows of tiles.
  const u32 tileRow = (u32)font->sheetWidth / 8 * 32;
  volatile u8 sum = 0;
  for (u32 row = (u32)t / 8; row < ((u32)t + font->cellHeight + 7) / 8; row++)
    for (u32 at = row * tileRow + (u32)s / 8 * 32; at < row * tileRow + ((u32)s + font->cellWidth) / 8 * 32; at++)
      sum = sum + sheet[at];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Init();
  (void)ready;
  char* text = static_cast<char*>(malloc(size + 1));
  if (size) memcpy(text, data, size);
  text[size] = '\0';
  const OSFontHeader* host = OSHostGetFont();
  for (const char* p = text; *p;) {
    void* image = nullptr;
    s32 s = -1, t = -1, width = -1;
    const char* next = OSGetFontTexture(p, &image, &s, &t, &width);
    Check(gFont, image, s, t, width);
    if (OSHostGetFontTexture(host, p, &image, &s, &t, &width) != next || next <= p) __builtin_trap();
    Check(host, image, s, t, width);
    p = next;
  }
  free(text);
  return 0;
}
