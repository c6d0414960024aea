// Overlay calls into scripts made from inside a script native: the
// stream-ready function of the preload walk (overlay:isstreamedloading()),
// what it receives, and a ready function that re-enters the walk or fills
// the element's layer; the HUD functions queued by SetHUD.

#include "tests/ui/ui_fixture.h"

namespace {

class ReadyElement : public TestElement {
 public:
  explicit ReadyElement(int layer) : TestElement(0, 0, 1, 1, layer) {}
};

class OverlayCalls : public OverlayTest {
 protected:
  // Holds the named function as the overlay's ready function.
  static void UseReadyFunction(const char* name) {
    Overlay* o = Overlay::mpOverlay;
    o->mpStreamReadyFn.Set(Function(name));
  }
  static int LayerTotal() {
    int n = 0;
    for (int l = 0; l < Overlay::NUM_LAYERS; l++) n += Overlay::mpOverlay->manLayerCount[l];
    return n;
  }
};

// The walk runs two script frames down; the ready function must see the
// element's table and the script's locals must survive.
TEST_F(OverlayCalls, ReadyFunctionGetsTheElementFromInsideANative) {
  Overlay* o = Overlay::mpOverlay;
  ASSERT_TRUE(
      Script("function onready(t) got = t calls = calls + 1 end\n"
             "function wait(x)\n local a = 11\n local b = 22\n local c = 33\n"
             " local busy = overlay:isstreamedloading()\n"
             " check = a + b + c + x\n return busy\nend\n"
             "function outer()\n local p = 1\n local q = 2\n wait(4)\n return p * 10 + q\nend\n"));
  SetGlobal("calls", 0);
  UseReadyFunction("onready");
  ReadyElement* e = new ReadyElement(6);
  ASSERT_TRUE(o->AddPreloadElement(e));
  VM::VarType r = Call("outer");
  EXPECT_EQ(NumOf(r), 12.0f);
  EXPECT_EQ(Global("check"), 70.0f);
  EXPECT_EQ(Global("calls"), 1.0f);
  VM::VarType* got = VM::GetVar(H("got"));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(VM::GetTable(got), e->GetZephyrTable());
  EXPECT_EQ(o->mapLayers[6][0], e);
}

TEST_F(OverlayCalls, ReadyFunctionThatReentersTheWalk) {
  Overlay* o = Overlay::mpOverlay;
  ASSERT_TRUE(
      Script("function onready(t) calls = calls + 1 inner = overlay:isstreamedloading() end\n"
             "function poll() return overlay:isstreamedloading() end\n"));
  SetGlobal("calls", 0);
  UseReadyFunction("onready");
  ReadyElement* e = new ReadyElement(3);
  ASSERT_TRUE(o->AddPreloadElement(e));
  VM::VarType busy = Call("poll");
  EXPECT_EQ(busy.type, VM::T_BOOLEAN);
  EXPECT_EQ(busy.value, 0u) << "the outer walk finished";
  EXPECT_EQ(Global("calls"), 1.0f);
  EXPECT_EQ(o->mnPreload, 0);
  EXPECT_EQ(o->mnStreamed, 1);
  ASSERT_EQ(o->manLayerCount[3], 1);
  EXPECT_EQ(o->mapLayers[3][0], e);
  EXPECT_EQ(LayerTotal(), 1);
}

// The ready function fills the element's own layer: the element waits, and
// nothing is written past the layer into the next one's count.
TEST_F(OverlayCalls, ReadyFunctionThatFillsTheLayer) {
  Overlay* o = Overlay::mpOverlay;
  constexpr int kLayer = Overlay::NUM_LAYERS - 1;
  ASSERT_TRUE(Script("function onready(t) fill() end\nfunction poll() return overlay:isstreamedloading() end\n"));
  DScriptMgr::AddFunction(
      "fill", 0,
      [](int, int) {
        Overlay* ov = Overlay::mpOverlay;
        while (ov->manLayerCount[kLayer] < Overlay::LAYER_SIZE) Add(new TestElement(0, 0, 1, 1, kLayer));
      },
      nullptr);
  UseReadyFunction("onready");
  ReadyElement* e = new ReadyElement(kLayer);
  ASSERT_TRUE(o->AddPreloadElement(e));
  s32 before[Overlay::NUM_LAYERS];
  for (int l = 0; l < Overlay::NUM_LAYERS; l++) before[l] = l == kLayer ? Overlay::LAYER_SIZE : o->manLayerCount[l];
  VM::VarType busy = Call("poll");
  EXPECT_NE(busy.value, 0u) << "still loading";
  EXPECT_EQ(o->mnPreload, 1);
  EXPECT_EQ(o->mapPreload[0], e);
  EXPECT_EQ(o->mnStreamed, 0);
  for (int l = 0; l < Overlay::NUM_LAYERS; l++) EXPECT_EQ(o->manLayerCount[l], before[l]) << "layer " << l;
}

// SetHUD reached from a native (as a cut-scene started by a script does):
// "hud_hide" gets the value, and the calling frames keep their locals.
TEST_F(OverlayCalls, HudFunctionsQueuedFromInsideANative) {
  ASSERT_TRUE(
      Script("function hud_hide(v) hidden = v end\nfunction hud_show(v) shown = v end\n"
             "function scene(x)\n local a = 3\n local b = 4\n sethud(x)\n check = a * 10 + b + x\nend\n"));
  DScriptMgr::AddFunction(
      "sethud", 1, [](int, int) { Overlay::SetHUD(0, (int)VM::GetNumber(0)); }, nullptr);
  SetGlobal("hidden", -1);
  Overlay::mpOverlay->mHUDMode = 1;
  Call("scene", {Num(7)});
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(Global("hidden"), 7.0f);
  EXPECT_EQ(Global("check"), 41.0f);
}

}  // namespace
