// Shape components built from archetypes: spheres and capsules that stand
// still (fixed, idle once placed), follow a moving container (keyframed,
// jumps beyond 10 units), switch on and off, and in phantom mode overlap
// without a body, across saves too; dynamic shapes that fall and rest, keep
// their pose across a save, turn keyframed and back, and start asleep; the
// impulse component that wakes and pushes them.

#include <cmath>

#include "components/impulsecomponent.h"
#include "components/physicaldynamicshapecomponent.h"
#include "components/physicalshapecomponent.h"
#include "core/brixmtx.h"
#include "core/byteorder.h"
#include "tests/components/phys_fixture.h"

namespace {

using namespace phystest;

// Fixture for the shape and impulse tests. The archetypes come from a few settings values edited
// between calls, so each also keeps what the earlier steps set.
class ShapeTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    PhysicalShapeComponentFactoryForceLink();
    PhysicalDynamicShapeComponentFactoryForceLink();
    ImpulseComponentFactoryForceLink();
    PhysicalShapeSettings s{};
    s.onAtStart = 1;
    s.onMsg = H("on");
    s.offMsg = H("off");
    s.radius = 0.5f;
    s.collision = H("layer_static");
    AddArchetype("ball", {P("s", PhysicalShapeComponent::TYPE, s)});
    // A length above zero makes a capsule instead of a sphere; 2 puts its end points at z +1 and
    // -1.
    s.length = 2.0f;
    AddArchetype("pill", {P("s", PhysicalShapeComponent::TYPE, s)});
    s.length = 0;
    s.phantom = 1;
    // For a phantom this field is used as the body's filter info directly, so it takes the
    // converted layer and not the hash that the solid shapes use.
    s.collision = HavokPhysics::Crc32ToCollisionLayer(H("layer_phantom"));
    AddArchetype("ghost", {P("s", PhysicalShapeComponent::TYPE, s)});
    s.phantom = 0;
    // Without messages the shape can't be switched, and it then saves no state at all.
    s.onMsg = s.offMsg = 0;
    AddArchetype("plainball", {P("s", PhysicalShapeComponent::TYPE, s)});

    PhysicalDynamicShapeSettings d{};
    d.dynamicMsg = H("drop");
    d.keyframedMsg = H("hold");
    d.layer = H("layer_dynamic");
    d.radius = 0.5f;
    d.mass = 2;
    d.friction = 0.8f;
    d.angularDamping = 0.3f;
    d.linearDamping = 0.1f;
    d.gravityFactor = 1.0f;
    d.flags = PDS_ON_AT_START | PDS_DYNAMIC_AT_START;
    AddArchetype("rock", {P("d", PhysicalDynamicShapeComponent::TYPE, d)});
    d.length = 1.0f;
    // Without PDS_DYNAMIC_AT_START the body begins keyframed, and it stays so until the drop
    // message.
    d.flags = PDS_ON_AT_START | PDS_START_ASLEEP;
    AddArchetype("log", {P("d", PhysicalDynamicShapeComponent::TYPE, d)});
    ImpulseSettings i{};
    i.fireMsg = H("kick");
    // Together with the mass of 2 this gives a speed change of 4 / 2 = 2, the number the impulse
    // test looks for.
    i.force = 4;
    i.spinX = 90;
    i.frame = Q_t{0, 0, 0, 1};
    d.length = 0;
    // On but not dynamic, so a kick has to switch the body over before it can push it.
    d.flags = PDS_ON_AT_START;
    AddArchetype("kickball", {P("d", PhysicalDynamicShapeComponent::TYPE, d), P("i", ImpulseComponent::TYPE, i)});
    i.relative = 1;
    AddArchetype("turnball", {P("d", PhysicalDynamicShapeComponent::TYPE, d), P("i", ImpulseComponent::TYPE, i)});
  }
  static PhysicalShapeComponent* Shape(ComponentContainer* c) {
    return static_cast<PhysicalShapeComponent*>(c->GetComponentByType(PhysicalShapeComponent::TYPE));
  }
  static PhysicalDynamicShapeComponent* DynShape(ComponentContainer* c) {
    return static_cast<PhysicalDynamicShapeComponent*>(c->GetComponentByType(PhysicalDynamicShapeComponent::TYPE));
  }
  // The head is only an anchor: the search starts at the entry after it, and a null head counts as
  // an empty list.
  static bool InList(Component* head, Component* c) {
    for (Component* x = head ? head->GetNext() : nullptr; x; x = x->GetNext())
      if (x == c) return true;
    return false;
  }
  // Saves the container by deleting it, then builds it again from the store.
  static ComponentContainer* Reload(ComponentContainer* c, const char* archetype, const Mtx_t& m, int id) {
    // PreDeleteContainer stores the state, so it must come before the delete, and the delete
    // before Make, which reuses the id. Pointers to the old container and its components are dead
    // afterwards; go on with the returned one. Both callers also made the original with a last
    // argument of 1.
    c->Release();
    ComponentContainerMgr::PreDeleteContainer(c);
    delete c;
    return Make(archetype, m, id, nullptr, 1);
  }
};

