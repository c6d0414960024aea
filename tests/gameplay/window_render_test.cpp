// A shattering window in the GX call record: four triangles a shard,
// queued in bin 9, and nothing for a window outside the view.

#include "gameplay/windowcomponent.h"
#include "gfx/rendermgr.h"
#include "host/gx.h"
#include "tests/components/render_fixture.h"

namespace comptest {
namespace {

class WindowRenderTest : public RenderCompTest {
 protected:
  void SetUp() override {
    WindowComponentFactoryForceLink();
    RenderCompTest::SetUp();
  }
  // Bakes the archetype afresh and places the pane at the given z, which is how a test puts it in
  // or out of view. Returns null if the container could not be made, so callers check before use.
  static WindowComponent* Pane(int id, float z) {
    Bake({{"pane", {CompSpec{"w", (u32)WindowComponent::TYPE, [](auto& w) {
                               w.Word(0xC2BB7F99, H("smash"));
                               w.Word(0xE688ED50, 2);
                               w.Float(0x19CD3EFE, 2.0f);
                               w.Word(0x665648E9, 0x00FFFFFF);
                             }}}}});
    ComponentContainer* c = MakeAt("pane", id, 0, 0, z);
    return c ? static_cast<WindowComponent*>(c->GetComponentByType(WindowComponent::TYPE)) : nullptr;
  }
  // Vertices of the triangles drawn while fn runs.
  template <class Fn>
  static u32 TriangleVertices(Fn fn) {
    return RecordedVertices(GX_TRIANGLES, fn);
  }
};

TEST_F(WindowRenderTest, AShatteringWindowDrawsFourTrianglesAShardInBinNine) {
  WindowComponent* w = Pane(1, 0.0f);
  ASSERT_NE(w, nullptr);
  BeginScene();
  EXPECT_EQ(w->Render(1), 0) << "intact: the other components draw the pane";
  w->GetParent()->SendMsg((int)H("smash"), 0);
  Step();
  // Two layers of 28 shards. The message alone builds none; the step after it does.
  ASSERT_EQ(w->GetNumShards(), 56);
  BeginScene();
  EXPECT_NE(w->Render(1), 0);
  // The window goes into the bin as one entry, not one for each shard.
  EXPECT_EQ(BinCount(WindowComponent::RENDER_BIN), 1u);
  // Render only queues the window, and the triangles are issued when the manager runs its bins, so
  // that is the call recorded. 56 shards of 4 triangles with 3 vertices each make 672.
  EXPECT_EQ(TriangleVertices([] { RenderMgr_Render(); }), 56u * 4 * 3);
}

TEST_F(WindowRenderTest, AWindowOutsideTheViewDrawsNothing) {
  WindowComponent* w = Pane(1, 500.0f);
  ASSERT_NE(w, nullptr);
  // Broken and stepped like the visible window, so it is the position at z 500, not an intact
  // state, that keeps it from being drawn.
  w->Shatter(nullptr);
  Step();
  BeginScene();
  // Turned down before it is queued: the bin stays empty, and running the manager issues no
  // triangles.
  EXPECT_EQ(w->Render(1), 0);
  EXPECT_EQ(BinCount(WindowComponent::RENDER_BIN), 0u);
  EXPECT_EQ(TriangleVertices([] { RenderMgr_Render(); }), 0u);
}

}  // namespace
}  // namespace comptest
