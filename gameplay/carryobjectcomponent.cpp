// CarryObjectComponent, its factory and its script class (see
// carryobjectcomponent.h).

#include "gameplay/carryobjectcomponent.h"

#include "character/personsim.h"
#include "components/descmgr.h"
#include "gfx/animtable.h"
#include "gfx/character.h"
#include "gfx/cs_skelanim.h"
#include "script/scriptclass.h"
#include "script/vm.h"

// clang-format off
const ComponentStructDescEntry CarryObjectComponent::aStructDesc[] = {
    {0xFBE36EA9, CSD_INT,  0, 0, nullptr, 0},  // kind
    {0xD9C5424A, CSD_INT,  4, 0, nullptr, 0},  // hold mask
    {0x6E86B446, CSD_INT,  8, 0, nullptr, 0},  // hold animation
    {0x7511808C, CSD_INT, 12, 0, nullptr, 0},  // use mask
    {0xB4CDD9BE, CSD_INT, 16, 0, nullptr, 0},  // use animation
    {0x740BEE11, CSD_INT, 20, 0, nullptr, 0},  // equip mask
    {0xF66512DF, CSD_INT, 24, 0, nullptr, 0},  // equip animation
    {0x3622EB49, CSD_INT, 28, 0, nullptr, 0},  // unequip animation
    {0x4940367B, CSD_INT, 32, 0, nullptr, 0},  // pre-equip animation
    {0x161CE546, CSD_INT, 36, 0, nullptr, 0}}; // post-unequip animation
// clang-format on

namespace {
// The factory object registers the component by being constructed at start-up; the empty
// force-link function below gives other code a symbol that pulls this object into the link.
ComponentFactoryOf<CarryObjectComponent> gCarryObjectCompFact;
VM::VMObject* gCarryObjectClass = nullptr;

// Animation durations come in ticks: 9600 ticks are 2.0 seconds on mTimer.
constexpr float kTicksPerSecond = 4800.0f;
// Stands in mTimer until AnimCB puts an animation's real duration there.
constexpr float kInitTimer = 10.0f;

// With no model there are no notes, so Update may pass its model on unchecked.
u32 MaskNotesOf(Character* model) { return model ? model->GetNotesMaskAnim() : 0; }
}  // namespace

u32 (*CarryObjectComponent::spfMaskNotes)(Character*) = MaskNotesOf;

void CarryObjectComponentFactoryForceLink() {}

// Also serves PersistenceLoad and PersistenceReset. Each of them therefore drops the event
// callback and the owner, and both have to be set again afterwards.
void CarryObjectComponent::Init() {
  // Host: a kind the engine knows nothing of makes an ordinary item; said
  // once.
  if (mSettings.kind && mSettings.kind != KIND_SLINGSHOT) HostSettingLack("carry kind", mSettings.kind, "carry_kind");
  mpfEvent = nullptr;
  mInterrupted = 0;
  mState = ST_IDLE;
  mKeepGoing = 0;
  mTimer = kInitTimer;
  mpOwnerPerson.Clear();
}

// Reads no bytes: p goes back as it came, so the next reader starts at the same place.
void* CarryObjectComponent::PersistenceLoad(void* p) {
  Init();
  return p;
}

// No caller in the engine: kept as the class's own, it counts nothing.
int CarryObjectComponent::OwnershipAquire(PersonSim* person) {
  // The present owner may ask again and gets 1 without a second lock; another person gets 0 while
  // that owner lives.
  if (PersonSim* owner = mpOwnerPerson.Get()) return owner == person ? 1 : 0;
  // An owner that went without letting go leaves its lock: the newcomer takes it.
  const bool locked = mpOwnerPerson.IsHeld();
  // Set overwrites the reference, so whether it was held has to be read before this.
  mpOwnerPerson.Set(person);
  // One lock stands for one ownership. A lock taken over from a vanished owner is not doubled, so
  // the single Release in OwnershipRelease balances it.
  if (mpOwner && !locked) mpOwner->Lock();
  return 1;
}

