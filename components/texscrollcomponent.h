// Texture-scroll components: they scroll the texture coordinates of the
// mesh that another component of the same container draws, by writing the
// u, v offset of that mesh's data every frame (the mesh renderer applies it
// through the texture matrix). The offset lives in the shared mesh data, so
// every instance of the mesh scrolls alike. Offsets wrap into 0..1 after
// each step.
//
// The mesh's stream unit belongs to the other component, which may let it
// go while the container lives on (an object lock's release): the scroll
// keeps no unit across frames but asks the container for it on each use,
// so nothing is written once the mesh is gone and a mesh taken again is
// found again.
//
// UVScrollComponent scrolls at constant speeds, switched by messages and
// changed by its script class; UVAccelerateScrollComponent ramps its speeds
// from a start speed to a full speed and down to an end speed.
//
// Persistent images (big-endian): UVScroll one word, scrolling (only with a
// start or stop message); UVAccelerateScroll {state word, u speed, v speed}.
// Main thread only.
#pragma once

#include "components/componentclass.h"

class Mesh3dStr;

struct UVScrollComponentSettings {
  s32 scrollingAtStart;
  s32 startMessage;
  s32 stopMessage;
  f32 uSpeed;  // per second
  f32 vSpeed;
  s32 resetMessage;  // offsets back to 0
};
static_assert(sizeof(UVScrollComponentSettings) == 24, "the uv-scroll settings record is 24 bytes");

class UVScrollComponent : public ComponentWith<UVScrollComponent, UVScrollComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x52FF3AAC;
  static constexpr int ZEPHYR_TYPE = (int)0x8C137CD6;
  static constexpr int NUM_FIELDS = 6;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  bool IsZephyrType(int type) override;
  // The class table (made once, null without the script manager).
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override;
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { mScrolling = mSettings.scrollingAtStart ? 1 : 0; }
  bool IsZephyrObject() override { return true; }

  void ModifyU(float d) { mSpeed[0] += d; }
  void ModifyV(float d) { mSpeed[1] += d; }
  void SetU(float s) { mSpeed[0] = s; }
  void SetV(float s) { mSpeed[1] = s; }
  float GetU() const { return mSpeed[0]; }
  float GetV() const { return mSpeed[1]; }
  bool IsScrolling() const { return mScrolling != 0; }
  const f32* GetOffset() const { return mOffset; }
  // The unit scrolled now: the container's mesh component's, else its mesh
  // wave's; null when neither has one.
  Mesh3dStr* GetMesh() const;

 private:
  s32 mScrolling = 0;
  f32 mOffset[2] = {0, 0};
  f32 mSpeed[2] = {0, 0};
  bool mReported = false;  // the first scrolled frame is reported once
};

struct UVAccelerateScrollComponentSettings {
  s32 accelerateAtStart;
  s32 accelerateMessage;
  s32 stopMessage;
  s32 decelerateMessage;
  s32 decelerateEndedMessage;
  f32 accelerationTime;
  f32 decelerationTime;
  f32 startSpeed[2];
  f32 fullSpeed[2];
  f32 endSpeed[2];
};
static_assert(sizeof(UVAccelerateScrollComponentSettings) == 52, "the accelerating settings record is 52 bytes");

class UVAccelerateScrollComponent
    : public ComponentWith<UVAccelerateScrollComponent, UVAccelerateScrollComponentSettings> {
 public:
  static constexpr int TYPE = (int)0xB63D0B13;
  static constexpr int NUM_FIELDS = 13;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];
  enum State : u32 { RUNNING = 1, ACCELERATING = 2, DECELERATING = 4 };

  using ComponentWith::ComponentWith;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 12; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void Accelerate();
  void Decelerate();
  u32 GetState() const { return mState; }
  const f32* GetSpeed() const { return mSpeed; }
  const f32* GetOffset() const { return mOffset; }

 private:
  void SetAccelerations();

  u32 mState = 0;
  f32 mAccel[2] = {0, 0};
  f32 mOffset[2] = {0, 0};
  f32 mSpeed[2] = {0, 0};
};

void TexScrollFactoriesForceLink();
