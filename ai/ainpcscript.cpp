// AiNpc's script class "ai" (see ainpc.h).
//
// Every native finds its agent through argument 0 (a table of another class
// finds none) and then does nothing, leaving the result alone. The natives
// that need the agent's person or position report "ERROR: Ai doesn't have a
// person" and answer nil on an agent without one. Angles are degrees at the
// script side and radians inside; argument counts include the agent.
//
// Arguments are read through ScriptArgs once the agent is found: a missing
// argument, or one of a type the native cannot take, is reported and
// changes nothing (a native with a result answers nil, "canseepos" false);
// the messages the class documents for a wrong type stay as they are.

#include <cmath>
#include <cstdio>

#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/aivomanager.h"
#include "ai/maparea.h"
#include "character/personsim.h"
#include "character/personsimdesc.h"
#include "components/componentcontainermgr.h"
#include "components/descmgr.h"
#include "components/havokphysics.h"
#include "components/triggermgr.h"
#include "core/crc32.h"
#include "core/reversecrc32mgr.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "core/inplay.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

// Lets scripts steer and question an agent. The row tables pair script names with natives, and
// GetZephyrClass builds the class table from them once and keeps it in AiNpc_pClassTable. Several
// setters only write fields or flags that AiNpc::Update or the perception database acts on later,
// while other natives reach the person, the voice manager or the spatial manager directly. The
// faction names share two natives, which learn the set they work on from a value attached to their
// rows.
VM::VMObject* AiNpc_pClassTable = nullptr;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegToRad = 0.0174533f;
constexpr float kRadToDeg = 57.2958f;
constexpr unsigned kSightFilter = 18;  // the collision filter of "canseepos" rays
constexpr u8 kMasksChanged = 1;        // AiWorldDb::Update commits the listener's masks

constexpr char kNoPerson[] = "ERROR: Ai doesn't have a person\n";
#define CHANGECLASS "Mission::DChangeClass - Error, "
#define VISIONMODE "Mission::DAiCreateTable - Error, "

// ChangeVisionMode accepts only these ids and falls back to the first, so the normal mode has to
// stay at index 0.
constexpr u32 kVisionModes[3] = {(u32)AiWorldDb::VISION_NORMAL, (u32)AiWorldDb::VISION_SIMPLE,
                                 (u32)AiWorldDb::VISION_SPHERE};

// The faction sets that the faction natives' user value selects.
enum FactionSet { FACTION_FRIENDS = 0, FACTION_ENEMIES = 1, FACTION_NEUTRAL = 2 };

AiNpc* This() { return ScriptClass_This<AiNpc>(AiNpc::ZEPHYR_TYPE); }

// The agent's person; null, with the person error and a nil result, when
// it has none.
PersonSim* PersonOrNil(AiNpc* a, int result) {
  // When this returns null the result has already been written, so a caller only has to return.
  PersonSim* p = a->GetPersonSim();
  if (!p) {
    VM::Error("%s", kNoPerson);
    VM::ReturnNil(result);
  }
  return p;
}

// Reads the raw 32-bit word without looking at the type; a caller that needs a certain type has to
// test for it first.
u32 Word(const VM::VarType* v) { return v->value; }

// One step into (-pi, pi].
float Fold(float a) {
  // Adds or takes away a single turn, so the input must lie within 3 pi of zero: 4.0 becomes
  // -2.283, while 10.0 becomes 3.717, which is still past pi.
  if (a > kPi) return a - 2.0f * kPi;
  if (a < -kPi) return a + 2.0f * kPi;
  return a;
}

void ReturnPos(int result, const V_t* pos, float degrees) {
  if (VM::VMObject* t = DScriptMgr::PosAngle2Table(pos, degrees))
    VM::ReturnTable(result, t);
  else
    VM::ReturnNil(result);
}

// A held callback replaced by value: a function is locked and held, any
// other value clears the slot; the old one is unlocked.
void Hold(HostScriptFunctionRef* slot, const VM::VarType* value) {
  slot->Set(VM::IsFunction(value) ? VM::GetFunction(value) : nullptr);
}

// ---- Life ----------------------------------------------------------------------------------

void DRemove(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  // Leaves the mission at once, while the removal itself is only requested. When AiNpc::Remove
  // runs later it finds mpMission null and skips that step.
  a->RemMission();
  AiSpatialMgr::AiRemoveRequest(a);
  VM::ReturnNil(result);
}

void DDestroy(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  // The result is written first, so nothing in this native runs after the agent has been given up.
  VM::ReturnNil(result);
  AiSpatialMgr::AiRemove(a);
}

void DRemoveFromMission(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  a->RemMission();
  VM::ReturnNil(result);
}

