// Perception script functions: see aiworlddbscript.h.

#include "ai/aiworlddbscript.h"

#include <cstdio>
#include <cstring>

#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/aiworlddb.h"
#include "character/personsim.h"
#include "character/personsimdesc.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/triggermgr.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "gameplay/hotspotcomponent.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"
#include "script/vm.h"

namespace {

// The entry bound to the call; null (the call does nothing) when there is none.
AiWorldDbEntry* ThisEntry() { return ScriptClass_This<AiWorldDbEntry>(AiWorldDbEntry::CLASS_HASH); }

// Null means the entry is not a person; the searches below use this as their kind test.
PersonSim* PersonOf(AiWorldDbEntry* e) { return e->GetPerson(); }

void ReturnTableOrNil(int resultSlot, VM::VMObject* t) {
  if (t) {
    VM::ReturnTable(resultSlot, t);
  } else {
    VM::ReturnNil(resultSlot);
  }
}

void ReturnEntry(int resultSlot, AiWorldDbEntry* e) { ReturnTableOrNil(resultSlot, e ? e->GetZephyrTable() : nullptr); }

// The faction mask of argument i; ok false (reported) for an unknown name.
u32 Faction(const ScriptArgs& a, int i, bool* ok) {
  *ok = true;
  char text[VM::TEXT_SIZE];
  // An argument that is not a string becomes "", which matches no word below and is reported like
  // a misspelt one.
  const char* name = VM::IsString(a.Arg(i)) ? VM::Var2String(a.Arg(i), text, sizeof text) : "";
  AiNpc* npc = AiNpc::spAiNpc;
  // Relations are relative to the running agent: its listener holds one filter each for friend,
  // enemy and neutral, at index 0, 1 and 2.
  TriggerListener* l = npc ? npc->mWorldDb.mpListener : nullptr;
  int filter = -1;
  if (!strcmp(name, "friend")) {
    filter = 0;
  } else if (!strcmp(name, "enemy")) {
    filter = 1;
  } else if (!strcmp(name, "neutral")) {
    filter = 2;
  } else if (!strcmp(name, "any")) {
    // Needs no listener, so "any" gives a usable mask even when no agent is running.
    return TRIGGER_GROUP_MASK;
  } else {
    OSReport(
        "AiWorldDbScript::SetupFactions -> ERROR: Unrecognized Faction put 'enemy', 'friend', 'neutral' or 'any'\n");
    // Host: said once as a lack, naming the word and the call.
    const u32 hash = Keystone::Crc32(name).Value();
    // The report below takes only the hash, so the word is stored under it first.
    HostNames_Remember(hash, name);
    HostNames_ReportLack("relation", hash);
    *ok = false;
    return 0;
  }
  // Without an agent or a listener the mask is 0, which no person matches in InFaction. This is
  // not an error: ok stays true and the search finds nothing.
  return l ? l->maFilters[filter].active & TRIGGER_GROUP_MASK : 0;
}

// One shared group bit is enough. A person without a description belongs to no faction, not even
// to "any".
bool InFaction(PersonSim* p, u32 faction) { return p->mpDesc && (p->mpDesc->triggerGroup & faction); }

struct PersonQuery {
  u32 faction;
  float vision, global;
  int maxUsers;  // -1: any number
  bool playersOnly;
};

bool PersonMatches(AiWorldDbEntry* e, const PersonQuery& q) {
  PersonSim* p = PersonOf(e);
  if (!p) return false;
  // -1 lifts the user limit for any person; a player is never found without one.
  bool unlimited = !q.playersOnly && q.maxUsers == -1;
  // The limit is exclusive: with maxUsers 1 an entry with no users passes and one with a single
  // user fails, while maxUsers 0 refuses even an unused entry.
  if (!unlimited && e->mpShared->userCount >= q.maxUsers) return false;
  if (!InFaction(p, q.faction) || p->IsDead()) return false;
  if (q.playersOnly && p->mnPlayer <= 0) return false;
  // Both thresholds must be exceeded, not just reached: a threshold of 0 still leaves out an entry
  // whose awareness is exactly 0.
  return e->mfAwareness[AiWorldDb::AWARE_VISION] > q.vision && e->mfAwareness[AiWorldDb::AWARE_GLOBAL] > q.global;
}

AiWorldDbEntry* First() { return AiNpc::spAiNpc ? AiNpc::spAiNpc->mWorldDb.mpFirst : nullptr; }

// Keeps the entry of highest global awareness among the matches.
struct Best {
  AiWorldDbEntry* entry = nullptr;
  // Starts below zero so that an entry with awareness 0 can still win.
  float awareness = -1.0f;
  void Offer(AiWorldDbEntry* e) {
    // Strictly greater, so of two equal entries the one earlier in the list stays.
    if (e->mfAwareness[AiWorldDb::AWARE_GLOBAL] > awareness) {
      awareness = e->mfAwareness[AiWorldDb::AWARE_GLOBAL];
      entry = e;
    }
  }
};

// The query of faction, vision, global awareness and user limit; false
// when an argument was refused (reported).
bool ReadQuery(ScriptArgs& a, bool playersOnly, PersonQuery* q, bool* ok) {
  // Argument 0, the faction word, is read last, after the numbers have passed. When this function
  // returns false, neither q->faction nor *ok has been set, so a caller must test the return value
  // before it looks at either.
  q->vision = a.CheckNumber(1);
  q->global = a.CheckNumber(2);
  q->maxUsers = a.CheckInt(3);
  q->playersOnly = playersOnly;
  if (!a.Ok()) return false;
  q->faction = Faction(a, 0, ok);
  return true;
}

// Shared body of the player and person searches. Refused numbers return nil at once; an unknown
// faction skips the loop, leaves best empty and so returns nil as well.
void FindPersons(ScriptArgs a, int resultSlot, bool playersOnly) {
  bool ok;
  PersonQuery q;
  if (!ReadQuery(a, playersOnly, &q, &ok)) return VM::ReturnNil(resultSlot);
  Best best;
  if (ok)
    for (AiWorldDbEntry* e = First(); e; e = e->mpNext)
      if (PersonMatches(e, q)) best.Offer(e);
  ReturnEntry(resultSlot, best.entry);
}

}  // namespace

