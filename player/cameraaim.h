// CameraAim: the player manager's camera id 3, an over-the-shoulder camera
// for aiming. The stick turns the player's person and tilts the camera; the
// camera hangs at an offset from a bone of the player's character (bending
// that bone with the pitch), keeps its eye in front of walls with a ray,
// changes shoulder when a wall is right behind it, and takes the mean of
// its last five look-at points. Optional limits hold the aim inside a yaw
// sector and a pitch band. Its scene camera runs in mode 1 (yaw and pitch
// around the look-at point). It keeps the base's script type and class.
//
// The pitch band lives in the camera: it starts as the desc's and
// SetCameraAimLimits changes only this camera's, never the shared record.
// Main thread only.
#pragma once

#include <cstddef>

#include "player/basecamera.h"

class PersonSim;

struct CamAimDesc {
  V_t camPos;        // "campos": offset from the focus along the frame's rows 0, 1 (x side), 2
  V_t focusPos;      // "focuspos": focus offset from the frame's origin, same axes
  f32 relatedAngle;  // "relatedangle", radians
  f32 minPitch;      // "minpitch", radians
  f32 maxPitch;      // "maxpitch", radians
  f32 turnSpeed;     // "turnspeed", radians per second at full input
  f32 pitchSpeed;    // "pitchspeed"
  f32 switchRatio;   // "switchratio": ray fraction below which a wall can switch the shoulder
};
static_assert(sizeof(CamAimDesc) == 48, "the cameraaim desc record is 48 bytes");

constexpr u32 CAMERAAIM_DESC_TYPE = 0xE35FF5F3;

// Registers the "cameraaim" desc type (9 entries).
void CamAimDesc_Register();

class CameraAim : public BaseCamera {
 public:
  static constexpr u32 TYPE = 0xE35FF5F3;  // "cameraaim"
  static constexpr int HISTORY = 5;
  static constexpr f32 DEFAULT_MIN_PITCH = 1.0471976f;  // 60 degrees
  static constexpr f32 DEFAULT_MAX_PITCH = 2.268928f;   // 130 degrees

  // The desc (its defaults, reported once, when it is not loaded); every
  // history entry at the person's position.
  CameraAim(const Mtx_t* m, PersonSim* person);

  // Bone id; its index is the first bone of the person's character with that
  // id (kept when none has it). 0: no bone, the player matrix is the frame.
  void SetBoneIndex(int id);
  // Both pitches 0: limits off and the band back to 60..130 degrees.
  // Otherwise the band, the yaw sector around the person's facing, limits on.
  void SetCameraAimLimits(float minPitch, float maxPitch, float left, float right);
  void Reset(int how) override;
  void Blend(const BaseCamera*) override { Reset(0); }
  // Nothing while locked, without a person, or for dt 0.
  void Update(PlayerInput* input, float dt) override;
  void DoAction(PlayerModes) override {}

  s32 mBoneId;
  s32 mBoneIndex;
  s32 mTurnDir;
  s32 mSide;
  s32 mLimitsOn;
  f32 mPitch;
  f32 mBaseYaw;
  f32 mLeftLimit, mRightLimit;
  f32 mYawOffset;
  V_t mHistory[HISTORY];  // newest first
  PersonSim* mpPerson;
  const CamAimDesc* mpAimDesc;
  f32 mMinPitch, mMaxPitch;  // the camera's own pitch band

 private:
  bool BoneFrame(Mtx_t* out) const;
};