void DForceUpdate(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  // Acted on by AiNpc::Update once no movement hold is set: a goal manager past its init state
  // then drops its current goal and evaluates anew.
  a->mnFlags |= AiNpc::FLAG_REEVALUATE;
  VM::ReturnNil(result);
}

void DChangeGoal(int nArgs, int result) {
  AiNpc* a = This();
  if (!a) return;
  ScriptArgs args(nArgs, "AiNpc::DChangeGoal");
  // Both words are read before the check, so one Ok covers them together and a bad argument leaves
  // the running goals untouched.
  const u32 function = args.RawWord(1), init = args.RawWord(2);
  VM::ReturnNil(result);
  if (args.Ok()) a->mGoalMgr.Init(a, function, init);
}

// A callback given explicitly; nil or another value clears it.
void SetCallback(int nArgs, const char* where, HostScriptFunctionRef AiNpcVariables::*cb) {
  // The member pointer picks the slot, so both setters share the same checks. Need(2) counts the
  // agent: a call without a value leaves the callback as it was, while an explicit nil clears it.
  AiNpc* a = This();
  ScriptArgs args(nArgs, where);
  if (a && args.Need(2)) Hold(&(a->mVars.*cb), args.Arg(1));
}

void DSetDeathCB(int nArgs, int) { SetCallback(nArgs, "AiNpc::DSetDeathCB", &AiNpcVariables::mpDeathCB); }

void DSetDeleteCB(int nArgs, int) { SetCallback(nArgs, "AiNpc::DSetDeleteCB", &AiNpcVariables::mpDeleteCB); }

// ---- "changeclass" -------------------------------------------------------------------------

bool Present(const VM::VarType* v) { return v && !VM::IsNil(v); }

// The listener takes the class's masks at once and its range.
void ApplyClassToListener(AiNpc* a, const AiClassDesc* cls) {
  TriggerListener* l = a->mWorldDb.mpListener;
  if (!l) return;
  l->SetCollisionFilter(cls->friendFactions | cls->friendObjects, FACTION_FRIENDS);
  l->SetCollisionFilter(cls->enemyFactions | cls->enemyObjects, FACTION_ENEMIES);
  l->SetCollisionFilter(cls->neutralFactions | cls->neutralObjects, FACTION_NEUTRAL);
  l->CommitCollisionFilter();  // out of the broad phase and back while in the world
  l->mRadius = cls->range;
  // Comes after the new radius is stored, so the box is worked out from the class's range.
  l->UpdateAABB();
}

void ChangeAiClass(AiNpc* a, u32 id) {
  // Only a record of the "aiclass" type is taken: another type's record
  // has another layout.
  const AiClassDesc* cls = static_cast<const AiClassDesc*>(DescMgr::FindID((int)id, (int)AICLASSDESC_TYPE));
  if (!cls) {
    VM::Error(CHANGECLASS "table.aiclass 0x%08X is no aiclass, the class is kept", id);
    return;
  }
  // Past the type check nothing can refuse the change: the class pointer, the goals and the
  // listener all follow the same record, and the goal manager is initialised again with the
  // class's own functions.
  a->mVars.mpClass = cls;
  InPlay_Count(INPLAY_AICLASS, id);
  a->mGoalMgr.Init(a, cls->goalFunction, cls->goalInit);
  ApplyClassToListener(a, cls);
  char hex[16];
  OSReport("AiNpc: changeclass to class %s at frame %u\n", Keystone::NameOrHex(id, hex), Host_FrameCount());
}

void ChangeVisionMode(AiNpc* a, const VM::VarType* v) {
  if (!VM::IsUserdata(v)) {
    VM::Error(VISIONMODE "table.visionmode must be a userdata / crc32");
    return;
  }
  // A userdata that names no known mode is reported and still switches to the normal mode, whereas
  // a value of another type, caught above, keeps the present one.
  u32 mode = kVisionModes[0];
  bool known = false;
  for (u32 m : kVisionModes) known |= m == Word(v);
  if (known)
    mode = Word(v);
  else
    VM::Error(VISIONMODE "table.visionmode unrecognized mode!");
  a->mWorldDb.SetVisionMode((int)mode);
}

void ChangePersonDesc(AiNpc* a, u32 id) {
  PersonSim* p = a->GetPersonSim();
  if (!p) {
    VM::Error("%s", kNoPerson);
    return;
  }
  // A person without a descriptor cannot live: an unknown id keeps the one it has.
  const PersonSimDesc* d = static_cast<const PersonSimDesc*>(DescMgr::FindID((int)id, (int)PERSONSIMDESC_TYPE));
  if (!d) {
    VM::Error(CHANGECLASS "table.person 0x%08X is no person, the person is kept", id);
    return;
  }
  p->ChangeDesc(d);
}

