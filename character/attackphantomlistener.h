// The two listeners every attack phantom reports to: AttackPhantomListener
// delivers a hit when a body enters; AttackPhantomOverlapListener also on
// every frame of overlap (damage over time). A delivery decides who is hit
// and how: a person through HitByAttack (with its attacker's energy, a
// reflected hit or a freeze-back), an object through its attack listeners,
// health and window, a dynamic body by a push, a seeker fume by explosion
// or reflection. The attacker is the phantom's person owner as it is at the
// delivery: an owner gone since the launch credits nobody (no energy, no
// freeze-back, no reflected blow) while the hit is still dealt. A player
// hit on entering is logged with the damage. An
// enter with an outcome starts a hit effect and sound
// chosen by the attack container's materials for the surface hit (at most
// 16 at once); an exit stops all of that phantom's effects, as does its
// removal. Main thread only (inside the phantoms' refresh).
#pragma once

#include "player/narrowphasephantom.h"
#include "script/objectref.h"

class AttackPhantomComponent;
class ComponentContainer;

class AttackPhantomListener : public PhantomCollisionListener {
 public:
  static constexpr int MAX_HIT_EFFECTS = 16;
  struct sHitEffect {
    HostRef<ComponentContainer> mpEffect;
    // Host: the HostIdentity of the phantom's component, a key that names
    // that phantom alone (a later phantom at its address has another).
    u32 mnPhantom;
  };

  void collisionEnterCallback(const PhantomCollisionEvent& event) override;
  void collisionExitCallback(const PhantomCollisionEvent& event) override;
  void collisionOverlapCallback(const PhantomCollisionEvent& event) override;
  // One delivery of the event's phantom to the event's body.
  void ProcessCollision(const PhantomCollisionEvent& event);
  void PlayHitEffect(const PhantomCollisionEvent& event);
  // Stops every hit effect of the event's phantom.
  void StopHitEffect(const PhantomCollisionEvent& event);
  // Drops the hit effects the phantom of that component started.
  void RemoveHitEffect(const AttackPhantomComponent* phantom);
  // Host: as above, by the component's HostIdentity (0: none).
  void RemoveHitEffect(u32 phantomKey);

  sHitEffect maHitEffects[MAX_HIT_EFFECTS] = {};
  s32 mnHitEffects = 0;
  s32 mnHitResult = -1;  // outcome of the last delivery (PersonSim::AttackResult); -1 none
  // Host: set while an enter is delivered (the log names entering hits only).
  bool mbHostEntering = false;
};

class AttackPhantomOverlapListener : public AttackPhantomListener {
 public:
  void collisionOverlapCallback(const PhantomCollisionEvent& event) override;
};
