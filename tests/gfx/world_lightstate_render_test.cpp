// Light states lighting a mesh through the render bins: a red positional
// light near one corner of a cube and a dim global ambient, against a
// reference image; with no light in range only the ambient remains.
#include "core/byteorder.h"
#include "gfx/lightmgr.h"
#include "gfx/lightstate.h"
#include "tests/gfx/world_fixture.h"

namespace {

using namespace MeshWriter;

constexpr u32 kTex = 0x7E58;

struct LightStateRenderTest : SceneTest {
  void SetUp() override {
    SceneTest::SetUp();
    ASSERT_NE(LightMgr::Create(), nullptr);
  }
  void TearDown() override {
    LightMgr::Destroy();
    SceneTest::TearDown();
  }
};

Light RedLight(V_t p) {
  const f32 red[4] = {1, 0, 0, 1};
  return WorldTest_Light(0, p, red, 1.0f, 6.0f);
}

// Renders the cube lit by state; returns the colour at the centre of the
// face that looks up.
GXColor RenderCube(Scene* scene, LightState* state) {
  u8* texels = static_cast<u8*>(_Mem_AllocAlign(64, 5));
  SceneTest_CheckerTexture(kTex, texels);
  HeapImage dataImage(Write(SceneTest_Cube(true, kTex)));
  HeapImage instImage(Write(Instance{}));
  Mesh3dData_Wii* data = Mesh3dData_Load(dataImage.p, dataImage.size);
  Mesh3d_Wii* mesh = data ? Mesh3d_Load(instImage.p, instImage.size, data) : nullptr;
  EXPECT_NE(mesh, nullptr);
  Mesh3dData_SetTexID(data, kTex, -1);
  SceneTest_LookAt(scene, V_t{0, 0, 0}, 3.0f, 0.6f, 1.0f);
  glClear(3);
  Scene_Render(scene);
  state->EnableLightsForRendering();
  Mtx_t world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  if (mesh) RenderObj_AddMtx(5, 0, mesh, &world);
  RenderMgr_Render();
  LightState::DisableLightsForRendering();
  Mem_Free(texels);
  glDeleteTextures(1, &kTex);
  return GXHostGetPixel(320, GX_EFB_HEIGHT - 1 - 300);
}

TEST_F(LightStateRenderTest, LightInRangeLightsTheCube) {
  const f32 ambient[3] = {0.2f, 0.2f, 0.2f};
  LightMgr::SetAmbientColor(ambient);
  Light red = RedLight({0.5f, 2.0f, 0.5f});
  LightMgr::AddLight(&red);
  V_t centre{0, 0, 0};
  LightState* s = LightMgr::NewLightState(0, &centre, 1.0f, nullptr);
  ASSERT_NE(s, nullptr);
  s->Update(&centre, 1.0f / 60);
  ASSERT_EQ(s->mnApplied, 1);
  GXColor lit = RenderCube(scene, s);
  GLTest_ExpectMatchesReferenceAt("world", "lightstate_cube");

  V_t away{50, 0, 0};
  s->Update(&away, 1.0f / 60);
  LightMgr::Update(1.0f / 60);
  EXPECT_EQ(s->mnStatic, 0);
  s->Update(&centre, 1.0f / 60);
  GXColor unlit = RenderCube(scene, s);
  EXPECT_GT(lit.r, unlit.r + 40);
  EXPECT_NEAR(lit.g, unlit.g, 8);
}

}  // namespace
