// InteractComponent: a place where a person plays an interaction. Least
// stand-in until the gameplay components are built: the fields a person
// reads and an activation that a test or level object may refuse.
// Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

class PersonSim;

class InteractComponent {
 public:
  static constexpr u32 FLAG_MOVENAMES = 0x40;
  static constexpr u32 FLAG_NOWALK = 0x80;

  // 0 when the component refuses the person.
  int Activate(int arg, PersonSim* person);
  // Where the person must stand and which way it faces, in world space.
  void GetAnimPos(V_t* pos, V_t* dir) const;

  u32 mFlags = 0;
  int mnInAnim = 0, mnLoopAnim = 0, mnOutAnim = 0, mnLoops = 0;
  u8 mbLoopForever = 0;
  int mbRefuse = 0;
  int mnActivations = 0;
  V_t mvAnimPos = {0, 0, 0};
  V_t mvAnimDir = {1, 0, 0};
};
