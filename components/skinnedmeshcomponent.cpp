// MeshSkinComponent (see skinnedmeshcomponent.h).

#include "components/skinnedmeshcomponent.h"

#include <cstring>

#include "components/meshdraw.h"
#include "core/brixheap.h"
#include "core/db.h"
#include "core/memdelay.h"
#include "core/streamunittypes.h"
#include "gfx/animtreeskelanim.h"
#include "gfx/cs_bonearray.h"
#include "gfx/matrix.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/rendermgr.h"
#include "gfx/skelanimcache.h"
#include "gfx/skin_4_wii.h"
#include "host/os.h"

// Plays a skeletal animation on a mesh by computing its vertices anew for each pose. Init gathers
// the skeleton, mesh, skin and animation leaf; Update retries what was not ready, advances the
// leaf and calls Pose, which turns bones into matrices and matrices into vertices. Render queues
// RenderNow to draw the result under the owner's matrix. Any resource may be absent, so each step
// tests for what it needs and otherwise does nothing.
const ComponentStructDescEntry MeshSkinComponent::aStructDesc[NUM_FIELDS] = {
    {0xFE96A053, CSD_INT, 0, 0, nullptr, 0},   // visible at start
    {0x750F694A, CSD_INT, 4, 0, nullptr, 0},   // show message
    {0xA3911CA7, CSD_INT, 8, 0, nullptr, 0},   // hide message
    {0xF686B6CD, CSD_INT, 12, 0, nullptr, 0},  // skeleton
    {0xCF190B30, CSD_INT, 16, 0, nullptr, 0},  // animation
    {0xA2A63EF8, CSD_INT, 20, 0, nullptr, 0},  // playing at start
    {0x372B461D, CSD_INT, 24, 0, nullptr, 0},  // loop
    {0xF4E18D6E, CSD_INT, 28, 0, nullptr, 0},  // play message
    {0x19455B25, CSD_INT, 32, 0, nullptr, 0},  // pause message
    {0x6F53F835, CSD_INT, 36, 0, nullptr, 0},  // rewind message
};

namespace {

ComponentFactoryOf<MeshSkinComponent> gFactory;

constexpr u32 kSkinnedBuffers = 0x40;  // mesh data format: draw from the skinned buffers
constexpr u16 kMeshFlag10 = 0x10;

}  // namespace

void MeshSkinComponentFactoryForceLink() {}

MeshSkinComponent::MeshSkinComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults) {
  // Built in place on heap memory, so the destructor must run ~SkinMesh and Mem_Free itself
  // instead of using delete.
  void* p = _Mem_AllocAlign(sizeof(SkinMesh), 6);
  if (p) mpSkinMesh = new (p) SkinMesh;
}

MeshSkinComponent::~MeshSkinComponent() {
  delete mpLeaf;
  // Only an accepted request is released, with the same callback and pointer that GetAnim was
  // given; the two calls must change together.
  if (mAnimRequested) SkelAnimCache::ReleaseAnim(mSettings.animation, AnimCB, this, 0);
  for (int i = 0; i < 2; i++) {
    if (mapPositions[i]) MemDelay_Free(mapPositions[i]);
    if (mapNormals[i]) MemDelay_Free(mapNormals[i]);
  }
  // The skin was built from mpInvBind, so it goes before those matrices are freed.
  if (mpSkin) Skin4_Delete(mpSkin);
  MeshDraw_Release(mpMesh);
  if (mpSkinMesh) {
    mpSkinMesh->~SkinMesh();
    Mem_Free(mpSkinMesh);
  }
  Mem_Free(mpBoneMtx);
  Mem_Free(mpInvBind);
  if (mpWorking) BoneArray_Delete(mpWorking);
  for (BoneArray* d : mapDest) {
    if (d) BoneArray_Delete(d);
  }
  if (mpTexture) mpTexture->Delete(0);
}

// Safe to call repeatedly: a set mapPositions[0] means that all four buffers and mpSkinMesh exist,
// since nothing is stored until every allocation has succeeded. A failure leaves the members as
// they were, and Update tries again.
bool MeshSkinComponent::MakeBuffers() {
  if (mapPositions[0]) return true;
  Mesh3d_Wii* mesh = (mpMesh ? mpMesh->Mesh() : nullptr);
  if (!mesh || !mesh->data || !mpSkinMesh) return false;
  // Three floats for each vertex: 100 vertices take 1200 bytes in each of the four buffers.
  u32 bytes = (u32)mesh->data->numVerts * 12;
  f32* b[4];
  for (f32*& p : b) {
    // A mesh without vertices still gets 4 bytes, so that a null pointer can only mean failure.
    p = static_cast<f32*>(_Mem_AllocAlign(bytes ? bytes : 4, 5));
    if (p) memset(p, 0, bytes);
  }
  if (!b[0] || !b[1] || !b[2] || !b[3]) {
    for (f32* p : b) Mem_Free(p);
    return false;
  }
  mapPositions[0] = b[0];
  mapPositions[1] = b[1];
  mapNormals[0] = b[2];
  mapNormals[1] = b[3];
  mpSkinMesh->SetUp(mesh, mapPositions[0], mapNormals[0]);
  return true;
}

