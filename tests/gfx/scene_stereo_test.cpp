// The stereoscopic pass: the tinted composite of a lit cube against a
// reference image, both combining methods checked at pixels (which eye
// gets which colour and which side), the eye placement per colour scheme,
// bin 0 once and bins 12-16 over the composite; the overlay's script
// functions that switch it.

#include "gfx/draw.h"
#include "gfx/matrix.h"
#include "tests/gfx/scene_fixture.h"
#include "tests/script/dscriptmgr_fixture.h"

namespace {

using namespace MeshWriter;

// Per-frame probe drawn from the bins: counts its calls and, in the eye
// passes, fills the screen white in the first pass and black in the second,
// remembering where the scene camera's position lies in each eye's view.
struct Probe {
  int calls = 0;
  f32 camX[2] = {0, 0};
};

// A flat rectangle from the bottom-left corner, in 2-D mode.
void FillRect(f32 w, f32 h, f32 r, f32 g, f32 b) {
  GL_PushOrtho();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glColor4f(r, g, b, 1);
  glBegin(GL_TRIANGLE_STRIP);
  glVertex3f(0, 0, 0);
  glVertex3f(w, 0, 0);
  glVertex3f(0, h, 0);
  glVertex3f(w, h, 0);
  glEnd();
  GL_PopOrtho();
}

void EyeProbe(void* user) {
  Probe* p = static_cast<Probe*>(user);
  int e = p->calls++ & 1;
  // Modelview top (GX layout, column vectors) applied to the camera position.
  const f32* mv = _glMatrix_Stack(GL_MODELVIEW)->Top();
  const f32* c = &Meadow_CamToWorldMtx.m[3][0];
  p->camX[e] = mv[0] * c[0] + mv[1] * c[1] + mv[2] * c[2] + mv[3];
  f32 v = e == 0 ? 1.0f : 0.0f;
  FillRect(ORTHO_W, ORTHO_H, v, v, v);
}

void CountCall(void* user) { ++*static_cast<int*>(user); }

// A small white square in the bottom-left corner, from bin 12.
void CornerSquare(void*) { FillRect(40, 40, 1, 1, 1); }

class StereoTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    SceneTest_LookAt(scene, V_t{0, 0, 0}, 3.0f, 0.6f, 1.0f);
    Overlay::bis3dEffectEnabled = true;
  }
  void Lights() { SceneTest_SunLight(); }
  // One stereo frame of the probe in bin 1; the corner square in bin 12.
  Probe ProbeFrame(f32 scheme, bool halfToning) {
    Overlay::vColorScheme = scheme;
    Overlay::bIsHalfToningEnabled = halfToning;
    Probe p;
    glClear(3);
    Scene_Render(scene);
    RenderObj_AddCB(1, 0, EyeProbe, &p, nullptr);
    RenderObj_AddCB(12, 0, CornerSquare, nullptr, nullptr);
    RenderMgr_Render();
    return p;
  }
};

// Both combining methods over a lit cube, eyes far enough apart to show
// each eye's fringe.
TEST_F(StereoTest, CompositesOfALitCube) {
  LoadedMesh cube(SceneTest_Cube(true, 0), Instance{});
  ASSERT_NE(cube.mesh, nullptr);
  Overlay::vCameraDistance = 0.15f;
  Overlay::vFrustumSkewValue = 0.02f;
  Mtx_t world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  const struct {
    bool halfToning;
    const char* reference;
  } cases[] = {{false, "stereo_tinted"}, {true, "stereo_anaglyph"}};
  for (const auto& c : cases) {
    Overlay::bIsHalfToningEnabled = c.halfToning;
    glClear(3);
    Scene_Render(scene);
    Lights();
    RenderObj_AddMtx(5, 0, cube.mesh, &world);
    RenderMgr_Render();
    SceneTest_ExpectMatchesReference(c.reference);
  }
}

// The first eye is seen through the first colour, the second through the
// other; the offsets follow the scheme's exact tests at 0.5.
TEST_F(StereoTest, ColoursAndEyeSidesBySchemeAndMethod) {
  const f32 d = 0.02f;
  struct Case {
    f32 scheme;
    bool halfToning;
    GXColor firstEye;  // the white first pass as it ends up
    f32 firstEyeCamX;  // the scene camera seen from the first eye
  } cases[] = {
      {100.0f, false, {255, 0, 0, 255}, d}, {100.0f, true, {255, 0, 0, 255}, d},  {0.5f, false, {0, 0, 255, 255}, d},
      {0.5f, true, {0, 0, 255, 255}, d},    {0.25f, false, {0, 0, 255, 255}, -d}, {0.25f, true, {0, 0, 255, 255}, -d},
  };
  for (const Case& c : cases) {
    Probe p = ProbeFrame(c.scheme, c.halfToning);
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << " half-toning " << c.halfToning);
    EXPECT_EQ(p.calls, 2);
    EXPECT_NEAR(p.camX[0], c.firstEyeCamX, 1e-4f);
    EXPECT_NEAR(p.camX[1], -c.firstEyeCamX, 1e-4f);
    GXColor mid = PixelGL(320, 240);
    EXPECT_NEAR(mid.r, c.firstEye.r, 8);
    EXPECT_NEAR(mid.g, c.firstEye.g, 8);
    EXPECT_NEAR(mid.b, c.firstEye.b, 8);
    // Bin 12 draws over the composite, untinted.
    GXColor corner = PixelGL(10, 10);
    EXPECT_EQ(corner.r, 255);
    EXPECT_EQ(corner.g, 255);
    EXPECT_EQ(corner.b, 255);
  }
}

