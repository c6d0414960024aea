// GX TEV: the combiner set-ups the engine's materials rely on (texture times
// vertex colour, two-palette colour rebuilt through swap tables and konstant
// colours, YUV to RGB with a signed register, subtraction, scaling and no
// clamping), the compare operation of the shadow stages, konstant fractions
// and indirect offsets.

#include <cmath>

#include "host/gx_local.h"
#include "tests/host/gx_fixture.h"

namespace {

using GXTev = GXTest;

TEST_F(GXTev, TextureTimesVertexColour) {
  LoadTex(
      GX_TF_RGB565, 4, 4, [](u32, u32) { return 0xFFFF; }, GX_TEXMAP0);
  UseTexture(true);
  Clear();
  TexQuad(0, 0, 4, 4, 0, 0, 1, 1, {200, 100, 50, 255});
  EXPECT_TRUE(Near(Px(1, 1), {200, 100, 50, 255}));
  LoadTex(
      GX_TF_I8, 8, 4, [](u32, u32) { return 128; }, GX_TEXMAP0);
  TexQuad(0, 0, 4, 4, 0, 0, 1, 1, {200, 100, 50, 255});
  EXPECT_TRUE(Near(Px(1, 1), {100, 50, 25, 255}, 1));
}

TEST_F(GXTev, TwoPaletteIndexTextureRebuildsFullColour) {
  // One C8 image bound twice: palette 0 holds red (intensity) and green (alpha),
  // palette 1 blue (intensity) and alpha (alpha), both IA8.
  const GXColor want[4] = {{10, 20, 30, 40}, {200, 150, 100, 250}, {255, 0, 128, 64}, {1, 2, 3, 255}};
  AlignedBuf pal0(512), pal1(512);
  for (u32 i = 0; i < 4; i++) {
    WriteBE16(pal0.data + 2 * i, (u16)(want[i].g << 8 | want[i].r));
    WriteBE16(pal1.data + 2 * i, (u16)(want[i].a << 8 | want[i].b));
  }
  AlignedBuf img(GXGetTexBufferSize(8, 4, GX_TF_C8, FALSE, 0));
  for (u32 y = 0; y < 4; y++)
    for (u32 x = 0; x < 8; x++) PutTexel(img.data, GX_TF_C8, 8, x, y, x / 2);
  GXTlutObj t0, t1;
  GXInitTlutObj(&t0, pal0.data, GX_TL_IA8, 256);
  GXInitTlutObj(&t1, pal1.data, GX_TL_IA8, 256);
  GXLoadTlut(&t0, 0);
  GXLoadTlut(&t1, 1);
  GXTexObj o0, o1;
  GXInitTexObjCI(&o0, img.data, 8, 4, GX_TF_C8, GX_CLAMP, GX_CLAMP, FALSE, 0);
  GXInitTexObjCI(&o1, img.data, 8, 4, GX_TF_C8, GX_CLAMP, GX_CLAMP, FALSE, 1);
  for (GXTexObj* o : {&o0, &o1}) GXInitTexObjLOD(o, GX_NEAR, GX_NEAR, 0, 0, 0, 0, 0, GX_ANISO_1);
  GXLoadTexObj(&o0, GX_TEXMAP0);
  GXLoadTexObj(&o1, GX_TEXMAP1);

  UseTexture();
  GXSetNumTevStages(3);
  GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
  GXSetTevKColor(GX_KCOLOR0, {255, 255, 0, 0});
  GXSetTevKColor(GX_KCOLOR1, {0, 0, 255, 255});
  GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
  GXSetTevKColorSel((GXTevStageID)1, GX_TEV_KCSEL_K1);
  GXSetTevKAlphaSel((GXTevStageID)1, GX_TEV_KASEL_K1_A);
  // Stage 0: TEXC x K0, alpha 0 (texture swap 1).
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP1);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO);
  GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
  // Stage 1: TEXC x K1 + PREV, alpha TEXA x K1a (texture swap 2).
  GXTevStageID s1 = (GXTevStageID)1, s2 = (GXTevStageID)2;
  GXSetTevOrder(s1, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR_NULL);
  GXSetTevSwapMode(s1, GX_TEV_SWAP0, GX_TEV_SWAP2);
  GXSetTevColorIn(s1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV);
  GXSetTevAlphaIn(s1, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO);
  // Stage 2: PREV x RASC, PREVa x RASA.
  GXSetTevOrder(s2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevColorIn(s2, GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASC, GX_CC_ZERO);
  GXSetTevAlphaIn(s2, GX_CA_ZERO, GX_CA_APREV, GX_CA_RASA, GX_CA_ZERO);
  for (GXTevStageID s : {GX_TEVSTAGE0, s1, s2}) {
    GXSetTevColorOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  }
  Clear();
  TexQuad(0, 0, 8, 4);
  for (u32 i = 0; i < 4; i++) EXPECT_TRUE(Near(Px(2 * i, 1), want[i], 0)) << i;
  GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);  // the EFB keeps 6 bits of alpha
  TexQuad(0, 0, 8, 4);
  for (u32 i = 0; i < 4; i++) EXPECT_NEAR(Px(2 * i, 1).a, want[i].a, 4) << i;
}

