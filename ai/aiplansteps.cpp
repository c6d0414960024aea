// The small plan steps: see aiplansteps.h.

#include "ai/aiplansteps.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ai/ainpc.h"
#include "ai/aivomanager.h"
#include "ai/aiworlddb.h"
#include "character/personsim.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "core/hostnames.h"
#include "core/citymgr.h"
#include "gameplay/interactcomponent.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptcall.h"

namespace {

constexpr float kPi = 3.14159265f;

// A null person is accepted, so callers such as ActionPlayAnimation::SwitchTo can stop movement
// before making their own null check.
void StopMoving(PersonSim* p) {
  V_t zero{0, 0, 0};
  if (p) p->SetMoveDirection(&zero);
}

}  // namespace

int ActionWait::Update() {
  // The time is tested before it is reduced, so the frame that uses up the wait still reports
  // running. With 0.05 left and frames of 0.03, the first two updates leave 0.02 and -0.01 and the
  // third returns ACTION_DONE.
  if (mfRemaining > 0.0f) {
    mfRemaining -= mpVars->mfFrameTime;
    return ACTION_RUNNING;
  }
  return ACTION_DONE;
}

void ActionSetPosHome::SwitchFrom(AiPlanSharedData* shared) {
  shared->mnValid = 1;
  shared->mvPosition = mpVars->mvHomePos;
  // Clearing the entry matters: one left by an earlier MovSetPos would otherwise sit beside the
  // home position and name a different destination.
  shared->mpEntry = nullptr;
}

// ---- Positions ------------------------------------------------------------------------

MovSetPos::MovSetPos(AiNpcVariables* vars, AiWorldDbEntry* entry, const V_t* position)
    : ActionBase(vars), mpEntry(entry), mvPosition(position ? *position : V_t{0, 0, 0}),
      mbNoTarget(!entry && !position) {
  // The lock is held from construction to destruction, not just while the step is current. The
  // shared data carries the bare pointer without a lock, so this one covers later steps of the
  // same plan, which are deleted together with this step.
  if (mpEntry) mpEntry->Lock();
}

MovSetPos::~MovSetPos() {
  if (mpEntry) mpEntry->UnLock();
}

// Takes a single frame: the destination itself is handed over in SwitchFrom, which AiPlan::Update
// calls after ACTION_DONE but not after ACTION_FAILED.
int MovSetPos::Update() { return mbNoTarget || (mpEntry && !mpEntry->IsValid()) ? ACTION_FAILED : ACTION_DONE; }

void MovSetPos::SwitchFrom(AiPlanSharedData* shared) {
  if (mbNoTarget) return;
  shared->mnValid = 1;
  shared->mpEntry = mpEntry;
  if (!mpEntry) {
    shared->mvPosition = mvPosition;
  } else if (mpEntry->IsValid()) {
    // The entry's position is read when the step is left, not when it was built, so a thing that
    // moved meanwhile gives its current place.
    if (const V_t* at = mpEntry->GetPosition()) shared->mvPosition = *at;
  }
}

// Null covers three cases alike: no city manager, no such container, or a container without an
// interact component. The cast relies on the lookup by InteractComponent::TYPE.
InteractComponent* ActionFindInteract(int containerId) {
  if (!CityMgrPub_GetCityMgr()) return nullptr;
  ComponentContainer* c = ComponentContainerMgr::FindContainer(containerId);
  return c ? static_cast<InteractComponent*>(c->GetComponentByType(InteractComponent::TYPE)) : nullptr;
}

u32 ActionPlaceOfCallAt(u32 name) {
  // Stays 0 when no place is filled in, and FindStepInteract takes 0 as nothing to keep.
  u32 place = 0;
  HostNames_PlacesOfCall(name, &place, 1);
  return place;
}

namespace {

// The interaction a step names, its container's name handed again from
// where the filing call had it.
InteractComponent* FindStepInteract(int containerId, u32 place) {
  HostNamesKept kept;
  if (place) kept.Keep((u32)containerId, place, "placed object");
  // Both locals must outlive the lookup below, so they stay in this scope until the return value
  // has been computed.
  HostNamesHandAgain again(kept);
  return ActionFindInteract(containerId);
}

}  // namespace

int MovSetPosInteract::Update() {
  InteractComponent* ic = FindStepInteract(mnContainer, mnHostPlace);
  if (!ic) return ACTION_BLOCKED;
  V_t facing;
  // Fills mvPosition for SwitchFrom to pass on; the facing is required by the call but dropped.
  ic->GetAnimPos(&mvPosition, &facing);
  return ACTION_DONE;
}

