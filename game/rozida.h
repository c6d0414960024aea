// ROZida: the game's root object ("Game Unittest"). The whole game flow is a
// table of 37 states, each an {update, render} pair of member functions; the
// current state's pair runs every frame. Three system conditions (8 bad
// streaming, 9 controller lost, 34 disc error) interrupt any state and return
// to the state and sub-step they interrupted. Main thread only.
//
// Units: rozida.cpp (set-up, tear-down, the frame), rozida_states.cpp (the
// state table), rozida_frontend.cpp and rozida_frontend_maps.cpp (front-end
// states), rozida_mission.cpp (mission states), rozida_markers.cpp (mission
// and game starts), rozida_world.cpp (game managers, world update and
// render order), rozida_script.cpp (the script class "world").
#pragma once

#include "core/brixmath.h"
#include "core/controllermgr.h"
#include "core/hostnames.h"
#include "game/textlanguage.h"
#include "game/unittestgame.h"
#include "game/worlddesc.h"
#include "host/types.h"
#include "script/scriptfunctionref.h"
#include "script/vm.h"

struct Database;
struct DVDFileInfo;
struct Input;
class RomInstanceStr;
struct RomInstance;
class TexRomStr;
class Skydome;
class MovieWII;
class CityMgrPub;
namespace FMOD {
class Event;
}

// Pauses the overlay's game clock: non-zero while the flow is in state 10.
int IsROZidaPaused();

class ROZida : public UnittestRoot {
 public:
  static constexpr int NUM_STATES = 37;
  static constexpr int MAX_WORLDS = 64;
  static constexpr int MAX_TITLE_WORLDS = 8;

  // The system conditions and the states the flow names itself.
  static constexpr unsigned STATE_LOAD_MISSION = 4;
  static constexpr unsigned STATE_START_MISSION = 5;
  static constexpr unsigned STATE_PRE_RUN = 6;
  static constexpr unsigned STATE_RUN = 7;
  static constexpr unsigned STATE_BAD_STREAMING = 8;
  static constexpr unsigned STATE_CONTROLLER_LOST = 9;
  static constexpr unsigned STATE_PAUSE = 10;
  static constexpr unsigned STATE_TRANSITION = 12;
  static constexpr unsigned STATE_RESTART_MISSION = 13;
  static constexpr unsigned STATE_RESTART_NOW = 14;
  static constexpr unsigned STATE_PRE_END_MISSION = 15;
  static constexpr unsigned STATE_END_MISSION = 16;
  static constexpr unsigned STATE_TITLE_LOAD_TITLE = 21;
  static constexpr unsigned STATE_TITLE_RUN = 25;
  static constexpr unsigned STATE_DVD_ERROR = 34;
  static constexpr unsigned STATE_STRAP_WARNING = 35;

  // Script functions of the flow status script.
  static constexpr u32 FN_STATUS_ENTER = 0x04F82ECA;
  static constexpr u32 FN_STATUS_LEAVE = 0xA1153CFE;
  static constexpr u32 STATUS_BAD_STREAMING = 0x097C9F7F;
  static constexpr u32 STATUS_CONTROLLER_LOST = 0x3F2D86E1;
  static constexpr u32 STATUS_DVD_ERROR = 0x21295E92;
  // Script functions of the mission flow (the game's front-end script).
  static constexpr u32 FN_LOADING_SCREEN = 0x04546BB6;
  static constexpr u32 FN_MISSION_START = 0x95B12E77;
  static constexpr u32 FN_PAUSE_MENU = 0xDE879A82;
  static constexpr u32 FN_POST_MISSION = 0xD8808029;
  static constexpr const char* STATUS_SCRIPT = "global/scripts/utiistat.ds";
  // The texture stream of the warnings, the boot logos and the title.
  static constexpr const char* TEXTURE_STREAM = "global/gtex_s";

  // Script requests (bits of the request word are 1 << request).
  enum Request {
    REQ_START_WORLD = 0,
    REQ_RESUME_GAME = 1,
    REQ_ABANDON = 2,
    REQ_CREDITS = 3,
    REQ_QUIT_TO_TITLE = 4,
    REQ_TRANSITION = 5,
  };

  typedef void (ROZida::*UpdateFn)(float dt);
  typedef void (ROZida::*RenderFn)();
  struct StateEntry {
    UpdateFn update;
    RenderFn render;
  };

  ROZida();
  ~ROZida() override;
  UnittestRoot* Create() override;
  void Destroy() override;
  void Update(float dt) override;
  void Render() override;
  CamGame* GetCamera() override;
  int IsDone() override { return mDone; }

