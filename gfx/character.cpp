// Character: see character.h.

#include "gfx/character.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "components/descmgr.h"
#include "components/namedrecords.h"
#include "core/brixheap.h"
#include "core/brixisect.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "core/crc32.h"
#include "core/db.h"
#include "core/hostnames.h"
#include "core/memdelay.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gfx/animtreeadder.h"
#include "gfx/animtreebonemanipulator.h"
#include "gfx/animtreemasker.h"
#include "gfx/animtreeskelanim.h"
#include "gfx/animtreetransition.h"
#include "gfx/cs_bonearray.h"
#include "gfx/cs_limbs.h"
#include "gfx/cs_skelanim.h"
#include "gfx/draw.h"
#include "gfx/matrix.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/scene.h"
#include "gfx/shadowmap.h"
#include "gfx/skelanimcache.h"
#include "gfx/skin_4_wii.h"
#include "gfx/texobj.h"
#include "host/hostsettings.h"
#include "host/mtx.h"
#include "host/os.h"

namespace {

// First of a run of bits in mLimbsLoaded, one for each part: part 0 uses bit 25, part 1 bit 26,
// and so on. AreLimbsLoaded sets them and DeleteMeshData clears them.
constexpr u32 kLimbsLoadedBit = 25;
constexpr u16 kMeshReceivesShadowMaps = 0x0010;
constexpr u32 kMeshOfCharacter = 0x40;

// Allocates n matrices set to identity. A count of zero still allocates one, so a null result
// means that memory ran out and BuildPart can test for it without looking at the count.
Mtx_t* NewMatrices(int n) {
  Mtx_t* m = static_cast<Mtx_t*>(_Mem_AllocAlign((u32)(n ? n : 1) * sizeof(Mtx_t), 5));
  if (m)
    for (int i = 0; i < n; i++) PSMTX44Identity(m[i].m);
  return m;
}

}  // namespace

// ---- Construction and release ----------------------------------------------------------

Character::Character(const CharacterDesc* desc, int animTable, NoteCB noteCB, void* user, int variant)
    : mpDesc(desc), mnAnimTable(animTable), mnVariant(variant), mpfNote(noteCB), mpNoteUser(user) {
  // Held until the destructor or ChangeAnimTable gives it back under the same id, mnAnimTable.
  mpAnimTable = AnimTableMgr::GetAnimTable(animTable);
  if (desc) {
    mnAlphaType = desc->alphaType;
    mpCollision =
        static_cast<const CharacterCollisionDesc*>(DescMgr::FindID((int)desc->collision, (int)CHARCOLLISION_DESC_TYPE));
    for (int p = 0; p < NUM_PARTS; p++) {
      // The billboard level gets no skeleton, and levels above 0 get one only when the desc uses
      // levels of detail. The shadow part lies outside the levels, so this test does not drop it.
      if (p == BILLBOARD_LEVEL || (p > 0 && p < NUM_LEVELS && !desc->useLod)) continue;
      BuildPart(maParts[p], p, p == SHADOW_PART ? desc->shadowMapSkeleton : desc->skeleton[p],
                p == SHADOW_PART ? desc->shadowMapLimbs : desc->limbs[p]);
    }
  }
  void* at = _Mem_AllocAlign(sizeof(SkinMesh), 6);
  mpSkinMesh = at ? new (at) SkinMesh : nullptr;
  // The tree: transition(adder(manipulator(masker(main, mask)), additive)).
  mpMainLeaf = new (std::nothrow) AnimTreeSkelAnim(noteCB, user);
  mpMaskLeaf = new (std::nothrow) AnimTreeSkelAnim(nullptr, nullptr);
  mpAddLeaf = new (std::nothrow) AnimTreeSkelAnim(nullptr, nullptr);
  if (mpMainLeaf && mpMaskLeaf && mpAddLeaf) mpMasker = new (std::nothrow) AnimTreeMasker(mpMainLeaf, mpMaskLeaf);
  if (mpMasker) {
    mpMasker->EnableNotes1();
    mpMasker->EnableNotes2();
    mpManipulator = new (std::nothrow) AnimTreeBoneManipulator(mpMasker);
  }
  if (mpManipulator) mpAdder = new (std::nothrow) AnimTreeAdder(mpManipulator, mpAddLeaf);
  if (mpAdder) mpRoot = new (std::nothrow) AnimTreeTransition(mpAdder);
  if (!mpRoot) DeleteAnimationData();
  RetargetTree(0);
  // Gives level 0 its matrices from the untouched clone of the skeleton, so bone queries have a
  // pose before the first Update. A part with a skeleton exists only when there is a desc, so desc
  // needs no test here.
  if (maParts[0].skeleton && maParts[0].boneMtx)
    BoneArray_MakeMtx(maParts[0].working, desc->skeletonOffset, maParts[0].boneMtx, maParts[0].markerMtx);
}

// Fills one part from the skeleton record: matrices, three private copies of the bones, and the
// limbs with their meshes. A missing skeleton leaves the part empty, and a failed allocation
// empties it again, so a non-null skeleton means the bone data is complete. Missing limbs leave a
// part that still animates.
void Character::BuildPart(Part& part, int p, u32 skeletonId, u32 limbsName) {
  if (skeletonId == 0) return;
  const BoneArray* bones = static_cast<const BoneArray*>(DB_GetBones(skeletonId));
  if (!bones) return;
  int n = BoneArray_NumBones(bones);
  part.skeleton = bones;
  part.typesToBone = AnimTableMgr::GetTypesToBoneTranslationTable(bones);
  part.boneMtx = NewMatrices(n);
  part.invBind = NewMatrices(n);
  // Null is a valid result when the skeleton has no markers, so the check below counts it as a
  // failure only when markers exist.
  part.markerMtx = BoneArray_NumMarkers(bones) ? NewMatrices(BoneArray_NumMarkers(bones)) : nullptr;
  part.working = BoneArray_Clone(bones);
  part.temp[0] = BoneArray_Clone(bones);
  part.temp[1] = BoneArray_Clone(bones);
  if (!part.boneMtx || !part.invBind || (BoneArray_NumMarkers(bones) && !part.markerMtx) || !part.working ||
      !part.temp[0] || !part.temp[1]) {
    OSReport("Character - Error, no memory for skeleton %08x\n", skeletonId);
    FreePart(part);
    return;
  }
  // Taken from the shared record and not from the working copy, because the tree overwrites the
  // working copy with animated bones.
  BoneArray_MakeInvMtx(bones, part.invBind);
  if (limbsName == 0) return;
  // The limbs record is found by the skeleton's id. The limbs name picks a selection set inside
  // that record further down.
  const Limbs* limbs = static_cast<const Limbs*>(DB_GetLimbs(skeletonId));
  if (!limbs) return;
  int count = Limbs_NumLimbs(limbs);
  if (count > 0) {
    part.limbMeshes = static_cast<Mesh3dStr**>(_Mem_Alloc((u32)count * sizeof(Mesh3dStr*)));
    if (!part.limbMeshes) {
      OSReport("Character - Error, no memory for the limbs of %08x\n", skeletonId);
      return;
    }
    for (int i = 0; i < count; i++) {
      const Limb* limb = Limbs_Limb(limbs, i);
      HostNames_Handed(limb->meshUnit.raw, HOSTNAMES_ENGINE, "a skeleton's limbs in its data set", "a limb's mesh");
      // A limb whose bone index is outside the skeleton gets no mesh. RenderLimbs skips limbs
      // without a mesh, and so it does not index boneMtx past its end.
      part.limbMeshes[i] = limb->bone < n ? Mesh3dStr::Create(limb->meshUnit.raw, 0, 0) : nullptr;
    }
  }
  // Set only after the mesh array is filled, so a non-null limbs tells FreePart, AreLimbsLoaded
  // and RenderLimbs that limbMeshes matches it. GetSelectionSetFlag below reads this field too, so
  // it has to be set first.
  part.limbs = limbs;
  // Host: the record's limbs name is looked up among the sets of the
  // skeleton's limbs record (none kept, nothing is looked up).
  HostNames_LookedUp("limbs", limbsName);
  part.selection = (u8)GetSelectionSetFlag((int)limbsName, p);
  // Host: a name no selection set of the skeleton's limbs holds draws no limb.
  if (!part.selection && mpDesc)
    HostNames_RecordLack("limbs", limbsName, "character", Keystone::Crc32(mpDesc->name).Value());
}

// Releases what BuildPart made, complete or partial, and resets the part to its empty state. The
// skeleton and limbs records belong to the database and are only forgotten.
void Character::FreePart(Part& part) {
  if (part.limbMeshes) {
    for (int i = 0; i < Limbs_NumLimbs(part.limbs); i++)
      if (part.limbMeshes[i]) part.limbMeshes[i]->Delete(0);
    Mem_Free(part.limbMeshes);
  }
  Mem_Free(part.boneMtx);
  Mem_Free(part.invBind);
  Mem_Free(part.markerMtx);
  if (part.working) BoneArray_Delete(part.working);
  for (BoneArray* t : part.temp)
    if (t) BoneArray_Delete(t);
  part = Part{};
}

