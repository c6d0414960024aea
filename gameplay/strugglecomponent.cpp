// StruggleComponent and StruggleAnimationComponent, with their factories
// (see strugglecomponent.h).

#include "gameplay/strugglecomponent.h"

#include "components/animatorcomponent.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "gameplay/gameplayutil.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

// clang-format off
const ComponentStructDescEntry StruggleComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT,     0,   0, nullptr, 0},  // "isActive"
    {0x750F694A, CSD_INT,     4,   0, nullptr, 0},  // on message
    {0xA3911CA7, CSD_INT,     8,   0, nullptr, 0},  // off message
    {0x9A75E56A, CSD_INT,     12,  0, nullptr, 0},  // won message
    {0xDB406595, CSD_INT,     16,  0, nullptr, 0},  // lost message
    {0x67B59FC8, CSD_INT,     24,  0, nullptr, 0},  // forced
    {0x11C8546C, CSD_FLOAT,   28,  0, nullptr, 0},  // "damage"
    {0x059278A3, CSD_FLOAT,   32,  0, nullptr, 0},  // "dot"
    {0xB9C6C7A6, CSD_FLOAT,   36,  0, nullptr, 0},  // fall rate
    {0x1DE0E1F6, CSD_FLOAT,   40,  0, nullptr, 0},  // "growth"
    {0x1CA4E42B, CSD_INT,     44,  0, nullptr, 0},  // in animation
    {0x37FBDD34, CSD_INT,     48,  0, nullptr, 0},  // "struggle"
    {0xDB0B414D, CSD_INT,     52,  0, nullptr, 0},  // won animation
    {0xF5A8D046, CSD_INT,     56,  0, nullptr, 0},  // lost animation
    {0x3680C556, CSD_POSQUAT, 60,  0, nullptr, 0},  // start placement
    {0x9226145B, CSD_INT,     88,  0, nullptr, 0},  // "activatetext"
    {0x3331F15D, CSD_INT,     92,  0, nullptr, 0},  // text while struggling
    {0x9DE92BD6, CSD_INT,     96,  0, nullptr, 0},  // start message
    {0x7DA6759D, CSD_INT,     20,  0, nullptr, 0},  // reset message
    {0x575BA7F9, CSD_INT,     100, 0, nullptr, 0},  // refusal message
    {0x0F21507B, CSD_INT,     104, 0, nullptr, 0},  // refusal allowed
    {0x6E1EB4F0, CSD_LIST,    120, 0, nullptr, 0},  // struggle-animation component names
    {0x76BF560A, CSD_INT,     108, 0, nullptr, 0},  // condition function
    {0x1E00E668, CSD_INT,     112, 0, nullptr, 0},  // condition gets the container's table
    {0x948CE5D2, CSD_INT,     116, 0, nullptr, 0}}; // press sound

// Four name words, one per phase; FindAnimators turns them into animators of the same container.
const ComponentStructDescEntry StruggleAnimationComponent::aStructDesc[NUM_FIELDS] = {
    {0x7A418DEC, CSD_INT, 0,  0, nullptr, 0},   // in animator
    {0xA13AA7F2, CSD_INT, 4,  0, nullptr, 0},   // struggle animator
    {0xDE6DF337, CSD_INT, 8,  0, nullptr, 0},   // won animator
    {0x457D2ED6, CSD_INT, 12, 0, nullptr, 0}};  // lost animator
// clang-format on

namespace {
ComponentFactoryOf<StruggleComponent> gStruggleCompFact;
ComponentFactoryOf<StruggleAnimationComponent> gStruggleAnimCompFact;
VM::VMObject* gStruggleClass = nullptr;

// A setter native: the raw word of argument 1 to the struggle bound to
// argument 0; a call on anything else is ignored without a report, a call
// without the argument is refused with one; a name the struggle holds
// already is left as it is, and the call did nothing.
template <u32 (StruggleComponent::*Get)() const, void (StruggleComponent::*Set)(u32)>
void ScriptSet(int nArgs, int retSlot, const char* where) {
  // Set first, so each early return below also answers nil.
  VM::ReturnNil(retSlot);
  u32 name;
  StruggleComponent* c = ScriptClass_ThisOr<StruggleComponent>(StruggleComponent::TYPE, nullptr);
  if (!c || !ScriptArgs(nArgs, where).GetWord(1, &name)) return;
  if ((c->*Get)() == name) return VM::NativeDidNothing();
  (c->*Set)(name);
  c->HostKeepAnimFromCall(name);
}
}  // namespace

// Empty on purpose: a reference to it from another unit makes the linker keep this one, and with
// it the static factories above.
void StruggleComponentFactoryForceLink() {}

// ---- StruggleComponent -------------------------------------------------------------------------

