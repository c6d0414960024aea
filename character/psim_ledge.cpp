// Ledge and ladder modes: hanging from a ledge (grab, hang, pull up, drop,
// move along it) and holding on to a ladder's path. Gravity is off while
// hanging (HI_RAIL); velocities are set directly.

#include <cmath>

#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "character/personsimdesc.h"
#include "components/havokphysics.h"
#include "core/brixvect.h"
#include "gameplay/ledgecomponent.h"
#include "gameplay/pathcomponent.h"
#include "gameplay/pathtrack.h"
#include "gfx/character.h"

namespace {

enum {
  MOVE_LEDGE_IDLE = 95,
  MOVE_LEDGE_IN = 96,
  MOVE_LEDGE_PULLUP = 97,
  MOVE_LEDGE_DOWNGRAB = 98,
  MOVE_LEDGE_PULLUP_FAIL = 99,
  MOVE_LEDGE_LEFT = 100,
  MOVE_LEDGE_RIGHT = 101,
  MOVE_LADDER_IDLE = 114,
  MOVE_LADDER_UP = 115,
  MOVE_LADDER_DOWN = 116,
};

constexpr unsigned kLayerPlayer = 18;  // "layer_player": the ground under a person climbing down

constexpr float kQuarterPi = 0.7853982f, kThreeQuarterPi = 2.3561945f;
constexpr float kFiveQuarterPi = 3.9269910f, kSevenQuarterPi = 5.4977875f;

V_t Add(const V_t& a, const V_t& b) { return V_t{a.x + b.x, a.y + b.y, a.z + b.z}; }
V_t Sub(const V_t& a, const V_t& b) { return V_t{a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const V_t& a, const V_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V_t Scale(const V_t& a, float k) { return V_t{a.x * k, a.y * k, a.z * k}; }
float Len(const V_t& a) { return sqrtf(Dot(a, a)); }
V_t Unit(const V_t& a) {
  float l = Len(a);
  return l > 0 ? Scale(a, 1.0f / l) : V_t{0, 0, 0};
}
bool PullUpAllowed(const PersonSim* p) {
  LedgeComponent* ledge = p->mpLedge.Get();
  return ledge && ledge->GetHangOn() != 0;
}

}  // namespace

// ---- Ledge -----------------------------------------------------------------------------------------

LedgeComponent* PersonSim::GetLedge() const { return mpLedge.Get(); }

void PersonSim::SetLedge(LedgeComponent* l) { mpLedge.Set(l); }

int PersonSim::GrabLedge(LedgeComponent* ledge, const V_t* point, const V_t* normal, LedgeMode mode) {
  if (mode == LEDGE_PULLUP_FAIL && IsInAir()) return 0;
  if (mnMode == PM_USERANIM || mnMode == PM_DEAD || mnMode == PM_LEDGE || mnMode == PM_LADDER || mnMode == PM_WEBSHOT)
    return 0;
  // Grabbing needs a ledge and its point: the steps that follow read them.
  if (mode != LEDGE_PULLUP_FAIL && (!ledge || !point || !normal)) return 0;
  ExitState();
  if (ledge) {
    const PersonSimDesc* d = mpDesc;
    ledge->AddLedgePerson(this);
    mpLedge.Set(ledge);
    mvLedgeHang =
        V_t{point->x + normal->x * d->animInFwdOffset, point->y - d->animUpOffset + normal->y * d->animInFwdOffset,
            point->z + normal->z * d->animInFwdOffset};
    mvLedgeTop = V_t{mvLedgeHang.x - normal->x * d->animOutFwdOffset,
                     mvLedgeHang.y + d->animUpOffset - normal->y * d->animOutFwdOffset,
                     mvLedgeHang.z - normal->z * d->animOutFwdOffset};
    mfLedgeFacing = PersonSim_WrapPi(std::atan2(-normal->z, -normal->x));
    mvLedgeNormal = *normal;
  }
  mnLedgeStep = mode == LEDGE_ABOVE ? 400 : mode == LEDGE_PULLUP_FAIL ? 500 : 100;
  EnterState(PM_LEDGE);
  return 1;
}

void PersonSim::EnterLedge() {
  mfLedgeT = -1;
  ClrFlag(LO_SMOOTHTURN);
  if (mnLedgeStep != 500 && mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  SetFlag(HI_RAIL);
  mvLedgeClimbOffset = V_t{0, 0, 0};
}

void PersonSim::LedgeAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  float length = PersonSim_AnimLength(anim);
  p->mnLedgeStep += 1;
  p->mfLedgeTimer = length;
  p->mvLedgeMove = length > 0 ? Scale(Unit(p->mvLedgeMove), p->mfLedgeDistance / length) : V_t{0, 0, 0};
}

void PersonSim::StateLedge() {
  const PersonSimDesc* d = mpDesc;
  mfLedgeTimer -= mfFrameTime;
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  // A move started with the step callback that the model refuses moves on
  // at once, so a missing animation cannot hold the person for good.
  auto play = [this](int move) {
    if (!PlayAnim(move, 0, LedgeAnimCB, this)) LedgeAnimCB(nullptr, this, nullptr);
  };
  auto letGoOrPullUp = [this]() {
    if (PullUpAllowed(this)) {
      mnLedgeStep = 300;
    } else {
      SwitchMode(PM_IDLE);
    }
  };
  switch (mnLedgeStep) {
    case 100: play(MOVE_LEDGE_IN); break;
    case 101:
      TurnToward(mfLedgeFacing);
      PersonSim_SetVelocity(this, Scale(Sub(mvLedgeHang, mvPos), 20.0f));
      if (mfLedgeTimer <= 0) mnLedgeStep = 200;
      break;
    case 200:
      if (mnAbilities & 0x400) {
        mnLedgeStep = 600;
        mvLedgeClimbOffset = Sub(mvLedgeTop, mvPos);
      } else if (d->hangTime > 0) {
        mfLedgeTimer = d->hangTime;
        PlayAnim(MOVE_LEDGE_IDLE, 0, nullptr, nullptr);
        mnLedgeStep = 201;
      } else {
        letGoOrPullUp();
      }
      break;
    case 201:
      PersonSim_SetVelocity(this, V_t{0, 0, 0});
      if (mfLedgeTimer <= 0) letGoOrPullUp();
      break;
    case 300:
      if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(0);
      mvLedgeMove = Sub(mvLedgeTop, mvPos);
      mfLedgeDistance = Len(mvLedgeMove);
      play(MOVE_LEDGE_PULLUP);
      break;
    case 301:
      PersonSim_SetVelocity(this, mvLedgeMove);
      if (mfLedgeTimer <= 0) {
        // A model without the pull-up move had no time to climb: it is put on the top.
        if (mfLedgeDistance > 0 && Len(mvLedgeMove) == 0) PutOnLedgeTop();
        SwitchMode(PM_IDLE);
      }
      break;
    case 400:
      mvLedgeMove = Sub(mvLedgeHang, mvPos);
      mfLedgeDistance = Len(mvLedgeMove);
      mfAngle = mfLedgeFacing;
      play(MOVE_LEDGE_DOWNGRAB);
      break;
    case 401:
      PersonSim_SetVelocity(this, mvLedgeMove);
      if (mfLedgeTimer <= 0) mnLedgeStep = 200;
      break;
    case 500:
      mfLedgeDistance = 0;
      play(MOVE_LEDGE_PULLUP_FAIL);
      PersonSim_SetVelocity(this, V_t{0, 0, 0});
      break;
    case 501:
      if (mfLedgeTimer <= 0) SwitchMode(PM_IDLE);
      break;
    case 600: MoveAlongLedge(); break;
    default: break;
  }
}

void PersonSim::PutOnLedgeTop() {
  mvPos = mvLedgeTop;
  PersonSim_SetVelocity(this, V_t{0, 0, 0});
  if (mpLocoMotion) {
    V_t raised{mvLedgeTop.x, mvLedgeTop.y + mpDesc->proxyRadius, mvLedgeTop.z};
    mpLocoMotion->Beam(&raised);
  }
}

void PersonSim::MoveAlongLedge() {
  const PersonSimDesc* d = mpDesc;
  const float A = mfLedgeInputAngle;
  float m = mfLedgeInputAmount;
  const V_t p{mvPos.x + mvLedgeNormal.x * d->animInFwdOffset,
              mvPos.y + d->animUpOffset + mvLedgeNormal.y * d->animInFwdOffset,
              mvPos.z + mvLedgeNormal.z * d->animInFwdOffset};
  if (PullUpAllowed(this) && m > 0.2f && A > kQuarterPi && A < kThreeQuarterPi) {
    PersonSim_SetVelocity(this, V_t{0, 0, 0});
    mfLedgeT = -1;
    mvLedgeTop = V_t{mvLedgeClimbOffset.x + mvPos.x, mvLedgeClimbOffset.y + mvPos.y, mvLedgeClimbOffset.z + mvPos.z};
    mnLedgeStep = 300;
    return;
  }
  auto hangStill = [this]() {
    PersonSim_SetVelocity(this, V_t{0, 0, 0});
    PlayAnim(MOVE_LEDGE_IDLE, 0, nullptr, nullptr);
  };
  if (A > kFiveQuarterPi && A < kSevenQuarterPi) {
    hangStill();
    return;
  }
  LedgeComponent* ledge = mpLedge.Get();
  if (!ledge) {
    hangStill();
    return;
  }
  const float t = ledge->GetPosTime(&p);
  V_t tangent;
  ledge->GetTangent(t, &tangent);
  tangent = Unit(tangent);
  const V_t* up = ledge->GetNormal();
  mvLedgeNormal = Unit(V_t{tangent.y * up->z - tangent.z * up->y, tangent.z * up->x - tangent.x * up->z,
                           tangent.x * up->y - tangent.y * up->x});
  if (fabsf(m) < 0.1f) m = 0;
  const V_t side{mMtx.m[0][0], mMtx.m[0][1], mMtx.m[0][2]};
  V_t q = p;
  int right = 1;
  if (A <= kQuarterPi || A >= kSevenQuarterPi) {
    q = Sub(p, side);
  } else if (A > kThreeQuarterPi && A < kFiveQuarterPi) {
    q = Add(p, side);
    right = 0;
  }
  const float t2 = ledge->GetPosTime(&q);
  mnMoveClass = t2 < t ? 1 : 0;
  const int r = ledge->RangeCheck(t);
  if (m == 0 || t2 == t || (mnMoveClass == 1 && (t < 0.01f || r < 0)) || (mnMoveClass == 0 && r > 0)) {
    hangStill();
    return;
  }
  const float s = mfLedgeT > 0 ? fabsf(mfLedgeT - t) : 0.05f;
  V_t at;
  ledge->GetPosVec(mnMoveClass == 0 ? t + s : t - s, &at, 0);
  PersonSim_SetVelocity(this, Scale(Unit(Sub(at, p)), d->ledgeMoveSpeed * m));
  mfLedgeT = t;
  mfLedgeFacing = PersonSim_WrapPi(std::atan2(mvLedgeNormal.z, mvLedgeNormal.x));
  mfAngle = mfLedgeFacing;
  PlayAnim(right ? MOVE_LEDGE_RIGHT : MOVE_LEDGE_LEFT, 0, nullptr, nullptr);
}

void PersonSim::ExitLedge() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  if (LedgeComponent* ledge = mpLedge.Get()) ledge->RemoveLedgePerson(this);
  mpLedge.Clear();
  SetFlag(LO_SMOOTHTURN);
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  ClrFlag(HI_RAIL);
}

// ---- Ladder ----------------------------------------------------------------------------------------

int PersonSim::DoLadder(PathComponent* path) {
  if (!path || mnMode == PM_LADDER || mnMode == PM_USERANIM || mnMode == PM_DEAD) return 0;
  ExitState();
  mpLadder.Set(path);
  path->HostActed();  // a person climbs it
  EnterState(PM_LADDER);
  return 1;
}

void PersonSim::EnterLadder() {
  PathComponent* ladder = mpLadder.Get();
  if (!ladder) {
    mnLadderStep = 3;
    return;
  }
  mnLadderStep = 2;
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  mfLadderT = -1;
  const V_t* n = ladder->GetNormal();
  mfLadderFacing = std::atan2(-n->z, -n->x);
}

// Climb requests 1 (up) and 2 (down) head at the ladder speed (units a
// second) for a point a step along the path from the one nearest the
// attach point; the others hold the person where the path passes it.
//
// The step is the last frame's progress along the path, but never less
// than one frame's climb at the ladder speed: a wall nearer the path than
// the attach distance holds the person off the path, the progress shrinks
// and, aiming ever closer beside it, the person would stall against the
// wall.
void PersonSim::StateLadder() {
  PathComponent* ladder = mpLadder.Get();
  if (mnLadderStep == 3 || !ladder) {
    mpLadder.Clear();
    mnMoveClass = 0;
    mnPendingMode = PM_RUN;
    return;
  }
  const PersonSimDesc* d = mpDesc;
  const V_t* n = ladder->GetNormal();
  const V_t p{mvPos.x + n->x * d->ladderSplineAttachZ, mvPos.y + d->ladderAttachOffset[1],
              mvPos.z + n->z * d->ladderSplineAttachZ};
  const float t = ladder->GetPosTime(&p);
  // Pulled toward the path's point at time at, at the ladder speed, till within a frame's step.
  auto holdAt = [&](float at) {
    V_t q;
    ladder->GetPosVec(at, &q, 0);
    const V_t e = Sub(q, p);
    if (Len(e) >= d->ladderSpeed * mfFrameTime) {
      PersonSim_SetVelocity(this, Scale(Unit(e), d->ladderSpeed));
    } else {
      PersonSim_SetVelocity(this, V_t{0, 0, 0});
    }
    PlayAnim(MOVE_LADDER_IDLE, 0, nullptr, nullptr);
  };
  if (mnLadderClimb != 1 && mnLadderClimb != 2) {
    holdAt(t);
    return;
  }
  const bool up = mnLadderClimb == 1;
  mnMoveClass = up ? 0 : 1;
  float step = fabsf(t - mfLadderT);
  if (mfLadderT < 0 || step < 0.0001f) step = 0.05f;
  const AnimTrack* track = ladder->GetPath();
  const float first = track ? PathTrack_Start(track) : t, last = track ? PathTrack_Stop(track) : t;
  // The path's units per unit of its parameter, over a hundredth of it round t.
  const float h = (last - first) * 0.005f;
  const float a = fmaxf(t - h, first), b = fminf(t + h, last);
  if (b > a) {
    V_t pa, pb;
    ladder->GetPosVec(a, &pa, 0);
    ladder->GetPosVec(b, &pb, 0);
    if (const float perT = Len(Sub(pb, pa)) / (b - a); perT > 0)
      step = fmaxf(step, d->ladderSpeed * mfFrameTime / perT);
  }
  const float next = up ? t + step : t - step;
  if (up && ladder->RangeCheck(next) > 0) {  // at or past the last key: held there
    holdAt(track ? last : next);
    SetAngle(mfLadderFacing, 1);
    return;
  }
  V_t q;
  ladder->GetPosVec(next, &q, 0);
  const V_t dir = Unit(Sub(q, p));
  PersonSim_SetVelocity(this, Scale(dir, d->ladderSpeed));
  SetAngle(mfLadderFacing, 1);
  if (!up) {
    const V_t below{mvPos.x, mvPos.y - 0.05f, mvPos.z};
    if (ladder->RangeCheck(t) < 0 ||
        (dir.y < -0.5f && HavokPhysics::DoRayCast(&mvPos, &below, kLayerPlayer, nullptr, nullptr, nullptr))) {
      mnLadderStep = 3;
      return;
    }
  }
  PlayAnim(up ? MOVE_LADDER_UP : MOVE_LADDER_DOWN, 0, nullptr, nullptr);
  mfLadderT = t;
}

void PersonSim::ExitLadder() {
  mpLadder.Clear();
  mnMoveClass = 0;
  mnLadderClimb = 0;
}
