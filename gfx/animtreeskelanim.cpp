// AnimTreeSkelAnim: playing a skeletal animation in the tree, and its
// script class.

#include "gfx/animtreeskelanim.h"

#include <cstring>

#include "core/crc32.h"
#include "core/db.h"
#include "gfx/animtable.h"
#include "gfx/cs_bonearray.h"
#include "gfx/cs_skelanim.h"
#include "host/os.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

// Plays one animation by the fraction of its length: Update moves mTime on and hands the span
// covered to the note track, and CalcBones writes the pose for that time into the dest. The
// animation and the dest can be set in either order, but CalcBones needs the translation table
// that belongs to the pair. That table is fetched again only when the bone types of one side
// change. The script methods check their arguments and then use the same setters and getters.
VM::VMObject* AnimTreeSkelAnim::mpClassTable = nullptr;

AnimTreeSkelAnim::AnimTreeSkelAnim(NoteCallback_t noteCB, void* ctx) : mpNoteCB(noteCB), mpNoteCtx(ctx) {
  ClearCursors();
}

bool AnimTreeSkelAnim::IsZephyrType(int typeCrc) {
  return typeCrc == CLASS_TYPE || AnimTreeBase::IsZephyrType(typeCrc);
}

namespace {

const ScriptClassRow kAnimTreeSkelAnimRows[] = {
    {"setanim", nullptr, 2, AnimTreeSkelAnim::DSetAnim},         {"setpause", nullptr, 2, AnimTreeSkelAnim::DSetPause},
    {"setloop", nullptr, 2, AnimTreeSkelAnim::DSetLoop},         {"setspeed", nullptr, 2, AnimTreeSkelAnim::DSetSpeed},
    {"settime", nullptr, 2, AnimTreeSkelAnim::DSetTime},         {"gettime", nullptr, 1, AnimTreeSkelAnim::DGetTime},
    {"getduration", nullptr, 1, AnimTreeSkelAnim::DGetDuration},
};
// Listed when the program starts: a script may never get one of its objects.
const ScriptClass_HostListAtStart kAnimTreeSkelAnimListedAtStart("animtreeskelanim", {kAnimTreeSkelAnimRows});

}  // namespace

VM::VMObject* AnimTreeSkelAnim::GetZephyrClass() {
  return ScriptClass_Build(&mpClassTable, "animtreeskelanim", kAnimTreeSkelAnimRows);
}

void AnimTreeSkelAnim::DestroyZephyrClass() { ScriptClass_Release(&mpClassTable); }

void AnimTreeSkelAnim::ClearCursors() { memset(maCursors, 0, sizeof maCursors); }

void AnimTreeSkelAnim::FetchTranslation() {
  mpTranslation = mpDest && mpAnim ? AnimTableMgr::GetTranslationTable(mpDest, mpAnim) : nullptr;
}

void AnimTreeSkelAnim::SetDestBones(BoneArray* dest, BoneArray**, int, BoneArray*) {
  // maCursors has room for 64 x 3 = 192 entries, so a larger skeleton is handled like a null dest,
  // and the old dest is dropped too.
  if (dest && BoneArray_NumBones(dest) > MAX_BONES) {
    OSReport("AnimTreeSkelAnim: a skeleton of %d bones is over the leaf's %d\n", BoneArray_NumBones(dest), MAX_BONES);
    dest = nullptr;
  }
  ClearCursors();
  if (!dest) {
    mpDest = nullptr;
    mpTranslation = nullptr;
    return;
  }
  // Compared before mpDest is overwritten, since the old dest is one side of the test. With equal
  // hash and bone count the table in hand still fits.
  bool sameLayout = mpDest && mpTranslation && BoneArray_BoneTypesHash(mpDest) == BoneArray_BoneTypesHash(dest) &&
                    BoneArray_NumBones(mpDest) == BoneArray_NumBones(dest);
  mpDest = dest;
  if (!sameLayout) FetchTranslation();
}

