// The material table and the environment-map stages. Materials are set up
// again only when the type changes (except the movie material). Main thread
// only.

#include "gfx/draw.h"
#include "gfx/gl_local.h"
#include "host/os.h"

// Programs the TEV stages for numbered materials and appends environment-map stages to them.
// GL_TexturedMaterial and GL_UntexturedMaterial choose the set-up for a draw: storing the type
// resets the texture coordinate generators, then SetupMaterial runs the row's function and records
// its stage and coordinate counts. The environment functions take those counts as the next free
// slots, so they have to follow SetupMaterial. Except where an operation subtracts, a stage
// computes d + (1 - c) x a + c x b from its inputs, which are listed in the order a, b, c, d.
int gCurrentMaterial = -1;
// The cache key of GL_TexturedMaterial. 0 stands for the untextured set-up, so it never equals 1
// or 2 and the next textured draw sets its material up in full.
u32 gCurrentMaterialType = 0;
// Doubles as the index of the next free stage, just as the coordinate count below is the next free
// coordinate; Grow moves both on.
u32 gCurrentNumTevStages = 0;
u32 gCurrentNumTexCoordGens = 0;

namespace {

void Counts(u32 stages, u32 coords) {
  GXSetNumTevStages((u8)stages);
  GXSetNumTexGens((u8)coords);
}

void Order(u32 stage, u32 coord, u32 map, GXChannelID ch) {
  GXSetTevOrder((GXTevStageID)stage, (GXTexCoordID)coord, map, ch);
}

// Stages 0 and 1 of the palettised materials 2-6: (I0, A0, I1) with alpha A1.
void PalettisedStages01() {
  // Both stages sample coordinate 0 and differ in map, swap table and constant. With constants
  // (255, 255, 0) and (0, 0, 255), stage 0 yields (I0, A0, 0) and stage 1 adds (0, 0, I1). The
  // constants themselves are not loaded here.
  Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GL_TevStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
  Order(1, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR_NULL);
  GL_TevStage(1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO);
  SetupPalettizedSwapTables();
}

// Stage 2 of materials 2-6: PREV x RASC (+ RASA with specular).
void PalettisedStage2(bool specular, bool alphaTimesRas) {
  // No texture is read, only the rasterised colour. With specular the vertex alpha is added to all
  // three colour channels as a highlight; the callers that ask for this leave the texture's alpha
  // unmultiplied, so the highlight does not change opacity.
  Order(2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GL_TevStage(2, GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASC, specular ? GX_CC_RASA : GX_CC_ZERO, GX_CA_ZERO,
              alphaTimesRas ? GX_CA_APREV : GX_CA_ZERO, alphaTimesRas ? GX_CA_RASA : GX_CA_ZERO,
              alphaTimesRas ? GX_CA_ZERO : GX_CA_APREV);
}

// The mask stage: PREV + TEXC x RASA from coordinate 1 and map 3.
void SpecularMaskStage(u32 stage) {
  // Adds to the previous colour, so it must come after the stage that applies the vertex colour,
  // or the highlight would be tinted by it. Vertex alpha scales the mask here and the output alpha
  // passes through unchanged.
  Order(stage, GX_TEXCOORD1, GX_TEXMAP3, GX_COLOR0A0);
  GL_TevStage(stage, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASA, GX_CC_CPREV, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
}

// Undoes what SetupPalettizedSwapTables leaves on stages 0 and 1. Without it, a plain texture
// drawn after a palettised one would read its green and blue from the alpha channel.
void PlainSwaps() {
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevSwapMode((GXTevStageID)1, GX_TEV_SWAP0, GX_TEV_SWAP0);
}

}  // namespace

// ---- Materials ----------------------------------------------------------------

void SetupGLTextureVertexColorMaterial() {
  Counts(1, 1);
  GXSetNumChans(1);
  // Result: texture x vertex colour, and texture alpha x vertex alpha.
  Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GL_TevStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
  PlainSwaps();
}

void SetupGLPalTextureVertexColorMaterial() {
  Counts(3, 1);
  GXSetNumChans(1);
  // The constants act as channel masks: the first keeps red and green of stage 0, the second keeps
  // blue and alpha of stage 1. Of the palettised set-ups, this is the one that loads them itself.
  GXSetTevKColor(GX_KCOLOR0, GXColor{255, 255, 0, 0});
  GXSetTevKColor(GX_KCOLOR1, GXColor{0, 0, 255, 255});
  PalettisedStages01();
  PalettisedStage2(false, true);
}

// Without a third stage the texture comes out unlit: vertex colour plays no part.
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
  // The mask is stage 3, after the vertex colour has been applied in stage 2. It reads map 3, so
  // this material uses maps 0, 1 and 3 and leaves map 2 out.
  SpecularMaskStage(3);
}

void SetupTextureMaterial() {
  Counts(1, 1);
  // No stage reads a rasterised colour, so no channel is needed. The constant tints the texture
  // and supplies the whole alpha; the texture's own alpha is ignored.
  GXSetNumChans(0);
  Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GL_TevStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
  PlainSwaps();
}

void SetupTextureVertexColorMaterial() {
  Counts(1, 1);
  GXSetNumChans(1);
  Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  // Opacity is texture alpha x constant alpha; the vertex alpha is not used.
  GL_TevStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO);
  PlainSwaps();
}

