// SkinMesh: the deformed buffers of a skin paired with the mesh they draw
// (see skin_4_wii.h).

#include "gfx/mesh3d_wii.h"
#include "gfx/skin_4_wii.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "host/mtx.h"
#include "host/os.h"

// Keeps a skin's output buffers together with the mesh that is drawn from them. SetBoneMatrix
// deforms into the buffers it is given, and Render draws whichever buffers were stored last.
// Deforming needs a mesh stored earlier by SetUp or Render; until then SetBoneMatrix only records
// its arguments and moves the index on. The mesh, skin and buffers are borrowed and nothing here
// frees them, so they must outlive their use.
SkinMesh::SkinMesh() {
  for (auto& set : mMatrices)
    for (Mtx_t& m : set) PSMTX44Identity(m.m);
}

SkinMesh::~SkinMesh() {}

void SkinMesh::SetUp(Mesh3d_Wii* mesh, f32* positions, f32* normals) {
  mpMesh = mesh;
  mpPositions = positions;
  mpNormals = normals;
}

u32 SkinMesh::SetBoneMatrix(u32 bones, const Mtx_t* pose, Skin4* skin, f32* positions, f32* normals) {
  mpSkin = skin;
  mBones = bones < SKIN_MAX_BONES ? bones : SKIN_MAX_BONES;
  mpPositions = positions;
  mpNormals = normals;
  if (mpMesh && skin && mpMesh->data) {
    // The buffers hold one vertex per vertex of the mesh data.
    if (Skin4Rom_NumVerts(skin->rom) > mpMesh->data->numVerts)
      OSReport("SkinMesh::SetBoneMatrix - Error, skin has more vertices than its mesh\n");
    else
      Skin4_Xform(skin, mBones, pose, reinterpret_cast<V_t*>(positions), reinterpret_cast<V_t*>(normals));
  }
  mPrevious = mCurrent;
  mCurrent = (mCurrent + 1) & 1;
  return mPrevious;
}

void SkinMesh::Render(Mesh3d_Wii* mesh, f32 alpha, u32 flags) {
  mpMesh = mesh;
  Mesh3d_RenderAlpha_v(mesh, reinterpret_cast<V_t*>(mpPositions), reinterpret_cast<V_t*>(mpNormals), alpha, flags);
}

// Only texture slot 0 of each material is compared, and materials with none there are passed over.
// The count includes materials already in the wanted state; 0 means the mesh does not use the
// texture.
int SkinMesh::SetRenderingGroupWithTexture(u32 textureName, int visible) {
  if (!mpMesh || !mpMesh->data) return -1;
  Mesh3dData_Wii* d = mpMesh->data;
  Mesh3dMaterial* m = d->materials;
  int matched = 0;
  for (u32 i = 0; i < d->numMaterials; i++, m = m->Next()) {
    TextureObject_t* t = m->Texture(0);
    if (!t || t->name != textureName) continue;
    matched++;
    if (visible)
      m->flags &= (u16)~MESH3DMAT_SKIPPED;
    else
      m->flags |= MESH3DMAT_SKIPPED;
  }
  return matched;
}
