// AiNpc (see ainpc.h).

#include "ai/ainpc.h"

#include <cmath>
#include <initializer_list>

#include "ai/actionutils.h"
#include "ai/aiclassdesc.h"
#include "ai/aicreatecomponent.h"
#include "ai/aivomanager.h"
#include "ai/maparea.h"
#include "character/personsim.h"
#include "character/personsimmgr.h"
#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "components/descmgr.h"
#include "components/triggermgr.h"
#include "core/inplay.h"
#include "core/reversecrc32mgr.h"
#include "game/mission.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"

namespace {

// Drives one AI character through its life on a borrowed person. The creation steps bind the
// person, the class and the script table; from then on Update refreshes sector and ground, fades,
// handles death, updates perception, lets the goal manager act and last turns the person. mVars is
// the state shared with the perception database, which is given a pointer to it. Remove undoes the
// creation and leaves the agent ready for another person.
constexpr float kPi = 3.14159265f;
constexpr float kGroundRaise = 0.03f;
// A ground plane this close to vertical gives no height.
constexpr float kMinGroundNormalY = 1e-5f;
constexpr u32 kMissionAiTable = AiNpc::ZEPHYR_TYPE;  // the "ai" sub-table of a mission's script table

// While one of these modes holds, Update skips the sector test and the ray cast and goes on with
// the sector and plane it already has.
bool InAir(const PersonSim* p) { return p->mnMode == PM_AIR || p->mnMode == PM_JUMP || p->mnMode == PM_GLIDE; }

// The unsigned subtraction stays right when the clock wraps: a stamp of 0xFFFFFFF0 and a clock of
// 0x10 are 32 ms apart.
bool Elapsed(u32 clock, u32 stamp, u32 period) { return clock - stamp >= period; }

// The log line of a death, naming the person's container as the hash
// registry knows it, else by its hash; a container with no name (one a
// spawner made) goes by its archetype.
void ReportDeath(const PersonSim* p) {
  const ComponentContainer* c = p->mpContainer;
  const Archetype* arch = c ? c->GetArchetype() : nullptr;
  const bool spawned = c && c->GetName() == 0 && arch;
  const u32 id = spawned ? arch->name : c ? (u32)c->GetName() : 0;
  char hex[16];
  OSReport(spawned ? "Enemy: a spawned %s dies\n" : "Enemy: %s dies\n", Keystone::NameOrHex(id, hex));
}

}  // namespace

AiNpc* AiNpc::spAiNpc = nullptr;

void AiNpcVariables::Init() {
  mpPersonSim = nullptr;
  mnSector = MAPAREA_NO_SECTOR;
  for (u32& id : maMapIds) id = MAPAREA_NO_SECTOR;
  mfMoveParam = 0.5f;
  for (u8& b : maStepState) b = 0;
  mnMoveFlags = 0;
  mnAvoidSide = 0;
  mnNameId = 0;
  mfTurnRate = 2.0f * kPi;
  mfTargetAngle = 0.0f;
  mfHomeAngle = 0.0f;
  mvHomePos = V_t{0, 0, 0};
  mvMoveTarget = V_t{0, 0, 0};
  mfFrameTime = 0.0f;
  mnUpdateMode = 0;
  mpClass = nullptr;
  mnSpare = 0;
  mpDeathCB.Reset();
  mpDeleteCB.Reset();
  mpVoiceLookup.Reset();
  mGroundPlane = Plane{V_t{0, 1, 0}, 0.0f};
  mnAvoidToggle = 0;
}

AiNpc::AiNpc(char slot) : AiSpatialReader(SPATIALREADER_AI) {
  // The slot is stored first because ResetFields derives the starting clock from it; Init leaves
  // it alone.
  mVars.mnSlot = (u8)slot;
  mVars.Init();
  mWorldDb.Init(&mVars);
  ResetFields();
}

AiNpc::~AiNpc() {}

void AiNpc::ResetFields() {
  mpMission = nullptr;
  mpSpawner = nullptr;
  mnFlags = 0;
  mnPriority = 0;
  mnDistanceClass = 0;
  mVars.mpClass = nullptr;
  mnGoalPeriod = RESET_GOAL_PERIOD;
  mbEnabled = 1;
  mfTargetAlpha = 1.0f;
  mfUnseenTime = 0.0f;
  mnClock = mVars.mnSlot * CLOCK_STAGGER;
  // The stamps start at 0 while the clock starts at the stagger, so agents come due on different
  // frames: slot 2 starts at 66 and waits 101 ms for its first sector test, slot 6 starts at 198
  // and is due at once.
  mnLastRayCast = mnLastGoalEval = mnLastSectorTest = mnLastPhysicalCheck = 0;
}

