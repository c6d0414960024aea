// AnimTreeMasker: per-bone mixing of two poses, and its script class.

#include "gfx/animtreemasker.h"

#include "components/descmgr.h"
#include "core/crc32.h"
#include "gfx/animtable.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

// Mixes two child poses bone by bone, using weights that need both a mask and a dest. SetMask and
// SetDestBones can come in either order, and whichever completes the pair looks the weights up
// through AnimTableMgr. CalcBones then has both children calculated and merged by those weights.
// Scripts reach SetMask through DSetMask, which finds the mask by name.
VM::VMObject* AnimTreeMasker::mpClassTable = nullptr;

bool AnimTreeMasker::IsZephyrType(int typeCrc) { return typeCrc == CLASS_TYPE || AnimTreeBase::IsZephyrType(typeCrc); }

namespace {

const ScriptClassRow kAnimTreeMaskerRows[] = {{"setmask", nullptr, 2, AnimTreeMasker::DSetMask}};
// Listed when the program starts: a script may never get one of its objects.
const ScriptClass_HostListAtStart kAnimTreeMaskerListedAtStart("animtreemasker", {kAnimTreeMaskerRows});

}  // namespace

VM::VMObject* AnimTreeMasker::GetZephyrClass() {
  return ScriptClass_Build(&mpClassTable, "animtreemasker", kAnimTreeMaskerRows);
}

void AnimTreeMasker::DestroyZephyrClass() { ScriptClass_Release(&mpClassTable); }

void AnimTreeMasker::SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* scratch) {
  AnimTreePair::SetDestBones(dest, pool, poolCount, scratch);
  mpWeights = mpDest && mpMaskDesc ? AnimTableMgr::GetMask(mpMaskDesc, mpDest) : nullptr;
}

void AnimTreeMasker::SetMask(const CharacterBlendMaskDesc* mask) {
  mpMaskDesc = mask;
  mpWeights = mpDest && mask ? AnimTableMgr::GetMask(mask, mpDest) : nullptr;
}

int AnimTreeMasker::CalcBones(const float* mask, int which) {
  if (!mpDest) return 0;
  // With no mask set, or no weights found for this skeleton, the first child's pose goes through
  // under the caller's own mask and the second child is not calculated.
  if (!mpMaskDesc || !mpWeights) return mpFirst ? mpFirst->CalcBones(mask, which) : 0;
  int wrote[2];
  CalcChildren(mpWeights, 0, 1, wrote);
  return MergeChildren(wrote, mpWeights);
}

void AnimTreeMasker::DSetMask(int nArgs, int resultSlot) {
  // Set first, so that each early return below already has its result.
  VM::ReturnNil(resultSlot);
  AnimTreeMasker* masker = ScriptClass_This<AnimTreeMasker>(CLASS_TYPE, "AnimTreeMasker", "DSetMask");
  ScriptArgs a(nArgs, "AnimTreeMasker::DSetMask");
  if (!masker || !a.Need(2)) return;
  const VM::VarType* arg = a.Arg(1);
  if (VM::IsNil(arg)) {
    masker->SetMask(nullptr);
    return;
  }
  char buffer[VM::TEXT_SIZE];
  const char* name = VM::IsString(arg) ? VM::Var2String(arg, buffer, sizeof buffer) : nullptr;
  if (!name) {
    VM::Error("*** AnimTreeMasker::DSetMask - Error, syntax is masker:setmask('mask_name') ***\n");
    return;
  }
  // A name that matches no desc is reported and leaves the current mask in place; only nil clears
  // it.
  const void* desc = DescMgr::FindID(Keystone::Crc32(name), (int)BLENDMASK_DESC_TYPE);
  if (!desc) {
    VM::Error("*** AnimTreeMasker::DSetMask - Error, couldn't find mask named '%s' ***\n", name);
    return;
  }
  masker->SetMask(static_cast<const CharacterBlendMaskDesc*>(desc));
}
