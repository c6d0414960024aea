// Render manager and bins: the pool and bin limits, sorting, skipped bins,
// callbacks of empty bins, the finishing-move filter, fog fading and fog
// sets, fog per bin, and an allocation-failure sweep over creation.

#include "tests/gfx/scene_fixture.h"
#include "tests/support/allocsweep.h"

namespace {

// Queues callbacks and objects with the render manager, renders, and checks which ones ran, in
// what order and under which GL state. Each callback reports through its user pointer or through
// static data. Pool and bin counts are read between adding and rendering, because a render empties
// the pool. The fixture makes a fresh manager for every test, but the fog arrays are globals that
// outlive it.
struct Counter {
  int calls = 0;
};
// There is no null check, so a test that queues this with a null user must not let it run.
void Count(void* u) { static_cast<Counter*>(u)->calls++; }

TEST_F(SceneTest, PoolHoldsAThousandObjectsAFrame) {
  Counter c;
  for (int i = 0; i < 1001; i++) RenderObj_AddCB((u32)(i % 5 == 0 ? 9 : 8), 0, Count, &c, nullptr);
  // The 1001st object, i = 1000, finds the pool full. It was meant for bin 9, which therefore gets
  // 200 objects rather than 201.
  EXPECT_EQ(RenderMgr_pSingleton->poolUsed, 1000u);
  RenderMgr_Render();
  EXPECT_EQ(c.calls, 200 + 200);  // 800 for bin 8, which holds 200; 200 for bin 9
  EXPECT_EQ(RenderMgr_pSingleton->poolUsed, 0u);
  for (int i = 0; i < 1000; i++) RenderObj_AddCB(3, 0, Count, &c, nullptr);
  EXPECT_EQ(RenderMgr_pSingleton->poolUsed, 1000u);
  RenderMgr_Render();
}

TEST_F(SceneTest, AFullBinStillUsesAPoolRecord) {
  for (int i = 0; i < 291; i++) RenderObj_AddCB(2, 0, Count, nullptr, nullptr);
  EXPECT_EQ(RenderMgr_pSingleton->bins[2]->count, 290u);
  EXPECT_EQ(RenderMgr_pSingleton->poolUsed, 291u);
  // Emptied by hand instead of rendered, since Count would dereference the null user.
  RenderMgr_pSingleton->bins[2]->count = 0;
  RenderMgr_pSingleton->poolUsed = 0;
}

TEST_F(SceneTest, SortComparesHundredthsFarthestFirst) {
  RenderObj a{}, b{};
  RenderObj* pa = &a;
  RenderObj* pb = &b;
  // Keys 10 and 10.005 are half a hundredth apart and tie, while 10 against 11 is positive, which
  // sorts the farther object first. At 1e30 the hundredths no longer fit an int, yet the sign must
  // stay right.
  struct Case {
    f32 ka, kb;
    int sign;  // of Cmp1(a, b)
  } cases[] = {{10.0f, 10.005f, 0}, {10.0f, 11.0f, 1}, {11.0f, 10.0f, -1}, {0.0f, 1e30f, 1}, {1e30f, 0.0f, -1}};
  for (const Case& c : cases) {
    a.key = c.ka, b.key = c.kb;
    int r = RenderHdr_Cmp1(&pa, &pb);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.ka << " vs " << c.kb;
  }
  std::vector<int> order;
  struct Tag {
    std::vector<int>* order;
    int id;
  } tags[3] = {{&order, 1}, {&order, 3}, {&order, 2}};
  // With the eye at the origin, an object at z = id lies id units away, so adding 1, 3, 2 must
  // draw 3, 2, 1.
  Meadow_CamEye = V_t{0, 0, 0};
  for (Tag& t : tags) {
    V_t pos = {0, 0, (f32)t.id};
    RenderObj_AddCB(
        9, 0,
        [](void* u) {
          auto* t = static_cast<Tag*>(u);
          t->order->push_back(t->id);
        },
        &t, &pos);
  }
  RenderMgr_Render();
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

TEST_F(SceneTest, SkippedBinsRefuseObjects) {
  RenderMgr_SkipFirstBins(12);
  Counter c;
  for (u32 bin = 0; bin < 17; bin++) RenderObj_AddCB(bin, 0, Count, &c, nullptr);
  RenderObj_AddCB(17, 0, Count, &c, nullptr);  // no such bin
  // Bins 12 to 16 accept one object each; a refused object takes no pool record, unlike one sent
  // to a full bin.
  EXPECT_EQ(RenderMgr_pSingleton->poolUsed, 5u);
  RenderMgr_Render();
  EXPECT_EQ(c.calls, 5);
  RenderMgr_SkipFirstBins(0);
}

int gPre, gPost;
TEST_F(SceneTest, EmptyBinZeroStillCallsItsPair) {
  ObjBin* b0 = RenderMgr_pSingleton->bins[0];
  // Bin 11 is empty too and serves as the contrast: if its pair also ran, two frames would count 4
  // instead of 2.
  ObjBin* b11 = RenderMgr_pSingleton->bins[11];
  auto pre = b0->pre, post = b0->post;
  gPre = gPost = 0;
  b0->pre = b11->pre = [](ObjBin*) { gPre++; };
  b0->post = b11->post = [](ObjBin*) { gPost++; };
  RenderMgr_Render();
  RenderMgr_Render();
  EXPECT_EQ(gPre, 2);  // bin 0 only
  EXPECT_EQ(gPost, 2);
  b0->pre = b11->pre = pre;
  b0->post = b11->post = post;
}

TEST_F(SceneTest, FinishMoveFlagsFilterObjects) {
  // Flag 2 needs mode bit 2 to be drawn. Mode bit 4 drops objects without flag 4, but flag 4 does
  // not need that bit.
  struct Case {
    u32 mode;
    u16 flags;
    bool drawn;
  } cases[] = {{1, 0, true}, {1, 2, false}, {1, 4, true}, {1 | 2, 2, true}, {1 | 4, 0, false}, {1 | 4, 4, true}};
  for (const Case& c : cases) {
    RenderMgr_pSingleton->mode = c.mode;
    Counter n;
    RenderObj_AddCB(8, c.flags, Count, &n, nullptr);
    RenderMgr_Render();
    EXPECT_EQ(n.calls == 1, c.drawn) << "mode " << c.mode << " flags " << c.flags;
  }
  RenderMgr_pSingleton->mode = 1;
  EXPECT_EQ(RenderMgr_IsFinishMove(), 0u);
}

TEST_F(SceneTest, FogFadesTowardItsTargets) {
  const V_t red = {1, 0, 0};
  fog_color[0][0] = 0.0f;
  RenderMgr_SetFog(0, 310.0f, 400.0f, &red);
  RenderMgr_SetFogFadeSpeed(0.5f);
  RenderMgr_Update(0.5f);
  EXPECT_FLOAT_EQ(fog_start[0], 160.0f);
  RenderMgr_Update(0.5f);
  EXPECT_FLOAT_EQ(fog_start[0], 310.0f);
  // Red has already faded during the updates above, so it starts again from 0: a step of 0.25 at
  // speed 0.5 covers 0.25 / 0.5 = half the way.
  fog_color[0][0] = 0.0f;
  RenderMgr_Update(0.25f);
  EXPECT_FLOAT_EQ(fog_color[0][0], 0.5f);
  // A step this long would overshoot, so the colour has to stop at its target.
  RenderMgr_Update(1.0f);
  EXPECT_FLOAT_EQ(fog_color[0][0], 1.0f);
  RenderMgr_SetFogFadeSpeed(0.0f);  // no division fault: lands at once
  const V_t green = {0, 1, 0};
  RenderMgr_SetFog(0, 310.0f, 400.0f, &green);
  RenderMgr_Update(0.1f);
  EXPECT_FLOAT_EQ(fog_color[0][1], 1.0f);
  OSHostSetReportEnabled(false);
  RenderMgr_SetFog(2, 0, 0, &red);  // refused
  OSHostSetReportEnabled(true);
}

TEST_F(SceneTest, ChoosingAFogSetCopiesTheCurrentValues) {
  fog_start[0] = 42.0f;
  RenderMgr_ChooseFogSet(1, 1);
  EXPECT_EQ(RenderMgr_pSingleton->currentFogSet, 1u);
  EXPECT_EQ(fog_start[1], 42.0f);
  fog_start[0] = 7.0f;
  RenderMgr_ChooseFogSet(1, 1);  // already current: nothing
  EXPECT_EQ(fog_start[1], 42.0f);
  RenderMgr_ChooseFogSet(0, 0);
  fog_start[1] = 10.0f;
}

TEST_F(SceneTest, FogIsOffInItsBinsAndAfterTheRender) {
  // Static, because a lambda passed as a plain function pointer cannot capture locals. Each
  // callback gets the address of its own bin number, as the loop variable changes before the
  // render.
  static int fogSeen[17];
  static int bins[17];
  for (int i = 0; i < 17; i++) {
    bins[i] = i;
    RenderObj_AddCB((u32)i, 0, [](void* u) { fogSeen[*static_cast<int*>(u)] = glIsEnabled(GL_FOG); }, &bins[i],
                    nullptr);
  }
  RenderMgr_Render();
  for (int i = 0; i < 17; i++) {
    bool off = i == 2 || i == 6 || i == 13 || i == 14 || i == 15;
    EXPECT_EQ(fogSeen[i], off ? 0 : 1) << "bin " << i;
  }
  EXPECT_EQ(glIsEnabled(GL_FOG), 0);
}

TEST_F(SceneTest, DepthWritesAreForcedInBinThree) {
  static u8 seen[2];
  RenderObj_AddCB(
      3, 0, [](void*) { seen[0] = doForceDepthWriteEXT(); }, nullptr, nullptr);
  RenderObj_AddCB(
      4, 0, [](void*) { seen[1] = doForceDepthWriteEXT(); }, nullptr, nullptr);
  RenderMgr_Render();
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[1], 0);
}

TEST_F(SceneTest, WithoutAManagerAddsAndRendersDoNothing) {
  RenderMgr_HostDestroy();
  Mtx_t m{};
  RenderObj_AddMtx(5, 0, nullptr, &m);
  RenderObj_AddCB(5, 0, Count, nullptr, nullptr);
  RenderMgr_Update(0.1f);
  RenderMgr_Render();
  EXPECT_EQ(RenderMgr_IsFinishMove(), 0u);
}

TEST_F(SceneTest, CreationSweepLeavesNoLeak) {
  // The fixture's manager has to go first, so that the singleton starts out null.
  RenderMgr_HostDestroy();
  bool made = false;
  u32 core1 = 0, core2 = 0;
  Test_AllocSweep(
      [&] {
        // Measured anew on every attempt, so each failure is compared with its own starting point.
        core1 = Heap_Avail(Mem_pCore1Heap, 0), core2 = Heap_Avail(Mem_pCore2Heap, 0);
        OSHostSetReportEnabled(false);
        made = RenderMgr_New() != nullptr;
      },
      [&](int n, bool) {
        OSHostSetReportEnabled(true);
        EXPECT_EQ(made, RenderMgr_pSingleton != nullptr);
        // A successful creation rightly keeps its memory, so only failed attempts must give
        // everything back.
        if (made) return;
        EXPECT_EQ(Heap_Avail(Mem_pCore1Heap, 0), core1) << "leak at failure " << n;
        EXPECT_EQ(Heap_Avail(Mem_pCore2Heap, 0), core2) << "leak at failure " << n;
        EXPECT_TRUE(Heap_Check(Mem_pCore1Heap));
      },
      {.limit = 100, .until = &made});
  // Catches a sweep that reaches its limit without one successful creation.
  EXPECT_TRUE(made);
}

}  // namespace
