// CutSceneInGameMgr: plays the in-game cut-scenes (CutsceneComponent
// definitions with their animated cameras and actors), one at a time, a
// second one queued. While a scene plays it supplies the render camera
// (optionally blended from and back to the player's), letterboxes, fades,
// hides the HUD, may take control from the player, lets the player skip or
// pause and tells the overlay what to show. Singleton behind mpMgr, created
// and destroyed by the game flow; registers the script global "cutscene".
// Main thread only.
#pragma once

#include "character/personref.h"
#include "host/types.h"
#include "script/objectref.h"

struct CamGame;
class ActorComponent;
class CameraComponent;
class CutsceneComponent;
class PersonSim;

class CutSceneInGameMgr {
 public:
  static constexpr int MAX_CAMERAS = 20;
  static constexpr int MAX_ACTORS = 20;
  static constexpr float LETTERBOX_SPEED = 1.5f;  // per second
  static constexpr float LONG_PAUSE = 3.0f;       // seconds before the overlay's long-wait flag
  static constexpr u32 SKIP_BUTTON = 0x200000;    // B
  static constexpr unsigned RAY_FILTER = 42;      // "layer_camera"

  enum State : s8 {
    STATE_PREPARING = 0,
    STATE_PLAYING = 1,
    STATE_IDLE = 2,
    STATE_HELD = 3,
    STATE_FADING_OUT = 4,
    STATE_FINISHING = 6
  };

  // False (reported) when there is no memory for it.
  static bool Create();
  static void Destroy();
  // Starts cs, or queues it behind the current scene (interrupting it when
  // cs's priority is at least the current one's).
  static void Start(CutsceneComponent* cs);
  // Stops cs (null: the current one; another one is ignored). Not
  // immediate: through the end fade and the finishing state.
  static void Stop(int immediate, CutsceneComponent* cs);
  static void Update(float dt);
  // The scene camera to render with, or null for the player's camera.
  static CamGame* GetCamera();
  // A scene is current and a camera shows, or it is still preparing.
  static bool IsPlaying();
  // The current definition's settings; 0, 1, 0, 1 without one.
  static bool IsCurrentCutscenePauseable();
  static int IsOverlayOn();
  static int IsWeaponsDisabled();
  static int IsPlayerControl();
  // Toggles the player's pause of the scene.
  static void DoPause();
  // Hands the overlay its cut-scene flags: 1 skippable, 4 paused while
  // playing, 8 paused or held for more than 3 seconds.
  static void PassRenderInfoToOverlay();
  static void PersonIsIdleCB(void* mgr);
  // "isplaying": a scene is current.
  static void DPlaying(int nArgs, int resultSlot);

  // Test hook: playing true makes IsPlaying answer true and IsPlayerControl
  // answer playerControl whatever the real state; playing false drops the
  // override.
  static void HostSetPlaying(bool playing, bool playerControl = false);
  // Host: whether player n's person was hidden when the current scene
  // began, before the scene hid anyone; -1 without a scene, or when person
  // is not the one player n had then.
  static int HostHiddenBeforeScene(int n, const PersonSim* person);

  static CutSceneInGameMgr* mpMgr;

  // Fields. The scene, its cameras and actors and the queued scene are held
  // by handle: each may go while held (a camera's container deleted by its
  // own release, a queued scene's container deleted while it waits), and
  // every use resolves them.
  HostRef<CutsceneComponent> mpCurrent;
  s32 mNumCameras = 0;
  HostRef<CameraComponent> mapCameras[MAX_CAMERAS];
  s32 mNumActors = 0;
  HostRef<ActorComponent> mapActors[MAX_ACTORS];
  s32 mPaused = 0;
  s32 mSkipRequested = 0;
  s32 mBlendingBack = 0;
  s8 mState = STATE_IDLE;
  u8 mPlayerIdle = 0;
  f32 mPlayTimer = 0.0f;
  f32 mBlendBackTime = 0.0f;
  f32 mPrepTimer = 0.0f;
  CamGame* mpBlendCamera = nullptr;
  CamGame* mpSavedCamera = nullptr;
  CamGame* mpWorkCamera = nullptr;
  CamGame* mpOutputCamera = nullptr;
  s32 mActiveCamera = 0;
  u8 maSavedCursors[4] = {};
  s32 mQueued = 0;
  s32 mInterrupt = 0;
  HostRef<CutsceneComponent> mpQueued;
  // Host: the container name of the camera the log last named as shown
  // (0: none yet in this scene), so the log shows each camera turning on.
  u32 mHostShownName = 0;
  // Host: each player's person when the current scene began, and whether it
  // was hidden then: a scene stopped early puts that back.
  PersonRef maHostPlayers[2];
  s8 maHostHiddenBefore[2] = {};

 private:
  CutSceneInGameMgr();
  ~CutSceneInGameMgr();
  void DoStart(CutsceneComponent* cs);
  void DoStop(int immediate, CutsceneComponent* cs);
  // Host: a current scene whose container went without a stop: its cameras
  // and actors are let go and the manager is idle (reported once).
  void DropGoneCurrent();
  // Host: the current scene's cameras are stopped, turned off and their
  // containers released (a release may delete the camera).
  void StopCameras();
  void ClearActors();
  // Host: what a scene stopped early (at once, or gone) changed is put
  // back: each player's person drawn as before the scene, the subtitle
  // line ended, the letterbox gone.
  void PutBackEarlyStop();
  void DoUpdate(float dt);
  void UpdatePreparing(float dt);
  void UpdatePlaying(float dt);
  void UpdateFinishing();
  void UpdateLetterbox(float dt);
  void ResetHalosIfNeeded();
  void SaveCursors();
  CamGame* DoGetCamera();
};