// ---- Entry functions ----------------------------------------------------------------

void AiWorldDbEntryScript::SetupScriptFunctions() {
  DScriptMgr::AddFunction("aidbentry_lock", 1, DLock, nullptr);
  DScriptMgr::AddFunction("aidbentry_unlock", 1, DUnLock, nullptr);
  // The last argument is the userdata that DAwareness reads back as its index into mfAwareness, so
  // one handler serves all four names. The values 0 to 3 must keep the order of that array.
  DScriptMgr::AddFunction("aidbentry_awareness_global", 1, DAwareness, (void*)0);
  DScriptMgr::AddFunction("aidbentry_awareness_vision", 1, DAwareness, (void*)1);
  DScriptMgr::AddFunction("aidbentry_awareness_threat", 1, DAwareness, (void*)2);
  DScriptMgr::AddFunction("aidbentry_awareness_light", 1, DAwareness, (void*)3);
  DScriptMgr::AddFunction("aidbentry_range", 1, DRange, nullptr);
  DScriptMgr::AddFunction("aidbentry_position", 1, DPosition, nullptr);
  DScriptMgr::AddFunction("aidbentry_speed", 1, DSpeed, nullptr);
  DScriptMgr::AddFunction("aidbentry_object", 1, DObject, nullptr);
  DScriptMgr::AddFunction("aidbentry_tstobj", 1, DTstObj, nullptr);
  DScriptMgr::AddFunction("aidbentry_isinavoid", 1, DIsInAvoid, nullptr);
  DScriptMgr::AddFunction("aidbentry_useset", 1, DUseSet, nullptr);
  DScriptMgr::AddFunction("aidbentry_userem", 1, DUseRem, nullptr);
  DScriptMgr::AddFunction("aidbentry_aitable", 1, DAiTable, nullptr);
  DScriptMgr::AddFunction("aidbentry_createhotspot", 1, DCreateHotSpotEntry, nullptr);
  DScriptMgr::AddFunction("aidbentry_createperson", 1, DCreatePersonEntry, nullptr);
}

namespace {

// Host: the first script lock and the first "inform all" that told anyone
// are logged once a run.
bool gbLockLogged = false;
bool gbInformLogged = false;

}  // namespace

