// SplineLocoMotion (see splinelocomotion.h).

#include "character/splinelocomotion.h"

#include <new>

#include "character/personsim.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "core/rominstance.h"
#include "core/streamunittypes.h"
#include "gfx/animtrack.h"
#include "host/os.h"

namespace {

// Moves a person by a time along a track instead of by a velocity. The constructor finds the track
// and puts the person at its first key. After that UpdateMotion changes only the height, by jumps
// and gravity, while CalcNewPosition turns mvMoveDir into a step of mfTime, takes the new point
// and stores its height in mfGroundY, from which IsInAir and IsHitGround answer.
constexpr float kSplineGravity = 19.6f;
constexpr float kMoveThreshold = 0.4f;  // |cos| between the wish and the tangent
constexpr float kHitGroundHeight = 0.15f;

V_t gZero = {0, 0, 0};

}  // namespace

V_t* SplineLocoMotion::m_zerovec = &gZero;

SplineLocoMotion::SplineLocoMotion(PersonSim* person, int splineId)
    : mfTime(0), mpTrack(nullptr), mfStartTime(0), mfEndTime(0), mnCursor(0), mpPerson(person), mfVertVel(0),
      mfVertChange(0), mpHostUnit(nullptr) {
  const Q_t identity{0, 0, 0, 1};
  Mtx_Q(&mFrame, &identity);
  RomInstanceStr* unit = RomInstanceStr::Create((u32)splineId, 0, 0);
  const RomInstance* inst = unit ? unit->RomInstance() : nullptr;
  const AnimTrack* track = RomInstance_Track(inst);
  if (!inst) {
    OSReport("SplineLocoMotion - Error, spline %08x names no loaded ROM instance\n", (u32)splineId);
  } else if (!track || AnimTrack_NumKeys(track) == 0) {
    OSReport("SplineLocoMotion - Error, ROM instance %08x carries no spline track\n", (u32)splineId);
    track = nullptr;
  }
  if (!track) {
    if (unit) unit->Delete(0);
    return;
  }
  mpHostUnit = unit;
  mpTrack = track;
  Q_t q;
  V_t at;
  RomInstance_Rotation(inst, &q);
  RomInstance_Position(inst, &at);
  Mtx_Q(&mFrame, &q);
  mFrame.m[3][0] += at.x;
  mFrame.m[3][1] += at.y;
  mFrame.m[3][2] += at.z;
  mfStartTime = AnimTrack_KeyTime(track, 0);
  mfEndTime = AnimTrack_KeyTime(track, AnimTrack_NumKeys(track) - 1);
  float t = mfStartTime;
  f32 p[4] = {0, 0, 0, 0};
  AnimTrack_Interp(track, &mnCursor, &t, p);
  V_t local{p[0], p[1], p[2]};
  Mtx_MulV(&mFrame, &local, &person->mvPos);
}

SplineLocoMotion::~SplineLocoMotion() { Destroy(); }

// Also runs from the destructor, so it must bear a second call; the cleared pointers see to that.
void SplineLocoMotion::Destroy() {
  mpTrack = nullptr;
  if (mpHostUnit) mpHostUnit->Delete(0);
  mpHostUnit = nullptr;
}

V_t* SplineLocoMotion::GetDirection() { return reinterpret_cast<V_t*>(mpPerson->mMtx.m[2]); }

V_t* SplineLocoMotion::GetPosition() { return &mpPerson->mvPos; }

void SplineLocoMotion::PointAt(V_t* out) {
  f32 p[4] = {0, 0, 0, 0};
  AnimTrack_Interp(mpTrack, &mnCursor, &mfTime, p);
  V_t local{p[0], p[1], p[2]};
  Mtx_MulV(&mFrame, &local, out);
}

void SplineLocoMotion::CalcNewPosition(float dt) {
  if (!mpTrack) return;
  PersonSim* person = mpPerson;
  if (mfTime < mfStartTime) mfTime = mfStartTime;
  if (mfTime > mfEndTime) mfTime = mfEndTime;

  // The tangent in the world, a little ahead.
  f32 d0[4] = {0, 0, 0, 0};
  AnimTrack_InterpD(mpTrack, &mnCursor, mfTime + dt, d0);
  V_t local{d0[0], d0[1], d0[2]}, tangent;
  Mtx_MulV3(&mFrame, &local, &tangent);
  float len = V_Length(&tangent);
  if (len > 0) V_Scale(&tangent, 1.0f / len);
  float d = V_Dot(&tangent, &person->mvMoveDir);
  float m = V_Length(&person->mvMoveDir);
  // d is a cosine only for a wish of length 1; at length 0.5 the cosine must pass 0.8 before the
  // person moves.
  int dir = m > 0 && d > kMoveThreshold ? 1 : d < -kMoveThreshold ? -1 : 0;

  if (dir) {
    // One unit of arc per call, whatever dt; a zero derivative makes no step.
    f32 dd[4] = {0, 0, 0, 0};
    AnimTrack_InterpD(mpTrack, &mnCursor, mfTime, dd);
    V_t dl{dd[0], dd[1], dd[2]}, D;
    Mtx_MulV3(&mFrame, &dl, &D);
    float size = V_Length(&D);
    if (size > 0) {
      // The derivative's length is distance per unit of track time, so at a length of 4 one unit
      // of arc takes 0.25. A step past either end is pulled back at the start of the next call.
      mfTime += (float)dir / size;
      V_SetLength(&person->mvVel, &D, (float)dir * person->mpDesc->maxSpeed);
    } else {
      dir = 0;
    }
  }

  V_t p;
  PointAt(&p);
  person->mfGroundY = p.y;
  // Above the spline only x and z follow it and the height is left to gravity; at or below it the
  // person is set on the point and the fall ends.
  if (p.y < person->mvPos.y) {
    person->mvPos.x = p.x;
    person->mvPos.z = p.z;
  } else {
    person->mvPos = p;
    mfVertVel = 0;
  }
  if (!dir) V_Set(&person->mvVel, 0, mfVertVel, 0);
}

void SplineLocoMotion::UpdateMotion(float dt) {
  if (!mpTrack) return;
  float v = mfVertVel + mfVertChange;
  mfVertChange = 0;
  // A jump counts once, as a change of speed, and the new speed is used at once: from rest, a
  // change of 5 with dt 0.1 gives 3.04 and a rise of 0.304.
  mfVertVel = v - kSplineGravity * dt;
  mpPerson->mvPos.y += dt * mfVertVel;
}

bool SplineLocoMotion::IsInAir(float, float) {
  return mpPerson->mvPos.y - mpPerson->mfGroundY > mpPerson->mpDesc->maxGroundDist;
}

bool SplineLocoMotion::IsHitGround() { return mpPerson->mvPos.y - mpPerson->mfGroundY < kHitGroundHeight; }

LocoMotion* CreateSplineLocoMotion(PersonSim* person, int splineId) {
  return new (std::nothrow) SplineLocoMotion(person, splineId);
}
