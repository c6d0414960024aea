// RealClock: the wall clock the game keeps running from the console's clock
// and stores in save headers, and the system clock Sys_RealTime.
//
// Months are 1 to 12 everywhere (RealClock_ReadRTC converts the C library's
// 0 to 11), years are full years, day of week 0 = Sunday, day of year 1 to
// 366. Dates are Gregorian from 15 October 1582 and Julian before; year 0 does
// not exist. Main thread only (Sys_RealTime is advanced by System_Update).
#pragma once

#include "host/types.h"

struct RealClock {
  int second;
  int minute;
  int hour;
  int day;        // day of month, 1..31
  int month;      // 1..12
  int year;       // full year
  int dayOfWeek;  // 0 = Sunday
  int dayOfYear;  // 1 = 1 January
  int ticks;      // OS ticks not yet counted as a whole second
};
static_assert(sizeof(RealClock) == 36, "RealClock is nine 32-bit ints");

extern RealClock Sys_RealTime;

// Month lengths, January first; February 28.
extern const int Date_vDaysInM[12];

bool Date_IsLeapYear(int year);
// Julian day number of the date (month 1..12).
int julday(int month, int day, int year);
// The date of Julian day number jd (month 1..12).
void calcdat(int jd, int* month, int* day, int* year);

// Reads the host's local time; ticks 0.
void RealClock_ReadRTC(RealClock* clock);
// Stores the date and time and derives day of week and day of year; ticks 0.
void RealClock_Set(RealClock* clock, int year, int month, int day, int hour, int minute, int second);
void RealClock_Copy(RealClock* to, const RealClock* from);
// Advances the clock by ticks OS ticks (see getPerformanceFrequency), carrying
// into seconds, minutes, hours and whole days.
void RealClock_Update(RealClock* clock, u32 ticks);