void DChangeClass(int nArgs, int result) {
  AiNpc* a = This();
  if (!a) return;
  // Nil is the answer on every path, so it is written before the table is checked.
  VM::ReturnNil(result);
  VM::VMObject* t = VM::GetTable(ScriptArgs(nArgs, "AiNpc::DChangeClass").Arg(1));
  if (!t) {
    VM::Error(CHANGECLASS "syntax is ai:changeclass(table)");
    return;
  }
  // An absent or nil key gives null and its step below is skipped. Keys are looked up by the hash
  // of their name.
  auto get = [t](const char* key) {
    VM::VarType* v = VM::GetTableVar(t, Keystone::Crc32(key).Value());
    return Present(v) ? v : nullptr;
  };
  PersonSim* p = a->GetPersonSim();
  // The name is kept on the agent and also put on the person when there is one, so the two agree.
  if (VM::VarType* v = get("name")) {
    if (VM::IsUserdata(v)) {
      a->mVars.mnNameId = Word(v);
      if (p) p->SetName((int)Word(v));
    } else {
      VM::Error(CHANGECLASS "table.name must be a userdata");
    }
  }
  if (VM::VarType* v = get("aiclass")) ChangeAiClass(a, Word(v));
  if (VM::VarType* v = get("visionmode")) ChangeVisionMode(a, v);
  if (VM::VarType* v = get("person")) ChangePersonDesc(a, Word(v));
  // Comes after "person", so when a table gives both, the animation table is applied on top of the
  // new descriptor.
  if (VM::VarType* v = get("animtable")) {
    if (p)
      p->ChangeAnimTable((int)Word(v));
    else
      VM::Error("%s", kNoPerson);
  }
  // Because get drops nil, a nil in the table keeps the held callback. Here a script clears one
  // with another value that is no function, such as false.
  if (VM::VarType* v = get("deathcb")) Hold(&a->mVars.mpDeathCB, v);
  if (VM::VarType* v = get("deletecb")) Hold(&a->mVars.mpDeleteCB, v);
  if (VM::VarType* v = get("volookup")) Hold(&a->mVars.mpVoiceLookup, v);
  if (VM::VarType* v = get("priority")) {
    int prio = 0;
    // The number must fit an int and is then cut to its low 8 bits: 259 reaches SetPrio as 3 and
    // gives a goal period of 100 ms.
    if (VM::IsNumber(v) && ScriptArgs_ToInt(VM::GetNumber(v), &prio))
      a->SetPrio((unsigned char)prio);
    else
      VM::Error(CHANGECLASS "table.priority must be a number in the int range");
  }
  a->mnDistanceClass = 4;
  VM::NativeDidWork();  // the fields taken stay taken, whatever the others report
}

// ---- Factions ------------------------------------------------------------------------------

// The mask of v: a string of filter names, else the value's word.
u32 FactionMask(const VM::VarType* v) {
  // Text goes through the filter parser, while the word of any other value is used as the mask
  // itself. A string without text gives 0, which changes no bits.
  if (VM::IsString(v)) {
    const char* text = VM::GetStringText(VM::ObjectOf(v));
    return text ? (u32)TriggerMgr::ParseCollisionFilterStr(text) : 0;
  }
  return Word(v);
}

// The set named by the native's user value; masks apply at the database's
// next update.
void ChangeFaction(int nArgs, bool add) {
  AiNpc* a = This();
  if (!a) return;
  ScriptArgs args(nArgs, add ? "AiNpc::DAddFaction" : "AiNpc::DRemFaction");
  if (!args.Need(2)) return;
  // The called row's group carries this number, one of the FactionSet values. The range check
  // below keeps an unexpected one from indexing past maFilters.
  int set = (int)(intptr_t)VM::GetCurrentFunctionUserdata();
  TriggerListener* l = a->mWorldDb.mpListener;
  if (!l || set < 0 || set >= TriggerListener::NUM_FILTERS) return;
  u32 mask = FactionMask(args.Arg(1));
  u32& wanted = l->maFilters[set].pending;
  const u32 was = wanted;
  // Only the pending mask is edited. Starting from binary 0101, adding 0110 gives 0111 and
  // removing 0110 gives 0001.
  wanted = add ? wanted | mask : wanted & ~mask;
  a->mWorldDb.mnFlags |= kMasksChanged;
  // Compares with the mask from before, so adding bits that are already there, or removing absent
  // ones, is noted as a call without effect.
  if (wanted == was) VM::NativeDidNothing();
}

void DAddFaction(int nArgs, int) { ChangeFaction(nArgs, true); }
void DRemFaction(int nArgs, int) { ChangeFaction(nArgs, false); }

// ---- State ---------------------------------------------------------------------------------

