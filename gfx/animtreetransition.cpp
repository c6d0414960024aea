// AnimTreeTransition: cross-fades from a held pose, and its script class.

#include "gfx/animtreetransition.h"

#include "gfx/animtable.h"
#include "gfx/cs_bonearray.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

VM::VMObject* AnimTreeTransition::mpClassTable = nullptr;

bool AnimTreeTransition::IsZephyrType(int typeCrc) {
  return typeCrc == CLASS_TYPE || AnimTreeBase::IsZephyrType(typeCrc);
}

namespace {

const ScriptClassRow kAnimTreeTransitionRows[] = {{"start", nullptr, 2, AnimTreeTransition::DStart}};
// Listed when the program starts: a script may never get one of its objects.
const ScriptClass_HostListAtStart kAnimTreeTransitionListedAtStart("animtreetransition", {kAnimTreeTransitionRows});

}  // namespace

VM::VMObject* AnimTreeTransition::GetZephyrClass() {
  return ScriptClass_Build(&mpClassTable, "animtreetransition", kAnimTreeTransitionRows);
}

void AnimTreeTransition::DestroyZephyrClass() { ScriptClass_Release(&mpClassTable); }

// A transition in progress survives a change of arrays: the held pose is
// carried into the new held array through the bone types (bone 0's
// position and every matching bone's rotation).
void AnimTreeTransition::SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* scratch) {
  if (!dest) {
    mpDest = mpHeld = nullptr;
    if (mpChild) mpChild->SetDestBones(nullptr, nullptr, 0, nullptr);
    return;
  }
  if (poolCount < 0 || !pool) poolCount = 0;
  BoneArray* held = poolCount > 0 ? pool[0] : nullptr;
  if (held && mpHeld && held != mpHeld && mProgress < 1.0f) {
    if (const s16* map = AnimTableMgr::GetTranslationTable(held, mpHeld)) {
      BoneArray_Bone(held, 0)->position = BoneArray_Bone(mpHeld, 0)->position;
      for (int i = 0; i < BoneArray_NumBones(held); i++) {
        if (map[i] >= 0) BoneArray_Bone(held, i)->rotation = BoneArray_Bone(mpHeld, map[i])->rotation;
      }
    }
  }
  mpDest = dest;
  mpHeld = held;
  if (poolCount > 0) {
    pool++;
    poolCount--;
  }
  if (mpChild) mpChild->SetDestBones(dest, pool, poolCount, scratch);
}

void AnimTreeTransition::StartTransition(float seconds) {
  if (!mpDest || !mpHeld) return;
  BoneArray_CopyBones(mpHeld, mpDest);
  mProgress = 0.0f;
  mRate = 1.0f / seconds;
}

int AnimTreeTransition::Update(float dt) {
  mProgress += mRate * dt;
  return mpChild ? mpChild->Update(dt) : 0;
}

int AnimTreeTransition::CalcBones(const float* mask, int which) {
  if (!mpDest || !mpChild) return 0;
  int wrote = mpChild->CalcBones(mask, which);
  if (wrote && mpHeld && mProgress < 1.0f) BoneArray_Blend(mpDest, mpHeld, mpDest, mProgress);
  return wrote;
}

void AnimTreeTransition::DStart(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  AnimTreeTransition* t = ScriptClass_This<AnimTreeTransition>(CLASS_TYPE, "AnimTreeTransition", "DStart");
  ScriptArgs a(nArgs, "AnimTreeTransition::DStart");
  if (!t || !a.Need(2)) return;
  if (!VM::IsNumber(a.Arg(1))) {
    VM::Error("*** AnimTreeTransition::DStart - Error, syntax is transition:start(time) ***\n");
    return;
  }
  t->StartTransition(VM::GetNumber(a.Arg(1)));
}
