// PersonSimMgr: pools, shared character data, the frame update and the
// combined ray cast (see personsimmgr.h). Each person is told Loaded once
// per load: the slot remembers it, so every person sharing an entry sets up
// its model, the ones made after the load included.

#include "character/personsimmgr.h"

#include <cstdlib>
#include <new>

#include "character/personsim.h"
#include "character/personsimdesc.h"
#include "components/descmgr.h"
#include "components/havokphysics.h"
#include "core/brixheap.h"
#include "core/brixisect.h"
#include "core/crc32.h"
#include "core/db.h"
#include "core/hostfields.h"
#include "core/hostnames.h"
#include "core/streamunittypes.h"
#include "gfx/character.h"
#include "gfx/characterdesc.h"
#include "gfx/cs_limbs.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptcall.h"
#include "script/scriptclass.h"

// Hands out pooled persons and keeps the model data they share alive. A Get call picks a free
// slot, finds or fills a character entry, takes one reference on it and sets up the slot's person.
// Update then requests stream units for new entries, marks an entry loaded once they resolve, and
// passes that on to the persons holding it. Releasing the last lock frees the slot and drops the
// reference, while the entry's data stay until another character needs the place. The static calls
// work on the singleton in mpMgr, and ray casts share its one collector.
PersonSimMgr* PersonSimMgr::mpMgr;
VM::VMObject* PersonSimMgr::spClass;

namespace {

// Person descriptor ids that ask for a random person.
constexpr int RANDOM_ANY = 0;
constexpr int RANDOM_A = 0x64F3F7B4;
constexpr int RANDOM_B = (int)0x902FFFAE;
constexpr s8 ENTRY_COUNT_FILL = 60;

// Takes the pointer by reference and clears it, so releasing the same member twice does nothing
// the second time.
template <class T>
void ReleaseUnit(T*& unit) {
  if (unit) unit->Delete(0);
  unit = nullptr;
}

// The unit, or null with the entry marked failed.
template <class T>
T* Request(PersonSimMgr::CharacterDataPoolEntry* entry, u32 id) {
  // A null result alone would look finished to Resolved, which accepts null. The failed mark is
  // what keeps Update from calling such an entry loaded.
  T* unit = T::Create(id, 0, 0);
  if (!unit) entry->failed = 1;
  return unit;
}

// Null counts as resolved because most entries leave some of the fixed arrays' places empty, and
// those must not hold up the load.
bool Resolved(const StreamDataEntry* unit) { return !unit || unit->TestFlags(SDE_RESOLVED); }

// A name the descriptor leaves empty: 0 or the hash of "".
bool Named(u32 id) {
  static const u32 empty = Keystone::Crc32("").Value();
  return id != 0 && id != empty;
}

// Without useLod just the first mesh and limb table are requested, whatever the descriptor names
// for the other levels.
int NumLevels(const CharacterDesc* cd) { return cd->useLod ? CHARACTER_NUM_LEVELS : 1; }

}  // namespace

// ---- Create records and entries ---------------------------------------------------

void PersonSimMgr::PersonSimCreateParams::Init(int pool_, int personDesc_, int character_, int animTable_, int variant_,
                                               int noEffects_, int extra_, int throwObject_, int keyframedBody_,
                                               VM::VMObject* voTable_, ZephyrObject* owner_) {
  // Nine of the parameters are plain ints, so two swapped arguments still compile. The order here
  // also differs from PersonSim::Create, which takes extra last.
  pool = pool_;
  personDesc = personDesc_;
  character = character_;
  animTable = animTable_;
  variant = variant_;
  noEffects = noEffects_;
  extra = extra_;
  throwObject = throwObject_;
  keyframedBody = keyframedBody_;
  voTable = voTable_;
  owner = owner_;
}

PersonSimMgr::CharacterDataPoolEntry::~CharacterDataPoolEntry() { SetCallback(nullptr); }

void PersonSimMgr::CharacterDataPoolEntry::SetCallback(VM::VMObject* fn) { callback.Set(fn); }

// ---- Life -----------------------------------------------------------------------------