void DIsDead(int, int result) {
  AiNpc* a = This();
  // A single null stands for a missing agent and for a missing person; in the second case
  // PersonOrNil has already answered.
  PersonSim* p = a ? PersonOrNil(a, result) : nullptr;
  if (p) VM::ReturnBool(result, p->IsDead() ? 1 : 0);
}

void DIsStuck(int, int result) {
  if (AiNpc* a = This())
    VM::ReturnBool(result,
                   (a->mVars.mnMoveFlags & (AiNpcVariables::MOVE_HEMMEDIN | AiNpcVariables::MOVE_STUCK)) ? 1 : 0);
}

void DGetHomeAngle(int, int result) {
  // Folded on the way out: a home angle set to 200 degrees reads back as about -160.
  if (AiNpc* a = This()) VM::ReturnNumber(result, Fold(a->mVars.mfHomeAngle) * kRadToDeg);
}

// A missing angle is nil: the documented report.
void DSetHomeAngle(int nArgs, int) {
  AiNpc* a = This();
  if (!a) return;
  const VM::VarType* v = ScriptArgs(nArgs, "AiNpc::DSetHomeAngle").Arg(1);
  if (VM::IsNumber(v)) {
    // Stored as given, without folding; the getter folds when it reads.
    a->mVars.mfHomeAngle = VM::GetNumber(v) * kDegToRad;
  } else if (VM::VMObject* t = VM::GetTable(v)) {
    // The table form uses the shared position reader, so the position lands in a throwaway and
    // only the angle is kept.
    V_t ignored;
    DScriptMgr::Table2PosAngle(t, &ignored, &a->mVars.mfHomeAngle);
  } else {
    VM::Error("ERROR: no number or position table passed in!\n");
  }
}

void DHome2AngleDif(int, int result) {
  AiNpc* a = This();
  PersonSim* p = a ? PersonOrNil(a, result) : nullptr;
  if (!p) return;
  float d = fabsf(a->mVars.mfHomeAngle - p->mfAngle);
  // Takes the short way round: 170 and -170 degrees are 340 apart, which becomes 20. This holds
  // while the two angles are no more than a full turn apart.
  if (d > kPi) d = 2.0f * kPi - d;
  VM::ReturnNumber(result, d * kRadToDeg);
}

void DGetHomePosition(int, int result) {
  // Passes the angle on unfolded, unlike "gethomeangle".
  if (AiNpc* a = This()) ReturnPos(result, &a->mVars.mvHomePos, a->mVars.mfHomeAngle * kRadToDeg);
}

void DSetHomePosition(int nArgs, int) {
  AiNpc* a = This();
  if (!a) return;
  ScriptArgs args(nArgs, "AiNpc::DSetHomePosition");
  // Written in place, at the address CreateClass gave the listener. The null angle pointer leaves
  // the home angle alone.
  if (VM::VMObject* t = args.CheckTable(1)) DScriptMgr::Table2PosAngle(t, &a->mVars.mvHomePos, nullptr);
}

void DHome2PositionLen(int, int result) {
  AiNpc* a = This();
  PersonSim* p = a ? PersonOrNil(a, result) : nullptr;
  if (!p) return;
  const V_t& h = a->mVars.mvHomePos;
  // Height counts as well: 3 across and 4 up make a distance of 5.
  float dx = p->mvPos.x - h.x, dy = p->mvPos.y - h.y, dz = p->mvPos.z - h.z;
  VM::ReturnNumber(result, sqrtf(dx * dx + dy * dy + dz * dz));
}

void DSetPriority(int nArgs, int) {
  AiNpc* a = This();
  if (!a) return;
  ScriptArgs args(nArgs, "AiNpc::DSetPriority");
  const int prio = args.CheckInt(1);
  if (args.Ok()) a->mnPriority = (u8)prio;
}

void DSetForceRayCast(int nArgs, int result) {
  AiNpc* a = This();
  if (!a) return;
  u32 on;
  if (!ScriptArgs(nArgs, "AiNpc::DSetForceRayCast").GetWord(1, &on)) return VM::ReturnNil(result);
  PersonSim* p = PersonOrNil(a, result);
  if (!p) return;
  // A non-physical agent takes the other branch whatever is asked, so this native does not give it
  // the flag.
  if (on != 0 && !(a->mnFlags & AiNpc::FLAG_NONPHYSICAL)) {
    // The person keeps its ground itself; the agent stops tracking sectors.
    a->mnFlags |= AiNpc::FLAG_FORCERAYCAST;
    p->SetFlag(LO_RAYCAST);
    p->ClrFlag(LO_NORAY);
  } else {
    a->mnFlags &= ~AiNpc::FLAG_FORCERAYCAST;
    // This pair is what PersonUse sets at the start, so switching off brings the person back to
    // those flags.
    p->ClrFlag(LO_RAYCAST);
    p->SetFlag(LO_NORAY);
  }
}

