// Overlay core tests: layers and lists, element ticking and deletion, the
// state machine's pending state, subtitle placement, menus, and an
// allocation-failure sweep over creating the overlay and its elements.

#include "tests/support/allocsweep.h"
#include "tests/ui/ui_fixture.h"
#include "ui/checkboxelement.h"
#include "ui/elementeffect.h"

namespace {

// It has the die flag and no effects to wait for, so the first tick that reaches it deletes it.
class DyingElement : public TestElement {
 public:
  explicit DyingElement(int layer) : TestElement(0, 0, 10, 10, layer) { mbDieWhenDone = 1; }
};

TEST_F(OverlayTest, LayerHoldsSixtyFourAndRefusesMore) {
  Overlay* o = Overlay::mpOverlay;
  // Fills layer 3 to its limit, so the next Add has to fail.
  for (int i = 0; i < 64; i++) ASSERT_NE(Add(new TestElement(0, 0, 1, 1, 3)), nullptr);
  TestElement* extra = new TestElement(0, 0, 1, 1, 3);
  // A refused element gets a null result and does not change the count; ownership stays with the
  // caller.
  EXPECT_EQ(Add(extra), nullptr);
  EXPECT_EQ(o->manLayerCount[3], 64);
  delete extra;  // the caller kept it
}

TEST_F(OverlayTest, RemoveSwapsTheLastIntoTheSlot) {
  Overlay* o = Overlay::mpOverlay;
  TestElement* e[3];
  for (auto& x : e) Add(x = new TestElement(0, 0, 1, 1, 2));
  // Of slots 0, 1 and 2, slot 0 is freed and e[2] moves into it, while e[1] stays where it was.
  // Layer order is therefore not kept on removal.
  o->RemoveElement(e[0]);
  EXPECT_EQ(TestElement::sDeleted, 1);
  ASSERT_EQ(o->manLayerCount[2], 2);
  EXPECT_EQ(o->mapLayers[2][0], e[2]);
  EXPECT_EQ(o->mapLayers[2][1], e[1]);
  // It names layer 2 but was never added, so removal must go by the pointer and not by the layer
  // alone.
  TestElement* stray = new TestElement(0, 0, 1, 1, 2);
  o->RemoveElement(stray);  // not listed: left alone
  EXPECT_EQ(o->manLayerCount[2], 2);
  EXPECT_EQ(TestElement::sDeleted, 1);
  delete stray;
}

TEST_F(OverlayTest, ChangeLayerToAFullLayerKeepsTheElement) {
  Overlay* o = Overlay::mpOverlay;
  for (int i = 0; i < 64; i++) Add(new TestElement(0, 0, 1, 1, 5));
  TestElement* e = new TestElement(0, 0, 1, 1, 1);
  Add(e);
  // The target's room has to be known before the element leaves its old layer, or a refusal would
  // leave it in neither.
  EXPECT_FALSE(o->ChangeLayer(e, 5));
  EXPECT_EQ(o->manLayerCount[1], 1);  // still drawn, still owned
  EXPECT_TRUE(o->ChangeLayer(e, 4));
  EXPECT_EQ(o->manLayerCount[1], 0);
  EXPECT_EQ(o->mapLayers[4][0], e);
  // The test brings the element's own layer number into line with its new place before removing
  // it.
  e->mLayer = 4;
  o->RemoveElement(e);
  EXPECT_EQ(TestElement::sDeleted, 1);
}

TEST_F(OverlayTest, TickDeletesDyingElementsWithoutSkippingTheMovedOne) {
  Overlay* o = Overlay::mpOverlay;
  // Takes slot 0, so its deletion moves keep from slot 1 into the slot being ticked.
  Add(new DyingElement(0));
  TestElement* keep = new TestElement(0, 0, 10, 10, 0);
  Add(keep);
  keep->AddFadeEffect(1.0f, (int)FadeEffect::DIR_OUT, 0, nullptr);
  // Gives the fade a known start: a one-second fade out takes 0.25 in this update. An alpha of 1.0
  // would mean the tick had passed over the moved element.
  keep->mAlpha = 1.0f;
  Overlay::Update(0.25f);
  EXPECT_EQ(o->manLayerCount[0], 1);
  EXPECT_FLOAT_EQ(keep->mAlpha, 0.75f);  // moved into slot 0 and still updated
}

TEST_F(OverlayTest, IsDynArrayClearedTicksOnlyGameLayers) {
  Overlay* o = Overlay::mpOverlay;
  Add(new DyingElement(0));
  Add(new DyingElement(0));
  Add(new DyingElement(9));
  // The first call deletes the element in slot 0 and the other moves into its place. Unlike
  // Update, this pass does not visit the slot again, so one is left.
  EXPECT_EQ(o->IsDynArrayCleared(), 1);  // the streamed list is empty
  EXPECT_EQ(o->manLayerCount[0], 1);     // the moved element waits for the next call
  // Layer 9 is not ticked here, so its dying element survives both calls.
  EXPECT_EQ(o->manLayerCount[9], 1);
  o->IsDynArrayCleared();
  EXPECT_EQ(o->manLayerCount[0], 0);
  EXPECT_EQ(o->manLayerCount[9], 1);
}

TEST_F(OverlayTest, PreloadMovesReadyElementsIntoLayerAndStreamedList) {
  class Slow : public TestElement {
   public:
    Slow() : TestElement(0, 0, 1, 1, 6) {}
    // Lets the test choose when the element may leave the preload list.
    int IsReady() override { return ready; }
    int ready = 0;
  };
  Overlay* o = Overlay::mpOverlay;
  SetGlobal("ready", 0);
  ASSERT_TRUE(Script("function onready(t) ready = ready + 1 end"));
  // Called with the element's arrival; the script counts it in the global ready.
  o->mpStreamReadyFn.Set(Function("onready"));
  Slow* s = new Slow();
  ASSERT_TRUE(o->AddPreloadElement(s));
  EXPECT_EQ(o->IsPreloadFinished(), 0);
  s->ready = 1;
  // The call that moves the last waiting element also reports the preload as finished.
  EXPECT_EQ(o->IsPreloadFinished(), 1);
  EXPECT_EQ(o->mnPreload, 0);
  EXPECT_EQ(o->mnStreamed, 1);
  EXPECT_EQ(o->mapLayers[6][0], s);
  EXPECT_EQ(Global("ready"), 1.0f);
  // The element now counts as streamed, which keeps the answer at 0 until the unload callback
  // takes it off that list.
  EXPECT_EQ(o->IsDynArrayCleared(), 0);
  o->UnloadedStreamCB(s);
  EXPECT_EQ(o->IsDynArrayCleared(), 1);
}

TEST_F(OverlayTest, PreloadWaitsWhileItsLayerIsFull) {
  Overlay* o = Overlay::mpOverlay;
  for (int i = 0; i < 64; i++) Add(new TestElement(0, 0, 1, 1, 7));
  // This element has nothing to wait for; only the full layer holds it back.
  TestElement* late = new TestElement(0, 0, 1, 1, 7);
  o->AddPreloadElement(late);
  EXPECT_EQ(o->IsPreloadFinished(), 0);
  EXPECT_EQ(o->manLayerCount[7], 64);
  EXPECT_EQ(o->mnPreload, 1);
  // Removal moves the element of slot 63 into slot 0, so the late one is placed in slot 63.
  o->RemoveElement(o->mapLayers[7][0]);
  EXPECT_EQ(o->IsPreloadFinished(), 1);
  EXPECT_EQ(o->mapLayers[7][63], late);
}

TEST_F(OverlayTest, PendingStateTakesTheLastWriteAndRemembersTheCurrent) {
  Overlay* o = Overlay::mpOverlay;
  o->mState = Overlay::STATE_NORMAL;
  // There is one pending slot and no queue, so the 5 is lost when 3 is written.
  o->mPendingState = 5;
  o->mPendingState = 3;
  Overlay::Update(0.016f);
  EXPECT_EQ(o->mState, 3);
  EXPECT_EQ(o->mReturnState, 1);
  // -1 means that no state is pending, so the change happens once.
  EXPECT_EQ(o->mPendingState, -1);
}

TEST_F(OverlayTest, SubtitlePlacementByAlignment) {
  Overlay* o = Overlay::mpOverlay;
  const struct {
    u32 hash;
    int align;
  } cases[] = {{0x35D3B237, 2}, {0x4F518D24, 4}, {0x66D24070, 1}, {0x12345678, 1}};
  // An unknown hash falls back to alignment 1, the same value the third hash gives.
  for (const auto& c : cases) {
    o->SetSubtitlePositioning(0.25f, 0.5f, 0.5f, (int)c.hash);
    EXPECT_EQ(o->mSubtitleAlign, c.align) << std::hex << c.hash;
  }
  // Fractions of a 640 by 480 screen: 0.25 * 640 = 160, 0.5 * 480 = 240 and 0.5 * 640 = 320.
  EXPECT_FLOAT_EQ(o->mSubtitleX, 160.0f);
  EXPECT_FLOAT_EQ(o->mSubtitleY, 240.0f);
  EXPECT_FLOAT_EQ(o->mSubtitleW, 320.0f);
  Quickstep_isWideScreen = 1;
  Meadow_SetScreenWidth(854);
  o->SetSubtitlePositioning(0.0f, 0.5f, 1.0f, 0);
  // The 640 wide area is centred on the 854 wide screen: (854 - 640) / 2 = 107. The width still
  // scales by 640, not by 854.
  EXPECT_FLOAT_EQ(o->mSubtitleX, 107.0f);
  EXPECT_FLOAT_EQ(o->mSubtitleW, 640.0f);
}

TEST_F(OverlayTest, RunUserRefusesASecondMenuAndExitPendsNormal) {
  Overlay* o = Overlay::mpOverlay;
  SetGlobal("who", 0);
  ASSERT_TRUE(Script("function menu(p) who = p end"));
  EXPECT_EQ(o->RunUser((int)H("menu"), 1, 1, 2, 1), 1);
  // The fourth argument reaches the script function as its parameter.
  EXPECT_EQ(Global("who"), 2.0f);
  EXPECT_EQ(o->mState, Overlay::STATE_MENU);
  EXPECT_EQ(o->IsPaused(), 1);
  // A menu is already running, so the call answers 0 and the script does not see the 3.
  EXPECT_EQ(o->RunUser((int)H("menu"), 0, 0, 3, 1), 0);
  o->ExitRunUser(nullptr);
  EXPECT_EQ(o->mPlayer, 1);
  EXPECT_EQ(o->mPendingState, Overlay::STATE_NORMAL);
  // Pausing ends at once, although mState changes only when the pending state is taken.
  EXPECT_EQ(o->IsPaused(), 0);
}

TEST_F(OverlayTest, ElementsMadeWhilePausedKeepAnimating) {
  Overlay* o = Overlay::mpOverlay;
  TestElement* before = new TestElement(0, 0, 10, 10, 0);
  Add(before);
  // The pause falls between the two elements, so only the first existed when it began.
  o->SetCutscenePaused(1);
  TestElement* during = new TestElement(0, 0, 10, 10, 0);
  Add(during);
  EXPECT_EQ(before->mbFreezeOnPause, 1);
  EXPECT_EQ(during->mbFreezeOnPause, 0);
  for (TestElement* e : {before, during}) e->AddFadeEffect(1.0f, (int)FadeEffect::DIR_OUT, 0, nullptr);
  // Half of a one-second fade would take alpha to 0.5; the frozen element keeps 1.0.
  Overlay::Update(0.5f);
  EXPECT_FLOAT_EQ(before->mAlpha, 1.0f);
  EXPECT_FLOAT_EQ(during->mAlpha, 0.5f);
}

TEST_F(OverlayTest, SystemConditionCountsUpAndDown) {
  Overlay* o = Overlay::mpOverlay;
  o->SetSystemCondition(1);
  // Conditions nest: two are raised and one is cleared, so one is still in force.
  o->SetSystemCondition(1);
  o->SetSystemCondition(0);
  EXPECT_EQ(o->mSystemConditions, 1);
  // At this rate half a second would give 0.5 if the fade were not held.
  o->mFadeRate = 1.0f;
  Overlay::Update(0.5f);
  EXPECT_EQ(o->mFadeAmount, 0.0f);  // no fading during a system condition
}

// Creating the overlay, elements of every kind with effects, and the
// script tables, with the Nth allocation failing: each failure is clean.
TEST_F(OverlayTest, AllocationFailureSweep) {
  delete new TestElement(0, 0, 1, 1, 0);  // the live-object set exists before the sweep
  // The fixture's overlay is removed so that the sweep can build its own inside the test heap.
  Overlay::Destroy();
  Heap* heap = Heap_NewInMem1(4 << 20, "Overlay Test Heap", 5);
  ASSERT_NE(heap, nullptr);
  // The sweep causes failures on purpose, and their reports would flood the output.
  OSHostSetReportEnabled(false);
  Test_AllocSweep(
      [&] {
        HeapScope in(heap);
        // Stays false unless the third element gets its three effects and a script table for the
        // second one.
        bool made = false;
        if (Overlay::Create(nullptr)) {
          Overlay* o = Overlay::mpOverlay;
          Keystone::Crc32 box("box"), tick("tick");
          for (int i = 0; i < 3; i++) {
            OverlayElement* e = i == 2 ? static_cast<OverlayElement*>(new (std::nothrow) CheckBoxElement(
                                             &box, 10, 10, 20, 20, 8, &tick, 1, 1.0f, 1))
                                       : new (std::nothrow) TestElement(10, 10, 20, 20, i);
            // Leaves the loop instead of the function, so the update below also runs on a partly
            // built overlay.
            if (!e) break;
            if (!o->AddElement(e)) {
              // The overlay did not take it, so it still belongs to this code.
              delete e;
              break;
            }
            e->AddFadeEffect(1.0f, (int)FadeEffect::DIR_IN, 1, nullptr);
            // A failed allocation passes a null effect, which AddEffect has to accept as nothing
            // checks it here.
            e->AddEffect(new (std::nothrow) RotationEffect(e, 90, 1, 0, 0, 0));
            e->AddEffect(new (std::nothrow) ExpandEffect(e, 2, 2, 1, 1, 0, 0));
            if (e->mNumEffects == 3 && e->mapEffects[1]->GetZephyrTable()) made = i == 2;
          }
          Overlay::Update(0.1f);
        }
        return made;
      },
      [&](int, bool hit, bool made) {
        {
          // Teardown runs in the same heap. The overlay goes first, then the element class, and
          // the collection last, when the tables they held can be freed.
          HeapScope in(heap);
          Overlay::Destroy();
          TestElement::DestroyZephyrClass();
          VM::CollectGarbage();
        }
        // A pass without an injected failure must have built everything.
        EXPECT_TRUE(hit || made);
      },
      {.heap = heap});
  Heap_Delete(heap);
  // Built again outside the test heap, so the fixture has an overlay at the end as it had at the
  // start.
  ASSERT_TRUE(Overlay::Create(nullptr));
}

}  // namespace
