// Fixture for tests of the game job through its frames.
#pragma once

#include "core/controllermgr.h"
#include "core/input.h"
#include "core/job.h"
#include "game/gameroot.h"
#include "game/mcmgr_wii.h"
#include "gfx/framebuffer.h"
#include "host/dvd.h"
#include "host/sc.h"
#include "host/vi.h"
#include "sound/soundmgr.h"
#include "tests/core/stream_fixture.h"
#include "ui/hbmmgr.h"

// The game job over a disc folder: the GL layer, the controllers (player 1
// on channel 0), the home-button menu; Start() mounts the folder and makes
// the job, which the fixture deletes at the end. As in a headless run, what
// only an unseen frame would show is not drawn: a test that reads a frame
// turns the skip off while that frame is drawn, and a frame read that was
// drawn only in part fails the test.
class GameJobFixture : public StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    JobLib_EnsureManagers();
    ASSERT_TRUE(wiiglInit());
    ASSERT_TRUE(ControllerMgr::CreateInstance());
    ASSERT_TRUE(ControllerMgr::CreateInternal(0));
    ControllerMgr::AssignPlayerToChannel(1, 0);
    HBMmgr::Create();
    VIHostSetSkipUnseen(true);
  }
  void TearDown() override {
    EXPECT_EQ(VIHostSkippedFrameReads(), 0u) << "a frame read was drawn only in part: ask for it";
    VIHostSetSkipUnseen(false);
    HBMmgr::Destroy();  // first: its files live in the database's file heap
    if (job) Job_Delete(job);
    DVDHostClearDriveStatus();
    SCHostSetLanguage(SC_LANG_ENGLISH);
    ControllerMgr::DestroyInternal();
    ControllerMgr::DestroyInstance();
    wiiglHostShutdown();
    Keystone::Sound::SoundMgrSingleton::DestroySingleton();
    // The NAND manager lives for the program and keeps the descriptor it
    // found at its construction: the next game of the process makes its own.
    McMgr_WiiSingleton::DestroySingleton();
    StreamFixture::TearDown();
  }
  void Start() {
    Mount();
    job = Job__New(Game_New, 0);
    ASSERT_NE(job, nullptr);
  }
  GameRoot* Root() const { return static_cast<GameRoot*>(job->pData); }
  // One frame of the jobs, with these buttons newly pressed on the main input.
  void Frame(u32 pressed = 0) {
    if (Input* in = ControllerMgr::GetPrimaryInput()) in->pressed = pressed;
    JobLib_ExecuteUpdateJobs(1.0f / 60);
    if (Input* in = ControllerMgr::GetPrimaryInput()) in->pressed = 0;
  }
  // Frames until Game_Run runs; the frame count, or -1.
  int BootToRun(int limit = 200) {
    for (int n = 1; n <= limit; n++) {
      Frame();
      if (job->pUpdate == Game_Run) return n;
    }
    return -1;
  }

  Job* job = nullptr;
};
