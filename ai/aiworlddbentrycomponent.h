// AiWorldDbEntryComponent: the on/off switch of an object the agents
// perceive as a thing (they see it through its trigger of type
// "worlddbentrycomponent", which the component gives its container's
// trigger). It switches by its on and off messages, saves
// its active flag and resets to "isActive"; its range is loaded and kept.
// Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"

struct AiWorldDbEntrySettings {
  u32 isActive;
  u32 onMsg;
  u32 offMsg;
  f32 range;
};
static_assert(sizeof(AiWorldDbEntrySettings) == 16);

class AiWorldDbEntryComponent : public ComponentWith<AiWorldDbEntryComponent, AiWorldDbEntrySettings> {
 public:
  static constexpr int TYPE = 0x117DE835;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 4;

  using ComponentWith::ComponentWith;
  // Gives the container's trigger the "worlddbentrycomponent" type, by
  // which the agents perceive the object.
  void Init() override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn() { mbActive = 1; }
  void TurnOff() { mbActive = 0; }
  bool IsActive() const { return mbActive != 0; }
  const Settings& GetSettings() const { return mSettings; }

 private:
  u32 mbActive = 0;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void AiWorldDbEntryComponentFactoryForceLink();
