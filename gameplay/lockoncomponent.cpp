// LockonComponent and its factory (see lockoncomponent.h).

#include "gameplay/lockoncomponent.h"

#include "core/brixmtx.h"
#include "host/os.h"
#include "player/lockonmgr.h"

// The last entry repeats the one before it, as the stored tables do.
// clang-format off
const ComponentStructDescEntry LockonComponent::aStructDesc[] = {
    {0x462CE4F5, CSD_VECTOR, 0, 0, nullptr, 0},  // position
    {0x8DDAF3EE, CSD_INT,   12, 0, nullptr, 0},  // on at start
    {0x9F79558F, CSD_INT,   16, 0, nullptr, 0},  // start
    {0xB95616B6, CSD_INT,   20, 0, nullptr, 0},  // stop
    {0xA75B9050, CSD_INT,   24, 0, nullptr, 0},  // lock-on message
    {0x484E208D, CSD_INT,   28, 0, nullptr, 0},  // lock-off message
    {0xBFD4870F, CSD_FLOAT, 32, 0, nullptr, 0},
    {0x63EB903F, CSD_FLOAT, 36, 0, nullptr, 0},
    {0x63EB903F, CSD_FLOAT, 36, 0, nullptr, 0}};
// clang-format on

namespace {
ComponentFactoryOf<LockonComponent> gLockonCompFact;
}  // namespace

void LockonComponentFactoryForceLink() {}

// Done whatever mOn says, so the manager is not left holding a pointer to a destroyed component.
LockonComponent::~LockonComponent() { LockOnMgr::RemoveLockonTarget(this); }

void LockonComponent::ComputeWorldPos() {
  // Without an owner the last world position stays as it was.
  if (mpOwner) Mtx_MulV(mpOwner->GetCompMtx(), &mSettings.position, &mWorldPos);
}

void LockonComponent::Init() {
  // Must precede Register, which returns at once when mOn is set.
  mOn = 0;
  ComputeWorldPos();
  if (mSettings.isActive) Register();  // set-up: not counted
}

void LockonComponent::Update(float dt) {
  Component::Update(dt);
  // A container that does not move skips the matrix work each frame and keeps the position taken
  // at its last switch-on.
  if (mpOwner && mpOwner->IsMovable()) ComputeWorldPos();
}

bool LockonComponent::Register() {
  if (mOn) return false;
  // Refreshed before the manager is given this target, since a static container's position may
  // date from an earlier switch-on.
  ComputeWorldPos();
  const int slot = LockOnMgr::AddLockonTarget(this);
  // Set before the slot is tested, so a refused component also counts as on; another attempt needs
  // a TurnOff first.
  mOn = 1;
  if (slot < 0) return false;  // refused, with the manager's report
  OSReport("LockonComponent: %08x registered with the lock-on manager\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  return true;
}

void LockonComponent::TurnOn() {
  // Only a switch-on that the manager accepts is counted; a repeated start message is not.
  if (Register()) HostActed();  // the manager takes it as a target again
}

void LockonComponent::TurnOff() {
  if (!mOn) return;
  LockOnMgr::RemoveLockonTarget(this);
  mOn = 0;
  OSReport("LockonComponent: %08x left the lock-on manager\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
}

void LockonComponent::Message(int msg) {
  if (msg == 0) return;
  // Start is tested first, so it wins if both settings hold the same hash.
  if ((u32)msg == mSettings.startMsg) {
    TurnOn();
  } else if ((u32)msg == mSettings.stopMsg) {
    TurnOff();
  }
}

void LockonComponent::SendLockon() {
  if (mSettings.lockonMsg && mpOwner) mpOwner->SendMsg((int)mSettings.lockonMsg, 0);
}

void LockonComponent::SendLockoff() {
  if (mSettings.lockoffMsg && mpOwner) mpOwner->SendMsg((int)mSettings.lockoffMsg, 0);
}

void* LockonComponent::PersistenceSave(void* p) { return Persist_PutU32(p, (u32)mOn); }

void LockonComponent::Switch(bool on) {
  if (on) {
    TurnOn();
  } else {
    TurnOff();
  }
}

void* LockonComponent::PersistenceLoad(void* p) {
  u32 on = 0;
  p = Persist_GetU32(p, &on);
  // If the component is already on, as after an Init with isActive set, a nonzero word changes
  // nothing and a zero word unregisters it.
  Switch(on != 0);
  return p;
}

void LockonComponent::PersistenceReset() { Switch(mSettings.isActive != 0); }
