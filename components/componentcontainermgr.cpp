// ComponentContainerMgr (see componentcontainermgr.h).

#include "components/componentcontainermgr.h"

#include "host/os.h"

namespace {

struct FactoryPair {
  int id;
  ComponentContainerFactory* factory;
};

}  // namespace

// Filled by static initialisers, so plain zero-initialised statics.
static FactoryPair ComponentContainerMgr_aPreRegistered[ComponentContainerMgr::MAX_FACTORIES];
static int ComponentContainerMgr_nPreRegistered;

void ComponentContainerMgr::PreRegisterFactory(int id, ComponentContainerFactory* factory) {
  if (ComponentContainerMgr_nPreRegistered >= MAX_FACTORIES) {
    OSReport("ComponentContainerMgr: no room to register container factory %08x\n", (u32)id);
    return;
  }
  ComponentContainerMgr_aPreRegistered[ComponentContainerMgr_nPreRegistered++] = FactoryPair{id, factory};
}

ComponentContainerFactory* ComponentContainerMgr::FindFactory(int id) {
  for (int i = 0; i < ComponentContainerMgr_nPreRegistered; i++) {
    if (ComponentContainerMgr_aPreRegistered[i].id == id) return ComponentContainerMgr_aPreRegistered[i].factory;
  }
  return nullptr;
}
