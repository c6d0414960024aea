// HeatComponent ("heat"): gives its container's trigger volume the trigger
// type "heat" and a heat value, which homing projectiles weigh against
// their distance. The value is public: the character simulation sets it
// from a character's descriptor, the fumes read it, and scripts set it
// through the class "heat" ("set"). Its saved state is the current heat
// (one big-endian f32); a reset puts the setting back. Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"

struct HeatSettings {
  f32 heat;  // the initial heat
};
static_assert(sizeof(HeatSettings) == 4);

class HeatComponent : public ComponentWith<HeatComponent, HeatSettings> {
 public:
  static constexpr int TYPE = (int)0xBA44E6F8;  // Keystone::Crc32("heat")
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 1;

  using ComponentWith::ComponentWith;
  void Init() override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { mfHeat = mSettings.heat; }
  bool IsZephyrObject() override { return true; }
  bool IsZephyrType(int type) override;
  VM::VMObject* GetZephyrClass() override;
  // Gives the class table back (at shutdown, or before the VM goes).
  static void DestroyZephyrClass();

  // heat:set(number); anything else is reported and changes nothing.
  static void DSet(int nArgs, int retSlot);

  f32 mfHeat = 0.0f;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void HeatComponentFactoryForceLink();
