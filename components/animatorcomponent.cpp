// AnimatorComponent (see animatorcomponent.h).

#include "components/animatorcomponent.h"

#include <cstring>

#include "core/rominstance.h"
#include "core/streamunittypes.h"
#include "gfx/animctrl2.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

// Plays the animation of a ROM instance and writes its pose into the container's matrix during
// Update. The first animator of a container holds its own controller; later ones without a source
// point to it through mpForward, and commands act on Owner(), so several animators can steer one
// animation with their own settings. Messages, scripts and PersistenceReset lead to Arm, SetTime
// or Stop. Update sends the done message at most once until a play, time or speed command re-arms
// it.
const ComponentStructDescEntry AnimatorComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},       // starts on
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},       // on message
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},       // off message
    {0x8C1D1043, CSD_INT, 12, 0, nullptr, 0},      // done message
    {0xA050A7DC, CSD_BITMASK, 16, 1, nullptr, 0},  // mode: turning on plays
    {0x6E023A40, CSD_BITMASK, 16, 2, nullptr, 0},  // mode: turning on plays to the time
    {0xC4081B46, CSD_BITMASK, 16, 4, nullptr, 0},  // mode bit 4 (not acted on)
    {0xD14D703E, CSD_INT, 20, 0, nullptr, 0},      // set start
    {0x6F949845, CSD_FLOAT, 24, 0, nullptr, 0},    // time
    {0x84A5DA07, CSD_FLOAT, 28, 0, nullptr, 0},    // start time
    {0xF95DCAA8, CSD_INT, 32, 0, nullptr, 0},      // source
};

namespace {

class AnimatorComponentFactory : public ComponentFactoryOf<AnimatorComponent> {
 public:
  int GetPriority() override { return 20; }
};
AnimatorComponentFactory gFactory;

// The container's own instance, or the source's: the unit's reference is
// given back at once, the record staying resident while the city holds it.
// A source that is not resident yet leaves the animator without a
// controller.
RomInstance* DefaultLookup(ComponentContainer* owner, u32 source) {
  if (!source) return owner ? owner->GetRomInstance() : nullptr;
  RomInstanceStr* entry = RomInstanceStr::Create(source, 0, 0);
  if (!entry) return nullptr;
  RomInstance* inst = entry->RomInstance();
  entry->Delete(0);
  return inst;
}

AnimatorComponent::RomInstanceLookup gLookup = DefaultLookup;
VM::VMObject* gClass = nullptr;

AnimatorComponent* This() { return ScriptClass_This<AnimatorComponent>(AnimatorComponent::ZEPHYR_TYPE); }

void DPlayTo(int nArgs, int result) {
  VM::ReturnNil(result);
  float v;
  if (AnimatorComponent* a = This(); a && ScriptArgs(nArgs, "AnimatorComponent::DPlayTo").GetNumber(1, &v))
    a->PlayTo(v);
}
void DPlayToShortest(int nArgs, int result) {
  VM::ReturnNil(result);
  float v;
  if (AnimatorComponent* a = This(); a && ScriptArgs(nArgs, "AnimatorComponent::DPlayToShortest").GetNumber(1, &v))
    a->PlayToShortest(v);
}
void DStop(int, int result) {
  if (AnimatorComponent* a = This()) a->Stop();
  VM::ReturnNil(result);
}
void DSetAt(int nArgs, int result) {
  VM::ReturnNil(result);
  float v;
  if (AnimatorComponent* a = This(); a && ScriptArgs(nArgs, "AnimatorComponent::DSetAt").GetNumber(1, &v))
    a->SetTime(v);
}
void DSetSpeed(int nArgs, int result) {
  VM::ReturnNil(result);
  float v;
  if (AnimatorComponent* a = This(); a && ScriptArgs(nArgs, "AnimatorComponent::DSetSpeed").GetNumber(1, &v))
    a->SetSpeed(v);
}
void DGetTime(int, int result) {
  AnimatorComponent* a = This();
  if (!a) return VM::ReturnNil(result);
  VM::ReturnNumber(result, a->GetTime());
}

}  // namespace

// Empty, but a call to it from elsewhere makes the linker keep this object file and with it the
// static factory.
void AnimatorComponentFactoryForceLink() {}

