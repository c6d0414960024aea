// Physics kit host layer: the character proxy as the person locomotion uses
// it (integrate, checkSupport, position and velocity, listeners).

#include "tests/host/physkit_fixture.h"

namespace {

using kittest::KitTest;

// Walks character proxies into floors, walls, crates and other proxies, and compares where they
// stop with the sizes of the shapes. MakeProxy pairs a proxy with a phantom in the world, Walk
// sets a velocity and integrates the proxy without stepping the world, and Support asks what is
// underfoot. ProxyLog counts the callbacks, checks the solver input during the solve and can
// cancel the push on a body. Logs live on the stack, so a test detaches its log before returning,
// while proxies and phantoms stay in the fixture's lists until TearDown.
struct ProxyLog : hkpCharacterProxyListener {
  int constraintPasses = 0, added = 0, removed = 0, characters = 0, objects = 0;
  int lastPlanes = 0;
  bool blockObjects = false;
  void processConstraintsCallback(const hkArray<hkpRootCdPoint>& manifold, hkpSimplexSolverInput& in) override {
    ++constraintPasses;
    lastPlanes = in.m_numConstraints;
    EXPECT_LE(in.m_numConstraints, manifold.getSize());
    // The four match m_userPlanes in MakeProxy; the two must change together.
    EXPECT_GE(in.m_maxConstraints, in.m_numConstraints + 4) << "room for four planes of the listener's own";
  }
  void contactPointAddedCallback(const hkpRootCdPoint&) override { ++added; }
  void contactPointRemovedCallback(const hkpRootCdPoint&) override { ++removed; }
  void characterInteractionCallback(hkpCharacterProxy*, hkpCharacterProxy*, const hkContactPoint&) override {
    ++characters;
  }
  void objectInteractionCallback(hkpCharacterProxy*, const hkpCharacterObjectInteractionEvent& e,
                                 hkpCharacterObjectInteractionResult& r) override {
    ++objects;
    EXPECT_NE(e.m_body, nullptr);
    // Only the push is cancelled; the contact still counts in objects.
    if (blockObjects) r.m_objectImpulse.setZero4();
  }
};

class KitProxyTest : public KitTest {
 protected:
  hkpCharacterProxy* MakeProxy(const hkVector4& at, hkUint32 filterInfo = 18) {
    // The axis starts at the proxy's position, so the foot is 0.4 below it. With the keep distance
    // of 0.01, a proxy standing on a floor at y = 0 has y = 0.41.
    hkpShape* shape = new hkpCapsuleShape(hkVector4(0, 0, 0), hkVector4(0, 1, 0), 0.4f);
    hkpCachingShapePhantom* phantom =
        new hkpCachingShapePhantom(shape, hkTransform(hkQuaternion(0, 0, 0, 1), at), filterInfo);
    shape->removeReference();
    world->addPhantom(phantom);
    hkpCharacterProxyCinfo ci;
    ci.m_position = at;
    ci.m_dynamicFriction = 1.0f;
    ci.m_staticFriction = 0.0f;
    ci.m_keepContactTolerance = 0.1f;
    ci.m_up.set(0, 1, 0);
    ci.m_shapePhantom = phantom;
    ci.m_keepDistance = 0.01f;
    ci.m_contactAngleSensitivity = 10;
    ci.m_userPlanes = 4;
    ci.m_maxCharacterSpeedForSolver = 10;
    // The largest float, so strength sets no practical limit on pushing.
    ci.m_characterStrength = 3.4028235e38f;
    ci.m_characterMass = 0;
    // A quarter turn in radians, so no slope short of vertical is too steep.
    ci.m_maxSlope = 1.5707963f;
    ci.m_penetrationRecoverySpeed = 1.0f;
    ci.m_maxCastIterations = 10;
    ci.m_refreshManifoldInCheckSupport = false;
    hkpCharacterProxy* proxy = new hkpCharacterProxy(ci);
    // The fixture keeps the creator's reference to both objects. A test that destroys one early
    // must take it out of its list.
    phantoms.pushBack(phantom);
    proxies.pushBack(proxy);
    return proxy;
  }
  // Proxies go before the phantoms they use, and phantoms leave the world before their last
  // release. All of this, the arrays' storage included, must come before the base TearDown, which
  // stops the kit and counts leaks; the members' own destructors would run too late.
  void TearDown() override {
    for (hkpCharacterProxy* p : proxies) p->removeReference();
    for (hkpCachingShapePhantom* p : phantoms) {
      world->removePhantom(p);
      p->removeReference();
    }
    proxies.clearAndDeallocate();
    phantoms.clearAndDeallocate();
    KitTest::TearDown();
  }
  void Walk(hkpCharacterProxy* p, const hkVector4& v, int frames) {
    for (int i = 0; i < frames; ++i) {
      // Set again each frame because integrate replaces it with the solved velocity, which is zero
      // against a floor.
      p->setLinearVelocity(v);
      p->integrate(hkStepInfo(0, 1.0f / 60.0f), world->getGravity());
    }
  }
  hkpSurfaceInfo::SupportedState Support(hkpCharacterProxy* p) {
    hkpSurfaceInfo info;
    p->checkSupport(hkVector4(0, -1, 0), info);
    return info.m_supportedState;
  }
  hkArray<hkpCharacterProxy*> proxies;
  hkArray<hkpCachingShapePhantom*> phantoms;
};

TEST_F(KitProxyTest, FallsOntoTheFloorAndIsSupported) {
  MakeWorld();
  AddFloor();
  hkpCharacterProxy* proxy = MakeProxy(hkVector4(0, 3, 0));
  ProxyLog log;
  proxy->addCharacterProxyListener(&log);
  // Five frames at 5 units per second drop the proxy about 0.42, to y = 2.58, still well clear of
  // the floor.
  Walk(proxy, hkVector4(0, -5, 0), 5);
  EXPECT_EQ(Support(proxy), hkpSurfaceInfo::UNSUPPORTED);
  // Sixty frames allow 5 units of travel, more than the gap left, so the floor must do the
  // stopping.
  Walk(proxy, hkVector4(0, -5, 0), 60);
  EXPECT_NEAR(proxy->getPosition()(1), 0.41f, 0.03f) << "the capsule's foot rests on the floor";
  EXPECT_NEAR(proxy->getLinearVelocity()(1), 0.0f, 0.05f) << "the solved velocity";
  EXPECT_EQ(Support(proxy), hkpSurfaceInfo::SUPPORTED);
  // Resting on the floor for many frames keeps one contact and does not report it anew.
  EXPECT_EQ(log.added, 1);
  EXPECT_GE(log.lastPlanes, 1);
  EXPECT_GT(log.constraintPasses, 60) << "every integration and support check";
  // Rises 5 units in half a second, which breaks the floor contact.
  Walk(proxy, hkVector4(0, 10, 0), 30);
  EXPECT_GT(proxy->getPosition()(1), 3.0f);
  EXPECT_EQ(log.removed, 1);
  proxy->setPosition(hkVector4(4, 1, 4));
  EXPECT_TRUE(proxy->getPosition().equals3(hkVector4(4, 1, 4)));
  proxy->removeCharacterProxyListener(&log);
}

TEST_F(KitProxyTest, SlidesAlongAWallInsteadOfEnteringIt) {
  MakeWorld();
  AddFloor();
  hkpBoxShape* wall = new hkpBoxShape(hkVector4(0.5f, 3, 20), 0.05f);
  AddBody(wall, hkVector4(3, 3, 0), hkpMotion::MOTION_FIXED);
  wall->removeReference();
  hkpCharacterProxy* proxy = MakeProxy(hkVector4(0, 0.45f, 0));
  Walk(proxy, hkVector4(6, 0, 6), 60);
  hkVector4 p = proxy->getPosition();
  // The wall's face is at 3 - 0.5 = 2.5 and the capsule's radius is 0.4, so the proxy stops near x
  // = 2.1. Unhindered it would reach 6 on both axes.
  EXPECT_LT(p(0), 2.5f - 0.4f + 0.02f) << "stopped at the wall face";
  EXPECT_GT(p(0), 2.0f);
  EXPECT_GT(p(2), 4.0f) << "kept moving along the wall";
}

TEST_F(KitProxyTest, PushesBodiesUnlessTheListenerSaysNo) {
  MakeWorld();
  AddFloor();
  // Both passes share one world, and the first crate and proxy stay in it, so the second pass runs
  // 10 units away along z.
  for (bool block : {false, true}) {
    SCOPED_TRACE(block);
    hkpBoxShape* box = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.05f);
    hkpRigidBody* crate = AddBody(box, hkVector4(1.5f, 0.5f, block ? 10.0f : 0.0f), hkpMotion::MOTION_BOX_INERTIA);
    box->removeReference();
    // Lets the crate settle before its starting x is recorded.
    Step(30);
    hkpCharacterProxy* proxy = MakeProxy(hkVector4(0, 0.42f, block ? 10.0f : 0.0f));
    ProxyLog log;
    log.blockObjects = block;
    proxy->addCharacterProxyListener(&log);
    hkReal x0 = crate->getPosition()(0);
    // Proxy and world take turns: Walk applies the push, and the crate moves only when the world
    // steps. The capsule meets the crate after 0.6 units, about 18 frames, which leaves 42 frames
    // to push it.
    for (int i = 0; i < 60; ++i) {
      Walk(proxy, hkVector4(2, 0, 0), 1);
      world->stepDeltaTime(1.0f / 60.0f);
    }
    EXPECT_GT(log.objects, 0);
    if (block)
      EXPECT_NEAR(crate->getPosition()(0), x0, 0.05f);
    else
      EXPECT_GT(crate->getPosition()(0), x0 + 0.3f);
    proxy->removeCharacterProxyListener(&log);
  }
}

