// Physics world: the kit's life on "Havok Heap" (Init, Create, Update,
// Destroy, Quit and Init again), collision-shape blobs (checked, one hull or a
// list, refused records), bodies from them falling and resting, ray casts,
// the layer table and group rule, object properties and the conversions.

#include <cmath>

#include "core/brixquat.h"
#include "tests/components/phys_fixture.h"

namespace {

using namespace phystest;

// A misspelt name gives layer 0, which meets every layer, so a typing error here shows up as
// unexpected collisions and not as a failure to look up.
u32 Layer(const char* name) { return HavokPhysics::Crc32ToCollisionLayer(H(name)); }

// A plain TEST without the fixture, since it calls Init, Create, Destroy and Quit itself and needs
// to begin with the kit down.
TEST(HavokPhysicsLife, InitCreateDestroyQuitAndInitAgainInTheSameHeap) {
  ASSERT_TRUE(HavokPhysics::Init());
  Heap* heap = HavokPhysics::GetHeap();
  ASSERT_NE(heap, nullptr);
  EXPECT_FALSE(HavokPhysics::Init()) << "a second Init without Quit is refused";
  // Measured after Init and before the first Create. Both rounds must come back to this figure, so
  // a leak in Destroy, or in Quit followed by Init, would show.
  u32 idle = Heap_Avail(heap, 0);
  for (int round = 0; round < 2; round++) {
    ASSERT_TRUE(HavokPhysics::Create(5000, -9.8f));
    EXPECT_FALSE(HavokPhysics::Create(5000, -9.8f));
    hkpWorld* w = HavokPhysics::GetWorld();
    EXPECT_EQ(w->getGravity()(1), -9.8f);
    // The size passed to Create is the full edge of the world, centred on the origin: 5000 / 2 =
    // 2500 on the positive side.
    EXPECT_EQ(w->getCinfo().m_broadPhaseWorldAabb.m_max(0), 2500.0f);
    EXPECT_EQ(w->getCinfo().m_broadPhaseBorderBehaviour, hkpWorldCinfo::BROADPHASE_BORDER_FIX_ENTITY);
    EXPECT_EQ(w->getCollisionFilter(), HavokPhysics::mpGroupFilter);
    EXPECT_LT(Heap_Avail(heap, 0), idle) << "the world lives on the kit's heap";
    HavokPhysics::Update(0.0f);
    HavokPhysics::Update(1 / 60.0f);
    HavokPhysics::Destroy();
    EXPECT_EQ(HavokPhysics::GetWorld(), nullptr);
    EXPECT_EQ(Heap_Avail(heap, 0), idle);
    HavokPhysics::Quit();
    // Each round ends with the kit initialised again, ready for the next Create; the Quit after
    // the loop pairs with the last of these.
    ASSERT_TRUE(HavokPhysics::Init());
    EXPECT_EQ(HavokPhysics::GetHeap(), heap) << "Init after Quit reuses the heap";
  }
  HavokPhysics::Quit();
  // The heap outlives Quit, so its pointer can still be checked here.
  EXPECT_TRUE(Heap_Check(heap));
}

TEST_F(PhysTest, UpdateStepsOnlyForPositiveTime) {
  hkpShape* s = new hkpSphereShape(0.5f);
  hkpRigidBody* b = AddBody(s, {0, 10, 0}, hkpMotion::MOTION_DYNAMIC);
  // The new shape starts with one reference owned by the test. The body holds its own, so the
  // shape lives on after this.
  s->removeReference();
  HavokPhysics::Update(0.0f);
  HavokPhysics::Update(-0.5f);
  EXPECT_EQ(b->getPosition()(1), 10.0f) << "a paused game leaves the world untouched";
  // A positive step moves the same body, which shows that it was free to fall and that the earlier
  // steps were skipped.
  HavokPhysics::Update(0.1f);
  EXPECT_LT(b->getPosition()(1), 10.0f);
}

TEST_F(PhysTest, AntiGravityHoldsABody) {
  hkpShape* s = new hkpSphereShape(0.5f);
  hkpRigidBody* b = AddBody(s, {0, 10, 0}, hkpMotion::MOTION_DYNAMIC, 0, 3);
  s->removeReference();
  HavokPhysics::AddAntiGravityAction(b);
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumActions(), 1);
  // Sixty steps make one second, in which a free body under gravity of 9.8 would drop about 4.9,
  // far outside the tolerance of 0.01.
  for (int i = 0; i < 60; i++) HavokPhysics::Update(1 / 60.0f);
  EXPECT_NEAR(b->getPosition()(1), 10.0f, 0.01f);
  HavokPhysics::GetWorld()->removeEntity(b);
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumActions(), 0) << "the action leaves with its body";
}

