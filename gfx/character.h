// Character: the animated, skinned model of a person. Least stand-in until
// the model is built: it keeps the state the person simulation reads and
// writes (level of detail, shadow-model and pause bytes, alpha, scale, the
// animation requests, note bits) and a skeleton given from outside (bones
// with their types, parents, bind and current matrices, and markers), but
// streams, skins, animates and draws nothing. A requested animation starts
// at once: its start callback runs inside PlayAnim with no animation record.
// Main thread only.
#pragma once

#include "core/brixmath.h"
#include "gfx/animtable.h"
#include "host/types.h"

struct CharacterDesc;
struct CharacterBlendMaskDesc;
struct KeyNote;
struct SkelAnim;
struct SkelBone;
struct MoveData_t;

class Character {
 public:
  typedef void (*NoteCB)(KeyNote*, void*);
  typedef void (*StartCB)(Character*, void*, SkelAnim*);
  typedef void (*MoveDataCB)(void*, const AnimTable::AnimData*, MoveData_t*);
  typedef void (*BoneCB)(int bone, void* user, const Q_t* parentRotation, const Q_t* boneRotation, SkelBone* out);

  static constexpr int MAX_BONES = 32;
  static constexpr int MAX_MARKERS = 16;

  struct Bone {
    int type;
    int parent;   // -1 for a root
    Mtx_t bind;   // model space
    Mtx_t current;  // model space
  };
  struct Marker {
    int type;
    Mtx_t mtx;  // model space
  };

  Character(const CharacterDesc* desc, int animTable, NoteCB noteCB, void* user, int variant);
  ~Character();

  void SetUp() { mnSetUps++; }
  void Loaded() { mbLoaded = 1; }
  int IsLoaded() const { return mbLoaded; }
  void Update(const Mtx_t* mtx, float dt, float speed, int dontRender);
  void Render(const Mtx_t* mtx, int level);
  void SetLod(int level) { mnCurrentLod = (s8)level; }

  int PlayAnim(int move, int mood, float time, StartCB startCB, void* user, MoveDataCB moveDataCB = nullptr,
               void* moveDataUser = nullptr);
  void PlayMaskOverrideAnim(int anim, int mood, const CharacterBlendMaskDesc* mask, StartCB startCB, void* user);
  void StopMaskOverrideAnim() { mnMaskAnim = 0; }
  void CancelLoadingAnim() { mnCancelled++; }
  u32 GetNotesMainAnim() const { return mNotesMain; }
  u32 GetNotesMaskAnim() const { return mNotesMask; }
  // The stand-in's table gives entry + 1000 x mood.
  int GetAnimFromTable(int entry, int mood) const { return entry + 1000 * mood; }
  void ChangeAnimTable(int id) { mnAnimTable = id; }
  void DeleteAnimationData() { mbAnimDataDeleted = 1; }
  float GetAnimTime() const { return mfAnimTime; }
  void SetAnimSpeed(float s) { mfAnimSpeed = s; }

  void SetAlpha(float a) { mfAlpha = a; }
  float GetAlpha() const { return mfAlpha; }
  void SetShadowMapID(u32 id) { mShadowMapId = id; }
  int GetShadowIndex() const { return mbShadowModel ? 4 : mnCurrentLod; }

  void GetCapsulePosition(V_t* out, int capsule) const;
  // Capsules of the stand-in are spheres at the capsule positions.
  int IntersectSegmentCapsules(const Mtx_t* mtx, const V_t* from, const V_t* to, float* t, int* capsule,
                               V_t* point) const;

  void SetBoneManipulatorCB(u32 bone, BoneCB cb, void* user);
  const Mtx_t* GetUnModifiedBoneMtx(int bone) const;
  // Overrides bone index bone's rotation: mode, axis, angle (radians) and
  // weight. Stand-in: records the last request; an index outside the
  // skeleton is ignored.
  void SetBoneRotation(int bone, int mode, const V_t* axis, float angle, float weight);

  // When set, builds the skeleton of every new model (tests).
  static void (*spfSkeleton)(Character*);
  // Skeleton, filled by the owner of the stand-in (tests).
  int AddBone(int type, int parent, const Mtx_t* bind);
  int AddMarker(int type, const Mtx_t* mtx);
  int NumBones() const { return mnBones; }
  Bone* GetBone(int i) { return (i >= 0 && i < mnBones) ? &maBones[i] : nullptr; }
  int NumMarkers() const { return mnMarkers; }
  Marker* GetMarker(int i) { return (i >= 0 && i < mnMarkers) ? &maMarkers[i] : nullptr; }

  // State the person reads and writes directly.
  s8 mnCurrentLod = 0;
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

  // Observable record of what the stand-in was asked.
  const CharacterDesc* mpDesc;
  int mnAnimTable;
  int mnVariant;
  NoteCB mpfNote;
  void* mpNoteUser;
  int mbLoaded = 0;
  int mnSetUps = 0;
  int mnUpdates = 0;
  int mnRenders = 0;
  int mnLastRenderLevel = -1;
  int mnMainAnim = 0;
  int mnMaskAnim = 0;
  int mnCancelled = 0;
  int mbAnimDataDeleted = 0;
  float mfAlpha = 1.0f;
  float mfAnimSpeed = 1.0f;
  float mfLastSpeed = 0.0f;
  u32 mShadowMapId = 0;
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
  Bone maBones[MAX_BONES];
  Marker maMarkers[MAX_MARKERS];
  int mnBones = 0;
  int mnMarkers = 0;
};
