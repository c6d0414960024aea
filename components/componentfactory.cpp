// ComponentFactory and ComponentFactoryMgr (see componentfactory.h).

#include "components/componentfactory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "components/component.h"
#include "components/componentcontainer.h"
#include "components/factorylinks.h"
#include "core/brixhash.h"
#include "core/dynarray.h"
#include "core/inplay.h"
#include "host/os.h"

// Collects component factories during static initialisation, then creates them and drives their
// components' updates. PreRegister fills a fixed table that needs no manager;
// ComponentFactoryMgr::Create later builds the hash table and list, runs each factory's Create and
// sorts the list by priority. Register puts a factory in both: the hash table serves look-ups by
// type, the list sets update order. Components hang in per-pass chains behind head components
// owned by their factory, which CreateComponent links into and Update walks.
ComponentFactoryMgr* ComponentFactoryMgr::mpMgr = nullptr;

// Filled by static constructors: zero-initialised before any of them runs.
static ComponentFactory* Component_aPreRegistered[ComponentFactoryMgr::MAX_PREREGISTERED];
static int Component_nPreRegistered;

ComponentFactory::ComponentFactory() {
  for (Component*& h : mapHeads) h = nullptr;
}

// Makes the dummy component that heads each pass's chain. Heads already present are kept, so a
// repeated call fills only the gaps.
bool ComponentFactory::Create() {
  for (Component*& h : mapHeads) {
    if (!h) h = new (std::nothrow) Component(0, nullptr);
    if (!h) return false;
  }
  return true;
}

// Starts after the head, which is only an anchor and never updated itself.
void ComponentFactory::Update(float dt, int pass) {
  // The next component is read after the call returns: the ones it freed are unlinked.
  for (Component* c = mapHeads[pass] ? mapHeads[pass]->GetNext() : nullptr; c; c = c->GetNext())
    Component_UpdateHeld(c, dt);
}

void ComponentFactoryMgr::PreRegister(ComponentFactory* factory) {
  if (Component_nPreRegistered >= MAX_PREREGISTERED) {
    OSReport("ComponentFactoryMgr: more than %d factories, one dropped\n", MAX_PREREGISTERED);
    return;
  }
  Component_aPreRegistered[Component_nPreRegistered++] = factory;
}

bool ComponentFactoryMgr::Create() {
  Components_LinkFactories();  // keeps every factory of components/ in the program
  if (mpMgr) return true;
  ComponentFactoryMgr* m = new (std::nothrow) ComponentFactoryMgr();
  if (!m) return false;
  m->mpFactories = HashTab_New(251);
  m->mpList = DynArray_New(sizeof(ComponentFactory*));
  if (!m->mpFactories || !m->mpList || !DynArray_Grow(m->mpList, MAX_PREREGISTERED)) {
    HashTab_Delete(m->mpFactories);
    DynArray_Delete(m->mpList);
    delete m;
    return false;
  }
  // Set before the factories are created, because Register does nothing while mpMgr is null.
  mpMgr = m;
  bool ok = true;
  // Create() stands left of &&, so one failure does not keep the remaining factories from being
  // created.
  for (int i = 0; i < Component_nPreRegistered; i++) ok = Component_aPreRegistered[i]->Create() && ok;
  // Higher priority comes first: comparing 5 with 10 gives 1, which puts the 10 ahead.
  DynArray_Sort(m->mpList, [](const void* a, const void* b) {
    int pa = (*static_cast<ComponentFactory* const*>(a))->GetPriority();
    int pb = (*static_cast<ComponentFactory* const*>(b))->GetPriority();
    return pa < pb ? 1 : -1;
  });
  if (!ok) OSReport("ComponentFactoryMgr: out of memory creating the factories\n");
  return ok;
}

// The factories and the pre-registered table are left alone, so a later Create can use them again.
void ComponentFactoryMgr::Destroy() {
  if (!mpMgr) return;
  HashTab_Delete(mpMgr->mpFactories);
  DynArray_Delete(mpMgr->mpList);
  delete mpMgr;
  mpMgr = nullptr;
}

void ComponentFactoryMgr::Register(int type, ComponentFactory* factory) {
  if (!mpMgr) return;
  // By the class the factory makes: "MeshComponentFactory" lists as "MeshComponent".
  char name[INPLAY_NAME_LEN];
  InPlay_TypeName(typeid(*factory), name, sizeof name);
  // "Factory" has 7 letters, so tail[7] is the terminator only when the name ends there;
  // "FactoryMesh" would stay whole.
  if (char* tail = strstr(name, "Factory"); tail && !tail[7]) *tail = 0;
  InPlay_Register(INPLAY_COMPONENT, (u32)type, name);
  if (!HashTab_Insert(mpMgr->mpFactories, (u32)type, factory) || !DynArray_Add(mpMgr->mpList, &factory))
    OSReport("ComponentFactoryMgr: out of memory registering %08x\n", (u32)type);
}

ComponentFactory* ComponentFactoryMgr::FindFactory(int type) {
  return mpMgr ? static_cast<ComponentFactory*>(HashTab_Find(mpMgr->mpFactories, (u32)type)) : nullptr;
}

// Links the new component into the chain for its owner's pass, or pass 0 without an owner. With no
// head it is returned unlinked, and Update does not reach it.
Component* ComponentFactoryMgr::CreateComponent(int name, int type, ComponentContainer* owner, void* defaults) {
  ComponentFactory* f = FindFactory(type);
  if (!f) return nullptr;
  Component* c = f->CreateComponent(name, owner, defaults);
  Component* head = c ? f->GetHead(owner ? owner->GetPass() : 0) : nullptr;
  if (head) c->LinkAfter(head);
  return c;
}

void ComponentFactoryMgr::Update(float dt) {
  if (!mpMgr) return;
  int n = DynArray_NumElements(mpMgr->mpList);
  // Passes form the outer loop: every listed factory finishes pass 0 before any starts pass 1.
  for (int pass = 0; pass < ComponentFactory::NUM_PASSES; pass++) {
    for (int i = 0; i < n; i++)
      (*static_cast<ComponentFactory**>(DynArray_Element(mpMgr->mpList, i)))->Update(dt, pass);
  }
}

int ComponentFactoryMgr::HostNumPreRegistered() { return Component_nPreRegistered; }

ComponentFactory* ComponentFactoryMgr::HostPreRegistered(int i) {
  return i >= 0 && i < Component_nPreRegistered ? Component_aPreRegistered[i] : nullptr;
}

// Indexes the manager's list in priority order, unlike HostPreRegistered, which follows
// registration order.
ComponentFactory* ComponentFactoryMgr::HostFactory(int i) {
  void* slot = mpMgr ? DynArray_Element(mpMgr->mpList, i) : nullptr;
  return slot ? *static_cast<ComponentFactory**>(slot) : nullptr;
}
