// PersonSimMgr: the owner of every simulated person. Persons are made once
// in three fixed pools (30 and 31 non-player persons, 1 player), handed out
// by the Get calls, updated and drawn each frame, and destroyed when their
// lock count falls to 0. Streamed model data are shared between persons by a
// 20-entry character-data pool with reference counts and deferred loading:
// an entry is filled when a person or a script preload first names its
// character, its stream units are requested by Update (at most 20 loads
// started at a time), and each person of the entry is told Loaded exactly
// once when they resolve (at creation when they already have). An entry
// without references stays until its place is needed.
//
// Also casts segments against the world and every person at once
// (DoRayCastList) and publishes the script global "personsimmgr" with
// "preload", "unload" and "printstats". A singleton behind mpMgr; every
// static call does nothing while it does not exist. Main thread only.
#pragma once

#include "core/brixvect.h"
#include "host/physkit.h"
#include "host/types.h"
#include "script/scriptfunctionref.h"
#include "script/vm.h"

class PersonSim;
class ZephyrObject;
class StreamDataEntry;
class Mesh3dStr;
class TexRomStr;
struct CharacterDesc;
struct Limbs;

constexpr u32 PERSONSIMMGR_GLOBAL = 0x93ACA275;  // Keystone::Crc32("personsimmgr")

// One hit of DoRayCastList: a world body (person null) or a person (object
// null). capsule is -1 for world hits and big-capsule hits.
struct PersonRayCastHitObject {
  hkpWorldObject* object;
  PersonSim* person;
  float fraction;  // 0 at the start of the segment, 1 at its end
  V_t normal;
  int capsule;
};

// Collects DoRayCastList's hits into the caller's array: appended while there
// is room, else the farthest record gives way.
class PersonRayHitCollector : public hkpRayHitCollector {
 public:
  void addRayHit(const hkpCdBody& body, const hkpShapeRayCastCollectorOutput& output) override;
  void Add(const PersonRayCastHitObject& hit);
  static int SortCB(const void* a, const void* b);

  int mnHits = 0;
  int mnCapacity = 0;
  PersonRayCastHitObject* mpHits = nullptr;
};

class PersonSimMgr {
 public:
  static constexpr int NUM_POOLS = 3;
  static constexpr int NUM_CHARACTER_DATA = 20;
  static constexpr int MAX_LOADS_STARTED = 20;
  static constexpr int NUM_RANDOM = 20;
  static constexpr int MAX_MESHES = 4;
  static constexpr int MAX_LIMB_SETS = 5;
  static constexpr int MAX_TEXTURES = 21;

  // True when personId is one of the person descriptor ids that ask for a
  // random person (0 and the two random words), not a record's name.
  static bool HostAsksForRandom(int personId);

  struct PersonSimCreateParams {
    int pool;        // 0 or 1 non-player, 2 player
    int personDesc;  // "person" descriptor id
    int character;   // "character" descriptor id
    int animTable;
    int variant;
    int noEffects;
    int extra;  // handed to PersonSim::Create's last argument
    int throwObject;
    int keyframedBody;
    VM::VMObject* voTable;
    ZephyrObject* owner;

    void Init(int pool, int personDesc, int character, int animTable, int variant, int noEffects, int extra,
              int throwObject, int keyframedBody, VM::VMObject* voTable, ZephyrObject* owner);
  };

  // One character model in use, shared by the persons and preloads holding it.
  struct CharacterDataPoolEntry {
    CharacterDataPoolEntry() = default;
    ~CharacterDataPoolEntry();
    CharacterDataPoolEntry(const CharacterDataPoolEntry&) = delete;
    CharacterDataPoolEntry& operator=(const CharacterDataPoolEntry&) = delete;
    void SetCallback(VM::VMObject* fn);  // unlocks the held one, locks fn

