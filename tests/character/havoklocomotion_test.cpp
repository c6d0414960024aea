// The character-proxy locomotion: world membership by the physical flags,
// the spread integration of non-player proxies and the eased shown
// position, the velocity compositions, and crouching under a ceiling.

#include "character/havoklocomotion.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

class ProxyTest : public PersonTest {
 protected:
  static HavokLocoMotion* Loco(PersonSim* p) { return static_cast<HavokLocoMotion*>(p->mpLocoMotion); }
  static hkpWorld* World() { return HavokPhysics::GetWorld(); }
  // The locomotion's own frame steps, without the modes.
  static void Move(PersonSim* p, float dt) {
    p->mpLocoMotion->CalcNewPosition(dt);
    p->mpLocoMotion->UpdateMotion(dt);
  }
};

// Every combination of the three physical flags, for both kinds of
// representation: what the world holds after the change, and that a second
// call changes nothing.
TEST_F(ProxyTest, WorldMembershipFollowsThePhysicalFlags) {
  for (const char* desc : {"tall", "rigid"}) {
    for (int bits = 0; bits < 8; bits++) {
      bool physical = bits & 1, internal = bits & 2, forced = bits & 4;
      // gtest's trace stack would keep a block in the test heap: the case goes into each message.
      char at[64];
      snprintf(at, sizeof at, "%s physical %d internal %d forced %d", desc, physical, internal, forced);
      const int phantoms = World()->getNumPhantoms(), entities = World()->getNumEntities();
      const int actions = World()->getNumActions();
      PersonSim* p = NewPerson(Options{.desc = desc, .physical = 1});
      HavokLocoMotion* loco = Loco(p);
      bool rigid = strcmp(desc, "rigid") == 0;
      ASSERT_TRUE(p->TstFlag(LO_INWORLD)) << at;
      ASSERT_EQ(loco->mpRigidBody != nullptr, rigid) << at;
      ASSERT_EQ(loco->mpPhantom != nullptr, !rigid) << at;
      p->SetFlag(LO_PHYSICAL, physical);
      p->SetFlag(LO_PHYSICALINTERNAL, internal);
      p->SetFlag(LO_PHYSICALFORCED, forced);
      for (int call = 0; call < 2; call++) {
        loco->ProcessPhysicalStateChange();
        bool in = (physical && internal) || forced;
        EXPECT_EQ(p->TstFlag(LO_INWORLD), in) << at;
        if (rigid) {
          EXPECT_EQ(World()->getNumEntities(), entities + (in ? 1 : 0)) << at;
          EXPECT_EQ(World()->getNumActions(), actions + (in ? 1 : 0)) << "the anti-gravity action: " << at;
          EXPECT_NE(loco->mpRigidBody, nullptr) << "kept for the next entry: " << at;
          EXPECT_EQ(loco->mpProxy, nullptr) << at;
        } else {
          EXPECT_EQ(World()->getNumPhantoms(), phantoms + (in ? 1 : 0)) << at;
          EXPECT_EQ(loco->mpProxy != nullptr, in) << at;
          EXPECT_EQ(loco->mpProxyListener != nullptr, in) << at;
          if (in) {
            ASSERT_EQ(loco->mpProxy->m_listeners.getSize(), 1) << at;
            EXPECT_EQ(loco->mpProxy->m_listeners[0], loco->mpProxyListener) << at;
            EXPECT_EQ(loco->mpProxyListener->mpPerson, p) << at;
            EXPECT_EQ(loco->mpProxyListener->mnNoWalkableGround, 0) << at;
          }
        }
      }
      p->Destroy();
      EXPECT_EQ(World()->getNumPhantoms(), phantoms) << at;
      EXPECT_EQ(World()->getNumEntities(), entities) << at;
      EXPECT_EQ(World()->getNumActions(), actions) << at;
    }
  }
}

