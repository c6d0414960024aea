// The air modes of a person: jump with its double jump, air with its
// safety checks, landing kinds and damage, glide and wall jump. Persons
// here have no proxy: the tests set the height, the ground and the speed
// by hand and run the mode's State. Models have no data: a move they
// accept starts at once with no animation (length 0).

#include <algorithm>
#include <cmath>

#include "components/physicalcomponent.h"
#include "core/inplay.h"
#include "gameplay/windzonecomponent.h"
#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

// Many expected numbers below are worked out by hand from these attributes, so changing one here
// means reworking the rows that use it. For example, "veryharddamage" 0.1 times "damagefactor" 2
// plus "adjustment" 0.001 takes 0.201 off a full health of 1.
const char kAirDescs[] = R"(<descriptors>
<person name="jumper">
  <Properties archetype="personbody"/>
  <speed max="4" runfwdthreshold="0.5"/>
  <air jumpspeed="5" doublejumpspeed="4" extragravity="1" fallfarspeed="6" fallveryfarspeed="12"/>
  <land hardspeed="10" veryhardspeed="15" veryhardtime="1" veryharddamage="0.1"/>
  <health damagefactor="2" adjustment="0.001" enableregenerate="1" timetoregen="5"/>
  <walljump walljumpverticalspeed="8" walljumphorizontalspeed="6" walljumpleavingspeedlimit="2"
            walljumpfreezetime="0.4" walljumpstalltime="0.35" maxwalljumpangle="0.8"/>
  <glide turnspeed="30"/>
  <specialeffects body="bodyfx"/>
</person>
<person name="lander">
  <Properties archetype="landbody"/>
  <land hardspeed="10" veryhardspeed="15"/>
</person>
</descriptors>)";

// Goes into the second word of each row in gLandRows.
constexpr u32 kAirAttrLandEffect = 0xE6E67109;

// The lander's material table: on "stone", landings from 10 a second up
// make "dust"; slower ones make nothing (static: settings keep 32-bit
// addresses).
alignas(4) u8 gLandRows[4 + 2 * 16];
// Lays the table out by hand as big-endian words: a row count, then 16 bytes a row holding the
// material hash, the attribute, the threshold and the effect hash, or 0 for no effect. Row 0
// starts at byte 4 and row 1 at byte 20, which fills the 36 bytes. Each call writes the same
// content to the same static buffer, so a pointer returned earlier stays good.
const ComponentListHeader* LandRows() {
  WriteBE32(gLandRows, 2);
  const struct {
    float threshold;
    const char* effect;
  } rows[] = {{0.0f, nullptr}, {10.0f, "dust"}};
  for (int i = 0; i < 2; i++) {
    u8* r = gLandRows + 4 + 16 * i;
    WriteBE32(r, H("stone"));
    WriteBE32(r + 4, kAirAttrLandEffect);
    WriteBEF32(r + 8, rows[i].threshold);
    WriteBE32(r + 12, rows[i].effect ? H(rows[i].effect) : 0);
  }
  return reinterpret_cast<const ComponentListHeader*>(gLandRows);
}

// These two are looked up in gProbeMessages by Count, to see when a weapon is told that a double
// jump starts and ends.
constexpr int kMsgDoubleJump = (int)0x5E8FF8CB;
constexpr int kMsgDoubleJumpEnd = (int)0x2EE6F988;
// Time up and back down to the take-off height: twice the "jumpspeed" of 5 over a deceleration of
// 8.8, about 1.136 s. The 5 repeats the jumper's descriptor and has to follow it.
constexpr float kFlight = 2.0f * 5.0f / 8.8f;

// Counts over the whole log since it was last cleared, which Jumper does, so the expected counts
// grow through a test.
int Count(int msg) { return (int)std::count(gProbeMessages.begin(), gProbeMessages.end(), msg); }

