// Full-screen effects over copies of the finished frame: the effect buffers
// and textures, the step dispatcher, fade, gel and motion blur; the blur,
// bloom and glow passes; heat haze (indirect texturing over a frame copy)
// and the anaglyph composite of the stereoscopic pass. Main thread only.
#pragma once

#include "host/gx.h"
#include "host/types.h"

struct TextureObject_t;

enum GL_EFFECT_e : u32 {
  GL_EFFECT_NONE = 0,
  GL_EFFECT_FADE = 1,
  GL_EFFECT_BLUR = 2,
  GL_EFFECT_GEL = 5,
  GL_EFFECT_BLOOM = 8,
  GL_EFFECT_COPY_FRAME = 10,
  GL_EFFECT_BIND_FRAME = 11,
  GL_EFFECT_SHIFT_H = 12,
  GL_EFFECT_SHIFT_V = 13,
  GL_EFFECT_GLOW_VIEWPORT = 14,
  GL_EFFECT_FULL_VIEWPORT = 15,
  GL_EFFECT_GLOW = 16,
  GL_EFFECT_COPY_GLOW_CORNER = 17,
  GL_EFFECT_BIND_GLOW = 18,
  GL_EFFECT_COPY_WORK = 19,
  GL_EFFECT_BIND_WORK = 20,
};

// Texture names of the effect textures.
enum GLEffectTexture : u32 {
  GL_TEX_FRAME = 1,
  GL_TEX_PREVIOUS_FRAME = 2,
  GL_TEX_GLOW = 9,
  GL_TEX_WORK = 10,
  GL_TEX_BLUR = 11,
};

// One frame-copy draw: colours A and B and an offset in clip space.
struct FrameBufferCopy {
  GXColor colorA;
  GXColor colorB;
  f32 offsetX;
  f32 offsetY;

  void Startup(bool blend);
  void Draw(bool useB);
};

extern TextureObject_t* pEffectTextureObject;

// Allocates the effect buffers, the heat texture, the anaglyph image and the
// descriptor save area (once). False when out of memory.
bool _glEffectBuffer_Init();
// Host: frees what _glEffectBuffer_Init took.
void _glEffectBuffer_HostFree();
// Null when out of memory.
void* AllocBuffer(int name, int format);
void glFrameBufferEffectSetTechniqueExt(int technique);
void glFrameBufferEffectSetStrengthExt(f32 strength);
void glFrameBufferEffectSetFadeColorExt(f32 r, f32 g, f32 b, f32 a);
void glFrameBufferEffectExt(u32 step);
void glSetMotionBlurExt(f32 amount);
void glFrameBufferEffect_MotionBlur();
// Marks the motion-blur history as restarted (the swap's reset).
void glFrameBufferEffect_RestartMotionBlur();
void glFrameBufferEffect_Gel(f32 strength, u8 r1, u8 g1, u8 b1, u8 r2, u8 g2, u8 b2);
// Host: puts every pixel of the frame drawn so far through a table per
// colour channel (red, green, blue; alpha and depth stay), in its place among
// the frame's draws: whatever copies or shows the frame later sees it so.
void glFrameBufferEffect_ColorRamp(const u8 ramp[3][256]);
void glEffectCopyFrameBufferEXT();
void glEffectAcquireFameBufferEXT();
void glEffectResetFrameBufferEXT();
void wglCopyToEffectBuffer();

// Multi-pass filters.
void glFrameBufferEffect_Blur(f32 s);
void glFrameBufferEffect_Bloom(f32 s);
void glFrameBufferEffect_Glow(f32 s);

// Heat haze.
extern s32 waveSize;
extern f32 texOffset;
bool CreateHeatIndirectTexture();
void wglSetupIndirectTexturing();
void wglResetIndirectTexturing();
// corners: P0..P3 (12 floats) around the quad, in world space.
void glEffectRenderHeatQuadEXT(const f32* corners, f32 unused);

// Anaglyph.
void wiiglAnaglyphCopy();
void wiiglApplyFullScreenFilter(GXColor c);
void wiiglFinishAnaglyphImage(GXColor c);
void wiiglResetStates();

// Host: the heat texture's texels (256 x 256 IA8, tiled) and the anaglyph
// image (I8, tiled), for tests.
const u8* wiiglHostHeatTexels();
const u8* wiiglHostAnaglyphImage();
