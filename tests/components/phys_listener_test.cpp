// Collision listener and ray-cast components built from archetypes: contacts
// with listed layers or names that come in fast enough reach the container
// as one message at the next update, the once setting, hits by persons, the
// make-dynamic setting, the saved hit flag; rays that snap a container onto
// a slope or a wall, misses, switching and the saved on flag.

#include <cmath>

#include "components/collisionlistenercomponent.h"
#include "components/physicaldynamiccomponent.h"
#include "components/physicalshapecomponent.h"
#include "components/raycastcomponent.h"
#include "core/brixmtx.h"
#include "core/byteorder.h"
#include "tests/components/phys_fixture.h"

namespace {

using namespace phystest;

// A list value in disc order, in memory below 4 GB (a static of the program).
alignas(4) u8 gList[3][12];
// Writes the count, then the hashes, 4 bytes apart and big-endian. A 12-byte slot holds two hashes
// at most (4 + 2 * 4). The result points into the slot itself, so a later call with the same slot
// overwrites the list; lists needed at the same time take different slots.
const ComponentListHeader* List(int slot, std::initializer_list<u32> hashes) {
  u8* p = gList[slot];
  WriteBE32(p, (u32)hashes.size());
  int i = 0;
  for (u32 h : hashes) WriteBE32(p + 4 + 4 * i++, h);
  return reinterpret_cast<const ComponentListHeader*>(p);
}

// Fixture for the listener tests. Its archetypes pair a listener with a probe, whose received
// messages Count adds up, and all but one also have a dynamic body.
class ListenerTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    CollisionListenerComponentFactoryForceLink();
    Provide(H("crate.ics"), BoxBlob(0.5f, 0.5f, 0.5f));
    PhysicalDynamicSettings crate{};
    crate.onAtStart = 1;
    crate.dynamicAtStart = 1;
    crate.collision = H("crate.ics");
    crate.layer = H("layer_dynamic");
    crate.mass = 1;
    crate.friction = 0.8f;
    crate.angularDamping = 0.05f;
    // One settings value is edited step by step, so an archetype also gets whatever the earlier
    // steps left in l. Moving an AddArchetype call changes what it is built with.
    CollisionListenerSettings l{};
    l.hitList.set(List(0, {H("someone"), H("layer_static")}));
    l.minSpeed = 2.0f;
    l.message = H("bump");
    AddArchetype("crate", {P("d", PhysicalDynamicComponent::TYPE, crate), P("l", CollisionListenerComponent::TYPE, l),
                           P("probe", ProbeComponent::TYPE, kNoSettings)});
    // Out of reach on purpose: a crate dropped from y 4 falls 3.5 units before its lower face
    // meets the floor, which at 9.8 gives about 8.3. That is above the 2 of "crate" and far below
    // 100.
    l.minSpeed = 100.0f;
    AddArchetype("slowcrate",
                 {P("d", PhysicalDynamicComponent::TYPE, crate), P("l", CollisionListenerComponent::TYPE, l),
                  P("probe", ProbeComponent::TYPE, kNoSettings)});
    // Starts the body keyframed, so the held crate hangs in the air until a contact makes it
    // dynamic.
    crate.dynamicAtStart = 0;
    l.minSpeed = 0.5f;
    l.hitList.set(List(1, {H("layer_dynamic")}));
    l.makeDynamic = 1;
    l.once = 1;
    AddArchetype("heldcrate",
                 {P("d", PhysicalDynamicComponent::TYPE, crate), P("l", CollisionListenerComponent::TYPE, l),
                  P("probe", ProbeComponent::TYPE, kNoSettings)});
    // The plaque has no body component. It still inherits once, makeDynamic and the message from
    // the steps above, so a single hit uses it up.
    l.hitList.set(List(2, {H("layer_player")}));
    l.minSpeed = 1.0f;
    AddArchetype("plaque",
                 {P("l", CollisionListenerComponent::TYPE, l), P("probe", ProbeComponent::TYPE, kNoSettings)});
  }
  // The cast is unchecked, so pass only containers whose archetype includes a listener.
  static CollisionListenerComponent* Listener(ComponentContainer* c) {
    return static_cast<CollisionListenerComponent*>(c->GetComponentByType(CollisionListenerComponent::TYPE));
  }
  // Reads one list shared by the probes, so it can't tell which container got a message. A test
  // with two listeners has to make sure that only one of them can fire.
  static int Count(u32 msg) {
    int n = 0;
    for (int m : gProbeMessages) n += (u32)m == msg;
    return n;
  }
};