void StruggleComponent::Init() {
  mOn = mSettings.isActive ? 1 : 0;
  Gameplay_AddTriggerType(mpOwner, "interact", true);
  mCanLose = mSettings.animLost ? 1 : 0;
  // Done once here so that containers that never move have a placement too. Update later refreshes
  // the start position of movable ones but not the facing.
  ComputePlacement();
  // Index order is in, struggle, won, lost. The recording loop below pairs each index with the
  // setting hash at the same place, so both orders must agree.
  mAnims[0] = mSettings.animIn;
  mAnims[1] = mSettings.anim;
  mAnims[2] = mSettings.animWon;
  mAnims[3] = mSettings.animLost;
  mHostAnimNames.n = 0;
  if (gHostNamesRecording) {
    const u32 settings[4] = {0x1CA4E42B, 0x37FBDD34, 0xDB0B414D, 0xF5A8D046};  // in, struggle, won, lost
    for (int i = 0; i < 4; i++)
      mHostAnimNames.Keep(mAnims[i], HostNames_SettingPlace((u32)TYPE, settings[i]), "animation");
  }
}

// Turns the start placement of the settings into world space through the container's matrix;
// without a container the settings' values are used as they are.
void StruggleComponent::ComputePlacement() {
  Mtx_t r;
  Mtx_Q(&r, &mSettings.startRotation);
  // The third row of the rotation matrix is the rotated z axis; an unrotated placement gives (0,
  // 0, 1).
  const V_t z{r.m[2][0], r.m[2][1], r.m[2][2]};
  if (mpOwner) {
    // The facing is a direction and the start offset a point, hence the two different
    // multiplications.
    Mtx_MulV3(mpOwner->GetCompMtx(), &z, &mFacing);
    Mtx_MulV(mpOwner->GetCompMtx(), &mSettings.startOffset, &mStartPos);
  } else {
    mFacing = z;
    mStartPos = mSettings.startOffset;
  }
  // Brings the facing back to length 1, since the container's matrix may scale it.
  V_NormNew(&mFacing);
}

// A message id of 0 means none, so callers pass settings on without checking whether they were
// filled in.
void StruggleComponent::Send(u32 msg, int recurse) {
  if (msg && mpOwner) mpOwner->SendMsg((int)msg, recurse);
}

void StruggleComponent::Message(int msg) {
  // Without this, message 0 would match an on or off message left at 0 and switch the struggle.
  if (msg == 0) return;
  // The on message is tested first, so if both settings hold the same id, that message turns the
  // struggle on.
  if ((u32)msg == mSettings.onMsg) {
    HostActed();
    mOn = 1;
  } else if ((u32)msg == mSettings.offMsg) {
    HostActed();
    mOn = 0;
  }
}

void StruggleComponent::Update(float dt) {
  Component::Update(dt);
  if (mpOwner && mpOwner->IsMovable()) {
    Mtx_MulV(mpOwner->GetCompMtx(), &mSettings.startOffset, &mStartPos);
  }
  // A loaded status waits here until the first update, when its animators are turned on. SetStatus
  // would not do: mStatus already equals the loaded value, so it would return at once. Going
  // straight to TurnOnAnimations also avoids sending the won or lost message again. -1 means
  // nothing is pending.
  if (mPendingStatus >= 0) {
    mStatus = mPendingStatus;
    mPendingStatus = -1;
    TurnOnAnimations(mStatus);
  }
}

// Answers 1 and sends the start message, or answers 0 and sends the refusal message. A struggle
// that may refuse does so whenever mustStart is 0. Neither answer touches the status; that is left
// to SetStatus.
int StruggleComponent::StartStruggleEvent(int mustStart) {
  HostActed();  // a struggle asked for
  if (mustStart == 0 && mSettings.refusalAllowed) {
    Send(mSettings.refusalMsg, 0);
    return 0;
  }
  Send(mSettings.startMsg, 0);
  return 1;
}

void StruggleComponent::SetStatus(int status) {
  // Setting the present status again must not restart animators or repeat messages.
  if (status == mStatus) return;
  // Old animators go off before new ones go on. If one animator served both phases, the other
  // order would leave it turned off.
  TurnOffAnimations(mStatus);
  switch (status) {
    case STATUS_STARTING:
    case STATUS_STRUGGLING: TurnOnAnimations(status); break;
    case STATUS_WON:
      TurnOnAnimations(status);
      Send(mSettings.wonMsg, 1);
      break;
    case STATUS_LOST:
      TurnOnAnimations(status);
      Send(mSettings.lostMsg, 1);
      break;
    case STATUS_NONE:
      Send(mSettings.resetMsg, 0);
      // The struggle animators were held at speed 0 by TurnOnAnimations, so they get their normal
      // speed back before being sent to their start position.
      ForEachAnimator(STATUS_STRUGGLING, [](AnimatorComponent* a) {
        a->SetSpeed(1.0f);
        a->PlayTo(a->GetStartPos());
      });
      break;
    default: break;
  }
  // Stored last: TurnOffAnimations needs the old status, and anything that runs while the messages
  // above are being sent still sees it.
  mStatus = (s8)status;
}

