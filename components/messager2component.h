// Messager2Component: a table of input-to-output message pairs. Each input
// equal to a received message sends its paired output to the target (the
// owner's parent, else its top-level ancestor) or else, with recurse, to the
// owner's children, and to every receiver found; with pass through the
// received message itself goes on as well. No state, no update. Main thread
// only.
#pragma once

#include "components/componentclass.h"

// The settings block.
struct Messager2ComponentSettings {
  Ptr32<const ComponentListHeader> inputs;   // message ids
  Ptr32<const ComponentListHeader> outputs;  // paired with inputs by position
  s32 passThrough;
  s32 recurse;
  s32 toParent;
  s32 toTop;  // used when toParent is 0
  Ptr32<const ComponentListHeader> receivers;
};

class Messager2Component : public ComponentWith<Messager2Component, Messager2ComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x1A79BB23;  // Keystone::Crc32("messager2")
  static constexpr int NUM_FIELDS = 7;

  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  void Message(int msg) override;
  // Passing every message on, it may act on any.
  bool HostMayTake(int msg) override { return mSettings.passThrough || ComponentWith::HostMayTake(msg); }

 private:
  int mDepth = 0;
};
static_assert(sizeof(Messager2ComponentSettings) == 28, "the messager2 settings block is 28 bytes");

void Messager2ComponentFactoryForceLink();
