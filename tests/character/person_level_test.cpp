// Persons from the sample disc's descriptors (global/scripts/char.ddf) on
// the sample city as the build baked it: its placed floors stand in the
// physics world with their collision shapes, a walking person finds them
// with its ground ray and leaves the ground over the raised floor's 3-unit
// drop, and the spline person follows the city's placed track.

#include <algorithm>
#include <cmath>

#include "components/havokphysics.h"
#include "components/physicaldynamiccomponent.h"
#include "components/physicaldynamicshapecomponent.h"
#include "core/brixvect.h"
#include "core/rominstance.h"
#include "gameplay/grappletargetcomponent.h"
#include "gfx/animtreemasker.h"
#include "tests/character/person_stream_fixture.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace {

using namespace persontest;

class PersonLevelTest : public PersonStreamTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(BakedDisc_AddDescs("global/scripts/char.ddf", 10)) << "the baked disc's global/scripts/char.ddf";
    Open(BakedDisc(), {{RomInstanceStr::kType, "cities/sample/sample_r"}, {IcsStr::kType, "cities/sample/sample_i"}});
  }
  void ThrowTheSampleThrowable(u32 physType, const void* settings, u32 size);
};

TEST_F(PersonLevelTest, WalkerLeavesTheGroundOverTheDrop) {
  for (const char* floor : {"ground_2_1", "ground_1_1", "platform_a"}) PlaceShape(floor);
  if (HasFatalFailure()) return;
  PersonSim* p = NewPerson(Options{.desc = "enemy", .pos = {40, 3, 24}, .physical = 1});
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->mpLocoMotion->GetMotionType(), 0);
  // Steered as a driver does, every frame (the spawn's alert ends with it).
  const V_t go{1, 0, 0};
  int frames = 0;
  for (; frames < 50 && p->mvPos.x < 43.0f; frames++) {
    p->SetMoveDirection(&go);
    Step(p);
    ASSERT_EQ(p->IsInAir(), 0) << "on the raised floor, frame " << frames;
  }
  EXPECT_NEAR(p->mfGroundY, 3.0f, 0.05f) << "the ground ray finds the raised floor";
  EXPECT_GT(p->mvPos.x, 42.0f) << "it walked";
  for (frames = 0; frames < 120 && !p->IsInAir(); frames++) {
    p->SetMoveDirection(&go);
    Step(p);
  }
  EXPECT_TRUE(p->IsInAir()) << "over the drop";
  EXPECT_GT(p->mvPos.x, 44.0f);
  EXPECT_GT(p->mvPos.y - p->mfGroundY, 0.25f);
}

