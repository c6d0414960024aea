// Time cursor: counted and endless runs, the short way round, steps, set,
// stop, direction, pausing and the saved state.

#include <gtest/gtest.h>

#include "gfx/timectrl.h"

namespace {

// dt of n ticks.
f32 Ticks(f32 n) { return n / 4800.0f; }

// Init leaves the cursor paused, so even a whole second, 4800 ticks or ten lengths, must not move
// it before a command starts it.
TEST(TimeCtrl, StartsPausedAtZero) {
  TimeCtrl tc;
  TimeCtrl_Init(&tc, 0, 480);
  EXPECT_EQ(tc.flags, TIMECTRL_PAUSED);
  EXPECT_EQ(tc.length, 480.0f);
  EXPECT_EQ(tc.target, 480.0f);
  EXPECT_EQ(TimeCtrl_Update(&tc, 1.0f), 0);
  EXPECT_EQ(tc.time, 0.0f);
}

TEST(TimeCtrl, CountedRunsFinishPausedAtTheTarget) {
  TimeCtrl tc;
  TimeCtrl_Init(&tc, 0, 480);
  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_PLAY, 2);
  int ends = 0, updates = 0;
  // The bound on updates keeps a cursor that never finishes from hanging the test.
  while (!(tc.flags & TIMECTRL_FINISHED) && updates < 100) {
    ends += TimeCtrl_Update(&tc, Ticks(100));
    updates++;
  }
  // The fifth update reaches 500 and wraps to 20; the tenth reaches 520 and, being the last run,
  // stops on 480 instead of wrapping. Both return 1.
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(updates, 10);  // 480 ticks twice at 100 per update, the wrap keeping the overshoot
  EXPECT_EQ(tc.flags, TIMECTRL_PAUSED | TIMECTRL_FINISHED);
  EXPECT_EQ(tc.time, 480.0f);
  EXPECT_EQ(tc.count, 0.0f);
  EXPECT_EQ(TimeCtrl_Update(&tc, Ticks(100)), 0);
  EXPECT_EQ(tc.time, 480.0f);
}

TEST(TimeCtrl, EndlessLoopWrapsAndNeverFinishes) {
  TimeCtrl tc;
  TimeCtrl_Init(&tc, 0, 480);
  // A count of 0 means no limit, unlike the 2 above.
  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_PLAY, 0);
  int ends = 0;
  for (int i = 0; i < 50; i++) ends += TimeCtrl_Update(&tc, Ticks(100));
  EXPECT_EQ(ends, 10);
  EXPECT_FALSE(tc.flags & (TIMECTRL_FINISHED | TIMECTRL_PAUSED));
  // 5000 ticks are ten lengths and 200 more. The tolerance allows for rounding that adds up over
  // 50 updates.
  EXPECT_NEAR(tc.time, 5000.0f - 480.0f * 10, 1e-2f);
}

TEST(TimeCtrl, ShortWayForwardThroughTheEnd) {
  TimeCtrl tc;
  TimeCtrl_Init(&tc, 0, 1000);
  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_SET, 0.9f);
  // From 900 to 250 it is 350 ticks forward through the end but 650 back, so the cursor goes
  // forward with the wrap flag set.
  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_PLAY_TO_SHORT, 0.25f);
  EXPECT_EQ(tc.flags, TIMECTRL_WRAP);
  f32 last = tc.time;
  bool wrapped = false;
  int ends = 0;
  for (int i = 0; i < 100 && !(tc.flags & TIMECTRL_FINISHED); i++) {
    ends += TimeCtrl_Update(&tc, Ticks(30));
    if (tc.time < last)
      wrapped = true;
    else
      EXPECT_GT(tc.time, last);  // never runs back
    last = tc.time;
  }
  EXPECT_TRUE(wrapped);
  // Passing the end of the track on the way is not counted; only the arrival is.
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(tc.time, 250.0f);
}

