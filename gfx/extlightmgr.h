// External lights: switchable lights that meshes were lit for in advance.
// The manager maps a light id (its ROM instance id) to a controller that
// knows the meshes using the light and whether it is active (placed by a
// light component) and on. Meshes register while their data is usable;
// scripts switch lights with "extlightmgr_setlight". A controller lives
// while a mesh uses its light or a light component registered it.
// Main thread only.
#pragma once

#include "host/types.h"

struct HashFixed;
struct Mesh3d_Wii;

constexpr u16 EXTLIGHT_ACTIVE = 1;
constexpr u16 EXTLIGHT_ON = 2;

class ExtLightContoller {
 public:
  // Null when out of memory.
  static ExtLightContoller* New();
  static void Delete(ExtLightContoller* c);
  // Switches the light and applies the state to every mesh when it changed.
  void SetState(int on) const;
  bool HasMeshes() const;

  HashFixed* mpMeshes;  // mesh address -> mesh entry
  mutable u16 mFlags;

 private:
  static void UpdateLightState(HashFixed* tab, u32 key, void* value, void* user);
};

class ExtLightMgr {
 public:
  static void Create();
  static void Destroy();
  static void RegisterZephyrFunctions();
  static void AddMesh(Mesh3d_Wii* mesh);
  static void RemoveMesh(Mesh3d_Wii* mesh);
  // Marks the light active; its controller (created when missing), or null.
  static ExtLightContoller* AddLight(u32 id);
  static void RemoveLight(u32 id);
  static ExtLightContoller* FindLight(u32 id);
  // "extlightmgr_setlight"(id, on).
  static void DExtLightTweak(int nArgs, int resultSlot);

  static ExtLightMgr* mpMgr;

 private:
  static ExtLightContoller* FindOrCreate(u32 id);
  static void RemoveIfUnused(u32 id, ExtLightContoller* c);
  HashFixed* mpLights = nullptr;
};
