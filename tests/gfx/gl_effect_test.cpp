// Full-screen effects: fade, gel, motion blur, frame capture, blur, bloom,
// glow, heat haze, anaglyph and the GL-level shadow-map helpers.

#include <cmath>
#include <cstring>

#include "gfx/draw.h"
#include "gfx/effectbuffer.h"
#include "gfx/gl_local.h"
#include "gfx/matrix.h"
#include "gfx/wiigl_new.h"
#include "tests/gfx/gl_fixture.h"

namespace {

// Draws simple scenes into the EFB, runs the full-screen effects over them and checks the outcome
// by single pixels, whole-frame comparison, recorded GX commands or a reference image. The effects
// work on what the frame already holds, so the scene comes first, followed by the strength and
// colours, which are kept as state, and then the step itself. Where commands are counted, the
// records are cleared and recording is switched on just before the calls being measured. Several
// tests also check that an effect gives back the matrix stack, blending or depth test it changed.
void Rect(f32 x0, f32 y0, f32 x1, f32 y1, GXColor c) {
  glColor4ub(c.r, c.g, c.b, c.a);
  glBegin(GL_QUADS);
  glVertex3f(x0, y0, 0);
  glVertex3f(x1, y0, 0);
  glVertex3f(x1, y1, 0);
  glVertex3f(x0, y1, 0);
  glEnd();
}

// Dark blue screen, a white square in the middle, a green bar at the left.
void Scene() {
  // Later rectangles cover earlier ones, so the screen centre (320, 240) is white, (60, 400) green
  // and (10, 10) dark blue. The tests below sample these places.
  GL_PushOrtho();
  glDisable(GL_CULL_FACE);
  Rect(0, 0, 640, 480, {0, 0, 128, 255});
  Rect(260, 180, 380, 300, {255, 255, 255, 255});
  Rect(40, 0, 80, 480, {0, 255, 0, 255});
  GL_PopOrtho();
  // Culling is switched off again after the pop, so the effects that follow do not depend on the
  // state GL_PopOrtho leaves.
  glDisable(GL_CULL_FACE);
}

std::vector<u8> ReadEFB() {
  std::vector<u8> efb;
  // The copy has four bytes per pixel in rows of 640, so pixel (x, y) starts at (y * 640 + x) * 4.
  // Comparing two copies with == includes alpha.
  GXHostReadEFB(&efb);
  return efb;
}

size_t CountRecords(GXHostRecordKind kind) {
  size_t n = 0;
  for (const GXHostRecord& r : GXHostRecords()) n += r.kind == kind;
  return n;
}

TEST_F(GLTest, FadeTintsTheGreyFrame) {
  Scene();
  glColor4ub(255, 0, 0, 255);
  // 0.001 x 255 is 0.255, which drops to alpha 0, so the frame has to stay identical to the last
  // byte.
  glFrameBufferEffectSetStrengthExt(0.001f);  // alpha 0: nothing
  std::vector<u8> before = ReadEFB();
  glFrameBufferEffectExt(GL_EFFECT_FADE);
  EXPECT_EQ(ReadEFB(), before);
  glFrameBufferEffectSetStrengthExt(0.5f);
  glFrameBufferEffectExt(GL_EFFECT_FADE);
  GXColor c = Pixel(320, 240);  // white: red at half weight over white
  EXPECT_GT(c.r, 245);
  // A strength of 0.5 gives alpha 127, and green falls from 255 to 255 x (1 - 127 / 255) = 128,
  // while red is full in both the tint and the frame.
  EXPECT_NEAR(c.g, 128, 3);
  EXPECT_EQ(_glMatrix_Stack(GL_PROJECTION)->depth, 0);
  EXPECT_EQ(glIsEnabled(GL_BLEND), 0);
  GLTest_ExpectMatchesReference("fade");
}

TEST_F(GLTest, GelMultipliesByAGradientAndAVeil) {
  GL_PushOrtho();
  glDisable(GL_CULL_FACE);
  Rect(0, 0, 640, 480, {255, 255, 255, 255});
  GL_PopOrtho();
  // The first colour, cyan, applies at the top and the second, yellow, at the bottom. At half
  // strength over white they become (127, 255, 255) and (255, 255, 127).
  glFrameBufferEffect_Gel(0.5f, 0, 255, 255, 255, 255, 0);
  // Top: (127, 255, 255) under the veil (240 at 64/255).
  GXColor top = Pixel(320, 1), bottom = Pixel(320, 478);
  // The veil moves each channel towards 240 by 64/255: 127 + 113 x 64 / 255 = 155, and 255 - 15 x
  // 64 / 255 = 251.
  EXPECT_NEAR(top.r, 155, 3);
  EXPECT_NEAR(top.g, 251, 3);
  EXPECT_NEAR(bottom.b, 155, 3);
  std::vector<u8> before = ReadEFB();
  glFrameBufferEffect_Gel(0.0f, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(ReadEFB(), before);
}

// Every pixel through its channel's table: red inverted, green halved,
// blue kept; the depth the frame had is left for what is drawn later.
TEST_F(GLTest, ColorRampLooksEveryPixelUp) {
  Scene();
  u8 ramp[3][256];
  for (int i = 0; i < 256; i++) ramp[0][i] = (u8)(255 - i), ramp[1][i] = (u8)(i / 2), ramp[2][i] = (u8)i;
  const u32 depth = GXHostGetDepth(320, 240);
  glFrameBufferEffect_ColorRamp(ramp);
  // White becomes (255 - 255, 255 / 2, 255) = (0, 127, 255), the blue background (255, 0, 128) and
  // the green bar (255, 127, 0).
  const struct {
    u32 x, y;
    GXColor want;
  } cases[] = {{320, 240, {0, 127, 255, 255}}, {10, 10, {255, 0, 128, 255}}, {60, 400, {255, 127, 0, 255}}};
  for (const auto& c : cases) {
    GXColor p = Pixel(c.x, c.y);
    EXPECT_NEAR(p.r, c.want.r, 1) << c.x << "," << c.y;
    EXPECT_NEAR(p.g, c.want.g, 1) << c.x << "," << c.y;
    EXPECT_NEAR(p.b, c.want.b, 1) << c.x << "," << c.y;
  }
  EXPECT_EQ(GXHostGetDepth(320, 240), depth);
  EXPECT_EQ(_glMatrix_Stack(GL_PROJECTION)->depth, 0);
}

TEST_F(GLTest, GelThroughTheStepsUsesTheCurrentAndFadeColours) {
  Scene();
  // The step takes no colour arguments: the current colour, the fade colour and the strength all
  // have to be set before it runs.
  glColor4ub(255, 160, 0, 255);
  glFrameBufferEffectSetFadeColorExt(0.0f, 0.5f, 1.0f, 1.0f);
  glFrameBufferEffectSetStrengthExt(1.0f);
  glFrameBufferEffectExt(GL_EFFECT_GEL);
  GLTest_ExpectMatchesReference("gel");
}

TEST_F(GLTest, MotionBlurBlendsThePreviousFrame) {
  glSetMotionBlurExt(0.5f);
  EXPECT_EQ(__gl.motionBlurAlpha, 116u);
  GL_PushOrtho();
  glDisable(GL_CULL_FACE);
  Rect(0, 0, 640, 480, {255, 0, 0, 255});
  glFrameBufferEffect_MotionBlur();  // restarted: only stores the frame
  EXPECT_EQ(Pixel(10, 10).r, 255);
  Rect(0, 0, 640, 480, {0, 0, 255, 255});
  GL_PopOrtho();
  glFrameBufferEffect_MotionBlur();
  GXColor c = Pixel(10, 10);
  // The stored red frame is weighted by 116 / 255 and the new blue one by the rest: red 116, blue
  // 255 - 116 = 139.
  EXPECT_NEAR(c.r, 116, 2);
  EXPECT_NEAR(c.b, 139, 2);
  // A swap told to restart drops the history.
  wiiglSwapBuffers(true);
  Scene();
  // After the restart there is no earlier frame to blend, so the next call leaves the picture
  // untouched.
  std::vector<u8> before = ReadEFB();
  glFrameBufferEffect_MotionBlur();
  EXPECT_EQ(ReadEFB(), before);
}

// The blur turned on after a frame's colour ramp: the first swap only
// stores that frame, as the ramp left it; the second blends it (alpha 116).
TEST_F(GLTest, MotionBlurTurnedOnAfterTheColourRampStoresThatFrameFirst) {
  u8 ramp[3][256];
  for (int i = 0; i < 256; i++) ramp[0][i] = (u8)(i * 200 / 255), ramp[1][i] = ramp[2][i] = (u8)i;
  const GXColor colours[2] = {{255, 0, 0, 255}, {0, 0, 255, 255}};
  // The ramp maps red 255 to 200. In the second frame that stored red contributes 200 x 116 / 255
  // = 91; a frame stored before the ramp would give 116 instead. Blue is 139 as in the test above.
  const GXColor want[2] = {{200, 0, 0, 255}, {91, 0, 139, 255}};
  for (int frame = 0; frame < 2; frame++) {
    GL_PushOrtho();
    glDisable(GL_CULL_FACE);
    Rect(0, 0, 640, 480, colours[frame]);
    GL_PopOrtho();
    glFrameBufferEffect_ColorRamp(ramp);
    // The blur is switched on between the ramp and the blur call of the first frame, the moment at
    // which no history exists yet.
    if (frame == 0) glSetMotionBlurExt(0.5f);
    glFrameBufferEffect_MotionBlur();
    const GXColor c = Pixel(10, 10);
    EXPECT_NEAR(c.r, want[frame].r, 2) << "frame " << frame;
    EXPECT_NEAR(c.b, want[frame].b, 2) << "frame " << frame;
  }
}

TEST_F(GLTest, FrameIsCapturedOncePerFrame) {
  Scene();
  GXHostClearRecords();
  GXHostSetRecording(true);
  glEffectAcquireFameBufferEXT();
  // The second call finds the frame already captured and makes no copy. The reset allows a new
  // one, and the total becomes 2 because the records are not cleared in between.
  glEffectAcquireFameBufferEXT();
  EXPECT_EQ(CountRecords(GX_REC_COPY_TEX), 1u);
  glEffectResetFrameBufferEXT();
  glEffectAcquireFameBufferEXT();
  EXPECT_EQ(CountRecords(GX_REC_COPY_TEX), 2u);
  // Steps that do nothing.
  GXHostClearRecords();
  std::vector<u8> before = ReadEFB();
  for (u32 step : {0u, 3u, 4u, 6u, 7u, 9u, 21u, 1000u}) glFrameBufferEffectExt(step);
  GXHostSetRecording(false);
  EXPECT_TRUE(GXHostRecords().empty());
  EXPECT_EQ(ReadEFB(), before);
  // The do-nothing steps also leave the binding alone: the effect texture from the last capture is
  // still bound.
  EXPECT_EQ(glGetBoundTextureObject(), pEffectTextureObject);
}

TEST_F(GLTest, BlurOfZeroGivesBackTheFrame) {
  Scene();
  std::vector<u8> before = ReadEFB();
  glFrameBufferEffectSetStrengthExt(0.0f);
  glFrameBufferEffectExt(GL_EFFECT_BLUR);
  std::vector<u8> after = ReadEFB();
  int worst = 0;
  for (size_t i = 0; i < after.size(); i++)
    if (i % 4 != 3) worst = std::max(worst, std::abs((int)after[i] - (int)before[i]));
  EXPECT_LE(worst, 2);
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 1);
}

TEST_F(GLTest, BlurCrossFadesUpToPointFour) {
  Scene();
  glFrameBufferEffectSetStrengthExt(0.5f);
  glFrameBufferEffectExt(GL_EFFECT_BLUR);
  // The white square ends at x = 380 and the background has no red, so red at x = 384 can only
  // come from the blur.
  u8 smeared = Pixel(384, 240).r;  // just right of the square
  EXPECT_GT(smeared, 20);
  GLTest_ExpectMatchesReference("blur_05");
  Scene();
  glFrameBufferEffectSetStrengthExt(0.2f);
  glFrameBufferEffectExt(GL_EFFECT_BLUR);
  // 0.2 lies below the cross-fade limit of 0.4 and 0.5 above it, so the weaker setting must leave
  // less red at the same pixel.
  EXPECT_LT(Pixel(384, 240).r, smeared);
  GLTest_ExpectMatchesReference("blur_02");
}

TEST_F(GLTest, BloomKeepsTheHighlights) {
  Scene();
  // The last colour Scene sets is green, so white is set again before the step.
  glColor4ub(255, 255, 255, 255);
  glFrameBufferEffectSetStrengthExt(1.0f);
  glFrameBufferEffectExt(GL_EFFECT_BLOOM);
  GLTest_ExpectMatchesReference("bloom");
}

TEST_F(GLTest, GlowOnTheCorner) {
  Scene();
  glFrameBufferEffectExt(GL_EFFECT_GLOW_VIEWPORT);
  glFrameBufferEffectSetStrengthExt(1.0f);
  GXHostClearRecords();
  GXHostSetRecording(true);
  glFrameBufferEffectExt(GL_EFFECT_GLOW);
  GXHostSetRecording(false);
  // One copy, a quad, and per direction a quad, three pairs and a copy.
  EXPECT_EQ(CountRecords(GX_REC_COPY_TEX), 3u);
  // The effect overwrites the strength set above: instead of 1.0 it ends as 5.5 / 160 = 0.034375.
  // Code that runs another step afterwards has to set the strength again.
  EXPECT_EQ(__gl.strength, (2.0f * 3 - 0.5f) / 160.0f);
  glFrameBufferEffectExt(GL_EFFECT_FULL_VIEWPORT);
  GLTest_ExpectMatchesReference("glow");
  // A weak glow draws no shifted pairs.
  GXHostClearRecords();
  GXHostSetRecording(true);
  glFrameBufferEffect_Glow(0.1f);
  GXHostSetRecording(false);
  size_t quads = 0;
  // Vertices are divided by four because one draw may hold several quads. Without the pairs there
  // remain the first quad and one for each of the two directions, 3 in all.
  for (const GXHostRecord& r : GXHostRecords()) quads += r.kind == GX_REC_DRAW ? r.nverts / 4 : 0;
  EXPECT_EQ(quads, 3u);
}

TEST_F(GLTest, HeatTextureBands) {
  const u8* t = wiiglHostHeatTexels();
  ASSERT_NE(t, nullptr);
  // A texel has two bytes in 4 x 4 tiles; the wave value is the second, and the first is checked
  // to be 0 below.
  auto value = [t](u32 x, u32 y) { return t[GL_TiledOffset(256, x, y, 4, 4, 2) + 1]; };
  EXPECT_EQ(value(0, 255), 42);
  EXPECT_EQ(value(17, 0), 35);
  for (u32 y = 0; y < 256; y++) {
    EXPECT_EQ(value(0, y), value(200, y));
    EXPECT_GE(value(3, y), 16);
    EXPECT_LE(value(3, y), 42);
    EXPECT_EQ(t[GL_TiledOffset(256, 3, y, 4, 4, 2)], 0);
  }
}

TEST_F(GLTest, HeatScrollWrapsFromOneToMinusOne) {
  // The scroll advances by 0.001 a call: 0.9995 would pass 1 and so restarts at exactly -1, and
  // the next call gives -0.999.
  texOffset = 0.9995f;
  wglSetupIndirectTexturing();
  EXPECT_EQ(texOffset, -1.0f);
  wglSetupIndirectTexturing();
  EXPECT_NEAR(texOffset, -0.999f, 1e-6f);
  wglResetIndirectTexturing();
}

TEST_F(GLTest, HeatQuadBendsThePictureBehindIt) {
  glDisable(GL_CULL_FACE);
  GL_PushOrtho();
  // Vertical stripes 8 pixels wide make a sideways shift visible as changed pixels.
  for (int x = 0; x < 640; x += 16) Rect((f32)x, 0, (f32)x + 8, 480, {255, 255, 0, 255});
  GL_PopOrtho();
  std::vector<u8> before = ReadEFB();
  glMatrixMode(GL_PROJECTION);
  glFrustum(-1, 1, -0.75f, 0.75f, 1, 100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // The stripes have to be captured before the quad is drawn, since the quad shows a bent copy of
  // them.
  glEffectAcquireFameBufferEXT();
  wglSetupIndirectTexturing();
  // At depth 5 the view is 5 units to each side and 3.75 up and down, so the quad covers about x
  // 192 to 448 and y 112 to 368. Pixels 280 to 359 of row 240 lie inside it, while (5, 5) lies
  // outside and must not change.
  const f32 corners[12] = {-2, -2, -5, 2, -2, -5, 2, 2, -5, -2, 2, -5};
  glEnable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glEffectRenderHeatQuadEXT(corners, 0.0f);
  wglResetIndirectTexturing();
  glDisable(GL_BLEND);
  std::vector<u8> after = ReadEFB();
  size_t centre = (240 * 640 + 320) * 4, corner = (5 * 640 + 5) * 4;
  EXPECT_EQ(memcmp(&after[corner], &before[corner], 4), 0);
  size_t changed = 0;
  for (u32 x = 280; x < 360; x++) changed += memcmp(&after[(240 * 640 + x) * 4], &before[(240 * 640 + x) * 4], 3) != 0;
  EXPECT_GT(changed, 10u);
  (void)centre;
  GLTest_ExpectMatchesReference("heat");
}

TEST_F(GLTest, AnaglyphComposite) {
  glDisable(GL_CULL_FACE);
  GL_PushOrtho();
  Rect(100, 100, 300, 380, {255, 255, 255, 255});  // first eye
  GL_PopOrtho();
  wiiglAnaglyphCopy();
  EXPECT_EQ(Pixel(200, 240).r, 0);  // the copy cleared the frame
  GL_PushOrtho();
  Rect(340, 100, 540, 380, {200, 200, 200, 255});  // second eye
  glEnable(GL_BLEND);
  // The order matters: the cyan filter removes red from the second eye while it is alone in the
  // frame, and the first eye is added in red afterwards. Filtering last would remove that red too.
  wiiglApplyFullScreenFilter(GXColor{0, 255, 255, 255});
  wiiglFinishAnaglyphImage(GXColor{255, 0, 0, 255});
  glDisable(GL_BLEND);
  wiiglResetStates();
  GL_PopOrtho();
  GXColor first = Pixel(200, 240), second = Pixel(440, 240), none = Pixel(620, 20);
  EXPECT_EQ(first.r, 255);
  EXPECT_EQ(first.g, 0);
  EXPECT_EQ(second.r, 0);
  EXPECT_EQ(second.g, 200);
  EXPECT_EQ(second.b, 200);
  EXPECT_EQ(none.r + none.g + none.b, 0);
  // wiiglResetStates has to put back the source blend factor after the two passes.
  EXPECT_EQ(glsSrcBlendFunc, (u32)GX_BL_SRCALPHA);
  GLTest_ExpectMatchesReference("anaglyph");
}

TEST_F(GLTest, WhiteFilterLeavesTheFrame) {
  Scene();
  std::vector<u8> before = ReadEFB();
  GL_PushOrtho();
  glEnable(GL_BLEND);
  wiiglApplyFullScreenFilter(GXColor{255, 255, 255, 255});
  glDisable(GL_BLEND);
  wiiglResetStates();
  GL_PopOrtho();
  std::vector<u8> after = ReadEFB();
  // Multiplying by 255 / 255 must change no colour at all, so there is no tolerance; alpha is not
  // compared.
  for (size_t i = 0; i < after.size(); i += 4) ASSERT_EQ(memcmp(&after[i], &before[i], 3), 0) << i / 4;
}

TEST_F(GLTest, ShadowDepthMatrices) {
  const f32* m = _glShadowMap_DepthMatrix();
  EXPECT_EQ(m[2], 2.0f);
  EXPECT_EQ(m[3], 4000.0f);
  EXPECT_EQ(m[6], 32.0f);
  EXPECT_EQ(m[7], 64000.0f);
  EXPECT_EQ(m[10], 1.0f);
  _glShadowMap_InitDepthMatrix(1, 3);
  // For near 1 and far 3, far / (far - near) = 1.5 and near x far / (far - near) = 1.5. The second
  // row is 16 times the first: 24. The values checked above fit near 2000 and far 4000.
  EXPECT_EQ(m[2], 1.5f);
  EXPECT_EQ(m[3], 1.5f);
  EXPECT_EQ(m[6], 24.0f);
  EXPECT_EQ(m[7], 24.0f);
  EXPECT_EQ(m[0], 0.0f);
  f32 proj[16];
  wiiglShadowMap_MakeProjectionMtx(proj, 45.0f);
  EXPECT_EQ(proj[15], 1.0f);
  EXPECT_EQ(proj[12], 0.0f);
  // Ramp texel (x, y) = 16 x + y.
  TextureObject_t* ramp = _glTextureManager_Find(4);
  const u8* r = static_cast<const u8*>(ramp->image);
  EXPECT_EQ(r[GL_TiledOffset(16, 3, 5, 8, 4, 1)], 16 * 3 + 5);
  // The second coordinate runs 16 times as fast as the first, so it must wrap: x then selects the
  // coarse step of 16 and y the fine step within it.
  EXPECT_EQ(ramp->wrapT, (u32)GX_REPEAT);
}

TEST_F(GLTest, ShadowRenderBracket) {
  glViewport(10, 20, 300, 200);
  glSetShadowMapRenderEXT(GL_SHADOWMAP_END, nullptr);  // without a begin: no copy
  // Texture 3 keeps its start-up format here; the copy made by a proper begin and end pair turns
  // it into I8.
  EXPECT_EQ(_glTextureManager_Find(3)->format, (u32)GX_TF_RGBA8);
  glSetShadowMapRenderEXT(GL_SHADOWMAP_BEGIN, nullptr);
  EXPECT_EQ(__gl.vpW, 400u);
  EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), 1);
  EXPECT_EQ(__gl.colorUpdate, 0);
  glSetShadowMapRenderEXT(GL_SHADOWMAP_END, nullptr);
  EXPECT_EQ(_glTextureManager_Find(3)->format, (u32)GX_TF_I8);
  int vp[4];
  glViewport4i_Get(vp);
  EXPECT_EQ(vp[0], 10);
  EXPECT_EQ(vp[1], 20);
  EXPECT_EQ(vp[2], 300);
  EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), 0);
  EXPECT_EQ(__gl.colorUpdate, 1);
  // The receiving side.
  SetupMaterial(8);
  // The receiving side needs two textures at once: the shadow map, texture 3, in map 6 and the
  // ramp, texture 4, in map 7.
  SetupDepthShadowMapTextures();
  SetupDepthShadowMapMatrices();
  SetupDepthShadowMapTev();
  EXPECT_EQ(gCurrentNumTevStages, 4u);
  EXPECT_EQ(gCurrentNumTexCoordGens, 3u);
  EXPECT_EQ(_glTextureManager_Find(4)->texMap, 7u);
  EXPECT_EQ(_glTextureManager_Find(3)->texMap, 6u);
}

}  // namespace
