// Start-up and the frame loop: the frame clock (first frame, stalls, the
// fixed rate, the tick wrap), the system clock across the wrap, the frame's
// order, the frozen loop under the home-button menu, reset and power held
// back by a save, the menu exits, the start-up quiet without sound, and the
// exit codes of the whole program.
//
// The loop runs in-process: the OS exit hook throws the exit code out of
// Quickstep_Run, and the host's frame limit ends each run of frames.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/boot_all.h"
#include "core/controllermgr.h"
#include "core/db.h"
#include "core/dvdcontentmgr.h"
#include "core/job.h"
#include "core/realclock.h"
#include "game/gamestate.h"
#include "game/mcmgr_wii.h"
#include "gfx/framebuffer.h"
#include "gfx/meadow.h"
#include "host/gx.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "host/pad.h"
#include "host/sc.h"
#include "host/vi.h"
#include "player/playerinputmgr.h"
#include "sound/soundmgr.h"
#include "ui/hbmmgr.h"

namespace {

using Keystone::Sound::SoundMgr;
using Keystone::Sound::SoundMgrSingleton;

// ---- Frame clock ------------------------------------------------------------

u64 gFakeTicks = 0;
u64 FakeTicks() { return gFakeTicks; }

class FrameClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Quickstep_HostResetState();
    OSHostSetTickSource(FakeTicks);
  }
  void TearDown() override {
    OSHostSetTickSource(nullptr);
    Quickstep_HostResetState();
  }
  static u64 Ticks(double seconds) { return (u64)(seconds * OS_TIMER_CLOCK); }
  float Frame(u64 ticks) {
    gFakeTicks = ticks;
    Quickstep_UpdateTime();
    return Quickstep_vDelta;
  }
};

TEST_F(FrameClockTest, MeasuredFramesClampToATenthOfASecond) {
  // The counter reads almost nothing at the first frame: still 0.1.
  EXPECT_FLOAT_EQ(0.1f, Frame(1000));
  EXPECT_NEAR(1.0f / 60.0f, Frame(1000 + Ticks(1.0 / 60.0)), 1e-6f);
  u64 stalled = 1000 + Ticks(1.0 / 60.0) + Ticks(1.0);
  EXPECT_FLOAT_EQ(0.1f, Frame(stalled)) << "a one-second stall";
  EXPECT_NEAR(0.05f, Frame(stalled + Ticks(0.05)), 1e-6f);
}

TEST_F(FrameClockTest, FirstFrameIsATenthEvenLongAfterStart) { EXPECT_FLOAT_EQ(0.1f, Frame(Ticks(40.0))); }

TEST_F(FrameClockTest, FrameTimeSurvivesTheTickWrap) {
  Frame(0xFFFFF000ull);
  // 0x2000 ticks later the 32-bit counter has wrapped to 0x1000.
  EXPECT_NEAR((float)0x2000 / OS_TIMER_CLOCK, Frame(0x100001000ull), 1e-9f);
}

TEST_F(FrameClockTest, FixedRateIgnoresTheCounter) {
  Quickstep_vFPS = 30.0f;
  EXPECT_FLOAT_EQ(1.0f / 30.0f, Frame(5));
  EXPECT_FLOAT_EQ(1.0f / 30.0f, Frame(5 + Ticks(3.0)));
}

TEST_F(FrameClockTest, SystemClockAdvancesByTheModularTickDifference) {
  RealClock_Set(&Sys_RealTime, 2009, 3, 1, 12, 0, 0);
  gFakeTicks = 0x100000000ull - Ticks(0.5);
  System_Update(0.0f);       // first call: the reading only
  gFakeTicks += Ticks(1.0);  // across the wrap
  System_Update(0.0f);
  EXPECT_EQ(1, Sys_RealTime.second);
  EXPECT_EQ(0, Sys_RealTime.minute) << "an absolute difference would add about 70 s";
}

// ---- The outer loop -----------------------------------------------------------

struct ExitCalled {
  int code;
};
void ThrowExit(int code) { throw ExitCalled{code}; }

int gFrameCalls = 0;
std::vector<u32> gJobHeld;  // channel 0's held buttons as the test job saw them

void CountingFrame() {
  gFrameCalls++;
  // Something other than black on screen once the GL layer's blank start ends.
  GXSetCopyClear(GXColor{200, 200, 200, 255}, 0xFFFFFF);
}

void RecordHeld(Job*, void*) {
  Input* in = ControllerMgr::GetChannelInput(0);
  gJobHeld.push_back(in ? in->held : 0);
}

class BootLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Quickstep_HostResetState();
    Quickstep_vFPS = 60.0f;
    gFrameCalls = 0;
    gJobHeld.clear();
    Host_Settings().inputScript.clear();
    OSHostSetExitHook(ThrowExit);
    ASSERT_TRUE(wiiglInit());
    ASSERT_TRUE(ControllerMgr::CreateInstance());
    ASSERT_TRUE(ControllerMgr::CreateInternal(1));
    ASSERT_TRUE(PlayerInputMgr::Create());
    HBMmgr::Create();
    OSSetResetCallback(ResetCallback);
    OSSetPowerCallback(PowerCallback);
    McMgr_Wii::mpfReturnToMenu = ReturnToMenuCallback;
    GameState::HostSetSaving(0);
  }
  void TearDown() override {
    OSSetResetCallback(nullptr);
    OSSetPowerCallback(nullptr);
    McMgr_Wii::mpfReturnToMenu = nullptr;
    GameState::HostSetSaving(0);
    JobLib_Flush();
    HBMmgr::Destroy();
    PlayerInputMgr::Destroy();
    ControllerMgr::DestroyInternal();
    ControllerMgr::DestroyInstance();
    wiiglHostShutdown();
    Host_Settings().frames = 0;
    DVDContentMgr::mReadsInProgress = 0;  // a restart blocks every later read
    OSHostSetExitHook(nullptr);
    Quickstep_HostResetState();
    SoundMgrSingleton::DestroySingleton();
  }
  // Runs the loop for n frames; the exit code when an exit call ended it
  // sooner, else -1.
  int Run(u32 n, void (*frame)() = CountingFrame) {
    Host_Settings().frames = Host_FrameCount() + n;
    try {
      Quickstep_Run(frame);
    } catch (const ExitCalled& e) {
      framesAtExit = Host_FrameCount();
      return e.code == OS_EXIT_FRAMES_DONE ? -1 : e.code;
    }
  }
  static bool ScreenBlack() {
    u32 w = 0, h = 0;
    const u8* rgba = VIHostPresentedImage(&w, &h);
    if (!rgba || !w) return true;
    for (size_t i = 0; i < (size_t)w * h * 4; i += 4)
      if (rgba[i] || rgba[i + 1] || rgba[i + 2]) return false;
    return true;
  }
  void LoadInput(const char* text) {
    std::string err;
    ASSERT_TRUE(PADHostLoadScriptText(text, "boot", &err)) << err;
  }
  u32 framesAtExit = 0;
};

TEST_F(BootLoopTest, FrameReadsTheControllersBeforeTheJobsRun) {
  ASSERT_TRUE(Job__New(RecordHeld, 0));
  LoadInput("0: connect ext=nunchuk\n*3\nA\n*2\n");
  EXPECT_EQ(-1, Run(6, Quickstep_Mainloop));
  ASSERT_EQ(6u, gJobHeld.size());
  // Script frames: 0 connect, 1-3 idle, 4 A, 5 idle.
  EXPECT_EQ(INPUT_BUTTON_A, gJobHeld[4]) << "the job sees this frame's buttons";
  EXPECT_EQ(0u, gJobHeld[3]);
  EXPECT_EQ(0u, gJobHeld[5]);
  EXPECT_FLOAT_EQ(1.0f / 60.0f, Quickstep_vDelta);
}

TEST_F(BootLoopTest, HomeMenuFreezesTheFrameButNotSwapsOrInput) {
  LoadInput("0: connect ext=nunchuk\n*3\nB *10\n");
  HBMmgr::HostSetMenuOpen(1);
  u32 presents = VIHostPresentCount();
  EXPECT_EQ(-1, Run(5));
  EXPECT_EQ(0, gFrameCalls);
  EXPECT_EQ(presents + 5, VIHostPresentCount()) << "buffers still swapped";
  EXPECT_TRUE(ControllerMgr::GetChannelInput(0)->held & INPUT_BUTTON_B) << "input still read";

  HBMmgr::HostSetMenuOpen(0);
  EXPECT_EQ(-1, Run(3));
  EXPECT_EQ(3, gFrameCalls);
}

TEST_F(BootLoopTest, ResetDuringASaveWaitsForTheSaveToEnd) {
  EXPECT_EQ(-1, Run(35));  // past the GL layer's blank start
  ASSERT_FALSE(ScreenBlack());
  GameState::HostSetSaving(1);
  OSHostPressReset();
  EXPECT_EQ(-1, Run(4));
  EXPECT_EQ(39, gFrameCalls) << "frames go on while the save runs";
  EXPECT_TRUE(ScreenBlack()) << "black from the callback on";
  EXPECT_EQ(1, gbIsNotInResetPreProcess);

  GameState::HostSetSaving(0);
  u32 before = Host_FrameCount();
  EXPECT_EQ(OS_EXIT_RESTART, Run(10));
  EXPECT_EQ(before, framesAtExit) << "restart at the end of the first frame without a save";
  EXPECT_EQ(40, gFrameCalls);
  EXPECT_EQ(0, gbIsNotInResetPreProcess);
  EXPECT_EQ(-1, DVDContentMgr::mReadsInProgress.load());
}