TEST_F(ProxyTest, RepresentationCarriesThePersonLayerAndShape) {
  PersonSim* player = NewPerson(Options{.desc = "tall", .pos = {1, 2, 3}, .player = 1, .physical = 1});
  PersonSim* other = NewPerson(Options{.desc = "hero", .physical = 1});
  PersonSim* rigid = NewPerson(Options{.desc = "rigid", .physical = 1});
  hkpCachingShapePhantom* ph = Loco(player)->mpPhantom;
  EXPECT_EQ(ph->getCollidable()->getCollisionFilterInfo(), 18u);
  EXPECT_EQ(Loco(other)->mpPhantom->getCollidable()->getCollisionFilterInfo(), 19u);
  EXPECT_EQ(Loco(rigid)->mpRigidBody->getCollidable()->getCollisionFilterInfo(), 19u);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(ph, HAVOK_PROP_PERSON), player);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(ph, HAVOK_PROP_OWNER), player);
  EXPECT_EQ(HavokPhysics::GetObjectName(ph), PERSON_NAME_PLAYER);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(Loco(rigid)->mpRigidBody, HAVOK_PROP_PERSON), rigid);
  ASSERT_EQ(ph->getShape()->getType(), HK_SHAPE_CAPSULE);
  EXPECT_EQ(static_cast<const hkpCapsuleShape*>(ph->getShape())->getVertex(1)(1), 1.2f);
  EXPECT_EQ(Loco(other)->mpPhantom->getShape()->getType(), HK_SHAPE_SPHERE) << "no length: a sphere";
  hkVector4 c = ph->getTransform().getTranslation();
  EXPECT_EQ(c(0), 1.0f);
  EXPECT_FLOAT_EQ(c(1), 2.4f) << "the centre is the feet plus the radius";
  // The construction info's values that differ from the kit's defaults.
  EXPECT_EQ(Loco(player)->mpProxy->m_info.m_keepDistance, 0.01f);
  EXPECT_EQ(Loco(player)->mpProxy->m_info.m_characterStrength, 3.4028235e38f);
  EXPECT_EQ(Loco(player)->mnProxyPeriod, 0);
  EXPECT_EQ(Loco(other)->mnProxyPeriod, 3);
}

TEST_F(ProxyTest, PersonOutOfTheWorldHasAPhantomAndMovesByItsVelocity) {
  PersonSim* p = NewPerson(Options{.desc = "tall", .pos = {0, 5, 0}});
  HavokLocoMotion* loco = Loco(p);
  EXPECT_FALSE(p->TstFlag(LO_INWORLD));
  EXPECT_NE(loco->mpPhantom, nullptr);
  EXPECT_EQ(loco->mpPhantom->getWorld(), nullptr);
  EXPECT_EQ(loco->mpProxy, nullptr);
  EXPECT_EQ(loco->GetPosition(), &p->mvPos);
  V_t v{2, 0, -1}, kick{0, 4, 0};
  loco->SetVelocity(&v);
  loco->IncrVelChange(&kick);
  Move(p, 0.5f);
  EXPECT_FLOAT_EQ(p->mvPos.x, 1.0f);
  EXPECT_FLOAT_EQ(p->mvPos.y, 7.0f) << "the change acts in its own frame";
  EXPECT_FLOAT_EQ(p->mvVel.x, 2.0f);
  Move(p, 0.5f);
  EXPECT_FLOAT_EQ(p->mvPos.y, 7.0f) << "and only there";
  EXPECT_EQ(loco->SetCrouch(1), 1) << "no proxy: nothing to swap";
  EXPECT_EQ(loco->mpPhantom->getShape()->getType(), HK_SHAPE_CAPSULE);
}

