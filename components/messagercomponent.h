// MessagerComponent: on its trigger message, sends its output to the owner's
// top-level ancestor (to top) or else, with recurse, to the owner's children;
// then to every receiver container found by id. Every send uses the recurse
// setting. No state, no update. Main thread only.
#pragma once

#include "components/componentclass.h"

// The settings block.
struct MessagerComponentSettings {
  s32 trigger;
  s32 output;
  s32 recurse;
  s32 toTop;
  Ptr32<const ComponentListHeader> receivers;  // container ids
};

class MessagerComponent : public ComponentWith<MessagerComponent, MessagerComponentSettings> {
 public:
  static constexpr int TYPE = (int)0xAC052E00;  // Keystone::Crc32("messager")
  static constexpr int NUM_FIELDS = 5;

  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  void Message(int msg) override;

 private:
  int mDepth = 0;
};
static_assert(sizeof(MessagerComponentSettings) == 20, "the messager settings block is 20 bytes");

void MessagerComponentFactoryForceLink();
