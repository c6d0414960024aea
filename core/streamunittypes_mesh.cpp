// Mesh3dStr and Mesh3dDataStr, the streamed mesh units (see
// core/streamunittypes.h). A record is converted once per read (a re-read
// brings it back baked); one that fails its checks stays resolved but never
// usable. Main thread only.

#include <cmath>

#include "core/brixfrustum.h"
#include "core/brixmtx.h"
#include "core/streamunittypes.h"
#include "gfx/draw.h"
#include "gfx/extlightmgr.h"
#include "gfx/matrix.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "host/os.h"

// ---- Mesh3dDataStr -----------------------------------------------------------------

Mesh3dData_Wii* Mesh3dDataStr::MeshData() const {
  return TestFlags(SDE_RELOCATED) ? static_cast<Mesh3dData_Wii*>(data) : nullptr;
}

void Mesh3dDataStr::Resolve(int reload) {
  if (reload && !TestFlags(SDE_RESOLVED)) return;
  mLoaded = data && Mesh3dData_Load(data, size);
  if (!mLoaded) {
    OSReport("Mesh3dDataStr - Error, mesh data %08x refused\n", id);
    flags = (u8)((flags | SDE_RESOLVED) & ~SDE_RELOCATED);
    if (!reload) OnObjectReadyToUse();
    return;
  }
  if (reload) {
    BindStages();
    return;
  }
  texCount = Mesh3dData_GetTexNames(static_cast<Mesh3dData_Wii*>(data), kMaxTextures, textureIds);
  for (u32 i = 0; i < texCount; i++)
    textures[i] = textureIds[i] ? TexRomStr::HostOwnCreate(textureIds[i], 0, priority) : nullptr;
  flags |= SDE_RESOLVED;
  bool pending = false;
  // All units exist before any callback can run, so a walk never takes a
  // unit still to come for a stage without one.
  for (u32 i = 0; i < texCount; i++) {
    if (textures[i] && !textures[i]->TestFlags(SDE_RELOCATED)) {
      pending = true;
      textures[i]->AddResolveCallback(TextureResolveCallBack, this, this);
    }
  }
  if (!pending) TextureResolveCallBack(nullptr, this);
}

void Mesh3dDataStr::BindStages() {
  Mesh3dData_Wii* d = static_cast<Mesh3dData_Wii*>(data);
  u32 stages = 0;
  const Mesh3dMaterial* m = d->materials;
  for (u32 i = 0; i < d->numMaterials; i++, m = m->Next()) stages += m->numTextures;
  for (u32 i = 0; i < stages; i++) {
    TexRomStr* t = i < texCount ? textures[i] : nullptr;
    if (t && !t->TestFlags(SDE_RELOCATED)) return;  // its own callback comes
    Mesh3dData_SetTexID(d, t ? t->id : 0, (int)i);
  }
  flags |= SDE_RELOCATED;
}

void Mesh3dDataStr::TextureResolveCallBack(StreamDataEntry*, void* user) {
  Mesh3dDataStr* md = static_cast<Mesh3dDataStr*>(user);
  if (!md->mLoaded) return;
  md->BindStages();
  if (md->TestFlags(SDE_RELOCATED)) md->OnObjectReadyToUse();
}

void Mesh3dDataStr::DeleteData() {
  // A callback still waiting on a unit would come to a unit that is gone.
  for (u32 i = 0; i < texCount; i++) {
    if (!textures[i]) continue;
    if (!textures[i]->TestFlags(SDE_RELOCATED)) textures[i]->DeleteResolveCallback(this);
    textures[i]->Delete(0);
  }
}

void Mesh3dDataStr::OnSuspend() { DeleteData(); }

void Mesh3dDataStr::OnResume() {
  // A texture unit let go may have been destroyed: take it again by id.
  for (u32 i = 0; i < texCount; i++)
    textures[i] = textureIds[i] ? TexRomStr::HostOwnCreate(textureIds[i], 0, priority) : nullptr;
  if (mLoaded) BindStages();
}

Mesh3dDataStr::~Mesh3dDataStr() {
  if (!TestFlags(SDE_SUSPENDED) && !TestFlags(SDE_RESIDENT)) DeleteData();
}

// ---- Mesh3dStr -----------------------------------------------------------------------

Mesh3d_Wii* Mesh3dStr::Mesh() const { return TestFlags(SDE_RELOCATED) ? static_cast<Mesh3d_Wii*>(data) : nullptr; }

