// RailCameraComponent: makes its container a camera rail, a track of
// positions baked into the container's ROM instance. The rail answers the
// point of itself closest to a query point and keeps a smoothed time that
// glides toward that point's time at "movespeed" track units per second, so
// repeated queries give a point moving along the rail. Times are track ticks;
// fractions are the time divided by the span (last key time minus first, the
// first key's time not subtracted), so GetClosestTime and GetPositionAtTime
// are inverse to each other. Persistent image: 4 bytes, the on flag. Only the
// rail camera's script functions query it. Main thread only.
#pragma once

#include "components/componentclass.h"

struct AnimTrack;

struct RailCameraComponentSettings {
  s32 startsOn;
  s32 onMessage;
  s32 offMessage;
  f32 unused12;
  f32 unused16;
  f32 moveSpeed;  // "movespeed", ticks per second
  f32 unused24;
};
static_assert(sizeof(RailCameraComponentSettings) == 28, "the railcamera settings block is 28 bytes");

class RailCameraComponent : public ComponentWith<RailCameraComponent, RailCameraComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x53427A93;  // "railcamera"
  static constexpr int NUM_FIELDS = 7;
  static constexpr f32 UNPLACED = -1.0f;

  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  // Takes the track of the container's ROM instance (none: every query
  // leaves its outputs untouched).
  void Init() override;
  // Refreshes the world matrix, then moves the smoothed time toward the
  // closest time by "movespeed" x dt, never past it.
  void Update(float dt) override;
  void Message(int msg) override;
  int IsDead() override { return 0; }
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn();
  void TurnOff() { mOn = 0; }
  int IsOn() const { return mOn; }

  // The world point at the smoothed time after a search for p (the first
  // search after switching on or a reset places the smoothed time there).
  void GetClosestPosition(V_t* out, const V_t* p);
  // The same search; the smoothed time as a fraction of the span (0 for a
  // span of 0).
  f32 GetClosestTime(const V_t* p);
  // The world point at fraction t of the span (an unplaced rail is placed
  // there); a span of 0 gives the first key's point.
  void GetPositionAtTime(V_t* out, f32 t);
  // The raw search for the world point p: the closest time and the squared
  // distance in rail space. False without a track (outputs untouched) or when
  // p lies beyond an end of the track (the outputs then give that end).
  bool FindClosestPoint(const V_t* p, f32* time, f32* dist);
  // The world point at *time (which may be wrapped or clamped by the track).
  void CalcPosition(f32* time, unsigned short* cursor, V_t* out);
  // Last key time minus first key time (0 without a track).
  f32 GetLength() const;
  // Both times back to unplaced: the next query places the rail directly.
  void ResetTimes() { mSpare = mCurrentTime = mClosestTime = UNPLACED; }
  // Host: true when every time is unplaced already (a reset changes nothing).
  bool HostIsUnplaced() const {
    return mSpare == UNPLACED && mCurrentTime == UNPLACED && mClosestTime == UNPLACED;
  }

  // The track the rail follows (Init takes the ROM instance's); a track
  // without keys counts as none.
  void SetTrack(const AnimTrack* track);
  const AnimTrack* GetTrack() const { return mpRail; }
  f32 GetCurrentTime() const { return mCurrentTime; }
  f32 GetClosestTimeRaw() const { return mClosestTime; }

 private:
  void Search(const V_t* p);

  const AnimTrack* mpRail = nullptr;
  unsigned short mCursor = 0;
  f32 mSpare = UNPLACED;
  int mOn = 0;
  f32 mCurrentTime = UNPLACED;
  f32 mClosestTime = UNPLACED;
};

void RailCameraComponentFactoryForceLink();
