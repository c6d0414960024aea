// PlayerInput: one controller channel as the game sees it for one frame.
//
// Update turns the channel's raw Input (core/input.h) into the pressed and
// held button words with the two synthetic shake buttons, the stick
// quadrant, the stick and horizon spin rates, the swing gestures read from
// the remote's wave history, the response-curved second stick, the MINUS
// tap and long hold, and the one-byte flags that player states, cameras and
// components query. A plain record: PlayerInputMgr owns one per channel and
// binds each to its channel's Input for the record's whole life.
//
// Kept between frames: the spin counters and angles, the previous angles,
// the MINUS timer and the shake flags; everything else is recomputed each
// frame the channel is connected. The shake thresholds come from the
// "playerinput" desc; while it is not loaded no shake is ever reported.
// Main thread only.
#pragma once

#include <cstddef>

#include "host/types.h"

struct Input;

// The "PlayerInput" desc record: nine floats (the shake and gesture
// thresholds). Only the first two are read by the game code here.
struct PlayerInputDesc {
  f32 nunchukMinAccel;   // "nunchuk_min_accel"
  f32 wiimoteMinAccel;   // "wiimote_min_accel"
  f32 aoeMinAccel;       // "aoe_min_accel"
  f32 aoeVertThreshold;  // "aoe_vert_threshold"
  f32 fireballMinAccel;  // "fireball_min_accel"
  f32 fireballAngle;     // "fireball_angle"
  f32 magicMinAccel;     // "magic_min_accel"
  f32 magicAngle;        // "magic_angle"
  f32 scaleFactor;       // "scale_factor"
};
static_assert(sizeof(PlayerInputDesc) == 36, "the playerinput desc record is 36 bytes");

// Desc type Keystone::Crc32("PlayerInput"); the one record is named "playerinput".
constexpr u32 PLAYERINPUT_DESC_TYPE = 0x271712FF;
constexpr u32 PLAYERINPUT_DESC_NAME = 0x271712FF;

// Registers the "PlayerInput" desc type (11 entries, groups "nunchuk" and
// "wiimote"); no XML parser, no fix-up.
void PlayerInputDesc_Register();

// Synthetic buttons of triggered and held (the button word layout is named by
// InputMgr::mInputButtonStrings).
constexpr u32 PLAYERINPUT_SHAKE_NUNCHUK = 0x100;  // "shaking_1"
constexpr u32 PLAYERINPUT_SHAKE_REMOTE = 0x200;   // "shaking_2"

// Shake flags (nunchukShake, remoteShake).
constexpr u8 PLAYERINPUT_SHAKE_STARTED = 0x1;  // the shake's first frame has passed
constexpr u8 PLAYERINPUT_SHAKE_ON = 0x2;       // shaking this frame

// Swing gestures (gesture).
constexpr u16 PLAYERINPUT_SWING_1 = 0x1;  // a short swing whose first extreme is the larger
constexpr u16 PLAYERINPUT_SWING_2 = 0x2;  // a short swing whose first extreme is the smaller
constexpr u16 PLAYERINPUT_SWING_3 = 0x4;  // a swing with the third axis low and turning up

class PlayerInput {
 public:
  enum TriggerType : int { TRIGGER_PRESSED = 0, TRIGGER_HELD = 1 };

  // Finds the "playerinput" desc (null while it is not loaded); input unbound.
  PlayerInput();

  // One frame of the bound Input; nothing without one.
  void Update(float dt);
  // Runs the motor for duration seconds at a duty of 0.6 x strength
  // (Input_Rumble); nothing without an Input.
  void Rumble(float duration, float strength);
  // triggered & mask (TRIGGER_PRESSED), held & mask (TRIGGER_HELD); 0 otherwise.
  int GetTriggeredButtons(int mask, TriggerType type) const;
  // Host: drops this frame's presses (the triggered word, the pressed
  // bytes, the gesture and the MINUS tap), as Input_ClearEdge drops the
  // channel's: a press the overlay's menu took is no one else's. Every
  // button held now (in this record or on the channel) is held back too,
  // from the held word and bytes as from the presses, until it is released:
  // the button that closed a menu never reaches the world held.
  void HostClearPresses();

  bool IsUse() const { return pressedB != 0; }
  bool IsPipeBoosting() const { return pipeBoost != 0; }
  float GetMoveVel() const { return stickMagnitude * stickMagnitude; }
  float GetMoveAngle() const { return stickAngle; }

  Input* input;
  s32 curveCount;
  const f32* curvePoints;  // curveCount pairs {input, response}
  u32 triggered;
  u32 held;
  u32 hostHeldBack;  // Host: buttons a menu took, left out until released
  f32 stickMagnitude, stickAngle;
  f32 horizonMagnitude, horizonAngle;
  f32 aimX, aimY;
  f32 stickX, stickY;  // y positive downward, as Input holds it
  f32 secondY;
  f32 stickUp;
  u32 pressedDirections;
  u8 pressedA, pressedB, pressedC, pressedZ, pressedMinusOrPlus, pipeBoost;
  u8 heldB, heldC, heldZ, heldMinus, heldPlusOnly, heldDown;
  u8 idle, minusTap, minusLongHold, remoteShakeOver;
  u8 applyCurve;
  f32 minusTimer;
  s32 stickSpinCount, horizonSpinCount;
  f32 prevStickAngle, prevHorizonAngle;
  f32 stickSpinAngle, horizonSpinAngle;
  f32 stickSpinRate, horizonSpinRate;  // degrees per second
  s32 stickQuadrant;                   // 0 none, 1 up, 2 down, 3 left, 4 right
  u8 nunchukShake, remoteShake;
  u16 gesture;
  const PlayerInputDesc* desc;

  static constexpr f32 MINUS_HOLD_TIME = 0.25f;
};
