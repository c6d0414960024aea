// The game-flow object: state switching with the system conditions and the
// status functions, the disc-error and bad-streaming returns, the controller
// check, the world sort, and the game managers' create/destroy rounds.

#include "game/rozida.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ai/mapcellmgr.h"
#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "components/componentscript.h"
#include "components/descmgr.h"
#include "components/havokphysics.h"
#include "components/triggermgr.h"
#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/controllermgr.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "core/input.h"
#include "game/gameroot.h"
#include "game/gamestate.h"
#include "game/mission.h"
#include "game/missionmgr.h"
#include "game/persistencemgr.h"
#include "gfx/decalmgr.h"
#include "gfx/skelanimcache.h"
#include "gfx/treemgr.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "sound/soundmgr.h"
#include "tests/game/flowcalls.h"
#include "ui/overlay.h"
#include "ui/subtitlemgr.h"

namespace {

int Count(const std::string& text, const char* what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

std::vector<FlowCall>& gCalls = gFlowCalls;
using Call = FlowCall;

template <u32 FN>
void Record(int nArgs, int slot) {
  FlowRecord<FN>(nArgs, slot);
}

// A native that switches state from inside the script context.
void SwitchInside(int, int) { gtheROZida.SwitchState(ROZida::STATE_BAD_STREAMING, 0); }

constexpr u32 kEnter = ROZida::FN_STATUS_ENTER;
constexpr u32 kLeave = ROZida::FN_STATUS_LEAVE;
constexpr u32 kSwitchInside = 0x12345678;

class FlowTest : public testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    VM::SetVarFunction(kEnter, VM::NewFunction(kEnter, 4, Record<kEnter>, nullptr));
    VM::SetVarFunction(kLeave, VM::NewFunction(kLeave, 1, Record<kLeave>, nullptr));
    VM::SetVarFunction(kSwitchInside, VM::NewFunction(kSwitchInside, 0, SwitchInside, nullptr));
    ASSERT_TRUE(Overlay::Create(IsROZidaPaused));
    sound = &Keystone::Sound::SoundMgrSingleton::Instance();
    ASSERT_TRUE(ControllerMgr::CreateInstance());
    ASSERT_TRUE(ControllerMgr::CreateInternal(0));
    ControllerMgr::AssignPlayerToChannel(1, 0);
    ControllerMgr::GetPlayerInput(1)->connected = 1;
    f.InitializeStateTable();
    // The object is shared by every test: start each from the constructor's values.
    f.mSystemConditionActive = 0;
    f.mControllerCheck = 1;
    f.mControllerStatus = {1, 0, 0};
    f.mRequests = 0;
    Place(0);
  }
  void TearDown() override {
    ControllerMgr::DestroyInternal();
    ControllerMgr::DestroyInstance();
    Overlay::Destroy();
    DScriptMgr::Destroy();
    Keystone::Sound::SoundMgrSingleton::DestroySingleton();
  }
  // Puts the flow in a state without announcing anything.
  void Place(unsigned state, unsigned sub = 0) {
    f.mState = state;
    f.mSubStep = sub;
  }
  int Conditions() const { return Overlay::mpOverlay->GetSystemConditions(); }

  ROZida& f = gtheROZida;
  Keystone::Sound::SoundMgr* sound = nullptr;
};

TEST_F(FlowTest, StatusHashes) {
  EXPECT_EQ((u32)ROZida::UTState2Status(8), 0x097C9F7Fu);
  EXPECT_EQ((u32)ROZida::UTState2Status(9), 0x3F2D86E1u);
  EXPECT_EQ((u32)ROZida::UTState2Status(34), 0x21295E92u);
  EXPECT_EQ(ROZida::UTState2Status(7), -1);
}

TEST_F(FlowTest, WorldGlobalHoldsTheClassTable) {
  ROZida::RegisterZephyr(&gtheROZida);
  VM::VarType* g = VM::GetVar(WORLD_DESC_TYPE);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->type, VM::T_TABLE);
  EXPECT_NE(ROZida::mpClassTable, nullptr);
  ROZida::DestroyZephyrClass();
  EXPECT_EQ(ROZida::mpClassTable, nullptr);
}