Character::~Character() {
  if (mpAnimTable) AnimTableMgr::ReleaseAnimTable(mnAnimTable);
  mpAnimTable = nullptr;
  // Both kinds of data can be deleted before the character itself, and the flags keep the
  // destructor from doing it a second time.
  if (!mbAnimDataDeleted) DeleteAnimationData();
  if (!mbMeshDataDeleted) DeleteMeshData();
}

void Character::DeleteAnimationData() {
  // The tree is cut off from the bone arrays first, then deleted from the root down, so no node
  // outlives one that points to it.
  if (mpRoot) mpRoot->SetDestBones(nullptr, nullptr, 0, nullptr);
  delete mpRoot;
  delete mpAdder;
  delete mpManipulator;
  delete mpMasker;
  delete mpAddLeaf;
  delete mpMaskLeaf;
  delete mpMainLeaf;
  mpRoot = nullptr, mpAdder = nullptr, mpManipulator = nullptr, mpMasker = nullptr;
  // The pointers must be null before the releases below: ReleaseAdd tests mpAddLeaf and would
  // otherwise call into a deleted leaf.
  mpAddLeaf = mpMaskLeaf = mpMainLeaf = nullptr;
  ReleaseMainLoads();
  ReleaseOverride();
  ReleaseAdd();
  if (mnMainHeld) SkelAnimCache::ReleaseAnim((int)mnMainHeld, nullptr, this, 0);
  if (mnMaskHeld) SkelAnimCache::ReleaseAnim((int)mnMaskHeld, nullptr, this, 0);
  mnMainHeld = mnMaskHeld = 0;
  mpSlotMaskAnim = nullptr;
  mbAnimDataDeleted = 1;
}

void Character::DeleteMeshData() {
  // The tree writes into the working and temp bones that FreePart is about to release. Without
  // this, a later tree evaluation would write to freed memory.
  if (mpRoot) mpRoot->SetDestBones(nullptr, nullptr, 0, nullptr);
  for (int i = 0; i < 2; i++) {
    MemDelay_Free(mapPositions[i]);
    MemDelay_Free(mapNormals[i]);
    mapPositions[i] = mapNormals[i] = nullptr;
  }
  mnBufferVerts = 0;
  // Render compares mnSkinnedLod with the level it draws, so this marks the vertex buffers as
  // holding no level.
  mnSkinnedLod = NOT_BUILT;
  for (int l = 0; l < NUM_LEVELS; l++) {
    if (mapSkin[l]) Skin4_Delete(mapSkin[l]);
    if (mapMesh[l]) mapMesh[l]->Delete(0);
    mapSkin[l] = nullptr;
    mapMesh[l] = nullptr;
    mapSkinRom[l] = nullptr;
  }
  for (Part& part : maParts) FreePart(part);
  if (mpSkinMesh) {
    // The skin mesh was constructed in place in heap memory, so it needs an explicit destructor
    // call and Mem_Free instead of delete.
    mpSkinMesh->~SkinMesh();
    Mem_Free(mpSkinMesh);
    mpSkinMesh = nullptr;
  }
  for (TexRomStr*& t : mapOverride) {
    if (t) t->Delete(0);
    t = nullptr;
  }
  if (mpBillboard) mpBillboard->Delete(0);
  mpBillboard = nullptr;
  mLimbsLoaded = 0;
  mnBuiltLod = NOT_BUILT;
  mbMeshDataDeleted = 1;
}

// ---- Loading --------------------------------------------------------------------------

int Character::NumSkins() const {
  if (!mpDesc) return 0;
  return mpDesc->numSkins < (u32)CHARACTER_MAX_SKINS ? (int)mpDesc->numSkins : CHARACTER_MAX_SKINS;
}

// Creates the mesh, skin and texture units that are still missing. Each step tests for an existing
// unit, so a repeated call adds only what an earlier one could not make. Does nothing after
// DeleteMeshData beyond setting the flag.
void Character::Loaded() {
  mbLoaded = 1;
  if (!mpDesc || mbMeshDataDeleted) return;
  for (int l = 0; l < NUM_LEVELS; l++) {
    if (l > 0 && !UsesLevels()) break;
    u32 id = mpDesc->mesh[l];
    if (!mapMesh[l]) {
      if (l < BILLBOARD_LEVEL) mapSkinRom[l] = static_cast<const Skin4Rom_Wii*>(DB_GetSkin4Rom(id));
      mapMesh[l] = Mesh3dStr::Create(id, 0, 0);
    }
    // A skin needs the inverse bind matrices of its own level, so a level whose skeleton failed to
    // build stays without one.
    if (!mapSkin[l] && mapSkinRom[l] && mapMesh[l] && maParts[l].invBind)
      mapSkin[l] = Skin4_New(mapSkinRom[l], maParts[l].invBind);
  }
  AllocVertexBuffer();
  int n = NumSkins();
  if (n == 0) return;
  // A negative variant asks for a random skin and one past the end falls back to the first. With 3
  // skins, -1 becomes 0, 1 or 2, and 5 becomes 0.
  if (mnVariant < 0)
    mnVariant = rand() % n;
  else if (mnVariant >= n)
    mnVariant = 0;
  u32 group = mpDesc->skinGroup[mnVariant];
  HostNamesKept kept;
  if (gHostNamesRecording) HostKeepSkinNames(mpDesc, mnVariant, &kept);
  HostNamesHandAgain again(kept);
  if (group < (u32)CHARACTER_NUM_GROUPS && !mapOverride[group])
    mapOverride[group] = TexRomStr::Create(mpDesc->skinTexture[mnVariant], 0, 0);
  if (UsesLevels() && !mpBillboard) mpBillboard = TexRomStr::Create(mpDesc->skinBillboard[mnVariant], 0, 0);
}

void Character::HostKeepSkinNames(const CharacterDesc* desc, int skin, HostNamesKept* kept) {
  kept->Keep(desc->skinTexture[skin], HostNames_PlaceAt(HOSTNAMES_FIELD, "character", "skin.name", 0, 0), "texture");
  kept->Keep(desc->skinBillboard[skin], HostNames_PlaceAt(HOSTNAMES_FIELD, "character", "skin.billboard", 0, 0),
             "texture");
}

// With a desc, the level 0 mesh decides. Textures and the other levels may still be on their way,
// and GetMesh checks the textures.
int Character::IsLoaded() const {
  if (!mpDesc) return mbLoaded;
  return mapMesh[0] && mapMesh[0]->Mesh() ? 1 : 0;
}

// Gives out a level's mesh only once all override textures and the billboard texture are
// relocated. Render draws nothing until then, so the character does not appear with the textures
// its mesh came with.
Mesh3d_Wii* Character::GetMesh(int level) const {
  if (level < 0 || level >= NUM_LEVELS || !mapMesh[level]) return nullptr;
  Mesh3d_Wii* mesh = mapMesh[level]->Mesh();
  if (!mesh) return nullptr;
  for (TexRomStr* t : mapOverride)
    if (t && !t->TestFlags(SDE_RELOCATED)) return nullptr;
  if (mpBillboard && !mpBillboard->TestFlags(SDE_RELOCATED)) return nullptr;
  return mesh;
}

// Only records the wish. Update makes the switch, so that mnCurrentLod and the bones the tree
// writes to change together.
void Character::SetLod(int level) {
  if (mpDesc && !mpDesc->useLod) return;
  if (level < 0 || level >= NUM_LEVELS) return;
  mnRequestedLod = (u8)level;
}

int Character::GetShadowIndex() const { return maParts[SHADOW_PART].limbs ? SHADOW_PART : mnCurrentLod; }

// Hands the skin mesh no vertex buffers. Render therefore skips the skinned draw until Update has
// skinned into a buffer again.
void Character::SetUp() {
  if (mpSkinMesh && mapMesh[0] && mapMesh[0]->Mesh()) mpSkinMesh->SetUp(mapMesh[0]->Mesh(), nullptr, nullptr);
}

// Makes two position and two normal buffers, once. Loaded and Update both call it, because the
// level 0 mesh may arrive at any frame; until then it returns without effect.
void Character::AllocVertexBuffer() {
  if (mapPositions[0] || !mpSkinMesh || !mapMesh[0]) return;
  Mesh3d_Wii* mesh = mapMesh[0]->Mesh();
  if (!mesh || !mesh->data) return;
  // Every level skins into the same buffers: they hold the largest level.
  u32 verts = (u32)mesh->data->numVerts;
  // A skin can have more vertices than the level 0 mesh. With 900 vertices in the mesh and skins
  // of 900 and 1200, the buffers hold 1200.
  for (const Skin4Rom_Wii* rom : mapSkinRom)
    if (rom) verts = std::max(verts, Skin4Rom_NumVerts(rom));
  u32 bytes = verts * (u32)sizeof(V_t);
  V_t* b[4];
  for (V_t*& p : b) {
    p = static_cast<V_t*>(_Mem_AllocAlign(bytes ? bytes : 4, 5));
    if (p) memset(p, 0, bytes);
  }
  // All four buffers or none: the first position pointer alone later tells whether the set exists.
  if (!b[0] || !b[1] || !b[2] || !b[3]) {
    for (V_t* p : b) Mem_Free(p);
    return;
  }
  mapPositions[0] = b[0], mapPositions[1] = b[1], mapNormals[0] = b[2], mapNormals[1] = b[3];
  mnBufferVerts = verts;
  mnSkinIndex = 0;
  mpSkinMesh->SetUp(mesh, &mapPositions[0]->x, &mapNormals[0]->x);
}

