// VirtualKeyboardElement drawing (see virtualkeyboardelement.h): the
// background and side panels, the prompt, the key rows, the special keys of
// each arrangement, the input box and the typed text, the pointer hit test
// and the fading highlight trail. Everything is placed from the settings
// record; without one nothing is drawn.

#include <cstring>

#include "core/boot_all.h"
#include "core/db.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/gltextmgr.h"
#include "gfx/meadow.h"
#include "gfx/texobj.h"
#include "ui/virtualkeyboardelement.h"
#include "ui/virtualkeyboardelementdesc.h"

namespace {

// Draws the prompt keyboard from the settings record each time RenderElement runs. It scales the
// record's fractions to screen units, then paints from back to front: panels, prompt, character
// rows, special keys, input box and text. Every key goes through RenderKey, which also hit-tests
// the pointer against the rectangle it is about to draw, so drawing can move the cursor. Keys are
// identified by grid cell, which ties the picture to the cursor and to the highlight timers. GL
// blending, texturing and the text scale are shared state that RenderElement puts back at the end.
constexpr u32 kFontNormal = 0x218568E4;
constexpr u32 kFontBig = 0xD3FBE249;
constexpr u32 kSpaceLabel = 0x92EF64C1;
constexpr u32 kBackLabel = 0xA9681211;
constexpr u32 kEnterLabel = 0x02ED6595;
constexpr u32 kShiftLabel = 0x1E969EBE;
constexpr u32 kCancelLabel = 0x7CC27343;

// The corners go in strip order, two along y0 and then two along y1, the same order RenderKey
// uses.
void Quad(u32 texture, float x0, float y0, float x1, float y1, const float* colour) {
  vec2f p[4] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  DrawQuad((int)texture, p, const_cast<float*>(colour));
}

// An id of 0 or a missing string gives an empty string, so a null pointer never reaches a "%s".
const char* Label(u32 id) {
  const char* s = id ? DB_GetString(id) : nullptr;
  return s ? s : "";
}

}  // namespace

