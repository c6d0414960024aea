// Full-screen effects: the effect buffers and textures, the step dispatcher
// and the one-pass effects (fade, gel, motion blur). Each effect copies the
// EFB into a texture and draws it back with blending through the immediate
// mode. Main thread only.

#include "gfx/effectbuffer.h"

#include <cstring>

#include "core/brixheap.h"
#include "gfx/draw.h"
#include "gfx/effect_local.h"
#include "gfx/gl_local.h"
#include "gfx/texobj.h"
#include "host/os.h"

// Owns the off-screen buffers behind the effect textures and draws copies of the frame back over
// itself. _glEffectBuffer_Init has to succeed before an effect is used; strength and colours are
// then set in __gl and glFrameBufferEffectExt runs one step. The one-pass effects share a pattern:
// Startup pushes identity matrices and binds the frame texture, a copy fills it, Draw puts it on
// screen, and Effect_CleanUp restores the state and pops the matrices. Motion blur differs by
// keeping its texture from one frame to the next.
TextureObject_t* pEffectTextureObject = nullptr;

namespace {

struct EffectBufferDesc {
  u32 name;
  u32 width, height;  // 0: the frame buffer's size
};

// The index is also the slot in __gl.effectBuffers and in the format list of _glEffectBuffer_Init,
// so all three must keep one order. wglCopyToEffectBuffer relies on slot 0 being the frame
// texture.
const EffectBufferDesc kBuffers[5] = {
    {GL_TEX_FRAME, 0, 0},    {GL_TEX_PREVIOUS_FRAME, 0, 0}, {GL_TEX_GLOW, 192, 160},
    {GL_TEX_WORK, 192, 160}, {GL_TEX_BLUR, 160, 128},
};

int Slot(u32 name) {
  for (int i = 0; i < 5; i++)
    if (kBuffers[i].name == name) return i;
  return -1;
}

// The veil the gel effect lays over its result: light grey at 64/255, about a quarter.
const GXColor aColors = {240, 240, 240, 64};

}  // namespace

// ---- Shared with the multi-pass effects ----------------------------------------

void Effect_CopyIntoBound(u32 format, u32 x, u32 y, u32 w, u32 h, bool clear) {
  glCopyTexImage2D(0, 0, format, (int)x, (int)y, w, h, clear ? 1 : 0);
}

void Effect_CopyFrame(bool clear) {
  glBindTexture(0, GL_TEX_FRAME);
  Effect_CopyIntoBound(GX_TF_RGBA8, 0, 0, GL_FbWidth(), GL_EfbHeight(), clear);
}

// The t coordinate runs downwards: the upper edge, y = 1, has t = 0, because the copied image
// starts with its top row.
void Effect_UnitQuad(f32 a, f32 b) {
  glTexCoord2f(0.0f + a, 0.0f + b);
  glVertex3f(0.0f, 1.0f, 0.0f);
  glTexCoord2f(0.0f + a, 1.0f + b);
  glVertex3f(0.0f, 0.0f, 0.0f);
  glTexCoord2f(1.0f + a, 1.0f + b);
  glVertex3f(1.0f, 0.0f, 0.0f);
  glTexCoord2f(1.0f + a, 0.0f + b);
  glVertex3f(1.0f, 1.0f, 0.0f);
}

// ---- Buffers ----------------------------------------------------------------------

void* AllocBuffer(int name, int format) {
  // A name outside the table gives null, as does a failed allocation. On success the caller owns
  // the buffer and the texture stays bound.
  int slot = Slot((u32)name);
  if (slot < 0) return nullptr;
  u32 w = kBuffers[slot].width ? kBuffers[slot].width : GL_FbWidth();
  u32 h = kBuffers[slot].height ? kBuffers[slot].height : GL_EfbHeight();
  // Sized without mipmaps; 192 x 160 in RGB565 is 61440 bytes.
  u32 size = GXGetTexBufferSize((u16)w, (u16)h, (u32)format, FALSE, 0);
  void* buf = GL_AllocMem2(size);
  if (!buf) return nullptr;
  // The GPU writes this memory behind the CPU cache. Stale lines left in the cache could later be
  // written back over a copied image.
  DCInvalidateRange(buf, size);
  glBindTexture(0, (u32)name);
  if (!glGetBoundTextureObject()) {
    Heap_Free(buf);
    return nullptr;
  }
  glTexImage2D(0, 0, format, w, h, 0, (u32)format, 0, buf);
  glTexParameteri(0, GL_TEXTURE_MIN_FILTER, GX_LINEAR);
  glTexParameteri(0, GL_TEXTURE_MAG_FILTER, GX_LINEAR);
  glTexParameteri(0, GL_TEXTURE_WRAP_S, GX_CLAMP);
  glTexParameteri(0, GL_TEXTURE_WRAP_T, GX_CLAMP);
  return buf;
}