// A non-player integrates on the fourth frame with the four frames' time and
// eases its shown position in equal steps; dt 0 integrates nothing but
// still copies the proxy's state; Beam makes the next frame integrate.
TEST_F(ProxyTest, NonPlayerIntegratesOneFrameInFour) {
  PersonSim* p = NewPerson(Options{.desc = "hero", .physical = 1});
  HavokLocoMotion* loco = Loco(p);
  PersonProxy* x = loco->mpProxy;
  ASSERT_NE(x, nullptr);
  x->mnFrameCounter = 0;
  V_t v{5, 0, 0};
  const float r = 0.4f;
  for (float dt : {0.01f, 0.02f, 0.03f}) {
    loco->SetVelocity(&v);
    Move(p, dt);
    EXPECT_EQ(x->getPosition()(0), 0.0f) << "no integration yet";
    EXPECT_EQ(p->mvPos.x, 0.0f);
  }
  EXPECT_FLOAT_EQ(x->mfAccumTime, 0.06f);
  Move(p, 0.04f);
  EXPECT_EQ(x->mnFrameCounter, 0);
  EXPECT_EQ(x->mfAccumTime, 0.0f);
  EXPECT_NEAR(x->getPosition()(0), 0.5f, 1e-4f) << "5 x the four frames' 0.1 s";
  float target = x->getPosition()(0);
  for (int k = 1; k <= 4; k++) {
    if (k > 1) Move(p, 0.0f), Move(p, 0.01f);
    EXPECT_NEAR(p->mvPos.x, target * (float)k / 4, 1e-5f) << "step " << k;
  }
  EXPECT_FLOAT_EQ(p->mvPos.y, x->mvShownPos.y - r);
  EXPECT_EQ(x->getPosition()(0), target) << "the fourth frame reached the proxy without integrating";

  // dt 0: nothing moves, but mvPos and mvVel come from the proxy.
  p->mvPos = V_t{9, 9, 9};
  p->mvVel = V_t{9, 9, 9};
  int counter = x->mnFrameCounter;
  loco->UpdateMotion(0.0f);
  EXPECT_EQ(x->mnFrameCounter, counter);
  EXPECT_FLOAT_EQ(p->mvPos.x, target);
  EXPECT_FLOAT_EQ(p->mvVel.x, 5.0f);

  // Beam: the next frame with time integrates, whatever the counter was.
  x->mnFrameCounter = 0;
  x->mfAccumTime = 0;
  V_t to{10, 0.4f, 0};
  loco->Beam(&to);
  EXPECT_EQ(x->mvShownPos.x, 10.0f);
  EXPECT_EQ(x->getPosition()(0), 10.0f);
  Move(p, 0.02f);
  EXPECT_NEAR(x->getPosition()(0), 10.1f, 1e-4f);
  EXPECT_NEAR(p->mvPos.x, 10.025f, 1e-4f) << "the first of four equal steps";
}

TEST_F(ProxyTest, PlayerIntegratesEveryFrameAndOthersStartAtRandom) {
  PersonSim* player = NewPerson(Options{.desc = "hero", .player = 1, .physical = 1});
  HavokLocoMotion* loco = Loco(player);
  V_t v{0, 0, 3};
  for (int i = 1; i <= 3; i++) {
    loco->SetVelocity(&v);
    Move(player, 0.1f);
    EXPECT_NEAR(player->mvPos.z, 0.3f * (float)i, 1e-4f);
  }
  std::set<int> starts;
  for (int i = 0; i < 16; i++) {
    int start = Loco(NewPerson(Options{.desc = "hero", .physical = 1}))->mpProxy->mnFrameCounter;
    EXPECT_GE(start, 0);
    EXPECT_LE(start, 3);
    starts.insert(start);
  }
  EXPECT_GT(starts.size(), 1u) << "the start frames are spread";
}