void DIsForceRayCast(int, int result) {
  if (AiNpc* a = This()) VM::ReturnBool(result, (a->mnFlags & AiNpc::FLAG_FORCERAYCAST) ? 1 : 0);
}

void DSetIgnoreAvoidance(int nArgs, int) {
  AiNpc* a = This();
  u32 on;
  if (!a || !ScriptArgs(nArgs, "AiNpc::DSetIgnoreAvoidance").GetWord(1, &on)) return;
  // Only the word 1 turns it on and any other value turns it off, whereas "setforceraycast" takes
  // any non-zero word as on.
  if (on == 1)
    a->mVars.mnMoveFlags |= AiNpcVariables::MOVE_IGNOREAVOID;
  else
    a->mVars.mnMoveFlags &= ~AiNpcVariables::MOVE_IGNOREAVOID;
}

void DCheckAreaForEnemies(int nArgs, int result) {
  AiNpc* a = This();
  if (!a) return;
  float radius;
  if (!ScriptArgs(nArgs, "AiNpc::DCheckAreaForEnemies").GetNumber(1, &radius)) return VM::ReturnNil(result);
  PersonSim* p = PersonOrNil(a, result);
  if (!p) return;
  // A person without a descriptor is checked with an empty mask.
  u32 mask = p->mpDesc ? p->mpDesc->triggerGroup : 0;
  // The query tells whether the area is clear, so its answer is turned round: true for the script
  // means an enemy is within the radius.
  VM::ReturnBool(result, AiSpatialMgr::IsPositionClearOfEnemies(&p->mvPos, radius, mask) ? 0 : 1);
}

// ---- The person ----------------------------------------------------------------------------

void DPerson(int, int result) {
  AiNpc* a = This();
  PersonSim* p = a ? PersonOrNil(a, result) : nullptr;
  if (!p) return;
  // The script gets the person's own script object, not the agent's, and nil when the person has
  // no table.
  if (VM::VMObject* t = p->GetZephyrTable())
    VM::ReturnTable(result, t);
  else
    VM::ReturnNil(result);
}

void DIsAlert(int, int result) {
  AiNpc* a = This();
  PersonSim* p = a ? PersonOrNil(a, result) : nullptr;
  if (p) VM::ReturnBool(result, p->mnMode == PM_ALERT ? 1 : 0);
}

void DBeam(int nArgs, int result) {
  AiNpc* a = This();
  if (!a) return;
  VM::VMObject* t = VM::GetTable(ScriptArgs(nArgs, "AiNpc::DBeam").Arg(1));
  if (!t) {
    VM::Error("ERROR: Syntax is ai:beam(position)\n");
    VM::ReturnNil(result);
    return;
  }
  PersonSim* p = PersonOrNil(a, result);
  if (!p) return;
  V_t pos;
  float angle = 0.0f;
  DScriptMgr::Table2PosAngle(t, &pos, &angle);
  p->Beam(&pos, angle, 1);
  AiNpcVariables& v = a->mVars;
  // The old sector belongs to the place the person has left. It is looked up again from the
  // position after the beam, without waiting for the 167 ms sector timer in AiNpc::Update.
  v.mnSector = MapArea_SectorFind(&p->mvPos, nullptr, nullptr, 1);
  if (v.mnSector == MAPAREA_NO_SECTOR || !MapArea_GetGndPlane(&v.mGroundPlane, v.mnSector))
    v.mGroundPlane = Plane{V_t{0, 1, 0}, v.mvHomePos.y};
  // The walls must follow the sector just found, or the agent would go on with those of its old
  // place until the next refresh.
  a->UpdateMapAreaEdges((int)v.mnSector);
  VM::ReturnNil(result);
}

void DPosition(int, int result) {
  AiNpc* a = This();
  PersonSim* p = a ? PersonOrNil(a, result) : nullptr;
  // The angle passed here is a fixed 0; the facing is reported by "angle".
  if (p) ReturnPos(result, &p->mvPos, 0.0f);
}

void DAngle(int, int result) {
  AiNpc* a = This();
  PersonSim* p = a ? PersonOrNil(a, result) : nullptr;
  if (p) VM::ReturnNumber(result, Fold(p->mfAngle) * kRadToDeg);
}

void DInZone(int nArgs, int result) {
  AiNpc* a = This();
  if (!a) return;
  u32 zone;
  if (!ScriptArgs(nArgs, "AiNpc::DInZone").GetWord(1, &zone)) return VM::ReturnNil(result);
  if (PersonSim* p = PersonOrNil(a, result)) VM::ReturnBool(result, p->IsInZone((int)zone) ? 1 : 0);
}

