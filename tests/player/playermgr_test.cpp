// The player manager: its desc and block, making and dropping the player
// with the four cameras and the listener, the camera switch, the listener
// and spawn trail each frame, and the "playermgr" script table.

#include "player/playermgr.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "components/descmgr.h"
#include "core/brixmtx.h"
#include "core/byteorder.h"
#include "core/hostnames.h"
#include "core/inplay.h"
#include "core/rominstance.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "player/ballnchaincamera.h"
#include "player/basecamera.h"
#include "player/cameraaim.h"
#include "player/camerafixed.h"
#include "player/camerarail.h"
#include "player/player.h"
#include "player/playerdescs.h"
#include "script/dscriptmgr.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"
#include "tests/components/phys_fixture.h"
#include "tests/support/native_args.h"
#include "tests/support/testutil.h"
#include "tools/bakelib/citywriter.h"

namespace {

using namespace phystest;

// Runs the player manager on the sample disc's descs with a live script manager, physics world and
// game persistence, and checks its state after direct calls and script calls. The fixture builds
// those services and a start marker, but the manager itself is made by each test, mostly through
// MakePlayer. Camera switches and beams are requests that need Run, which steps PlayerMgr::Update,
// before their result can be read. The starting player count is static and outlives the manager,
// so the fixture sets it back around each test.
constexpr f32 kDt = 1.0f / 60.0f;
constexpr f32 kPi = 3.14159265f;

// Compares axis by axis, so a failure names the component that is off.
void ExpectNear(const V_t& a, const V_t& b, f32 tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Its player has no person, so health, zones and deaths can't be tested on a person here; position
// comes from the player's own matrix.
class PlayerMgrTest : public PhysTest {
 protected:
  // Order matters: what outlives the test heap (sound, descs, game state, the script manager's
  // lasting tables) is made before PhysTest::SetUp, and what belongs to a single test after it.
  void SetUp() override {
    Keystone::Sound::SoundMgrSingleton::Instance();  // made outside the checked heap
    ASSERT_TRUE(DescMgr::Create(128 << 10));
    BaseCamDesc_Register();
    RailCamDesc_Register();
    FixedCamDesc_Register();
    CamAimDesc_Register();
    BallNChainCamDesc_Register();
    PlayerDesc_Register();
    ASSERT_TRUE(PlayerMgrDesc_Register());
    std::vector<u8> text = Test_ReadFile(Test_SourceDir() + "/disc/global/scripts/player.ddf");
    ASSERT_FALSE(text.empty());
    // The types are registered above, before the text is read, so that its records find their
    // type; the fix-up below then finishes them, for instance by scaling the manager's colours.
    DescMgr::AddXML(reinterpret_cast<const char*>(text.data()), (int)text.size(), 0);
    DescMgr::Fixup();
    ASSERT_TRUE(GameState::Create(nullptr, 96, "QS", 10));
    // The script manager makes its lasting tables on first use: outside the test heap.
    static bool warm = false;
    // Runs once per process: a full create, load and destroy leaves the lasting tables behind, and
    // the manager for the test itself is created further down.
    if (!warm) {
      ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
      const char kWarm[] = "function warm() return 1 end\n";
      // The size leaves out the terminating zero that sizeof counts.
      DScriptMgr::LoadScript(kWarm, (int)sizeof kWarm - 1, "test/scripts/warm.ds");
      DScriptMgr::Destroy();
      warm = true;
    }
    PhysTest::SetUp();
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    // Both are statics that another test may have changed, so each test starts from known values.
    PlayerMgr::mvStartingPlayerCount = 1;
    PlayerMgr::bUpdatePlayerMtx = 1;
    // Start marker at (10, 0, 4), turned a quarter round the up axis.
    bake::RomInstanceDesc d;
    d.id = 0x5747;
    d.position = {10, 0, 4};
    // A quaternion holds the half angle: a turn of pi / 2 about y gives sin(pi / 4) and cos(pi /
    // 4), both about 0.7071.
    d.rotation = {0, std::sin(kPi / 4), 0, std::cos(kPi / 4)};
    const bake::Bytes b = bake::RomInstanceRecord(d);
    // The record is copied into aligned memory because Marker() reads these bytes as a
    // RomInstance.
    mMarker = static_cast<u8*>(_Mem_AllocAlign((u32)b.size(), 4));
    ASSERT_NE(mMarker, nullptr);
    memcpy(mMarker, b.data(), b.size());
  }
  // Undoes SetUp roughly backwards: the manager goes before the script classes of its cameras and
  // before the marker it was given, and the game state and descs go last because they were made
  // before the physics fixture.
  void TearDown() override {
    PlayerMgr::Destroy();
    CameraRail::DestroyZephyrClass();
    CameraFixed::DestroyZephyrClass();
    BallNChainCamera::DestroyZephyrClass();
    Mem_Free(mMarker);
    // Some tests set this to 2, and the next one must not inherit it.
    PlayerMgr::mvStartingPlayerCount = 1;
    DScriptMgr::Destroy();
    PhysTest::TearDown();
    GameState::Destroy();
    DescMgr::Destroy();
  }

  RomInstance* Marker() { return reinterpret_cast<RomInstance*>(mMarker); }
  // A failed assertion in here returns from this helper only, so the calling test still goes on to
  // its next line.
  void MakePlayer(int noJoin = 1) {
    PlayerMgr::Create();
    ASSERT_NE(PlayerMgr::mpPlayerMgr, nullptr);
    PlayerMgr::CreatePlayer(Marker(), nullptr, nullptr, (int)H("player"), noJoin, 0);
    ASSERT_NE(PlayerMgr::GetPlayer(0), nullptr);
  }
  // Dereferences the manager pointer unchecked, so it may be used only between Create and Destroy.
  static PlayerMgr& M() { return *PlayerMgr::mpPlayerMgr; }
  // Each step is 1/60 s, so Run(10) covers a sixth of a second. Only the manager is stepped, not
  // the physics world.
  static void Run(int frames) {
    for (int i = 0; i < frames; i++) PlayerMgr::Update(kDt);
  }

  // Loads script text; false when it does not compile.
  static bool Script(const std::string& source) {
    return DScriptMgr::LoadScript(source.data(), (int)source.size(), "test/scripts/playermgr.ds") == 1;
  }
  // Calls a global function without arguments; its result.
  static VM::VarType Call(const char* fn) {
    // Slot 0 carries the result back, so it is cleared first to keep a value of an earlier call
    // from being read as this one's.
    VM::SetNil(0);
    VM::Call(H(fn), 1, 0, 0);
    return *VM::Slot(0);
  }

  static bool Bool(const char* fn) {
    // GetAsBool takes an address, hence the local copy of the result.
    VM::VarType v = Call(fn);
    return VM::GetAsBool(&v) != 0;
  }

  // Owned by the fixture: allocated in SetUp, freed in TearDown after the manager has gone.
  u8* mMarker = nullptr;
};

// ---- Desc and block ----------------------------------------------------------

TEST_F(PlayerMgrTest, DescTypeHasElevenEntriesAndTheRecordScalesItsColours) {
  const DescMgr::DescType* t = DescMgr::FindType((int)PLAYERMGR_DESC_TYPE);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->size, 68u);
  EXPECT_EQ(t->fieldCount, 11);
  const auto* d = static_cast<const PlayerMgrDesc*>(DescMgr::FindID((int)H("playermgr"), (int)PLAYERMGR_DESC_TYPE));
  ASSERT_NE(d, nullptr) << "the sample disc carries the record";
  ExpectNear(d->p2RelativePos, V_t{1.1f, 0, 0});
  EXPECT_FLOAT_EQ(d->createPlayerDis, 2.2f);
  // The record's colours are in 0..255 and the first fix-up, in SetUp, brings them to 0..1: 65
  // becomes about 0.255. Scaled a second time it would drop to about 0.001.
  ExpectNear(d->p1Color, V_t{65 / 255.0f, 85 / 255.0f, 212 / 255.0f});
  ExpectNear(d->p2Color, V_t{162 / 255.0f, 28 / 255.0f, 49 / 255.0f});
  DescMgr::Fixup();  // a second fix-up leaves scaled colours alone
  ExpectNear(d->p1Color, V_t{65 / 255.0f, 85 / 255.0f, 212 / 255.0f});
}

TEST_F(PlayerMgrTest, LivesComeFromTheBlockElseTheLifeCount) {
  PlayerMgr::Create();
  EXPECT_EQ(M().lives, 1) << "\"lifecount\" without a block";
  // A negative value is chosen on purpose: it shows whether the sign survives the trip from a
  // signed byte to a 32-bit word and back.
  M().lives = -2;
  M().twoPlayer = 1;
  PlayerMgr::UpdateGameState();
  const u8* b = static_cast<const u8*>(GameState::GetGamePersistence()->Load(PLAYERMGR_DESC_TYPE));
  ASSERT_NE(b, nullptr);
  // The two-player flag comes first and the lives second: -2 widened to 32 bits is FF FF FF FE.
  const u8 want[8] = {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(memcmp(b, want, 8), 0) << "two big-endian words, each a sign-extended byte";
  // A new manager has no memory of the old one, so the -2 read below can only have come through
  // the game persistence.
  PlayerMgr::Destroy();
  PlayerMgr::Create();
  EXPECT_EQ(M().lives, -2) << "from the block";
  PlayerMgr::Destroy();
  // A damaged save's block of one word counts as none (its lives word is not there).
  ASSERT_NE(GameState::GetGamePersistence()->Save(PLAYERMGR_DESC_TYPE, 4), nullptr);
  // The saved block is 4 bytes long now, while the lives word would start at offset 4, so the
  // count falls back to the desc's 1.
  PlayerMgr::Create();
  EXPECT_EQ(M().lives, 1) << "a short block";
}

// A "lifecount" outside 0..10 is read into it, and a saved lives word
// outside the signed byte of lives saturates as "addlife" does, each with
// one report (they used to wrap: 300 gave 44 lives, 128 gave -128).
TEST_F(PlayerMgrTest, LivesFromTheDescAreKeptInTheirRangeAndFromTheSaveInTheByte) {
  // One run of Create: a lifecount text, an optional saved word, and the lives and error reports
  // expected from them.
  struct Row {
    const char* lifecount;  // text of the desc's field
    s32 saved;              // the block's lives word; INT32_MIN: no block
    int lives;
    int reports;
  };
  // The desc's value is held to 0..10, so 300 gives 10 and -1 gives 0. The saved word is held to
  // -128..127 instead, so 300 gives 127 and -200 gives -128, while -3 fits and passes without a
  // report.
  const Row rows[] = {
      {"300", INT32_MIN, 10, 1},  {"-1", INT32_MIN, 0, 1},      {"10", INT32_MIN, 10, 0},
      {"1", 300, 127, 1},         {"1", -200, -128, 1},         {"1", 128, 127, 1},
      {"1", -3, -3, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("lifecount ") + r.lifecount + ", saved " + std::to_string(r.saved));
    // Drops the previous row's record, so that the one added below under the same name is the one
    // in force.
    DescMgr::Flush(0);
    const std::string desc = std::string("<descriptors><playermgr name=\"playermgr\"><settings lifecount=\"") +
                             r.lifecount + "\"/></playermgr></descriptors>";
    // Capturing spans both the parsing of the desc and Create, so a report counts whichever of the
    // two steps makes it.
    testing::internal::CaptureStderr();
    DescMgr::AddXML(desc.c_str(), (int)desc.size(), 0);
    // The previous row's block must go as well, or a row without a saved value would still find
    // one.
    GameState::GetGamePersistence()->Flush();
    if (r.saved != INT32_MIN) {
      u8* b = static_cast<u8*>(GameState::GetGamePersistence()->Save(PLAYERMGR_DESC_TYPE, PlayerMgr::BLOCK_SIZE));
      ASSERT_NE(b, nullptr);
      // Same layout as UpdateGameState writes: the two-player word at offset 0, the lives at
      // offset 4.
      WriteBE32(b, 0);
      WriteBE32(b + 4, (u32)r.saved);
    }
    PlayerMgr::Create();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(M().lives, r.lives);
    size_t reports = 0;
    // Counts each place where "Error" occurs; starting one character further on keeps the search
    // from finding the same place again.
    for (size_t at = log.find("Error"); at != std::string::npos; at = log.find("Error", at + 1)) reports++;
    EXPECT_EQ(reports, (size_t)r.reports) << log;
    PlayerMgr::Destroy();
  }
}

// ---- Making and dropping the player ------------------------------------------

TEST_F(PlayerMgrTest, CreatePlayerMakesPlayerZeroTheCamerasAndTheListener) {
  MakePlayer();
  Player* p = PlayerMgr::GetPlayer(0);
  EXPECT_EQ(PlayerMgr::GetPlayer(1), nullptr) << "no second Player is made";
  EXPECT_EQ(PlayerMgr::GetNumberOfPlayers(), 1);
  ExpectNear(*p->GetPos(), V_t{10, 0, 4});
  ExpectNear(*PlayerMgr::GetPos(-1), V_t{10, 0, 4});
  // Id 1 has no camera though it lies inside the range; -1 and 5 lie just outside it and must give
  // null too.
  for (int id : {0, 2, 3, 4}) EXPECT_NE(PlayerMgr::GetCamera(id), nullptr) << id;
  for (int id : {-1, 1, 5}) EXPECT_EQ(PlayerMgr::GetCamera(id), nullptr) << id;
  EXPECT_EQ(PlayerMgr::GetBaseCamera(), PlayerMgr::GetCamera(4)) << "the follow camera is current";
  EXPECT_EQ(PlayerMgr::GetMeadowCamera(), PlayerMgr::GetCamera(4)->GetCamera());
  V_t join = *p->GetPos();
  // Row 0 of the matrix is the side axis, and 1.1 is the x of the desc's p2RelativePos. The
  // quarter turn lays this axis along z, so the join point differs from the player mainly in z.
  const V_t side = Mtx_Row(p->GetMtx(), 0);
  join = V_t{join.x + 1.1f * side.x, join.y + 1.1f * side.y, join.z + 1.1f * side.z};
  ExpectNear(M().joinPosition, join);
  EXPECT_GT(std::fabs(side.z), 0.9f) << "the marker's turn reaches the side axis";
  Keystone::Sound::SoundListener* ear = PlayerMgr::GetSoundListener();
  ASSERT_NE(ear, nullptr);
  // Row 3 is the camera's position. The listener starts there; it moves to the player once frames
  // are run.
  ExpectNear(ear->mPosition, Mtx_Row(PlayerMgr::GetBaseCamera()->GetCamToWorldMtx(), 3));

  M().playerCount = 2;  // two players counted: a further call does nothing
  // The desc id 77 is a marker value: had the call gone through, player2Desc would hold it instead
  // of the first call's id.
  PlayerMgr::CreatePlayer(Marker(), nullptr, nullptr, 77, 1, 0);
  EXPECT_EQ(M().player2Desc, H("player"));
  // Put back before the player is dropped, so DestroyPlayer starts from the true count of one.
  M().playerCount = 1;

  PlayerMgr::DestroyPlayer();
  EXPECT_EQ(PlayerMgr::GetPlayer(0), nullptr);
  for (int id : {0, 2, 3, 4}) EXPECT_EQ(PlayerMgr::GetCamera(id), nullptr) << id;
  EXPECT_EQ(PlayerMgr::GetSoundListener(), nullptr);
  EXPECT_EQ(PlayerMgr::GetMeadowCamera(), nullptr);
  EXPECT_EQ(PlayerMgr::GetPos(-1), nullptr);
  EXPECT_EQ(M().playerCount, 0);
  EXPECT_EQ(M().player2Desc, 0u);
}

// The starting count is read when the player is made, so it has to be set before MakePlayer.
// Dropping the player clears the flag, which is why the second half can test the one-player case
// afresh.
TEST_F(PlayerMgrTest, TwoStartingPlayersSetTheFlagWithoutABlock) {
  PlayerMgr::mvStartingPlayerCount = 2;
  MakePlayer();
  EXPECT_EQ(M().twoPlayer, 1);
  EXPECT_EQ(PlayerMgr::GetPlayer(1), nullptr);
  PlayerMgr::DestroyPlayer();
  EXPECT_EQ(M().twoPlayer, 0);
  PlayerMgr::mvStartingPlayerCount = 1;
  MakePlayer(0);
  EXPECT_EQ(M().twoPlayer, 0) << "no block, one starting player";
}

// Queries have to answer null, zero or false, and Update and CreatePlayer have to do nothing;
// CreatePlayer in particular must not make a manager by itself.
TEST_F(PlayerMgrTest, WithoutAManagerEveryQueryIsEmpty) {
  EXPECT_EQ(PlayerMgr::GetPlayer(0), nullptr);
  EXPECT_EQ(PlayerMgr::GetPos(-1), nullptr);
  EXPECT_EQ(PlayerMgr::GetVel(0), nullptr);
  EXPECT_EQ(PlayerMgr::GetMeadowCamera(), nullptr);
  EXPECT_EQ(PlayerMgr::GetNumberOfPlayers(), 0);
  EXPECT_FALSE(PlayerMgr::IsDead());
  PlayerMgr::Update(kDt);
  PlayerMgr::CreatePlayer(Marker(), nullptr, nullptr, (int)H("player"), 1, 0);
  EXPECT_EQ(PlayerMgr::GetPlayer(0), nullptr);
}

// ---- The frame ---------------------------------------------------------------

TEST_F(PlayerMgrTest, SetCameraModeBlendsTheRailCameraOnTheNextUpdateOnly) {
  MakePlayer();
  ASSERT_TRUE(
      Script("function rail() playermgr:setcameramode('railcam') end\n"
             "function follow() playermgr:setcameramode('ballnchaincam') end\n"
             "function other() playermgr:setcameramode('nosuchcam') end\n"));
  BaseCamera* follow = PlayerMgr::GetCamera(4);
  BaseCamera* rail = PlayerMgr::GetCamera(0);
  // Only a call that asks for a switch not asked for yet counts.
  const u32 key = InPlay_NameKey("playermgr_setcameramode");
  // The counter keeps growing over the calls, so each one is judged by the difference it makes,
  // not by the total.
  auto call = [&](const char* fn, u32 acts) {
    const u32 before = InPlay_Acts(INPLAY_NATIVE, key);
    Call(fn);
    EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, key) - before, acts) << fn;
  };
  call("follow", 0);
  EXPECT_EQ(M().switchCamera, 0) << "the current camera asked for again";
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  // An unknown mode name is reported with the script function, its file and the name, and leaves
  // no request pending.
  call("other", 0);
  EXPECT_EQ(M().switchCamera, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("'other' (test/scripts/playermgr.ds), calling playermgr_setcameramode, names the camera mode "
                     "'nosuchcam'"),
            std::string::npos)
      << log;
  // The first request is pending and counts once; the same request again before the frame changes
  // nothing, so it counts 0.
  call("rail", 1);
  call("rail", 0);  // asked for already
  EXPECT_EQ(PlayerMgr::GetBaseCamera(), follow) << "a request until the next frame";
  // This frame carries out the request: the rail camera becomes current, remembers the follow
  // camera as its blend source, and the request flag goes back to 0.
  Run(1);
  EXPECT_EQ(PlayerMgr::GetBaseCamera(), rail);
  EXPECT_EQ(rail->mpBlendFrom, follow);
  EXPECT_EQ(M().switchCamera, 0);
  // Cleared by hand so that a blend started by the next call would show up as a non-null pointer.
  rail->mpBlendFrom = nullptr;
  call("rail", 0);
  Run(1);
  EXPECT_EQ(rail->mpBlendFrom, nullptr) << "the same mode again: no blend";
  call("follow", 1);
  Run(1);
  EXPECT_EQ(PlayerMgr::GetBaseCamera(), follow);
}