// Inputs of the compositions and the velocity each must give.
TEST_F(ProxyTest, VelocityCompositions) {
  PersonSim* p = NewPerson(Options{.desc = "tall"});
  HavokLocoMotion* loco = Loco(p);
  p->mfFrameTime = 0.1f;
  p->mvPos = V_t{0, 1.0f, 0};
  p->mfGroundY = 0.5f;
  p->mvGroundVel = V_t{1, 0.5f, 0};
  p->mvVel = V_t{0, 2, 0};
  const float pull = 20 * (0.5f + 0.01f - 1.0f) * 0.1f;
  // Facing +z: right axis +x.
  p->mMtx = kIdentity;
  const V_t desired{3, 0, 4};
  struct Case {
    const char* what;
    u64 flags;
    V_t normal;
    int calc;  // 0 idle, 1 move, 2 air, 3 air without a wish, 4 glide
    V_t want;
  };
  const float air = (-2.0f - 9.8f);
  const Case cases[] = {
      {"idle pulls toward the ground", 0, {0, 1, 0}, 0, {1, 0.5f + pull, 0}},
      {"idle on a rail", HI_RAIL, {0, 1, 0}, 0, {1, 0.5f, 0}},
      {"move, not on the ground", 0, {0.6f, 0.8f, 0}, 1, {4, pull + 0.5f, 4}},
      {"move laid into the ground plane",
       LO_GROUNDCONTACT,
       {0.6f, 0.8f, 0},
       1,
       {3 - 0.6f * 1.8f + 1, -0.8f * 1.8f + pull + 0.5f, 4}},
      {"move on a wall-steep normal", LO_GROUNDCONTACT, {0.95f, 0.3122f, 0}, 1, {4, pull + 0.5f, 4}},
      {"move on a rail", LO_GROUNDCONTACT | HI_RAIL, {0, 1, 0}, 1, {4, 0.5f, 4}},
      {"air from a move", 0, {0, 1, 0}, 2, {0.1f * 5 * 3, 2 + 0.1f * air, 0.1f * 7 * 4}},
      {"air from a standing jump", HI_STANDJUMP, {0, 1, 0}, 2, {0.1f * 1 * 3, 2 + 0.1f * air, 0.1f * 3 * 4}},
      {"air on a rail keeps the steering's y", HI_RAIL, {0, 1, 0}, 2, {0.1f * 5 * 3, 2 + 0.1f * 0, 0.1f * 7 * 4}},
      {"air without a wish", 0, {0, 1, 0}, 3, {0, 2 + 0.1f * air, 0}},
  };
  for (const Case& c : cases) {
    p->ClrFlag(LO_GROUNDCONTACT | HI_RAIL | HI_STANDJUMP);
    p->SetFlag(c.flags);
    p->mvGroundNormal = c.normal;
    switch (c.calc) {
      case 0: loco->CalcIdleAcc(); break;
      case 1: loco->CalcMoveAcc(&desired); break;
      case 2: loco->CalcAirAcc(&desired); break;
      default: loco->CalcAirAcc(nullptr); break;
    }
    EXPECT_NEAR(loco->mvVelocity.x, c.want.x, 1e-4f) << c.what;
    EXPECT_NEAR(loco->mvVelocity.y, c.want.y, 1e-4f) << c.what;
    EXPECT_NEAR(loco->mvVelocity.z, c.want.z, 1e-4f) << c.what;
  }
  // Glide: forward by max("fwdvel" x the stick's push, "minfwdvel"), down by "downvel".
  const V_t base{1, 0, 0};
  for (auto [push, fwd] : {std::pair{0.0f, 2.0f}, {0.5f, 3.0f}, {1.0f, 6.0f}}) {
    p->mfGlideForward = push;
    loco->CalcGlideAcc(&base);
    EXPECT_FLOAT_EQ(loco->mvVelocity.z, fwd) << "push " << push;
    EXPECT_FLOAT_EQ(loco->mvVelocity.x, 1.0f);
    EXPECT_FLOAT_EQ(loco->mvVelocity.y, -3.0f);
  }
}