TEST_F(GXTev, SignedRegisterSubtractAndScaleTurnYuvIntoRgb) {
  struct Case {
    u8 y, u, v;
  } cases[] = {{128, 128, 128}, {128, 128, 200}, {90, 40, 160}, {200, 180, 60}};
  for (const Case& c : cases) {
    LoadTex(
        GX_TF_I8, 8, 4, [&](u32, u32) { return c.y; }, GX_TEXMAP0);
    LoadTex(
        GX_TF_I8, 8, 4, [&](u32, u32) { return c.u; }, GX_TEXMAP1);
    LoadTex(
        GX_TF_I8, 8, 4, [&](u32, u32) { return c.v; }, GX_TEXMAP2);
    UseTexture();
    GXSetNumChans(0);
    GXSetNumTevStages(4);
    GXSetTevColorS10(GX_TEVREG0, {-90, 0, -114, 135});
    GXSetTevKColor(GX_KCOLOR0, {0, 0, 226, 88});
    GXSetTevKColor(GX_KCOLOR1, {179, 0, 0, 182});
    GXSetTevKColor(GX_KCOLOR2, {255, 0, 255, 128});
    GXTevStageID s[4] = {GX_TEVSTAGE0, (GXTevStageID)1, (GXTevStageID)2, (GXTevStageID)3};
    const GXTevKColorSel kc[4] = {GX_TEV_KCSEL_K0, GX_TEV_KCSEL_K1, GX_TEV_KCSEL_K0, GX_TEV_KCSEL_K2};
    const GXTevKAlphaSel ka[4] = {GX_TEV_KASEL_K0_A, GX_TEV_KASEL_K1_A, GX_TEV_KASEL_K0_A, GX_TEV_KASEL_K0_A};
    for (u32 i = 0; i < 4; i++) GXSetTevKColorSel(s[i], kc[i]), GXSetTevKAlphaSel(s[i], ka[i]);
    // 0: C0 + TEXC(U) x K0, A0 - TEXA(U) x K0a, no clamp.
    GXSetTevOrder(s[0], GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR_NULL);
    GXSetTevColorIn(s[0], GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_C0);
    GXSetTevAlphaIn(s[0], GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_A0);
    GXSetTevColorOp(s[0], GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, FALSE, GX_TEVPREV);
    GXSetTevAlphaOp(s[0], GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, FALSE, GX_TEVPREV);
    // 1: (PREV + TEXC(V) x K1) x 2, PREVa - TEXA(V) x K1a, no clamp.
    GXSetTevOrder(s[1], GX_TEXCOORD0, GX_TEXMAP2, GX_COLOR_NULL);
    GXSetTevColorIn(s[1], GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV);
    GXSetTevAlphaIn(s[1], GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_APREV);
    GXSetTevColorOp(s[1], GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, FALSE, GX_TEVPREV);
    GXSetTevAlphaOp(s[1], GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, FALSE, GX_TEVPREV);
    // 2: PREV + TEXC(Y), PREVa + TEXA(Y).
    GXSetTevOrder(s[2], GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevColorIn(s[2], GX_CC_TEXC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
    GXSetTevAlphaIn(s[2], GX_CA_TEXA, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    // 3: PREVa x (1 - K2) + PREV x K2: green from the previous alpha.
    GXSetTevOrder(s[3], GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColorIn(s[3], GX_CC_APREV, GX_CC_CPREV, GX_CC_KONST, GX_CC_ZERO);
    GXSetTevAlphaIn(s[3], GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
    for (u32 i = 2; i < 4; i++) {
      GXSetTevColorOp(s[i], GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
      GXSetTevAlphaOp(s[i], GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
    }
    Clear();
    TexQuad(0, 0, 8, 4);
    f32 y = c.y, u = c.u - 128.0f, v = c.v - 128.0f;
    auto c255 = [](f32 x) { return (u8)std::lround(std::fmin(std::fmax(x, 0.0f), 255.0f)); };
    GXColor want = {c255(y + 1.402f * v), c255(y - 0.344f * u - 0.714f * v), c255(y + 1.772f * u), 255};
    EXPECT_TRUE(Near(Px(2, 2), want, 3)) << (int)c.y << " " << (int)c.u << " " << (int)c.v;
  }
}

TEST_F(GXTev, CompareStageSelectsWhereTheRegisterIsGreater) {
  LoadTex(
      GX_TF_I8, 8, 4, [](u32 x, u32) { return x * 32; }, GX_TEXMAP0);
  UseTexture();
  GXSetTevColor(GX_TEVREG0, {100, 0, 0, 0});
  GXSetTevColor(GX_TEVREG2, {10, 20, 30, 255});
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_C0, GX_CC_TEXC, GX_CC_C2, GX_CC_ZERO);
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_COMP_R8_GT, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  Clear();
  TexQuad(0, 0, 8, 4);
  for (u32 x = 0; x < 8; x++) {
    bool greater = 100 > x * 32;
    EXPECT_TRUE(Near(Px(x, 1), greater ? GXColor{10, 20, 30, 0} : GXColor{0, 0, 0, 0})) << x;
  }
  // Equality and per-component compares.
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_COMP_R8_EQ, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  GXSetTevColor(GX_TEVREG0, {96, 0, 0, 0});
  TexQuad(0, 0, 8, 4);
  EXPECT_TRUE(Near(Px(3, 1), {10, 20, 30, 0}));
  EXPECT_TRUE(Near(Px(2, 1), {0, 0, 0, 0}));
}

TEST_F(GXTev, StagesWriteRegistersAndCompareAlphas) {
  // The shadow-id pass: texture alpha above 16 (held in A0) gives 255, else 0.
  LoadTex(
      GX_TF_IA8, 4, 4, [](u32 x, u32) { return (x * 8) << 8 | 0xFF; }, GX_TEXMAP0);
  UseTexture();
  GXSetNumTevStages(2);
  GXSetTevColor(GX_TEVREG0, {0, 0, 0, 16});
  GXSetTevKColor(GX_KCOLOR0, {3, 2, 1, 255});
  // Stage 0 writes its colour into REG1 and its alpha into REG2.
  GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
  GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_TEXA, GX_CA_A0, GX_CA_KONST, GX_CA_ZERO);
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVREG1);
  GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_COMP_A8_GT, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVREG2);
  // Stage 1 shows C1 scaled by A2 / 255 in its colour.
  GXTevStageID s1 = (GXTevStageID)1;
  GXSetTevOrder(s1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
  GXSetTevColorIn(s1, GX_CC_ZERO, GX_CC_C1, GX_CC_A2, GX_CC_ZERO);
  GXSetTevAlphaIn(s1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A2);
  GXSetTevColorOp(s1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  GXSetTevAlphaOp(s1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  Clear();
  TexQuad(0, 0, 4, 4);
  EXPECT_TRUE(Near(Px(0, 1), {0, 0, 0, 255}));  // alpha 0: not above 16
  EXPECT_TRUE(Near(Px(2, 1), {0, 0, 0, 255}));  // alpha 16: not above 16
  EXPECT_TRUE(Near(Px(3, 1), {3, 2, 1, 255}));  // alpha 24
}

TEST_F(GXTev, SwapTablesKonstantFractionsAndBias) {
  Clear();
  GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_BLUE, GX_CH_GREEN, GX_CH_RED, GX_CH_ALPHA);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP3, GX_TEV_SWAP0);
  Quad(0, 0, 4, 4, {10, 20, 30, 255});
  EXPECT_TRUE(Near(Px(1, 1), {30, 20, 10, 255}));
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
  // KONST at 4/8 is half; with RASC x KONST - 0.5 bias the dark input clamps to 0.
  GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_4_8);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_RASC, GX_CC_KONST, GX_CC_ZERO);
  Quad(0, 0, 4, 4, {200, 100, 60, 255});
  EXPECT_TRUE(Near(Px(1, 1), {100, 50, 30, 255}, 1));
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_SUBHALF, GX_CS_SCALE_2, TRUE, GX_TEVPREV);
  Quad(0, 0, 4, 4, {200, 100, 60, 255});
  EXPECT_TRUE(Near(Px(1, 1), {0, 0, 0, 255}, 1));
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_DIVIDE_2, TRUE, GX_TEVPREV);
  Quad(0, 0, 4, 4, {200, 100, 60, 255});
  EXPECT_TRUE(Near(Px(1, 1), {114, 89, 79, 255}, 1));
}

