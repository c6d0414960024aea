// The person proxy's listener: steep slopes as walls and the walkable
// flag, contacts that start wall jumps, hurt, stop glides and stop charges,
// persons pushing each other aside, and what a person may push.

#include <cmath>

#include "gameplay/seekerfume.h"
#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

// Calls the callbacks of PersonProxyInteractionListener by hand with made-up constraints, contacts
// and impulses, then checks what they wrote into the person, the solver input or the result. Only
// the ramp test leaves the call to a real proxy that moves over a body in the world. Persons come
// from descriptors through NewPerson, so the text below has to be added before a test asks for a
// "climber". Surfaces and fumes reach the listener as properties of the touched body: a test
// attaches them before the callback and detaches them before they go.
const char kListenerDescs[] = R"(<descriptors>
<person name="climber">
  <Properties archetype="personbody"/>
  <walljump walljumpleavingspeedlimit="2" maxwalljumpangle="0.8"/>
  <health damagefactor="1"/>
</person>
</descriptors>)";

class ListenerTest : public PersonTest {
 protected:
  // The climber's text goes in after the base set-up. A fatal failure there only returns from the
  // base function, so it has to be asked for here before going on.
  void SetUp() override {
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kListenerDescs, (int)strlen(kListenerDescs), 1);
  }
  // An unchecked cast: it holds only for persons whose locomotion is a HavokLocoMotion.
  static HavokLocoMotion* Loco(PersonSim* p) { return static_cast<HavokLocoMotion*>(p->mpLocoMotion); }
  // A climber in the air flying at a wall ahead (+z).
  PersonSim* Climber() {
    // Speed 3 is above the descriptor's limit of 2, and the ground is put far below at -100.
    // Ability bit 0x8 is the one a row of the wall test takes away to forbid the jump. A test that
    // needs another set of abilities overwrites it after this call.
    PersonSim* p = NewPerson(Options{.desc = "climber"});
    p->mVisualMtx = kIdentity;
    p->mfGroundY = -100;
    p->SwitchMode(PM_AIR);
    p->mvVel = V_t{0, 0, 3};
    p->mnAbilities = 0x8;
    return p;
  }
  // The caller gets a fixed cube with sides of 1, centred on the given point. The body holds its
  // own reference to the shape, so the creator's is dropped here.
  static hkpRigidBody* Box(V_t at) {
    hkpShape* box = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.05f);
    hkpRigidBody* b = AddBody(box, at, hkpMotion::MOTION_FIXED);
    box->removeReference();
    return b;
  }
  // The normal points from the touched object towards the person: a wall ahead at +z has a normal
  // along -z. The distance is 0, a plain touch.
  static hkpRootCdPoint Contact(const hkpWorldObject* other, const hkVector4& normal) {
    hkpRootCdPoint point{};
    point.m_rootCollidableA = nullptr;  // the person's side: a proxy person has no body
    point.m_rootCollidableB = other->getCollidable();
    point.m_contact.setSeparatingNormal(normal, 0);
    return point;
  }
};

// The velocity is deliberately not zero, so that a wall made from this plane can be told from a
// plain copy: the wall's must be 0 while the slope's stays 1.
hkpSurfaceConstraintInfo Plane(float x, float y, float z, float d) {
  hkpSurfaceConstraintInfo c;
  c.m_plane = hkVector4(x, y, z, d);
  c.m_velocity = hkVector4(1, 0, 0);
  return c;
}