// The sample city's "hero_glow" attached through a real streamed creation:
// it arrives and is attached; with the container manager's 32 creations
// waiting, another request is refused at once and gives its slot back; a
// flush tells the requests still waiting, which leave no slot held; and a
// request after all that is served again.
TEST_F(PersonLevelTest, AnAttachStreamsInAndRequestsThatCannotBeServedHoldNoSlot) {
  AddArchetype("attach_glow", {P("probe", ProbeComponent::TYPE, kNoSettings)}, false);
  PersonSim* p = NewPerson(Options{.desc = "playerform", .pos = {8, 0, 8}});
  ASSERT_NE(p, nullptr);
  const int glow = (int)H("hero_glow");
  auto serve = [this] {
    Settle();
    HeapScope in(mStreamHeap);
    ComponentContainerMgr::UpdateInternalForCreateContainer();
  };
  auto request = [&] {
    HeapScope in(mStreamHeap);
    return p->RequestAttachObject(glow, PERSON_MARKER_SELF, 0, nullptr, 1);
  };
  ASSERT_EQ(request(), 1);
  EXPECT_EQ(p->mnAttachPending, 1);
  serve();
  ASSERT_EQ(p->mnAttached, 1) << "streamed in and attached";
  EXPECT_EQ(p->mnAttachPending, 0);
  EXPECT_EQ(p->maAttached[0].archetype, glow);

  struct Told {
    int calls = 0;
  } others;
  auto tell = [](void* told, ComponentContainer* c) {
    static_cast<Told*>(told)->calls++;
    if (c) c->Release();
  };
  ASSERT_EQ(request(), 1);
  for (int i = 1; i < ComponentContainerMgr::MAX_STREAMING; i++) {
    HeapScope in(mStreamHeap);
    ComponentContainerMgr::CreateContainer(glow, &kIdentity, 1, tell, &others, 0, nullptr);
  }
  ASSERT_EQ(ComponentContainerMgr::NumStreamingContainers(), ComponentContainerMgr::MAX_STREAMING);
  testing::internal::CaptureStderr();
  EXPECT_EQ(request(), 1) << "the 33rd creation";
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(p->mnAttachPending, 1) << "the refused one is not pending";
  {
    HeapScope in(mStreamHeap);
    ComponentContainerMgr::Flush();
  }
  EXPECT_EQ(others.calls, ComponentContainerMgr::MAX_STREAMING - 1);
  EXPECT_EQ(p->mnAttachPending, 0);
  EXPECT_EQ(p->mnAttached, 1);
  for (const PersonSim::AttachRequest& r : p->maAttachRequests) EXPECT_EQ(r.person, nullptr);

  ASSERT_EQ(request(), 1);
  serve();
  EXPECT_EQ(p->mnAttached, 2) << "served again";

  // A person destroyed with its hint still streaming cancels it: the
  // creation never reaches the person made next in the same pool object.
  {
    HeapScope in(mStreamHeap);
    p->SetFlag(HI_HINTPENDING);
    ComponentContainerMgr::CreateContainer(glow, &kIdentity, 1, PersonSim::HintCreationCB, p, 0, nullptr);
  }
  ASSERT_EQ(ComponentContainerMgr::NumStreamingContainers(), 1);
  p->Destroy();
  EXPECT_EQ(ComponentContainerMgr::NumStreamingContainers(), 0);
  const V_t origin{8, 0, 8};
  p->Create(&origin, 0, Desc("playerform"), nullptr, 7, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0);
  ASSERT_TRUE(p->mbActive);
  serve();
  EXPECT_FALSE(p->mpHintContainer.IsHeld());
  EXPECT_FALSE(p->TstFlag(HI_HINTPENDING));
  DropPersons();
}

TEST_F(PersonLevelTest, RiderFollowsTheCityTrack) {
  RomInstanceStr* track = Load<RomInstanceStr>("spline_a");
  ASSERT_TRUE(track && track->RomInstance());
  PersonSim* p = NewPerson(Options{.desc = "rider"});
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->mpLocoMotion->GetMotionType(), 1);
  EXPECT_EQ(p->mvPos.x, 12.0f) << "at the track's first key";
  EXPECT_EQ(p->mvPos.z, 40.0f);
  p->mvMoveDir = V_t{1, 0, 0};
  for (int i = 0; i < 10; i++) Step(p);
  EXPECT_FLOAT_EQ(p->mvPos.x, 20.0f) << "along x to the corner, and no further";
  p->mvMoveDir = V_t{0, 0, 1};
  for (int i = 0; i < 10; i++) Step(p);
  EXPECT_FLOAT_EQ(p->mvPos.x, 20.0f);
  EXPECT_FLOAT_EQ(p->mvPos.z, 46.0f) << "round the corner to the end";
  EXPECT_NEAR(p->mvPos.y, 0.0f, 19.6f / 3600 + 1e-6f) << "on the track, less the frame's own fall";
}

}  // namespace

namespace {

using namespace persontest;

// The disc's player form jumps, double-jumps at the height of its jump and
// lands back on the sample city's floor.
TEST_F(PersonLevelTest, PlayerJumpsDoubleJumpsAndLands) {
  PlaceShape("ground_0_0");
  if (HasFatalFailure()) return;
  PersonSim* p = NewPerson(Options{.desc = "playerform", .pos = {8, 0, 8}, .player = 1, .physical = 1});
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 10; i++) Step(p);
  ASSERT_EQ(p->mnMode, PM_IDLE);
  ASSERT_EQ(p->DoJump(), 1);
  EXPECT_NEAR(p->mfJumpFlightTime, 2 * 5 / 9.8f, 1e-5f);
  float top = 0;
  bool doubled = false, landed = false;
  for (int i = 0; i < 240 && !(landed && p->mnMode == PM_IDLE); i++) {
    Step(p);
    top = std::max(top, p->mvPos.y);
    if (p->mnMode == PM_JUMP && !doubled && p->IsInDoubleJumpRange()) {
      EXPECT_GT(p->mvPos.y, 0.8f) << "high in the first jump";
      p->DoJump();
      doubled = true;
    }
    if (p->mnMode == PM_LAND) landed = true;
  }
  EXPECT_TRUE(doubled);
  EXPECT_EQ(p->mbDoubleJumped, 1);
  EXPECT_GT(top, 1.3f) << "the double jump goes higher than the jump";
  EXPECT_TRUE(landed);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_NEAR(p->mvPos.y, 0.0f, 0.05f) << "back on the floor";
}

}  // namespace

