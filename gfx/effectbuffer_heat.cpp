// Heat haze and the anaglyph composite.
//
// Heat quads sample the captured frame (texture 1) at their own screen
// position, bent by an indirect texture of horizontal bands that scrolls a
// little at each set-up. The anaglyph helpers combine the two eye images of
// the stereoscopic pass: the first eye kept as a grey image, the frame (the
// second eye) multiplied by one colour, the grey image added back tinted by
// the other. Main thread only.

#include <cmath>
#include <cstring>

#include "core/brixheap.h"
#include "gfx/draw.h"
#include "gfx/effect_local.h"
#include "gfx/effectbuffer.h"
#include "gfx/gl_local.h"
#include "host/os.h"

// Draws rippling quads that sample the frame off-centre, and merges two eye images by multiplying
// and adding. CreateHeatIndirectTexture has to build the bands before wglSetupIndirectTexturing
// loads them, and heat quads belong between that call and wglResetIndirectTexturing, because they
// rely on its vertex format and stage set-up. For the stereo image, wiiglAnaglyphCopy comes after
// the first eye, then wiiglApplyFullScreenFilter, wiiglFinishAnaglyphImage and wiiglResetStates in
// that order after the second. Both paths save the vertex descriptors in the single attr_list, so
// they must not overlap.
s32 waveSize = 26;
f32 texOffset = 0.0f;

namespace {

constexpr u32 kHeatSize = 256;
constexpr u32 kHeatBytes = kHeatSize * kHeatSize * 2;

u8* pIndirectData = nullptr;
GXTexObj pIndirectTexObj;
u8* pAnaglyphData = nullptr;
GXTexObj pAnaglyphObj;
GXVtxDescList attr_list[27];

void SaveDescriptors() { GXGetVtxDescv(attr_list); }
void RestoreDescriptors() { GXSetVtxDescv(attr_list); }

}  // namespace

bool CreateHeatIndirectTexture() {
  if (!pIndirectData) pIndirectData = static_cast<u8*>(GL_AllocMem2(kHeatBytes));
  if (!pIndirectData) return false;
  for (u32 y = 0; y < kHeatSize; y++) {
    u32 k = (y + 1) % kHeatSize;
    f32 s = sinf((f32)k / 1.85f);
    // Shapes the sine into 0..1: the positive half rises from 0 to 1, while the other half is 1 at
    // zero and falls to 0 at -1, so each zero crossing makes a hard band edge. With waveSize 26
    // the value written lies between 16 and 42; row 0 has s = 0.515 and v = 0.764, about 35.9
    // before conversion.
    f32 v = s > 0.0f ? 1.0f - (1.0f - s) * (1.0f - s) : (1.0f + s) * (1.0f + s);
    u8 value = GL_FloatLow8(v * (f32)waveSize + 16.0f);
    for (u32 x = 0; x < kHeatSize; x++) {
      u8* t = pIndirectData + GL_TiledOffset(kHeatSize, x, y, 4, 4, 2);
      // IA8 stores alpha first, then intensity. The indirect unit reads S from alpha and T and U
      // from the colour, so S is constant and only T and U carry the band.
      t[0] = 0x00;
      t[1] = value;
    }
  }
  // The GPU reads main memory, so the texels have to leave the CPU cache first.
  DCFlushRange(pIndirectData, kHeatBytes);
  GXInitTexObj(&pIndirectTexObj, pIndirectData, kHeatSize, kHeatSize, GX_TF_IA8, GX_REPEAT, GX_REPEAT, FALSE);
  GXInitTexObjLOD(&pIndirectTexObj, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, FALSE, FALSE, GX_ANISO_1);
  return true;
}

bool Effect_InitAnaglyph() {
  u32 w = GL_FbWidth(), h = GL_EfbHeight();
  u32 size = GXGetTexBufferSize((u16)w, (u16)h, GX_TF_I8, FALSE, 0);
  if (!pAnaglyphData) pAnaglyphData = static_cast<u8*>(GL_AllocMem1(size));
  if (!pAnaglyphData) {
    OSReport("_glEffectBuffer_Init - Error, no memory for the anaglyph image\n");
    return false;
  }
  // Starts black, so a composite made before the first copy adds nothing. A second call keeps the
  // buffer but clears it again.
  memset(pAnaglyphData, 0, size);
  GXInitTexObj(&pAnaglyphObj, pAnaglyphData, (u16)w, (u16)h, GX_TF_I8, GX_CLAMP, GX_CLAMP, FALSE);
  GXInitTexObjLOD(&pAnaglyphObj, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, FALSE, FALSE, GX_ANISO_1);
  return true;
}