// Bones from the leaf, their matrices, and the skinning into the other buffer pair.
void MeshSkinComponent::Pose() {
  if (!mpSkin || !mpWorking || !mpLeaf) return;
  HostActed();  // posed
  // The leaf writes into mpWorking, set as its destination in Init, so this must come before the
  // matrices are made from it.
  mpLeaf->CalcBones(nullptr, 0);
  BoneArray_MakeMtx(mpWorking, 0.0f, mpBoneMtx, nullptr);
  // The matrices are up to date even when there is no mesh to skin yet.
  if (!mpMesh || !mpMesh->Mesh() || !mapPositions[0]) return;
  // Alternates between the pairs 0 and 1, so the vertices of the previous pose stay whole while
  // the new ones are written.
  mIndex ^= 1;
  mpSkinMesh->SetBoneMatrix(mNumBones, mpBoneMtx, mpSkin, mapPositions[mIndex], mapNormals[mIndex]);
  mSkinCount++;
}

void MeshSkinComponent::Init() {
  mpSource = static_cast<const BoneArray*>(DB_GetBones((u32)mSettings.skeleton));
  if (mpSource && !mpWorking) {
    mNumBones = (u32)BoneArray_NumBones(mpSource);
    // At least one matrix is allocated, so a skeleton without bones is not mistaken for a failed
    // allocation.
    u32 n = mNumBones ? mNumBones : 1;
    mpBoneMtx = static_cast<Mtx_t*>(_Mem_AllocAlign(n * sizeof(Mtx_t), 5));
    mpInvBind = static_cast<Mtx_t*>(_Mem_AllocAlign(n * sizeof(Mtx_t), 5));
    mpWorking = BoneArray_Clone(mpSource);
    mapDest[0] = BoneArray_Clone(mpSource);
    mapDest[1] = BoneArray_Clone(mpSource);
    if (!mpBoneMtx || !mpInvBind || !mpWorking || !mapDest[0] || !mapDest[1]) {
      // Without all of them the skin stays unposed.
      Mem_Free(mpBoneMtx);
      Mem_Free(mpInvBind);
      mpBoneMtx = mpInvBind = nullptr;
      if (mpWorking) BoneArray_Delete(mpWorking);
      for (BoneArray*& d : mapDest) {
        if (d) BoneArray_Delete(d);
        d = nullptr;
      }
      mpWorking = nullptr;
      mpSource = nullptr;
    } else {
      const Mtx_t identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
      // Gives the matrices a defined value until the first pose replaces them.
      for (u32 i = 0; i < mNumBones; i++) mpBoneMtx[i] = identity;
      // Taken from the source skeleton, not the working copy, because animation changes the copy
      // and the inverses must describe the bind pose.
      BoneArray_MakeInvMtx(mpSource, mpInvBind);
    }
  }
  u32 meshId = MeshDraw_ContainerMesh(mpOwner);
  // The mesh's own texture, streamed under the mesh's id, becomes its texture 0.
  if (!mpTexture && meshId) mpTexture = TexRomStr::Create(meshId, 0, 0);
  if (!mpMesh) mpMesh = MeshDraw_Take(meshId);
  mpBakedSkin = static_cast<const Skin4Rom_Wii*>(DB_GetSkin4Rom(meshId));
  // The skin instance needs the skeleton's inverse bind matrices.
  if (mpMesh && mpBakedSkin && mpInvBind && !mpSkin) mpSkin = Skin4_New(mpBakedSkin, mpInvBind);
  MakeBuffers();
  if (!mpLeaf) mpLeaf = new (std::nothrow) AnimTreeSkelAnim(nullptr, nullptr);
  if (!mpLeaf) return;
  // The destination is set before the animation is requested, so the leaf already has bones to
  // write to when an animation arrives.
  mpLeaf->SetDestBones(mpWorking, mapDest, 2, nullptr);
  RequestAnim();
  // Update poses only while playing, so a mesh that starts paused needs this call to get a pose.
  Pose();
}

