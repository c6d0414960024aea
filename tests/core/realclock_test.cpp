// RealClock: the calendar against the C library's, the Part's dates, the
// roll-overs of RealClock_Update and advancing across the tick wrap.

#include "core/realclock.h"

#include <ctime>
#include <gtest/gtest.h>

#include "core/perfcounter.h"

namespace {

// Day d counted from the epoch has Julian day kUnixEpochJD + d; 1 January 2000 is d = 10957,
// giving 2451545.
constexpr int kUnixEpochJD = 2440588;  // 1 January 1970

TEST(RealClock, CalendarAgreesWithTheCLibrary) {
  // Every day from 1901 to 2106: the date, day of week and day of year.
  for (s64 d = -25202; d < 50000; d++) {
    // d is 64-bit, so the product cannot overflow; negative values give the dates before 1970.
    time_t t = (time_t)(d * 86400);
    struct tm g;
    ASSERT_NE(gmtime_r(&t, &g), nullptr);
    RealClock c;
    // struct tm counts years from 1900 and months and days of the year from 0, while RealClock
    // uses full years and counts both from 1, hence the offsets here and below.
    RealClock_Set(&c, g.tm_year + 1900, g.tm_mon + 1, g.tm_mday, 0, 0, 0);
    ASSERT_EQ(c.dayOfWeek, g.tm_wday) << d;
    ASSERT_EQ(c.dayOfYear, g.tm_yday + 1) << d;
    ASSERT_EQ(julday(g.tm_mon + 1, g.tm_mday, g.tm_year + 1900), kUnixEpochJD + d) << d;
    int month, day, year;
    calcdat((int)(kUnixEpochJD + d), &month, &day, &year);
    // Packs a date into one number, such as 20000101, so a single comparison covers year, month
    // and day.
    ASSERT_EQ(year * 10000 + month * 100 + day, (g.tm_year + 1900) * 10000 + (g.tm_mon + 1) * 100 + g.tm_mday) << d;
  }
}

TEST(RealClock, JulianDaysAcrossTheCalendarReformAndYearZero) {
  struct Case {
    int year, month, day, jd;
  };
  // Neighbouring day numbers sit on both sides of each gap: 4 October 1582 is followed by 15
  // October, and 31 December of year -1 by 1 January of year 1, as there is no year 0.
  const Case cases[] = {
      {1582, 10, 15, 2299161}, {1582, 10, 4, 2299160}, {2000, 1, 1, 2451545},
      {1, 1, 1, 1721424},      {-1, 12, 31, 1721423},  {-4713, 1, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(julday(c.month, c.day, c.year), c.jd) << c.year << "-" << c.month << "-" << c.day;
    int month, day, year;
    calcdat(c.jd, &month, &day, &year);
    EXPECT_EQ(year * 10000 + month * 100 + day, c.year * 10000 + c.month * 100 + c.day) << c.jd;
  }
  // Negative day numbers round-trip through whole centuries.
  for (int jd = -200000; jd < 0; jd += 997) {
    int month, day, year;
    calcdat(jd, &month, &day, &year);
    EXPECT_EQ(julday(month, day, year), jd);
  }
}

TEST(RealClock, SetDerivesDayOfWeekAndYear) {
  struct Case {
    int year, month, day, dayOfWeek, dayOfYear;
  };
  // Days of the week count from Sunday as 0. 1 March is day 31 + 29 + 1 = 61 in leap year 2008 but
  // day 60 in 2009.
  const Case cases[] = {
      {2008, 3, 1, 6, 61}, {2009, 3, 1, 0, 60}, {2000, 1, 1, 6, 1}, {2004, 11, 1, 1, 306}, {2008, 12, 31, 3, 366},
  };
  for (const Case& c : cases) {
    RealClock clock;
    // A non-zero start value, so the check for 0 below proves that RealClock_Set clears the ticks
    // itself.
    clock.ticks = 99;
    RealClock_Set(&clock, c.year, c.month, c.day, 13, 14, 15);
    EXPECT_EQ(clock.dayOfWeek, c.dayOfWeek) << c.year << "-" << c.month;
    EXPECT_EQ(clock.dayOfYear, c.dayOfYear) << c.year << "-" << c.month;
    EXPECT_EQ(clock.ticks, 0);
    RealClock copy;
    RealClock_Copy(&copy, &clock);
    EXPECT_EQ(memcmp(&copy, &clock, sizeof clock), 0);
  }
}

TEST(RealClock, ReadRTCStoresMonthsFromOne) {
  for (int attempt = 0; attempt < 5; attempt++) {
    time_t before = time(nullptr);
    RealClock clock;
    RealClock_ReadRTC(&clock);
    // With the same second read before and after, the clock was read within it too, so `before`
    // describes the same moment.
    if (time(nullptr) != before) continue;  // straddled a second: read again
    const struct tm* local = localtime(&before);
    EXPECT_EQ(clock.month, local->tm_mon + 1);
    EXPECT_EQ(clock.year, local->tm_year + 1900);
    EXPECT_EQ(clock.day, local->tm_mday);
    EXPECT_EQ(clock.dayOfWeek, local->tm_wday);
    EXPECT_EQ(clock.dayOfYear, local->tm_yday + 1);
    EXPECT_EQ(clock.ticks, 0);
    return;
  }
  FAIL() << "the clock never held still for a second";
}

struct UpdateCase {
  int from[6];  // year, month, day, hour, minute, second
  double seconds;
  int to[6];
  int dayOfWeek, dayOfYear;
};

TEST(RealClock, UpdateRollsOver) {
  // Adding 31 s to 23:59:30 on 28 February reaches the 29th in 2008 but 1 March in 2009, day 60 in
  // both. Across the 1582 gap dayOfYear jumps from 277 to 288, because the dropped dates still
  // count in it.
  const UpdateCase cases[] = {
      {{2004, 12, 31, 23, 59, 59}, 1, {2005, 1, 1, 0, 0, 0}, 6, 1},
      {{2008, 2, 28, 23, 59, 30}, 31, {2008, 2, 29, 0, 0, 1}, 5, 60},
      {{2009, 2, 28, 23, 59, 30}, 31, {2009, 3, 1, 0, 0, 1}, 0, 60},
      {{1582, 10, 4, 23, 59, 59}, 1, {1582, 10, 15, 0, 0, 0}, 5, 288},
      {{2010, 6, 30, 12, 58, 50}, 70, {2010, 6, 30, 13, 0, 0}, 3, 181},
      {{2010, 6, 30, 23, 59, 0}, 2 * 86400 + 60, {2010, 7, 3, 0, 0, 0}, 6, 184},
  };
  const u32 freq = getPerformanceFrequency();
  for (const UpdateCase& c : cases) {
    RealClock clock;
    RealClock_Set(&clock, c.from[0], c.from[1], c.from[2], c.from[3], c.from[4], c.from[5]);
    double left = c.seconds;
    while (left > 0) {  // at most one tick wrap per update, as System_Update gives
      // 70 s becomes steps of 60 and 10, so 12:58:50 passes through 12:59:50 to 13:00:00; the
      // two-day case takes 2881 updates.
      double step = left < 60 ? left : 60;
      // A full 60 s step must fit in 32 bits, which holds for frequencies up to 71,582,788 ticks
      // per second.
      RealClock_Update(&clock, (u32)(step * freq));
      left -= step;
    }
    const int got[6] = {clock.year, clock.month, clock.day, clock.hour, clock.minute, clock.second};
    for (int i = 0; i < 6; i++) EXPECT_EQ(got[i], c.to[i]) << "field " << i << " from " << c.from[0];
    EXPECT_EQ(clock.dayOfWeek, c.dayOfWeek) << c.from[0];
    EXPECT_EQ(clock.dayOfYear, c.dayOfYear) << c.from[0];
  }
}

TEST(RealClock, UpdateKeepsPartSecondsInTicks) {
  const u32 freq = getPerformanceFrequency();
  RealClock clock;
  RealClock_Set(&clock, 2004, 11, 1, 0, 0, 0);
  // Two and a half seconds in one update: the whole seconds go to the clock and freq / 2 stays in
  // ticks. The next half completes second 3 only if that remainder was carried over. This needs an
  // even frequency, or the halves would fall one tick short.
  RealClock_Update(&clock, freq * 2 + freq / 2);
  EXPECT_EQ(clock.second, 2);
  EXPECT_EQ(clock.ticks, (int)(freq / 2));
  RealClock_Update(&clock, freq / 2);
  EXPECT_EQ(clock.second, 3);
  EXPECT_EQ(clock.ticks, 0);
}

TEST(RealClock, AdvancesSteadilyAcrossTheTickWrap) {
  // Frames of 1/60 s read from a counter that wraps several times; the clock
  // must gain exactly the elapsed time, with no jump at the wraps.
  const u32 freq = getPerformanceFrequency();
  // The division may drop a fraction of a tick, so the expected time below is built from
  // frameTicks and not from 300 s.
  const u32 frameTicks = freq / 60;
  // Ten frames bring the counter exactly to 0xFFFFFFFF, so the eleventh is the first to wrap.
  u32 previous = 0xFFFFFFFFu - 10 * frameTicks;
  RealClock clock;
  RealClock_Set(&clock, 2004, 11, 1, 0, 0, 0);
  const u32 frames = 60 * 300;  // 300 s: four wraps of the counter
  u32 now = previous;
  for (u32 i = 0; i < frames; i++) {
    now += frameTicks;
    RealClock_Update(&clock, getPerformanceElapsed(previous, now));
    previous = now;
  }
  // The sum over all frames exceeds 32 bits, so it is widened before multiplying.
  const u64 total = (u64)frames * frameTicks;
  // The clock started at midnight and gains about five minutes, so the hour can be left out.
  EXPECT_EQ(clock.minute * 60 + clock.second, (int)(total / freq));
  EXPECT_EQ(clock.ticks, (int)(total % freq));
  // 0x100 ticks up to the wrap and 0x100 after it make 0x200.
  EXPECT_EQ(getPerformanceElapsed(0xFFFFFF00u, 0x100u), 0x200u);
}

}  // namespace