TEST_F(KitProxyTest, TwoProxiesMeetAndAreTold) {
  MakeWorld();
  AddFloor();
  hkpCharacterProxy* a = MakeProxy(hkVector4(0, 0.42f, 0));
  hkpCharacterProxy* b = MakeProxy(hkVector4(2, 0.42f, 0), 19);
  ProxyLog log;
  a->addCharacterProxyListener(&log);
  Walk(a, hkVector4(3, 0, 0), 40);
  EXPECT_GT(log.characters, 0);
  // The two radii add up to 0.8, so a stops near x = 1.2; alone it would reach x = 2 in these 40
  // frames.
  EXPECT_LT(a->getPosition()(0), 2.0f - 0.8f + 0.05f) << "the other proxy is a surface";
  EXPECT_NEAR(b->getPosition()(0), 2.0f, 1e-4f);
  a->removeCharacterProxyListener(&log);
}

// An object leaving the world leaves no contact behind in the proxies that
// touched it: the next support check must not reach the freed object, and
// each proxy's listeners hear of the contact's end. Table: a body the proxy
// stands on, and another proxy's phantom it walked into.
TEST_F(KitProxyTest, AnObjectLeavingTheWorldLeavesNoContactBehind) {
  MakeWorld();
  // The first pass removes the floor, so in the second pass the other proxy is the only thing to
  // touch.
  for (bool body : {true, false}) {
    SCOPED_TRACE(body ? "body" : "phantom");
    hkpWorldObject* gone = nullptr;
    hkpCharacterProxy* proxy = nullptr;
    hkpCharacterProxy* other = nullptr;
    if (body) {
      gone = AddFloor();
      proxy = MakeProxy(hkVector4(0, 0.42f, 0));
    } else {
      proxy = MakeProxy(hkVector4(10, 0.42f, 0));
      other = MakeProxy(hkVector4(11, 0.42f, 0), 19);
      gone = other->getShapePhantom();
    }
    ProxyLog log;
    proxy->addCharacterProxyListener(&log);
    // Over the floor the foot starts 0.02 up, within the contact tolerance of 0.1, so the proxy
    // need not move. The other proxy is 0.2 away, and ten frames at speed 3 allow 0.5.
    Walk(proxy, hkVector4(body ? 0.0f : 3.0f, 0, 0), 10);
    // Taken while the object exists; after the removal it serves only as an address to compare.
    const hkpCollidable* c = gone->getCollidable();
    auto touches = [&] {
      for (const hkpRootCdPoint& p : proxy->getManifold())
        if (p.m_rootCollidableB == c) return true;
      return false;
    };
    EXPECT_TRUE(touches());
    // A baseline, so that only contacts ended by the removal count below.
    const int removed = log.removed;
    if (body) {
      world->removeEntity(static_cast<hkpEntity*>(gone));  // the world's reference was the last
    } else {
      // Out of the fixture's lists: the phantom leaves the world and goes here.
      proxies.removeAt(proxies.indexOf(other));
      phantoms.removeAt(phantoms.indexOf(static_cast<hkpCachingShapePhantom*>(gone)));
      world->removePhantom(static_cast<hkpPhantom*>(gone));
      // The proxy is released before the phantom it uses; the next line drops the creator's
      // reference to that phantom.
      other->removeReference();
      gone->removeReference();
    }
    EXPECT_FALSE(touches());
    EXPECT_GT(log.removed, removed);
    EXPECT_EQ(Support(proxy), hkpSurfaceInfo::UNSUPPORTED) << "nothing left to stand on";
    proxy->removeCharacterProxyListener(&log);
  }
}

}  // namespace
