// Mesh units of the render components (see meshcomponent_unit.h).

#include "components/meshcomponent_unit.h"

#include <cmath>
#include <new>

#include "components/componentcontainer.h"
#include "core/brixfrustum.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "core/db.h"
#include "core/rominstance.h"
#include "core/streamunittypes.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/lightmgr.h"
#include "gfx/lightstate.h"
#include "gfx/matrix.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "gfx/shadowmap.h"
#include "ui/overlay.h"

// Turns a mesh id into a usable mesh on each call and offers culling, drawing, shadow and light
// services on it. A lookup tries the host's table first, then the resident data, then the unit's
// own stream, so a unit works as soon as one of them has the mesh. The services go through
// MeshUnit_Mesh, which also applies the flags collected before the mesh was first seen. The host
// table is shared by all units and holds plain pointers, while each unit owns one stream reference
// from MeshUnit_Create until MeshUnit_Delete.
struct MeshUnit {
  u32 id;
  u16 resolveFlags;
  bool resolvedSeen;
  Mesh3dStr* stream;  // the streamed mesh (city meshes), null without a streaming manager
};

namespace {

constexpr int kMaxHostRecords = 64;
struct HostRecord {
  MeshUnitResident kind;
  u32 id;
  void* record;
};
// A slot is free when its record is null, so the zeroed table starts empty.
HostRecord gHostRecords[kMaxHostRecords];

Mesh3d_Wii* Lookup(u32 id) { return static_cast<Mesh3d_Wii*>(MeshUnit_FindResidentRecord(MESHUNIT_MESH, id)); }

// The unit's mesh: a registered or resident one, else the streamed one once usable.
Mesh3d_Wii* Lookup(const MeshUnit* unit) {
  // A registered or resident mesh hides the streamed one of the same id.
  if (Mesh3d_Wii* mesh = Lookup(unit->id)) return mesh;
  return unit->stream ? unit->stream->Mesh() : nullptr;
}

// The mesh's sphere and box moved by world.
void Bounds(const Mesh3dData_Wii* d, const Mtx_t* world, Sphere* s, OBB* box) {
  Mtx_MulV(world, &d->sphere.centre, &s->centre);
  // The radius grows by the longest axis so that the sphere still encloses a mesh scaled unevenly:
  // axes of length 1, 2 and 1 turn a radius of 3 into 6.
  float longest = 0.0f;
  for (int i = 0; i < 3; i++) {
    const V_t* axis = reinterpret_cast<const V_t*>(world->m[i]);
    longest = fmaxf(longest, sqrtf(axis->x * axis->x + axis->y * axis->y + axis->z * axis->z));
  }
  s->radius = d->sphere.radius * longest;
  OBB_Transform(box, &d->obb, world);
}

}  // namespace

// The table does not own the records: the caller keeps each one alive until it is removed or the
// table cleared.
bool MeshUnit_HostRegisterResident(MeshUnitResident kind, u32 id, void* record) {
  for (HostRecord& h : gHostRecords) {
    if (h.record && h.kind == kind && h.id == id) {
      // Storing null here is the removal, as it frees the slot.
      h.record = record;
      return true;
    }
  }
  // Removing an id that is not registered counts as success, and must not take up a slot.
  if (!record) return true;
  for (HostRecord& h : gHostRecords) {
    if (!h.record) {
      h = HostRecord{kind, id, record};
      return true;
    }
  }
  return false;
}

bool MeshUnit_HostRegister(u32 id, Mesh3d_Wii* mesh) { return MeshUnit_HostRegisterResident(MESHUNIT_MESH, id, mesh); }

void MeshUnit_HostClear() {
  for (HostRecord& h : gHostRecords) h = HostRecord{MESHUNIT_MESH, 0, nullptr};
}

void* MeshUnit_FindResidentRecord(MeshUnitResident kind, u32 id) {
  for (const HostRecord& h : gHostRecords) {
    if (h.record && h.kind == kind && h.id == id) return h.record;
  }
  switch (kind) {
    case MESHUNIT_MESH: return DB_GetMesh3d(id);
    case MESHUNIT_BONES: return DB_GetBones(id);
    case MESHUNIT_SKIN: return DB_GetSkin4Rom(id);
    // A container mesh has no data set to fall back on; only the host table can supply it.
    default: return nullptr;
  }
}

u32 MeshUnit_ContainerMesh(ComponentContainer* container) {
  if (!container) return 0;
  // An existing ROM instance decides alone, even when it gives 0.
  if (RomInstance* inst = container->GetRomInstance()) return MeshUnit_RomInstanceMesh(inst);
  void* id = MeshUnit_FindResidentRecord(MESHUNIT_CONTAINER_MESH, (u32)container->GetName());
  // For this kind the record is the mesh id itself stored as a pointer value, so it must never be
  // dereferenced. An id of 0 cannot be registered, as it reads as a removal.
  return (u32) reinterpret_cast<uintptr_t>(id);
}

MeshUnit* MeshUnit_Create(u32 id) {
  if (!id) return nullptr;
  MeshUnit* unit = new (std::nothrow) MeshUnit;
  if (!unit) return nullptr;
  *unit = MeshUnit{id, 0, false, Mesh3dStr::Create(id, 0, 0)};
  return unit;
}

void MeshUnit_Delete(MeshUnit* unit) {
  if (unit && unit->stream) unit->stream->Delete(0);
  delete unit;
}

Mesh3d_Wii* MeshUnit_Mesh(MeshUnit* unit) {
  if (!unit) return nullptr;
  Mesh3d_Wii* mesh = Lookup(unit);
  // Runs once per unit. Flags are added to those the mesh already has, and they land on the mesh
  // itself, so other users of it see them too.
  if (mesh && !unit->resolvedSeen) {
    unit->resolvedSeen = true;
    mesh->flags |= unit->resolveFlags;
  }
  return mesh;
}