class PersonAirTest : public PersonTest {
 protected:
  // Both descriptors and the archetypes they lead to have to be registered before a test makes its
  // first person. The base set-up comes first, and a fatal failure there ends this one early,
  // because ASSERT only returns from the function it stands in.
  void SetUp() override {
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kAirDescs, (int)strlen(kAirDescs), 1);
    TriggerSettings t{};
    t.onAtStart = 1;
    t.range = 0.5f;
    MaterialPropertiesSettings m{};
    // The setter wants a non-const pointer; the table itself is static and outlives the settings
    // that refer to it.
    m.rows.set(const_cast<ComponentListHeader*>(LandRows()));
    AddArchetype("landbody",
                 {P("t", TriggerComponent::TYPE, t), P("m", (u32)MaterialPropertiesComponent::TYPE, m)}, false);
    // The effect named by the second row of the material table. Its probe component is what lets
    // the tests see that an effect was made.
    AddArchetype("dust", {P("probe", EffectProbe::TYPE, kNoSettings)}, false);
  }
  // Clears the pointers that tests lent to persons before the base class takes the persons down.
  // Slot 0 is the same container as mpBodyEffect, so leaving it set would present one object to
  // the person's clean-up under two owners.
  void TearDown() override {
    for (PersonSim* p : mPersons) {
      p->mapWeapons[0] = nullptr;  // borrowed from the body effect
      p->mpWindZone = nullptr;
    }
    PersonTest::TearDown();
  }
  // A jumper far above the ground, facing +z, with its body effect as a
  // weapon so the weapon messages can be counted.
  PersonSim* Jumper() {
    PersonSim* p = NewPerson(Options{.desc = "jumper"});
    // With the ground 100 below, no height check can end an air mode until a test moves mfGroundY.
    p->mfGroundY = -100;
    p->mVisualMtx = kIdentity;
    p->mapWeapons[0] = p->mpBodyEffect;
    // Cleared last, so messages sent while the person was being made are not counted.
    gProbeMessages.clear();
    return p;
  }
  // Runs one frame of the current mode and nothing else. No physics follows, so position and
  // velocity change only where the mode or the test writes them.
  static void State(PersonSim* p, float dt = 0.1f) {
    p->mfFrameTime = dt;
    p->RunModeState();
  }
  // Gives access to mvVelChange, which adds up over successive impulses because nothing here
  // consumes it. Tests either expect the running sum or zero it before the step they measure.
  static HavokLocoMotion* Loco(PersonSim* p) { return static_cast<HavokLocoMotion*>(p->mpLocoMotion); }
  // Leaves the person with no model, so that every move it asks for is refused. The pointer is
  // nulled because the person goes on running its modes afterwards.
  static void DropModel(PersonSim* p) {
    delete p->mpCharacter;
    p->mpCharacter = nullptr;
  }
};

// Follows one jump from take-off through an early request, the delayed double jump and the end of
// the mode, then probes both edges of the window in which a double jump may fire.
TEST_F(PersonAirTest, TakeOffFlightTimeAndTheDoubleJumpWindow) {
  PersonSim* p = Jumper();
  ASSERT_EQ(p->DoJump(), 1);
  EXPECT_EQ(p->mnMode, PM_JUMP);
  EXPECT_NEAR(p->mfJumpFlightTime, 1.136f, 1e-3f);
  EXPECT_FLOAT_EQ(Loco(p)->mvVelChange.y, 5.0f) << "\"jumpspeed\" as a one-time change";
  EXPECT_EQ(p->mnCurMove, 16) << "standing: \"jump\"";
  EXPECT_TRUE(p->TstFlag(HI_STANDJUMP));

  // A request at 0.1 of the flight waits for the range to open.
  p->mfJumpTime = 0.1f * kFlight;
  // The jump time is now about 0.114 s, well before the window opens at 0.341 s. The call still
  // returns 1, because the request is accepted and kept.
  ASSERT_EQ(p->DoJump(), 1);
  const float dt = 0.01f;
  float firedAt = -1;
  for (int i = 0; i < 100 && !p->mbDoubleJumped; i++) {
    // The time is worked out before the step because firing sets mfJumpTime back to 0. From 0.114
    // s in steps of 0.01 the 23rd step is the first past 0.341 s, so the limit of 100 only guards
    // against a request that never fires.
    const float t = p->mfJumpTime + dt;
    // A height lower than the frame before would mark the jump as falling, so the test lifts the
    // person a little every frame.
    p->mvPos.y += 0.01f;  // rising
    State(p, dt);
    if (p->mbDoubleJumped) firedAt = t;
  }
  EXPECT_GT(firedAt, 0.3f * kFlight);
  EXPECT_LE(firedAt, 0.3f * kFlight + dt) << "fires as the jump time passes 0.341 s";
  // The new flight has two parts: 2 * 4 / 8.8 = 0.909 s for "doublejumpspeed", plus a term for the
  // height already gained. 25 / 17.6 is 5 squared over twice 8.8, a peak of 1.42, and the root of
  // 1.42 / 8.8 adds 0.402 s, about 1.311 s in all.
  EXPECT_NEAR(p->mfJumpFlightTime, 2 * 4 / 8.8f + sqrtf((25 / 17.6f) / 8.8f), 1e-5f);
  EXPECT_EQ(p->mfJumpTime, 0.0f);
  EXPECT_EQ(p->mnCurMove, 18);
  // The sum of both impulses, as the take-off's 5 is still in mvVelChange.
  EXPECT_NEAR(Loco(p)->mvVelChange.y, 5.0f + 4.0f, 1e-5f);
  EXPECT_EQ(Count(kMsgDoubleJump), 1);

  // A second request after the double jump does nothing.
  p->DoJump();
  // Half of the new flight lies inside the 0.3 to 0.7 window, so only the double jump already made
  // can hold this request back.
  p->mfJumpTime = 0.5f * p->mfJumpFlightTime;
  State(p, dt);
  EXPECT_NEAR(Loco(p)->mvVelChange.y, 9.0f, 1e-5f);
  EXPECT_EQ(Count(kMsgDoubleJump), 1);

  p->SwitchMode(PM_AIR);
  EXPECT_EQ(Count(kMsgDoubleJumpEnd), 1) << "the jump's end tells the weapons";
  EXPECT_FALSE(p->TstFlag(HI_DJEFFECT));

  // The window's far edge: 0.7 of the flight is 0.795 s.
  // clang-format off
  struct Row { float time; bool fires; };
  // Each time is the jump time after the step. With a flight of 1.136 s the window runs from
  // 0.3409 to 0.7955 s, so 0.341 and 0.794 fire while 0.340 and 0.796 do not.
  const Row rows[] = {{0.790f, true}, {0.794f, true}, {0.796f, false}, {1.0f, false}, {0.340f, false}, {0.341f, true}};
  // clang-format on
  for (const Row& r : rows) {
    // Going through idle makes the next switch a fresh entry into the jump, which clears
    // mbDoubleJumped and restores the single jump's flight time from the row before.
    p->SwitchMode(PM_IDLE);
    p->SwitchMode(PM_JUMP);
    // Starts one short step early so that the State call below brings the clock to exactly the
    // row's time.
    p->mfJumpTime = r.time - 0.0005f;
    // Sets the kept request directly, without going through DoJump.
    p->mbDoubleJumpRequest = 1;
    State(p, 0.0005f);
    EXPECT_EQ(p->mbDoubleJumped != 0, r.fires) << r.time;
  }
}

