// The walking steps (see aiwalk.h).

#include "ai/aiwalk.h"

#include <cmath>

#include "ai/ainpcvariables.h"
#include "ai/aiworlddb.h"
#include "ai/maparea.h"
#include "ai/mapcellmgr.h"
#include "character/personsim.h"
#include "core/brixvect.h"

namespace {

float Dist2(const V_t& a, const V_t& b) {
  V_t d;
  V_SubV(&d, &a, &b);
  return V_Dot(&d, &d);
}

// The addition wraps in 32 bits, so only id 0xFFFFFFFF matches: 0xFFFFFFFF + 0x10000 leaves
// 0xFFFF.
bool IsNoSector(u32 id) { return id + 0x10000u == 0xFFFFu; }

// The exit portal of a path record and the sector it leaves; null when the
// sector is not loaded or names no such portal.
const MapAreaPortalNew* RecordPortal(const MRAPath::AStarPath& rec, const MapAreaSectorNew** sectorOut) {
  const MapAreaData* area = nullptr;
  const MapAreaSectorNew* s = MapArea_SectorById(rec.sector, &area);
  // Written before the checks, so a caller can get a sector together with a null portal. A
  // non-null portal guarantees a non-null sector, which the callers rely on when they read it.
  if (sectorOut) *sectorOut = s;
  if (!s || !area || rec.neighbour >= s->numNeighbours) return nullptr;
  return MapArea_Portal(area, s->portals.get()[rec.neighbour]);
}

void StopPerson(AiNpcVariables* vars) {
  static const V_t zero{0, 0, 0};
  if (vars->mpPersonSim) vars->mpPersonSim->SetMoveDirection(&zero);
}

// The third row of the person's matrix, used as the facing that seeds the last move direction.
V_t Forward(const PersonSim* p) {
  const Mtx_t* m = p->GetMtx();
  return V_t{m->m[2][0], m->m[2][1], m->m[2][2]};
}

}  // namespace

// ---- MovMoveTo ------------------------------------------------------------------------

// clang-format off
const MovMoveTo::StateFn MovMoveTo::saFuncTable[4] = {
    &MovMoveTo::StatePathWait, &MovMoveTo::StateSetupNextPortal,
    &MovMoveTo::StateMoveToTarget, &MovMoveTo::StateMoveToPortal,
};
// clang-format on

MovMoveTo::MovMoveTo(AiNpcVariables* vars, float speed, float portalReach2, float arriveRadius2, int avoidanceSide)
    : ActionBase(vars), mfPortalReach2(portalReach2), mfArriveRadius2(arriveRadius2), mnAvoidSide((s8)avoidanceSide) {
  ActionUtilsInitMoveToVars(&mMoveVars, speed);
  // The flag is held for the life of the step, from here to the destructor, not just between
  // SwitchTo and SwitchFrom.
  mpVars->mnMoveFlags |= AiNpcVariables::MOVE_TURNGRADUALLY;
}

MovMoveTo::~MovMoveTo() {
  mpVars->mnMoveFlags &= (u16)~AiNpcVariables::MOVE_TURNGRADUALLY;
  MRAPath::Destroy(mpPath);
  mpPath = nullptr;
  // SwitchFrom frees the path but keeps the entry's lock, so it is given back here.
  if (mpEntry) mpEntry->UnLock();
}

void MovMoveTo::Stop() { StopPerson(mpVars); }

void MovMoveTo::SwitchTo(const AiPlanSharedData* shared) {
  mpVars->mnAvoidSide = mnAvoidSide;
  mpVars->mnMoveFlags &= (u16)~AiNpcVariables::MOVE_STUCK;

  // A step started again starts afresh.
  MRAPath::Destroy(mpPath);
  mpPath = MRAPath::Create();
  if (mpEntry) mpEntry->UnLock();
  mpEntry = shared ? shared->mpEntry : nullptr;
  if (mpEntry) {
    mpEntry->Lock();
    // Only a person has a body to widen the arrive radius by.
    if (PersonSim* target = mpEntry->GetPerson()) {
      float r = std::sqrt(mfArriveRadius2) + target->GetBallRadius();
      mfArriveRadius2 = r * r;
    }
  }
  mvDest = shared ? shared->mvPosition : V_t{0, 0, 0};
  mpVars->mvMoveTarget = mvDest;

  StartPathfinder();

  PersonSim* p = mpVars->mpPersonSim;
  // Must follow StartPathfinder, which sets both mvDest and mnStatus. A walk that starts within
  // 0.1 of the arrive radius is refused: with a squared radius of 4, a distance of 2.05 leaves
  // 0.05 and blocks.
  if (p && std::sqrt(Dist2(p->mvPos, mvDest)) - std::sqrt(mfArriveRadius2) <= 0.1f) mnStatus = ACTION_BLOCKED;
}

