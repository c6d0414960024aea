// Component base (see component.h).

#include "components/component.h"

#include "components/componentcontainer.h"

Component::Component(int name, ComponentContainer* owner)
    : mName(name), mpOwner(owner), mpPrev(nullptr), mpNext(nullptr) {}

Component::~Component() { Unlink(); }

void Component::Unlink() {
  if (mpPrev) mpPrev->mpNext = mpNext;
  if (mpNext) mpNext->mpPrev = mpPrev;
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

void Component_UpdateHeld(Component* c, float dt) {
  ComponentContainer* owner = c->GetParent();
  if (owner) owner->EnterBusy();
  c->Update(dt);
  if (owner) owner->LeaveBusy();
}
