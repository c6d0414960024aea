// CutSceneInGameMgr: the in-game cut-scene manager. Least stand-in until the
// cut-scene manager is built: no cut-scene ever plays. Main thread only.
#pragma once

struct CamGame;
class CutsceneComponent;

class CutSceneInGameMgr {
 public:
  static void Create();
  static void Destroy();
  static void Update(float dt);
  // Starts the scene (nothing plays).
  static void Start(CutsceneComponent* cutscene);
  // Stops the running cut-scene (none runs).
  static void Stop(int now, CutsceneComponent* cutscene);
  static bool IsPlaying();
  // 1 while a cut-scene keeps weapons from firing (never: none plays).
  static int IsWeaponsDisabled();
  static bool IsCurrentCutscenePauseable();
  // The current scene's overlay-on and player-control settings (1 while none
  // plays; a host-set scene has the overlay off).
  static int IsOverlayOn();
  static int IsPlayerControl();
  // Toggles the cut-scene pause (nothing to pause).
  static void DoPause();
  // The cut-scene camera, or null (always null).
  static CamGame* GetCamera();
  static void PassRenderInfoToOverlay();
  // Host hook of the stand-in: makes IsPlaying and IsPlayerControl answer
  // as given.
  static void HostSetPlaying(bool playing, bool playerControl = false);
};
