// ZephyrCallerComponent: calls a script function, named by the CRC of its
// name, when its message arrives, and (with call on start) whenever its
// state is loaded or reset. It may pass the container's script table as the
// one argument, and turns the function's result into its true or false
// message to its own container. The call is delayed to the end of the frame
// unless immediate is set or a result message is set. A function CRC of 0
// calls nothing. No state: the persistent image is empty. Main thread only.
#pragma once

#include "components/componentclass.h"

// The settings block.
struct ZephyrCallerComponentSettings {
  s32 callOnStart;
  s32 message;
  u32 function;  // CRC of the script function's name
  s32 trueMessage;
  s32 falseMessage;
  s32 passTable;
  s32 immediate;
};

class ZephyrCallerComponent : public ComponentWith<ZephyrCallerComponent, ZephyrCallerComponentSettings> {
 public:
  static constexpr int TYPE = (int)0xF1BFAE19;  // Keystone::Crc32("zephyrcaller")
  static constexpr int NUM_FIELDS = 7;

  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  void Message(int msg) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override;

  // Makes the call now (or queues it) and sends the result's message.
  void Trigger();
};
static_assert(sizeof(ZephyrCallerComponentSettings) == 28, "the zephyrcaller settings block is 28 bytes");

void ZephyrCallerComponentFactoryForceLink();