// After some frames the listener stands at the player's position but takes its direction from the
// camera. Row 2 of the camera matrix points backwards, so forward is its negative. The player
// stands still, so the velocity is zero.
TEST_F(PlayerMgrTest, ListenerFollowsTheCurrentCameraAtThePlayer) {
  MakePlayer();
  Run(3);
  Keystone::Sound::SoundListener* ear = PlayerMgr::GetSoundListener();
  ASSERT_NE(ear, nullptr);
  const Mtx_t* cam = PlayerMgr::GetBaseCamera()->GetCamToWorldMtx();
  ExpectNear(ear->mPosition, *PlayerMgr::GetPos(0));
  const V_t back = Mtx_Row(cam, 2);
  ExpectNear(ear->mForward, V_t{-back.x, -back.y, -back.z});
  ExpectNear(ear->mVelocity, V_t{0, 0, 0});
}

// The distance is measured from the trail point, not from the last frame's position: 2.1 stays
// under 2.2 however many frames pass, and a further 0.2 makes 2.3 and moves the point. The join
// point then takes over the old trail point.
TEST_F(PlayerMgrTest, SpawnTrailMovesAfterTheDistancePerAxis) {
  MakePlayer();
  PlayerMgr::ReflashSpawnPos();
  const V_t start = *PlayerMgr::GetPos(0);
  ExpectNear(M().spawnPosition, start);
  // A beam refreshes the trail itself: walk the personless player by its matrix.
  Mtx_t& at = PlayerMgr::GetPlayer(0)->mStartMtx;
  // Row 3 column 0 is the x of the position; the other axes stay put, so x alone decides.
  at.m[3][0] = start.x + 2.1f;
  Run(10);
  ExpectNear(M().spawnPosition, start);  // 2.1 is under "createplayerdis" (2.2)
  at.m[3][0] = start.x + 2.3f;
  Run(10);
  ExpectNear(M().spawnPosition, *PlayerMgr::GetPos(0), 1e-3f);
  EXPECT_NEAR(M().spawnPosition.x, start.x + 2.3f, 0.05f);
  ExpectNear(M().joinPosition, start);  // the old trail point
}

