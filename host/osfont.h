// System font host layer: the console's built-in font, as the disc-error
// screen reads it when the disc cannot be, built into the program.
//
// One ANSI (Latin-1) font of our own: a glyph for every printable character
// (0x20-0x7E, 0xA0-0xFF); every other byte draws the box of 0x7F. Glyphs are
// 5 x 11 design pixels drawn at twice their size into 16 x 24 cells of one
// I4 sheet (16 cells a row), shifted to the left of their cell; each
// character's width is its ink plus three pixels, so a text drawn with one
// pixel less than the width between characters keeps a two-pixel gap.
//
// OSInitFont copies the header, the width table and the sheet into the
// caller's buffer and remembers it; OSGetFontTexture then answers from that
// buffer. Main thread only.
#pragma once

#include "host/types.h"

constexpr u16 OS_FONT_ENCODE_ANSI = 0;
constexpr u16 OS_FONT_ENCODE_SJIS = 1;
// The buffer the caller allocates for an ANSI font (32-byte aligned).
constexpr u32 OS_FONT_SIZE_ANSI = 131360;

// The font's header, first in the buffer; offsets count from its start.
struct OSFontHeader {
  u16 fontType;     // OS_FONT_ENCODE_*
  u16 firstChar;    // first code with a cell
  u16 lastChar;     // last code with a cell
  u16 invalidChar;  // drawn for codes without a glyph
  u16 ascent;       // pixels above the baseline
  u16 descent;      // pixels below it; ascent + descent = cellHeight
  u16 width;        // widest character
  u16 leading;      // pixels from one line to the next
  u16 cellWidth;
  u16 cellHeight;
  u32 sheetSize;    // bytes of the sheet
  u16 sheetFormat;  // GX texture format (GX_TF_I4)
  u16 sheetColumns;
  u16 sheetRows;
  u16 sheetWidth;  // texels
  u16 sheetHeight;
  u16 widthTable;  // offset of one u8 width per glyph, in sheet order
  u32 sheetImage;  // offset of the sheet (32-byte aligned)
};
static_assert(sizeof(OSFontHeader) == 40, "the font header is 40 bytes");

// The font in ROM: OS_FONT_ENCODE_ANSI.
u16 OSGetFontEncode();
// Loads the font into fontData (OS_FONT_SIZE_ANSI bytes; the font takes
// fewer) and makes it the font OSGetFontTexture reads. FALSE for null.
BOOL OSInitFont(OSFontHeader* fontData);
// The character at string: its sheet (*image), the texel position of its
// cell (*s, *t) and its width in pixels. Returns the pointer past the
// character (one byte). Before OSInitFont: image null, the numbers 0.
// Null string: returns null. Null outputs are skipped.
const char* OSGetFontTexture(const char* string, void** image, s32* s, s32* t, s32* width);

// ---- Host extensions ------------------------------------------------------------

// The same font, loaded once into host memory: for host layers that draw
// text (the home-button menu) without touching the engine's buffer.
const OSFontHeader* OSHostGetFont();
// As OSGetFontTexture, in the given loaded font.
const char* OSHostGetFontTexture(const OSFontHeader* font, const char* string, void** image, s32* s, s32* t,
                                 s32* width);
