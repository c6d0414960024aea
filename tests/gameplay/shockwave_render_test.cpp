// The mesh wave on screen: the scaled render matrix, the cull deciding what
// is queued, the forced alpha put back after the draw, the mesh let go early,
// and a UV scroll of the container scrolling the wave's mesh.

#include "components/texscrollcomponent.h"
#include "core/streamunittypes.h"
#include "gameplay/meshshockwavecomponent.h"
#include "gfx/gl.h"
#include "gfx/mesh3d_wii.h"
#include "tests/components/render_fixture.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

constexpr u32 kCube = 0xC0BE;

CompSpec Wave() {
  return CompSpec{"wave", (u32)MeshShockwaveComponent::TYPE, [](W& w) {
                    w.Word(0x8541406C, H("fire"));
                    w.Float(0xF54DE50F, 2.0f);  // height
                    w.Float(0x700F6884, 4.0f);  // speed
                    w.Float(0xA75417EE, 4.0f);  // fade radius
                    w.Float(0xE060A616, 8.0f);  // end radius
                    w.Float(0x72D3D780, 1.0f);  // inner radius
                    w.Word(0x11E22709, 1);      // the height scales too
                  }};
}

class MeshWaveRenderTest : public RenderCompTest {
 protected:
  void SetUp() override {
    MeshShockwaveComponentFactoryForceLink();
    TexScrollFactoriesForceLink();
    RenderCompTest::SetUp();
    cube = new TestMesh(kCube, SceneTest_Cube(false, 0));
  }
  void TearDown() override {
    delete cube;
    RenderCompTest::TearDown();
  }
  // A wave placed as an object whose mesh is the cube.
  static MeshShockwaveComponent* WaveAt(int id, float x) {
    LoadInstance((u32)id, "wave", kCube);
    ComponentContainer* c = MakeFromInstance((u32)id, x);
    return c ? static_cast<MeshShockwaveComponent*>(c->GetComponentByType(MeshShockwaveComponent::TYPE)) : nullptr;
  }
  TestMesh* cube = nullptr;
};

TEST_F(MeshWaveRenderTest, TheWaveTakesItsPlacedObjectsMeshAndNoneWithout) {
  Bake({{"wave", {Wave()}}});
  MeshShockwaveComponent* placed = WaveAt(3, 0.0f);
  ASSERT_NE(placed, nullptr);
  ASSERT_NE(placed->GetMesh3dStr(), nullptr);
  EXPECT_EQ(placed->GetMesh3dStr()->Mesh(), cube->mesh);
  ComponentContainer* bare = MakeAt("wave", 4, 0, 0, 0);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(
      static_cast<MeshShockwaveComponent*>(bare->GetComponentByType(MeshShockwaveComponent::TYPE))->GetMesh3dStr(),
      nullptr);
}

TEST_F(MeshWaveRenderTest, OnlyAWaveInViewIsQueuedAndItsAlphaIsPutBack) {
  Bake({{"wave", {Wave()}}});
  MeshShockwaveComponent* near = WaveAt(1, 0.0f);
  MeshShockwaveComponent* far = WaveAt(2, 500.0f);
  ASSERT_TRUE(near && far);
  ASSERT_NE(near->GetMesh3dStr(), nullptr);
  EXPECT_EQ(near->Render(1), 0) << "not running";
  near->GetParent()->SendMsg((int)H("fire"), 0);
  far->GetParent()->SendMsg((int)H("fire"), 0);
  Step(0.5f);
  BeginScene();
  EXPECT_NE(near->Render(1), 0);
  EXPECT_FLOAT_EQ(near->GetRenderMtx()->m[0][0], 0.25f) << "front 2 of 8";
  EXPECT_FLOAT_EQ(near->GetRenderMtx()->m[1][1], 0.25f);
  EXPECT_EQ(BinCount(MeshShockwaveComponent::RENDER_BIN), 1u);
  EXPECT_EQ(far->Render(1), 0) << "outside the view";
  EXPECT_EQ(BinCount(MeshShockwaveComponent::RENDER_BIN), 1u);
  RenderMgr_Render();
  EXPECT_EQ(glGetFixedAlphaEXT(), -1.0f);
  EXPECT_GT(DrawnPixels(), 0u);

  near->PreDestroy();
  EXPECT_EQ(near->GetMesh3dStr(), nullptr);
  EXPECT_EQ(near->Render(1), 0);
}

// Two waves share the cube's unit; the first one let go early drops its one
// reference, once, and the other keeps the unit.
TEST_F(MeshWaveRenderTest, PreDestroyLetsGoOfItsMeshOnce) {
  Bake({{"wave", {Wave()}}});
  MeshShockwaveComponent* a = WaveAt(1, 0.0f);
  MeshShockwaveComponent* b = WaveAt(2, 10.0f);
  ASSERT_TRUE(a && b);
  Mesh3dStr* unit = a->GetMesh3dStr();
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(b->GetMesh3dStr(), unit);
  const u16 refs = unit->refs;
  a->PreDestroy();
  EXPECT_EQ(a->GetMesh3dStr(), nullptr);
  EXPECT_EQ(unit->refs, refs - 1);
  a->PreDestroy();
  EXPECT_EQ(unit->refs, refs - 1) << "a second call releases nothing";
  EXPECT_EQ(b->GetMesh3dStr(), unit);
}

TEST_F(MeshWaveRenderTest, AUVScrollScrollsTheWavesMesh) {
  Bake({{"wave", {Wave(), CompSpec{"scroll", (u32)UVScrollComponent::TYPE, [](W& w) {
                                     w.Word(0x8DDAF3EE, 1);
                                     w.Float(0x2329343A, 0.5f);  // u speed
                                   }}}}});
  MeshShockwaveComponent* w = WaveAt(1, 0.0f);
  ASSERT_NE(w, nullptr);
  auto* s = static_cast<UVScrollComponent*>(w->GetParent()->GetComponentByType(UVScrollComponent::TYPE));
  ASSERT_NE(s, nullptr);
  for (int i = 0; i < 4; i++) Step(0.1f);
  EXPECT_EQ(s->GetMesh(), w->GetMesh3dStr());
  EXPECT_NEAR(cube->data->uvOffset[0], 0.2f, 1e-5);
}

}  // namespace
}  // namespace comptest
