// Immediate drawing, client arrays, the shared vertex-format set-up, the
// material table and the environment-map stages.
//
// Immediate vertices are written big-endian (as GX reads arrays) into the
// buffer set of this frame and sent as 16-bit indices. Client arrays hold
// host-order floats made by the engine, so their vertices are sent as direct
// values. Materials are set up again only when the type changes (except the
// movie material). Main thread only.

#include <cstring>

#include "core/byteorder.h"
#include "gfx/draw.h"
#include "gfx/gl_local.h"
#include "host/os.h"

int gCurrentMaterial = -1;
u32 gCurrentMaterialType = 0;
u32 gCurrentNumTevStages = 0;
u32 gCurrentNumTexCoordGens = 0;

namespace {

constexpr u32 kPosBytes = GL_IMMEDIATE_VERTS * 12;
constexpr u32 kClrBytes = GL_IMMEDIATE_VERTS * 4;
constexpr u32 kTexBytes = GL_IMMEDIATE_VERTS * 8;

GXVtxDescList attr_list[27];
const Mtx_t* gpCurrentObjMtx = nullptr;
f32 gCurrentObjMtxTranspose[16];
bool gOverflowReported = false;

void Counts(u32 stages, u32 coords) {
  GXSetNumTevStages((u8)stages);
  GXSetNumTexGens((u8)coords);
}

void Order(u32 stage, u32 coord, u32 map, GXChannelID ch) {
  GXSetTevOrder((GXTevStageID)stage, (GXTexCoordID)coord, map, ch);
}

// Stages 0 and 1 of the palettised materials 2-6: (I0, A0, I1) with alpha A1.
void PalettisedStages01() {
  Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GL_TevStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO,
              GX_CA_ZERO, GX_CA_ZERO);
  Order(1, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR_NULL);
  GL_TevStage(1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV, GX_CA_ZERO, GX_CA_TEXA,
              GX_CA_KONST, GX_CA_ZERO);
  SetupPalettizedSwapTables();
}

// Stage 2 of materials 2-6: PREV x RASC (+ RASA with specular).
void PalettisedStage2(bool specular, bool alphaTimesRas) {
  Order(2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GL_TevStage(2, GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASC, specular ? GX_CC_RASA : GX_CC_ZERO,
              GX_CA_ZERO, alphaTimesRas ? GX_CA_APREV : GX_CA_ZERO,
              alphaTimesRas ? GX_CA_RASA : GX_CA_ZERO, alphaTimesRas ? GX_CA_ZERO : GX_CA_APREV);
}

// The mask stage: PREV + TEXC x RASA from coordinate 1 and map 3.
void SpecularMaskStage(u32 stage) {
  Order(stage, GX_TEXCOORD1, GX_TEXMAP3, GX_COLOR0A0);
  GL_TevStage(stage, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASA, GX_CC_CPREV, GX_CA_ZERO, GX_CA_ZERO,
              GX_CA_ZERO, GX_CA_APREV);
}

void PlainSwaps() {
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevSwapMode((GXTevStageID)1, GX_TEV_SWAP0, GX_TEV_SWAP0);
}

void LoadMatrices() {
  _glMatrix_UpdateProjection();
  _glMatrix_UpdateModelViewMtx();
  _glMatrix_UpdateTextureMatrix();
}

// Material 1 or 2 after flushing the bound texture, set up when it changes.
void TexturedMaterial() {
  int maps = __gl.bound ? __gl.bound->Flush() : 1;
  u32 mat = maps == 2 ? 2 : 1;
  if (gCurrentMaterialType != mat) {
    SetCurrentMaterialType(mat);
    SetupMaterial(mat);
  }
}

void UntexturedStage() {
  SetCurrentMaterialType(0);
  Counts(1, 0);
  Order(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GL_TevStage(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, GX_CA_ZERO, GX_CA_ZERO,
              GX_CA_ZERO, GX_CA_RASA);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
}

// Vertex descriptors for client arrays: every attribute sent directly.
void DirectFormat() {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
}

void SendClientVertex(u32 k) {
  const f32* p = __gl.clientPos + 3 * (size_t)k;
  const f32* t = __gl.clientTex + 2 * (size_t)k;
  GXPosition3f32(p[0], p[1], p[2]);
  if (__gl.clientMask == 5) {
    const u8* c = __gl.clientClr + 4 * (size_t)k;
    GXColor4u8(c[0], c[1], c[2], c[3]);
  } else {
    GXColor4u8(__gl.color.r, __gl.color.g, __gl.color.b, __gl.color.a);
  }
  GXTexCoord2f32(t[0], t[1]);
}

// Draws count client vertices, the k-th taken from indices (or k itself).
void DrawClient(u32 primitive, u32 first, u32 count, const u16* indices, bool rebuild) {
  GXInvalidateVtxCache();
  AttemptToPreventCrash();
  SetupGeometryFormat(5);
  LoadMatrices();
  if (rebuild && __gl.bound) __gl.bound->dirty = 1;
  TexturedMaterial();
  glState_Commit();
  bool drawable = __gl.clientMask == 5 || __gl.clientMask == 4;
  if (drawable && (!__gl.clientPos || !__gl.clientTex || (__gl.clientMask == 5 && !__gl.clientClr))) {
    OSReport("glDrawArrays - Error, client array missing\n");
    drawable = false;
  }
  if (drawable && indices) {
    for (u32 i = 0; i < count; i++) {
      if (indices[i] >= count) {
        OSReport("glDrawElements - Error, index %u past the %u vertices\n", indices[i], count);
        drawable = false;
        break;
      }
    }
  }
  if (drawable && count > 0 && count <= 0xFFFF) {
    DirectFormat();
    GXBegin((GXPrimitive)primitive, GX_VTXFMT0, (u16)count);
    for (u32 i = 0; i < count; i++) SendClientVertex(indices ? indices[i] : first + i);
    GXEnd();
  }
  ResetGXStates(true);
}

}  // namespace

// ---- Materials ----------------------------------------------------------------

void SetupGLTextureVertexColorMaterial() {
  Counts(1, 1);
  GXSetNumChans(1);
  Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GL_TevStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, GX_CA_ZERO, GX_CA_TEXA,
              GX_CA_RASA, GX_CA_ZERO);
  PlainSwaps();
}

