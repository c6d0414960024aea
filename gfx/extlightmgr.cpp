// External lights (see gfx/extlightmgr.h). Tables: 10 buckets / 50 lights,
// and per light 50 buckets / 200 meshes; a mesh or light beyond them is not
// registered (reported).

#include "gfx/extlightmgr.h"

#include <cmath>
#include <new>

#include "core/hashfixed.h"
#include "core/ptr32.h"
#include "gfx/mesh3d_wii.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/vm.h"

// Keeps a table from light id to controller, and in each controller a table of the meshes lit by
// that light, so one switch reaches them all. AddMesh and AddLight create controllers on demand,
// in either order; RemoveMesh and RemoveLight drop them through RemoveIfUnused once neither side
// needs them. SetState records the on flag and passes it to the registered meshes. Create has to
// run first: until then lookups give null and registrations do nothing.
ExtLightMgr* ExtLightMgr::mpMgr = nullptr;

namespace {

// Owned by the controller's table, while the mesh is only pointed to. The mesh must therefore be
// taken out with RemoveMesh before it is destroyed, or SetState would follow a dead pointer.
struct MeshEntry {
  Mesh3d_Wii* mesh;
  u8 index;  // this light within the mesh's list
};

void FreeEntry(HashFixed*, u32, void* value, void*) { delete static_cast<MeshEntry*>(value); }

void FreeController(HashFixed*, u32, void* value, void*) {
  ExtLightContoller::Delete(static_cast<ExtLightContoller*>(value));
}

const u32* LightIds(const Mesh3d_Wii* mesh) { return mesh->numLights ? mesh->lightIds.get() : nullptr; }

}  // namespace

// ---- ExtLightContoller ---------------------------------------------------------------

ExtLightContoller* ExtLightContoller::New() {
  HashFixed* tab = HashFixed_New(50, 200);
  if (!tab) return nullptr;
  // Starts with no flags, so a new light is inactive and off.
  ExtLightContoller* c = new (std::nothrow) ExtLightContoller{tab, 0};
  if (!c) HashFixed_Delete(tab);
  return c;
}

void ExtLightContoller::Delete(ExtLightContoller* c) {
  if (!c) return;
  // The table holds bare pointers, so the entries are freed while it can still be walked.
  HashFixed_Call(c->mpMeshes, FreeEntry, nullptr);
  HashFixed_Delete(c->mpMeshes);
  delete c;
}

bool ExtLightContoller::HasMeshes() const { return HashFixed_NumEntries(mpMeshes) != 0; }

void ExtLightContoller::UpdateLightState(HashFixed*, u32, void* value, void* user) {
  MeshEntry* e = static_cast<MeshEntry*>(value);
  Mesh3d_SetExtLightState(e->mesh, e->index, *static_cast<int*>(user));
}

void ExtLightContoller::SetState(int on) const {
  // Any non-zero value counts as on. An unchanged state ends here, so meshes are not told again.
  if (((mFlags & EXTLIGHT_ON) != 0) == (on != 0)) return;
  if (on)
    mFlags |= EXTLIGHT_ON;
  else
    mFlags &= (u16)~EXTLIGHT_ON;
  int state = on != 0;
  HashFixed_Call(mpMeshes, UpdateLightState, &state);
}

// ---- ExtLightMgr ----------------------------------------------------------------------

void ExtLightMgr::Create() {
  // A second call keeps the existing manager and its lights.
  if (mpMgr) return;
  HashFixed* tab = HashFixed_New(10, 50);
  if (!tab) {
    OSReport("ExtLightMgr - Error, no memory for the light table\n");
    return;
  }
  mpMgr = new (std::nothrow) ExtLightMgr;
  if (!mpMgr) {
    // The manager does not own the table yet, so it is freed here.
    HashFixed_Delete(tab);
    return;
  }
  mpMgr->mpLights = tab;
}

void ExtLightMgr::Destroy() {
  if (!mpMgr) return;
  HashFixed_Call(mpMgr->mpLights, FreeController, nullptr);
  HashFixed_Delete(mpMgr->mpLights);
  delete mpMgr;
  mpMgr = nullptr;
}

void ExtLightMgr::RegisterZephyrFunctions() {
  DScriptMgr::AddFunction("extlightmgr_setlight", 2, DExtLightTweak, nullptr);
}

ExtLightContoller* ExtLightMgr::FindLight(u32 id) {
  return mpMgr ? static_cast<ExtLightContoller*>(HashFixed_Find(mpMgr->mpLights, id)) : nullptr;
}

