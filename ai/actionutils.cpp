// Steering helpers (see actionutils.h).

#include "ai/actionutils.h"

#include <cmath>

#include "ai/ainpcvariables.h"
#include "character/personsim.h"
#include "core/brixvect.h"

namespace {

// Turns a target point into a move vector for the person, and offers angle and stuck tests that
// can be called on their own. A step initialises its record, sets the target, then steers
// repeatedly. Steering reads the avoidance directions and flags held in the agent's variables and
// writes back the desired direction from which the avoidance pass starts.
constexpr float kPi = 3.14159265f;

// Folds by one turn at most, so the input must lie within three pi of zero; 3.5 becomes about
// -2.783.
float WrapOnce(float a) {
  if (a > kPi) return a - 2.0f * kPi;
  if (a < -kPi) return a + 2.0f * kPi;
  return a;
}

void NormaliseIfLong(V_t* v) {
  float len2 = V_Dot(v, v);
  if (len2 > 0.00001f) V_Scale(v, 1.0f / std::sqrt(len2));
}

// The avoidance direction the side mode picks.
const V_t* AvoidDirection(const AiNpcVariables* vars, float facing) {
  const V_t* first = &vars->mvAvoidDir[0];
  const V_t* second = &vars->mvAvoidDir[1];
  float d = WrapOnce(facing - std::atan2(first->z, first->x));
  switch (vars->mnAvoidSide) {
    case 1: return second;
    case 2: return d > 0.0f ? first : second;
    case 3: return d < 0.0f ? first : second;
    default: return first;
  }
}

}  // namespace

void ActionUtilsInitMoveToVars(ActionUtilsMoveToVars* mv, float speed) {
  mv->mvLastDir = V_t{0, 0, 0};
  mv->mvTarget = V_t{0, 0, 0};
  mv->mfDist2 = 1000000000.0f;
  mv->mfSpeed = speed;
  mv->mfScale = 1.0f;
}

void ActionUtilsMoveTo(AiNpcVariables* vars, ActionUtilsMoveToVars* mv) {
  PersonSim* p = vars->mpPersonSim;
  if (!p) return;
  if (p->mnMode != PM_STUNNED) p->ClrFlag(HI_FACEAIM);

  V_t to;
  V_SubV(&to, &mv->mvTarget, &p->mvPos);
  // Must come before the normalising, while the vector's length is still the distance.
  mv->mfDist2 = V_Dot(&to, &to);
  NormaliseIfLong(&to);
  vars->mvDesiredDir = to;

  V_t want = to;
  u16 flags = vars->mnMoveFlags;
  if ((flags & AiNpcVariables::MOVE_AVOIDVALID) && !(flags & AiNpcVariables::MOVE_IGNOREAVOID)) {
    want = *AvoidDirection(vars, p->mfAngle);
    // Flattened onto the ground, not renormalised.
    V_SubVK(&want, &want, &p->mvGroundNormal, V_Dot(&want, &p->mvGroundNormal));
  }

  float len2 = V_Dot(&want, &want);
  if (len2 < 0.001f || (flags & AiNpcVariables::MOVE_HEMMEDIN))
    want = V_t{0, 0, 0};
  else
    V_Scale(&want, mv->mfSpeed * mv->mfScale / std::sqrt(len2));
  p->SetMoveDirection(&want);
  mv->mvLastDir = want;
}

float ActionUtilsLookAt(const V_t* from, const V_t* to) {
  V_t d;
  V_SubV(&d, to, from);
  d.y = 0.0f;
  NormaliseIfLong(&d);
  return std::atan2(d.z, d.x);
}

float ActionUtilsInterpAngle(float current, float target, float t) {
  current = WrapOnce(current);
  target = WrapOnce(target);
  float d = WrapOnce(target - current);
  // The sum is not wrapped again: from 3.0 to -3.0 the turn is about 0.283, so t = 1 gives about
  // 3.283.
  return current + (t < 1.0f ? t : 1.0f) * d;
}

int ActionUtilsCheckStuck(AiNpcVariables* vars, V_t* reference) {
  PersonSim* p = vars->mpPersonSim;
  if (!p) return 0;
  V_t d;
  V_SubV(&d, &p->mvPos, reference);
  // The reference stays put on a stuck result, so slow movement adds up: at 0.015 a call in a
  // straight line, the first call reports stuck and the second, at 0.03, does not.
  if (V_Dot(&d, &d) > 0.02f * 0.02f) {
    *reference = p->mvPos;
    return 0;
  }
  vars->mnMoveFlags |= AiNpcVariables::MOVE_STUCK;
  return 1;
}