void MovSetPosInteract::SwitchFrom(AiPlanSharedData* shared) {
  shared->mnValid = 1;
  shared->mvPosition = mvPosition;
  shared->mpEntry = nullptr;
}

// SwitchTo cannot return a status, so the outcome is stored in mnStatus and Update reports it. A
// component that cannot be found blocks the goal, while one that is switched off fails the plan.
void MovInteract::SwitchTo(const AiPlanSharedData*) {
  InteractComponent* ic = FindStepInteract(mnContainer, mnHostPlace);
  if (!ic) {
    mnStatus = ACTION_BLOCKED;
  } else if (!ic->IsOn()) {
    mnStatus = ACTION_FAILED;
  } else {
    mnStatus = ACTION_RUNNING;
    if (PersonSim* p = mpVars->mpPersonSim) p->UseInteractComponent(ic, ic->GetInteractMode());
  }
}

int MovInteract::Update() {
  if (mnStatus == ACTION_BLOCKED || mnStatus == ACTION_FAILED) return mnStatus;
  PersonSim* p = mpVars->mpPersonSim;
  // Completion is read from the person's mode: once it is no longer PM_INTERACT, for whatever
  // reason, the step is done. A missing person also counts as done.
  return p && p->mnMode == PM_INTERACT ? ACTION_RUNNING : ACTION_DONE;
}

// ---- General ------------------------------------------------------------------------

void GenIgnoreAvoidance::SwitchTo(const AiPlanSharedData*) {
  // The old state must be saved before the flag changes, since Undo restores it. AiPlan::Init
  // undoes latest first, so stacked steps unwind properly: from clear, an on step then an off step
  // are undone to set, then to clear.
  mbWasSet = (mpVars->mnMoveFlags & AiNpcVariables::MOVE_IGNOREAVOID) != 0;
  if (mbOn)
    mpVars->mnMoveFlags |= AiNpcVariables::MOVE_IGNOREAVOID;
  else
    mpVars->mnMoveFlags &= (u16)~AiNpcVariables::MOVE_IGNOREAVOID;
}

void GenIgnoreAvoidance::Undo() {
  if (mbWasSet)
    mpVars->mnMoveFlags |= AiNpcVariables::MOVE_IGNOREAVOID;
  else
    mpVars->mnMoveFlags &= (u16)~AiNpcVariables::MOVE_IGNOREAVOID;
}

void GenReevaluateGoals::SwitchTo(const AiPlanSharedData*) {
  // Only raises a flag; no goal is re-evaluated here, inside AiPlan::Update.
  if (mpNpc) mpNpc->mnFlags |= AiNpc::FLAG_REEVALUATE;
}

GenScriptCall::GenScriptCall(AiNpcVariables* vars, VM::VMObject* fn) : ActionBase(vars), mpFunction(fn) {}

GenScriptCall::~GenScriptCall() = default;

void GenScriptCall::SwitchTo(const AiPlanSharedData*) {
  if (mpFunction) HostScriptCall().Delayed(mpFunction.Get());
}

// Host: "gen_playvo of the script function 'NAME' (FILE)", the step's giver.
static void DescribePlayVO(char* out, u32 size, const void* user) {
  const GenPlayVO* step = static_cast<const GenPlayVO*>(user);
  // Two buffers are needed because both written names are used in the same snprintf call.
  char a[16], b[16];
  if (step->mnCaller)
    snprintf(out, size, "gen_playvo of the script function '%s' (%s)", HostNames_Written(step->mnCaller, a, sizeof a),
             HostNames_Written(step->mnCallerFile, b, sizeof b));
}

void GenPlayVO::SwitchTo(const AiPlanSharedData*) {
  PersonSim* p = mpVars->mpPersonSim;
  if (!p) return;
  HostNamesGiver given(DescribePlayVO, this);
  AiVoManager::Play(&p->mvPos, p, mpVars->mpVoiceLookup.Get(), Keystone::Crc32((int)mnLine), nullptr, 0);
}

int GenPlayVO::Update() {
  // With mnWait 0 the step ends at once and does not follow the voice line. Otherwise it polls
  // with the same position address that SwitchTo gave to Play.
  if (mnWait == 0) return ACTION_DONE;
  PersonSim* p = mpVars->mpPersonSim;
  return p && AiVoManager::IsVoPlaying(&p->mvPos) ? ACTION_RUNNING : ACTION_DONE;
}

