// The ROM font (see romfont.h).

#include "gfx/romfont.h"

#include "core/brixheap.h"
#include "gfx/framebuffer.h"
#include "gfx/gl.h"
#include "gfx/texobj.h"
#include "host/mtx.h"
#include "host/os.h"
#include "host/osfont.h"

// Draws text in the console's built-in font as textured quads sent straight to GX. InitROMFont
// loads the font and derives the character size and spacing in sixteenths of a pixel.
// ROMFontPutsEx walks the string, asks the system where each character lies, has LoadSheet bind
// that sheet and DrawFontChar emit the quad. LoadSheet also does the whole drawing set-up but
// skips it while the sheet is unchanged, so gpLastSheet must be cleared before each string.
void* gpFontData = nullptr;
s16 gFontSize = 0;
s16 gFontSpace = 0;
const void* gpLastSheet = nullptr;

namespace {

const OSFontHeader* Header() { return static_cast<const OSFontHeader*>(gpFontData); }

// Multiplying before the integer division keeps the precision; the result is in sixteenths of a
// pixel, like gFontSize.
int Leading() { return Header()->leading * gFontSize / Header()->cellWidth; }

}  // namespace

void InitROMFont() {
  if (gpFontData) return;
  u16 encode = OSGetFontEncode() & 0xFFFF;
  u32 size = encode == OS_FONT_ENCODE_ANSI ? 131360u : encode == OS_FONT_ENCODE_SJIS ? 1183488u : 1314848u;
  gpFontData = Heap_AllocAlign(Mem_pCore2Heap, size, 5);
  if (!gpFontData) return;
  // A cell width of 0 counts as a failure because the layout code divides by it.
  if (!OSInitFont(static_cast<OSFontHeader*>(gpFontData)) || !Header()->cellWidth) {
    OSReport("InitROMFont - Error, the system font cannot be loaded\n");
    FreeROMFont();
    return;
  }
  gFontSize = (s16)(Header()->cellWidth * 16);
  gFontSpace = -16;
}

void FreeROMFont() {
  Mem_Free(gpFontData);
  gpFontData = nullptr;
}

void LoadSheet(const void* image, GXTexMapID map) {
  if (image == gpLastSheet) return;
  gpLastSheet = image;
  const OSFontHeader* h = Header();
  GXSetCullMode(GX_CULL_NONE);
  Mtx identity;
  PSMTXIdentity(identity);
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  const GXRenderModeObj* mode = wiiglGetRenderModePtr();
  GXSetViewport(0.0f, 0.0f, mode->fbWidth, mode->efbHeight, 0.0f, 1.0f);
  Mtx44 ortho;
  // Top is 480 and bottom 0, so y grows upward and a new line has to lower Y.
  C_MTXOrtho(ortho, 480.0f, 0.0f, 0.0f, 640.0f, -1000.0f, 1000.0f);
  GXSetProjection(ortho, GX_ORTHOGRAPHIC);
  GXSetNumChans(0);
  GXSetNumTexGens(1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, map, GX_COLOR_NULL);
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
  static GXTexObj sheet;
  GXInitTexObj(&sheet, image, h->sheetWidth, h->sheetHeight, (GXTexFmt)h->sheetFormat, GX_CLAMP, GX_CLAMP, FALSE);
  GXInitTexObjLOD(&sheet, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, FALSE, FALSE, GX_ANISO_1);
  GXLoadTexObj(&sheet, map);
  // DrawFontChar sends whole texel positions, and this matrix scales them to the 0 to 1 range: on
  // a sheet 512 wide, s = 256 becomes 0.5.
  f32 texMtx[2][4] = {{1.0f / h->sheetWidth, 0, 0, 0}, {0, 1.0f / h->sheetHeight, 0, 0}};
  GXLoadTexMtxImm(texMtx, GX_TEXMTX0, GX_MTX2x4);
  GXSetZMode(TRUE, GX_ALWAYS, TRUE);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  // One plus one adds the glyph to the picture, so its black texels leave the background as it
  // was.
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
  GXSetAlphaUpdate(FALSE);
  glAlphaFunc(GX_ALWAYS, 0.0f);
  glBlendFunc(GX_BL_ONE, GX_BL_ONE);
  glDisable(GL_ALPHA_TEST);
  glDepthFunc(GX_ALWAYS);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
}

// Positions are in sixteenths of a pixel, s and t in texels. The edge at y - ascent is the lower
// one, so it takes t1, the cell's bottom row; swapping the two would turn the glyph upside down.
void DrawFontChar(int x, int y, int z, int s, int t) {
  const OSFontHeader* h = Header();
  int ascent = h->ascent * gFontSize / h->cellWidth, descent = h->descent * gFontSize / h->cellWidth;
  int x1 = x + gFontSize, s1 = s + h->cellWidth, t1 = t + h->cellHeight;
  GXBegin(GX_QUADS, GX_VTXFMT7, 4);
  GXPosition3s16((s16)x, (s16)(y - ascent), (s16)z);
  GXTexCoord2u16((u16)s, (u16)t1);
  GXPosition3s16((s16)x1, (s16)(y - ascent), (s16)z);
  GXTexCoord2u16((u16)s1, (u16)t1);
  GXPosition3s16((s16)x1, (s16)(y + descent), (s16)z);
  GXTexCoord2u16((u16)s1, (u16)t);
  GXPosition3s16((s16)x, (s16)(y + descent), (s16)z);
  GXTexCoord2u16((u16)s, (u16)t);
  GXEnd();
}

int ROMFontPutsEx(short x, short y, short z, const char* text, short wrapWidth, int maxBytes) {
  if (!gpFontData || !text) return 0;
  const OSFontHeader* h = Header();
  gpLastSheet = nullptr;
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_S16, 4);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX0, GX_TEX_ST, GX_U16, 0);
  int pen = 0, Y = y * 16, Z = z * 16;
  const char* p = text;
  while (p - text < maxBytes && *p) {
    if (*p == '\n') {
      pen = 0;
      Y -= Leading();
      p++;
      continue;
    }
    void* image = nullptr;
    s32 s = 0, t = 0, w = 0;
    const char* next = OSGetFontTexture(p, &image, &s, &t, &w);
    // With a cell width of 24, gFontSize is 384, and a character 12 wide advances 384 * 12 / 24 -
    // 16 = 176, or 11 pixels.
    int advance = gFontSize * w / h->cellWidth + gFontSpace;
    // Tested before drawing, so the character itself moves down. One wider than wrapWidth is still
    // drawn, at the start of a line.
    if (wrapWidth * 16 < pen + advance) {
      pen = 0;
      Y -= Leading();
    }
    LoadSheet(image, GX_TEXMAP0);
    DrawFontChar(x * 16 + pen, Y, Z, s, t);
    pen += advance;
    // Without a next pointer, stepping one byte keeps the loop from standing still.
    p = next ? next : p + 1;
  }
  glDisable(GL_ALPHA_TEST);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GX_LEQUAL);
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glAlphaFunc(GX_ALWAYS, 0.0f);
  glDisable(GL_TEXTURE_2D);
  Mtx identity;
  PSMTXIdentity(identity);
  GXLoadTexMtxImm(identity, GX_TEXMTX0, GX_MTX2x4);
  GXSetNumTexGens(0);
  wiigl_HomeMenu_Reset();
  GXSetNumChans(1);
  // Rounds up to whole pixels: a pen of 177 gives 12. Text ending in a newline gives 0.
  return (pen + 15) / 16;
}
