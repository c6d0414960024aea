// Character: the skinned model behind every person. A "character" desc
// names up to four levels of detail (0-2 skinned meshes, 3 a billboard quad)
// and a shadow-map skeleton; the model streams the meshes of those levels,
// owns five parts (levels 0-3 and the shadow-map part 4) of skeleton data
// (a working and two temporary poses, bone, inverse-bind and marker
// matrices, limbs), skins the current level into alternating buffers and
// draws it, with rigid limb meshes on bones, texture variants (skins) and
// palette-section blending.
//
// The animation channels are not built yet: the seven-node animation tree
// exists and computes the pose (the rest pose while its leaves are empty),
// and the animation requests keep a least stand-in (PlayAnim starts at once:
// its callback runs inside with no animation record). Collision capsules
// keep a stand-in too (spheres the owner sets). The person simulation reads
// the bones and markers through the Bone and Marker views below, refreshed
// from the matrices built each Update; a skeleton may also be given from
// outside (AddBone, AddMarker, spfSkeleton) for models without a desc.
//
// A marker's id (the marker type of the marker-name table) is the byte after
// its parent index in the baked skeleton. Main thread only.
#pragma once

#include "core/brixmath.h"
#include "gfx/animtable.h"
#include "gfx/characterdesc.h"
#include "host/types.h"

struct CharacterBlendMaskDesc;
struct CharacterCollisionDesc;
struct KeyNote;
struct SkelAnim;
struct SkelBone;
struct MoveData_t;
struct BoneArray;
struct Limbs;
struct Skin4;
struct Skin4Rom_Wii;
struct Mesh3d_Wii;
class Mesh3dStr;
class TexRomStr;
class SkinMesh;
class AnimTreeSkelAnim;
class AnimTreeMasker;
class AnimTreeBoneManipulator;
class AnimTreeAdder;
class AnimTreeTransition;

class Character {
 public:
  typedef void (*NoteCB)(KeyNote*, void*);
  typedef void (*StartCB)(Character*, void*, SkelAnim*);
  typedef void (*MoveDataCB)(void*, const AnimTable::AnimData*, MoveData_t*);
  typedef void (*BoneCB)(int bone, void* user, const Q_t* parentRotation, const Q_t* boneRotation, SkelBone* out);

  static constexpr int NUM_LEVELS = CHARACTER_NUM_LEVELS;
  static constexpr int NUM_PARTS = 5;
  static constexpr int SHADOW_PART = 4;
  static constexpr int BILLBOARD_LEVEL = 3;
  static constexpr u8 NOT_BUILT = 255;
  static constexpr int MAX_BONES = 64;
  static constexpr int MAX_MARKERS = 32;
  static constexpr int MAX_LIMBS = 32;

  // The person simulation's view of a bone and a marker (model space).
  struct Bone {
    int type;
    int parent;     // -1 for a root
    Mtx_t bind;
    Mtx_t current;
  };
  struct Marker {
    int type;  // marker id
    Mtx_t mtx;
  };

  // One skeleton part: levels 0-3, then the shadow-map skeleton.
  struct Part {
    const Limbs* limbs;
    const BoneArray* skeleton;
    const s16* typesToBone;  // by bone type
    Mtx_t* invBind;
    Mtx_t* boneMtx;
    Mtx_t* markerMtx;        // only when the skeleton has markers
    BoneArray* working;
    BoneArray* temp[2];
    Mesh3dStr** limbMeshes;  // one unit per limb (null where not found)
    u8 selection;            // limbs selection mask
  };

  // desc may be null: a model with no data (the owner may give it a
  // skeleton from outside).
  Character(const CharacterDesc* desc, int animTable, NoteCB noteCB, void* user, int variant);
  ~Character();

  // Called every frame until loaded: streams the levels, allocates the
  // deformed buffers once level 0 resolved, picks the skin textures.
  void Loaded();
  // Level 0's mesh unit exists and is usable (a model without a desc: once
  // Loaded ran).
  int IsLoaded() const;
  // A level's mesh, or null: level 4, unit missing or not usable, or any
  // texture-override or billboard unit not usable yet.
  Mesh3d_Wii* GetMesh(int level) const;
  // Requested level, taken at the next Update; ignored when the desc does
  // not use levels.
  void SetLod(int level);
  // 4 when the shadow-map part has limbs, else the current level.
  int GetShadowIndex() const;
  // Points the skin mesh at level 0's mesh without buffers.
  void SetUp();
  // The two position and two normal buffers (level 0's vertex count x 12
  // bytes, zeroed), once level 0's mesh exists.
  void AllocVertexBuffer();