void Effect_HostFreeHeatAndAnaglyph() {
  Heap_Free(pIndirectData);
  Heap_Free(pAnaglyphData);
  // The null pointers make the next set-up allocate again and let wiiglAnaglyphCopy skip its copy.
  pIndirectData = pAnaglyphData = nullptr;
  texOffset = 0.0f;
}

const u8* wiiglHostHeatTexels() { return pIndirectData; }
const u8* wiiglHostAnaglyphImage() { return pAnaglyphData; }

// ---- Heat haze -------------------------------------------------------------------

void wglSetupIndirectTexturing() {
  SetCurrentMaterialType(0);
  GXSetNumIndStages(1);
  GXSetNumTevStages(1);
  GXSetNumTexGens(2);
  GXSetNumChans(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GL_FlushIntoMap(pEffectTextureObject, GX_TEXMAP0);
  GXLoadTexObj(&pIndirectTexObj, GX_TEXMAP1);

  // The STU bias subtracts 128 from each component, and the matrix is scaled by 2^-4. For a band
  // byte of 42, S is -128 and T and U are -86, so the shift is about (128 - 86) / 16 = 2.6 texels
  // across and almost none down, as the T and U terms cancel in the second row.
  const f32 m[2][3] = {{-1.0f, 0.0f, 0.999f}, {0.0f, -1.0f, 0.999f}};
  GXSetIndTexMtx(GX_ITM_0, m, -4);
  GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD1, GX_TEXMAP1);
  GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_STU, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF, FALSE, FALSE,
                   GX_ITBA_OFF);

  // Scrolls by 0.001 of the texture per set-up. Going from 1 back to -1 moves by two whole
  // repeats, which the GX_REPEAT wrap hides, so the bands do not jump.
  texOffset += 0.001f;
  if (texOffset > 1.0f) texOffset = -1.0f;
  const f32 t[2][4] = {{1.0f, 0.0f, 0.0f, texOffset}, {0.0f, 1.0f, 0.0f, texOffset}};
  GXLoadTexMtxImm(t, GX_TEXMTX1, GX_MTX2x4);
  GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX1, GX_TEXMTX1, FALSE, GX_PTIDENTITY);

  // Must come before GXClearVtxDesc, or the caller's descriptors are lost and
  // wglResetIndirectTexturing would restore an empty list.
  SaveDescriptors();
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_TEX1, GX_TEX_ST, GX_F32, 0);

  // Colour is the bent frame sample alone; alpha is the vertex alpha, which is what lets the quad
  // fade towards its edge.
  GL_TevStage(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
}

void wglResetIndirectTexturing() {
  GXSetNumTexGens(0);
  GXSetNumChans(1);
  GXSetNumIndStages(0);
  // Detaches stage 0 from the indirect lookup, so later draws sample their textures unbent.
  GXSetTevDirect(GX_TEVSTAGE0);
  GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX1, GX_IDENTITY, FALSE, GX_PTIDENTITY);
  RestoreDescriptors();
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP1);
}

// Projects the four corners (x, y, z each, in order around the quad) to screen pixels to find the
// part of the frame behind them, then draws four triangles around an added centre point.
void glEffectRenderHeatQuadEXT(const f32* corners, f32) {
  glDepthMask(1);
  glState_Commit();
  f32 w = (f32)GL_FbWidth(), h = (f32)GL_EfbHeight();
  _glMatrix_UpdateProjection();
  _glMatrix_UpdateModelViewMtx();
  Mtx mv;
  GL_Mtx44To34(_glMatrix_Stack(GL_MODELVIEW)->Top(), mv);
  const f32* p = _glMatrix_Stack(GL_PROJECTION)->Top();
  // GXProject takes the projection in packed form: a leading 0 for perspective, then the six
  // elements such a matrix uses. An orthographic projection would need another type value and
  // other elements.
  const f32 pm[7] = {0.0f, p[0], p[2], p[5], p[6], p[10], p[11]};
  const f32 vp[6] = {0.0f, 0.0f, w, h, 0.0f, 1.0f};
  f32 pos[5][3], st[5][2];
  for (int i = 0; i < 4; i++) {
    f32 sx, sy, sz;
    for (int k = 0; k < 3; k++) pos[i][k] = corners[3 * i + k];
    GXProject(pos[i][0], pos[i][1], pos[i][2], mv, pm, vp, &sx, &sy, &sz);
    // Screen pixels become 0..1 texture coordinates: in a frame 640 wide, x 160 gives 0.25.
    st[i][0] = sx / w;
    st[i][1] = sy / h;
  }
  // The midpoint of the diagonal from corner 0 to corner 2. Its texture coordinate is averaged
  // after projection, so it matches the true screen position exactly only when both corners have
  // the same depth.
  for (int k = 0; k < 3; k++) pos[4][k] = (pos[0][k] + pos[2][k]) * 0.5f;
  for (int k = 0; k < 2; k++) st[4][k] = (st[0][k] + st[2][k]) * 0.5f;
  // Each strip gives two triangles, (2,4,1) and (4,1,0), then (0,4,3) and (4,3,2). Each contains
  // centre point 4, and together they cover the quad.
  static const int kStrips[2][4] = {{2, 4, 1, 0}, {0, 4, 3, 2}};
  for (const auto& strip : kStrips) {
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT3, 4);
    for (int i : strip) {
      GXPosition3f32(pos[i][0], pos[i][1], pos[i][2]);
      // Opaque in the centre and 32/255 at the corners, so the haze fades outwards.
      GXColor4u8(255, 255, 255, i == 4 ? 255 : 32);
      // Sent twice: the first set samples the frame, the second goes through the scrolling matrix
      // to sample the bands.
      GXTexCoord2f32(st[i][0], st[i][1]);
      GXTexCoord2f32(st[i][0], st[i][1]);
    }
    GXEnd();
  }
}

