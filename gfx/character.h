// Character: the skinned model behind every person. A "character" desc
// names up to four levels of detail (0-2 skinned meshes, 3 a billboard quad)
// and a shadow-map skeleton; the model streams the meshes of those levels,
// owns five parts (levels 0-3 and the shadow-map part 4) of skeleton data
// (a working and two temporary poses, bone, inverse-bind and marker
// matrices, limbs), skins the current level into alternating buffers and
// draws it, with rigid limb meshes on bones, texture variants (skins) and
// palette-section blending.
//
// Animation: a fixed tree transition(adder(manipulator(masker(main leaf,
// mask leaf)), additive leaf)) fed by three channels. The main channel plays
// requests queued in a 10-slot ring (read: the slot loading or played, write:
// the last queued, playing: the slot on the main leaf), each with an optional
// mask animation and blend mask on the mask leaf; the override channel puts
// another animation on the mask leaf; the additive channel plays once on the
// additive leaf. Animations come from the SkelAnimCache; a request refused
// for now is made again at a later Update, one for an animation that can
// never come is dropped (a main-channel slot or an override tells its
// owner it started with no animation). A model without a desc has nothing to
// animate: its requests pass the same ring rules (its table gives move + 1000
// x mood) and start at once (callback with no animation) so owner state
// machines proceed. The person simulation reads the current level's
// bones (types, parents, current and inverse bind matrices) and markers; the
// billboard level 3 has no skeleton and lends level 2's.
//
// A marker's id (the marker type of the marker-name table) is the byte after
// its parent index in the baked skeleton. Main thread only.
#pragma once

#include "core/brixmath.h"
#include "gfx/animtable.h"
#include "core/hostnames.h"
#include "gfx/characterdesc.h"
#include "host/types.h"

struct CharacterBlendMaskDesc;
struct CharacterCollisionDesc;
struct KeyNote;
struct SkelAnim;
struct SkelBone;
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