bool PersonSimMgr::Create() {
  if (mpMgr) return true;
  PersonSimMgr* mgr = new (std::nothrow) PersonSimMgr;
  if (!mgr) return false;
  // Set before Build because Destroy returns at once while mpMgr is null, and a Build that fails
  // halfway relies on Destroy to free what it made.
  mpMgr = mgr;
  if (!mgr->Build()) {
    Destroy();
    return false;
  }
  return true;
}

namespace {

const ScriptClassRow kPersonSimMgrRows[] = {
    {"preload", "personsimmgr_preload", -1, PersonSimMgr::DPreload},
    {"unload", "personsimmgr_unload", 2, PersonSimMgr::DUnload},
    {"printstats", "personsimmgr_printstats", 1, PersonSimMgr::DPrintStats},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kPersonSimMgrListed("personsimmgr", {kPersonSimMgrRows});

}  // namespace

bool PersonSimMgr::Build() {
  for (int p = 0; p < NUM_POOLS; p++) {
    Slot* slots = static_cast<Slot*>(_Mem_Alloc((u32)(manPoolCapacity[p] * sizeof(Slot))));
    if (!slots) return false;
    for (int i = 0; i < manPoolCapacity[p]; i++) slots[i] = Slot{nullptr, nullptr, 0, 0, p};
    // Stored before any person is made, so the destructor can reach a half-filled pool. The slots
    // not yet filled hold a null person, which delete accepts.
    mapPools[p] = slots;
    for (int i = 0; i < manPoolCapacity[p]; i++) {
      PersonSim* person = new (std::nothrow) PersonSim;
      if (!person) return false;
      person->ZephyrDeactivate();
      slots[i].person = person;
    }
  }
  mpRayCollector = new (std::nothrow) PersonRayHitCollector;
  if (!mpRayCollector) return false;

  // Script set-up is optional: when there is no script manager, or the class or its table can't be
  // made, Build still succeeds.
  if (DScriptMgr::IsCreated()) {
    if (ScriptClass_Build(&spClass, "personsimmgr", kPersonSimMgrRows))
      if (VM::VMObject* table = VM::NewTable(spClass)) VM::SetVarTable(PERSONSIMMGR_GLOBAL, table);
  }
  return true;
}

void PersonSimMgr::Destroy() {
  if (!mpMgr) return;
  // mpMgr is cleared after the delete, not before: the destructor calls DeletePersonSim, which
  // returns early without a manager and would leave active persons undestroyed.
  delete mpMgr;
  mpMgr = nullptr;
  PersonSim::DestroyZephyrClass();
}

PersonSimMgr::~PersonSimMgr() {
  delete mpRayCollector;
  // Active persons are destroyed first, whatever their lock count, while their slots and character
  // data still exist. Their references have then been given back when the entries are deleted
  // below.
  ForEachActive([](Slot& s) { DeletePersonSim(s.person); });
  for (Slot*& slots : mapPools) {
    if (!slots) continue;
    // slots refers to the array element itself, so its address minus mapPools is the pool number,
    // which selects the capacity.
    for (int i = 0; i < manPoolCapacity[&slots - mapPools]; i++) delete slots[i].person;
    Mem_Free(slots);
    slots = nullptr;
  }
  for (CharacterDataPoolEntry& e : maCharacterData)
    if (e.id) DeleteCharacterData(&e);
  if (DScriptMgr::IsCreated()) {
    if (VM::GetVar(PERSONSIMMGR_GLOBAL)) {
      VM::VarType nil{VM::T_NIL, 0, 0};
      VM::SetVar(PERSONSIMMGR_GLOBAL, &nil);
    }
    ScriptClass_Release(&spClass);
  } else {
    spClass = nullptr;  // went with the script manager
  }
  for (CharacterDataPoolEntry& e : maCharacterData) e.SetCallback(nullptr);
}

// ---- Persons --------------------------------------------------------------------------

PersonSim* PersonSimMgr::GetPersonSim(const V_t* pos, float angle, const PersonSimCreateParams* params) {
  return mpMgr ? mpMgr->GetPersonSimInternal(pos, angle, params, 1, 0) : nullptr;
}

PersonSim* PersonSimMgr::GetPersonSimPlayer(const V_t* pos, float angle, int player,
                                            const PersonSimCreateParams* params) {
  return mpMgr ? mpMgr->GetPersonSimInternal(pos, angle, params, 1, player) : nullptr;
}

PersonSim* PersonSimMgr::GetPersonSimNonPhysical(const V_t* pos, float angle, const PersonSimCreateParams* params) {
  return mpMgr ? mpMgr->GetPersonSimInternal(pos, angle, params, 0, 0) : nullptr;
}

PersonSim* PersonSimMgr::GetPersonSimInternal(const V_t* pos, float angle, const PersonSimCreateParams* params,
                                              int physical, int player) {
  // pool indexes the count, capacity and slot arrays, so a number outside 0 to 2 has to be turned
  // away before the first lookup.
  if (!params || params->pool < 0 || params->pool >= NUM_POOLS) return nullptr;
  const int pool = params->pool;
  // A full pool refuses the request; another pool's free slots are not tried.
  if (manPoolCount[pool] >= manPoolCapacity[pool]) return nullptr;
  Slot* slot = nullptr;
  for (int i = 0; i < manPoolCapacity[pool] && !slot; i++)
    if (!mapPools[pool][i].inUse) slot = &mapPools[pool][i];
  if (!slot) return nullptr;

  int personId = params->personDesc, animTable = params->animTable;
  VM::VMObject* voTable = params->voTable;
  CharacterDataPoolEntry* entry = nullptr;
  // A random request takes the description, animation table, voice table and character entry from
  // one table row, and the matching fields of params are ignored.
  if (HostAsksForRandom(personId)) {
    // Of the random ids, RANDOM_B alone narrows the choice, to rows whose flags[1] is set. The
    // others pick from every row that is loaded.
    RandomPerson* r = GetRandomPersonData(0, personId == RANDOM_B ? 1 : 0);
    if (!r) return nullptr;
    personId = r->personDesc;
    animTable = r->animTable;
    entry = r->entry;
    // The row holds the name hash of a script global, so the voice table is looked up at each
    // request and is null when there is no script manager or no such global.
    const VM::VarType* vo = DScriptMgr::IsCreated() ? VM::GetVar(r->voGlobal) : nullptr;
    voTable = vo ? VM::GetTable(vo) : nullptr;
  } else {
    entry = AddCharacterToDataPool(params->character);
  }
  if (!entry) return nullptr;
  const auto* desc = static_cast<const PersonSimDesc*>(DescMgr::FindID(personId, (int)PERSONSIMDESC_TYPE));
  if (!desc) return nullptr;  // before the reference is taken: a failed request holds nothing

  // Nothing after this point can fail, so the reference, the lock, the slot and the pool count are
  // all taken together.
  entry->references++;
  PersonSim* person = slot->person;
  person->Create(pos, angle, desc, entry->desc, animTable, params->variant, params->noEffects, params->throwObject,
                 physical, params->keyframedBody, player, voTable, params->owner, params->extra);
  // This is the caller's lock, given back through ReleasePersonSim. Without it the next Update
  // would find a lock count of 0 and delete the person.
  person->Lock();
  slot->data = entry;
  slot->inUse = 1;
  slot->reported = 0;
  manPoolCount[pool]++;
  // An entry already in memory is reported here. Setting reported keeps Update from calling Loaded
  // a second time for the same load.
  if (entry->loaded) {
    person->Loaded();
    slot->reported = 1;
  }
  return person;
}

// Searches slots in use only, so a person that was already deleted gives null although its object
// still exists in the pool. DeletePersonSim relies on this to ignore a repeated call.
PersonSimMgr::Slot* PersonSimMgr::FindSlot(const PersonSim* person) {
  if (!person) return nullptr;
  Slot* found = nullptr;
  ForEachActive([&](Slot& s) {
    if (s.person == person) found = &s;
  });
  return found;
}

// The lock is dropped before the test: with two holders the count goes from 2 to 1 and the person
// stays, and the second release brings it to 0 and deletes it.
void PersonSimMgr::ReleasePersonSim(PersonSim* person) {
  if (!person) return;
  person->Unlock();
  if (person->mnLockCount <= 0) DeletePersonSim(person);
}

// Does not look at the lock count, so callers that care must test it first. The PersonSim object
// itself stays in its slot for the next Get call.
void PersonSimMgr::DeletePersonSim(PersonSim* person) {
  if (!mpMgr) return;
  Slot* slot = mpMgr->FindSlot(person);
  if (!slot) return;
  person->Destroy();
  slot->inUse = 0;
  slot->reported = 0;
  mpMgr->manPoolCount[slot->pool]--;
  // Only the count falls here. The streamed data remain, so a new person with the same character
  // can use them without another load.
  if (slot->data) slot->data->references--;
  slot->data = nullptr;
}

void PersonSimMgr::Restart() {
  if (!mpMgr) return;
  mpMgr->ForEachActive([](Slot& s) {
    if (s.person->mnLockCount == 0) DeletePersonSim(s.person);
  });
}

const CharacterDesc* PersonSimMgr::ChangeCharacter(PersonSim* person, int characterId) {
  if (!mpMgr) return nullptr;
  Slot* slot = mpMgr->FindSlot(person);
  if (!slot) return nullptr;
  // The person's old entry still has its reference during this call, so it can't be the one
  // evicted to make room, and it is kept when the call fails.
  CharacterDataPoolEntry* entry = mpMgr->AddCharacterToDataPool(characterId);
  if (!entry) return nullptr;
  // Changing to the same character is harmless: the count drops by one and rises again, with no
  // eviction possible in between.
  if (slot->data) slot->data->references--;
  slot->data = entry;
  entry->references++;
  // Other persons on this entry keep reported at 1 and are not told again. When the data are
  // already resolved, the next Update sets loaded again in its entry pass, and the Update after
  // that calls Loaded for this person.
  entry->loaded = 0;  // tested again by Update, which tells the person
  slot->reported = 0;
  return entry->desc;
}

// ---- Character data -----------------------------------------------------------------

PersonSimMgr::RandomPerson* PersonSimMgr::GetRandomPersonData(int a, int b) {
  // Collects the matching rows first, so each has a place in the draw. With 3 matches and a rand()
  // of 7, the index is 7 % 3 = 1. No match gives null.
  RandomPerson* eligible[NUM_RANDOM];
  int n = 0;
  for (int i = 0; i < mnRandom && i < NUM_RANDOM; i++) {
    RandomPerson& r = maRandom[i];
    if (!r.entry || !r.entry->loaded) continue;
    if (a && !r.flags[0]) continue;
    if (b && !r.flags[1]) continue;
    eligible[n++] = &r;
  }
  return n ? eligible[rand() % n] : nullptr;
}

// Returns the entry for id, filling one if needed, without taking a reference. The caller must add
// its own before another character is requested, or the entry can be evicted.
PersonSimMgr::CharacterDataPoolEntry* PersonSimMgr::AddCharacterToDataPool(int id) {
  CharacterDataPoolEntry *free = nullptr, *unreferenced = nullptr;
  for (CharacterDataPoolEntry& e : maCharacterData) {
    // Free entries have id 0, so a request for 0 must not match one of them.
    if (e.id == id && id != 0) return &e;
    if (!e.id) {
      if (!free) free = &e;
    } else if (e.references <= 0) {
      // Overwritten on each find, so the last unreferenced entry in the array is the candidate. If
      // entries 4 and 9 are both unreferenced, 9 is given up.
      unreferenced = &e;
    }
  }
  const auto* cd = static_cast<const CharacterDesc*>(DescMgr::FindID(id, (int)CHARACTER_DESC_TYPE));
  if (!cd) return nullptr;  // checked before an entry is given up
  CharacterDataPoolEntry* entry = free;
  // Eviction is the last resort: an unreferenced entry keeps its data as long as a free place
  // exists. With all places referenced the request fails.
  if (!entry) {
    if (!unreferenced) return nullptr;
    DeleteCharacterData(unreferenced);
    entry = unreferenced;
  }
  entry->id = id;
  entry->desc = cd;
  entry->references = 0;
  entry->count = ENTRY_COUNT_FILL;
  entry->flag = 0;
  // Only asks for the load. Update starts it, so filling an entry makes no stream requests here.
  entry->loadWanted = 1;
  entry->loaded = 0;
  entry->failed = 0;
  entry->preload = 0;
  entry->loadStarted = 0;
  entry->SetCallback(nullptr);
  return entry;
}

void PersonSimMgr::StartCharacterDataLoad(CharacterDataPoolEntry* e) {
  const CharacterDesc* cd = e->desc;
  const int levels = NumLevels(cd);
  // Host: a mesh or a skin's texture left out draws nothing or a checkerboard: told as a field left out.
  if (!Named(cd->mesh[0])) {
    // The entry is marked failed but the rest is still requested. DeleteCharacterData later
    // releases whatever was obtained.
    HostFields_ReportLeftOut(HostNeeded::CHARACTER_MESH, e->id);
    e->failed = 1;  // as a mesh that is on no disc
  }
  // A skeleton left out is named "_lod0": no bones to pose.
  if (cd->skeleton[0] == Keystone::Crc32("_lod0").Value())
    HostFields_ReportLeftOut(HostNeeded::CHARACTER_SKELETON, e->id);
  for (int l = 0; l < levels && l < MAX_MESHES; l++)
    if (Named(cd->mesh[l])) e->meshes[l] = Request<Mesh3dStr>(e, cd->mesh[l]);

  // Limb tables: one per level in use, then the shadow map's.
  u32 limbKeys[MAX_LIMB_SETS] = {};
  for (int l = 0; l < levels && l < CHARACTER_NUM_LEVELS; l++)
    if (Named(cd->limbs[l])) limbKeys[l] = cd->skeleton[l];
  // The shadow map's table has the last place whatever the number of levels, so unused levels
  // leave gaps with a key of 0, which are skipped below.
  if (cd->shadowMapLimbs) limbKeys[MAX_LIMB_SETS - 1] = cd->shadowMapSkeleton;
  for (int s = 0; s < MAX_LIMB_SETS; s++) {
    const Limbs* limbs = limbKeys[s] ? static_cast<const Limbs*>(DB_GetLimbs(limbKeys[s])) : nullptr;
    int count = limbs ? Limbs_NumLimbs(limbs) : 0;
    if (count <= 0) continue;
    auto* units = static_cast<Mesh3dStr**>(_Mem_Alloc((u32)count * sizeof(Mesh3dStr*)));
    if (!units) {
      e->failed = 1;
      continue;
    }
    // Set, array and count are stored together, and only after the allocation succeeded. A nonzero
    // count therefore means the array exists, which the load test and the release loop depend on.
    e->limbSets[s] = limbs;
    e->limbMeshes[s] = units;
    e->limbCounts[s] = count;
    for (int i = 0; i < count; i++) {
      u32 id = Limbs_Limb(limbs, i)->meshUnit.raw;
      HostNames_Handed(id, HOSTNAMES_ENGINE, "a skeleton's limbs in its data set", "a limb's mesh");
      // The array's memory is not cleared by this code, so each place must be written, with null
      // for a limb that has no mesh.
      units[i] = id ? Request<Mesh3dStr>(e, id) : nullptr;
    }
  }

  // Compared as unsigned before the cast, so a huge count is cut to the array size and can't turn
  // into a negative int.
  const int skins = cd->numSkins < (u32)MAX_TEXTURES ? (int)cd->numSkins : MAX_TEXTURES;
  for (int i = 0; i < skins; i++) {
    if (!Named(cd->skinTexture[i])) HostFields_ReportLeftOut(HostNeeded::CHARACTER_SKIN, e->id);
    HostNamesKept kept;
    if (gHostNamesRecording) Character::HostKeepSkinNames(cd, i, &kept);
    HostNamesHandAgain again(kept);
    if (Named(cd->skinTexture[i])) e->textures[i] = Request<TexRomStr>(e, cd->skinTexture[i]);
    if (Named(cd->skinBillboard[i])) e->altTextures[i] = Request<TexRomStr>(e, cd->skinBillboard[i]);
  }
  // Cleared even when a request failed, so a failed entry is not requested again until it is
  // deleted and filled anew.
  e->loadWanted = 0;
  e->loadStarted = 1;
  // Counts entries that hold requested units, finished ones included. It falls in
  // DeleteCharacterData, not when a load completes.
  mnLoadsStarted++;
}

// Looks at resolved flags only and ignores failed, which Update tests before calling this.
int PersonSimMgr::IsCharacterDataLoaded(const CharacterDataPoolEntry* e) {
  for (const Mesh3dStr* m : e->meshes)
    if (!Resolved(m)) return 0;
  for (int s = 0; s < MAX_LIMB_SETS; s++)
    for (int i = 0; i < e->limbCounts[s]; i++)
      if (!Resolved(e->limbMeshes[s][i])) return 0;
  for (int i = 0; i < MAX_TEXTURES; i++)
    if (!Resolved(e->textures[i]) || !Resolved(e->altTextures[i])) return 0;
  return 1;
}

void PersonSimMgr::DeleteCharacterData(CharacterDataPoolEntry* e) {
  for (Mesh3dStr*& m : e->meshes) ReleaseUnit(m);
  for (int s = 0; s < MAX_LIMB_SETS; s++) {
    for (int i = 0; i < e->limbCounts[s]; i++) ReleaseUnit(e->limbMeshes[s][i]);
    // The units are released first, since this array holds the only pointers to them that the
    // entry keeps.
    if (e->limbMeshes[s]) Mem_Free(e->limbMeshes[s]);
    e->limbMeshes[s] = nullptr;
    e->limbCounts[s] = 0;
    e->limbSets[s] = nullptr;
  }
  for (int i = 0; i < MAX_TEXTURES; i++) {
    ReleaseUnit(e->textures[i]);
    ReleaseUnit(e->altTextures[i]);
  }
  // Marks the place free. Fields such as loaded, failed and the callback keep their old values
  // until AddCharacterToDataPool sets them again.
  e->id = 0;
  if (e->loadStarted) mnLoadsStarted--;
  e->loadStarted = 0;
}

int PersonSimMgr::IsPreloadingDone() {
  if (!mpMgr) return 1;
  for (const CharacterDataPoolEntry& e : mpMgr->maCharacterData)
    if (e.id && e.preload && !e.loaded) return 0;
  return 1;
}

// ---- Frame ----------------------------------------------------------------------------

void PersonSimMgr::Update(float dt) {
  PersonSimMgr* m = mpMgr;
  if (!m) return;
  m->ForEachActive([dt](Slot& s) {
    // The person's Update may end with its slot freed. The slot's data pointer is then null and
    // DeletePersonSim finds no active slot, so the steps below do nothing.
    s.person->Update(dt);
    // Persons are visited before entries, so an entry that becomes loaded in this Update is
    // reported to its persons in the next one.
    if (s.data && s.data->loaded && !s.reported) {
      s.person->Loaded();
      s.reported = 1;
    }
    if (s.person->mnLockCount == 0) DeletePersonSim(s.person);
  });

  for (CharacterDataPoolEntry& e : m->maCharacterData) {
    if (!e.id) continue;
    if (e.loadWanted && m->mnLoadsStarted < MAX_LOADS_STARTED) m->StartCharacterDataLoad(&e);
    if (!e.loadStarted || e.failed) continue;
    if (!e.loaded) e.loaded = (s8)IsCharacterDataLoaded(&e);
    // Also reached by an entry loaded long ago, so a preload of data already in memory still gets
    // its callback. Clearing it afterwards makes it run once per preload that set it.
    if (e.loaded && e.callback) {
      HostScriptCall().Delayed(e.callback.Get());
      e.SetCallback(nullptr);
    }
  }
}

void PersonSimMgr::Render() {
  PersonSimMgr* m = mpMgr;
  if (!m) return;
  m->ForEachActive([m](Slot& s) {
    // mbDrawPlayers hides only persons with a player number above 0; the others are drawn
    // regardless.
    if (s.person->mnPlayer <= 0 || m->mbDrawPlayers) s.person->Render();
  });
}

// ---- Ray casts -------------------------------------------------------------------------

void PersonRayHitCollector::Add(const PersonRayCastHitObject& hit) {
  if (mnCapacity <= 0 || !mpHits) return;
  // The early-out fraction goes in by address so that keeping a hit can change it, which lets
  // Havok skip anything farther along the ray.
  HavokPhysics_KeepHit(mpHits, &mnHits, mnCapacity, hit, &m_earlyOutHitFraction);
}

void PersonRayHitCollector::addRayHit(const hkpCdBody& body, const hkpShapeRayCastCollectorOutput& output) {
  // The hit may be reported on a child shape, so the root is used to reach the body that owns it.
  // Roots that are not entities, such as phantoms, are dropped.
  const hkpCollidable* root = body.getRootCollidable();
  if (!root || root->getType() != hkpWorldObject::BROAD_PHASE_ENTITY) return;
  hkpRigidBody* rigid = hkGetRigidBody(root);
  if (!rigid) return;
  Add(PersonRayCastHitObject{rigid, nullptr, output.m_hitFraction,
                             V_t{output.m_normal(0), output.m_normal(1), output.m_normal(2)}, -1});
}

int PersonRayHitCollector::SortCB(const void* a, const void* b) {
  float fa = static_cast<const PersonRayCastHitObject*>(a)->fraction;
  float fb = static_cast<const PersonRayCastHitObject*>(b)->fraction;
  // Compared instead of subtracted because qsort wants an int: 0.2 - 0.7 = -0.5 would be cut to 0
  // and count as equal.
  return fa < fb ? -1 : (fa > fb ? 1 : 0);
}

namespace {

float Clamp01(float f) { return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f); }

// The segment against the person's one upright capsule; 1 with the fraction
// (clamped into 0..1: a segment starting inside meets it at 0) and normal.
int HitBigCapsule(const PersonSim* p, const V_t* from, const V_t* seg, float len, float* fraction, V_t* normal) {
  const float r = p->mpDesc->proxyRadius;
  const V_t axis{0, p->mpDesc->proxyLength + r, 0};
  float s = 0, t = 0;
  // s and t are the fractions along the segment and the axis where the two come closest. The
  // distance comes back squared, hence the test against r * r.
  const float d2 = Dist_SegmentSegment(from, seg, p->GetPos(), &axis, &s, &t);
  if (d2 > r * r || len <= 0.0f) return 0;
  *fraction = Clamp01((s * len - Brix::sqrt(r * r - d2)) / len);
  // Steps back from the closest point to the surface by half the chord. With r 0.5, distance 0.3,
  // len 10 and s 0.5 that is sqrt(0.25 - 0.09) = 0.4, so the fraction is (5 - 0.4) / 10 = 0.46.
  V_t entry, onAxis;
  V_AddVK(&entry, from, seg, *fraction);
  V_AddVK(&onAxis, p->GetPos(), &axis, t);
  V_SubV(normal, &entry, &onAxis);
  if (V_Norm(normal) <= 0.0f) {  // the entry point on the axis: face the segment
    // Dividing by the negative length gives a unit vector pointing back towards the segment's
    // start.
    V_MulK(normal, seg, -1.0f / len);
  }
  return 1;
}

}  // namespace

