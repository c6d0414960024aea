// The back-off, closest-point and circling steps (see aitactics.h).

#include "ai/aitactics.h"

#include <cmath>
#include <cstdlib>

#include "ai/ainpcvariables.h"
#include "ai/aiworlddb.h"
#include "ai/maparea.h"
#include "character/personsim.h"
#include "character/personsimdesc.h"
#include "core/brixvect.h"

namespace {

constexpr float kPi = 3.14159265f;
const V_t kUp{0, 1, 0};

// Leaves a vector of squared length 0.00001 or less (about 0.003 long) as it is, so coincident
// points cause no division by zero. Callers that need the true length must take it before this
// call.
void NormaliseIfLong(V_t* v) {
  float len2 = V_Dot(v, v);
  if (len2 > 0.00001f) V_Scale(v, 1.0f / std::sqrt(len2));
}

void StopPerson(AiNpcVariables* vars) {
  static const V_t zero{0, 0, 0};
  if (vars->mpPersonSim) vars->mpPersonSim->SetMoveDirection(&zero);
}

// The entry's position while it is valid and has one, else null.
const V_t* EntryPosition(AiWorldDbEntry* entry) { return entry && entry->IsValid() ? entry->GetPosition() : nullptr; }

// 1 when a portal of the sector passes the wedge test from a towards b.
bool AnyPortalTowards(const MapAreaSectorNew* sector, const MapAreaData* area, const V_t* a, const V_t* b) {
  for (u32 k = 0; k < sector->numNeighbours; k++) {
    const MapAreaPortalNew* portal = MapArea_Portal(area, sector->portals.get()[k]);
    if (portal && MapArea_PortalTestPoint(portal, a, b)) return true;
  }
  return false;
}

}  // namespace

// ---- MovSetPosBackOff --------------------------------------------------------------------

MovSetPosBackOff::MovSetPosBackOff(AiNpcVariables* vars, AiWorldDbEntry* entry, float distance)
    : ActionBase(vars), mfDistance(distance), mpEntry(entry) {
  // The lock is held for the action's whole life and released in the destructor.
  if (mpEntry) mpEntry->Lock();
}

MovSetPosBackOff::~MovSetPosBackOff() {
  if (mpEntry) mpEntry->UnLock();
}