bool _glEffectBuffer_Init() {
  __gl.fullScreenSize = GXGetTexBufferSize((u16)GL_FbWidth(), (u16)GL_EfbHeight(), GX_TF_RGBA8, FALSE, 0);
  static const u32 kFormats[5] = {GX_TF_RGBA8, GX_TF_RGBA8, GX_TF_RGB565, GX_TF_RGBA8, GX_TF_RGBA8};
  for (int i = 0; i < 5; i++) {
    // Buffers that exist are kept, so a call after a failure goes on with the missing ones.
    if (!__gl.effectBuffers[i]) __gl.effectBuffers[i] = AllocBuffer((int)kBuffers[i].name, (int)kFormats[i]);
    if (!__gl.effectBuffers[i]) {
      OSReport("_glEffectBuffer_Init - Error, no memory\n");
      return false;
    }
  }
  pEffectTextureObject = _glTextureManager_Find(GL_TEX_FRAME);
  __gl.motionBlurAmount = 0.0f;
  __gl.motionBlurAlpha = 0;
  __gl.motionBlurHistory = 0;
  return CreateHeatIndirectTexture() && Effect_InitAnaglyph();
}

void _glEffectBuffer_HostFree() {
  for (void*& b : __gl.effectBuffers) {
    Heap_Free(b);
    // Cleared so that a later _glEffectBuffer_Init allocates again instead of keeping a freed
    // pointer.
    b = nullptr;
  }
  pEffectTextureObject = nullptr;
  Effect_HostFreeHeatAndAnaglyph();
}

// ---- Settings and steps ------------------------------------------------------------------

void glFrameBufferEffectSetTechniqueExt(int technique) { __gl.technique = (u32)technique; }
void glFrameBufferEffectSetStrengthExt(f32 strength) { __gl.strength = strength; }

// This is the gel's second colour, used for the lower edge. Fade takes its tint from the current
// colour instead.
void glFrameBufferEffectSetFadeColorExt(f32 r, f32 g, f32 b, f32 a) {
  __gl.fadeColor = GXColor{GL_FloatToByte(r), GL_FloatToByte(g), GL_FloatToByte(b), GL_FloatToByte(a)};
}

namespace {

// Blends a tinted grey copy of the frame over the frame. Strength sets the alpha, so 0.5 leaves
// about half of the original picture, and a strength that rounds to alpha 0 skips the work.
void Fade() {
  u8 a = GL_FloatToByte(__gl.strength);
  if (a == 0) return;
  FrameBufferCopy copy = {};
  copy.colorA = GXColor{__gl.color.r, __gl.color.g, __gl.color.b, a};
  copy.Startup(true);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  // An IA8 copy stores brightness instead of colour, which is what turns the picture grey before
  // the tint. At 2 bytes a texel it fits the buffer sized for RGBA8. Startup has already bound the
  // frame texture it goes into.
  Effect_CopyIntoBound(GX_TF_IA8, 0, 0, GL_FbWidth(), GL_EfbHeight(), false);
  copy.Draw(false);
  Effect_CleanUp();
}

// Emits eight vertices, two quads with the texture moved by -strength and +strength, so it must
// run between the caller's glBegin(GL_QUADS) and glEnd.
void ShiftedPair(bool horizontal) {
  f32 d = __gl.strength;
  for (f32 sign : {-1.0f, 1.0f}) {
    if (horizontal)
      Effect_UnitQuad(sign * d, 0.0f);
    else
      Effect_UnitQuad(0.0f, sign * d);
  }
}

}  // namespace

// Pops what Startup pushed, so the two must be paired one to one.
void Effect_CleanUp() {
  glDisable(GL_TEXTURE_2D);
  glDepthMask(1);
  glDisable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDisable(GL_ALPHA_TEST);
  GL_PopMatrices();
}

