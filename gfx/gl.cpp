// The GL layer's state record, the capability parameters and their setters,
// the queries, and the two resets (start-up and after the home-button menu
// drew with GX directly). Main thread only.

#include "core/brixheap.h"
#include "gfx/draw.h"
#include "gfx/framebuffer.h"
#include "gfx/gl_local.h"
#include "gfx/light.h"
#include "gfx/wiigl_new.h"
#include "host/os.h"
#include "script/scriptargs.h"

// Holds the layer's state and turns GL-style calls into records: a setter stores its value in a
// gls variable and queues the matching capability, and the tracker's commit later hands those
// values to GX. The queries answer from these records, the bound texture, the viewport and the
// matrix stacks. Both resets end in ResetGXTail, which loads the fixed GX set-up and re-applies
// the committed capabilities. OpenGL_Reset sets the sub-units up from the start, while
// wiigl_HomeMenu_Reset keeps the records and sends them to GX again.
GLState __gl;

u32 glsAlphaFunc = GX_ALWAYS;
u8 glsAlphaRef = 0;
u32 glsSrcBlendFunc = GX_BL_SRCALPHA, glsDstBlendFunc = GX_BL_INVSRCALPHA;
u32 glsCullMode = 1;
u32 glsDepthFunc = GX_LEQUAL;
u8 glsDepthMask = 1;
GXColor glsFogColor = {255, 255, 255, 255};
u32 glsFogMode = 0;
f32 glsFogStart = 0, glsFogEnd = 0;
f32 glsFogNear = 0, glsFogFar = 0;
f32 glsCurrentPolygonOffset = 0;
u32 glsScissor[4] = {0, 0, 640, 480};

// ---- Shared helpers ----------------------------------------------------------

u32 GL_FbWidth() { return __gl.renderMode ? __gl.renderMode->fbWidth : GX_EFB_WIDTH; }
u32 GL_EfbHeight() { return __gl.renderMode ? __gl.renderMode->efbHeight : GX_EFB_HEIGHT; }

// Before a render mode is chosen the NTSC mode supplies the sample pattern and filter, so the call
// does not depend on one being set.
void GL_CopyFilterOff() {
  const GXRenderModeObj* rm = __gl.renderMode ? __gl.renderMode : &g_tRenderModeNTSC;
  GXSetCopyFilter(FALSE, rm->sample_pattern, FALSE, rm->vfilter);
}

void GL_CopyFilterRestore() {
  const GXRenderModeObj* rm = __gl.renderMode ? __gl.renderMode : &g_tRenderModeNTSC;
  GXSetCopyFilter(rm->aa, rm->sample_pattern, TRUE, rm->vfilter);
}

void* GL_AllocMem2(u32 size, u32 alignLog2) { return _Mem2_AllocAlign(size, alignLog2); }

void* GL_AllocMem1(u32 size) { return Heap_AllocAlign(Mem_pCore1Heap, size, 5); }

u8 GL_FloatLow8(f32 x) {
  // The console converts through a 32-bit integer: keep the low 8 bits, and
  // treat values no integer can hold as 0.
  int n;
  return ScriptArgs_ToInt(x, &n) ? (u8)n : 0;
}

// Values above 1 wrap instead of clamping: 0.5 gives 127 and 1.0 gives 255, but 2.0 gives 510,
// whose low byte is 254.
u8 GL_FloatToByte(f32 v) { return GL_FloatLow8(255.0f * v); }

void GL_Mtx44To34(const f32* m44, Mtx out) {
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 4; c++) out[r][c] = m44[4 * r + c];
}

// The two arrays must not overlap: a transpose in place would overwrite elements that are still to
// be read.
void GL_Transpose44(const f32* in, f32* out) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) out[4 * r + c] = in[4 * c + r];
}

// The width is rounded up to whole tiles. With 8 x 4 blocks of one byte and a width of 20 there
// are 3 tiles per row, so texel (9, 5) lies in tile 1 * 3 + 1 = 4, at 4 * 32 + (1 * 8 + 1) = 137.
u32 GL_TiledOffset(u32 width, u32 x, u32 y, u32 bw, u32 bh, u32 bytesPerTexel) {
  u32 tilesPerRow = (width + bw - 1) / bw;
  u32 tile = (y / bh) * tilesPerRow + x / bw;
  return tile * 32 + ((y % bh) * bw + x % bw) * bytesPerTexel;
}

