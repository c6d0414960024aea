// GX transform and lighting: diffuse, distance and angular attenuation,
// specular highlights in the alpha channel, eight lights, register and vertex
// colour sources; texture-coordinate generation from normals (the sphere map
// with its post-transform matrix) and from positions; GXProject.

#include <cmath>

#include "host/gx_local.h"
#include "tests/host/gx_fixture.h"

namespace {

class GXLight : public GXTest {
 protected:
  void SetUp() override {
    GXTest::SetUp();
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetChanMatColor(GX_COLOR0A0, {255, 255, 255, 255});
    GXSetChanAmbColor(GX_COLOR0A0, {0, 0, 0, 0});
  }
  // A small quad at (x, y) with every normal n and vertex colour c.
  static void LitQuad(f32 x, f32 y, const f32 n[3], GXColor c = {255, 255, 255, 255}) {
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const f32 v[4][2] = {{x, y}, {x + 4, y}, {x + 4, y + 4}, {x, y + 4}};
    for (auto& p : v) {
      GXPosition3f32(p[0], p[1], -0.5f);
      GXNormal3f32(n[0], n[1], n[2]);
      GXColor4u8(c.r, c.g, c.b, c.a);
    }
    GXEnd();
  }
  static void Light(u32 slot, f32 x, f32 y, f32 z, GXColor c, f32 a0 = 1, f32 a1 = 0, f32 a2 = 0, f32 k0 = 1,
                    f32 k1 = 0, f32 k2 = 0) {
    GXLightObj l;
    GXInitLightPos(&l, x, y, z);
    GXInitLightDir(&l, 0, 0, -1);
    GXInitLightColor(&l, c);
    GXInitLightAttn(&l, a0, a1, a2, k0, k1, k2);
    GXLoadLightObjImm(&l, (GXLightID)(1u << slot));
  }
};

TEST_F(GXLight, DiffuseLightingFollowsTheNormal) {
  GXSetChanAmbColor(GX_COLOR0A0, {51, 51, 51, 255});
  GXSetChanCtrl(GX_COLOR0A0, TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
  Light(0, 0, 0, 1e6f, {255, 255, 255, 255});
  const f32 facing[3] = {0, 0, 1}, tilted[3] = {0.8660254f, 0, 0.5f}, away[3] = {0, 0, -1};
  Clear();
  LitQuad(0, 0, facing);
  LitQuad(10, 0, tilted);
  LitQuad(20, 0, away);
  EXPECT_TRUE(Near(Px(1, 1), {255, 255, 255, 255}));
  EXPECT_TRUE(Near(Px(11, 1), {179, 179, 179, 255}, 1));  // 0.2 + 0.5
  EXPECT_TRUE(Near(Px(21, 1), {51, 51, 51, 255}, 1));     // ambient only
  // Material from the vertex colour, ambient from the register.
  GXSetChanCtrl(GX_COLOR0A0, TRUE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
  LitQuad(30, 0, tilted, {255, 0, 128, 255});
  EXPECT_TRUE(Near(Px(31, 1), {179, 0, 90, 255}, 1));
  // Lighting off passes the material straight through.
  GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
  LitQuad(40, 0, away, {10, 20, 30, 255});
  EXPECT_TRUE(Near(Px(41, 1), {10, 20, 30, 255}));
}

TEST_F(GXLight, DistanceAndAngularAttenuation) {
  // Lighting is per vertex; the quad's corners all lie at the same distance
  // and angle from a light over its centre (the quad sits at eye z = -0.5).
  const f32 facing[3] = {0, 0, 1};
  GXSetChanCtrl(GX_COLOR0A0, TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_NONE, GX_AF_SPOT);
  // Four units from every corner with k1 = 1: a quarter of the light.
  Light(0, 2, 2, sqrtf(8.0f) - 0.5f, {255, 255, 255, 255}, 1, 0, 0, 0, 1, 0);
  Clear();
  LitQuad(0, 0, facing);
  EXPECT_NEAR(Px(2, 2).r, 64, 1);
  // A spot aimed along -z (a1 = 1): the cosine of the corners' angle off its axis.
  Light(0, 2, 2, 1.5f, {255, 255, 255, 255}, 0, 1, 0, 1, 0, 0);
  LitQuad(0, 0, facing);
  EXPECT_NEAR(Px(2, 2).r, 255 / sqrtf(3.0f), 1);
  GXSetChanCtrl(GX_COLOR0A0, TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_SPOT);
  GXLightObj l;
  GXInitLightPos(&l, 2, 2, 1.5f);
  GXInitLightDir(&l, 0, 0, 1);  // aimed away: cos -1, clamped to 0
  GXInitLightColor(&l, {255, 255, 255, 255});
  GXInitLightAttn(&l, 0, 1, 0, 1, 0, 0);
  GXLoadLightObjImm(&l, GX_LIGHT0);
  LitQuad(0, 0, facing);
  EXPECT_EQ(Px(2, 2).r, 0);
  // All-zero distance coefficients mean no distance falloff; a light whose
  // attenuation was never set at all is not attenuated.
  Light(0, 0, 0, 1e6f, {255, 255, 255, 255}, 1, 0, 0, 0, 0, 0);
  LitQuad(0, 0, facing);
  EXPECT_EQ(Px(2, 2).r, 255);
  Light(0, 0, 0, 1e6f, {255, 255, 255, 255}, 0, 0, 0, 0, 0, 0);
  LitQuad(0, 0, facing);
  EXPECT_EQ(Px(2, 2).r, 255);
}

TEST_F(GXLight, SpecularHighlightInTheAlphaChannel) {
  // Colour unlit white; alpha lit by a specular light with shininess 20.
  GXSetChanCtrl(GX_COLOR0, FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanCtrl(GX_ALPHA0, TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT2, GX_DF_NONE, GX_AF_SPEC);
  GXSetChanAmbColor(GX_ALPHA0, {0, 0, 0, 0});
  GXSetChanMatColor(GX_ALPHA0, {255, 255, 255, 255});
  GXLightObj l;
  GXInitSpecularDir(&l, 0, 0, -1);  // light travels into the screen
  GXInitLightShininess(&l, 20);
  GXInitLightColor(&l, {255, 255, 255, 255});
  GXLoadLightObjImm(&l, GX_LIGHT2);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASA);
  const f32 facing[3] = {0, 0, 1}, tilted[3] = {0.5f, 0, 0.8660254f}, away[3] = {0, 0, -1};
  Clear();
  LitQuad(0, 0, facing);
  LitQuad(10, 0, tilted);
  LitQuad(20, 0, away);
  EXPECT_NEAR(Px(1, 1).r, 255, 1);
  // cos 30 degrees: 0.75 / (10 - 9 x 0.75).
  EXPECT_NEAR(Px(11, 1).r, 255 * 0.75 / 3.25, 2);
  EXPECT_EQ(Px(21, 1).r, 0);
}

TEST_F(GXLight, ColourAndAlphaLitByDifferentFunctionsOrLights) {
  // A light behind the surface: clamped diffuse gives 0, no diffuse function 1.
  Light(0, 0, 0, 1e6f, {200, 200, 200, 200});
  Light(1, 0, 0, 1e6f, {0, 0, 0, 30});
  GXSetChanAmbColor(GX_COLOR0A0, {20, 20, 20, 20});
  const f32 behind[3] = {0.8660254f, 0, -0.5f};
  struct Case {
    GXDiffuseFn colourFn, alphaFn;
    u32 alphaLights;
    u8 colour, alpha;
  } cases[] = {
      {GX_DF_CLAMP, GX_DF_NONE, GX_LIGHT0, 20, 220},
      {GX_DF_NONE, GX_DF_CLAMP, GX_LIGHT0, 220, 20},
      {GX_DF_NONE, GX_DF_NONE, GX_LIGHT0 | GX_LIGHT1, 220, 250},
  };
  Clear();
  for (const Case& c : cases) {
    GXSetChanCtrl(GX_COLOR0, TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, c.colourFn, GX_AF_NONE);
    GXSetChanCtrl(GX_ALPHA0, TRUE, GX_SRC_REG, GX_SRC_REG, c.alphaLights, c.alphaFn, GX_AF_NONE);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    LitQuad(0, 0, behind);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASA);
    LitQuad(10, 0, behind);
    EXPECT_NEAR(Px(1, 1).r, c.colour, 1) << c.colourFn << " " << c.alphaFn;
    EXPECT_NEAR(Px(11, 1).r, c.alpha, 1) << c.colourFn << " " << c.alphaFn;
  }
}

TEST_F(GXLight, EightLightsAddUpAndClamp) {
  const f32 facing[3] = {0, 0, 1};
  for (u32 i = 0; i < 8; i++) Light(i, 0, 0, 1e6f, {32, 16, 0, 255});
  GXSetChanCtrl(GX_COLOR0A0, TRUE, GX_SRC_REG, GX_SRC_REG, 0x7F, GX_DF_CLAMP, GX_AF_NONE);
  Clear();
  LitQuad(0, 0, facing);
  EXPECT_TRUE(Near(Px(1, 1), {224, 112, 0, 255}, 1));
  GXSetChanCtrl(GX_COLOR0A0, TRUE, GX_SRC_REG, GX_SRC_REG, 0xFF, GX_DF_CLAMP, GX_AF_NONE);
  for (u32 i = 0; i < 8; i++) Light(i, 0, 0, 1e6f, {40, 16, 0, 255});
  LitQuad(0, 0, facing);
  EXPECT_TRUE(Near(Px(1, 1), {255, 128, 0, 255}, 1));
}

TEST_F(GXLight, SphereMapCoordinatesComeFromNormals) {
  // Quadrant texture: red top-left, green top-right, blue bottom-left, white bottom-right.
  LoadTex(
      GX_TF_RGB565, 4, 4,
      [](u32 x, u32 y) {
        const u32 q[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
        return q[(y / 2) * 2 + x / 2];
      },
      GX_TEXMAP0);
  Mtx id, post, scale;
  PSMTXIdentity(id);
  GXLoadTexMtxImm(id, GX_TEXMTX4, GX_MTX3x4);
  PSMTXTrans(post, 0.5f, 0.5f, 1.0f);
  PSMTXScale(scale, 0.5f, -0.5f, 0.0f);
  PSMTXConcat(post, scale, post);
  GXLoadTexMtxImm(post, GX_PTTEXMTX0 + 3 * 4, GX_MTX3x4);
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_NRM, GX_TEXMTX4, TRUE, GX_PTTEXMTX0 + 12);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
  GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  struct Case {
    f32 n[3];
    GXColor want;
  } cases[] = {{{-0.6f, 0.6f, 0.5f}, {255, 0, 0, 255}},  // up-left: top-left of the map
               {{0.6f, 0.6f, 0.5f}, {0, 255, 0, 255}},
               {{-0.6f, -0.6f, 0.5f}, {0, 0, 255, 255}},
               {{1.2f, -1.2f, 1.0f}, {255, 255, 255, 255}}};  // normalised before the post matrix
  for (const Case& c : cases) {
    Clear();
    LitQuad(0, 0, c.n);
    EXPECT_TRUE(Near(Px(1, 1), c.want)) << c.n[0] << "," << c.n[1];
  }
}

TEST_F(GXLight, PositionTexGenAndProjectAgreeWithTheRasteriser) {
  // s = x / 64 through a texture matrix: a 16-texel ramp repeats every 64 pixels.
  LoadTex(
      GX_TF_I8, 16, 4, [](u32 x, u32) { return x * 16; }, GX_TEXMAP0, GX_REPEAT);
  Mtx m;
  PSMTXScale(m, 1.0f / 64, 1.0f / 64, 1.0f);
  GXLoadTexMtxImm(m, GX_TEXMTX1, GX_MTX2x4);
  GXSetVtxDesc(GX_VA_NRM, GX_NONE);
  GXSetNumTexGens(1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_POS, GX_TEXMTX1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
  Clear();
  Quad(0, 0, 128, 8, {255, 255, 255, 255});
  EXPECT_EQ(Px(2, 1).r, 0);
  EXPECT_EQ(Px(34, 1).r, 128);
  EXPECT_EQ(Px(66, 1).r, 0);
  // GXProject maps a point as the rasteriser does.
  Mtx44 p;
  C_MTXFrustum(p, 1, -1, -1, 1, 1, 100);
  GXSetProjection(p, GX_PERSPECTIVE);
  Mtx id;
  PSMTXIdentity(id);
  f32 pm[7], vp[6], sx, sy, sz;
  GXGetProjectionv(pm);
  GXGetViewportv(vp);
  EXPECT_EQ(pm[0], 0.0f);
  GXProject(0.5f, 0.25f, -2.0f, id, pm, vp, &sx, &sy, &sz);
  EXPECT_NEAR(sx, 320 + 320 * 0.25f, 1e-3);
  EXPECT_NEAR(sy, 240 - 240 * 0.125f, 1e-3);
  EXPECT_NEAR(sz, 1.0f - 49.0f / 99.0f, 1e-5);  // clip z / w = -98 / 99 / 2
}

// Vertices are transformed and lit four at a time, one to a lane: each lane
// must give the bits its vertex gives alone, whatever its neighbours' matrix
// indices, normals and colours, for each lighting and texture-coordinate
// set-up; the seven vertices leave the second group one short.
TEST_F(GXLight, VerticesTransformedTogetherMatchOneAtATime) {
  Mtx m[3];
  PSMTXRotRad(m[0], 'x', 0.35f);
  PSMTXTrans(m[1], 2.0f, -1.0f, -3.0f);
  PSMTXScale(m[2], 1.5f, 0.5f, 2.0f);
  for (u32 i = 0; i < 3; i++) GXLoadPosMtxImm(m[i], GX_PNMTX0 + 3 * i), GXLoadNrmMtxImm(m[i], GX_PNMTX0 + 3 * i);
  GXLoadTexMtxImm(m[1], GX_TEXMTX0, GX_MTX3x4);
  GXLoadTexMtxImm(m[2], GX_TEXMTX1, GX_MTX2x4);
  GXLoadTexMtxImm(m[0], GX_PTTEXMTX0, GX_MTX3x4);
  Mtx44 p;
  C_MTXPerspective(p, 60.0f, 4.0f / 3.0f, 1.0f, 100.0f);
  GXSetProjection(p, GX_PERSPECTIVE);
  Light(0, 3, 2, -4, {200, 150, 100, 255}, 0.2f, 0.5f, 0.3f, 1.0f, 0.05f, 0.01f);
  Light(1, -1e6f, 1e6f, 5e5f, {60, 120, 255, 200});
  Light(2, 0, -2, -1, {255, 255, 255, 255}, 0, 0, 1, 0.5f, 0, 0.5f);
  GXInVertex in[7];
  memset(in, 0, sizeof(in));
  const u8 pnMtx[7] = {0, 3, 6, 0, 6, 3, 0}, texMtx[7] = {0xFF, GX_TEXMTX0, GX_TEXMTX1, 0xFF, GX_TEXMTX1, 0, 0xFF};
  for (u32 k = 0; k < 7; k++) {
    f32 f = (f32)k;
    const f32 pos[3] = {f - 3, 0.5f * f - 1, -5 - f}, nrm[3] = {0.3f * f - 1, 1, 0.2f * f};
    memcpy(in[k].pos, pos, sizeof(pos));
    memcpy(in[k].nrm, nrm, sizeof(nrm));
    for (u32 c = 0; c < 4; c++)
      in[k].col[0][c] = (f32)((k * 37 + c * 61) % 256) / 255, in[k].col[1][c] = 1 - in[k].col[0][c];
    for (u32 t = 0; t < 2; t++) in[k].tex[t][0] = 0.25f * f + t, in[k].tex[t][1] = 1 - 0.125f * f;
    in[k].pnMtx = pnMtx[k];
    memset(in[k].texMtx, 0xFF, sizeof(in[k].texMtx));
    in[k].texMtx[0] = texMtx[k];
  }
  struct SetUp {
    GXDiffuseFn diff;
    GXAttnFn attn, alphaAttn;
    GXColorSrc amb, mat;
    u32 lights;
    u8 chans;
    GXTexGenType func;
    GXTexGenSrc src;
    bool normalize;
  } setUps[] = {
      {GX_DF_CLAMP, GX_AF_SPOT, GX_AF_SPOT, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0 | GX_LIGHT1, 1, GX_TG_MTX2x4, GX_TG_TEX0,
       false},
      {GX_DF_SIGN, GX_AF_SPEC, GX_AF_SPEC, GX_SRC_VTX, GX_SRC_REG, GX_LIGHT0 | GX_LIGHT2, 2, GX_TG_MTX3x4, GX_TG_POS,
       true},
      {GX_DF_NONE, GX_AF_NONE, GX_AF_SPOT, GX_SRC_VTX, GX_SRC_VTX, 0x7, 2, GX_TG_MTX3x4, GX_TG_NRM, true},
      {GX_DF_CLAMP, GX_AF_SPOT, GX_AF_NONE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT1 | GX_LIGHT2, 1, GX_TG_MTX2x4,
       GX_TG_COLOR0, false},
  };
  for (const SetUp& u : setUps) {
    SCOPED_TRACE(testing::Message() << "diffuse " << u.diff << ", attenuation " << u.attn << ", source " << u.src);
    GXSetNumChans(u.chans);
    GXSetChanCtrl(GX_COLOR0, TRUE, u.amb, u.mat, u.lights, u.diff, u.attn);
    GXSetChanCtrl(GX_ALPHA0, TRUE, u.amb, u.mat, u.lights, u.diff, u.alphaAttn);
    GXSetChanCtrl(GX_COLOR1A1, TRUE, u.mat, u.amb, GX_LIGHT2, GX_DF_CLAMP, GX_AF_SPOT);
    GXSetChanAmbColor(GX_COLOR0A0, {30, 40, 50, 60});
    GXSetChanMatColor(GX_COLOR0A0, {250, 200, 150, 100});
    GXSetNumTexGens(2);
    GXSetTexCoordGen2(GX_TEXCOORD0, u.func, u.src, GX_TEXMTX0, u.normalize, GX_PTTEXMTX0);
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX1, GX_IDENTITY);
    GX_PrepareTransform();
    GXClipVertex together[7], alone;
    memset(together, 0, sizeof(together));
    GX_TransformVertices(in, 7, together);
    for (u32 k = 0; k < 7; k++) {
      memset(&alone, 0, sizeof(alone));
      GX_TransformVertices(&in[k], 1, &alone);
      EXPECT_EQ(memcmp(together[k].clip, alone.clip, sizeof(alone.clip)), 0) << "vertex " << k;
      EXPECT_EQ(memcmp(together[k].a + GX_ATTR_COL, alone.a + GX_ATTR_COL, 8 * sizeof(f32)), 0) << "vertex " << k;
      EXPECT_EQ(memcmp(together[k].a + GX_ATTR_TEX, alone.a + GX_ATTR_TEX, 6 * sizeof(f32)), 0) << "vertex " << k;
    }
    EXPECT_NE(together[1].a[GX_ATTR_COL], together[2].a[GX_ATTR_COL]);  // lit differently
  }
}

}  // namespace
