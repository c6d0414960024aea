// Gameplay tests with physics: the physics fixture (kit and main world,
// archetype, factory and container managers on a private heap, leak checks
// of both heaps) with the gameplay factories linked in, a component of the
// test's own that ties a body to a container, and typed component look-ups.
#pragma once

#include "components/physicalcomponent.h"
#include "game/componentlinks.h"
#include "tests/components/phys_fixture.h"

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
  template <class T>
  static T* Get(ComponentContainer* c) {
    return c ? static_cast<T*>(c->GetComponentByType(T::TYPE)) : nullptr;
  }
};

}  // namespace gptest
