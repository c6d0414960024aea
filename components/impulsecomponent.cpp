// ImpulseComponent, its factory and its script class (see
// impulsecomponent.h). Main thread only.

#include "components/impulsecomponent.h"

#include <cstring>

#include "components/componentclass.h"
#include "components/havokphysics.h"
#include "components/physicaldynamiccomponent.h"
#include "components/physicaldynamicshapecomponent.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "host/mtx.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

// On the fire message the component finds its container's dynamic body, makes it dynamic and gives
// it one linear and one angular impulse. Both are built from the rows of a frame matrix made from
// the settings, which a script can partly change through DSetForce before the next firing. The
// table lists the settings by byte offset; its last entry covers position and quaternion together,
// bytes 24 to 51, and must stay in step with ImpulseSettings.
const ComponentStructDescEntry ImpulseComponent::aStructDesc[] = {
    {0xD4AFFB7A, CSD_INT, 0, 0, nullptr, 0},     {0x022C1780, CSD_INT, 4, 0, nullptr, 0},
    {0x97688328, CSD_FLOAT, 8, 0, nullptr, 0},   {0xFD1B137F, CSD_FLOAT, 12, 0, nullptr, 0},
    {0x8A1C23E9, CSD_FLOAT, 16, 0, nullptr, 0},  {0x13157253, CSD_FLOAT, 20, 0, nullptr, 0},
    {0x3E4AD1B3, CSD_POSQUAT, 24, 0, nullptr, 0}};

namespace {

ComponentFactoryOf<ImpulseComponent> gImpulseCompFact;

VM::VMObject* gImpulseClass = nullptr;

// Degrees to radians: a spin of 90 becomes about 1.571.
constexpr float kDegree = 3.14159265f / 180.0f;

}  // namespace

void ImpulseComponentFactoryForceLink() {}

ImpulseComponent::ImpulseComponent(int name, ComponentContainer* owner, const void* defaults) : Component(name, owner) {
  if (defaults) {
    // Copies the whole record, so defaults must point to a full ImpulseSettings.
    memcpy(&mSettings, defaults, sizeof mSettings);
  } else {
    memset(&mSettings, 0, sizeof mSettings);
  }
}

void ImpulseComponent::LoadParams(const ComponentHeader* fields, int fromArchetype) {
  Component_InitStruct(&mSettings, fields, NUM_FIELDS, aStructDesc, GetName(), mpOwner ? mpOwner->GetName() : 0,
                       fromArchetype);
}

bool ImpulseComponent::IsZephyrType(int type) {
  return type == ZEPHYR_TYPE || type == Component::ZEPHYR_TYPE || ZephyrObject::IsZephyrType(type);
}

void ImpulseComponent::Message(int msg) {
  // A fire message of 0 means the component is never fired by message.
  if (msg == 0 || (u32)msg != mSettings.fireMsg) return;
  HostActed();
  Fire();
}

void ImpulseComponent::Fire() {
  if (!mpOwner) return;
  HostActed();  // fired
  hkpRigidBody* body = nullptr;
  // The plain dynamic component wins when the container has both kinds.
  if (Component* c = mpOwner->GetComponentByType(PhysicalDynamicComponent::TYPE)) {
    PhysicalDynamicComponent* d = static_cast<PhysicalDynamicComponent*>(c);
    body = d->GetRigidBody();
    d->CreatePhysical();
    d->ActivateDynamic();
  } else if (Component* s = mpOwner->GetComponentByType(PhysicalDynamicShapeComponent::TYPE)) {
    PhysicalDynamicShapeComponent* d = static_cast<PhysicalDynamicShapeComponent*>(s);
    body = d->GetRigidBody();
    d->CreatePhysical();
    d->ActivateDynamic();
  }
  if (!body) return;
  Mtx_t frame;
  Mtx_QV(&frame, &mSettings.frame, &mSettings.position);
  if (mSettings.relative) {
    Mtx_t turned;
    // The frame comes first in the product, so it is read in the container's own space and then
    // carried into the world. Only the three axis rows are used below, so the position has no
    // effect on the push.
    PSMTX44Concat(frame.m, mpOwner->GetCompMtx()->m, turned.m);
    frame = turned;
  }
  // Row 2 is the frame's z axis: an unturned frame with force 10 gives the impulse (0, 0, 10).
  V_t linear = Mtx_Row(&frame, 2);
  V_Scale(&linear, mSettings.force);
  // A sleeping body is woken first, so that the simulation carries the push on.
  body->activate();
  body->applyLinearImpulse(HavokV_V(&linear));
  V_t angular{0, 0, 0};
  const V_t x = Mtx_Row(&frame, 0), y = Mtx_Row(&frame, 1), z = Mtx_Row(&frame, 2);
  // Sums the three axes, each weighted by its spin: with an unturned frame and only spinX set, to
  // 90, the result is about (1.571, 0, 0).
  V_AddVK(&angular, &angular, &x, mSettings.spinX * kDegree);
  V_AddVK(&angular, &angular, &y, mSettings.spinY * kDegree);
  V_AddVK(&angular, &angular, &z, mSettings.spinZ * kDegree);
  body->activate();
  body->applyAngularImpulse(HavokV_V(&angular));
  OSReport("ImpulseComponent: %08x kicks its body (force %g)\n", (u32)mpOwner->GetName(), mSettings.force);
}

namespace {

const ScriptClassRow kImpulseClassRows[] = {{"setforce", nullptr, 2, ImpulseComponent::DSetForce}};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kImpulseClassRowsListed("impulse", {kImpulseClassRows});

}  // namespace

// All impulse components share the one class pointer, which DestroyZephyrClass later releases.
VM::VMObject* ImpulseComponent::GetZephyrClass() {
  return ScriptClass_Build(&gImpulseClass, "impulse", kImpulseClassRows);
}

void ImpulseComponent::DestroyZephyrClass() { ScriptClass_Release(&gImpulseClass); }

void ImpulseComponent::DSetForce(int nArgs, int retSlot) {
  // Set first, so that each path returns nil to the script. A wrong object or an argument that is
  // not a number leaves the force as it was.
  VM::ReturnNil(retSlot);
  ImpulseComponent* c = ScriptClass_This<ImpulseComponent>(ZEPHYR_TYPE);
  float force;
  if (c && ScriptArgs(nArgs, "ImpulseComponent::DSetForce").GetNumber(1, &force)) c->SetForce(force);
}
