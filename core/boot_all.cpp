// Start-up globals, the frame clock and the platform layer's start-up,
// per-frame update and shut-down (see boot_all.h). The outer loop and the
// entry are in boot_all_loop.cpp, so that units which only read the frame
// globals do not pull the whole start-up in.
//
// Frame time and the system clock advance by the modular difference of two
// 32-bit tick readings, so the counter's wrap (about every 70 s) costs
// nothing. Main thread only.

#include "core/boot_all.h"

#include "core/brixrand.h"
#include "core/cdvd.h"
#include "core/controllermgr.h"
#include "core/dvdcontentmgr.h"
#include "core/perfcounter.h"
#include "core/realclock.h"
#include "host/os.h"

f32 Quickstep_vFPS = 0.0f;
float Quickstep_vDelta = 0.0f;
int Quickstep_isWideScreen = 0;
int Quickstep_isFullScreen = 0;
f32 Quickstep_vScreenW = 640.0f;
f32 Quickstep_vScreenH = 480.0f;

std::atomic<int> gbWiiResetButtonPressed{0};
std::atomic<int> gbWiiPowerButtonPressed{0};
int gbIsNotInResetPreProcess = 1;
int gbWiiReturnToMenuRequest = 0;
int gbWiiDiscResetChecked = 0;
int gbWiiShutdown = 0;
int gbWiiStartUpDVDErrorHandling = 0;
int gCheckDiscResult = 0;

namespace {

constexpr float kMaxFrameTime = 0.1f;

// Quickstep_UpdateTime's previous reading; none before the first frame.
u32 gStartTick = 0;
bool gHaveStartTick = false;
// System_Update's previous reading.
u32 gSystemTick = 0;
bool gHaveSystemTick = false;

}  // namespace

void Quickstep_UpdateTime() {
  if (Quickstep_vFPS > 0.0f) {
    Quickstep_vDelta = 1.0f / Quickstep_vFPS;
    return;
  }
  u32 now = getPerformanceCounter();
  float dt = (float)getPerformanceElapsed(gStartTick, now) / (float)getPerformanceFrequency();
  // With no earlier reading the difference means nothing: the first frame
  // is a full 0.1 s whatever the counter reads.
  if (!gHaveStartTick || dt > kMaxFrameTime) dt = kMaxFrameTime;
  gStartTick = now;
  gHaveStartTick = true;
  Quickstep_vDelta = dt;
}

void Quickstep_SetStartUpDVDErrorHandling(int on) { gbWiiStartUpDVDErrorHandling = on; }

void System_Init(int useCdrom, int, int, const char**, int cdvdArg, int needNunchuk) {
  OSInit();
  if (ContentMgr::Create()) ContentMgr::GetInstance()->AddContent(2);
  // The console's quantisation registers have no counterpart here: packed
  // mesh and animation arrays are converted by their loaders.
  RealClock_ReadRTC(&Sys_RealTime);
  BrixRand_Open();
  CDVD_Create(useCdrom, cdvdArg);
  if (!ControllerMgr::CreateInstance() || !ControllerMgr::CreateInternal(needNunchuk))
    OSReport("System_Init - Error, the controller manager could not be created\n");
}

void System_Update(float dt) {
  u32 now = getPerformanceCounter();
  if (!gHaveSystemTick) {
    gSystemTick = now;
    gHaveSystemTick = true;
  }
  RealClock_Update(&Sys_RealTime, getPerformanceElapsed(gSystemTick, now));
  gSystemTick = now;
  ControllerMgr::Update(dt);
}

void System_ShutDown() {
  ControllerMgr::DestroyInternal();
  ControllerMgr::DestroyInstance();
  if (ContentMgr* content = ContentMgr::GetInstance()) content->RemoveContent(2);
  ContentMgr::Destroy();
}

void Quickstep_HostResetState() {
  Quickstep_vFPS = 0.0f;
  Quickstep_vDelta = 0.0f;
  gbWiiResetButtonPressed = 0;
  gbWiiPowerButtonPressed = 0;
  gbIsNotInResetPreProcess = 1;
  gbWiiReturnToMenuRequest = 0;
  gbWiiDiscResetChecked = 0;
  gbWiiShutdown = 0;
  gbWiiStartUpDVDErrorHandling = 0;
  gCheckDiscResult = 0;
  gHaveStartTick = false;
  gStartTick = 0;
  gHaveSystemTick = false;
  gSystemTick = 0;
}
