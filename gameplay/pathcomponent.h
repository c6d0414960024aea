// PathComponent ("path"): a climbable path (a ladder and the like), the
// spline of its container's ROM instance. Its kind is its "type" setting
// ("ladder" for ladders). It keeps its own flags word (bit 0x4 active: this
// word, not the base's, decides TestPoint and persistence; set from "on at
// start" at Init and reset), its own box, and the unit normal and side of
// the path at its start in world space. Nothing in the data links paths, so
// GetNextPath and GetPrevPath answer null unless a link is set by hand.
// Queries on a path without a track: see pathisectinterface.h.
// Main thread only.
#pragma once

#include "gameplay/pathisectinterface.h"

struct PathSettings {
  u32 isActive;  // on at start
  u32 onMsg;
  u32 offMsg;
  u32 type;    // path kind hash
  f32 radius;  // probe radius of TestPoint
};
static_assert(sizeof(PathSettings) == 20, "the path settings block is 20 bytes");

constexpr u32 PATH_HAS_PREV = 0x1;
constexpr u32 PATH_HAS_NEXT = 0x2;

class PathComponent : public ComponentWith<PathComponent, PathSettings, PathISectInterface> {
 public:
  static constexpr int TYPE = (int)0x0B548B0F;  // Keystone::Crc32("path")
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 5;

  using ComponentWith::ComponentWith;
  ~PathComponent() override;
  void Init() override;
  void Message(int msg) override;
  int Render(int) override { return 0; }
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  u32 GetPathType() override { return mSettings.type; }
  int TestPoint(const V_t* point, float* time, float* distance, float* startTime, float* endTime) override;
  const AnimTrack* GetPath() override { return mpTrack; }

  bool IsOn() const { return (mOwnFlags & PATH_ACTIVE) != 0; }
  void GetPosVec(float t, V_t* out, u16 keyHint);
  float GetPosTime(const V_t* position);
  int RangeCheck(float t);
  // The derivative at t turned by the world rotation, normalised when not zero.
  void GetPathTangent(V_t* out, float t, u16* keyHint);
  // AnimTrack_FindClosest in local space: 1 found, 0 outside or no track.
  int FindClosestPoint(const V_t* position, float* time, float* distance);
  // Value through the world matrix; first, second derivative and spline
  // normal turned by the world rotation.
  void Calc(float* t, u16* keyHint, V_t* out);
  void CalcD(float t, u16* keyHint, V_t* out);
  void CalcD2(float t, u16* keyHint, V_t* out);
  void CalcN(float t, u16* keyHint, V_t* out);
  PathComponent* GetNextPath() const { return (mOwnFlags & PATH_HAS_NEXT) ? mpNext : nullptr; }
  PathComponent* GetPrevPath() const { return (mOwnFlags & PATH_HAS_PREV) ? mpPrev : nullptr; }
  const V_t* GetNormal() const { return &mvNormal; }
  const V_t* GetSide() const { return &mvSide; }
  const AABB& GetOwnBox() const { return mOwnBox; }

  // Host: links this path before next (both ways, flag bits set).
  void HostLinkNext(PathComponent* next);
  // Host: uses track (kept by the caller) in place of the ROM instance's:
  // its queries, box, normal and side.
  void HostSetTrack(const AnimTrack* track);

 private:
  void TakeTrack(const AnimTrack* track);
  void Dir(float t, u16* keyHint, int d, V_t* out);

  u32 mOwnFlags = 0;
  const AnimTrack* mpTrack = nullptr;
  PathComponent* mpPrev = nullptr;
  PathComponent* mpNext = nullptr;
  AABB mOwnBox = {};
  V_t mvNormal = {0, 0, 0};
  V_t mvSide = {0, 0, 0};
};

// Referenced by whoever needs the factory linked in (it registers itself).
void PathComponentFactoryForceLink();