void AiWorldDbEntryScript::DLock(int, int resultSlot) {
  VM::ReturnNil(resultSlot);
  AiWorldDbEntry* e = ThisEntry();
  // ScriptLock refuses when the entry's script lock count is full; the script gets an error
  // instead of a lock that it could not give back later.
  if (e && !e->ScriptLock()) VM::Error("*** AiWorldDbEntryScript::DLock - Error, the entry is locked 255 times ***\n");
  if (e && !gbLockLogged) {
    gbLockLogged = true;
    OSReport("AiWorldDbEntryScript: a script locks an entry of kind %d\n", (int)e->GetKind());
  }
}

// Only a lock that a script took is given back: the list's, a goal's or a
// step's hold stays, so the entry cannot be freed while it is still held.
void AiWorldDbEntryScript::DUnLock(int, int resultSlot) {
  VM::ReturnNil(resultSlot);
  AiWorldDbEntry* e = ThisEntry();
  if (e && !e->ScriptUnLock())
    VM::Error("*** AiWorldDbEntryScript::DUnLock - Error, no script holds a lock on the entry ***\n");
}

void AiWorldDbEntryScript::DAwareness(int, int resultSlot) {
  AiWorldDbEntry* e = ThisEntry();
  // The mask keeps the index within the four channels whatever the userdata holds.
  int channel = (int)(intptr_t)VM::GetCurrentFunctionUserdata() & 3;
  // A call without an entry gives 0, which a script cannot tell from an entry it is not aware of
  // at all.
  VM::ReturnNumber(resultSlot, e ? e->mfAwareness[channel] : 0.0f);
}

void AiWorldDbEntryScript::DRange(int, int resultSlot) {
  AiWorldDbEntry* e = ThisEntry();
  VM::ReturnNumber(resultSlot, e ? e->mfRange : 0.0f);
}

void AiWorldDbEntryScript::DPosition(int, int resultSlot) {
  AiWorldDbEntry* e = ThisEntry();
  // An entry may have no position; the script then gets nil rather than a table at the origin. The
  // angle in the table is always 0, since only the position is answered here.
  const V_t* at = e ? e->GetPosition() : nullptr;
  VM::VMObject* t = at ? DScriptMgr::PosAngle2Table(at, 0.0f) : nullptr;
  ReturnTableOrNil(resultSlot, t);
}

void AiWorldDbEntryScript::DSpeed(int, int resultSlot) {
  AiWorldDbEntry* e = ThisEntry();
  VM::ReturnNumber(resultSlot, e ? e->GetSpeed() : 0.0f);
}

void AiWorldDbEntryScript::DObject(int, int resultSlot) {
  AiWorldDbEntry* e = ThisEntry();
  VM::VMObject* t = e ? e->GetObjZephyrTable() : nullptr;
  ReturnTableOrNil(resultSlot, t);
}

void AiWorldDbEntryScript::DTstObj(int, int resultSlot) {
  AiWorldDbEntry* e = ThisEntry();
  VM::ReturnBool(resultSlot, e && e->GetObject() ? 1 : 0);
}

// Whether the perceived person stands inside an avoidance obstacle.
void AiWorldDbEntryScript::DIsInAvoid(int, int resultSlot) {
  AiWorldDbEntry* e = ThisEntry();
  // The reader arrives as an untyped pointer, so it is fetched only for persons, where it can be
  // cast to AiSpatialReader below. Other kinds, and persons without a reader, answer false.
  void* reader = e && e->mpShared->kind == AiWorldDbEntry::KIND_PERSON ? e->GetSpatialReader() : nullptr;
  VM::ReturnBool(resultSlot, reader && AiSpatialMgr::IsReaderInsideType(static_cast<AiSpatialReader*>(reader),
                                                                        AiSpatialReader::SPATIALREADER_AVOID));
}

void AiWorldDbEntryScript::DUseSet(int, int resultSlot) {
  VM::ReturnNil(resultSlot);
  AiWorldDbEntry* e = ThisEntry();
  // F_USED records that this entry has already been counted, so calling useset twice raises the
  // shared count by one, not two. PersonMatches compares that count with the caller's user limit.
  if (!e || (e->mnFlags & AiWorldDbEntry::F_USED)) return;
  e->mnFlags |= AiWorldDbEntry::F_USED;
  e->mpShared->userCount++;
}