// ---- Collision-shape blobs -------------------------------------------------------

TEST_F(PhysTest, ShapeFromABlobOfOneHullOrSeveral) {
  // The writer keeps its hulls after Finish; the second half of the test adds two more to the same
  // writer and gets a blob of three.
  bakelib::HullBlobWriter w;
  w.CentreOfMass(0.5f, 1, 1.5f);
  w.Inertia({1, 2, 3, 4, 5, 6, 7, 8, 9});
  w.Box(1, 1, 1);
  std::vector<u8> one = w.Finish();
  hkVector4 centre;
  hkMatrix3 inertia;
  // The caller owns one reference to the returned shape and must release it.
  hkpShape* s = HavokPhysics::CreateShapeFromStream(one.data(), (u32)one.size(), &centre, &inertia);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->getType(), HK_SHAPE_CONVEX_VERTICES) << "one hull is not wrapped in a list";
  EXPECT_EQ(static_cast<hkpConvexVerticesShape*>(s)->getNumVertices(), 8);
  ASSERT_EQ(static_cast<hkpConvexVerticesShape*>(s)->getNumPlanes(), 6);
  // The y part of this plane's normal is 1.0, stored as 3F800000; read with its bytes reversed it
  // would be a tiny number close to zero.
  EXPECT_EQ(static_cast<hkpConvexVerticesShape*>(s)->getPlaneEquations()[2](1), 1.0f) << "planes in host order";
  EXPECT_EQ(centre(0), 0.5f);
  EXPECT_EQ(centre(2), 1.5f);
  EXPECT_EQ(centre(3), 0.0f);
  // Element (0, 1) is the second number of the first row, 2, and (2, 0) the first of the third
  // row, 7. A transposed read would give 4 and 3.
  EXPECT_EQ(inertia(0, 1), 2.0f) << "rows of the blob are rows of the matrix";
  EXPECT_EQ(inertia(2, 0), 7.0f);
  s->removeReference();

  w.Box(0.5f, 0.5f, 0.5f, 3, 0, 0);
  w.Hull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}, {});  // five vertices: two blocks
  std::vector<u8> three = w.Finish();
  // The centre and inertia outputs are optional, so null is passed for both.
  s = HavokPhysics::CreateShapeFromStream(three.data(), (u32)three.size(), nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->getType(), HK_SHAPE_LIST);
  hkpListShape* list = static_cast<hkpListShape*>(s);
  ASSERT_EQ(list->getNumChildShapes(), 3);
  // A count of 1 means the loader dropped its own reference after building the list, so releasing
  // the list frees the hulls too.
  for (int i = 0; i < 3; i++) EXPECT_EQ(list->getChildShape(i)->getReferenceCount(), 1) << "held by the list only";
  // The count is the real 5 and not the 8 places that two blocks of four provide.
  EXPECT_EQ(static_cast<const hkpConvexVerticesShape*>(list->getChildShape(2))->getNumVertices(), 5);
  s->removeReference();
}

