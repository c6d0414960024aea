// LightComponent: switches the light baked in its container's ROM instance
// on and off in the light manager, keeps it at the container's position
// while the container moves, and drives the matching external light. A
// container without a ROM instance, or whose instance holds no light, has
// a component that keeps its on flag and touches no light. Its in-play
// count is a frame in which its light is applied to a lit object.
//
// Persistent image: one big-endian word, the on flag. Main thread only.
#pragma once

#include "components/componentclass.h"

struct Light;
struct RomInstance;
class ExtLightContoller;

struct LightComponentSettings {
  s32 onAtStart;
  s32 onMessage;
  s32 offMessage;
};
static_assert(sizeof(LightComponentSettings) == 12, "the light settings record is 12 bytes");

class LightComponent : public ComponentWith<LightComponent, LightComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x6B1A5CF7;
  static constexpr int NUM_FIELDS = 3;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  // Turns the light off and lets go of the external light.
  ~LightComponent() override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override { return Persist_PutU32(p, mOn); }
  void PersistenceReset() override;
  void OnMoveableChanged(bool movable) override;

  // Each does nothing when the light is already in that state.
  void TurnOn();
  void TurnOff();
  bool IsOn() const { return mOn != 0; }
  Light* GetLight() const { return mpLight; }
  ExtLightContoller* GetExtLight() const { return mpExtLight; }

  // Host: the ROM-instance look-up (null restores the container's own).
  typedef RomInstance* (*RomInstanceLookup)(ComponentContainer* owner);
  static void HostSetRomInstanceLookup(RomInstanceLookup fn);

 private:
  u32 mOn = 0;
  u32 mInstanceId = 0;
  Light* mpLight = nullptr;
  ExtLightContoller* mpExtLight = nullptr;
};

class LightComponentFactory : public ComponentFactoryOf<LightComponent> {
 public:
  LightComponentFactory() { mpInstance = this; }
  static LightComponentFactory* mpInstance;
};

void LightComponentFactoryForceLink();
