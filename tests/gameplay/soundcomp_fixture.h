// Sound tests with components: the sound fixture (see sound_fixture.h) with
// the archetype, factory and container managers made after it and
// destroyed before it.
#pragma once

#include "components/archetypes.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "tests/sound/sound_fixture.h"

namespace soundtest {

class SoundCompTest : public SoundTest {
 protected:
  void SetUp() override {
    // Some factory keeps a block of the second heap from its first creation
    // on: taken here, before the sound fixture counts that heap.
    ASSERT_TRUE(ComponentFactoryMgr::Create());
    ComponentFactoryMgr::Destroy();
    SoundTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ArchetypeMgr::Create());
    ASSERT_TRUE(ComponentFactoryMgr::Create());
    ASSERT_TRUE(ComponentContainerMgr::Create());
  }
  void TearDown() override {
    DestroyComponents();
    SoundTest::TearDown();
  }
  static void DestroyComponents() {
    ComponentContainerMgr::Destroy();
    ComponentFactoryMgr::Destroy();
    ArchetypeMgr::Destroy();
  }
};

}  // namespace soundtest