int PersonSimMgr::DoRayCastList(const V_t* from, const V_t* to, unsigned filterInfo, PersonRayCastHitObject* hits,
                                int capacity, int includePlayers) {
  if (!mpMgr || !hits || capacity < 1) return 0;
  PersonRayHitCollector* c = mpMgr->mpRayCollector;
  // The collector is reused, so the limit left by the previous cast must be reset to 1, or hits
  // beyond it would be lost.
  c->m_earlyOutHitFraction = 1.0f;
  c->mnHits = 0;
  c->mnCapacity = capacity;
  c->mpHits = hits;
  // Without a physics world the persons are still tested, so the result then holds persons only.
  if (hkpWorld* world = HavokPhysics::GetWorld()) {
    hkpWorldRayCastInput input;
    input.m_from = HavokV_V(from);
    input.m_to = HavokV_V(to);
    input.m_enableShapeCollectionFilter = false;
    input.m_filterInfo = filterInfo;
    world->castRay(input, *c);
  }

  V_t seg;
  V_SubV(&seg, to, from);
  const float len = V_Length(&seg);
  // Persons go through the same Add as the world's hits, so both compete for the capacity places
  // and a near person can push out a far body.
  mpMgr->ForEachActive([&](Slot& s) {
    PersonSim* person = s.person;
    if (person->mnPlayer > 0 && !includePlayers) return;
    float fraction = 0;
    V_t normal{0, 0, 0};
    int capsule = -1;
    int hit = person->mpDesc && person->mpDesc->rayTestBigCapsule
                  ? HitBigCapsule(person, from, &seg, len, &fraction, &normal)
                  : person->IntersectSegmentCapsules(from, to, &fraction, &capsule, &normal);
    if (hit) c->Add(PersonRayCastHitObject{nullptr, person, Clamp01(fraction), normal, capsule});
  });

  const int n = c->mnHits;
  // Hits arrive in world and slot order, so they are sorted by fraction once all are in.
  qsort(hits, (size_t)n, sizeof *hits, PersonRayHitCollector::SortCB);
  // Detaches the caller's array, which may not outlive this call; Add ignores hits while the
  // pointer is null.
  c->mpHits = nullptr;
  c->mnCapacity = 0;
  return n;
}

