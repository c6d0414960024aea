// An allocation-failure sweep over a world of containers with the shape,
// dynamic shape, impulse, collision listener, ray-cast, chain, hinge and
// spring components: every failure point leaves no leak and sound heaps.

#include "components/collisionlistenercomponent.h"
#include "components/impulsecomponent.h"
#include "components/physicalchaincomponent.h"
#include "components/physicaldynamiccomponent.h"
#include "components/physicaldynamicshapecomponent.h"
#include "components/physicalhingecomponent.h"
#include "components/physicalshapecomponent.h"
#include "components/raycastcomponent.h"
#include "components/springcomponent.h"
#include "tests/components/phys_fixture.h"
#include "tests/support/allocsweep.h"

namespace {

using namespace phystest;

// The kit's running out of memory is fatal by design: a failure that lands
// inside the kit is retried there, and the sweep goes on to the next point.
void* RetryingMalloc(int size, int alignment) {
  // Works as long as the sweep fails a single request: the second try then gets its memory. If
  // both fail, null still goes back to the kit.
  void* p = HavokPhysics::hkMarlowMalloc(size, alignment);
  return p ? p : HavokPhysics::hkMarlowMalloc(size, alignment);
}

// Room for a list with one entry: 4 bytes of count and 4 of hash.
alignas(4) u8 gLayers[8];

// Fixture that registers the factories and archetypes the sweep builds its world from, so that
// this setup stays outside the swept code.
class SweepTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    PhysicalShapeComponentFactoryForceLink();
    PhysicalDynamicShapeComponentFactoryForceLink();
    ImpulseComponentFactoryForceLink();
    CollisionListenerComponentFactoryForceLink();
    RayCastComponentFactoryForceLink();
    PhysicalChainComponentFactoryForceLink();
    PhysicalHingeComponentFactoryForceLink();
    SpringComponentFactoryForceLink();
    Provide(H("anchor.ics"), BoxBlob(0.2f, 0.2f, 0.2f));
    Provide(H("link.ics"), BoxBlob(0.1f, 0.5f, 0.1f));
    PhysicalSettings anchor{};
    anchor.onAtStart = 1;
    anchor.collision = H("anchor.ics");
    anchor.layer = H("layer_static");
    AddArchetype("anchor", {P("p", PhysicalComponent::TYPE, anchor)});
    PhysicalChainSettings link{};
    link.mass = 1;
    link.tau = 0.6f;
    // The upper end of the link's box, whose half height is 0.5. With the link placed at y -0.5
    // under its parent, this point falls on the parent's origin.
    link.pivot = V_t{0, 0.5f, 0};
    AddArchetype("link", {P("c", PhysicalChainComponent::TYPE, link)});