int CarryObjectComponent::OwnershipRelease(PersonSim* person) {
  // A person who is not the owner changes nothing, and the lock stays.
  if (!mpOwnerPerson.Is(person)) return 0;
  mpOwnerPerson.Clear();
  if (mpOwner) mpOwner->Release();
  return 1;
}

// Only picks the state; the next Update with an owner starts the animation. Equip(0) runs 40, 41,
// 20, 21 and then idle, Equip(1) starts at 20.
int CarryObjectComponent::Equip(int immediate) {
  mState = immediate ? ST_EQUIP : ST_PRE_EQUIP;
  return 1;
}

int CarryObjectComponent::Unequip(int immediate) {
  mState = ST_UNEQUIP;
  // Read once the unequip animation is over: set, the states run 31, 50, 51, 100; clear, 31 goes
  // straight to 100.
  mKeepGoing = immediate ? 0 : 1;
  return 1;
}

int CarryObjectComponent::Use() {
  // Equip, unequip and a use already under way are not interrupted; the caller gets 0 and has to
  // ask again.
  if ((mState != ST_IDLE && mState != ST_HOLDING) || mSettings.kind == KIND_SLINGSHOT) return 0;
  mState = ST_USE;
  return 1;
}

// self is the pointer Play handed over. A null anim sets the timer to 0, so the running state ends
// at its next TimeUp.
void CarryObjectComponent::AnimCB(Character*, void* self, SkelAnim* anim) {
  static_cast<CarryObjectComponent*>(self)->mTimer = anim ? SkelAnim_Duration(anim) / kTicksPerSecond : 0.0f;
}

void CarryObjectComponent::Play(u32 anim, u32 mask, s16 orElse) {
  PersonSim* owner = mpOwnerPerson.Get();
  Character* model = owner ? owner->GetCharacter() : nullptr;
  // A missing animation skips its step instead of stalling: ST_PRE_EQUIP without one goes to
  // ST_EQUIP, which the next Update handles.
  if (!anim || !model) {
    mState = orElse;
    return;
  }
  // Each starting state is followed by its running state one higher, such as 20 by 21. New states
  // have to keep this pairing.
  mState = (s16)(mState + 1);
  const auto* desc = static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindID((int)mask, (int)BLENDMASK_DESC_TYPE));
  model->PlayMaskOverrideAnim((int)anim, desc, BLEND, AnimCB, this, 0, 0);
}

void CarryObjectComponent::Event(int event) {
  if (mpfEvent) mpfEvent(mpOwnerPerson.Get(), event, mSettings.kind);
}

void CarryObjectComponent::SendAll(u32 msg) {
  if (mpOwner) mpOwner->SendMsg((int)msg, 1);
}

// Changes the timer, so it may run only once per update. With 0.03 left and a dt of 0.02 the first
// call leaves 0.01 and answers false, the second answers true.
bool CarryObjectComponent::TimeUp(float dt) {
  mTimer -= dt;
  return mTimer <= 0.0f;
}