void AnimTreeSkelAnim::SetAnim(const SkelAnim* anim) {
  // The same saving from the animation's side. After SetAnim(nullptr) nothing counts as the same,
  // so the next animation gets a fresh table.
  bool sameTypes = mpAnim && anim && mpTranslation && SkelAnim_BoneTypesHash(mpAnim) == SkelAnim_BoneTypesHash(anim) &&
                   SkelAnim_NumAnims(mpAnim) == SkelAnim_NumAnims(anim);
  mpAnim = anim;
  if (anim && mpDest && !sameTypes) FetchTranslation();
  mTime = 0.0f;
  ClearCursors();
  // Running out without looping also sets the pause flag, which is kept here: the next animation
  // then stands at 0 until SetPause(false).
  mFlags &= ~FLAG_DONE;
}

float AnimTreeSkelAnim::GetDuration() const {
  return mpAnim ? SkelAnim_Duration(mpAnim) / ANIM_TICKS_PER_SECOND : 0.0f;
}

int AnimTreeSkelAnim::Update(float dt) {
  if ((mFlags & FLAG_PAUSED) || !mpAnim) return 0;
  f32 duration = SkelAnim_Duration(mpAnim);
  // Kept because the note track needs both ends of the step. The step is a fraction of the length:
  // in a two-second animation at speed 1, a dt of 0.5 adds 0.25.
  f32 before = mTime;
  // An animation without length has nothing to play through: it ends at once.
  f32 next = duration > 0.0f ? before + ANIM_TICKS_PER_SECOND * dt * mSpeed / duration : 1.0f;
  if (next >= 1.0f) {
    // Set on a loop's wrap as well and kept until SetAnim, so a looping animation counts as done
    // after its first pass.
    mFlags |= FLAG_DONE;
    if (mFlags & FLAG_LOOPING) {
      // The overshoot carries over: 0.95 plus a step of 0.1 goes on from 0.05.
      next = duration > 0.0f ? next - 1.0f : 0.0f;
      ClearCursors();
    } else {
      // Later updates then return before the note track, so the last notes are not passed again
      // while mTime rests at 1.
      mFlags |= FLAG_PAUSED;
      next = 1.0f;
    }
  }
  mTime = next;
  int notes = 0;
  if (const AnimTrack* track = SkelAnim_Notetrack(mpAnim)) {
    // The track is given times, not fractions: with start 10 and length 40, a step from 0.25 to
    // 0.5 covers 20 to 30. After a wrap the new time can lie before the old one.
    f32 start = SkelAnim_StartTime(mpAnim);
    Notetrack_Interp(track, start + next * duration, start + before * duration, duration, &notes, mpNoteCB, mpNoteCtx,
                     0);
  }
  return notes;
}

// The mask and which are ignored: a leaf writes its whole pose and leaves any mixing to the nodes
// above.
int AnimTreeSkelAnim::CalcBones(const float*, int) {
  if (!mpAnim || !mpDest || !mpTranslation) return 0;
  BoneArray_AnimateFast(mpDest, mpAnim, mpTranslation, SkelAnim_StartTime(mpAnim) + mTime * SkelAnim_Duration(mpAnim),
                        maCursors);
  return 1;
}

// ---- Script methods ----------------------------------------------------------------

namespace {

AnimTreeSkelAnim* This(const char* native) {
  return ScriptClass_This<AnimTreeSkelAnim>(AnimTreeSkelAnim::CLASS_TYPE, "AnimTreeSkelAnim", native);
}

void SyntaxError(const char* native, const char* syntax) {
  VM::Error("*** AnimTreeSkelAnim::%s - Error, syntax is %s ***\n", native, syntax);
}

// The leaf of a setter whose argument was passed and has the wanted type,
// else null (reported); *arg is the argument. The result is nil either way.
// where is the reader's name, "AnimTreeSkelAnim::" and native.
AnimTreeSkelAnim* Setter(const char* native, const char* where, int nArgs, int resultSlot, int type, const char* syntax,
                         const VM::VarType** arg) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, where);
  *arg = a.Arg(1);
  AnimTreeSkelAnim* leaf = This(native);
  if (!leaf || !a.Need(2)) return nullptr;
  // Read only after Need(2) has confirmed that the argument was passed.
  if ((*arg)->type != type) {
    SyntaxError(native, syntax);
    return nullptr;
  }
  return leaf;
}

}  // namespace

