// Mission checks: one message per state reset to the container and its
// children, chosen by the current mission's id; nothing between missions
// until a mission exists, nothing for a loaded pending word of 0.

#include <algorithm>

#include "components/descmgr.h"
#include "game/gameroot.h"
#include "game/missionmgr.h"
#include "gameplay/missioncheckcomponent.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace gptest {
namespace {

// Each test arms the check on a door container with PersistenceReset, creates missions through
// MissionMgr and counts the message hashes that the probes leave in gProbeMessages. The door and
// its child leaf both carry a probe, so one message to the tree counts as two. The descriptors are
// loaded before the base fixture comes up and dropped after it has gone down.
const char kMissions[] = R"(<descriptors><mission name="m1"/><mission name="m2"/></descriptors>)";

class MissionCheckTest : public GameplayTest {
 protected:
  void SetUp() override {
    // The descriptors live outside the checked heap.
    DescMgr::Destroy();
    ASSERT_TRUE(Game_RegisterDesc());
    DescMgr::AddXML(kMissions, (int)strlen(kMissions), 10000);
    GameplayTest::SetUp();
    // A fatal assert in the base SetUp returns from that function only, so this one has to stop by
    // itself.
    if (HasFatalFailure()) return;
    MissionMgr::Create();
    MissionCheckSettings s{};
    s.mission = H("m1");
    s.equalMsg = H("open");
    s.otherMsg = H("shut");
    AddArchetype("door", {P("check", MissionCheckComponent::TYPE, s), P("probe", ProbeComponent::TYPE, kNoSettings)});
    AddArchetype("leaf", {P("probe", ProbeComponent::TYPE, kNoSettings)});
    mDoor = Make("door");
    ASSERT_NE(mDoor, nullptr);
    ASSERT_NE(Make("leaf", kIdentity, 2, mDoor), nullptr);
    mCheck = Get<MissionCheckComponent>(mDoor);
    ASSERT_NE(mCheck, nullptr);
  }
  void TearDown() override {
    MissionMgr::Destroy();
    GameplayTest::TearDown();
    DescMgr::Destroy();
  }
  static int Count(const char* msg) {
    return (int)std::count(gProbeMessages.begin(), gProbeMessages.end(), (int)H(msg));
  }
  ComponentContainer* mDoor = nullptr;
  MissionCheckComponent* mCheck = nullptr;
};

TEST_F(MissionCheckTest, OneMessagePerResetToTheTreeByTheCurrentMission) {
  ASSERT_TRUE(MissionMgr::mpMgr->CreateMission(H("m1")));
  mCheck->PersistenceReset();
  // Drops what the probes recorded during creation and reset, so that the counts cover just the
  // frames below.
  gProbeMessages.clear();
  Frames(3);
  EXPECT_EQ(Count("open"), 2) << "the container and its child, once";
  EXPECT_EQ(Count("shut"), 0);

  ASSERT_TRUE(MissionMgr::mpMgr->CreateMission(H("m2")));
  Frames(3);
  EXPECT_EQ(Count("shut"), 0) << "a later change of mission waits for a reset";
  // The list is not cleared here: "open" has to stay at 2 while "shut" goes from 0 to 2.
  mCheck->PersistenceReset();
  Frames(3);
  EXPECT_EQ(Count("shut"), 2);
  EXPECT_EQ(Count("open"), 2);
}

TEST_F(MissionCheckTest, BetweenMissionsTheCheckWaitsForOne) {
  mCheck->PersistenceReset();
  gProbeMessages.clear();
  Frames(3);
  EXPECT_TRUE(gProbeMessages.empty());
  EXPECT_TRUE(mCheck->IsPending());
  ASSERT_TRUE(MissionMgr::mpMgr->CreateMission(H("m2")));
  Frame();
  EXPECT_EQ(Count("shut"), 2);
  EXPECT_FALSE(mCheck->IsPending());
}

TEST_F(MissionCheckTest, SavedPendingWordRoundTripsAndZeroSendsNothing) {
  ASSERT_TRUE(MissionMgr::mpMgr->CreateMission(H("m1")));
  mCheck->PersistenceReset();
  // The 0xAA fill proves that all four bytes are written; the pending word is 1, high byte first.
  u8 saved[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(mCheck->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(memcmp(saved, "\0\0\0\1", 4), 0);
  u8 zero[4] = {0, 0, 0, 0};
  EXPECT_EQ(mCheck->PersistenceLoad(zero), zero + 4);
  gProbeMessages.clear();
  Frames(3);
  EXPECT_TRUE(gProbeMessages.empty());
  // Loading the saved 1 arms the check again without a reset, so the next frame sends the message
  // for m1.
  mCheck->PersistenceLoad(saved);
  u8 again[4] = {};
  mCheck->PersistenceSave(again);
  EXPECT_EQ(memcmp(saved, again, 4), 0);
  Frame();
  EXPECT_EQ(Count("open"), 2);
}

}  // namespace
}  // namespace gptest