int ActionFaceFront::Update() {
  PersonSim* p = mpVars->mpPersonSim;
  if (!p) return ACTION_RUNNING;
  V_t v = p->mvVel;
  v.y = 0.0f;
  bool inAir = p->mnMode == PM_AIR || p->mnMode == PM_JUMP || p->mnMode == PM_GLIDE;
  // The limit is on squared speed, so horizontal speed must exceed 0.1; below that, or in the air,
  // the previous target angle stays. A velocity of x 0, z 2 gives a target of pi/2.
  if (v.x * v.x + v.z * v.z > 0.01f && !inAir) {
    mpVars->mfTurnRate = kPi;
    mpVars->mfTargetAngle = atan2f(v.z, v.x);
  }
  // Never reports done, so the plan stays on this step until it is cleared.
  return ACTION_RUNNING;
}

// ---- Animations -----------------------------------------------------------------------

ActionPlayAnimation::ActionPlayAnimation(AiNpcVariables* vars, u32 anim, u32 in, u32 out, int loops, bool force)
    : ActionBase(vars), mnCount(1), mnRepetitions(1), mbForce(force) {
  maRecords[0] = Record{anim, in, out, loops};
}

ActionPlayAnimation::ActionPlayAnimation(AiNpcVariables* vars, VM::VMObject* table, int order, int repetitions,
                                         bool force)
    : ActionBase(vars), mnRepetitions(repetitions == 0 ? -1 : repetitions), mbForce(force), mnOrder((u8)order) {
  if (table) VM::TableCall(table, ParseTableEntriesCB, this);
  if (mbDropped)
    OSReport("ActionPlayAnimation -> ERROR: more than %d animation records, the first %d are kept\n", MAX_RECORDS,
             MAX_RECORDS);
  // No record: a step without animation.
  if (mnCount == 0) {
    // This placeholder keeps mnCount at 1 or more, which Choose needs for its modulo and SwitchTo
    // for its record lookup.
    maRecords[0] = Record{0, 0, 0, 1};
    mnCount = 1;
  }
}

ActionPlayAnimation::~ActionPlayAnimation() {
  // Runs when the plan deletes its steps, so clearing the plan also cancels the user animation.
  if (PersonSim* p = mpVars->mpPersonSim) p->CancelUserAnim();
}

namespace {

u32 NameField(VM::VMObject* t, u32 key) {
  VM::VarType* v = VM::GetTableVar(t, key);
  // A missing field or one of another type gives 0; for the animation field, that means nothing to
  // play.
  return v && VM::IsUserdata(v) ? v->value : 0;
}

}  // namespace

void ActionPlayAnimation::ParseTableEntriesCB(int key, VM::VarType* value, void* user) {
  auto* self = static_cast<ActionPlayAnimation*>(user);
  VM::VMObject* t = VM::GetTable(value);
  if (!t) return;
  VM::VarType* loops = VM::GetTableVar(t, KEY_LOOPS);
  Record r{NameField(t, KEY_ANIMATION), NameField(t, KEY_IN), NameField(t, KEY_OUT),
           loops && VM::IsNumber(loops) ? (s32)ScriptArgs_Trunc(VM::GetNumber(loops)) : 1};
  // Keys in ascending order: the list positions 1, 2, 3 ... keep their order
  // (positive numbers order as their bit patterns).
  u32 k = (u32)key;
  // Insertion sort, so the order in which the table is walked does not matter. With keys 1 and 3
  // stored, key 2 gets position 1 and key 3 moves to position 2.
  int at = self->mnCount;
  while (at > 0 && self->maKeys[at - 1] > k) at--;
  if (self->mnCount == MAX_RECORDS) {
    self->mbDropped = true;
    // When full, a key above all stored ones is dropped; otherwise the largest stored key gives
    // way. The records kept are thus those with the lowest keys.
    if (at == MAX_RECORDS) return;
    self->mnCount--;  // the last one makes room
  }
  for (int i = self->mnCount; i > at; i--) {
    self->maRecords[i] = self->maRecords[i - 1];
    self->maKeys[i] = self->maKeys[i - 1];
  }
  self->maRecords[at] = r;
  self->maKeys[at] = k;
  self->mnCount++;
}