// Into and out of each system condition: the status calls with their four
// arguments, the overlay's condition count, sounds and the script pause.
TEST_F(FlowTest, EnteringAndLeavingEachCondition) {
  f.mControllerStatus = {3, 1, ControllerMgr::MSG_NUNCHUK_MISSING};
  f.mDVDErrorCode = 11;
  struct Case {
    unsigned state;
    std::vector<std::string> args;
  } cases[] = {
      {8, {"u:097C9F7F", "nil", "nil", "nil"}},
      {9, {"u:3F2D86E1", "u:E83C0B09", "n:3", "n:2"}},
      {34, {"u:21295E92", "n:11", "nil", "nil"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    gCalls.clear();
    Place(7, 2);
    f.SetRequest(ROZida::REQ_CREDITS);
    f.SwitchState(c.state, 0);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].fn, kEnter);
    EXPECT_EQ(gCalls[0].args, c.args);
    EXPECT_EQ(Conditions(), 1);
    EXPECT_EQ(f.mSystemConditionActive, 1);
    EXPECT_EQ(DScriptMgr::mvPauseRefCount, 1);
    EXPECT_EQ(f.mRequests, 0u);  // cleared by a switch from a normal state
    if (c.state == 34)
      EXPECT_EQ(sound->GetPauseCount(), 0);
    else
      EXPECT_GT(sound->GetPauseCount(), 0);

    f.SetRequest(ROZida::REQ_QUIT_TO_TITLE);  // made during the condition
    f.SwitchState(7, 2);
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[1].fn, kLeave);
    EXPECT_EQ(gCalls[1].args, std::vector<std::string>{c.args[0]});
    EXPECT_EQ(Conditions(), 0);
    EXPECT_EQ(DScriptMgr::mvPauseRefCount, 0);
    EXPECT_EQ(sound->GetPauseCount(), 0);
    EXPECT_EQ(f.mRequests, 1u << ROZida::REQ_QUIT_TO_TITLE);  // survives
    EXPECT_EQ(f.mPrevState, c.state);
  }
  // The next switch from a normal state clears it.
  f.SwitchState(10, 0);
  EXPECT_EQ(f.mRequests, 0u);
}

TEST_F(FlowTest, ConditionToConditionAnnouncesBoth) {
  Place(7);
  f.SwitchState(8, 0);
  f.SwitchState(34, 0);
  ASSERT_EQ(gCalls.size(), 3u);
  EXPECT_EQ(gCalls[1].fn, kLeave);
  EXPECT_EQ(gCalls[1].args[0], "u:097C9F7F");
  EXPECT_EQ(gCalls[2].fn, kEnter);
  EXPECT_EQ(gCalls[2].args[0], "u:21295E92");
  EXPECT_EQ(Conditions(), 1);
  EXPECT_EQ(DScriptMgr::mvPauseRefCount, 1);
}

TEST_F(FlowTest, SwitchInsideANativeDelaysTheEntryCall) {
  Place(7);
  VM::Call(kSwitchInside, 0, 0, -1);
  EXPECT_EQ(f.mState, 8u);
  EXPECT_TRUE(gCalls.empty());
  DScriptMgr::ExecuteDelayedCalls();
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].fn, kEnter);
  EXPECT_EQ(gCalls[0].args[0], "u:097C9F7F");
}

TEST_F(FlowTest, DiscErrorReturnsToTheInterruptedState) {
  Place(7, 3);
  ROZida::OnDVDErrorCB(11, &f);
  EXPECT_EQ(f.mState, 34u);
  EXPECT_EQ(f.mControllerCheck, 0);
  ROZida::OnDVDErrorCB(5, &f);  // another error while current: nothing
  EXPECT_EQ(f.mDVDErrorCode, 11);
  ROZida::OnDVDErrorCB(0, &f);
  EXPECT_EQ(f.mState, 7u);
  EXPECT_EQ(f.mSubStep, 3u);
  EXPECT_EQ(f.mControllerCheck, 1);
  ROZida::OnDVDErrorCB(0, &f);  // ready outside 34: nothing
  EXPECT_EQ(f.mState, 7u);
}

