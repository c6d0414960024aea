// AttackListenerComponent and its factory (see attacklistenercomponent.h).

#include "gameplay/attacklistenercomponent.h"

#include <cstring>

#include "character/attackattributes.h"
#include "components/componentclass.h"
#include "core/bitfield.h"
#include "core/hostnames.h"
#include "gameplay/healthcomponent.h"
#include "host/os.h"

// Decides whether an attack counts against its container and passes on the result.
// ParseAttackTypes, the converter in the table below, turns a list of attack type hashes into a
// bit mask. Hit tests the on flag, that mask and the attacker's person type, then damages the
// health component and sends the hit message. The table's third column holds byte offsets into the
// settings, so both must change together.
const ComponentStructDescEntry AttackListenerComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},
    {0xD2B16B66, CSD_INT, 12, 0, nullptr, 0},
    {0xF30E38C6, CSD_CONVERTEDLIST, 16, 0, &AttackListenerComponent::ParseAttackTypes, 0},
    {0x8EF37D00, CSD_LIST, 20, 0, nullptr, 0}};

namespace {
ComponentFactoryOf<AttackListenerComponent> gAttackListenerCompFact;
}  // namespace

void AttackListenerComponentFactoryForceLink() {}

void AttackListenerComponent::Message(int msg) {
  // Keeps message 0 from matching an on or off setting that was left at 0.
  if (msg == 0) return;
  if ((u32)msg == mSettings.onMsg) {
    HostActed();
    mOn = 1;
  } else if ((u32)msg == mSettings.offMsg) {
    HostActed();
    mOn = 0;
  }
}

// Only the on flag changes during play, so it is the whole saved state.
void* AttackListenerComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mOn); }

void* AttackListenerComponent::PersistenceLoad(void* p) { return Persist_GetU32(p, &mOn); }

int AttackListenerComponent::TestPersonType(int personType) const {
  const u32 n = Component_ListCount(mSettings.attackers);
  // An empty attacker list accepts everyone, and an attacker of type 0 passes any list.
  if (n == 0 || personType == 0) return 1;
  const ComponentListHeader* list = mSettings.attackers.get();
  for (u32 i = 0; i < n; i++)
    if (ComponentList_Word(list, i) == (u32)personType) return 1;
  return 0;
}

// Returns 1 when the hit is taken and 0 when it is ignored. typeBit is a mask bit, not a name
// hash: a mask of 5 accepts bits 1 and 4 but not 2.
int AttackListenerComponent::Hit(int typeBit, int attackerType, float damage) {
  if (!mOn) return 0;
  if ((mSettings.attackTypes & (u32)typeBit) == 0) return 0;
  if (!TestPersonType(attackerType)) return 0;
  HostActed();  // a hit taken
  // Without an owner the hit still counts, but there is no health to reduce and nobody to message.
  if (!mpOwner) return 1;
  OSReport("AttackListenerComponent: %08x hit, damage %.3f\n", (u32)mpOwner->GetName(), damage);
  // A hit without damage skips the health component, yet the hit message below is still sent.
  if (damage > 0.0f) {
    if (Component* h = mpOwner->GetComponentByType(HealthComponent::TYPE))
      static_cast<HealthComponent*>(h)->HitByAttack(damage);
  }
  if (mSettings.hitMsg) mpOwner->SendMsg((int)mSettings.hitMsg, 0);
  return 1;
}

// The position in g_attackTypes decides the bit, so index 3 gives 8; reordering that table changes
// the meaning of every mask.
int AttackListenerComponent::ConvertCRCtoAttackType(int nameHash) {
  if (nameHash == 0) return 0;
  for (int i = 0; i < NUM_ATTACK_TYPES; i++)
    if (g_attackTypes[i] == (u32)nameHash) return 1 << i;
  // Host: a type of no bit, which nothing listens for; said once.
  HostNames_ReportLack("attack type", (u32)nameHash);
  return 0;
}

int AttackListenerComponent::ParseAttackTypesFromString(const char* text) {
  return ParseBitField(text, g_attackTypesStrings, NUM_ATTACK_TYPES);
}

void AttackListenerComponent::CreateStringFromAttackTypes(int mask, char* out) {
  BitField2String(mask, out, g_attackTypesStrings, NUM_ATTACK_TYPES);
}

u32 AttackListenerComponent::ParseAttackTypes(const ComponentListHeader* list) {
  // A missing list gives mask 0, with which Hit refuses every attack, unlike an empty attacker
  // list, which accepts all.
  if (!list) return 0;
  u32 mask = 0;
  const u32 n = ComponentList_Count(list);
  for (u32 i = 0; i < n; i++) mask |= (u32)ConvertCRCtoAttackType((int)ComponentList_Word(list, i));
  return mask;
}