TEST(TimeCtrl, ShortWayBackwardsAndNear) {
  TimeCtrl tc;
  TimeCtrl_Init(&tc, 0, 1000);
  // Near and behind: straight back.
  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_SET, 0.5f);
  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_PLAY_TO_SHORT, 0.3f);
  EXPECT_EQ(tc.flags, TIMECTRL_BACKWARDS);
  // Far ahead: backwards through the start.
  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_SET, 0.1f);
  // From 100 to 800 it is 700 ticks forward but 300 back through the start. At 50 per update that
  // takes about six updates, where the way forward would take fourteen.
  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_PLAY_TO_SHORT, 0.8f);
  EXPECT_EQ(tc.flags, TIMECTRL_BACKWARDS | TIMECTRL_WRAP);
  int i = 0;
  while (!(tc.flags & TIMECTRL_FINISHED) && i++ < 100) TimeCtrl_Update(&tc, Ticks(50));
  EXPECT_EQ(tc.time, 800.0f);
  EXPECT_LE(i, 8);  // 100 back to the start, then 200 down from the end
  // Near ahead: plain forward.
  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_SET, 0.1f);
  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_PLAY_TO_SHORT, 0.3f);
  // No flags at all: the command also clears the paused and finished flags that the run before
  // left.
  EXPECT_EQ(tc.flags, 0u);
}

TEST(TimeCtrl, StepsSetStopAndDirection) {
  TimeCtrl tc;
  TimeCtrl_Init(&tc, 0, 1000);
  // The value is a fraction of the length. Setting the time moves previous along with it, so the
  // jump leaves no stretch between the two.
  EXPECT_EQ(TimeCtrl_Cmd(&tc, TIMECTRL_CMD_SET, 0.5f), 500.0f);
  EXPECT_EQ(tc.previous, 500.0f);
  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_FORWARD_BY, 0.1f);
  EXPECT_EQ(tc.target, 600.0f);
  // 150 ticks would reach 650, but the cursor stops on its target of 600 and reports the arrival.
  EXPECT_EQ(TimeCtrl_Update(&tc, Ticks(150)), 1);
  EXPECT_EQ(tc.time, 600.0f);
  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_BACK_BY, 0.2f);
  EXPECT_EQ(tc.flags, TIMECTRL_BACKWARDS);
  EXPECT_EQ(TimeCtrl_Update(&tc, Ticks(50)), 0);
  EXPECT_EQ(tc.time, 550.0f);
  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_STOP, 0);
  EXPECT_TRUE(tc.flags & TIMECTRL_PAUSED);
  TimeCtrl_Update(&tc, Ticks(50));
  EXPECT_EQ(tc.time, 550.0f);
  // Direction: forward keeps a pause; backward clears it and aims at 0.
  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_DIRECTION, 1);
  EXPECT_TRUE(tc.flags & TIMECTRL_PAUSED);
  EXPECT_EQ(tc.target, 1000.0f);
  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_DIRECTION, -1);
  EXPECT_EQ(tc.flags, TIMECTRL_BACKWARDS);
  EXPECT_EQ(tc.target, 0.0f);
  // Play to a point behind the time runs backwards.
  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_PLAY_TO, 0.2f);
  EXPECT_EQ(tc.flags, TIMECTRL_BACKWARDS);
  // From 550 in steps of 100 the fourth update would reach 150 and is held at 200.
  while (!TimeCtrl_Update(&tc, Ticks(100))) {}
  EXPECT_EQ(tc.time, 200.0f);
  EXPECT_TRUE(tc.flags & TIMECTRL_FINISHED);
}

TEST(TimeCtrl, SavedStateRoundTrips) {
  TimeCtrl tc, back;
  TimeCtrl_Init(&tc, 0, 1000);
  TimeCtrl_Init(&back, 0, 1000);
  TimeCtrlSave save;
  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_PLAY, 3);
  TimeCtrl_Update(&tc, Ticks(120));
  TimeCtrl_Save(&tc, &save);
  // The single value field holds either the count or the target, and the flag tells which. A
  // counted run needs no target, since loading sets that to the length.
  EXPECT_EQ(save.flags, TIMECTRL_SAVED_COUNT);
  EXPECT_EQ(save.value, 3.0f);
  TimeCtrl_Load(&back, &save);
  EXPECT_EQ(back.count, 3.0f);
  EXPECT_EQ(back.target, 1000.0f);
  EXPECT_EQ(back.time, 120.0f);
  // Loading sets previous to the saved time, so the first update afterwards starts from there.
  EXPECT_EQ(back.previous, 120.0f);

  TimeCtrl_Cmd(&tc, TIMECTRL_CMD_PLAY_TO, 0.75f);
  TimeCtrl_Save(&tc, &save);
  EXPECT_EQ(save.flags, 0u);
  // The target is saved in ticks, not as the fraction given to the command. Loading it gives a
  // count of 1 in place of the old 3.
  EXPECT_EQ(save.value, 750.0f);
  TimeCtrl_Load(&back, &save);
  EXPECT_EQ(back.target, 750.0f);
  EXPECT_EQ(back.count, 1.0f);
}

}  // namespace