// ---- Creation ------------------------------------------------------------------

void AiNpc::PersonUse(PersonSim* person, int fadeIn) {
  person->Lock();
  person->SetMaxHealth(1.0f);
  mVars.mpPersonSim = person;
  person->SetShadowType(1);
  person->SetShadowOn(1);
  // The name id must be in mVars before this step, as the person takes it here.
  person->SetName((int)mVars.mnNameId);
  person->SetMoveConstraintCB(PersonSimConstraintCB);
  person->SetOwner(this);
  person->ClrFlag(LO_RAYCAST);
  person->SetFlag(LO_NORAY);
  mWorldDb.InitVisionMtx();
  mVars.mfTurnRate = kPi;
  // Aims at the present facing, so the first Update does not turn the person away from it.
  mVars.mfTargetAngle = person->mfAngle;
  person->SetAlpha(fadeIn ? 0.0f : 1.0f);
  mnFlags |= FLAG_REEVALUATE;
}

void AiNpc::CreateClass(const AiClassDesc* desc) {
  mVars.mpClass = desc;
  if (!desc) return;
  // Turn animations are a flag on the person, so PersonUse has to come first or the class's
  // setting is not applied.
  if (PersonSim* p = mVars.mpPersonSim) p->SetFlag(LO_TURNANIMS, desc->useTurnAnimations);
  if (u32 name = DescMgr::HostNameOf(desc)) InPlay_Count(INPLAY_AICLASS, name);
  mGoalMgr.Init(this, desc->goalFunction, desc->goalInit);
  // The listener is handed the address of the home position, so that field must stay in place
  // while the listener exists. Factions and objects are joined into one mask per set.
  mWorldDb.CreateListener(&mVars.mvHomePos, desc->range, desc->friendFactions | desc->friendObjects,
                          desc->enemyFactions | desc->enemyObjects, desc->neutralFactions | desc->neutralObjects);
}

void AiNpc::CreateZephyr(VM::VMObject* create, VM::VMObject* death, VM::VMObject* deleteCb) {
  // Activation comes first because the create callback is queued with the script table as its
  // argument.
  ZephyrActivate();
  if (deleteCb) mVars.mpDeleteCB.Set(deleteCb);
  if (death) mVars.mpDeathCB.Set(death);
  if (create) QueueCallback(create);
}

void AiNpc::ConnectToAreaMap(const V_t* pos) {
  mVars.mnSector = MapArea_SectorFind(pos, nullptr, nullptr, 1);
  // Without a sector the plane lookup is not tried. The fallback is level ground at the home
  // height, so the home position must be set before this step: a home y of 2 gives a plane with d
  // 2.
  if (mVars.mnSector == MAPAREA_NO_SECTOR || !MapArea_GetGndPlane(&mVars.mGroundPlane, mVars.mnSector))
    mVars.mGroundPlane = Plane{V_t{0, 1, 0}, mVars.mvHomePos.y};
}

void AiNpc::ConnectToPosition(const V_t*) {
  mVars.mnSector = MAPAREA_NO_SECTOR;
  mVars.mGroundPlane = Plane{V_t{0, 1, 0}, mVars.mvHomePos.y};
}

// ---- Update --------------------------------------------------------------------

void AiNpc::RefreshSector() {
  PersonSim* p = mVars.mpPersonSim;
  // A failed test moved the sector: the plane follows when the new one has one.
  if (!MapArea_SectorTest(&p->mvPos, &mVars.mnSector)) MapArea_GetGndPlane(&mVars.mGroundPlane, mVars.mnSector);
  // The edges are brought up to date on both outcomes, also when the person stayed in its sector.
  UpdateMapAreaEdges((int)mVars.mnSector);
}

void AiNpc::SetPersonGround() {
  PersonSim* p = mVars.mpPersonSim;
  const Plane& g = mVars.mGroundPlane;
  // A vertical plane has no height under the person; the last one stays.
  if (fabsf(g.normal.y) < kMinGroundNormalY) return;
  // Solves the plane equation, normal times point equals d, for y at the person's x and z. With
  // normal (0.6, 0.8, 0), d 4 and x 1 the plane lies at (4 - 0.6) / 0.8 = 4.25, and the raise
  // makes it 4.28.
  float height = (g.d - g.normal.x * p->mvPos.x - g.normal.z * p->mvPos.z) / g.normal.y + kGroundRaise;
  p->SetGroundNormal(&g.normal, height);
}

