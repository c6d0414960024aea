// Character stand-in: see character.h.

#include "gfx/character.h"

#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "host/mtx.h"

Character::Character(const CharacterDesc* desc, int animTable, NoteCB noteCB, void* user, int variant)
    : mpDesc(desc), mnAnimTable(animTable), mnVariant(variant), mpfNote(noteCB), mpNoteUser(user) {
  PSMTX44Identity(mLastMtx.m);
  if (spfSkeleton) spfSkeleton(this);
}

void (*Character::spfSkeleton)(Character*);

Character::~Character() {}

void Character::Update(const Mtx_t* mtx, float dt, float speed, int) {
  mLastMtx = *mtx;
  mfLastSpeed = speed;
  if (!mbPause) mfAnimTime += dt * mfAnimSpeed;
  mnUpdates++;
}

void Character::Render(const Mtx_t* mtx, int level) {
  mLastMtx = *mtx;
  mnLastRenderLevel = level;
  mnRenders++;
}

int Character::PlayAnim(int move, int, float, StartCB startCB, void* user, MoveDataCB, void*) {
  if (move == mnMainAnim) return 0;
  mnMainAnim = move;
  mfAnimTime = 0.0f;
  if (startCB) startCB(this, user, nullptr);
  return 1;
}

void Character::PlayMaskOverrideAnim(int anim, int, const CharacterBlendMaskDesc*, StartCB startCB, void* user) {
  mnMaskAnim = anim;
  if (startCB) startCB(this, user, nullptr);
}

void Character::GetCapsulePosition(V_t* out, int capsule) const {
  if (!mbHasCapsules || capsule < 1 || capsule > 2) {
    V_Set(out, 0, 0, 0);
    return;
  }
  *out = maCapsules[capsule];
}

int Character::IntersectSegmentCapsules(const Mtx_t* mtx, const V_t* from, const V_t* to, float* t, int* capsule,
                                        V_t* point) const {
  if (!mbHasCapsules) return 0;
  V_t d;
  V_SubV(&d, to, from);
  float dd = V_Dot(&d, &d);
  for (int c = 1; c <= 2; c++) {
    V_t centre, rel;
    Mtx_MulV(mtx, &maCapsules[c], &centre);
    V_SubV(&rel, &centre, from);
    float s = dd > 0 ? V_Dot(&rel, &d) / dd : 0.0f;
    s = s < 0 ? 0 : (s > 1 ? 1 : s);
    V_t p;
    V_AddVK(&p, from, &d, s);
    V_t gap;
    V_SubV(&gap, &centre, &p);
    if (V_Dot(&gap, &gap) <= mfCapsuleRadius * mfCapsuleRadius) {
      if (t) *t = s;
      if (capsule) *capsule = c;
      if (point) *point = p;
      return 1;
    }
  }
  return 0;
}

void Character::SetBoneManipulatorCB(u32 bone, BoneCB cb, void* user) {
  mpfBoneCB = cb;
  mpBoneUser = cb ? user : nullptr;
  mnManipulatedBone = cb ? (int)bone : -1;
}

const Mtx_t* Character::GetUnModifiedBoneMtx(int bone) const {
  return (bone >= 0 && bone < mnBones) ? &maBones[bone].current : nullptr;
}

int Character::AddBone(int type, int parent, const Mtx_t* bind) {
  if (mnBones >= MAX_BONES) return -1;
  Bone& b = maBones[mnBones];
  b.type = type;
  b.parent = parent;
  b.bind = *bind;
  b.current = *bind;
  return mnBones++;
}

int Character::AddMarker(int type, const Mtx_t* mtx) {
  if (mnMarkers >= MAX_MARKERS) return -1;
  maMarkers[mnMarkers].type = type;
  maMarkers[mnMarkers].mtx = *mtx;
  return mnMarkers++;
}

void Character::SetBoneRotation(int bone, int mode, const V_t* axis, float angle, float weight) {
  if (bone < 0 || bone >= mnBones || !axis) return;
  mBoneRotation.bone = bone;
  mBoneRotation.mode = mode;
  mBoneRotation.axis = *axis;
  mBoneRotation.angle = angle;
  mBoneRotation.weight = weight;
}
