// AiAvoidComponent: makes its container an obstacle the agents steer
// around, by filing an AiAvoidReader (reader type 2) with the spatial
// manager while on. The reader of a container that cannot move is filed once
// and never re-hashed; one on a movable container follows it every frame.
// Main thread only.
#pragma once

#include "ai/aispatialreader.h"
#include "ai/aiswitchcomponent.h"
#include "components/componentsettings.h"

struct AiAvoidSettings {
  u32 isActive;
  u32 onMsg;
  u32 offMsg;
  f32 radius;
};
static_assert(sizeof(AiAvoidSettings) == 16);

class AiAvoidComponent;

// The obstacle as the spatial manager sees it: the container's world
// position, no velocity and the component's "radius".
class AiAvoidReader : public AiSpatialReader {
 public:
  explicit AiAvoidReader(AiAvoidComponent* owner) : AiSpatialReader(SPATIALREADER_AVOID), mpOwner(owner) {}
  const V_t* GetPosition() const override;
  const V_t* GetVelocity() const override;
  float GetRadius() const override;
  void HostSteeredRound() const override;

 private:
  AiAvoidComponent* mpOwner;
};

class AiAvoidComponent : public AiSwitchComponent<AiAvoidComponent, AiAvoidSettings> {
 public:
  static constexpr int TYPE = (int)0xC83B9EB2;  // Keystone::Crc32("aiavoid")
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 4;

  using AiSwitchComponent::AiSwitchComponent;
  ~AiAvoidComponent() override;

  // Makes the reader; null reader (and no obstacle) when memory is short.
  void Init() override;
  void OnMoveableChanged(bool movable) override;

  // Files the reader when off; nothing when on.
  void TurnOn();
  // Takes the reader out when on; nothing when off.
  void TurnOff();
  bool IsOn() const { return mbOn != 0; }
  AiAvoidReader* GetReader() const { return mpReader; }
  ComponentContainer* GetOwner() const { return mpOwner; }

 private:
  u32 mbOn = 0;
  AiAvoidReader* mpReader = nullptr;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void AiAvoidComponentFactoryForceLink();