void AiNpc::FadeTo(float alpha) {
  mfTargetAlpha = alpha;
  mnFlags |= FLAG_FADING;
}

// Moves alpha toward the target without passing it: with a fade time of 2 s and a dt of 0.1 the
// step is 0.05, so 0.97 becomes 1.0 and not 1.02. The flag is cleared one call later, when alpha
// already equals the target.
void AiNpc::UpdateAlpha(float dt) {
  PersonSim* p = mVars.mpPersonSim;
  float alpha = p->GetAlpha();
  float fade = mVars.mpClass ? mVars.mpClass->fadeTime : 0.0f;
  // A fade time of 0 (or no class) reaches the target at once.
  float step = fade > 0.0f ? dt / fade : INFINITY;
  if (alpha < mfTargetAlpha) {
    alpha = alpha + step < mfTargetAlpha ? alpha + step : mfTargetAlpha;
  } else if (alpha > mfTargetAlpha) {
    alpha = alpha - step > mfTargetAlpha ? alpha - step : mfTargetAlpha;
  } else {
    mnFlags &= ~FLAG_FADING;
  }
  p->SetAlpha(alpha);
}

int AiNpc::Update(int mode, float dt) {
  PersonSim* p = mVars.mpPersonSim;
  if (!p) return 0;
  mVars.mnUpdateMode = (u32)mode;
  mVars.mfFrameTime = dt;
  // Time off screen adds up over the updates and falls back to 0 as soon as the person is seen
  // again.
  mfUnseenTime = p->TstFlag(LO_OFFSCREEN) ? mfUnseenTime + dt : 0.0f;

  // An agent with this flag skips the whole block; the "setforceraycast" native sets the person's
  // own ray cast flag along with it.
  if (!(mnFlags & FLAG_FORCERAYCAST)) {
    if (!InAir(p)) {
      if (!(mnFlags & FLAG_NONPHYSICAL) && Elapsed(mnClock, mnLastSectorTest, SECTOR_TEST_PERIOD)) {
        mnLastSectorTest = mnClock;
        RefreshSector();
      }
      if (Elapsed(mnClock, mnLastRayCast, RAYCAST_PERIOD)) {
        mnLastRayCast = mnClock;
        p->DoRayCast(0);
      }
    }
    // Runs even when neither timer was due, because on a slope the height changes with x and z
    // while the plane stays the same.
    SetPersonGround();
  }

  if (mnFlags & FLAG_FADING) UpdateAlpha(dt);

  if (p->mnMode == PM_DEAD) {
    // The note is cleared once it has been read, so one note starts one fade.
    if (p->TstFlag(HI_DEATHNOTE)) {
      FadeTo(0.0f);
      p->ClrFlag(HI_DEATHNOTE);
    }
    // The flag lets this run once per life. It stays set until ResetFields, so that Remove can
    // still tell the spawner that the agent died.
    if (p->IsDead() && !(mnFlags & FLAG_DEATHHANDLED)) {
      mnFlags |= FLAG_DEATHHANDLED;
      ReportDeath(p);
      if (mWorldDb.mpListener) mWorldDb.mpListener->Remove();
      FadeTo(0.0f);
      if (mVars.mpDeathCB) QueueCallback(mVars.mpDeathCB.Get());
      mGoalMgr.Reset();
    }
    return 0;
  }
  // A disabled agent still gets the ground, fade and death handling above, but no perception,
  // goals or turning.
  if (mbEnabled != 1) return 0;

  // Comes before the goal manager, so goals decide on the perception of this same update.
  mWorldDb.Update();

  // While a hold bit is set the evaluation waits. Neither the stamp nor FLAG_REEVALUATE is
  // touched, so it takes place on the first update after the hold ends.
  bool moving = (mVars.mnMoveFlags & (AiNpcVariables::MOVE_HOLD | AiNpcVariables::MOVE_HOLD2)) != 0;
  if (((mnFlags & FLAG_REEVALUATE) || Elapsed(mnClock, mnLastGoalEval, mnGoalPeriod)) && !moving) {
    mnLastGoalEval = mnClock;
    // A goal manager that is not yet past its init state is left there, so that state is not
    // skipped. A timed evaluation keeps the current goal; a forced one drops it first.
    if (mGoalMgr.mnState > AiGoalMgr::STATE_INIT) {
      if (mnFlags & FLAG_REEVALUATE) mGoalMgr.mCurrent.Reset();
      mGoalMgr.mnState = AiGoalMgr::STATE_EVALUATE;
    }
    mnFlags &= ~FLAG_REEVALUATE;
  }

  // Set only around the goal update, so code called from there can find the agent it is working
  // for.
  spAiNpc = this;
  mGoalMgr.Update();
  spAiNpc = nullptr;

  // A gradual turn is given a step of dt times the turn rate: at pi per second and 0.1 s that is
  // 0.314 radians, about 18 degrees. Otherwise the target angle is handed over whole.
  if (mVars.mnMoveFlags & AiNpcVariables::MOVE_TURNGRADUALLY)
    p->SetAngle(ActionUtilsInterpAngle(p->mfAngle, mVars.mfTargetAngle, dt * mVars.mfTurnRate), 0);
  else
    p->SetAngle(mVars.mfTargetAngle, 1);
  return 0;
}