TEST_F(PhysTest, RefusedBlobsLeaveNothingBehind) {
  // Compared again at the end: a refusal halfway through must release the hulls it has already
  // built.
  u32 kitFree = Heap_Avail(HavokPhysics::GetHeap(), 0);
  bakelib::HullBlobWriter kind1;
  kind1.Box(1, 1, 1);
  // The first record is good and the second is not, so the loader meets the refusal after a valid
  // hull.
  kind1.Hull({{0, 0, 0}}, {}, 1);
  std::vector<u8> good = BoxBlob(1, 1, 1);
  struct Case {
    const char* name;
    std::vector<u8> bytes;
  };
  std::vector<Case> cases = {{"second record of kind 1", kind1.Finish()},
                             {"no hull records", bakelib::HullBlobWriter().Finish()},
                             {"shorter than its header", std::vector<u8>(good.begin(), good.begin() + 40)},
                             {"last record cut", std::vector<u8>(good.begin(), good.end() - 4)}};
  // Copies the good blob and overwrites one big-endian word. Offset 52 is the hull count; the
  // first record starts at 64, with its block count at +4, vertex count at +8 and plane count at
  // +12.
  auto patched = [&](size_t at, u32 v) {
    std::vector<u8> b = good;
    WriteBE32(&b[at], v);
    return b;
  };
  // Read as a signed number this is -1, which must not slip past a check against an upper limit
  // only.
  cases.push_back({"negative hull count", patched(52, 0xFFFFFFFF)});
  // The blob holds one hull, so a count of 2 asks for a record beyond its end.
  cases.push_back({"hull count past the data", patched(52, 2)});
  // A box has 8 vertices in blocks of four, so 2 is the block count that agrees and 3 must be
  // refused.
  cases.push_back({"block count not the vertex count's", patched(64 + 4, 3)});
  // Four times this count is 2 to the 32nd, which wraps to 0 in 32 bits, so a size worked out in
  // u32 could look small enough to fit.
  cases.push_back({"huge vertex count", patched(64 + 8, 0x40000000)});
  // The box has six planes, so a seventh would be read from behind the data.
  cases.push_back({"plane count past the data", patched(64 + 12, 7)});
  cases.push_back({"no vertices", patched(64 + 8, 0)});
  // 0x7FC00000 is the bit pattern of a quiet NaN, placed in the vertex data of the record.
  cases.push_back({"a vertex not a number", patched(64 + 48, 0x7FC00000)});
  for (const Case& c : cases) {
    // The nines are marks: if the loader wrote its outputs before it had checked the whole blob,
    // they would be gone.
    hkVector4 centre(9, 9, 9);
    EXPECT_EQ(HavokPhysics::CreateShapeFromStream(c.bytes.data(), (u32)c.bytes.size(), &centre, nullptr), nullptr)
        << c.name;
    EXPECT_EQ(centre(0), 9.0f) << c.name << ": nothing written for a refused blob";
  }
  EXPECT_EQ(HavokPhysics::CreateShapeFromStream(nullptr, 100, nullptr, nullptr), nullptr);
  EXPECT_EQ(Heap_Avail(HavokPhysics::GetHeap(), 0), kitFree) << "no shape left alive";
}

TEST_F(PhysTest, BodiesFromBlobsFallAndRest) {
  Floor();
  std::vector<u8> blob = BoxBlob(0.5f, 0.25f, 0.5f);
  hkVector4 centre;
  hkMatrix3 inertia;
  hkpShape* s = HavokPhysics::CreateShapeFromStream(blob.data(), (u32)blob.size(), &centre, &inertia);
  ASSERT_NE(s, nullptr);
  // The blob's inertia is scaled by 2, the same number that is passed to CreateRigidBody after the
  // motion type; the two must change together.
  V_t diag{inertia(0, 0) * 2, inertia(1, 1) * 2, inertia(2, 2) * 2};
  V_t com = V_HavokV(centre);
  Mtx_t m;
  Mtx_EulerY(&m, 0.7f);
  // Row 3 of the game's matrix holds the position, so the body starts at height 3, turned by 0.7
  // about y.
  m.m[3][1] = 3;
  hkpRigidBody* b = HavokPhysics::CreateRigidBody(s, &m, Layer("layer_dynamic"), hkpMotion::MOTION_BOX_INERTIA, 2, 0.5f,
                                                  0.1f, 0, 0.05f, &diag, &com);
  s->removeReference();
  HavokPhysics::GetWorld()->addEntity(b);
  // 240 steps are four seconds, time to fall and come to rest.
  for (int i = 0; i < 240; i++) HavokPhysics::Update(1 / 60.0f);
  EXPECT_NEAR(b->getPosition()(1), 0.25f + 0.02f, 0.05f) << "rests on the floor, convex radius included";
  EXPECT_LT(b->getLinearVelocity().length3(), 0.05f);
  Q_t q = Q_HavokQ(b->getRotation());
  Q_t want;
  Q_Mtx(&want, &m);
  // A quaternion and its negative are the same rotation, so the signs are dropped before
  // comparing.
  EXPECT_NEAR(std::fabs(q.y), std::fabs(want.y), 0.02f) << "kept the turn it was given";
  HavokPhysics::GetWorld()->removeEntity(b);
  b->removeReference();
}