// Does not go through Setter because it accepts two types: nil empties the leaf, a string names an
// animation.
void AnimTreeSkelAnim::DSetAnim(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AnimTreeSkelAnim::DSetAnim");
  AnimTreeSkelAnim* leaf = This("DSetAnim");
  if (!leaf || !a.Need(2)) return;
  const VM::VarType* arg = a.Arg(1);
  if (VM::IsNil(arg)) {
    leaf->SetAnim(nullptr);
    return;
  }
  char buffer[VM::TEXT_SIZE];
  const char* name = VM::IsString(arg) ? VM::Var2String(arg, buffer, sizeof buffer) : nullptr;
  if (!name) {
    SyntaxError("DSetAnim", "treeanim:setanim('animation_name'/nil)");
    return;
  }
  // Looked up by the CRC of the name; an unknown name leaves the current animation in place.
  const SkelAnim* anim = static_cast<const SkelAnim*>(DB_GetSkelAnim(Keystone::Crc32(name).Value()));
  if (!anim) {
    VM::Error("*** AnimTreeSkelAnim::DSetAnim - Error, couldn't find animation '%s' ***\n", name);
    return;
  }
  leaf->SetAnim(anim);
}

void AnimTreeSkelAnim::DSetPause(int nArgs, int resultSlot) {
  const VM::VarType* v;
  if (AnimTreeSkelAnim* leaf = Setter("DSetPause", "AnimTreeSkelAnim::DSetPause", nArgs, resultSlot, VM::T_BOOLEAN,
                                      "treeanim:setpause(true/false)", &v))
    leaf->SetPause(VM::GetBool(v) != 0);
}

void AnimTreeSkelAnim::DSetLoop(int nArgs, int resultSlot) {
  const VM::VarType* v;
  if (AnimTreeSkelAnim* leaf = Setter("DSetLoop", "AnimTreeSkelAnim::DSetLoop", nArgs, resultSlot, VM::T_BOOLEAN,
                                      "treeanim:setloop(true/false)", &v))
    leaf->SetLoop(VM::GetBool(v) != 0);
}

void AnimTreeSkelAnim::DSetSpeed(int nArgs, int resultSlot) {
  const VM::VarType* v;
  if (AnimTreeSkelAnim* leaf = Setter("DSetSpeed", "AnimTreeSkelAnim::DSetSpeed", nArgs, resultSlot, VM::T_NUMBER,
                                      "treeanim:setspeed(speed)", &v))
    leaf->SetSpeed(VM::GetNumber(v));
}

// The number is a fraction, not seconds, and is stored without clamping: 0.25 goes to second 1 of
// a 4-second animation.
void AnimTreeSkelAnim::DSetTime(int nArgs, int resultSlot) {
  const VM::VarType* v;
  if (AnimTreeSkelAnim* leaf = Setter("DSetTime", "AnimTreeSkelAnim::DSetTime", nArgs, resultSlot, VM::T_NUMBER,
                                      "treeanim:settime(time)", &v))
    leaf->SetTime(VM::GetNumber(v));
}

// Also a fraction. Multiplied by getduration's seconds it gives the position in seconds: 0.5 of 4
// is 2.
void AnimTreeSkelAnim::DGetTime(int, int resultSlot) {
  AnimTreeSkelAnim* leaf = This("DGetTime");
  if (!leaf) return VM::ReturnNil(resultSlot);
  VM::ReturnNumber(resultSlot, leaf->GetTime());
}

void AnimTreeSkelAnim::DGetDuration(int, int resultSlot) {
  AnimTreeSkelAnim* leaf = This("DGetDuration");
  if (!leaf) return VM::ReturnNil(resultSlot);
  VM::ReturnNumber(resultSlot, leaf->GetDuration());
}
