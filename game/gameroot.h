// The game job: the one cooperative job that runs the whole game, created by
// start-up with Game_New as its first update and no user block. Its update
// function moves Game_New -> Game_Load -> Game_Run; Game_DvdError is put in
// front of whichever is current while a disc error lasts during start-up and
// restores it when the drive recovers. The job's user block is the GameRoot.
// Main thread only (the job system).
#pragma once

#include "core/job.h"
#include "core/systemcnf.h"
#include "host/types.h"

struct Database;
struct Scene;
struct CamCtrl;
class UnittestRoot;

struct GameRoot {
  Job* job;
  Scene* scene;         // rendered by the job; no camera of its own attached
  CamCtrl* camCtrl;     // free camera over the scene's camera
  SystemCnf systemCnf;  // defaults until "system.cnf" is parsed
  JobFn savedUpdate;    // restored by Game_DvdError
  u32 step;             // Game_Load 0..2, Game_Run 2..6
  s32 counter;          // frames left in Game_Run's teardown steps
  u32 menuSelection;    // the developer menu's highlighted entry
  UnittestRoot* root;   // the root object being run, or null
};

// Game_Load steps.
constexpr u32 GAME_STEP_START = 0;
constexpr u32 GAME_STEP_WAIT_FILES = 1;
constexpr u32 GAME_STEP_SETTLE = 2;
// Game_Run steps.
constexpr u32 GAME_STEP_MENU = 2;
constexpr u32 GAME_STEP_RUNNING = 3;
constexpr u32 GAME_STEP_DONE = 4;
constexpr u32 GAME_STEP_DESTROY = 5;
constexpr u32 GAME_STEP_BACK_TO_MENU = 6;

constexpr int GAME_SETTLING_FRAMES = 12;
// The font records the boot fixes up (the first found, by type).
constexpr int GAME_MAX_FONT_DESCS = 8;
constexpr int GAME_TEARDOWN_FRAMES = 5;
constexpr int GAME_BOOT_GROUP = 10000;

// The job's first update: opens the file layer, the database with its
// handlers and language files, the render manager and every desc type,
// builds the GameRoot and hands over to Game_Load. When the GameRoot
// cannot be allocated it stays the update and tries again next frame.
void Game_New(Job* job, void* data);
// The boot steps, one per frame (data: the GameRoot).
void Game_Load(Job* job, void* data);
// Every frame after the boot: the root object, or the developer menu.
void Game_Run(Job* job, void* data);
// Installed while a start-up disc error lasts: draws the platform's disc
// message in the ROM font; drive status 0 restores the saved update.
void Game_DvdError(Job* job, void* data);
// The streaming manager's disc-error callback during start-up (user: the
// GameRoot): saves the update function and installs Game_DvdError.
void Game_OnDvdError(int errorCode, void* user);
// "system.cnf" arrived (user: the GameRoot): parsed on status 1; any other
// status leaves the defaults.
void Game_LoadSystemCnfCB(Database* db, void* data, u32 size, void* user, int status);
// The job's clean function: releases what the job made, then the GameRoot.
void Game_Clean(Job* job, void* data);
// Registers every desc type, in the order that gives their keyword numbers.
// False when the desc manager cannot be made or refuses a type.
bool Game_RegisterDesc();
// Builds the button font from the "font" desc "font_button"; nothing
// without the desc or its font set.
void Game_InitFonts();

// ---- Host additions --------------------------------------------------------------
// Host: registers every desc type the game reads, in Game_RegisterDesc's
// order, with the desc manager already made: the one list, which the disc
// builder's checks read with too. False when the manager refuses a type.
bool Game_HostRegisterDescTypes();
// Host: registers the game's own desc types "wiiinput", "world",
// "titlescreenworld" and "creditsscreenworld" (part of Game_RegisterDesc,
// also used by the disc builder to check their records). False when the desc
// manager refuses one.
bool Game_HostRegisterWorldDescs();
// Host: the disc message Game_DvdError draws for a drive status and console
// language (SC_LANG_*); null for a status that draws nothing.
const char* Game_HostDvdErrorText(s32 driveStatus, u8 language);
// Host: the frame counter of Game_Load step 2.
s32 Game_HostSettleFrames();
