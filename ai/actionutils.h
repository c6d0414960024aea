// Steering helpers shared by the plan steps and the agent's own update.
// Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

struct AiNpcVariables;

// The steering record of a walking step.
struct ActionUtilsMoveToVars {
  V_t mvLastDir;  // the move vector handed to the person last time
  V_t mvTarget;   // the point steered at
  f32 mfDist2;    // squared distance to the target at the last steering
  f32 mfSpeed;
  f32 mfScale;  // multiplied into the speed
};

// Zero directions, distance squared 1e9, the speed, scale 1.
void ActionUtilsInitMoveToVars(ActionUtilsMoveToVars* mv, float speed);
// One frame of steering at the record's target: records the distance
// squared and desired direction, picks the avoidance direction the agent's
// side mode asks for when avoidance holds one, and hands the move vector
// (zero while hemmed in) to the person. Nothing without a person.
void ActionUtilsMoveTo(AiNpcVariables* vars, ActionUtilsMoveToVars* mv);
// The facing angle atan2(z, x) of the horizontal direction from one point
// to the other.
float ActionUtilsLookAt(const V_t* from, const V_t* to);
// current + min(t, 1) x (target - current), with both angles and their
// difference wrapped into [-pi, pi] first: turns the shorter way.
float ActionUtilsInterpAngle(float current, float target, float t);
// 0, moving the reference to the person, when it is more than 0.02 from the
// reference; else sets the stuck flag and returns 1. 0 without a person.
int ActionUtilsCheckStuck(AiNpcVariables* vars, V_t* reference);