TEST_F(ListenerTest, SteepSlopesBecomeWallsAndAreNotWalkable) {
  const float s45 = 0.70710677f;
  // clang-format off
  struct Row { std::vector<hkpSurfaceConstraintInfo> planes; int walls; int noWalkable; const char* why; };
  // Each row gives the planes, the walls to be appended and the flag expected afterwards. One
  // plane that faces up enough clears the flag even beside a steep one. In the last row the flat
  // plane comes fifth, after the fourth wall has ended the pass, so it is not seen and the flag
  // stays 1.
  const Row rows[] = {
    {{Plane(0, s45, s45, 0.5f)},                         1, 1, "a 45-degree ramp"},
    {{Plane(0, 0.9397f, 0.342f, 0.5f)},                  0, 0, "a 20-degree ramp"},
    {{Plane(0, s45, s45, 0), Plane(0, 1, 0, 0)},         1, 0, "a ramp beside flat ground"},
    {{Plane(1, 0, 0, 0)},                                0, 1, "only a wall: nothing faces up"},
    {{Plane(0, 0.005f, 1, 0)},                           0, 1, "0.01 up is not facing up"},
    {std::vector<hkpSurfaceConstraintInfo>(6, Plane(s45, s45, 0, 0)), 4, 1, "at most 4 walls a pass"},
    {{Plane(0, s45, s45, 0), Plane(0, s45, s45, 0), Plane(0, s45, s45, 0), Plane(0, s45, s45, 0), Plane(0, 1, 0, 0)},
                                                          4, 1, "constraints after the fourth wall are not counted"},
  };
  // clang-format on
  PersonProxyInteractionListener l(nullptr);
  // One listener serves all rows, so the flag must be worked out anew in every pass: the first row
  // leaves 1 and the second expects 0.
  for (const Row& r : rows) {
    // Room for the appended walls behind the row's own planes: the longest row has 6 planes and
    // gets 4 walls, 10 of the 16 slots.
    hkpSurfaceConstraintInfo buf[16];
    const int n = (int)r.planes.size();
    for (int i = 0; i < n; i++) buf[i] = r.planes[i];
    hkpSimplexSolverInput in;
    in.m_constraints = buf;
    in.m_numConstraints = n;
    in.m_maxConstraints = 16;
    l.processConstraintsCallback(hkArray<hkpRootCdPoint>(), in);
    EXPECT_EQ(in.m_numConstraints - n, r.walls) << r.why;
    EXPECT_EQ(l.mnNoWalkableGround, r.noWalkable) << r.why;
    EXPECT_EQ(in.m_maxSurfaceVelocity(0), 10.0f);
    if (r.walls) {
      // The first wall lands right behind the input planes. It comes from buf[0], because every
      // row that expects walls has a steep slope first.
      const hkpSurfaceConstraintInfo& w = buf[n];
      const hkpSurfaceConstraintInfo& from = buf[0];
      // Dropping the y part shortens the normal, so normal and distance are both divided by what
      // is left. For the 45-degree ramp that is 0.7071: the normal becomes (0, 0, 1) and the
      // distance 0.5 / 0.7071 = 0.7071.
      const float len = sqrtf(from.m_plane(0) * from.m_plane(0) + from.m_plane(2) * from.m_plane(2));
      EXPECT_EQ(w.m_plane(1), 0.0f) << r.why;
      EXPECT_NEAR(w.m_plane(0) * w.m_plane(0) + w.m_plane(2) * w.m_plane(2), 1.0f, 1e-5f) << "a unit normal";
      EXPECT_NEAR(w.m_plane(3), from.m_plane(3) / len, 1e-5f) << "the distance scaled with it";
      EXPECT_EQ(w.m_velocity(0), 0.0f) << "the wall does not move";
      EXPECT_EQ(from.m_velocity(0), 1.0f) << "the slope keeps its velocity";
    }
  }

  // A full constraint array takes no wall.
  hkpSurfaceConstraintInfo one[1] = {Plane(0, s45, s45, 0)};
  // The array holds exactly one element, so an appended wall would be written past its end. The
  // slope must still count as not walkable although no wall could be made of it.
  hkpSimplexSolverInput full;
  full.m_constraints = one;
  full.m_numConstraints = 1;
  full.m_maxConstraints = 1;
  l.processConstraintsCallback(hkArray<hkpRootCdPoint>(), full);
  EXPECT_EQ(full.m_numConstraints, 1);
  EXPECT_EQ(l.mnNoWalkableGround, 1);
}

