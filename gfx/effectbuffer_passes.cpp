// Blur, bloom and glow: the multi-pass filters of the effect steps. Blur and
// bloom shrink the frame into a 160 x 128 corner of the EFB, smear it there
// with offset copies added together and stretch the result back over the
// screen; glow works on a 192 x 160 corner that the caller prepared. All
// drawing is unit quads under an orthographic 0..1 projection. Main thread
// only.

#include "gfx/draw.h"
#include "gfx/effect_local.h"
#include "gfx/effectbuffer.h"
#include "gfx/gl_local.h"

namespace {

// Smears a small copy of the picture first sideways and then up and down, each pass reading the
// result of the one before from a texture. Blur and bloom run between Opening and Closing, which
// save and restore the matrices; glow leaves that to its caller. The offset of each shifted copy
// travels through __gl.strength, and its weight through the alpha of the current colour.
constexpr u32 kCornerW = 160, kCornerH = 128;

// Shifted pairs (step 12 or 13) at each strength factor x S, in the current
// primitive.
void Pairs(u32 step, const f32* factors, u32 n, f32 S) {
  for (u32 i = 0; i < n; i++) {
    __gl.strength = factors[i] * S;
    glFrameBufferEffectExt(step);
  }
  __gl.strength = S;
}

void Quad(f32 alpha) {
  glColor4f(1.0f, 1.0f, 1.0f, alpha);
  glBegin(GL_QUADS);
  Effect_UnitQuad(0.0f, 0.0f);
  glEnd();
}

void PairGroup(u32 step, f32 alpha, f32 factor) {
  glColor4f(1.0f, 1.0f, 1.0f, alpha);
  glBegin(GL_QUADS);
  Pairs(step, &factor, 1, __gl.strength);
  glEnd();
}

// Overwrites the bound texture, so GL_TEX_BLUR must be bound first. Without clear the corner keeps
// its picture and later additive draws build on it.
void CopyCorner(bool clear) {
  Effect_CopyIntoBound(GX_TF_RGBA8, 0, 0, kCornerW, kCornerH, clear);
  GXInvalidateTexAll();
}

void Opening() {
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0f, 1.0f, 0.0f, 1.0f, -100.0f, 100.0f);
  // The frame has to be captured before the corner is drawn over.
  Effect_CopyFrame(true);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glViewport(0, 0, kCornerW, kCornerH);
}

void Closing() {
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_DEPTH_TEST);
  GL_PopMatrices();
}

const f32 kHorizontal[3] = {0.0075f, 0.01125f, 0.015f};
// At strength 1 the steps are nearly equal in corner pixels: 0.0075 x 160 = 1.2 across and 0.01 x
// 128 = 1.28 down.
const f32 kVertical[3] = {0.01f, 0.015f, 0.02f};

}  // namespace

void glFrameBufferEffect_Blur(f32 s) {
  Opening();
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_ONE);
  Quad(0.18f);
  PairGroup(GL_EFFECT_SHIFT_H, 0.09f, kHorizontal[0]);
  PairGroup(GL_EFFECT_SHIFT_H, 0.07f, kHorizontal[1]);
  PairGroup(GL_EFFECT_SHIFT_H, 0.07f, kHorizontal[2]);
  glBindTexture(0, GL_TEX_BLUR);
  CopyCorner(false);
  PairGroup(GL_EFFECT_SHIFT_V, 0.16f, kVertical[0]);
  PairGroup(GL_EFFECT_SHIFT_V, 0.125f, kVertical[1]);
  PairGroup(GL_EFFECT_SHIFT_V, 0.125f, kVertical[2]);
  // Clears the corner, which would otherwise show through the additive full-screen quads.
  CopyCorner(true);
  _glViewport_Init();
  if (s > 0.4f) {
    Quad(1.0f);
  } else {
    // Below 0.4 the sharp frame is mixed back in with weights that sum to 1: s = 0.1 gives w =
    // 0.75, so a quarter blur and three quarters frame.
    f32 w = (0.4f - s) / 0.4f;
    Quad(1.0f - w);
    glBindTexture(0, GL_TEX_FRAME);
    Quad(w);
  }
  Closing();
}