TEST_F(PhysTest, RigidBodyDefaultsAndQuaternionHandOver) {
  hkpShape* s = new hkpSphereShape(1);
  V_t p{1, 2, 3};
  hkpRigidBody* b = HavokPhysics::CreateRigidBody(s, &p, nullptr, 5, hkpMotion::MOTION_KEYFRAMED, 1, 0.5f, 0.4f, 0,
                                                  0.05f, nullptr, nullptr);
  EXPECT_EQ(b->getRotation()(3), 1.0f) << "no rotation: identity";
  EXPECT_EQ(b->getCollidable()->getCollisionFilterInfo(), 5u);
  EXPECT_EQ(b->getMotionType(), hkpMotion::MOTION_KEYFRAMED);
  EXPECT_EQ(b->getPosition()(2), 3.0f);
  b->removeReference();
  Q_t big{0, 0, 0, 2};
  b = HavokPhysics::CreateRigidBody(s, &p, &big, 0, hkpMotion::MOTION_FIXED, 1, 0.5f, 0.4f, 0, 0.05f, nullptr, nullptr);
  EXPECT_EQ(b->getRotation()(3), 1.0f) << "normalised";
  b->removeReference();
  // The shape serves both bodies, so the test's reference is released after the second one is
  // done.
  s->removeReference();

  Q_t q{1, 2, 3, 4};
  // The squares 1 + 4 + 9 + 16 add up to 30, so each part is divided by the root of 30, and x, y
  // and z change sign.
  hkQuaternion k = HavokQ_Q(&q);
  float len = std::sqrt(30.0f);
  EXPECT_FLOAT_EQ(k(0), -1 / len);
  EXPECT_FLOAT_EQ(k(2), -3 / len);
  EXPECT_FLOAT_EQ(k(3), 4 / len);
  // The squares add up to 0.95, so this is not a unit quaternion; w coming back as 0.9 shows that
  // only the signs were changed.
  Q_t back = Q_HavokQ(hkQuaternion(0.1f, 0.2f, 0.3f, 0.9f));
  EXPECT_EQ(back.x, -0.1f);
  EXPECT_EQ(back.w, 0.9f) << "not renormalised";
  // The conjugation makes the kit turn a point as the game's matrix does.
  Mtx_t m;
  Mtx_EulerY(&m, 0.5f);
  Q_t g;
  Q_Mtx(&g, &m);
  hkTransform t(HavokQ_Q(&g), hkVector4(0, 0, 0));
  hkVector4 kitPoint;
  kitPoint.setTransformedPos(t, hkVector4(1, 0, 0));
  V_t x{1, 0, 0}, gamePoint;
  Mtx_MulV(&m, &x, &gamePoint);
  // A turn about y moves the point in the x-z plane. A missing conjugation would turn it the other
  // way, and z would have the opposite sign.
  EXPECT_NEAR(kitPoint(0), gamePoint.x, 1e-5f);
  EXPECT_NEAR(kitPoint(2), gamePoint.z, 1e-5f);
}

// ---- Ray casts -----------------------------------------------------------------