u32 Mesh3dStr::isTranslucent() const {
  Mesh3d_Wii* m = Mesh();
  return m && m->data ? m->data->format & MESH3D_FMT_TRANSLUCENT : 0;
}

bool Mesh3dStr::HasColourSets() const {
  Mesh3d_Wii* m = static_cast<Mesh3d_Wii*>(data);
  return mLoaded && (m->flags & MESH3D_OWN_COLORS) && m->numLights;
}

// Links the record to its usable mesh data (converting it on first use).
void Mesh3dStr::Attach() {
  Mesh3dData_Wii* d = meshData ? meshData->MeshData() : nullptr;
  if (!d || TestFlags(SDE_RELOCATED)) return;
  Mesh3d_Wii* m = static_cast<Mesh3d_Wii*>(data);
  if (!mLoaded) {
    mLoaded = Mesh3d_Load(data, size, d) != nullptr;
    if (!mLoaded) {
      OSReport("Mesh3dStr - Error, mesh %08x refused\n", id);
      return;
    }
  } else {
    m->data = d;
    Mesh3d_SetPtrsMeshData(m);
  }
  flags |= SDE_RELOCATED;
  if (HasColourSets()) ExtLightMgr::AddMesh(m);
}

// The mesh counts as resolved once it is usable or its data gave up: its
// resolve callbacks then find the mesh they work on.
void Mesh3dStr::MeshDataResolveCallBack(StreamDataEntry*, void* user) {
  Mesh3dStr* mesh = static_cast<Mesh3dStr*>(user);
  mesh->Attach();
  mesh->flags |= SDE_RESOLVED;
  mesh->OnObjectReadyToUse();
}

void Mesh3dStr::Resolve(int reload) {
  if (TestFlags(SDE_RESIDENT)) {
    // A resident mesh whose mesh data lie in another data set has none
    // linked: not usable, so its helpers do nothing.
    flags |= SDE_RESOLVED;
    if (static_cast<Mesh3d_Wii*>(data)->data) flags |= SDE_RELOCATED;
    return;
  }
  if (reload) {
    if (!meshData || !TestFlags(SDE_RELOCATED)) return;
    if (HasColourSets()) ExtLightMgr::RemoveMesh(static_cast<Mesh3d_Wii*>(data));
    flags &= (u8)~SDE_RELOCATED;
    mLoaded = false;  // read again: baked
    Attach();
    return;
  }
  mDataId = Mesh3d_FileDataId(data, size);
  meshData = mDataId ? Mesh3dDataStr::Create(mDataId, 0, priority) : nullptr;
  if (meshData && meshData->TestFlags(SDE_RELOCATED))
    Attach();
  else if (meshData && meshData->AddResolveCallback(MeshDataResolveCallBack, this, this))
    return;  // resolved with its data
  flags |= SDE_RESOLVED;
  OnObjectReadyToUse();
}

void Mesh3dStr::OnSuspend() {
  if (!meshData) return;
  if (!meshData->TestFlags(SDE_RELOCATED)) meshData->DeleteResolveCallback(this);
  if (TestFlags(SDE_RELOCATED) && HasColourSets()) ExtLightMgr::RemoveMesh(static_cast<Mesh3d_Wii*>(data));
  meshData->Delete(0);
  meshData = nullptr;
  // Drawn again only once its mesh data is back.
  flags &= (u8)~SDE_RELOCATED;
}

void Mesh3dStr::OnResume() {
  if (!mDataId) return;
  meshData = Mesh3dDataStr::Create(mDataId, 0, priority);
  if (!meshData) return;
  if (meshData->TestFlags(SDE_RELOCATED)) {
    Attach();
  } else {
    meshData->AddResolveCallback(MeshDataResolveCallBack, this, this);
  }
}

Mesh3dStr::~Mesh3dStr() {
  if (TestFlags(SDE_RESIDENT)) return;
  bool wasUsable = TestFlags(SDE_RELOCATED);
  if (!TestFlags(SDE_SUSPENDED)) OnSuspend();
  if (mLoaded && (wasUsable || TestFlags(SDE_SUSPENDED))) Mesh3d_Cleanup(static_cast<Mesh3d_Wii*>(data));
}