void MeshUnit_SetFlagsOnResolve(MeshUnit* unit, u16 flags) {
  if (!unit) return;
  unit->resolveFlags |= flags;
  // Once the mesh has been seen, MeshUnit_Mesh no longer applies flags, so later ones go on
  // directly. Before that they only add up: 8 and then 4 wait as 12.
  if (unit->resolvedSeen) {
    if (Mesh3d_Wii* mesh = Lookup(unit)) mesh->flags |= flags;
  }
}

// World must not be null here, unlike in MeshUnit_RenderNow, because the bounds are computed from
// it.
int MeshUnit_Cull(MeshUnit* unit, const Mtx_t* world) {
  Mesh3d_Wii* mesh = MeshUnit_Mesh(unit);
  if (!mesh || !mesh->data) return 0;
  Sphere s;
  OBB box;
  Bounds(mesh->data.get(), world, &s, &box);
  // The sphere can only reject; whether the mesh is inside or crossing comes from the tighter box.
  if (!Frustum_x_Sphere(&Meadow_ScreenFrustum, &s)) return 0;
  return Frustum_x_OBB(&Meadow_ScreenFrustum, &box);
}

int MeshUnit_CullAgainstFrustum6(MeshUnit* unit, const Mtx_t* world, const Frustum6* frustum) {
  Mesh3d_Wii* mesh = MeshUnit_Mesh(unit);
  if (!mesh || !mesh->data || !frustum) return 0;
  Sphere s;
  OBB box;
  Bounds(mesh->data.get(), world, &s, &box);
  if (!Frustum6_x_Sphere(frustum, &s)) return 0;
  return Frustum6_x_OBB(frustum, &box);
}

int MeshUnit_IsTranslucent(MeshUnit* unit) {
  Mesh3d_Wii* mesh = MeshUnit_Mesh(unit);
  return (mesh && mesh->data && (mesh->data->format & MESH3D_FMT_TRANSLUCENT)) ? 1 : 0;
}

void MeshUnit_RenderDelayed(MeshUnit* unit, const Mtx_t* world, u32 bin, u32 flags) {
  Mesh3d_Wii* mesh = MeshUnit_Mesh(unit);
  if (!mesh) return;
  // Other bins are kept even for a translucent mesh, so a caller's bin 3 stays 3.
  if ((bin == 5 || bin == 8) && MeshUnit_IsTranslucent(unit)) bin = 9;
  RenderObj_AddMtx(bin, (u16)flags, mesh, world);
}

void MeshUnit_RenderNow(MeshUnit* unit, const Mtx_t* world) {
  Mesh3d_Wii* mesh = MeshUnit_Mesh(unit);
  if (!mesh) return;
  // Nothing is pushed on this path, so it must return before the pop.
  if (!world) {
    Mesh3d_Render(mesh);
    return;
  }
  glPushMultMatrixf(&world->m[0][0]);
  wiiglSetCurrentObjectMatrix(world);
  Mesh3d_Render(mesh);
  // Cleared so that later draws do not use this object's matrix.
  wiiglSetCurrentObjectMatrix(nullptr);
  glPopMatrix();
}

void MeshUnit_ReceiveShadows(MeshUnit* unit, const Mtx_t* world, bool onlyRendered) {
  Mesh3d_Wii* mesh = MeshUnit_Mesh(unit);
  if (!mesh) return;
  if (!mesh->shadows) {
    ShadowMapList* list = new (std::nothrow) ShadowMapList;
    if (!list) return;
    mesh->shadows = list;
  }
  ShadowMapList* list = mesh->shadows.get();
  // The list lives on the mesh from call to call; without emptying it, maps would pile up and old
  // ones remain.
  list->Clear();
  for (u32 i = 0; i < ShadowMapMgr_GetNumMaps(); i++) {
    ShadowMap* map = ShadowMapMgr_GetMap(i);
    if (!map || (onlyRendered && !ShadowMap_IsRendered(map))) continue;
    if (MeshUnit_CullAgainstFrustum6(unit, world, ShadowMap_GetFrustum6(map))) list->AddShadow(map);
  }
}

float MeshUnit_LightRadius(const Mesh3d_Wii* mesh) {
  // A missing mesh counts as radius 0 and so gives 0.5; a radius of 3 stays 3, and 40 becomes 10.
  float r = mesh && mesh->data ? mesh->data->sphere.radius : 0.0f;
  return r < 0.5f ? 0.5f : (r > 10.0f ? 10.0f : r);
}

u32 MeshUnit_RomInstanceMesh(const RomInstance* inst) { return inst ? RomInstance_MeshName(inst) : 0; }

Mesh3d_Wii* MeshUnit_FindResident(u32 id) { return id ? Lookup(id) : nullptr; }

LightState* MeshUnit_NewLightState(MeshUnit* unit, int movable, const V_t* position) {
  Mesh3d_Wii* mesh = MeshUnit_Mesh(unit);
  if (!mesh || !Mesh3d_hasNormals(mesh)) return nullptr;
  return LightMgr::NewLightState(movable, position, MeshUnit_LightRadius(mesh), mesh->data.get());
}

void MeshUnit_LitDraw(MeshUnit* unit, LightState* light, const Mtx_t* world) {
  bool lit = light && !MeshUnit_IsGameLock();
  if (lit) light->EnableLightsForRendering();
  MeshUnit_RenderNow(unit, world);
  // Lighting is turned off only if it was turned on here, so an unlit draw leaves the caller's
  // state alone.
  if (lit) glDisable(GL_LIGHTING);
}

bool MeshUnit_IsGameLock() { return Overlay::mpOverlay && Overlay::mpOverlay->IsGameLock(); }