// ---- Removal ---------------------------------------------------------------------

void AiNpc::DestroyTableEntriesCB(int, VM::VarType* value, void*) {
  if (value->type != VM::T_USERDATA) return;
  // Scripts can write any userdata word: only a live entry is unlocked.
  if (AiWorldDbEntry* entry = AiWorldDbEntry::FromUserdata(VM::GetUserdata(value))) entry->ScriptUnLock();
}

void AiNpc::Remove() {
  PersonSim* p = mVars.mpPersonSim;
  // The voice goes first, while the person is still held, because GetPosition returns an address
  // inside it.
  if (const V_t* pos = GetPosition()) AiVoManager::Remove(pos);

  // Queued while the script table is still attached, since QueueCallback passes that table along;
  // ClrZephyrTable below lets go of it.
  if (mVars.mpDeleteCB) QueueCallback(mVars.mpDeleteCB.Get());
  mVars.mpDeleteCB.Reset();
  mVars.mpDeathCB.Reset();
  mVars.mpVoiceLookup.Reset();
  if (mpMission) RemMission();

  // Entries that scripts still hold are unlocked before the table listing them is dropped and
  // before the database is cleared.
  if (VM::VMObject* table = mpZephyrTable.Get()) {
    VM::VarType* entries = VM::GetTableVar(table, ENTRY_TABLE_KEY);
    if (entries && entries->type == VM::T_TABLE)
      if (VM::VMObject* t = VM::GetTable(entries)) VM::TableCall(t, DestroyTableEntriesCB, this);
  }
  ClrZephyrTable();

  mGoalMgr.Reset();
  mWorldDb.Clear();
  // Has to precede ResetFields, which clears the death flag reported here.
  ReleaseAiCreateComponent();

  if (p) {
    // Owner and constraint are taken off before the person goes back to its manager, so its next
    // user does not reach this agent through them.
    p->Unlock();
    p->SetOwner(nullptr);
    p->SetMoveConstraintCB(nullptr);
    PersonSimMgr::ReleasePersonSim(p);
  }

  mVars.Clear();
  ResetFields();
}

// ---- Spatial manager's operations ----------------------------------------------

void AiNpc::Freeze() {
  PersonSim* p = mVars.mpPersonSim;
  if (p) {
    V_t zero{0, 0, 0};
    p->SetMoveDirection(&zero);
    // In a cut-scene the person is only stopped, not frozen; the listener below is taken out in
    // both cases.
    if (!(mnFlags & FLAG_CUTSCENE)) p->Freeze();
  }
  if (mWorldDb.mpListener) mWorldDb.mpListener->Remove();
}

void AiNpc::UnFreeze() {
  if (PersonSim* p = mVars.mpPersonSim) p->Unfreeze();
  if (mWorldDb.mpListener) mWorldDb.mpListener->Add();
}

int AiNpc::CanBePhysical() const { return (mnFlags & (FLAG_NEVERPHYSICAL | FLAG_NONPHYSICAL)) ? 0 : 1; }

int AiNpc::ReadyToCheckPhysical() {
  if (!Elapsed(mnClock, mnLastPhysicalCheck, PHYSICAL_CHECK_PERIOD)) return 0;
  // The stamp moves only on success, so a refused call does not push the next check back.
  mnLastPhysicalCheck = mnClock;
  return 1;
}

void AiNpc::SetPrio(unsigned char prio) {
  mnPriority = prio;
  if (prio == 3 || prio == 4)
    mnGoalPeriod = 100;
  else if (prio == 2)
    mnGoalPeriod = 500;
  else if (prio == 1)
    mnGoalPeriod = 1000;
}

