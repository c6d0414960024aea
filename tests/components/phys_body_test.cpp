// Rigid-body components built from archetypes: static and keyframed
// collision from streamed data (active and idle lists, following a moving
// container, settling, scale), dynamic crates that fall, rest, are made
// dynamic by message and keep their pose across a save, and an allocation
// sweep over making the world and a container with physical components.

#include <cmath>

#include "components/physicalcomponent.h"
#include "components/physicaldynamiccomponent.h"
#include "components/surfacepropertiescomponent.h"
#include "core/brixquat.h"
#include "core/byteorder.h"
#include "core/hostnames.h"
#include "tests/components/phys_fixture.h"
#include "tests/support/allocsweep.h"

namespace {

using namespace phystest;

class BodyTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    SurfacePropertiesSettings surface{};
    surface.materialId = H("stone");
    AddArchetype(SURFACE_DEFAULT_ARCHETYPE, {P("s", SurfacePropertiesComponent::TYPE, surface)});
    PhysicalSettings wall{};
    wall.onAtStart = 1;
    wall.onMsg = H("on");
    wall.offMsg = H("off");
    wall.collision = H("wall.ics");
    wall.layer = H("layer_static");
    AddArchetype("wall", {P("p", PhysicalComponent::TYPE, wall), P("probe", ProbeComponent::TYPE, kNoSettings)});
    PhysicalDynamicSettings crate{};
    crate.onAtStart = 1;
    crate.dynamicAtStart = 1;
    crate.dynamicMsg = H("push");
    crate.keyframedMsg = H("hold");
    crate.collision = H("crate.ics");
    crate.layer = H("layer_dynamic");
    crate.mass = 5;
    crate.friction = 0.8f;
    crate.restitution = 0.0f;
    crate.angularDamping = 0.05f;
    AddArchetype("crate", {P("d", PhysicalDynamicComponent::TYPE, crate)});
    crate.dynamicAtStart = 0;
    AddArchetype("heldcrate", {P("d", PhysicalDynamicComponent::TYPE, crate)});
  }
  static PhysicalComponent* Phys(ComponentContainer* c) {
    return static_cast<PhysicalComponent*>(c->GetComponentByType(PhysicalComponent::TYPE));
  }
  static PhysicalDynamicComponent* Dyn(ComponentContainer* c) {
    return static_cast<PhysicalDynamicComponent*>(c->GetComponentByType(PhysicalDynamicComponent::TYPE));
  }
  // Whether the component sits in the list after head.
  static bool InList(Component* head, Component* c) {
    for (Component* x = head ? head->GetNext() : nullptr; x; x = x->GetNext())
      if (x == c) return true;
    return false;
  }
};

TEST_F(BodyTest, StaticCollisionArrivesSettlesIdleAndSwitches) {
  ComponentContainer* wall = Make("wall", At(0, -1, 0), 3);
  PhysicalComponent* p = Phys(wall);
  Frames(2);
  EXPECT_EQ(p->GetRigidBody(), nullptr) << "no body until the collision data arrives";
  EXPECT_TRUE(InList(PhysicalComponentFactory::GetComponentHeadsArray(0), p));
  Provide(H("wall.ics"), BoxBlob(20, 1, 20));
  Frame();
  hkpRigidBody* b = p->GetRigidBody();
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(p->IsLoaded());
  EXPECT_EQ(b->getMotionType(), hkpMotion::MOTION_FIXED);
  EXPECT_EQ(b->getCollidable()->getCollisionFilterInfo(), 1u);
  EXPECT_EQ(HavokPhysics::GetObjectName(b), 3);
  EXPECT_EQ(HavokPhysics::GetObjectComponent(b), p);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(b, HAVOK_PROP_OWNER), wall);
  EXPECT_EQ(HavokPhysics::GetObjectSurfaceComponent(b)->GetMaterialName(), H("stone")) << "the default surface";
  EXPECT_FALSE(InList(PhysicalComponentFactory::GetComponentHeadsArray(0), p)) << "a fixed body goes idle";

  wall->SendMsg((int)H("off"), 0);
  EXPECT_TRUE(InList(PhysicalComponentFactory::GetComponentHeadsArray(0), p)) << "a message brings it back";
  Frame();
  EXPECT_EQ(b->getWorld(), nullptr);
  EXPECT_EQ(p->GetRigidBody(), b) << "the body is kept";
  u8 block[4];
  p->PersistenceSave(block);
  EXPECT_EQ(ReadBE32(block), 0u);
  wall->SendMsg((int)H("on"), 0);
  Frame();
  EXPECT_EQ(b->getWorld(), HavokPhysics::GetWorld());
}