// The no-steer time of 0.25 s runs down by 0.1 a frame: 0.15, 0.05, then below zero on the third.
// The jump time goes from 0.398 to 0.698 s meanwhile, inside the window throughout, so the freeze
// alone delays the double jump.
TEST_F(PersonAirTest, NoDoubleJumpUntilTheWallJumpsFreezeRunsOut) {
  PersonSim* p = Jumper();
  p->SwitchMode(PM_JUMP);
  p->mfNoSteerTime = 0.25f;
  p->SetFlag(LO_FACINGLOCK);
  p->mfJumpTime = 0.35f * kFlight;
  p->DoJump();
  State(p);
  State(p);
  EXPECT_EQ(p->mbDoubleJumped, 0);
  EXPECT_TRUE(p->TstFlag(LO_FACINGLOCK));
  State(p);
  EXPECT_EQ(p->mbDoubleJumped, 1) << "the kept request fires once steering is back";
  EXPECT_FALSE(p->TstFlag(LO_FACINGLOCK));
}

// Shows the two ways out of a jump that is on its way down: into the air mode when the flight time
// is used up far from the ground, and into a landing when the ground is reached.
TEST_F(PersonAirTest, TheWayDownEndsInLandOrAir) {
  PersonSim* p = Jumper();
  p->SwitchMode(PM_JUMP);
  State(p);
  EXPECT_EQ(p->mnJumpFalling, 0);
  p->mvPos.y = -1;  // lower than the frame before: past the top
  State(p);
  EXPECT_EQ(p->mnJumpFalling, 1);
  p->mfJumpTime = kFlight;
  State(p);
  EXPECT_EQ(p->mnMode, PM_AIR) << "flight over, still high up";

  p->SwitchMode(PM_JUMP);
  // Set by hand, as the switch above began a new jump that has not yet been seen to fall.
  p->mnJumpFalling = 1;
  p->mfGroundY = p->mvPos.y - 0.01f;  // touching the ground
  State(p);
  EXPECT_EQ(p->mnMode, PM_LAND);
}

