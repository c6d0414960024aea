// SplinePathComponent ("splinepath"): a spline (the kind-24 track of its
// container's ROM instance) that knows the splines connected at its start
// and at its end (two lists of container ids) and answers queries across
// that network: nearest points, positions, tangents and grabbable ends. It
// does not register with PathMgr.
//
// The masks mark entries of one list that also occur in the other; they are
// 16 bits wide, so only entries below 16 can be marked (later entries keep
// their bit set). Heights are world y differences: a point counts as on a
// spline when it lies from 0.15 below to far above its closest point.
// Directions given with world positions are turned into world space.
// Without a usable track the queries find nothing: positions and
// directions are zero, times 0, distances 1e8. Main thread only.
#pragma once

#include "components/componentclass.h"

struct AnimTrack;

struct SplinePathSettings {
  u32 isActive;  // active at start
  u32 onMsg;
  u32 offMsg;
  Ptr32<const ComponentListHeader> startList;  // container ids connected at the start
  Ptr32<const ComponentListHeader> endList;    // container ids connected at the end
  u32 startGrab;                               // the start can be grabbed as a ledge
  u32 endGrab;                                 // the end can be grabbed as a ledge
};
static_assert(sizeof(SplinePathSettings) == 28, "the spline path settings block is 7 words");

constexpr u16 SPLINEPATH_ACTIVE = 0x1;

class SplinePathComponent : public ComponentWith<SplinePathComponent, SplinePathSettings> {
 public:
  static constexpr int TYPE = (int)0xDE01EBFE;  // Keystone::Crc32("splinepath")
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 7;
  // Height band of a point on a spline.
  static constexpr float BAND_BELOW = -0.15f;
  static constexpr float BAND_ABOVE = 100000000.0f;

  using ComponentWith::ComponentWith;
  void Init() override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  bool IsActive() const { return (mFlags & SPLINEPATH_ACTIVE) != 0; }
  u16 GetFlags() const { return mFlags; }
  u16 GetStartMask() const { return mStartMask; }
  u16 GetEndMask() const { return mEndMask; }
  const AnimTrack* GetTrack() const { return mpTrack; }

  // The track's value at t through the world matrix.
  void GetPosVec(float t, V_t* out, u16 keyHint);
  // Distance from point to the closest point of the track.
  float GetDistanceToSpline(const V_t& point);
  // The track's derivative at t, normalised, in track space.
  void GetSplineTangent(V_t* out, float t, u16& key);
  // Moves *inout onto the closest point of the track and returns its time
  // (the first key time when the point lies past either end).
  float GetSplinePosition(V_t* inout, u16& key);
  // This spline near the key hint, or a connected one at the end that *time
  // is nearer to: see the unit. *time and, when out is set, *out get the
  // winner's time and world position; key its segment.
  SplinePathComponent* FindNearestSpline(const V_t* point, u16& key, float* time, V_t* out);
  // The start (when grabbable and within distance 1 of point) with the
  // reversed derivative there, else the end with its derivative; normalised.
  void GetLedgePosition(const V_t& point, V_t& outPos, V_t& outDir, float unused);
  // The first grabbable end within radius of point (this spline's unless
  // skipOwn, then the connected splines'), or null.
  SplinePathComponent* TestLedgeGrab(const V_t& point, V_t& outPos, V_t& outDir, float radius, int skipOwn);
  // Debug drawing of the connected splines as line strips.
  void PrintConnections(const ComponentListHeader* list);

  // The spline of a connected container id, or null.
  static SplinePathComponent* Find(u32 containerId);

 private:
  // Closest point of the track to a world point: its time, world position
  // and key; found is AnimTrack_FindClosest's answer.
  struct Closest {
    int found;
    float time;
    float dist;
    V_t pos;
    unsigned short key;
  };
  Closest ClosestTo(const V_t& point, unsigned short key, int window);
  // End e (0 start, 1 end): its key time, world position and world
  // direction (the start's reversed).
  void EndOf(int e, float* time, V_t* pos, V_t* dir);
  // This spline's grabbable end within reach of point; false when none.
  bool GrabEnd(const V_t& point, float radius2, V_t& outPos, V_t& outDir);

  const AnimTrack* mpTrack = nullptr;
  u16 mFlags = 0;
  u16 mStartMask = 0xFFFF;
  u16 mEndMask = 0xFFFF;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void SplinePathComponentFactoryForceLink();
