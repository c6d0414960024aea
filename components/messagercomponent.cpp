// MessagerComponent (see messagercomponent.h).

#include "components/messagercomponent.h"

#include "components/messagerelay.h"
#include "host/os.h"

// Answers one trigger message with one output message. Message tests the trigger, enters the
// shared relay guard, sends to the top ancestor or the children, then to the receivers, and leaves
// the guard. The table ties each setting's hash to its byte offset in the settings block, so the
// two must change together.
const ComponentStructDescEntry MessagerComponent::aStructDesc[NUM_FIELDS] = {
    {0x8541406C, CSD_INT, 0, 0, nullptr, 0},    // trigger
    {0xD058515C, CSD_INT, 4, 0, nullptr, 0},    // output
    {0x1B519CA1, CSD_INT, 8, 0, nullptr, 0},    // recurse
    {0xDED48995, CSD_INT, 12, 0, nullptr, 0},   // to top
    {0x13A005CB, CSD_LIST, 16, 0, nullptr, 0},  // receivers
};

namespace {
class MessagerComponentFactory : public ComponentFactoryOf<MessagerComponent> {};
MessagerComponentFactory gFactory;
}  // namespace

void MessagerComponentFactoryForceLink() {}

void MessagerComponent::Message(int msg) {
  // The trigger is tested first, so other messages never count in the guard.
  if (msg != mSettings.trigger || !MessageRelay_Enter(&mDepth, mName)) return;
  HostActed();
  OSReport("MessagerComponent: %08x relays %08x\n", (u32)mpOwner->GetName(), (u32)mSettings.output);
  HostGivenMessage given(mSettings.output, this);
  if (mSettings.toTop) {
    MessageRelay_Top(mpOwner)->SendMsg(mSettings.output, mSettings.recurse);
  } else if (mSettings.recurse) {
    MessageRelay_SendToChildren(mpOwner, mSettings.output, mSettings.recurse);
  }
  MessageRelay_SendToReceivers(TYPE, mSettings.receivers, mSettings.output, mSettings.recurse);
  // Must be reached after every successful Enter, or the depth and the shared count stay raised.
  MessageRelay_Leave(&mDepth);
}