// The fall speed picks the kind for a standing person: 9.99 stays below "hardspeed", 10 reaches
// it, and 15 reaches "veryhardspeed". Moving picks kind 1 or 2 instead, whatever the speed, but
// the damage of a very hard landing is still taken.
TEST_F(PersonAirTest, LandingKindsAndTheVeryHardLandingsDamage) {
  // clang-format off
  struct Row { float fall; V_t move; u64 protect; int kind; int anim; float health; };
  // For the moving rows the speed is divided by "max" 4: 2 / 4 = 0.5 just equals "runfwdthreshold"
  // and is still kind 1, while 3 / 4 = 0.75 is kind 2. Either protection flag keeps health at 1
  // without changing the kind or the move.
  const Row rows[] = {
    {-9.99f, {0, 0, 0}, 0,               0, 26, 1.0f},
    {-10.0f, {0, 0, 0}, 0,               3, 29, 1.0f},
    {-14.9f, {0, 0, 0}, 0,               3, 29, 1.0f},
    {-15.0f, {0, 0, 0}, 0,               4, 30, 1.0f - 0.1f * 2 - 0.001f},
    {-15.0f, {0, 0, 0}, LO_INVULNERABLE, 4, 30, 1.0f},
    {-15.0f, {0, 0, 0}, LO_KNOCKINVUL,   4, 30, 1.0f},
    {-3.0f,  {1, 0, 0}, 0,               1, 27, 1.0f},
    {-3.0f,  {0, 0, 3}, 0,               2, 28, 1.0f},
    {-20.0f, {0, 0, 2}, 0,               1, 27, 1.0f - 0.1f * 2 - 0.001f},  // 2 / "max" is "runfwdthreshold"
    {-20.0f, {0, 0, 3}, 0,               2, 28, 1.0f - 0.1f * 2 - 0.001f},
  };
  // clang-format on
  for (const Row& r : rows) {
    PersonSim* p = Jumper();
    p->SwitchMode(PM_AIR);
    p->SetFlag(r.protect);
    p->mvMoveDir = r.move;
    // Has to be set before the switch to PM_LAND, which reads it to choose the landing and then
    // clears it.
    p->mfFallSpeed = r.fall;
    // One sideways and one downward part, to show that landing removes the second and hands the
    // first on.
    p->mvVel = V_t{1, -5, 0};
    p->SwitchMode(PM_LAND);
    EXPECT_EQ(p->mnLandKind, r.kind) << r.fall;
    EXPECT_EQ(p->mnCurMove, r.anim) << r.fall;
    EXPECT_NEAR(p->GetHealth(), r.health, 1e-6f) << r.fall;
    EXPECT_EQ(p->TstFlag(HI_REGEN), r.health < 1.0f) << "regeneration restarts after the damage";
    if (r.health < 1.0f) {
      EXPECT_EQ(p->mfRegenDelay, 5.0f);
      EXPECT_EQ((u32)p->mnLastDamageType, 0x9A010F98u);
    }
    EXPECT_EQ(p->mfFallSpeed, 0.0f);
    EXPECT_EQ(Loco(p)->mvVelocity.y, 0.0f) << "the speed into the ground is gone";
    EXPECT_EQ(Loco(p)->mvVelocity.x, 1.0f);
  }
}

// The material table chooses the effect from the fall speed, and the probe shows where it was made
// and that the person did not keep it.
TEST_F(PersonAirTest, LandingMakesTheGroundMaterialsEffectAtThePersonAndReleasesIt) {
  // The ground is the fixture's default surface, of material "stone".
  SurfacePropertiesComponent* stone = SurfacePropertiesComponent::FromComponentContainer(nullptr);
  ASSERT_NE(stone, nullptr);
  ASSERT_EQ(stone->GetMaterialName(), H("stone"));
  struct Row {
    float fall;
    bool ground;
    size_t effects;
  };
  // A fall of 12 or 20 matches the row from 10 up and makes one effect; 9 only reaches the row
  // without an effect. With no ground surface there is no material to look up, so even 12 makes
  // nothing.
  const Row rows[] = {{-12, true, 1}, {-20, true, 1}, {-9, true, 0}, {-12, false, 0}};
  for (const Row& r : rows) {
    // The list is shared by all rows, so it is emptied before each landing is counted.
    gEffectsMade.clear();
    PersonSim* p = NewPerson(Options{.desc = "lander", .pos = {2, 0, 5}});
    ASSERT_NE(p->mpMaterialProperties, nullptr);
    if (r.ground) p->mpGroundSurface.Set(stone);
    p->SwitchMode(PM_AIR);
    p->mfFallSpeed = r.fall;
    p->SwitchMode(PM_LAND);
    ASSERT_EQ(gEffectsMade.size(), r.effects) << r.fall << (r.ground ? "" : " without ground");
    if (!r.effects) continue;
    EXPECT_FLOAT_EQ(gEffectsMade[0].at.x, 2.0f) << "at the person's matrix";
    EXPECT_FLOAT_EQ(gEffectsMade[0].at.z, 5.0f);
    EXPECT_FALSE(ComponentContainerMgr::HostIsListed(gEffectsMade[0].container)) << "released, and dead";
  }
}

