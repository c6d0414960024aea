// AiWorldDb: an agent's perception database, and AiWorldDbEntry, one thing
// it knows about.
//
// The database listens with a trigger sphere around its person; each trigger
// that enters becomes an entry in its list, and every frame the entries'
// awareness decays and is raised by what the agent sees or stands near.
// Entries are pooled script objects (300 for all agents); the agents that
// perceive one thing share one record (100 distinct things), found by key.
//
// The key is the identity of the container that owns the thing
// (ZephyrObject::HostIdentity): never a name, which many containers share
// (every person's is 0), and never reused by a later container. A record
// holds its object through a safe reference (a person by PersonRef, any
// other object by HostRef), so once the thing goes, or a pooled person
// returns to its pool, the record names no object: its entries are no
// longer valid and every reader of the object gets null. Main thread only.
#pragma once

#include "character/personref.h"
#include "core/brixmath.h"
#include "host/types.h"
#include "script/objectref.h"
#include "script/zephyrobject.h"

struct AiNpcVariables;
struct HashTab;
class HotspotComponent;
class PersonSim;
class TriggerComponent;
class TriggerListener;
class hkpRigidBody;

// One perceived thing, shared by the entries of every agent that perceives it.
struct AiWorldDbShared {
  u32 key;  // the owning container's HostIdentity
  u8 kind;
  u8 refCount;
  u8 userCount;
  // Host: the object (PersonSim, HotspotComponent or other owner), held
  // safely; neither is held for a fixed position.
  PersonRef person;
  HostRef<ZephyrObject> other;
  V_t position;  // the fixed position, when the entries are flagged so

  // Host: the object while it lives, else null.
  ZephyrObject* Object() const;
};

class AiWorldDbEntry : public ZephyrObject {
 public:
  static constexpr int CLASS_HASH = 0x117DE835;  // "AiWorldDbEntry"
  static constexpr int MAX_ENTRIES = 300;
  static constexpr int MAX_SHARED = 100;

  enum Kind : u8 {
    KIND_NONE = 0,
    KIND_PERSON = 1,
    KIND_EXPLOSION = 3,
    KIND_HOTSPOT = 5,
    KIND_GRENADE = 6,
    KIND_OBJECT = 8
  };
  enum Flag : u8 { F_RELEASED = 0x4, F_USED = 0x10, F_KEEP = 0x20, F_FIXEDPOS = 0x40, F_LEARNED = 0x80 };
  static constexpr u8 STATE_EXPLOSION_DONE = 0x2;

  // A pooled entry over the record of key (shared when it exists, else a new
  // one of kind with the object or fixed position); lock count 0. Null
  // (reported) when the entry pool, or for a new key the record pool, is
  // used up, or the pools were not made.
  // The object is held by its safe reference: read it back through
  // GetObject, GetPerson or GetHotspot.
  static AiWorldDbEntry* Create(char kind, float range, int key, ZephyrObject* object);
  static AiWorldDbEntry* Create(char kind, float range, int key, const V_t* position);

  void Lock() { mnLockCount++; }
  // Gives back one lock; the last frees the entry (and its record when no
  // other entry shares it). The entry must not be used after that.
  void UnLock();
  // Host: a lock taken for scripts ("aidbentry_lock", the creators); false
  // when the count is full (nothing taken).
  bool ScriptLock();
  // Host: gives back one of the scripts' locks; false (nothing given back)
  // when the scripts hold none, so that a script cannot free an entry that
  // its agent's list, a goal or a step still holds.
  bool ScriptUnLock();

  // Person: its position; hotspot: where its user stands; explosion: the
  // fixed position; else null.
  const V_t* GetPosition();
  float GetSpeed();
  VM::VMObject* GetObjZephyrTable();
  void* GetSpatialReader();
  // A fixed position or a record that still names an object.
  bool IsValid() const;
  u8 GetKind() const { return mpShared->kind; }
  // Host: the record's object while it lives, else null.
  ZephyrObject* GetObject() const { return mpShared->Object(); }
  // Host: the person of a person entry while its life lasts, else null.
  PersonSim* GetPerson() const;
  // Host: the hotspot component of a hotspot entry while it lives, else null.
  HotspotComponent* GetHotspot() const;

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;

