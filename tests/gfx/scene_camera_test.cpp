// Scene camera, Meadow globals and vertex heap, scene set-up and shadow maps.

#include <cmath>

#include "core/boot_all.h"
#include "core/input.h"
#include "tests/gfx/scene_fixture.h"

namespace {

// Checks the values and globals that the camera, vertex heap, scene and shadow-map code leave
// behind. The plain tests build their own cameras or heap, while the SceneTest ones start from the
// fixture's scene. Steps within a test build on each other, since the same object is changed and
// measured again. The wide-screen flag and screen width are global, so the tests that change them
// put them back.
TEST(SceneCamera, EyePlacementAndVerticalViews) {
  Cam c;
  Cam_Init(&c, 0, 0, 0);
  c.distance = 10.0f;
  c.angleXZ = 1.5707964f;
  Cam_CalcEye(&c);
  EXPECT_NEAR(c.eye.x, 0.0f, 1e-5f);
  EXPECT_NEAR(c.eye.z, 10.0f, 1e-5f);
  c.angleXZ = 0.0f;
  c.up = V_t{0, 0, -1};
  Mtx_t m;
  Cam_Mtx(&c, &m);
  // Cam_CalcEye is not called after the angle change, so a height of 10 also shows that Cam_Mtx
  // works out the eye afresh.
  EXPECT_NEAR(c.eye.y, 10.0f, 1e-5f);
  EXPECT_NEAR(m.m[1][2], -1.0f, 1e-5f);  // the stored up axis is used
  c.kind = CAM_CLOSE_ORBIT;
  c.distance = 500.0f;
  c.angleXZ = 0.7f;
  Cam_CalcEye(&c);
  EXPECT_NEAR(sqrtf(c.eye.x * c.eye.x + c.eye.y * c.eye.y + c.eye.z * c.eye.z), 0.2f, 1e-5f);
}

TEST(SceneCamera, WideScreenProjectionAndCopies) {
  Quickstep_isWideScreen = 1;
  Cam c, own;
  Cam_Init(&c, 0, 0, 0);
  Cam_Init(&own, 0, 0, 0);
  own.kind = CAM_OWN_ASPECT;
  own.aspect = 1.0f;
  Mtx_t p;
  Cam_Perspective(&c, &p);
  Cam_Perspective(&own, &p);
  Quickstep_isWideScreen = 0;
  EXPECT_NEAR(c.aspect, 16.0f / 9.0f, 2e-7f);
  // Floats between 1 and 2 lie about 1.19e-7 apart, so below the quotient yet within 2e-7 leaves
  // one value, the float directly under it.
  EXPECT_LT(c.aspect, 16.0f / 9.0f);
  EXPECT_EQ(own.aspect, 1.0f);
  EXPECT_EQ(p.m[3][2], -1.0f);

  Cam src, dst;
  Cam_Init(&src, 1, 2, 3);
  Cam_Init(&dst, 0, 0, 0);
  src.kind = CAM_CONVERT;
  dst.kind = CAM_ORBIT;
  Cam_CopyWithConvert(&dst, &src);
  EXPECT_EQ(dst.kind, (u32)CAM_EYE_LOOKAT);
  src.kind = CAM_ORBIT;
  src.aspect = 0.0f;
  dst.kind = CAM_EYE_LOOKAT;
  Cam_CopyWithConvert(&dst, &src);
  V_t d = {dst.eye.x - dst.lookAt.x, dst.eye.y - dst.lookAt.y, dst.eye.z - dst.lookAt.z};
  EXPECT_NEAR(sqrtf(d.x * d.x + d.y * d.y + d.z * d.z), 1.0f, 1e-5f);
  EXPECT_EQ(dst.aspect, 0.0001f);
}

TEST(SceneCamera, OrbitControllerUsesAtLeastTwentyMilliseconds) {
  CamGame* cam = CamGame_New(0, 0, 0);
  ASSERT_NE(cam, nullptr);
  Input in{};
  in.held = 0x400000;  // zoom
  in.axes[1].change = -1.0f;
  CamCtrl* ctrl = CamCtrl_New(cam, &in);
  ASSERT_NE(ctrl, nullptr);
  f32 before = cam->cam.distance;
  CamCtrl_Update(ctrl, 0.001f);
  // The 1 ms step counts as 20 ms, giving 0.4; the raw step would give only 0.02.
  EXPECT_NEAR(cam->cam.distance - before, 2.0f * 10.0f * 0.02f, 1e-3f);
  CamCtrl_Delete(ctrl);
  CamGame_Delete(cam);
}

TEST(Meadow, VertexHeapAlignsPadsAndWraps) {
  OSHostSetReportEnabled(true);
  ASSERT_NE(Meadow_Open(1024), nullptr);
  V_t* v = nullptr;
  // The non-zero fill gives the zero checks meaning: six vectors take 72 bytes, rounded up to 96,
  // and the two spare ones must be cleared by the allocation.
  memset(Meadow_pVtxHeapBase, 0xAB, 1024);
  VtxHeap_AllocV(6, 6, &v);
  u8* base = static_cast<u8*>(Meadow_pVtxHeapBase);
  u8* aligned = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(base) + 63) & ~(uintptr_t)63);
  EXPECT_EQ(reinterpret_cast<u8*>(v), aligned);
  EXPECT_EQ(Meadow_VtxHeap.current - aligned, 96);
  EXPECT_EQ(v[6].x, 0.0f);
  EXPECT_EQ(v[7].z, 0.0f);
  // A request that reaches the end exactly wraps to the base.
  VtxHeap_Init(aligned, 192);
  VtxHeap_AllocV(8, 0, &v);
  VtxHeap_AllocV(8, 0, &v);
  EXPECT_EQ(reinterpret_cast<u8*>(v), aligned);
  // The second 96-byte request would have ended at byte 192, so it reuses the first one's bytes
  // and the mark stays at 96.
  EXPECT_EQ(Meadow_VtxHeap.highWater, aligned + 96);
  OSHostSetReportEnabled(false);
  VtxHeap_AllocV(200, 0, &v);  // 2,400 bytes never fit
  OSHostSetReportEnabled(true);
  EXPECT_EQ(v, nullptr);
  Meadow_HostClose();
  Meadow_SetScreenWidth(608);
  EXPECT_EQ(ORTHO_W, 608.0f);
  EXPECT_EQ(Quickstep_vScreenW, 608.0f);
  EXPECT_EQ(ORTHO_SD_W, 640.0f);
  EXPECT_EQ(ORTHO_SD_H, 480.0f);
  Meadow_SetScreenWidth(640);
}

