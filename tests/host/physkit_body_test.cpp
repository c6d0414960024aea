// Physics kit host layer: rigid bodies under gravity, resting on fixed shapes,
// motion types, key frames, impulses, damping, activation, the border rule,
// centres of mass, properties, and the memory hooks.

#include "tests/host/physkit_fixture.h"

namespace {

using kittest::KitTest;

// Builds small worlds of rigid bodies, steps them and compares poses and velocities with values
// worked out by hand. The fixture supplies the world, the floor and the stepping, at 60 steps to a
// second; CubeHull and kRestCases supply shapes for the resting test. Reference counts run through
// it all: new gives the test one reference, a body, list or world takes its own, and the test
// drops its own after handing the object over. The last test stops the kit and checks through the
// memory hooks that nothing is left alive.
hkpShape* CubeHull(hkReal h) {
  static hkpConvexVerticesShape::FourVectors blocks[2];
  hkReal xs[8], ys[8], zs[8];
  // The low three bits of i pick the signs of x, y and z: i = 5 (binary 101) gives (h, -h, h).
  for (int i = 0; i < 8; ++i) {
    xs[i] = (i & 1) ? h : -h;
    ys[i] = (i & 2) ? h : -h;
    zs[i] = (i & 4) ? h : -h;
  }
  // Each block holds four corners with their x, y and z values grouped: block 0 takes corners 0 to
  // 3, block 1 takes 4 to 7.
  for (int b = 0; b < 2; ++b) {
    blocks[b].m_x.set(xs[4 * b], xs[4 * b + 1], xs[4 * b + 2], xs[4 * b + 3]);
    blocks[b].m_y.set(ys[4 * b], ys[4 * b + 1], ys[4 * b + 2], ys[4 * b + 3]);
    blocks[b].m_z.set(zs[4 * b], zs[4 * b + 1], zs[4 * b + 2], zs[4 * b + 3]);
  }
  // Each plane is an outward normal and -h, so normal · p - h is negative inside the cube and 0 on
  // the face.
  hkVector4 planes[6] = {{1, 0, 0, -h}, {-1, 0, 0, -h}, {0, 1, 0, -h}, {0, -1, 0, -h}, {0, 0, 1, -h}, {0, 0, -1, -h}};
  hkAabb box(hkVector4(-h, -h, -h), hkVector4(h, h, h));
  // The last argument is a radius around the hull. With h = 0.5 the cube therefore rests at 0.5 +
  // 0.02 = 0.52, the restY of its case.
  return new hkpConvexVerticesShape(blocks, 8, planes, 6, box, 0.02f);
}

struct RestCase {
  const char* name;
  // Returns a new shape whose single reference passes to the caller, who must drop it.
  hkpShape* (*make)();
  hkReal restY;  // height of the body's origin at rest on a floor at y = 0
  hkReal tolerance;
};

// restY is how far the shape reaches below its origin: the radius for the sphere and for the
// capsule lying along x, the half height for the boxes.
const RestCase kRestCases[] = {
    {"sphere", [] { return (hkpShape*)new hkpSphereShape(0.5f); }, 0.5f, 0.05f},
    {"capsule lying",
     [] { return (hkpShape*)new hkpCapsuleShape(hkVector4(-0.5f, 0, 0), hkVector4(0.5f, 0, 0), 0.25f); }, 0.25f, 0.05f},
    {"box", [] { return (hkpShape*)new hkpBoxShape(hkVector4(0.5f, 0.25f, 0.5f), 0.05f); }, 0.25f, 0.05f},
    {"convex vertices", [] { return CubeHull(0.5f); }, 0.52f, 0.05f},
    {"list of two boxes",
     [] {
       hkpShape* a = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.05f);
       hkpShape* b = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.05f);
       const hkpShape* kids[2] = {a, b};
       hkpShape* list = new hkpListShape(kids, 2);
       // The list holds its own references by now, so the children live exactly as long as it
       // does.
       a->removeReference();
       b->removeReference();
       return list;
     },
     0.5f, 0.05f},
};

