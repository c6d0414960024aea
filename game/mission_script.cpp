// The script classes "mission" and "missionmgr" (see mission.h and
// missionmgr.h). A "mission" native finds its mission from argument 0 and
// does nothing (answering nil) without one; a "missionmgr" native acts on
// the manager singleton and its current mission. Argument counts include
// the object.

#include <climits>
#include <cmath>
#include <cstring>

#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "character/personsim.h"
#include "components/componentcontainer.h"
#include "components/descmgr.h"
#include "core/brixmtx.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/db.h"
#include "core/hostnames.h"
#include "core/rominstance.h"
#include "core/streamunittypes.h"
#include "game/gamestate.h"
#include "game/mission.h"
#include "game/missionmgr.h"
#include "game/persistencemgr.h"
#include "gfx/skelanimcache.h"
#include "host/mtx.h"
#include "script/scriptargs.h"
#include "script/scriptcall.h"
#include "script/scriptclass.h"

namespace {

// Gives scripts their access to the current mission and its manager through two tables of native
// functions. A native checks its arguments, then stores a request flag or value, or starts a
// manager operation; the flags for finishing, failing and restarting are only set here, so the
// mission is not torn down inside the script's own call. The largest native, aicreatetable, reads
// a request table field by field, reports the bad fields together and files a creation request for
// an agent. RegisterZephyr builds both script classes from the row tables near the end.
u32 Crc(const char* s) { return Keystone::Crc32(s).Value(); }

Mission* This() { return ScriptClass_This<Mission>((int)Mission::TYPE); }
MissionMgr* Mgr() { return MissionMgr::mpMgr; }
Mission* Current() { return Mgr() ? Mgr()->GetMission() : nullptr; }

// The mission of argument 0, or nil into result and null.
Mission* ThisOrNil(int result) {
  Mission* m = This();
  if (!m) VM::ReturnNil(result);
  return m;
}

// Tests the bits and not the float value, as a field declared f32 may hold a plain word. For
// instance -0.0 has the bits 0x80000000 and counts as non-zero, although it compares equal to 0.0.
bool WordNonZero(const f32& f) {
  u32 w;
  memcpy(&w, &f, 4);
  return w != 0;
}

// Hashes go back as userdata because a script number is returned as a float, whose 24 significant
// bits cannot hold every 32-bit hash exactly.
void ReturnWord(int result, u32 word) {
  if (VM::VarType* v = VM::AbsSlot(result)) VM::Put(v, VM::T_USERDATA, word);
}

// ---- "mission" ----------------------------------------------------------------------

void DFinish(int nArgs, int result) {
  Mission* m = ThisOrNil(result);
  if (!m) return;
  const VM::VarType* next = ScriptArgs(nArgs, "Mission::DFinish").Arg(1);
  // The count includes the object, so a next mission is present from 2 on. It must be a hash, not
  // a string or number.
  if (nArgs < 2 || !VM::IsUserdata(next)) {
    VM::Error("Error, syntax is mission:end('next_mission')");
  } else if (!MissionMgr::HostEndsTheGame(next->value) && !DescMgr::FindID((int)next->value, (int)Mission::TYPE)) {
    // Host: a next mission the disc lacks is said (the look-up names it and
    // the calling script) and the mission plays on, rather than failing the
    // disc when the game goes to it.
    VM::Error("Mission::DFinish - Error, no next mission: the mission goes on");
  } else {
    // Reached for an id that ends the game, which needs no desc, or for one whose mission desc was
    // found. A failed check leaves both fields as they were.
    m->mFinished = 1;
    m->mNextMission = next->value;
  }
  VM::ReturnNil(result);
}

// Serves both "fail" and "failduetoblackout"; the mission does not learn which of the two was
// called.
void DFail(int, int result) {
  if (Mission* m = ThisOrNil(result)) {
    m->mFailed = 1;
    VM::ReturnNil(result);
  }
}

void DSetCheckpoint(int nArgs, int result) {
  Mission* m = ThisOrNil(result);
  if (!m) return;
  ScriptArgs a(nArgs, "Mission::DSetCheckpoint");
  if (!a.Need(2)) return VM::ReturnNil(result);
  // With more than three arguments nothing changes and the script gets nil.
  if (nArgs == 2 || nArgs == 3) {
    const int checkpoint = a.CheckInt(1);
    if (!a.Ok()) return VM::ReturnNil(result);
    // Stored without a range check, since CurrentCheckpoint clamps it on first use.
    m->mCheckpoint = checkpoint;
    // The changed flag makes GetCheckpointMarker prefer the checkpoint's own marker over the
    // restart marker, until savegame clears it.
    m->mCheckpointChanged = m->mCheckpointSet = 1;
    // The third argument decides about the autosave; left out, it counts as true.
    m->mCheckpointAutosave = nArgs == 3 ? (u32)VM::GetAsBool(a.Arg(2)) : 1;
  }
  VM::ReturnNil(result);
}

void DGetCheckpoint(int, int result) {
  if (Mission* m = ThisOrNil(result)) VM::ReturnNumber(result, (float)m->mCheckpoint);
}

void DGetDelta(int, int result) {
  if (Mission* m = ThisOrNil(result)) VM::ReturnNumber(result, m->mFrameTime);
}

void DCancelAiCreateRequests(int, int result) {
  if (ThisOrNil(result)) {
    AiSpatialMgr::AiRemoveAllCreateRequests();
    VM::ReturnNil(result);
  }
}

void DRestartCheckpoint(int, int result) {
  if (Mission* m = ThisOrNil(result)) {
    m->mRestart = 1;
    VM::ReturnNil(result);
  }
}

void DGetName(int, int result) {
  if (Mission* m = ThisOrNil(result)) ReturnWord(result, m->GetName());
}

void DIsHub(int, int result) {
  // isHub is declared as a float but tested as a word. A mission without a desc is not a hub.
  if (Mission* m = ThisOrNil(result)) VM::ReturnBool(result, m->GetDesc() && WordNonZero(m->GetDesc()->isHub));
}

void DLockLoadingScreen(int nArgs, int result) {
  Mission* m = ThisOrNil(result);
  ScriptArgs a(nArgs, "Mission::DLockLoadingScreen");
  if (!m || !a.Need(2)) return VM::ReturnNil(result);
  u8 lock = VM::GetAsBool(a.Arg(1)) ? 1 : 0;
  // A release is noted just on the change from locked to unlocked, so unlocking a screen that was
  // not locked leaves mLoadingReleased alone.
  if (m->mLoadingLocked && !lock) m->mLoadingReleased = 1;
  m->mLoadingLocked = lock;
  VM::ReturnNil(result);
}

void DLoadAnim(int nArgs, int result) {
  Mission* m = ThisOrNil(result);
  if (!m) return;
  ScriptArgs a(nArgs, "Mission::DLoadAnim");
  const char* name = a.CheckString(1);
  VM::VMObject* fn = a.OptFunction(2);
  // The answer is not passed on to the script, which learns of a refusal through its callback,
  // called with status 4.
  if (a.Ok()) m->LoadAnim(name, fn);
  VM::ReturnNil(result);
}

void DUnloadAnim(int nArgs, int result) {
  if (!ThisOrNil(result)) return;
  ScriptArgs a(nArgs, "Mission::DUnloadAnim");
  const char* name = a.CheckString(1);
  // The name's hash is the group LoadAnim queued the file under, so the same spelling must be used
  // for both.
  if (a.Ok()) DB_Flush((int)Crc(name));
  // The number is returned even when the name was not valid; in that case nothing was flushed.
  VM::ReturnNumber(result, (float)SkelAnimCache::CollectAnim());
}

void DGetAnimCount(int, int result) {
  if (ThisOrNil(result)) VM::ReturnNumber(result, (float)SkelAnimCache::CollectAnim());
}

void DLoadData(int nArgs, int result) {
  Mission* m = ThisOrNil(result);
  if (!m) return;
  ScriptArgs a(nArgs, "Mission::DLoadData");
  const char* name = a.CheckString(1);
  VM::VMObject* fn = a.OptFunction(2);
  if (a.Ok()) m->LoadData(name, fn);
  VM::ReturnNil(result);
}

void DUnloadData(int nArgs, int result) {
  Mission* m = ThisOrNil(result);
  if (!m) return;
  ScriptArgs a(nArgs, "Mission::DUnloadData");
  const char* name = a.CheckString(1);
  // Drops one lock. A file loaded twice has two and stays until the second unload, and the flush
  // itself happens in Mission::Update.
  if (a.Ok()) m->UnloadData(Crc(name));
  VM::ReturnNil(result);
}

void DSetDataUnloadCallback(int nArgs, int result) {
  Mission* m = ThisOrNil(result);
  if (!m) return;
  ScriptArgs a(nArgs, "Mission::DSetDataUnloadCallback");
  a.Need(2);
  VM::VMObject* fn = a.OptFunction(1);
  if (!a.Ok()) return VM::ReturnNil(result);
  // Replaces an earlier callback. Mission::Update calls it with the file's group hash after a data
  // file has been flushed.
  m->mpDataUnloadCB.Set(fn);
  VM::ReturnNil(result);
}

// ---- aicreatetable ------------------------------------------------------------------

constexpr u32 kMarkerGround = 0x99147160;
constexpr u32 kDefaultAnimTable = 0x75EB13FF;
// The position in this list is the vision value sent with the request, so the order must stay as
// it is.
constexpr u32 kVisionModes[] = {0x0C751B40, 0x8C65590E, 0x78091523};

// Joined to the message by literal concatenation, so it works just in front of a string literal.
#define AICREATE "Mission::DAiCreateTable - Error, "

// The reader of one request table: a key of the wrong type reports its
// message and keeps the default; a required key that is missing or wrong
// marks the request as failed.
struct AiTable {
  VM::VMObject* t;
  bool failed = false;