// ---- The frame --------------------------------------------------------------------------

void Character::RetargetTree(int p) {
  if (!mpRoot) return;
  Part& part = maParts[p];
  if (part.working)
    mpRoot->SetDestBones(part.working, part.temp, 2, nullptr);
  else
    mpRoot->SetDestBones(nullptr, nullptr, 0, nullptr);
}

// Evaluates the tree and turns the working bones into matrices. The tree must already be targeted
// at part p; otherwise CalcBones writes to another part's bones and p gets matrices from its old
// pose.
void Character::BuildBones(int p) {
  Part& part = maParts[p];
  if (!part.working || !part.boneMtx) return;
  if (mpRoot) mpRoot->CalcBones(nullptr, 0);
  BoneArray_MakeMtx(part.working, mpDesc ? mpDesc->skeletonOffset : 0.0f, part.boneMtx, part.markerMtx);
}

void Character::Update(const Mtx_t*, float dt, float speed, int skipBones) {
  // Comes before any bone work, so the tree writes to the level that is skinned and drawn this
  // frame.
  if (mnRequestedLod != (u8)mnCurrentLod) {
    RetargetTree(mnRequestedLod);
    mnCurrentLod = (s8)mnRequestedLod;
  }
  // Repeated at each Update, because a mesh unit may get its data at any time and the marks are
  // kept on the mesh itself.
  for (Mesh3dStr* unit : mapMesh) {
    Mesh3d_Wii* mesh = unit ? unit->Mesh() : nullptr;
    if (!mesh || !mesh->data) continue;
    mesh->data->format |= kMeshOfCharacter;
    mesh->flags = (u16)((mesh->flags | MESH3D_NO_RECEIVE) & ~kMeshReceivesShadowMaps);
  }
  if (mfScaleRate != 0.0f) {
    mfScale += mfScaleRate * dt;
    // Stops exactly on the target from either side. From 1.0 to 2.0 at rate 4 with steps of 0.1
    // the scale goes 1.4, 1.8, then 2.2, which is set to 2.0, and the rate is cleared.
    if ((mfScaleRate > 0.0f && mfScale >= mfTargetScale) || (mfScaleRate < 0.0f && mfScale <= mfTargetScale)) {
      mfScale = mfTargetScale;
      mfScaleRate = 0.0f;
    }
  }
  AllocVertexBuffer();
  if (!mbFrozen) {
    // The locked pose of a frozen model is skinned again below; nothing advances.
    LoadNext();
    // Runs after LoadNext and before the tree advances, so an animation that started just now
    // already gets this frame's speed, pause and phase.
    UpkeepChannels(speed);
    if (mpRoot) mpRoot->Update(dt);
  }
  int level = mnCurrentLod;
  // The tree has advanced in time but no bones were evaluated, so the matrices are marked as not
  // belonging to this frame.
  if (skipBones) {
    mnBuiltLod = NOT_BUILT;
    return;
  }
  if (!mbFrozen) {
    if (level < NUM_LEVELS && (mapSkin[level] || maParts[level].limbs) && maParts[level].working) {
      BuildBones(level);
      mnBuiltLod = (u8)level;
    } else {
      mnBuiltLod = NOT_BUILT;
    }
    // The shadow part has a skeleton of its own, so the same tree is evaluated a second time into
    // its bones. The tree must then be pointed back to the drawn level, or the next evaluation
    // would land in the shadow's bones.
    if (maParts[SHADOW_PART].limbs) {
      RetargetTree(SHADOW_PART);
      BuildBones(SHADOW_PART);
      RetargetTree(level);
    }
  }
  Mesh3d_Wii* mesh = level < NUM_LEVELS && mapMesh[level] ? mapMesh[level]->Mesh() : nullptr;
  // The buffers may have been sized before every level's skin was known, so a mesh with more
  // vertices than they hold is not skinned. A frozen character still passes through here and is
  // skinned from its locked matrices.
  if (mesh && mesh->data && (u32)mesh->data->numVerts <= mnBufferVerts && mapSkin[level] && mpSkinMesh &&
      mapPositions[0] && maParts[level].working) {
    // Switches between buffers 0 and 1, so the vertices written by the previous skinning stay
    // untouched while the new ones are made.
    mnSkinIndex = (mnSkinIndex + 1) & 1;
    // The skin mesh still holds the mesh drawn last, which may be another
    // level's: the level's skin is checked against and drives its own mesh.
    mpSkinMesh->SetUp(mesh, &mapPositions[mnSkinIndex]->x, &mapNormals[mnSkinIndex]->x);
    mpSkinMesh->SetBoneMatrix((u32)BoneArray_NumBones(maParts[level].working), maParts[level].boneMtx, mapSkin[level],
                              &mapPositions[mnSkinIndex]->x, &mapNormals[mnSkinIndex]->x);
    mnSkinnedLod = (u8)level;
  }
}

// Looks in the current level only. On the billboard level, which has no skeleton, the result is
// null, whereas the index-based getters below fall back to the level before it.
const Mtx_t* Character::GetBoneByType(int type) const {
  int level = mnCurrentLod;
  if (level < 0 || level >= NUM_LEVELS || type < 0 || type >= AnimTableMgr::TYPES_TABLE_SIZE) return nullptr;
  const Part& part = maParts[level];
  if (!part.skeleton || !part.boneMtx) return nullptr;
  // The translation table gives the bone index directly. Without a table the bones are searched in
  // order, and the first with the type wins.
  if (part.typesToBone) {
    int bone = part.typesToBone[type];
    return bone >= 0 && bone < BoneArray_NumBones(part.skeleton) ? &part.boneMtx[bone] : nullptr;
  }
  for (int i = 0; i < BoneArray_NumBones(part.skeleton); i++)
    if (BoneArray_Bone(part.skeleton, i)->type == type) return &part.boneMtx[i];
  return nullptr;
}

// ---- Drawing ------------------------------------------------------------------------------

// Binds a texture unit to a stage of the mesh's data (-1: every material's
// first); for streamed and data-set meshes alike.
void Character::ForceTexture(Mesh3dStr* unit, TexRomStr* tex, int stage) const {
  Mesh3d_Wii* mesh = unit ? unit->Mesh() : nullptr;
  if (!mesh || !mesh->data || !tex || !tex->TestFlags(SDE_RELOCATED)) return;
  // The id stays in the mesh's data after the draw, so Render binds the character's own textures
  // again each time.
  Mesh3dData_SetTexID(mesh->data, tex->id, stage);
}

// A level with a skin is drawn from the skinned vertices. A level without one is drawn as a card
// turned to the camera. Limbs follow in both cases, under their own matrices.
void Character::Render(const Mtx_t* world, int level) {
  Mesh3d_Wii* mesh = GetMesh(level);
  if (!mesh) return;
  if (mapSkin[level]) {
    for (int g = 0; g < CHARACTER_NUM_GROUPS; g++) ForceTexture(mapMesh[level], mapOverride[g], g);
    wiiglSetCurrentObjectMatrix(world);
    glPushMultMatrixf(&world->m[0][0]);
    if (mfScale != 1.0f) glScalef(mfScale, mfScale, mfScale);
    // Only the buffers this level's skin wrote: after SetUp the skin mesh has
    // none until skinned, and another level's vertices do not fit this mesh.
    if (mpSkinMesh && mapPositions[mnSkinIndex] && mpSkinMesh->mpPositions && mnSkinnedLod == (u8)level)
      mpSkinMesh->Render(mesh, mfAlpha, 0);
    glPopMatrix();
    wiiglSetCurrentObjectMatrix(nullptr);
  } else {
    ForceTexture(mapMesh[level], mpBillboard, -1);
    Mtx_t m = *world;
    // The card takes the camera's right axis and keeps the character's up axis; the third axis is
    // their cross product. With right (0,0,-1) and up (0,1,0) it becomes (1,0,0), which points
    // back toward the camera.
    for (int c = 0; c < 4; c++) m.m[0][c] = Meadow_CamToWorldMtx.m[0][c];
    V_t x{m.m[0][0], m.m[0][1], m.m[0][2]}, y{m.m[1][0], m.m[1][1], m.m[1][2]}, z;
    V_Cross(&z, &x, &y);
    m.m[2][0] = z.x, m.m[2][1] = z.y, m.m[2][2] = z.z;
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
    mapMesh[level]->RenderNow(&m);
  }
  RenderLimbs(world, level);
}

