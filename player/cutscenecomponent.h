// CutsceneComponent: the definition of one in-game cut-scene. Its settings
// say how the scene starts and ends (messages, fades, letterbox, blends),
// who may skip or pause it and what the player may do meanwhile; playing is
// the cut-scene manager's job (CutSceneInGameMgr), which this component
// starts and stops and which asks it for the scene's cameras. It counts the
// problems (actors waiting for animations) that hold the scene. Persistent
// image: 4 bytes, the finished-before word. Main thread only.
#pragma once

#include "components/componentclass.h"

class CameraComponent;

struct CutsceneSettings {
  s32 startsOn;
  s32 startMessage;
  s32 stopMessage;
  s32 finishedMessage;  // to the own container at the end (0: none)
  s32 fadedOutMessage;  // when the start fade has covered the screen (0: none)
  s32 cameraStartMessage;
  Ptr32<const ComponentListHeader> extraCameras;  // container ids
  s32 includeChildren;
  s32 priority;
  s32 pausable;
  s32 skippable;
  s32 skippableWhenSeen;
  s32 endWithCameras;
  s32 blendIn;
  f32 blendInTime;
  s32 blendBack;
  f32 blendBackTime;
  s32 rayGuard;
  s32 widescreen;  // "iswidescreen": letterbox
  s32 letterboxRamp;
  s32 overlayOn;
  s32 hud;
  s32 unused88;
  s32 weaponsDisabled;
  s32 playerControl;
  s32 playerHidden;
  s32 waitForIdle;
  s32 startFadeIn;
  s32 startFadeOut;
  f32 startFadeTime;
  u32 startFadeColour;  // red in the lowest byte
  s32 endFadeIn;
  s32 endFadeOut;
  f32 endFadeTime;
  u32 endFadeColour;
};
static_assert(sizeof(CutsceneSettings) == 140, "the cutscene settings block is 140 bytes");

class CutsceneComponent : public ComponentWith<CutsceneComponent, CutsceneSettings> {
 public:
  static constexpr int TYPE = (int)0x0AFED0AD;  // "cutscene"
  static constexpr int NUM_FIELDS = 35;
  static constexpr int MAX_CAMERAS = 20;  // what the cut-scene manager asks for

  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  void Init() override;
  void Message(int msg) override;
  int IsDead() override { return 0; }
  unsigned PersistenceSize() override { return 4; }
  // A non-zero word sets finished-before; a zero word leaves it.
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  int IsStartFadeOut() const { return mSettings.startFadeOut; }
  int IsSkippable() const;
  // Shows the player, sends the finished message, remembers the scene as seen.
  void SendFinishedMessage();
  // Sends the faded-out message and hides the player as the settings say.
  void SendFadeOutMessage();
  void ProblemsReport() { mProblems++; }
  void ProblemsClear() { mProblems--; }
  int GetProblems() const { return mProblems; }
  int IsFinishedBefore() const { return mFinishedBefore; }

  // Up to max cameras of the scene: the own container's, then (include-
  // children) those of all descendants depth first, then those of the extra
  // list's containers by id (unknown ids and camera-less containers
  // skipped). Returns the count.
  int GetCameras(CameraComponent** out, int max);

 private:
  static void AddCamera(ComponentContainer* c, CameraComponent** out, int max, int* n);
  // c, its descendants, then its next siblings and theirs.
  static void GetChildCameras(ComponentContainer* c, CameraComponent** out, int max, int* n);

  s32 mProblems = 0;
  s32 mFinishedBefore = 0;
};

void CutsceneComponentFactoryForceLink();
