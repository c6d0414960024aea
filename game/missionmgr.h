// MissionMgr: the current mission. Least stand-in until the missions are
// built: no mission is ever current, so the only active objects are id 0
// and the id of objects active without a mission. Main thread only.
#pragma once

#include "host/types.h"

class MissionMgr {
 public:
  // The id whose objects are active while no mission runs.
  static constexpr u32 NO_MISSION_OBJECT_ID = 0x56D2ACC0;

  // The object factory's active test: id 0 always; without a current
  // mission only NO_MISSION_OBJECT_ID.
  static int IsObjectActive(u32 id);
};