// ---- Script natives ----------------------------------------------------------------------

// personsimmgr:preload(character[, callback]): holds the character's data
// (one reference a call); a second argument replaces the held callback.
void PersonSimMgr::DPreload(int nArgs, int result) {
  VM::ReturnNil(result);
  if (!mpMgr) return;
  ScriptArgs a(nArgs, "PersonSimMgr::DPreload");
  const int id = (int)a.CheckWord(1);
  if (!a.Ok()) return;
  // A second argument that is no function clears the held callback.
  VM::VMObject* callback = VM::IsFunction(a.Arg(2)) ? VM::GetFunction(a.Arg(2)) : nullptr;
  CharacterDataPoolEntry* entry = mpMgr->AddCharacterToDataPool(id);
  if (!entry) return;
  // nArgs counts the table the method is called on, so 3 means a callback argument was given. With
  // 2 the held callback stays as it is.
  if (nArgs >= 3) entry->SetCallback(callback);
  entry->preload = 1;
  // Keeps the entry from being evicted while no person uses it. Each preload adds one, so two
  // calls need two unloads.
  entry->references++;
}

// personsimmgr:unload(character): gives back a preload's reference.
void PersonSimMgr::DUnload(int nArgs, int result) {
  VM::ReturnNil(result);
  if (!mpMgr) return;
  u32 word;
  // Word 0 is refused because it would match the first free entry, whose id is 0.
  if (!ScriptArgs(nArgs, "PersonSimMgr::DUnload").GetWord(1, &word) || !word) return;
  const int id = (int)word;
  for (CharacterDataPoolEntry& e : mpMgr->maCharacterData) {
    if (e.id != id) continue;
    e.preload = 0;
    if (e.references > 0) e.references--;  // an unmatched unload cannot free a person's data
    return;
  }
}

void PersonSimMgr::DPrintStats(int, int result) { VM::ReturnNil(result); }

bool PersonSimMgr::HostAsksForRandom(int personId) {
  // An id of 0 counts as a random request, so a person description left at 0 gets a random person
  // and not a failure.
  return personId == RANDOM_ANY || personId == RANDOM_A || personId == RANDOM_B;
}