int MovSetPosBackOff::Update() {
  PersonSim* p = mpVars->mpPersonSim;
  const V_t* at = EntryPosition(mpEntry);
  if (!at || !p) return ACTION_BLOCKED;
  const V_t threat = *at;
  const MapAreaSectorNew* threatSector = nullptr;
  const MapAreaData* threatArea = nullptr;
  const u32 threatId = MapArea_SectorFind(&threat, &threatSector, &threatArea, 1);

  V_t away;
  V_SubV(&away, &p->mvPos, &threat);
  // The missing distance, measured before away is normalised: with mfDistance 5 and the threat 3
  // away, back is 2 and each candidate is tried about 2 from the person; at 4.5 away only 0.5 is
  // missing and the step is blocked.
  const float back = mfDistance - V_Length(&away);
  if (back <= 1.0f) return ACTION_BLOCKED;  // already far enough
  NormaliseIfLong(&away);

  V_t side, dirs[NUM_CANDIDATES];
  // The five directions fan out over the half circle facing away from the threat. With away
  // (0,0,1), side is (1,0,0), the diagonals are (0.7,0,0.7) and (-0.7,0,0.7), and the last is
  // (-1,0,0).
  V_Cross(&side, &kUp, &away);
  dirs[0] = side;
  V_AddV(&dirs[1], &away, &side);
  NormaliseIfLong(&dirs[1]);
  dirs[2] = away;
  V_SubV(&dirs[3], &away, &side);
  NormaliseIfLong(&dirs[3]);
  dirs[4] = side;
  V_Neg(&dirs[4]);

  // Once set by a candidate, a flag stays set for the later ones.
  bool towardsThreat = false, fromThreat = false;
  for (int i = 0; i < NUM_CANDIDATES; i++) {
    V_t& c = maCandidates[i];
    V_AddVK(&c, &p->mvPos, &dirs[i], back);
    // Straight away starts one point ahead, so it wins over an otherwise equal candidate.
    maScores[i] = i == 2 ? 1 : 0;
    const MapAreaSectorNew* sector = nullptr;
    const MapAreaData* area = nullptr;
    const u32 id = MapArea_SectorFind(&c, &sector, &area, 1);
    // A candidate outside the map's sectors keeps its opening score of 0 or 1 and is not moved to
    // the ground.
    if (!sector) continue;
    Plane ground{{0, 1, 0}, 0};
    MapArea_GetGndPlane(&ground, sector);
    MapArea_AdjustPoint2GndPlane(&c, &ground);
    // The agent's own sector gives 4 here and 4 below: 8, or 9 for straight away. Another sector
    // with portals open both ways gets at most 4 + 2 = 6, or 7 for straight away, so staying in
    // the sector is preferred.
    if (id == mpVars->mnSector) {
      maScores[i] += 4;
    } else if (threatSector && id != threatId) {
      if (area && AnyPortalTowards(sector, area, &c, &threat)) {
        maScores[i] += 1;
        towardsThreat = true;
      }
      if (threatArea && AnyPortalTowards(threatSector, threatArea, &threat, &c)) {
        maScores[i] += 1;
        fromThreat = true;
      }
      if (!(towardsThreat && fromThreat)) maScores[i] -= PENALTY;
    }
    maScores[i] += 4;
  }

  // Starting at 1 rules out scores of 0 or less; if no candidate reaches 1, there are no ties and
  // the step is blocked.
  int best = 1;
  for (int i = 0; i < NUM_CANDIDATES; i++)
    if (maScores[i] > best) best = maScores[i];
  int ties[NUM_CANDIDATES], n = 0;
  for (int i = 0; i < NUM_CANDIDATES; i++)
    if (maScores[i] == best) ties[n++] = i;
  if (n == 0) return ACTION_BLOCKED;
  // Picks at random among equals, so for example left and right at 8 each do not always resolve to
  // the same side.
  mvChosen = maCandidates[ties[rand() % n]];
  return ACTION_DONE;
}

void MovSetPosBackOff::SwitchFrom(AiPlanSharedData* shared) {
  shared->mnValid = 1;
  shared->mvPosition = mvChosen;
  // The chosen point is a bare position, not the entry's own, so no entry is passed on.
  shared->mpEntry = nullptr;
}

// ---- MovSetPosClosest --------------------------------------------------------------------

MovSetPosClosest::MovSetPosClosest(AiNpcVariables* vars, AiWorldDbEntry* entry, s16 sideFlag)
    : ActionBase(vars), mnKind(KIND_ENTRY), mnSideFlag(sideFlag), mpEntry(entry) {
  if (mpEntry) mpEntry->Lock();
}

// The position is copied and must not be null; later changes at the caller's end have no effect.
MovSetPosClosest::MovSetPosClosest(AiNpcVariables* vars, const V_t* position, s16 sideFlag)
    : ActionBase(vars), mnKind(KIND_POSITION), mnSideFlag(sideFlag), mvPosition(*position) {}

MovSetPosClosest::~MovSetPosClosest() {
  if (mpEntry) mpEntry->UnLock();
}