// Looks at the player's flag right after each call: the lock needs no frame to take effect.
TEST_F(PlayerMgrTest, MovementLockSetsAndClearsThePlayerFlag) {
  MakePlayer();
  PlayerMgr::SetMovementLocked(1);
  EXPECT_TRUE(PlayerMgr::GetPlayer(0)->GetFlags() & Player::FLAG_MOVEMENT_LOCKED);
  PlayerMgr::SetMovementLocked(0);
  EXPECT_FALSE(PlayerMgr::GetPlayer(0)->GetFlags() & Player::FLAG_MOVEMENT_LOCKED);
}

// ---- The script table ----------------------------------------------------------

TEST_F(PlayerMgrTest, ScriptErrorsReportTheirMessages) {
  MakePlayer();
  // A script expression and the exact text it must leave as the last error, down to the
  // punctuation and the line end.
  struct Case {
    const char* call;
    const char* message;  // null: no error
  };
  // clang-format off
  const Case cases[] = {
      {"playermgr:player('a')",          "*** PlayerMgr::DPlayer - Error, syntax is playermgr:player(number). number is optional. ***\n"},
      {"playermgr:player(0, 1)",         "*** PlayerMgr::DPlayer - Error, syntax is playermgr:player(number). number is optional.***\n"},
      {"playermgr:player(2)",            "*** PlayerMgr::DPlayer - Error, player number is not set to 0 or 1 ***\n"},
      {"playermgr:lockmovement('a')",    "*** PlayerMgr::DLockMovement - Error, syntax is playermgr:getplayer(number) ***\n"},
      {"playermgr:lockmovement(2)",      "*** PlayerMgr::DLockMovement - Error, player number is not set to 0 or 1 ***\n"},
      {"playermgr:lockmovement(-1)",     "*** PlayerMgr::DLockMovement - Error, player number is not set to 0 or 1 ***\n"},
      {"playermgr:unlockmovement(-1)",   "*** PlayerMgr::DLockMovement - Error, player number is not set to 0 or 1 ***\n"},
      {"playermgr:beam(1)",              "Error: Syntax is playermgr:beam(position) ***\n"},
      {"playermgr:beam({x = 1}, 2)",     "Error: Syntax is playermgr:beam(position1, position2) ***\n"},
      {"playermgr:allplayerinzone(1)",   "Error: Syntax is playermgr:allplayerinzone('zone_name') ***\n"},
      {"playermgr:oneplayerinzone(1)",   "Error: Syntax is playermgr:oneplayerinzone('zone_name') ***\n"},
      {"playermgr:addhealth('a')",       "*** DAddHealth - Error, syntax is playermgr:addhealth(amount) ***\n"},
      {"playermgr:addlife('a')",         "*** DAddLife - Error, syntax is playermgr:addlife(amount) ***\n"},
      {"playermgr:ischarloaded('a')",    "*** PlayerMgr::DIsCharLoaded - Error, player number is not set to 0 or 1 ***\n"},
      {"playermgr:istexresolved('a')",   "*** PlayerMgr::DIsTexResolved - Error, player number is not set to 0 or 1 ***\n"},
      {"playermgr:ischarloaded(1)",      nullptr},
      {"playermgr:istexresolved(1)",     nullptr},
      {"playermgr:player()",             nullptr},
  };
  // clang-format on
  std::string src;
  // Each expression gets its own numbered function, so one load serves all cases and an error in
  // one call can't stop the next.
  for (size_t i = 0; i < std::size(cases); i++)
    src += "function errcase" + std::to_string(i) + "() return " + cases[i].call + " end\n";
  ASSERT_TRUE(Script(src));
  // Taken once before the loop: the refused lock and unlock calls, with 2 or -1, must leave the
  // flags as they were.
  const u32 flags = PlayerMgr::GetPlayer(0)->GetFlags();
  for (size_t i = 0; i < std::size(cases); i++) {
    // A refused call must raise the count by exactly one; a repeated or missing report fails the
    // case.
    const unsigned before = VM::GetErrorCount();
    const VM::VarType r = Call(("errcase" + std::to_string(i)).c_str());
    if (cases[i].message) {
      EXPECT_EQ(VM::GetErrorCount(), before + 1) << cases[i].call;
      EXPECT_STREQ(VM::GetLastError(), cases[i].message) << cases[i].call;
    } else {
      EXPECT_EQ(VM::GetErrorCount(), before) << cases[i].call;
    }
    (void)r;
  }
  EXPECT_EQ(PlayerMgr::GetPlayer(0)->GetFlags(), flags) << "refused calls touch no player";
}

