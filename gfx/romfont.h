// ROM font: text in the console's built-in system font (host/osfont.h), for
// the screens that must work when the disc cannot be read. Characters are
// drawn with GX directly in a 640 x 480 orthographic space (y up), with
// positions in 12.4 fixed point; the GL layer's state is restored after.
// Main thread only.
#pragma once

#include "host/gx.h"
#include "host/types.h"

extern void* gpFontData;  // the system font, or null
extern s16 gFontSize;     // cell width x 16
extern s16 gFontSpace;    // -16: one pixel less than the width between characters
extern const void* gpLastSheet;

// Loads the font once (from the MEM2 core heap); later calls do nothing.
// Nothing stays allocated when the font cannot be loaded.
void InitROMFont();
void FreeROMFont();
// Draws text from (x, y) up to its zero or maxBytes bytes, wrapping before a
// character that would pass wrapWidth; '\n' starts a new line. The pixel
// width of the last line; 0 (nothing drawn) while the font is not loaded.
int ROMFontPutsEx(short x, short y, short z, const char* text, short wrapWidth, int maxBytes);
void DrawFontChar(int x, int y, int z, int s, int t);
void LoadSheet(const void* image, GXTexMapID map);
