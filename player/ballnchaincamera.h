// BallNChainCamera: the third-person camera that follows the player on an
// invisible chain. It orbits a look-at point above the player at a preferred
// distance and pitch, is dragged along as the player moves, swings with the
// stick while MINUS is held, turns by itself towards a point of interest,
// keeps out of walls by sweeping a sphere phantom through the physics world,
// walks round corners between it and the player, and tells objects when they
// block the view (0xD7F282E6 on, 0xAF3D59DE off, to their containers).
// Writes its scene camera directly in mode 6.
//
// A missing "ballnchaincamera" desc is reported once and the table's
// defaults stand in; with no player 0 person the camera starts at the
// origin. All sweeps collect into stack storage: no allocation per frame.
// Script class "ballnchain". Main thread only.
#pragma once

#include "player/basecamera.h"
#include "script/objectref.h"

class CameraPOIComponent;
class Component;
class ComponentContainer;
class hkpSimpleShapePhantom;
class hkpWorldObject;

struct BallNChainCamDesc {
  f32 minDist;              // "mindist"
  f32 desiredYOffset;       // "desiredYoffset"
  f32 lookAtYOffset;        // "lookatYoffset"
  f32 horizRotSpeed;        // "horizrotspeed", radians per second
  f32 vertRotSpeed;         // "vertrotspeed"
  f32 rotationSensitivity;  // "rotationsensitivity"
  f32 cameraRadius;         // "cameraradius"
  f32 maxVertAngle;         // "maxvertangle", radians
  f32 minVertAngle;         // "minvertangle", radians
  f32 moveFactor;           // "movefactor", seconds
  f32 distSpeed;            // "distspeed"
  f32 transitionSpeed;      // "transitionspeed"
};
static_assert(sizeof(BallNChainCamDesc) == 48, "the ballnchaincamera desc record is 48 bytes");

constexpr u32 BALLNCHAINCAMERA_DESC_TYPE = 0x84705DD9;

class BallNChainCamera : public BaseCamera {
 public:
  static constexpr u32 TYPE = 0x84705DD9;
  static constexpr u32 RAIL_TYPE = 0x9A825260;  // CameraRail
  static constexpr int MSG_BLOCKING = (int)0xD7F282E6;
  static constexpr int MSG_UNBLOCKING = (int)0xAF3D59DE;
  static constexpr int MAX_BLOCKERS = 7;
  static constexpr int MAX_CORNERS = 8;
  static constexpr u32 PHANTOM_FILTER = 42;  // "layer_camera"

  enum : u32 {
    FLAG_TRANSITION = 0x1,
    FLAG_POI = 0x2,
    FLAG_POI_ARRIVED = 0x4,
    FLAG_JUMP_FOLLOW = 0x10,
    FLAG_FAR_TRANSITION = 0x20,
    FLAG_JUMP_FALLING = 0x40,
    FLAG_JUMP_STARTED = 0x80,
    FLAG_NO_STICK = 0x100,
  };

  BallNChainCamera();
  // Tells every blocker (last first) it no longer blocks; drops the phantom.
  ~BallNChainCamera() override;

  void Update(PlayerInput* input, float dt) override;
  // Only from this kind or a rail camera; any other source changes nothing.
  void Blend(const BaseCamera* from) override;
  void Reset(int smooth) override;
  void DoAction(PlayerModes mode) override;
  void SetSpeed(float) override {}
  // Non-zero once the camera has turned fully onto poi.
  u32 SetPointOfInterest(CameraPOIComponent* poi);
  // The point turned towards; null when none is held or it is gone.
  CameraPOIComponent* GetPointOfInterest() const;
  void EnableButtonToMove(int enable);
  // Forgets the old world's bodies at a world transition (no messages).
  void ForgetWorld();
  // Host: the camera as made again: its own desc, no glide, jump follow,
  // shake or lock, behind player 0 at its facing and shown there at once.
  // The point of interest stays for the player to let go of (its message);
  // the stick setting stays.
  void HostStartAgain();
  // Switches to another loaded desc and glides to its framing; false (and
  // nothing changes) when hash names no loaded desc.
  bool ChangeDesc(u32 hash);
  void SetPos(const V_t& p) { mShownEye = mEye = p; }

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();

  V_t mShownEye;
  V_t mEye;
  V_t maCornerDirs[MAX_CORNERS];
  hkpWorldObject* mapCornerBodies[MAX_CORNERS];
  f32 mDistance;
  f32 mLookAtHeight;
  f32 mRestPitch;
  f32 mPitch;
  f32 mLastPlayerHeight;
  V_t mTransitionLookAt;
  V_t mTransitionEye;
  s8 mBlockerCount;
  s8 mCornerCount;
  hkpSimpleShapePhantom* mpPhantom;
  // Held by handle: a blocker or the point of interest may be deleted
  // between two updates (a streamed-out cell, a destroyed object); a point
  // of interest gone ends the turn towards it.
  HostRef<Component> mapBlockers[MAX_BLOCKERS + 1];
  HostRef<CameraPOIComponent> mpPoi;
  u32 mFlags;
  const BallNChainCamDesc* mpBNCDesc;
  // Each blocker's container when it was told; a container deleted since
  // is not told again.
  HostRef<ComponentContainer> mapBlockerOwners[MAX_BLOCKERS + 1];

 private:
  struct Wall;
  struct Sweep;
  V_t TransitionTarget() const;
  void PlaceBehindPlayer();
  void StepPoi(const V_t& o, f32 dt);
  void StepFree(PlayerInput* input, V_t o, f32 dt, u32* steer);
  void Collide(const V_t& prevEye, f32 eyeY, u32 steer, f32 dt);
  int Blockers(Wall* walls);
  void Corners(const Wall* walls, int nWalls, const V_t& prevEye, f32 dt);
  void FirstHitStop(const V_t& from, const V_t& to, hkpWorldObject* const* skip, int nSkip);
  void SetSceneCamera();
  void Unblock(int k);
};