// Each native that reads arguments, called with too few after a call that
// left name hashes and functions in its slots, or with a number that has no
// int (NaN, 1e10, -1e12): one report and nothing changed.
TEST_F(PlayerMgrTest, ShortOrUnconvertibleArgumentsChangeNothing) {
  MakePlayer();
  // Has to come before the scripts are loaded, as the functions built below rely on it to fill the
  // slots with leftovers.
  NativeArgs_RegisterStale();
  // clang-format off
  const char* const calls[] = {
      "playermgr:setstartingplayercount()", "playermgr:setcameramode()",     "playermgr:allplayerinzone()",
      "playermgr:oneplayerinzone()",        "playermgr:addhealth()",         "playermgr:addlife()",
      "playermgr:ischarloaded()",           "playermgr:istexresolved()",     "playermgr:camerashake()",
      "playermgr:camerashake(1)",           "playermgr:beam()",
      "playermgr:addlife(10000000000)",     "playermgr:addlife(0 / 0)",      "playermgr:player(0 / 0)",
      "playermgr:player(10000000000)",      "playermgr:setstartingplayercount(-1000000000000)",
      "playermgr:setstartingplayercount(0 / 0)",
  };
  // clang-format on
  std::string src;
  // The wrapper makes the leftovers first and then the short call, so a native that reads an
  // argument it was not given meets a stale value and not nil.
  for (size_t i = 0; i < std::size(calls); i++) src += NativeArgs_Function("short" + std::to_string(i), calls[i]);
  ASSERT_TRUE(Script(src));
  for (size_t i = 0; i < std::size(calls); i++) {
    SCOPED_TRACE(calls[i]);
    // Snapshots are taken anew for each call, so a change is blamed on the call that made it and
    // not on an earlier one.
    const s8 lives = M().lives;
    const int start = PlayerMgr::mvStartingPlayerCount;
    const u8 changed = M().startCountChanged, switching = M().switchCamera;
    const f32 health = M().health;
    const u32 flags = PlayerMgr::GetPlayer(0)->GetFlags();
    const unsigned before = VM::GetErrorCount();
    const VM::VarType r = Call(("short" + std::to_string(i)).c_str());
    // 10000000000 is above the largest int, 2147483647, and 0 / 0 is NaN; both must be refused
    // with one report rather than converted.
    EXPECT_EQ(VM::GetErrorCount(), before + 1) << VM::GetLastError();
    EXPECT_EQ(r.type, VM::T_NIL);
    EXPECT_EQ(M().lives, lives);
    EXPECT_EQ(PlayerMgr::mvStartingPlayerCount, start);
    EXPECT_EQ(M().startCountChanged, changed);
    EXPECT_EQ(M().switchCamera, switching);
    EXPECT_EQ(M().health, health);
    EXPECT_EQ(PlayerMgr::GetPlayer(0)->GetFlags(), flags);
  }
}