  void SwitchState(unsigned state, unsigned subStep);
  static int UTState2Status(int state);
  void SetRequest(int request) { mRequests = 1u << request; }
  void ClearRequests() { mRequests = 0; }

  // Callbacks (user/game: the object).
  static void StatusFnReadyCB(Database* db, void* data, u32 size, void* user, int status);
  static void OnBadStreamingCB(int on, void* game);
  static void OnDVDErrorCB(int code, void* game);
  static int OnIsPlayerInWorld(void* game);
  // Host: true once the running hero has had no ground under him (see
  // OnIsPlayerInWorld) for HOST_OUT_OF_WORLD_SECONDS in a row, off the
  // city's edge; the run then goes back to the checkpoint, as the pause
  // menu's restart does, with one log line.
  bool HostHeroLeftWorld(float dt);
  static constexpr float HOST_OUT_OF_WORLD_SECONDS = 1.0f;
  static void DVDReadCallback(s32 result, DVDFileInfo* info);
  void SwitchStateOnControllerLost();

  // Helpers of the states.
  void InitializeStateTable();
  void LoadStaticData();
  void LoadGlobalStreamData() {}
  void LoadReverseCrc32Headers() {}
  void SetCityData(const char* path, const char* file);
  void FlushCityData();
  void CreateGameManagers(int);
  void DestroyGameManagers(int);
  void StartMission();
  void StartNewGame();
  // Host: the mission part of loading a mission (state 4, once the game
  // managers exist): after the final credits the credits world's
  // "endmission" becomes the game's mission; the requested mission (0: the
  // game record's) is created and its city names copied; the request is
  // cleared. Nothing without a chosen mission. False (reported) when the
  // mission is a saved game's that the disc does not hold.
  bool HostSetUpChosenMission();
  // Host: a load that cannot go on, from state 4 once the game managers
  // exist: they go, with what the load made, and the title comes back.
  void HostLeaveLoadToTitle();
  bool CreateStartMarker();
  void DestroyStartMarker();
  void FindStartPos();
  void CreatePlayer();
  void DestroyPlayer();
  void ReleaseTitleTextures();
  void UpdateWorld(float dt);
  void RenderGameRunning();
  // The mission end shared by states 16 and 18 (rozida_mission.cpp): tears
  // the mission, the player, the city and the game managers down over
  // several frames, then plays the post-mission movies when allowed; true
  // when done.
  bool internalUpdateMissionDelete(float dt, int allowEndingMovie);
  // Marks a movie as seen: the 4-byte value 1 in the game persistence under
  // Crc32(name).
  static void MarkMovieSeen(const char* name);
  // One frame of a mission movie (home-button menu on, B or 1 skips) and
  // its subtitles; true when it has ended and the streams are idle.
  bool UpdateMissionMovie(float dt);
  // After the last movie of a sequence: sound resumed, the first movie
  // marked as seen and the game committed, the movie deleted.
  void EndMissionMovies(const char* first);
  // Makes the city of mCityFile's grid with the flow's callbacks; false
  // (reported once) while there is no such grid.
  bool CreateCity();
  // The city's tear-down: once the city is dead, the game managers and the
  // city are deleted and its data flushed (false while it lives); then,
  // once no delayed deletion is left, its stream memory is released.
  bool DeleteDeadCity(int managers);
  static bool ReleaseCityMemory();
  // A marker's position and heading (radians, atan2 of its rotation's row 2).
  static float MarkerPlacement(const RomInstance* inst, V_t* pos);
  // Whether the pause button may be looked at in the run state.
  bool PauseAllowed() const;
  // Sorts worlds[0..count) by "sequence" (signed 32-bit patterns), stable.
  static void SortWorlds(WorldDesc** worlds, int count);
  // The city's calls for units that cannot see the city's header next to
  // the AI map's; nothing without a city.
  void CityRenderCell();
  // Where and which way the city streams this frame: the camera (or the
  // player) while a player exists outside the transition state, stored as
  // the stream position; otherwise the stored position, facing +x.
  void StreamTarget(V_t* pos, V_t* dir);
  void CitySetStartCell(u32 cell);
  static void MapSetStartCell(u32 cell);

  // The script class "world" (rozida_script.cpp): builds the locked class
  // table once, its natives bound to game, and sets the global "world" to a
  // new table of that class.
  static void RegisterZephyr(ROZida* game);
  static void DestroyZephyrClass();
  static VM::VMObject* mpClassTable;

