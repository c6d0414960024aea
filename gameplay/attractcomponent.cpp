// AttractComponent and its factory (see attractcomponent.h).

#include "gameplay/attractcomponent.h"

#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "host/os.h"

// Moves an object to a trigger volume that comes into range. The table maps setting name hashes to
// byte offsets in AttractSettings, with the trigger list passing through a converter into a bit
// mask. Init creates the listener on mPosition; its enter and exit callbacks set and clear
// mpTarget, and Update reads that pointer to choose between gliding to the volume, copying the
// container's position or standing still. Messages, loads and resets end in TurnOn or TurnOff,
// which keep the listener's presence in step with mOn.
const ComponentStructDescEntry AttractComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},
    {0x9E7F5994, CSD_INT, 12, 0, nullptr, 0},
    {0x6B4C15F6, CSD_CONVERTEDLIST, 16, 0, AttractComponentParseTriggerList, 0},
    {0x3B7C6E5A, CSD_FLOAT, 20, 0, nullptr, 0},
    {0x92190171, CSD_FLOAT, 24, 0, nullptr, 0}};

namespace {

class AttractComponentFactory : public ComponentFactoryOf<AttractComponent> {
 public:
  int GetPriority() override { return AttractComponent::PRIORITY; }
};
AttractComponentFactory gAttractCompFact;

constexpr float kAttractOvershoot = 0.05f;

}  // namespace

void AttractComponentFactoryForceLink() {}

u32 AttractComponentParseTriggerList(const ComponentListHeader* list) {
  // The same mask a trigger volume makes of its own list.
  return TriggerComponent::ParseTriggerList(list);
}

AttractComponent::~AttractComponent() {
  // Leaving the broad phase may call the exit callback, which only clears the target.
  if (mpListener) mpListener->Destroy();
  mpListener = nullptr;
}

void AttractComponent::Init() {
  mTime = 0.0f;
  mOn = mSettings.isActive ? 1 : 0;
  mAttracted = 0;
  mpTarget = nullptr;
  mPosition = mpOwner ? *mpOwner->GetCompPos() : V_t{0, 0, 0};
  mpListener =
      TriggerListener::Create(&mPosition, mSettings.radius, ListenerCBEnter, ListenerCBExit, this, nullptr, nullptr, 0);
  if (mpListener) {
    // The filter is set and committed before Add, so the listener does not go in without it.
    mpListener->SetCollisionFilter(mSettings.triggerBits | (u32)TriggerMgr::ParseCollisionFilterStr("attract"), 0);
    mpListener->CommitCollisionFilter();
    if (mOn) mpListener->Add();
  }
  if (mpOwner) mpOwner->EnableMovable();
}

void AttractComponent::TurnOn() {
  // Testing the old mOn keeps Add and Remove paired: a second on message, or a reset while already
  // on, adds nothing twice.
  if (!mOn && mpListener) mpListener->Add();
  mOn = 1;
}

void AttractComponent::TurnOff() {
  if (mOn && mpListener) mpListener->Remove();
  mOn = 0;
}

void AttractComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == mSettings.onMsg) {
    HostActed();
    TurnOn();
  } else if ((u32)msg == mSettings.offMsg) {
    HostActed();
    TurnOff();
  }
}

void AttractComponent::ListenerCBEnter(TriggerComponent* volume, void* user) {
  AttractComponent* a = static_cast<AttractComponent*>(user);
  if (!a || !volume) return;
  a->mpTarget = volume;
  // Each entry starts a new path from where the object is now, even when the volume replaces
  // another one halfway through a glide.
  a->mStart = a->mPosition;
  volume->GetPos(&a->mTargetPos);
  a->mTime = 0.0f;
}

void AttractComponent::ListenerCBExit(TriggerComponent* volume, void* user) {
  AttractComponent* a = static_cast<AttractComponent*>(user);
  // Only the followed volume counts; an earlier one that leaves after being replaced must not end
  // the movement.
  if (a && volume == a->mpTarget) a->mpTarget = nullptr;
}

void AttractComponent::Update(float dt) {
  Component::Update(dt);
  if (mOn && mpTarget) {
    bool follow = true;
    if (!mAttracted) {
      // Set before the message goes out and not cleared by a new target, which keeps the message
      // to one per attraction history.
      mAttracted = 1;
      HostActed();  // pulls its target in
      if (mSettings.attractMsg && mpOwner) mpOwner->SendMsg((int)mSettings.attractMsg, 0);
      // The message's handlers may have made the volume leave.
      follow = mpTarget != nullptr;
    }
    if (follow) {
      const bool arriving = mTime < 1.0f;
      mTime = mTime + dt < 1.0f ? mTime + dt : 1.0f;
      if (arriving && mTime >= 1.0f)
        OSReport("AttractComponent: %08x pulled in\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
      V_t goal;
      mpTarget->GetPos(&goal);
      goal.y += mSettings.heightOffset;
      float s = 1.0f;
      if (dt > 0.0f) {
        const float dx = goal.x - mTargetPos.x, dy = goal.y - mTargetPos.y, dz = goal.z - mTargetPos.z;
        // The listener's radius, never below 0.1, rather than the setting, which may be 0.
        const float radius = mpListener ? mpListener->mRadius : 0.1f;
        // With radius 2, a step of 0.05 s and a goal that moved 0.5, s is 0.25 / 0.05 / 2 = 2.5;
        // an unmoved goal gives 0, raised to 1 below.
        s = (dx * dx + dy * dy + dz * dz) / dt / radius;
      }
      if (s < 1.0f) s = 1.0f;
      mTargetPos = goal;
      // With s = 1, half a second gives k = 0.25 + 0.05 = 0.3 and a full second gives 1.05.
      float k = s * mTime * mTime;
      if (k > 0.0f) k += kAttractOvershoot;
      mPosition.x = mStart.x + k * (goal.x - mStart.x);
      mPosition.y = mStart.y + k * (goal.y - mStart.y);
      mPosition.z = mStart.z + k * (goal.z - mStart.z);
    }
  } else if (!mAttracted && mpOwner) {
    // Until the first attraction the listener travels with the container, so the enter callback
    // takes mStart from the object's current place.
    mPosition = *mpOwner->GetCompPos();
  }
  if (mpListener) mpListener->UpdPos(&mPosition);
  if (mpOwner) mpOwner->SetCompPos(&mPosition);
}

void* AttractComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mOn); }

void* AttractComponent::PersistenceLoad(void* p) {
  u32 on = 0;
  p = Persist_GetU32(p, &on);
  SetOn(on != 0);
  return p;
}

void AttractComponent::PersistenceReset() { SetOn(mSettings.isActive != 0); }

void AttractComponent::SetOn(bool on) { on ? TurnOn() : TurnOff(); }