// A surface ref's work is the surface it lends being used: a landing whose
// effect the lent surface's material chooses counts the ref that lent it.
// The ray that finds the surface counts nothing, and an object with a
// surface of its own lends none.
TEST_F(PersonAirTest, ALandingOnALentSurfaceCountsTheRefThatLentIt) {
  SurfacePropertiesSettings stone{};
  stone.groundForPersons = 1;
  stone.materialId = H("stone");
  AddArchetype("shared_stone", {P("s", SurfacePropertiesComponent::TYPE, stone)}, false);
  const PhysicalSettings slab{1, 0, 0, H("slab.ics"), H("layer_static")};
  const u32 lender = H("shared_stone");
  AddArchetype("lent", {P("p", (u32)PhysicalComponent::TYPE, slab), P("r", (u32)SurfaceRefComponent::TYPE, lender)},
               false);
  // Has the same ref as "lent" but also a surface of its own, which is the one used, so the ref
  // must not be counted.
  AddArchetype("own",
               {P("p", (u32)PhysicalComponent::TYPE, slab), P("r", (u32)SurfaceRefComponent::TYPE, lender),
                P("s", SurfacePropertiesComponent::TYPE, stone)},
               false);
  Provide(H("slab.ics"), BoxBlob(5, 1, 5));
  const auto refActs = [] { return InPlay_Acts(INPLAY_COMPONENT, (u32)SurfaceRefComponent::TYPE); };
  const struct {
    const char* archetype;
    float x;
    u32 counts;
  } cases[] = {{"lent", 0, 1}, {"own", 20, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archetype);
    ASSERT_NE(Make(c.archetype, At(c.x, -1, 0)), nullptr);
    Frame();
    PersonSim* p = NewPerson(Options{.desc = "lander", .pos = {c.x, 0.5f, 0}});
    // The counter runs on across cases, so both checks compare with this value: once after the
    // ray, where nothing may have been added, and once after the landing.
    const u32 before = refActs();
    ASSERT_NE(p->DoRayCast(1), nullptr);
    ASSERT_NE(p->mpGroundSurface.Get(), nullptr);
    EXPECT_EQ(refActs() - before, 0u) << "finding the surface is no work";
    gEffectsMade.clear();
    p->SwitchMode(PM_AIR);
    p->mfFallSpeed = -12;
    p->SwitchMode(PM_LAND);
    EXPECT_EQ(gEffectsMade.size(), 1u) << "the stone's landing effect";
    EXPECT_EQ(refActs() - before, c.counts);
  }
}

// A standing person stays down until the landing move has run its length, but one that wants to
// move leaves at once.
TEST_F(PersonAirTest, MovingEndsEvenTheVeryHardLanding) {
  PersonSim* p = Jumper();
  p->SwitchMode(PM_AIR);
  p->mfFallSpeed = -20;
  p->SwitchMode(PM_LAND);
  // Given by hand because the models have no animation, and a length of 0 would end the landing on
  // the first frame. After the 0.5 s step half of it is still left.
  p->mfLandTime = 1.0f;  // the move's length
  State(p, 0.5f);
  EXPECT_EQ(p->mnMode, PM_LAND) << "standing waits for the move";
  p->mvMoveDir = V_t{1, 0, 0};
  State(p, 0.1f);
  EXPECT_EQ(p->mnMode, PM_RUN);

  p->mvMoveDir = V_t{0, 0, 0};
  // Landing out of a glide has its own kind and move, whatever the fall speed. The move's length
  // is 0 here, so a single frame leads on to idle.
  p->SwitchMode(PM_GLIDE);
  p->SwitchMode(PM_LAND);
  EXPECT_EQ(p->mnLandKind, 5);
  EXPECT_EQ(p->mnCurMove, 89) << "\"glide_land\"";
  State(p);
  EXPECT_EQ(p->mnMode, PM_IDLE);
}

// Covers the two timers that free a person who hangs in the air, one for having no downward speed
// and one for resting close to the ground, and then the choice of fall move.
TEST_F(PersonAirTest, AirSafetyPushesDownThenGivesUpAndLandsWhenResting) {
  PersonSim* p = Jumper();
  p->SwitchMode(PM_AIR);
  p->mvVel = V_t{0, 0, 0};
  State(p, 0.02f);
  EXPECT_EQ(p->mvVel.y, 0.0f) << "not yet 0.03 s stuck";
  // The second step brings the stuck time to 0.04 s, past 0.03, and the person is pushed down at
  // 5.
  State(p, 0.02f);
  EXPECT_EQ(p->mvVel.y, -5.0f);
  for (int i = 0; i < 28; i++) {
    // The push writes a downward speed into mvVel, which would read as falling and end the stuck
    // time, so it is overwritten before each frame. 0.04 s plus 28 frames of 0.1 gives 2.84 s.
    p->mvVel = V_t{0, 0.01f, 0};  // the physics holds the person
    State(p, 0.1f);
  }
  EXPECT_EQ(p->mnMode, PM_AIR) << "2.84 s stuck";
  p->mvVel = V_t{0, 0, 0};
  // Takes the stuck time to 3.04 s, where the mode gives up, goes to idle and raises LO_AIRSAFETY.
  State(p, 0.2f);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_TRUE(p->TstFlag(LO_AIRSAFETY));
  EXPECT_EQ(p->mfAirSafetyTime, 0.0f);

  // Resting on something within 0.1 of the ground height for a second.
  p->ClrFlag(LO_AIRSAFETY);
  p->SwitchMode(PM_AIR);
  // The gap of 0.08 counts as resting, although the person still has a downward speed. Nine frames
  // make 0.9 s, which is not enough; the 0.2 s step after them passes the full second.
  p->mfGroundY = p->mvPos.y - 0.08f;
  for (int i = 0; i < 9; i++) {
    p->mvVel = V_t{0, -1, 0};
    State(p, 0.1f);
  }
  EXPECT_EQ(p->mnMode, PM_AIR);
  State(p, 0.2f);
  EXPECT_EQ(p->mnMode, PM_LAND);

  // The fall moves follow the speed; the fall voice tag counts once.
  p->mfGroundY = -100;
  p->SwitchMode(PM_AIR);
  // clang-format off
  struct Row { float vy; int move; };
  // The bounds are "fallfarspeed" 6 and "fallveryfarspeed" 12. The order matters: the last row
  // slows down again, so the move returns to 23 while mfFallSpeed keeps the fastest fall of 12.5
  // for the landing.
  const Row rows[] = {{-1, 23}, {-6.5f, 24}, {-12.5f, 25}, {-2, 23}};
  // clang-format on
  for (const Row& r : rows) {
    p->mvVel = V_t{0, r.vy, 0};
    State(p);
    EXPECT_EQ(p->mnCurMove, r.move) << r.vy;
  }
  EXPECT_EQ(p->mbFallVOPlayed, 1);
  EXPECT_EQ(p->mfFallSpeed, -12.5f);
}

