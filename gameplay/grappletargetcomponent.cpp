// GrappleTargetComponent and its factory (see grappletargetcomponent.h).

#include "gameplay/grappletargetcomponent.h"

#include "core/brixmtx.h"

// clang-format off
const ComponentStructDescEntry GrappleTargetComponent::aStructDesc[] = {
    {0x462CE4F5, CSD_VECTOR, 0,  0, nullptr, 0},  // "position"
    {0x8DDAF3EE, CSD_INT,    12, 0, nullptr, 0},  // "isActive"
    {0x9F79558F, CSD_INT,    16, 0, nullptr, 0},  // "start"
    {0xB95616B6, CSD_INT,    20, 0, nullptr, 0},  // "stop"
    {0x98CCBE36, CSD_INT,    24, 0, nullptr, 0},  // attach message
    {0x7128F8CF, CSD_INT,    28, 0, nullptr, 0},  // let-go message
    {0xC69866FE, CSD_INT,    32, 0, nullptr, 0}};
// clang-format on

GrappleTargetComponent* GrappleTargetComponent::mpTriggeredHead = nullptr;

namespace {
ComponentFactoryOf<GrappleTargetComponent> gGrappleTargetCompFact;
}  // namespace

void GrappleTargetComponentFactoryForceLink() {}

void GrappleTargetComponent::ComputeWorldPos() {
  if (mpOwner) {
    Mtx_MulV(mpOwner->GetCompMtx(), &mSettings.position, &mvWorldPos);
  } else {
    mvWorldPos = mSettings.position;
  }
}

void GrappleTargetComponent::Unlink() {
  // Without a previous target this one is either the head or not in the list at all. Only the head
  // may move mpTriggeredHead, so unlinking a target that was never on leaves the list as it is.
  if (mpPrev) {
    mpPrev->mpNextTarget = mpNextTarget;
  } else if (mpTriggeredHead == this) {
    mpTriggeredHead = mpNextTarget;
  }
  if (mpNextTarget) mpNextTarget->mpPrev = mpPrev;
  // Cleared links let Unlink run twice in a row, as when a target that is already off gets
  // destroyed.
  mpPrev = mpNextTarget = nullptr;
}

void GrappleTargetComponent::Link() {
  // Unlinking first keeps a target from entering twice. Linking the head again without this would
  // make it its own next target, and a walk of the list would never end.
  Unlink();
  mpNextTarget = mpTriggeredHead;
  if (mpTriggeredHead) mpTriggeredHead->mpPrev = this;
  mpTriggeredHead = this;
}

void GrappleTargetComponent::Init() {
  mActive = 0;
  ComputeWorldPos();
  if (mSettings.isActive) TurnOn();
}

void GrappleTargetComponent::TurnOn() {
  if (mActive) return;
  ComputeWorldPos();
  mActive = 1;
  Link();
}

void GrappleTargetComponent::TurnOff() {
  if (!mActive) return;
  mActive = 0;
  Unlink();
}

void GrappleTargetComponent::Message(int msg) {
  if (msg == 0) return;
  // When both settings hold the same message, the on branch wins and the target is never turned
  // off by it.
  if ((u32)msg == mSettings.onMsg) {
    HostActed();
    TurnOn();
  } else if ((u32)msg == mSettings.offMsg) {
    HostActed();
    TurnOff();
  }
}

void GrappleTargetComponent::Update(float dt) {
  Component::Update(dt);
  if (mpOwner && mpOwner->IsMovable()) ComputeWorldPos();
}

// The search starts behind this target, so the caller looks at mpTriggeredHead itself. A target
// turned off during a walk has lost its link and gives null here, so fetch the next one before
// turning it off.
GrappleTargetComponent* GrappleTargetComponent::GetNextTriggered() const {
  for (GrappleTargetComponent* t = mpNextTarget; t; t = t->mpNextTarget)
    if (t->mActive) return t;
  return nullptr;
}

void GrappleTargetComponent::SetGrappleOn(int on) {
  HostActed();  // grappled or let go
  const u32 msg = on ? mSettings.attachMsg : mSettings.releaseMsg;
  if (msg && mpOwner) mpOwner->SendMsg((int)msg, 0);
}