// Once all limb meshes of a part are relocated, the result is kept in a bit and the meshes are not
// checked again. Limbs without a mesh do not hold the part back.
int Character::AreLimbsLoaded(int part) {
  if (part < 0 || part >= NUM_PARTS || !maParts[part].limbs) return 0;
  u32 bit = 1u << (kLimbsLoadedBit + part);
  if (mLimbsLoaded & bit) return 1;
  const Part& p = maParts[part];
  for (int i = 0; i < Limbs_NumLimbs(p.limbs); i++)
    if (p.limbMeshes[i] && !p.limbMeshes[i]->TestFlags(SDE_RELOCATED)) return 0;
  mLimbsLoaded |= bit;
  return 1;
}

void Character::RenderLimbs(const Mtx_t* world, int part) {
  if (!AreLimbsLoaded(part)) return;
  const Part& p = maParts[part];
  if (!p.boneMtx) return;
  glPushMultMatrixf(&world->m[0][0]);
  // The matrices stack as world, then bone, then the limb's offset, so an offset is given in the
  // space of its bone.
  for (int i = 0; i < Limbs_NumLimbs(p.limbs); i++) {
    const Limb* limb = Limbs_Limb(p.limbs, i);
    Mesh3d_Wii* mesh = p.limbMeshes[i] ? p.limbMeshes[i]->Mesh() : nullptr;
    // The selection holds the bit of one chosen set, or 0, which hides all limbs of the part.
    if (!(limb->partMask & p.selection) || !mesh) continue;
    glPushMultMatrixf(&p.boneMtx[limb->bone].m[0][0]);
    glMultMatrixf(&limb->offset.m[0][0]);
    Mesh3d_Render(mesh);
    glPopMatrix();
  }
  glPopMatrix();
}

// ---- Limbs selection ------------------------------------------------------------------------

int Character::GetSelectionSetFlag(int name, int part) const {
  if (part < 0 || part >= NUM_PARTS || !maParts[part].limbs) return 0;
  for (int k = 0; k < 3; k++)
    if (Limbs_SetName(maParts[part].limbs, k) == (u32)name) return 1 << k;
  return 0;
}

void Character::SetLimbsSelectionSet(int name, int part) {
  if (part < 0 || part >= NUM_PARTS) return;
  maParts[part].selection = (u8)GetSelectionSetFlag(name, part);
}

// ---- Textures and palettes ----------------------------------------------------------------------

void Character::ChangeTextureIndex(int variant) {
  if (variant < 1 || variant > NumSkins() || mbMeshDataDeleted) return;
  mnVariant = variant - 1;
  u32 group = mpDesc->skinGroup[mnVariant];
  if (group >= (u32)CHARACTER_NUM_GROUPS) return;
  if (mapOverride[group]) mapOverride[group]->Delete(0);
  HostNamesKept kept;
  if (gHostNamesRecording) HostKeepSkinNames(mpDesc, mnVariant, &kept);
  HostNamesHandAgain again(kept);
  mapOverride[group] = TexRomStr::Create(mpDesc->skinTexture[mnVariant], 0, 0);
  // Has an effect only if the new texture is already relocated. If not, GetMesh holds back drawing
  // until it is, and Render then binds it.
  if (mnCurrentLod >= 0 && mnCurrentLod < NUM_LEVELS)
    ForceTexture(mapMesh[mnCurrentLod], mapOverride[group], (int)group);
}

int Character::IsSavedTexResolved() const {
  for (TexRomStr* t : mapOverride)
    if (t && !t->TestFlags(SDE_RELOCATED)) return 0;
  return 1;
}

const CharacterPaletteSection* Character::FindSection(u32 section) const {
  const CharacterPaletteDesc* pal = static_cast<const CharacterPaletteDesc*>(NamedRecord_Find(NamedRecordId::PALETTE));
  if (!pal) return nullptr;
  HostNames_LookedUp("palette section", section);
  // The count comes from the record, so it is limited to the size of the array it describes.
  u32 n = pal->count < (u32)CHARACTERPALETTE_MAX_SECTIONS ? pal->count : (u32)CHARACTERPALETTE_MAX_SECTIONS;
  for (u32 i = 0; i < n; i++)
    if (pal->sections[i].name == section) return &pal->sections[i];
  // Host: a section the palette record lacks copies nothing: said once
  // with its giver.
  HostNames_ReportLack("palette section", section);
  return nullptr;
}

int Character::GetPaletteSection(u32 section, int& first, int& count) const {
  const CharacterPaletteSection* s = FindSection(section);
  first = s ? s->first : 0;
  count = s ? s->num : 0;
  return s ? 1 : 0;
}

// 1 at once for target == source; 0 without a skin mesh, its mesh, or
// materials; when no override unit carries target; when either texture's
// unit is not usable; when the section is not in "defaultpalettesection";
// when no entry was copied (either texture has no palette).
namespace {

// Host: a blend that copied nothing is said once for its two textures,
// with why.
void SayBlendCopiedNothing(u32 target, u32 source, const char* why) {
  // Remembers up to 32 pairs of textures. Once the table is full, a pair not in it is reported on
  // each call.
  static u32 sSaid[32][2];
  static u32 sCount;
  for (u32 i = 0; i < sCount; i++)
    if (sSaid[i][0] == target && sSaid[i][1] == source) return;
  if (sCount < sizeof sSaid / sizeof sSaid[0]) sSaid[sCount][0] = target, sSaid[sCount][1] = source, sCount++;
  char to[64], from[64];
  OSReport("Character::BlendTexture - Error, blending '%s' onto '%s' copied nothing: %s\n",
           HostNames_Written(source, from, sizeof from), HostNames_Written(target, to, sizeof to), why);
}

}  // namespace

int Character::BlendTexture(u32 target, u32 source, u32 section) {
  bool changed;
  return HostBlendTexture(target, source, section, &changed);
}

int Character::HostBlendTexture(u32 target, u32 source, u32 section, bool* changed) {
  *changed = false;
  if (target == source) return 1;
  // The mesh last set up in the skin mesh is the test for a character that has something to show;
  // the palettes themselves are copied between texture units.
  Mesh3d_Wii* mesh = mpSkinMesh ? mpSkinMesh->mpMesh : nullptr;
  if (!mesh || !mesh->data || mesh->data->numMaterials == 0) {
    SayBlendCopiedNothing(target, source, "the character has no skin mesh yet");
    return 0;
  }
  bool carried = false;
  // The target must be one of this character's own skin textures, so a character cannot recolour a
  // texture it does not wear.
  for (TexRomStr* t : mapOverride) carried |= t && t->id == target;
  if (!carried) {
    SayBlendCopiedNothing(target, source, "no skin texture unit of the character carries the target");
    return 0;
  }
  TexRomStr* to = static_cast<TexRomStr*>(StreamMgr::FindEntry(target, TexRomStr::kType));
  TexRomStr* from = static_cast<TexRomStr*>(StreamMgr::FindEntry(source, TexRomStr::kType));
  if (!to || !from || !to->TexRom() || !from->TexRom()) {
    SayBlendCopiedNothing(target, source,
                          !from || !from->TexRom() ? "the source has no resident texture unit (no character's skin)"
                                                   : "the target's texture unit is not resident");
    return 0;
  }
  const CharacterPaletteSection* s = FindSection(section);
  if (!s) return 0;  // said by the section's look-up
  // Compared before the copy, since afterwards the target would match the source in any case. This
  // is how a repeated blend returns 1 and still reports no change.
  const bool held = TexRom_HostPaletteHeld(to->TexRom(), from->TexRom(), s->first, s->num);
  const int copied = TexRom_Palettized_CopyPalette(to->TexRom(), from->TexRom(), s->first, s->num);
  if (copied == 0) {
    SayBlendCopiedNothing(target, source, "a texture has no palette (it is not C8)");
    return 0;
  }
  *changed = !held;
  // Host: the log shows the section each blend took, the entries it copied
  // and when.
  OSReport("Character: palette section %08x (first %d, %d entries) from %08x onto %08x at frame %u\n", section,
           s->first, copied, source, target, Host_FrameCount());
  return 1;
}

// ---- Damage models and shadow ids -------------------------------------------------------------

Character* Character::CreateDamageCharacter() {
  if (!mpDesc) return nullptr;
  int n = mpDesc->numDamage < (u32)CHARACTER_MAX_DAMAGE ? (int)mpDesc->numDamage : CHARACTER_MAX_DAMAGE;
  if (n == 0) return nullptr;
  const CharacterDesc* d = mpDesc->damage[rand() % n].get();
  if (!d) return nullptr;
  // The skin index carries over only when both descs have the same number of skins. Otherwise -1
  // makes Loaded pick one at random.
  int variant = d->numSkins == mpDesc->numSkins ? mnVariant : -1;
  Character* c = new (std::nothrow) Character(d, mnAnimTable, mpfNote, mpNoteUser, variant);
  if (c) c->Loaded();
  return c;
}

void Character::SetShadowMapID(u32) {
  if (mpSkinMesh && mpSkinMesh->mpMesh) mpSkinMesh->mpMesh->renderId = GetNextRenderID();
}

