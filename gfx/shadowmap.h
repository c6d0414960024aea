// Shadow maps: a depth image of one caster seen from a light. The owner aims
// a map each frame (ShadowMap_SetLight), renders the caster from render bin 0
// between ShadowMap_CreatePreRender and ShadowMap_CreatePostRender, and
// receivers that fall inside its frustum list it in their ShadowMapList.
// The manager is a fixed list of at most SHADOWMAP_MAX maps, in creation
// order. Main thread only.
#pragma once

#include "core/brixfrustum.h"
#include "core/brixmath.h"
#include "host/types.h"

constexpr u32 SHADOWMAP_MAX = 30;

struct ShadowMap {
  s16 kind;          // 0 for the maps the system creates
  Mtx_t view;        // world-to-light
  Mtx_t projection;  // the light's projection (pipeline layout)
  Mtx_t texture;     // view x projection x the shadow texture projection
  Frustum6 frustum;  // receivers' culling volume
  u32 texture_name;
  u32 rendered;  // aimed this frame and to be rendered
  f32 radius;
  void* buffer;          // owned by the map, freed with it
  Mtx_t loadProjection;  // the projection as glLoadMatrixf takes it
};

extern ShadowMap* ShadowMapMgr_aMaps[SHADOWMAP_MAX];
extern u32 ShadowMapMgr_nMaps;
extern u32 gvCurrentRenderID;
extern u32 ShadowMapMgr_ShadowColor[4];

// Null when SHADOWMAP_MAX maps exist or the allocation fails.
ShadowMap* ShadowMap_New(s16 kind);
void ShadowMap_Delete(ShadowMap* map);
void ShadowMap_SetLight(ShadowMap* map, const V_t* lightPos, const V_t* target, f32 radius, int render,
                        f32 fieldOfView);
void ShadowMap_CreatePreRender(ShadowMap* map);
void ShadowMap_CreatePostRender(ShadowMap* map);
const Frustum6* ShadowMap_GetFrustum6(const ShadowMap* map);
u32 ShadowMap_IsRendered(const ShadowMap* map);

u32 ShadowMapMgr_GetNumMaps();
// Entry i below the count.
ShadowMap* ShadowMapMgr_GetMap(u32 i);
void ShadowMapMgr_GetShadowColor(u8& r, u8& g, u8& b, u8& a);
// Ids that tell meshes apart in the shadow passes: 0xFFFFFFFE, then down.
u32 GetNextRenderID();
bool IsInsideShadowMapRenderPass();
// Host: brackets a shadow-id render (Mesh3d_Render then writes render ids);
// nothing in the game sets it yet.
void HostSetInsideShadowMapRenderPass(bool inside);

// The shadow maps that fall on one mesh instance this frame. Nodes stay
// allocated from frame to frame; Clear only resets the count.
struct ShadowMapListNode {
  ShadowMap* map;
  ShadowMapListNode* next;
};

struct ShadowMapList {
  ShadowMapListNode* first = nullptr;
  u32 count = 0;

  void Clear() { count = 0; }
  // Appends map for this frame; false (nothing added) when no node can be
  // allocated.
  bool AddShadow(ShadowMap* map);
};
