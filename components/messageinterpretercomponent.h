// MessageInterpreterComponent: switched on and off by two messages; while on,
// its input message makes it send its output to its own container (not
// recursively). Persistent image: 4 bytes, u32 on (1 or 0). A reset switches
// it on exactly when starts-on is set. Main thread only.
#pragma once

#include "components/componentclass.h"

// The settings block.
struct MessageInterpreterComponentSettings {
  s32 startsOn;
  s32 onMessage;
  s32 offMessage;
  s32 input;
  s32 output;
};

class MessageInterpreterComponent
    : public ComponentWith<MessageInterpreterComponent, MessageInterpreterComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x1CA9FA50;  // Keystone::Crc32("messageinterpreter")
  static constexpr int NUM_FIELDS = 5;

  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  void Init() override { mOn = 0; }
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { mOn = mSettings.startsOn ? 1 : 0; }

  void TurnOn() { mOn = 1; }
  void TurnOff() { mOn = 0; }
  int IsOn() const { return mOn; }

 private:
  int mOn = 0;
};
static_assert(sizeof(MessageInterpreterComponentSettings) == 20, "the messageinterpreter settings block is 20 bytes");

void MessageInterpreterComponentFactoryForceLink();