// Shared by all animators and read in Init, so it must be set before they are initialised; null
// brings DefaultLookup back.
void AnimatorComponent::HostSetRomInstanceLookup(RomInstanceLookup fn) { gLookup = fn ? fn : DefaultLookup; }

AnimatorComponent::AnimatorComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults) {}

AnimatorComponent::~AnimatorComponent() { delete mpCtrl; }

bool AnimatorComponent::IsZephyrType(int type) { return type == ZEPHYR_TYPE || Component::IsZephyrType(type); }

// On failure mpCtrl stays null, which the other methods check for, so Init can ignore the result.
// The container is made movable only once there is a controller to move it.
bool AnimatorComponent::MakeController(const RomInstance* inst) {
  if (!inst) return false;
  AnimStateRom state;
  if (!AnimStateRom_InitRomInstance(inst, &state)) return false;
  V_t pos;
  Q_t rot;
  RomInstance_Position(inst, &pos);
  RomInstance_Rotation(inst, &rot);
  mpCtrl = new (std::nothrow) AnimCtrl2(&state, &pos, &rot);
  if (!mpCtrl) return false;
  mpCtrl->SetContainer(mpOwner);
  mpOwner->EnableMovable();
  return true;
}

void AnimatorComponent::Init() {
  if (!mpOwner || mpCtrl) return;
  if (mSettings.source) {
    MakeController(gLookup(mpOwner, (u32)mSettings.source));
    return;
  }
  // Of three animators without a source, the first finds itself here and takes the container's own
  // instance, and the other two forward to it.
  Component* first = mpOwner->GetComponentByType(TYPE);
  if (first == this) {
    MakeController(gLookup(mpOwner, 0));
  } else {
    mpForward = static_cast<AnimatorComponent*>(first);
  }
}

// The three play commands pass through here so that the done message is re-armed before the
// controller starts. The message stored is the one of the controller's owner, even when a
// forwarding animator gave the command.
void AnimatorComponent::Arm(void (*cmd)(AnimCtrl2*, float), float v) {
  AnimatorComponent* o = Owner();
  if (!o->mpCtrl) return;
  HostActed();  // plays
  if (!o->mPlaying)
    OSReport("AnimatorComponent: %08x animator %08x starts playing\n", (u32)mpOwner->GetName(), (u32)GetName());
  o->mPlaying = 1;
  o->mDoneSent = 0;
  o->mActiveDoneMessage = (u32)o->mSettings.doneMessage;
  cmd(o->mpCtrl, v);
}

void AnimatorComponent::Play(float v) {
  Arm([](AnimCtrl2* c, float x) { c->Play(x); }, v);
}
void AnimatorComponent::PlayTo(float t) {
  Arm([](AnimCtrl2* c, float x) { c->PlayTo(x); }, t);
}
void AnimatorComponent::PlayToShortest(float t) {
  Arm([](AnimCtrl2* c, float x) { c->PlayToShortest(x); }, t);
}

// Re-arms the done message, since the controller may reach its end again, but leaves mPlaying as
// it was.
void AnimatorComponent::SetTime(float t) {
  AnimatorComponent* o = Owner();
  if (!o->mpCtrl) return;
  o->mDoneSent = 0;
  o->mpCtrl->Set(t);
}

void AnimatorComponent::SetSpeed(float s) {
  AnimatorComponent* o = Owner();
  if (!o->mpCtrl) return;
  o->mDoneSent = 0;
  o->mpCtrl->SetAnimSpeed(s);
}

void AnimatorComponent::Stop() {
  AnimatorComponent* o = Owner();
  if (!o->mpCtrl) return;
  o->mPlaying = 0;
  o->mpCtrl->Stop();
}

void AnimatorComponent::TurnOn() {
  // The start time is set first so that playing begins there. Bit 1 then wins over bit 2, so a
  // mode of 3 plays; with neither bit the animation only jumps to the time.
  if (mSettings.setStart) SetTime(mSettings.startTime);
  if (mSettings.mode & 1) {
    Play(mSettings.time);
  } else if (mSettings.mode & 2) {
    PlayTo(mSettings.time);
  } else {
    SetTime(mSettings.time);
  }
  // Must follow the play call, because Arm has just stored the owner's message and this animator's
  // own may differ.
  Owner()->mActiveDoneMessage = (u32)mSettings.doneMessage;
}

