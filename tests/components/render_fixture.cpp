// The render-component fixture (see render_fixture.h).

#include "tests/components/render_fixture.h"

#include "components/animatorcomponent.h"
#include "components/componentfactory.h"
#include "components/meshcomponent.h"
#include "core/brixheap.h"
#include "gfx/lightmgr.h"
#include "tests/support/allocsweep.h"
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
  // The scene's light: a white point light above and in front of the
  // origin, reaching everything the tests place, and a dim ambient.
  ASSERT_NE(LightMgr::Create(), nullptr);
  const f32 white[4] = {1, 1, 1, 1};
  light = WorldTest_Light(0, V_t{1.5f, 4.0f, 3.0f}, white, 4.0f, 20.0f);
  LightMgr::AddLight(&light);
  const f32 ambient[3] = {0.3f, 0.3f, 0.3f};
  LightMgr::SetAmbientColor(ambient);
  SceneTest_LookAt(scene, V_t{0, 0, 0}, 4.0f, 0.6f, 0.8f);
}

void RenderCompTest::TearDown() {
  Reset();
  LightMgr::RemoveLight(&light);
  LightMgr::Destroy();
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

void RenderCompTest::Step(float dt) {
  ComponentFactoryMgr::Update(dt);
  LightMgr::Update(dt);
}

void RenderCompTest::BeginScene() {
  glClear(3);
  Scene_Render(scene);
}

void RenderCompTest::Frame(float dt) {
  Step(dt);
  BeginScene();
  ComponentContainerMgr::Render();
  RenderMgr_Render();
}

ComponentContainer* RenderCompTest::MakeAt(const char* archetype, int id, float x, float y, float z, int mayPersist) {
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
  LightMgr::RemoveLight(&light);
  LightMgr::Destroy();
  int n;
  {
    HeapScope in(heap);
    ComponentContainerMgr::Destroy();
    EXPECT_TRUE(ComponentContainerMgr::Create());
    OSHostSetReportEnabled(false);
    n = Test_AllocSweep(
        [&] {
          MakeAt(archetype, id, 0, 0, 0);
          Step();
        },
        [&](int, bool) {
          ComponentContainerMgr::Destroy();
          EXPECT_TRUE(ComponentContainerMgr::Create());
        },
        {.heap = heap});
    ComponentContainerMgr::Destroy();
  }
  EXPECT_TRUE(ComponentContainerMgr::Create());
  Heap_Delete(heap);
  EXPECT_NE(LightMgr::Create(), nullptr);
  LightMgr::AddLight(&light);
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
