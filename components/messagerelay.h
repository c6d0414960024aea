// Shared sends of the message relay components (messagercomponent,
// messager2component, messagerlightcomponent): the top-level ancestor, the
// owner's children, the receiver list, and the guard that cuts a message
// loop made by data (a relay whose output reaches it again as a trigger).
//
// Main thread only; every send is synchronous.
#pragma once

#include "components/componentsettings.h"
#include "core/ptr32.h"

class ComponentContainer;

// How often one relay may be re-entered while it relays.
constexpr int MESSAGERELAY_MAX_DEPTH = 8;
// How many relays may relay, all told, within one outermost relay's round:
// the depth alone leaves a loop that fans out (a receiver list naming its
// own container several times) growing as the fan-out to the eighth power.
constexpr int MESSAGERELAY_MAX_ROUND = 1024;

// The owner's top-level ancestor (the owner itself for a root).
ComponentContainer* MessageRelay_Top(ComponentContainer* owner);
// SendMsg(msg, recurse) to each child of the owner, in child-list order.
void MessageRelay_SendToChildren(ComponentContainer* owner, int msg, int recurse);
// SendMsg(msg, recurse) to each container of the id list that is found; the
// list is the "receivers" setting of the relay's component type.
void MessageRelay_SendToReceivers(int type, const Ptr32<const ComponentListHeader>& receivers, int msg, int recurse);

// Enter before relaying, Leave after. Enter is false (nothing to leave)
// once the relay is nested MESSAGERELAY_MAX_DEPTH deep or the round has
// relayed MESSAGERELAY_MAX_ROUND times; the first cut of a round is reported.
bool MessageRelay_Enter(int* depth, int componentName);
void MessageRelay_Leave(int* depth);
