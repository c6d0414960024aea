// The render-component fixture (see render_fixture.h).

#include "tests/components/render_fixture.h"

#include "components/animatorcomponent.h"
#include "components/componentfactory.h"
#include "components/meshcomponent.h"
#include "core/brixheap.h"
#include "tests/support/reference.h"

namespace comptest {

void RenderCompTest::SetUp() {
  MeshComponentFactoryForceLink();
  EngineCompTest::SetUp();
  GXHostSetRasterEnabled(true);
  ASSERT_TRUE(wiiglInit());
  Meadow_SetScreenWidth(640);
  Meadow_SetScreenHeight(480);
  ASSERT_NE(RenderMgr_New(), nullptr);
  scene = Scene_New(nullptr);
  ASSERT_NE(scene, nullptr);
  Cam& c = scene->ownCam.cam;
  c.lookAt = V_t{0, 0, 0};
  c.distance = 4.0f;
  c.angleY = 0.6f;
  c.angleXZ = 0.8f;
  c.nearZ = 0.5f;
  c.farZ = 50.0f;
}

void RenderCompTest::TearDown() {
  Reset();
  Scene_Delete(scene);
  RenderMgr_HostDestroy();
  while (ShadowMapMgr_nMaps) ShadowMap_Delete(ShadowMapMgr_aMaps[0]);
  MeshUnit_HostClear();
  GXHostSetRecording(false);
  GXHostClearRecords();
  wiiglHostShutdown();
  // The game's shutdown gives the animator's class table back with the script manager.
  AnimatorComponent::DestroyZephyrClass();
  EngineCompTest::TearDown();
}

void RenderCompTest::Step(float dt) { ComponentFactoryMgr::Update(dt); }

void RenderCompTest::BeginScene() {
  glClear(3);
  Scene_Render(scene);
  const f32 dir[4] = {0.3f, 1.0f, 0.6f, 0.0f};
  const f32 white[4] = {1, 1, 1, 1};
  glLightfv(0, GL_POSITION, dir);
  glLightfv(0, GL_DIFFUSE, white);
  wiiglEnableLight(0);
}

void RenderCompTest::Frame(float dt) {
  Step(dt);
  BeginScene();
  ComponentContainerMgr::Render();
  RenderMgr_Render();
}

ComponentContainer* RenderCompTest::MakeAt(const char* archetype, int id, float x, float y, float z,
                                           int mayPersist) {
  const Mtx_t at = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
  return ComponentContainerMgr::CreateContainer(&at, (int)H(archetype), 0, id, mayPersist, nullptr);
}

void RenderCompTest::ExpectMatchesReference(const char* name, int tol) {
  Test_ExpectEfbMatchesReference("components", name, tol);
}

int RenderCompTest::SweepAllocationFailures(const char* archetype, int id) {
  Heap* heap = Heap_NewInMem2(1 << 20, "Render Test", 3);
  EXPECT_NE(heap, nullptr);
  if (!heap) return 0;
  Mem_SetHeap(heap);
  ComponentContainerMgr::Destroy();
  EXPECT_TRUE(ComponentContainerMgr::Create());
  u32 free = Heap_Avail(heap, 0);
  OSHostSetReportEnabled(false);
  int n = 0;
  for (;; n++) {
    Mem_HostFailAfter(n);
    MakeAt(archetype, id, 0, 0, 0);
    Step();
    bool hit = Mem_HostFailHit();
    Mem_HostFailAfter(-1);
    ComponentContainerMgr::Destroy();
    EXPECT_TRUE(ComponentContainerMgr::Create());
    EXPECT_EQ(Heap_Avail(heap, 0), free) << "leak at " << n;
    EXPECT_TRUE(Heap_Check(heap));
    if (!hit || Heap_Avail(heap, 0) != free) break;
  }
  ComponentContainerMgr::Destroy();
  Mem_SetHeap(nullptr);
  EXPECT_TRUE(ComponentContainerMgr::Create());
  Heap_Delete(heap);
  return n;
}

u32 RenderCompTest::DrawnPixels() {
  std::vector<u8> efb;
  GXHostReadEFB(&efb);
  u32 n = 0;
  for (size_t i = 0; i + 3 < efb.size(); i += 4) {
    if (efb[i] != efb[0] || efb[i + 1] != efb[1] || efb[i + 2] != efb[2]) n++;
  }
  return n;
}

}  // namespace comptest