// A proxy standing on a ramp of the world: the listener is called by the
// kit's support test.
TEST_F(ListenerTest, ASteepRampGivesNoSupport) {
  // clang-format off
  struct Row { float degrees; int noWalkable; bool supported; };
  const Row rows[] = {{45, 1, false}, {20, 0, true}};
  // clang-format on
  for (const Row& r : rows) {
    const float a = r.degrees * 3.1415927f / 180;
    const V_t up{0, cosf(a), -sinf(a)};  // the ramp's top face, through the origin
    // Half the box's thickness back along the normal puts the top face through the origin, where
    // the person is set down. At 45 degrees the centre is about (0, -0.354, 0.354).
    const V_t centre{0, -0.5f * up.y, -0.5f * up.z};
    const Q_t q{sinf(a / 2), 0, 0, cosf(a / 2)};
    hkpShape* box = new hkpBoxShape(hkVector4(5, 0.5f, 5), 0);
    hkpRigidBody* ramp = HavokPhysics::CreateRigidBody(box, &centre, &q, 0, hkpMotion::MOTION_FIXED, 1, 0.5f, 0.4f, 0,
                                                       0.05f, nullptr, nullptr);
    box->removeReference();
    HavokPhysics::GetWorld()->addEntity(ramp);
    PersonSim* p = NewPerson(Options{.desc = "tall", .pos = {0, 0.02f, 0}, .physical = 1});
    HavokLocoMotion* loco = Loco(p);
    ASSERT_NE(loco->mpProxy, nullptr);
    loco->mpProxy->mnFrameCounter = 3;
    // The new position is worked out before the motion is updated; ground contact and flag are
    // read only after both.
    p->mpLocoMotion->CalcNewPosition(0.01f);
    p->mpLocoMotion->UpdateMotion(0.01f);
    EXPECT_EQ(loco->IsHitGround(), r.supported) << r.degrees;
    EXPECT_EQ(loco->mpProxyListener->mnNoWalkableGround, r.noWalkable) << r.degrees;
    // Person and ramp both go before the next row, or the 45-degree ramp would still be in the
    // world when the 20-degree one is tried. Removing the entity gives up the world's reference,
    // and removeReference the test's own.
    p->Destroy();
    HavokPhysics::GetWorld()->removeEntity(ramp);
    ramp->removeReference();
  }
}

TEST_F(ListenerTest, WallContactsStartWallJumpsHurtAndStopGlides) {
  // The rows below change these settings after the component was built and count on the listener
  // seeing the change, so this variable has to outlive the component.
  SurfacePropertiesSettings wall{};
  wall.wallJumpAllowed = 1;
  // Object properties hold engine addresses: the component lives on the heap.
  auto* surface = new SurfacePropertiesComponent(0, nullptr, &wall);
  hkpRigidBody* body = Box(V_t{0, 0, 2});
  HavokPhysics::SetObjectSurfaceComponent(body, surface);
  // clang-format off
  struct Row { float ny; int abilities; u32 allowed; int mode; const char* why; };
  // The sign of n.y does not matter, only its size: 0.19 and -0.1 are walls, while exactly 0.2 no
  // longer is. The last two rows keep a perfect wall and take away one other condition each.
  const Row rows[] = {
    {0.19f, 0x8, 1, PM_WALLJUMP, "a wall"},
    {0.2f,  0x8, 1, PM_AIR,      "|n.y| from 0.2 is no wall"},
    {-0.1f, 0x8, 1, PM_WALLJUMP, "a wall leaning over"},
    {0,     0,   1, PM_AIR,      "without the wall-jump ability"},
    {0,     0x8, 0, PM_AIR,      "a surface without wall jumps"},
  };
  // clang-format on
  for (const Row& r : rows) {
    // A fresh climber for each row, as a started wall jump leaves the person in another mode.
    PersonSim* p = Climber();
    p->mnAbilities = r.abilities;
    wall.wallJumpAllowed = r.allowed;
    // The z part is chosen to keep the normal at length 1: for n.y = 0.19 it is about -0.98.
    hkVector4 n(0, r.ny, -sqrtf(1 - r.ny * r.ny));
    PersonProxyInteractionListener(p).contactPointAddedCallback(Contact(body, n));
    EXPECT_EQ(p->mnMode, r.mode) << r.why;
  }

  // A damaging surface hurts; a contact more wall than floor stops a glide.
  wall.wallJumpAllowed = 0;
  wall.damagesPersons = 1;
  wall.contactDamage = 0.25f;
  PersonSim* p = Climber();
  p->SwitchMode(PM_GLIDE);
  p->mnGlideStep = 2;
  PersonProxyInteractionListener l(p);
  // Too much floor for a wall jump, yet it hurts: 1 - 0.25 = 0.75 with the descriptor's damage
  // factor of 1. The glide goes on at n.y = 0.6 and is stopped at 0.49 below, so the limit lies
  // between the two.
  l.contactPointAddedCallback(Contact(body, hkVector4(0, 0.6f, -0.8f)));
  EXPECT_NEAR(p->GetHealth(), 0.75f, 1e-6f);
  EXPECT_EQ(p->mnGlideStep, 2) << "mostly floor";
  l.contactPointAddedCallback(Contact(body, hkVector4(0, 0.49f, -0.87f)));
  EXPECT_EQ(p->mnGlideStep, 3);
  // The body keeps only the component's address, so it is cleared before the component is deleted.
  HavokPhysics::SetObjectSurfaceComponent(body, nullptr);
  delete surface;
}