  // Debug-menu callbacks: nothing to do.
  static void DefaultMenuHandler() {}
  static void CompContainerPickRender() {}
  static void CompContainerSelectRender() {}
  static void* CompContainerGetMenu() { return nullptr; }
  static void CompContainerMenuHandler() {}

  // ---- States (update, render) ----------------------------------------------
  void UpdateStateStartup(float dt);
  void UpdateStateLanguage(float dt);
  void UpdateStateMovies(float dt);
  void UpdateStateWorldSelect(float dt);
  void UpdateStateLoadMission(float dt);
  void UpdateStateStartMission(float dt);
  void UpdateStatePreRun(float dt);
  void UpdateStateRun(float dt);
  void UpdateStateBadStreaming(float dt);
  void UpdateStateControllerLost(float dt);
  void UpdateStatePause(float dt);
  void UpdateStateDebugPause(float dt);
  void UpdateStateTransition(float dt);
  // Host: the transition's last step: the city's player callback back, the
  // script's transition callback called once and let go, the run state.
  void EndTransition();
  void UpdateStateRestartMission(float dt);
  void UpdateStateRestartMissionNow(float dt);
  void UpdateStatePreEndMission(float dt);
  void UpdateStateEndMission(float dt);
  void UpdateStateGameoverScreen(float dt);
  void UpdateStateDestroy(float dt);
  void UpdateStateBootLogos(float dt);
  void UpdateStateShowControllerMap(float dt);
  void UpdateStateTitleLoadTitle(float dt);
  void UpdateStateTitleLoadMission(float dt);
  void UpdateStateTitleStartMission(float dt);
  void UpdateStateTitlePreRunMission(float dt);
  void UpdateStateTitleRunMission(float dt);
  void UpdateStateTitleEndToWorldSelect(float dt);
  void UpdateStateTitleEndToNewGame(float dt);
  void UpdateStateTitleEndToLoadGame(float dt);
  void UpdateStateTitleEndToMinigame(float dt);
  void UpdateStateTitleEndToTitle(float dt);
  void UpdateStateTitleEndToCredits(float dt);
  void UpdateStateTitleEndToBootMovies(float dt);
  void UpdateStateCreditsRunMission(float dt);
  void UpdateStateDVDError(float dt);
  void UpdateStateStrapWarning(float dt);
  void UpdateStateNunchukWarning(float dt);

  void RenderStateStartup();
  void RenderStateLanguage() {}
  void RenderStateMovie();
  void RenderStateWorldSelect() {}
  void RenderStateMovieOrLoading();
  void RenderNothing() {}
  void RenderStatePause();
  void RenderStateDebugPause() {}
  void RenderStateEndMovie();
  void RenderStateTitleMission();
  void RenderStateBootLogos();
  void RenderStateShowControllerMap() {}
  void RenderStateTitleMissionLoading();
  void RenderStateCredits();
  void RenderStateStrapWarning();
  void RenderStateNunchukWarning();