TEST_F(PhysTest, RayCastsStopOnBodiesTheFilterLetsThrough) {
  Floor("layer_static");
  // The box is given by half extents, so with its centre at x = 5 the near face is at 4.9.
  hkpShape* wall = new hkpBoxShape(hkVector4(0.1f, 5, 5), 0.01f);
  V_t p{5, 0, 0};
  hkpRigidBody* ncc = HavokPhysics::CreateRigidBody(wall, &p, nullptr, Layer("layer_static_ncc"),
                                                    hkpMotion::MOTION_FIXED, 1, 0.5f, 0.4f, 0, 0.05f, nullptr, nullptr);
  HavokPhysics::GetWorld()->addEntity(ncc);
  // This box lies across the ray at x = 1 to 2, ahead of the wall, so it would be met first if it
  // counted.
  hkpAabbPhantom* phantom = new hkpAabbPhantom(hkAabb(hkVector4(1, -1, -1), hkVector4(2, 1, 1)), 0);
  HavokPhysics::GetWorld()->addPhantom(phantom);

  V_t from{0, 0.5f, 0}, along{10, 0.5f, 0}, down{0, -5, 0};
  float f = -1;
  V_t n{};
  hkpRigidBody* hit = nullptr;
  EXPECT_EQ(HavokPhysics::DoRayCast(&from, &along, Layer("layer_camera"), &f, &n, &hit), 0)
      << "the camera passes through _ncc; the phantom is no hit";
  EXPECT_EQ(f, -1.0f) << "outputs untouched on a miss";
  EXPECT_EQ(HavokPhysics::DoRayCast(&from, &along, Layer("layer_dynamic"), &f, &n, &hit), 1);
  EXPECT_EQ(hit, ncc);
  // The ray runs from x = 0 to 10 and meets the face at 4.9, which is the fraction 0.49; the
  // normal points back towards the start.
  EXPECT_NEAR(f, 0.49f, 0.01f);
  EXPECT_NEAR(n.x, -1.0f, 1e-3f);
  EXPECT_EQ(HavokPhysics::DoRayCast(&from, &down, Layer("layer_camera"), nullptr, nullptr, nullptr), 1)
      << "null outputs: a hit, nothing written";
  EXPECT_EQ(HavokPhysics::DoRayCast(&from, &down, Layer("layer_static"), &f, nullptr, nullptr), 0)
      << "static rays pass static bodies";
  // The system group sits above bit 15. The wall and the ray both get group 7, which overrides the
  // layers that met a moment ago.
  u32 group = (7u << 16);
  ncc->getCollidableRw()->setCollisionFilterInfo(Layer("layer_static_ncc") | group);
  EXPECT_EQ(HavokPhysics::DoRayCast(&from, &along, Layer("layer_dynamic") | group, &f, &n, &hit), 0)
      << "the same system group never meets";

  HavokPhysics::GetWorld()->removePhantom(phantom);
  phantom->removeReference();
  HavokPhysics::GetWorld()->removeEntity(ncc);
  ncc->removeReference();
  wall->removeReference();
}

TEST_F(PhysTest, ARayThatFirstHitsAShapePhantomIsNoHit) {
  hkpShape* wall = new hkpBoxShape(hkVector4(0.1f, 5, 5), 0.01f);
  V_t p{5, 0, 0};
  hkpRigidBody* body = HavokPhysics::CreateRigidBody(wall, &p, nullptr, Layer("layer_static"), hkpMotion::MOTION_FIXED,
                                                     1, 0.5f, 0.4f, 0, 0.05f, nullptr, nullptr);
  HavokPhysics::GetWorld()->addEntity(body);
  V_t from{0, 0.5f, 0}, along{10, 0.5f, 0};
  // Establishes that the ray reaches the body, so the miss below can be put down to the phantom.
  ASSERT_EQ(HavokPhysics::DoRayCast(&from, &along, Layer("layer_dynamic"), nullptr, nullptr, nullptr), 1)
      << "the body alone is hit";
  // A ball phantom between the start and the body, on the ray.
  hkpShape* ball = new hkpSphereShape(1.0f);
  hkTransform at;
  at.setIdentity();
  // The ball's near side is at 2.5 - 1 = 1.5, the fraction 0.15, well ahead of the wall at 0.49.
  // The cast does not go on to the body behind it.
  at.setTranslation(hkVector4(2.5f, 0.5f, 0));
  hkpSimpleShapePhantom* phantom = new hkpSimpleShapePhantom(ball, at, Layer("layer_dynamic"));
  HavokPhysics::GetWorld()->addPhantom(phantom);
  float f = -1;
  hkpRigidBody* hit = nullptr;
  EXPECT_EQ(HavokPhysics::DoRayCast(&from, &along, Layer("layer_dynamic"), &f, nullptr, &hit), 0);
  EXPECT_EQ(hit, nullptr);
  EXPECT_EQ(f, -1.0f);
  HavokPhysics::GetWorld()->removePhantom(phantom);
  phantom->removeReference();
  ball->removeReference();
  HavokPhysics::GetWorld()->removeEntity(body);
  body->removeReference();
  wall->removeReference();
}

