// NarrowPhasePhantom: a simple shape phantom whose overlaps are refreshed on
// demand, with one PhantomCollisionListener that the refresh reports to and
// an array of collision points. PhantomCollisionListener is the base of the
// attack listeners. The listener must be set before the first refresh.
// Main thread only.
#pragma once

#include "host/physkit.h"
#include "host/types.h"

struct PhantomCollisionEvent {
  const hkpCollidable* mpPhantom;  // the phantom's collidable
  const hkpCollidable* mpOther;    // the other body's root collidable
  u32 mnUnused;                    // 0
};

class PhantomCollisionListener {
 public:
  virtual ~PhantomCollisionListener() = default;
  virtual void collisionEnterCallback(const PhantomCollisionEvent&) {}
  virtual void collisionExitCallback(const PhantomCollisionEvent&) {}
  virtual void collisionOverlapCallback(const PhantomCollisionEvent&) {}
};

class NarrowPhasePhantom : public hkpSimpleShapePhantom {
 public:
  NarrowPhasePhantom(const hkpShape* shape, const hkTransform& transform, unsigned filterInfo);
  ~NarrowPhasePhantom() override;

  // Stores the one listener (replacing any earlier one).
  void addListener(PhantomCollisionListener* listener) { mpListener = listener; }
  PhantomCollisionListener* getListener() const { return mpListener; }
  const hkArray<hkContactPoint>& getCollisionPoints() const { return mCollisionPoints; }

  // Refills the collision points with the closest point of every body the
  // shape touches now; the number of points. Subclasses replace it.
  virtual int refreshNarrowPhaseCollisions();

 protected:
  hkArray<hkContactPoint> mCollisionPoints;
  PhantomCollisionListener* mpListener = nullptr;
};
