// RailShooterComponent ("railshooter"): the on-rails vehicle ride. It lives on
// the rail object, whose ROM instance carries the kind-24 track that is the
// rail. While on, a frame moves along the track at the rail speed (track
// seconds per second, changed by the stick and by boosts), turns smoothly
// towards the track's direction and banks from the start roll to the end
// roll at the rate that covers the track at speed 1. The vehicle container
// rides in that frame, offset by the steering inside the plane of the
// half-width and half-height; the cursor container sits the cursor distance
// ahead of it; the player's character is attached to the vehicle matrix
// (optionally); the current camera is fed the rail frame and its scene
// camera the roll. At the end of the track the end message goes to the own
// container on every update; the ride ends only by the end-ride message.
//
// The steering offset, the cursor offset, the boost timer and the boost
// callback are shared by all rail shooters and survive the ride. The
// callback is a script function object, locked while held.
//
// Script class "railshooter": "getrailspeed", "setrailspeed", "pause",
// "unpause", "setboostcb". No saved state. Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"
#include "script/objectref.h"
#include "script/scriptfunctionref.h"

struct AnimTrack;
class BaseCamera;
class PlayerInput;

// The 80-byte settings block, in byte order (the table's entries 7 and 8
// name minimum and base speed the other way round).
struct RailShooterSettings {
  u32 isActive;      // start the ride at Init
  u32 attachPlayer;  // attach player 0's character to the vehicle matrix
  u32 attachReset;   // DoAttach's last argument; also clears the shared offsets at turn-on
  u32 onMsg;         // starts the ride
  u32 offMsg;        // ends the ride
  u32 endMsg;        // sent to the own container at the end of the track
  u32 vehicleId;     // 0: none
  f32 baseSpeed;     // track seconds per second
  f32 minSpeed;      // stick pulled fully back
  f32 maxSpeed;      // stick pushed fully forward
  f32 boostSpeed;
  f32 boostTime;   // seconds
  f32 boostCost;   // energy
  f32 steerSpeed;  // offset change per second at full stick
  f32 planeHalfWidth;
  f32 planeHalfHeight;
  u32 cursorId;        // 0: none
  f32 cursorDistance;  // ahead of the vehicle
  f32 startRoll;       // degrees
  f32 endRoll;         // degrees
};
static_assert(sizeof(RailShooterSettings) == 80, "the rail shooter settings block is 80 bytes");

// What the ride needs of the player manager beyond player 0's person: player
// 0's input, the current camera, and the switch by which the manager feeds
// that camera the player's matrix each frame (1 at start). The manager does
// not offer them yet; the host sets the first two.
class RailShooterComponent : public ComponentWith<RailShooterComponent, RailShooterSettings> {
 public:
  static constexpr int TYPE = (int)0x3011B8AD;  // Keystone::Crc32("railshooter")
  static constexpr int PRIORITY = 10;
  static constexpr u32 MSG_FIRE = 0x58DE09CF;    // "fire": the fire button this frame
  static constexpr u32 MSG_NOFIRE = 0x263036B1;  // every other update
  static constexpr float TURN_RATE = 3.0f;       // radians per second towards the track
  static constexpr float LEAN_RATE = 2.0f;       // lean change per second
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 20;

  RailShooterComponent(int name, ComponentContainer* owner, const void* defaults);
  // Gives the camera feed back to the player manager; a person still attached
  // to this rail's vehicle matrix is detached.
  ~RailShooterComponent() override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  bool IsZephyrObject() override { return true; }
  bool IsZephyrType(int type) override;
  VM::VMObject* GetZephyrClass() override;
  // Gives the class table and the boost callback back (before the VM goes).
  static void DestroyZephyrClass();

