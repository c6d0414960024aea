// MessagerLightComponent (see messagerlightcomponent.h).

#include "components/messagerlightcomponent.h"

#include "components/messagerelay.h"
#include "host/os.h"

// Forwards a message to the top ancestor, to the children, or to both. Message picks what to send,
// enters the shared relay guard, sends, and leaves the guard again. The table's offsets must
// follow the settings block's field order.
const ComponentStructDescEntry MessagerLightComponent::aStructDesc[NUM_FIELDS] = {
    {0x8541406C, CSD_INT, 0, 0, nullptr, 0},   // trigger
    {0xD058515C, CSD_INT, 4, 0, nullptr, 0},   // output
    {0xE7912F86, CSD_INT, 8, 0, nullptr, 0},   // pass through
    {0x1B519CA1, CSD_INT, 12, 0, nullptr, 0},  // recurse
    {0xDED48995, CSD_INT, 16, 0, nullptr, 0},  // to top
};

namespace {
class MessagerLightComponentFactory : public ComponentFactoryOf<MessagerLightComponent> {};
MessagerLightComponentFactory gFactory;
}  // namespace

void MessagerLightComponentFactoryForceLink() {}

void MessagerLightComponent::Message(int msg) {
  // With pass through set, neither trigger nor output is used: the message goes on unchanged.
  if (!mSettings.passThrough && msg != mSettings.trigger) return;
  int out = mSettings.passThrough ? msg : mSettings.output;
  // A refused Enter raised no count, so this return rightly skips Leave.
  if (!MessageRelay_Enter(&mDepth, mName)) return;
  HostActed();
  OSReport("MessagerLightComponent: %08x relays %08x\n", (u32)mpOwner->GetName(), (u32)out);
  HostGivenMessage given(mSettings.passThrough ? 0 : out, this);
  // For a root owner the top is the owner itself, so the output can come straight back here; the
  // guard ends such a loop.
  if (mSettings.toTop) MessageRelay_Top(mpOwner)->SendMsg(out, mSettings.recurse);
  if (mSettings.recurse) MessageRelay_SendToChildren(mpOwner, out, mSettings.recurse);
  MessageRelay_Leave(&mDepth);
}
