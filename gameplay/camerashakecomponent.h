// CameraShakeComponent ("camerashake"): turns the container's trigger volume
// into a camera-shake zone (trigger type "camerashake"). The player shakes
// its camera with GetStrength and GetTime every frame it is inside; a
// switched-off zone answers 0.0 for both. Without a trigger the component
// marks nothing and still answers. Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"

struct CameraShakeSettings {
  u32 isActive;  // on at start
  u32 onMsg;
  u32 offMsg;
  f32 time;  // seconds
  f32 strength;
};
static_assert(sizeof(CameraShakeSettings) == 20);

class CameraShakeComponent : public ComponentWith<CameraShakeComponent, CameraShakeSettings> {
 public:
  static constexpr int TYPE = (int)0xA3C83815;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 5;

  using ComponentWith::ComponentWith;
  void Init() override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  bool IsOn() const { return mOn != 0; }
  float GetStrength() const { return mOn ? mSettings.strength : 0.0f; }
  float GetTime() const { return mOn ? mSettings.time : 0.0f; }

 private:
  s32 mOn = 0;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void CameraShakeComponentFactoryForceLink();