void AiWorldDbEntryScript::DUseRem(int, int resultSlot) {
  VM::ReturnNil(resultSlot);
  AiWorldDbEntry* e = ThisEntry();
  // The mirror of DUseSet: only an entry that added itself to the count takes itself off, so an
  // extra userem cannot push the count below the number of real users.
  if (!e || !(e->mnFlags & AiWorldDbEntry::F_USED)) return;
  e->mnFlags &= ~AiWorldDbEntry::F_USED;
  e->mpShared->userCount--;
}

void AiWorldDbEntryScript::DAiTable(int, int resultSlot) {
  AiWorldDbEntry* e = ThisEntry();
  PersonSim* p = e ? PersonOf(e) : nullptr;
  // This is the table of the person's owner, not that of the entry or of the PersonSim; a person
  // without an owner gives nil.
  VM::VMObject* t = p && p->mpOwner ? p->mpOwner->GetZephyrTable() : nullptr;
  ReturnTableOrNil(resultSlot, t);
}

// The container is named by a number or by a name id ('name').
void AiWorldDbEntryScript::DCreateHotSpotEntry(int nArgs, int resultSlot) {
  ScriptArgs a(nArgs, "AiWorldDbEntryScript::DCreateHotSpotEntry");
  const VM::VarType name = *a.Arg(0);  // the result slot may be argument 0
  // Stays 0 when the argument is neither a name id nor a number; 0 is never looked up and ends in
  // the error report.
  int id = 0;
  if (VM::IsUserdata(&name)) {
    id = (int)a.CheckWord(0);
  } else if (VM::IsNumber(&name)) {
    id = a.CheckInt(0);
  }
  // From here on argument 0 may be overwritten, which is why the report below reads the copy in
  // name.
  VM::ReturnNil(resultSlot);
  if (!a.Ok()) return;
  ComponentContainer* c = id ? ComponentContainerMgr::FindContainer(id) : nullptr;
  // A container with identity 0 counts as not found, because the identity is what the entry is
  // created with.
  if (!c || !c->HostIdentity()) {
    // A name id has no text: its hash names it.
    char text[VM::TEXT_SIZE];
    const char* shown = text;
    if (VM::IsUserdata(&name)) {
      snprintf(text, sizeof text, "%08x", (unsigned)id);
    } else {
      shown = VM::Var2String(&name, text, sizeof text);
    }
    OSReport("AiWorldDbEntryScript::DCreateHotSpotEntry -> ERROR: Component [%s] not found entry not created!\n",
             shown ? shown : "");
    return VM::NativeDidNothing();
  }
  Component* hotspot = c->GetComponentByType(HotspotComponent::TYPE);
  AiWorldDbEntry* e = AiWorldDbEntry::Create(AiWorldDbEntry::KIND_HOTSPOT, 100.0f, (int)c->HostIdentity(), hotspot);
  if (!e) return VM::NativeDidNothing();
  // The new entry is handed over already locked, so the script owns one hold and gives it back
  // with aidbentry_unlock.
  e->ScriptLock();
  ReturnEntry(resultSlot, e);
}

void AiWorldDbEntryScript::DCreatePersonEntry(int, int resultSlot) {
  VM::ReturnNil(resultSlot);
  // Unlike the other entry functions, this one is called on a PersonSim table, since the entry
  // does not exist yet.
  auto* p = ScriptClass_This<PersonSim>(PersonSim::ZEPHYR_TYPE);
  if (!p || !p->mpContainer || !p->mpContainer->HostIdentity()) {
    OSReport("AiWorldDbEntryScript::DCreatePersonEntry -> ERROR: No personsim found entry not created!\n");
    return VM::NativeDidNothing();
  }
  AiWorldDbEntry* e =
      AiWorldDbEntry::Create(AiWorldDbEntry::KIND_PERSON, 100.0f, (int)p->mpContainer->HostIdentity(), p);
  if (!e) return VM::NativeDidNothing();
  // As for hotspots, the script receives the entry with one lock to give back.
  e->ScriptLock();
  ReturnEntry(resultSlot, e);
}

// ---- Query functions ----------------------------------------------------------------

