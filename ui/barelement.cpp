// BarElement (see barelement.h). A texture that no stream file holds (one
// of a data set) gives no unit: the bar draws it by name and does not wait
// for it.

#include "ui/barelement.h"

#include <cstring>

#include "core/boot_all.h"
#include "core/streamdataentry.h"
#include "core/streamunittypes.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/meadow.h"
#include "gfx/texobj.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"

// Draws and scripts a gauge. Script calls arrive in the D functions, which find the bar, check
// their arguments and, for a new value or max, go through BarTakes. The stored value and max meet
// in FillFraction, from which RenderBar cuts both the quad and its texture coordinates.
// RenderElement decides whether bar or frame is painted first, while Update keeps the flash phase
// moving and holds the base class back until both texture units are resolved.
VM::VMObject* BarElement::mpClass = nullptr;

namespace {

// A null unit counts as resolved, so a texture without one never holds up IsReady.
bool Resolved(const StreamDataEntry* u) { return !u || (u->Flags() & SDE_RELOCATED); }

StreamDataEntry* BarTextureUnit(u32 hash) { return hash ? TexRomStr::Create(hash, 0, 0) : nullptr; }

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Host: the log shows each change of the bar's value or max.
void BarTakes(BarElement* e, float value, float max) {
  // DSetScale and DAddScale pass the current max and DSetMaxValue the current value, so one exact
  // comparison of both numbers recognises a call that changes nothing.
  if (value == e->mValue && max == e->mMax) return VM::NativeDidNothing();  // already so
  e->mValue = value;
  if (max != e->mMax) e->SetMaxValue(max);
  OSReport("BarElement: %08x at %g of %g\n", (u32)e->mName, e->mValue, e->mMax);
}

}  // namespace

// The base constructor takes height before width, the reverse of this one, so the two are swapped
// in the call. The max starts at 1, which makes the value a plain fraction until a script sets
// another max. A null barTexture becomes hash 0, which gets no unit.
BarElement::BarElement(Keystone::Crc32* name, float x, float y, float width, float height, int layer,
                       Keystone::Crc32* barTexture, float barX, float barY, float barWidth, float barHeight,
                       float value, int directionHash, float alpha, int visible,
                       void (*unloadCallback)(OverlayElement*), int anchor)
    : OverlayElement(name, x, y, height, width, layer, alpha, visible, anchor), mpfUnload(unloadCallback),
      mBarTexture(barTexture ? (u32)*barTexture : 0u), mValue(value), mBarX(barX), mBarY(barY), mBarWidth(barWidth),
      mBarHeight(barHeight), mMax(1.0f), mDirection(GROW_RIGHT), mSecondTexture(0), mbBarAtFront(0), mTextureMode(0),
      mFlashPhase(0.0f), mFlashRate(0.75f), mbFlash(0), mFlashRed(0), mFlashGreen(0), mFlashBlue(0),
      mpBarStream(nullptr), mpFrameStream(nullptr) {
  mpBarStream = BarTextureUnit(mBarTexture);
  // The element's name doubles as the hash of its frame texture.
  mpFrameStream = BarTextureUnit(mName);
  mHostNames.FromCall({mName, mBarTexture}, "texture");
  // Only the bar's own offset and size are scaled here; the frame's rectangle is left to the base
  // constructor.
  if (Quickstep_isWideScreen) {
    mBarX *= 640.0f / ORTHO_W;
    mBarWidth *= 640.0f / ORTHO_W;
    mBarY *= 480.0f / ORTHO_H;
    mBarHeight *= 480.0f / ORTHO_H;
  }
  // The cast to unsigned is needed because three of the hashes are above 0x7FFFFFFF and would not
  // fit an int case label.
  switch ((u32)directionHash) {
    case 0x1DB0EC64: mDirection = GROW_UP; break;
    case 0xA1D0F8B5: mDirection = GROW_RIGHT; break;
    case 0xDC5F7866: mDirection = GROW_DOWN; break;
    case 0xBAC70F35: mDirection = GROW_LEFT; break;
    default:
      VM::Error(
          "***BareElement::Constructor - Error: arguement needs to be changed to 'grow_up', 'grow_right', "
          "'grow_down' or 'grow_left'.\n");
      break;
  }
}

