// LocoMotion: the movement back-end of a person. The person's modes compose
// a velocity through it, the frame update lets it move the person
// (CalcNewPosition, UpdateMotion, CheckSupport, in that order) and ground
// and air questions are asked of it. The base supplies only the destructor,
// Destroy and CalcGlideAcc; back-ends supply the rest.
// Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/physkit.h"

class PersonSim;

class LocoMotion {
 public:
  virtual ~LocoMotion() {}
  virtual void Destroy() {}
  // 0 character proxy, 1 spline.
  virtual int GetMotionType() = 0;
  virtual void InitPhysical(int inWorld) = 0;
  virtual void SetPhysicalInternal(int on) = 0;
  virtual void ForcePhysicalInternal(int on) = 0;
  virtual void ProcessPhysicalStateChange() = 0;
  virtual hkpRigidBody* GetRigidBody() = 0;
  virtual hkpShapePhantom* GetPhantomShape() = 0;
  virtual int SetCrouch(int crouch) = 0;
  virtual V_t* GetDirection() = 0;
  virtual V_t* GetPosition() = 0;
  virtual void SetPosition(V_t* p) = 0;
  virtual V_t* GetVelocity() = 0;
  virtual void SetVelocity(V_t* v) = 0;
  virtual void SetVelChange(V_t* v) = 0;
  virtual void ClearVelocity() = 0;
  virtual void IncrVelocity(const V_t* v) = 0;
  virtual void IncrVelChange(const V_t* v) = 0;
  virtual void CalcIdleAcc() = 0;
  virtual void CalcClimbIdleAcc() = 0;
  virtual void CalcMoveAcc(const V_t* desired) = 0;
  virtual void CalcAirAcc(const V_t* desired) = 0;
  virtual void CalcGlideAcc(const V_t*) {}
  virtual void UpdateMotion(float dt) = 0;
  virtual void CalcNewPosition(float dt) = 0;
  virtual bool IsInAir(float minAirTime, float minHeight) = 0;
  virtual bool IsHitGround() = 0;
  virtual void CheckSupport(float dt) = 0;
  virtual void Beam(V_t* position) = 0;
  virtual void Freeze() = 0;
  virtual bool SwapPhantomShape(hkpShape* shape, const hkVector4& position) = 0;
  virtual void RotatePhantomShape(const hkRotation& r, const hkVector4& p) = 0;
  virtual void RenderShape() = 0;
  virtual void RenderDebug(float, float, float, float) = 0;
};

// The character-proxy back-end; null when memory runs out.
LocoMotion* CreateHavokLocoMotion(PersonSim* person);
// The spline back-end over the spline of the ROM instance splineId; null
// when it cannot be made.
LocoMotion* CreateSplineLocoMotion(PersonSim* person, int splineId);