void AiWorldDbScript::SetupScriptFunctions() {
  DScriptMgr::AddFunction("aidb_find_player", 4, DFindPlayer, nullptr);
  DScriptMgr::AddFunction("aidb_find_person", 4, DFindPerson, nullptr);
  DScriptMgr::AddFunction("aidb_find_all_persons", 5, DFindAllPersons, nullptr);
  // Here the userdata is the extra channel to test, numbered as for aidbentry_awareness_threat and
  // aidbentry_awareness_light.
  DScriptMgr::AddFunction("aidb_find_person_threat", 4, DFindPersonExThreshold, (void*)2);
  DScriptMgr::AddFunction("aidb_find_person_light", 4, DFindPersonExThreshold, (void*)3);
  DScriptMgr::AddFunction("aidb_find_hotspot", 2, DFindHotSpot, nullptr);
  DScriptMgr::AddFunction("aidb_find_explosion", 1, DFindExplosion, nullptr);
  DScriptMgr::AddFunction("aidb_find_grenade", 0, DFindGrenade, nullptr);
  DScriptMgr::AddFunction("aidb_inform_all", 5, DInformAll, nullptr);
}

void AiWorldDbScript::DFindPlayer(int nArgs, int resultSlot) {
  FindPersons(ScriptArgs(nArgs, "AiWorldDbScript::DFindPlayer"), resultSlot, true);
}

void AiWorldDbScript::DFindPerson(int nArgs, int resultSlot) {
  FindPersons(ScriptArgs(nArgs, "AiWorldDbScript::DFindPerson"), resultSlot, false);
}

// The result is always nil; the matches go into the table passed as argument 4, in list order and
// not sorted by awareness. Only the keys of this search are written, so whatever else the table
// held stays in it.
void AiWorldDbScript::DFindAllPersons(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiWorldDbScript::DFindAllPersons");
  VM::VMObject* out = a.CheckTable(4);
  bool ok;
  PersonQuery q;
  // The order matters: ok is only set when ReadQuery returns true.
  if (!ReadQuery(a, false, &q, &ok) || !ok) return;
  int n = 0;
  for (AiWorldDbEntry* e = First(); e; e = e->mpNext) {
    if (!PersonMatches(e, q)) continue;
    VM::VMObject* t = e->GetZephyrTable();
    // Skipped before n is raised, so the keys have no gaps: three matches of which the second has
    // no table give keys 0 and 1.
    if (!t) continue;
    // Keyed as the script's own numbers 0, 1, 2, ... are.
    VM::VarType key, v;
    VM::SetNumber(&key, (float)n++);
    VM::SetTable(&v, t);
    VM::SetTableVar(out, VM::MakeTableKey(&key), &v);
  }
}

// A looser search than PersonMatches: it has no user limit and takes players and dead persons too.
// Argument 3 is the threshold of the extra channel instead of a user count.
void AiWorldDbScript::DFindPersonExThreshold(int nArgs, int resultSlot) {
  ScriptArgs a(nArgs, "AiWorldDbScript::DFindPersonExThreshold");
  const float vision = a.CheckNumber(1), global = a.CheckNumber(2), limit = a.CheckNumber(3);
  if (!a.Ok()) return VM::ReturnNil(resultSlot);
  bool ok;
  u32 faction = Faction(a, 0, &ok);
  int extra = (int)(intptr_t)VM::GetCurrentFunctionUserdata() & 3;
  Best best;
  // An unknown faction starts the walk at null, so the answer is nil.
  for (AiWorldDbEntry* e = ok ? First() : nullptr; e; e = e->mpNext) {
    PersonSim* p = PersonOf(e);
    if (!p || !InFaction(p, faction)) continue;
    // All three thresholds must be exceeded, but the winner is still the entry of highest global
    // awareness, not the one highest in the extra channel.
    if (e->mfAwareness[AiWorldDb::AWARE_VISION] > vision && e->mfAwareness[AiWorldDb::AWARE_GLOBAL] > global &&
        e->mfAwareness[extra] > limit)
      best.Offer(e);
  }
  ReturnEntry(resultSlot, best.entry);
}