// Most steps only do part of an effect, and the caller orders them. Unknown steps do nothing.
void glFrameBufferEffectExt(u32 step) {
  switch (step) {
    case GL_EFFECT_FADE: Fade(); break;
    case GL_EFFECT_BLUR: glFrameBufferEffect_Blur(__gl.strength); break;
    case GL_EFFECT_GEL:
      glFrameBufferEffect_Gel(__gl.strength, __gl.color.r, __gl.color.g, __gl.color.b, __gl.fadeColor.r,
                              __gl.fadeColor.g, __gl.fadeColor.b);
      break;
    case GL_EFFECT_BLOOM: glFrameBufferEffect_Bloom(__gl.strength); break;
    case GL_EFFECT_COPY_FRAME: Effect_CopyFrame(false); break;
    case GL_EFFECT_BIND_FRAME: glBindTexture(0, GL_TEX_FRAME); break;
    case GL_EFFECT_SHIFT_H: ShiftedPair(true); break;
    case GL_EFFECT_SHIFT_V: ShiftedPair(false); break;
    // Stays in force until GL_EFFECT_FULL_VIEWPORT puts the full viewport back.
    case GL_EFFECT_GLOW_VIEWPORT: glViewport(0, 0, 192, 160); break;
    case GL_EFFECT_FULL_VIEWPORT: _glViewport_Init(); break;
    case GL_EFFECT_GLOW: glFrameBufferEffect_Glow(__gl.strength); break;
    // Copies into whichever texture is bound, so GL_EFFECT_BIND_GLOW has to come first.
    // GL_EFFECT_COPY_WORK binds its own and also clears the area it copied.
    case GL_EFFECT_COPY_GLOW_CORNER: Effect_CopyIntoBound(GX_TF_RGB565, 0, 0, 192, 160, false); break;
    case GL_EFFECT_BIND_GLOW: glBindTexture(0, GL_TEX_GLOW); break;
    case GL_EFFECT_COPY_WORK:
      glBindTexture(0, GL_TEX_WORK);
      Effect_CopyIntoBound(GX_TF_RGBA8, 0, 0, 192, 160, true);
      break;
    case GL_EFFECT_BIND_WORK: glBindTexture(0, GL_TEX_WORK); break;
    default: break;
  }
}

// ---- Frame copies ------------------------------------------------------------------------

void FrameBufferCopy::Startup(bool blend) {
  GL_PushIdentityMatrices();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(0, GL_TEX_FRAME);
  // The quad must not write depth, or it would replace the scene's depth across the whole screen.
  glDepthMask(0);
  if (blend) {
    glEnable(GL_BLEND);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  } else {
    glDisable(GL_BLEND);
  }
}

// Covers the screen from -1 to 1, so an offset of 0.5 moves it by a quarter of the width or
// height. With useB the lower edge takes colour B and the interpolation makes a vertical gradient
// up to colour A.
void FrameBufferCopy::Draw(bool useB) {
  const GXColor& bottom = useB ? colorB : colorA;
  struct V {
    f32 x, y, s, t;
    const GXColor* c;
  };
  const V v[4] = {{-1, -1, 0, 1, &bottom}, {1, -1, 1, 1, &bottom}, {-1, 1, 0, 0, &colorA}, {1, 1, 1, 0, &colorA}};
  glBegin(GL_TRIANGLE_STRIP);
  for (const V& p : v) {
    // Colour and texture coordinate are set before the position, because the vertex call is what
    // takes them up.
    glColor4ub(p.c->r, p.c->g, p.c->b, p.c->a);
    glTexCoord2f(p.s, p.t);
    glVertex3f(p.x + offsetX, p.y + offsetY, 0.0f);
  }
  glEnd();
}

void glEffectCopyFrameBufferEXT() { Effect_CopyFrame(false); }

void glEffectAcquireFameBufferEXT() {
  glBindTexture(0, GL_TEX_FRAME);
  // Copies once, then only binds until glEffectResetFrameBufferEXT clears the flag, so several
  // users in a frame share one capture.
  if (__gl.captured) return;
  Effect_CopyIntoBound(GX_TF_RGBA8, 0, 0, GL_FbWidth(), GL_EfbHeight(), false);
  __gl.captured = 1;
}

void glEffectResetFrameBufferEXT() { __gl.captured = 0; }