int MovSetPosClosest::Update() {
  PersonSim* p = mpVars->mpPersonSim;
  if (!p) return ACTION_BLOCKED;
  V_t target = mvPosition;
  if (mnKind == KIND_ENTRY) {
    const V_t* at = EntryPosition(mpEntry);
    if (!at) return ACTION_BLOCKED;
    target = *at;
  }

  if (mnSideFlag) {
    V_t d;
    V_SubV(&d, &target, &p->mvPos);
    // Flattened so that the result keeps the person's height: from (0,1,0) to (4,3,0) with t 0.5
    // gives (2,1,0).
    d.y = 0.0f;
    float t = MapArea_PositionOnSectorSide(mpVars->mnSector, &p->mvPos, &target);
    if (t > 0.0f && t <= 1.0f) V_AddVK(&mvResult, &p->mvPos, &d, t);
    return ACTION_DONE;
  }

  // The ray runs from the target back to the person, so a fraction of it is measured from the
  // target: length 10 and fraction 0.3 give a point 3 from the target. The length is taken before
  // the direction is normalised.
  Ray ray;
  ray.origin = target;
  V_SubV(&ray.direction, &p->mvPos, &target);
  ray.length = V_Length(&ray.direction);
  NormaliseIfLong(&ray.direction);
  u32 id = MAPAREA_NO_SECTOR;
  float fraction = 0.0f;
  switch (MapArea_SectorCloseBy(&ray, &id, &fraction)) {
    case 1: mvResult = target; break;
    case 2:
      V_AddVK(&mvResult, &target, &ray.direction, fraction * ray.length);
      // The destination is no longer the entry's own spot.
      if (mpEntry) mpEntry->UnLock();
      // Cleared so that the destructor does not unlock a second time and SwitchFrom hands on the
      // position alone.
      mpEntry = nullptr;
      break;
    default: return ACTION_BLOCKED;
  }
  return ACTION_DONE;
}

void MovSetPosClosest::SwitchFrom(AiPlanSharedData* shared) {
  shared->mnValid = 1;
  shared->mvPosition = mvResult;
  shared->mpEntry = mpEntry;
}

// ---- MovAround ---------------------------------------------------------------------------

MovAround::MovAround(AiNpcVariables* vars, AiWorldDbEntry* entry, int mode, float radius, float circleSpeed,
                     float approachSpeed)
    : ActionBase(vars), mpEntry(entry), mnMode(mode), mfCircleSpeed(circleSpeed), mfApproachSpeed(approachSpeed),
      mfRadius(radius) {
  ActionUtilsInitMoveToVars(&mMoveVars, approachSpeed);
  if (mpEntry) mpEntry->Lock();
  // Taken at construction, not in SwitchTo; Update's final test of whether the agent got anywhere
  // measures from here.
  if (mpVars->mpPersonSim) mvStart = mpVars->mpPersonSim->mvPos;
}

MovAround::~MovAround() {
  if (mpEntry) mpEntry->UnLock();
  mpVars->mnMoveFlags &= (u16) ~(AiNpcVariables::MOVE_HOLD | AiNpcVariables::MOVE_TURNGRADUALLY);
}

void MovAround::SwitchTo(const AiPlanSharedData*) {
  // A left or right mode doubles as the direction, which Circle masks to an index into its two
  // tangents; other modes start at 0, left.
  mnDirection = mnMode == MODE_LEFT || mnMode == MODE_RIGHT ? mnMode : 0;
  ActionUtilsInitMoveToVars(&mMoveVars, mfApproachSpeed);
  if (const V_t* at = EntryPosition(mpEntry)) mMoveVars.mvTarget = *at;
  if (PersonSim* p = mpVars->mpPersonSim) {
    const Mtx_t* m = p->GetMtx();
    mMoveVars.mvLastDir = V_t{m->m[2][0], m->m[2][1], m->m[2][2]};
  }
  mnPhase = PHASE_APPROACH;
  mbAdopted = 0;
}

void MovAround::SwitchFrom(AiPlanSharedData*) { StopPerson(mpVars); }

void MovAround::Flip() {
  mnDirection = mnDirection == 0 ? 1 : 0;
  // The toggle is kept equal to the new direction; otherwise Circle could see a difference and
  // adopt the old value, undoing the flip.
  mpVars->mnAvoidToggle = (u32)mnDirection;
}