// A lost controller enters 9 once per new problem; a disc error during 9
// returns to what the loss interrupted, and the still-missing controller is
// announced again.
TEST_F(FlowTest, ControllerCheckAndDiscErrorDuringTheLoss) {
  Place(25, 1);
  f.mControllerCheck = 1;
  f.SwitchStateOnControllerLost();
  EXPECT_EQ(f.mState, 25u);
  ControllerMgr::GetPlayerInput(1)->connected = 0;
  f.SwitchStateOnControllerLost();
  EXPECT_EQ(f.mState, 9u);
  EXPECT_EQ(f.mpLostInput, ControllerMgr::GetPlayerInput(1));
  size_t enters = gCalls.size();
  f.SwitchStateOnControllerLost();  // the same problem again: nothing
  EXPECT_EQ(gCalls.size(), enters);

  ROZida::OnDVDErrorCB(4, &f);
  EXPECT_EQ(f.mState, 34u);
  f.SwitchStateOnControllerLost();  // check off during 34
  EXPECT_EQ(f.mState, 34u);
  ROZida::OnDVDErrorCB(0, &f);
  EXPECT_EQ(f.mState, 25u);
  EXPECT_EQ(f.mSubStep, 1u);
  f.SwitchStateOnControllerLost();
  EXPECT_EQ(f.mState, 9u);  // announced again
  EXPECT_EQ(f.mControllerLostState, 25u);

  ControllerMgr::GetPlayerInput(1)->connected = 1;
  f.SwitchStateOnControllerLost();
  EXPECT_EQ(f.mControllerStatus.messageId, 0u);
}

// The remote back during 9 is announced afresh (code 0: press A), a new
// loss again; only A on the lost remote returns to the interrupted state.
TEST_F(FlowTest, AReconnectIsAnnouncedAndAResumes) {
  Place(7, 1);
  Input* in = ControllerMgr::GetPlayerInput(1);
  in->connected = 0;
  f.SwitchStateOnControllerLost();
  ASSERT_EQ(f.mState, 9u);
  gCalls.clear();
  f.UpdateStateControllerLost(0.02f);
  EXPECT_TRUE(gCalls.empty()) << "the same problem is not announced again";

  in->connected = 1;
  f.UpdateStateControllerLost(0.02f);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].fn, kLeave);
  EXPECT_EQ(gCalls[1].fn, kEnter);
  EXPECT_EQ(gCalls[1].args, (std::vector<std::string>{"u:3F2D86E1", "u:00000000", "n:1", "n:1"}));
  EXPECT_EQ(f.mState, 9u) << "it waits for A";

  in->connected = 0;  // gone again before A
  f.UpdateStateControllerLost(0.02f);
  ASSERT_EQ(gCalls.size(), 4u);
  EXPECT_EQ(gCalls[3].args[1], "u:7217C468");
  in->connected = 1;
  in->pressed = INPUT_BUTTON_B;
  f.UpdateStateControllerLost(0.02f);
  EXPECT_EQ(f.mState, 9u);
  in->pressed = INPUT_BUTTON_A;
  f.UpdateStateControllerLost(0.02f);
  in->pressed = 0;
  EXPECT_EQ(f.mState, 7u);
  EXPECT_EQ(f.mSubStep, 1u);
  EXPECT_EQ(gCalls.back().fn, kLeave);
  EXPECT_EQ(f.mSystemConditionActive, 0);
}