void DInSector(int, int result) {
  AiNpc* a = This();
  PersonSim* p = a ? PersonOrNil(a, result) : nullptr;
  if (!p) return;
  // Only a starting value for the search. The script learns whether the search answered 1, and the
  // id itself is dropped.
  unsigned int id = MAPAREA_NO_SECTOR;
  VM::ReturnBool(result, MapArea_SectorCloseBy(&p->mvPos, &id, nullptr, nullptr) == 1 ? 1 : 0);
}

void DSetMood(int nArgs, int result) {
  AiNpc* a = This();
  if (!a) return;
  ScriptArgs args(nArgs, "AiNpc::DSetMood");
  const int mood = args.CheckInt(1);
  // Written before the person check, so each later exit has already answered nil.
  VM::ReturnNil(result);
  PersonSim* p = args.Ok() ? PersonOrNil(a, result) : nullptr;
  if (!p) return;
  // A mood set by "forcemood" holds until it is freed; a call made in the meantime is dropped and
  // not remembered.
  if (!(a->mnFlags & AiNpc::FLAG_MOODFORCED)) p->SetMood(mood);
}

// A number forces the mood; any other value given, nil too, frees it.
void DForceMood(int nArgs, int result) {
  AiNpc* a = This();
  if (!a) return;
  ScriptArgs args(nArgs, "AiNpc::DForceMood");
  // Need(2) separates a missing argument, which is reported and changes nothing, from an explicit
  // nil, which frees the mood.
  const bool force = args.Need(2) && VM::IsNumber(args.Arg(1));
  const int mood = force ? args.CheckInt(1) : 0;
  VM::ReturnNil(result);
  PersonSim* p = args.Ok() ? PersonOrNil(a, result) : nullptr;
  if (!p) return;
  if (force) {
    p->SetMood(mood);
    a->mnFlags |= AiNpc::FLAG_MOODFORCED;
  } else {
    // Freeing does not touch the mood the person has now; it only lets the next "setmood" through
    // again.
    a->mnFlags &= ~AiNpc::FLAG_MOODFORCED;
  }
  VM::ReturnNil(result);
}

// ai:attach(name [, useOrientation [, useVelocity [, headTurning]]]).
void DAttach(int nArgs, int) {
  AiNpc* a = This();
  if (!a) return;
  ScriptArgs args(nArgs, "AiNpc::DAttach");
  PersonSim* p = a->GetPersonSim();
  // One message serves three cases: no name given, a name that is no userdata, and an agent
  // without a person.
  if (nArgs < 2 || !VM::IsUserdata(args.Arg(1)) || !p) {
    VM::Error("*** DAttach - Error, syntax is ai:attach('object_name') ***\n");
    return;
  }
  const u32 name = Word(args.Arg(1));
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)name);
  if (!c) {
    // A name id has no text: its hash names it.
    VM::Error(
        "*** DAttach - Error, Object '%08x' not found. If this is a marker, make sure you assigned root|marker or "
        "other components to it.\n",
        (unsigned)name);
    return;
  }
  int useOrientation = 0, useVelocity = 0;
  // The count includes the agent, so more than 2 means an orientation value was given. A value
  // that is no boolean is reported and leaves the flag at 0, and the attach still goes ahead.
  if (nArgs > 2) {
    if (args.Arg(2)->type == VM::T_BOOLEAN)
      useOrientation = VM::GetBool(args.Arg(2));
    else
      VM::Error("*** DAttach - Error, syntax is player:attach('object_name', bUseOrientation) ***\n");
  }
  if (nArgs > 3) {
    if (args.Arg(3)->type == VM::T_BOOLEAN)
      useVelocity = VM::GetBool(args.Arg(3));
    else
      VM::Error("*** DAttach - Error, syntax is player:attach('object_name', bUseOrientation, bUseVelocity) ***\n");
  }
  p->DoAttach(c, useOrientation, useVelocity, 1, nullptr, 1);
  // Touched only when the argument is given, so a shorter call keeps the head-turn flag the person
  // had. Any non-zero word turns it on.
  if (nArgs > 4) p->SetFlag(HI_HEADTURN, args.RawWord(4) != 0);
  VM::NativeDidWork();  // attached, whatever the flags' reports say
}

void DDetach(int, int) {
  AiNpc* a = This();
  PersonSim* p = a ? a->GetPersonSim() : nullptr;
  if (!p || !p->TstFlag(LO_ATTACHED)) return VM::NativeDidNothing();  // nothing attached
  p->DoDetach();
}

// ---- Voice ---------------------------------------------------------------------------------