TEST_F(ListenerTest, FastContactWithAListedLayerSendsOneMessageAtTheNextUpdate) {
  Floor();
  ComponentContainer* fast = Make("crate", At(0, 4, 0), 1);
  ComponentContainer* slow = Make("slowcrate", At(5, 4, 0), 2);
  // A frame has to run first: the listener attaches to a body, and the body isn't there straight
  // after Make.
  Frame();
  EXPECT_TRUE(Listener(fast)->IsAttached());
  // Stops at the frame that raises the flag, so the count below is taken right after the landing.
  // The fall takes about 0.85 s, and the limit keeps a listener that never fires from hanging the
  // test.
  for (int i = 0; i < 120 && !Listener(fast)->IsHit(); i++) Frame();
  ASSERT_TRUE(Listener(fast)->IsHit()) << "the landing counts";
  EXPECT_EQ(Count(H("bump")), 1) << "several points in one step: one message";
  const V_t* v = Listener(fast)->GetLastHitVector();
  EXPECT_GT(std::fabs(v->y), 2.0f) << "the vector is the normal times the approach speed";
  EXPECT_NEAR(v->x, 0.0f, 0.5f);
  // "crate" leaves once at 0, so the minimum speed alone has to keep the resting contacts from
  // sending again.
  Frames(60);
  EXPECT_EQ(Count(H("bump")), 1) << "resting contacts are too slow";
  EXPECT_FALSE(Listener(slow)->IsHit()) << "below the minimum speed";

  u8 block[4];
  Listener(fast)->PersistenceSave(block);
  EXPECT_EQ(ReadBE32(block), 1u);
  // The reset between save and load matters: without it the flag would still be set and the load
  // would prove nothing.
  Listener(fast)->PersistenceReset();
  EXPECT_FALSE(Listener(fast)->IsHit());
  Listener(fast)->PersistenceLoad(block);
  EXPECT_TRUE(Listener(fast)->IsHit());
}

TEST_F(ListenerTest, MakeDynamicAndOnceAcrossHitsByPersons) {
  Floor();
  ComponentContainer* held = Make("heldcrate", At(0, 3, 0), 1);
  PhysicalDynamicComponent* d =
      static_cast<PhysicalDynamicComponent*>(held->GetComponentByType(PhysicalDynamicComponent::TYPE));
  Frames(3);
  ASSERT_NE(d->GetRigidBody(), nullptr);
  EXPECT_EQ(d->GetRigidBody()->getMotionType(), hkpMotion::MOTION_KEYFRAMED);
  // This crate lists layer_static, not layer_dynamic, so landing on the held crate sets off only
  // the held crate's listener.
  Make("crate", At(0, 6, 0), 2);  // falls onto the held crate
  for (int i = 0; i < 120 && !Listener(held)->IsHit(); i++) Frame();
  ASSERT_TRUE(Listener(held)->IsHit());
  EXPECT_EQ(d->GetRigidBody()->getMotionType(), hkpMotion::MOTION_DYNAMIC) << "made dynamic by the contact";
  EXPECT_EQ(Count(H("bump")), 1);
  Listener(held)->Hit(nullptr);
  V_t push{1, 0, 0};
  // The layer is listed and 5 is above the minimum of 0.5, so this hit would count on its own
  // merits; only once can be what drops it.
  Listener(held)->HitByPerson(5.0f, &push, (int)HavokPhysics::Crc32ToCollisionLayer(H("layer_dynamic")));
  Frames(30);
  EXPECT_EQ(Count(H("bump")), 1) << "once: later hits of any kind are ignored";
}

