// The phantoms of attack volumes. NarrowPhaseOverlapPhantom keeps the bodies
// it overlapped in its previous refresh and reports, per refresh, one enter
// for each new body, an overlap for each body found and one exit for each
// body gone. Bodies that share the phantom's "owner" or its container are
// never found (the attacker's own body, proxy and weapons). AOEPhantom also
// keeps only bodies within a height band and within a radius it reads
// through a pointer at each refresh (a growing shock wave).
// Main thread only; the listener runs inside refreshNarrowPhaseCollisions.
#pragma once

#include "player/narrowphasephantom.h"

// Properties of an attack phantom (besides HAVOK_PROP_OWNER and _PERSON).
constexpr u32 ATTACK_PROP_CONTAINER = 0xAB603D96;  // the component's container
constexpr u32 ATTACK_PROP_TYPE = 0xB823FE47;       // the attack-type bit

// Gathers the root collidables of the bodies a phantom penetrates, except
// those with the phantom's "owner" (absent counts as 0) or container.
class HitObjectsCollection : public hkpCdBodyPairCollector {
 public:
  void addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) override;
  hkArray<const hkpCollidable*> mHits;

 protected:
  // False when the pair belongs to one attacker; else the other's root.
  static const hkpCollidable* Other(const hkpCdBody& bodyA, const hkpCdBody& bodyB);
};

// Also keeps only bodies whose position lies within height of the phantom's
// in y (height 0: no vertical test) and within the current radius.
class AOECollection : public HitObjectsCollection {
 public:
  AOECollection(float height, const float* radius) : mfHeight(height), mpRadius(radius) {}
  void addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) override;
  float mfHeight;
  const float* mpRadius;
};

class NarrowPhaseOverlapPhantom : public NarrowPhasePhantom {
 public:
  using NarrowPhasePhantom::NarrowPhasePhantom;
  ~NarrowPhaseOverlapPhantom() override;
  // 1 when a body entered, else 0.
  int refreshNarrowPhaseCollisions() override;
  const hkArray<const hkpCollidable*>& getOverlaps() const { return mOverlaps; }

 protected:
  int ProcessCollisions(const hkArray<const hkpCollidable*>& list);
  hkArray<const hkpCollidable*> mOverlaps;
};

class AOEPhantom : public NarrowPhaseOverlapPhantom {
 public:
  AOEPhantom(const hkpShape* shape, const hkTransform& transform, unsigned filterInfo, float height,
             const float* radius)
      : NarrowPhaseOverlapPhantom(shape, transform, filterInfo), mfHeight(height), mpRadius(radius) {}
  int refreshNarrowPhaseCollisions() override;

 private:
  float mfHeight;
  const float* mpRadius;
};

// The child of an attack phantom's bounding-volume shape: events do nothing.
class PhantomCallbackShape : public hkpPhantomCallbackShape {
 public:
  void phantomEnterEvent(const hkpCollidable*, const hkpCollidable*, const hkpCollisionInput&) override {}
  void phantomLeaveEvent(const hkpCollidable*, const hkpCollidable*) override {}
};
