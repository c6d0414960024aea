// Component base (see component.h).

#include "components/component.h"

#include <cstdio>

#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "core/hostnames.h"

// Keeps components in doubly linked pass lists and ties their updates and name reports to the
// archetype of their owner. Component_UpdateHeld runs Update between EnterBusy and LeaveBusy, with
// Component_DescribeGiver as the giver of names meanwhile. LinkAfter and Unlink mend the
// neighbours' pointers on both sides, and the destructor relies on Unlink.
Component::Component(int name, ComponentContainer* owner)
    : mName(name), mpOwner(owner), mpPrev(nullptr), mpNext(nullptr) {}

Component::~Component() { Unlink(); }

void Component::Unlink() {
  if (mpPrev) mpPrev->mpNext = mpNext;
  if (mpNext) mpNext->mpPrev = mpPrev;
  // Both links go back to null, so a second Unlink, such as the destructor's, changes nothing.
  mpPrev = mpNext = nullptr;
}

bool Component::IsZephyrType(int type) { return type == ZEPHYR_TYPE || ZephyrObject::IsZephyrType(type); }

void Component::Update(float) {
  if (mpOwner) mpOwner->UpdateCompMtx();
}

void Component::LinkAfter(Component* head) {
  mpPrev = head;
  mpNext = head->mpNext;
  if (mpNext) mpNext->mpPrev = this;
  head->mpNext = this;
}

void Component_DescribeGiver(char* out, u32 size, const void* owner) {
  const Archetype* a = owner ? static_cast<const ComponentContainer*>(owner)->GetArchetype() : nullptr;
  if (!a) return;
  char buf[16];
  snprintf(out, size, "the archetype '%s'", HostNames_Written(a->name, buf, sizeof buf));
}

void Component_UpdateHeld(Component* c, float dt) {
  ComponentContainer* owner = c->GetParent();
  // Without the busy mark, a release made inside Update could destroy owner, and c with it, during
  // the call.
  if (owner) owner->EnterBusy();
  {
    HostNamesGiver given(Component_DescribeGiver, owner);  // a name of its settings not there is named
    c->Update(dt);
  }
  if (owner) owner->LeaveBusy();
}

void Component::HostSettingLack(const char* kind, u32 name, const char* setting) const {
  if (!name) return;
  char giver[128], buf[16];
  const Archetype* a = mpOwner ? mpOwner->GetArchetype() : nullptr;
  snprintf(giver, sizeof giver, "the setting '%s' of the archetype '%s'", setting,
           a ? HostNames_Written(a->name, buf, sizeof buf) : "?");
  HostNames_ReportLack(kind, name, giver);
}