void GL_TevStage(u32 stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d, GXTevAlphaArg aa,
                 GXTevAlphaArg ab, GXTevAlphaArg ac, GXTevAlphaArg ad) {
  GXTevStageID s = (GXTevStageID)stage;
  GXSetTevColorIn(s, a, b, c, d);
  GXSetTevAlphaIn(s, aa, ab, ac, ad);
  GXSetTevColorOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  GXSetTevAlphaOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
}

// ---- Parameter setters ---------------------------------------------------------

void glAlphaFunc(u32 func, f32 ref) {
  glsAlphaFunc = func;
  // The reference is kept as a byte, so glGetFloatv may return slightly less than was set: 0.5 is
  // stored as 127 and reads back as about 0.498.
  glsAlphaRef = GL_FloatToByte(ref);
  glState_DirtyStateParams(GL_ALPHA_TEST);
}

void glBlendFunc(u32 src, u32 dst) {
  glsSrcBlendFunc = src;
  glsDstBlendFunc = dst;
  glState_DirtyStateParams(GL_BLEND);
}

void glCullFace(u32 mode) {
  glsCullMode = mode;
  glState_DirtyStateParams(GL_CULL_FACE);
}

void glDepthFunc(u32 func) {
  glsDepthFunc = func;
  glState_DirtyStateParams(GL_DEPTH_TEST);
}

void glDepthMask(u8 mask) {
  glsDepthMask = mask;
  glState_DirtyStateParams(GL_DEPTH_TEST);
}

// Takes three floats; the alpha of the fog colour is not touched.
void glFogfv(u32, const f32* rgb) {
  glsFogColor.r = GL_FloatToByte(rgb[0]);
  glsFogColor.g = GL_FloatToByte(rgb[1]);
  glsFogColor.b = GL_FloatToByte(rgb[2]);
  glState_DirtyStateParams(GL_FOG);
}

// 15 sets the start and 16 the end. Another number stores nothing but still queues the fog.
void glFogf(u32 pname, f32 value) {
  if (pname == 15)
    glsFogStart = value;
  else if (pname == 16)
    glsFogEnd = value;
  glState_DirtyStateParams(GL_FOG);
}

// Both arguments are ignored: whatever mode is asked for, the fog becomes the linear perspective
// one.
void glFogi(u32, int) {
  glsFogMode = GX_FOG_PERSP_LIN;
  glState_DirtyStateParams(GL_FOG);
}

void glPolygonOffset(f32 factor, f32) {
  glsCurrentPolygonOffset = 0.0002f * factor;
  glState_DirtyStateParams(GL_POLYGON_OFFSET);
}

void glScissor(int x, int y, u32 w, u32 h) {
  glsScissor[0] = (u32)x;
  glsScissor[1] = (u32)((s32)GL_EfbHeight() - (y + (s32)h));
  glsScissor[2] = w;
  glsScissor[3] = h;
  glState_DirtyStateParams(GL_SCISSOR_TEST);
}

void glForceFixedAlphaEXT(f32 alpha) { __gl.fixedAlpha = alpha; }
f32 glGetFixedAlphaEXT() { return __gl.fixedAlpha; }

// ---- Queries --------------------------------------------------------------------

void glGetIntegerv(u32 pname, int* out) {
  // With no texture bound the four texture queries leave out as it was, so the caller must give it
  // a value first.
  TextureObject_t* t = __gl.bound;
  switch (pname) {
    case 1:
    case 4:
    case 5: *out = glIsEnabled(pname); break;
    case 8: *out = 8; break;
    case 19: glViewport4i_Get(out); break;
    case 22: *out = (int)glsAlphaFunc; break;
    case 26: *out = 3; break;
    case 33:
      if (t) *out = t->width;
      break;
    case 34:
      if (t) *out = t->height;
      break;
    case 37:
      if (t) *out = (int)t->wrapS;
      break;
    case 38:
      if (t) *out = (int)t->wrapT;
      break;
    default: break;
  }
}

void glGetFloatv(u32 pname, f32* out) {
  switch (pname) {
    case 19: glViewport4f_Get(out); break;
    case 20: {
      const f32* top = _glMatrix_Stack(GL_PROJECTION)->Top();
      for (int i = 0; i < 16; i++) out[i] = top[i];
      break;
    }
    case 21: {
      // The modelview top is read as 12 floats, a 3x4 matrix; the bottom row 0, 0, 0, 1 is added
      // to make up the 16 values a caller expects. The projection above has all 16.
      const f32* top = _glMatrix_Stack(GL_MODELVIEW)->Top();
      for (int i = 0; i < 12; i++) out[i] = top[i];
      out[12] = out[13] = out[14] = 0.0f;
      out[15] = 1.0f;
      break;
    }
    case 23: *out = glsAlphaRef / 255.0f; break;
    case 28:
      out[0] = __gl.color.r / 255.0f;
      out[1] = __gl.color.g / 255.0f;
      out[2] = __gl.color.b / 255.0f;
      out[3] = __gl.color.a / 255.0f;
      break;
    default: break;
  }
}

