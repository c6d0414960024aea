// TimeCtrl: the time cursor that transform animations and scripted cameras
// drive. Times are ticks of 1/4800 s counted from the start for its users;
// dt arguments are seconds. A cursor is created paused at time 0 and started
// by a command; a count of 0 loops for ever and never finishes.
//
// Plain record; main thread.
#pragma once

#include "host/types.h"

constexpr u32 TIMECTRL_PAUSED = 1;
constexpr u32 TIMECTRL_BACKWARDS = 2;
constexpr u32 TIMECTRL_SAVED_COUNT = 4;  // TimeCtrlSave holds the count
constexpr u32 TIMECTRL_FINISHED = 8;
constexpr u32 TIMECTRL_WRAP = 16;  // going the short way round through the end

// Commands of TimeCtrl_Cmd.
enum TimeCtrlCmd_t {
  TIMECTRL_CMD_PLAY = 0,           // v = runs (0 for ever)
  TIMECTRL_CMD_PLAY_TO = 1,        // v = fraction of the length
  TIMECTRL_CMD_PLAY_TO_SHORT = 2,  // v = fraction, the short way round
  TIMECTRL_CMD_FORWARD_BY = 3,     // v = fraction of the length
  TIMECTRL_CMD_BACK_BY = 4,        // v = fraction of the length
  TIMECTRL_CMD_SET = 5,            // v = fraction
  TIMECTRL_CMD_STOP = 6,
  TIMECTRL_CMD_DIRECTION = 7,  // v < 0 backwards, v > 0 forwards
};

struct TimeCtrl {
  u32 flags;
  f32 time;
  f32 previous;  // time before the last update
  f32 start;
  f32 end;
  f32 length;  // end - start
  f32 target;  // time at which the current command ends
  f32 count;   // runs left; 0 = for ever
};

// The saved state: flags, time, and the count (flag 4 set) or the target.
struct TimeCtrlSave {
  u32 flags;
  f32 time;
  f32 value;
};
static_assert(sizeof(TimeCtrlSave) == 12);

void TimeCtrl_Init(TimeCtrl* tc, f32 start, f32 end);
// Runs a command (TimeCtrlCmd_t); returns the current time. Unknown commands
// only clear the paused, backwards and finished flags.
f32 TimeCtrl_Cmd(TimeCtrl* tc, int cmd, f32 value);
// Advances by dt seconds; 1 when the end of a run was reached this update.
int TimeCtrl_Update(TimeCtrl* tc, f32 dt);
void TimeCtrl_Save(const TimeCtrl* tc, TimeCtrlSave* save);
void TimeCtrl_Load(TimeCtrl* tc, const TimeCtrlSave* save);