void CarryObjectComponent::Update(float dt) {
  PersonSim* owner = mpOwnerPerson.Get();
  Character* model = owner ? owner->GetCharacter() : nullptr;
  // The early return freezes state and timer for as long as the interaction lasts. mInterrupted
  // makes sure the animation is stopped only on the first such update.
  if (owner && owner->IsInInteractState()) {
    if (!mInterrupted && model) model->StopMaskOverrideAnim();
    mInterrupted = 1;
    return;
  }
  if (mInterrupted) {
    mInterrupted = 0;
    // Only the hold animation starts over, in the switch below on this same update; other running
    // states go on with the time they had left.
    if (mState == ST_HOLDING) mState = ST_IDLE, mTimer = 0.0f;
  }
  Component::Update(dt);
  if (!owner) return;
  // Running states end in 1. ST_FINISHED, 101, does too, hence the upper bound; starting states
  // have no animation of their own to read notes from.
  const u32 notes = (mState % 10 == 1 && mState < ST_FINISHING) ? spfMaskNotes(model) : 0;
  switch (mState) {
    case ST_IDLE: Play(mSettings.holdAnim, mSettings.holdMask, ST_IDLE); break;
    case ST_HOLDING:
      // Back to idle means that the next update plays the hold animation again, which makes the
      // loop.
      if (TimeUp(dt)) mState = ST_IDLE;
      break;
    case ST_USE:
      if (model) model->CancelLoadingAnim();
      Play(mSettings.useAnim, mSettings.useMask, ST_IDLE);
      break;
    case ST_USING:
      if (notes & NOTE_ACT) {
        SendAll(MSG_USE);
        Event(4);
      }
      // The callback runs before the state is set, so a state asked for inside it is replaced by
      // idle.
      if (TimeUp(dt)) Event(5), mState = ST_IDLE;
      break;
    case ST_EQUIP: Play(mSettings.equipAnim, mSettings.equipMask, ST_IDLE); break;
    case ST_EQUIPPING:
      if (notes & NOTE_ACT) SendAll(MSG_SHOW);
      if (notes & NOTE_EVENT) Event(0);
      if (TimeUp(dt)) Event(1), mState = ST_IDLE;
      break;
    // Without an unequip animation the item finishes at once, with neither event 3 nor the
    // post-unequip step.
    case ST_UNEQUIP: Play(mSettings.unequipAnim, mSettings.equipMask, ST_FINISHING); break;
    case ST_UNEQUIPPING:
      if (notes & NOTE_ACT) SendAll(MSG_HIDE);
      // The message goes out only along with the event, so an item without a callback sends no
      // MSG_UNEQUIP.
      if ((notes & NOTE_EVENT) && mpfEvent) {
        Event(2);
        SendAll(MSG_UNEQUIP);
      }
      if (TimeUp(dt)) Event(3), mState = mKeepGoing ? ST_POST_UNEQUIP : ST_FINISHING;
      break;
    case ST_PRE_EQUIP: Play(mSettings.preEquipAnim, mSettings.equipMask, ST_EQUIP); break;
    case ST_PRE_EQUIPPING:
      if (TimeUp(dt)) mState = ST_EQUIP;
      break;
    case ST_POST_UNEQUIP: Play(mSettings.postUnequipAnim, mSettings.equipMask, ST_FINISHING); break;
    case ST_POST_UNEQUIPPING:
      if (TimeUp(dt)) mState = ST_FINISHING;
      break;
    case ST_FINISHING:
      Event(6);
      // No case handles this state, so event 6 is sent once and the item rests until Equip,
      // Unequip or Init.
      mState = ST_FINISHED;
      break;
    default: break;
  }
}

bool CarryObjectComponent::IsZephyrType(int type) {
  return type == TYPE || type == Component::ZEPHYR_TYPE || ZephyrObject::IsZephyrType(type);
}

namespace {

const ScriptClassRow kCarryObjectRows[] = {
    {"lastinteracter", "interact_lastinteracter", 1, CarryObjectComponent::DGetLastCarryObjecter}};
// Listed when the program starts: a script may never get one of its objects.
const ScriptClass_HostListAtStart kCarryObjectListedAtStart("carryobject", {kCarryObjectRows});

}  // namespace

VM::VMObject* CarryObjectComponent::GetZephyrClass() {
  return ScriptClass_Build(&gCarryObjectClass, "carryobject", kCarryObjectRows);
}

void CarryObjectComponent::DestroyZephyrClass() { ScriptClass_Release(&gCarryObjectClass); }

void CarryObjectComponent::DGetLastCarryObjecter(int, int retSlot) {
  // Nil goes in first, so that no component, no owner or an owner without a table all answer nil.
  VM::ReturnNil(retSlot);
  CarryObjectComponent* c = ScriptClass_ThisOr<CarryObjectComponent>(
      TYPE, "*** CarryObjectComponent::DGetLastCarryObjecter - Error, could not find Zephyr Object ***\n");
  PersonSim* owner = c ? c->mpOwnerPerson.Get() : nullptr;
  if (!owner) return;
  if (VM::VMObject* t = owner->GetZephyrTable()) VM::ReturnTable(retSlot, t);
}