// The request a move-data callback is told about (move -1 for a request by
// animation id).
struct MoveData_t {
  int move;
  int mood;
};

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

  // One skeleton part: levels 0-3, then the shadow-map skeleton.
  struct Part {
    const Limbs* limbs;
    const BoneArray* skeleton;
    const s16* typesToBone;  // by bone type
    Mtx_t* invBind;
    Mtx_t* boneMtx;
    Mtx_t* markerMtx;  // only when the skeleton has markers
    BoneArray* working;
    BoneArray* temp[2];
    Mesh3dStr** limbMeshes;  // one unit per limb (null where not found)
    u8 selection;            // limbs selection mask
  };

  // desc may be null: a model with no data (no skeleton, nothing to draw).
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
  // The two position and two normal buffers (zeroed, 12 bytes a vertex for
  // the most vertices of level 0's mesh and the levels' skins), once level
  // 0's mesh exists.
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
  // Host: as BlendTexture; *changed says whether any entry of the target
  // took another value (a blend the skin holds already changes nothing).
  int HostBlendTexture(u32 target, u32 source, u32 section, bool* changed);
  int GetPaletteSection(u32 section, int& first, int& count) const;
  // Host: the texture and billboard of desc's skin, kept with the record's
  // skin fields' places for a texture's look-up: a skin's textures come
  // from there alone (a native may hand the same names over, to blend them).
  static void HostKeepSkinNames(const CharacterDesc* desc, int skin, HostNamesKept* kept);

  // A new model of a random damage desc, loaded once; null without any.
  Character* CreateDamageCharacter();
  // A fresh render id for the skin mesh's instance (the argument is unused).
  void SetShadowMapID(u32 id);
  // The current level's bone matrix for a bone type, or null.
  const Mtx_t* GetBoneByType(int type) const;

  void DeleteAnimationData();
  void DeleteMeshData();

  // ---- Animation (see the top) ----
  static constexpr int RING = 10;
  // Queues the table's animation for (move, mood) with an optional duration
  // override (seconds, 0 none); 1 when queued, 0 when refused (frozen, ring
  // full, a repeat, no table or nothing in it).
  int PlayAnim(int move, int mood, float duration, StartCB cb, void* user, MoveDataCB moveCb = nullptr,
               void* moveUser = nullptr);
  // Queues an animation by id to play right after the one being read.
  int PlayAnim(int anim, int maskAnim, const CharacterBlendMaskDesc* mask, float duration, StartCB cb, void* user,
               float blend, int loop, MoveDataCB moveCb, void* moveUser, int release, int kind);
  // Queues a copy of data with another animation.
  int SyncAnim(int anim, float duration, const AnimTable::AnimData* data, StartCB cb, void* user);
  // The animation the table gives for (move, mood) with its fall-backs; 0
  // for none.
  int GetAnimFromTable(int move, int mood) const;
  void ChangeAnimTable(int id);
  // Drops the pending main and mask loads and every slot's callback.
  void CancelLoadingAnim();

  void PlayMaskOverrideAnim(int anim, const CharacterBlendMaskDesc* mask, float blend, StartCB cb, void* user, int loop,
                            int transition);
  // From the table: its loop byte and blend value, with a transition.
  void PlayMaskOverrideAnim(int move, int mood, const CharacterBlendMaskDesc* mask, StartCB cb, void* user);
  void StopMaskOverrideAnim();
  void CancelLoadingMaskOverrideAnim();
  // Plays an additive animation once.
  void PlayAddAnim(int anim);
  // Builds every part's bones once more and keeps that pose: every request
  // is refused from then on.
  void ReleaseAllAnimsAndLockPose();

  u32 GetNotesMainAnim() const;
  u32 GetNotesMaskAnim() const;
  // The main leaf's time (a fraction 0..1), settable; its duration in
  // seconds; 0 without the leaf.
  float GetAnimTime() const;
  void SetAnimTime(float t);
  float GetAnimDuration() const;
  // The speed of animations without a duration override (and of the main
  // leaf now).
  void SetAnimSpeed(float s);
  float GetAnimSpeed() const { return mfMainSpeed; }

  AnimTreeSkelAnim* GetMainLeaf() const { return mpMainLeaf; }
  AnimTreeSkelAnim* GetMaskLeaf() const { return mpMaskLeaf; }
  AnimTreeSkelAnim* GetAddLeaf() const { return mpAddLeaf; }
  AnimTreeMasker* GetMasker() const { return mpMasker; }
  const AnimTable::AnimData& GetSlot(int i) const { return maRing[i]; }
  int GetReadIndex() const { return mnRead; }
  int GetWriteIndex() const { return mnWrite; }
  int GetPlayingIndex() const { return mnPlaying; }
  // The override channel's animation: the one asked for, else the one held;
  // 0 for none.
  u32 GetOverrideAnim() const {
    return mnOverrideReq ? mnOverrideReq : mnOverrideRetry ? mnOverrideRetry : mnOverrideHeld;
  }

  // Cache callbacks (ctx is the character).
  static void AnimCB(void* ctx, SkelAnim* anim);
  static void MaskAnimCB(void* ctx, SkelAnim* anim);
  static void MaskOverrideAnimCB(void* ctx, SkelAnim* anim);
  static void AddAnimCB(void* ctx, SkelAnim* anim);
  void AnimLoaded();

  void SetAlpha(float a) { mfAlpha = a; }
  float GetAlpha() const { return mfAlpha; }

  // Collision capsules of the "charactercollision" desc, on the current
  // level's bones (level 3: level 2's). Model-space midpoint of the zone's
  // first capsule; (0, 0, 0) without one or when its bone is missing.
  void GetCapsulePosition(V_t* out, int zone) const;
  // 1 when the world-space segment a-b touches a capsule of the model placed
  // at world (a rigid matrix): the first in desc order wins, with its entry
  // fraction t (negative when a lies inside), its zone and a unit world-space
  // normal from the capsule axis towards the entry point.
  int IntersectSegmentCapsules(const Mtx_t* world, const V_t* a, const V_t* b, float* t, int* zone, V_t* normal) const;
  // The current model-space matrix of the first marker with that id in the
  // current level's skeleton (level 3: level 2's), or null.
  const Mtx_t* FindMarkerMtx(int id) const;

  // Bone manipulation, forwarded to the tree's manipulator (bone indices of
  // the current level); the last requests are kept for the owner.
  void SetBoneManipulatorCB(u32 bone, BoneCB cb, void* user);
  // The manipulated bone's local rotation before its last edit; null for
  // other bones.
  const Mtx_t* GetUnModifiedBoneMtx(int bone);
  void SetBoneRotation(int bone, int mode, const V_t* axis, float angle, float weight);

  // The current level's skeleton (level 3: level 2's), by bone index: its
  // size (0 without one), a bone's type and parent (-1 for a root or a bad
  // index), its current model-space matrix and its inverse bind matrix (null
  // for a bad index).
  int NumBones() const;
  int GetBoneType(int bone) const;
  int GetBoneParent(int bone) const;
  const Mtx_t* GetBoneMtx(int bone) const;
  const Mtx_t* GetInvBindMtx(int bone) const;

  const Part& GetPart(int p) const { return maParts[p]; }
  Mesh3dStr* GetMesh3dStr(int level) const { return mapMesh[level]; }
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
  float mfScale = 1.0f;
  float mfTargetScale = 1.0f;
  float mfScaleRate = 0.0f;
  // Written by the person simulation: hold the main leaf at the main phase
  // value (by the slot's velocity); the mask phase holds a mask-paused slot's
  // mask leaf (a fraction).
  u8 mbPhaseLock = 0;
  float mfMainPhase = 0.0f;
  float mfMaskPhase = 0.0f;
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
  float mfAlpha = 1.0f;
  float mfMainSpeed = 1.0f;
  u32 mLimbsLoaded = 0;  // bit 25 + part
  Mtx_t mUnmodified;     // GetUnModifiedBoneMtx's answer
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
  void BuildPart(Part& part, int p, u32 skeletonId, u32 limbsName);
  void FreePart(Part& part);
  void RetargetTree(int p);
  void BuildBones(int p);
  const Part* SkeletonPart() const;
  const Mtx_t* CapsuleBone(const Part& part, int type) const;
  void LoadNext();
  bool LoadSlot();
  void RequestOverride(u32 anim);
  void ReleaseMainLoads();
  void ReleaseOverride();
  void ReleaseAdd();
  void UpkeepChannels(float speed);
  int Queue(int slot, float duration, StartCB cb, void* user);
  void HostKeepSlotName(int slot);
  void HostKeepTableSlot(int slot);
  int GetSlotAnim(u32 anim, u32 place, void (*cb)(void* ctx, SkelAnim* anim));
  void StartWithoutData();
  // Full when the next slot is the one being read; before anything was read
  // the slot before slot 0 counts as read, so 9 requests fit then too.
  bool RingFull() const { return (mnWrite + 1) % RING == (mnRead + RING) % RING; }
  bool BuiltForCurrent() const { return mnBuiltLod == (u8)mnCurrentLod; }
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
  u32 mnBufferVerts = 0;        // vertices each buffer holds
  u8 mnSkinnedLod = NOT_BUILT;  // level whose skin wrote the buffers last
  SkinMesh* mpSkinMesh = nullptr;

  // Main channel.
  AnimTable::AnimData maRing[RING] = {};
  // Host: a slot's animation and mask animation and the places they came
  // from (the call alive when it was queued, or the animation table's
  // fields; 0: none), handed again when they are loaded.
  struct HostSlotName {
    u32 anim, place, mask, maskPlace;
  };
  HostSlotName maHostRing[RING] = {};
  int mnRead = -1, mnWrite = -1, mnPlaying = -1;
  u8 mbLoadRetry = 0;                // the read slot's load was refused
  u32 mnMainReq = 0, mnMaskReq = 0;  // pending loads (a reference each)
  u32 mnMainHeld = 0, mnMaskHeld = 0;
  SkelAnim* mpLoadedMain = nullptr;
  SkelAnim* mpLoadedMask = nullptr;
  SkelAnim* mpSlotMaskAnim = nullptr;  // the playing slot's mask animation and mask
  const CharacterBlendMaskDesc* mpSlotMask = nullptr;
  // Override channel.
  u32 mnOverrideReq = 0, mnOverrideHeld = 0, mnOverrideRetry = 0;
  const CharacterBlendMaskDesc* mpOverrideMask = nullptr;
  StartCB mpfOverrideCB = nullptr;
  void* mpOverrideUser = nullptr;
  float mfOverrideBlend = 0.0f;
  u8 mbOverrideActive = 0, mbOverrideLoop = 0, mbOverrideTransition = 1;
  // Additive channel.
  u32 mnAddReq = 0, mnAddHeld = 0, mnAddRetry = 0;
  u8 mbAddActive = 0;
};
