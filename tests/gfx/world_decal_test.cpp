// Decals: rings per texture and of drips, the axes of floor and wall marks,
// and drawing through render bin 8 against a reference image.
#include "gfx/decalmgr.h"
#include "tests/gfx/world_fixture.h"

namespace {

struct DecalTest : SceneTest {
  void SetUp() override {
    SceneTest::SetUp();
    mgr = DecalMgr::Create();
    ASSERT_NE(mgr, nullptr);
  }
  void TearDown() override {
    DecalMgr::Destroy();
    SceneTest::TearDown();
  }
  DecalMgr* mgr = nullptr;
};

const V_t kFloor{0, 1, 0}, kWallX{1, 0, 0};

TEST_F(DecalTest, RingsPerTextureAndDrips) {
  V_t p{0, 0, 0};
  for (int i = 0; i < 101; i++) {
    V_t q{(f32)i, 0, 0};
    mgr->AddDecal(&q, &kFloor, nullptr, 1.0f, 7, 0, 0, 0, 0);
  }
  EXPECT_EQ(mgr->mGroups[0].count, 100u);
  EXPECT_EQ(mgr->mGroups[0].next, 1u);
  EXPECT_FLOAT_EQ(mgr->mGroups[0].sources[0].corner.x, 100.5f);  // the 101st replaced the first
  for (int t = 1; t <= 8; t++) mgr->AddDecal(&p, &kFloor, nullptr, 1.0f, 100 + t, 0, 0, 0, 0);
  EXPECT_EQ(mgr->mGroups[7].texture, 107u);
  EXPECT_EQ(mgr->mGroups[7].count, 1u);
  mgr->Flush();
  mgr->AddDecal(&p, &kFloor, nullptr, 1.0f, 108, 0, 0, 0, 0);  // a ninth texture
  for (const DecalGroup& g : mgr->mGroups) EXPECT_EQ(g.count, 0u);

  // Floor: A = (0, 0, -1), B = (-1, 0, 0), no drip.
  mgr->AddDecal(&p, &kFloor, nullptr, 2.0f, 7, 9, 0.5f, 1.0f, 3.0f);
  const DecalSource& s = mgr->mGroups[0].sources[0];
  EXPECT_FLOAT_EQ(s.edge1.z, -2.0f);
  EXPECT_FLOAT_EQ(s.edge2.x, -2.0f);
  EXPECT_FLOAT_EQ(s.corner.y, 0.015f);
  EXPECT_EQ(mgr->mDripCount, 0u);
  // Wall facing +X: B = (0, -1, 0) runs down, a drip starts; its length is capped.
  mgr->AddDecal(&p, &kWallX, nullptr, 2.0f, 7, 9, 0.5f, 1.0f, 3.0f);
  ASSERT_EQ(mgr->mDripCount, 1u);
  const DecalDrip& d = mgr->mDrips[0];
  EXPECT_FLOAT_EQ(d.maxLength, 1.0f);
  EXPECT_FLOAT_EQ(d.p[7].y, -0.5f);
  EXPECT_FLOAT_EQ(d.p[0].z, 0.5f);
  // The top row moves down until the strip reaches its length.
  for (int i = 0; i < 10; i++) mgr->Update(0.25f);
  EXPECT_NEAR(d.p[7].y - d.p[0].y, 1.0f, 0.25f + 1e-5f);
  EXPECT_GE(d.p[7].y - d.p[0].y, 1.0f);
  EXPECT_FLOAT_EQ(d.p[7].y, -0.5f);
  for (int i = 0; i < 10; i++) mgr->AddDecal(&p, &kWallX, nullptr, 1.0f, 7, 20 + i, 0.5f, 1.0f, 0.5f);
  EXPECT_EQ(mgr->mDripCount, 10u);
  EXPECT_EQ(mgr->mDrips[0].texture, 29u);  // the 11th drip overwrote the first
}

TEST_F(DecalTest, DecalsAndDripDrawInBinEight) {
  u8* texels = static_cast<u8*>(_Mem_AllocAlign(64, 5));
  SceneTest_CheckerTexture(0x7E60, texels);
  SceneTest_LookAt(scene, V_t{0, 0, 0}, 4.0f, 0.4f, 0.7f);
  V_t floor{-0.5f, 0, 0}, wall{0.5f, 0.5f, 0};
  mgr->AddDecal(&floor, &kFloor, nullptr, 1.0f, 0x7E60, 0, 0, 0, 0);
  mgr->AddDecal(&wall, &kWallX, nullptr, 0.6f, 0x7E60, 0x7E60, 0.3f, 1.0f, 0.8f);
  mgr->Update(0.2f);
  glClear(3);
  Scene_Render(scene);
  mgr->Render();
  RenderMgr_Render();
  GLTest_ExpectMatchesReferenceAt("world", "decals");
  Mem_Free(texels);
  const u32 name = 0x7E60;
  glDeleteTextures(1, &name);
}

}  // namespace
