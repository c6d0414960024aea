// HealthComponent ("health"): hit points of a level object (characters keep
// theirs in the character simulation). Attacks and explosions lower them,
// scaled by the damage factor; regeneration raises them to at most 1.0; at
// 0 or below the next update sends the death message once and switches the
// component off. Scripts read and set them through the class "health".
// Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"

class ExplosionComponent;

struct HealthSettings {
  u32 isActive;
  u32 onMsg;
  u32 offMsg;
  u32 restoreMsg;
  u32 deathMsg;
  f32 initialHp;
  f32 damageFactor;
  f32 regen;     // hit points per second; negative drains
  u32 callback;  // script function called with the hit points each update
};
static_assert(sizeof(HealthSettings) == 36);

class HealthComponent : public ComponentWith<HealthComponent, HealthSettings> {
 public:
  static constexpr int TYPE = (int)0xCEDA2313;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 9;

  using ComponentWith::ComponentWith;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 8; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  bool IsZephyrObject() override { return true; }
  bool IsZephyrType(int type) override;
  VM::VMObject* GetZephyrClass() override;
  // Gives the class table back (at shutdown).
  static void DestroyZephyrClass();

  // Damage x damage factor, only while on and above 0 hit points.
  void HitByAttack(float damage);
  void SubHP(float amount) { HitByAttack(amount); }
  // The explosion's damage at this container's squared distance from it.
  void HitByExplosion(ExplosionComponent* explosion);

  float GetHP() const { return mHp; }
  void SetHP(float hp) { mHp = hp; }
  bool IsOn() const { return mOn != 0; }
  void TurnOn() { mOn = 1; }
  const Settings& GetSettings() const { return mSettings; }

  // health:sethp(number), health:gethp()
  static void DSetHP(int nArgs, int retSlot);
  static void DGetHP(int nArgs, int retSlot);

 private:
  u32 mOn = 0;
  f32 mHp = 0.0f;
  u32 mCallback = 0;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void HealthComponentFactoryForceLink();