// The count of lives saturates at its field's range; it never wraps.
TEST_F(PlayerMgrTest, AddLifeSaturatesTheLives) {
  MakePlayer();
  // The amount as script text, the lives before the call and the number getlife must answer after
  // it.
  struct Case {
    const char* add;
    s8 lives;
    float want;
  };
  // -2147483648 with -5 lives would pass below the smallest 32-bit int, so the sum may not be
  // formed there unguarded. Small sums are held to the byte as well: 1 + 300 = 301 gives 127 and 1
  // - 300 = -299 gives -128, while 1 - 3 = -2 fits.
  const Case kCases[] = {
      {"-2147483648", -5, -128.0f},
      {"2147483520", 127, 127.0f},
      {"300", 1, 127.0f},
      {"-300", 1, -128.0f},
      {"-3", 1, -2.0f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.add);
    // Every row loads the script again, and the new "add" takes the place of the previous one.
    ASSERT_TRUE(
        Script(std::string("function add() playermgr:addlife(") + c.add + ") return playermgr:getlife() end\n"));
    M().lives = c.lives;
    const VM::VarType l = Call("add");
    EXPECT_EQ(VM::GetNumber(&l), c.want);
  }
}

// The steps share one player and build on each other: the lives start at the desc's 1, and flags
// set on the manager by hand stay set for the later steps.
TEST_F(PlayerMgrTest, ScriptQueriesAndCommands) {
  MakePlayer();
  ASSERT_TRUE(
      Script("function missing() return playermgr:ischarloaded(1) end\n"
             "function missingtex() return playermgr:istexresolved(1) end\n"
             "function lives() playermgr:addlife(2) return playermgr:getlife() end\n"
             "function remove() playermgr:removeplayer2() end\n"
             "function able() return playermgr:isabletoremoveplayer2() end\n"
             "function limits() playermgr:setcameraaimlimits(270, 90, -200, 10) end\n"
             "function nolimits() playermgr:setcameraaimlimits(270) end\n"
             "function beam() playermgr:beam({x = 3, y = 1, z = -2, angle = 90}) end\n"
             "function lock() playermgr:lockmovement(0) end\n"
             "function unlock() playermgr:unlockmovement() end\n"
             "function lockcam() playermgr:lockcamera() end\n"
             "function start2() playermgr:setstartingplayercount(2) end\n"
             "function me() return playermgr:player() end\n"
             "function rail() return playermgr:railcam() end\n"));
  EXPECT_EQ(Call("missing").type, VM::T_BOOLEAN);
  EXPECT_FALSE(Bool("missing")) << "no player 1";
  EXPECT_FALSE(Bool("missingtex"));
  // One life from the desc plus the two added gives 3.
  const VM::VarType l = Call("lives");
  EXPECT_FLOAT_EQ(VM::GetNumber(&l), 3.0f);

  // Asked twice, since even repeated requests must not mark a second player as removed or lower
  // the count when there is none.
  Call("remove");
  Call("remove");
  EXPECT_EQ(M().player2Removed, 0) << "no player 1 to remove";
  EXPECT_EQ(PlayerMgr::GetNumberOfPlayers(), 1);
  EXPECT_FALSE(Bool("able"));
  // The two-player flag alone makes the answer true, even with no second Player object; the lock
  // set next turns it false again.
  M().twoPlayer = 1;
  EXPECT_TRUE(Bool("able"));
  M().player2Locked = 1;
  EXPECT_FALSE(Bool("able"));

  // Degrees are wrapped to -180..180 and turned into radians: 270 becomes -90, and -200 becomes
  // 160, while 90 and 10 stay as they are. The order is lowest pitch, highest pitch, left, right.
  Call("limits");
  auto* aim = static_cast<CameraAim*>(PlayerMgr::GetCamera(3));
  EXPECT_NEAR(aim->mMinPitch, -kPi / 2, 1e-5f) << "270 degrees wrap to -90";
  EXPECT_NEAR(aim->mMaxPitch, kPi / 2, 1e-5f);
  EXPECT_NEAR(aim->mLeftLimit, 160.0f * kPi / 180.0f, 1e-5f);
  EXPECT_NEAR(aim->mRightLimit, 10.0f * kPi / 180.0f, 1e-5f);
  EXPECT_EQ(aim->mLimitsOn, 1);
  // One argument in place of four does not keep the old limits; it switches them off.
  Call("nolimits");
  EXPECT_EQ(aim->mLimitsOn, 0) << "other arguments: all four limits 0";

  Call("beam");
  // The beam is given some frames to arrive before the position is read, with a tolerance of 0.05.
  Run(10);
  EXPECT_NEAR(PlayerMgr::GetPos(0)->x, 3.0f, 0.05f);
  EXPECT_NEAR(PlayerMgr::GetPos(0)->z, -2.0f, 0.05f);

  Call("lock");
  EXPECT_TRUE(PlayerMgr::GetPlayer(0)->GetFlags() & Player::FLAG_MOVEMENT_LOCKED);
  // The lock named player 0, while unlock takes no argument here and still frees that player.
  Call("unlock");
  EXPECT_FALSE(PlayerMgr::GetPlayer(0)->GetFlags() & Player::FLAG_MOVEMENT_LOCKED);
  Call("lockcam");
  EXPECT_EQ(PlayerMgr::GetBaseCamera()->mLocked, 1);

  // Changes the static count and flags the change on the manager; the players already made stay.
  // TearDown puts the count back to 1.
  Call("start2");
  EXPECT_EQ(PlayerMgr::mvStartingPlayerCount, 2);
  EXPECT_EQ(M().startCountChanged, 1);

  const VM::VarType me = Call("me");
  ASSERT_EQ(me.type, VM::T_TABLE);
  // Compares table identity: scripts get the player's own table, not a copy.
  EXPECT_EQ(VM::GetTable(&me), PlayerMgr::GetPlayer(0)->GetZephyrTable());
  const VM::VarType rail = Call("rail");
  ASSERT_EQ(rail.type, VM::T_TABLE);
  EXPECT_EQ(VM::GetTable(&rail), PlayerMgr::GetCamera(0)->GetZephyrTable());
}