namespace {

// Binds a usable texture unit to a stage of the mesh data: 1, else 0.
int ForceResolveTexture(Mesh3dData_Wii* d, TexRomStr* tex, int stage) {
  if (!tex->TestFlags(SDE_RELOCATED)) return 0;
  Mesh3dData_SetTexID(d, tex->id, stage);
  return 1;
}

}  // namespace

int Mesh3dDataStr::ForceResolveTextures(TexRomStr* tex, int stage) {
  Mesh3dData_Wii* d = static_cast<Mesh3dData_Wii*>(data);
  if (!mLoaded) return 0;
  if (!tex) {
    for (u32 i = 0; i < texCount; i++)
      if (textures[i] && textures[i]->TestFlags(SDE_RELOCATED)) Mesh3dData_SetTexID(d, textures[i]->id, (int)i);
    return 1;
  }
  return ForceResolveTexture(d, tex, stage);
}

// ---- Mesh3dStr drawing ---------------------------------------------------------------

int Mesh3dStr::Cull(const Mtx_t* m) const {
  Mesh3d_Wii* mesh = Mesh();
  if (!mesh) return 0;
  const Mesh3dData_Wii* d = mesh->data;
  Sphere s;
  Mtx_MulV(m, &d->sphere.centre, &s.centre);
  f32 scale2 = 0.0f;
  for (int r = 0; r < 3; r++) {
    f32 l = m->m[r][0] * m->m[r][0] + m->m[r][1] * m->m[r][1] + m->m[r][2] * m->m[r][2];
    if (l > scale2) scale2 = l;
  }
  s.radius = d->sphere.radius * sqrtf(scale2);
  int in = Frustum_x_Sphere(&Meadow_ScreenFrustum, &s);
  if (in != 1 && in != 2) return 0;
  OBB box;
  OBB_Transform(&box, &d->obb, m);
  int r = Frustum_x_OBB(&Meadow_ScreenFrustum, &box);
  return r == 1 || r == 2 ? r : 0;
}

int Mesh3dStr::CullAgainstFrustum6(const Mtx_t* m, const Frustum6* f) const {
  Mesh3d_Wii* mesh = Mesh();
  if (!mesh) return 0;
  const Mesh3dData_Wii* d = mesh->data;
  Sphere s;
  Mtx_MulV(m, &d->sphere.centre, &s.centre);
  s.radius = d->sphere.radius;
  int in = Frustum6_x_Sphere(f, &s);
  if (in != 1 && in != 2) return 0;
  OBB box;
  OBB_Transform(&box, &d->obb, m);
  return Frustum6_x_OBB(f, &box);
}

void Mesh3dStr::RenderDelayed(const Mtx_t* m, u32 bin, u32 sortKey) {
  Mesh3d_Wii* mesh = Mesh();
  if (!mesh) return;
  if ((bin == 5 || bin == 8) && isTranslucent()) bin = 9;
  RenderObj_AddMtx(bin, (u16)sortKey, mesh, m);
}

void Mesh3dStr::RenderNow(const Mtx_t* m) {
  Mesh3d_Wii* mesh = Mesh();
  if (!mesh) return;
  if (!m) {
    Mesh3d_Render(mesh);
    return;
  }
  glPushMultMatrixf(&m->m[0][0]);
  wiiglSetCurrentObjectMatrix(m);
  Mesh3d_Render(mesh);
  wiiglSetCurrentObjectMatrix(nullptr);
  glPopMatrix();
}

int Mesh3dStr::ForceResolveTextures(TexRomStr* tex, int stage) {
  Mesh3d_Wii* mesh = Mesh();
  if (!mesh) return 0;
  if (meshData) return meshData->ForceResolveTextures(tex, stage);
  // A resident mesh links its data set's mesh data, which has no unit (and
  // no texture units) of its own: the fix-up bound its stages.
  if (!TestFlags(SDE_RESIDENT)) return 0;
  return tex ? ForceResolveTexture(mesh->data.get(), tex, stage) : 1;
}

void Mesh3dStr::MeshDoNotReceiveShadowsCallback(StreamDataEntry*, void* user) {
  if (Mesh3d_Wii* m = static_cast<Mesh3dStr*>(user)->Mesh()) m->flags |= MESH3D_NO_RECEIVE;
}

void Mesh3dStr::MeshDoNotCastShadowsCallback(StreamDataEntry*, void* user) {
  if (Mesh3d_Wii* m = static_cast<Mesh3dStr*>(user)->Mesh()) m->flags |= MESH3D_NO_CAST;
}
