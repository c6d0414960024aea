// HealthComponent, its factory and its script class (see healthcomponent.h).

#include "gameplay/healthcomponent.h"

#include <cstring>

#include "components/componentclass.h"
#include "gameplay/explosioncomponent.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptcall.h"
#include "script/scriptclass.h"

// Keeps a hit-point value that damage, regeneration, messages, loads and scripts change, and turns
// its fall to 0 into a message. Damage changes only mHp; the death message and the switching off
// wait for the next Update. mOn gates both damage and Update, yet mHp can still be set while it is
// 0. Init fills mHp but leaves mOn alone, which PersistenceReset takes from isActive.
const ComponentStructDescEntry HealthComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},    {0x9A666965, CSD_INT, 12, 0, nullptr, 0},
    {0x882C4FC5, CSD_INT, 16, 0, nullptr, 0},   {0xF7FBCE84, CSD_FLOAT, 20, 0, nullptr, 0},
    {0xF1804584, CSD_FLOAT, 24, 0, nullptr, 0}, {0x71702D17, CSD_FLOAT, 28, 0, nullptr, 0},
    {0x37B8E689, CSD_INT, 32, 0, nullptr, 0}};

namespace {
ComponentFactoryOf<HealthComponent> gHealthCompFact;
VM::VMObject* gHealthClass = nullptr;
}  // namespace

void HealthComponentFactoryForceLink() {}

void HealthComponent::Init() {
  mHp = mSettings.initialHp;
  mCallback = mSettings.callback;
}

void HealthComponent::Update(float dt) {
  if (!mOn) return;
  if (mSettings.regen != 0.0f) {
    const float hp = mHp + mSettings.regen * dt;
    // With 0.95 hit points, regen 0.5 and dt 0.2 the sum is 1.05 and 1.0 is stored. The cap works
    // only with a nonzero regen: a higher value from the settings or a script otherwise stays
    // above 1.0.
    mHp = hp < 1.0f ? hp : 1.0f;
  }
  // Regeneration has already been added, so an object hit down to -0.01 that regains 0.1 in this
  // step passes the test alive.
  if (mHp <= 0.0f) {
    if (mSettings.deathMsg && mpOwner) mpOwner->SendMsg((int)mSettings.deathMsg, 0);
    // Switching off stops the next Update at its first line, which keeps the death message from
    // being sent again every frame.
    mOn = 0;
  }
  // This also runs in the update that has just switched the component off, so the script sees the
  // final value once.
  if (mCallback) HostScriptCall().Number(mHp).Call(mCallback);
}

void HealthComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == mSettings.onMsg || (u32)msg == mSettings.offMsg || (u32)msg == mSettings.restoreMsg) HostActed();
  // Separate tests let one message do several jobs; if it is both the on and the off message, the
  // component ends up off. Restoring leaves mOn alone, so a dead object needs the on message too.
  if ((u32)msg == mSettings.onMsg) mOn = 1;
  if ((u32)msg == mSettings.offMsg) mOn = 0;
  if ((u32)msg == mSettings.restoreMsg) mHp = mSettings.initialHp;
}

// PersistenceLoad reads the same order, mOn and then mHp, and the two must change together with
// PersistenceSize.
void* HealthComponent::PersistenceSave(void* p) { return Persist_PutF32(Persist_PutU32(p, mOn), mHp); }

void* HealthComponent::PersistenceLoad(void* p) { return Persist_GetF32(Persist_GetU32(p, &mOn), &mHp); }

void HealthComponent::PersistenceReset() {
  mHp = mSettings.initialHp;
  mOn = mSettings.isActive ? 1 : 0;
}

void HealthComponent::HitByAttack(float damage) {
  if (!(mOn && mHp > 0.0f)) return;
  const float before = mHp;
  HostActed();  // damage taken
  // The result is not held at 0: 0.5 hit by 0.4 with a factor of 2.0 becomes -0.3, which the next
  // Update takes as death.
  mHp -= damage * mSettings.damageFactor;
  OSReport("HealthComponent: %08x hit by a blow: %.3f to %.3f\n", mpOwner ? (u32)mpOwner->GetName() : 0u, before, mHp);
}

void HealthComponent::HitByExplosion(ExplosionComponent* explosion) {
  if (!mOn || !explosion || !mpOwner || !explosion->GetParent()) return;
  const Mtx_t* a = explosion->GetParent()->GetCompMtx();
  const Mtx_t* b = mpOwner->GetCompMtx();
  float d2 = 0.0f;
  for (int i = 0; i < 3; i++) {
    // Row 3 of the matrix holds the translation. The damage function takes the squared distance,
    // so no root is needed.
    const float d = b->m[3][i] - a->m[3][i];
    d2 += d * d;
  }
  const float damage = explosion->CalcExplosionDamage(d2);
  if (!(mOn && mHp > 0.0f)) return;
  const float before = mHp;
  HostActed();  // damage taken
  mHp -= damage * mSettings.damageFactor;
  OSReport("HealthComponent: %08x hit by an explosion: %.3f to %.3f\n", (u32)mpOwner->GetName(), before, mHp);
}

bool HealthComponent::IsZephyrType(int type) {
  return type == TYPE || type == Component::ZEPHYR_TYPE || ZephyrObject::IsZephyrType(type);
}

namespace {

const ScriptClassRow kHealthClassRows[] = {{"sethp", nullptr, 2, HealthComponent::DSetHP}, {"gethp", nullptr, 1, HealthComponent::DGetHP}};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kHealthClassRowsListed("health", {kHealthClassRows});

}  // namespace

VM::VMObject* HealthComponent::GetZephyrClass() {
  return ScriptClass_Build(&gHealthClass, "health", kHealthClassRows);
}

void HealthComponent::DestroyZephyrClass() { ScriptClass_Release(&gHealthClass); }

void HealthComponent::DSetHP(int nArgs, int retSlot) {
  VM::ReturnNil(retSlot);
  HealthComponent* c = ScriptClass_This<HealthComponent>(TYPE);
  if (!c) return;
  const VM::VarType* hp = ScriptArgs(nArgs, "HealthComponent::DSetHP").Arg(1);
  if (!VM::IsNumber(hp)) {
    VM::Error("Error, syntax is health:set(1.0)");
    return;
  }
  c->mHp = VM::GetNumber(hp);
  // Setting hit points also switches the component on, so a script can revive a dead object. A
  // number of 0 or below brings the death message at the next update.
  c->mOn = 1;
}

void HealthComponent::DGetHP(int, int retSlot) {
  // Without an object the result is nil, never a stale slot.
  VM::ReturnNil(retSlot);
  HealthComponent* c = ScriptClass_This<HealthComponent>(TYPE);
  if (c) VM::ReturnNumber(retSlot, c->mHp);
}
