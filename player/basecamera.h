// BaseCamera: the base of the player cameras (rail, fixed, aim and the
// ball-and-chain follow camera), one of which is current at a time. A camera
// owns one scene camera (CamGame), which the renderer and the sound listener
// read; the base holds what all cameras share: the scene camera, the player
// matrix handed in each frame, a random shake, the lock flag, the camera's
// type id (the key scripts find it by) and its "basecamera" desc.
//
// Also registers the "basecamera", "camera3rdperson" and "camerafps" desc
// types (the last two are loaded but read by no camera here).
//
// A "basecamera" desc that is not loaded is reported once and the table's
// defaults stand in for it. Main thread only.
#pragma once

#include <cstddef>

#include "core/brixmath.h"
#include "host/types.h"
#include "script/zephyrobject.h"

struct CamGame;
class PlayerInput;

// What the player's states tell the current camera (1: a jump).
typedef int PlayerModes;

struct BaseCamDesc {
  f32 fov;    // "fov", degrees
  f32 nearZ;  // "near"
};
static_assert(sizeof(BaseCamDesc) == 8, "the basecamera desc record is 8 bytes");

struct Camera3rdPersonDesc {
  f32 eyeOffset;      // "eyeoffset"
  V_t initPosition;   // "initposition"
  s32 isFollowJump;   // "isfollowjump"
  f32 springConst;    // "springconst"
  f32 dampConst;      // "dampconst"
  f32 pitchMaxAngle;  // "pitchmaxangel", radians
  f32 pitchMinAngle;  // "pitchminangel", radians
  f32 sensitive;      // "sensitive"
  s32 isAutoRecover;  // "isautorecover"
  f32 moveVel;        // "movevel"
  f32 moveAcc;        // "moveacc"
};
static_assert(sizeof(Camera3rdPersonDesc) == 52, "the camera3rdperson desc record is 52 bytes");

// "maxpitch" lies before "minpitch" in the record.
struct CamFPSDesc {
  f32 maxPitch;            // "maxpitch", radians
  f32 minPitch;            // "minpitch", radians
  f32 turnSpeed;           // "turnspeed"
  f32 yOffsetToPlayerPos;  // "yoffsettoplayerpos"
  f32 transitionSpeed;     // "transitionspeed"
};
static_assert(sizeof(CamFPSDesc) == 20, "the camerafps desc record is 20 bytes");

constexpr u32 BASECAMERA_DESC_TYPE = 0x0C0F934B;       // "basecamera"
constexpr u32 CAMERA3RDPERSON_DESC_TYPE = 0xF72915BF;  // "camera3rdperson"
constexpr u32 CAMERAFPS_DESC_TYPE = 0x871F770D;        // "camerafps"

// Register the desc types (3, 12 and 6 entries).
void BaseCamDesc_Register();
void Camera3rdPersonDesc_Register();
void CamFPSDesc_Register();

class BaseCamera : public ZephyrObject {
 public:
  // The scene camera at the origin, identity player matrix.
  BaseCamera();
  // The scene camera at m's translation, the player matrix a copy of m.
  explicit BaseCamera(const Mtx_t* m);
  ~BaseCamera() override;

  virtual void Update(PlayerInput* input, float dt) = 0;
  virtual void Blend(const BaseCamera* from) = 0;
  virtual void Reset(int how) = 0;
  virtual void DoAction(PlayerModes mode) { mPlayerMode = mode; }
  virtual void SetSpeed(float) {}

  // A new shake replaces a running one.
  void SetShake(float strength, float time);
  // One frame of shake by the scene camera's mode: 1 angles, 2 eye around
  // pos, 6 pos itself; with no time left a mode-2 eye is put back on pos.
  void ShakeUpdate(V_t* pos, float dt);
  void SetPlayerMtx(const Mtx_t* m) { mPlayerMtx = *m; }
  const Mtx_t* GetPlayerMtx() const { return &mPlayerMtx; }
  // Row 0 right, 1 up, 2 backward, 3 the eye.
  const Mtx_t* GetCamToWorldMtx() const;
  CamGame* GetCamera() { return mpCamera; }
  const CamGame* GetCamera() const { return mpCamera; }
  const V_t* GetLookAt() const { return &mLookAt; }
  u32 GetTypeId() const { return mTypeId; }
  PlayerModes GetPlayerMode() const { return mPlayerMode; }

  CamGame* mpCamera;  // owned; null only when memory ran out
  const BaseCamera* mpBlendFrom;
  Mtx_t mPlayerMtx;
  V_t mLookAt;
  f32 mShakeStrength;
  f32 mShakeTime;
  s32 mLocked;
  u32 mTypeId;
  PlayerModes mPlayerMode;
  const BaseCamDesc* mpDesc;

 private:
  void Init(const Mtx_t* m);
};
