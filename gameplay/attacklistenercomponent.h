// AttackListenerComponent ("attacklistener"): lets a level object notice a
// hit. A listener that is on, listens to the attack's type and, where it
// names attackers, is hit by one of them accepts the hit: positive damage
// goes to the container's HealthComponent, the hit message to the
// container. It is off until its state is reset or loaded.
//
// Also the attack-type conversions between name hashes, names, name lists
// and bit masks (entry i of the tables is bit 1 << i). Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/ptr32.h"

struct AttackListenerSettings {
  u32 isActive;
  u32 onMsg;
  u32 offMsg;
  u32 hitMsg;
  u32 attackTypes;                             // mask of attack-type bits
  Ptr32<const ComponentListHeader> attackers;  // person types; empty: any
};
static_assert(sizeof(AttackListenerSettings) == 24);

class AttackListenerComponent : public ComponentWith<AttackListenerComponent, AttackListenerSettings> {
 public:
  static constexpr int TYPE = 0x186AB9B8;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 6;

  using ComponentWith::ComponentWith;
  void Init() override { mOn = 0; }
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { mOn = mSettings.isActive ? 1 : 0; }

  // 1 when the hit is accepted (see the banner), else 0. attackerType 0 (no
  // character behind the attack) passes every attacker filter.
  int Hit(int typeBit, int attackerType, float damage);
  int TestPersonType(int personType) const;
  void TurnOn() { mOn = 1; }
  void TurnOff() { mOn = 0; }
  bool IsOn() const { return mOn != 0; }
  const Settings& GetSettings() const { return mSettings; }

  // The bit of an attack-type name hash; 0 for any other value.
  static int ConvertCRCtoAttackType(int nameHash);
  // The mask of the attack-type names in text (split at '|', ',' and blanks,
  // any case; unknown names ignored).
  static int ParseAttackTypesFromString(const char* text);
  // The names of the mask's bits joined by "|" ("" for none); out must hold
  // all ten names.
  static void CreateStringFromAttackTypes(int mask, char* out);
  // Settings converter: the mask of the list's attack-type name hashes.
  static u32 ParseAttackTypes(const ComponentListHeader* list);

 private:
  u32 mOn = 0;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void AttackListenerComponentFactoryForceLink();