// Null for STATUS_NONE and unknown values, which makes ForEachAnimator skip the entry; turning
// animations on or off for them therefore does nothing.
AnimatorComponent* StruggleComponent::AnimatorFor(StruggleAnimationComponent* s, int status) {
  switch (status) {
    case STATUS_STARTING: return s->GetInAnimationComponent();
    case STATUS_STRUGGLING: return s->GetStruggleAnimationComponent();
    case STATUS_WON: return s->GetWonAnimationComponent();
    case STATUS_LOST: return s->GetLostAnimationComponent();
    default: return nullptr;
  }
}

template <class Fn>
void StruggleComponent::ForEachAnimator(int status, Fn fn) {
  const ComponentListHeader* list = mSettings.animComps.get();
  const u32 n = Component_ListCount(mSettings.animComps);
  for (u32 i = 0; i < n; i++) {
    // Names are searched again on every call and nothing is cached, so no pointer to a removed
    // component can linger, at the cost of a tree search per list entry.
    StruggleAnimationComponent* s = FindStruggleAnimComp((int)ComponentList_Word(list, i));
    // Host: a name matching no struggle animation of the tree plays nothing; said once.
    if (!s) HostSettingLack("struggle animation", ComponentList_Word(list, i), "struggle_anim_components");
    if (AnimatorComponent* a = s ? AnimatorFor(s, status) : nullptr) {
      if (a->HostCanPlay()) s->HostActed();  // its animator plays for the struggle
      fn(a);
    }
  }
}

void StruggleComponent::TurnOnAnimations(int status) {
  ForEachAnimator(status, [status](AnimatorComponent* a) {
    a->TurnOn();
    // Speed 0 keeps the struggle animation from running by itself; its time is set from outside
    // through SetAnimPos.
    if (status == STATUS_STRUGGLING) a->SetSpeed(0.0f);
  });
}

void StruggleComponent::TurnOffAnimations(int status) {
  ForEachAnimator(status, [](AnimatorComponent* a) { a->TurnOff(); });
}

void StruggleComponent::SetAnimPos(float pos) {
  ForEachAnimator(STATUS_STRUGGLING, [pos](AnimatorComponent* a) { a->SetTime(pos); });
}

// Asks only the first listed struggle animation, though SetAnimPos moves them all. The answer is 0
// when the list is empty, the name finds nothing or that entry has no struggle animator.
float StruggleComponent::GetStruggleStartPos() {
  if (Component_ListCount(mSettings.animComps) == 0) return 0.0f;
  StruggleAnimationComponent* s = FindStruggleAnimComp((int)ComponentList_Word(mSettings.animComps.get(), 0));
  AnimatorComponent* a = s ? s->GetStruggleAnimationComponent() : nullptr;
  return a ? a->GetStartPos() : 0.0f;
}

StruggleAnimationComponent* StruggleComponent::FindStruggleAnimComp(int name) {
  return FindStruggleAnimComp(mpOwner, name);
}

// Depth-first search: the container itself, then each child with its whole subtree in sibling
// order. The first match wins, so a name used twice resolves to the one met earlier.
StruggleAnimationComponent* StruggleComponent::FindStruggleAnimComp(ComponentContainer* container, int name) {
  if (!container) return nullptr;
  Component* c = container->GetComponentByName(name);
  // The type test makes the cast valid. A component of another type with the same name does not
  // end the search; it goes on into the children.
  if (c && c->GetType() == StruggleAnimationComponent::TYPE) return static_cast<StruggleAnimationComponent*>(c);
  for (ComponentContainer* child = container->GetChild(); child; child = child->GetSibling()) {
    if (StruggleAnimationComponent* s = FindStruggleAnimComp(child, name)) return s;
  }
  return nullptr;
}

// Writes 28 bytes: the on switch, the status, two padding bytes, then facing and start position as
// six floats (4 + 6 * 4). PersistenceLoad reads the same order, so both must change together.
void* StruggleComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  b[0] = mOn;
  b[1] = (u8)mStatus;
  b[2] = b[3] = 0;  // padding: a save never carries stale memory
  p = b + 4;
  p = Persist_PutF32(p, mFacing.x);
  p = Persist_PutF32(p, mFacing.y);
  p = Persist_PutF32(p, mFacing.z);
  p = Persist_PutF32(p, mStartPos.x);
  p = Persist_PutF32(p, mStartPos.y);
  return Persist_PutF32(p, mStartPos.z);
}