// In the in-play report a lock's call counts when it changed a player: a
// lock already on, or an unlock with nothing locked and no angle held,
// counts nothing.
TEST_F(PlayerMgrTest, ALockCountsOnlyWhenItChangesAPlayer) {
  MakePlayer();
  ASSERT_TRUE(Script("function lock() playermgr:lockmovement(0) end\n"
                     "function unlock() playermgr:unlockmovement() end\n"));
  Player* p = PlayerMgr::GetPlayer(0);
  // A call, the native it is counted under, the angle hold set before it and the count it should
  // add.
  const struct {
    const char* fn;
    const char* native;
    s16 angleHold;
    u32 acts;
  } rows[] = {
      {"unlock", "playermgr_unlockmovement", 0, 0}, {"lock", "playermgr_lockmovement", 0, 1},
      {"lock", "playermgr_lockmovement", 0, 0},     {"unlock", "playermgr_unlockmovement", 0, 1},
      {"unlock", "playermgr_unlockmovement", 1, 1},
  };
  // The rows depend on their order because the lock carries over: unlock while free adds 0, lock
  // adds 1, lock again 0, unlock 1. The last unlock finds no lock but an angle hold of 1, and
  // clearing that counts as a change.
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.fn) + " with angle hold " + std::to_string(r.angleHold));
    p->mAngleHold = r.angleHold;
    const u32 acts = InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey(r.native));
    Call(r.fn);
    EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey(r.native)) - acts, r.acts);
  }
  // The last row set the hold to 1, so a zero here shows that the unlock released it.
  EXPECT_EQ(p->mAngleHold, 0);
}