TEST_F(ListenerTest, WithoutABodyOnlyPersonsHit) {
  ComponentContainer* c = Make("plaque", At(0, 0, 0), 1);
  Frames(2);
  CollisionListenerComponent* l = Listener(c);
  EXPECT_FALSE(l->IsAttached());
  const int player = (int)HavokPhysics::Crc32ToCollisionLayer(H("layer_player"));
  V_t push{0, 0, 3};
  // The two calls fail for one reason apiece: 0.5 is under the minimum of 1 on a listed layer, and
  // -5 is fast enough but on a layer that isn't listed.
  l->HitByPerson(0.5f, &push, player);
  l->HitByPerson(-5.0f, &push, (int)HavokPhysics::Crc32ToCollisionLayer(H("layer_ai")));
  EXPECT_EQ(Count(H("bump")), 0) << "too slow, then a layer not listed";
  l->HitByPerson(-5.0f, &push, player);
  // No frame runs between the call and this check: a person's hit sends its message at once, while
  // a contact's waits for the next update.
  EXPECT_EQ(Count(H("bump")), 1) << "the size of the impact counts, not its sign";
  // The vector is the push as passed in, not scaled by the impact of 5.
  EXPECT_EQ(l->GetLastHitVector()->z, 3.0f);
}

class RayTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    RayCastComponentFactoryForceLink();
    PhysicalShapeComponentFactoryForceLink();
    // With flags left at zero the ray points down; RAYCAST_FORWARD below turns the same settings
    // into the forward mode.
    RayCastSettings r{};
    r.onAtStart = 1;
    r.onMsg = H("on");
    r.offMsg = H("off");
    r.range = 10;
    AddArchetype("down", {P("r", RayCastComponent::TYPE, r)});
    r.flags = RAYCAST_FORWARD;
    AddArchetype("ahead", {P("r", RayCastComponent::TYPE, r)});
    PhysicalShapeSettings ghost{};
    ghost.onAtStart = 1;
    ghost.radius = 3;
    ghost.phantom = 1;
    AddArchetype("ghost", {P("s", PhysicalShapeComponent::TYPE, ghost)});
  }
  static RayCastComponent* Ray(ComponentContainer* c) {
    return static_cast<RayCastComponent*>(c->GetComponentByType(RayCastComponent::TYPE));
  }
  // Takes half extents. The shape reference is dropped once the body holds its own, and the body's
  // once the world does, so the returned pointer is borrowed and good only while the body stays in
  // the world.
  static hkpRigidBody* FixedBox(const Mtx_t& m, float hx, float hy, float hz) {
    hkpShape* box = new hkpBoxShape(hkVector4(hx, hy, hz), 0.0f);
    hkpRigidBody* b =
        HavokPhysics::CreateRigidBody(box, &m, 1, hkpMotion::MOTION_FIXED, 1, 0.5f, 0.4f, 0, 0.05f, nullptr, nullptr);
    box->removeReference();
    HavokPhysics::GetWorld()->addEntity(b);
    b->removeReference();
    return b;
  }
};

