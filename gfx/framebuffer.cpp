// Start-up, the render modes and the buffer swap.
//
// GX on this host runs every command as it is issued, so a frame is finished
// by the time the swap copies it out: the swap presents synchronously, in
// order, into the two external buffers in turn, and the console's frame
// thread, breakpoint and retrace hand-shake are not used. The screen stays
// black for the first GL_BLANK_FRAMES swaps. Main thread only.

#include "gfx/framebuffer.h"

#include <cstring>

#include "core/brixheap.h"
#include "gfx/draw.h"
#include "gfx/effectbuffer.h"
#include "gfx/gl_local.h"
#include "gfx/light.h"
#include "gfx/wiigl_new.h"
#include "host/os.h"
#include "host/sc.h"
#include "host/vi.h"

namespace {

// A render mode of 640 x 480 EFB pixels; vertical filter (f0, f0, f1, f2, f1, f0, f0).
constexpr GXRenderModeObj MakeMode(u32 tv, u16 xfbH, u16 xo, u16 viW, u16 viH, u32 xfbMode, u8 f0, u8 f1, u8 f2) {
  GXRenderModeObj m = {};
  m.viTVmode = tv;
  m.fbWidth = 640;
  m.efbHeight = 480;
  m.xfbHeight = xfbH;
  m.viXOrigin = xo;
  m.viYOrigin = 0;
  m.viWidth = viW;
  m.viHeight = viH;
  m.xFBmode = xfbMode;
  m.field_rendering = 0;
  m.aa = 0;
  for (auto& p : m.sample_pattern) p[0] = p[1] = 6;
  const u8 vf[7] = {f0, f0, f1, f2, f1, f0, f0};
  for (int i = 0; i < 7; i++) m.vfilter[i] = vf[i];
  return m;
}

// The console's "WiiGL1" heap is 230,144 bytes for its 64 KB FIFO, matrix
// stacks, name table and about a thousand texture objects; host objects are
// larger, so the heap holds the same counts at their host sizes.
constexpr u32 kFifoSize = 64 * 1024;
constexpr u32 kTextureCapacity = 1024;
constexpr u32 kGLHeapSize = kFifoSize + 48 * 1024 + kTextureCapacity * (sizeof(TextureObject_t) + 64);

void (*gFrameCopyFunc)(void*) = nullptr;

void UpdateDisplayMode() {
  const GXRenderModeObj* rm = __gl.renderMode;
  VIConfigure(rm);
  GXSetDispCopySrc(0, 0, rm->fbWidth, rm->efbHeight);
  GXSetDispCopyDst(rm->fbWidth, rm->xfbHeight);
  GXSetDispCopyYScale(GXGetYScaleFactor(rm->efbHeight, rm->xfbHeight));
  GXSetCopyFilter(rm->aa, rm->sample_pattern, TRUE, rm->vfilter);
  GXSetPixelFmt(rm->aa ? GX_PF_RGB565_Z16 : (GXPixelFmt)__gl.pixelFormat, GX_ZC_LINEAR);
  GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
  glViewport(0, 0, rm->fbWidth, rm->efbHeight);
  VIFlush();
  VIWaitForRetrace();
  VIWaitForRetrace();
}

void VI_Init() {
  VIInit();
  u32 tv = VIGetTvFormat();
  if (tv == VI_PAL || tv == VI_EURGB60) {
    __gl.renderMode = &g_tRenderModePAL;
  } else if (VIGetScanMode() == VI_PROGRESSIVE && VIGetDTVStatus() && SCGetProgressiveMode()) {
    __gl.renderMode = &g_tRenderMode480P;
  } else {
    __gl.renderMode = &g_tRenderModeNTSC;
  }
  VISetBlack(TRUE);
  VIFlush();
  VIWaitForRetrace();
  UpdateDisplayMode();
  __gl.blankCountdownOn = 1;
  __gl.blankCountdown = GL_BLANK_FRAMES;
  VISetGamma(10);
  VIFlush();
}

bool FrameBuffer_Init() {
  {
    HeapScope in(__gl.heap);
    __gl.fifoBuffer = _Mem_AllocAlign(kFifoSize, 5);
  }
  __gl.xfb[0] = GL_AllocMem2(GL_XFB_SIZE);
  __gl.xfb[1] = GL_AllocMem2(GL_XFB_SIZE);
  if (!__gl.fifoBuffer || !__gl.xfb[0] || !__gl.xfb[1]) return false;
  __gl.fifo = GXInit(__gl.fifoBuffer, kFifoSize);
  __gl.displayedXfb = __gl.xfb[0];
  __gl.nextXfb = __gl.xfb[1];
  _glFrameBuffer_GammaInit();
  VI_Init();
  return true;
}

// Draws both external buffers black.
void FrameBuffer_Reset() {
  GL_PushIdentityMatrices();
  glColor3f(0.0f, 0.0f, 0.0f);
  glDisable(GL_TEXTURE_2D);
  for (int i = 0; i < 2; i++) {
    glBegin(GL_TRIANGLE_STRIP);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glVertex3f(1.0f, -1.0f, 0.0f);
    glVertex3f(-1.0f, 1.0f, 0.0f);
    glVertex3f(1.0f, 1.0f, 0.0f);
    glEnd();
    wiiglSwapBuffers(true);
  }
  GL_PopMatrices();
}

}  // namespace