TEST_F(GXTev, IndirectOffsetsShiftTheLookupAsTheHeatHazeUsesThem) {
  // Map 0: a horizontal ramp (texel value 4x); map 1: IA8 offsets (alpha 0, intensity 32).
  LoadTex(
      GX_TF_I8, 64, 4, [](u32 x, u32) { return x * 4; }, GX_TEXMAP0);
  LoadTex(
      GX_TF_IA8, 8, 8, [](u32, u32) { return 0x0020; }, GX_TEXMAP1, GX_REPEAT);
  UseTexture(false);
  GXSetNumTexGens(2);
  GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetNumIndStages(1);
  GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD1, GX_TEXMAP1);
  const f32 m[2][3] = {{-1.0f, 0.0f, 0.999f}, {0.0f, -1.0f, 0.999f}};
  GXSetIndTexMtx(GX_ITM_0, m, -4);
  GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_STU, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF, FALSE, FALSE,
                   GX_ITBA_OFF);
  Clear();
  TexQuad(0, 0, 64, 4);
  // s offset = (128 + 0.999 (32 - 128)) / 16 = 2.006 texels; t offset ~0.
  for (u32 x = 0; x < 60; x += 7) EXPECT_EQ(Px(x, 1).r, (x + 2) * 4) << x;
  GXSetTevDirect(GX_TEVSTAGE0);
  TexQuad(0, 0, 64, 4);
  EXPECT_EQ(Px(10, 1).r, 40);
}