TEST_F(ListenerTest, ANonPlayerStopsItsChargeAgainstThePlayer) {
  PersonSim* player = NewPerson(Options{.desc = "hero", .pos = {0, 0, 1}, .player = 1, .physical = 1});
  PersonSim* other = NewPerson(Options{.desc = "hero", .pos = {3, 0, 0}, .physical = 1});
  PersonSim* p = NewPerson(Options{.desc = "hero"});
  ASSERT_NE(Loco(player)->mpPhantom, nullptr);
  const hkVector4 n(0, 0, -1);
  p->mfAttackChargeTime = p->mfAttackPhaseSpeed = 1;
  // The contact that must change nothing comes first, since the one with the player clears both
  // values for good.
  PersonProxyInteractionListener(p).contactPointAddedCallback(Contact(Loco(other)->mpPhantom, n));
  EXPECT_EQ(p->mfAttackChargeTime, 1.0f) << "another non-player";
  PersonProxyInteractionListener(p).contactPointAddedCallback(Contact(Loco(player)->mpPhantom, n));
  EXPECT_EQ(p->mfAttackChargeTime, 0.0f);
  EXPECT_EQ(p->mfAttackPhaseSpeed, 0.0f);
  // Now the roles are swapped: the listener belongs to the player and the touched phantom to a
  // non-player.
  player->mfAttackChargeTime = 1;
  PersonProxyInteractionListener(player).contactPointAddedCallback(Contact(Loco(other)->mpPhantom, n));
  EXPECT_EQ(player->mfAttackChargeTime, 1.0f) << "the player's own charge goes on";
}

TEST_F(ListenerTest, PersonsPushEachOtherSidewaysUnlessPushedOrDead) {
  PersonSim* a = NewPerson(Options{.desc = "hero", .physical = 1});
  PersonSim* b = NewPerson(Options{.desc = "hero", .pos = {1, 0, 0}, .physical = 1});
  ASSERT_NE(Loco(a)->mpProxy, nullptr);
  ASSERT_NE(Loco(b)->mpProxy, nullptr);
  hkContactPoint c;
  c.setSeparatingNormal(hkVector4(1, 0, 0), 0);
  // clang-format off
  struct Row { int aPushed, aDead, bPushed, bDead; bool aGets, bGets; };
  // A person already pushed or dead gets no new push, but that does not spare the other one: each
  // side is judged by its own state.
  const Row rows[] = {
    {0, 0, 0, 0, true,  true},
    {1, 0, 0, 0, false, true},
    {0, 0, 1, 0, true,  false},
    {1, 0, 1, 0, false, false},
    {0, 1, 0, 0, false, true},
    {0, 0, 0, 1, true,  false},
  };
  // clang-format on
  for (const Row& r : rows) {
    a->mbPushed = r.aPushed;
    b->mbPushed = r.bPushed;
    a->mnMode = r.aDead ? PM_DEAD : PM_IDLE;
    b->mnMode = r.bDead ? PM_DEAD : PM_IDLE;
    // A value no push produces: a person left alone keeps the 9s and fails the comparison below.
    a->mvPush = b->mvPush = V_t{9, 9, 9};
    // One call on a's listener serves both persons. With n = (1, 0, 0), up x n is (0, 0, -1) for a
    // and n x up is (0, 0, 1) for b, so they move apart across the line between them.
    Loco(a)->mpProxyListener->characterInteractionCallback(Loco(a)->mpProxy, Loco(b)->mpProxy, c);
    EXPECT_EQ(a->mvPush.z == -1.0f && a->mvPush.x == 0 && a->mvPush.y == 0, r.aGets) << "up x n";
    EXPECT_EQ(b->mvPush.z == 1.0f && b->mvPush.x == 0 && b->mvPush.y == 0, r.bGets) << "n x up";
    if (r.aGets) {
      EXPECT_FLOAT_EQ(a->mfPushTime, 0.2f);
    }
  }
  // The last row leaves b marked dead by a direct write to its mode; both are set back before the
  // fixture takes them down.
  a->mnMode = b->mnMode = PM_IDLE;
}