TEST_F(BootLoopTest, PowerDuringASaveWaitsThenShutsDown) {
  GameState::HostSetSaving(1);
  OSHostPressPower();
  EXPECT_EQ(-1, Run(3));
  EXPECT_EQ(3, gFrameCalls);
  EXPECT_NE(nullptr, ControllerMgr::GetInstance());
  GameState::HostSetSaving(0);
  EXPECT_EQ(OS_EXIT_SHUTDOWN, Run(10));
  EXPECT_EQ(4, gFrameCalls);
  EXPECT_EQ(nullptr, ControllerMgr::GetInstance()) << "the platform layer is torn down";
}

TEST_F(BootLoopTest, HomeMenuResetIsKeptUntilTheSaveEnds) {
  HBMmgr::SetHomeMenuReady(1, 0);
  HBMmgr::HostSetMenuOpen(1);
  HBMmgr::HostChoose(HBMmgr::RESULT_RESET);
  GameState::HostSetSaving(1);
  EXPECT_EQ(-1, Run(3));
  EXPECT_EQ(0, HBMmgr::IsHomeMenuStart());
  EXPECT_EQ(2, gFrameCalls) << "the menu closed after the first frame";
  GameState::HostSetSaving(0);
  EXPECT_EQ(OS_EXIT_RESTART, Run(10));
}

TEST_F(BootLoopTest, MenuExitDoesNotWaitForASave) {
  HBMmgr::SetHomeMenuReady(1, 0);
  HBMmgr::HostSetMenuOpen(1);
  HBMmgr::HostChoose(HBMmgr::RESULT_RETURN_TO_MENU);
  GameState::HostSetSaving(1);
  u32 before = Host_FrameCount();
  EXPECT_EQ(OS_EXIT_RETURN_TO_MENU, Run(10));
  EXPECT_EQ(before + 1, framesAtExit) << "at the start of the next frame";
  EXPECT_EQ(0, gFrameCalls);
}

TEST_F(BootLoopTest, ResetDuringStartUpLoadingLeavesTheSoundAlone) {
  Quickstep_SetStartUpDVDErrorHandling(1);
  OSHostPressReset();
  EXPECT_EQ(OS_EXIT_RESTART, Run(2));
  EXPECT_EQ(nullptr, SoundMgr::Get()) << "no sound manager created";
}

TEST_F(BootLoopTest, ResetAfterStartUpMakesAndPausesTheSoundManager) {
  OSHostPressReset();
  EXPECT_EQ(OS_EXIT_RESTART, Run(2));
  ASSERT_NE(nullptr, SoundMgr::Get());
  EXPECT_EQ(1, SoundMgr::Get()->GetFullPauseCount());
}

TEST_F(BootLoopTest, QuitToTheDataManagerQuietsAndLeaves) {
  try {
    McMgr_Wii::mpfReturnToMenu();
    FAIL() << "no exit";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(OS_EXIT_RETURN_TO_DATA_MANAGER, e.code);
  }
  ASSERT_NE(nullptr, SoundMgr::Get());
  EXPECT_EQ(1, SoundMgr::Get()->GetFullPauseCount());
  EXPECT_EQ(0, gbIsNotInResetPreProcess);
  EXPECT_EQ(-1, Run(2));
  EXPECT_EQ(0, gFrameCalls) << "the frame function never runs again";
}

// ---- The whole program ----------------------------------------------------------

TEST(BootProgramDeathTest, RunsItsFramesAndExitsCleanly) {
  Host_Settings().frames = 8;
  Host_Settings().fixedFps = 60.0f;
  EXPECT_EXIT(Quickstep_Main(), testing::ExitedWithCode(OS_EXIT_FRAMES_DONE), "8 frames done");
}

// A job of the whole program: on its third run it reports what start-up has
// built by then and presses reset.
void ResetAfterThreeFrames(Job*, void*) {
  static int frames = 0;
  if (++frames != 3) return;
  OSReport("database %d, wide %d, screen %gx%g\n", DB_GetDatabase() != nullptr, Quickstep_isWideScreen, (double)ORTHO_W,
           (double)ORTHO_H);
  OSHostPressReset();
}

TEST(BootProgramDeathTest, ResetButtonRestartsOnEitherScreen) {
  Host_Settings().frames = 20;
  struct Case {
    u8 aspect;
    const char* report;
  };
  for (Case c :
       {Case{SC_ASPECT_RATIO_4x3, "wide 0, screen 640x480"}, Case{SC_ASPECT_RATIO_16x9, "wide 1, screen 854x480"}}) {
    SCOPED_TRACE(c.report);
    SCHostSetAspectRatio(c.aspect);
    std::string expected = std::string("database 1, ") + c.report + "\nResetCallback\n(.|\n)*call -> OSRestart\\(0\\)";
    EXPECT_EXIT(
        {
          Job__New(ResetAfterThreeFrames, 0);
          Quickstep_Main();
        },
        testing::ExitedWithCode(OS_EXIT_RESTART), expected);
  }
  SCHostSetAspectRatio(SC_ASPECT_RATIO_4x3);
}

}  // namespace