// ---- Collision capsules ---------------------------------------------------------------------

// The part whose bones the capsules and markers follow: level 3 has no
// skeleton and borrows level 2's.
const Character::Part* Character::SkeletonPart() const {
  int level = mnCurrentLod == BILLBOARD_LEVEL ? BILLBOARD_LEVEL - 1 : mnCurrentLod;
  if (level < 0 || level >= NUM_LEVELS) return nullptr;
  const Part& part = maParts[level];
  return part.skeleton && part.boneMtx ? &part : nullptr;
}

// The current bone matrix of a capsule's bone type, or null when the
// skeleton has no such bone.
const Mtx_t* Character::CapsuleBone(const Part& part, int type) const {
  if (type < 0 || type >= AnimTableMgr::TYPES_TABLE_SIZE) return nullptr;
  int bone = -1;
  if (part.typesToBone) {
    bone = part.typesToBone[type];
  } else {
    for (int i = 0; i < BoneArray_NumBones(part.skeleton) && bone < 0; i++)
      if (BoneArray_Bone(part.skeleton, i)->type == type) bone = i;
  }
  return bone >= 0 && bone < BoneArray_NumBones(part.skeleton) ? &part.boneMtx[bone] : nullptr;
}

// Returns 0 when no skeleton is available. The getters below rely on this: a bone index that
// passes their range test also proves that SkeletonPart is not null.
int Character::NumBones() const {
  const Part* part = SkeletonPart();
  return part ? BoneArray_NumBones(part->skeleton) : 0;
}

int Character::GetBoneType(int bone) const {
  return bone >= 0 && bone < NumBones() ? BoneArray_Bone(SkeletonPart()->skeleton, bone)->type : -1;
}

int Character::GetBoneParent(int bone) const {
  if (bone < 0 || bone >= NumBones()) return -1;
  int parent = BoneArray_Bone(SkeletonPart()->skeleton, bone)->parent;
  // The skeleton's root mark becomes -1, the same answer as for an index out of range.
  return parent == SKELBONE_ROOT ? -1 : parent;
}

const Mtx_t* Character::GetBoneMtx(int bone) const {
  return bone >= 0 && bone < NumBones() ? &SkeletonPart()->boneMtx[bone] : nullptr;
}

const Mtx_t* Character::GetInvBindMtx(int bone) const {
  return bone >= 0 && bone < NumBones() ? &SkeletonPart()->invBind[bone] : nullptr;
}

const Mtx_t* Character::FindMarkerMtx(int id) const {
  const Part* part = SkeletonPart();
  if (!part || !part->markerMtx) return nullptr;
  // Markers and marker matrices share one index, since both are in the order of the skeleton
  // record.
  for (int i = 0; i < BoneArray_NumMarkers(part->skeleton); i++)
    if (BoneArray_Marker(part->skeleton, i)->unused29[0] == id) return &part->markerMtx[i];
  return nullptr;
}

void Character::GetCapsulePosition(V_t* out, int zone) const {
  // Set first, so a missing zone, bone or skeleton leaves the origin as the answer.
  V_Set(out, 0, 0, 0);
  const Part* part = SkeletonPart();
  if (!mpCollision || !part) return;
  u32 n = mpCollision->count < (u32)CHARCOLLISION_MAX_CAPSULES ? mpCollision->count : CHARCOLLISION_MAX_CAPSULES;
  for (u32 i = 0; i < n; i++) {
    const CharacterCollisionCapsule& c = mpCollision->capsules[i];
    if (c.zone != (u32)zone) continue;
    // The first capsule of the zone decides, even when its bone is missing.
    if (const Mtx_t* bone = CapsuleBone(*part, c.bone)) {
      V_t pos = {bone->m[3][0], bone->m[3][1], bone->m[3][2]}, z = {bone->m[2][0], bone->m[2][1], bone->m[2][2]};
      // The middle of the capsule, measured along the bone's z axis. With length 2 and offset 0.5
      // it lies 1.5 from the bone. The result is in the character's space; no world matrix is
      // applied.
      V_AddVK(out, &pos, &z, 0.5f * c.length + c.offset);
    }
    return;
  }
}

int Character::IntersectSegmentCapsules(const Mtx_t* world, const V_t* a, const V_t* b, float* t, int* zone,
                                        V_t* normal) const {
  const Part* part = SkeletonPart();
  if (!mpCollision || !part) return 0;
  // The segment is brought into the character's space once, instead of moving each capsule into
  // the world. The start point is transformed with translation, the direction without.
  Mtx_t inv;
  Mtx_FastInverse(&inv, world);
  V_t d, la, ld;
  V_SubV(&d, b, a);
  Mtx_MulV(&inv, a, &la);
  Mtx_MulV3(&inv, &d, &ld);
  float len = V_Length(&ld);
  u32 n = mpCollision->count < (u32)CHARCOLLISION_MAX_CAPSULES ? mpCollision->count : CHARCOLLISION_MAX_CAPSULES;
  // Capsules are tested in the order of the record and the first one touched ends the search, even
  // if a later one lies nearer to the segment's start.
  for (u32 i = 0; i < n; i++) {
    const CharacterCollisionCapsule& c = mpCollision->capsules[i];
    const Mtx_t* bone = CapsuleBone(*part, c.bone);
    if (!bone) continue;
    V_t pos = {bone->m[3][0], bone->m[3][1], bone->m[3][2]}, z = {bone->m[2][0], bone->m[2][1], bone->m[2][2]};
    V_t p0, axis;
    V_AddVK(&p0, &pos, &z, c.offset);
    V_MulK(&axis, &z, c.length);
    float s = 0.0f, u = 0.0f;
    // The distance is compared with the squared radius. For a hit, the nearest point is moved back
    // along the segment to the entry: with length 10, s 0.5, radius 2 and distance 0, it is (5 -
    // 2) / 10 = 0.3. This is a fraction of the way from a to b, and it is negative when a lies
    // inside beyond that point.
    float dist = Dist_SegmentSegment(&la, &ld, &p0, &axis, &s, &u);
    float r2 = c.radius * c.radius;
    if (!(dist <= r2)) continue;
    // A zero-length segment cannot enter: it touches only from inside, at 0.
    float at = len > 0.0f ? (s * len - sqrtf(r2 - dist)) / len : 0.0f;
    if (t) *t = at;
    if (zone) *zone = (int)c.zone;
    if (normal) {
      V_t entry, onAxis, local;
      V_AddVK(&entry, &la, &ld, at);
      V_AddVK(&onAxis, &p0, &axis, u);
      V_SubV(&local, &entry, &onAxis);
      if (V_LengthSq(&local) <= 1e-12f) {
        // The entry lies on the axis: face the segment.
        V_MulK(&local, &ld, -1.0f);
        if (V_LengthSq(&local) <= 1e-12f) V_Set(&local, 0, 1, 0);
      }
      V_Norm(&local);
      // The direction was worked out in the character's space. It is turned into world space
      // without translation and normalised again, because the world matrix may contain a scale.
      Mtx_MulV3(world, &local, normal);
      V_Norm(normal);
    }
    return 1;
  }
  return 0;
}

// ---- Animation requests ---------------------------------------------------------------------

namespace {

// SkelAnim_Duration counts in ticks: a duration of 9600 is 2 seconds.
constexpr float kTicksPerSecond = 4800.0f;
constexpr float kOverrideReturnSeconds = 0.2f;
// Key of a slot filled from an animation id and not from a move, so that the repeat test on keys
// does not mistake it for a table move.
constexpr u32 kNoKey = 0xFFFFFFFFu;

// The ring slot's bytes, by what the character reads them as.
u8& MoveKind(AnimTable::AnimData& d) { return d.kind; }
u8& Kind(AnimTable::AnimData& d) { return d.transition; }  // 1 wait, 2 keep time, 3 jump
u8& SpeedMatch(AnimTable::AnimData& d) { return d.walkRun; }
u8& PhaseLock(AnimTable::AnimData& d) { return d.moveByte3; }
u8& Replay(AnimTable::AnimData& d) { return d.randomRekick; }
u8& MaskPaused(AnimTable::AnimData& d) { return d.maskAiming; }
u8& Release(AnimTable::AnimData& d) { return d.unwritten; }

typedef void (*SlotCB)(void*, void*, SkelAnim*);

}  // namespace

int Character::GetAnimFromTable(int move, int mood) const {
  // Move 7 in mood 2 gives 2007.
  if (!mpDesc) return move + 1000 * mood;  // nothing to animate: the request names itself
  if (!mpAnimTable) return 0;
  AnimTable::AnimData d{};
  mpAnimTable->GetAnimData(&d, move, mood, 0);
  return (int)d.anim;
}

void Character::ChangeAnimTable(int id) {
  // The old table is released under the old id, so this has to happen before mnAnimTable changes.
  // Slots already queued keep the animation ids they were filled with.
  if (mpAnimTable) AnimTableMgr::ReleaseAnimTable(mnAnimTable);
  mnAnimTable = id;
  mpAnimTable = AnimTableMgr::GetAnimTable(id);
}

