// HavokLocoMotion: the character-proxy movement back-end of every person
// whose descriptor's "mode" is "normal". The person gets a collision
// representation in HavokPhysics's world and is moved with it:
// - usually a caching shape phantom driven by a PersonProxy (the kit's
//   character proxy) with a PersonProxyInteractionListener on it;
// - with the descriptor's "rigidbody" set, a dynamic rigid body whose weight
//   an anti-gravity action cancels, with a PersonCollisionListener on it.
// The shape is a capsule from the feet's centre up by "proxylength" with
// radius "proxyradius" (a sphere when the length is 0); its centre is mvPos
// + (0, r, 0).
//
// Invariants:
// - The locomotion owns one reference to each kit object it makes, and the
//   two listeners.
// - A proxy (and its listener) exists exactly while the phantom is in the
//   world; the phantom and the body live until the next InitPhysical or the
//   destructor.
// - Out of the world (LO_INWORLD clear) the person moves kinematically by
//   the composed velocity.
// - Non-player proxies integrate on one frame in four with the time of
//   those frames, from a random start frame, and show an eased position in
//   between; the player's integrates every frame.
//
// Main thread only; the listeners run inside the proxy's integration and
// the world's step.
#pragma once

#include "character/locomotion.h"

// The character proxy of a person: the kit's proxy plus the integration
// spread and the shown (eased) centre.
class PersonProxy : public hkpCharacterProxy {
 public:
  PersonProxy(const hkpCharacterProxyCinfo& info, int period);
  ~PersonProxy() override {}

  int mnFrameCounter;  // frames since the last integration
  int mnPeriod;        // frames skipped between integrations
  V_t mvShownPos;      // the centre the person is shown at
  V_t mvDesiredVel;    // handed to the proxy at its next integration
  float mfAccumTime;   // frame time since the last integration
};

// The rigid body's contact listener: it changes nothing.
class PersonCollisionListener : public hkpCollisionListener {
 public:
  explicit PersonCollisionListener(PersonSim* person) : mpPerson(person) {}
  void contactPointAddedCallback(hkpContactPointAddedEvent&) override {}
  void contactPointConfirmedCallback(hkpContactPointConfirmedEvent&) override {}
  void contactPointRemovedCallback(hkpContactPointRemovedEvent&) override {}

  PersonSim* mpPerson;
};

// The proxy's listener (personproxylistener.cpp): steep slopes become
// walls, contacts start wall jumps, hurt, stop glides and hit collision
// listeners, persons push each other aside, and it decides what a person may
// push. The support tests count the proxy as supported only while
// mnNoWalkableGround is 0.
class PersonProxyInteractionListener : public hkpCharacterProxyListener {
 public:
  static constexpr int MAX_ADDED_WALLS = 4;
  explicit PersonProxyInteractionListener(PersonSim* person) : mpPerson(person), mnNoWalkableGround(0) {}
  // Adds a vertical wall in front of each up-facing slope steeper than
  // about 30.7 degrees (at most MAX_ADDED_WALLS a pass) and sets
  // mnNoWalkableGround when no up-facing surface was walkable.
  void processConstraintsCallback(const hkArray<hkpRootCdPoint>& manifold, hkpSimplexSolverInput& input) override;
  void contactPointAddedCallback(const hkpRootCdPoint& point) override;
  void characterInteractionCallback(hkpCharacterProxy* proxy, hkpCharacterProxy* other,
                                    const hkContactPoint& contact) override;
  void objectInteractionCallback(hkpCharacterProxy* proxy, const hkpCharacterObjectInteractionEvent& event,
                                 hkpCharacterObjectInteractionResult& result) override;

  PersonSim* mpPerson;
  int mnNoWalkableGround;
};

class HavokLocoMotion : public LocoMotion {
 public:
  explicit HavokLocoMotion(PersonSim* person);
  ~HavokLocoMotion() override;

  int GetMotionType() override { return 0; }
  // Takes down what exists and builds the representation again; inWorld
  // non-zero puts it into the world at once.
  void InitPhysical(int inWorld) override;
  void SetPhysicalInternal(int on) override;
  void ForcePhysicalInternal(int on) override;
  // In the world exactly when (LO_PHYSICAL and LO_PHYSICALINTERNAL) or
  // LO_PHYSICALFORCED.
  void ProcessPhysicalStateChange() override;
  hkpRigidBody* GetRigidBody() override { return mpRigidBody; }
  hkpShapePhantom* GetPhantomShape() override { return mpPhantom; }
  // 0 when the standing shape does not fit where the proxy is.
  int SetCrouch(int crouch) override;
  V_t* GetDirection() override;
  V_t* GetPosition() override;
  void SetPosition(V_t* p) override;
  V_t* GetVelocity() override { return &mvVelocity; }
  void SetVelocity(V_t* v) override { mvVelocity = *v; }
  void SetVelChange(V_t* v) override { mvVelChange = *v; }
  void ClearVelocity() override { mvVelocity = V_t{0, 0, 0}; }
  void IncrVelocity(const V_t* v) override;
  void IncrVelChange(const V_t* v) override;
  void CalcIdleAcc() override;
  void CalcClimbIdleAcc() override;
  void CalcMoveAcc(const V_t* desired) override;
  void CalcAirAcc(const V_t* desired) override;
  void CalcGlideAcc(const V_t* v) override;
  void UpdateMotion(float dt) override;
  void CalcNewPosition(float dt) override;
  bool IsInAir(float minAirTime, float minHeight) override;
  bool IsHitGround() override;
  void CheckSupport(float dt) override;
  void Beam(V_t* position) override;
  void Freeze() override;
  // False (the old shape kept, the proxy back where it was) when the new
  // shape would sink deeper than 0.15 into something at position.
  bool SwapPhantomShape(hkpShape* shape, const hkVector4& position) override;
  void RotatePhantomShape(const hkRotation& r, const hkVector4& p) override;
  // The debug drawing is empty on purpose: nothing draws kit shapes.
  void RenderShape() override {}
  void RenderDebug(float, float, float, float) override {}

  PersonSim* mpPerson;
  V_t mvVelocity;
  V_t mvVelChange;
  int mnProxyPeriod;
  float mfAirTime;
  hkpRigidBody* mpRigidBody;
  PersonCollisionListener* mpCollisionListener;
  hkpCachingShapePhantom* mpPhantom;
  PersonProxy* mpProxy;
  PersonProxyInteractionListener* mpProxyListener;

 private:
  void TakeDown();
  void MakeProxy();
  void DropProxy();
  bool Supported();
  float Radius() const;
  hkVector4 Centre() const;
};
