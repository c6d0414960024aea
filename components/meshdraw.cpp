// Drawing services over mesh units (see meshdraw.h).

#include "components/meshdraw.h"

#include <new>

#include "components/componentcontainer.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "core/rominstance.h"
#include "core/streamunittypes.h"
#include "gfx/gl.h"
#include "gfx/lightmgr.h"
#include "gfx/lightstate.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/shadowmap.h"
#include "ui/overlay.h"

// Finds, holds, lights and draws streamed meshes for components that keep a Mesh3dStr directly. A
// unit from MeshDraw_Take is a reference that has to go back through MeshDraw_Release. Shadow
// lists and light states need the resolved mesh, so those calls give nothing until it has arrived
// and can be repeated later. No state is kept here: shadow lists belong to the mesh, and light
// states go to the caller.
u32 MeshDraw_ContainerMesh(ComponentContainer* container) {
  RomInstance* inst = container ? container->GetRomInstance() : nullptr;
  const u32 mesh = inst ? RomInstance_MeshName(inst) : 0;
  // Host: the city's item gives it ("mesh=").
  if (gHostNamesRecording) HostNames_Handed(mesh, HOSTNAMES_ITEM, "city", "object", 0, Keystone::Crc32("mesh").Value());
  return mesh;
}

Mesh3dStr* MeshDraw_Take(u32 id) { return id ? Mesh3dStr::Create(id, 0, 0) : nullptr; }

void MeshDraw_Release(Mesh3dStr* unit) {
  if (unit) unit->Delete(0);
}

void MeshDraw_ReceiveShadows(Mesh3dStr* unit, const Mtx_t* world, bool onlyRendered) {
  Mesh3d_Wii* mesh = unit ? unit->Mesh() : nullptr;
  if (!mesh) return;
  if (!mesh->shadows) {
    ShadowMapList* list = new (std::nothrow) ShadowMapList;
    // Without memory the mesh just goes without a list, and the next call tries again.
    if (!list) return;
    mesh->shadows = list;
  }
  ShadowMapList* list = mesh->shadows.get();
  // Starts afresh, since the maps that reach the mesh can change between calls.
  list->Clear();
  for (u32 i = 0; i < ShadowMapMgr_GetNumMaps(); i++) {
    ShadowMap* map = ShadowMapMgr_GetMap(i);
    if (!map || (onlyRendered && !ShadowMap_IsRendered(map))) continue;
    if (unit->CullAgainstFrustum6(world, ShadowMap_GetFrustum6(map))) list->AddShadow(map);
  }
}

float MeshDraw_LightRadius(const Mesh3d_Wii* mesh) {
  float r = mesh && mesh->data ? mesh->data->sphere.radius : 0.0f;
  return r < 0.5f ? 0.5f : (r > 10.0f ? 10.0f : r);
}

LightState* MeshDraw_NewLightState(Mesh3dStr* unit, int movable, const V_t* position) {
  Mesh3d_Wii* mesh = unit ? unit->Mesh() : nullptr;
  // Null therefore means either not resolved yet or no normals; callers that need to tell them
  // apart must check the mesh first.
  if (!mesh || !Mesh3d_hasNormals(mesh)) return nullptr;
  return LightMgr::NewLightState(movable, position, MeshDraw_LightRadius(mesh), mesh->data.get());
}

bool MeshDraw_IsGameLock() { return Overlay::mpOverlay && Overlay::mpOverlay->IsGameLock(); }

void MeshDraw_Lit(Mesh3dStr* unit, LightState* light, const Mtx_t* world) {
  if (!unit) return;
  // Decided once, so that the switch-off below matches the switch-on.
  bool lit = light && !MeshDraw_IsGameLock();
  if (lit) light->EnableLightsForRendering();
  unit->RenderNow(world);
  if (lit) glDisable(GL_LIGHTING);
}