// The air and ground answers with and without a proxy.
TEST_F(ProxyTest, AirAndGroundTests) {
  PersonSim* p = NewPerson(Options{.desc = "tall", .physical = 1});
  HavokLocoMotion* loco = Loco(p);
  p->mfGroundY = -0.5f;  // 0.5 above the ground, nothing under the proxy
  loco->CheckSupport(0.1f);
  loco->CheckSupport(0.15f);
  EXPECT_FLOAT_EQ(loco->mfAirTime, 0.25f);
  EXPECT_FALSE(loco->IsHitGround());
  EXPECT_TRUE(loco->IsInAir(0.2f, 0.25f)) << "air time and height, with the ground ray";
  EXPECT_FALSE(loco->IsInAir(0.3f, 0.25f));
  p->ClrFlag(LO_GROUNDRAY);
  EXPECT_FALSE(loco->IsInAir(0.2f, 0.25f)) << "without the ray: above \"maxgrounddist\" (1)";
  p->SetFlag(LO_GROUNDRAY);

  // A floor under the feet: supported, the air time starts again.
  hkpShape* floor = new hkpBoxShape(hkVector4(5, 0.5f, 5), 0);
  AddBody(floor, V_t{0, -0.5f, 0}, hkpMotion::MOTION_FIXED);
  floor->removeReference();
  loco->mpProxy->mnFrameCounter = 3;
  Move(p, 0.01f);  // the proxy learns of it when it integrates
  loco->CheckSupport(0.1f);
  EXPECT_EQ(loco->mfAirTime, 0.0f);
  EXPECT_TRUE(loco->IsHitGround());
  EXPECT_EQ(loco->mpProxyListener->mnNoWalkableGround, 0) << "the support test's pass found walkable ground";

  // Out of the world: height tests only.
  p->SetPhysical(0);
  loco->CheckSupport(0.1f);
  EXPECT_EQ(loco->mfAirTime, 0.0f);
  p->mvPos.y = p->mfGroundY + 0.04f;
  EXPECT_TRUE(loco->IsHitGround());
  p->mvPos.y = p->mfGroundY + 0.06f;
  EXPECT_FALSE(loco->IsHitGround());
}

// Crouched under a low ceiling the person cannot stand up: the capsule
// would sink deeper than 0.15 into it.
TEST_F(ProxyTest, StandingUpUnderALowCeilingFails) {
  PersonSim* p = NewPerson(Options{.desc = "tall", .physical = 1});
  HavokLocoMotion* loco = Loco(p);
  ASSERT_EQ(loco->SetCrouch(1), 1);
  ASSERT_EQ(loco->mpPhantom->getShape()->getType(), HK_SHAPE_SPHERE);
  EXPECT_EQ(loco->mpPhantom->getWorld(), World()) << "back in the world after the swap";
  hkpShape* slab = new hkpBoxShape(hkVector4(3, 0.25f, 3), 0);
  hkpRigidBody* ceiling = AddBody(slab, V_t{0, 1.45f, 0}, hkpMotion::MOTION_FIXED);  // from 1.2 up
  slab->removeReference();
  hkVector4 before = loco->mpProxy->getPosition();
  EXPECT_EQ(loco->SetCrouch(0), 0);
  EXPECT_EQ(loco->mpPhantom->getShape()->getType(), HK_SHAPE_SPHERE) << "the sphere stays";
  EXPECT_TRUE(loco->mpProxy->getPosition().equals3(before));
  World()->removeEntity(ceiling);
  EXPECT_EQ(loco->SetCrouch(0), 1);
  EXPECT_EQ(loco->mpPhantom->getShape()->getType(), HK_SHAPE_CAPSULE);

  PersonSim* rigid = NewPerson(Options{.desc = "rigid", .physical = 1});
  EXPECT_EQ(Loco(rigid)->SetCrouch(1), 1);
  EXPECT_EQ(Loco(rigid)->mpRigidBody->getShape()->getType(), HK_SHAPE_CAPSULE) << "unchanged";
}

}  // namespace