// Searches from mpVars->mnSector, which StateSetupNextPortal moves along the path, so the same
// call serves the first search and a continued one. The records go into maPortals and may be read
// only once StatePathWait sees the path done.
bool MovMoveTo::QueuePath() {
  PersonSim* p = mpVars->mpPersonSim;
  if (!mpPath || !p) return false;
  mpPath->Setup(maPortals, MAX_PORTALS, mpVars->mnSector, mnDestSector, &p->mvPos, &mvDest);
  if (!MapCellMgr::AddMapRequest(mpPath)) return false;
  mnState = STATE_PATHWAIT;
  return true;
}

// Plans from the agent's present sector, at the start and again whenever the entry has moved too
// far. A valid entry's current position replaces the shared one. It overwrites mnStatus, so a
// blocked walk can run again after its target moves.
void MovMoveTo::StartPathfinder() {
  mnPortals = 0;
  if (mpEntry && mpEntry->IsValid()) {
    const V_t* at = mpEntry->GetPosition();
    if (at) mvDest = *at;
  }
  u32 id = MAPAREA_NO_SECTOR;
  mbDestInSector = (s8)MapArea_SectorCloseBy(&mvDest, &id, nullptr, nullptr);
  mnDestSector = id;
  PersonSim* p = mpVars->mpPersonSim;
  if (!p || IsNoSector(mpVars->mnSector) || IsNoSector(mnDestSector)) {
    mnStatus = ACTION_BLOCKED;
    return;
  }
  // The person keeps moving during the search only if the destination is in the agent's own
  // sector; otherwise the old direction could lead the wrong way.
  if (!(mbDestInSector && mnDestSector == mpVars->mnSector)) Stop();

  mMoveVars.mvTarget = V_t{0, 0, 0};
  // The target has just been zeroed; with the flag left on, Update would turn the person towards
  // the origin until a path arrives.
  mnFlags &= (u8)~FLAG_TURN;
  mMoveVars.mvLastDir = Forward(p);
  mnStatus = QueuePath() ? ACTION_RUNNING : ACTION_BLOCKED;
}

int MovMoveTo::Update() {
  if (mpEntry) {
    // The thing walked to is gone (or a pooled person went back to its
    // pool): there is nothing left to reach.
    if (!mpEntry->IsValid()) return mnStatus = ACTION_FAILED;
    const V_t* at = mpEntry->GetPosition();
    // Comes before the status test, so the replan happens even when the walk is not running.
    // Smaller moves of the entry leave mvDest as it was.
    if (at && Dist2(*at, mvDest) > REPLAN_DIST2) StartPathfinder();
  }
  if (mnStatus == ACTION_RUNNING) {
    (this->*saFuncTable[mnState & 3])();
    PersonSim* p = mpVars->mpPersonSim;
    // Runs after the state function, so a target chosen in this update is already the one turned
    // to.
    if ((mnFlags & FLAG_TURN) && p) {
      mpVars->mfTurnRate = 3.14159265f;
      mpVars->mfTargetAngle = ActionUtilsLookAt(&p->mvPos, &mMoveVars.mvTarget);
    }
  }
  return mnStatus;
}

void MovMoveTo::SwitchFrom(AiPlanSharedData*) {
  Stop();
  mpVars->mvMoveTarget = V_t{0, 0, 0};
  MRAPath::Destroy(mpPath);
  mpPath = nullptr;
}

void MovMoveTo::StuckTest() {
  PersonSim* p = mpVars->mpPersonSim;
  mfStuckTimer -= mpVars->mfFrameTime;
  // A jump does not reset the timer, so one that ran out in the air makes the test happen on the
  // first update after landing.
  if (mfStuckTimer > 0.0f || !p || p->mnMode == PM_JUMP) return;
  mfStuckTimer = STUCK_PERIOD;
  if (ActionUtilsCheckStuck(mpVars, &mvStuckRef)) mnStatus = ACTION_FAILED;
}