void AiWorldDbScript::DFindHotSpot(int nArgs, int resultSlot) {
  ScriptArgs a(nArgs, "AiWorldDbScript::DFindHotSpot");
  VM::VMObject* at = a.CheckTable(0);
  const float global = a.CheckNumber(1);
  Best best;
  if (a.Ok()) {
    V_t pos;
    // Read only after the arguments have passed, because at is usable only when argument 0 was a
    // table.
    DScriptMgr::Table2PosAngle(at, &pos, nullptr);
    for (AiWorldDbEntry* e = First(); e; e = e->mpNext) {
      HotspotComponent* h = e->GetHotspot();
      if (!h) continue;
      // Reaching the threshold is enough here, unlike in the person and explosion searches: with
      // global 0 a hotspot of awareness 0 is still found. It must also be on, not taken, and have
      // the given position in its area.
      if (e->mfAwareness[AiWorldDb::AWARE_GLOBAL] >= global && h->IsOn() && !h->IsTaken() && h->TstArea(&pos))
        best.Offer(e);
    }
  }
  ReturnEntry(resultSlot, best.entry);
}

void AiWorldDbScript::DFindExplosion(int nArgs, int resultSlot) {
  ScriptArgs a(nArgs, "AiWorldDbScript::DFindExplosion");
  const float global = a.CheckNumber(0);
  Best best;
  // A refused threshold starts the walk at null and so returns nil.
  for (AiWorldDbEntry* e = a.Ok() ? First() : nullptr; e; e = e->mpNext)
    if (e->GetKind() == AiWorldDbEntry::KIND_EXPLOSION && e->mfAwareness[AiWorldDb::AWARE_GLOBAL] > global)
      best.Offer(e);
  ReturnEntry(resultSlot, best.entry);
}

// Takes no threshold: any grenade in the list qualifies, even at awareness 0, because Best starts
// below that.
void AiWorldDbScript::DFindGrenade(int, int resultSlot) {
  Best best;
  for (AiWorldDbEntry* e = First(); e; e = e->mpNext)
    if (e->GetKind() == AiWorldDbEntry::KIND_GRENADE) best.Offer(e);
  ReturnEntry(resultSlot, best.entry);
}

// Hands the entry in argument 4 to the other agents that the running agent perceives and that pass
// the filters, and returns how many persons passed. Refused numbers return nil; an unknown faction
// returns 0.
void AiWorldDbScript::DInformAll(int nArgs, int resultSlot) {
  ScriptArgs a(nArgs, "AiWorldDbScript::DInformAll");
  const float vision = a.CheckNumber(1), global = a.CheckNumber(2), range = a.CheckNumber(3);
  if (!a.Ok()) return VM::ReturnNil(resultSlot);
  bool ok;
  u32 faction = Faction(a, 0, &ok);
  AiWorldDbEntry* given = static_cast<AiWorldDbEntry*>(
      static_cast<ZephyrObject*>(ZephyrObject::GetThis(a.Arg(4), AiWorldDbEntry::CLASS_HASH)));
  int count = 0;
  for (AiWorldDbEntry* e = ok ? First() : nullptr; e; e = e->mpNext) {
    PersonSim* p = PersonOf(e);
    // Players are left out, as they have no agent to inform.
    if (!p || !InFaction(p, faction) || p->mnPlayer > 0) continue;
    if (e->mfAwareness[AiWorldDb::AWARE_VISION] <= vision || e->mfAwareness[AiWorldDb::AWARE_GLOBAL] <= global)
      continue;
    // A range of 0 or less lifts the distance limit. With range 10 an entry at 10 is told and one
    // at 10.5 is not.
    if (range > 0.0f && e->mfRange > range) continue;
    // Counted before the test below, so the result is the number of persons that match, including
    // those whose owner is not an AiNpc.
    count++;
    // The cast gives null for an owner that is not an AiNpc, or for no owner at all. The entry
    // goes into the other agent's own world db, not the running agent's.
    if (AiNpc* other = dynamic_cast<AiNpc*>(p->mpOwner); other && given) other->mWorldDb.DBEntryAddExternal(given);
  }
  if (count > 0 && !gbInformLogged) {
    gbInformLogged = true;
    OSReport("AiWorldDbScript: aidb_inform_all tells %d persons\n", count);
  }
  VM::ReturnNumber(resultSlot, (float)count);
}