// A new controller has neither mesh nor active flag. The caller must add one of them or call
// RemoveIfUnused, or the empty controller keeps its place in the table.
ExtLightContoller* ExtLightMgr::FindOrCreate(u32 id) {
  if (!mpMgr) return nullptr;
  if (ExtLightContoller* c = FindLight(id)) return c;
  ExtLightContoller* c = ExtLightContoller::New();
  if (c && HashFixed_Insert(mpMgr->mpLights, id, c)) return c;
  OSReport("ExtLightMgr - Error, no room for light %08x\n", id);
  // Reached both when creation failed, with c null, and when the table refused the insert; Delete
  // accepts either.
  ExtLightContoller::Delete(c);
  return nullptr;
}

// May free c, so callers must not use it afterwards. The on flag goes with it: a light created
// again under the same id starts off.
void ExtLightMgr::RemoveIfUnused(u32 id, ExtLightContoller* c) {
  if (c->HasMeshes() || (c->mFlags & EXTLIGHT_ACTIVE)) return;
  HashFixed_RemoveSpecific(mpMgr->mpLights, id, c);
  ExtLightContoller::Delete(c);
}

void ExtLightMgr::AddMesh(Mesh3d_Wii* mesh) {
  const u32* ids = LightIds(mesh);
  if (!ids) return;
  u32 key = Ptr32_Encode(mesh);
  for (u8 k = 0; k < mesh->numLights; k++) {
    ExtLightContoller* c = FindOrCreate(ids[k]);
    if (!c) continue;
    if (MeshEntry* old = static_cast<MeshEntry*>(HashFixed_Find(c->mpMeshes, key))) {
      old->index = k;  // a light listed twice: the later place holds
      continue;
    }
    MeshEntry* e = new (std::nothrow) MeshEntry{mesh, k};
    // The controller may have been created just above for this mesh alone, so a failure also gives
    // it the chance to go.
    if (!e || !HashFixed_Insert(c->mpMeshes, key, e)) {
      OSReport("ExtLightMgr - Error, no room for a mesh of light %08x\n", ids[k]);
      delete e;
      RemoveIfUnused(ids[k], c);
      continue;
    }
    // A mesh that joins late needs the current state now, because SetState will not repeat a value
    // that has not changed.
    if (c->mFlags & EXTLIGHT_ACTIVE) Mesh3d_SetExtLightState(mesh, k, (c->mFlags & EXTLIGHT_ON) != 0);
  }
}

// Finds the controllers through the mesh's own id list, so call it while that list is still
// intact.
void ExtLightMgr::RemoveMesh(Mesh3d_Wii* mesh) {
  const u32* ids = LightIds(mesh);
  if (!ids || !mpMgr) return;
  u32 key = Ptr32_Encode(mesh);
  for (u8 k = 0; k < mesh->numLights; k++) {
    ExtLightContoller* c = FindLight(ids[k]);
    if (!c) continue;
    void* value = nullptr;
    // For a light listed twice, the second round finds no entry or no controller, so nothing is
    // freed twice.
    if (HashFixed_Remove1(c->mpMeshes, key, &value)) delete static_cast<MeshEntry*>(value);
    RemoveIfUnused(ids[k], c);
  }
}

ExtLightContoller* ExtLightMgr::AddLight(u32 id) {
  ExtLightContoller* c = FindOrCreate(id);
  // The active flag keeps the controller alive even with no meshes registered.
  if (c) c->mFlags |= EXTLIGHT_ACTIVE;
  return c;
}

void ExtLightMgr::RemoveLight(u32 id) {
  ExtLightContoller* c = FindLight(id);
  if (!c) return;
  // Meshes still using the light keep the controller, and its on flag, in place.
  c->mFlags &= (u16)~EXTLIGHT_ACTIVE;
  RemoveIfUnused(id, c);
}

void ExtLightMgr::DExtLightTweak(int nArgs, int resultSlot) {
  // Both read before the result slot, which may be argument 0, is written.
  ScriptArgs a(nArgs, "ExtLightMgr::DExtLightTweak");
  // Copied by value, as the argument's slot may be overwritten by the nil result below.
  const VM::VarType id = *a.Arg(0);
  const float on = a.CheckNumber(1);
  if (a.Ok() && !VM::IsUserdata(&id)) a.Fail(0, "is not a light name");
  VM::ReturnNil(resultSlot);
  if (!a.Ok()) return;
  // The number truncated to an integer: non-zero from magnitude 1 up.
  if (ExtLightContoller* c = FindLight(id.value)) c->SetState(std::fabs(on) >= 1.0f);
}
