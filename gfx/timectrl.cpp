// Time cursor commands, update and saved state.

#include "gfx/timectrl.h"

#include <cmath>

#include "gfx/animkeys.h"

// Moves a time cursor towards a target. A command sets the target, run count and direction flags;
// each update then steps the time, and at the target or a range end it either uses up a run or
// starts the next. Save and load carry only flags, time and one value, so a cursor needs its range
// set here before a load.
void TimeCtrl_Init(TimeCtrl* tc, f32 start, f32 end) {
  tc->flags = TIMECTRL_PAUSED;
  tc->time = tc->previous = 0.0f;
  tc->start = start;
  tc->end = end;
  tc->length = end - start;
  tc->target = end;
  tc->count = 0.0f;
}

f32 TimeCtrl_Cmd(TimeCtrl* tc, int cmd, f32 v) {
  // Turning forwards leaves a paused cursor paused; the other commands clear the pause first, and
  // stop then sets it again.
  if (!(cmd == TIMECTRL_CMD_DIRECTION && v > 0.0f))
    tc->flags &= ~(TIMECTRL_PAUSED | TIMECTRL_BACKWARDS | TIMECTRL_FINISHED);
  const f32 half = 0.5f * tc->length + tc->start;
  switch (cmd) {
    case TIMECTRL_CMD_PLAY:
      tc->target = tc->length;
      tc->count = v;
      break;
    case TIMECTRL_CMD_PLAY_TO:
      tc->target = tc->length * v;
      tc->count = 1.0f;
      break;
    case TIMECTRL_CMD_PLAY_TO_SHORT:
      tc->target = tc->length * v;
      tc->count = 1.0f;
      // With start 0 and length 100, going from 90 to 10 is 80 back, over half, so it wraps
      // forwards through 100 in 20. From 10 to 90 it wraps backwards through 0.
      if (tc->time > tc->target) {
        tc->flags |= (tc->time - tc->target) < half ? TIMECTRL_BACKWARDS : TIMECTRL_WRAP;
      } else if (tc->time < tc->target && (tc->target - tc->time) > half) {
        tc->flags |= TIMECTRL_BACKWARDS | TIMECTRL_WRAP;
      }
      break;
    case TIMECTRL_CMD_FORWARD_BY:
      tc->target = tc->time + tc->length * v;
      tc->count = 1.0f;
      break;
    case TIMECTRL_CMD_BACK_BY:
      tc->target = tc->time - tc->length * v;
      tc->count = 1.0f;
      break;
    case TIMECTRL_CMD_SET:
      tc->time = tc->previous = tc->target = tc->length * v;
      tc->count = 1.0f;
      break;
    case TIMECTRL_CMD_STOP: tc->flags |= TIMECTRL_PAUSED; break;
    case TIMECTRL_CMD_DIRECTION:
      if (v < 0.0f) {
        tc->target = 0.0f;
        tc->flags |= TIMECTRL_BACKWARDS;
      } else if (v > 0.0f) {
        tc->flags &= ~TIMECTRL_BACKWARDS;
        tc->target = tc->length;
      }
      break;
    default: break;
  }
  // The short way has already chosen its direction; this test would turn its forward wrap round.
  if (cmd != TIMECTRL_CMD_PLAY_TO_SHORT && tc->time > tc->target) tc->flags |= TIMECTRL_BACKWARDS;
  return tc->time;
}

int TimeCtrl_Update(TimeCtrl* tc, f32 dt) {
  tc->previous = tc->time;
  if (tc->flags & TIMECTRL_PAUSED) return 0;
  const bool backwards = (tc->flags & TIMECTRL_BACKWARDS) != 0;
  tc->time += backwards ? -ANIM_TICKS_PER_SECOND * dt : ANIM_TICKS_PER_SECOND * dt;

  // The short way round: run through the end (or start) first, then on to
  // the target from the other side.
  if (tc->flags & TIMECTRL_WRAP) {
    // Until the wrap is done the target is not tested, since it already lies behind: at 90 heading
    // forwards for 10, the run would end at once.
    if (!backwards && tc->time >= tc->end) {
      tc->time = tc->start;
      tc->flags &= ~TIMECTRL_WRAP;
    } else if (backwards && tc->time <= tc->start) {
      tc->time = tc->end;
      tc->flags &= ~TIMECTRL_WRAP;
    }
    return 0;
  }

  bool ended =
      backwards ? (tc->time <= tc->target || tc->time <= tc->start) : (tc->time >= tc->target || tc->time >= tc->end);
  if (!ended) return 0;
  // A count of 0 skips this and loops for ever. A count of 2 drops to 1 at the first end and plays
  // on; at the second it stops exactly on the target.
  if (tc->count > 0.0f) {
    tc->count -= 1.0f;
    if (tc->count <= 0.0f) {
      tc->count = 0.0f;
      tc->flags |= TIMECTRL_PAUSED | TIMECTRL_FINISHED;
      tc->time = tc->target;
    }
  }
  if (tc->flags & TIMECTRL_FINISHED) return 1;
  if (backwards) {
    tc->time = tc->end;
    tc->target = tc->start;
  } else {
    // Keeps the overshoot for an even loop: 105 with length 100 goes on from 5.
    tc->time = fmodf(tc->time, tc->length);
    tc->target = tc->length;
  }
  return 1;
}

void TimeCtrl_Save(const TimeCtrl* tc, TimeCtrlSave* save) {
  save->time = tc->time;
  // One value serves two cases: a count of 3 is saved as 3 with the flag, while a last run is
  // saved as its target without it. Loading fills in the other half, the length as target or a
  // count of 1.
  if (tc->count > 1.0f || tc->count == 0.0f) {
    save->flags = tc->flags | TIMECTRL_SAVED_COUNT;
    save->value = tc->count;
  } else {
    save->flags = tc->flags & ~TIMECTRL_SAVED_COUNT;
    save->value = tc->target;
  }
}

void TimeCtrl_Load(TimeCtrl* tc, const TimeCtrlSave* save) {
  tc->flags = save->flags;
  // Setting previous as well keeps the jump from looking like elapsed time.
  tc->time = tc->previous = save->time;
  if (save->flags & TIMECTRL_SAVED_COUNT) {
    tc->count = save->value;
    tc->target = tc->length;
  } else {
    tc->target = save->value;
    tc->count = 1.0f;
  }
}