  // Starts the ride; a rail without a track is reported and stays off.
  void TurnOn();
  void TurnOff();
  // out = the world position of the track at *time (which the track may
  // adjust); key is the interpolation's key cache.
  void CalcPosition(float* time, unsigned short* key, V_t* out);
  // Moves angle towards target by LEAN_RATE x dt, not past it.
  static void SetVehicleAngle(float dt, float& angle, float target);
  float GetRailSpeed() const { return mfRailSpeed; }
  void SetRailSpeed(float speed) { mfRailSpeed = speed; }
  // seconds < 0 (-1): until UnPause.
  void Pause(float seconds);
  void UnPause();

  bool IsActive() const { return mActive != 0; }
  bool IsPaused() const { return mfPaused != 0.0f; }
  const AnimTrack* GetTrack() const { return mpTrack; }
  const Mtx_t* GetRailMtx() const { return &mRailMtx; }
  const Mtx_t* GetVehicleMtx() const { return &mVehicleMtx; }
  ComponentContainer* GetVehicle() const { return mpVehicle; }
  ComponentContainer* GetCursor() const { return mpCursor; }
  const V_t& GetForward() const { return mForward; }
  float GetRollAngle() const { return mfRollAngle; }
  float GetTravelled() const { return mfTravelled; }
  float GetTrackTime() const { return mfTrackTime; }
  float GetTrackLength() const { return mfTrackLength; }
  float GetPitchLean() const { return mfPitchLean; }
  float GetRollLean() const { return mfRollLean; }

  static void DGetRailSpeed(int nArgs, int retSlot);
  static void DSetRailSpeed(int nArgs, int retSlot);
  static void DPause(int nArgs, int retSlot);
  static void DUnPause(int nArgs, int retSlot);
  static void DSetBoostCB(int nArgs, int retSlot);
  // Replaces the boost callback (null: none), locking the new one.
  static void SetBoostCB(VM::VMObject* fn);
  static VM::VMObject* GetBoostCB() { return mpBoostCB.Get(); }

  static V_t mLocalPlayerPos;  // the vehicle's steering offset in the rail frame (z 0)
  static V_t mLocalCursorPos;  // the cursor's offset from the vehicle (z the cursor distance)
  static float mfBoostTimer;   // seconds of boost left

 private:
  // Working copies taken at turn-on.
  struct Working {
    f32 baseSpeed, minSpeed, maxSpeed, boostSpeed, boostTime, boostCost, steerSpeed, halfWidth, halfHeight,
        cursorDistance;
  };
  // Steps 8 to 20 of an update: stick, boost, frame, vehicle, cursor, camera.
  void Steer(float dt, float* sx, float* sy);
  void PlaceFrame(float dt);
  void PlaceObjects(float dt, float sx, float sy);

  static HostScriptFunctionRef mpBoostCB;

  Working mWork{};
  f32 mfStartRoll = 0.0f;
  f32 mfEndRoll = 0.0f;
  u32 mActive = 0;
  const AnimTrack* mpTrack = nullptr;
  u16 mKey = 0;
  f32 mfTrackTime = 0.0f;
  V_t mRailPos{0, 0, 0};
  V_t mForward{0, 0, 1};
  V_t mTangent{0, 0, 1};
  Mtx_t mRailMtx;
  Mtx_t mVehicleMtx;
  ComponentContainer* mpVehicle = nullptr;
  ComponentContainer* mpCursor = nullptr;
  // Host: the same two, for a ride torn down under way: a forced tear-down
  // of every container may have deleted them despite the locks.
  HostRef<ComponentContainer> mVehicleRef, mCursorRef;
  // The vehicle's and the cursor's lock counts before the ride took them
  // (-1: not found), reported against the counts after it let them go.
  int mVehicleLocksBefore = -1;
  int mCursorLocksBefore = -1;
  f32 mfRollAngle = 0.0f;
  f32 mfRollRate = 0.0f;
  f32 mfTravelled = 0.0f;
  f32 mfTrackLength = 0.0f;
  f32 mfRailSpeed = 0.0f;
  f32 mfPauseTime = 0.0f;
  f32 mfPaused = 0.0f;
  f32 mfPitchLean = 0.0f;
  f32 mfRollLean = 0.0f;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void RailShooterComponentFactoryForceLink();
