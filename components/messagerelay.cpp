// Shared sends of the message relay components (see messagerelay.h).

#include "components/messagerelay.h"

#include "components/componentclass.h"
#include "components/componentcontainermgr.h"
#include "host/os.h"

ComponentContainer* MessageRelay_Top(ComponentContainer* owner) {
  while (owner->GetParent()) owner = owner->GetParent();
  return owner;
}

void MessageRelay_SendToChildren(ComponentContainer* owner, int msg, int recurse) {
  for (ComponentContainer* c = owner->GetChild(); c; c = c->GetSibling()) c->SendMsg(msg, recurse);
}

void MessageRelay_SendToReceivers(const Ptr32<const ComponentListHeader>& receivers, int msg, int recurse) {
  u32 n = Component_ListCount(receivers);
  for (u32 i = 0; i < n; i++) {
    if (ComponentContainer* c = ComponentContainerMgr::FindContainer((int)ComponentList_Word(receivers.get(), i)))
      c->SendMsg(msg, recurse);
  }
}

namespace {
int gRelaying;        // relays between Enter and Leave now
int gRound;           // relays entered since the outermost one
bool gRoundReported;  // a cut of this round reported
}  // namespace

bool MessageRelay_Enter(int* depth, int componentName) {
  if (gRelaying == 0) gRound = 0, gRoundReported = false;
  if (*depth >= MESSAGERELAY_MAX_DEPTH || gRound >= MESSAGERELAY_MAX_ROUND) {
    if (!gRoundReported)
      OSReport("Message relay %08x: message loop cut after %d rounds (%d relays)\n", (u32)componentName, *depth,
               gRound);
    gRoundReported = true;
    return false;
  }
  ++*depth, ++gRelaying, ++gRound;
  return true;
}

void MessageRelay_Leave(int* depth) { --*depth, --gRelaying; }