TEST_F(RayTest, DownModeStandsTheContainerOnASlope) {
  Mtx_t slope;
  Mtx_EulerZ(&slope, 30.0f * 3.14159265f / 180.0f);
  slope.m[3][1] = -1;
  FixedBox(slope, 20, 1, 20);
  ComponentContainer* c = Make("down", At(0, 5, 0), 1);
  Frame();
  const Mtx_t* m = c->GetCompMtx();
  // Rows of the matrix are the axes and row 3 is the position, so row 1 is the box's up axis and
  // thus the normal of its top face.
  const V_t n{slope.m[1][0], slope.m[1][1], slope.m[1][2]};
  EXPECT_NEAR(m->m[1][0], n.x, 1e-3f);
  EXPECT_NEAR(m->m[1][1], n.y, 1e-3f);
  EXPECT_NEAR(m->m[1][2], n.z, 1e-3f);
  // Points on the top face satisfy n . (p - centre) = 1. With the centre at y -1 and p on the y
  // axis that is n.y * (y + 1) = 1; for 30 degrees n.y is 0.866 and y about 0.155.
  const float hitY = -1.0f + 1.0f / n.y;  // the top face's plane over the origin
  EXPECT_NEAR(m->m[3][1], hitY + 0.01f, 2e-3f);
  // Exactly zero: the 0.01 gap is taken back along the vertical ray. Taken along the tilted normal
  // it would shift x.
  EXPECT_EQ(m->m[3][0], 0.0f);
  // Unit rows, and rows 0 and 2 at right angles, show that the new matrix is a pure rotation
  // without scale or skew.
  for (int r = 0; r < 3; r++) {
    const float len = std::sqrt(m->m[r][0] * m->m[r][0] + m->m[r][1] * m->m[r][1] + m->m[r][2] * m->m[r][2]);
    EXPECT_NEAR(len, 1.0f, 1e-4f) << "row " << r;
  }
  EXPECT_NEAR(m->m[0][0] * m->m[2][0] + m->m[0][1] * m->m[2][1] + m->m[0][2] * m->m[2][2], 0.0f, 1e-4f);
  EXPECT_EQ(m->m[3][3], 1.0f);
}

TEST_F(RayTest, ForwardModeFacesAWallAndMissesLeaveTheContainer) {
  // The centre is at z 5 and the half depth is 0.5, so the face towards the container lies at z
  // 4.5.
  FixedBox(At(0, 0, 5), 5, 5, 0.5f);
  ComponentContainer* c = Make("ahead", At(0, 1, 0), 1);
  Frame();
  const Mtx_t* m = c->GetCompMtx();
  EXPECT_NEAR(m->m[2][2], -1.0f, 1e-4f) << "forward becomes the wall's normal, out of the wall";
  EXPECT_NEAR(m->m[3][2], 4.5f - 0.01f, 1e-3f);
  EXPECT_NEAR(m->m[3][1], 1.0f, 1e-5f);

  ComponentContainer* away = Make("ahead", At(0, 1, 0), 2);
  Mtx_t turned;
  // Half a turn points the ray down -z, away from the wall. It is set before the first frame,
  // because Make placed the container facing the wall.
  Mtx_EulerY(&turned, 3.14159265f);
  turned.m[3][1] = 1;
  away->SetMtx(&turned);
  Frame();
  EXPECT_NEAR(away->GetCompMtx()->m[3][2], 0.0f, 1e-5f) << "a miss leaves the container's own matrix";

  Make("ghost", At(20, 0, 0), 3);
  ComponentContainer* over = Make("down", At(20, 2, 0), 4);
  Frame();
  // Makes sure the phantom really is in the world; otherwise the next check would pass with
  // nothing under the ray.
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumPhantoms(), 1);
  EXPECT_EQ(over->GetCompMtx()->m[3][1], 2.0f) << "phantoms are no ground";

  RayCastComponent* r = Ray(c);
  c->SendMsg((int)H("off"), 0);
  EXPECT_FALSE(r->IsOn());
  u8 block[4];
  r->PersistenceSave(block);
  EXPECT_EQ(ReadBE32(block), 0u);
  // The reset switches the ray back on, so the off state seen after the load can only come from
  // the saved block.
  r->PersistenceReset();
  EXPECT_TRUE(r->IsOn()) << "on at start";
  r->PersistenceLoad(block);
  EXPECT_FALSE(r->IsOn());
  c->SendMsg((int)H("on"), 0);
  EXPECT_TRUE(r->IsOn());
}

}  // namespace
