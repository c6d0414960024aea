// Light manager: which placed lights touch which lit objects. Every added
// light gets a trigger box (its position +- outer radius) and every light
// state a box of its own, all in a private broad phase; begun and ended
// overlaps are pushed to the light states. Specular lights are kept apart in
// a short list. Pools are fixed at construction and kept dense (slots below
// each count are in use). Main thread only.
//
// A light record may have several owners: every container made from one
// ROM instance shares the instance's light. It has one trigger however many
// owners added it; the trigger counts them and goes with the last removal,
// so no trigger (and no light state) keeps a record after its last owner
// turned it off, which an owner does before it lets go of the record.
#pragma once

#include "core/brixmath.h"
#include "host/physkit.h"
#include "host/types.h"

struct Mesh3dData_Wii;
class LightState;

// A placed light of the level data, big-endian, used in place.
struct Light {
  u8 data[88];
};
static_assert(sizeof(Light) == 88);

enum LightFlags : u32 {
  LIGHT_EXTERNAL = 0x4,
  LIGHT_POSITION_W = 0x8,
  LIGHT_DYNAMIC = 0x10,
  LIGHT_FORCED = 0x20,
  LIGHT_FADEABLE = 0x80,
  LIGHT_SPECULAR = 0x100,
  LIGHT_INDEX_SHIFT = 16,
  LIGHT_INDEX_MASK = 0x7FFF0000,
};

u32 Light_Flags(const Light* l);
void Light_SetFlags(Light* l, u32 flags);
// x, y, z, w.
void Light_Position(const Light* l, f32 out[4]);
void Light_SetPosition(Light* l, const V_t* p);
// Red, green, blue, alpha (the alpha is the specular intensity).
void Light_Colour(const Light* l, f32 out[4]);
f32 Light_InnerRadius(const Light* l);
f32 Light_OuterRadius(const Light* l);
V_t Light_Target(const Light* l);

class LightTrigger {
 public:
  void AttachLight(Light* light);
  void DetachLight(Light* light);
  void Update();

  Light* mpLight = nullptr;
  class LightMgrHkBroadPhaseHandle* mpHandle = nullptr;
  // Host: how many owners added mpLight; the trigger goes when it drops to 0.
  s32 mnHostUsers = 0;
};

enum LightHandleType : s16 { LIGHTHANDLE_STATE = 1, LIGHTHANDLE_TRIGGER = 2 };

class LightMgrHkBroadPhaseHandle : public hkpBroadPhaseHandle {
 public:
  // Takes the handle in slot = count; null when the pool is full.
  static LightMgrHkBroadPhaseHandle* Create(s16 type, void* owner);
  hkAabb* GetAABB();
  void AddToBroadPhase();
  void Destroy();

  s16 mType = 0;
  s16 mIndex = 0;
  void* mpOwner = nullptr;
};

class LightMgr {
 public:
  static constexpr int kMaxHandles = 768;
  static constexpr int kMaxTriggers = 256;
  static constexpr int kMaxListeners = 512;
  static constexpr int kMaxSpecular = 4;

  // The manager, made once; null (reported) when memory runs out.
  static LightMgr* Create();
  static void Destroy();
  static void Update(float dt);
  // Does nothing on purpose: lights and triggers are removed by their owners,
  // so the manager holds nothing to drop.
  static void Flush();

  // A light already attached gains an owner and keeps its one trigger.
  static void AddLight(Light* light);
  // Drops one owner; the trigger goes with the last. Nothing for a light
  // that is not attached.
  static void RemoveLight(Light* light);
  static void UpdateLight(Light* light, const V_t* position);

  // Null (with a report) when all light states are in use.
  static LightState* NewLightState(int dynamicObject, const V_t* position, float radius, const Mesh3dData_Wii* mesh);
  static void DeleteLightState(LightState* state);

  // Host: true when the light is among the lights applied to a lit object.
  static bool HostLightsSomething(const Light* light);

  static float* GetAmbientColorPtr();
  static void SetAmbientColor(const float* rgb);

  static LightMgr* spLightMgr;
  static LightMgrHkBroadPhaseHandle** sapBroadPhaseObjects;
  static s16 snBroadPhaseObjects;
  static hkAabb* saBroadPhaseAABBs;
  static LightTrigger** sapTriggers;
  static s16 snTriggers;
  static LightState** sapListeners;
  static s16 snListeners;
  static Light* sapSpecularLights[kMaxSpecular];
  static s16 snSpecularLights;
  static float saGlobalAmbient[4];
  static hkpBroadPhase* spBroadPhase;

  // Calls enter (or exit) for every pair of a light state and a trigger.
  static void ProcessPairs(const hkArray<hkpBroadPhaseHandlePair>& pairs, bool enter);

 private:
  LightMgr();
  ~LightMgr();

  hkpWorld* mpWorld = nullptr;
};
