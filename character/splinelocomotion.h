// SplineLocoMotion: the movement back-end of a person whose descriptor's
// "mode" is "spline". The person is kept on a spline: the position track
// (kind-24 entry) of the ROM instance that the descriptor's "spline" names,
// placed in the world by the instance's rotation and position. Movement
// input along the spline's tangent moves the person one unit of arc per
// frame forward or backward; above the spline the person falls under its
// own gravity (19.6 units/s²) until the spline point reaches its feet.
//
// Invariants:
// - The locomotion holds one reference to the ROM instance's stream unit
//   from construction to Destroy, so the track it reads stays loaded.
// - An id that names no resolved instance, or an instance without a
//   usable track, is reported once at construction; the locomotion then
//   has no track and leaves the person where it was placed.
//
// Main thread only.
#pragma once

#include "character/locomotion.h"

class RomInstanceStr;
struct AnimTrack;

class SplineLocoMotion : public LocoMotion {
 public:
  SplineLocoMotion(PersonSim* person, int splineId);
  ~SplineLocoMotion() override;

  // Lets go of the ROM instance (and so of the track).
  void Destroy() override;
  int GetMotionType() override { return 1; }
  // Empty on purpose: a spline person has no physical representation.
  void InitPhysical(int) override {}
  void SetPhysicalInternal(int) override {}
  void ForcePhysicalInternal(int) override {}
  void ProcessPhysicalStateChange() override {}
  hkpRigidBody* GetRigidBody() override { return nullptr; }
  hkpShapePhantom* GetPhantomShape() override { return nullptr; }
  int SetCrouch(int) override { return 0; }
  V_t* GetDirection() override;
  V_t* GetPosition() override;
  void SetPosition(V_t*) override {}
  V_t* GetVelocity() override { return m_zerovec; }
  void SetVelocity(V_t*) override {}
  void SetVelChange(V_t*) override {}
  void ClearVelocity() override {}
  void IncrVelocity(const V_t*) override {}
  // Only the vertical part is kept (jumps).
  void IncrVelChange(const V_t* v) override { mfVertChange += v->y; }
  void CalcIdleAcc() override {}
  void CalcClimbIdleAcc() override {}
  void CalcMoveAcc(const V_t*) override {}
  void CalcAirAcc(const V_t*) override {}
  void UpdateMotion(float dt) override;
  void CalcNewPosition(float dt) override;
  bool IsInAir(float minAirTime, float minHeight) override;
  bool IsHitGround() override;
  void CheckSupport(float) override {}
  void Beam(V_t*) override {}
  void Freeze() override {}
  bool SwapPhantomShape(hkpShape*, const hkVector4&) override { return true; }
  void RotatePhantomShape(const hkRotation&, const hkVector4&) override {}
  void RenderShape() override {}
  void RenderDebug(float, float, float, float) override {}

  static V_t* m_zerovec;

  float mfTime;
  const AnimTrack* mpTrack;
  float mfStartTime;
  float mfEndTime;
  unsigned short mnCursor;
  PersonSim* mpPerson;
  Mtx_t mFrame;
  float mfVertVel;
  float mfVertChange;
  // Host: the ROM instance's stream unit, held while the track is in use.
  RomInstanceStr* mpHostUnit;

 private:
  // out = the frame times the track's position at mfTime.
  void PointAt(V_t* out);
};
