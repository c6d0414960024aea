// GrappleTargetComponent ("grappletarget"): a point the hero's web shot can
// latch onto. Active targets sit in one list shared by every target, newest
// first from mpTriggeredHead, so the web shot walks only those that are on
// (GetNextTriggered). The world position follows a movable container each
// frame; a fixed one keeps the position of its last turning on. A target
// leaves the list when turned off and when destroyed. No saved state.
// Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"

struct GrappleTargetSettings {
  V_t position;  // in the container's frame
  u32 isActive;
  u32 onMsg;
  u32 offMsg;
  u32 attachMsg;
  u32 releaseMsg;
  u32 unused;
};
static_assert(sizeof(GrappleTargetSettings) == 36);

class GrappleTargetComponent : public ComponentWith<GrappleTargetComponent, GrappleTargetSettings> {
 public:
  static constexpr int TYPE = (int)0x8A52D2B3;  // "grappletarget"
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 7;

  static GrappleTargetComponent* mpTriggeredHead;

  using ComponentWith::ComponentWith;
  ~GrappleTargetComponent() override { Unlink(); }
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;

  void TurnOn();
  void TurnOff();
  // Takes the target out of the list (moving the head on) and clears its links.
  void Unlink();
  // Unlinks, then puts the target in front of the head.
  void Link();
  // The first active target after this one in the list, or null.
  GrappleTargetComponent* GetNextTriggered() const;
  int GetIsActive() const { return (int)mActive; }
  // Sends the attach message (on) or the let-go message (0).
  void SetGrappleOn(int on);
  const V_t* GetWorldPos() const { return &mvWorldPos; }

 private:
  void ComputeWorldPos();

  u32 mActive = 0;
  V_t mvWorldPos = {0, 0, 0};
  GrappleTargetComponent* mpPrev = nullptr;
  GrappleTargetComponent* mpNextTarget = nullptr;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void GrappleTargetComponentFactoryForceLink();
