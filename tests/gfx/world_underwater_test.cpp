// Underwater effect: the grid over the ortho area, the wave offsets and their
// clamping, and the wobbled copy of a frame drawn from render bin 12.
#include <cstdlib>

#include "gfx/meadow.h"
#include "gfx/underwater.h"
#include "tests/gfx/world_fixture.h"

namespace {

// A grid of 16 by 12 vertices covers the ortho area, and each update shifts its texture
// coordinates by per-vertex waves. One test reads the effect's arrays directly; the other queues a
// cube and the effect, then compares the drawn frame with a reference image. The fixture owns the
// single effect instance and destroys it before the scene.
struct UnderwaterTest : SceneTest {
  void SetUp() override {
    SceneTest::SetUp();
    // Seeding before Create keeps values drawn from rand the same on every run, which the
    // reference image needs.
    srand(7);
    fx = UnderwaterEffect::Create();
    ASSERT_NE(fx, nullptr);
  }
  void TearDown() override {
    UnderwaterEffect::Destroy();
    SceneTest::TearDown();
  }
  UnderwaterEffect* fx = nullptr;
};

TEST_F(UnderwaterTest, GridWavesAndClamping) {
  EXPECT_EQ(UnderwaterEffect::Create(), fx);
  const u32 last = UnderwaterEffect::kVerts - 1;
  EXPECT_FLOAT_EQ(fx->mpPositions[3 * last], ORTHO_W);
  EXPECT_FLOAT_EQ(fx->mpPositions[3 * last + 1], ORTHO_H);
  EXPECT_EQ(fx->mpIndices[0], 0);
  // 15 by 11 cells with two triangles each take 990 indices, and the last one names the last
  // vertex, 191.
  EXPECT_EQ(fx->mpIndices[989], 191);
  for (u32 v = 0; v < UnderwaterEffect::kVerts * 2; v++) {
    ASSERT_GE(fx->mpWaves[v], -1.0f);
    ASSERT_LE(fx->mpWaves[v], 1.0f);
  }
  // A still vertex: u moves by 0.0025 only, v not at all.
  const u32 v = 16 * 5 + 7;
  fx->mpWaves[2 * v] = fx->mpWaves[2 * v + 1] = 0.0f;
  fx->Update(0.37f);
  // Column 7 of 0 to 15 gives u = 7/15, and row 5 of 0 to 11 gives v = 1 - 5/11, since v runs
  // downwards from 1 at row 0.
  EXPECT_FLOAT_EQ(fx->mpTexCoords[2 * v], 7.0f / 15.0f + 0.0025f);
  EXPECT_FLOAT_EQ(fx->mpTexCoords[2 * v + 1], 1.0f - 5.0f / 11.0f);
  // Border vertices start at exactly 0 or 1, so without clamping an outward wave would leave the
  // range within these five seconds.
  for (int i = 0; i < 50; i++) {
    fx->Update(0.1f);
    for (u32 k = 0; k < UnderwaterEffect::kVerts * 2; k++) {
      ASSERT_GE(fx->mpTexCoords[k], 0.0f);
      ASSERT_LE(fx->mpTexCoords[k], 1.0f);
    }
  }
}

TEST_F(UnderwaterTest, WobbledFrameDrawsInBinTwelve) {
  u8* texels = static_cast<u8*>(_Mem_AllocAlign(64, 5));
  SceneTest_CheckerTexture(0x7E62, texels);
  SceneTest_LookAt(scene, V_t{0, 0, 0}, 3.0f, 0.6f, 1.0f);
  HeapImage dataImage(MeshWriter::Write(SceneTest_Cube(false, 0x7E62)));
  HeapImage instImage(MeshWriter::Write(MeshWriter::Instance{}));
  Mesh3dData_Wii* data = Mesh3dData_Load(dataImage.p, dataImage.size);
  ASSERT_NE(data, nullptr);
  Mesh3d_Wii* mesh = Mesh3d_Load(instImage.p, instImage.size, data);
  ASSERT_NE(mesh, nullptr);
  Mesh3dData_SetTexID(data, 0x7E62, -1);
  fx->Update(0.5f);
  glClear(3);
  Scene_Render(scene);
  Mtx_t world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  // The cube sits in bin 5, ahead of the effect's bin 12, so it is already in the frame that gets
  // wobbled.
  RenderObj_AddMtx(5, 0, mesh, &world);
  fx->Render();
  RenderMgr_Render();
  GLTest_ExpectMatchesReferenceAt("world", "underwater");
  Mem_Free(texels);
  const u32 name = 0x7E62;
  glDeleteTextures(1, &name);
}

}  // namespace