void MovMoveTo::StatePathWait() {
  if (!mpPath || !mpPath->IsDone()) return;
  char last = -1;
  int ok = mpPath->GetResult(&last);
  mvStuckRef = V_t{0, 0, 0};
  // The records are walked from the highest index down to 0: maPortals[last] holds the first exit,
  // and record 0 the sector where the path ends. An index of 0 means no portal to cross.
  if (ok && last > 0) {
    mnPortals = (s8)last;
    mnState = STATE_SETUPNEXTPORTAL;
  } else if (ok && mbDestInSector) {
    mMoveVars.mvTarget = mvDest;
    mnFlags |= FLAG_TURN;
    // Straight to the destination: the stuck test starts a full period on.
    mfStuckTimer = STUCK_PERIOD;
    mnState = STATE_MOVETOTARGET;
  } else {
    mnStatus = ACTION_BLOCKED;
  }
}

// Makes the sector of record n the agent's own, then picks the next target: a point for that
// sector's exit while n > 0, else the destination, the end of the walk or a further search.
void MovMoveTo::StateSetupNextPortal() {
  PersonSim* p = mpVars->mpPersonSim;
  int n = mnPortals;
  mfStuckTimer = STUCK_PERIOD;
  mvStuckRef = V_t{0, 0, 0};
  if (n >= 0 && n < MAX_PORTALS) {
    mpVars->mnSector = maPortals[n].sector;
    MapArea_GetGndPlane(&mpVars->mGroundPlane, mpVars->mnSector);
  }
  if (!p || !MapCellMgr::GetCellArea(mpVars->mnSector)) {
    mnStatus = ACTION_BLOCKED;
    return;
  }

  if (n > 0) {
    // The point beyond the exit that shapes the aim: with n = 3 it is the middle of the portal of
    // record 2, with n = 1 the destination itself.
    V_t ahead = mvDest;
    if (n > 1) {
      const MapAreaPortalNew* next = RecordPortal(maPortals[n - 1], nullptr);
      if (!next) {
        mnStatus = ACTION_BLOCKED;
        return;
      }
      V_AddV(&ahead, &next->end[0], &next->end[1]);
      V_Scale(&ahead, 0.5f);
    }
    const MapAreaSectorNew* s = nullptr;
    const MapAreaPortalNew* exit = RecordPortal(maPortals[n], &s);
    if (!exit || s->kind != 0) {
      // No portal to aim at, or a sector of a kind the walk cannot follow:
      // stand still and let the goal cool down.
      Stop();
      mnStatus = ACTION_BLOCKED;
      return;
    }
    MapArea_SmoothPath(&mMoveVars.mvTarget, exit, &p->mvPos, &ahead);
    mnFlags |= FLAG_TURN;
    mnState = STATE_MOVETOPORTAL;
  } else if (mpPath && mpPath->IsReached()) {
    if (mbDestInSector) {
      mMoveVars.mvTarget = mvDest;
      mnFlags |= FLAG_TURN;
      mnState = STATE_MOVETOTARGET;
    } else {
      mnStatus = ACTION_DONE;  // the map ends short of the destination
    }
  } else if (!QueuePath()) {
    mnStatus = ACTION_BLOCKED;  // cut at the record capacity: search on from here
  }
}

void MovMoveTo::StateMoveToTarget() {
  ActionUtilsMoveTo(mpVars, &mMoveVars);
  if (mMoveVars.mfDist2 < mfArriveRadius2)
    mnStatus = ACTION_DONE;
  else
    StuckTest();
}

