// LedgeComponent ("ledge"): a ledge a character can hang from, the spline
// of its container's ROM instance (kind-24 track, in container-local space).
// It registers with PathMgr as kind "ledge"; the character's ledge mode
// moves along it with the position, tangent, time and range queries and
// attaches itself with AddLedgePerson. Queries on a ledge without a track:
// see pathisectinterface.h. Persistence: one word, the active bit.
// Main thread only.
#pragma once

#include "character/personref.h"
#include "gameplay/pathisectinterface.h"

class PersonSim;

struct LedgeSettings {
  u32 isActive;  // on at start
  u32 onMsg;
  u32 offMsg;
  u32 hangOn;  // read by the character's ledge mode: keep hanging where it would go idle
  f32 radius;  // probe radius of TestPoint
};
static_assert(sizeof(LedgeSettings) == 20, "the ledge settings block is 20 bytes");

class LedgeComponent : public ComponentWith<LedgeComponent, LedgeSettings, PathISectInterface> {
 public:
  static constexpr int TYPE = (int)PATH_KIND_LEDGE;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 5;

  using ComponentWith::ComponentWith;
  void Init() override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  u32 GetPathType() override { return PATH_KIND_LEDGE; }
  int TestPoint(const V_t* point, float* time, float* distance, float* startTime, float* endTime) override;
  const AnimTrack* GetPath() override { return mpTrack; }

  void TurnOn() { mFlags |= PATH_ACTIVE; }
  void TurnOff() { mFlags &= ~PATH_ACTIVE; }
  // The track's value at t through the world matrix.
  void GetPosVec(float t, V_t* out, u16 keyHint);
  // The track's derivative at t turned by the world rotation.
  void GetTangent(float t, V_t* out);
  // The time of the track's point closest to position (searched in local space).
  float GetPosTime(const V_t* position);
  // 1 at or past the stop, -1 at or before the start, else (and without a track) 0.
  int RangeCheck(float t);
  float GetStart();
  float GetStop();
  const V_t* GetNormal() const { return &mvNormal; }
  u32 GetHangOn() const { return mSettings.hangOn; }

  // Links the person to this ledge unless it already is.
  void AddLedgePerson(PersonSim* person);
  // Clears the person's ledge link only.
  void RemoveLedgePerson(PersonSim* person);
  // The ledge's last person while that person lives, else null.
  PersonSim* GetLedgePerson() const { return mpLedgePerson.Get(); }

  // Host: uses track (kept by the caller) in place of the ROM instance's, for
  // the queries and the normal; the probe's box stays Init's.
  void HostSetTrack(const AnimTrack* track);

 private:
  void TakeTrack(const AnimTrack* track);

  const AnimTrack* mpTrack = nullptr;
  PersonRef mpLedgePerson;
  V_t mvNormal = {0, 0, 0};
};

// Referenced by whoever needs the factory linked in (it registers itself).
void LedgeComponentFactoryForceLink();