TEST_F(FlowTest, BadStreamingReturnsWhereItStartedAndWaitsForADiscError) {
  Place(25, 2);
  ROZida::OnBadStreamingCB(1, &f);
  EXPECT_EQ(f.mState, 8u);
  ROZida::OnBadStreamingCB(0, &f);
  EXPECT_EQ(f.mState, 25u);
  EXPECT_EQ(f.mSubStep, 2u);

  // A change during 34 waits for 34 to end.
  Place(7, 1);
  ROZida::OnDVDErrorCB(3, &f);
  ROZida::OnBadStreamingCB(1, &f);
  EXPECT_EQ(f.mState, 34u);
  ROZida::OnDVDErrorCB(0, &f);
  EXPECT_EQ(f.mState, 8u);
  ROZida::OnBadStreamingCB(0, &f);
  EXPECT_EQ(f.mState, 7u);
  EXPECT_EQ(f.mSubStep, 1u);

  // Starting and ending inside 34 leaves the return point as it was.
  ROZida::OnDVDErrorCB(3, &f);
  ROZida::OnBadStreamingCB(1, &f);
  ROZida::OnBadStreamingCB(0, &f);
  ROZida::OnDVDErrorCB(0, &f);
  EXPECT_EQ(f.mState, 7u);
  EXPECT_EQ(f.mSubStep, 1u);
}

// With the overlay paused, only the title run state updates the whole world;
// outside the game lock the paused world updates none of its services.
TEST_F(FlowTest, PausedWorldUpdatesOnlyInTheTitle) {
  ASSERT_TRUE(SubtitleMgr::Create());
  Overlay::mpOverlay->SetCutscenePaused(1);
  struct Case {
    unsigned state;
    int paused;
    int fullUpdate;
  } cases[] = {{7, 1, 0}, {25, 1, 1}, {7, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Overlay::mpOverlay->SetCutscenePaused(c.paused);
    Place(c.state);
    SubtitleMgr::mpMgr->mbFullWidth = 0;
    f.UpdateWorld(1.0f / 60);
    EXPECT_EQ(SubtitleMgr::mpMgr->mbFullWidth, c.fullUpdate);
  }
  SubtitleMgr::Destroy();
}

TEST_F(FlowTest, WithoutAPlayerTheCityStreamsAroundTheStoredPosition) {
  f.mStreamPos = V_t{4, 5, 6};
  for (unsigned state : {7u, 12u}) {
    Place(state);
    V_t pos, dir;
    f.StreamTarget(&pos, &dir);
    EXPECT_FLOAT_EQ(pos.x, 4);
    EXPECT_FLOAT_EQ(pos.y, 5);
    EXPECT_FLOAT_EQ(pos.z, 6);
    EXPECT_FLOAT_EQ(dir.x, 1);
    EXPECT_FLOAT_EQ(dir.y, 0);
  }
}

TEST_F(FlowTest, PausedOnlyInStateTen) {
  Place(10);
  EXPECT_NE(IsROZidaPaused(), 0);
  Place(7);
  EXPECT_EQ(IsROZidaPaused(), 0);
}

WorldDesc World(float sequence) {
  WorldDesc w{};
  w.sequence = sequence;
  return w;
}

TEST(FlowWorlds, SortIsStableOnSequence) {
  WorldDesc a = World(30), b = World(10), c = World(10), d = World(20);
  WorldDesc* worlds[] = {&a, &b, &c, &d};
  ROZida::SortWorlds(worlds, 4);
  EXPECT_EQ(worlds[0], &b);
  EXPECT_EQ(worlds[1], &c);
  EXPECT_EQ(worlds[2], &d);
  EXPECT_EQ(worlds[3], &a);
}

TEST(FlowWorlds, StartNewGameWithoutAWorldGoesToTheTitle) {
  ROZida& f = gtheROZida;
  f.InitializeStateTable();
  f.mState = 7;
  f.mSelectedWorld = -1;
  f.mNumWorlds = 0;
  f.StartNewGame();
  EXPECT_EQ(f.mState, ROZida::STATE_TITLE_LOAD_TITLE);
  f.mSelectedWorld = 0;
  f.StartNewGame();  // the world count after an unknown mission
  EXPECT_EQ(f.mState, ROZida::STATE_TITLE_LOAD_TITLE);
}

// No memory for the mission manager when a new game starts: reported once,
// the mission left unchosen, nothing used through a missing manager.
TEST(FlowWorlds, StartNewGameWithoutMemoryForTheMissionManager) {
  ROZida& f = gtheROZida;
  f.InitializeStateTable();
  ASSERT_EQ(MissionMgr::mpMgr, nullptr);
  WorldDesc world = {};
  world.mission = Keystone::Crc32("m1").Value();
  f.mapWorlds[0] = &world;
  f.mNumWorlds = 1;
  f.mSelectedWorld = 0;
  f.mMissionChosen = 1;
  testing::internal::CaptureStderr();
  Mem_HostFailAfter(0);
  f.StartNewGame();
  EXPECT_TRUE(Mem_HostFailHit());
  Mem_HostFailAfter(-1);
  EXPECT_EQ(
      Count(testing::internal::GetCapturedStderr(), "MissionMgr::Create - Error, no memory for the mission manager\n"),
      1);
  EXPECT_EQ(MissionMgr::mpMgr, nullptr);
  EXPECT_EQ(f.mMissionChosen, 0);
  f.mapWorlds[0] = nullptr;
  f.mNumWorlds = 0;
}

}  // namespace

