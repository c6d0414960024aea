// The engine's entry, the outer loop, the frame function, the button and
// menu callbacks and the quieting sequence (see boot_all.h).
//
// On this host the loop also does what the console's system did between
// frames: NAND completions run once per frame on the main thread, and the
// host's frame counter advances once per presented frame (which ends a
// bounded run). Main thread only, except ResetCallback and PowerCallback
// (which also blank the video: on this host, press the buttons from the
// main thread).

#include "core/boot_all.h"
#include "core/brixheap.h"
#include "core/controllermgr.h"
#include "core/debugclient.h"
#include "core/dvdcontentmgr.h"
#include "core/job.h"
#include "core/memdelay.h"
#include "core/streammgr.h"
#include "game/gameroot.h"
#include "game/gamestate.h"
#include "game/mcmgr_wii.h"
#include "gfx/effectbuffer.h"
#include "gfx/framebuffer.h"
#include "gfx/meadow.h"
#include "host/ax.h"
#include "host/hostsettings.h"
#include "host/nand.h"
#include "host/os.h"
#include "host/sc.h"
#include "host/vi.h"
#include "player/playerinputmgr.h"
#include "sound/soundmgr.h"
#include "ui/hbmmgr.h"

namespace {

// Blanks the video, stops rumble and sound and shuts the audio libraries,
// before the program ends in an OS exit call.
void QuietSystem() {
  VISetBlack(1);
  VIFlush();
  VIWaitForRetrace();
  ControllerMgr::StopRumbling();
  // During start-up loading the sound manager may not exist yet and is not
  // made here.
  if (!gbWiiStartUpDVDErrorHandling) Keystone::Sound::SoundMgrSingleton::Instance().PauseAllSounds(1);
  MIXQuit();
  AXQuit();
  AIReset();
}

[[noreturn]] void MenuExit() {
  gbWiiReturnToMenuRequest = 0;
  gbIsNotInResetPreProcess = 0;
  QuietSystem();
  OSReport("call -> OSReturnToMenu() 1\n");
  OSReturnToMenu();
}

}  // namespace

void Quickstep_Main() {
  Quickstep_vFPS = Host_Settings().fixedFps;  // 0 unless the host fixes the rate
  Meadow_SetScreenWidth(640.0f);
  Meadow_SetScreenHeight(480.0f);
  Quickstep_isWideScreen = 0;
  Quickstep_isFullScreen = 1;
  if (SCGetAspectRatio()) {
    Quickstep_isWideScreen = 1;
    Meadow_SetScreenWidth(854.0f);
  }
  System_Init(1, 1, 0, nullptr, 0, 1);
  if (!wiiglInit()) OSPanic(__FILE__, __LINE__, "Quickstep_Main: the GL layer cannot start");
  HBMmgr::Create();
  OSSetPowerCallback(PowerCallback);
  OSSetResetCallback(ResetCallback);
  McMgr_Wii::mpfReturnToMenu = ReturnToMenuCallback;
  Spad_Alloc(0);
  // Both have the default priority, so the later one (the delayed-free job)
  // stands first and runs before the game job every frame.
  if (!Job__New(Game_New, 0) || !Job__New(MemDelay_New, 0))
    OSPanic(__FILE__, __LINE__, "Quickstep_Main: no memory for the start-up jobs");
  Quickstep_Run(Quickstep_Mainloop);
}

void Quickstep_Mainloop() {
  Quickstep_UpdateTime();
  Keystone::Debug::DebugClientSingleton::Instance().Update(Quickstep_vDelta);
  PlayerInputMgr::Update(Quickstep_vDelta);
  Meadow_Update(Quickstep_vDelta);
  JobLib_ExecuteUpdateJobs(Quickstep_vDelta);
  JobLib_ExecuteRenderJobs(0.0f);
}

void Quickstep_Run(void (*frame)()) {
  for (;;) {
    if (gbWiiReturnToMenuRequest) MenuExit();

    if (!HBMmgr::IsHomeMenuStart() && gbIsNotInResetPreProcess) {
      frame();
    } else {
      // Frozen: the home-button menu and a pending reset still need input.
      Quickstep_UpdateTime();
      PlayerInputMgr::Update(Quickstep_vDelta);
    }

    int menu = HBMmgr::RESULT_NONE;
    if (HBMmgr::IsStartUpReady()) {
      menu = HBMmgr::WiiHomeMenuUpdate();
      if (menu == HBMmgr::RESULT_RETURN_TO_MENU) gbWiiReturnToMenuRequest = 1;
    }
    // The menu answers reset only once: keep it pending like the button, so
    // that a save in progress delays the reset instead of dropping it.
    if (menu == HBMmgr::RESULT_RESET) gbWiiResetButtonPressed = 1;

    wiiglSwapBuffers(HBMmgr::IsHomeMenuStart() != 0);
    glEffectResetFrameBufferEXT();
    NANDHostPoll();

    if (gbWiiResetButtonPressed && !GameState::isSaving()) {
      gbWiiResetButtonPressed = 0;
      gbIsNotInResetPreProcess = 0;
      QuietSystem();
      gbWiiDiscResetChecked = 1;
    }
    if (gbWiiPowerButtonPressed) gbWiiShutdown = 1;

    if (gbWiiDiscResetChecked && !GameState::isSaving()) {
      gbWiiDiscResetChecked = 0;
      DVDContentMgr::mReadsInProgress = -1;  // no further reads start
      gCheckDiscResult = 0;
      OSReport("call -> OSRestart(0)\n");
      OSRestart(0);
    }
    if (gbWiiShutdown && !GameState::isSaving()) {
      gbWiiShutdown = 0;
      gbIsNotInResetPreProcess = 0;
      QuietSystem();
      StreamMgr::Destroy();
      System_ShutDown();
      OSReport("call -> OSShutdownSystem()\n");
      OSShutdownSystem();
    }

    Host_EndFrame();
  }
}

void ResetCallback() {
  OSReport("ResetCallback\n");
  gbWiiResetButtonPressed = 1;
  VISetBlack(1);
  VIFlush();
}

void PowerCallback() {
  OSReport("PowerCallback\n");
  gbWiiPowerButtonPressed = 1;
  VISetBlack(1);
  VIFlush();
}

void ReturnToMenuCallback() {
  gbIsNotInResetPreProcess = 0;
  QuietSystem();
  OSReturnToDataManager();
}
