// RealClock: calendar arithmetic over Julian day numbers, and the clock that
// counts OS ticks into seconds, minutes, hours and days.

#include "core/realclock.h"

#include <cmath>
#include <ctime>

#include "core/perfcounter.h"

// Keeps calendar clocks and advances them by tick counts. RealClock_Set fills a clock, directly or
// from RealClock_ReadRTC, and RealClock_Update carries ticks upward. A passed midnight goes
// through julday, plus one, and back through calcdat, which settles month ends and leap years. The
// weekday and day of year are stored, so DeriveDayFields must follow each change of date.
RealClock Sys_RealTime;

const int Date_vDaysInM[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

namespace {

// Julian day number of 15 October 1582, the first Gregorian day.
constexpr int kGregorianJD = 2299161;
// day + 31 * (month + 12 * year) of 15 October 1582.
constexpr int kGregorianDate = 15 + 31 * (10 + 12 * 1582);

void DeriveDayFields(RealClock* clock) {
  int jd = julday(clock->month, clock->day, clock->year);
  // Day number 2299161 gives 5, a Friday. The second % 7 keeps the result in 0..6 for negative day
  // numbers, whose remainder is negative in C++.
  clock->dayOfWeek = ((jd + 1) % 7 + 7) % 7;
  int dayOfYear = clock->day;
  for (int m = 1; m < clock->month && m <= 12; m++) {
    dayOfYear += Date_vDaysInM[m - 1];
    // The table gives February 28 days, so the leap day is added on passing it: 1 March 2000 is 1
    // + 31 + 28 + 1 = 61.
    if (m == 2 && Date_IsLeapYear(clock->year)) dayOfYear++;
  }
  clock->dayOfYear = dayOfYear;
}

}  // namespace

bool Date_IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int julday(int month, int day, int year) {
  // There is no year 0, so year -1 is shifted to 0 to keep the count of years unbroken.
  int y = year < 0 ? year + 1 : year;
  int jy, jm;
  if (month > 2) {
    jy = y;
    jm = month + 1;
  } else {
    // January and February count as the end of the year before, which puts the leap day last.
    jy = y - 1;
    jm = month + 13;
  }
  double jd = std::floor(365.25 * jy) + std::floor(30.6001 * jm) + day + 1720995;
  if (day + 31 * (month + 12 * year) >= kGregorianDate) {
    int a = (int)(0.01 * jy);
    // Drops the century leap days of the Gregorian calendar: 15 October 1582 sums to 2299171, a is
    // 15, and 2 - 15 + 3 = -10 gives 2299161.
    jd += 2 - a + (int)(0.25 * a);
  }
  return (int)jd;
}

void calcdat(int jd, int* month, int* day, int* year) {
  int ja;
  if (jd >= kGregorianJD) {
    int alpha = (int)(((double)(jd - 1867216) - 0.25) / 36524.25);
    ja = jd + 1 + alpha - (int)(0.25 * alpha);
  } else if (jd < 0) {
    // Negative day numbers are raised by whole blocks of 36525 days, 100 Julian years each; the
    // last line of the function takes those years off again.
    ja = jd + 36525 * (1 - jd / 36525);
  } else {
    ja = jd;
  }
  int jb = ja + 1524;
  int jc = (int)(6680.0 + ((double)(jb - 2439870) - 122.1) / 365.25);
  int jdays = (int)(365 * jc + (0.25 * jc));
  int je = (int)((jb - jdays) / 30.6001);
  *day = jb - jdays - (int)(30.6001 * je);
  *month = je - 1;
  if (*month > 12) *month -= 12;
  *year = jc - 4715;
  if (*month > 2) --*year;
  if (*year <= 0) --*year;
  if (jd < 0) *year -= 100 * (1 - jd / 36525);
}

void RealClock_ReadRTC(RealClock* clock) {
  time_t now = time(nullptr);
  const struct tm* local = localtime(&now);
  if (!local) {
    RealClock_Set(clock, 1970, 1, 1, 0, 0, 0);
    return;
  }
  // The C library counts months from 0; the clock from 1.
  RealClock_Set(clock, local->tm_year + 1900, local->tm_mon + 1, local->tm_mday, local->tm_hour, local->tm_min,
                local->tm_sec);
}

void RealClock_Set(RealClock* clock, int year, int month, int day, int hour, int minute, int second) {
  clock->second = second;
  clock->minute = minute;
  clock->hour = hour;
  clock->day = day;
  clock->month = month;
  clock->year = year;
  clock->ticks = 0;
  DeriveDayFields(clock);
}

void RealClock_Copy(RealClock* to, const RealClock* from) { *to = *from; }

void RealClock_Update(RealClock* clock, u32 ticks) {
  // 64-bit sums: a whole wrap of the tick counter (about 70 s) fits in one call.
  const s64 perSecond = getPerformanceFrequency();
  s64 total = (s64)clock->ticks + ticks;
  s64 second = clock->second;
  if (total >= perSecond) {
    second += total / perSecond;
    total %= perSecond;
  }
  clock->ticks = (int)total;
  s64 minute = clock->minute;
  s64 hour = clock->hour;
  if (second >= 60) {
    minute += second / 60;
    second %= 60;
  }
  if (minute >= 60) {
    hour += minute / 60;
    minute %= 60;
  }
  clock->second = (int)second;
  clock->minute = (int)minute;
  while (hour >= 24) {
    hour -= 24;
    // julday reads the three fields before calcdat starts to overwrite them.
    calcdat(julday(clock->month, clock->day, clock->year) + 1, &clock->month, &clock->day, &clock->year);
    DeriveDayFields(clock);
  }
  clock->hour = (int)hour;
}