// With no eye distance and no skew both eyes see the same picture, and both
// methods give back its own colours (the texture method through RGB565).
TEST_F(StereoTest, CoincidentEyesShowTheSceneInItsOwnColours) {
  LoadedMesh cube(SceneTest_Cube(true, 0), Instance{});
  ASSERT_NE(cube.mesh, nullptr);
  Mtx_t world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  auto frame = [&](bool stereo, bool halfToning) {
    Overlay::bis3dEffectEnabled = stereo;
    Overlay::bIsHalfToningEnabled = halfToning;
    Overlay::vCameraDistance = 0.0f;
    Overlay::vFrustumSkewValue = 0.0f;
    glClear(3);
    Scene_Render(scene);
    Lights();
    RenderObj_AddMtx(5, 0, cube.mesh, &world);
    RenderMgr_Render();
    std::vector<u8> efb;
    GXHostReadEFB(&efb);
    return efb;
  };
  std::vector<u8> mono = frame(false, false);
  for (bool halfToning : {false, true}) {
    std::vector<u8> stereo = frame(true, halfToning);
    ASSERT_EQ(stereo.size(), mono.size());
    size_t off = 0;
    for (size_t i = 0; i < mono.size(); i += 4)
      for (int ch = 0; ch < 3; ch++)
        if (std::abs((int)mono[i + ch] - (int)stereo[i + ch]) > 8) off++;
    EXPECT_LT(off, 40u) << "half-toning " << halfToning;  // a few edge pixels at most
  }
}

TEST_F(StereoTest, BinZeroOncePerFrameBeforeTheEyes) {
  int bin0 = 0;
  Probe p;
  glClear(3);
  Scene_Render(scene);
  RenderObj_AddCB(0, 0, CountCall, &bin0, nullptr);
  RenderObj_AddCB(1, 0, EyeProbe, &p, nullptr);
  RenderMgr_Render();
  EXPECT_EQ(bin0, 1);
  EXPECT_EQ(p.calls, 2);
}

// The settings as scripts set them: natives of the "overlay" class.
class OverlayScript : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ASSERT_TRUE(Overlay::Create(nullptr));
  }
  void TearDown() override {
    Overlay::Destroy();
    DScriptMgr::Destroy();
    SceneTest::TearDown();
  }
  static VM::VarType Run(const char* name) {
    VM::SetNil(0);
    VM::Call(scripttest::Crc(name), 1, 0, 0);
    return *VM::Slot(0);
  }
};

TEST_F(OverlayScript, StereoSettingsFromAScript) {
  const char kSource[] =
      "function on()\n"
      "  overlay:set3deffectenabled(true)\n"
      "  overlay:set3dhalftoningenabled(0.5)\n"
      "  overlay:set3dcolorscheme(0.25)\n"
      "  overlay:set3dcameradistance(0.05)\n"
      "  overlay:set3dskewvalue(0.003)\n"
      "  return overlay:get3deffectenabled()\n"
      "end\n"
      "function off()\n"
      "  overlay:set3deffectenabled(false)\n"
      "  overlay:set3dhalftoningenabled(0)\n"
      "  return overlay:get3deffectenabled()\n"
      "end\n"
      "function bad()\n"
      "  overlay:set3dcolorscheme(\"red\")\n"
      "end\n"
      "function global() return overlay_set3deffectenabled end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(kSource, (int)sizeof kSource - 1, "test/scripts/stereo.ds"), 1);
  VM::VarType r = Run("on");
  EXPECT_EQ(r.type, VM::T_BOOLEAN);
  EXPECT_EQ(r.value, 1u);
  EXPECT_TRUE(Overlay::bis3dEffectEnabled);
  EXPECT_TRUE(Overlay::bIsHalfToningEnabled);
  EXPECT_FLOAT_EQ(Overlay::vColorScheme, 0.25f);
  EXPECT_FLOAT_EQ(Overlay::vCameraDistance, 0.05f);
  EXPECT_FLOAT_EQ(Overlay::vFrustumSkewValue, 0.003f);
  Run("bad");
  EXPECT_FLOAT_EQ(Overlay::vColorScheme, 0.25f) << "a string changes nothing";
  r = Run("off");
  EXPECT_EQ(r.value, 0u);
  EXPECT_FALSE(Overlay::bis3dEffectEnabled);
  EXPECT_FALSE(Overlay::bIsHalfToningEnabled);
  EXPECT_EQ(Run("global").type, VM::T_NIL) << "the settings are no script globals";
}

}  // namespace
