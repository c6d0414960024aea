// TriggerComponent and its factory (see triggercomponent.h).

#include "components/triggercomponent.h"

#include <cstring>
#include <new>
#include <vector>

#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "components/componentfactory.h"
#include "components/triggermgr.h"
#include "core/brixmtx.h"
#include "core/byteorder.h"

namespace {

// Keeps one box in the trigger broad phase around a point fixed to the owner, and sends the
// messages that go with it. LoadParams fills the settings, Init turns them into filter bits,
// radius and position, and TurnOn, reached by message, saved state or reset, takes a handle and
// enters the broad phase. Init has to come before TurnOn, because TurnOn recomputes the position
// just for movable owners. mOn is set only once a handle is held.
const ComponentStructDescEntry aTriggerComponentStructDesc[] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},
    {0xCEE85D67, CSD_CONVERTEDLIST, 12, 0, TriggerComponent::ParseTriggerList, 0},
    {0x93875A49, CSD_FLOAT, 16, 0, nullptr, 0},
    {0xE574F8AC, CSD_INT, 20, 0, nullptr, 0},
    {0x5C91096E, CSD_INT, 24, 0, nullptr, 0},
    {0xB945FF4A, CSD_VECTOR, 28, 0, nullptr, 0}};

class TriggerComponentFactory : public ComponentFactory {
 public:
  TriggerComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
  bool Create() override {
    if (!ComponentFactory::Create()) return false;
    ComponentFactoryMgr::Register(TriggerComponent::TYPE, this);
    ArchetypeMgr::RegisterComponent(TriggerComponent::TYPE, sizeof(TriggerSettings), aTriggerComponentStructDesc, 8);
    return true;
  }
  Component* CreateComponent(int name, ComponentContainer* owner, void* defaults) override {
    return new (std::nothrow) TriggerComponent(name, owner, defaults);
  }
};

// Its construction at program start pre-registers the factory; the type and its settings layout
// are registered later, in Create.
TriggerComponentFactory gTriggerCompFact;

}  // namespace

// Does nothing when called; a reference to it from elsewhere makes the linker keep this object
// file, and with it the static factory above.
void TriggerComponentFactoryForceLink() {}

TriggerComponent::TriggerComponent(int name, ComponentContainer* owner, const void* defaults)
    : Component(name, owner), mPos{0, 0, 0}, mOn(0), mSuppressExit(0), mPendingFilter(0), mActiveFilter(0), mRadius(0),
      mpHandle(nullptr) {
  if (defaults) {
    memcpy(&mSettings, defaults, sizeof mSettings);
  } else {
    memset(&mSettings, 0, sizeof mSettings);
  }
}

TriggerComponent::~TriggerComponent() {
  if (mpHandle) {
    mSuppressExit = 1;  // listeners hear the exit; the container gets no message
    // Exit callbacks run inside this call and still receive this volume, so it must happen while
    // the members are intact.
    mpHandle->Destroy();
    mpHandle = nullptr;
  }
}

void TriggerComponent::LoadParams(const ComponentHeader* fields, int fromArchetype) {
  Component_InitStruct(&mSettings, fields, 8, aTriggerComponentStructDesc, GetName(), mpOwner ? mpOwner->GetName() : 0,
                       fromArchetype);
}

// ORs the bits of the listed groups, so 0x40000000 and 0x80000000 give 0xC0000000. A null or empty
// list gives 0.
u32 TriggerComponent::ParseTriggerList(const ComponentListHeader* list) {
  if (!list) return 0;
  // Read in place, item by item: the caller has checked the count against the list's data.
  u32 bits = 0;
  for (u32 i = 0, n = ComponentList_Count(list); i < n; i++) {
    int hash = (int)ComponentList_Word(list, i);
    bits |= (u32)TriggerMgr::ParseCollisionFilterCrc32(&hash, 1);
  }
  return bits;
}

void TriggerComponent::WorldPos() {
  if (mpOwner) {
    Mtx_MulV(mpOwner->GetCompMtx(), &mSettings.centre, &mPos);
  } else {
    mPos = mSettings.centre;
  }
}