  // The frame: level switch, mesh flags, scale ramp, buffers, bones through
  // the tree for the current level and the shadow part, skinning into the
  // other buffer. skipBones: no bones built, nothing skinned.
  void Update(const Mtx_t* world, float dt, float speed, int skipBones);
  // Draws a level at world: skinned levels with alpha and scale, level 3 as
  // a camera-facing billboard; then the level's limbs.
  void Render(const Mtx_t* world, int level);
  void RenderLimbs(const Mtx_t* world, int part);

  // Limbs selection sets: 1 << k for the part's k-th set name, else 0.
  int GetSelectionSetFlag(int name, int part) const;
  void SetLimbsSelectionSet(int name, int part);
  // Every limb mesh of the part is usable (remembered once true).
  int AreLimbsLoaded(int part);

  // Skin v (1-based) into its texture group.
  void ChangeTextureIndex(int variant);
  // Every existing override unit is usable.
  int IsSavedTexResolved() const;
  // Copies the section's palette entries from source into target; see the
  // source for the failure paths (0).
  int BlendTexture(u32 target, u32 source, u32 section);
  int GetPaletteSection(u32 section, int& first, int& count) const;

  // A new model of a random damage desc, loaded once; null without any.
  Character* CreateDamageCharacter();
  // A fresh render id for the skin mesh's instance (the argument is unused).
  void SetShadowMapID(u32 id);
  // The current level's bone matrix for a bone type, or null.
  const Mtx_t* GetBoneByType(int type) const;

  void DeleteAnimationData();
  void DeleteMeshData();

  // Animation requests: least stand-in (see the top).
  int PlayAnim(int move, int mood, float time, StartCB startCB, void* user, MoveDataCB moveDataCB = nullptr,
               void* moveDataUser = nullptr);
  void PlayMaskOverrideAnim(int anim, int mood, const CharacterBlendMaskDesc* mask, StartCB startCB, void* user);
  void StopMaskOverrideAnim() { mnMaskAnim = 0; }
  void CancelLoadingAnim() { mnCancelled++; }
  u32 GetNotesMainAnim() const { return mNotesMain; }
  u32 GetNotesMaskAnim() const { return mNotesMask; }
  // The stand-in's table gives entry + 1000 x mood.
  int GetAnimFromTable(int entry, int mood) const { return entry + 1000 * mood; }
  void ChangeAnimTable(int id);
  float GetAnimTime() const { return mfAnimTime; }
  void SetAnimSpeed(float s) { mfAnimSpeed = s; }

  void SetAlpha(float a) { mfAlpha = a; }
  float GetAlpha() const { return mfAlpha; }

  // Collision capsules: stand-in spheres at maCapsules.
  void GetCapsulePosition(V_t* out, int capsule) const;
  int IntersectSegmentCapsules(const Mtx_t* mtx, const V_t* from, const V_t* to, float* t, int* capsule,
                               V_t* point) const;

  // Bone manipulation: least stand-in, records the requests.
  void SetBoneManipulatorCB(u32 bone, BoneCB cb, void* user);
  const Mtx_t* GetUnModifiedBoneMtx(int bone) const;
  void SetBoneRotation(int bone, int mode, const V_t* axis, float angle, float weight);

  // When set, builds the skeleton of every new model (tests).
  static void (*spfSkeleton)(Character*);
  int AddBone(int type, int parent, const Mtx_t* bind);
  int AddMarker(int type, const Mtx_t* mtx);
  int NumBones() const { return mnBones; }
  Bone* GetBone(int i) { return (i >= 0 && i < mnBones) ? &maBones[i] : nullptr; }
  int NumMarkers() const { return mnMarkers; }
  Marker* GetMarker(int i) { return (i >= 0 && i < mnMarkers) ? &maMarkers[i] : nullptr; }

