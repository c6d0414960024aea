// Steering helpers shared by the plan steps and the agent's own update.
// Main thread only.
#pragma once

// current + min(t, 1) x (target - current), with both angles and their
// difference wrapped into [-pi, pi] first: turns the shorter way.
float ActionUtilsInterpAngle(float current, float target, float t);
