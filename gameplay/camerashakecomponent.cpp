// CameraShakeComponent and its factory (see camerashakecomponent.h).

#include "gameplay/camerashakecomponent.h"

#include "gameplay/gameplayutil.h"
#include "host/os.h"

// clang-format off
const ComponentStructDescEntry CameraShakeComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,    0, 0, nullptr, 0},  // on at start
    {0x8541406C, CSD_INT,    4, 0, nullptr, 0},  // on message
    {0xF7BE9018, CSD_INT,    8, 0, nullptr, 0},  // off message
    {0x6F949845, CSD_FLOAT, 12, 0, nullptr, 0},  // time
    {0xD6B9E1D8, CSD_FLOAT, 16, 0, nullptr, 0}}; // strength
// clang-format on

namespace {
ComponentFactoryOf<CameraShakeComponent> gCameraShakeCompFact;
}  // namespace

// The body is empty because the reference alone makes the linker keep this object file and the
// static factory in it.
void CameraShakeComponentFactoryForceLink() {}

void CameraShakeComponent::Init() {
  mOn = mSettings.isActive ? 1 : 0;
  // Done whatever the on setting says; mOn alone holds the switch state.
  Gameplay_AddTriggerType(mpOwner, "camerashake", false);
}

void CameraShakeComponent::Message(int msg) {
  // A message setting left at 0 would otherwise match message 0.
  if (msg == 0) return;
  // Off is tested first, so it wins if both settings hold the same message.
  if ((u32)msg == mSettings.offMsg) {
    HostActed();
    mOn = 0;
    OSReport("CameraShakeComponent: %08x switched off\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  } else if ((u32)msg == mSettings.onMsg) {
    HostActed();
    mOn = 1;
    OSReport("CameraShakeComponent: %08x switched on\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  }
}

void* CameraShakeComponent::PersistenceSave(void* p) { return Persist_PutU32(p, (u32)mOn); }

void* CameraShakeComponent::PersistenceLoad(void* p) {
  u32 on = 0;
  p = Persist_GetU32(p, &on);
  // Takes the saved word as it is, without the 0 or 1 choice that Init and the reset make.
  mOn = (s32)on;
  return p;
}

// Returns to the setting, dropping any switch made by messages; the trigger type from Init is left
// alone.
void CameraShakeComponent::PersistenceReset() { mOn = mSettings.isActive ? 1 : 0; }