    // The list is filled before hitList is pointed at it below.
    WriteBE32(gLayers, 1);
    WriteBE32(gLayers + 4, H("layer_static"));
    PhysicalDynamicShapeSettings d{};
    d.onMsg = H("on");
    d.layer = H("layer_dynamic");
    d.radius = 0.3f;
    d.mass = 1;
    d.gravityFactor = 1;
    d.flags = PDS_ON_AT_START | PDS_DYNAMIC_AT_START;
    AddDoor();
    ImpulseSettings i{};
    i.fireMsg = H("kick");
    i.force = 1;
    i.frame = Q_t{0, 0, 0, 1};
    CollisionListenerSettings l{};
    l.hitList.set(reinterpret_cast<const ComponentListHeader*>(gLayers));
    l.message = H("bump");
    RayCastSettings r{};
    r.onAtStart = 1;
    r.range = 20;
    // Four components share one container, so a failure can strike while some of them are already
    // built.
    AddArchetype("rock", {P("d", PhysicalDynamicShapeComponent::TYPE, d), P("i", ImpulseComponent::TYPE, i),
                          P("l", CollisionListenerComponent::TYPE, l), P("r", RayCastComponent::TYPE, r)});
    PhysicalShapeSettings s{};
    s.onAtStart = 1;
    s.onMsg = H("on");
    s.radius = 0.5f;
    s.collision = H("layer_static");
    AddArchetype("ball", {P("s", PhysicalShapeComponent::TYPE, s)});
    s.phantom = 1;
    AddArchetype("ghost", {P("s", PhysicalShapeComponent::TYPE, s)});
  }
  // A dynamic body on a limited hinge and a spring.
  static void AddDoor() {
    PhysicalDynamicSettings body{};
    body.onAtStart = 1;
    body.dynamicAtStart = 1;
    body.collision = H("anchor.ics");
    body.layer = H("layer_debris");
    body.mass = 1;
    PhysicalHingeSettings h{};
    h.hinge = 1;
    h.angle = 90;
    h.frame = Q_t{0, 0, 0, 1};
    SpringSettings sp{};
    sp.useStrength = 1;
    sp.strength = 1;
    sp.offset = V_t{0, 1, 0};
    AddArchetype("door", {P("d", PhysicalDynamicComponent::TYPE, body), P("h", PhysicalHingeComponent::TYPE, h),
                          P("s", SpringComponent::TYPE, sp)});
  }
};

TEST_F(SweepTest, AllocationFailuresLeaveNoLeakAndSoundHeaps) {
  // The sweep creates and destroys a world of its own in each pass, so the fixture's world has to
  // go first.
  HavokPhysics::Destroy();
  OSHostSetReportEnabled(false);
  // Installed before the first Create, so the kit's requests go through the retry from the start.
  hkSystemMalloc = RetryingMalloc;
  int n = Test_AllocSweep(
      [&] {
        HavokPhysics::Create(5000, -9.8f);
        ComponentContainer* a = Make("anchor", At(0, 5, 0), 1);
        // Under a failed allocation a container may be missing, or present without its component,
        // so results are checked before use. That lets a pass carry on with whatever could be
        // built.
        if (a) {
          if (ComponentContainer* l = Make("link", At(0, -0.5f, 0), 2, a))
            if (Component* c = l->GetComponentByType(PhysicalChainComponent::TYPE))
              static_cast<PhysicalChainComponent*>(c)->OpenShape(H("link.ics"));
          Make("door", At(0.5f, 0, 0), 3, a);
        }
        Make("ball", At(0, 0, 0), 4);
        Make("ghost", At(3, 0, 0), 5);
        if (ComponentContainer* r = Make("rock", At(0, 2, 0), 6)) {
          // Two frames give the rock time to get its body before the kick, and the two after it
          // run the pushed world.
          Frames(2);
          r->SendMsg((int)H("kick"), 0);
        }
        Frames(2);
      },
      [&](int n, bool) {
        // Containers go before the world, because their components still hold bodies in it. The
        // manager is created again at once for the next pass.
        ComponentContainerMgr::Destroy();
        ASSERT_TRUE(ComponentContainerMgr::Create());
        HavokPhysics::Destroy();
        // An ASSERT inside a lambda returns from the lambda only, so the sweep itself isn't
        // stopped here.
        ASSERT_EQ(PhysSvc_IcsCount(), 0) << n;
        ASSERT_TRUE(Heap_Check(HavokPhysics::GetHeap())) << n;
      },
      {.heap = mHeap});
  // Guards against a sweep that ends almost at once and so tests next to nothing.
  EXPECT_GT(n, 8);
  // The plain allocator comes back before the world is rebuilt, so the fixture finds the same
  // setup it started with. The test heap is set again only after Create, which keeps the new world
  // out of it.
  hkSystemMalloc = HavokPhysics::hkMarlowMalloc;
  Mem_SetHeap(nullptr);  // the fixture's world lives outside the test heap
  ASSERT_TRUE(HavokPhysics::Create(5000, -9.8f));
  Mem_SetHeap(mHeap);
}

}  // namespace
