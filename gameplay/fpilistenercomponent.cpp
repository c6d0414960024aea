// FPIListenerComponent and its factory (see fpilistenercomponent.h).

#include "gameplay/fpilistenercomponent.h"

#include "host/os.h"

// clang-format off
const ComponentStructDescEntry FPIListenerComponent::aStructDesc[] = {
    {0x724FC9E2, CSD_INT,   0,  0, nullptr, 0},  // once
    {0x1E783E6A, CSD_INT,   4,  0, nullptr, 0},
    {0xFCC3BB2F, CSD_INT,   8,  0, nullptr, 0},  // listen
    {0xB29A809B, CSD_FLOAT, 12, 0, nullptr, 0},  // "delay"
    {0xB6BD307F, CSD_INT,   16, 0, nullptr, 0}};  // "message"
// clang-format on

namespace {
ComponentFactoryOf<FPIListenerComponent> gFPIListenerCompFact;
}  // namespace

void FPIListenerComponentFactoryForceLink() {}

void FPIListenerComponent::Update(float dt) {
  Component::Update(dt);
  mfSinceHit += dt;
}

int FPIListenerComponent::Hit() {
  if (mFired && (mSettings.once || mfSinceHit < mSettings.delay)) return 0;
  mFired = 1;
  HostActed();  // looked at
  mfSinceHit = 0.0f;
  // Host: the log names each accepted hit.
  OSReport("FPIListenerComponent: %08x looked at, message %08x\n", (u32)(mpOwner ? mpOwner->GetName() : 0),
           (u32)mSettings.message);
  // A 0 message reaches no component.
  if (mSettings.message && mpOwner) mpOwner->SendMsg((int)mSettings.message, 0);
  return 1;
}