namespace {

bool AnyManagerLeft() {
  return DecalMgr::mpMgr || TreeMgr::spTreeMgr || MapCellMgr::spMapCellMgr || SkelAnimCache::IsCreated();
}

// Every level's managers exist between the two calls; afterwards only empty
// physics and trigger worlds stay, and repeated rounds keep the heaps level.
TEST(FlowManagers, CreateAndDestroyRoundsLeakNothing) {
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  ASSERT_TRUE(HavokPhysics::Init());
  TriggerMgr::Create(TRIGGER_GROUP_MASK, TRIGGER_TRIP_MASK, TriggerMgr_GetParseArrayString(),
                     TriggerMgr_GetParseArrayCrc32());
  ROZida& f = gtheROZida;
  u32 free1 = 0, free2 = 0, blocks1 = 0, blocks2 = 0;
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    f.CreateGameManagers(0);
    EXPECT_NE(HavokPhysics::GetWorld(), nullptr);
    EXPECT_NE(DecalMgr::mpMgr, nullptr);
    EXPECT_NE(TreeMgr::spTreeMgr, nullptr);
    EXPECT_NE(MapCellMgr::spMapCellMgr, nullptr);
    EXPECT_TRUE(SkelAnimCache::IsCreated());
    f.DestroyGameManagers(0);
    EXPECT_FALSE(AnyManagerLeft());
    EXPECT_NE(TriggerMgr::spTriggerMgr, nullptr);
    VM::CollectGarbage();  // the managers' dropped script tables go now, not at the collector's whim
    if (round == 0) {      // the first round makes what lives for the program
      free1 = Heap_Avail(Mem_pCore1Heap, 0);
      free2 = Heap_Avail(Mem_pCore2Heap, 0);
      blocks1 = Heap_HostNumBlocks(Mem_pCore1Heap);
      blocks2 = Heap_HostNumBlocks(Mem_pCore2Heap);
    } else {
      // Nothing lost: no block, and no room beyond the alignment slack of
      // blocks placed elsewhere.
      EXPECT_EQ(Heap_HostNumBlocks(Mem_pCore1Heap), blocks1);
      EXPECT_EQ(Heap_HostNumBlocks(Mem_pCore2Heap), blocks2);
      EXPECT_GE(Heap_Avail(Mem_pCore1Heap, 0) + 1024, free1);
      EXPECT_GE(Heap_Avail(Mem_pCore2Heap, 0) + 1024, free2);
    }
  }
  TriggerMgr::Destroy();
  HavokPhysics::Quit();
  DScriptMgr::Destroy();
}

}  // namespace

