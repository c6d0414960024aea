// Start-up and the frame loop: the engine's entry, the platform start-up and
// per-frame update, the outer loop that runs once per video frame for the
// whole life of the program, and the frame function it calls.
//
// The outer loop owns the reset and power buttons, the home-button menu's
// reset and return-to-menu choices and the save manager's quit to the data
// manager. The callbacks only raise flags (and blank the video); the loop
// acts on them at the end or start of a frame. Reset and power-off wait while
// a save is being written; the menu exit does not. Once a reset, power-off or
// menu exit has begun the frame function never runs again.
//
// Main thread only, except ResetCallback and PowerCallback, which the OS
// calls asynchronously: they raise only their own (atomic) flag and blank
// the video (the host's video layer wants them on the main thread).
#pragma once

#include <atomic>

#include "host/types.h"

// Fixed frame rate; at 0 the frame time is measured from the tick counter.
extern f32 Quickstep_vFPS;
// Length of the current frame in seconds, computed once per frame.
extern float Quickstep_vDelta;
// 1 when the console's aspect-ratio setting is 16:9.
extern int Quickstep_isWideScreen;
extern int Quickstep_isFullScreen;
// The screen size, kept equal to ORTHO_W x ORTHO_H by Meadow_SetScreenWidth
// and Meadow_SetScreenHeight: 640 x 480, or 854 x 480 on wide screens.
extern f32 Quickstep_vScreenW;
extern f32 Quickstep_vScreenH;

extern std::atomic<int> gbWiiResetButtonPressed;
extern std::atomic<int> gbWiiPowerButtonPressed;
// Starts at 1; cleared for good once a reset, power-off or menu exit begins.
extern int gbIsNotInResetPreProcess;
extern int gbWiiReturnToMenuRequest;
extern int gbWiiDiscResetChecked;
extern int gbWiiShutdown;
// 1 while the game loads its start-up data: the sound system is then left
// alone by reset, power-off and the menu exits.
extern int gbWiiStartUpDVDErrorHandling;
extern int gCheckDiscResult;

// The engine's entry: screen set-up, System_Init, the GL layer, the
// home-button menu, the callbacks, the scratch ring, the game job and the
// delayed-free job, then Quickstep_Run. Never returns: the program ends in
// an OS exit call (restart, power-off, menu exits) or at the host's frame
// limit. Panics when the start-up itself runs out of memory.
[[noreturn]] void Quickstep_Main();

// Called once as System_Init(1, 1, 0, 0, 0, 1): the first argument goes to
// CDVD_Create, the fifth as its second, the sixth to
// ControllerMgr::CreateInternal.
void System_Init(int useCdrom, int, int, const char**, int cdvdArg, int needNunchuk);
// Advances Sys_RealTime by the ticks since the previous call (none on the
// first) and samples the controllers.
void System_Update(float dt);
// Tears the platform layer down before power-off.
void System_ShutDown();

// The outer loop, given the frame function; never returns.
[[noreturn]] void Quickstep_Run(void (*frame)());
// The frame function: frame time, debug client, input, scene, jobs.
void Quickstep_Mainloop();
// Sets Quickstep_vDelta: 1 / Quickstep_vFPS when that is positive, else the
// time since the previous measurement clamped to 0.1 s (the first
// measurement yields 0.1).
void Quickstep_UpdateTime();
void Quickstep_SetStartUpDVDErrorHandling(int on);

void ResetCallback();
void PowerCallback();
// The save manager's quit to the console's data manager.
void ReturnToMenuCallback();

// ---- Host additions (tests) ---------------------------------------------------

// Puts every flag and the frame clocks back to their values at program start.
void Quickstep_HostResetState();