void SetupGLPalTextureVertexColorMaterial() {
  Counts(3, 1);
  GXSetNumChans(1);
  GXSetTevKColor(GX_KCOLOR0, GXColor{255, 255, 0, 0});
  GXSetTevKColor(GX_KCOLOR1, GXColor{0, 0, 255, 255});
  PalettisedStages01();
  PalettisedStage2(false, true);
}

void SetupPalTextureMaterial() {
  Counts(2, 1);
  PalettisedStages01();
}

void SetupPalTextureVertexColorMaterial() {
  Counts(3, 1);
  GXSetNumChans(1);
  PalettisedStages01();
  PalettisedStage2(false, false);
}

void SetupPalTextureVertexColorMaterial_Specular() {
  Counts(3, 1);
  GXSetNumChans(1);
  PalettisedStages01();
  PalettisedStage2(true, false);
}

void SetupPalTextureVertexColorMaterial_Specular_Mask() {
  Counts(4, 2);
  GXSetNumChans(1);
  PalettisedStages01();
  PalettisedStage2(false, false);
  SpecularMaskStage(3);
}

void SetupTextureMaterial() {
  Counts(1, 1);
  GXSetNumChans(0);
  Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GL_TevStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO,
              GX_CA_ZERO, GX_CA_KONST);
  PlainSwaps();
}

void SetupTextureVertexColorMaterial() {
  Counts(1, 1);
  GXSetNumChans(1);
  Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GL_TevStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, GX_CA_ZERO, GX_CA_TEXA,
              GX_CA_KONST, GX_CA_ZERO);
  PlainSwaps();
}

void SetupTextureVertexColorMaterial_Specular() {
  Counts(1, 1);
  GXSetNumChans(1);
  Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GL_TevStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_RASA, GX_CA_ZERO, GX_CA_ZERO,
              GX_CA_ZERO, GX_CA_KONST);
  PlainSwaps();
}

void SetupTextureVertexColorMaterial_Specular_Mask() {
  Counts(2, 2);
  GXSetNumChans(1);
  Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GL_TevStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO,
              GX_CA_ZERO, GX_CA_KONST);
  SpecularMaskStage(1);
  PlainSwaps();
}

