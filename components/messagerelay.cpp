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

bool MessageRelay_Enter(int* depth, int componentName) {
  if (*depth >= MESSAGERELAY_MAX_DEPTH) {
    OSReport("Message relay %08x: message loop cut after %d rounds\n", (u32)componentName, *depth);
    return false;
  }
  ++*depth;
  return true;
}
