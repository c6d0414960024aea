// The sample city's rail vehicle fires its seeker fumes, then the mission
// restarts from its checkpoint, in-process through the game flow on the
// baked sample disc: the restart's flush deletes the fumes the vehicle's
// emitter still lists, and the mission runs on with no fume left and no
// freed fume touched (the sanitizers watch).

#include "components/componentcontainermgr.h"
#include "core/crc32.h"
#include "game/mission.h"
#include "game/missionmgr.h"
#include "gameplay/seekerfumeemittercomponent.h"
#include "tests/tools/disc_flow_fixture.h"

namespace {

u32 H(const char* s) { return Keystone::Crc32(s).Value(); }

class DiscFumeRestartTest : public DiscFlowFixture {
 protected:
  DiscFumeRestartTest() : DiscFlowFixture("fume-restart-nand") {}

  static SeekerFumeEmitterComponent* Emitter() {
    ComponentContainer* c = ComponentContainerMgr::FindContainer((int)H("shooter_vehicle"));
    return c ? static_cast<SeekerFumeEmitterComponent*>(c->GetComponentByType(SeekerFumeEmitterComponent::TYPE))
             : nullptr;
  }
};

TEST_F(DiscFumeRestartTest, FumesInFlightAtARestartAreGoneAndTheMissionRunsOn) {
  EnterMission();
  if (HasFatalFailure()) return;
  MissionMgr* mgr = MissionMgr::mpMgr;
  ASSERT_NE(mgr, nullptr);
  const V_t checkpoint{8, 0, 16};
  PlayerMgr::Beam(&checkpoint, 0.0f, 0);
  for (int n = 0; n < 60 && mgr->GetMission()->mCheckpoint != 1; n++) Frame();
  ASSERT_EQ(mgr->GetMission()->mCheckpoint, 1) << "the checkpoint sensor took checkpoint 1";

  // From the centre the vehicle's cell is streamed.
  const V_t centre{24, 0, 24};
  PlayerMgr::Beam(&centre, 0.0f, 0);
  SeekerFumeEmitterComponent* e = nullptr;
  for (int n = 0; n < 120 && !(e = Emitter()); n++) Frame();
  ASSERT_NE(e, nullptr) << "the rail vehicle is in the world";
  e->GetParent()->SendMsg((int)H("fire"), 0);
  for (int n = 0; n < 30 && SeekerFumeMgr::NumFumes() == 0; n++) Frame();
  ASSERT_GE(SeekerFumeMgr::NumFumes(), 1) << "the vehicle fired";
  ASSERT_GE(e->mnLive, 1);

  mgr->GetMission()->mRestart = 1;
  ASSERT_TRUE(RunTo(ROZida::STATE_START_MISSION, 60));
  EXPECT_EQ(SeekerFumeMgr::NumFumes(), 0) << "the restart flushed them";
  ASSERT_TRUE(RunTo(ROZida::STATE_RUN, 3000)) << "in state " << f.mState;
  for (int n = 0; n < 120; n++) Frame();
  EXPECT_EQ(f.mState, ROZida::STATE_RUN);
  EXPECT_EQ(SeekerFumeMgr::NumFumes(), 0);
  if (SeekerFumeEmitterComponent* again = Emitter()) {
    EXPECT_EQ(again->mnLive, 0);
  }
}

}  // namespace