// ---- Resets ----------------------------------------------------------------------

namespace {

// Steps shared by both resets: sphere-map post matrix, swap tables, texture
// coordinate generation, colour channel 1, capability flush, vertex formats.
void ResetGXTail() {
  // Maps a normal's x and y from -1..1 to texture coordinates 0..1 with y flipped: x becomes 0.5x
  // + 0.5 and y becomes 0.5 - 0.5y. The zero scale removes z, and the translation then makes it 1.
  Mtx t, s;
  PSMTXTrans(t, 0.5f, 0.5f, 1.0f);
  PSMTXScale(s, 0.5f, -0.5f, 0.0f);
  PSMTXConcat(t, s, t);
  GXLoadTexMtxImm(t, GX_PTTEXMTX0 + 3 * 4, GX_MTX3x4);

  GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
  // Table 1 keeps red and feeds alpha to the other channels; table 2 spreads blue over all three
  // colours and keeps alpha. Table 0 is the plain order that the loop below gives to the first
  // eight stages.
  GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
  for (u32 i = 0; i < 8; i++) {
    GXSetTexCoordGen2((GXTexCoordID)i, GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX0, FALSE, GX_PTIDENTITY);
    GXSetTevSwapMode((GXTevStageID)i, GX_TEV_SWAP0, GX_TEV_SWAP0);
  }
  GXSetChanCtrl(GX_COLOR1A1, FALSE, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  // The alpha of channel 0 comes from the vertices until a mesh lights it
  // for specular highlights (the console's power-on state; stated here so
  // that the effects' vertex alphas do not depend on the back end's).
  GXSetChanCtrl(GX_ALPHA0, FALSE, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  // Applies the committed values only. Requests still in the queue, such as those OpenGL_Reset has
  // just made, reach GX at the next commit.
  glState_FlushAll();
  SetCurrentMaterialType(0);
  for (u32 f = GX_VTXFMT0; f <= GX_VTXFMT1; f++) {
    GXSetVtxAttrFmt((GXVtxFmt)f, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt((GXVtxFmt)f, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt((GXVtxFmt)f, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt((GXVtxFmt)f, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  }
}

}  // namespace

// Needs glState_Create to have run, or the capability calls below are refused. A failed step
// returns at once and leaves the later ones undone, with nothing released here.
bool OpenGL_Reset() {
  if (!_glMatrix_Init()) return false;
  _glViewport_Init();
  if (!_glTexturing_Init()) return false;
  if (!_glVertexArray_Init()) return false;
  _glLineWidth_Init();
  _glPointSize_Init();
  _glClearColor_Init();

  // The requests only queue here. One that matches the committed value costs no GX call at the
  // commit, but the parameter setters mark their capability, so it is applied again even if
  // nothing changed.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_FOG);
  glDisable(GL_ALPHA_TEST);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GX_LEQUAL);
  glEnable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glCullFace(1);
  glAlphaFunc(GX_ALWAYS, 0.0f);
  __gl.fixedAlpha = -1.0f;

  _glLighting_Init();
  _glMaterial_Init();
  _glClip_Init();
  if (!_glShadowMap_Init()) return false;
  ResetGXTail();
  return true;
}

void wiigl_HomeMenu_Reset() {
  // 0xFFFFFF is the largest 24-bit depth, so the copy clears the depth buffer to the far end.
  GXSetCopyClear(__gl.clearColor, 0xFFFFFF);
  GXSetColorUpdate(__gl.colorUpdate);
  GXSetAlphaUpdate(__gl.alphaUpdate);
  GXSetDispCopyGamma(GX_GM_1_0);
  GXSetChanAmbColor(GX_COLOR0A0, __gl.ambient);
  GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetNumIndStages(0);
  // The stack tops themselves have not changed, so they are marked by hand to be taken as changed.
  _glMatrix_Stack(GL_PROJECTION)->dirty = 1;
  _glMatrix_Stack(GL_MODELVIEW)->dirty = 1;
  _glVertexArray_Reset();
  _glVertexFormat_Flush();
  ResetGXTail();
}