void TriggerComponent::WriteBox() {
  if (!mpHandle) return;
  hkAabb* box = mpHandle->GetAABB();
  box->m_min.set(mPos.x - mRadius, mPos.y - mRadius, mPos.z - mRadius);
  box->m_max.set(mPos.x + mRadius, mPos.y + mRadius, mPos.z + mRadius);
}

void TriggerComponent::Init() {
  if (mSettings.enterMsg || mSettings.exitMsg) mPendingFilter |= PLAYERCALLBACK_BIT;
  // The mask keeps bits 27 to 31, so list bits 0x40000001 add just 0x40000000.
  mPendingFilter |= mSettings.triggerBits & TRIGGER_GROUP_MASK;
  // Bits that other components add after this point stay pending until they commit again.
  CommitCollisionFilter();
  mRadius = mSettings.range < 0.1f ? 0.1f : mSettings.range;
  WorldPos();
}

void TriggerComponent::Update(float dt) {
  Component::Update(dt);
  if (mOn && mpOwner && mpOwner->IsMovable()) {
    WorldPos();
    WriteBox();
  }
}

void TriggerComponent::TurnOn() {
  if (mOn) return;
  mpHandle = TriggerMgrHkBroadPhaseHandle::Create(TriggerMgrHkBroadPhaseHandle::KIND_VOLUME, this);
  if (!mpHandle) return;  // every handle taken: the volume stays off
  mOn = 1;
  if (mpOwner && mpOwner->IsMovable()) WorldPos();
  // The box must be in the slot before AddToBroadPhase, which reads it from there and can fire
  // enters at once.
  WriteBox();
  mpHandle->AddToBroadPhase();
}

void TriggerComponent::TurnOff() {
  if (!mOn) return;
  // Both members are cleared before Destroy, so an exit callback that calls TurnOff again finds
  // the volume already off.
  mOn = 0;
  TriggerMgrHkBroadPhaseHandle* h = mpHandle;
  mpHandle = nullptr;
  if (h) h->Destroy();
}

void TriggerComponent::SetRadius(float r) {
  // Takes r as given; the 0.1 floor is applied in Init, which also overwrites any radius set
  // earlier.
  mRadius = r;
  if (mOn) UpdateAABB();
}

void TriggerComponent::UpdateAABB() {
  WorldPos();
  WriteBox();
}

void TriggerComponent::CommitCollisionFilter() {
  // The exits fired here are judged by the old active bits and the enters below by the new ones.
  // Changing mActiveFilter first would lose exits for pairs that met only under the old bits.
  if (mOn && mpHandle) mpHandle->RemoveFromBroadPhase();
  mActiveFilter = mPendingFilter;
  if (mOn && mpHandle) mpHandle->AddToBroadPhase();
}

void TriggerComponent::SendEnterMessage() {
  HostActed();  // tripped
  if (mSettings.enterMsg && mpOwner) mpOwner->SendMsg((int)mSettings.enterMsg, 0);
}

void TriggerComponent::SendExitMessage() {
  if (mSettings.exitMsg && !mSuppressExit && mpOwner) mpOwner->SendMsg((int)mSettings.exitMsg, 0);
}

void TriggerComponent::Message(int msg) {
  if ((u32)msg == mSettings.onMsg) {
    HostActed();
    TurnOn();
  } else if ((u32)msg == mSettings.offMsg) {
    HostActed();
    TurnOff();
  }
}

void* TriggerComponent::PersistenceLoad(void* p) {
  if (ReadBE32(p)) {
    TurnOn();
  } else {
    TurnOff();
  }
  return static_cast<u8*>(p) + 4;
}

void* TriggerComponent::PersistenceSave(void* p) {
  WriteBE32(p, mOn ? 1u : 0u);
  return static_cast<u8*>(p) + 4;
}

void TriggerComponent::PersistenceReset() {
  if (mSettings.onAtStart) {
    TurnOn();
  } else {
    TurnOff();
  }
}