// The hit test comes before the cursor comparison, so a key that the pointer has just reached is
// drawn highlighted in the same call. The remembered cell becomes that of the enter key, replacing
// whichever cell a directional move had left there. Edges count as inside, so where two rectangles
// touch, the key drawn later takes the cursor.
void VirtualKeyboardElement::RenderKey(int row, int column, float x, float y, float width, float height,
                                       const char* label, int texture, u32 align, int kind) {
  const VirtualKeyboardElementDesc* d = mpDesc;
  if (!d) return;
  if (mPointerX >= x && mPointerX <= x + width && mPointerY >= y && mPointerY <= y + height) {
    mCursor = VKE_Coord{(s8)row, (s8)column};
    mPrevCursor = KeyCell(VKE_ENTER);
  }
  const bool cursor = mCursor == VKE_Coord{(s8)row, (s8)column};
  // Guards the timer array: a cell outside the allocated grid can still be drawn and hold the
  // cursor, but leaves no trail.
  const bool timed = mpHighlightTimers && row >= 0 && row < (int)mAllocRows && column >= 0 && column < (int)mRowStride;
  float colour[4] = {1, 1, 1, d->keyAlpha};
  float e = 0.0f;
  if (cursor) {
    const float v = d->highlightValue;
    colour[0] = colour[1] = colour[2] = v;
    colour[3] = d->keySelectedAlpha;
    e = d->highlightButton ? 0.01f * 640.0f : 0.0f;
    // Refilled on each draw under the cursor, so the fade starts from the full time once the
    // cursor leaves.
    if (timed) Timer(row, column) = HIGHLIGHT_TIME;
  } else if (d->highlightButton && timed) {
    // The trail fades in steps of 0.075 s, each lowering the opacity and the growth. With t = 0.2
    // the second band applies: opacity halfway between normal and selected, and 0.005 * 640 = 3.2
    // units of growth on each side, against 6.4 under the cursor.
    const float t = Timer(row, column), a = d->keyAlpha, as = d->keySelectedAlpha;
    if (t >= 0.225f && t < 0.3f) {
      colour[3] = a + 0.75f * (as - a);
      e = 0.0075f * 640.0f;
    } else if (t >= 0.15f && t < 0.225f) {
      colour[3] = a + 0.5f * (as - a);
      e = 0.005f * 640.0f;
    } else if (t >= 0.075f && t < 0.15f) {
      colour[3] = a + 0.25f * (as - a);
      e = 0.0025f * 640.0f;
    }
  }
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  vec2f p[4] = {{x - e, y - e}, {x + width + e, y - e}, {x - e, y + height + e}, {x + width + e, y + height + e}};
  DrawQuad(texture, p, colour);
  if (!label || !label[0]) return;
  const bool wide = IsWide();
  float tx = x + 0.5f * width, ty, scale;
  u32 font = kFontNormal;
  // The QWERTY arrangement uses one font and scale for all keys. Otherwise kind decides: 0 gets
  // the big font, 1 to 4 the normal one, with 2 and 3 setting the label left of centre and 4
  // placing it higher.
  if (d->qwertykb) {
    ty = y + 0.5f * height;
    scale = d->specialTextScale;
  } else if (kind == 0) {
    ty = y + 0.55f * height;
    font = kFontBig;
    scale = wide ? d->textScaleWide : d->textScale;
  } else {
    ty = y + (kind == 4 ? 0.7f : 0.6f) * height;
    if (kind == 2 || kind == 3) tx = x + 0.4f * width;
    scale = wide ? d->specialTextScaleWide : d->specialTextScale;
  }
  // Replaces whichever scale was chosen above, for QWERTY too.
  if (cursor) scale = kind == 0 ? d->highlightScale : d->highlightTextScale;
  glTextMgr::SetScale(scale, scale);
  glTextMgr::printNow(tx, ty, mKeyTextColour[0], mKeyTextColour[1], mKeyTextColour[2], mAlpha, align,
                      Keystone::Crc32(font), "%s", label);
}