TEST_F(ListenerTest, OnlyPushableObjectsAndFumesAreMoved) {
  PersonSim* p = NewPerson(Options{.desc = "hero"});
  hkpRigidBody* body = Box(V_t{0, 0, 2});
  hkpCharacterObjectInteractionEvent e;
  e.m_body = body;
  e.m_position = hkVector4(0, 0, 1.5f);
  hkpCharacterObjectInteractionResult r;
  PersonProxyInteractionListener l(p);

  // The callback changes the impulse in place, so it is filled again before a call that needs the
  // full (1, 2, 3).
  r.m_objectImpulse = hkVector4(1, 2, 3);
  l.objectInteractionCallback(nullptr, e, r);
  EXPECT_EQ(r.m_objectImpulse(2), 0.0f) << "the default surface is not pushable";

  SurfacePropertiesSettings crate{};
  crate.pushable = 1;
  auto* surface = new SurfacePropertiesComponent(0, nullptr, &crate);
  HavokPhysics::SetObjectSurfaceComponent(body, surface);
  r.m_objectImpulse = hkVector4(1, 2, 3);
  l.objectInteractionCallback(nullptr, e, r);
  EXPECT_EQ(r.m_objectImpulse(2), 3.0f) << "the kit's impulse stands";
  HavokPhysics::SetObjectSurfaceComponent(body, nullptr);
  delete surface;

  SeekerFumeMgr::Create();
  SeekerFumeDesc desc;
  SeekerFumeDesc_Defaults(&desc);
  const V_t dir{0, 0, 1};
  auto* fume = new SeekerFume(&kIdentity, &dir, &desc, nullptr, 1.0f, 0);
  // The surface is detached by now, so the body is not pushable any more and only the fume
  // property can let an impulse through.
  HavokPhysics::SetObjectProperty(body, SEEKERFUME_PROPERTY, fume);
  r.m_objectImpulse = hkVector4(1, 2, 3);
  l.objectInteractionCallback(nullptr, e, r);
  // Only the part along the way to the fume is kept: (1, 2, 3) on the direction (0, 0, 1) gives 3,
  // and the sideways 1 is gone.
  EXPECT_NEAR(r.m_objectImpulse(0), 0.0f, 1e-6f);
  EXPECT_NEAR(r.m_objectImpulse(2), 3.0f, 1e-6f) << "3 along the way from the person to the fume";
  fume->SetOwner(p, 1);
  // The impulse still holds the 3 of the call before, so a 0 here shows that the owner's push was
  // cleared.
  l.objectInteractionCallback(nullptr, e, r);
  EXPECT_EQ(r.m_objectImpulse(2), 0.0f) << "its owner does not move the fume";
  // The body must not keep the fume's address once the fume manager is destroyed.
  HavokPhysics::SetObjectProperty(body, SEEKERFUME_PROPERTY, nullptr);
  SeekerFumeMgr::Destroy();
}

}  // namespace