void* StruggleComponent::PersistenceLoad(void* p) {
  const u8* b = static_cast<const u8*>(p);
  mOn = b[0];
  // The status is set at once, so queries are right after the load, and also left pending so that
  // the next Update starts its animators.
  mStatus = mPendingStatus = (s8)b[1];
  p = static_cast<u8*>(p) + 4;
  // The saved placement replaces the one computed in Init.
  p = Persist_GetF32(p, &mFacing.x);
  p = Persist_GetF32(p, &mFacing.y);
  p = Persist_GetF32(p, &mFacing.z);
  p = Persist_GetF32(p, &mStartPos.x);
  p = Persist_GetF32(p, &mStartPos.y);
  return Persist_GetF32(p, &mStartPos.z);
}

// Puts back only the on switch; status, facing and start position stay as they are.
void StruggleComponent::PersistenceReset() { mOn = mSettings.isActive ? 1 : 0; }

bool StruggleComponent::IsZephyrType(int type) { return type == TYPE || Component::IsZephyrType(type); }

namespace {

const ScriptClassRow kStruggleClassRows[] = {{"setanimin", nullptr, 2, StruggleComponent::DSetAnimIn},
                                             {"setanim", nullptr, 2, StruggleComponent::DSetAnim},
                                             {"setanimwon", nullptr, 2, StruggleComponent::DSetAnimWon},
                                             {"setanimlost", nullptr, 2, StruggleComponent::DSetAnimLost}};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kStruggleClassRowsListed("struggle", {kStruggleClassRows});

}  // namespace

VM::VMObject* StruggleComponent::GetZephyrClass() {
  return ScriptClass_Build(&gStruggleClass, "struggle", kStruggleClassRows);
}

void StruggleComponent::DestroyZephyrClass() { ScriptClass_Release(&gStruggleClass); }

// Each of the four natives only picks the getter and setter for its phase; ScriptSet does the
// work. The getter lets it detect an unchanged name, and the string tells argument errors which
// native was called.
void StruggleComponent::DSetAnimIn(int nArgs, int retSlot) {
  ScriptSet<&StruggleComponent::GetStruggleAnimIn, &StruggleComponent::SetStruggleAnimIn>(
      nArgs, retSlot, "StruggleComponent::DSetAnimIn");
}
void StruggleComponent::DSetAnim(int nArgs, int retSlot) {
  ScriptSet<&StruggleComponent::GetStruggleAnim, &StruggleComponent::SetStruggleAnim>(nArgs, retSlot,
                                                                                      "StruggleComponent::DSetAnim");
}
void StruggleComponent::DSetAnimWon(int nArgs, int retSlot) {
  ScriptSet<&StruggleComponent::GetStruggleAnimWon, &StruggleComponent::SetStruggleAnimWon>(
      nArgs, retSlot, "StruggleComponent::DSetAnimWon");
}
void StruggleComponent::DSetAnimLost(int nArgs, int retSlot) {
  ScriptSet<&StruggleComponent::GetStruggleAnimLost, &StruggleComponent::SetStruggleAnimLost>(
      nArgs, retSlot, "StruggleComponent::DSetAnimLost");
}

// ---- StruggleAnimationComponent ----------------------------------------------------------------

void StruggleAnimationComponent::FindAnimators() {
  // Same order as kSettings and mpAnims; the index ties the three together.
  const u32 names[4] = {mSettings.in, mSettings.struggle, mSettings.won, mSettings.lost};
  static const char* const kSettings[4] = {"struggle_anim_in", "struggle_anim_loop", "struggle_anim_won",
                                           "struggle_anim_lost"};
  for (int i = 0; i < 4; i++) {
    // Cleared first because PersistenceLoad runs this again: a name that no longer resolves must
    // not keep its old pointer.
    mpAnims[i] = nullptr;
    // A name of 0 means the phase has no animator and is not reported as a lack.
    if (!names[i] || !mpOwner) continue;
    // Looks only in its own container, unlike StruggleComponent's search for struggle animations,
    // which descends into children.
    Component* c = mpOwner->GetComponentByName((int)names[i]);
    if (c && c->GetType() == AnimatorComponent::TYPE) mpAnims[i] = static_cast<AnimatorComponent*>(c);
    // Host: a name matching no animator of its own object plays nothing; said once.
    if (!mpAnims[i]) HostSettingLack("animator", names[i], kSettings[i]);
  }
}

void* StruggleAnimationComponent::PersistenceSave(void* p) {
  // Carries nothing; written as zeros so a save never holds stale memory.
  return Persist_PutU32(p, 0);
}

void* StruggleAnimationComponent::PersistenceLoad(void* p) {
  // Animator pointers are not part of the save, so they are looked up by name again.
  FindAnimators();
  // Steps over the one word PersistenceSave wrote; a different step would misplace everything read
  // after it.
  return static_cast<u8*>(p) + 4;
}