namespace {

// A start marker that names no ROM instance is reported once; the stream
// position stays and no player is made from a missing instance.
TEST(FlowMarkers, MissingStartMarkerKeepsTheStreamPosition) {
  ROZida& f = gtheROZida;
  WorldDesc w = World(10);
  w.startMarker = 0xDEADBEEF;
  f.mapWorlds[0] = &w;
  f.mNumWorlds = 1;
  f.mSelectedWorld = 0;
  f.mMissionChosen = 0;
  f.mStreamPos = V_t{5, 6, 7};
  HostNames_ResetReports();  // a test before may have asked for them
  testing::internal::CaptureStderr();
  EXPECT_TRUE(f.CreateStartMarker());
  EXPECT_TRUE(f.CreateStartMarker());
  f.FindStartPos();
  f.CreatePlayer();
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(out, "names the marker '0xDEADBEEF', which is not on the disc"), 1) << out;
  EXPECT_EQ(f.mpStartMarker, nullptr);
  EXPECT_FLOAT_EQ(f.mStreamPos.x, 5);
  EXPECT_FLOAT_EQ(f.mStreamPos.z, 7);
  f.mapWorlds[0] = nullptr;
  f.mNumWorlds = 0;
}

}  // namespace

// ---- The flow with a mission and with containers ------------------------------------------

namespace {

u32 Hash(const char* s) { return Keystone::Crc32(s).Value(); }

const char kMissions[] = R"(<descriptors>
  <mission name="m1"><checkpoint marker="cp0" carmarker="car0" airplanemarker="air0" spline="sp0"/></mission>
  <mission name="m2"><settings citypath="levels/m2" cityfile="m2city"/></mission>
  <creditsscreenworld name="credits"><settings endmission="m2"/></creditsscreenworld>
</descriptors>)";

class FlowMissionTest : public testing::Test {
 protected:
  void SetUp() override {
    DescMgr::Destroy();
    ASSERT_TRUE(Game_RegisterDesc());
    DescMgr::AddXML(kMissions, (int)strlen(kMissions), 10000);
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    MissionMgr::Create();
    f.InitializeStateTable();
    f.mState = 21;
    f.mCheckpointIndex = 0;
    f.mCreditsAfterEnding = 0;
    f.mRequestedMission = 0;
  }
  void TearDown() override {
    f.DestroyStartMarker();
    f.mMissionChosen = 0;
    for (WorldDesc*& w : f.mapWorlds) w = nullptr;
    f.mNumWorlds = 0;
    MissionMgr::Destroy();
    GameState::GetGamePersistence()->Flush();
    GameState::GetMissionPersistence()->Flush();
    DScriptMgr::Destroy();
    DescMgr::Destroy();
  }
  static u32 RecordId() {
    const u8* r = static_cast<const u8*>(GameState::GetGamePersistence()->Load(Mission::RECORD_KEY));
    return r ? ReadBE32(r) : 0;
  }
  ROZida& f = gtheROZida;
};

// With a chosen mission the markers come from its checkpoint: the player
// starts at the checkpoint's marker (or the restart marker), the car marker
// is the flow's checkpoint marker and the spline the checkpoint index.
TEST_F(FlowMissionTest, MarkersOfTheChosenMissionsCheckpoint) {
  ASSERT_TRUE(MissionMgr::mpMgr->CreateMission(Hash("m1")));
  f.mMissionChosen = 1;
  HostNames_ResetReports();  // a test before may have asked for them
  testing::internal::CaptureStderr();
  f.CreateStartMarker();
  std::string out = testing::internal::GetCapturedStderr();
  // The names are shown as written where a text reader met them.
  char start[160], checkpoint[160], buf[16], record[96];
  HostNames_Record("mission", Hash("m1"), record, sizeof record);
  snprintf(start, sizeof start, "the record %s names the marker '%s'", record,
           HostNames_Written(Hash("cp0"), buf, sizeof buf));
  snprintf(checkpoint, sizeof checkpoint, "the record %s names the marker '%s'", record,
           HostNames_Written(Hash("car0"), buf, sizeof buf));
  EXPECT_NE(out.find(start), std::string::npos) << out;
  EXPECT_NE(out.find(checkpoint), std::string::npos) << out;
  EXPECT_EQ((u32)f.mCheckpointIndex, Hash("sp0"));

  Mission* m = MissionMgr::mpMgr->GetMission();
  m->mRestartMarker = Hash("restart");
  m->mCheckpointChanged = 0;
  testing::internal::CaptureStderr();
  f.CreateStartMarker();
  out = testing::internal::GetCapturedStderr();
  snprintf(start, sizeof start, "names the marker '%s'", HostNames_Written(Hash("restart"), buf, sizeof buf));
  EXPECT_NE(out.find(start), std::string::npos) << out;
}

