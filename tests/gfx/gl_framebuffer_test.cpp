// Start-up, render modes, the buffer swap and the frame queue.

#include "gfx/draw.h"
#include "gfx/gl_local.h"
#include "gfx/renderqueue.h"
#include "gfx/wiigl_new.h"
#include "host/sc.h"
#include "host/vi.h"
#include "tests/gfx/gl_fixture.h"
#include "tests/support/allocsweep.h"

namespace {

// Checks start-up and shutdown of the GL layer, the order in which swaps present the two frame
// buffers, the choice of render mode and the queue of frames. RedFrame fills the screen and
// PresentedRed reads the centre of what the display shows, so together they tell when a drawn
// frame becomes visible. The layer can be started once at a time, so a test that needs another
// start has to shut it down first.
void RedFrame() {
  GL_PushOrtho();
  glDisable(GL_CULL_FACE);
  glColor4ub(255, 0, 0, 255);
  glBegin(GL_QUADS);
  glVertex3f(0, 0, 0);
  glVertex3f(640, 0, 0);
  glVertex3f(640, 480, 0);
  glVertex3f(0, 480, 0);
  glEnd();
  GL_PopOrtho();
}

u8 PresentedRed() {
  u32 w, h;
  const u8* img = VIHostPresentedImage(&w, &h);
  // No presented image counts as black.
  return img ? img[(240 * w + 320) * 4] : 0;
}

TEST_F(GLTest, SwapsPresentInOrderAfterThirtyBlackFrames) {
  OSHostSetReportEnabled(false);
  EXPECT_FALSE(wiiglInit());  // once only
  // wiiglInit swapped twice already.
  EXPECT_EQ(wiiglHostBlankFramesLeft(), GL_BLANK_FRAMES - 2);
  u32 presents = VIHostPresentCount();
  int firstVisible = -1;
  for (int swap = 3; swap <= 40; swap++) {
    // The target is read before the swap, because the swap moves on to the other buffer.
    void* target = wiiglHostNextXfb();
    RedFrame();
    wiiglSwapBuffers(false);
    EXPECT_EQ(VIHostPresentCount(), presents + (u32)(swap - 2));
    EXPECT_EQ(VIGetCurrentFrameBuffer(), target);
    EXPECT_NE(wiiglHostNextXfb(), target);  // the two buffers in turn
    if (firstVisible < 0 && PresentedRed() > 200) firstVisible = swap;
  }
  // Swaps 1 to 30 stay black, counting the two made by wiiglInit, so the red frame first shows at
  // swap 31.
  EXPECT_EQ(firstVisible, 31);
  EXPECT_EQ(wiiglHostBlankFramesLeft(), 0u);
}

TEST_F(GLTest, SwapClearsTheFrameAndAppliesDepthWrites) {
  RedFrame();
  glDepthMask(0);
  wiiglSwapBuffers(false);
  EXPECT_EQ(Pixel(320, 240).r, 0);
  // The swap turns depth writes back on, which GX needs for the clear during the copy to reach the
  // depth buffer.
  EXPECT_EQ(glsDepthMask, 1);
}

TEST_F(GLTest, RenderModeFollowsTheConsole) {
  struct Case {
    const char* what;
    u32 tv, scan, dtv;
    u8 progressive;
    const GXRenderModeObj* mode;
  };
  // 480P needs all three settings: progressive scan, the digital cable and the user's choice. The
  // cases lacking one of the last two fall back to NTSC.
  const Case cases[] = {
      {"NTSC", VI_NTSC, VI_INTERLACE, 0, 0, &g_tRenderModeNTSC},
      {"PAL", VI_PAL, VI_INTERLACE, 0, 0, &g_tRenderModePAL},
      {"EURGB60 uses the PAL mode", VI_EURGB60, VI_INTERLACE, 0, 1, &g_tRenderModePAL},
      {"480P", VI_NTSC, VI_PROGRESSIVE, 1, 1, &g_tRenderMode480P},
      {"no digital cable, no 480P", VI_NTSC, VI_PROGRESSIVE, 0, 1, &g_tRenderModeNTSC},
      {"progressive scan not asked for", VI_NTSC, VI_PROGRESSIVE, 1, 0, &g_tRenderModeNTSC},
  };
  for (const Case& c : cases) {
    wiiglHostShutdown();
    VIHostSetTvFormat(c.tv, c.scan, c.dtv);
    SCHostSetProgressiveMode(c.progressive);
    ASSERT_TRUE(wiiglInit()) << c.what;
    EXPECT_EQ(wiiglGetRenderModePtr(), c.mode) << c.what;
  }
  EXPECT_EQ(g_tRenderModePAL.xfbHeight, 574);
  EXPECT_EQ(g_tRenderModeNTSC.efbHeight, 480);
  // A PAL frame presents 574 lines.
  wiiglHostShutdown();
  VIHostSetTvFormat(VI_PAL, VI_INTERLACE, 0);
  ASSERT_TRUE(wiiglInit());
  wiiglSwapBuffers(false);
  u32 w = 0, h = 0;
  VIHostPresentedImage(&w, &h);
  EXPECT_EQ(h, 574u);
  // The fixture does not reset these console settings, so they are put back here for later tests.
  VIHostSetTvFormat(VI_NTSC, VI_INTERLACE, 0);
  SCHostSetProgressiveMode(0);
}

// Start-up under allocation failure: every failing run gives back all it
// took and leaves the heaps sound.
TEST(GLStartup, SurvivesAllocationFailure) {
  OSHostSetReportEnabled(false);
  GXHostSetRasterEnabled(true);
  // The free sizes are taken before the first start, so that failed runs and the final shutdown
  // can be compared with them.
  u32 core1 = Heap_Avail(Mem_pCore1Heap, 0), core2 = Heap_Avail(Mem_pCore2Heap, 0);
  bool started = false;
  Test_AllocSweep([&] { started = wiiglInit(); },
                  [&](int n, bool hit) {
                    ASSERT_TRUE(Heap_Check(Mem_pCore1Heap)) << n;
                    ASSERT_TRUE(Heap_Check(Mem_pCore2Heap)) << n;
                    if (!started) {
                      // A start may fail only when an allocation was really made to fail in that
                      // run.
                      EXPECT_TRUE(hit) << n;
                      EXPECT_EQ(Heap_Avail(Mem_pCore1Heap, 0), core1) << n;
                      EXPECT_EQ(Heap_Avail(Mem_pCore2Heap, 0), core2) << n;
                    }
                  },
                  {.limit = 200, .until = &started});
  EXPECT_TRUE(started);
  wiiglHostShutdown();
  EXPECT_EQ(Heap_Avail(Mem_pCore1Heap, 0), core1);
  EXPECT_EQ(Heap_Avail(Mem_pCore2Heap, 0), core2);
  OSHostSetReportEnabled(true);
}

TEST(GLRenderQueue, RingOfSeven) {
  Queue q;
  init_queue(&q);
  EXPECT_TRUE(queue_empty(&q));
  EXPECT_EQ(queue_length(&q), 0u);
  // Three rounds pass 15 items through seven places, so the positions wrap around while the order
  // must hold.
  for (u32 round = 0; round < 3; round++) {
    for (u32 i = 0; i < 5; i++) {
      QItem it = {round * 10 + i, 0, i};
      enqueue(&q, &it);
    }
    EXPECT_EQ(queue_length(&q), 5u);
    EXPECT_EQ(queue_front(&q).breakpoint, round * 10);
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(dequeue(&q).breakpoint, round * 10 + i);
    EXPECT_TRUE(queue_empty(&q));
  }
  for (u32 i = 0; i < QUEUE_SIZE; i++) {
    QItem it = {i, 0, 0};
    enqueue(&q, &it);
  }
  // A full ring must report seven items and not look like an empty one.
  EXPECT_EQ(queue_length(&q), (u32)QUEUE_SIZE);
}

TEST(GLRenderQueueDeathTest, MisuseStopsTheProgram) {
  Queue q;
  init_queue(&q);
  // EXPECT_DEATH runs its statement in a child process, so the queue here stays empty and the loop
  // below can fill it exactly.
  EXPECT_DEATH(dequeue(&q), "queue underflow");
  EXPECT_DEATH(queue_front(&q), "queue_top: queue empty");
  QItem it = {};
  for (u32 i = 0; i < QUEUE_SIZE; i++) enqueue(&q, &it);
  EXPECT_DEATH(enqueue(&q, &it), "queue overflow");
}

}  // namespace