TEST_F(KitTest, BodiesFallAndComeToRestOnAFixedFloor) {
  MakeWorld();
  AddFloor();
  for (const RestCase& c : kRestCases) {
    SCOPED_TRACE(c.name);
    hkpShape* shape = c.make();
    hkpRigidBody* body = AddBody(shape, hkVector4(0, 3, 0), hkpMotion::MOTION_BOX_INERTIA);
    shape->removeReference();
    // A third of a second: the body has fallen about half a metre from y = 3 and is still in the
    // air, at roughly 3 m/s.
    Step(20);
    EXPECT_LT(body->getLinearVelocity()(1), -1.0f) << "falls under gravity";
    Step(280);
    EXPECT_NEAR(body->getPosition()(1), c.restY, c.tolerance);
    EXPECT_LT(body->getLinearVelocity().length3(), 0.05f);
    // Taken out so that the next shape, dropped at the same place, meets only the floor.
    world->removeEntity(body);
  }
}

TEST_F(KitTest, ListShapeHoldsItsChildrenAndReleasesThem) {
  hkpShape* a = new hkpSphereShape(1);
  hkpShape* b = new hkpSphereShape(1);
  const hkpShape* kids[2] = {a, b};
  hkpListShape* list = new hkpListShape(kids, 2);
  a->removeReference();
  b->removeReference();
  // The one remaining reference is the list's, so neither child may be used once the list is
  // released below.
  EXPECT_EQ(a->getReferenceCount(), 1);
  EXPECT_EQ(list->getNumChildShapes(), 2);
  EXPECT_EQ(list->getChildShape(1), b);
  list->removeReference();
}

TEST_F(KitTest, MotionTypesKeyframedFixedAndSwitching) {
  MakeWorld();
  hkpSphereShape* s = new hkpSphereShape(0.5f);
  hkpRigidBody* keyframed = AddBody(s, hkVector4(0, 10, 0), hkpMotion::MOTION_KEYFRAMED);
  hkpRigidBody* fixed = AddBody(s, hkVector4(5, 10, 0), hkpMotion::MOTION_FIXED);
  hkpRigidBody* dynamic = AddBody(s, hkVector4(10, 10, 0), hkpMotion::MOTION_DYNAMIC);
  s->removeReference();
  keyframed->setLinearVelocity(hkVector4(1, 0, 0));
  // One second: the keyframed body covers 1 m at 1 m/s, and the free one falls g/2, about 4.9 m.
  Step(60);
  EXPECT_NEAR(keyframed->getPosition()(0), 1.0f, 0.02f) << "a keyframed body moves by its velocity";
  EXPECT_NEAR(keyframed->getPosition()(1), 10.0f, 1e-4f) << "and ignores gravity";
  EXPECT_NEAR(fixed->getPosition()(1), 10.0f, 1e-6f);
  EXPECT_NEAR(dynamic->getPosition()(1), 10.0f - 4.9f, 0.3f);
  // A keyframed body reports mass 0, but its real mass is kept for a later switch to a dynamic
  // type.
  EXPECT_EQ(keyframed->getMass(), 0.0f);

  keyframed->setMotionType(hkpMotion::MOTION_DYNAMIC);
  EXPECT_EQ(keyframed->getMotionType(), hkpMotion::MOTION_DYNAMIC);
  EXPECT_EQ(keyframed->getMass(), 1.0f) << "the mass comes back";
  Step(30);
  EXPECT_LT(keyframed->getPosition()(1), 9.0f);
  dynamic->setMotionType(hkpMotion::MOTION_FIXED);
  hkReal y = dynamic->getPosition()(1);
  Step(10);
  EXPECT_EQ(dynamic->getPosition()(1), y);
  EXPECT_EQ(dynamic->getLinearVelocity().length3(), 0.0f);
}

TEST_F(KitTest, HardKeyFrameReachesThePoseInOneStep) {
  MakeWorld();
  hkpSphereShape* s = new hkpSphereShape(0.5f);
  hkpRigidBody* body = AddBody(s, hkVector4(0, 0, 0), hkpMotion::MOTION_KEYFRAMED);
  s->removeReference();
  hkQuaternion turn(hkVector4(0, 1, 0), 0.5f);
  const hkReal dt = 1.0f / 30.0f;
  // The third argument is the inverse of the step to come. The velocity is distance times that
  // inverse, 1 m * 30 = 30 m/s along x, so the pose is met only if the next step really lasts dt.
  hkpKeyFrameUtility::applyHardKeyFrame(hkVector4(1, 2, 3), turn, 1.0f / dt, body);
  EXPECT_NEAR(body->getLinearVelocity()(0), 30.0f, 1e-3f);
  world->stepDeltaTime(dt);
  EXPECT_TRUE(body->getPosition().equals3(hkVector4(1, 2, 3), 1e-3f));
  hkQuaternion q = body->getRotation();
  // A quaternion holds the half angle: 0.5 rad about y gives sin(0.25) and cos(0.25). The signs
  // are dropped because q and -q are the same rotation.
  EXPECT_NEAR(std::fabs(q(1)), std::sin(0.25f), 1e-3f);
  EXPECT_NEAR(std::fabs(q(3)), std::cos(0.25f), 1e-3f);
}

