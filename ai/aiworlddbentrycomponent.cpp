// AiWorldDbEntryComponent and its factory (see aiworlddbentrycomponent.h).

#include "ai/aiworlddbentrycomponent.h"

#include "components/componentcontainer.h"
#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "core/byteorder.h"
#include "host/os.h"

// clang-format off
const ComponentStructDescEntry AiWorldDbEntryComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,   0,  0, nullptr, 0},  // "isActive"
    {0x8541406C, CSD_INT,   4,  0, nullptr, 0},  // on message
    {0xF7BE9018, CSD_INT,   8,  0, nullptr, 0},  // off message
    {0x93875A49, CSD_FLOAT, 12, 0, nullptr, 0}}; // "range"
// clang-format on
static_assert(sizeof(AiWorldDbEntryComponent::aStructDesc) / sizeof(ComponentStructDescEntry) ==
              AiWorldDbEntryComponent::NUM_FIELDS);

namespace {
// Constructed at program start, before main, which is when the component type becomes known to the
// factory list.
ComponentFactoryOf<AiWorldDbEntryComponent> gAiWorldDbEntryCompFact;
}  // namespace

// Empty on purpose: a call from another source file makes the linker keep this object file, and
// with it the factory object above.
void AiWorldDbEntryComponentFactoryForceLink() {}

// No other component types the trigger for the agents: without this the
// object is never perceived.
void AiWorldDbEntryComponent::Init() {
  // An object without an owner or a trigger is left as it is; the component still switches and
  // saves.
  Component* c = mpOwner ? mpOwner->GetComponentByType(TriggerComponent::TYPE) : nullptr;
  if (!c) return;
  TriggerComponent* t = static_cast<TriggerComponent*>(c);
  t->AddCollisionFilter((u32)TriggerMgr::ParseCollisionFilterStr("worlddbentrycomponent"));
  t->CommitCollisionFilter();
}

void AiWorldDbEntryComponent::Message(int msg) {
  // A zero onMsg or offMsg in the settings must not match, so message 0 is dropped before the
  // comparisons.
  if (msg == 0) return;
  if ((u32)msg == mSettings.onMsg) {
    // A repeated on message ends here, so HostActed and the log line follow real changes only.
    if (mbActive) return;
    TurnOn();
    HostActed();
    OSReport("AiWorldDbEntryComponent: %08x on\n", mpOwner ? (u32)mpOwner->GetName() : 0u);
  } else if ((u32)msg == mSettings.offMsg) {
    if (!mbActive) return;
    TurnOff();
    HostActed();
    OSReport("AiWorldDbEntryComponent: %08x off\n", mpOwner ? (u32)mpOwner->GetName() : 0u);
  }
}

void* AiWorldDbEntryComponent::PersistenceSave(void* p) {
  // One big-endian word; the step of 4 here and in PersistenceLoad must equal PersistenceSize.
  WriteBE32(p, mbActive);
  return static_cast<u8*>(p) + 4;
}

void* AiWorldDbEntryComponent::PersistenceLoad(void* p) {
  // Whatever non-zero word was saved becomes 1.
  mbActive = ReadBE32(p) ? 1 : 0;
  return static_cast<u8*>(p) + 4;
}

void AiWorldDbEntryComponent::PersistenceReset() { mbActive = mSettings.isActive ? 1 : 0; }