// The batch TEV against the one-fragment TEV, for every operation, bias,
// scale and clamp: raster colours against a register that they equal, pass
// or fall short of in each component (the compares' ties and their packed
// orders), a signed register as d, and a batch that is no whole number of
// vectors. A second stage adds or takes half to the register the first
// wrote, so that its signed values below 0 and above 255 show.
TEST(GXTevBatch, EveryOperationGivesTheOneFragmentBytes) {
  static GXRasterState rs;
  memset(static_cast<void*>(&rs), 0, sizeof(rs));
  rs.numChans = 1, rs.numStages = 1;
  const s16 regs[4][4] = {{0, 0, 0, 0}, {-700, 900, -3, 1023}, {100, 50, 200, 77}, {-130, 255, 300, 128}};
  memcpy(rs.tevRegs, regs, sizeof(regs));
  for (u32 t = 0; t < 4; t++)
    for (u32 k = 0; k < 4; k++) rs.swapTables[t][k] = (u8)k;
  static GXPixelBatch b;
  memset(static_cast<void*>(&b), 0, sizeof(b));
  const s32 ras[][4] = {{100, 50, 200, 77}, {101, 50, 200, 77}, {99, 50, 200, 77},  {100, 51, 200, 77},
                        {100, 49, 200, 78}, {100, 50, 201, 76}, {0, 255, 199, 0},   {255, 0, 0, 255},
                        {99, 51, 200, 77},  {101, 49, 201, 77}, {100, 50, 199, 77}, {128, 128, 128, 128},
                        {7, 50, 200, 200}};
  b.n = sizeof(ras) / sizeof(ras[0]);
  for (u32 i = 0; i < b.n; i++)
    for (u32 k = 0; k < 4; k++) b.col[0][k][i] = ras[i][k];
  GXTevStageDesc& st = rs.stages[0];
  st.coord = 8, st.map = 8, st.chan = GX_COLOR0A0;
  const u8 cIn[4] = {GX_CC_RASC, GX_CC_C1, GX_CC_C2, GX_CC_C0};
  const u8 aIn[4] = {GX_CA_RASA, GX_CA_A1, GX_CA_A2, GX_CA_A0};
  memcpy(st.cIn, cIn, 4), memcpy(st.aIn, aIn, 4);
  GXTevStageDesc& next = rs.stages[1];
  next = st;
  next.cOp = next.aOp = GX_TEV_ADD, next.cScale = next.aScale = GX_CS_SCALE_1, next.cClamp = next.aClamp = 1;
  next.cOut = next.aOut = GX_TEVPREV;
  u32 failures = 0;
  for (u32 op = 0; op < 16 * 3 && failures < 5; op++) {
    for (u32 bias = 0; bias < 3; bias++) {
      for (u32 scale = 0; scale < 4; scale++) {
        for (u32 clamp = 0; clamp < 2; clamp++) {
          st.cOp = st.aOp = (u8)(op % 16), st.cBias = st.aBias = (u8)bias, st.cScale = st.aScale = (u8)scale;
          st.cClamp = st.aClamp = (u8)clamp, st.cOut = (u8)(op % 4), st.aOut = (u8)(3 - op % 4);
          rs.numStages = op < 16 ? 1 : 2;  // then half added, then half taken
          next.cBias = next.aBias = op < 32 ? GX_TB_ADDHALF : GX_TB_SUBHALF;
          const u8 zeroC[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, (u8)(GX_CC_CPREV + 2 * st.cOut)};
          const u8 zeroA[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, (u8)(GX_CA_APREV + st.aOut)};
          memcpy(next.cIn, zeroC, 4), memcpy(next.aIn, zeroA, 4);
          GXTevPlan plan;
          GX_TevPlan(rs, &plan);
          ASSERT_TRUE(plan.manyLanes);
          alignas(16) s16 many[4][GX_BATCH_ROOM];
          GX_RunTevBatch(rs, plan, b, many);
          for (u32 i = 0; i < b.n; i++) {
            GXFragment f;
            memset(&f, 0, sizeof(f));
            for (u32 k = 0; k < 4; k++) f.col[0][k] = b.col[0][k][i];
            s32 one[4];
            GX_RunTevPlan(rs, plan, f, one);
            for (u32 k = 0; k < 4; k++) {
              if (one[k] == many[k][i]) continue;
              ADD_FAILURE() << "op " << op % 16 << " stages " << rs.numStages << " bias " << bias << " scale " << scale
                            << " clamp " << clamp << " pixel " << i << " component " << k << ": " << one[k]
                            << " one at a time, " << many[k][i] << " in the batch";
              failures++;
            }
          }
        }
      }
    }
  }
}

}  // namespace
