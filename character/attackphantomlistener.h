// The two listeners every attack phantom reports to: AttackPhantomListener
// delivers a hit when a body enters; AttackPhantomOverlapListener also on
// every frame of overlap (damage over time). Each keeps the hit effects it
// started, by phantom, so that a phantom's removal drops its own.
// Least form until hit delivery is built: the events are received and
// nothing is delivered yet (stand-in). Main thread only.
#pragma once

#include "player/narrowphasephantom.h"

class ComponentContainer;

class AttackPhantomListener : public PhantomCollisionListener {
 public:
  static constexpr int MAX_HIT_EFFECTS = 16;
  struct sHitEffect {
    ComponentContainer* mpEffect;
    const hkpPhantom* mpPhantom;
  };

  void collisionEnterCallback(const PhantomCollisionEvent& event) override;
  void collisionExitCallback(const PhantomCollisionEvent& event) override;
  void collisionOverlapCallback(const PhantomCollisionEvent& event) override;
  // Drops the hit effects the phantom started.
  void RemoveHitEffect(const hkpPhantom* phantom);

  sHitEffect maHitEffects[MAX_HIT_EFFECTS] = {};
  s32 mnHitEffects = 0;
  s32 mnHitResult = -1;  // outcome of the last delivery; -1 none
};

class AttackPhantomOverlapListener : public AttackPhantomListener {
 public:
  void collisionOverlapCallback(const PhantomCollisionEvent& event) override;
};
