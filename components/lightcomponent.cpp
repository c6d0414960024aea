// The light component (see lightcomponent.h).

#include "components/lightcomponent.h"

#include "core/rominstance.h"
#include "gfx/extlightmgr.h"
#include "gfx/lightmgr.h"

// Switches a light that comes from the container's ROM instance. Init finds the light and
// registers an external one when its flags ask for it. After that, messages, loading and reset go
// through TurnOn and TurnOff, which change the on flag, the light manager and the external light
// together. Update moves the light along with a movable container.
const ComponentStructDescEntry LightComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},  // on at start
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},  // on message
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},  // off message
};

// Set by gLightFactory's constructor during dynamic initialisation, after this constant null is in
// place.
LightComponentFactory* LightComponentFactory::mpInstance = nullptr;

namespace {

LightComponentFactory gLightFactory;

RomInstance* OwnRomInstance(ComponentContainer* owner) { return owner->GetRomInstance(); }
LightComponent::RomInstanceLookup gLookup = OwnRomInstance;

}  // namespace

void LightComponentFactoryForceLink() {}

// Init is where the look-up is used, so a change affects components initialised afterwards.
void LightComponent::HostSetRomInstanceLookup(RomInstanceLookup fn) { gLookup = fn ? fn : OwnRomInstance; }

LightComponent::~LightComponent() {
  // Comes first because TurnOff still calls through mpExtLight, which RemoveLight gives up.
  TurnOff();
  if (mpExtLight) ExtLightMgr::RemoveLight(mInstanceId);
}

void LightComponent::Init() {
  RomInstance* inst = gLookup(mpOwner);
  if (!inst) return;
  mInstanceId = RomInstance_Id(inst);
  mpLight = reinterpret_cast<Light*>(RomInstance_Light(inst));
  if (!mpLight) return;
  Light_SetPosition(mpLight, mpOwner->GetCompPos());
  if (Light_Flags(mpLight) & LIGHT_EXTERNAL) mpExtLight = ExtLightMgr::AddLight(mInstanceId);
}

void LightComponent::TurnOn() {
  if (mOn) return;
  mOn = 1;
  // The light manager lives with the mission; without it there is nothing to light.
  if (mpLight && LightMgr::spLightMgr) LightMgr::AddLight(mpLight);
  if (mpExtLight) mpExtLight->SetState(1);
}

void LightComponent::TurnOff() {
  if (!mOn) return;
  mOn = 0;
  if (mpLight) LightMgr::RemoveLight(mpLight);
  if (mpExtLight) mpExtLight->SetState(0);
}

void LightComponent::Message(int msg) {
  if (msg == 0) return;
  // The on message is tested first: if both settings hold the same id, it turns the light on and
  // not off.
  if (msg == mSettings.onMessage) {
    TurnOn();
  } else if (msg == mSettings.offMessage) {
    TurnOff();
  }
}

void LightComponent::Update(float dt) {
  Component::Update(dt);
  if (mOn && mpLight && mpOwner->IsMovable()) LightMgr::UpdateLight(mpLight, mpOwner->GetCompPos());
  if (mOn && mpLight && LightMgr::spLightMgr && LightMgr::HostLightsSomething(mpLight))
    HostActed();  // lights an object
}

void LightComponent::OnMoveableChanged(bool movable) {
  if (!mpLight) return;
  u32 flags = Light_Flags(mpLight);
  // Changes the dynamic bit alone and leaves the other flags as they are.
  Light_SetFlags(mpLight, movable ? flags | LIGHT_DYNAMIC : flags & ~(u32)LIGHT_DYNAMIC);
}

void* LightComponent::PersistenceLoad(void* p) {
  u32 on;
  p = Persist_GetU32(p, &on);
  if (on) {
    TurnOn();
  } else {
    TurnOff();
  }
  return p;
}

void LightComponent::PersistenceReset() {
  if (mSettings.onAtStart) {
    TurnOn();
  } else {
    TurnOff();
  }
}