TEST_F(KitTest, ImpulsesChangeVelocitiesByTheInverseMass) {
  MakeWorld();
  hkpSphereShape* s = new hkpSphereShape(0.5f);
  hkpRigidBody* body = AddBody(s, hkVector4(0, 0, 0), hkpMotion::MOTION_DYNAMIC, 0, 2.0f);
  hkpRigidBody* fixed = AddBody(s, hkVector4(5, 0, 0), hkpMotion::MOTION_FIXED);
  s->removeReference();
  body->getMotion()->applyLinearImpulse(hkVector4(4, 0, 0));
  EXPECT_NEAR(body->getLinearVelocity()(0), 2.0f, 1e-5f);
  body->getMotion()->applyAngularImpulse(hkVector4(0, 0.8f, 0));
  EXPECT_NEAR(body->getAngularVelocity()(1), 1.0f, 1e-4f) << "inertia 0.8 about y";
  body->setAngularVelocity(hkVector4(0, 0, 0));
  // The impulse acts at (1, 0, 0), so its moment is (1, 0, 0) x (0, 0, 1) = (0, -1, 0), and -1 /
  // 0.8 = -1.25. The spin was zeroed first so that only this shows.
  body->applyPointImpulse(hkVector4(0, 0, 1), hkVector4(1, 0, 0));
  EXPECT_NEAR(body->getAngularVelocity()(1), -1.25f, 1e-4f) << "an impulse off the centre spins";
  fixed->applyLinearImpulse(hkVector4(100, 0, 0));
  EXPECT_EQ(fixed->getLinearVelocity().length3(), 0.0f);
  EXPECT_NEAR(body->getMotion()->getMass(), 2.0f, 1e-6f);
}

TEST_F(KitTest, DampingIsARatePerSecondAndSpeedIsCapped) {
  hkpWorldCinfo info;
  // Without gravity, damping and the speed limit are all that can change the velocities.
  info.m_gravity.setZero4();
  world = new hkpWorld(info);
  hkpSphereShape* s = new hkpSphereShape(0.5f);
  hkpRigidBodyCinfo ci;
  ci.m_shape = s;
  ci.m_linearDamping = 1.0f;
  ci.m_angularDamping = 0.0f;
  ci.m_linearVelocity.set(10, 0, 0);
  hkpRigidBody* damped = new hkpRigidBody(ci);
  ci.m_linearDamping = 0.0f;
  ci.m_position.set(0, 10, 0);
  ci.m_linearVelocity.set(500, 0, 0);
  hkpRigidBody* fast = new hkpRigidBody(ci);
  // addEntity returns the body, so the chained call drops the creator's reference; the world's
  // keeps the body alive for the checks below.
  world->addEntity(damped)->removeReference();
  world->addEntity(fast)->removeReference();
  s->removeReference();
  Step(60);
  // After one second at rate 1 the speed is 10 / e, about 3.68.
  EXPECT_NEAR(damped->getLinearVelocity()(0), 10.0f * std::exp(-1.0f), 0.1f);
  EXPECT_NEAR(fast->getLinearVelocity()(0), 200.0f, 1e-3f) << "default maximum linear velocity";
}

TEST_F(KitTest, AddedWithoutActivationABodyWaitsUntilActivated) {
  MakeWorld();
  hkpSphereShape* s = new hkpSphereShape(0.5f);
  hkpRigidBodyCinfo ci;
  ci.m_shape = s;
  ci.m_position.set(0, 10, 0);
  hkpRigidBody* body = new hkpRigidBody(ci);
  world->addEntity(body, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE)->removeReference();
  s->removeReference();
  EXPECT_FALSE(body->isActive());
  Step(30);
  // Exact equality holds because an inactive body isn't moved at all.
  EXPECT_EQ(body->getPosition()(1), 10.0f);
  body->activate();
  EXPECT_TRUE(body->isActive());
  Step(30);
  EXPECT_LT(body->getPosition()(1), 9.5f);
}

