// VisionComponent ("vision"): eyes on an object. While on, each update looks
// for the players' heads, then bodies, inside a cone along the container's
// forward axis (row 2 of its world matrix) and within its range, with a
// clear line of sight on the vision layer. It sends one message to its own
// container when it starts seeing a player and another when it sees none
// any more; turning off forgets the sight without a message.
// Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"

struct VisionSettings {
  u32 isActive;  // on after a state reset
  u32 onMsg;
  u32 offMsg;
  f32 cone;  // cosine of half the full opening angle (given in degrees)
  f32 range;
  u32 seenMsg;  // a player is first seen (0: none)
  u32 lostMsg;  // no player is seen any more (0: none)
};
static_assert(sizeof(VisionSettings) == 28);

class VisionComponent : public ComponentWith<VisionComponent, VisionSettings> {
 public:
  static constexpr int TYPE = (int)0x8E789EA9;  // Keystone::Crc32("vision")
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 7;
  static constexpr unsigned RAY_FILTER = 43;  // "layer_vision"
  static constexpr int MAX_PLAYERS = 2;

  using ComponentWith::ComponentWith;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn();
  void TurnOff();
  bool IsOn() const { return mOn != 0; }
  bool IsSeeing() const { return mSeeing != 0; }

 private:
  // True when point is inside the cone and range with a clear line of sight.
  bool CanSee(const V_t& point) const;
  void Switch(bool on);

  s16 mOn = 0;
  s16 mSeeing = 0;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void VisionComponentFactoryForceLink();