TEST_F(PhysTest, RayHitCollectorKeepsTheNearestHits) {
  HavokPhysics::RayHit hits[2];
  HavokPhysics::RayHitCollector c(hits, 2);
  hkpShape* s = new hkpSphereShape(0.5f);
  // Spheres at x = 2, 4 and 6 with radius 0.5 are met at 1.5, 3.5 and 5.5, the fractions 0.15,
  // 0.35 and 0.55, with room for two.
  for (int i = 0; i < 3; i++) AddBody(s, {2.0f + 2 * i, 0, 0}, hkpMotion::MOTION_FIXED);
  hkpWorldRayCastInput in;
  in.m_from.set(0, 0, 0);
  in.m_to.set(10, 0, 0);
  HavokPhysics::GetWorld()->castRay(in, c);
  ASSERT_EQ(c.mnHits, 2);
  // The order of the kept hits is not assumed: the larger fraction must be under 0.5, which rules
  // out the sphere at 0.55.
  float worst = std::fmax(hits[0].fraction, hits[1].fraction);
  EXPECT_LT(worst, 0.5f) << "the farthest gave way";
  s->removeReference();
}

// ---- Layers and the filter ---------------------------------------------------------

TEST_F(PhysTest, LayerTableIsSymmetricAndKeepsItsNamingPattern) {
  const HavokPhysics::MyGroupFilter* f = HavokPhysics::mpGroupFilter;
  // Runs over all 64 values that six layer bits can hold, including numbers with no named layer.
  for (u32 a = 0; a < 64; a++)
    for (u32 b = 0; b < 64; b++)
      ASSERT_EQ(f->IsCollisionEnabled(a, b), f->IsCollisionEnabled(b, a)) << a << " vs " << b;
  // Layer 0 meets even the unnamed numbers from 52 up, which do not meet an ordinary layer such as
  // 5.
  for (u32 l = 0; l < 64; l++) EXPECT_TRUE(f->IsCollisionEnabled(0, l));
  for (u32 l = 52; l < 64; l++) EXPECT_FALSE(f->IsCollisionEnabled(l, 5));
  const u32 camera = 42, vision = 43, lockon = 44;
  // Starts at 1 because layer 0 meets everything and follows no naming pattern.
  for (u32 l = 1; l < HAVOK_NUM_LAYERS; l++) {
    std::string name = HavokPhysics::mapzLayers[l];
    // The length test keeps the start position from wrapping below zero for names shorter than the
    // suffix.
    auto ends = [&](const char* s) {
      return name.size() > strlen(s) && name.compare(name.size() - strlen(s), strlen(s), s) == 0;
    };
    if (ends("_ncc")) {
      EXPECT_FALSE(f->IsCollisionEnabled(l, camera)) << name;
    }
    if (ends("_nlc")) {
      EXPECT_FALSE(f->IsCollisionEnabled(l, lockon)) << name;
    }
    // A name ending in "_nvlc" does not end in "_nlc", so it needs this check of its own for both
    // layers.
    if (ends("_nvlc")) {
      EXPECT_FALSE(f->IsCollisionEnabled(l, vision) || f->IsCollisionEnabled(l, lockon)) << name;
    }
  }
  struct Pair {
    const char* a;
    const char* b;
    bool meet;
  } pairs[] = {{"layer_static", "layer_static", false},
               {"layer_static", "layer_static_nlc", true},
               {"layer_shadewisp", "layer_shadewisp", true},
               {"layer_shadewisp", "layer_dynamic", false},
               {"layer_shadewisp", "layer_none", true},
               {"layer_player", "layer_wall_player", true},
               {"layer_ai", "layer_wall_player", false},
               {"layer_camera", "layer_wall_camera", true},
               {"layer_camera", "layer_dynamic_ncc", false},
               {"layer_trigger_player", "layer_zone", true},
               {"layer_dynamic", "layer_dynamic_chain", false},
               {"layer_dynamic_chain", "layer_dynamic_chain", true},
               {"layer_ring", "layer_peg", true},
               {"layer_peg", "layer_dynamic", true}};
  for (const Pair& p : pairs) EXPECT_EQ(f->IsCollisionEnabled(Layer(p.a), Layer(p.b)), p.meet) << p.a << " " << p.b;
  u32 dyn = Layer("layer_dynamic");
  // The layer alone would allow this pair, as the next line shows with groups 3 and 4; an equal
  // nonzero group is what forbids it.
  EXPECT_FALSE(f->IsCollisionEnabled(dyn | 3u << 16, dyn | 3u << 16));
  EXPECT_TRUE(f->IsCollisionEnabled(dyn | 3u << 16, dyn | 4u << 16));
  // 0x3C0 sets bits 6 to 9, just above the six layer bits, and leaves the group at 0.
  EXPECT_TRUE(f->IsCollisionEnabled(dyn | 0x3C0, dyn)) << "bits 6-15 play no part";
}

