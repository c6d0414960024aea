// MessagerLightComponent: on its trigger sends its output (or, with pass
// through, forwards every message it receives, the trigger included) to the
// owner's top-level ancestor when to top is set and to the owner's children
// when recurse is set; both may happen. No receivers, no state, no update.
// Main thread only.
#pragma once

#include "components/componentclass.h"

// The settings block.
struct MessagerLightComponentSettings {
  s32 trigger;
  s32 output;
  s32 passThrough;
  s32 recurse;
  s32 toTop;
};

class MessagerLightComponent : public ComponentWith<MessagerLightComponent, MessagerLightComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x2F8EB5F4;  // Keystone::Crc32("messagerlight")
  static constexpr int NUM_FIELDS = 5;

  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  void Message(int msg) override;
  // Passing every message on, it may act on any.
  bool HostMayTake(int msg) override { return mSettings.passThrough || ComponentWith::HostMayTake(msg); }

 private:
  int mDepth = 0;
};
static_assert(sizeof(MessagerLightComponentSettings) == 20, "the messagerlight settings block is 20 bytes");

void MessagerLightComponentFactoryForceLink();