// Takes the filled slot as the last queued one.
int Character::Queue(int slot, float duration, StartCB cb, void* user) {
  AnimTable::AnimData& d = maRing[slot];
  d.durationOverride = duration;
  d.callback = reinterpret_cast<SlotCB>(cb);
  d.callbackUser = user;
  // Making this slot the newest also drops whatever was queued behind it, which is how a jump
  // clears the queue.
  mnWrite = slot;
  maHostRing[slot] = {};
  if (gHostNamesRecording) HostKeepSlotName(slot);
  return 1;
}

void Character::HostKeepSlotName(int slot) {
  HostSlotName& h = maHostRing[slot];
  h.anim = maRing[slot].anim;
  h.mask = maRing[slot].maskAnim;
  HostNames_PlacesOfCall(h.anim, &h.place, 1);
  HostNames_PlacesOfCall(h.mask, &h.maskPlace, 1);
}

// A move's animations come from the table's row, when no call handed them.
void Character::HostKeepTableSlot(int slot) {
  HostSlotName& h = maHostRing[slot];
  if (!h.place) h.place = HostNames_PlaceAt(HOSTNAMES_FIELD, "animtable", "set.anim", 0, 0);
  if (!h.maskPlace && h.mask) h.maskPlace = HostNames_PlaceAt(HOSTNAMES_FIELD, "animtable", "set.maskanim", 0, 0);
}

// A slot's animation asked of the cache, handed again from where it came.
int Character::GetSlotAnim(u32 anim, u32 place, void (*cb)(void* ctx, SkelAnim* anim)) {
  HostNamesKept kept;
  if (place) kept.Keep(anim, place, "animation");
  HostNamesHandAgain again(kept);
  return SkelAnimCache::GetAnim((int)anim, cb, this);
}

int Character::PlayAnim(int move, int mood, float duration, StartCB cb, void* user, MoveDataCB moveCb, void* moveUser) {
  if (mbFrozen) return 0;
  if (move < 0 || move >= ANIMTABLE_NUM_MOVES || mood < 0 || mood >= ANIMTABLE_NUM_MOODS) return 0;
  if ((mpDesc && !mpAnimTable) || RingFull()) return 0;
  int slot = (mnWrite + 1) % RING;
  AnimTable::AnimData d{};
  if (mpDesc) {
    // The table is told the kind of move queued last, or 0 when the queue has never been used.
    mpAnimTable->GetAnimData(&d, move, mood, mnWrite >= 0 ? MoveKind(maRing[mnWrite]) : 0);
  } else {
    d.anim = (u32)GetAnimFromTable(move, mood);
    d.key = (u32)move | (u32)mood << 24;
    d.velocity = 1.0f;
  }
  if (!d.anim) return 0;
  // A jump takes the place right after the slot being read. Requests waiting there are
  // overwritten, and their start callbacks are not called.
  if (Kind(d) == 3) {
    slot = (mnRead + 1) % RING;
  } else if (mnWrite >= 0) {
    AnimTable::AnimData& last = maRing[mnWrite];
    // The move queued last is not queued again, unless it is of the waiting kind, or it has
    // finished, nothing is queued after it and its row allows a replay. A different move that
    // shares the animations of a looping one is refused too, so the loop runs on without a
    // restart.
    if (d.key == last.key && Kind(d) != 1) {
      bool replay = mnWrite == mnRead && mpMainLeaf && mpMainLeaf->IsDone() && Replay(d);
      if (!replay) return 0;
    } else if (last.looping && d.key != last.key && d.anim == last.anim && d.maskAnim == last.maskAnim) {
      return 0;
    }
  }
  maRing[slot] = d;
  Queue(slot, duration, cb, user);
  if (gHostNamesRecording && mpDesc) HostKeepTableSlot(slot);
  if (moveCb) {
    MoveData_t md{move, mood};
    // Called after the slot is filled and before anything is loaded from it, so the callback can
    // still change what will be played.
    moveCb(moveUser, &maRing[slot], &md);
  }
  StartWithoutData();
  return 1;
}

int Character::PlayAnim(int anim, int maskAnim, const CharacterBlendMaskDesc* mask, float duration, StartCB cb,
                        void* user, float blend, int loop, MoveDataCB moveCb, void* moveUser, int release, int kind) {
  if (mbFrozen || RingFull()) return 0;
  // Only a looping request is checked against the last one queued. A one-shot of the same
  // animation is accepted and starts over.
  if (loop && mnWrite >= 0 && maRing[mnWrite].anim == (u32)anim) return 0;
  // Goes right after the slot being read, whatever its kind, so requests that were still waiting
  // are replaced.
  int slot = (mnRead + 1) % RING;
  AnimTable::AnimData& d = maRing[slot];
  d = AnimTable::AnimData{};
  d.anim = (u32)anim;
  d.maskAnim = (u32)maskAnim;
  d.mask = mask;
  d.blendRate = blend;
  Kind(d) = (u8)kind;
  d.looping = (u8)(loop != 0);
  Release(d) = (u8)(release != 0);
  d.velocity = 1.0f;
  d.key = kNoKey;
  Queue(slot, duration, cb, user);
  if (moveCb) {
    MoveData_t md{-1, 0};
    moveCb(moveUser, &d, &md);
  }
  StartWithoutData();
  return 1;
}

int Character::SyncAnim(int anim, float duration, const AnimTable::AnimData* data, StartCB cb, void* user) {
  if (mbFrozen || !data || RingFull()) return 0;
  int slot = (mnWrite + 1) % RING;
  // A jump replaces waiting requests only when there are any. Unlike the PlayAnim calls, there is
  // no test for a repeat.
  if (data->transition == 3 && mnRead != mnWrite) slot = (mnRead + 1) % RING;
  maRing[slot] = *data;
  maRing[slot].anim = (u32)anim;
  Queue(slot, duration, cb, user);
  StartWithoutData();
  return 1;
}

// A model without a desc has nothing to load: the request just queued is
// read and playing at once, and its start callback runs with no animation.
// The ring still holds it, so the repeat rules see it as the last queued.
void Character::StartWithoutData() {
  if (mpDesc) return;
  mnRead = mnPlaying = mnWrite;
  AnimTable::AnimData& d = maRing[mnWrite];
  StartCB cb = reinterpret_cast<StartCB>(d.callback);
  void* user = d.callbackUser;
  // Cleared before the call, because the callback may queue a new request, and clearing afterwards
  // could wipe the new request's callback.
  d.callback = nullptr;
  d.callbackUser = nullptr;
  if (cb) cb(this, user, nullptr);
}

void Character::CancelLoadingAnim() {
  // Lets go of what is loading and forgets all start callbacks. Slots after the read slot stay
  // queued and will still play, without telling their owners.
  ReleaseMainLoads();
  for (AnimTable::AnimData& d : maRing) d.callback = nullptr, d.callbackUser = nullptr;
}

void Character::ReleaseMainLoads() {
  // A pending request is released with the callback it was made with. Animations already in use
  // are released elsewhere with a null callback.
  if (mnMainReq) SkelAnimCache::ReleaseAnim((int)mnMainReq, AnimCB, this, 0);
  if (mnMaskReq) SkelAnimCache::ReleaseAnim((int)mnMaskReq, MaskAnimCB, this, 0);
  mnMainReq = mnMaskReq = 0;
  mpLoadedMain = mpLoadedMask = nullptr;
  mbLoadRetry = 0;
}

// The next queued slot becomes the read slot and its animations are asked
// for; a kind-1 slot waits for the main leaf to finish. A slot whose
// animation can never come is passed over at once, so the ones queued after
// it play.
void Character::LoadNext() {
  if (!mpMainLeaf) return;
  // A passed-over slot's owner may lock the pose from its callback.
  for (int slots = 0; slots < RING && !mbFrozen; slots++) {
    // On a retry the same read slot is asked for again, so the queue must not move on.
    if (!mbLoadRetry) {
      if (mnRead == mnWrite) return;
      int next = (mnRead + 1) % RING;
      if (Kind(maRing[next]) == 1 && mpMainLeaf->GetAnim() && !mpMainLeaf->IsDone()) return;
      // Requests still pending for the previous slot are let go here, so a newer request takes
      // over from one that has not finished loading.
      ReleaseMainLoads();
      mnRead = next;
    }
    if (LoadSlot()) return;
  }
}