void wglCopyToEffectBuffer() {
  glDepthMask(1);
  glState_Commit();
  if (!__gl.effectBuffers[0]) return;
  // The copy filter blends neighbouring lines; it is off for this copy to keep the pixels exact,
  // and restored afterwards for later copies.
  GL_CopyFilterOff();
  GXSetTexCopySrc(0, 0, (u16)GL_FbWidth(), (u16)GL_EfbHeight());
  GXSetTexCopyDst((u16)GL_FbWidth(), (u16)GL_EfbHeight(), GX_TF_RGBA8, FALSE);
  GXCopyTex(__gl.effectBuffers[0], FALSE);
  GL_CopyFilterRestore();
  // The texture cache may still hold texels of the buffer's former contents.
  GXInvalidateTexAll();
}

// ---- Gel and motion blur ------------------------------------------------------------------

void glFrameBufferEffect_Gel(f32 s, u8 r1, u8 g1, u8 b1, u8 r2, u8 g2, u8 b2) {
  if (!(s > 0.0f)) return;
  auto tint = [s](u8 c) -> u8 {
    // Moves from white at strength 0 to the full colour at 1: a component of 55 at 0.5 gives 255 -
    // 200 x 0.5 = 155. White leaves the multiplication below unchanged.
    f32 v = 255.0f - (255.0f - c) * s;
    return GL_FloatLow8(v > 255.0f ? 255.0f : v);
  };
  u8 alpha = GL_FloatToByte(s);
  FrameBufferCopy copy = {};
  copy.colorA = GXColor{tint(r1), tint(g1), tint(b1), alpha};
  copy.colorB = GXColor{tint(r2), tint(g2), tint(b2), alpha};
  copy.Startup(true);
  // Multiplies the frame by its own tinted copy, which deepens contrast: with a white tint, 128
  // becomes about 64. The copy has to be taken before the draw.
  glBlendFunc(GX_BL_DSTCLR, GX_BL_ZERO);
  Effect_CopyFrame(false);
  copy.Draw(true);
  glDisable(GL_TEXTURE_2D);
  // Draw(false) uses colour A for all four corners, so the veil replaces the tint there. It lifts
  // the dark result again: 64 becomes about 108.
  copy.colorA = aColors;
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glEnable(GL_BLEND);
  copy.Draw(false);
  Effect_CleanUp();
}

// The table goes into the frame where it stands in the draw queue, so a
// frame that nothing shows or copies drops it with its draws, and every copy
// of the frame kept for later (the motion blur's history, the iris's frozen
// frame, the home menu's background) holds it as a shown frame does.
void glFrameBufferEffect_ColorRamp(const u8 ramp[3][256]) { GXHostQueueColorTable(ramp); }

void glSetMotionBlurExt(f32 amount) {
  __gl.motionBlurAmount = amount;
  // An amount of 1 gives 232, not 255, so the old picture never hides the new one completely and
  // trails fade out.
  __gl.motionBlurAlpha = GL_FloatLow8(232.0f * amount);
  // -1 means the stored frame is not to be shown. Each call with a positive amount sets it, so the
  // next frame is captured without any blur.
  if (amount > 0.0f) __gl.motionBlurHistory = -1;
}

void glFrameBufferEffect_RestartMotionBlur() { __gl.motionBlurHistory = -1; }

void glFrameBufferEffect_MotionBlur() {
  if (!(__gl.motionBlurAmount > 0.0f)) return;
  // Skips the draw for one frame after a restart, so an outdated picture is not blended in.
  if (__gl.motionBlurHistory != -1) {
    FrameBufferCopy copy = {};
    copy.colorA = GXColor{255, 255, 255, (u8)__gl.motionBlurAlpha};
    copy.Startup(true);
    // Startup binds the current frame's texture, so the previous one is bound after it.
    glBindTexture(0, GL_TEX_PREVIOUS_FRAME);
    copy.Draw(false);
    Effect_CleanUp();
  }
  __gl.motionBlurHistory = 0;
  glBindTexture(0, GL_TEX_PREVIOUS_FRAME);
  // Taken after the blend, so the stored picture already contains older ones. At amount 0.5 the
  // alpha is 116: the last frame weighs about 45 percent and the one before about 21.
  Effect_CopyIntoBound(GX_TF_RGBA8, 0, 0, GL_FbWidth(), GL_EfbHeight(), false);
}
