// HeatComponent, its factory and its script class (see heatcomponent.h).

#include "gameplay/heatcomponent.h"

#include "gameplay/gameplayutil.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

// Holds one heat number per object and tags the object's trigger with a named type. Init and
// PersistenceReset take the number from the settings, and a load or a script replaces it. Nothing
// here changes it over time, so the last writer wins. The instances share one script class, kept
// in gHeatClass.
const ComponentStructDescEntry HeatComponent::aStructDesc[] = {{0xBA44E6F8, CSD_FLOAT, 0, 0, nullptr, 0}};

namespace {
ComponentFactoryOf<HeatComponent> gHeatCompFact;
VM::VMObject* gHeatClass = nullptr;
}  // namespace

void HeatComponentFactoryForceLink() {}

// With the last argument false only the container's first trigger gets the type. Without a
// container the helper does nothing and just the heat is set.
void HeatComponent::Init() {
  mfHeat = mSettings.heat;
  Gameplay_AddTriggerType(mpOwner, "heat", false);
}

void* HeatComponent::PersistenceSave(void* p) { return Persist_PutF32(p, mfHeat); }

void* HeatComponent::PersistenceLoad(void* p) { return Persist_GetF32(p, &mfHeat); }

bool HeatComponent::IsZephyrType(int type) {
  return type == TYPE || type == Component::ZEPHYR_TYPE || ZephyrObject::IsZephyrType(type);
}

namespace {

const ScriptClassRow kHeatRows[] = {{"set", nullptr, 2, HeatComponent::DSet}};
// Listed when the program starts: a script may never get one of its objects.
const ScriptClass_HostListAtStart kHeatListedAtStart("heat", {kHeatRows});

}  // namespace

VM::VMObject* HeatComponent::GetZephyrClass() { return ScriptClass_Build(&gHeatClass, "heat", kHeatRows); }

void HeatComponent::DestroyZephyrClass() { ScriptClass_Release(&gHeatClass); }

void HeatComponent::DSet(int nArgs, int retSlot) {
  // The nil is set before the checks, so the early returns leave a defined result too.
  VM::ReturnNil(retSlot);
  HeatComponent* c = ScriptClass_This<HeatComponent>(TYPE);
  if (!c) return;
  const VM::VarType* heat = ScriptArgs(nArgs, "HeatComponent::DSet").Arg(1);
  if (!VM::IsNumber(heat)) {
    VM::Error("Error, syntax is heat:set(1.0)");
    return;
  }
  c->mfHeat = VM::GetNumber(heat);
  c->HostActed();  // heat set by a script
}