// Asks for the read slot's animation and mask animation. Refused for now,
// both are let go and asked for again at the next Update; a mask animation
// that can never come leaves the slot without one. False when the slot's
// animation can never come: its owner is told it started with none (as for
// a model without a desc) and the slot is done with.
bool Character::LoadSlot() {
  AnimTable::AnimData& d = maRing[mnRead];
  mbLoadRetry = 0;
  mpLoadedMain = mpLoadedMask = nullptr;
  mnMainReq = d.anim;
  // Both ids are noted before the first request, because the cache may answer during the call.
  // AnimCB looks at mnMaskReq to see whether it must wait; if it were still 0, a main animation
  // already in memory would start without its mask animation.
  mnMaskReq = d.maskAnim;
  const HostSlotName& h = maHostRing[mnRead];
  // The place kept for the name is used only while the slot still holds the same animation, since
  // the move callback may have changed it.
  int main = GetSlotAnim(d.anim, h.anim == d.anim ? h.place : 0, AnimCB);
  if (main == SkelAnimCache::GET_NEVER) {
    mnMainReq = mnMaskReq = 0;
    StartCB cb = reinterpret_cast<StartCB>(d.callback);
    void* user = d.callbackUser;
    d.callback = nullptr;
    d.callbackUser = nullptr;
    if (cb) cb(this, user, nullptr);
    return false;
  }
  bool retry = main != SkelAnimCache::GET_ACCEPTED;
  if (retry) mnMainReq = 0;
  if (!retry && mnMaskReq) {
    int mask = GetSlotAnim(d.maskAnim, h.mask == d.maskAnim ? h.maskPlace : 0, MaskAnimCB);
    if (mask != SkelAnimCache::GET_ACCEPTED) mnMaskReq = 0;
    if (mask == SkelAnimCache::GET_NOT_NOW)
      retry = true;
    else if (mask == SkelAnimCache::GET_NEVER && mpLoadedMain)
      AnimLoaded();  // the main animation is in already: it plays alone
  }
  if (retry) {
    // Clears mbLoadRetry as well, so the flag has to be set after this call.
    ReleaseMainLoads();
    mbLoadRetry = 1;
  }
  return true;
}

void Character::AnimCB(void* ctx, SkelAnim* anim) {
  Character* c = static_cast<Character*>(ctx);
  c->mpLoadedMain = anim;
  // Starts the slot when no mask animation is expected or it is already here. Otherwise MaskAnimCB
  // does so, and thus the later of the two arrivals starts both together.
  if (!c->mnMaskReq || c->mpLoadedMask) c->AnimLoaded();
}

void Character::MaskAnimCB(void* ctx, SkelAnim* anim) {
  Character* c = static_cast<Character*>(ctx);
  c->mpLoadedMask = anim;
  if (c->mpLoadedMain) c->AnimLoaded();
}

void Character::AnimLoaded() {
  if (!mpMainLeaf || mnRead < 0) return;
  AnimTable::AnimData& slot = maRing[mnRead];
  SkelAnim* main = mpLoadedMain;
  SkelAnim* mask = mnMaskReq ? mpLoadedMask : nullptr;
  const SkelAnim* oldMain = mpMainLeaf->GetAnim();
  const SkelAnim* oldMask = mpSlotMaskAnim;
  // Read before the leaf gets the new animation, for slots that carry on at the same time.
  float oldTime = mpMainLeaf->GetTime();
  bool freeNow = mnPlaying >= 0 && Release(maRing[mnPlaying]);
  // The slot that was playing asked for its animation to be freed at once, so the leaf must let go
  // of it before the release below.
  if (freeNow) mpMainLeaf->SetAnim(nullptr);
  if (mnMainHeld) SkelAnimCache::ReleaseAnim((int)mnMainHeld, nullptr, this, freeNow);
  if (mnMaskHeld) SkelAnimCache::ReleaseAnim((int)mnMaskHeld, nullptr, this, 0);
  // The requests become the held animations. Zeroing the request ids keeps a later
  // ReleaseMainLoads from releasing them.
  mnMainHeld = mnMainReq;
  mnMaskHeld = mnMaskReq;
  mnMainReq = mnMaskReq = 0;
  mpLoadedMain = mpLoadedMask = nullptr;

  float speed = mfMainSpeed;
  // A requested duration overrides the set speed: 9600 ticks are 2 seconds, so a wanted duration
  // of 0.5 gives speed 4.
  if (slot.durationOverride > 0.0f && main) speed = SkelAnim_Duration(main) / kTicksPerSecond / slot.durationOverride;
  // Blending needs an old animation, current bones and a real change of animation. The rate is
  // turned into a time: a rate of 5 blends over 0.2.
  if (oldMain && BuiltForCurrent() && slot.blendRate > 0.0f && !(oldMain == main && oldMask == mask) && mpRoot)
    mpRoot->StartTransition(1.0f / slot.blendRate);
  mpMainLeaf->SetAnim(main);
  mpMainLeaf->SetSpeed(speed);
  mpMainLeaf->SetLoop(slot.looping != 0);
  mpSlotMaskAnim = mask;
  mpSlotMask = slot.mask;
  // While an override plays, it owns the mask leaf and the mask. The slot's own pair was stored
  // just above, and StopMaskOverrideAnim puts it back.
  if (!mbOverrideActive) {
    if (mpMaskLeaf) {
      mpMaskLeaf->SetAnim(mask);
      mpMaskLeaf->SetLoop(true);
    }
    if (mpMasker) mpMasker->SetMask(slot.mask);
  }
  if (Kind(slot) == 2) mpMainLeaf->SetTime(oldTime);
  mnPlaying = mnRead;
  if (slot.callback) reinterpret_cast<StartCB>(slot.callback)(this, slot.callbackUser, main);
}

// Step 5 of the frame, before the tree advances.
void Character::UpkeepChannels(float speed) {
  if (mnOverrideRetry) RequestOverride(mnOverrideRetry);
  if (mnAddRetry) {
    u32 anim = mnAddRetry;
    mnAddRetry = 0;
    PlayAddAnim((int)anim);
  }
  // Additive animations play once. The leaf drops a finished one before its hold on the cache is
  // released.
  if (mbAddActive && mpAddLeaf && mpAddLeaf->IsDone()) {
    mpAddLeaf->SetAnim(nullptr);
    if (mnAddHeld) SkelAnimCache::ReleaseAnim((int)mnAddHeld, nullptr, this, 0);
    mnAddHeld = 0;
    mbAddActive = 0;
  }
  if (mnPlaying < 0 || !mpMainLeaf || !mpDesc) return;
  AnimTable::AnimData& slot = maRing[mnPlaying];
  PhaseLock(slot) = mbPhaseLock;
  if (mbOverrideActive) {
    if (mpMaskLeaf) mpMaskLeaf->SetPause(false);
    // A one-shot override ends itself here, and the slot's own mask animation returns.
    if (mpMaskLeaf && mpMaskLeaf->IsDone() && !mbOverrideLoop) StopMaskOverrideAnim();
  } else if (mpMaskLeaf) {
    mpMaskLeaf->SetPause(MaskPaused(slot) != 0);
    if (MaskPaused(slot)) mpMaskLeaf->SetTime(mfMaskPhase);
  }
  // Matches the playback to the ground speed: a character moving at 3 with an animation made for
  // 1.5 plays at speed 2.
  if (SpeedMatch(slot) && slot.velocity != 0.0f) mpMainLeaf->SetSpeed(speed / slot.velocity);
  if (PhaseLock(slot)) {
    mpMainLeaf->SetPause(true);
    // The time is set from the outside phase while the leaf is paused, so the tree's own Update
    // does not add to it. Phase 5 with velocity 2 leaves 1, which gives 0.5.
    mpMainLeaf->SetTime(slot.velocity != 0.0f ? fmodf(mfMainPhase, slot.velocity) / slot.velocity : 0.0f);
  } else {
    mpMainLeaf->SetPause(false);
  }
}

// ---- Override and additive channels -------------------------------------------------------------

void Character::PlayMaskOverrideAnim(int anim, const CharacterBlendMaskDesc* mask, float blend, StartCB cb, void* user,
                                     int loop, int transition) {
  if (mbFrozen) return;
  if (!mpDesc) {
    // Nothing to load: held and active at once.
    mnOverrideHeld = (u32)anim;
    mbOverrideActive = 1;
    if (cb) cb(this, user, nullptr);
    return;
  }
  if (!mpMaskLeaf) return;
  CancelLoadingMaskOverrideAnim();
  // All settings are stored before the request, since the callback that reads them may run inside
  // it. An override already playing goes on until the new one arrives.
  mpOverrideMask = mask;
  mpfOverrideCB = cb;
  mpOverrideUser = user;
  mfOverrideBlend = blend;
  mbOverrideLoop = (u8)(loop != 0);
  mbOverrideTransition = (u8)(transition != 0);
  RequestOverride((u32)anim);
}

// Refused for now, the override is asked for again at a later Update; never
// coming, its owner is told it started with no animation and the channel
// stays as it was.
void Character::RequestOverride(u32 anim) {
  mnOverrideRetry = 0;
  // Set before the request, because MaskOverrideAnimCB moves this id to the held one and may run
  // during the call.
  mnOverrideReq = anim;
  int answer = SkelAnimCache::GetAnim((int)anim, MaskOverrideAnimCB, this);
  if (answer == SkelAnimCache::GET_ACCEPTED) return;
  mnOverrideReq = 0;
  if (answer == SkelAnimCache::GET_NOT_NOW) {
    mnOverrideRetry = anim;
    return;
  }
  StartCB cb = mpfOverrideCB;
  void* user = mpOverrideUser;
  mpfOverrideCB = nullptr;
  mpOverrideUser = nullptr;
  if (cb) cb(this, user, nullptr);
}

