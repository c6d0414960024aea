// FPIListenerComponent (type 0x25D1B4BB, "fpilistener"): makes an object
// answer the player's first-person look ray. The player calls Hit when its
// ray meets the container's body and the listen setting is on; an accepted
// hit sends the message to the container. After the first accepted hit a
// hit is refused for good with the once setting, else until the re-arm
// delay has passed since the last accepted one. Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"

struct FPIListenerSettings {
  u32 once;  // nonzero: only the first hit ever
  u32 unused;
  u32 listen;  // the player calls Hit only when nonzero
  f32 delay;   // seconds between accepted hits
  u32 message;
};
static_assert(sizeof(FPIListenerSettings) == 20);

class FPIListenerComponent : public ComponentWith<FPIListenerComponent, FPIListenerSettings> {
 public:
  static constexpr int TYPE = 0x25D1B4BB;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 5;

  using ComponentWith::ComponentWith;
  void Update(float dt) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override { return Persist_GetU32(p, &mFired); }
  void* PersistenceSave(void* p) override { return Persist_PutU32(p, mFired); }
  void PersistenceReset() override { mFired = 0; }

  // 1 when the hit is accepted (and the message sent), else 0.
  int Hit();
  bool IsListening() const { return mSettings.listen != 0; }
  bool HasFired() const { return mFired != 0; }

 private:
  u32 mFired = 0;
  f32 mfSinceHit = 0.0f;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void FPIListenerComponentFactoryForceLink();
