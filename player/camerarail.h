// CameraRail: the player manager's scripted camera (id 0). Its eye and its
// look-at point follow two targets that scripts place, usually on camera
// rails (RailCameraComponent): the rail point closest to the player, a
// fraction of a rail, or a cross-fade between two rails. Without a script
// override the look-at target is the player's position raised by an offset
// and pushed ahead along the player's facing while the player moves. The
// camera lags behind its targets, blends to them in a scripted time, or
// snaps; taking over from another camera it glides in unless that would
// swing it round by more than a quarter turn. A player jump gives it a
// ballistic bob. While game time is frozen it runs on the unscaled delta.
// Its scene camera stays in mode 2. Scripts reach it as "railcam" (15
// natives). Main thread only.
#pragma once

#include "player/basecamera.h"

// The "railcamera" desc record.
struct RailCamDesc {
  f32 forwardOffset;        // "forwardoffset"
  f32 lagFactor;            // "lagfactor", per second
  f32 moveTransitionSpeed;  // "movetransitionspeed": push growth; glide-in eye speed
  f32 stopTransitionSpeed;  // "stoptransitionspeed": push decay
};
static_assert(sizeof(RailCamDesc) == 16, "the railcamera desc record is 16 bytes");

constexpr u32 RAILCAMERA_DESC_TYPE = 0x53427A93;  // "railcamera"

class CameraRail : public BaseCamera {
 public:
  static constexpr u32 TYPE = 0x9A825260;
  static constexpr f32 PUSH_MAX = 10.0f;
  static constexpr f32 EYE_RAISE = 2.8f;
  static constexpr f32 GRAVITY = 19.6f;
  static constexpr int RESET_SNAP_FRAMES = 5;

  // Look-at point and target at m's translation p; eye and eye target at
  // p + (0, 2.8, 0).
  explicit CameraRail(const Mtx_t* m);

  // Nothing while locked; the input is not used.
  void Update(PlayerInput* input, float dt) override;
  // Starts a glide-in from any camera (null: nothing).
  void Blend(const BaseCamera* from) override;
  // 0: the next five frames snap.
  void Reset(int smooth) override;
  // 1 (a jump): starts the bob, or adds the boost once between 30 and 70
  // percent of the expected flight.
  void DoAction(PlayerModes mode) override;
  void SetSpeed(float s) override { mPlayerSpeed = s; }
  void SetUpJump(float speed, float boost, float factor);

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();

  V_t mEye;
  V_t mEyeTarget;
  V_t mLookAtTarget;
  s32 mLookAtOverride;
  f32 mBlendTime;
  f32 mLookAtHeight;
  f32 mJumpSpeed, mJumpBoost, mJumpFactor;
  f32 mJumpHeight;  // negative while no bob runs
  f32 mJumpVelocity, mJumpElapsed, mJumpFlightTime;
  f32 mForwardOffset;
  f32 mPushLevel;  // 0 to PUSH_MAX
  f32 mPlayerSpeed;
  f32 mPushMax;
  s32 mDoubleJumpTaken;
  s32 mSnapCount;
  f32 mLookAtSpeed;
  const RailCamDesc* mpRailDesc;

 private:
  void Push();
  void FollowTarget();
  void GlideIn(float dt);
  void Follow(float dt);
};