namespace {

using namespace persontest;

// The sample city's 45-degree ramp: too steep to walk up. The proxy's
// constraint pass turns it into a wall and finds no walkable ground on it.
TEST_F(PersonLevelTest, PlayerCannotWalkUpTheRamp) {
  for (const char* floor : {"ground_1_2", "ground_2_2", "ramp_a"}) PlaceShape(floor);
  if (HasFatalFailure()) return;
  PersonSim* p = NewPerson(Options{.desc = "playerform", .pos = {30, 0, 42}, .player = 1, .physical = 1});
  ASSERT_NE(p, nullptr);
  auto* loco = static_cast<HavokLocoMotion*>(p->mpLocoMotion);
  p->SetAngle(1.5707963f, 0);  // facing +z, up the ramp
  p->mvMoveDir = V_t{0, 0, 4};
  bool steep = false;
  for (int i = 0; i < 180; i++) {
    Step(p);
    if (loco->mpProxyListener && loco->mpProxyListener->mnNoWalkableGround) steep = true;
  }
  EXPECT_GT(p->mvPos.z, 44.0f) << "it walked to the ramp";
  EXPECT_LT(p->mvPos.y, 0.5f) << "and no further up than its foot";
  EXPECT_TRUE(steep) << "the ramp was no walkable ground";
}

// The sample city's wall, made from the disc's "jumpwall" archetype: its
// surface allows wall jumps, so a player flying at it sticks, then jumps
// off it away from the wall.
TEST_F(PersonLevelTest, PlayerWallJumpsOffTheWall) {
  for (const char* floor : {"ground_0_1", "jumpwall_a"}) PlaceShape(floor);
  if (HasFatalFailure()) return;
  // The wall's container would give its body the archetype's surface;
  // here the body gets the same settings directly.
  SurfacePropertiesSettings settings{};
  settings.wallJumpAllowed = 1;
  auto* surface = new SurfacePropertiesComponent(0, nullptr, &settings);
  hkpRigidBody* wall = mLastPlaced;
  HavokPhysics::SetObjectSurfaceComponent(wall, surface);

  PersonSim* p = NewPerson(Options{.desc = "playerform", .pos = {4, 0, 28}, .player = 1, .physical = 1});
  ASSERT_NE(p, nullptr);
  p->mnAbilities |= 0x8;
  p->SetAngle(3.1415927f, 0);  // facing -x, the wall
  for (int i = 0; i < 5; i++) Step(p);
  ASSERT_EQ(p->DoJump(), 1);
  p->mvMoveDir = V_t{-6, 0, 0};
  bool stuck = false;
  for (int i = 0; i < 120 && !stuck; i++) {
    Step(p);
    stuck = p->IsWallJumping() != 0;
  }
  ASSERT_TRUE(stuck) << "the wall was reached in the air";
  EXPECT_NEAR(p->mvWallNormal.x, 1.0f, 1e-3f);
  p->SetDoWallJump(1);
  bool jumped = false;
  for (int i = 0; i < 60 && !jumped; i++) {
    Step(p);
    jumped = p->mnMode == PM_JUMP;
  }
  ASSERT_TRUE(jumped);
  EXPECT_EQ(p->mnCurMove, 21) << "\"walljumpjump\"";
  for (int i = 0; i < 10; i++) Step(p);
  EXPECT_GT(p->mvPos.x, 3.0f) << "away from the wall";
  HavokPhysics::SetObjectSurfaceComponent(wall, nullptr);
  delete surface;
}

}  // namespace

