// Every component factory the game links is pre-registered: the fixed
// pre-registration table must hold them all with room to spare, since one
// past its end is dropped.

#include <gtest/gtest.h>

#include "components/componentclass.h"
#include "game/componentlinks.h"
#include "gameplay/attacklistenercomponent.h"
#include "gameplay/attractcomponent.h"
#include "gameplay/bouncecomponent.h"
#include "gameplay/explosioncomponent.h"
#include "gameplay/healthcomponent.h"

namespace {

TEST(GameplayFactories, AllPreRegisteredBelowTheCap) {
  Game_LinkComponentFactories();
  const int n = ComponentFactoryMgr::HostNumPreRegistered();
  EXPECT_LT(n, ComponentFactoryMgr::MAX_PREREGISTERED) << "a factory past the cap would be dropped";
  int found = 0;
  for (int i = 0; i < n; i++) {
    ComponentFactory* f = ComponentFactoryMgr::HostPreRegistered(i);
    ASSERT_NE(f, nullptr);
    found += dynamic_cast<ComponentFactoryOf<AttackListenerComponent>*>(f) != nullptr;
    found += dynamic_cast<ComponentFactoryOf<HealthComponent>*>(f) != nullptr;
    found += dynamic_cast<ComponentFactoryOf<ExplosionComponent>*>(f) != nullptr;
    if (dynamic_cast<ComponentFactoryOf<AttractComponent>*>(f)) {
      EXPECT_EQ(f->GetPriority(), 19) << "attract";
    }
    if (dynamic_cast<ComponentFactoryOf<BounceComponent>*>(f)) {
      EXPECT_EQ(f->GetPriority(), 20) << "bounce";
    }
  }
  EXPECT_EQ(found, 3);
}

}  // namespace
