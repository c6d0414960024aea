// Home-button menu host layer: the menu's state, its input and its drawing
// (see host/hbm.h).
//
// Invariant: the menu is open exactly when it was created, initialised and
// no choice has been taken since; the cursor is always one of the three
// choices. A pointer moves the cursor only when it moved since the last
// frame: a remote pointing still, or a mouse resting in the window, leaves
// the cursor to the pad's UP and DOWN; so does a pointer that the opening
// switched on (it shows on the menu's second frame where it rested).
// Drawing is plain coloured and textured quads in menu space (y up, origin
// at the centre); text comes from the built-in system font.

#include "host/hbm.h"

#include <cstring>

#include "host/gx.h"
#include "host/mtx.h"
#include "host/os.h"
#include "host/osfont.h"
#include "host/pad.h"

namespace {

constexpr f32 kHalfH = 240.0f;
constexpr f32 kHalfW = 304.0f;  // before the wide-screen scale
constexpr f32 kButtonHalfW = 150.0f, kButtonHalfH = 26.0f;
constexpr f32 kPanelHalfW = 180.0f, kPanelHalfH = 126.0f;
constexpr f32 kPointerHalf = 7.0f;
constexpr u32 kChoices = 3;

// Buttons from the top: the choice each one takes, its label, its centre.
struct Button {
  s32 choice;
  const char* label;
  f32 y;
};
constexpr Button kButtons[kChoices] = {
    {HBM_SELECT_CLOSE, "Close", 70.0f},
    {HBM_SELECT_RESET, "Reset", 0.0f},
    {HBM_SELECT_RETURN_TO_MENU, "Return to Menu", -70.0f},
};

constexpr GXColor kShade = {0, 0, 0, 150};
constexpr GXColor kPanel = {28, 36, 56, 235};
constexpr GXColor kButtonIdle = {64, 76, 104, 255};
constexpr GXColor kButtonLit = {96, 170, 235, 255};
constexpr GXColor kText = {255, 255, 255, 255};
constexpr GXColor kPointerEdge = {0, 0, 0, 255};
constexpr GXColor kPointers[WPAD_MAX_CONTROLLERS] = {
    {255, 255, 255, 255}, {255, 90, 90, 255}, {90, 235, 90, 255}, {255, 220, 60, 255}};

struct Menu {
  bool created = false;
  bool open = false;
  bool adjust = false;
  HBMDataRecord record = {};
  u32 cursor = 0;  // index into kButtons
  s32 choice = HBM_SELECT_NULL;
  u32 frames[WPAD_MAX_CONTROLLERS] = {};  // frames the channel was read since init (to 2)
  u32 held[WPAD_MAX_CONTROLLERS] = {};
  bool pointing[WPAD_MAX_CONTROLLERS] = {};
  f32 pointX[WPAD_MAX_CONTROLLERS] = {}, pointY[WPAD_MAX_CONTROLLERS] = {};
};
Menu gMenu;

f32 HalfWidth() {
  f32 scale = gMenu.adjust && gMenu.record.wideScale > 0.0f ? gMenu.record.wideScale : 1.0f;
  return kHalfW * scale;
}

// The button under a point of menu space, or -1.
s32 ButtonAt(f32 x, f32 y) {
  for (u32 i = 0; i < kChoices; i++) {
    if (x >= -kButtonHalfW && x <= kButtonHalfW && y >= kButtons[i].y - kButtonHalfH &&
        y <= kButtons[i].y + kButtonHalfH)
      return (s32)i;
  }
  return -1;
}

void Choose(s32 choice) {
  gMenu.choice = choice;
  gMenu.open = false;
  for (const Button& b : kButtons) {
    if (b.choice == choice) OSReport("HBM: \"%s\" taken\n", b.label);
  }
}

// One channel's frame: newly pressed buttons and the pointer.
void ReadChannel(u32 ch, const HBMControllerChannel& c) {
  if (!c.kpad) {
    gMenu.frames[ch] = 0;
    gMenu.pointing[ch] = false;
    return;
  }
  u32 hold = c.kpad->hold;
  const u32 frames = gMenu.frames[ch];
  const bool wasPointing = gMenu.pointing[ch];
  u32 pressed = frames ? hold & ~gMenu.held[ch] : 0;
  if (frames < 2) gMenu.frames[ch]++;
  gMenu.held[ch] = hold;
  gMenu.pointing[ch] = c.kpad->dpdValid > 0;
  s32 over = -1;
  if (gMenu.pointing[ch]) {
    const f32 x = c.x * HalfWidth(), y = c.y * kHalfH;
    // The highlight follows the pointer only when it moves. One that appears
    // on the channel's second frame is at rest: the first frame's status was
    // read before the menu switched the pointer on, so it shows where it
    // already was. One that appears later was brought onto the screen.
    // One the screen moved under (a window resized under a resting mouse)
    // rests too.
    const bool moved = frames > 0 && !PADHostPointerRests((s32)ch) &&
                       (wasPointing ? x != gMenu.pointX[ch] || y != gMenu.pointY[ch] : frames > 1);
    gMenu.pointX[ch] = x;
    gMenu.pointY[ch] = y;
    over = ButtonAt(x, y);
    if (moved && over >= 0) gMenu.cursor = (u32)over;
  }
  if (pressed & WPAD_BUTTON_UP && gMenu.cursor > 0) gMenu.cursor--;
  if (pressed & WPAD_BUTTON_DOWN && gMenu.cursor + 1 < kChoices) gMenu.cursor++;
  // A press while pointing takes the button under the pointer, and none
  // away from every button; without the pointer it takes the cursor's, as
  // PLUS always does.
  if (pressed & WPAD_BUTTON_A) {
    if (!gMenu.pointing[ch])
      Choose(kButtons[gMenu.cursor].choice);
    else if (over >= 0)
      Choose(kButtons[over].choice);
  }
  else if (pressed & WPAD_BUTTON_PLUS)
    Choose(kButtons[gMenu.cursor].choice);
  else if (pressed & (WPAD_BUTTON_B | WPAD_BUTTON_HOME))
    Choose(HBM_SELECT_CLOSE);
}

// ---- Drawing ------------------------------------------------------------------

void SetUpGX() {
  f32 hw = HalfWidth();
  Mtx44 proj;
  C_MTXOrtho(proj, kHalfH, -kHalfH, -hw, hw, 0.0f, 500.0f);
  GXSetProjection(proj, GX_ORTHOGRAPHIC);
  GXSetViewport(0.0f, 0.0f, (f32)GX_EFB_WIDTH, (f32)GX_EFB_HEIGHT, 0.0f, 1.0f);
  GXSetScissor(0, 0, GX_EFB_WIDTH, GX_EFB_HEIGHT);
  Mtx id;
  PSMTXIdentity(id);
  GXLoadPosMtxImm(id, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetNumTexGens(1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetNumIndStages(0);
  GXSetNumTevStages(1);
  GXSetTevDirect(GX_TEVSTAGE0);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
  GXSetZMode(FALSE, GX_ALWAYS, FALSE);
  GXSetCullMode(GX_CULL_NONE);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
  GXSetColorUpdate(TRUE);
  GXSetAlphaUpdate(FALSE);
  GXSetFog(GX_FOG_NONE, 0.0f, 1.0f, 0.1f, 1.0f, GXColor{0, 0, 0, 0});

  const OSFontHeader* font = OSHostGetFont();
  GXTexObj sheet;
  GXInitTexObj(&sheet, (const u8*)font + font->sheetImage, font->sheetWidth, font->sheetHeight,
               (GXTexFmt)font->sheetFormat, GX_CLAMP, GX_CLAMP, FALSE);
  GXInitTexObjLOD(&sheet, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, FALSE, FALSE, GX_ANISO_1);
  GXLoadTexObj(&sheet, GX_TEXMAP0);
}

void UseTexture(bool on) {
  GXSetTevOrder(GX_TEVSTAGE0, on ? GX_TEXCOORD0 : GX_TEXCOORD_NULL, on ? GX_TEXMAP0 : GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, on ? GX_MODULATE : GX_PASSCLR);
}

// A quad from (x0, y0) to (x1, y1) in menu space, texture (s0, t0) at the
// top left and (s1, t1) at the bottom right.
void Quad(f32 x0, f32 y0, f32 x1, f32 y1, GXColor c, f32 s0 = 0, f32 t0 = 0, f32 s1 = 0, f32 t1 = 0) {
  GXBegin(GX_QUADS, GX_VTXFMT7, 4);
  GXPosition3f32(x0, y1, -1.0f), GXColor4u8(c.r, c.g, c.b, c.a), GXTexCoord2f32(s0, t0);
  GXPosition3f32(x1, y1, -1.0f), GXColor4u8(c.r, c.g, c.b, c.a), GXTexCoord2f32(s1, t0);
  GXPosition3f32(x1, y0, -1.0f), GXColor4u8(c.r, c.g, c.b, c.a), GXTexCoord2f32(s1, t1);
  GXPosition3f32(x0, y0, -1.0f), GXColor4u8(c.r, c.g, c.b, c.a), GXTexCoord2f32(s0, t1);
  GXEnd();
}

// Text centred on (cx, cy), one font cell per character.
void Text(const char* text, f32 cx, f32 cy, GXColor c) {
  const OSFontHeader* font = OSHostGetFont();
  s32 width = 0, s, t, w;
  for (const char* p = text; *p;) {
    p = OSHostGetFontTexture(font, p, nullptr, &s, &t, &w);
    width += w - 1;
  }
  f32 x = cx - (f32)(width - 2) * 0.5f, top = cy + font->cellHeight * 0.5f;
  f32 sw = font->sheetWidth, sh = font->sheetHeight;
  for (const char* p = text; *p;) {
    p = OSHostGetFontTexture(font, p, nullptr, &s, &t, &w);
    Quad(x, top - font->cellHeight, x + font->cellWidth, top, c, s / sw, t / sh, (s + font->cellWidth) / sw,
         (t + font->cellHeight) / sh);
    x += (f32)(w - 1);
  }
}

}  // namespace

BOOL HBMCreate(const HBMDataRecord* record) {
  if (!record) return FALSE;
  gMenu.record = *record;
  gMenu.created = true;
  gMenu.open = false;
  gMenu.choice = HBM_SELECT_NULL;
  return TRUE;
}

void HBMDelete() {
  gMenu.created = false;
  gMenu.open = false;
  gMenu.choice = HBM_SELECT_NULL;
}

void HBMInit() {
  if (!gMenu.created) return;
  gMenu.open = true;
  gMenu.cursor = 0;
  gMenu.choice = HBM_SELECT_NULL;
  for (u32 ch = 0; ch < WPAD_MAX_CONTROLLERS; ch++) {
    gMenu.frames[ch] = 0;
    gMenu.pointing[ch] = false;
  }
}

void HBMSetAdjustFlag(BOOL flag) { gMenu.adjust = flag != FALSE; }

s32 HBMCalc(const HBMController* controller) {
  if (!gMenu.open) {
    if (gMenu.choice == HBM_SELECT_NULL) {
      OSReport("HBM: the menu was not created and opened; it closes\n");
      Choose(HBM_SELECT_CLOSE);
    }
    return gMenu.choice;
  }
  for (u32 ch = 0; controller && ch < WPAD_MAX_CONTROLLERS && gMenu.open; ch++)
    ReadChannel(ch, controller->channel[ch]);
  return gMenu.open ? HBM_SELECT_NULL : gMenu.choice;
}

void HBMDraw() {
  if (!gMenu.open) return;
  SetUpGX();
  f32 hw = HalfWidth();
  UseTexture(false);
  Quad(-hw, -kHalfH, hw, kHalfH, kShade);
  Quad(-kPanelHalfW, -kPanelHalfH, kPanelHalfW, kPanelHalfH, kPanel);
  for (u32 i = 0; i < kChoices; i++) {
    GXColor c = i == gMenu.cursor ? kButtonLit : kButtonIdle;
    Quad(-kButtonHalfW, kButtons[i].y - kButtonHalfH, kButtonHalfW, kButtons[i].y + kButtonHalfH, c);
  }
  UseTexture(true);
  for (const Button& b : kButtons) Text(b.label, 0.0f, b.y, kText);
  UseTexture(false);
  for (u32 ch = 0; ch < WPAD_MAX_CONTROLLERS; ch++) {
    if (!gMenu.pointing[ch]) continue;
    f32 x = gMenu.pointX[ch], y = gMenu.pointY[ch], e = kPointerHalf + 2.0f;
    Quad(x - e, y - e, x + e, y + e, kPointerEdge);
    Quad(x - kPointerHalf, y - kPointerHalf, x + kPointerHalf, y + kPointerHalf, kPointers[ch]);
  }
}

s32 HBMGetSelectBtnNum() { return gMenu.choice; }

void HBMCreateSound(const void*, void*, u32) {}
void HBMUpdateSound() {}
void HBMDeleteSound() {}

BOOL HBMHostIsOpen() { return gMenu.open ? TRUE : FALSE; }

s32 HBMHostGetCursor() { return kButtons[gMenu.cursor].choice; }

void HBMHostButtonCentre(s32 choice, f32* x, f32* y) {
  for (const Button& b : kButtons) {
    if (b.choice != choice) continue;
    *x = (f32)GX_EFB_WIDTH * 0.5f;
    *y = (f32)GX_EFB_HEIGHT * 0.5f - b.y * ((f32)GX_EFB_HEIGHT * 0.5f / kHalfH);
  }
}