// The camera getters answer each camera's own table (nil for one not made),
// "gethealth" the shared health, and "killall" with no person kills nobody.
TEST_F(PlayerMgrTest, CameraGettersHealthAndKillAll) {
  MakePlayer();
  ASSERT_TRUE(Script("function fixed() return playermgr:fixedcam() end\n"
                     "function follow() return playermgr:ballnchaincam() end\n"
                     "function health() return playermgr:gethealth() end\n"
                     "function killall() return playermgr:killall() end\n"));
  const struct {
    const char* fn;
    int camera;
  } cameras[] = {{"fixed", PlayerMgr::CAMERA_FIXED}, {"follow", PlayerMgr::CAMERA_FOLLOW}};
  for (const auto& c : cameras) {
    SCOPED_TRACE(c.fn);
    const VM::VarType v = Call(c.fn);
    BaseCamera* cam = PlayerMgr::GetCamera(c.camera);
    // Either outcome is accepted, depending on whether the camera exists and has a table; the
    // script's answer must agree with what the manager holds.
    if (cam && cam->GetZephyrTable()) {
      ASSERT_EQ(v.type, VM::T_TABLE);
      EXPECT_EQ(VM::GetTable(&v), cam->GetZephyrTable());
    } else {
      EXPECT_EQ(v.type, VM::T_NIL);
    }
  }
  // Without a person, the manager's own health field is what the script reads, so setting it
  // directly is enough.
  M().health = 0.75f;
  VM::VarType h = Call("health");
  ASSERT_TRUE(VM::IsNumber(&h));
  EXPECT_FLOAT_EQ(VM::GetNumber(&h), 0.75f);
  // Having nobody to kill is not an error: the count must stand still and the player must remain.
  const unsigned errors = VM::GetErrorCount();
  EXPECT_EQ(Call("killall").type, VM::T_NIL);
  EXPECT_EQ(VM::GetErrorCount(), errors);
  EXPECT_NE(PlayerMgr::GetPlayer(0), nullptr) << "a personless player stays";
}