TEST_F(ShapeTest, SpheresAndCapsulesStandStillAndGoIdle) {
  ComponentContainer* ball = Make("ball", At(0, 1, 0), 1);
  ComponentContainer* pill = Make("pill", At(3, 1, 0), 2);
  Frame();
  hkpRigidBody* b = Shape(ball)->GetRigidBody();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getShape()->getType(), HK_SHAPE_SPHERE);
  EXPECT_EQ(b->getMotionType(), hkpMotion::MOTION_FIXED);
  EXPECT_EQ(b->getWorld(), HavokPhysics::GetWorld());
  EXPECT_EQ(b->getCollidable()->getCollisionFilterInfo(), 1u);
  // The body carries the container's id as its name and the component as its owner, so a body met
  // in the world can be traced back to both.
  EXPECT_EQ(HavokPhysics::GetObjectName(b), 1);
  EXPECT_EQ(HavokPhysics::GetObjectComponent(b), Shape(ball));
  const hkpShape* ps = Shape(pill)->GetRigidBody()->getShape();
  ASSERT_EQ(ps->getType(), HK_SHAPE_CAPSULE);
  const hkpCapsuleShape* cap = static_cast<const hkpCapsuleShape*>(ps);
  EXPECT_EQ(cap->getVertex(0)(2), 1.0f) << "along the local z axis";
  EXPECT_EQ(cap->getVertex(1)(2), -1.0f);
  EXPECT_EQ(cap->getRadius(), 0.5f);

  Component* base = PhysicalShapeComponentFactory::GetComponentHeadsArray(0);
  EXPECT_FALSE(InList(base, Shape(ball))) << "idle once placed";
  // The message itself only puts the component back in the update list; the body leaves the world
  // in the frame that follows.
  ball->SendMsg((int)H("off"), 0);
  EXPECT_TRUE(InList(base, Shape(ball)));
  Frame();
  EXPECT_EQ(b->getWorld(), nullptr);
  // The component still holds the body while it is out of the world, so b stays valid and the same
  // body goes back in.
  EXPECT_EQ(Shape(ball)->GetRigidBody(), b) << "the body is kept";
  ball->SendMsg((int)H("on"), 0);
  Frame();
  EXPECT_EQ(b->getWorld(), HavokPhysics::GetWorld());
}

TEST_F(ShapeTest, AMovingContainerDrivesItsKeyframedBody) {
  ComponentContainer* c = Make("ball", At(0, 1, 0), 1);
  // Done before the first frame, so that the body is created keyframed; the same archetype in a
  // container that can't move gets a fixed one.
  c->EnableMovable();
  Frame();
  hkpRigidBody* b = Shape(c)->GetRigidBody();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getMotionType(), hkpMotion::MOTION_KEYFRAMED);
  // A move of 1 unit is under the limit of 10, so the body is driven there by velocity and only
  // comes close. The next move, from 1 to 20, is 19 units, and the body is placed there exactly
  // within one frame.
  V_t near{1, 1, 0};
  c->SetPos(&near);
  Frames(10);
  EXPECT_NEAR(b->getPosition()(0), 1.0f, 0.01f);
  V_t far{20, 1, 0};
  c->SetPos(&far);
  Frame();
  EXPECT_EQ(b->getPosition()(0), 20.0f) << "beyond 10 units: a jump";
  Frames(70);
  EXPECT_EQ(b->getLinearVelocity().length3(), 0.0f) << "still a second after matching: velocities zeroed";
}