  // The live pooled entry at p, or null: a userdata word from a script is
  // only followed when it names one.
  static AiWorldDbEntry* FromUserdata(void* p);

  AiWorldDbShared* mpShared = nullptr;
  u8 mnLockCount = 0;
  u8 mnFlags = 0;
  u8 mnState = 0;
  f32 mfRange = 0.0f;
  f32 mfAwareness[4] = {};  // global, vision, threat, light
  f32 mfAge = 0.0f;
  f32 mfLife = 0.0f;
  AiWorldDbEntry* mpNext = nullptr;
  AiWorldDbEntry* mpPrev = nullptr;
  u8 mnHostScriptLocks = 0;  // Host: the part of the lock count that scripts hold

 private:
  static AiWorldDbEntry* Make(char kind, float range, int key, ZephyrObject* object, const V_t* position);
};

class AiWorldDb {
 public:
  enum { AWARE_GLOBAL = 0, AWARE_VISION = 1, AWARE_THREAT = 2, AWARE_LIGHT = 3 };
  static constexpr int VISION_NORMAL = 0x0C751B40;
  static constexpr int VISION_SIMPLE = (int)0x8C65590E;
  static constexpr int VISION_SPHERE = 0x78091523;
  static constexpr unsigned RAY_FILTER = 43;

  typedef int (AiWorldDb::*VisionFn)(const V_t* target, const V_t* second, hkpRigidBody* body, float* distance,
                                     V_t* direction);
  typedef void (AiWorldDb::*EyeFn)();

  AiWorldDb() = default;
  ~AiWorldDb();
  AiWorldDb(const AiWorldDb&) = delete;
  AiWorldDb& operator=(const AiWorldDb&) = delete;

  // The shared pools; Create twice is harmless. Destroy frees them.
  static void MemPoolCreate();
  static void MemPoolDestroy();
  static int NumEntriesUsed();
  static int NumSharedUsed();
  static AiWorldDbShared* FindShared(u32 key);

  // Empty database of the agent's variables, no listener, Normal vision.
  void Init(AiNpcVariables* vars);
  void CreateListener(const V_t* position, float range, unsigned friends, unsigned enemies, unsigned neutral);
  // Eye = the person's matrix raised by 1.0.
  void InitVisionMtx();
  // Installs the vision mode of a name hash; an unknown one keeps the current.
  void SetVisionMode(int modeHash);
  // One frame of perception.
  void Update();
  // Destroys the listener, if any, and removes every entry.
  void Clear();

  void DBEntryAdd(TriggerComponent* trigger);
  void DBEntryAddExternal(AiWorldDbEntry* entry);
  void DBEntryRemove(AiWorldDbEntry* entry);
  static void ListenWorldDBEnter(TriggerComponent* trigger, void* db);
  static void ListenWorldDBExit(TriggerComponent* trigger, void* db);

  int InFOVNormal(const V_t* target, const V_t* second, hkpRigidBody* body, float* distance, V_t* direction);
  int InFOVSimple(const V_t* target, const V_t* second, hkpRigidBody* body, float* distance, V_t* direction);
  int InFOVSphere(const V_t* target, const V_t* second, hkpRigidBody* body, float* distance, V_t* direction);
  void SetupVisionMtxNormal();
  void SetupVisionMtxSimple();
  void SetupVisionMtxSphere();

  AiNpcVariables* mpVars = nullptr;
  AiWorldDbEntry* mpFirst = nullptr;
  AiWorldDbEntry* mpLast = nullptr;
  TriggerListener* mpListener = nullptr;
  VisionFn mpfInFOV = nullptr;
  EyeFn mpfSetupVisionMtx = nullptr;
  Mtx_t mVisionMtx = {};
  u8 mnFlags = 0;

  // Frames run, for callers that check perception is paused.
  int mnUpdates = 0;

 private:
  void Append(AiWorldDbEntry* entry);
  void EyeFromPerson(float raise);
  float RangeLimit() const;
};
