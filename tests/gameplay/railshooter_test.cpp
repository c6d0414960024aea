// The rail shooter: speed from the stick, boosts and their callback, pauses
// by script, the bank over the track, the steering plane, the end of the
// track and the end of the ride, waiting for the attached character,
// missing objects and tracks, and degenerate tracks and directions.

#include <cmath>

#include "gameplay/seekerfumeemittercomponent.h"
#include "tests/gameplay/railshooter_fixture.h"

namespace railtest {
namespace {

// Each test runs one pipeline: BakeRail writes the archetype, Ride makes the objects and spawns
// the rail, a message named "on" starts it, and Update steps it while the test sets mInput or
// calls script. Results come back through the component's getters, the matrices of the vehicle,
// cursor and camera, and the messages the probes write to gLog. A person has to exist before "on"
// is sent if the ride is to attach one. The boost timer, the boost callback and the local
// positions are static, so they outlast a ride, and the fixture resets them around each test.
constexpr float kQuarter = 0.25f;  // exact in binary: timers reach 0 exactly

TEST_F(RailShooterTest, TheStickSetsTheSpeedAndTheFireMessage) {
  BakeRail();
  RailShooterComponent* r = Ride();
  ASSERT_NE(r, nullptr);
  // The rail archetype stores the hash of "on" as its start message, so the rail stays idle after
  // spawning until this is sent.
  mRailBox->SendMsg((int)H("on"), 0);
  ASSERT_TRUE(r->IsActive());
  EXPECT_EQ(r->GetRailSpeed(), 1.0f) << "the base speed";
  // Forward stick blends from base 1 to max 2 and backward stick from base 1 down to min 0.5, so
  // the two halves have different slopes: 0.5 gives 1 + 0.5 x 1 = 1.5, but -0.5 gives 1 - 0.5 x
  // 0.5 = 0.75.
  const struct { float sy, speed; } cases[] = {{1.0f, 2.0f}, {-1.0f, 0.5f}, {0.5f, 1.5f}, {-0.5f, 0.75f}, {0.0f, 1.0f}};
  for (const auto& c : cases) {
    StickY(c.sy);
    r->Update(1.0f / 30);
    EXPECT_NEAR(r->GetRailSpeed(), c.speed, 1e-5f) << "sy " << c.sy;
  }

  // Probes log as container id, colon, message name, so the expected entries are built in the same
  // form.
  const std::string fire = std::to_string(kVehicleId) + ":" + MsgName(RailShooterComponent::MSG_FIRE);
  const std::string idle = std::to_string(kVehicleId) + ":" + MsgName(RailShooterComponent::MSG_NOFIRE);
  // Drops what the start and the five speed updates logged, so that the counts below cover exactly
  // two updates: one without the button and one with it.
  gLog.clear();
  r->Update(1.0f / 30);
  mInput.pressedB = 1;
  r->Update(1.0f / 30);
  EXPECT_EQ(Count(idle), 1);
  EXPECT_EQ(Count(fire), 1);
  EXPECT_EQ(gLog.size(), 2u) << "one of the two per update, to the vehicle only";
}

TEST_F(RailShooterTest, BoostsCostEnergyRunTheirTimeAndCallTheScript) {
  BakeRail();
  // Energy equal to the cost has to be enough, and the boost then leaves exactly 0.
  PersonSim* p = MakePerson(10.0f);  // exactly the cost
  RailShooterComponent* r = Ride();
  ASSERT_NE(r, nullptr);
  // The two callbacks add 1 and 100 to the same total, so its value tells which of them ran and
  // how often. The nil check is there because the first call finds no total yet.
  Load(
      "function count(n)\n"
      "  if boosts == nil then boosts = 0 end\n"
      "  boosts = boosts + n\n"
      "end\n"
      "function onboost() count(1) end\n"
      "function other() count(100) end\n"
      "function arm(r, f) r:setboostcb(f) end\n"
      "function speed(r) return r:getrailspeed() end");
  const VM::VarType self = Self(r);
  VM::VMObject* onboost = VM::GetFunction(Global("onboost"));
  VM::VMObject* other = VM::GetFunction(Global("other"));
  ASSERT_TRUE(onboost && other);
  // The global variable already holds the function, so the callback's own lock is measured against
  // this count and not against zero.
  const u16 globalLocks = onboost->lockCount;
  Call("arm", {self, *Global("onboost")});
  EXPECT_EQ(onboost->lockCount, globalLocks + 1) << "held while set";
  mRailBox->SendMsg((int)H("on"), 0);

  mInput.pipeBoost = 1;
  // The update that starts a boost sets the timer to the full second without taking its own step
  // off, so 1.0 is expected and not 0.75.
  r->Update(kQuarter);
  EXPECT_EQ(p->GetEnergy(), 0.0f);
  EXPECT_EQ(RailShooterComponent::mfBoostTimer, 1.0f);
  EXPECT_EQ(r->GetRailSpeed(), 3.0f);
  EXPECT_EQ(Number("boosts"), 1.0f);
  VM::VarType s = Call("speed", {self});
  ASSERT_EQ(s.type, VM::T_NUMBER);
  EXPECT_EQ(VM::GetNumber(&s), 3.0f) << "the boost speed while boosting";

  // Enough energy for another boost, so that an unchanged 50 proves the running timer blocked it
  // and not a lack of energy.
  p->mfEnergy = 50.0f;
  r->Update(kQuarter);  // still pressed: ignored while the timer runs
  EXPECT_EQ(p->GetEnergy(), 50.0f);
  EXPECT_EQ(RailShooterComponent::mfBoostTimer, 0.75f);
  mInput.pipeBoost = 0;
  // Two steps take the timer from 0.75 to 0.25 with the boost speed still on; the third below
  // reaches 0 and already uses the stick's speed.
  r->Update(kQuarter);
  r->Update(kQuarter);
  EXPECT_EQ(r->GetRailSpeed(), 3.0f);
  r->Update(kQuarter);
  EXPECT_EQ(RailShooterComponent::mfBoostTimer, 0.0f);
  EXPECT_EQ(r->GetRailSpeed(), 1.0f) << "the stick's speed on the update the timer runs out";
  EXPECT_EQ(Number("boosts"), 1.0f);

  // Not a function: reported, the held callback stays.
  const unsigned errors = VM::GetErrorCount();
  VM::VarType five;
  VM::SetNumber(&five, 5);
  // Passing a number must leave the old callback armed, which the next boost proves by raising the
  // total from 1 to 2. That boost also takes 10 from the 50 energy.
  Call("arm", {self, five});
  EXPECT_EQ(VM::GetErrorCount(), errors + 1);
  EXPECT_STREQ(VM::GetLastError(),
               "*** RailShooterComponent::DSetBoostCB - ERROR! Value passed in is not a function!\n");
  mInput.pipeBoost = 1;
  r->Update(kQuarter);
  EXPECT_EQ(Number("boosts"), 2.0f);
  EXPECT_EQ(p->GetEnergy(), 40.0f);

  // A replaced callback is the one called; the shared timer survives the ride.
  Call("arm", {self, *Global("other")});
  EXPECT_EQ(onboost->lockCount, globalLocks) << "let go when replaced";
  // The button is still held, so clearing the timer by hand lets the next update boost again
  // without waiting a second. The new callback then brings the total to 2 + 100 = 102.
  RailShooterComponent::mfBoostTimer = 0.0f;
  r->Update(kQuarter);
  EXPECT_EQ(Number("boosts"), 102.0f);
  mRailBox->SendMsg((int)H("off"), 0);
  EXPECT_EQ(RailShooterComponent::mfBoostTimer, 1.0f);
  EXPECT_EQ(RailShooterComponent::GetBoostCB(), other);
  const u16 held = other->lockCount;
  // The callback belongs to the class and not to one rail, so this call releases its lock. The
  // fixture's teardown calls it again, so it must also work with no callback set.
  RailShooterComponent::DestroyZephyrClass();
  EXPECT_EQ(other->lockCount, held - 1);
  EXPECT_EQ(RailShooterComponent::GetBoostCB(), nullptr);
}

TEST_F(RailShooterTest, PausesHoldEverythingUntilUnpausedOrTheirTimeIsUp) {
  BakeRail();
  RailShooterComponent* r = Ride();
  ASSERT_NE(r, nullptr);
  Load(
      "function hold(r) r:pause() end\n"
      "function holdfor(r, t) r:pause(t) end\n"
      "function go(r) r:unpause() end");
  const VM::VarType self = Self(r);
  mRailBox->SendMsg((int)H("on"), 0);
  // Angle 0.3 gives sx of about -0.96 and sy of about 0.30, so position, lean and speed are all
  // changing when the pause begins. With a centred stick a pause that let steering through would
  // go unseen.
  Stick(1.0f, 0.3f);  // steering, leaning and speeding
  Run(r, 1.0f, kQuarter);

  // Copies by value, because the getters return pointers to live matrices that later updates
  // overwrite.
  struct Snapshot {
    Mtx_t rail, vehicle, cursor, camera;
    float roll, travelled;
  };
  auto snap = [&] {
    return Snapshot{*r->GetRailMtx(),
                    *mVehicle->GetMtx(),
                    *mCursor->GetMtx(),
                    *mCamera->GetPlayerMtx(),
                    mCamera->GetCamera()->cam.roll,
                    r->GetTravelled()};
  };
  // Matrices are compared byte by byte, since a pause must leave them untouched and not merely
  // close.
  auto same = [](const Snapshot& a, const Snapshot& b) {
    return memcmp(&a.rail, &b.rail, sizeof a.rail) == 0 && memcmp(&a.vehicle, &b.vehicle, sizeof a.vehicle) == 0 &&
           memcmp(&a.cursor, &b.cursor, sizeof a.cursor) == 0 && memcmp(&a.camera, &b.camera, sizeof a.camera) == 0 &&
           a.roll == b.roll && a.travelled == b.travelled;
  };

  // A pause without a time has no end of its own: 20 updates pass here, and the ride moves again
  // only after the script unpauses it.
  Call("hold", {self});
  Snapshot before = snap();
  Run(r, 5.0f, kQuarter);
  EXPECT_TRUE(same(before, snap())) << "held until unpaused";
  Call("go", {self});
  r->Update(kQuarter);
  EXPECT_FALSE(same(before, snap()));

  VM::VarType two;
  VM::SetNumber(&two, 2);
  Call("holdfor", {self, two});
  before = snap();
  // Eight steps of 0.25 use up the 2 s exactly, yet the eighth is still held. The ninth ends the
  // pause and moves the ride in the same update.
  Run(r, 2.0f, kQuarter);
  EXPECT_TRUE(same(before, snap())) << "held for 2 s of updates";
  EXPECT_TRUE(r->IsPaused());
  r->Update(kQuarter);
  EXPECT_FALSE(r->IsPaused());
  EXPECT_FALSE(same(before, snap()));
}

TEST_F(RailShooterTest, ScriptErrorsReportAndChangeNothing) {
  BakeRail();
  RailShooterComponent* r = Ride();
  ASSERT_NE(r, nullptr);
  // The borrowed function takes a native method from the rail's table and calls it on an empty
  // table, so the native finds no component behind its first argument.
  Load(
      "function set(r, v) r:setrailspeed(v) end\n"
      "function hold(r) r:pause('soon') end\n"
      "function borrowed(r, name)\n"
      "  local f = r[name]\n"
      "  return f({})\n"
      "end");
  const VM::VarType self = Self(r);
  VM::VarType v;
  VM::SetNumber(&v, 2.5f);
  Call("set", {self, v});
  EXPECT_EQ(r->GetRailSpeed(), 2.5f);

  unsigned errors = VM::GetErrorCount();
  // A default-made value is no number. The speed set just before must survive the refused call,
  // and the running error count shows that each bad call reports exactly once.
  Call("set", {self, VM::VarType{}});
  EXPECT_EQ(VM::GetErrorCount(), ++errors);
  EXPECT_STREQ(VM::GetLastError(),
               "*** RailShooterComponent::DSetRailSpeed - ERROR! Value passed in is not a number!\n");
  EXPECT_EQ(r->GetRailSpeed(), 2.5f);

  Call("hold", {self});
  EXPECT_EQ(VM::GetErrorCount(), ++errors) << "a pause's time that is no number";
  EXPECT_FALSE(r->IsPaused());

  const struct {
    const char* method;
    const char* report;
  } cases[] = {
      {"getrailspeed", "*** RailShooterComponent::DGetRailSpeed - Error, could not find Zephyr Object ***\n"},
      {"pause", "RailShooterComponent::DPause - ERROR! Could not find Zephyr Object!\n"},
      {"unpause", "RailShooterComponent::DUnPause - ERROR! Could not find Zephyr Object!\n"},
  };
  for (const auto& c : cases) {
    VM::VarType name;
    VM::SetString(&name, VM::NewString(c.method));
    // The native must still return to the script in good order, here with nil, after it has
    // reported.
    EXPECT_EQ(Call("borrowed", {self, name}).type, VM::T_NIL) << c.method;
    EXPECT_EQ(VM::GetErrorCount(), ++errors) << c.method;
    EXPECT_STREQ(VM::GetLastError(), c.report);
  }
  EXPECT_FALSE(r->IsPaused());
}

// Roll 0 to 90 degrees over 10 s: the bank follows real time, not the track.
TEST_F(RailShooterTest, TheFrameBanksWithTimeAtAnySpeed) {
  BakeRail([](W& w) { w.Float(kEndRoll, 90.0f); });
  RailShooterComponent* r = Ride();
  ASSERT_NE(r, nullptr);
  // With an input present, a centred stick would set the speed back to the base on every update
  // and the second pass would run at 1 instead of 2.
  PlayerMgr::HostSetPlayerInput(nullptr);  // the speed stays where it is set
  mRailBox->SendMsg((int)H("on"), 0);
  const float deg45 = 0.78539816f;
  for (float speed : {1.0f, 2.0f}) {
    // Turning off and on again starts the track and the roll from the beginning for each speed;
    // without it the second pass would carry on from the first one's place.
    mRailBox->SendMsg((int)H("off"), 0);
    mRailBox->SendMsg((int)H("on"), 0);
    r->SetRailSpeed(speed);
    gLog.clear();
    // 160 steps of 1/32 s add up to exactly 5 s, half of the 10 s track, so the roll is 90 x 5 /
    // 10 = 45 degrees at either speed.
    Run(r, 5.0f, 1.0f / 32);
    EXPECT_NEAR(r->GetRollAngle(), deg45, 1e-4f) << "speed " << speed;
    EXPECT_NEAR(mCamera->GetCamera()->cam.roll, deg45, 1e-4f);
    const Mtx_t* m = r->GetRailMtx();
    EXPECT_NEAR(m->m[1][1], std::cos(deg45), 1e-3f) << "the frame's up has turned by 45 degrees";
    EXPECT_NEAR(m->m[2][2], 1.0f, 1e-4f) << "about the track's direction";
    EXPECT_EQ(memcmp(mCamera->GetPlayerMtx(), m, sizeof *m), 0) << "the camera gets the rail frame";
    // At speed 2 the 5 s cover all 10 units, so only that pass reaches the end and sends its
    // message. The log was cleared for this pass, so earlier entries can't count.
    const bool ended = Count(std::to_string(H("rail1")) + ":x") > 0;
    EXPECT_EQ(ended, speed == 2.0f);
    // The tolerance is just over one step of travel at the higher speed, 2 / 32 = 0.0625.
    EXPECT_NEAR(m->m[3][2], 5.0f * speed, 0.07f) << "the frame's place on the track";
  }
}

// The city's tracks have no normals: the bank is measured from the
// container's up axis and does not build on itself.
TEST_F(RailShooterTest, ATrackWithoutNormalsBanksFromTheContainersUp) {
  BakeRail([](W& w) { w.Float(kEndRoll, 90.0f); });
  using namespace AnimWriter;
  // Linear keys carry a position only. The base speed of 1 puts the frame on the middle key, z =
  // 5, after 5 s.
  RailShooterComponent* r =
      Ride(Track(ANIMKEY_LINV, 4, 0, {LinV(0, {0, 0, 0}), LinV(5, {0, 0, 5}), LinV(10, {0, 0, 10})}));
  ASSERT_NE(r, nullptr);
  PlayerMgr::HostSetPlayerInput(nullptr);
  mRailBox->SendMsg((int)H("on"), 0);
  Run(r, 5.0f, 1.0f / 32);
  EXPECT_NEAR(r->GetRollAngle(), 0.78539816f, 1e-4f);
  EXPECT_NEAR(r->GetRailMtx()->m[1][1], std::cos(0.78539816f), 1e-3f);
  EXPECT_NEAR(r->GetRailMtx()->m[3][2], 5.0f, 1e-3f);
}

TEST_F(RailShooterTest, TheRideStaysInThePlaneAndEndsOnlyByMessage) {
  BakeRail([](W& w) { w.Word(kAttach, 1); });
  PersonSim* p = MakePerson();
  RailShooterComponent* r = Ride();
  ASSERT_NE(r, nullptr);
  // Taken after the objects are made but before the ride starts, so that the locks the ride takes
  // and gives back can be told from any others.
  const int vehicleLocks = mVehicle->GetLockCount(), cursorLocks = mCursor->GetLockCount();
  mRailBox->SendMsg((int)H("on"), 0);
  ASSERT_TRUE(r->IsActive());
  EXPECT_EQ(PlayerMgr::bUpdatePlayerMtx, 0);
  // The person is given the address of the rail's own matrix and not a copy, so the link has to be
  // cut before the rail is destroyed.
  EXPECT_EQ(p->mpAttachMtx, r->GetVehicleMtx());
  EXPECT_TRUE(p->TstFlag(LO_ATTACHED) && p->TstFlag(HI_RAIL) && p->TstFlag(HI_PERPENDICULAR));
  EXPECT_EQ(mVehicle->GetLockCount(), vehicleLocks + 1);
  EXPECT_EQ(mCursor->GetLockCount(), cursorLocks + 1);

  // With sy at 0 the ride keeps the base speed of 1 and needs about 10 s for the track, so the 12
  // s loop leaves about 2 s of updates at its end.
  Stick(1.0f, 0.0f);  // sx = -1: full left
  const std::string end = std::to_string(H("rail1")) + ":x";
  int endedAt = -1;
  for (int i = 0; i < 12 * 30; i++) {
    // An attached ride waits for its rider, so without this the vehicle would stop advancing.
    Follow(r);
    r->Update(1.0f / 30);
    if (endedAt < 0 && Count(end) > 0) endedAt = i;
  }
  EXPECT_EQ(RailShooterComponent::mLocalPlayerPos.x, -1.0f) << "stopped at the half-width";
  EXPECT_NEAR(mVehicle->GetMtx()->m[3][0], -1.0f, 1e-4f);
  EXPECT_NEAR(mCursor->GetMtx()->m[3][2], 15.0f, 1e-3f) << "5 ahead of the vehicle at the end";
  ASSERT_GE(endedAt, 0);
  // One message per update from the first one on: if the end came at step 299, the 360 steps would
  // give 360 - 299 = 61 messages.
  EXPECT_EQ(Count(end), 12 * 30 - endedAt) << "the end message on every update from the end on";
  EXPECT_TRUE(r->IsActive());
  // Track time is held at the length exactly, although the loop ran 2 s longer.
  EXPECT_EQ(r->GetTrackTime(), 10.0f);

  // Reaching the end leaves the ride active; this message is what detaches the rider, releases
  // both locks and returns the camera feed.
  mRailBox->SendMsg((int)H("off"), 0);
  EXPECT_FALSE(r->IsActive());
  EXPECT_EQ(PlayerMgr::bUpdatePlayerMtx, 1);
  EXPECT_FALSE(p->TstFlag(LO_ATTACHED | HI_RAIL | HI_PERPENDICULAR));
  EXPECT_EQ(mVehicle->GetLockCount(), vehicleLocks);
  EXPECT_EQ(mCursor->GetLockCount(), cursorLocks);
  EXPECT_EQ(r->GetVehicle(), nullptr);
  EXPECT_EQ(r->GetRailSpeed(), 0.0f);
}

// A rail that goes while it runs leaves no one on its freed vehicle matrix
// and gives the camera feed back.
TEST_F(RailShooterTest, ARunningRailThatGoesLetsGoOfItsRider) {
  BakeRail([](W& w) { w.Word(kAttach, 1); });
  PersonSim* p = MakePerson();
  RailShooterComponent* r = Ride();
  ASSERT_NE(r, nullptr);
  mRailBox->SendMsg((int)H("on"), 0);
  ASSERT_EQ(p->mpAttachMtx, r->GetVehicleMtx());
  // Destroys the rail without an "off" message. The fixture owns the person, so it outlives the
  // rail and can be checked for leftover links.
  Reset();
  EXPECT_EQ(p->mpAttachMtx, nullptr);
  EXPECT_FALSE(p->TstFlag(LO_ATTACHED | HI_RAIL));
  EXPECT_EQ(PlayerMgr::bUpdatePlayerMtx, 1);
}

TEST_F(RailShooterTest, TheUpdateWaitsForTheAttachedCharacter) {
  BakeRail([](W& w) { w.Word(kAttach, 1); });
  PersonSim* p = MakePerson();
  RailShooterComponent* r = Ride();
  ASSERT_NE(r, nullptr);
  mRailBox->SendMsg((int)H("on"), 0);
  Follow(r);
  r->Update(0.1f);
  const float moved = r->GetTravelled();
  EXPECT_GT(moved, 0.0f);
  // An offset of 0.01 on one axis is enough to hold the whole update back; once the person's
  // position matches again the ride goes on from where it stood.
  p->mvPrevAttachedPos.x += 0.01f;  // it has not caught up
  r->Update(0.1f);
  EXPECT_EQ(r->GetTravelled(), moved);
  Follow(r);
  r->Update(0.1f);
  EXPECT_GT(r->GetTravelled(), moved);
}

TEST_F(RailShooterTest, MissingObjectsAndAMissingTrack) {
  BakeRail();
  RailShooterComponent* r = Ride({}, false);  // no container has the ids
  ASSERT_NE(r, nullptr);
  mRailBox->SendMsg((int)H("on"), 0);
  ASSERT_TRUE(r->IsActive());
  EXPECT_EQ(r->GetVehicle(), nullptr);
  EXPECT_EQ(r->GetCursor(), nullptr);
  // Firing has no vehicle to send its message to, and the ride must still cover its 1 unit in 1 s.
  mInput.pressedB = 1;
  Run(r, 1.0f);
  EXPECT_NEAR(r->GetTravelled(), 1.0f, 1e-4f);
  mRailBox->SendMsg((int)H("off"), 0);
  EXPECT_FALSE(r->IsActive());
}

TEST_F(RailShooterTest, ARailWithoutATrackRefusesToStart) {
  // Starts the rail as it spawns, so the refusal is reported during Spawn and the error count has
  // to be read before it.
  BakeRail([](W& w) { w.Word(kIsActive, 1); });
  const unsigned errors = VM::GetErrorCount();
  mVehicle = Make("vehicle", kVehicleId);
  // Placed by hand, because Ride would replace an empty track with its default line.
  Place({{"rail1", "rail", {}}});
  mRailBox = Spawn("rail1");
  ASSERT_NE(mRailBox, nullptr);
  auto* r = static_cast<RailShooterComponent*>(mRailBox->GetComponentByType(RailShooterComponent::TYPE));
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->IsActive());
  EXPECT_EQ(VM::GetErrorCount(), errors + 1);
  EXPECT_STREQ(VM::GetLastError(), "*** RailShooterComponent::TurnOn - Error, the rail has no track ***\n");
  EXPECT_EQ(PlayerMgr::bUpdatePlayerMtx, 1);
  // Updating a rail that refused to start must leave the vehicle where it was made.
  r->Update(0.1f);
  EXPECT_EQ(mVehicle->GetMtx()->m[3][2], 0.0f);
}

// One key: no length, no direction. The container's forward and no roll
// rate stand in; nothing reaches a matrix as NaN.
TEST_F(RailShooterTest, AOneKeyTrackStaysFinite) {
  BakeRail([](W& w) {
    w.Float(kStartRoll, 10.0f);
    w.Float(kEndRoll, 90.0f);
  });
  const V_t at = {1, 2, 3}, n = {0, 1, 0};
  // Start, end and both tangents share one point, so the length is 0, and a roll rate or direction
  // worked out from it would divide by zero.
  RailShooterComponent* r = Ride(AnimWriter::Track(ANIMKEY_SPLV, 13, 0, {AnimWriter::SplVN(0, at, at, at, n)}), false);
  ASSERT_NE(r, nullptr);
  mRailBox->SendMsg((int)H("on"), 0);
  ASSERT_TRUE(r->IsActive());
  EXPECT_EQ(r->GetTrackLength(), 0.0f);
  Run(r, 1.0f);
  EXPECT_TRUE(Finite(*r->GetRailMtx()));
  EXPECT_TRUE(Finite(*mCamera->GetPlayerMtx()));
  // The roll stays at its start of 10 degrees, about 0.1745 radians, instead of moving towards 90.
  EXPECT_NEAR(r->GetRollAngle(), 10.0f * 0.017453292f, 1e-6f);
  EXPECT_NEAR(r->GetForward().z, 1.0f, 1e-5f) << "the container's forward";
  EXPECT_NEAR(r->GetRailMtx()->m[3][0], 1.0f, 1e-5f);
  EXPECT_GT(Count(std::to_string(H("rail1")) + ":x"), 0) << "at the end at once";
}

// Without a vehicle or a rider the frame starts facing against the track and
// turns about its up axis.
TEST_F(RailShooterTest, AFrameFacingAgainstTheTrackTurnsAboutItsUpAxis) {
  BakeRail();
  RailShooterComponent* r = Ride({}, false);
  ASSERT_NE(r, nullptr);
  PlayerMgr::HostSetPlayerInput(nullptr);
  mRailBox->SendMsg((int)H("on"), 0);
  // Starting sets the base speed, so the zero has to come afterwards. The frame then stays in
  // place and turning is the only change.
  r->SetRailSpeed(0.0f);
  for (int i = 0; i < 45; i++) {
    r->Update(1.0f / 30);
    // Opposite directions have a zero cross product and so no turning axis of their own;
    // normalising it would give NaN. Checking at each step shows the first update at which that
    // happens.
    ASSERT_TRUE(Finite(*r->GetRailMtx())) << i;
    EXPECT_NEAR(r->GetForward().y, 0.0f, 1e-4f) << i;
  }
  EXPECT_GT(r->GetForward().z, 0.99f) << "turned round";
}

TEST_F(RailShooterTest, TheVehiclesFumesCountAsTheVehicles) {
  SeekerFumeEmitterComponentFactoryForceLink();
  // Bakes the vehicle archetype again with the emitter added. This must come before Ride, which
  // makes the vehicle from it.
  Bake({{"vehicle", {Probe(), CompSpec{"fumes", (u32)SeekerFumeEmitterComponent::TYPE, nullptr}}}});
  BakeRail();
  RailShooterComponent* r = Ride();
  ASSERT_NE(r, nullptr);
  auto* e = static_cast<SeekerFumeEmitterComponent*>(mVehicle->GetComponentByType(SeekerFumeEmitterComponent::TYPE));
  ASSERT_NE(e, nullptr);
  mRailBox->SendMsg((int)H("on"), 0);
  EXPECT_EQ(e->FumeOwner(), (void*)mVehicle);
  EXPECT_FALSE(e->mFumeOwner.IsPerson());
}

TEST_F(RailShooterTest, TheVehicleLeansWithTheStickWithoutARider) {
  BakeRail();
  RailShooterComponent* r = Ride();
  ASSERT_NE(r, nullptr);
  mRailBox->SendMsg((int)H("on"), 0);
  StickY(1.0f);
  // 0.25 s at 2 per second gives 0.5. The four updates that follow could add 2 more, but the lean
  // stops at the stick's 1.
  r->Update(kQuarter);
  EXPECT_EQ(r->GetPitchLean(), 0.5f) << "2 per second";
  Run(r, 1.0f, kQuarter);
  EXPECT_EQ(r->GetPitchLean(), 1.0f) << "not past the stick";
  // Pitched 30 degrees about the frame's right axis.
  EXPECT_NEAR(std::fabs(mVehicle->GetMtx()->m[2][1]), 0.5f, 1e-4f);
}

// The function is static and changes the angle through its reference, so no fixture or component
// is needed. The step is 2 x dt and is cut off at the target: 0.9 + 0.5 gives 1 and not 1.4, and
// an angle already there stays.
TEST(RailShooterAngle, SetVehicleAngleStepsTowardsTheTarget) {
  const struct {
    float angle, target, dt, out;
  } cases[] = {{0, 1, 0.25f, 0.5f}, {0, 1, 1, 1}, {0, -1, 0.25f, -0.5f}, {0.9f, 1, 0.25f, 1}, {1, 1, 1, 1}};
  for (const auto& c : cases) {
    float a = c.angle;
    RailShooterComponent::SetVehicleAngle(c.dt, a, c.target);
    EXPECT_EQ(a, c.out) << c.angle << " -> " << c.target;
  }
}

}  // namespace
}  // namespace railtest