// The stream pointers are not cleared after the release, so the unload callback must not use them
// or call IsReady on this element.
BarElement::~BarElement() {
  if (mpBarStream) mpBarStream->Delete(0);
  if (mpFrameStream) mpFrameStream->Delete(0);
  if (mpfUnload) mpfUnload(this);
}

bool BarElement::IsZephyrType(int typeCrc) { return typeCrc == TYPE || OverlayElement::IsZephyrType(typeCrc); }

namespace {

// The third field counts the bar itself: setscale has 2 for one number. The rows with -1 take a
// varying number of arguments. DRemove is inherited from OverlayElement.
const ScriptClassRow kBarelementClassRows[] = {
    {"getscale", nullptr, 1, BarElement::DGetScale},
    {"setscale", nullptr, 2, BarElement::DSetScale},
    {"addscale", nullptr, 2, BarElement::DAddScale},
    {"settexturemode", nullptr, -1, BarElement::DSetTextureMode},
    {"setbaratfront", nullptr, 2, BarElement::DSetBarAtFront},
    {"setflash", nullptr, -1, BarElement::DSetFlash},
    {"setmaxvalue", nullptr, 2, BarElement::DSetMaxValue},
    {"getmaxvalue", nullptr, 1, BarElement::DGetMaxValue},
    {"remove", nullptr, 1, BarElement::DRemove},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kBarelementClassRowsListed("barelement", {OverlayElement::BaseZephyrRows(), kBarelementClassRows});

}  // namespace

VM::VMObject* BarElement::GetZephyrClass() {
  return ScriptClass_Build(&mpClass, "barelement", {BaseZephyrRows(), kBarelementClassRows});
}

void BarElement::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

int BarElement::IsReady() { return Resolved(mpBarStream) && Resolved(mpFrameStream); }

int BarElement::IsReadyToDie() { return OverlayElement::IsReadyToDie() && IsReady(); }

void BarElement::Update(Input* input, float dt, int paused) {
  // With steady steps the phase swings between 0 and 0.5: at a rate of 0.75 it needs about 0.67
  // units of dt each way, then the rate changes sign.
  mFlashPhase += mFlashRate * dt;  // the frame time, even while paused
  if (mFlashPhase >= 0.5f || mFlashPhase <= 0.0f) mFlashRate = -mFlashRate;
  if (IsReady()) OverlayElement::Update(input, dt, paused);
}

// The quotient is not clamped here; DSetScale and DAddScale limit the value to 0..max before
// storing it.
float BarElement::FillFraction() const { return mMax > 0.0f ? mValue / mMax : 0.0f; }

// Lengthens frame and bar by the same amount, taken from the frame's length per unit, so the
// margin between them stays. Growing right with frame width 100, bar width 80 and max going from 1
// to 2, both gain 100 and become 200 and 180. A lower max gives a negative d and shrinks them.
void BarElement::SetMaxValue(float max) {
  const float d = max - mMax;
  // Per-unit lengths need a positive old max; otherwise only the max changes.
  const float pw = mMax > 0.0f ? mWidth / mMax : 0.0f, ph = mMax > 0.0f ? mHeight / mMax : 0.0f;
  switch (mDirection) {
    case GROW_UP:
      mHeight += ph * d;
      mBarHeight += ph * d;
      break;
    case GROW_RIGHT:
      mWidth += pw * d;
      mBarWidth += pw * d;
      break;
    case GROW_DOWN:
      // y runs upwards here, so lowering mY by the added height keeps the top edge, where this bar
      // begins, in place. GROW_LEFT does the same with mX for the right edge.
      mY -= ph * d;
      mHeight += ph * d;
      mBarHeight += ph * d;
      break;
    case GROW_LEFT:
      mX -= pw * d;
      mWidth += pw * d;
      mBarWidth += pw * d;
      break;
    default: break;
  }
  mMax = max;
}

// Takes the frame's corners after effects: c[0] to c[1] spans x and c[0] to c[2] spans y. Their
// size against mWidth and mHeight gives the scale, with 1 standing in for a zero size to avoid
// dividing by it.
void BarElement::RenderBar(const vec2f* c) {
  const float sx = mWidth != 0.0f ? (c[1].x - c[0].x) / mWidth : 1.0f;
  const float sy = mHeight != 0.0f ? (c[2].y - c[0].y) / mHeight : 1.0f;
  const float cx = c[0].x + 0.5f * (c[1].x - c[0].x), cy = c[0].y + 0.5f * (c[2].y - c[0].y);
  float x0 = mX + mBarX, y0 = mY + mBarY;
  float x1 = x0 + mBarWidth, y1 = y0 + mBarHeight;
  // Scales the bar's edges about the frame's centre. A frame at 100 of width 100, doubled to
  // 50..250, has centre 150, so a bar edge at 110 lands on 150 + 2 * (110 - 150) = 70.
  x0 = cx + sx * (x0 - cx), x1 = cx + sx * (x1 - cx);
  y0 = cy + sy * (y0 - cy), y1 = cy + sy * (y1 - cy);
  const float F = FillFraction();
  float st[4][2];
  // Each case moves the edge opposite the starting one and trims the texture by the same fraction,
  // so the picture is uncovered rather than squeezed. Growing right with F = 0.25, a bar from 0 to
  // 200 ends at 50 and shows s from 0 to 0.25.
  switch (mDirection) {
    case GROW_UP: {
      y1 = y0 + F * (y1 - y0);
      const float t[4][2] = {{0, 1}, {1, 1}, {0, 1 - F}, {1, 1 - F}};
      memcpy(st, t, sizeof st);
      break;
    }
    case GROW_RIGHT: {
      x1 = x0 + F * (x1 - x0);
      const float t[4][2] = {{0, 1}, {F, 1}, {0, 0}, {F, 0}};
      memcpy(st, t, sizeof st);
      break;
    }
    case GROW_DOWN: {
      y0 = y1 + F * (y0 - y1);
      const float t[4][2] = {{0, F}, {1, F}, {0, 0}, {1, 0}};
      memcpy(st, t, sizeof st);
      break;
    }
    case GROW_LEFT: {
      x0 = x1 + F * (x0 - x1);
      const float t[4][2] = {{1 - F, 1}, {1, 1}, {1 - F, 0}, {1, 0}};
      memcpy(st, t, sizeof st);
      break;
    }
    // st has not been filled for any other direction, so nothing may be drawn.
    default: return;
  }
  // A non-zero colour channel is held while a zero one follows the phase: (1, 0, 0) swings between
  // red and (1, 0.5, 0.5).
  if (mbFlash)
    glColor4f(mFlashRed != 0.0f ? mFlashRed : mFlashPhase, mFlashGreen != 0.0f ? mFlashGreen : mFlashPhase,
              mFlashBlue != 0.0f ? mFlashBlue : mFlashPhase, mAlpha);
  else
    glColor4f(1, 1, 1, mAlpha);
  glHostBindDataTexture(mBarTexture);
  // The corners must keep the order used in the st tables: the y0 edge first, x0 before x1.
  const float xy[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  glBegin(GL_TRIANGLE_STRIP);
  for (int i = 0; i < 4; i++) {
    glTexCoord2f(st[i][0], st[i][1]);
    glVertex3f(xy[i][0], xy[i][1], 0.0f);
  }
  glEnd();
}

void BarElement::RenderElement() {
  HostDrew();
  vec2f c[4];
  for (int i = 0; i < 4; i++) GetPostEffectPos(i, &c[i].x, &c[i].y);
  // The frame takes the element's alpha but not the flash colour.
  const float white[4] = {1, 1, 1, mAlpha};
  for (int pass = 0; pass < 2; pass++) {
    // With mbBarAtFront 0 the bar is drawn in pass 0 and the frame covers it; otherwise the frame
    // comes first. A texture mode above 5 leaves the frame undrawn.
    if ((pass == 0) == (mbBarAtFront == 0))
      RenderBar(c);
    else if (mTextureMode <= 5)
      DrawTextureMode(mTextureMode, (int)mName, (int)mSecondTexture, c, white, vec2f{1, 1});
  }
}

// ---- Script methods ------------------------------------------------------------------

namespace {

BarElement* ThisBar() { return ScriptClass_This<BarElement>(BarElement::TYPE); }

}  // namespace

void BarElement::DGetScale(int, int r) {
  BarElement* e = ThisBar();
  if (e)
    VM::ReturnNumber(r, e->mValue);
  else
    VM::ReturnNil(r);
}

void BarElement::DSetScale(int nArgs, int r) {
  // Nil is set first so that every early return already has its result.
  VM::ReturnNil(r);
  BarElement* e = ThisBar();
  float v;
  if (!HostNumberArgs(nArgs, "BarElement::DSetScale", &v, 1)) return;
  if (e) BarTakes(e, Clamp(v, 0.0f, e->mMax), e->mMax);
}

void BarElement::DAddScale(int nArgs, int r) {
  VM::ReturnNil(r);
  BarElement* e = ThisBar();
  float v;
  if (!HostNumberArgs(nArgs, "BarElement::DModScale", &v, 1)) return;
  // The sum is clamped too: value 3 plus 2 with max 4 stores 4, and adding more then changes
  // nothing.
  if (e) BarTakes(e, Clamp(e->mValue + v, 0.0f, e->mMax), e->mMax);
}

void BarElement::DSetTextureMode(int nArgs, int) {
  BarElement* e = ThisBar();
  // No unit is requested for the second texture, so IsReady does not wait for it.
  if (e && ReadTextureModeArgs(nArgs, &e->mTextureMode, &e->mSecondTexture))
    e->mHostNames.FromCall(e->mSecondTexture, "texture");
}

void BarElement::DSetBarAtFront(int nArgs, int) {
  u32 on;
  if (BarElement* e = ThisBar(); e && ScriptArgs(nArgs, "BarElement::DSetBarAtFront").GetWord(1, &on))
    e->mbBarAtFront = (s32)on;
}

void BarElement::DSetFlash(int nArgs, int) {
  BarElement* e = ThisBar();
  if (!e) return;
  ScriptArgs a(nArgs, "BarElement::DSetFlash");
  const u32 first = a.RawWord(1);
  // Only a true boolean has the raw value 1; a number's float bits never do.
  const int colours = first == 1 ? nArgs - 2 : 0;
  float rgb[3] = {0.0f, 0.0f, 0.0f};
  // Colours start at argument 2 and anything past the third is ignored; a channel left out stays 0
  // and so follows the phase.
  for (int i = 0; i < colours && i < 3; i++) rgb[i] = a.CheckNumber(2 + i);
  // All arguments are read before any field is written, so a bad one leaves the flash as it was.
  if (!a.Ok()) return;
  // False turns the flash off. A number such as 2.0 has non-zero bits and turns it on with every
  // channel following the phase.
  if (first != 1) {
    e->mbFlash = (s32)first;
    e->mFlashRed = e->mFlashGreen = e->mFlashBlue = 0.0f;
    return;
  }
  if (colours <= 0) return;
  e->mbFlash = 1;
  e->mFlashRed = rgb[0];
  e->mFlashGreen = rgb[1];
  e->mFlashBlue = rgb[2];
}

void BarElement::DSetMaxValue(int nArgs, int) {
  BarElement* e = ThisBar();
  if (!e) return;
  ScriptArgs a(nArgs, "BarElement::DSetMaxValue");
  const float max = a.CheckNumber(1);
  // The value stays while the max moves: value 1 with max going from 1 to 2 is then half full.
  if (a.Ok()) BarTakes(e, e->mValue, max);
}

void BarElement::DGetMaxValue(int, int r) {
  BarElement* e = ThisBar();
  if (e)
    VM::ReturnNumber(r, e->mMax);
  else
    VM::ReturnNil(r);
}