float AnimatorComponent::GetTime() {
  AnimatorComponent* o = Owner();
  return o->mpCtrl ? o->mpCtrl->UnitTime() : 0.0f;
}

float AnimatorComponent::GetTimeAsTicks() {
  AnimatorComponent* o = Owner();
  return o->mpCtrl ? o->mpCtrl->CurrentTime() : 0.0f;
}

const AnimTrack* AnimatorComponent::GetPositionTrack() {
  AnimatorComponent* o = Owner();
  return o->mpCtrl ? o->mpCtrl->GetTrackPosition() : nullptr;
}

void AnimatorComponent::Message(int msg) {
  // Zero means no message, so an on or off message left at 0 can't be triggered.
  if (msg == 0) return;
  if (msg == mSettings.onMessage) {
    TurnOn();  // counted where it plays
  } else if (msg == mSettings.offMessage) {
    Stop();
  }
}

void AnimatorComponent::Update(float dt) {
  Component::Update(dt);
  if (!mpCtrl) return;
  mpCtrl->Update(dt);
  if (!mSettings.source) {
    ComponentContainer* parent = mpOwner->GetParent();
    if (parent) {
      mpOwner->MulCompMtx(mpCtrl->GetMtx(), parent->GetCompMtx());
    } else {
      mpOwner->SetCompMtx(mpCtrl->GetMtx());
    }
  } else if (mPlaying) {
    // A source animation is laid on top of the matrix the container already has, and only while
    // playing. The copy keeps that factor unchanged while the container's matrix is written.
    Mtx_t world = *mpOwner->GetCompMtx();
    mpOwner->MulCompMtx(mpCtrl->GetMtx(), &world);
  }
  if (!mDoneSent && mActiveDoneMessage && mpCtrl->IsDone()) {
    // Set before sending, because a receiver may restart the animation during the call and clear
    // the flag; setting it afterwards would swallow the next done message.
    mDoneSent = 1;
    mpOwner->SendMsg((int)mActiveDoneMessage, 0);
  }
}

void* AnimatorComponent::PersistenceSave(void* p) {
  p = Persist_PutU32(p, (u32)(s32)mDoneSent);
  p = Persist_PutU32(p, mActiveDoneMessage);
  // The saved size depends on the controller: two values without one, five with it.
  // PersistenceLoad reads them in the same order and must find a controller exactly when the save
  // did.
  if (!mpCtrl) return p;
  TimeCtrlSave save;
  mpCtrl->Save(&save);
  p = Persist_PutU32(p, save.flags);
  p = Persist_PutF32(p, save.time);
  return Persist_PutF32(p, save.value);
}

void* AnimatorComponent::PersistenceLoad(void* p) {
  u32 done;
  p = Persist_GetU32(p, &done);
  mDoneSent = (s16)done;
  p = Persist_GetU32(p, &mActiveDoneMessage);
  if (!mpCtrl) return p;
  TimeCtrlSave save;
  p = Persist_GetU32(p, &save.flags);
  p = Persist_GetF32(p, &save.time);
  p = Persist_GetF32(p, &save.value);
  mpCtrl->Load(&save);
  return p;
}

void AnimatorComponent::PersistenceReset() {
  // The rewind touches just this animator's own controller, while TurnOn and Stop act on the
  // owner's.
  if (mpCtrl) mpCtrl->Set(0.0f);
  if (mSettings.startsOn) {
    TurnOn();
  } else {
    Stop();
  }
}

namespace {

// The counts include the object itself, which is why playto has 2 and reads its number at index 1.
const ScriptClassRow kAnimatorRows[] = {
    {"playto", nullptr, 2, DPlayTo},     {"playtoshortest", nullptr, 2, DPlayToShortest},
    {"stop", nullptr, 1, DStop},         {"setat", nullptr, 2, DSetAt},
    {"setspeed", nullptr, 2, DSetSpeed}, {"gettime", nullptr, 1, DGetTime},
};
// Listed when the program starts: a script may never get one of its objects.
const ScriptClass_HostListAtStart kAnimatorListedAtStart("animator", {kAnimatorRows});

}  // namespace

VM::VMObject* AnimatorComponent::GetZephyrClass() { return ScriptClass_Build(&gClass, "animator", kAnimatorRows); }

void AnimatorComponent::DestroyZephyrClass() { ScriptClass_Release(&gClass); }
