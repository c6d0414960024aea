// Shared sends of the message relay components (see messagerelay.h).

#include "components/messagerelay.h"

#include "components/componentclass.h"
#include "components/componentcontainermgr.h"
#include "core/hostnames.h"
#include "host/os.h"

namespace {
constexpr u32 kReceiversSetting = 0x13A005CB;  // Keystone::Crc32("receivers")
}  // namespace

ComponentContainer* MessageRelay_Top(ComponentContainer* owner) {
  while (owner->GetParent()) owner = owner->GetParent();
  return owner;
}

void MessageRelay_SendToChildren(ComponentContainer* owner, int msg, int recurse) {
  for (ComponentContainer* c = owner->GetChild(); c; c = c->GetSibling()) c->SendMsg(msg, recurse);
}

void MessageRelay_SendToReceivers(int type, const Ptr32<const ComponentListHeader>& receivers, int msg, int recurse) {
  u32 n = Component_ListCount(receivers);
  // Host: each receiver is looked up from the relay's setting alone (a
  // script may hand the same name).
  const u32 place = gHostNamesRecording ? HostNames_SettingPlace((u32)type, kReceiversSetting) : 0;
  for (u32 i = 0; i < n; i++) {
    const u32 name = ComponentList_Word(receivers.get(), i);
    ComponentContainer* c;
    {
      HostNamesKept kept;
      if (place) kept.Keep(name, place, "placed object");
      HostNamesHandAgain again(kept);
      c = ComponentContainerMgr::FindContainer((int)name);
    }
    if (c) c->SendMsg(msg, recurse);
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
