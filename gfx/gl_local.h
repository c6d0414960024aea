// The GL layer's single state record and the helpers its units share.
// Internal to the layer's units (gl*, matrix, texobj, draw, light,
// framebuffer, effectbuffer, wiigl_new). Main thread only.
#pragma once

#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/texobj.h"
#include "host/gx.h"
#include "host/mtx.h"

struct Heap;

struct GLState {
  Heap* heap;  // "WiiGL1"
  f32 fixedAlpha;

  // Clear and masks.
  GXColor clearColor;
  u8 colorUpdate, alphaUpdate;
  u32 clipMode;
  u8 lineWidth;

  // Effect block.
  u32 fullScreenSize;
  void* effectBuffers[5];  // textures 1, 2, 9, 10, 11
  u8 captured;
  u32 technique;
  f32 strength;
  GXColor fadeColor;
  f32 motionBlurAmount;
  u32 motionBlurAlpha;
  s32 motionBlurHistory;  // -1 restart, 0 texture 2 holds the previous frame

  // Lighting block.
  GXColor ambient;
  u32 lightMask, specularMask;
  f32 k0, k1, k2;
  GXLightObj lights[8];
  GXColor materialColor;

  // Matrix block.
  MatrixStack* stacks[4];  // modelview, projection, texture, normal
  u32 matrixMode;
  MatrixStack* current;
  u8 projIsOrtho, modelviewChanged, normalReload;
  Mtx modelviewInvT;

  // Shadow-map block.
  void* rampBuffer;
  void* depthBuffer;
  u32 savedScissor[4], savedViewport[4];
  Mtx lightView, depthRamp, lightProj;
  Mtx objInLight, depthTexMtx, projTexMtx;
  u32 shadowFlags;

  // Texturing.
  u8 texture2D;
  u32 texEnvMode;
  u32 texNameCounter;
  TextureObject_t* bound;

  // Viewport (GX: top-left origin).
  s32 vpX, vpY;
  u32 vpW, vpH;

  // Immediate mode.
  GXColor color;
  f32 texCoord[2];
  u8* immPos[2];
  u8* immClr[2];
  u8* immTex[2];
  u32 immSet;
  u32 writeIndex;
  u32 primitive;
  u32 numVertsThisBeginEnd;
  u32 beginIndex;
  const f32* clientPos;
  const u8* clientClr;
  const f32* clientTex;
  u8 clientMask;

  // Frame buffers.
  const GXRenderModeObj* renderMode;
  u32 pixelFormat;
  void* fifoBuffer;
  GXFifoObj* fifo;
  void* xfb[2];
  void* displayedXfb;
  void* nextXfb;
  u8 blankCountdownOn;
  u32 blankCountdown;

  // All-white colour array (64 KB).
  u8* dummyColors;
};

extern GLState __gl;

constexpr u32 GL_DUMMY_COLORS_SIZE = 64 * 1024;

// EFB size of the active render mode (640 x 480 before wiiglInit).
u32 GL_FbWidth();
u32 GL_EfbHeight();
// Copy filter off, or back to the render mode's.
void GL_CopyFilterOff();
void GL_CopyFilterRestore();
// MEM2 and MEM1 blocks of the layer: 32-byte aligned; null when out of memory.
void* GL_AllocMem2(u32 size, u32 alignLog2 = 5);
void* GL_AllocMem1(u32 size);
// Integer part of x (or of 255 x v), low 8 bits: the console's float-to-byte.
u8 GL_FloatLow8(f32 x);
u8 GL_FloatToByte(f32 v);
// The 3x4 part of a row-major 4x4 matrix.
void GL_Mtx44To34(const f32* m44, Mtx out);
// Row-major 4x4 transpose of a column-major 4x4.
void GL_Transpose44(const f32* in, f32* out);
// Offset of texel (x, y) in GX's tiled layout of a format with blocks of
// bw x bh texels and 32-byte tiles (bpp 8 or 16).
u32 GL_TiledOffset(u32 width, u32 x, u32 y, u32 bw, u32 bh, u32 bytesPerTexel);

// Texture maps helpers shared by materials and effects: puts obj into map
// (dirty when its map changes) and flushes it.
int GL_FlushIntoMap(TextureObject_t* obj, u32 map);

// One TEV stage that adds, has no bias, scale 1, clamps and writes PREV.
void GL_TevStage(u32 stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d, GXTevAlphaArg aa,
                 GXTevAlphaArg ab, GXTevAlphaArg ac, GXTevAlphaArg ad);

// Material 1 or 2 for the bound texture (flushed first), or the untextured
// stage; set up only when the type changes.
void GL_TexturedMaterial();
void GL_UntexturedMaterial();

// Pushes identity projection and modelview tops (mode 0 after); pops both.
void GL_PushIdentityMatrices();
void GL_PopMatrices();
void glState_HostDestroy();
void _glTextureManager_HostFree();