void glFrameBufferEffect_Bloom(f32 s) {
  Opening();
  glBlendFunc(GX_BL_ONE, GX_BL_ZERO);
  glBegin(GL_QUADS);
  Effect_UnitQuad(0.0f, 0.0f);
  glEnd();
  // Each quad multiplies the corner by the frame again, giving its fourth power when drawn in
  // white: 0.9 falls to 0.66 but 0.5 to 0.06, so mainly bright areas remain.
  glBlendFunc(GX_BL_DSTCLR, GX_BL_ZERO);
  glBegin(GL_QUADS);
  for (int i = 0; i < 3; i++) Effect_UnitQuad(0.0f, 0.0f);
  glEnd();
  glBindTexture(0, GL_TEX_BLUR);
  CopyCorner(false);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_ZERO);
  // Replaces the corner instead of adding to it. The alpha set here stays current, so the
  // horizontal pairs below get the same weight.
  Quad(0.11f * s);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_ONE);
  glBegin(GL_QUADS);
  Pairs(GL_EFFECT_SHIFT_H, kHorizontal, 3, __gl.strength);
  glEnd();
  CopyCorner(false);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glBegin(GL_QUADS);
  Pairs(GL_EFFECT_SHIFT_V, kVertical, 3, __gl.strength);
  glEnd();
  CopyCorner(true);
  _glViewport_Init();
  glBlendFunc(GX_BL_ONE, GX_BL_ONE);
  Quad(1.0f);
  // The sharp frame is added at full weight over the bloom.
  glBindTexture(0, GL_TEX_FRAME);
  Quad(1.0f);
  Closing();
}

void glFrameBufferEffect_Glow(f32 s) {
  // Without this, 4 x 0.97 would truncate to 3; values near or above 1 get the full n = 4.
  if (s > 0.96875f) s = 1.0f;
  if (!(s > 0.0f)) return;
  int n = (int)(4.0f * s);
  bool alphaTest = glIsEnabled(GL_ALPHA_TEST), blend = glIsEnabled(GL_BLEND);
  glColor3f(1.0f, 1.0f, 1.0f);
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glBindTexture(0, GL_TEX_GLOW);
  Effect_CopyIntoBound(GX_TF_RGB565, 0, 0, 192, 160, false);
  // Multiplies the current projection, so the caller must have loaded an identity matrix and must
  // restore it afterwards.
  glOrtho(0.0f, 1.0f, 0.0f, 1.0f, -100.0f, 100.0f);
  glBegin(GL_QUADS);
  Effect_UnitQuad(0.0f, 0.0f);
  glEnd();
  glEnable(GL_BLEND);
  f32 a = 1.0f / (2 * n + 1);
  for (int pass = 0; pass < 2; pass++) {
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_ZERO);
    Quad(a);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_ONE);
    glBegin(GL_QUADS);
    f32 w = 0.5f;
    for (int k = 1; k <= n - 1; k++) {
      // The first pair weighs 0.5 and each further one a less: for n = 4, a = 1/9 and the weights
      // are 0.5, 0.39 and 0.28.
      if (k > 1) w -= a;
      w = w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
      glColor4f(1.0f, 1.0f, 1.0f, w);
      // Offsets of 1.5, 3.5 and 5.5 pixels, divided by the corner's width or height for the pass.
      __gl.strength = (2.0f * k - 0.5f) / (pass == 0 ? 192.0f : 160.0f);
      glFrameBufferEffectExt(pass == 0 ? GL_EFFECT_SHIFT_H : GL_EFFECT_SHIFT_V);
    }
    glEnd();
    Effect_CopyIntoBound(GX_TF_RGB565, 0, 0, 192, 160, false);
  }
  glDisable(GL_BLEND);
  if (alphaTest) glEnable(GL_ALPHA_TEST);
  if (blend) glEnable(GL_BLEND);
}