GXRenderModeObj g_tRenderModeNTSC = MakeMode(VI_TVMODE_NTSC_INT, 480, 25, 670, 480, VI_XFBMODE_DF, 8, 10, 12);
GXRenderModeObj g_tRenderMode480P = MakeMode(VI_TVMODE_NTSC_PROG, 480, 25, 670, 480, VI_XFBMODE_SF, 4, 16, 16);
GXRenderModeObj g_tRenderModePAL = MakeMode(VI_TVMODE_PAL_INT, 574, 30, 660, 574, VI_XFBMODE_DF, 8, 10, 12);
GXRenderModeObj g_tRenderModePAL60 = MakeMode(VI_TVMODE_EURGB60_INT, 480, 30, 660, 480, VI_XFBMODE_DF, 8, 10, 12);

bool wiiglInit() {
  if (__gl.heap) {
    OSReport("wiiglInit - Error, already started\n");
    return false;
  }
  __gl.heap = Heap_NewInMem1(kGLHeapSize, "WiiGL1", 5);
  if (!__gl.heap) {
    OSReport("wiiglInit - Error, no memory for the layer's heap\n");
    return false;
  }
  __gl.dummyColors = static_cast<u8*>(GL_AllocMem2(GL_DUMMY_COLORS_SIZE));
  bool ok = __gl.dummyColors != nullptr;
  if (ok) {
    memset(__gl.dummyColors, 0xFF, GL_DUMMY_COLORS_SIZE);
    __gl.modelviewChanged = 0;
    __gl.normalReload = 0;
    ok = glState_Create() && FrameBuffer_Init() && OpenGL_Reset() && _glEffectBuffer_Init();
  }
  if (!ok) {
    OSReport("wiiglInit - Error, start-up failed\n");
    wiiglHostShutdown();
    return false;
  }
  FrameBuffer_Reset();
  return true;
}

void wiiglHostShutdown() {
  _glEffectBuffer_HostFree();
  _glShadowMap_HostFree();
  for (int s = 0; s < 2; s++) {
    Heap_Free(__gl.immPos[s]);
    Heap_Free(__gl.immClr[s]);
    Heap_Free(__gl.immTex[s]);
    Heap_Free(__gl.xfb[s]);
  }
  Heap_Free(__gl.dummyColors);
  // The stacks, texture objects, name table, list head and FIFO live in the
  // layer's heap and go with it.
  _glTextureManager_HostFree();
  glState_HostDestroy();
  if (__gl.heap) Heap_Delete(__gl.heap);
  __gl = GLState{};
  gCurrentMaterial = -1;
  gCurrentMaterialType = 0;
  gCurrentNumTevStages = gCurrentNumTexCoordGens = 0;
}

void wiiglSwapBuffers(bool resetMotionBlur) {
  if (!__gl.heap) return;
  if (resetMotionBlur)
    glFrameBufferEffect_RestartMotionBlur();
  else
    glFrameBufferEffect_MotionBlur();
  if (__gl.blankCountdownOn) {
    if (__gl.blankCountdown == 0) {
      VISetBlack(FALSE);
      VIFlush();
      __gl.blankCountdownOn = 0;
    } else {
      __gl.blankCountdown--;
    }
  }
  GXFlush();
  glDepthMask(1);
  glState_Commit();
  GXCopyDisp(__gl.nextXfb, TRUE);
  GXFlush();
  __gl.displayedXfb = __gl.nextXfb;
  __gl.nextXfb = __gl.nextXfb == __gl.xfb[0] ? __gl.xfb[1] : __gl.xfb[0];
  VISetNextFrameBuffer(__gl.displayedXfb);
  VIFlush();
  _glVertexArray_Reset();
}

const GXRenderModeObj* wiiglGetRenderModePtr() { return __gl.renderMode; }
void glRegisterFrameCopyFuncEXT(void (*fn)(void*)) { gFrameCopyFunc = fn; }
void _glFrameBuffer_GammaInit() { GXSetDispCopyGamma(GX_GM_1_0); }

u32 wiiglHostBlankFramesLeft() { return __gl.blankCountdownOn ? __gl.blankCountdown : 0; }
void* wiiglHostXfb(u32 i) { return i < 2 ? __gl.xfb[i] : nullptr; }
void* wiiglHostNextXfb() { return __gl.nextXfb; }
