// Messager2Component (see messager2component.h). An input whose position has
// no output (a shorter outputs list) sends nothing.

#include "components/messager2component.h"

#include "components/messagerelay.h"
#include "host/os.h"

// 0xDED48995 is to-parent here (to-top in the other relays).
const ComponentStructDescEntry Messager2Component::aStructDesc[NUM_FIELDS] = {
    {0x5F8FA338, CSD_LIST, 0, 0, nullptr, 0},   // inputs
    {0x79038A85, CSD_LIST, 4, 0, nullptr, 0},   // outputs
    {0xE7912F86, CSD_INT, 8, 0, nullptr, 0},    // pass through
    {0x1B519CA1, CSD_INT, 12, 0, nullptr, 0},   // recurse
    {0xDED48995, CSD_INT, 16, 0, nullptr, 0},   // to parent
    {0x5ADDECBE, CSD_INT, 20, 0, nullptr, 0},   // to top
    {0x13A005CB, CSD_LIST, 24, 0, nullptr, 0},  // receivers
};

namespace {
class Messager2ComponentFactory : public ComponentFactoryOf<Messager2Component> {};
Messager2ComponentFactory gFactory;
}  // namespace

void Messager2ComponentFactoryForceLink() {}

void Messager2Component::Message(int msg) {
  const Settings& s = mSettings;
  // To-parent wins when both flags are set. If no target results, recursion decides whether the
  // children get the output.
  ComponentContainer* target = s.toParent ? mpOwner->GetParent() : s.toTop ? MessageRelay_Top(mpOwner) : nullptr;
  u32 nIn = Component_ListCount(s.inputs);
  u32 nOut = Component_ListCount(s.outputs);
  bool matched = false;
  for (u32 i = 0; i < nIn; i++) matched = matched || (int)ComponentList_Word(s.inputs.get(), i) == msg;
  // The depth is entered only when there is something to send, and a refused entry returns without
  // a matching leave.
  if ((!matched && !s.passThrough) || !MessageRelay_Enter(&mDepth, mName)) return;
  HostActed();
  for (u32 i = 0; i < nIn; i++) {
    // The scan goes on after a match, so an input listed twice sends both outputs: inputs A, A
    // with outputs X, Y turn A into X, then Y.
    if ((int)ComponentList_Word(s.inputs.get(), i) != msg || i >= nOut) continue;
    int out = (int)ComponentList_Word(s.outputs.get(), i);
    HostGivenMessage given(out, this);
    OSReport("Messager2Component: %08x relays %08x as %08x\n", (u32)mpOwner->GetName(), (u32)msg, (u32)out);
    // A mapped output goes to the target or, without one, to the children; the receivers get it
    // either way.
    if (target) {
      target->SendMsg(out, s.recurse);
    } else if (s.recurse) {
      MessageRelay_SendToChildren(mpOwner, out, s.recurse);
    }
    MessageRelay_SendToReceivers(TYPE, s.receivers, out, s.recurse);
  }
  // The original message follows the mapped outputs, whether or not it matched. Here the children
  // are served even when there is a target.
  if (s.passThrough) {
    OSReport("Messager2Component: %08x passes %08x on\n", (u32)mpOwner->GetName(), (u32)msg);
    if (target) target->SendMsg(msg, s.recurse);
    if (s.recurse) MessageRelay_SendToChildren(mpOwner, msg, s.recurse);
    MessageRelay_SendToReceivers(TYPE, s.receivers, msg, s.recurse);
  }
  // Balances the successful enter above; a return added in between would leave mDepth raised.
  MessageRelay_Leave(&mDepth);
}