TEST_F(ShapeTest, PhantomsOverlapFollowAndSurviveASave) {
  Mtx_t m = At(0, 1, 0);
  ComponentContainer* c = Make("ghost", m, 7, nullptr, 1);
  c->EnableMovable();
  Frame();
  PhysicalShapeComponent* s = Shape(c);
  EXPECT_EQ(s->GetRigidBody(), nullptr);
  hkpSimpleShapePhantom* ph = s->GetPhantom();
  ASSERT_NE(ph, nullptr);
  EXPECT_EQ(ph->getWorld(), HavokPhysics::GetWorld());
  EXPECT_EQ(ph->getCollidable()->getCollisionFilterInfo(), HavokPhysics::Crc32ToCollisionLayer(H("layer_phantom")))
      << "the raw filter info";
  V_t to{2, 1, 0};
  c->SetPos(&to);
  Frame();
  EXPECT_EQ(ph->getTransform().getTranslation()(0), 2.0f) << "follows its container";

  c->SendMsg((int)H("off"), 0);
  // Checked without a frame in between: a phantom is destroyed by the message itself, unlike a
  // body, which waits for the update.
  EXPECT_EQ(s->GetPhantom(), nullptr);
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumPhantoms(), 0);
  Frame();
  ASSERT_NE(s->GetPhantom(), nullptr) << "made again by the next update";
  c->SendMsg((int)H("on"), 0);
  Frame();

  u8 block[4];
  s->PersistenceSave(block);
  EXPECT_EQ(ReadBE32(block), 4u) << "a placed phantom saves as on";
  // Here s and ph die with the old container, so the component is fetched again. The new container
  // also needs its own EnableMovable call.
  c = Reload(c, "ghost", m, 7);
  c->EnableMovable();
  Frame();
  ASSERT_NE(Shape(c)->GetPhantom(), nullptr);
  V_t later{-3, 1, 0};
  c->SetPos(&later);
  Frame();
  EXPECT_EQ(Shape(c)->GetPhantom()->getTransform().getTranslation()(0), -3.0f) << "still follows after the reload";
}

TEST_F(ShapeTest, WithoutMessagesNothingIsSavedAndALoadResets) {
  ComponentContainer* c = Make("plainball", At(0, 1, 0), 1);
  PhysicalShapeComponent* s = Shape(c);
  EXPECT_EQ(s->PersistenceSize(), 0u);
  // Filled with values that aren't zero. Save and load must both hand back the pointer unmoved,
  // since this shape takes up no bytes in a save.
  u8 block[4] = {1, 2, 3, 4};
  EXPECT_EQ(s->PersistenceSave(block), block);
  // Changes the state first, so that the bits checked after the load show a real reset.
  s->DestroyPhysical();
  EXPECT_EQ(s->PersistenceLoad(block), block);
  EXPECT_TRUE(s->GetState() & PhysicalShapeComponent::ST_ON) << "reset to on at start";
  EXPECT_TRUE(s->GetState() & PhysicalShapeComponent::ST_BEAM);
}

TEST_F(ShapeTest, DynamicShapeFallsRestsAndKeepsItsPose) {
  Floor();
  ComponentContainer* c = Make("rock", At(0, 3, 0), 9, nullptr, 1);
  // The fall of 2.5 units takes about 0.7 s; the remaining frames let the body settle.
  Frames(180);
  PhysicalDynamicShapeComponent* d = DynShape(c);
  hkpRigidBody* b = d->GetRigidBody();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getMass(), 2.0f);
  EXPECT_NEAR(b->getPosition()(1), 0.5f, 0.06f) << "rests on the floor";
  EXPECT_NEAR(c->GetCompPos()->y, b->getPosition()(1), 1e-5f) << "the body drives the container";
  EXPECT_TRUE(c->IsMovable());
  // Copied by value, because the pointer dies with the container in Reload.
  V_t saved = *c->GetCompPos();
  // The start matrix is again at y 3, so a height near 0.5 right after this can only come from the
  // save.
  c = Reload(c, "rock", At(0, 3, 0), 9);
  EXPECT_NEAR(c->GetCompPos()->y, saved.y, 1e-5f) << "the saved pose shows before the body exists";
  Frame();
  ASSERT_NE(DynShape(c)->GetRigidBody(), nullptr);
  EXPECT_NEAR(DynShape(c)->GetRigidBody()->getPosition()(1), saved.y, 0.02f);
}