TEST_F(FlowMissionTest, NewGameWritesTheWorldsMissionIntoTheGameRecord) {
  WorldDesc w{};
  w.mission = Hash("m1");
  f.mapWorlds[0] = &w;
  f.mNumWorlds = 1;
  f.mSelectedWorld = 0;
  f.mMissionChosen = 0;
  f.StartNewGame();
  EXPECT_EQ(f.mState, ROZida::STATE_LOAD_MISSION);
  EXPECT_EQ(RecordId(), Hash("m1"));
  EXPECT_EQ(f.mMissionChosen, 1);
}

// After the final credits the credits world's next mission becomes the
// game's, and the mission made from the game record is that one.
TEST_F(FlowMissionTest, AfterTheCreditsTheEndMissionIsLoaded) {
  MissionMgr::mpMgr->NewMissionGameState(Hash("m1"));
  f.mMissionChosen = 1;
  f.mCreditsAfterEnding = 1;
  f.HostSetUpChosenMission();
  EXPECT_EQ(RecordId(), Hash("m2"));
  EXPECT_EQ(f.mCreditsAfterEnding, 0);
  ASSERT_NE(MissionMgr::mpMgr->GetMission(), nullptr);
  EXPECT_EQ(MissionMgr::mpMgr->GetMission()->GetName(), Hash("m2"));
  EXPECT_STREQ(f.mCityPath, "levels/m2");
  EXPECT_STREQ(f.mCityFile, "m2city");
}

// Continue of a save whose mission the disc no longer holds: the save's
// mission is named once, as the saved game's.
TEST_F(FlowMissionTest, ASavedMissionTheDiscLacksIsNamedAsTheSaves) {
  MissionMgr::mpMgr->NewMissionGameState(Hash("m_gone"));
  f.mMissionChosen = 1;
  f.mHostContinued = 1;
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  f.HostSetUpChosenMission();
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(MissionMgr::mpMgr->GetMission(), nullptr);
  char buf[16];
  const std::string line = std::string("Data: Error, the saved game names the mission '") +
                           HostNames_Written(Hash("m_gone"), buf, sizeof buf) + "', which is not on the disc";
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_EQ(f.mHostContinued, 0);
}

int gTicks = 0;
void CountTicks(u32, ComponentContainer*, bool, int) { gTicks++; }

// The overlay paused outside the title: in the game lock only the game-lock
// services run (subtitles, pending creations, the AI), no container update;
// outside it nothing. While a movie plays the world queues no drawing.
// The title world's last start step sends "start" to the camera container
// it names; a world that names none sends it to nothing (a name of 0 would
// find the first unnamed container, a person's body among them).
std::vector<std::pair<ComponentContainer*, int>> gMessages;
void RecordMessage(u32, ComponentContainer* c, bool withMsg, int msg) {
  if (withMsg) gMessages.push_back({c, msg});
}

