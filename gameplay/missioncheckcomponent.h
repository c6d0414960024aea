// MissionCheckComponent ("missioncheck"): lets a level object behave
// differently in one mission. Once per state reset, at its first update with
// a current mission, it compares that mission's id with its own and sends
// the equal or the other message to its container and all its children.
// Between missions (no current mission) the check stays pending.
// Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"

struct MissionCheckSettings {
  u32 mission;   // name hash of the mission
  u32 equalMsg;  // sent when the current mission is that mission (0: none)
  u32 otherMsg;  // sent otherwise (0: none)
};
static_assert(sizeof(MissionCheckSettings) == 12);

class MissionCheckComponent : public ComponentWith<MissionCheckComponent, MissionCheckSettings> {
 public:
  static constexpr int TYPE = 0x48E97007;  // Keystone::Crc32("missioncheck")
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 3;

  using ComponentWith::ComponentWith;
  void Update(float dt) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { mPending = 1; }

  bool IsPending() const { return mPending != 0; }

 private:
  u32 mPending = 0;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void MissionCheckComponentFactoryForceLink();