// ---- Anaglyph ---------------------------------------------------------------------------

void wiiglAnaglyphCopy() {
  // The clear in the copy obeys the depth write mask, so depth writes are committed on before it.
  glDepthMask(1);
  glState_Commit();
  if (!pAnaglyphData) return;
  GL_CopyFilterOff();
  GXSetTexCopySrc(0, 0, (u16)GL_FbWidth(), (u16)GL_EfbHeight());
  GXSetTexCopyDst((u16)GL_FbWidth(), (u16)GL_EfbHeight(), GX_TF_I8, FALSE);
  // Copying as I8 reduces the colours to grey, and TRUE clears the frame for the second eye.
  GXCopyTex(pAnaglyphData, TRUE);
  GL_CopyFilterRestore();
  // The texture cache may still hold texels of the previous image at this address.
  GXInvalidateTexAll();
}

namespace {

// Corners are in pixels, so the current matrices must map 0..w and 0..h to the screen. y = 0 takes
// t = 1, the last image line. textured must agree with whether TEX0 is in the vertex descriptors,
// or the vertex stream falls out of step.
void ScreenQuad(GXColor c, bool textured) {
  f32 w = (f32)GL_FbWidth(), h = (f32)GL_EfbHeight();
  const f32 v[4][4] = {{w, 0, 1, 1}, {w, h, 1, 0}, {0, h, 0, 0}, {0, 0, 0, 1}};
  GXBegin(GX_QUADS, GX_VTXFMT4, 4);
  for (const auto& p : v) {
    GXPosition2f32(p[0], p[1]);
    GXColor4u8(c.r, c.g, c.b, c.a);
    if (textured) GXTexCoord2f32(p[2], p[3]);
  }
  GXEnd();
}

}  // namespace

void wiiglApplyFullScreenFilter(GXColor c) {
  SetCurrentMaterialType(0);
  _glMatrix_UpdateProjection();
  _glMatrix_UpdateModelViewMtx();
  // Result = frame x c per channel: a pure red c keeps the red of the frame and blacks out green
  // and blue.
  glBlendFunc(GX_BL_ZERO, GX_BL_SRCCLR);
  glState_Commit();
  SaveDescriptors();
  GXSetNumTevStages(1);
  GXSetNumTexGens(0);
  GXSetNumChans(1);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_POS, GX_POS_XY, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GL_TevStage(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
  ScreenQuad(c, false);
}

void wiiglFinishAnaglyphImage(GXColor c) {
  SetCurrentMaterialType(0);
  glEnable(GL_TEXTURE_2D);
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, FALSE, GX_PTIDENTITY);
  // Adds a coordinate to the position and colour descriptors that wiiglApplyFullScreenFilter left
  // enabled, so that call must come first.
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXLoadTexObj(&pAnaglyphObj, GX_TEXMAP0);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_RED);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP3);
  // Colour = grey x c: a grey of 128 stays about 128 where c is 255 and vanishes where c is 0. The
  // ONE, ONE blend then adds it to the filtered frame.
  GL_TevStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
  glBlendFunc(GX_BL_ONE, GX_BL_ONE);
  glState_Commit();
  ScreenQuad(c, true);
  glDisable(GL_TEXTURE_2D);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
}

void wiiglResetStates() {
  GXSetNumTexGens(0);
  RestoreDescriptors();
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  // The blend mode was set directly in GX, so the layer's own record is brought into line with it.
  glsSrcBlendFunc = GX_BL_SRCALPHA;
  glsDstBlendFunc = GX_BL_INVSRCALPHA;
}