namespace {

using namespace persontest;

// The disc's player form jumps, shoots its web at the sample city's grapple
// point, is pulled to it and leaves the pull with "endspeed".
TEST_F(PersonLevelTest, PlayerWebShotsToTheGrapplePoint) {
  PlaceShape("ground_0_0");
  if (HasFatalFailure()) return;
  RomInstanceStr* point = Load<RomInstanceStr>("grapple_a");
  ASSERT_TRUE(point && point->RomInstance());
  V_t at;
  RomInstance_Position(point->RomInstance(), &at);
  ASSERT_GT(at.y, 2.0f) << "above the floor";
  GrappleTargetComponentFactoryForceLink();
  GrappleTargetSettings s{};
  s.isActive = 1;
  AddArchetype("level_grapple", {P("g", GrappleTargetComponent::TYPE, s)});
  Mtx_t m = kIdentity;
  m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
  ASSERT_NE(ComponentContainerMgr::CreateContainer(&m, (int)H("level_grapple"), 0, 0, 0, nullptr), nullptr);
  ASSERT_NE(GrappleTargetComponent::mpTriggeredHead, nullptr);

  PersonSim* p = NewPerson(Options{.desc = "playerform", .pos = {8, 0, 8}, .player = 1, .physical = 1});
  ASSERT_NE(p, nullptr);
  p->SetAngle(1.5707963f, 0);  // facing +z, toward the point
  for (int i = 0; i < 10; i++) Step(p);
  ASSERT_EQ(p->DoJump(), 1);
  for (int i = 0; i < 10; i++) Step(p);
  ASSERT_EQ(p->mnMode, PM_JUMP);
  ASSERT_EQ(p->DoWebShot(), 1);
  EXPECT_EQ(p->mpGrappleTarget.Get(), GrappleTargetComponent::mpTriggeredHead);

  bool pulled = false;
  float nearest = 1e9f;
  for (int i = 0; i < 600 && !(pulled && p->mnMode != PM_WEBSHOT); i++) {
    if (p->mbWebFlying) p->UpdateFireWebShot();
    if (p->mnMode == PM_WEBSHOT) {
      pulled = true;
      p->UpdateWebShot();
    }
    Step(p);
    V_t d;
    V_SubV(&d, &at, &p->mvPos);
    nearest = std::min(nearest, V_Length(&d));
  }
  EXPECT_TRUE(pulled);
  EXPECT_EQ(p->mnMode, PM_AIR);
  EXPECT_LT(nearest, 1.5f) << "pulled up to the point";
  const V_t* v = p->mpLocoMotion->GetVelocity();
  EXPECT_NEAR(V_Length(v), p->mpDesc->webEndSpeed, 0.2f) << "leaves with \"endspeed\"";
}

}  // namespace

