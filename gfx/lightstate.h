// Light state: the lighting of one lit object. Its box in the light
// manager's broad phase, the static and dynamic lights whose ranges it is in
// (each sorted by distance minus the light's outer radius, deepest first),
// the applied lights rebuilt on each update, and an optional ambient-texture
// record fading the object's ambient colour through an ambient zone. Each
// list holds one spare slot past its limit for an entry pushed out.
// Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

struct Light;
struct Mesh3dData_Wii;
struct TexRom;
class LightTrigger;
class LightMgrHkBroadPhaseHandle;
class ZoneComponent;

struct LightAmbientTexture {
  TexRom* texture = nullptr;
  ZoneComponent* zone = nullptr;
  f32 fadeTime = 0.5f;
  f32 timeLeft = 0.0f;
  s16 lastTexel = -1;
  u16 markedForDeletion = 0;
  f32 current[3] = {0, 0, 0};
  f32 from[3] = {0, 0, 0};
  f32 to[3] = {0, 0, 0};
  f32 zoneColour[3] = {0, 0, 0};
};

class LightState {
 public:
  static constexpr int kMaxStatic = 15;
  static constexpr int kMaxDynamic = 15;
  static constexpr int kMaxApplied = 7;
  static constexpr s16 kFlagDynamicObject = 2;

  explicit LightState(short index);
  ~LightState();
  void Init(const V_t* position, float radius, const Mesh3dData_Wii* mesh);
  void Create(const V_t* position, float radius, const Mesh3dData_Wii* mesh);
  void Remove();

  void CallEnter(LightTrigger* trigger);
  void CallExit(LightTrigger* trigger);
  void AddStaticsLight(Light* light);
  void AddDynamicLight(Light* light);
  void AddAppliedLight(Light* light);
  void SubStaticsLight(Light* light);
  void SubDynamicLight(Light* light);

  void Update(const V_t* position, float dt);
  void Update(const Mtx_t* world, float dt);

  void SetupAmbientTextureParams(V_t& zoneColour, float fadeTime, ZoneComponent* zone);
  void SetupAmbientTexture(TexRom* texture);
  void MarkAmbientTextureForDeletion();

  void EnableLightsForRendering();
  static void DisableLightsForRendering();
  static void RenderFixedLighting(int n, const float* positions, const float* colours);

  V_t mPosition{0, 0, 0};
  f32 mRadius = 0.0f;
  u16 maStaticKeys[kMaxStatic + 1] = {};
  u16 maDynamicKeys[kMaxDynamic + 1] = {};
  u16 maAppliedKeys[kMaxApplied + 1] = {};
  Light* mapStaticLights[kMaxStatic + 1] = {};
  Light* mapDynamicLights[kMaxDynamic + 1] = {};
  Light* mapAppliedLights[kMaxApplied + 1] = {};
  const Mesh3dData_Wii* mpMesh = nullptr;
  LightMgrHkBroadPhaseHandle* mpHandle = nullptr;
  s8 mnStatic = 0;
  s8 mnDynamic = 0;
  s8 mnApplied = 0;
  s16 mFlags = 0;
  s16 mPoolIndex = 0;
  LightAmbientTexture* mpAmbientTexture = nullptr;

 private:
  void SetBox();
  void DeleteAmbientTexture();
  void Ambient();
};