void SetupTextureVertexColorMaterial_ModulateColor() {
  Counts(2, 1);
  GXSetNumChans(1);
  Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GL_TevStage(0, GX_CC_ZERO, GX_CC_RASC, GX_CC_KONST, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO,
              GX_CA_ZERO, GX_CA_KONST);
  Order(1, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GL_TevStage(1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_ZERO, GX_CA_ZERO, GX_CA_TEXA,
              GX_CA_APREV, GX_CA_ZERO);
  PlainSwaps();
}

void SetupTHPMaterial() {
  static const u32 kNames[3] = {13, 14, 15};
  for (u32 i = 0; i < 3; i++) {
    if (TextureObject_t* t = _glTextureManager_Find(kNames[i])) GL_FlushIntoMap(t, i);
  }
  Counts(4, 2);
  GXSetNumChans(0);
  for (u32 i = 0; i < 2; i++)
    GXSetTexCoordGen2((GXTexCoordID)i, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, FALSE, GX_PTIDENTITY);
  GXSetTevColorS10(GX_TEVREG0, GXColorS10{-90, 0, -114, 135});
  GXSetTevKColor(GX_KCOLOR0, GXColor{0, 0, 226, 88});
  GXSetTevKColor(GX_KCOLOR1, GXColor{179, 0, 0, 182});
  GXSetTevKColor(GX_KCOLOR2, GXColor{255, 0, 255, 128});
  GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
  for (u32 i = 0; i < 4; i++) GXSetTevSwapMode((GXTevStageID)i, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXTevStageID s0 = GX_TEVSTAGE0, s1 = (GXTevStageID)1, s3 = (GXTevStageID)3;
  GXSetTevKColorSel(s0, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(s0, GX_TEV_KASEL_K0_A);
  GXSetTevKColorSel(s1, GX_TEV_KCSEL_K1);
  GXSetTevKAlphaSel(s1, GX_TEV_KASEL_K1_A);
  GXSetTevKColorSel(s3, GX_TEV_KCSEL_K2);

  Order(0, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR_NULL);
  GXSetTevColorIn(s0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_C0);
  GXSetTevAlphaIn(s0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_A0);
  GXSetTevColorOp(s0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, FALSE, GX_TEVPREV);
  GXSetTevAlphaOp(s0, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, FALSE, GX_TEVPREV);

  Order(1, GX_TEXCOORD1, GX_TEXMAP2, GX_COLOR_NULL);
  GXSetTevColorIn(s1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV);
  GXSetTevAlphaIn(s1, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_APREV);
  GXSetTevColorOp(s1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, FALSE, GX_TEVPREV);
  GXSetTevAlphaOp(s1, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, FALSE, GX_TEVPREV);

  Order(2, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GL_TevStage(2, GX_CC_TEXC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV, GX_CA_TEXA, GX_CA_ZERO,
              GX_CA_ZERO, GX_CA_APREV);

  Order(3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
  GL_TevStage(3, GX_CC_APREV, GX_CC_CPREV, GX_CC_KONST, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO,
              GX_CA_ZERO, GX_CA_ZERO);
}

const GLMaterial gMaterials[GL_NUM_MATERIALS] = {
    {0, 0, 0, nullptr},
    {1, 1, 1, SetupGLTextureVertexColorMaterial},
    {3, 1, 2, SetupGLPalTextureVertexColorMaterial},
    {2, 1, 2, SetupPalTextureMaterial},
    {3, 1, 2, SetupPalTextureVertexColorMaterial},
    {3, 1, 2, SetupPalTextureVertexColorMaterial_Specular},
    {4, 2, 3, SetupPalTextureVertexColorMaterial_Specular_Mask},
    {1, 1, 1, SetupTextureMaterial},
    {1, 1, 1, SetupTextureVertexColorMaterial},
    {1, 1, 1, SetupTextureVertexColorMaterial_Specular},
    {2, 2, 2, SetupTextureVertexColorMaterial_Specular_Mask},
    {2, 1, 1, SetupTextureVertexColorMaterial_ModulateColor},
    {4, 2, 3, SetupTHPMaterial},
};

void SetupMaterial(u32 n) {
  if (n == 0 || n >= GL_NUM_MATERIALS) {
    OSReport("SetupMaterial - Error, material %u refused\n", n);
    return;
  }
  gCurrentMaterial = (int)n;
  gMaterials[n].setup();
  gCurrentNumTevStages = gMaterials[n].numTevStages;
  gCurrentNumTexCoordGens = gMaterials[n].numTexCoords;
}

void SetCurrentMaterialType(u32 type) {
  gCurrentMaterialType = type;
  for (u32 i = 0; i < 7; i++)
    GXSetTexCoordGen2((GXTexCoordID)i, GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX0, FALSE, GX_PTIDENTITY);
}

u32 GetCurrentMaterialType() { return gCurrentMaterialType; }

void SetupPalettizedSwapTables() {
  GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP1);
  GXSetTevSwapMode((GXTevStageID)1, GX_TEV_SWAP0, GX_TEV_SWAP2);
  GXSetTevSwapMode((GXTevStageID)2, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevSwapMode((GXTevStageID)3, GX_TEV_SWAP0, GX_TEV_SWAP0);
}

void SetupGeometryFormat(u8 bits) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
  if (bits & 4) GXSetVtxDesc(GX_VA_TEX0, GX_INDEX16);
  if (bits & 2) {
    GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
    _glMatrix_UpdateNormalMtx();
  } else {
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
  }
  LoadMatrices();
  GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
  GXSetTevKColorSel((GXTevStageID)1, GX_TEV_KCSEL_K1);
  GXSetTevKAlphaSel((GXTevStageID)1, GX_TEV_KASEL_K1_A);
}

void AttemptToPreventCrash() { GXGetVtxDescv(attr_list); }

int ResetGXStates(bool) {
  GXSetVtxDescv(attr_list);
  GXSetNumChans(1);
  return 1;
}

void wiiglSetDummyColorArray() {
  GXSetArray(GX_VA_CLR0, __gl.dummyColors, 4, GL_DUMMY_COLORS_SIZE / 4);
}

void wiiglSetCurrentObjectMatrix(const Mtx_t* m) {
  gpCurrentObjMtx = m;
  if (m) GL_Transpose44(&m->m[0][0], gCurrentObjMtxTranspose);
}

const f32* wiiglGetCurrentObjectMatrixTransposed() {
  return gpCurrentObjMtx ? gCurrentObjMtxTranspose : nullptr;
}

// ---- Environment-map stages -----------------------------------------------------------

void SetupEnvMapTexMat(TextureObject_t* env, TextureObject_t* mask, u32 strength) {
  _glMatrix_UpdateModelViewMtx();
  _glMatrix_UpdateModelViewInv();
  GXLoadTexMtxImm(__gl.modelviewInvT, GX_TEXMTX4, GX_MTX3x4);
  GL_FlushIntoMap(env, GX_TEXMAP2);
  if (mask) GL_FlushIntoMap(mask, GX_TEXMAP3);
  u8 k = (u8)strength;
  GXSetTevKColor(GX_KCOLOR2, GXColor{k, k, k, k});
}

namespace {

void SphereMapCoord(u32 coord) {
  GXSetTexCoordGen2((GXTexCoordID)coord, GX_TG_MTX3x4, GX_TG_NRM, GX_TEXMTX4, TRUE,
                    GX_PTTEXMTX0 + 3 * 4);
}

void Grow(u32 stages, u32 coords) {
  gCurrentNumTevStages += stages;
  gCurrentNumTexCoordGens += coords;
  Counts(gCurrentNumTevStages, gCurrentNumTexCoordGens);
}

u32 EnvStage(bool textureAlpha) {
  u32 n = gCurrentNumTevStages, t = gCurrentNumTexCoordGens;
  SphereMapCoord(t);
  Order(n, t, GX_TEXMAP2, GX_COLOR_NULL);
  GXSetTevSwapMode((GXTevStageID)n, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevKColorSel((GXTevStageID)n, GX_TEV_KCSEL_K2);
  GL_TevStage(n, GX_CC_CPREV, GX_CC_TEXC, textureAlpha ? GX_CC_TEXA : GX_CC_KONST, GX_CC_ZERO,
              GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
  Grow(1, 1);
  return t;
}

}  // namespace

u32 SetupEnvMapShadersConstantAlpha() { return EnvStage(false); }
u32 SetupEnvMapShadersIA8() { return EnvStage(true); }

u32 SetupEnvMapShadersMask(bool vertexAlpha) {
  u32 n = gCurrentNumTevStages, t = gCurrentNumTexCoordGens;
  GXSetTexCoordGen2((GXTexCoordID)t, GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX0, FALSE, GX_PTIDENTITY);
  SphereMapCoord(t + 1);
  GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_RED);
  GXTevStageID s = (GXTevStageID)n, s1 = (GXTevStageID)(n + 1);
  Order(n, t, GX_TEXMAP3, vertexAlpha ? GX_COLOR0A0 : GX_COLOR_NULL);
  GXSetTevSwapMode(s, GX_TEV_SWAP0, GX_TEV_SWAP3);
  GXSetTevColorIn(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
  if (vertexAlpha) GXSetTevAlphaIn(s, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
  else GXSetTevAlphaIn(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
  GXSetTevColorOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVREG0);
  GXSetTevAlphaOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVREG0);
  Order(n + 1, t + 1, GX_TEXMAP2, GX_COLOR_NULL);
  GXSetTevSwapMode(s1, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GL_TevStage(n + 1, GX_CC_CPREV, GX_CC_TEXC, GX_CC_C0, vertexAlpha ? GX_CC_A0 : GX_CC_ZERO,
              GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
  Grow(2, 2);
  return t;
}

// ---- Immediate mode ----------------------------------------------------------------------

void glColor4ub(u8 r, u8 g, u8 b, u8 a) { __gl.color = GXColor{r, g, b, a}; }

void glColor4f(f32 r, f32 g, f32 b, f32 a) {
  __gl.color = GXColor{GL_FloatToByte(r), GL_FloatToByte(g), GL_FloatToByte(b), GL_FloatToByte(a)};
}

void glColor4fv(const f32* c) { glColor4f(c[0], c[1], c[2], c[3]); }
void glColor3f(f32 r, f32 g, f32 b) { glColor4f(r, g, b, 1.0f); }
void glBlendColorEXT(f32, f32, f32, f32 a) { __gl.color = GXColor{255, 255, 255, GL_FloatToByte(a)}; }

void glTexCoord2f(f32 s, f32 t) {
  __gl.texCoord[0] = s;
  __gl.texCoord[1] = t;
}

void glTexCoord2fv(const f32* st) { glTexCoord2f(st[0], st[1]); }

void glBegin(u32 primitive) {
  __gl.primitive = primitive;
  __gl.beginIndex = __gl.writeIndex;
  __gl.numVertsThisBeginEnd = 0;
}

void glVertex3f(f32 x, f32 y, f32 z) {
  if (__gl.writeIndex >= GL_IMMEDIATE_VERTS || !__gl.immPos[0]) {
    if (!gOverflowReported) OSReport("glVertex3f - Error, more than %u vertices this frame\n", GL_IMMEDIATE_VERTS);
    gOverflowReported = true;
    return;
  }
  u32 i = __gl.writeIndex, s = __gl.immSet;
  u8* p = __gl.immPos[s] + 12 * i;
  WriteBEF32(p, x);
  WriteBEF32(p + 4, y);
  WriteBEF32(p + 8, z);
  u8* c = __gl.immClr[s] + 4 * i;
  c[0] = __gl.color.r;
  c[1] = __gl.color.g;
  c[2] = __gl.color.b;
  c[3] = __gl.color.a;
  u8* t = __gl.immTex[s] + 8 * i;
  WriteBEF32(t, __gl.texCoord[0]);
  WriteBEF32(t + 4, __gl.texCoord[1]);
  __gl.writeIndex++;
  __gl.numVertsThisBeginEnd++;
}

void glVertex3fv(const f32* v) { glVertex3f(v[0], v[1], v[2]); }

void glEnd() {
  u32 n = __gl.numVertsThisBeginEnd;
  if (n == 0) return;
  GXInvalidateVtxCache();
  AttemptToPreventCrash();
  LoadMatrices();
  SetupGeometryFormat(5);
  // Texturing as requested: the commit that applies the request comes after
  // the material is chosen, so the applied flag would lag one draw behind.
  bool textured = glIsEnabled(GL_TEXTURE_2D) != 0;
  bool movie = false;
  if (textured && __gl.texEnvMode == 16) {
    movie = true;
    SetCurrentMaterialType(12);
    SetupMaterial(12);
  } else if (textured && __gl.bound) {
    TexturedMaterial();
  } else {
    UntexturedStage();
  }
  u32 s = __gl.immSet, first = __gl.beginIndex;
  GXSetArray(GX_VA_POS, __gl.immPos[s] + 12 * first, 12, n);
  GXSetArray(GX_VA_CLR0, __gl.immClr[s] + 4 * first, 4, n);
  GXSetArray(GX_VA_TEX0, __gl.immTex[s] + 8 * first, 8, n);
  glState_Commit();
  GXBegin((GXPrimitive)__gl.primitive, GX_VTXFMT0, (u16)n);
  for (u32 i = 0; i < n; i++) {
    GXPosition1x16((u16)i);
    GXColor1x16((u16)i);
    GXTexCoord1x16((u16)i);
  }
  GXEnd();
  __gl.numVertsThisBeginEnd = 0;
  ResetGXStates(true);
  if (movie) {
    GXSetNumChans(1);
    SetupPalettizedSwapTables();
  }
}

void glBeginEx(u32 primitive, int, int) { glBegin(primitive); }
void glEndEx() { glEnd(); }

void glVertex_V3f_C3f_T2f(f32 x, f32 y, f32 z, f32 r, f32 g, f32 b, f32 s, f32 t) {
  glColor3f(r, g, b);
  glTexCoord2f(s, t);
  glVertex3f(x, y, z);
}

bool _glVertexArray_Init() {
  __gl.color = GXColor{255, 255, 255, 255};
  __gl.clientMask = 0;
  __gl.clientPos = nullptr;
  __gl.clientClr = nullptr;
  __gl.clientTex = nullptr;
  for (u32 s = 0; s < 2; s++) {
    if (!__gl.immPos[s]) __gl.immPos[s] = static_cast<u8*>(GL_AllocMem2(kPosBytes));
    if (!__gl.immClr[s]) __gl.immClr[s] = static_cast<u8*>(GL_AllocMem2(kClrBytes));
    if (!__gl.immTex[s]) __gl.immTex[s] = static_cast<u8*>(GL_AllocMem2(kTexBytes));
    if (!__gl.immPos[s] || !__gl.immClr[s] || !__gl.immTex[s]) {
      OSReport("_glVertexArray_Init - Error, no memory\n");
      return false;
    }
  }
  __gl.immSet = 0;
  __gl.writeIndex = 0;
  __gl.primitive = GL_POINTS;
  gOverflowReported = false;
  _glVertexFormat_Flush();
  return true;
}

void _glVertexArray_Reset() {
  __gl.immSet ^= 1;
  __gl.writeIndex = 0;
  gOverflowReported = false;
}

void _glVertexFormat_Flush() {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
}

u32 _glVertexArray_WriteIndex() { return __gl.writeIndex; }

// ---- Client arrays --------------------------------------------------------------------------

void glVertexPointer(int, u32, int, const void* ptr) { __gl.clientPos = static_cast<const f32*>(ptr); }
void glColorPointer(int, u32, int, const void* ptr) { __gl.clientClr = static_cast<const u8*>(ptr); }
void glTexCoordPointer(int, u32, int, const void* ptr) { __gl.clientTex = static_cast<const f32*>(ptr); }
void glEnableClientState(u32 bits) { __gl.clientMask |= (u8)bits; }
void glDisableClientState(u32 bits) { __gl.clientMask &= (u8)~bits; }

void glDrawArrays(u32 primitive, int first, u32 count) {
  DrawClient(primitive, first < 0 ? 0 : (u32)first, count, nullptr, false);
}

void glDrawElements(u32 primitive, u32 count, u32, const u16* indices) {
  if (!indices) return;
  DrawClient(primitive, 0, count, indices, true);
}
