// AiNpcVariables: the movement and sensing block of one AI agent, handed to
// every plan step. Init (and Clear) set the reset values; the slot index is
// set once by the agent and never cleared; the fields the plan steps and
// avoidance fill themselves are left to them. Main thread only.
#pragma once

#include "core/brixisect.h"
#include "core/brixmath.h"
#include "host/types.h"
#include "script/scriptfunctionref.h"
#include "script/vm.h"

class PersonSim;
struct AiClassDesc;

struct AiNpcVariables {
  // Movement flags.
  static constexpr u16 MOVE_HOLD = 0x0008;        // a movement in progress holds goal re-evaluation
  static constexpr u16 MOVE_HOLD2 = 0x0010;       // the same, a second kind of movement
  static constexpr u16 MOVE_AVOIDVALID = 0x0020;  // avoidance directions valid this frame
  static constexpr u16 MOVE_IGNOREAVOID = 0x0040;
  static constexpr u16 MOVE_HEMMEDIN = 0x0080;
  static constexpr u16 MOVE_STUCK = 0x0100;
  static constexpr u16 MOVE_TURNGRADUALLY = 0x0200;  // turn toward the target angle at the turn rate

  void Init();
  void Clear() { Init(); }

  u32 maUnused[2] = {};
  PersonSim* mpPersonSim = nullptr;
  u32 mnSector = 0;
  u32 maMapIds[3] = {};
  f32 mfMoveParam = 0.0f;
  u8 maStepState[4] = {};
  u16 mnMoveFlags = 0;
  u8 mnSlot = 0;
  s8 mnAvoidSide = 0;
  u32 mnNameId = 0;
  f32 mfTurnRate = 0.0f;
  f32 mfTargetAngle = 0.0f;
  f32 mfHomeAngle = 0.0f;
  V_t mvHomePos = {};
  V_t mvMoveTarget = {};
  V_t mvAvoidDir[2] = {};
  f32 mfFrameTime = 0.0f;
  u32 mnUpdateMode = 0;
  const AiClassDesc* mpClass = nullptr;
  u32 mnSpare = 0;
  HostScriptFunctionRef mpDeathCB;
  HostScriptFunctionRef mpDeleteCB;
  HostScriptFunctionRef mpVoiceLookup;
  Plane mGroundPlane = {};
  V_t mvDesiredDir = {};
  u32 mnAvoidToggle = 0;
};