void Character::PlayMaskOverrideAnim(int move, int mood, const CharacterBlendMaskDesc* mask, StartCB cb, void* user) {
  if (mbFrozen) return;
  if (!mpDesc) {
    PlayMaskOverrideAnim(GetAnimFromTable(move, mood), mask, 0.0f, cb, user, 0, 1);
    return;
  }
  if (!mpAnimTable) return;
  AnimTable::AnimData d{};
  mpAnimTable->GetAnimData(&d, move, mood, 0);
  // A move without an animation is dropped without calling the start callback.
  if (!d.anim) return;
  PlayMaskOverrideAnim((int)d.anim, mask, d.blendRate, cb, user, d.looping, 1);
}

void Character::MaskOverrideAnimCB(void* ctx, SkelAnim* anim) {
  Character* c = static_cast<Character*>(ctx);
  c->mbOverrideActive = 1;
  if (c->mpMaskLeaf) {
    c->mpMaskLeaf->SetAnim(anim);
    c->mpMaskLeaf->SetLoop(c->mbOverrideLoop != 0);
    c->mpMaskLeaf->SetPause(false);
  }
  if (c->mbOverrideTransition && c->BuiltForCurrent() && c->mfOverrideBlend > 0.0f && c->mpRoot)
    c->mpRoot->StartTransition(1.0f / c->mfOverrideBlend);
  if (c->mpMasker) c->mpMasker->SetMask(c->mpOverrideMask);
  if (c->mpfOverrideCB) c->mpfOverrideCB(c, c->mpOverrideUser, anim);
  // The earlier override is released only now, after the mask leaf has switched to the new
  // animation.
  if (c->mnOverrideHeld) SkelAnimCache::ReleaseAnim((int)c->mnOverrideHeld, nullptr, c, 0);
  c->mnOverrideHeld = c->mnOverrideReq;
  c->mnOverrideReq = 0;
}

void Character::CancelLoadingMaskOverrideAnim() {
  if (mnOverrideReq) SkelAnimCache::ReleaseAnim((int)mnOverrideReq, MaskOverrideAnimCB, this, 0);
  mnOverrideReq = 0;
  mnOverrideRetry = 0;
}

void Character::ReleaseOverride() {
  CancelLoadingMaskOverrideAnim();
  // Without a desc the held id never came from the cache.
  if (mnOverrideHeld && mpDesc) SkelAnimCache::ReleaseAnim((int)mnOverrideHeld, nullptr, this, 0);
  mnOverrideHeld = 0;
}

void Character::StopMaskOverrideAnim() {
  if (mbFrozen) return;
  // Also covers an override that is still loading: its callback is forgotten and ReleaseOverride
  // below cancels the request.
  mpfOverrideCB = nullptr;
  mpOverrideUser = nullptr;
  if (mbOverrideActive) {
    mbOverrideActive = 0;
    if (mpMaskLeaf) {
      mpMaskLeaf->SetAnim(mpSlotMaskAnim);
      mpMaskLeaf->SetLoop(false);
    }
    if (mpMasker) mpMasker->SetMask(mpSlotMask);
    if (BuiltForCurrent() && mpRoot) mpRoot->StartTransition(kOverrideReturnSeconds);
  }
  // Comes after the mask leaf has gone back to the slot's animation, so the leaf no longer uses
  // the one being released.
  ReleaseOverride();
}

void Character::PlayAddAnim(int anim) {
  if (mbFrozen || !mpDesc || !mpAddLeaf) return;
  // A new request replaces one still loading. An additive animation already playing continues
  // until AddAnimCB swaps it.
  if (mnAddReq) SkelAnimCache::ReleaseAnim((int)mnAddReq, AddAnimCB, this, 0);
  mnAddReq = (u32)anim;
  mnAddRetry = 0;
  int answer = SkelAnimCache::GetAnim(anim, AddAnimCB, this);
  if (answer == SkelAnimCache::GET_ACCEPTED) return;
  mnAddReq = 0;
  if (answer == SkelAnimCache::GET_NOT_NOW) mnAddRetry = (u32)anim;  // asked again at a later Update
}

void Character::AddAnimCB(void* ctx, SkelAnim* anim) {
  Character* c = static_cast<Character*>(ctx);
  if (c->mpAddLeaf) {
    c->mpAddLeaf->SetAnim(anim);
    c->mpAddLeaf->SetLoop(false);
    c->mpAddLeaf->SetPause(false);
  }
  if (c->mnAddHeld) SkelAnimCache::ReleaseAnim((int)c->mnAddHeld, nullptr, c, 0);
  c->mnAddHeld = c->mnAddReq;
  c->mnAddReq = 0;
  c->mbAddActive = 1;
}

void Character::ReleaseAdd() {
  if (mpAddLeaf) mpAddLeaf->SetAnim(nullptr);
  if (mnAddReq) SkelAnimCache::ReleaseAnim((int)mnAddReq, AddAnimCB, this, 0);
  if (mnAddHeld) SkelAnimCache::ReleaseAnim((int)mnAddHeld, nullptr, this, 0);
  mnAddReq = mnAddHeld = mnAddRetry = 0;
  mbAddActive = 0;
}

void Character::ReleaseAllAnimsAndLockPose() {
  if (mbFrozen) return;
  int level = mnCurrentLod;
  // Evaluates each part that can be drawn while the animations are still there. Update no longer
  // builds bones once frozen, so a level chosen later, or the shadow, uses the matrices made here.
  for (int p = 0; p < NUM_PARTS; p++) {
    if (!(p < NUM_LEVELS && mapSkin[p]) && !maParts[p].limbs) continue;
    RetargetTree(p);
    BuildBones(p);
  }
  RetargetTree(level);
  mbFrozen = 1;
  // The leaves let go of their animations before the holds on the cache are released below.
  if (mpMainLeaf) mpMainLeaf->SetAnim(nullptr);
  if (mpMaskLeaf) mpMaskLeaf->SetAnim(nullptr);
  mpSlotMaskAnim = nullptr;
  ReleaseMainLoads();
  if (mnMainHeld) SkelAnimCache::ReleaseAnim((int)mnMainHeld, nullptr, this, 0);
  if (mnMaskHeld) SkelAnimCache::ReleaseAnim((int)mnMaskHeld, nullptr, this, 0);
  mnMainHeld = mnMaskHeld = 0;
  mbOverrideActive = 0;
  ReleaseOverride();
  ReleaseAdd();
}

// ---- Main leaf and manipulator forwards -----------------------------------------------------------

u32 Character::GetNotesMainAnim() const { return mpMasker ? (u32)mpMasker->GetNotes1() : 0; }
u32 Character::GetNotesMaskAnim() const { return mpMasker ? (u32)mpMasker->GetNotes2() : 0; }
float Character::GetAnimTime() const { return mpMainLeaf ? mpMainLeaf->GetTime() : 0.0f; }
void Character::SetAnimTime(float t) {
  if (mpMainLeaf) mpMainLeaf->SetTime(t);
}
float Character::GetAnimDuration() const { return mpMainLeaf ? mpMainLeaf->GetDuration() : 0.0f; }
void Character::SetAnimSpeed(float s) {
  // Remembered as well as applied, because AnimLoaded gives this speed to later animations that
  // have no duration of their own.
  mfMainSpeed = s;
  if (mpMainLeaf) mpMainLeaf->SetSpeed(s);
}

void Character::SetBoneManipulatorCB(u32 bone, BoneCB cb, void* user) {
  mpfBoneCB = cb;
  mpBoneUser = cb ? user : nullptr;
  mnManipulatedBone = cb ? (int)bone : -1;
  if (mpManipulator) mpManipulator->SetBoneManipulatorCB(bone, cb, user);
}

const Mtx_t* Character::GetUnModifiedBoneMtx(int bone) {
  const M_t* m = mpManipulator ? mpManipulator->GetUnModifiedBoneMtx(bone) : nullptr;
  if (!m) return nullptr;
  // The result lives in a member, so the next call overwrites it. Only the rotation part is
  // copied; the translation stays zero.
  Mtx_t& out = mUnmodified;
  PSMTX44Identity(out.m);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) out.m[r][c] = m->m[r][c];
  return &out;
}

void Character::SetBoneRotation(int bone, int mode, const V_t* axis, float angle, float weight) {
  if (bone < 0 || bone >= NumBones()) return;
  mBoneRotation.bone = bone;
  mBoneRotation.mode = mode;
  // Without an axis the stored one keeps its last value, while the manipulator is passed null.
  if (axis) mBoneRotation.axis = *axis;
  mBoneRotation.angle = angle;
  mBoneRotation.weight = weight;
  V_t a = axis ? *axis : V_t{0, 0, 0};
  if (mpManipulator) mpManipulator->SetBoneRotation((u32)bone, (u8)mode, axis ? &a : nullptr, angle, weight);
}