namespace {

using namespace persontest;

// The main track's notes of this frame, written where the model keeps them.
struct LevelNotesAccess : AnimTreeMasker {
  static int AnimTreePair::*Field() { return &LevelNotesAccess::mNotesFirst; }
};
void SetNotesOf(PersonSim* p, u32 notes) { p->mpCharacter->GetMasker()->*LevelNotesAccess::Field() = (int)notes; }

// A thrown object outlives its throw, unlocked: gone before the stream closes.
void Discard(ComponentContainer* c) {
  c->SetFlags(CCF_DELETEWHENUNLOCKED);
  EXPECT_TRUE(c->DeleteIfUnlocked()) << "no lock left behind";
}

// The sample city's throwable is made in the hand at the grab note, held
// there with its body keyframed, and launched at the release note; a throw
// whose time runs out before the release, or that is cut short, drops the
// object from the hand (simulated again, at rest). Either dynamic physics
// component (the settings given for the archetype's "physical") is held so.
void PersonLevelTest::ThrowTheSampleThrowable(u32 physType, const void* settings, u32 size) {
  RomInstanceStr* rom = Load<RomInstanceStr>("throwable_a");
  ASSERT_TRUE(rom && rom->RomInstance());
  AddArchetype(RomInstance_Archetype(rom->RomInstance()), {Part{"physical", physType, settings, size}});

  PersonSim* p = NewPerson(Options{.desc = "playerform", .pos = {8, 0, 8}, .player = 1, .physical = 1});
  ASSERT_NE(p, nullptr);
  PersonSimDesc d = *p->mpDesc;
  d.throwCreateNote = 0x2B3D4BB0;   // the first note name: flag 0x80
  d.throwImpulseNote = 0xC48F3A34;  // the second: flag 0x100
  p->mpDesc = &d;
  p->mnThrowObject = (int)H("throwable_a");
  p->mVisualMtx = kIdentity;
  p->mVisualMtx.m[3][1] = 1;
  const V_t target{0, 1, 10};
  enum { kLaunched, kTimedOut, kCutShort };
  for (int ending : {kLaunched, kTimedOut, kCutShort}) {
    ASSERT_EQ(p->DoThrow(&target, 45), 1);
    p->mfFrameTime = 1.0f / 60;
    p->RunModeState();  // the throw animation starts
    p->RunModeState();  // on to waiting for the grab
    ASSERT_EQ(p->mnThrowStep, 2);
    p->mfThrowTimer = 1;
    SetNotesOf(p, 0x80);
    p->RunModeState();
    ASSERT_NE(p->mpThrownObject.Get(), nullptr) << "made at the grab note";
    ComponentContainer* thrown = p->mpThrownObject.Get();
    Settle();  // its collision shape streams in; the body is made on its update
    ComponentFactoryMgr::Update(1.0f / 60);
    auto* phys = static_cast<PhysicalDynamicBase*>(thrown->GetComponentByType((int)physType));
    ASSERT_NE(phys, nullptr);
    hkpRigidBody* body = phys->GetRigidBody();
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(phys->GetState() & PhysicalDynamicBase::ST_DYNAMIC) << "held: keyframed to the hand";
    if (ending != kLaunched) {
      SetNotesOf(p, 0);
      if (ending == kTimedOut) {
        p->mfThrowTimer = 0;
        p->RunModeState();
      } else {
        p->SwitchMode(PM_IDLE);
      }
      EXPECT_EQ(p->mnMode, PM_IDLE);
      EXPECT_EQ(p->mpThrownObject.Get(), nullptr) << "let go, its lock given back";
      EXPECT_EQ(HavokPhysics::GetObjectProperty(body, 0x007269B7), nullptr) << "never thrown";
      EXPECT_TRUE(phys->GetState() & PhysicalDynamicBase::ST_DYNAMIC) << "dropped, not left hanging: " << ending;
      const hkVector4& v = body->getLinearVelocity();
      EXPECT_EQ(v(0) * v(0) + v(1) * v(1) + v(2) * v(2), 0.0f) << "from rest";
      Discard(thrown);
      continue;
    }
    SetNotesOf(p, 0x100);
    p->RunModeState();
    EXPECT_EQ(p->mnThrowStep, 4);
    EXPECT_EQ(HavokPhysics::GetObjectProperty(body, 0x007269B7), thrown) << "marked as thrown";
    EXPECT_TRUE(phys->GetState() & PhysicalDynamicBase::ST_DYNAMIC) << "flies";
    const hkVector4& v = body->getLinearVelocity();
    EXPECT_NEAR(sqrtf(v(0) * v(0) + v(1) * v(1) + v(2) * v(2)), 9.90f, 0.01f) << "impulse = velocity x mass";
    p->mfThrowTimer = 0;
    p->RunModeState();
    EXPECT_EQ(p->mnMode, PM_IDLE);
    EXPECT_EQ(p->mpThrownObject.Get(), nullptr);
    EXPECT_NEAR(sqrtf(v(0) * v(0) + v(1) * v(1) + v(2) * v(2)), 9.90f, 0.01f) << "let go, it flies on";
    Discard(thrown);
  }
  p->mpDesc = Desc("playerform");
}

TEST_F(PersonLevelTest, PlayerThrowsTheSampleThrowable) {
  PhysicalDynamicSettings s{};
  s.onAtStart = 1;
  s.dynamicAtStart = 1;
  s.layer = H("layer_dynamic");
  s.mass = 0.5f;
  ThrowTheSampleThrowable(PhysicalDynamicComponent::TYPE, &s, sizeof s);
}

TEST_F(PersonLevelTest, PlayerThrowsAThrowableWithAShapeBody) {
  PhysicalDynamicShapeSettings s{};
  s.layer = H("layer_dynamic");
  s.radius = 0.2f;
  s.mass = 0.5f;
  s.gravityFactor = 1;
  s.flags = PDS_ON_AT_START | PDS_DYNAMIC_AT_START;
  ThrowTheSampleThrowable(PhysicalDynamicShapeComponent::TYPE, &s, sizeof s);
}

}  // namespace