    int id = 0;  // 0: free
    const CharacterDesc* desc = nullptr;
    s8 references = 0;
    s8 count = 0;
    s8 flag = 0;
    s8 loadWanted = 0;
    s8 loaded = 0;
    s8 failed = 0;
    s8 preload = 0;
    s8 loadStarted = 0;
    HostScriptFunctionRef callback;
    const Limbs* limbSets[MAX_LIMB_SETS] = {};
    Mesh3dStr** limbMeshes[MAX_LIMB_SETS] = {};  // one unit per limb of each set
    int limbCounts[MAX_LIMB_SETS] = {};
    Mesh3dStr* meshes[MAX_MESHES] = {};
    TexRomStr* textures[MAX_TEXTURES] = {};
    TexRomStr* altTextures[MAX_TEXTURES] = {};
  };

  struct RandomPerson {
    int personDesc;
    int word;
    int animTable;
    u32 voGlobal;  // name hash of the script global holding the voice table
    s16 flags[2];
    CharacterDataPoolEntry* entry;
  };

  struct Slot {
    PersonSim* person;  // made once, reused
    CharacterDataPoolEntry* data;
    int inUse;
    int reported;  // Loaded was called for the current load
    int pool;
  };

  // Makes the singleton (pools, collector, script global); false when memory
  // runs out (nothing left made). True when it exists already.
  static bool Create();
  static void Destroy();
  static void Update(float dt);
  static void Render();

  // A created, locked person, or null: full pool, unknown descriptor, no
  // character-data entry free, or an empty random table.
  static PersonSim* GetPersonSim(const V_t* pos, float angle, const PersonSimCreateParams* params);
  static PersonSim* GetPersonSimPlayer(const V_t* pos, float angle, int player, const PersonSimCreateParams* params);
  static PersonSim* GetPersonSimNonPhysical(const V_t* pos, float angle, const PersonSimCreateParams* params);
  // Drops one lock; at 0 the person is destroyed and its slot freed.
  static void ReleasePersonSim(PersonSim* person);
  // A person in no pool is ignored.
  static void DeletePersonSim(PersonSim* person);
  // Deletes every active person whose lock count is 0.
  static void Restart();
  // False while a preloaded entry's data are not loaded.
  static int IsPreloadingDone();
  // The new model's descriptor, or null (the old entry kept) when no entry
  // can hold the id or the person is in no pool.
  static const CharacterDesc* ChangeCharacter(PersonSim* person, int characterId);
  // Records written (nearest first), at most capacity; 0 for capacity < 1.
  static int DoRayCastList(const V_t* from, const V_t* to, unsigned filterInfo, PersonRayCastHitObject* hits,
                           int capacity, int includePlayers);

  static PersonSimMgr* mpMgr;

  // ---- Internal (public for the tests) ---------------------------------------
  PersonSim* GetPersonSimInternal(const V_t* pos, float angle, const PersonSimCreateParams* params, int physical,
                                  int player);
  CharacterDataPoolEntry* AddCharacterToDataPool(int id);
  RandomPerson* GetRandomPersonData(int a, int b);
  void StartCharacterDataLoad(CharacterDataPoolEntry* entry);
  static int IsCharacterDataLoaded(const CharacterDataPoolEntry* entry);
  void DeleteCharacterData(CharacterDataPoolEntry* entry);
  Slot* FindSlot(const PersonSim* person);

  int mbDrawPlayers = 1;
  PersonRayHitCollector* mpRayCollector = nullptr;
  int manPoolCount[NUM_POOLS] = {};
  int manPoolCapacity[NUM_POOLS] = {30, 31, 1};
  Slot* mapPools[NUM_POOLS] = {};
  int mnLoadsStarted = 0;
  CharacterDataPoolEntry maCharacterData[NUM_CHARACTER_DATA];
  int mnRandom = 0;
  RandomPerson maRandom[NUM_RANDOM] = {};

 private:
  PersonSimMgr() = default;
  ~PersonSimMgr();
  bool Build();
  // fn(Slot&) for every slot in use, in pool order (fn may free the slot).
  template <class Fn>
  void ForEachActive(Fn fn) {
    for (int p = 0; p < NUM_POOLS; p++)
      for (int i = 0; mapPools[p] && i < manPoolCapacity[p]; i++)
        if (mapPools[p][i].inUse) fn(mapPools[p][i]);
  }
  static VM::VMObject* spClass;

 public:
  // The class's natives (public for its row table).
  static void DPreload(int nArgs, int result);
  static void DUnload(int nArgs, int result);
  static void DPrintStats(int nArgs, int result);
};