// The line of argument 1: a name id, or a string hashed; 0 (reported)
// when it is missing or another value.
u32 LineArg(ScriptArgs& args) {
  const VM::VarType* v = args.Arg(1);
  // A name id is already a hash, so its word is used directly; only text has to be hashed.
  if (VM::IsUserdata(v)) return Word(v);
  const char* text = VM::IsString(v) ? VM::GetStringText(VM::ObjectOf(v)) : nullptr;
  if (text) return Keystone::Crc32(text).Value();
  // The count includes the agent, so above 1 a value was given but had the wrong type.
  args.Fail(1, args.Count() > 1 ? "is no line id or string" : "is missing");
  return 0;
}

// The finish function and the flag are optional: another value stands for
// none and 0.
void DPlayVo(int nArgs, int result) {
  AiNpc* a = This();
  if (!a) return;
  ScriptArgs args(nArgs, "AiNpc::DPlayVo");
  const u32 line = LineArg(args);
  const VM::VarType* finish = args.Arg(2);
  const VM::VarType* flag = args.Arg(3);
  VM::VMObject* done = VM::IsFunction(finish) ? VM::GetFunction(finish) : nullptr;
  const int n = flag->type == VM::T_BOOLEAN ? VM::GetBool(flag) : 0;
  VM::ReturnNil(result);
  PersonSim* p = args.Ok() ? PersonOrNil(a, result) : nullptr;
  // The person is checked because GetPosition is null without one. A null done means the call
  // named no finish function.
  if (p) AiVoManager::Play(a->GetPosition(), a, a->mVars.mpVoiceLookup.Get(), Keystone::Crc32((int)line), done, n);
}

void DQueueVo(int nArgs, int result) {
  AiNpc* a = This();
  if (!a) return;
  ScriptArgs args(nArgs, "AiNpc::DQueueVo");
  const u32 line = LineArg(args);
  VM::ReturnNil(result);
  PersonSim* p = args.Ok() ? PersonOrNil(a, result) : nullptr;
  // Takes the same position, agent, lookup and line hash as DPlayVo, but there is no finish
  // function to pass on.
  if (p) AiVoManager::QueuePlay(a->GetPosition(), a, a->mVars.mpVoiceLookup.Get(), Keystone::Crc32((int)line), 1);
}

void DFlushVo(int, int result) {
  AiNpc* a = This();
  PersonSim* p = a ? PersonOrNil(a, result) : nullptr;
  if (!p) return;
  // The queue is emptied before the current line is stopped, so no waiting line is left to take
  // its place.
  AiVoManager::FlushQueue(a->GetPosition());
  AiVoManager::Stop(a->GetPosition());
  VM::ReturnNil(result);
}

// A function or a table; nil clears the lookup.
void DChangeVoLookupTable(int nArgs, int result) {
  AiNpc* a = This();
  if (!a) return;
  ScriptArgs args(nArgs, "AiNpc::DChangeVoLookupTable");
  const VM::VarType* v = args.Arg(1);
  // Need comes first in the condition, so a missing argument is not reported a second time as a
  // wrong type.
  if (args.Need(2) && !VM::IsNil(v) && !VM::IsFunction(v) && !VM::IsTable(v)) args.Fail(1, "is no function or table");
  if (!args.Ok()) return VM::ReturnNil(result);
  PersonSim* p = PersonOrNil(a, result);
  if (p) p->ChangeVOLookupTable(VM::IsFunction(v) ? VM::GetFunction(v) : VM::GetTable(v));
}

// ---- Sight and fading ----------------------------------------------------------------------

void DSetTargetAlpha(int nArgs, int) {
  AiNpc* a = This();
  float alpha;
  if (!a || !ScriptArgs(nArgs, "AiNpc::DSetTargetAlpha").GetNumber(1, &alpha)) return;
  // The same two writes as AiNpc::FadeTo: the class's fade time sets the pace, and UpdateAlpha
  // clears the flag after the target is reached. The value is not clamped here.
  a->mfTargetAlpha = alpha;
  a->mnFlags |= AiNpc::FLAG_FADING;
}

// No position (reported) sees nothing.
void DCanSeePos(int nArgs, int result) {
  AiNpc* a = This();
  if (!a) return;
  ScriptArgs args(nArgs, "AiNpc::DCanSeePos");
  VM::VMObject* t = args.CheckTable(1);
  if (!t) return VM::ReturnBool(result, 0);
  PersonSim* p = PersonOrNil(a, result);
  if (!p) return;
  V_t head, to;
  p->GetHeadPosition(&head);
  DScriptMgr::Table2PosAngle(t, &to, nullptr);
  // The ray runs from the head to the given point. A hit on the way means the point is hidden, so
  // the ray's answer is turned round.
  VM::ReturnBool(result, HavokPhysics::DoRayCast(&head, &to, kSightFilter, nullptr, nullptr, nullptr) ? 0 : 1);
}

