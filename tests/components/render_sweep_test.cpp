// An allocation-failure sweep over one container carrying every render
// component: mesh, flip-book, blinking, rotating and shearing meshes, the
// skinned mesh and two animators.

#include "components/animatorcomponent.h"
#include "components/meshcomponent.h"
#include "components/mesheffect.h"
#include "components/skinnedmeshcomponent.h"
#include "tests/components/render_fixture.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

constexpr u32 kCube = 0xC0BE;

// The plain fixture is used, so the test itself calls the force-link functions for the component
// factories. The shear and the skin bake no mesh id; the ROM instance loaded as 9 supplies the
// cube, and the sweep must use that same id.
TEST_F(RenderCompTest, AllocationFailureSweepOverEveryRenderComponent) {
  MeshEffectFactoriesForceLink();
  MeshSkinComponentFactoryForceLink();
  AnimatorComponentFactoryForceLink();
  TestMesh cube(kCube, SceneTest_Cube(true, 0));
  LoadInstance(9, "all", kCube);
  auto meshId = [](W& w) { w.Word(0xACD1EBB8, kCube); };
  Bake({{"all",
         {CompSpec{"mesh", (u32)MeshComponent::TYPE, meshId},
          CompSpec{"book", (u32)MeshAnimComponent::TYPE,
                   [](W& w) {
                     w.Word(0x8DDAF3EE, 1);
                     // Both frames name the one loaded cube, which gives the book two frames
                     // without a second mesh.
                     w.List(0xB63A6DA6, {kCube, kCube}, 2);
                     w.Float(0xD4538CAC, 0.1f);
                   }},
          CompSpec{"blink", (u32)MeshBlinkingComponent::TYPE, meshId},
          CompSpec{"spin", (u32)MeshRotateComponent::TYPE, meshId},
          CompSpec{"shear", (u32)MeshShearingComponent::TYPE, [](W& w) { w.Word(0x8DDAF3EE, 1); }},
          CompSpec{"skin", (u32)MeshSkinComponent::TYPE, [](W& w) { w.Word(0xA2A63EF8, 1); }},
          CompSpec{"anim1", (u32)AnimatorComponent::TYPE, nullptr},
          CompSpec{"anim2", (u32)AnimatorComponent::TYPE, nullptr}}}});
  // The lower bound keeps the test from passing on a sweep that returns next to nothing, for
  // instance when the container is never really made.
  EXPECT_GT(SweepAllocationFailures("all", 9, 9), 5);
}

}  // namespace
}  // namespace comptest
