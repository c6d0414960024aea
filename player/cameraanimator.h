// CameraAnimatorComponent: plays, sets or stops the time cursor of the
// CameraComponent on the same container on messages, and sends its
// finished message to the container once per start when the camera's
// animation is done. Persistent image: 4 bytes, the finished-sent word.
// Main thread only.
#pragma once

#include "components/componentclass.h"

class CameraComponent;

struct CameraAnimatorSettings {
  s32 startsOn;
  s32 startMessage;
  s32 stopMessage;
  s32 finishedMessage;  // 0: none
  u32 modes;            // CAMANIM_MODE_*
  s32 setStart;         // set the cursor to startPosition first
  f32 time;             // "time": loops, or the position to play to or set
  f32 startPosition;
};
static_assert(sizeof(CameraAnimatorSettings) == 32, "the cameraanimator settings block is 32 bytes");

constexpr u32 CAMANIM_MODE_LOOPS = 0x1;
constexpr u32 CAMANIM_MODE_PLAY_TO = 0x2;
constexpr u32 CAMANIM_MODE_UNUSED = 0x4;

class CameraAnimatorComponent : public ComponentWith<CameraAnimatorComponent, CameraAnimatorSettings> {
 public:
  static constexpr int TYPE = (int)0xD9250A51;  // "cameraanimator"
  static constexpr int NUM_FIELDS = 10;

  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  // Finds the container's camera.
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  int IsDead() override { return 0; }
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn();
  void TurnOff();
  CameraComponent* GetCamera() const { return mpCamera; }
  int IsFinishedSent() const { return mFinishedSent; }

 private:
  CameraComponent* mpCamera = nullptr;
  s32 mFinishedSent = 1;
};

void CameraAnimatorComponentFactoryForceLink();
