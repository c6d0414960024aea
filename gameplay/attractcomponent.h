// AttractComponent ("attract"): makes its object fly to a character that
// comes near. It owns a trigger listener of the radius setting at the
// object's position, meeting the volumes of its trigger list that carry the
// trip type "attract". The first volume to enter (a later one replaces it)
// is followed: the message setting goes to the own container once, at the
// first attraction, and the object moves from where it stood towards the
// volume's position raised by the height offset, the fraction covered
// k = s t^2 (+0.05 when positive) growing with the time t (at most 1 s) and
// the target's speed s. k is not capped: a still target leaves the object
// 5 % of the start-to-goal distance beyond the goal. Once attracted, the
// object never follows its own container again; a target that leaves stops
// the movement where it is. The component writes the translation of its
// container's world matrix every update (the container is made movable).
// Saved state: the on flag (one big-endian u32). Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"

class TriggerComponent;
class TriggerListener;

struct AttractSettings {
  u32 isActive;
  u32 onMsg;
  u32 offMsg;
  u32 attractMsg;   // sent to the own container at the first attraction
  u32 triggerBits;  // converted trigger list
  f32 radius;
  f32 heightOffset;
};
static_assert(sizeof(AttractSettings) == 28);

class AttractComponent : public ComponentWith<AttractComponent, AttractSettings> {
 public:
  static constexpr int TYPE = (int)0xBDD7D5B6;
  static constexpr int PRIORITY = 19;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 7;

  using ComponentWith::ComponentWith;
  ~AttractComponent() override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn();
  void TurnOff();
  bool IsOn() const { return mOn != 0; }
  bool IsAttracted() const { return mAttracted != 0; }
  TriggerComponent* GetTarget() const { return mpTarget; }
  const V_t& GetPosition() const { return mPosition; }
  float GetTime() const { return mTime; }
  TriggerListener* GetListener() const { return mpListener; }

  static void ListenerCBEnter(TriggerComponent* volume, void* user);
  static void ListenerCBExit(TriggerComponent* volume, void* user);

 private:
  void SetOn(bool on);

  TriggerListener* mpListener = nullptr;
  TriggerComponent* mpTarget = nullptr;
  V_t mStart{0, 0, 0};
  V_t mPosition{0, 0, 0};
  V_t mTargetPos{0, 0, 0};
  f32 mTime = 0.0f;
  u16 mOn = 0;
  u16 mAttracted = 0;
};

// The settings converter of the trigger list: the mask of its type names.
u32 AttractComponentParseTriggerList(const ComponentListHeader* list);

// Referenced by whoever needs the factory linked in (it registers itself).
void AttractComponentFactoryForceLink();