#undef CHANGECLASS
#undef VISIONMODE

// clang-format off
const ScriptClassRow kRows[] = {
    {"remove",              nullptr, 1,  DRemove},
    {"destroy",             nullptr, 1,  DDestroy},
    {"removefrommission",   nullptr, 1,  DRemoveFromMission},
    {"forceupdate",         nullptr, 1,  DForceUpdate},
    {"changeclass",         nullptr, 2,  DChangeClass},
    {"changegoal",          nullptr, 3,  DChangeGoal},
    {"setdeathcb",          nullptr, 2,  DSetDeathCB},
    {"setdeletecb",         nullptr, 2,  DSetDeleteCB},
    {"isdead",              nullptr, 1,  DIsDead},
    {"isstuck",             nullptr, 1,  DIsStuck},
    {"gethomeangle",        nullptr, 1,  DGetHomeAngle},
    {"sethomeangle",        nullptr, 2,  DSetHomeAngle},
    {"home2angledif",       nullptr, 1,  DHome2AngleDif},
    {"gethomeposition",     nullptr, 1,  DGetHomePosition},
    {"sethomeposition",     nullptr, 2,  DSetHomePosition},
    {"home2positionlen",    nullptr, 1,  DHome2PositionLen},
    {"setpriority",         nullptr, 2,  DSetPriority},
    {"setforceraycast",     nullptr, 2,  DSetForceRayCast},
    {"isforceraycast",      nullptr, 1,  DIsForceRayCast},
    {"setignoreavoidance",  nullptr, 2,  DSetIgnoreAvoidance},
    {"checkareaforenemies", nullptr, 2,  DCheckAreaForEnemies},
    {"person",              nullptr, 1,  DPerson},
    {"isalert",             nullptr, 1,  DIsAlert},
    {"beam",                nullptr, 2,  DBeam},
    {"position",            nullptr, 1,  DPosition},
    {"angle",               nullptr, 1,  DAngle},
    {"inzone",              nullptr, 2,  DInZone},
    {"insector",            nullptr, 1,  DInSector},
    {"setmood",             nullptr, 2,  DSetMood},
    {"forcemood",           nullptr, 2,  DForceMood},
    {"attach",              nullptr, -1, DAttach},
    {"detach",              nullptr, 1,  DDetach},
    {"playvo",              nullptr, -1, DPlayVo},
    {"queuevo",             nullptr, 2,  DQueueVo},
    {"flushvo",             nullptr, 1,  DFlushVo},
    {"changevolookuptable", nullptr, 2,  DChangeVoLookupTable},
    {"settargetalpha",      nullptr, 2,  DSetTargetAlpha},
    {"canseepos",           nullptr, 2,  DCanSeePos},
};
// Kept apart from kRows because the user value is attached to a whole group of rows. The same two
// natives stand behind all three faction groups, and only that value tells them which filter to
// edit.
const ScriptClassRow kFriendRows[] = {
    {"addfactionfriends", nullptr, 2, DAddFaction},
    {"remfactionfriends", nullptr, 2, DRemFaction},
};
const ScriptClassRow kEnemyRows[] = {
    {"addfactionenemies", nullptr, 2, DAddFaction},
    {"remfactionenemies", nullptr, 2, DRemFaction},
};
const ScriptClassRow kNeutralRows[] = {
    {"addfactionneutral", nullptr, 2, DAddFaction},
    {"remfactionneutral", nullptr, 2, DRemFaction},
};
// clang-format on
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kAiListed("ai", {kRows, kFriendRows, kEnemyRows, kNeutralRows});

}  // namespace

VM::VMObject* AiNpc::GetZephyrClass() {
  // Later calls return the table built by the first one, so its rows are added only once.
  if (AiNpc_pClassTable) return AiNpc_pClassTable;
  VM::VMObject* t = ScriptClass_Build(&AiNpc_pClassTable, "ai", kRows);
  // Each group must get the value that matches its names; with two of them swapped,
  // "addfactionfriends" would edit the enemy filter.
  ScriptClass_AddRows(t, "ai", kFriendRows, (void*)(intptr_t)FACTION_FRIENDS);
  ScriptClass_AddRows(t, "ai", kEnemyRows, (void*)(intptr_t)FACTION_ENEMIES);
  ScriptClass_AddRows(t, "ai", kNeutralRows, (void*)(intptr_t)FACTION_NEUTRAL);
  return t;
}

// Works on the cached pointer itself. AiManager::Destroy calls it after the spatial manager and
// its agents are gone.
void AiNpc::DestroyZephyrClass() { ScriptClass_Release(&AiNpc_pClassTable); }
