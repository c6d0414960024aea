// RandomCreationComponent: once after each reset, in its first update, sends
// its message recursively to up to count children of its owner, each picked
// at most once by rand() modulo the children left. Persistent image: 4
// bytes, u32 pending. Main thread only.
#pragma once

#include "components/componentclass.h"

// The settings block.
struct RandomCreationComponentSettings {
  s32 count;
  s32 message;
};

class RandomCreationComponent : public ComponentWith<RandomCreationComponent, RandomCreationComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x97BD344B;  // Keystone::Crc32("randomcreation")
  static constexpr int NUM_FIELDS = 2;

  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  void Update(float dt) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { mPending = 1; }

  int IsPending() const { return mPending; }

 private:
  void Pick();

  int mPending = 1;
};
static_assert(sizeof(RandomCreationComponentSettings) == 8, "the randomcreation settings block is 8 bytes");

void RandomCreationComponentFactoryForceLink();