// From a jump, a glide needs the person to be falling and the double jump to be out of the way,
// either used or past its window: 0.5 of the flight is inside the window and 0.75 is beyond it.
// From the air mode it starts without these conditions, and from idle it is refused.
TEST_F(PersonAirTest, GlideStartsOnlyOutsideTheDoubleJump) {
  // clang-format off
  struct Row { int mode; int falling; int doubled; float ratio; int result; };
  const Row rows[] = {
    {PM_JUMP, 1, 0, 0.5f,  0},
    {PM_JUMP, 1, 1, 0.5f,  1},
    {PM_JUMP, 1, 0, 0.75f, 1},
    {PM_JUMP, 0, 1, 0.75f, 0},
    {PM_AIR,  0, 0, 0,     1},
    {PM_IDLE, 0, 0, 0,     0},
  };
  // clang-format on
  for (const Row& r : rows) {
    PersonSim* p = Jumper();
    p->SwitchMode(r.mode);
    // These fields are written after the switch, since entering the jump mode resets them.
    p->mnJumpFalling = (s8)r.falling;
    p->mbDoubleJumped = (s8)r.doubled;
    p->mfJumpTime = r.ratio * p->mfJumpFlightTime;
    EXPECT_EQ(p->DoGlide(), r.result) << r.mode << " " << r.ratio;
    EXPECT_EQ(p->IsGliding(), r.result);
    EXPECT_EQ(p->mnMode, r.result ? PM_GLIDE : r.mode);
  }
}

TEST_F(PersonAirTest, GlideSteeringInAndOut) {
  PersonSim* p = Jumper();
  p->SwitchMode(PM_AIR);
  p->DoGlide();
  State(p);
  EXPECT_EQ(p->mnCurMove, 84);
  EXPECT_EQ(p->mnGlideStep, 1) << "\"glide_in\" playing";

  // SetGlideDirection is called directly below and takes its turn step from the last frame time.
  // With "turnspeed" 30 degrees a second, 0.1 s gives 3 degrees, or 0.0524 radians.
  p->mfFrameTime = 0.1f;
  const float turn = 30 * 3.1415927f / 180 * 0.1f;
  // clang-format off
  struct Row { V_t dir; int move; float dAngle; float forward; };
  // The forward share is half the stick's length times 1 + z: for {0.5, 0, 0.5} that is 0.5 *
  // 0.7071 * 1.5 = 0.530, full ahead gives 1 and straight back 0. The rows depend on their order:
  // x of 0.25 keeps the move 86 of the row before without turning, while 0.1 drops back to 85.
  const Row rows[] = {
    {{0.5f, 0, 0.5f},   86, -turn, 0.5f * 0.70710677f * 1.5f},
    {{0.25f, 0, 0.9f},  86, 0,     0.5f * 0.93407708f * 1.9f},  // between the bounds: as it was
    {{-0.5f, 0, 0.5f},  87, turn,  0.5f * 0.70710677f * 1.5f},
    {{0.1f, 0, 0.9f},   85, 0,     0.5f * 0.90553851f * 1.9f},
    {{0, 0, 1},         85, 0,     1.0f},
    {{0, 0, -1},        85, 0,     0.0f},
  };
  // clang-format on
  for (const Row& r : rows) {
    const float before = p->mfAngle;
    p->SetGlideDirection(&r.dir);
    EXPECT_EQ(p->mnGlideMove, r.move) << r.dir.x;
    EXPECT_NEAR(p->mfAngle - before, r.dAngle, 1e-6f) << r.dir.x;
    EXPECT_NEAR(p->mfGlideForward, r.forward, 1e-5f) << r.dir.x;
  }
  // The direction below is hard to one side and would turn an unlocked glide.
  p->mbGlideLocked = 1;
  const V_t left{1, 0, 0};
  p->SetGlideDirection(&left);
  EXPECT_EQ(p->mfGlideForward, 0.0f);
  EXPECT_EQ(p->mnGlideMove, 85) << "a locked glide is not steered";

  // Only asks for the end; the next frame starts the move out, and the frame after that leaves the
  // mode, as the move has no length.
  p->StopGlide();
  State(p);
  EXPECT_EQ(p->mnCurMove, 88) << "\"glide_out\" at once";
  EXPECT_EQ(p->mnGlideStep, 4);
  p->StopGlide();
  EXPECT_EQ(p->mnGlideStep, 4) << "a second stop changes nothing";
  State(p);
  EXPECT_EQ(p->mnMode, PM_AIR);

  // A refused "glide_in" ends in the air at once.
  p->DoGlide();
  // With no model "glide_in" cannot play, and the mode must not wait for the end of a move that
  // never started.
  DropModel(p);
  State(p);
  EXPECT_EQ(p->mnMode, PM_AIR);

  // Near the ground the glide lands.
  p->DoGlide();
  // The model is still gone, yet the result is a landing and not the air mode: reaching the ground
  // counts before the refused move does.
  p->mfGroundY = p->mvPos.y;
  State(p);
  EXPECT_EQ(p->mnMode, PM_LAND);
}