// The player manager script (tests/data/player/playermgr.ds): the rail view and back, holding still, an extra life.
TEST_F(PlayerMgrTest, TheDiscScriptDrivesCameraLockAndLives) {
  MakePlayer();
  std::vector<u8> text = Test_ReadFile(Test_SourceDir() + "/tests/data/player/playermgr.ds");
  ASSERT_EQ(DScriptMgr::LoadScript(reinterpret_cast<const char*>(text.data()), (int)text.size(),
                                   "playermgr.ds"),
            1);
  Call("player_railview");
  // The view function only asks for the switch; without this frame the follow camera would still
  // be current.
  Run(1);
  EXPECT_EQ(PlayerMgr::GetBaseCamera(), PlayerMgr::GetCamera(0));
  // Holding locks both the player and whichever camera is current, here the rail camera. The
  // release comes before the view changes back, so it reaches that same camera.
  Call("player_hold");
  EXPECT_TRUE(PlayerMgr::GetPlayer(0)->GetFlags() & Player::FLAG_MOVEMENT_LOCKED);
  EXPECT_EQ(PlayerMgr::GetBaseCamera()->mLocked, 1);
  Call("player_release");
  EXPECT_FALSE(PlayerMgr::GetPlayer(0)->GetFlags() & Player::FLAG_MOVEMENT_LOCKED);
  EXPECT_EQ(PlayerMgr::GetBaseCamera()->mLocked, 0);
  Call("player_followview");
  Run(1);
  EXPECT_EQ(PlayerMgr::GetBaseCamera(), PlayerMgr::GetCamera(4));
  Call("player_extralife");
  // The script leaves its result in a global variable: one life from the desc plus the extra one
  // makes 2.
  VM::VarType* lives = VM::GetVar(H("player_lives"));
  ASSERT_NE(lives, nullptr);
  EXPECT_FLOAT_EQ(VM::GetNumber(lives), 2.0f);
}

}  // namespace