void ActionPlayAnimation::HostKeepPlaces(u32 animPlace, u32 inPlace, u32 outPlace) {
  maHostPlaces[0] = animPlace;
  maHostPlaces[1] = inPlace;
  maHostPlaces[2] = outPlace;
  // The mask is rebuilt from the records present now, so this must run after they are filled.
  mnHostKept = 0;
  for (int r = 0; r < mnCount; r++) {
    const u32 names[3] = {maRecords[r].anim, maRecords[r].in, maRecords[r].out};
    for (int k = 0; k < 3; k++) {
      u32 places[HostNamesKept::kMax];
      const u32 n = maHostPlaces[k] ? HostNames_PlacesOfCall(names[k], places, HostNamesKept::kMax) : 0;
      // Three bits per record: the in animation of record 2 is bit 3 * 2 + 1 = 7. Play tests the
      // same layout with mnIndex.
      for (u32 i = 0; i < n; i++)
        if (places[i] == maHostPlaces[k]) mnHostKept |= 1u << (3 * r + k);
    }
  }
}

void ActionPlayAnimation::Choose() { mnIndex = mnOrder == ORDER_RANDOM ? rand() % mnCount : 0; }

void ActionPlayAnimation::SwitchTo(const AiPlanSharedData*) {
  PersonSim* p = mpVars->mpPersonSim;
  StopMoving(p);
  // Only a negative index triggers a choice, so a step entered again keeps the record it had
  // reached.
  if (mnIndex < 0) Choose();
  const Record& r = maRecords[mnIndex];
  if (!r.anim || !p) return;
  bool playingThis = p->mnMode == PM_USERANIM && (u32)p->mnUserAnim == r.anim && (u32)p->mnUserInAnim == r.in &&
                     (u32)p->mnUserOutAnim == r.out;
  if (playingThis) return;  // watched until it ends
  if (p->mnMode == PM_USERANIM) {
    p->CancelUserAnim();
    // The cancelled animation may still hold the mode, so Update waits for it to leave PM_USERANIM
    // before calling Play.
    mnSubState = SUB_WAITPLAY;
  } else {
    mnSubState = p->mnMode == PM_KNOCKBACK ? SUB_WAIT : SUB_PLAY;
  }
}

void ActionPlayAnimation::Play(int refusal) {
  PersonSim* p = mpVars->mpPersonSim;
  const Record& r = maRecords[mnIndex];
  // Host: the person keeps them with the places its filer had them from.
  HostNamesKept kept;
  if (mnHostKept) {
    const u32 names[3] = {r.anim, r.in, r.out};
    for (int k = 0; k < 3; k++)
      if ((mnHostKept >> (3 * mnIndex + k)) & 1) kept.Keep(names[k], maHostPlaces[k], "animation");
  }
  HostNamesHandAgain again(kept);
  // The caller picks the refusal status: ACTION_BLOCKED for a plain start, ACTION_FAILED after
  // another animation was cancelled.
  if (!p || !p->PlayUserAnim((int)r.anim, (int)r.in, (int)r.out, r.loops, mbForce ? 1 : 0, BLEND)) mnStatus = refusal;
  mnSubState = SUB_WATCH;
}

void ActionPlayAnimation::Watch() {
  PersonSim* p = mpVars->mpPersonSim;
  if (p && p->mnMode == PM_USERANIM) return;
  if (mnCount == 1) {
    if (mnRepetitions > 0 && --mnRepetitions == 0) mnStatus = ACTION_DONE;
  } else if (mnOrder == ORDER_SEQUENTIAL) {
    // A repetition is one pass through the whole list, counted after its last record: 3 records
    // with 2 repetitions play 6 animations. In random order each single animation counts as one.
    if (mnIndex == mnCount - 1 && mnRepetitions > 0 && --mnRepetitions == 0) mnStatus = ACTION_DONE;
    mnIndex = (mnIndex + 1) % mnCount;
  } else {
    Choose();
    if (mnRepetitions > 0 && --mnRepetitions == 0) mnStatus = ACTION_DONE;
  }
  // A step without animation has nothing to play: it stays watching.
  if (maRecords[0].anim) mnSubState = SUB_PLAY;
}

int ActionPlayAnimation::Update() {
  PersonSim* p = mpVars->mpPersonSim;
  switch (mnSubState) {
    case SUB_PLAY: Play(ACTION_BLOCKED); break;
    case SUB_WAITPLAY:
      if (!p || p->mnMode != PM_USERANIM) Play(ACTION_FAILED);
      break;
    case SUB_WAIT:
      if (!p || p->mnMode != PM_KNOCKBACK) mnSubState = SUB_PLAY;
      break;
    case SUB_WATCH: Watch(); break;
    default: break;
  }
  // Read after the switch, so a refusal in Play or the last repetition in Watch reaches the plan
  // in the same frame.
  return mnStatus;
}
