// PathISectInterface: the base of the components whose spline a character
// can hang from or climb (ledges, ladders). It registers with PathMgr from
// InitPath until its destruction and answers the manager's probe through
// TestPoint. Path kinds are name hashes (PATH_KIND_*).
//
// A path without a usable track (none in its ROM instance, refused, or no
// keys) still registers with its box unchanged; it is never hit, its range
// check is 0, its start and stop are 0 and its position and direction
// queries write zero vectors. Main thread only.
#pragma once

#include "components/componentclass.h"
#include "core/brixisect.h"

struct AnimTrack;

constexpr u32 PATH_KIND_LEDGE = 0xCEA2612B;   // "ledge"
constexpr u32 PATH_KIND_LADDER = 0x37BDBC25;  // "ladder"
constexpr u32 PATH_KIND_OTHER = 0xB25C8C9F;   // accepted by the probe, reported by no component
constexpr u32 PATH_KIND_ANY = 0xFFFFFFFF;

constexpr u32 PATH_ACTIVE = 0x4;

class PathISectInterface : public Component {
 public:
  PathISectInterface(int name, ComponentContainer* owner);
  // Leaves the manager and clears the neighbours' links to this path.
  ~PathISectInterface() override;

  virtual u32 GetPathType() = 0;
  // 1 on a hit: time on the path, distance from it and the times of the
  // keys around the hit.
  virtual int TestPoint(const V_t* point, float* time, float* distance, float* startTime, float* endTime) = 0;
  virtual const AnimTrack* GetPath() { return nullptr; }

  // With a track: the box over its keys grown by the manager's margin.
  // Active sets PATH_ACTIVE. Registers with the manager in every case.
  void InitPath(int active, const AnimTrack* track);

  bool IsActive() const { return (mFlags & PATH_ACTIVE) != 0; }
  const AABB& GetBox() const { return mBox; }

  u32 mFlags = 0;
  AABB mBox = {};
  PathISectInterface* mpNextPath = nullptr;
  PathISectInterface* mpPrevPath = nullptr;
};
