// Physics kit host layer: constraints (ball-and-socket, hinge, limited hinge,
// stiff spring in a malleable wrapper, ball-and-socket chain), unary actions,
// and the broad phase of boxes.

#include "tests/host/physkit_fixture.h"

namespace {

using kittest::KitTest;

// Checks constraints, an action and the broad phase by building small worlds, stepping them in
// sixtieths of a second and comparing the result with simple geometry. The constraint tests build
// bodies, describe the joint from their starting poses, hand the constraint to the world, step,
// and measure with Distance or an angle. Bodies, constraints and actions end up owned by the
// world, so the raw pointers kept here hold only until that object or the world goes. The last
// test calls the broad phase directly with handles of its own.
hkReal Distance(const hkVector4& a, const hkVector4& b) {
  hkVector4 d;
  d.setSub4(a, b);
  return d.length3();
}

// Borrowed pointers: AddBody has already dropped the creator's references.
struct Rig {
  hkpRigidBody* anchor;
  hkpRigidBody* bob;
};

class KitConstraintTest : public KitTest {
 protected:
  Rig MakeRig() {
    // Overwrites the fixture's world pointer without releasing it, so a test that builds a second
    // rig must release the first world itself.
    MakeWorld();
    hkpSphereShape* s = new hkpSphereShape(0.25f);
    // The bob starts level with the anchor and 2 units away; that is the length the tests expect a
    // joint to keep.
    Rig r{AddBody(s, hkVector4(0, 10, 0), hkpMotion::MOTION_FIXED),
          AddBody(s, hkVector4(2, 10, 0), hkpMotion::MOTION_DYNAMIC)};
    s->removeReference();
    return r;
  }
  // Takes over the caller's reference to data, which the caller must not release again. The order
  // of a and b must match the order in which the data was given the two transforms.
  void Join(hkpEntity* a, hkpEntity* b, hkpConstraintData* data) {
    hkpConstraintInstance* c = new hkpConstraintInstance(a, b, data, hkpConstraintInstance::PRIORITY_PSI);
    world->addConstraint(c);
    c->removeReference();
    data->removeReference();
  }
};

TEST_F(KitConstraintTest, BallAndSocketSwingsAtAFixedDistance) {
  Rig r = MakeRig();
  hkpBallAndSocketConstraintData* data = new hkpBallAndSocketConstraintData();
  // The pivot is the anchor's centre, so in the bob's own space it lies at (-2, 0, 0).
  data->setInWorldSpace(r.bob->getTransform(), r.anchor->getTransform(), hkVector4(0, 10, 0));
  Join(r.bob, r.anchor, data);
  Step(40);
  EXPECT_LT(r.bob->getPosition()(1), 9.5f) << "swings down";
  EXPECT_NEAR(Distance(r.bob->getPosition(), hkVector4(0, 10, 0)), 2.0f, 0.05f);
  EXPECT_EQ(world->getNumConstraints(), 1);
  // r.bob must not be used after this, as the world held the reference.
  world->removeEntity(r.bob);
  EXPECT_EQ(world->getNumConstraints(), 0) << "a constraint leaves with its body";
}

TEST_F(KitConstraintTest, HingeTurnsOnlyAboutItsAxis) {
  Rig r = MakeRig();
  hkpHingeConstraintData* data = new hkpHingeConstraintData();
  data->setInWorldSpace(r.bob->getTransform(), r.anchor->getTransform(), hkVector4(0, 10, 0), hkVector4(0, 0, 1));
  Join(r.bob, r.anchor, data);
  r.bob->setLinearVelocity(hkVector4(0, 0, 3));  // pushes across the hinge plane
  Step(60);
  // Sixty steps are one second, so without the hinge the push of 3 units per second would carry
  // the bob about 3 units along z.
  EXPECT_NEAR(r.bob->getPosition()(2), 0.0f, 0.05f) << "stays in the plane normal to the axis";
  EXPECT_NEAR(Distance(r.bob->getPosition(), hkVector4(0, 10, 0)), 2.0f, 0.05f);
}

TEST_F(KitConstraintTest, LimitedHingeStopsAtItsLimits) {
  Rig r = MakeRig();
  hkpLimitedHingeConstraintData* data = new hkpLimitedHingeConstraintData();
  data->setInWorldSpace(r.bob->getTransform(), r.anchor->getTransform(), hkVector4(0, 10, 0), hkVector4(0, 0, 1));
  data->setMinAngularLimit(-0.5f);
  data->setMaxAngularLimit(0.5f);
  Join(r.bob, r.anchor, data);
  Step(120);
  hkVector4 p = r.bob->getPosition();
  // Angle below the horizontal as seen from the anchor: 0 at the start and about 1.57 hanging
  // straight down. At the 0.5 limit the bob is near (1.76, 9.04).
  hkReal angle = std::atan2(10.0f - p(1), p(0));
  EXPECT_NEAR(angle, 0.5f, 0.08f) << "hangs at the limit instead of swinging down";
}

TEST_F(KitConstraintTest, MalleableStiffSpringHoldsOrLetsGoByStrength) {
  for (hkReal strength : {1.0f, 0.0f}) {
    SCOPED_TRACE(strength);
    Rig r = MakeRig();
    hkpStiffSpringConstraintData* spring = new hkpStiffSpringConstraintData();
    // Both ends sit at the body centres and the rest length equals the starting distance, so the
    // spring has nothing to correct at first.
    spring->setInBodySpace(hkVector4(0, 0, 0), hkVector4(0, 0, 0), 2.0f);
    hkpMalleableConstraintData* soft = new hkpMalleableConstraintData(spring);
    soft->setStrength(strength);
    // The wrapper holds the spring from here on; only the wrapper goes to Join.
    spring->removeReference();
    Join(r.bob, r.anchor, soft);
    // In one second a free bob falls about 4.9 units, to near y = 5, while a held one cannot get
    // below y = 8. The bound of 6 tells the two apart.
    Step(60);
    if (strength > 0)
      EXPECT_NEAR(Distance(r.bob->getPosition(), r.anchor->getPosition()), 2.0f, 0.05f);
    else
      EXPECT_LT(r.bob->getPosition()(1), 6.0f) << "falls free";
    // Each strength gets a fresh world. Clearing the pointer also keeps TearDown from releasing
    // this one again.
    world->removeReference();
    world = nullptr;
  }
}

TEST_F(KitConstraintTest, BallSocketChainLinksConsecutiveBodies) {
  MakeWorld();
  hkpSphereShape* s = new hkpSphereShape(0.2f);
  hkpRigidBody* top = AddBody(s, hkVector4(0, 10, 0), hkpMotion::MOTION_FIXED);
  hkpRigidBody* mid = AddBody(s, hkVector4(1, 10, 0), hkpMotion::MOTION_DYNAMIC);
  hkpRigidBody* end = AddBody(s, hkVector4(2, 10, 0), hkpMotion::MOTION_DYNAMIC);
  s->removeReference();
  hkpBallSocketChainData* data = new hkpBallSocketChainData(0.6f);
  // Link i joins entity i to entity i + 1, so three bodies need two links. The pivots meet at the
  // start: mid at x = 1 less 1 is top's centre, and end at x = 2 less 1 is mid's.
  data->addConstraintInfoInBodySpace(hkVector4(0, 0, 0), hkVector4(-1, 0, 0));
  data->addConstraintInfoInBodySpace(hkVector4(0, 0, 0), hkVector4(-1, 0, 0));
  hkpConstraintChainInstance* chain = new hkpConstraintChainInstance(data);
  data->removeReference();
  // The order of these calls decides which bodies each link joins.
  chain->addEntity(top);
  chain->addEntity(mid);
  chain->addEntity(end);
  world->addConstraint(chain);
  chain->removeReference();
  Step(90);
  EXPECT_GT(Distance(end->getPosition(), hkVector4(2, 10, 0)), 1.0f) << "the chain swings";
  EXPECT_NEAR(Distance(top->getPosition(), mid->getCenterOfMassInWorld()), 1.0f, 0.1f);
  EXPECT_NEAR(Distance(mid->getPosition(), end->getPosition()), 1.0f, 0.1f);
}

// Cancels gravity as the game's anti-gravity action does.
struct Hover : hkpUnaryAction {
  explicit Hover(hkpEntity* e) : hkpUnaryAction(e) {}
  int calls = 0;
  void applyAction(const hkStepInfo& info) override {
    ++calls;
    hkpRigidBody* body = static_cast<hkpRigidBody*>(m_entity);
    // A body hanging still could otherwise be put to sleep.
    body->activate();
    // Matches the 9.8 set in MakeWorld; for a mass of 3 the force is 29.4 upwards. Another gravity
    // would make the body drift.
    body->applyForce(info.m_deltaTime, hkVector4(0, 9.8f * body->getMass(), 0));
  }
  hkpAction* clone(const hkArray<hkpEntity*>&, const hkArray<hkpPhantom*>&) const override { return nullptr; }
};

TEST_F(KitTest, ActionsRunEachStepAndLeaveWithTheirEntity) {
  MakeWorld();
  hkpSphereShape* s = new hkpSphereShape(0.5f);
  // A mass other than 1 shows up a force that leaves the mass out.
  hkpRigidBody* body = AddBody(s, hkVector4(0, 10, 0), hkpMotion::MOTION_DYNAMIC, 0, 3.0f);
  s->removeReference();
  Hover* hover = new Hover(body);
  world->addAction(hover);
  hover->removeReference();
  Step(60);
  // A force arriving one step late would leave a speed of 9.8 / 60, about 0.16, and a drift far
  // beyond this tolerance.
  EXPECT_NEAR(body->getPosition()(1), 10.0f, 1e-3f) << "the force counts in the same step";
  // Read before the body is removed, because the action leaves with it and the test holds no
  // reference.
  EXPECT_EQ(hover->calls, 60);
  world->removeEntity(body);
  EXPECT_EQ(world->getNumActions(), 0);
}

struct Box : hkpBroadPhaseHandle {
  int tag;
};

// Accepts a pair in either order and compares handles by address.
bool HasPair(const hkArray<hkpBroadPhaseHandlePair>& pairs, const Box& a, const Box& b) {
  for (const hkpBroadPhaseHandlePair& p : pairs)
    if ((p.m_a == &a && p.m_b == &b) || (p.m_a == &b && p.m_b == &a)) return true;
  return false;
}

hkAabb Cube(hkReal x, hkReal y, hkReal z, hkReal h) {
  return hkAabb(hkVector4(x - h, y - h, z - h), hkVector4(x + h, y + h, z + h));
}

TEST_F(KitTest, BroadPhaseReportsBegunAndEndedPairsOfBoxes) {
  hkpWorldCinfo info;
  info.setBroadPhaseWorldSize(5000.0f);
  world = new hkpWorld(info);
  hkpBroadPhase* bp = world->getBroadPhase();
  // These handles live on the stack while the world lasts until TearDown, so each must be out of
  // the broad phase before the test returns.
  Box a{{}, 1}, b{{}, 2}, c{{}, 3};
  hkArray<hkpBroadPhaseHandlePair> added, removed;
  // Each call appends to the list. On x, a spans -1 to 1, b 0.5 to 2.5 and c 9 to 11, so only a
  // and b meet.
  bp->addObject(&a, Cube(0, 0, 0, 1), added);
  bp->addObject(&b, Cube(1.5f, 0, 0, 1), added);
  bp->addObject(&c, Cube(10, 0, 0, 1), added);
  EXPECT_EQ(added.getSize(), 1);
  EXPECT_TRUE(HasPair(added, a, b));
  EXPECT_EQ(bp->getNumObjects(), 3);

  hkpBroadPhaseHandle* handles[3] = {&a, &b, &c};
  // Box i belongs to handle i. Now b spans 9 to 11 and c 11 to 13, so b leaves a and meets c at x
  // = 11.
  hkAabb boxes[3] = {Cube(0, 0, 0, 1), Cube(10, 0, 0, 1), Cube(12, 0, 0, 1)};  // touching faces overlap
  added.clear();
  bp->updateAabbs(handles, boxes, 3, added, removed);
  EXPECT_EQ(removed.getSize(), 1);
  EXPECT_TRUE(HasPair(removed, a, b));
  EXPECT_EQ(added.getSize(), 1);
  EXPECT_TRUE(HasPair(added, b, c));

  removed.clear();
  bp->removeObject(&c, removed);
  EXPECT_EQ(removed.getSize(), 1);
  EXPECT_TRUE(HasPair(removed, b, c));
  added.clear();
  bp->addObject(&c, Cube(0, 0, 0, 0.5f), added);
  EXPECT_TRUE(HasPair(added, a, c)) << "a handle can come back";
  removed.clear();
  bp->removeObject(&a, removed);
  bp->removeObject(&b, removed);
  bp->removeObject(&c, removed);
  EXPECT_EQ(bp->getNumObjects(), 0);
  world->stepDeltaTime(0.1f);
}

}  // namespace