// The wind adds 2 a second up to a top speed of 3, so frames of 0.5 s give 1, 2, 3 and then 3
// again. Speed across the wind, and all of it once the wind is gone, fades by the same 1 a frame
// down to 0 and not beyond.
TEST_F(PersonAirTest, WindDriftsTheGlideUpToItsTopSpeedAndFades) {
  PersonSim* p = Jumper();
  p->SwitchMode(PM_AIR);
  p->DoGlide();
  // Refers to the zone components' factory so that it is linked in and can build "gust".
  ZoneComponentFactoryForceLink();
  AddArchetype("gust", {P("w", (u32)WindZoneComponent::TYPE, WindZoneSettings{2, 3})}, false);
  Mtx_t along = kIdentity;  // z axis along +x, scaled: the direction is normalised
  along.m[0][0] = 0, along.m[0][2] = -1;
  // The axis has length 4. Used without normalising, it would bring the glide to its top speed in
  // the first frame.
  along.m[2][0] = 4, along.m[2][2] = 0;
  ComponentContainer* gust = Make("gust", along, 77);
  ASSERT_NE(gust, nullptr);
  auto* wind = static_cast<WindZoneComponent*>(gust->GetComponentByType(WindZoneComponent::TYPE));
  ASSERT_NE(wind, nullptr);
  // Lent, not owned: the gust's container keeps the component, and the test takes the pointer back
  // below to stand for leaving the zone.
  p->mpWindZone = wind;
  p->mvGlideVel = V_t{0, 0, 1.5f};  // across the wind: fades at the same rate
  // clang-format off
  struct Row { float x, z; };
  const Row inWind[] = {{1, 0.5f}, {2, 0}, {3, 0}, {3, 0}};
  const Row after[] = {{2, 0}, {1, 0}, {0, 0}, {0, 0}};
  // clang-format on
  for (const Row& r : inWind) {
    State(p, 0.5f);
    EXPECT_NEAR(p->mvGlideVel.x, r.x, 1e-5f);
    EXPECT_NEAR(p->mvGlideVel.z, r.z, 1e-5f);
  }
  p->mpWindZone = nullptr;
  for (const Row& r : after) {
    State(p, 0.5f);
    EXPECT_NEAR(p->mvGlideVel.x, r.x, 1e-5f);
  }
  EXPECT_EQ(p->mnMode, PM_GLIDE);
}

// A wall jump needs an air mode, a horizontal speed above "walljumpleavingspeedlimit" 2 and a wall
// that is faced squarely enough. The slanted normal leaves only 0.6 of the facing pointing into
// the wall, against 1 for a wall straight ahead.
TEST_F(PersonAirTest, WallJumpIsRefusedForTheSameWallASlowFlightOrAWallBehind) {
  const V_t wall{0, 0, -1};  // facing +z: the wall is ahead
  // clang-format off
  struct Row { int mode; V_t vel; V_t normal; int result; const char* why; };
  const Row rows[] = {
    {PM_AIR,  {0, 0, 3},    wall,             1, "ahead, fast enough"},
    {PM_JUMP, {0, -4, 2.1f}, wall,            1, "from a jump; only the horizontal speed counts"},
    {PM_AIR,  {0, 0, 1.9f}, wall,             0, "slower than the leaving limit"},
    {PM_AIR,  {0, 0, 3},    {-0.8f, 0, -0.6f}, 0, "facing the wall less than the angle"},
    {PM_IDLE, {0, 0, 3},    wall,             0, "not in the air"},
  };
  // clang-format on
  for (const Row& r : rows) {
    // A new person for each row, since one that has already jumped off a wall remembers it and
    // refuses it again.
    PersonSim* p = Jumper();
    p->SwitchMode(r.mode);
    p->mvVel = r.vel;
    EXPECT_EQ(p->DoWallJump(&r.normal), r.result) << r.why;
    EXPECT_EQ(p->IsWallJumping(), r.result) << r.why;
  }

  PersonSim* p = Jumper();
  p->SwitchMode(PM_AIR);
  p->mvVel = V_t{0, 0, 3};
  ASSERT_EQ(p->DoWallJump(&wall), 1);
  p->SwitchMode(PM_AIR);
  EXPECT_EQ(p->DoWallJump(&wall), 0) << "the same wall until a landing";
  // Landing is what forgets the wall; going through the air mode alone, as above, does not.
  p->SwitchMode(PM_LAND);
  p->SwitchMode(PM_AIR);
  EXPECT_EQ(p->DoWallJump(&wall), 1);
}

