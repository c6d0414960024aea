// HavokLocoMotion: the character-proxy movement back-end. Least stand-in
// until the proxy is built: a kinematic body that keeps the composed
// velocity, moves the person's feet by it each frame and reports the
// person on the ground. It puts nothing in the physics world.
// Main thread only.
#pragma once

#include "character/locomotion.h"

class HavokLocoMotion : public LocoMotion {
 public:
  explicit HavokLocoMotion(PersonSim* person) : mpPerson(person) {}
  int GetMotionType() override { return 0; }
  void InitPhysical(int inWorld) override { mnInitPhysical++, mbInWorldAsked = inWorld; }
  void SetPhysicalInternal(int) override {}
  void ForcePhysicalInternal(int) override {}
  void ProcessPhysicalStateChange() override { mnStateChanges++; }
  hkpRigidBody* GetRigidBody() override { return nullptr; }
  hkpShapePhantom* GetPhantomShape() override { return nullptr; }
  int SetCrouch(int) override { return 0; }
  V_t* GetDirection() override;
  V_t* GetPosition() override;
  void SetPosition(V_t*) override {}
  V_t* GetVelocity() override { return &mvVelocity; }
  void SetVelocity(V_t* v) override { mvVelocity = *v; }
  void SetVelChange(V_t* v) override { mvVelChange = *v; }
  void ClearVelocity() override { mvVelocity = V_t{0, 0, 0}; }
  void IncrVelocity(const V_t* v) override;
  void IncrVelChange(const V_t* v) override;
  void CalcIdleAcc() override { mvVelocity = V_t{0, 0, 0}; }
  void CalcClimbIdleAcc() override { mvVelocity = V_t{0, 0, 0}; }
  void CalcMoveAcc(const V_t* desired) override { mvVelocity = *desired; }
  void CalcAirAcc(const V_t* desired) override {
    if (desired) mvVelocity = *desired;
  }
  void UpdateMotion(float dt) override;
  void CalcNewPosition(float dt) override;
  bool IsInAir(float, float) override { return false; }
  bool IsHitGround() override { return true; }
  void CheckSupport(float) override {}
  void Beam(V_t* position) override { mvBeamedTo = *position; }
  void Freeze() override { mnFreezes++, ClearVelocity(); }
  bool SwapPhantomShape(hkpShape*, const hkVector4&) override { return true; }
  void RotatePhantomShape(const hkRotation&, const hkVector4&) override {}
  void RenderShape() override {}
  void RenderDebug(float, float, float, float) override {}

  PersonSim* mpPerson;
  V_t mvVelocity = {0, 0, 0};
  V_t mvVelChange = {0, 0, 0};
  V_t mvDirection = {1, 0, 0};
  V_t mvBeamedTo = {0, 0, 0};
  int mnInitPhysical = 0;
  int mbInWorldAsked = 0;
  int mnStateChanges = 0;
  int mnFreezes = 0;
};
