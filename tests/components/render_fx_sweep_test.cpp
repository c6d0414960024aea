// An allocation-failure sweep over one container carrying every effect
// component: decal, projected decal, blob shadow, light, halo, lens flare
// and lightning, each switched on.

#include "components/decalcomponent.h"
#include "components/halocomponent.h"
#include "components/lensflarecomponent.h"
#include "components/lightcomponent.h"
#include "components/lightningcomponent.h"
#include "components/projecteddecalcomponent.h"
#include "components/shadowcomponent.h"
#include "tests/components/render_fx_fixture.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

// Bakes one archetype with seven effect components and sweeps allocation failures over its
// creation and first update. The floor and the baked data are made beforehand, outside the test
// heap, so their allocations are not among those failed.
TEST_F(FxCompTest, AllocationFailureSweepOverEveryEffectComponent) {
  // The container is made at the origin, so this floor's top lies one unit beneath it, within
  // sight of components that look for ground.
  Floor(-1.0f);
  auto on = [](W& w) { w.Word(0x8DDAF3EE, 1); };
  auto exists = [](W& w) {
    w.Word(0xF861EF15, 1);
    w.Float(0x93875A49, 5.0f);
    w.Word(0x39931633, 5);
  };
  Bake(
      {{"all",
        {CompSpec{"decal", (u32)DecalComponent::TYPE, exists},
         CompSpec{"pd", (u32)ProjectedDecalComponent::TYPE, exists}, CompSpec{"shadow", (u32)ShadowComponent::TYPE, on},
         CompSpec{"light", (u32)LightComponent::TYPE, on}, CompSpec{"halo", (u32)HaloComponent::TYPE, on},
         CompSpec{"flare", (u32)LensFlareComponent::TYPE, [](W& w) { w.Word(0xC2329090, 1); }},
         CompSpec{"bolts", (u32)LightningComponent::TYPE, [](W& w) {
                    w.Word(0x8DDAF3EE, 1);
                    w.Word(0xE8559F37, 6);
                    w.Word(0xDAABB271, 3);
                    w.Float(0x52E2DAD1, 100.0f);
                    w.Float(0xB4E21A18, 100.0f);
                    w.Float(0x0B4EC19E, 1.0f);
                  }}}}});
  // The result is the N at which nothing failed any more, so more than 5 means at least six runs
  // had a failing allocation. This guards against a sweep that passes because the container was
  // hardly built.
  EXPECT_GT(SweepAllocationFailures("all", 9), 5);
}

}  // namespace
}  // namespace comptest