TEST_F(ShapeTest, DynamicShapeTurnsKeyframedAndStartsAsleep) {
  ComponentContainer* log = Make("log", At(0, 5, 0), 1);
  Frame();
  PhysicalDynamicShapeComponent* d = DynShape(log);
  hkpRigidBody* b = d->GetRigidBody();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getShape()->getType(), HK_SHAPE_CAPSULE);
  EXPECT_EQ(b->getMotionType(), hkpMotion::MOTION_KEYFRAMED);
  EXPECT_FALSE(b->isActive()) << "the no-wake bit";
  hkMatrix3 inv;
  // The checks that follow run without a frame: the message itself changes the motion type and
  // wakes the body.
  log->SendMsg((int)H("drop"), 0);
  EXPECT_EQ(b->getMotionType(), hkpMotion::MOTION_DYNAMIC);
  EXPECT_TRUE(b->isActive());
  b->getInertiaInvLocal(inv);
  // A solid sphere has inertia 0.4 * m * r * r, here 0.4 * 2 * 0.25 = 0.2, so the inverse is 5. A
  // true capsule along z would have a different value about z than about x.
  EXPECT_NEAR(inv(0, 0), 1.0f / (0.4f * 2.0f * 0.25f), 1e-3f) << "a sphere's inertia even for a capsule";
  EXPECT_NEAR(inv(2, 2), inv(0, 0), 1e-3f);
  // About a third of a second, enough to fall a little over 0.5 units, which just passes the 4.5
  // limit.
  Frames(20);
  EXPECT_LT(log->GetCompPos()->y, 4.5f) << "falls once dynamic";
  log->SendMsg((int)H("hold"), 0);
  EXPECT_EQ(b->getWorld(), nullptr) << "out of the world until the next update";
  Frame();
  EXPECT_EQ(b->getWorld(), HavokPhysics::GetWorld());
  EXPECT_NEAR(b->getPosition()(1), log->GetCompPos()->y, 1e-4f) << "back at the container's transform";
  // Keeps the height and moves only 0.5 along x, well below a jump, so the body has to travel
  // there by velocity.
  V_t to{0.5f, log->GetCompPos()->y, 0};
  log->SetPos(&to);
  Frame();
  EXPECT_GT(b->getLinearVelocity().length3(), 0.0f) << "driven towards the container";
  Frames(10);
  EXPECT_NEAR(b->getPosition()(0), 0.5f, 0.01f);
  EXPECT_EQ(b->getLinearVelocity().length3(), 0.0f) << "stopped once it matches";
}

TEST_F(ShapeTest, ImpulsesWakeAndPushInTheSameFrame) {
  ComponentContainer* a = Make("kickball", At(0, 5, 0), 1);
  Mtx_t turned;
  // A quarter turn about y, so that the container's own z axis lies along the world's x axis.
  Mtx_EulerY(&turned, 3.14159265f / 2);
  turned.m[3][1] = 5;
  turned.m[3][0] = 10;
  ComponentContainer* b = Make("turnball", turned, 2);
  Frame();
  hkpRigidBody* ba = DynShape(a)->GetRigidBody();
  hkpRigidBody* bb = DynShape(b)->GetRigidBody();
  ASSERT_TRUE(ba && bb);
  EXPECT_EQ(ba->getMotionType(), hkpMotion::MOTION_KEYFRAMED);
  a->SendMsg((int)H("other"), 0);
  EXPECT_EQ(ba->getMotionType(), hkpMotion::MOTION_KEYFRAMED) << "another message does nothing";
  a->SendMsg((int)H("kick"), 0);
  b->SendMsg((int)H("kick"), 0);
  EXPECT_EQ(ba->getMotionType(), hkpMotion::MOTION_DYNAMIC);
  // Read before another frame runs, so neither gravity nor damping has changed the speed yet.
  hkVector4 va = ba->getLinearVelocity();
  EXPECT_NEAR(va(2), 4.0f / 2.0f, 1e-4f) << "world frame: along z whatever the container's turn";
  EXPECT_NEAR(va(0), 0.0f, 1e-4f);
  EXPECT_GT(std::fabs(ba->getAngularVelocity()(0)), 0.1f) << "spun about x";
  hkVector4 vb = bb->getLinearVelocity();
  // Only the size is compared, so the check holds whichever way along x the quarter turn points
  // the push.
  EXPECT_NEAR(std::fabs(vb(0)), 2.0f, 1e-4f) << "relative frame: turned with the container";
  EXPECT_NEAR(vb(2), 0.0f, 1e-4f);

  ImpulseComponent* i = static_cast<ImpulseComponent*>(a->GetComponentByType(ImpulseComponent::TYPE));
  EXPECT_TRUE(i->IsZephyrObject());
  EXPECT_TRUE(i->IsZephyrType(ImpulseComponent::ZEPHYR_TYPE));
  EXPECT_TRUE(i->IsZephyrType(Component::ZEPHYR_TYPE));
  EXPECT_FALSE(i->IsZephyrType(ComponentContainer::ZEPHYR_TYPE));
}

}  // namespace