TEST_F(PhysTest, LayerNamesAndHashes) {
  EXPECT_EQ(Layer("LAYER_STATIC"), 1u);
  EXPECT_EQ(HavokPhysics::Crc32ToCollisionLayer(0), 0u);
  EXPECT_EQ(HavokPhysics::Crc32ToCollisionLayer(H("no such layer")), 0u);
  // The round trip also shows that no two layers share a hash, since the lookup would then return
  // the wrong one for one of them.
  for (u32 l = 0; l < HAVOK_NUM_LAYERS; l++)
    EXPECT_EQ(HavokPhysics::Crc32ToCollisionLayer((u32)HavokPhysics::CollisionLayerToCrc32(l)), l);
  EXPECT_EQ(HavokPhysics::CollisionLayerToCrc32(52), 0) << "out of range";
}

TEST_F(PhysTest, BodiesOnLayersCollideByTheTable) {
  Floor("layer_static");
  hkpShape* s = new hkpSphereShape(0.5f);
  struct Case {
    const char* layer;
    bool rests;
  } cases[] = {{"layer_dynamic", true}, {"layer_static", false}, {"layer_trigger_player", false}};
  hkpRigidBody* bodies[3];
  // Spacing of 3 keeps the spheres, 1 across, from touching, so the floor alone decides where they
  // end up.
  for (int i = 0; i < 3; i++)
    bodies[i] = AddBody(s, {3.0f * i, 2, 0}, hkpMotion::MOTION_DYNAMIC, Layer(cases[i].layer));
  for (int i = 0; i < 120; i++) HavokPhysics::Update(1 / 60.0f);
  // A sphere of radius 0.5 at rest has its centre near 0.5; after two seconds the ones that pass
  // through the floor are far below it.
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(std::fabs(bodies[i]->getPosition()(1) - 0.5f) < 0.06f, cases[i].rests) << cases[i].layer;
  s->removeReference();
}

// ---- Object properties -------------------------------------------------------------

TEST_F(PhysTest, ObjectPropertiesHoldOneValuePerKey) {
  hkpAabbPhantom* o = new hkpAabbPhantom(hkAabb(hkVector4(0, 0, 0), hkVector4(1, 1, 1)));
  EXPECT_EQ(HavokPhysics::GetObjectName(o), 0);
  EXPECT_EQ(HavokPhysics::GetObjectComponent(o), nullptr);
  // The second name replaces the first under the same key, so the property count stays at 1.
  HavokPhysics::SetObjectName(o, 5);
  HavokPhysics::SetObjectName(o, (int)0x80000001);
  EXPECT_EQ(o->m_properties.getSize(), 1);
  EXPECT_EQ(HavokPhysics::GetObjectName(o), (int)0x80000001);
  EXPECT_EQ(o->getProperty(HAVOK_PROP_NAME).m_data, 0xFFFFFFFF80000001ull) << "a name is sign-extended";
  static int owner;  // engine memory: below 4 GB
  HavokPhysics::SetObjectProperty(o, HAVOK_PROP_OWNER, &owner);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(o, HAVOK_PROP_OWNER), &owner);
  EXPECT_EQ(o->getProperty(HAVOK_PROP_OWNER).m_data >> 32, 0u) << "pointers in the low half";
  // A null value still takes up a property. Reading it back looks the same as a missing key, so
  // the size of 3 is what proves it was stored.
  HavokPhysics::SetObjectProperty(o, 0x007269B7, nullptr);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(o, 0x007269B7), nullptr);
  EXPECT_EQ(o->m_properties.getSize(), 3);
  o->removeReference();
}

}  // namespace