// The animation's reference is kept only when the cache took the request; a
// request refused for now is made again at a later update, one for an
// animation that can never come is not.
void MeshSkinComponent::RequestAnim() {
  // Called from Init and from every update; these tests make it do nothing once a request is
  // accepted or ruled out.
  if (mAnimRequested || mAnimNever || !mSettings.animation || !mpLeaf || !SkelAnimCache::IsCreated()) return;
  int answer = SkelAnimCache::GetAnim(mSettings.animation, AnimCB, this);
  mAnimRequested = answer == SkelAnimCache::GET_ACCEPTED;
  mAnimNever = answer == SkelAnimCache::GET_NEVER;
}

void MeshSkinComponent::AnimCB(void* self, SkelAnim* anim) {
  auto* c = static_cast<MeshSkinComponent*>(self);
  c->mpAnim = anim;
  // The animation is remembered even without a leaf to play it.
  if (!c->mpLeaf) return;
  c->mpLeaf->SetSpeed(1.0f);
  c->mpLeaf->SetAnim(anim);
  c->mpLeaf->SetLoop(c->mSettings.loop != 0);
}

void MeshSkinComponent::Message(int msg) {
  if (msg == 0) return;
  const u32 name = (u32)(mpOwner ? mpOwner->GetName() : 0);
  if (msg == mSettings.showMessage) {
    HostActed();
    mVisible = 1;
    OSReport("MeshSkinComponent: %08x shown\n", name);
  } else if (msg == mSettings.hideMessage) {
    HostActed();
    mVisible = 0;
    OSReport("MeshSkinComponent: %08x hidden\n", name);
  }
  // A separate chain from the one above, so a single message can both show the mesh and start it.
  // Within a chain the first match wins.
  if (msg == mSettings.playMessage) {
    HostActed();
    if (mpLeaf) mpLeaf->SetPause(false);
    mPlaying = 1;
    OSReport("MeshSkinComponent: %08x plays\n", name);
  } else if (msg == mSettings.pauseMessage) {
    HostActed();
    if (mpLeaf) mpLeaf->SetPause(true);
    mPlaying = 0;
    OSReport("MeshSkinComponent: %08x paused\n", name);
  } else if (msg == mSettings.rewindMessage) {
    HostActed();
    // Moves only the leaf's time. The vertices follow at the next pose, which needs the mesh to be
    // playing and visible.
    if (mpLeaf) mpLeaf->SetTime(0.0f);
    OSReport("MeshSkinComponent: %08x rewound\n", name);
  }
}

void MeshSkinComponent::Update(float dt) {
  Component::Update(dt);
  // Done on every update, because the mesh may not be available yet when Init runs.
  if (Mesh3d_Wii* mesh = (mpMesh ? mpMesh->Mesh() : nullptr)) {
    if (mesh->data) mesh->data->format |= kSkinnedBuffers;
    mesh->flags &= (u16)~kMeshFlag10;
    MakeBuffers();
  }
  RequestAnim();
  // Time stands still while hidden as well as while paused, so a mesh shown again goes on from
  // where it stopped.
  if (!mPlaying || !mVisible || !mpLeaf) return;
  mpLeaf->Update(dt);
  Pose();
}

void MeshSkinComponent::RenderNow() {
  Mesh3d_Wii* mesh = (mpMesh ? mpMesh->Mesh() : nullptr);
  if (!mesh || !mpSkinMesh || !mpOwner) return;
  // The skinned vertices are relative to the owner, so its matrix places them in the world.
  glPushMultMatrixf(&mpOwner->GetCompMtx()->m[0][0]);
  mpSkinMesh->Render(mesh, 1.0f, 0);
  glPopMatrix();
}

void MeshSkinComponent::DrawCB(void* user) { static_cast<MeshSkinComponent*>(user)->RenderNow(); }

int MeshSkinComponent::Render(int pass) {
  if (!mpMesh || !mpMesh->Mesh()) return 0;
  const Mtx_t* world = mpOwner->GetCompMtx();
  if (pass == 0) {
    HostActed();  // drawn now
    mpMesh->RenderNow(world);
    return 1;
  }
  int cull = mpMesh->Cull(world);
  // Hiding stops only the queueing; the culling result is still returned.
  if (mVisible && cull) {
    if (mpTexture) mpMesh->ForceResolveTextures(mpTexture, 0);
    // Without buffers there are no skinned vertices to draw, so nothing is queued.
    if (mapPositions[mIndex]) {
      HostActed();  // queued to be drawn
      RenderObj_AddCB(5, 1, DrawCB, this, mpOwner->GetCompPos());
    }
  }
  return cull;
}

void MeshSkinComponent::PersistenceReset() {
  // Any nonzero setting becomes 1.
  mVisible = mSettings.visibleAtStart ? 1 : 0;
  mPlaying = mSettings.playingAtStart ? 1 : 0;
}