  VM::VarType* Get(const char* key) { return VM::GetTableVar(t, Crc(key)); }
  VM::VarType* Get(u32 key) { return VM::GetTableVar(t, key); }
  // A key set to nil counts as absent, like one that was never set.
  static bool Present(const VM::VarType* v) { return v && !VM::IsNil(v); }

  void Word(const char* key, u32* out, const char* message) {
    VM::VarType* v = Get(key);
    if (!Present(v)) return;
    if (VM::IsUserdata(v))
      *out = v->value;
    else
      VM::Error("%s", message);
  }
  // Reports and goes on instead of stopping, so that one call shows the script writer all the bad
  // fields; the caller tests failed at the end.
  void Required(const char* key, u32* out, const char* message) {
    VM::VarType* v = Get(key);
    if (Present(v) && VM::IsUserdata(v)) {
      *out = v->value;
      return;
    }
    VM::Error("%s", message);
    failed = true;
  }
  void Number(const char* key, int* out, const char* message) {
    VM::VarType* v = Get(key);
    if (!Present(v)) return;
    if (!VM::IsNumber(v)) {
      VM::Error("%s", message);
      return;
    }
    // A number that does not convert to an int is reported like one of the wrong type.
    if (!ScriptArgs_ToInt(VM::GetNumber(v), out)) VM::Error("%s", message);
  }
  void Function(const char* key, VM::VMObject** out) {
    VM::VarType* v = Get(key);
    if (!Present(v)) return;
    if (VM::IsFunction(v)) {
      *out = VM::GetFunction(v);
      return;
    }
    VM::Error(AICREATE "table.%s must be a function", key);
  }
  // 1 true, 0 false, -1 absent or wrong (reported).
  int Bool(VM::VarType* v, const char* message) {
    // Three answers let the caller tell an absent key from false. Both callers compare with 1, so
    // absent, wrong and false have the same effect there.
    if (!Present(v)) return -1;
    if (v->type == VM::T_BOOLEAN) return v->value != 0;
    VM::Error("%s", message);
    return -1;
  }
};

// Position and heading of the marker's ROM instance placed under the
// container's world matrix; false when the instance is not streamed in.
constexpr int kDistanceClass = 4;  // every creator files its agents in class 4

bool MarkerPlacement(u32 marker, const ComponentContainer* c, V_t* pos, float* heading) {
  RomInstanceStr* unit = RomInstanceStr::Create(marker, 0, 0);
  const RomInstance* inst = unit ? unit->RomInstance() : nullptr;
  if (inst) {
    V_t p;
    Q_t q;
    Mtx_t local, world;
    RomInstance_Position(inst, &p);
    RomInstance_Rotation(inst, &q);
    Mtx_QV(&local, &q, &p);
    // The marker's local matrix comes first, then the container's, as the translation is kept in
    // row 3. The heading is the angle of the third row in the x-z plane: with no rotation that row
    // is (0, 0, 1) and atan2f(1, 0) gives about 1.571.
    PSMTX44Concat(local.m, c->GetCompMtx()->m, world.m);
    *pos = V_t{world.m[3][0], world.m[3][1], world.m[3][2]};
    *heading = atan2f(world.m[2][2], world.m[2][0]);
  }
  // Released on both outcomes, and after the position and heading have been copied out, since inst
  // came from this unit. Below, inst is compared with null and not read.
  if (unit) unit->Delete(0);
  return inst != nullptr;
}

// Works in three stages: read and check all the fields, take an agent, file the request. The
// result is nil in all cases, so a script learns the outcome through its callbacks or the error
// reports.
void DAiCreateTable(int nArgs, int result) {
  Mission* m = ThisOrNil(result);
  if (!m) return;
  VM::ReturnNil(result);
  VM::VMObject* table = VM::GetTable(ScriptArgs(nArgs, "Mission::DAiCreateTable").Arg(1));
  if (!table) {
    VM::Error(AICREATE "syntax is mission:aicreatetable(table)");
    return;
  }
  AiTable r{table};
  VM::VarType* name = r.Get("name");
  VM::VarType* marker = r.Get("marker");
  // The agent's id is the name if there is a valid one, otherwise the marker, otherwise 0.
  u32 id = AiTable::Present(name) && VM::IsUserdata(name)       ? name->value
           : AiTable::Present(marker) && VM::IsUserdata(marker) ? marker->value
                                                                : 0;
  // Tested before the fields are checked, so an excluded agent is passed over without any error
  // report.
  if (Mission::IsExcluded(id)) return;

  if (AiTable::Present(name) && !VM::IsUserdata(name)) VM::Error(AICREATE "table.name must be a userdata");
  if (AiTable::Present(marker) && !VM::IsUserdata(marker)) VM::Error(AICREATE "table.marker must be a userdata");
  // These three reports do not stop the request; a missing or wrong marker ends it further down. A
  // table with a name but no marker passes here and is refused there.
  if (!AiTable::Present(name) && !AiTable::Present(marker)) VM::Error(AICREATE "table.marker must exist");

  u32 aiClassName = 0, person = 0, character = 0;
  r.Required("aiclass", &aiClassName, "Mission::DAiCreateTable - Error table.aiclass must exist and be a userdata");
  const void* aiClass = nullptr;
  if (aiClassName) {
    aiClass = DescMgr::FindID((int)aiClassName, (int)AICLASSDESC_TYPE);  // a record of another type is refused
    if (!aiClass) {
      VM::Error(
          "Mission::DAiCreateTable -> ERROR: Problems with AiClassDesc [0x%08X] when trying to create "
          "[0x%08X]!\n",
          aiClassName, id);
      // The report names both the class and the agent, and the remaining fields are still read
      // before the request is given up.
      r.failed = true;
    }
  }
  r.Required("person", &person, AICREATE "table.person must exist and be a userdata");
  r.Required("character", &character, AICREATE "table.character must exist and be a userdata");
  // These values stand when the key is absent or of the wrong type, so an optional field cannot
  // fail the request.
  u32 animTable = kDefaultAnimTable, fumesEmitter = 0, fumesCannon = 0;
  r.Word("animtable", &animTable, AICREATE "table.animtable must be a userdata");
  r.Word("fumesemitter", &fumesEmitter, AICREATE "table.fumesemitter must be a userdata");
  r.Word("fumescannon", &fumesCannon, AICREATE "table.fumescannon must be a userdata");
  int texIndex = -1, priority = 2;
  r.Number("texindex", &texIndex, AICREATE "table.texindex must be a number");
  // Callbacks that are absent stay null and are handed on as null.
  VM::VMObject *createCB = nullptr, *deathCB = nullptr, *deleteCB = nullptr, *voLookup = nullptr;
  r.Function("createcb", &createCB);
  r.Function("deathcb", &deathCB);
  r.Function("deletecb", &deleteCB);
  r.Function("volookup", &voLookup);

  // Exactly one of 512 and 128 is set. The other bits are distinct, so adding works like or:
  // markergnd true, physical "always" and cutsceneexclude true give 512 + 2 + 1024 = 1538, and an
  // empty choice gives 128.
  u32 flags =
      r.Bool(r.Get(kMarkerGround), AICREATE "table.markergnd must be a crc32 ('always' or 'never')") == 1 ? 512 : 128;
  u32 physical = 0;
  r.Word("physical", &physical, AICREATE "table.physical must be a crc32 ('always' or 'never')");
  // Any other hash sets neither bit and is not reported.
  if (physical == Crc("always")) flags += 2;
  if (physical == Crc("never")) flags += 4;
  if (r.Bool(r.Get("cutsceneexclude"), AICREATE "table.cutsceneexclude must be a boolean") == 1) flags += 1024;
  int vision = 0;
  u32 visionName = 0;
  VM::VarType* v = r.Get("visionmode");
  if (AiTable::Present(v)) {
    if (!VM::IsUserdata(v)) {
      VM::Error(AICREATE "table.visionmode must be a userdata / crc32");
    } else {
      visionName = v->value;
      // A hash equal to the second entry of the list gives 1. An unknown one is reported and falls
      // back to 0, the same value as when the key is absent.
      int found = -1;
      for (int i = 0; i < 3; i++)
        if (kVisionModes[i] == visionName) found = i;
      if (found < 0) VM::Error(AICREATE "table.visionmode unrecognized mode!");
      vision = found < 0 ? 0 : found;
    }
  }
  r.Number("priority", &priority, AICREATE "table.priority must be a number");
  const ComponentContainer* container = nullptr;
  v = r.Get("markercontainer");
  if (AiTable::Present(v)) {
    container = static_cast<ComponentContainer*>(
        static_cast<ZephyrObject*>(ZephyrObject::GetThis(v, ComponentContainer::ZEPHYR_TYPE)));
    // Just a report: the container stays null and the agent is placed by its marker alone.
    if (!container) VM::Error(AICREATE "table.markercontainer must exist and be a world:obj()");
  }
  // Comes after all the reads, so their errors are reported together, and before AiAlloc, so there
  // is no agent to give back.
  if (r.failed) return;

  // Needed even when a name supplied the id, because the marker gives the place.
  if (!AiTable::Present(marker)) {
    VM::Error(AICREATE "table.marker must be specified!");
    return;
  }
  if (!VM::IsUserdata(marker)) {
    VM::Error(AICREATE "table.marker must exist and be a userdata");
    return;
  }
  AiNpc* agent = AiSpatialMgr::AiAlloc(id, priority);
  // No agent could be had; the nil written at the start stands as the result.
  if (!agent) return VM::NativeDidNothing();
  V_t pos;
  float heading = 0.0f;
  // The fumes emitter is the container that must exist before the agent.
  const AiClassDesc* cls = static_cast<const AiClassDesc*>(aiClass);
  int filed;  // a refused request gave the agent back
  // With a container whose marker is streamed in, the request carries a finished position and
  // heading. Otherwise it carries the marker's id. The other arguments are the same in both calls
  // and must be kept alike.
  if (container && MarkerPlacement(marker->value, container, &pos, &heading)) {
    filed = AiSpatialMgr::AiCreateRequestNormal(
        agent, cls, (int)person, (int)character, (int)animTable, (int)fumesEmitter, (int)fumesCannon, texIndex,
        createCB, deathCB, deleteCB, voLookup, priority, kDistanceClass, (int)flags, vision, &pos, heading, 0);
  } else {
    filed = AiSpatialMgr::AiCreateRequestNormal(
        agent, cls, (int)person, (int)character, (int)animTable, (int)fumesEmitter, (int)fumesCannon, texIndex,
        createCB, deathCB, deleteCB, voLookup, priority, kDistanceClass, (int)flags, vision, (int)marker->value, 0);
  }
  // After a refusal the agent is no longer ours, so it must not be touched from here on.
  if (!filed) return VM::NativeDidNothing();
  // Ties the filed agent to the mission that asked for it.
  agent->AddMission(m);
  agent->ZephyrDeactivate();
  VM::NativeDidWork();  // filed, whatever the optional fields reported
}

#undef AICREATE

// ---- "missionmgr" -------------------------------------------------------------------

MissionMgr* MgrOrNil(int result) {
  MissionMgr* g = Mgr();
  if (!g) VM::ReturnNil(result);
  return g;
}

void DStartCountdown(int nArgs, int result) {
  ScriptArgs a(nArgs, "MissionMgr::DStartCountdown");
  const float time = a.CheckNumber(1);
  // Checked before the manager is looked up, so a bad time leaves a running countdown as it is.
  if (!a.Ok()) return VM::ReturnNil(result);
  if (MissionMgr* g = MgrOrNil(result)) {
    g->mCountdownRunning = 1;
    g->mCountdownTime = time;
    VM::ReturnNil(result);
  }
}

void DStopCountdown(int, int result) {
  if (MissionMgr* g = MgrOrNil(result)) {
    g->StopCountdown();
    VM::ReturnNil(result);
  }
}

void DCountdown(int, int result) {
  if (MissionMgr* g = MgrOrNil(result)) VM::ReturnNumber(result, g->mCountdownTime);
}

void DAddCountdownTime(int nArgs, int result) {
  ScriptArgs a(nArgs, "MissionMgr::DAddCountdownTime");
  const float time = a.CheckNumber(1);
  if (!a.Ok()) return VM::ReturnNil(result);
  if (MissionMgr* g = MgrOrNil(result)) {
    // Adding time also starts a stopped countdown, from whatever time was left: 12.5 plus 10 runs
    // from 22.5. A negative value takes time off.
    g->mCountdownRunning = 1;
    g->mCountdownTime += time;
    VM::ReturnNil(result);
  }
}

void DSetCountdownCallback(int nArgs, int result) {
  ScriptArgs a(nArgs, "MissionMgr::DSetCountdownCallback");
  a.Need(2);
  VM::VMObject* fn = a.OptFunction(1);
  // Returning here keeps the callback set earlier when the arguments are wrong.
  if (!a.Ok()) return VM::ReturnNil(result);
  if (MissionMgr* g = MgrOrNil(result)) {
    g->SetCountdownCallback(fn);
    VM::ReturnNil(result);
  }
}

void DGetCurrentMission(int, int result) {
  Mission* m = Current();
  // Gives nil both without a mission and for a mission that has no script table.
  VM::VMObject* t = m ? m->GetZephyrTable() : nullptr;
  if (t)
    VM::ReturnTable(result, t);
  else
    VM::ReturnNil(result);
}

// Takes three forms, counted with the object: 1 argument, 2 with a callback, or 4 and more with
// slot, marker and desc and then an optional callback. Three arguments are an error.
void DSaveGame(int nArgs, int result) {
  MissionMgr* g = MgrOrNil(result);
  if (!g) return;
  VM::ReturnNil(result);
  GameState* gs = GameState::pGS;
  Mission* m = g->GetMission();
  ScriptArgs a(nArgs, "MissionMgr::DSaveGame");
  // A save asked while a sequence runs changes nothing: StartSave refuses
  // it and tells its callback.
  if (g->IsSequenceRunning() && (nArgs == 1 || nArgs == 2 || nArgs >= 4)) {
    // The slot does not matter for a refused save. Returning here keeps the restart marker and the
    // current desc as they were, which the code below would change.
    g->StartSave(0, nArgs == 2 ? VM::GetFunction(a.Arg(1)) : nArgs >= 5 ? VM::GetFunction(a.Arg(4)) : nullptr);
    return;
  }
  if (nArgs == 1 || nArgs == 2) {
    if (m) {
      int marker = 0, spline = 0;
      // The spline is not used, but it must be asked for, or the marker would not be written.
      m->GetCheckpointMarker(&marker, nullptr, nullptr, &spline);
      // The marker in force now is kept as the restart marker. With the changed flag cleared, a
      // non-zero marker is then what GetCheckpointMarker returns, so the save and a later restart
      // agree on the place.
      m->mRestartMarker = (u32)marker;
      m->mCheckpointChanged = 0;
    }
    // This form names no desc, so the current one is cleared; the longer form sets the one it was
    // given.
    if (gs) gs->SetCurrentDescID(0);
    g->StartSave(gs ? gs->GetCurrentSaveIndex() : 0, VM::GetFunction(a.Arg(1)));
  } else if (nArgs >= 4) {
    const int slot = a.CheckInt(1);
    const u32 marker = a.Arg(2)->value, desc = a.Arg(3)->value;
    VM::VMObject* fn = nArgs >= 5 ? a.OptFunction(4) : nullptr;
    // Comes before any change, so a bad slot or callback leaves the mission and the game state
    // untouched.
    if (!a.Ok()) return;
    if (m) {
      m->mRestartMarker = marker;
      m->mCheckpointChanged = 0;
    }
    if (gs) gs->SetCurrentDescID((int)desc);
    g->StartSave(slot, fn);
  } else {
    VM::Error("savegame() - not enough params\n");
  }
}

void DAccessProfileData(int nArgs, int result) {
  ScriptArgs a(nArgs, "MissionMgr::DAccessProfileData");
  if (!a.Need(2)) return VM::ReturnNil(result);
  // Read before the manager is looked up; any value that counts as true switches the access on.
  const bool on = VM::GetAsBool(a.Arg(1)) != 0;
  if (MissionMgr* g = MgrOrNil(result)) {
    g->AccessProfileData(on);
    VM::ReturnNil(result);
  }
}

// Scripts number the slots from 1.
void DLoadGame(int nArgs, int result) {
  ScriptArgs a(nArgs, "MissionMgr::DLoadGame");
  const int n = nArgs >= 2 ? a.CheckInt(1) : 0;
  // The callback is the third script argument and is read when exactly three are given.
  VM::VMObject* fn = nArgs == 4 ? a.OptFunction(3) : nullptr;
  if (!a.Ok()) return VM::ReturnNil(result);
  if (MissionMgr* g = MgrOrNil(result)) {
    // Slot 1 becomes 0, and a call without a slot passes -1. INT_MIN is passed as it is, since
    // taking 1 from it would overflow.
    g->StartLoad(n == INT_MIN ? n : n - 1, fn);
    VM::ReturnNil(result);
  }
}

void DGoNextLevel(int, int result) {
  VM::ReturnNil(result);
  // The work is done by a script function called through its hash; the nil result is written
  // before that call.
  HostScriptCall().Call(MissionMgr::FN_GO_NEXT_LEVEL);
}

// Without a manager the answer is false, not nil.
void DIsGameLoaded(int, int result) { VM::ReturnBool(result, Mgr() && Mgr()->IsMissionLoaded()); }

void DStartSpecialScene(int nArgs, int result) {
  MissionMgr* g = MgrOrNil(result);
  if (!g) return;
  VM::ReturnNil(result);
  if (nArgs >= 3 && nArgs <= 5) {
    ScriptArgs a(nArgs, "MissionMgr::DStartSpecialScene");
    // The time is the second script argument. The type and the optional callback are accepted but
    // not read here.
    const float time = a.CheckNumber(2);
    if (a.Ok()) g->StartSpecialScene(time);
    return;
  }
  VM::Error("missionmgr:startspecialscene('type',time,'optional_cb'): Number of the arguments is not correct");
  if (Mission* m = g->GetMission()) {
    // A wrong argument count is reported, yet a scene still starts when there is a mission, using
    // the time stored in it.
    g->StartSpecialScene(m->mSpecialSceneTime, false);
    VM::NativeDidWork();  // the mission's own scene starts
  }
}

void DGetXboxRichPresence(int, int result) {
  Mission* m = Current();
  if (m && m->GetDesc())
    VM::ReturnNumber(result, (float)m->GetDesc()->xboxRichPresence);
  else
    VM::ReturnNil(result);
}

// The third column is the argument count with the object. It is -1 for natives that take several
// counts and sort them out themselves, such as setcheckpoint.
const ScriptClassRow kMissionRows[] = {
    {"finish", nullptr, 2, DFinish},
    {"fail", nullptr, 1, DFail},
    {"failduetoblackout", nullptr, 1, DFail},
    {"setcheckpoint", nullptr, -1, DSetCheckpoint},
    {"getcheckpoint", nullptr, 1, DGetCheckpoint},
    {"getdelta", nullptr, 1, DGetDelta},
    {"aicreatetable", nullptr, 2, DAiCreateTable},
    {"cancelaicreaterequests", nullptr, 1, DCancelAiCreateRequests},
    {"restartcheckpoint", nullptr, 1, DRestartCheckpoint},
    {"getname", nullptr, 1, DGetName},
    {"ishub", nullptr, 1, DIsHub},
    {"lockloadingscreen", nullptr, 2, DLockLoadingScreen},
    {"loadanim", nullptr, 3, DLoadAnim},
    {"unloadanim", nullptr, 2, DUnloadAnim},
    {"getanimcount", nullptr, 1, DGetAnimCount},
    {"loaddata", nullptr, 3, DLoadData},
    {"unloaddata", nullptr, 2, DUnloadData},
    {"setdataunloadcallback", nullptr, 2, DSetDataUnloadCallback},
};

const ScriptClassRow kMgrRows[] = {
    {"startcountdown", nullptr, 2, DStartCountdown},
    {"stopcountdown", nullptr, 1, DStopCountdown},
    {"countdown", nullptr, 1, DCountdown},
    {"addcountdowntime", nullptr, 2, DAddCountdownTime},
    {"setcountdowncallback", nullptr, 2, DSetCountdownCallback},
    {"getcurrentmission", nullptr, 1, DGetCurrentMission},
    {"savegame", nullptr, -1, DSaveGame},
    {"accessprofiledata", nullptr, 2, DAccessProfileData},
    {"loadgame", nullptr, -1, DLoadGame},
    {"dogonextlevel", nullptr, 1, DGoNextLevel},
    {"isgameloaded", nullptr, 1, DIsGameLoaded},
    {"startspecialscene", nullptr, -1, DStartSpecialScene},
    {"getxboxrichpresence", "mission_getxboxrichpresence", 1, DGetXboxRichPresence},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kMissionListed("mission", {kMissionRows});
const ScriptClass_HostListAtStart kMissionMgrListed("missionmgr", {kMgrRows});

}  // namespace

// Fills the class tables that the two types hand to the script system; Mission::GetZephyrClass
// returns null until this has run.
void MissionMgr::RegisterZephyr() {
  ScriptClass_Build(&Mission::pClassTable, "mission", kMissionRows);
  ScriptClass_Build(&pClassTable, "missionmgr", kMgrRows);
}