TEST_F(BodyTest, KeyframedBodyFollowsItsContainerKeepingScale) {
  Provide(H("wall.ics"), BoxBlob(0.5f, 0.5f, 0.5f));
  Mtx_t m = At(0, 5, 0);
  for (int r = 0; r < 3; r++) m.m[r][r] = 2;  // scaled by 2
  ComponentContainer* c = Make("wall", m, 4);
  c->EnableMovable();
  Frame();
  PhysicalComponent* p = Phys(c);
  hkpRigidBody* b = p->GetRigidBody();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getMotionType(), hkpMotion::MOTION_KEYFRAMED);
  V_t to{1, 5, 0};
  c->SetPos(&to);
  Frame();  // the body is driven over the step...
  Frame();  // ...and the world moves it in the next, at most 1 / 0.02 of the way a second
  EXPECT_NEAR(b->getPosition()(0), 1.0f / 0.02f / 60.0f, 1e-3f);
  Frames(6);
  EXPECT_NEAR(b->getPosition()(0), 1.0f, 0.01f);
  EXPECT_NEAR(c->GetCompMtx()->m[0][0], 2.0f, 1e-4f) << "scale survives the write-back";
  V_t far{30, 5, 0};
  c->SetPos(&far);
  Frame();
  EXPECT_EQ(b->getPosition()(0), 30.0f) << "more than 10 units: a jump, not a sweep";
  Frames(70);
  EXPECT_EQ(b->getLinearVelocity().length3(), 0.0f) << "settled a second after the container stopped";
  EXPECT_NEAR(b->getPosition()(0), 30.0f, 0.01f);
}

TEST_F(BodyTest, CrateFallsRestsAndKeepsItsPoseAcrossASave) {
  Provide(H("wall.ics"), BoxBlob(20, 1, 20));
  Provide(H("crate.ics"), BoxBlob(0.5f, 0.5f, 0.5f));
  Make("wall", At(0, -1, 0), 1);
  Mtx_t tilted;
  Mtx_EulerZ(&tilted, 0.3f);
  tilted.m[3][1] = 3;
  ComponentContainer* crate = Make("crate", tilted, 77, nullptr, 1);
  Frames(240);
  PhysicalDynamicComponent* d = Dyn(crate);
  hkpRigidBody* b = d->GetRigidBody();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getMass(), 5.0f);
  EXPECT_TRUE(crate->IsMovable());
  EXPECT_NEAR(b->getPosition()(1), 0.52f, 0.05f) << "rests on the wall's top";
  EXPECT_NEAR(crate->GetCompPos()->y, b->getPosition()(1), 1e-5f) << "the body drives the container";
  V_t saved = *crate->GetCompPos();

  // Save by deleting, then rebuild from the store: the pose comes back at once.
  crate->Release();
  ComponentContainerMgr::PreDeleteContainer(crate);
  delete crate;
  crate = Make("crate", tilted, 77, nullptr, 1);
  EXPECT_NEAR(crate->GetCompPos()->y, saved.y, 1e-5f) << "no one-frame jump to the archetype's place";
  Frame();
  b = Dyn(crate)->GetRigidBody();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getMotionType(), hkpMotion::MOTION_BOX_INERTIA);
  EXPECT_NEAR(b->getPosition()(1), saved.y, 0.02f);
}