void VirtualKeyboardElement::RenderElement() {
  const VirtualKeyboardElementDesc* d = mpDesc;
  // Returns before any GL state is changed, so there is nothing to restore on this path.
  if (mbOn != 1 || !d || !mpKeys) return;
  HostDrew();
  const bool wide = IsWide();
  const bool qwerty = d->qwertykb != 0;
  // QWERTY keeps the normal measurements even on a wide screen.
  const bool wv = wide && !qwerty;  // the wide variants apply
  const bool latin = mLanguage == VKE_LATIN;
  // Half of the extra screen width, added to x positions so that the 640-unit design area stays
  // centred.
  const float m = 0.5f * (ORTHO_W - ORTHO_SD_W);
  // Key size and gap are fractions of 640 and serve both axes, which keeps character keys square;
  // only the line gap scales with 480.
  const float s = (wv ? d->keySizeWide : d->keySize) * 640.0f;
  const float g = (wv ? d->keyGapWide : d->keyGap) * 640.0f;
  const float lg = d->lineGap * 480.0f;
  const float i = d->lineIndent * 640.0f;
  const float x0 = (wv ? d->xWide : d->x) * 640.0f + m;
  const float y0 = (wv ? d->yWide : d->y) * 480.0f;
  const float sy = (wv ? d->wideY : d->specialY) * 480.0f;
  const float sl = (wv ? d->wideLeftX : d->specialLeftX) * 640.0f + m;
  const float sr = (wv ? d->wideRightX : d->specialRightX) * 640.0f + m;
  const float spw = (wv ? d->wideWidth : d->specialWidth) * 640.0f;
  float spaceW = (wv ? d->spaceWidthWide : d->spaceWidth) * 640.0f;
  const float ix = d->inputX * 640.0f + m, iy = d->inputY * 480.0f;
  const float iw = d->inputWidth * 640.0f, ih = d->inputHeight * 480.0f;
  const float textScale = wv ? d->textScaleWide : d->textScale;
  // The keys switch blending and texturing on; both go back to what they
  // were, so that elements drawn after the keyboard keep them.
  const int blend = glIsEnabled(GL_BLEND), texturing = glIsEnabled(GL_TEXTURE_2D);

  // Background and side panels.
  const float white[4] = {1, 1, 1, mAlpha};
  vec2f c[4];
  for (int k = 0; k < 4; k++) GetPostEffectPos(k, &c[k].x, &c[k].y);
  if (mTextureMode >= 0 && mTextureMode <= 5)
    DrawTextureMode(mTextureMode, (int)mTexture, (int)mSecondTexture, c, white, vec2f{1, 1});
  // The right panel is as wide as the left one. With mX = 100 and mWidth = 440 they cover 0 to 100
  // and 540 to 640.
  if (wide && d->sideTexture) {
    Quad(d->sideTexture, 0, mY, mX, mY + mHeight, white);
    Quad(d->sideTexture, mX + mWidth, mY, 2 * mX + mWidth, mY + mHeight, white);
  }
  if (mPromptStringId) {
    glTextMgr::SetScale(d->promptScale, d->promptScale);
    glTextMgr::printNow(d->promptX * 640.0f + m, d->promptY * 480.0f, mPromptColour[0], mPromptColour[1],
                        mPromptColour[2], mAlpha, glTextBase::CENTRE, Keystone::Crc32(kFontNormal), "%s",
                        Label(mPromptStringId));
  }
  glTextMgr::SetScale(textScale, textScale);

  // Character rows.
  const float rowStart = latin ? x0 : m + 0.5f * (640.0f - (11.0f * g + 12.0f * s));
  float start = rowStart, y = y0;
  for (int r = 0; r < 4; r++) {
    float x = start;
    for (int col = 0; col < mNumCols; col++) {
      const u16 cell = Cell(r, col);
      // Skipped cells do not advance x, so the keys after them close up, while col still names the
      // true grid cell. Codes below 7 are special keys, drawn further down at their own positions.
      if ((cell & CELL_DISABLED) || cell < 7) continue;
      // The first Latin row ignores shift.
      const bool shifted = mbShift && !(latin && r == 0);
      const char label[2] = {(char)(GetChar((char)col, (char)r, shifted) & 0xFF), 0};
      RenderKey(r, col, x, y, s, s, label, (int)d->keyTexture, glTextBase::CENTRE, 0);
      x += s + g;
    }
    y -= s + lg;
    // The offsets accumulate. In QWERTY with i = 10 the four rows start at 0, 0, 9 and 30 from x0;
    // in the alphabetical arrangement the last two start half a key to the left. The final value
    // carries over into x1.
    if (latin && qwerty)
      start += r == 1 ? 0.9f * i : r == 2 ? 2.1f * i : 0.0f;
    else if (latin && r == 1)
      start -= 0.5f * s;
  }
  float x1 = start;
  const float y1 = y;
  const char* const blank = "";
  auto special = [&](u32 id) { return d->textEnabled ? Label(id) : blank; };
  // Looks the cell up from the key, so the special keys follow the current layout's grid for
  // cursor and pointer.
  auto draw = [&](VKE_Key key, float x, float yk, float w, float h, u32 label, u32 texture, int kind) {
    const VKE_Coord k = KeyCell(key);
    RenderKey(k.row, k.col, x, yk, w, h, key == VKE_KANA ? blank : special(label), (int)texture, glTextBase::CENTRE,
              kind);
  };
  if (!latin) {
    draw(VKE_SHIFT, x1, y1, 3 * s + 2 * g, s, kShiftLabel, d->shiftKeyTexture, 0);
    x1 += 3 * s + 3 * g;
    spaceW = 5 * s + 4 * g;
  }
  // The space key always carries its label.
  const VKE_Coord spaceCell = KeyCell(VKE_SPACE);
  float spaceX, spaceY = sy;
  if (qwerty) {
    spaceX = x1 + s + 0.4f * i;
    spaceY = y1;
  } else {
    spaceX = x1 + (wide ? 2.55f : 2.0f) * s + i;
  }
  RenderKey(spaceCell.row, spaceCell.col, spaceX, spaceY, spaceW, s, Label(kSpaceLabel), (int)d->spaceKeyTexture,
            glTextBase::CENTRE, qwerty ? 0 : 1);
  // Cancel is drawn only if its cell reads back as cancel; otherwise the pointer has no rectangle
  // to hit there either.
  const bool cancelShown = KeyAt(KeyCell(VKE_CANCEL)) == VKE_CANCEL;
  if (latin && qwerty) {
    const float sy2 = sy - (s + lg);
    draw(VKE_BACK, sr, sy, spw, s, kBackLabel, d->backKeyTexture, 0);
    draw(VKE_SHIFT, sl, sy, spw, s, kShiftLabel, d->shiftKeyTexture, 0);
    draw(VKE_ENTER, sr - s - 0.4f * i, sy2, spw, s, kEnterLabel, d->enterKeyTexture, 0);
    if (cancelShown) draw(VKE_CANCEL, sl + s + 0.4f * i, sy2, spw, s, kCancelLabel, d->cancelKeyTexture, 0);
  } else if (latin) {
    draw(VKE_BACK, sl, sy, spw, s, kBackLabel, d->backKeyTexture, 2);
    draw(VKE_ENTER, sr, sy, spw, s, kEnterLabel, d->enterKeyTexture, 3);
    if (cancelShown)
      draw(VKE_CANCEL, spaceX, sy - (0.5f * s + lg), spaceW, 0.75f * s, kCancelLabel, d->cancelKeyTexture, 4);
  } else {
    // Three keys of this width and two gaps equal a character row: with s = 40 and g = 5, 3 * 175
    // + 10 = 535.
    const float w4 = 4 * s + 3 * g, y2 = y1 - (s + g);
    draw(VKE_BACK, x1 + spaceW + g, y1, w4, s, kBackLabel, d->backKeyTexture, 0);
    draw(VKE_KANA, rowStart, y2, w4, s, 0, d->spaceKeyTexture, 0);
    draw(VKE_ENTER, rowStart + w4 + g, y2, w4, s, kEnterLabel, d->enterKeyTexture, 0);
    if (cancelShown) draw(VKE_CANCEL, rowStart + 2 * (w4 + g), y2, w4, s, kCancelLabel, d->cancelKeyTexture, 0);
  }
  // RenderKey leaves the scale of its last label behind, so it is set again for the typed text.
  glTextMgr::SetScale(textScale, textScale);

  // The input box and the typed text.
  if (d->inputTexture) {
    const float opaque[4] = {1, 1, 1, 1};
    Quad(d->inputTexture, ix, iy, ix + iw, iy + ih, opaque);
  }
  if (mText[0]) {
    const float* colour = mKeyTextColour;
    const char* text = mText;
    if (mbMasked) {
      // The text has at most 63 characters, so the terminator still fits the 64-byte buffer.
      // Masked text keeps the normal colour even when the filter has rejected it.
      const int n = TextLength();
      memset(mMaskedText, '*', (size_t)n);
      mMaskedText[n] = 0;
      text = mMaskedText;
    } else if (mFilterResult == 1) {
      colour = mRejectColour;
    }
    // The text is passed as an argument, not as the format, so a typed percent sign prints as
    // itself.
    glTextMgr::print(ix + 0.5f * iw, iy + 0.5f * ih, colour[0], colour[1], colour[2], mAlpha, glTextBase::CENTRE, "%s",
                     text);
  }
  blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
  texturing ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
  glTextMgr::SetScale(1.0f, 1.0f);
}
