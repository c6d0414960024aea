// ZephyrCallerComponent (see zephyrcallercomponent.h). The argument and the
// result use the VM's safe stack slot, so a call made inside a native leaves
// the native's arguments alone.

#include "components/zephyrcallercomponent.h"

#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"

const ComponentStructDescEntry ZephyrCallerComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},   // call on start
    {0xB6BD307F, CSD_INT, 4, 0, nullptr, 0},   // "message"
    {0xCAAE163D, CSD_INT, 8, 0, nullptr, 0},   // "function"
    {0xDE2E027C, CSD_INT, 12, 0, nullptr, 0},  // true message
    {0x9CCF1C4F, CSD_INT, 16, 0, nullptr, 0},  // false message
    {0xB2B98F0B, CSD_INT, 20, 0, nullptr, 0},  // pass table
    {0xCBFF22CF, CSD_INT, 24, 0, nullptr, 0},  // immediate
};

namespace {
class ZephyrCallerComponentFactory : public ComponentFactoryOf<ZephyrCallerComponent> {};
ZephyrCallerComponentFactory gFactory;
}  // namespace

void ZephyrCallerComponentFactoryForceLink() {}

void ZephyrCallerComponent::Message(int msg) {
  if (mSettings.function == 0 || msg == 0 || msg != mSettings.message) return;
  HostActed();
  Trigger();
}

void* ZephyrCallerComponent::PersistenceLoad(void* p) {
  if (mSettings.callOnStart) Trigger();
  return p;
}

void ZephyrCallerComponent::PersistenceReset() {
  if (mSettings.callOnStart) Trigger();
}

void ZephyrCallerComponent::Trigger() {
  const Settings& s = mSettings;
  if (s.function == 0 || !DScriptMgr::IsCreated()) return;
  const bool delayed = !s.immediate && !s.trueMessage && !s.falseMessage;
  OSReport("ZephyrCallerComponent: %08x calls %08x%s%s\n", (u32)mpOwner->GetName(), s.function,
           s.passTable ? " with its table" : "", delayed ? " at the end of the frame" : "");
  HostScriptCall c;
  if (s.passTable) c.Table(mpOwner->GetZephyrTable());
  if (!s.trueMessage && !s.falseMessage) {
    if (!delayed) {
      c.Call(s.function);
    } else {
      c.Delayed(s.function);
    }
    return;
  }
  const VM::VarType result = c.CallResult(s.function);  // immediate: the result is needed
  const bool yes = VM::GetAsBool(&result);
  OSReport("ZephyrCallerComponent: %08x got %s from %08x\n", (u32)mpOwner->GetName(), yes ? "true" : "false",
           s.function);
  mpOwner->SendMsg(yes ? s.trueMessage : s.falseMessage, 0);
}
