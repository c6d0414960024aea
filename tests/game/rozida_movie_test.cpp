// The pre-mission movie of the load state: played at the options' voice
// volume to its end, then marked as seen in the game persistence.

#include <cstring>

#include "components/descmgr.h"
#include "core/crc32.h"
#include "core/movie_wii.h"
#include "game/gameroot.h"
#include "game/gamestate.h"
#include "game/missionmgr.h"
#include "game/persistencemgr.h"
#include "game/rozida.h"
#include "script/dscriptmgr.h"
#include "tests/gfx/movie_fixture.h"
#include "ui/hbmmgr.h"
#include "ui/overlay.h"
#include "ui/subtitlemgr.h"

namespace {

using namespace movietest;

// The movie name keeps its backslash here, while the fixture writes the disc file as
// fmv/intro.thp; the seen record is later looked up by the CRC of this backslash spelling.
const char kMission[] = R"(<descriptors>
  <mission name="m1"><settings premovie="fmv\intro" premoviesubtitle="txt_intro"/></mission>
</descriptors>)";

class MissionMovieTest : public MovieTest {
 protected:
  void SetUp() override {
    MovieTest::SetUp();
    StartStreamMgr();
    WriteDiscFile("fmv/intro.thp", Movie(6));
    Mount();
    DescMgr::Destroy();
    ASSERT_TRUE(Game_RegisterDesc());
    DescMgr::AddXML(kMission, (int)strlen(kMission), 10000);
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ASSERT_TRUE(Overlay::Create(IsROZidaPaused));
    ASSERT_TRUE(SubtitleMgr::Create());
    HBMmgr::Create();
    ASSERT_TRUE(GameState::Create(nullptr, 96, "QS", 10));
    GameState::pGS->VolumeVoSet(0.5f);
    MissionMgr::Create();
    ASSERT_TRUE(MissionMgr::mpMgr->CreateMission(Keystone::Crc32("m1").Value()));
    // The flow object is a global that outlives each test, so the fields this flow depends on are
    // set by hand.
    f.InitializeStateTable();
    f.mMissionChosen = 1;
    f.mMovieIndex = 0;
    f.mResume = 0;
    f.mpMovie = nullptr;
  }
  // Managers go down in the reverse order of SetUp. The movie is deleted first because a failed
  // ASSERT can leave the test while it still exists.
  void TearDown() override {
    delete f.mpMovie;
    f.mpMovie = nullptr;
    f.mMissionChosen = 0;
    MissionMgr::Destroy();
    GameState::Destroy();
    HBMmgr::Destroy();
    SubtitleMgr::Destroy();
    Overlay::Destroy();
    DScriptMgr::Destroy();
    DescMgr::Destroy();
    MovieTest::TearDown();
  }
  // Runs one 60 Hz update of whichever state is current, straight from the state table.
  void Step() {
    ROZida* game = &gtheROZida;
    ROZida::UpdateFn update = game->maStates[game->mState].update;
    (game->*update)(1.0f / 60);
  }
  ROZida& f = gtheROZida;
};

TEST_F(MissionMovieTest, PlaysAtTheVoiceVolumeThenMarksItSeen) {
  f.mState = ROZida::STATE_LOAD_MISSION;
  // Starting at sub-step 3 skips the earlier loading steps; a single update must then create the
  // movie and move on to 4.
  f.mSubStep = 3;
  Step();
  ASSERT_EQ(f.mSubStep, 4u);
  ASSERT_NE(f.mpMovie, nullptr);
  EXPECT_FLOAT_EQ(f.mpMovie->mVolume, 0.5f);
  int frames = 0;
  // The cap of 200 passes keeps a movie that never ends from hanging the test; the sub-step check
  // below then fails.
  while (f.mSubStep == 4 && frames < 200) {
    f.RenderStateMovieOrLoading();
    // The ticks run 8, 8, 9, so three passes add up to 25.
    Tick(frames % 3 == 2 ? 9 : 8);
    Step();
    frames++;
  }
  EXPECT_EQ(f.mSubStep, 1111u);
  EXPECT_EQ(f.mpMovie, nullptr);
  const u8* seen = static_cast<const u8*>(GameState::GetGamePersistence()->Load(Keystone::Crc32("fmv\\intro").Value()));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(ReadBE32(seen), 1u);
}

}  // namespace
