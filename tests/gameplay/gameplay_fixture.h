// Gameplay tests with physics: the physics fixture (kit and main world,
// archetype, factory and container managers on a private heap, leak checks
// of both heaps) with the gameplay factories linked in, a component of the
// test's own that ties a body to a container, typed component look-ups, the
// disc's archetypes, and a player person without a character (its head and
// body are its position) for the tests of what players are seen doing.
#pragma once

#include "character/personsim.h"
#include "components/physicalcomponent.h"
#include "game/componentlinks.h"
#include "player/playermgr.h"
#include "tests/components/phys_fixture.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace gptest {

using namespace phystest;

// Names a container as the owner of a body (as the physical components do)
// without being one of its components.
class BodyTag : public PhysicalBaseComponent {
 public:
  BodyTag(ComponentContainer* owner, hkpRigidBody* body) : PhysicalBaseComponent(0, owner), mpBody(body) {
    HavokPhysics::SetObjectComponent(body, this);
  }
  hkpRigidBody* GetRigidBody() const override { return mpBody; }

 private:
  hkpRigidBody* mpBody;
};

class GameplayTest : public PhysTest {
 protected:
  void SetUp() override {
    Game_LinkComponentFactories();
    PhysTest::SetUp();
  }
  // The sample disc's archetypes, as the build baked them.
  static void LoadDiscArchetypes() {
    std::vector<u8> archetypes = Test_ReadFile(BakedDisc() + "/global/scripts/archetyp.at");
    ASSERT_FALSE(archetypes.empty()) << "the baked disc has no archetypes";
    ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(archetypes.data()), (int)archetypes.size()));
  }
  template <class T>
  static T* Get(ComponentContainer* c) {
    return c ? static_cast<T*>(c->GetComponentByType(T::TYPE)) : nullptr;
  }
};

class PlayerPersonTest : public GameplayTest {
 protected:
  void SetUp() override {
    { SCOPED_TRACE("warm-up"); }  // the framework's trace stack outlives the checked heap
    GameplayTest::SetUp();
    if (HasFatalFailure()) return;
    mPlayer = new PersonSim;
    PlayerMgr::HostSetPersonSim(mPlayer);
  }
  void TearDown() override {
    PlayerMgr::HostSetPersonSim(nullptr);
    delete mPlayer;
    GameplayTest::TearDown();
  }
  PersonSim* mPlayer = nullptr;
};

}  // namespace gptest
