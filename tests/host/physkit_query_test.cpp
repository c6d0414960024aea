// Physics kit host layer: ray casts, the collision filter on pairs and rays,
// contact-added listeners, phantoms with their overlap lists and on-demand
// queries, and bounding-volume events.

#include "tests/host/physkit_fixture.h"

namespace {

using kittest::KitTest;
using kittest::LayerFilter;

// Asks worlds of a few simple shapes what a ray, a filter, a listener or a phantom reports, with
// positions chosen so that each answer can be worked out by hand. Rays go from this helper into
// castRay, which fills one closest result or calls a collector for each hit. Phantoms are used in
// two ways: the box phantom reports overlaps as they begin and end, while the shape phantom
// answers when asked. Listeners and collectors only record, and the tests read them afterwards.
hkpWorldRayCastInput Ray(const hkVector4& from, const hkVector4& to, hkUint32 filterInfo = 0) {
  hkpWorldRayCastInput in;
  in.m_from = from;
  in.m_to = to;
  in.m_filterInfo = filterInfo;
  return in;
}

TEST_F(KitTest, RayCastGivesTheClosestHitWithFractionNormalAndOwner) {
  MakeWorld();
  hkpRigidBody* floor = AddFloor();
  hkpBoxShape* box = new hkpBoxShape(hkVector4(1, 1, 1), 0.05f);
  hkpRigidBody* crate = AddBody(box, hkVector4(0, 3, 0), hkpMotion::MOTION_FIXED);
  box->removeReference();
  hkpWorldRayCastOutput out;
  world->castRay(Ray(hkVector4(0, 10, 0), hkVector4(0, -10, 0)), out);
  // Asserted, because the checks below read the collidable, which a miss does not set.
  ASSERT_TRUE(out.hasHit());
  // The ray is 20 long and reaches y = 4 after 6, so 6 / 20 = 0.3. The floor, at 0.5, is farther
  // and must not win.
  EXPECT_NEAR(out.m_hitFraction, 0.3f, 1e-3f) << "top of the crate at y = 4";
  EXPECT_TRUE(out.m_normal.equals3(hkVector4(0, 1, 0), 1e-3f));
  EXPECT_EQ(out.m_rootCollidable->getType(), hkpWorldObject::BROAD_PHASE_ENTITY);
  EXPECT_EQ(hkGetRigidBody(out.m_rootCollidable), crate);

  hkpWorldRayCastOutput side;
  // At x = 5 the ray passes beside the crate, which spans -1 to 1.
  world->castRay(Ray(hkVector4(5, 1, 0), hkVector4(5, -10, 0)), side);
  EXPECT_EQ(hkGetRigidBody(side.m_rootCollidable), floor);

  hkpWorldRayCastOutput miss;
  // Ends at y = 5, one unit above the crate.
  world->castRay(Ray(hkVector4(0, 10, 0), hkVector4(0, 5, 0)), miss);
  EXPECT_FALSE(miss.hasHit());
  EXPECT_EQ(miss.m_hitFraction, 1.0f) << "a miss leaves the output as it was";
}

TEST_F(KitTest, RayFilterIsAskedPerRayAndPhantomsAreHitToo) {
  MakeWorld();
  LayerFilter* filter = new LayerFilter();
  filter->disable(3, 1);  // rays on layer 3 pass through layer 1
  world->setCollisionFilter(filter, true, HK_UPDATE_FILTER_ON_WORLD_FULL_CHECK,
                            HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS);
  // The world holds the filter from here on, which keeps the pointer good for reading the counters
  // later.
  filter->removeReference();
  AddFloor(2);
  hkpBoxShape* box = new hkpBoxShape(hkVector4(1, 1, 1), 0.05f);
  AddBody(box, hkVector4(0, 3, 0), hkpMotion::MOTION_FIXED, 1);
  hkpSphereShape* ball = new hkpSphereShape(0.5f);
  // Spans y from 5.5 to 6.5, so the rays that start at y = 5 begin below it.
  hkpSimpleShapePhantom* phantom =
      new hkpSimpleShapePhantom(ball, hkTransform(hkQuaternion(0, 0, 0, 1), hkVector4(0, 6, 0)), 4);
  world->addPhantom(phantom);

  hkpWorldRayCastOutput a, b, c;
  world->castRay(Ray(hkVector4(0, 5, 0), hkVector4(0, -5, 0), 0), a);
  // The ray is 10 long: the crate's top at y = 4 gives 0.1 and the floor at y = 0 gives 0.5.
  EXPECT_NEAR(a.m_hitFraction, 0.1f, 1e-3f);
  int asked = filter->rayQuestions;
  world->castRay(Ray(hkVector4(0, 5, 0), hkVector4(0, -5, 0), 3), b);
  EXPECT_GT(filter->rayQuestions, asked);
  EXPECT_NEAR(b.m_hitFraction, 0.5f, 1e-3f) << "layer 3 passes the crate and stops on the floor";
  world->castRay(Ray(hkVector4(0, 10, 0), hkVector4(0, 0, 0)), c);
  ASSERT_TRUE(c.hasHit());
  EXPECT_EQ(c.m_rootCollidable->getType(), hkpWorldObject::BROAD_PHASE_PHANTOM);
  EXPECT_EQ(hkGetPhantom(c.m_rootCollidable), phantom);
  // The type is checked first because a phantom's collidable yields no rigid body.
  EXPECT_EQ(hkGetRigidBody(c.m_rootCollidable), nullptr);

  // Does not ask the cast to stop early, so each object along the ray is counted rather than just
  // the closest.
  struct All : hkpRayHitCollector {
    int hits = 0;
    void addRayHit(const hkpCdBody&, const hkpShapeRayCastCollectorOutput& o) override {
      ++hits;
      EXPECT_LE(o.m_hitFraction, 1.0f);
    }
  } all;
  world->castRay(Ray(hkVector4(0, 10, 0), hkVector4(0, -10, 0)), all);
  EXPECT_EQ(all.hits, 3) << "phantom, crate and floor";
  // Must leave the world before the last reference goes.
  world->removePhantom(phantom);
  phantom->removeReference();
  ball->removeReference();
  box->removeReference();
}

TEST_F(KitTest, FilterDecidesWhichBodiesCollide) {
  MakeWorld();
  LayerFilter* filter = new LayerFilter();
  filter->disable(5, 1);
  // Set before any body is added, so that new pairs are judged by it from the start.
  world->setCollisionFilter(filter);
  filter->removeReference();
  AddFloor(1);
  hkpSphereShape* s = new hkpSphereShape(0.5f);
  // Layer 5 does not meet the floor's layer 1, while layer 6 below does.
  hkpRigidBody* passes = AddBody(s, hkVector4(0, 2, 0), hkpMotion::MOTION_DYNAMIC, 5);
  hkpRigidBody* lands = AddBody(s, hkVector4(5, 2, 0), hkpMotion::MOTION_DYNAMIC, 6);
  // Same non-zero group: never collide; different groups go by layer.
  hkpRigidBody* g1 = AddBody(s, hkVector4(10, 4, 0), hkpMotion::MOTION_DYNAMIC, (7u << 16) | 6);
  // The upper 16 bits hold the group, here 7, and the low bits the layer, 6. The fixed ball hangs
  // in the path of g1.
  hkpRigidBody* g1b = AddBody(s, hkVector4(10, 1.5f, 0), hkpMotion::MOTION_FIXED, (7u << 16) | 6);
  hkpRigidBody* g2 = AddBody(s, hkVector4(20, 4, 0), hkpMotion::MOTION_DYNAMIC, (7u << 16) | 6);
  AddBody(s, hkVector4(20, 1.5f, 0), hkpMotion::MOTION_FIXED, (8u << 16) | 6);
  s->removeReference();
  Step(90);
  // A free fall of 90 steps is about 11 units, so this ball ends far below the floor.
  EXPECT_LT(passes->getPosition()(1), -2.0f);
  EXPECT_NEAR(lands->getPosition()(1), 0.5f, 0.05f);
  // Only the shared group is ignored: g1 still meets the floor, at y = 0.5, below g1b at 1.5.
  EXPECT_LT(g1->getPosition()(1), g1b->getPosition()(1)) << "falls through its own group";
  // Two radii of 0.5 above the fixed ball at 1.5. The balls are exactly in line, so the upper one
  // stays balanced.
  EXPECT_NEAR(g2->getPosition()(1), 2.5f, 0.1f) << "rests on another group's body";
  EXPECT_GT(filter->pairQuestions, 0);
}

struct Recorder : hkpCollisionListener {
  int added = 0;
  hkpContactPointAddedEvent last{};
  hkContactPoint point;
  void contactPointAddedCallback(hkpContactPointAddedEvent& e) override {
    // Keeps the first event only, while still counting the others.
    if (added++ == 0) {
      last = e;
      // Copied because the event only points to the contact, which may change or go once the
      // callback returns.
      point = *e.m_contactPoint;
    }
  }
  void contactPointConfirmedCallback(hkpContactPointConfirmedEvent&) override {}
  void contactPointRemovedCallback(hkpContactPointRemovedEvent&) override {}
};

TEST_F(KitTest, ContactAddedListenerHearsNewPointsWithBodiesNormalAndSpeed) {
  MakeWorld();
  hkpRigidBody* floor = AddFloor();
  hkpSphereShape* s = new hkpSphereShape(0.5f);
  // The ball's lowest point is 0.1 above the floor, and at speed 6 it covers 0.1 in a step, so
  // three steps are enough to touch.
  hkpRigidBody* ball = AddBody(s, hkVector4(0, 0.6f, 0), hkpMotion::MOTION_DYNAMIC);
  s->removeReference();
  ball->setLinearVelocity(hkVector4(0, -6, 0));
  Recorder rec;
  ball->addCollisionListener(&rec);
  Step(3);
  ASSERT_EQ(rec.added, 1);
  EXPECT_EQ(rec.last.m_callbackFiredFrom, ball);
  // The order of the two bodies is not fixed, so the checks below allow for both.
  bool ballFirst = hkGetRigidBody(rec.last.m_bodyA->getRootCollidable()) == ball;
  const hkpCdBody* other = ballFirst ? rec.last.m_bodyB : rec.last.m_bodyA;
  EXPECT_EQ(hkGetRigidBody(other->getRootCollidable()), floor);
  hkVector4 n = rec.point.getNormal();
  // The normal points from body B to body A: up if the ball is A, down if the floor is.
  EXPECT_NEAR(n(1), ballFirst ? 1.0f : -1.0f, 1e-3f) << "from the second body to the first";
  EXPECT_LT(rec.last.m_projectedVelocity, -3.0f) << "approaching, whichever body is first";
  EXPECT_NEAR(rec.point.getPosition()(1), 0.0f, 0.15f);
  Step(30);
  EXPECT_EQ(rec.added, 1) << "a lasting contact is reported once";
  // The ball stays in the world until TearDown, after the recorder on the stack is gone.
  ball->removeCollisionListener(&rec);
}

struct OverlapLog : hkpPhantomOverlapListener {
  int added = 0, removed = 0, removedNotAdded = 0;
  bool reject = false;
  void collidableAddedCallback(const hkpCollidableAddedEvent& e) override {
    ++added;
    // The verdict goes back to the phantom through the event.
    if (reject) e.m_collidableAccept = HK_COLLIDABLE_REJECT;
  }
  void collidableRemovedCallback(const hkpCollidableRemovedEvent& e) override {
    ++removed;
    // A rejected collidable still causes a removal event, and this flag tells it apart.
    if (!e.m_collidableWasAdded) ++removedNotAdded;
  }
};

TEST_F(KitTest, BoxPhantomReportsOverlapsBegunAndEnded) {
  MakeWorld();
  hkpSphereShape* s = new hkpSphereShape(0.5f);
  hkpRigidBody* inside = AddBody(s, hkVector4(0, 0, 0), hkpMotion::MOTION_FIXED);
  hkpRigidBody* mover = AddBody(s, hkVector4(10, 0, 0), hkpMotion::MOTION_KEYFRAMED);
  s->removeReference();
  hkpAabbPhantom* zone = new hkpAabbPhantom(hkAabb(hkVector4(-2, -2, -2), hkVector4(2, 2, 2)), 0);
  OverlapLog log;
  zone->addPhantomOverlapListener(&log);
  world->addPhantom(zone);
  // Reported by addPhantom itself, before any step.
  EXPECT_EQ(log.added, 1) << "what it overlaps when added";
  EXPECT_EQ(zone->getOverlappingCollidables().getSize(), 1);
  EXPECT_EQ(zone->getOverlappingCollidables()[0], inside->getCollidable());
  mover->setLinearVelocity(hkVector4(-60, 0, 0));
  // Nine steps at 60 units per second move it 9 units, from x = 10 to x = 1, inside the zone's
  // edge at 2.
  Step(9);
  EXPECT_EQ(log.added, 2) << "a body moving in during a step";
  mover->setLinearVelocity(hkVector4(0, 0, 0));
  world->removeEntity(mover);
  EXPECT_EQ(log.removed, 1) << "a body leaving the world leaves the phantom";
  // Takes effect without a step: the zone no longer overlaps the ball at the origin, which counts
  // as the second removal.
  zone->setAabb(hkAabb(hkVector4(20, 20, 20), hkVector4(21, 21, 21)));
  EXPECT_EQ(log.removed, 2);
  log.reject = true;
  // Overlaps the ball at the origin again, but this time the listener refuses it.
  zone->setAabb(hkAabb(hkVector4(-1, -1, -1), hkVector4(1, 1, 1)));
  EXPECT_EQ(zone->getOverlappingCollidables().getSize(), 0) << "rejected";
  world->removePhantom(zone);
  // Third removal: the refused ball is reported as the phantom leaves the world, though it was not
  // in the overlap list.
  EXPECT_EQ(log.removed, 3);
  EXPECT_EQ(log.removedNotAdded, 1) << "the removal says the collidable was never added";
  zone->removeReference();
}

struct PairLog : hkpCdBodyPairCollector {
  hkArray<const hkpCollidable*> others;
  // The second body is the one found; the first belongs to the phantom.
  void addCdBodyPair(const hkpCdBody&, const hkpCdBody& b) override { others.pushBack(b.getRootCollidable()); }
};

TEST_F(KitTest, ShapePhantomQueriesRunOnDemand) {
  MakeWorld();
  AddFloor();
  hkpSphereShape* s = new hkpSphereShape(0.5f);
  hkpRigidBody* ball = AddBody(s, hkVector4(3, 0.5f, 0), hkpMotion::MOTION_FIXED);
  hkpSimpleShapePhantom* probe =
      new hkpSimpleShapePhantom(s, hkTransform(hkQuaternion(0, 0, 0, 1), hkVector4(0, 5, 0)), 0);
  world->addPhantom(probe);
  PairLog none;
  probe->getPenetrations(none);
  EXPECT_EQ(none.others.getSize(), 0);
  // The centres are 0.7 apart and the radii add up to 1, so the spheres overlap. The probe's
  // lowest point, at y = 0.7, stays clear of the floor.
  probe->setPosition(hkVector4(3, 1.2f, 0));
  PairLog touching;
  probe->getPenetrations(touching);
  ASSERT_EQ(touching.others.getSize(), 1);
  EXPECT_EQ(touching.others[0], ball->getCollidable());

  hkpAllCdPointCollector closest;
  // Leaves a gap of 0.55 - 0.5 = 0.05 to the floor, while the ball, 3 units away, is out of reach.
  probe->setPosition(hkVector4(0, 0.55f, 0));
  probe->getClosestPoints(closest);
  ASSERT_EQ(closest.getNumHits(), 1) << "the floor within the default tolerance";
  EXPECT_NEAR(closest.getHits()[0].m_contact.getDistance(), 0.05f, 0.01f);
  EXPECT_NEAR(closest.getHits()[0].m_contact.getNormal()(1), 1.0f, 1e-3f) << "from the floor towards the phantom";

  // Sweep from the left towards the ball: the ball is hit; the floor is touched at the start.
  hkpLinearCastInput in;
  // An end position, not an offset: the probe sweeps 6 units along x at the ball's height.
  in.m_to.set(6, 0.5f, 0);
  // The probe rests exactly on the floor, so a small tolerance makes that contact count at the
  // start.
  in.m_startPointTolerance = 0.01f;
  hkpAllCdPointCollector cast, start;
  probe->setPositionAndLinearCast(hkVector4(0, 0.5f, 0), in, cast, &start);
  ASSERT_GE(cast.getNumHits(), 1);
  EXPECT_EQ(cast.getHits()[0].m_rootCollidableB, ball->getCollidable());
  // For a cast, the distance field holds the fraction of the sweep. The spheres touch when the
  // centres are 1 apart, at x = 2, so 2 / 6. For the start points below it is a real distance.
  EXPECT_NEAR(cast.getHits()[0].m_contact.getDistance(), 2.0f / 6.0f, 0.02f) << "hit fraction";
  EXPECT_NEAR(cast.getHits()[0].m_contact.getNormal()(0), -1.0f, 0.05f);
  ASSERT_EQ(start.getNumHits(), 1);
  EXPECT_NEAR(start.getHits()[0].m_contact.getDistance(), 0.0f, 0.01f);
  EXPECT_TRUE(probe->getTransform().m_translation.equals3(hkVector4(0, 0.5f, 0))) << "stays at the start";

  world->removePhantom(probe);
  probe->removeReference();
  s->removeReference();
}

struct CallbackShape : hkpPhantomCallbackShape {
  int enters = 0, leaves = 0;
  void phantomEnterEvent(const hkpCollidable*, const hkpCollidable*, const hkpCollisionInput&) override { ++enters; }
  void phantomLeaveEvent(const hkpCollidable*, const hkpCollidable*) override { ++leaves; }
};

TEST_F(KitTest, BoundingVolumeBodyCallsItsCallbackShape) {
  MakeWorld();
  hkpBoxShape* bound = new hkpBoxShape(hkVector4(1, 1, 1), 0.05f);
  // The test keeps its own reference until the end so that it can read the counters.
  CallbackShape* pcs = new CallbackShape();
  hkpBvShape* bv = new hkpBvShape(bound, pcs);
  bound->removeReference();
  hkpRigidBody* box = AddBody(bv, hkVector4(0, 0, 0), hkpMotion::MOTION_FIXED);
  bv->removeReference();
  hkpSphereShape* s = new hkpSphereShape(0.5f);
  hkpRigidBody* mover = AddBody(s, hkVector4(-5, 0, 0), hkpMotion::MOTION_KEYFRAMED);
  s->removeReference();
  // Sixty steps bring the mover from x = -5 to x = 1. It touches the box while its centre is
  // within 1.5 of the origin, so it has entered and not yet left.
  mover->setLinearVelocity(hkVector4(6, 0, 0));
  Step(60);
  EXPECT_EQ(pcs->enters, 1);
  EXPECT_EQ(pcs->leaves, 0);
  EXPECT_TRUE(mover->getPosition().equals3(hkVector4(1, 0, 0), 0.05f)) << "nothing stops it";
  hkpWorldRayCastOutput out;
  // Offset to z = 0.5, where the ray runs through the box and is more than a radius away from the
  // mover at (1, 0, 0).
  world->castRay(Ray(hkVector4(0, 5, 0.5f), hkVector4(0, -5, 0.5f)), out);
  EXPECT_FALSE(out.hasHit()) << "rays pass a bounding volume";
  // The mover reaches x = 7, well past the box.
  Step(60);
  EXPECT_EQ(pcs->leaves, 1);
  // The body goes first, and with it its hold on the shapes; the next line drops the test's own
  // reference.
  world->removeEntity(box);
  pcs->removeReference();
}

}  // namespace