// A surface's material is matched in the material tables' rows: one that no
// loaded table lists is said once, naming the archetype; a listed one and
// no material say nothing.
TEST_F(BodyTest, ASurfaceMaterialNoTableListsIsSaidOnce) {
  u8* rows = static_cast<u8*>(_Mem_Alloc(4 + 16));
  ASSERT_NE(rows, nullptr);
  WriteBE32(rows, 1);
  WriteBE32(rows + 4, H("stone"));
  WriteBE32(rows + 8, H("footstep_sound"));
  WriteBEF32(rows + 12, 0.0f);
  WriteBE32(rows + 16, H("step_stone"));
  MaterialPropertiesSettings table{};
  table.rows.set(reinterpret_cast<ComponentListHeader*>(rows));
  AddArchetype("walker_table", {P("m", (u32)MaterialPropertiesComponent::TYPE, table)});
  SurfacePropertiesSettings surface{};
  for (const char* material : {"stone", "mud", ""}) {
    surface.materialId = *material ? H(material) : 0;
    AddArchetype((std::string("floor_") + material).c_str(), {P("s", SurfacePropertiesComponent::TYPE, surface)});
  }
  HostNames_ResetReports();
  for (const char* name : {"mud", "floor_mud"}) HostNames_Remember(H(name), name);
  testing::internal::CaptureStderr();
  for (const char* floor : {"floor_stone", "floor_mud", "floor_mud", "floor_"}) ASSERT_NE(Make(floor), nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string line = "the archetype 'floor_mud' names the material 'mud', which is not on the disc";
  EXPECT_NE(std::string::npos, log.find(line)) << log;
  EXPECT_EQ(log.find("Data: Error"), log.rfind("Data: Error")) << "once, and for mud alone\n" << log;
  Mem_Free(rows);
}

TEST_F(BodyTest, KeyframedCrateIsMadeDynamicByMessage) {
  Provide(H("crate.ics"), BoxBlob(0.5f, 0.5f, 0.5f));
  ComponentContainer* c = Make("heldcrate", At(0, 5, 0), 5, nullptr, 1);
  PhysicalDynamicComponent* d = Dyn(c);
  Frames(10);
  ASSERT_NE(d->GetRigidBody(), nullptr);
  EXPECT_EQ(d->GetRigidBody()->getMotionType(), hkpMotion::MOTION_KEYFRAMED);
  EXPECT_NEAR(c->GetCompPos()->y, 5.0f, 1e-4f) << "held where the container is";
  u8 block[32];
  d->PersistenceSave(block);
  EXPECT_EQ(block[30], 0) << "no pose saved while keyframed";
  c->SendMsg((int)H("push"), 0);
  EXPECT_EQ(d->GetRigidBody()->getMotionType(), hkpMotion::MOTION_DYNAMIC);
  u32 state = d->GetState();
  d->SetDynamic(1);
  EXPECT_EQ(d->GetState(), state) << "a second SetDynamic changes nothing";
  Frames(30);
  EXPECT_LT(c->GetCompPos()->y, 4.0f) << "falls once dynamic";
  c->SendMsg((int)H("hold"), 0);
  EXPECT_EQ(d->GetRigidBody()->getWorld(), nullptr) << "out of the world for one update";
  Frame();
  EXPECT_NE(d->GetRigidBody()->getWorld(), nullptr);
}

// In-play acts: switching a static body off and on is work, its arrival is
// set-up; a dynamic crate acts while it falls, not while held keyframed nor
// once it sleeps on the ground.
TEST_F(BodyTest, BodiesActWhenSwitchedOrMovingNotWhenMadeOrResting) {
  auto acts = [](int type) { return InPlay_Acts(INPLAY_COMPONENT, (u32)type); };
  Provide(H("wall.ics"), BoxBlob(20, 1, 20));
  Provide(H("crate.ics"), BoxBlob(0.5f, 0.5f, 0.5f));
  const u32 physical = acts(PhysicalComponent::TYPE), dynamic = acts(PhysicalDynamicComponent::TYPE);
  ComponentContainer* wall = Make("wall", At(0, -1, 0), 1);
  ComponentContainer* crate = Make("heldcrate", At(0, 3, 0), 2, nullptr, 1);
  Frames(10);
  ASSERT_NE(Dyn(crate)->GetRigidBody(), nullptr);
  EXPECT_EQ(acts(PhysicalComponent::TYPE), physical) << "a body arriving in the world is set-up";
  EXPECT_EQ(acts(PhysicalDynamicComponent::TYPE), dynamic) << "held keyframed";
  wall->SendMsg((int)H("off"), 0);
  wall->SendMsg((int)H("on"), 0);  // on again before the update: nothing changes
  Frame();
  EXPECT_EQ(acts(PhysicalComponent::TYPE), physical);
  wall->SendMsg((int)H("off"), 0);
  Frame();
  wall->SendMsg((int)H("on"), 0);
  Frame();
  EXPECT_EQ(acts(PhysicalComponent::TYPE), physical + 2) << "out of the world, then back";
  crate->SendMsg((int)H("push"), 0);
  Frames(30);
  const u32 falling = acts(PhysicalDynamicComponent::TYPE) - dynamic;
  EXPECT_GE(falling, 20u) << "an act in each update of the fall";
  Frames(600);
  const u32 resting = acts(PhysicalDynamicComponent::TYPE);
  Frames(30);
  EXPECT_EQ(acts(PhysicalDynamicComponent::TYPE), resting) << "asleep on the wall";
}

// Makes the world and containers with physical components under an
// allocation failure at every point; the kit's own running out of memory is
// fatal by design (its allocation funnel), so a failure that lands inside
// the kit is retried there and the sweep goes on to the next point.
int gKitFailures;
void* SweepMalloc(int size, int alignment) {
  void* p = HavokPhysics::hkMarlowMalloc(size, alignment);
  if (p) return p;
  gKitFailures++;
  return HavokPhysics::hkMarlowMalloc(size, alignment);
}

TEST_F(BodyTest, AllocationFailureSweepOverWorldAndContainers) {
  Provide(H("wall.ics"), BoxBlob(20, 1, 20));
  Provide(H("crate.ics"), BoxBlob(0.5f, 0.5f, 0.5f));
  HavokPhysics::Destroy();
  OSHostSetReportEnabled(false);
  hkSystemMalloc = SweepMalloc;
  bool world = false;
  ComponentContainer *a = nullptr, *b = nullptr;
  int n = Test_AllocSweep(
      [&] {
        world = HavokPhysics::Create(5000, -9.8f);
        a = Make("wall", At(0, -1, 0), 1);
        b = Make("crate", At(0, 2, 0), 2);
        Frames(3);
      },
      [&](int n, bool) {
        if (world) {
          EXPECT_LE(HavokPhysics::GetWorld()->getNumEntities(), (a ? 1 : 0) + (b ? 1 : 0));
        }
        ComponentContainerMgr::Destroy();
        ASSERT_TRUE(ComponentContainerMgr::Create());
        HavokPhysics::Destroy();
        ASSERT_EQ(PhysSvc_IcsCount(), 0) << n;
        ASSERT_TRUE(Heap_Check(HavokPhysics::GetHeap()));
      },
      {.heap = mHeap});
  EXPECT_GT(n, 5);
  hkSystemMalloc = HavokPhysics::hkMarlowMalloc;
  Mem_SetHeap(nullptr);  // the fixture's world lives outside the test heap
  ASSERT_TRUE(HavokPhysics::Create(5000, -9.8f));
  Mem_SetHeap(mHeap);
}

}  // namespace