void MovMoveTo::StateMoveToPortal() {
  ActionUtilsMoveTo(mpVars, &mMoveVars);
  PersonSim* p = mpVars->mpPersonSim;
  if (!p) return;
  // Measured to the destination, as mfDist2 concerns the portal target. A destination close behind
  // a portal thus ends the walk without a crossing.
  if (Dist2(p->mvPos, mvDest) < mfArriveRadius2) {
    mnStatus = ACTION_DONE;
    return;
  }
  int n = mnPortals;
  // Being near is not enough: the record is dropped only once the agent is about level with the
  // portal or past it. Until then it keeps walking and the stuck test keeps running.
  if (mMoveVars.mfDist2 < mfPortalReach2 && n > 0 && n < MAX_PORTALS) {
    const MapAreaSectorNew* s = nullptr;
    const MapAreaPortalNew* portal = RecordPortal(maPortals[n], &s);
    if (portal) {
      V_t across, from;
      MapArea_GetPortalVector(&across, portal, &s->centre);
      V_SubV(&from, &p->mvPos, &portal->end[0]);
      from.y = 0.0f;
      float len2 = V_Dot(&from, &from);
      // An agent exactly on the portal's first end leaves a zero vector, which must not be divided
      // by its length; its dot product of 0 then counts as crossed.
      if (len2 > 0.0f) V_Scale(&from, 1.0f / std::sqrt(len2));
      // Standing on the portal's line gives 0, and the -0.1 also accepts an agent slightly short
      // of it.
      if (V_Dot(&across, &from) > -0.1f) {
        mnPortals--;
        mnState = STATE_SETUPNEXTPORTAL;
        return;
      }
    }
  }
  StuckTest();
}

// ---- MovMoveToFlexible ------------------------------------------------------------------

void MovMoveToFlexible::SwitchTo(const AiPlanSharedData* shared) {
  // The base must run first, since it sets up the walk. Then a start nearer than about 5.5
  // (squared 30) halves the speed, but not below 0.25: 1.0 becomes 0.5, and 0.4 becomes 0.25.
  MovMoveTo::SwitchTo(shared);
  PersonSim* p = mpVars->mpPersonSim;
  if (p && shared && Dist2(p->mvPos, shared->mvPosition) < 30.0f)
    mMoveVars.mfSpeed = std::fmax(0.25f, 0.5f * mMoveVars.mfSpeed);
}

// ---- ActionDirectMoveTo -----------------------------------------------------------------

ActionDirectMoveTo::ActionDirectMoveTo(AiNpcVariables* vars, float speed, float arriveRadius2)
    : ActionBase(vars), mfSpeed(speed), mfArriveRadius2(arriveRadius2) {
  ActionUtilsInitMoveToVars(&mMoveVars, speed);
}

void ActionDirectMoveTo::SwitchTo(const AiPlanSharedData* shared) {
  mMoveVars.mvTarget = shared ? shared->mvPosition : V_t{0, 0, 0};
  if (mpVars->mpPersonSim) mMoveVars.mvLastDir = Forward(mpVars->mpPersonSim);
}

// Heads straight for the position copied at SwitchTo, with no path, replanning or stuck test, so
// it runs until the agent is within the radius.
int ActionDirectMoveTo::Update() {
  ActionUtilsMoveTo(mpVars, &mMoveVars);
  return mMoveVars.mfDist2 < mfArriveRadius2 ? ACTION_DONE : ACTION_RUNNING;
}

void ActionDirectMoveTo::SwitchFrom(AiPlanSharedData*) { StopPerson(mpVars); }

// ---- MacroMoveToFace --------------------------------------------------------------------

MacroMoveToFace::~MacroMoveToFace() {
  // The macro owns both steps and returns them to the action pool.
  ActionMemPool::DeleteAction(mpWalk);
  ActionMemPool::DeleteAction(mpFace);
}

void MacroMoveToFace::SwitchTo(const AiPlanSharedData* shared) {
  mbWalkRunning = mbFaceRunning = true;
  mpWalk->SwitchTo(shared);
  mpFace->SwitchTo(shared);
}

// The walk's result alone decides the macro's. A face step that ends first is merely no longer
// updated, and it still gets its update in the call where the walk ends.
int MacroMoveToFace::Update() {
  int result = ACTION_RUNNING;
  if (mbWalkRunning) {
    result = mpWalk->Update();
    if (result != ACTION_RUNNING) mbWalkRunning = false;
  }
  if (mbFaceRunning && mpFace->Update() != ACTION_RUNNING) mbFaceRunning = false;
  return result;
}

// Both steps are switched off, even one that has already ended, and the face step writes to the
// shared data last.
void MacroMoveToFace::SwitchFrom(AiPlanSharedData* shared) {
  mpWalk->SwitchFrom(shared);
  mpFace->SwitchFrom(shared);
}

void MacroMoveToFace::Undo() {
  mpWalk->Undo();
  mpFace->Undo();
}

void MacroMoveToFace::Render() {
  mpWalk->Render();
  mpFace->Render();
}