// Runs the wall jump's steps along its three courses: stalling until the person slides off,
// jumping away on request, and carrying on when no move can be played.
TEST_F(PersonAirTest, WallJumpStallsAndSlidesOffOrJumpsAway) {
  const V_t wall{0, 0, -1};
  PersonSim* p = Jumper();
  p->SwitchMode(PM_AIR);
  p->mvVel = V_t{0, 0, 3};
  ASSERT_EQ(p->DoWallJump(&wall), 1);
  State(p);
  EXPECT_EQ(p->mnCurMove, 19) << "\"walljumpin\"";
  EXPECT_EQ(p->mnWallJumpStep, 200);
  State(p);
  State(p);
  EXPECT_EQ(p->mnCurMove, 20) << "\"walljumpstall\"";
  EXPECT_EQ(p->mnWallJumpStep, 300);
  // Three frames stall for 0.3 s, short of "walljumpstalltime" 0.35. The next one reaches 0.4 s
  // and starts the fall off the wall.
  for (int i = 0; i < 3; i++) State(p);
  EXPECT_EQ(p->mnWallJumpStep, 300) << "0.3 s of 0.35 stalled";
  // Zeroed so that the -1 expected below is the push of this one frame.
  Loco(p)->mvVelChange = V_t{0, 0, 0};
  State(p);
  EXPECT_EQ(p->mnCurMove, 22) << "\"walljumpfall\"";
  EXPECT_TRUE(p->TstFlag(LO_FACINGLOCK));
  EXPECT_EQ(Loco(p)->mvVelChange.z, -1.0f) << "pushed off the wall";
  State(p);
  EXPECT_EQ(p->mnMode, PM_AIR);
  EXPECT_FALSE(p->TstFlag(LO_FACINGLOCK));

  // Asked to jump during "walljumpin": off the wall at its end, no stall.
  PersonSim* q = Jumper();
  q->SwitchMode(PM_AIR);
  q->mvVel = V_t{0, 0, 3};
  ASSERT_EQ(q->DoWallJump(&wall), 1);
  State(q);
  // Asked for before the stall begins. The request is kept until "walljumpin" ends, and the step
  // then goes to 400 in place of 300.
  q->SetDoWallJump(1);
  State(q);
  State(q);
  EXPECT_EQ(q->mnWallJumpStep, 400);
  // Angles here are atan2 of z over x, so the wall's normal {0, 0, -1} gives minus a quarter turn.
  EXPECT_NEAR(q->mfAngle, atan2f(-1, 0), 1e-6f) << "facing away from the wall";
  Loco(q)->mvVelChange = V_t{0, 0, 0};
  State(q);
  EXPECT_EQ(q->mnMode, PM_JUMP);
  EXPECT_EQ(q->mnCurMove, 21) << "\"walljumpjump\"";
  // Comes from "walljumpfreezetime". While it runs the facing stays locked and a double jump has
  // to wait.
  EXPECT_EQ(q->mfNoSteerTime, 0.4f);
  EXPECT_TRUE(q->TstFlag(LO_FACINGLOCK));
  EXPECT_EQ(Loco(q)->mvVelChange.z, -6.0f) << "\"walljumphorizontalspeed\" along the normal";
  EXPECT_EQ(Loco(q)->mvVelChange.y, 8.0f) << "\"walljumpverticalspeed\"";
  // Still the flight of an ordinary jump at speed 5, although the take-off was at 8, which by the
  // same formula would give 1.818 s.
  EXPECT_NEAR(q->mfJumpFlightTime, kFlight, 1e-6f);
  EXPECT_EQ(q->mfJumpImpulseY, 0.0f) << "the prepared take-off is used once";

  // A model that refuses a move never calls back: the step goes on.
  PersonSim* r = Jumper();
  r->SwitchMode(PM_AIR);
  r->mvVel = V_t{0, 0, 3};
  ASSERT_EQ(r->DoWallJump(&wall), 1);
  // Removed after the wall jump was accepted but before its first frame, so "walljumpin" is the
  // first move to be refused.
  DropModel(r);
  State(r);
  EXPECT_EQ(r->mnWallJumpStep, 200);
}

}  // namespace