  // ---- Fields -------------------------------------------------------------
  RomInstanceStr* mpStartMarker = nullptr;
  RomInstanceStr* mpCheckpointMarker = nullptr;
  s32 mCheckpointIndex = 0;
  u32 mRequests = 0;
  s32 mControllerCheck = 1;
  ControllerMgr::ControllerStatus mControllerStatus = {1, 0, 0};
  u32 mControllerLostState = 0, mControllerLostSubStep = 0;
  Input* mpLostInput = nullptr;
  s32 mLastDriveStatus = 0;
  u32 mDVDErrorState = 0, mDVDErrorSubStep = 0;
  // Host: where bad streaming returns to (recorded when it starts).
  u32 mBadStreamingState = 0, mBadStreamingSubStep = 0;
  s32 mDone = 0;
  u32 mRequestedMission = 0;
  HostNamesKept mHostRequestedMissionNames;  // host: where the script had the requested mission from
  u32 mSkyDomeName = 0;
  Skydome* mpSkyDome = nullptr;
  MovieWII* mpMovie = nullptr;
  s32 mMovieIndex = 0;
  V_t mStreamPos = {0, 0, 0};
  CityMgrPub* mpCity = nullptr;
  u32 mAlternateStart = 0;
  u32 mState = 0, mSubStep = 0, mPrevState = STATE_STRAP_WARNING;
  StateEntry maStates[NUM_STATES] = {};
  u8 mQuitToTitle = 0, mAbandon = 0;
  s32 mNumWorlds = 0;
  WorldDesc* mapWorlds[MAX_WORLDS] = {};
  s32 mNumTitleWorlds = 0;
  TitleScreenWorldDesc* mapTitleWorlds[MAX_TITLE_WORLDS] = {};
  s32 mSelectedWorld = -1;
  s32 mMinigameWorld = 0;
  s32 mTitleWorld = 0;
  TextLanguage_t mTitleLanguage = {};
  HostScriptFunctionRef mpTransitionCB;
  u32 mTransitionTarget = 0;
  HostNamesKept mHostTransitionNames;  // host: where the script had the transition's marker from
  // Host: the transition was asked for by a menu's pick ("Back to the
  // start"): it lets go of the mission's cut-scene, cameras and subtitle,
  // which a script's own transition leaves going.
  u8 mHostTransitionForMenu = 0;
  s32 mBootMovieIndex = 0;
  s32 mKeepProgress = 0;
  s32 mResume = 0;
  u8 mRestarted = 0;  // the mission being started is a restart (heap report)
  f32 mHostOutOfWorld = 0;  // seconds the running hero has had no ground under him
  f32 mStateTimer = 0;
  f32 mClock = 0;
  u8 mMissionChosen = 0, mGameFinished = 0, mCreditsMode = 0, mCreditsAfterEnding = 0;
  // Host: the mission chosen is the saved game's (Continue), until it is set up.
  u8 mHostContinued = 0;
  char mCityPath[256] = {};
  char mCityFile[256] = {};
  TexRomStr* mapWarning[2] = {};
  u8 mPictureToggle = 0;
  f32 mWarningTime = 0;
  s32 mDVDErrorCode = 0;
  f32 mBootLogoTimer = 10.0f;
  s32 mSystemConditionActive = 0;
  s32 mStatusScriptLoaded = 0;
  // Host: the start-up disc-error callback the status script's load
  // replaced; it takes the errors the flow's screen cannot show.
  void (*mpfHostStartUpDVDErrorCB)(int, void*) = nullptr;
  void* mpHostStartUpDVDErrorUser = nullptr;
  FMOD::Event* mpTitleMusic = nullptr;
  // Host: a marker name already reported as naming no ROM instance.
  // Host: world updates that reached every manager of the order (not the
  // paused branch), and world renders past the movie check; read by tests.
  u32 mHostWorldUpdates = 0;
  u32 mHostWorldRenders = 0;

  // ---- Front end (rozida_frontend.cpp) ----------------------------------------
  static constexpr int NUM_BOOT_MOVIES = 4;
  static constexpr u32 FN_TITLE_MENU = 0x45F6E5B6;
  static constexpr u32 FN_POST_CREDITS = 0x1897C6EB;
  struct BootMovie {
    const char* file;
    u32 width, height;
    s32 skippable;
  };
  static const BootMovie aMovies[NUM_BOOT_MOVIES];
  // The strap-warning pictures of a console language (SCGetLanguage).
  static void StrapPictures(u8 language, u32* a, u32* b);
  // The two boot-logo textures for a wide or a 4:3 screen.
  static void BootLogos(int wide, u32* a, u32* b);
  // Every frame's switches: the controller check (-1 leaves it) and the
  // home-button menu's enabling.
  void FrontEndSwitches(int check, int homeMenu);
  // The credits world in credits mode, else the chosen title world; null
  // when there is none.
  const TitleScreenWorldDesc* TitleWorld() const;
  // A new game's world: the requested mission's, else the first new-game
  // world or the alternate start's (which is cleared).
  void SelectNewGameWorld();
  // Tears the title world down over a few frames; true when done.
  bool internalUpdateTitleEnd(float dt);
  // MapCellMgr::Reset, from a unit of its own (the AI map's header and the
  // city's do not mix).
  static void ResetMapCells();
  // Host: failed starts of the current boot movie, and reports made once.
  s32 mMovieFailures = 0;
  u8 mNoTitleWorldReported = 0;
  // Host: how long the title's load has waited for the last world's stream
  // units to go, and whether the units still held were reported.
  f32 mTitleLoadWait = 0;
  u8 mTitleLoadWaitReported = 0;
  u8 mNoCityMemoryReported = 0;
  // Host: the warning runs without pictures (none on the disc, not even
  // the English ones): it shows black and ends at once.
  u8 mWarningWithoutPictures = 0;
  // Host: the strap pictures of the console language, else the English
  // ones (reported once); false, with neither made, when both pairs are
  // missing.
  bool HostCreateStrapPictures();
};

extern ROZida gtheROZida;