TEST_F(SceneTest, GlobalsFollowTheAttachedCamera) {
  EXPECT_EQ(Meadow_CamFar, 4000.0f);
  Mtx_t own;
  CamGame_Mtx(&scene->ownCam, &own);
  EXPECT_EQ(memcmp(&own, &Meadow_CamToWorldMtx, sizeof(own)), 0);
  CamGame* cam = CamGame_New(0, 0, 0);
  ASSERT_NE(cam, nullptr);
  // Only the matrix moves, which tells the sources apart: both matrix globals follow it, while
  // Meadow_CamEye comes from the eye field.
  cam->world.m[3][0] = 50.0f;  // disagrees with its eye field
  Scene_SetCamera(scene, cam);
  EXPECT_EQ(Meadow_CamToWorldMtx.m[3][0], 50.0f);
  EXPECT_EQ(Meadow_WorldToCamMtx.m[3][0], -50.0f);
  EXPECT_EQ(Meadow_CamEye.x, cam->cam.eye.x);
  Scene_SetCamera(scene, nullptr);
  CamGame_Delete(cam);
}

size_t Draws() {
  size_t n = 0;
  for (const GXHostRecord& r : GXHostRecords()) n += r.kind == GX_REC_DRAW;
  return n;
}

TEST_F(SceneTest, RenderSetsFogAndTintByFlags) {
  GXHostSetRecording(true);
  scene->flags = 0;
  Scene_Render(scene);
  EXPECT_EQ(glIsEnabled(GL_FOG), 0);
  EXPECT_EQ(Draws(), 0u);
  scene->flags = SCENE_FOG;
  Scene_Render(scene);
  EXPECT_EQ(glIsEnabled(GL_FOG), 1);
  EXPECT_EQ(Draws(), 0u);
  scene->flags = SCENE_TINT;
  scene->tint[0] = 1.0f, scene->tint[3] = 0.5f;
  Scene_Render(scene);
  EXPECT_EQ(Draws(), 1u);
  // Red 1 at alpha 0.5 gives 255 x 0.5 = 127.5, hence 128 within 2.
  EXPECT_NEAR(Pixel(320, 240).r, 128, 2);
  EXPECT_FLOAT_EQ(Meadow_Ambient[0], 0.2f);
}

TEST_F(SceneTest, ShadowMapAimingAndTheManagerList) {
  ShadowMap* m = ShadowMap_New(0);
  ASSERT_NE(m, nullptr);
  V_t origin = {0, 0, 0}, light = {0, 20, 0}, target = {0, 0, 0};
  // Light and target coincide, which leaves no direction to aim along, so the map is not rendered
  // even though it is switched on.
  ShadowMap_SetLight(m, &origin, &target, 1.0f, 1, 0.0f);
  EXPECT_EQ(ShadowMap_IsRendered(m), 0u);
  ShadowMap_SetLight(m, &light, &target, 25.0f, 1, 0.0f);
  EXPECT_EQ(ShadowMap_IsRendered(m), 1u);
  // Radius capped at 10: 2 asin(10 / 20) = 60 degrees, so cot(30) on the diagonal.
  EXPECT_NEAR(m->projection.m[1][1], 1.7320508f, 1e-4f);
  ShadowMap_SetLight(m, &light, &target, 25.0f, 0, 0.0f);
  EXPECT_EQ(ShadowMap_IsRendered(m), 0u);
  while (ShadowMapMgr_GetNumMaps() < SHADOWMAP_MAX) ASSERT_NE(ShadowMap_New(0), nullptr);
  EXPECT_EQ(ShadowMap_New(0), nullptr);
  ShadowMap* second = ShadowMapMgr_GetMap(1);
  ShadowMap* third = ShadowMapMgr_GetMap(2);
  // Deleting closes the gap and keeps the order, so the next new map goes last. TearDown deletes
  // whatever is left.
  ShadowMap_Delete(ShadowMapMgr_GetMap(0));
  EXPECT_EQ(ShadowMapMgr_GetMap(0), second);
  EXPECT_EQ(ShadowMapMgr_GetMap(1), third);
  ShadowMap* again = ShadowMap_New(0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ShadowMapMgr_GetMap(SHADOWMAP_MAX - 1), again);
  u32 first = GetNextRenderID();
  EXPECT_EQ(GetNextRenderID(), first - 1);
  EXPECT_FALSE(IsInsideShadowMapRenderPass());
}

}  // namespace