TEST_F(FlowMissionTest, TheTitlesStartGoesToItsCameraOrToNothing) {
  ASSERT_TRUE(Overlay::Create(IsROZidaPaused));
  ASSERT_TRUE(ArchetypeMgr::Create());
  ASSERT_TRUE(ComponentFactoryMgr::Create());
  ASSERT_TRUE(ComponentContainerMgr::Create());
  const char kArchetypes[] = R"(<archetypes><archetype name="Listener" eventscript="heard"/></archetypes>)";
  ArchetypeMgr::ParseFile(kArchetypes, (int)strlen(kArchetypes));
  const Mtx_t identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  ComponentContainer* unnamed = ComponentContainerMgr::CreateContainer(&identity, (int)Hash("Listener"), 0, 0, 0, nullptr);
  ComponentContainer* camera =
      ComponentContainerMgr::CreateContainer(&identity, (int)Hash("Listener"), 0, (int)Hash("title_camera"), 0, nullptr);
  ASSERT_NE(unnamed, nullptr);
  ASSERT_NE(camera, nullptr);
  ComponentScript_pfHook = RecordMessage;
  TitleScreenWorldDesc world{};
  f.mapTitleWorlds[0] = &world;
  f.mNumTitleWorlds = 1;
  f.mTitleWorld = 0;
  f.mCreditsMode = 0;
  for (u32 named : {0u, Hash("title_camera")}) {
    SCOPED_TRACE(named);
    world.camera = named;
    gMessages.clear();
    f.mState = 23;
    f.mSubStep = 999;
    f.UpdateStateTitleStartMission(0.0f);
    EXPECT_EQ(f.mState, 24u);
    using Sent = std::vector<std::pair<ComponentContainer*, int>>;
    const Sent expected = named ? Sent{{camera, (int)Hash("start")}} : Sent{};
    EXPECT_EQ(gMessages, expected);
  }
  ComponentScript_pfHook = nullptr;
  f.mapTitleWorlds[0] = nullptr;
  f.mNumTitleWorlds = 0;
  ComponentContainerMgr::Destroy();
  ComponentFactoryMgr::Destroy();
  ArchetypeMgr::Destroy();
  Overlay::Destroy();
}

TEST_F(FlowMissionTest, PausedWorldAndTheMovieRender) {
  ASSERT_TRUE(Overlay::Create(IsROZidaPaused));
  ASSERT_TRUE(SubtitleMgr::Create());
  ASSERT_TRUE(ArchetypeMgr::Create());
  ASSERT_TRUE(ComponentFactoryMgr::Create());
  ASSERT_TRUE(ComponentContainerMgr::Create());
  const char kArchetypes[] = R"(<archetypes><archetype name="Ticker" updatescript="tick"/></archetypes>)";
  ArchetypeMgr::ParseFile(kArchetypes, (int)strlen(kArchetypes));
  const Mtx_t identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(&identity, (int)Hash("Ticker"), 0, 9, 0, nullptr);
  ASSERT_NE(c, nullptr);
  ComponentScript_pfHook = CountTicks;
  Overlay* o = Overlay::mpOverlay;
  struct Case {
    const char* what;
    unsigned state;
    s32 overlayState;
    int cutscenePaused;
    int subtitles, ticks;
  } cases[] = {
      {"game lock", 7, Overlay::STATE_GAME_LOCK, 0, 1, 0},
      {"paused", 7, o->mState, 1, 0, 0},
      {"title", 25, o->mState, 1, 1, 1},
      {"running", 7, o->mState, 0, 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    s32 saved = o->mState;
    o->mState = k.overlayState;
    o->SetCutscenePaused(k.cutscenePaused);
    f.mState = k.state;
    SubtitleMgr::mpMgr->mbFullWidth = 0;
    gTicks = 0;
    f.UpdateWorld(1.0f / 60);
    EXPECT_EQ(SubtitleMgr::mpMgr->mbFullWidth, k.subtitles);
    EXPECT_EQ(gTicks, k.ticks);
    o->mState = saved;
  }
  o->SetCutscenePaused(0);

  c->EnableRendering(1);
  int movie = 0;
  o->mpMovie = reinterpret_cast<CMovie*>(&movie);
  f.RenderGameRunning();
  EXPECT_EQ(c->GetFlags() & CCF_CULLED, 0u) << "nothing drawn during a movie";
  o->mpMovie = nullptr;
  f.RenderGameRunning();
  EXPECT_NE(c->GetFlags() & CCF_CULLED, 0u);

  ComponentScript_pfHook = nullptr;
  ComponentContainerMgr::Destroy();
  ComponentFactoryMgr::Destroy();
  ArchetypeMgr::Destroy();
  SubtitleMgr::Destroy();
  Overlay::Destroy();
}

}  // namespace