  const Part& GetPart(int p) const { return maParts[p]; }
  Mesh3dStr* GetMeshUnit(int level) const { return mapMesh[level]; }
  Skin4* GetSkin(int level) const { return mapSkin[level]; }
  TexRomStr* GetOverride(int group) const { return mapOverride[group]; }
  TexRomStr* GetBillboard() const { return mpBillboard; }
  SkinMesh* GetSkinMesh() const { return mpSkinMesh; }
  AnimTreeTransition* GetRoot() const { return mpRoot; }
  V_t* GetPositions(int i) const { return mapPositions[i]; }
  V_t* GetNormals(int i) const { return mapNormals[i]; }

  // State the owner reads and writes directly.
  s8 mnCurrentLod = 0;
  u8 mnRequestedLod = 0;
  u8 mnBuiltLod = NOT_BUILT;  // level whose bones were last built
  u8 mbFrozen = 0;
  u8 mbShadowModel = 0;
  u8 mbPause = 0;
  float mfScale = 1.0f;
  float mfTargetScale = 1.0f;
  float mfScaleRate = 0.0f;
  float mfAnimTime = 0.0f;
  u32 mNotesMain = 0;
  u32 mNotesMask = 0;
  V_t maCapsules[3] = {};  // model space; index 1 body, 2 head
  float mfCapsuleRadius = 0.3f;
  int mbHasCapsules = 0;
  u32 mnSkinIndex = 0;  // buffers skinned last

  const CharacterDesc* mpDesc;
  AnimTable* mpAnimTable = nullptr;
  int mnAnimTable;
  int mnVariant;  // texture variant; -1 picks one at random
  u32 mnAlphaType = 0;
  const CharacterCollisionDesc* mpCollision = nullptr;
  NoteCB mpfNote;
  void* mpNoteUser;
  int mbLoaded = 0;
  int mbAnimDataDeleted = 0;
  int mbMeshDataDeleted = 0;
  int mnUpdates = 0;
  int mnRenders = 0;
  int mnLastRenderLevel = -1;
  int mnMainAnim = 0;
  int mnMaskAnim = 0;
  int mnCancelled = 0;
  float mfAlpha = 1.0f;
  float mfAnimSpeed = 1.0f;
  float mfLastSpeed = 0.0f;
  u32 mLimbsLoaded = 0;  // bit 25 + part
  Mtx_t mLastMtx;
  BoneCB mpfBoneCB = nullptr;
  void* mpBoneUser = nullptr;
  int mnManipulatedBone = -1;
  struct BoneRotation {
    int bone = -1;
    int mode = 0;
    V_t axis = {0, 0, 0};
    float angle = 0.0f;
    float weight = 0.0f;
  } mBoneRotation;  // the last SetBoneRotation taken

 private:
  bool UsesLevels() const { return mpDesc && mpDesc->useLod; }
  int NumSkins() const;
  void BuildPart(int p, u32 skeletonId, u32 limbsName);
  void FreePart(Part& part);
  void RetargetTree(int p);
  void BuildBones(int p);
  void RefreshViews();
  void ForceTexture(Mesh3dStr* mesh, TexRomStr* tex, int stage) const;
  const struct CharacterPaletteSection* FindSection(u32 section) const;

  TexRomStr* mapOverride[CHARACTER_NUM_GROUPS] = {};
  TexRomStr* mpBillboard = nullptr;
  Mesh3dStr* mapMesh[NUM_LEVELS] = {};
  const Skin4Rom_Wii* mapSkinRom[NUM_LEVELS] = {};
  Skin4* mapSkin[NUM_LEVELS] = {};
  Part maParts[NUM_PARTS] = {};
  AnimTreeSkelAnim* mpMainLeaf = nullptr;
  AnimTreeSkelAnim* mpMaskLeaf = nullptr;
  AnimTreeSkelAnim* mpAddLeaf = nullptr;
  AnimTreeMasker* mpMasker = nullptr;
  AnimTreeBoneManipulator* mpManipulator = nullptr;
  AnimTreeAdder* mpAdder = nullptr;
  AnimTreeTransition* mpRoot = nullptr;
  V_t* mapPositions[2] = {};
  V_t* mapNormals[2] = {};
  SkinMesh* mpSkinMesh = nullptr;
  int mbViewsFromData = 0;  // the Bone and Marker views follow the skeleton

  Bone maBones[MAX_BONES];
  Marker maMarkers[MAX_MARKERS];
  int mnBones = 0;
  int mnMarkers = 0;
};