int MovAround::Update() {
  PersonSim* p = mpVars->mpPersonSim;
  const V_t* at = EntryPosition(mpEntry);
  if (!at) return ACTION_DONE2;
  if (!p) return ACTION_RUNNING;

  V_t d;
  V_SubV(&d, at, &p->mvPos);
  const float dist = V_Length(&d);
  NormaliseIfLong(&d);

  // The one-unit band stops the phase from flickering at the edge: with radius 5 the agent
  // approaches beyond 6, circles from 5 inwards, and between the two keeps its current phase.
  if (dist > mfRadius + 1.0f) {
    mMoveVars.mfSpeed = mfApproachSpeed;
    mnPhase = PHASE_APPROACH;
  } else {
    const float max = p->mpDesc ? p->mpDesc->maxSpeed : 0.0f;
    const float walk = p->mpDesc ? p->mpDesc->walkSpeed : 0.0f;
    mMoveVars.mfSpeed = 0.05f + (max > 0.0f ? walk / max : 0.0f);
    if (dist <= mfRadius) mnPhase = PHASE_CIRCLE;
  }

  if (mnPhase == PHASE_APPROACH) {
    mpVars->mvDesiredDir = d;
    ActionUtilsMoveTo(mpVars, &mMoveVars);
  } else {
    Circle(d);
  }

  mpVars->mnMoveFlags |= AiNpcVariables::MOVE_TURNGRADUALLY;
  mpVars->mfTurnRate = kPi;
  mpVars->mfTargetAngle = ActionUtilsLookAt(&p->mvPos, at);

  // The time runs down in both phases, but not in frames without a person. At its end,
  // straight-line displacement from mvStart decides the result, not the length of the path walked.
  mfTimeLeft -= mpVars->mfFrameTime;
  if (mfTimeLeft > 0.0f) return ACTION_RUNNING;
  V_t moved;
  V_SubV(&moved, &p->mvPos, &mvStart);
  return V_Dot(&moved, &moved) > MOVED_DIST2 ? ACTION_DONE : ACTION_BLOCKED;
}

// One frame of circling: a tangent bent inwards by the turn the agent makes
// in one frame at its top speed on the circle of the radius.
void MovAround::Circle(const V_t& toEntry) {
  PersonSim* p = mpVars->mpPersonSim;
  const float dt = mpVars->mfFrameTime;
  const float max = p->mpDesc ? p->mpDesc->maxSpeed : 0.0f;
  // With top speed 6, a frame of 1/30, radius 2 and circle speed 0.5, the ratio is 0.1 and step
  // about 0.15 towards the entry. A radius of 0 or less gives no bend and avoids the division.
  const float step = mfRadius > 0.0f ? mfCircleSpeed * max * std::tan(0.5f * std::atan(dt * max / mfRadius)) : 0.0f;
  V_t moves[2];
  V_Cross(&moves[0], &toEntry, &kUp);  // left
  V_Cross(&moves[1], &kUp, &toEntry);  // right
  for (V_t& m : moves) V_AddVK(&m, &m, &toEntry, step);

  if (mnMode == MODE_ALTERNATE) {
    mfStuckTimer -= dt;
    V_t probe;
    V_AddV(&probe, &p->mvPos, &moves[mnDirection & 1]);
    u32 id = MAPAREA_NO_SECTOR;
    // A toggle that differs is adopted at most once per SwitchTo, and the map and stuck checks are
    // skipped in that frame.
    if ((s32)mpVars->mnAvoidToggle != mnDirection && !mbAdopted) {
      mnDirection = mpVars->mnAvoidToggle ? 1 : 0;
      mbAdopted = 1;
    } else {
      const int inside = MapArea_SectorCloseBy(&probe, &id, nullptr, nullptr);
      mnSector = id;
      if (!inside) {
        // The probe left the map's sectors: turn back along the circle.
        Flip();
      } else if (mfStuckTimer <= 0.0f) {
        mfStuckTimer = STUCK_PERIOD;
        if (ActionUtilsCheckStuck(mpVars, &mvStuckRef)) Flip();
      }
    }
  }

  // Read after the checks above, so a flip takes effect in the same frame.
  V_t move = moves[mnDirection & 1];
  // The inward bend changes only the direction; the length is set back to the circle speed.
  V_SetLength(&move, &move, mfCircleSpeed);
  mpVars->mvDesiredDir = move;
  if (p->mnMode != PM_STUNNED) p->SetFlag(HI_FACEAIM);
  p->SetMoveDirection(&move);
}