// ---- Missions ---------------------------------------------------------------------

void AiNpc::AddMission(Mission* mission) {
  // Kept even when one of the tables below is missing, so RemMission still asks the mission to
  // clear the entry under this name.
  mpMission = mission;
  if (!mission) return;
  VM::VMObject* missionTable = mission->GetZephyrTable();
  VM::VarType* ai = missionTable ? VM::GetTableVar(missionTable, kMissionAiTable) : nullptr;
  VM::VMObject* aiTable = ai && ai->type == VM::T_TABLE ? VM::GetTable(ai) : nullptr;
  VM::VMObject* own = GetZephyrTable();
  if (!aiTable || !own) return;
  VM::VarType v;
  VM::SetTable(&v, own);
  VM::SetTableVar(aiTable, mVars.mnNameId, &v);
}

void AiNpc::ReleaseAiCreateComponent() {
  AiCreateComponent* spawner = mpSpawner;
  // Cleared before the call, so a spawner that calls back into here finds no link to release a
  // second time.
  mpSpawner = nullptr;
  if (spawner) spawner->ReleaseAi((mnFlags & FLAG_DEATHHANDLED) ? 1 : 0);
}

void AiNpc::RemMission() {
  if (mpMission) mpMission->ClrAiTable(mVars.mnNameId);
  mpMission = nullptr;
}

// ---- Cut-scenes -------------------------------------------------------------------

void AiNpc::EnterCutsceneMode(const V_t* pos, float angle, int beam) {
  PersonSim* p = mVars.mpPersonSim;
  if (!p) return;
  if (beam) p->Beam(pos, angle, 0);
  p->SetCutsceneMode(1);
  mnFlags |= FLAG_CUTSCENE;
}

void AiNpc::ExitCutsceneMode(const V_t* pos, float angle, int beam) {
  PersonSim* p = mVars.mpPersonSim;
  if (!p) return;
  if (beam) p->Beam(pos, angle, 0);
  p->SetCutsceneMode(0);
  // Uses the position after the beam. The place and facing where the scene leaves the person
  // become its new home and target angle, so Update does not turn it back to the angle from before
  // the scene.
  RefreshSector();
  mVars.mvHomePos = p->mvPos;
  mVars.mfHomeAngle = p->mfAngle;
  mVars.mfTurnRate = kPi;
  mVars.mfTargetAngle = p->mfAngle;
  mnFlags |= FLAG_REEVALUATE;
  mnFlags &= ~FLAG_CUTSCENE;
}

float AiNpc::PersonSimConstraintCB(PersonSim* person, const V_t* newPos) {
  ZephyrObject* owner = person ? person->mpOwner : nullptr;
  // A person whose owner is not an AI agent is not held back; the type test also makes the cast
  // below valid.
  if (!owner || !owner->IsZephyrType(ZEPHYR_TYPE)) return 1.0f;
  const AiNpc* npc = static_cast<AiNpc*>(owner);
  u32 sector = npc->mVars.mnSector;
  if (MapArea_Clear2Position(sector, newPos)) return 1.0f;
  return MapArea_PositionOnSectorSide(sector, &person->mvPos, newPos);
}

// ---- Reader and script object -------------------------------------------------------

const V_t* AiNpc::GetPosition() const { return mVars.mpPersonSim ? &mVars.mpPersonSim->mvPos : nullptr; }

const V_t* AiNpc::GetVelocity() const { return mVars.mpPersonSim ? &mVars.mpPersonSim->mvVel : nullptr; }

float AiNpc::GetRadius() const { return mVars.mpPersonSim ? mVars.mpPersonSim->GetBallRadius() : 0.0f; }

bool AiNpc::IsZephyrType(int id) { return id == ZEPHYR_TYPE || AiSpatialReader::IsZephyrType(id); }

void AiNpc::InitZephyrFields(VM::VMObject* table) {
  AiSpatialReader::InitZephyrFields(table);
  VM::VMObject* entries = VM::NewTable(nullptr);
  // Without an entry table the key stays unset, which Remove allows for.
  if (!entries) return;
  VM::VarType v;
  VM::SetTable(&v, entries);
  VM::SetTableVar(table, ENTRY_TABLE_KEY, &v);
}

void AiNpc::QueueCallback(VM::VMObject* fn) {
  if (!DScriptMgr::IsCreated()) return;
  HostScriptCall().Table(GetZephyrTable()).Delayed(fn);
}