TEST_F(KitTest, ABodyLeavingTheWorldVolumeBecomesFixed) {
  MakeWorld(100.0f);
  hkpSphereShape* s = new hkpSphereShape(0.5f);
  hkpRigidBody* body = AddBody(s, hkVector4(0, 40, 0), hkpMotion::MOTION_DYNAMIC);
  s->removeReference();
  body->setLinearVelocity(hkVector4(0, -60, 0));
  // Two seconds. Unstopped, the body would be below 40 - 60 * 2 = -80, so a height above -60 shows
  // the border rule at work.
  Step(120);
  EXPECT_EQ(body->getMotionType(), hkpMotion::MOTION_FIXED);
  EXPECT_GT(body->getPosition()(1), -60.0f) << "stopped near the border";
  hkReal y = body->getPosition()(1);
  Step(10);
  EXPECT_EQ(body->getPosition()(1), y);
}

TEST_F(KitTest, CentreOfMassOffsetsTheSimulatedFrame) {
  MakeWorld();
  hkpSphereShape* s = new hkpSphereShape(0.5f);
  hkpRigidBodyCinfo ci;
  ci.m_shape = s;
  ci.m_position.set(1, 2, 3);
  ci.m_centerOfMass.set(0, 0.5f, 0);
  ci.m_rotation = hkQuaternion(hkVector4(0, 0, 1), 3.14159265f / 2);
  hkpRigidBody* body = new hkpRigidBody(ci);
  s->removeReference();
  EXPECT_TRUE(body->getPosition().equals3(hkVector4(1, 2, 3), 1e-5f));
  // The quarter turn takes the local centre (0, 0.5, 0) to (-0.5, 0, 0); added to the position (1,
  // 2, 3) that gives (0.5, 2, 3).
  EXPECT_TRUE(body->getCenterOfMassInWorld().equals3(hkVector4(0.5f, 2, 3), 1e-5f))
      << "rotated by a quarter turn about z";
  // setPosition places the body's origin, not its centre of mass.
  body->setPosition(hkVector4(0, 0, 0));
  EXPECT_TRUE(body->getPosition().equals3(hkVector4(0, 0, 0), 1e-5f));
  // This body never joined a world, so the test holds its only reference.
  body->removeReference();
}

TEST_F(KitTest, PropertiesAreAShortListReadFirstMatchFirst) {
  hkpSphereShape* s = new hkpSphereShape(1);
  hkpRigidBodyCinfo ci;
  ci.m_shape = s;
  hkpRigidBody* body = new hkpRigidBody(ci);
  s->removeReference();
  EXPECT_FALSE(body->hasProperty(0xCF60E67C));
  EXPECT_EQ(body->getProperty(0xCF60E67C).getInt(), 0) << "absent reads 0";
  int owner = 0;
  body->addProperty(0xCF60E67C, hkpPropertyValue(&owner));
  body->addProperty(0x413BC13C, hkpPropertyValue(-5));
  EXPECT_EQ(body->getProperty(0xCF60E67C).getPtr(), &owner);
  EXPECT_EQ(body->getProperty(0x413BC13C).m_data, (hkUint64)(int64_t)-5) << "an int is sign-extended";
  body->editProperty(0x413BC13C, hkpPropertyValue(7));
  // Removing returns the value that was stored, here the edited 7; removing an absent key returns
  // 0.
  EXPECT_EQ(body->removeProperty(0x413BC13C).getInt(), 7);
  EXPECT_FALSE(body->hasProperty(0x413BC13C));
  EXPECT_EQ(body->removeProperty(0x12345).getInt(), 0);
  body->removeReference();
}

TEST_F(KitTest, MemoryGoesThroughTheHooksAndASecondInitWorks) {
  MakeWorld();
  AddFloor();
  hkpSphereShape* s = new hkpSphereShape(0.5f);
  AddBody(s, hkVector4(0, 2, 0), hkpMotion::MOTION_DYNAMIC);
  s->removeReference();
  Step(30);
  EXPECT_GT(kittest::gHooks.allocs, 10);
  world->removeReference();
  // The world is already released, so the fixture's pointer is cleared to keep it from being used
  // again.
  world = nullptr;

  hkPoolMemory other;
  EXPECT_EQ(hkBaseSystem::init(&other, nullptr, nullptr), HK_FAILURE) << "no second init without quit";
  StopKit();
  // The bodies and the floor went with the world, so once the kit stops every block must have been
  // given back.
  EXPECT_TRUE(kittest::gHooks.live.empty());
  EXPECT_EQ(hkBaseSystem::quit(), HK_FAILURE);

  // The kit has to build and step a world again after a full stop.
  StartKit();
  MakeWorld();
  AddFloor();
  Step(5);
}

}  // namespace
