// ExplosionComponent ("explosion"): a one-shot explosion. Its explode
// message (or a reset with isactive) switches the container's trigger volume
// on for 0.2 s (trigger type "explosion" added at Init), pushes the dynamic
// bodies inside the trigger's radius away from the centre and damages the
// HealthComponents of their containers (DynamicPusherCollector), and leaves
// a decal on a decal-taking surface up to 2.0 below. Damage falls off from
// full inside the inner radius to 0 at the trigger's radius, linearly in the
// squared distance. Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "host/physkit.h"

class TriggerComponent;

// Settings words in block order: the inner radius (the fourth table entry)
// sits after the damage (the fifth).
struct ExplosionSettings {
  u32 isActive;
  u32 push;
  u32 explodeMsg;
  f32 damage;
  f32 innerRadius;
  u32 decalTexture;
};
static_assert(sizeof(ExplosionSettings) == 24);

class ExplosionComponent : public ComponentWith<ExplosionComponent, ExplosionSettings> {
 public:
  static constexpr int TYPE = 0x7197611C;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 6;
  static constexpr float TRIGGER_TIME = 0.2f;
  static constexpr unsigned PUSH_FILTER = 11;   // layer_debris
  static constexpr unsigned DECAL_FILTER = 46;  // layer_explosion
  static constexpr u32 PROP_GRENADE = 0x6AE0E3B1;
  static constexpr u32 PROP_SEEKERFUME = 0x836D8BD9;

  using ComponentWith::ComponentWith;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  void PersistenceReset() override;

  void TurnOn();
  void TurnOff();
  bool IsOn() const { return mOn != 0; }
  // Damage at squared distance d2 from the centre; 0 while off.
  float CalcExplosionDamage(float d2) const;
  float GetTriggerRadius() const;
  float GetDamage() const { return mSettings.damage; }
  int GetIsPushing() const { return (int)mSettings.push; }
  const Settings& GetSettings() const { return mSettings; }

  // Damages and pushes the rigid body of one contact (see the banner).
  void PushBody(hkpRigidBody* body);

 private:
  void Push();
  void Decal();

  TriggerComponent* mpTrigger = nullptr;
  u32 mOn = 0;
  f32 mTimer = 0.0f;
};

// The contact collector of one explosion's push.
class DynamicPusherCollector : public hkpCdPointCollector {
 public:
  explicit DynamicPusherCollector(ExplosionComponent* owner) : mpOwner(owner) { reset(); }
  void addCdPoint(const hkpCdPoint& point) override;

 private:
  ExplosionComponent* mpOwner;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void ExplosionComponentFactoryForceLink();