void SetupTextureVertexColorMaterial_Specular() {
  Counts(1, 1);
  GXSetNumChans(1);
  Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  // Vertex alpha is spent on the highlight added to the colour, so the opacity comes from the
  // constant alone.
  GL_TevStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_RASA, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
  PlainSwaps();
}

void SetupTextureVertexColorMaterial_Specular_Mask() {
  Counts(2, 2);
  GXSetNumChans(1);
  Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GL_TevStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
  SpecularMaskStage(1);
  PlainSwaps();
}

void SetupTextureVertexColorMaterial_ModulateColor() {
  Counts(2, 1);
  GXSetNumChans(1);
  Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  // One stage multiplies two inputs, so the product of three takes two stages: vertex colour x
  // constant here, then x texture in the next. The alpha is constant x texture alpha.
  GL_TevStage(0, GX_CC_ZERO, GX_CC_RASC, GX_CC_KONST, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
  Order(1, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GL_TevStage(1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_ZERO, GX_CA_ZERO, GX_CA_TEXA, GX_CA_APREV, GX_CA_ZERO);
  PlainSwaps();
}

void SetupTHPMaterial() {
  static const u32 kNames[3] = {13, 14, 15};
  for (u32 i = 0; i < 3; i++) {
    // A name that is not found leaves its map as it was; the stages are still set up.
    if (TextureObject_t* t = _glTextureManager_Find(kNames[i])) GL_FlushIntoMap(t, i);
  }
  Counts(4, 2);
  GXSetNumChans(0);
  // Replaces the generators for coordinates 0 and 1, so SetCurrentMaterialType must not run
  // between this set-up and the draw.
  for (u32 i = 0; i < 2; i++)
    GXSetTexCoordGen2((GXTexCoordID)i, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, FALSE, GX_PTIDENTITY);
  // Converts three planes to RGB. Red and blue are built in the colour channels while green is
  // built in alpha, because the planes weigh differently on it. With maps 1 and 2 both at 128, red
  // is about 2 x (-90 + 90), blue about 2 x (113 - 114) and green about 135 - 44 - 91, all near 0,
  // so map 0 alone then sets the grey level.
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
  // Clamping stays off in stages 0 and 1: red starts at -90, and cutting it to 0 would lose the
  // offset before stage 1 adds to it.
  GXSetTevColorOp(s0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, FALSE, GX_TEVPREV);
  // Subtracts, giving 135 - 88/255 x map 1 in alpha; stage 1 takes away 182/255 x map 2 in the
  // same way.
  GXSetTevAlphaOp(s0, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, FALSE, GX_TEVPREV);

  Order(1, GX_TEXCOORD1, GX_TEXMAP2, GX_COLOR_NULL);
  GXSetTevColorIn(s1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV);
  GXSetTevAlphaIn(s1, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_APREV);
  // Doubling reaches gains a constant cannot hold: 179 acts as 358 and 226 as 452, against 255 for
  // a gain of one. The offsets double too, to -180 and -228. Alpha, which carries green, is not
  // doubled.
  GXSetTevColorOp(s1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, FALSE, GX_TEVPREV);
  GXSetTevAlphaOp(s1, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, FALSE, GX_TEVPREV);

  Order(2, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GL_TevStage(2, GX_CC_TEXC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV, GX_CA_TEXA, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);

  Order(3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
  // The constant (255, 0, 255) selects per channel: red and blue come from the previous colour,
  // green from the previous alpha. The output alpha is 0.
  GL_TevStage(3, GX_CC_APREV, GX_CC_CPREV, GX_CC_KONST, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
}

// The row index is the material number, so the order is fixed. Stage and coordinate counts must
// agree with the Counts call in the row's function, since the environment stages are placed after
// them. The map count is not the highest map index: row 10 has 2 maps but uses 0 and 3.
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

// A refused number changes nothing. An accepted one is always set up again and puts the counts
// back to the row's values, which drops environment stages added earlier.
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

// Points coordinates 0 to 6 at texture coordinate 0 through matrix 0. This overwrites a sphere-map
// generator, so environment stages have to be added afterwards.
void SetCurrentMaterialType(u32 type) {
  gCurrentMaterialType = type;
  for (u32 i = 0; i < 7; i++)
    GXSetTexCoordGen2((GXTexCoordID)i, GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX0, FALSE, GX_PTIDENTITY);
}

u32 GetCurrentMaterialType() { return gCurrentMaterialType; }

void SetupPalettizedSwapTables() {
  GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
  // Table 1 puts alpha into green and blue, so an intensity-alpha texel (10, 20) reads as (10, 20,
  // 20). Table 2 spreads blue over the three colours, so the constant can pick the intensity in
  // any channel.
  GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP1);
  GXSetTevSwapMode((GXTevStageID)1, GX_TEV_SWAP0, GX_TEV_SWAP2);
  GXSetTevSwapMode((GXTevStageID)2, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevSwapMode((GXTevStageID)3, GX_TEV_SWAP0, GX_TEV_SWAP0);
}

// Material 1 or 2 after flushing the bound texture, set up when it changes.
void GL_TexturedMaterial() {
  // The flush comes before the comparison because it has to happen for each draw, even when the
  // material stays. A texture that fills two maps is palettised and needs material 2; having none
  // bound counts as one map.
  int maps = __gl.bound ? __gl.bound->Flush() : 1;
  u32 mat = maps == 2 ? 2 : 1;
  if (gCurrentMaterialType != mat) {
    SetCurrentMaterialType(mat);
    SetupMaterial(mat);
  }
}

void GL_UntexturedMaterial() {
  SetCurrentMaterialType(0);
  Counts(1, 0);
  Order(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GL_TevStage(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
}

// ---- Environment-map stages -----------------------------------------------------------

void SetupEnvMapTexMat(TextureObject_t* env, TextureObject_t* mask, u32 strength) {
  // The inverse is derived from the modelview matrix, so that one is brought up to date first.
  // Normals need the inverse transpose to stay perpendicular under uneven scaling.
  _glMatrix_UpdateModelViewMtx();
  _glMatrix_UpdateModelViewInv();
  GXLoadTexMtxImm(__gl.modelviewInvT, GX_TEXMTX4, GX_MTX3x4);
  GL_FlushIntoMap(env, GX_TEXMAP2);
  if (mask) GL_FlushIntoMap(mask, GX_TEXMAP3);
  // Only the low 8 bits count: 255 is full strength and 256 would wrap to 0.
  u8 k = (u8)strength;
  GXSetTevKColor(GX_KCOLOR2, GXColor{k, k, k, k});
}

namespace {

void SphereMapCoord(u32 coord) {
  // The normal goes through the matrix loaded by SetupEnvMapTexMat, is normalised, then goes
  // through post matrix 4; each post matrix takes three rows, hence 3 x 4.
  GXSetTexCoordGen2((GXTexCoordID)coord, GX_TG_MTX3x4, GX_TG_NRM, GX_TEXMTX4, TRUE, GX_PTTEXMTX0 + 3 * 4);
}

void Grow(u32 stages, u32 coords) {
  gCurrentNumTevStages += stages;
  gCurrentNumTexCoordGens += coords;
  Counts(gCurrentNumTevStages, gCurrentNumTexCoordGens);
}

// Blends from the previous colour towards the environment by texture alpha or by constant 2: a
// strength of 64 gives about a quarter environment. On a material with one stage and one
// coordinate it takes stage 1 and coordinate 1, returns 1 and leaves both counts at 2. It reads
// the previous colour, so a material stage must come before it.
u32 EnvStage(bool textureAlpha) {
  u32 n = gCurrentNumTevStages, t = gCurrentNumTexCoordGens;
  SphereMapCoord(t);
  Order(n, t, GX_TEXMAP2, GX_COLOR_NULL);
  GXSetTevSwapMode((GXTevStageID)n, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevKColorSel((GXTevStageID)n, GX_TEV_KCSEL_K2);
  GL_TevStage(n, GX_CC_CPREV, GX_CC_TEXC, textureAlpha ? GX_CC_TEXA : GX_CC_KONST, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO,
              GX_CA_ZERO, GX_CA_APREV);
  Grow(1, 1);
  return t;
}

}  // namespace

u32 SetupEnvMapShadersConstantAlpha() { return EnvStage(false); }
u32 SetupEnvMapShadersIA8() { return EnvStage(true); }

// Takes two stages and two coordinates and returns the first, the mask's; the environment uses the
// next one. The strength constant has no effect here, as the mask decides the blend.
u32 SetupEnvMapShadersMask(bool vertexAlpha) {
  u32 n = gCurrentNumTevStages, t = gCurrentNumTexCoordGens;
  GXSetTexCoordGen2((GXTexCoordID)t, GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX0, FALSE, GX_PTIDENTITY);
  SphereMapCoord(t + 1);
  // Red is copied to all channels, alpha included, so the mask's red serves as both colour and
  // alpha.
  GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_RED);
  GXTevStageID s = (GXTevStageID)n, s1 = (GXTevStageID)(n + 1);
  Order(n, t, GX_TEXMAP3, vertexAlpha ? GX_COLOR0A0 : GX_COLOR_NULL);
  GXSetTevSwapMode(s, GX_TEV_SWAP0, GX_TEV_SWAP3);
  GXSetTevColorIn(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
  if (vertexAlpha)
    GXSetTevAlphaIn(s, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
  else
    GXSetTevAlphaIn(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
  // Writes to register 0, not to the previous-stage register, so the material's colour survives
  // for the next stage to blend.
  GXSetTevColorOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVREG0);
  GXSetTevAlphaOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVREG0);
  Order(n + 1, t + 1, GX_TEXMAP2, GX_COLOR_NULL);
  GXSetTevSwapMode(s1, GX_TEV_SWAP0, GX_TEV_SWAP0);
  // Blends towards the environment by the mask, then with vertexAlpha adds mask x vertex alpha as
  // a highlight.
  GL_TevStage(n + 1, GX_CC_CPREV, GX_CC_TEXC, GX_CC_C0, vertexAlpha ? GX_CC_A0 : GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO,
              GX_CA_ZERO, GX_CA_APREV);
  Grow(2, 2);
  return t;
}
