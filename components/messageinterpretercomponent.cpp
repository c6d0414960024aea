// MessageInterpreterComponent (see messageinterpretercomponent.h).

#include "components/messageinterpretercomponent.h"

#include "host/os.h"

// Keeps one on/off word and, while it is on, translates a single input message into a single
// output sent to the owning container. Message first lets the on and off messages change the word
// and then tests the input against the new state. The persistence calls save and restore just that
// word.
const ComponentStructDescEntry MessageInterpreterComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},   // starts on
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},   // on message
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},   // off message
    {0x833A5EA1, CSD_INT, 12, 0, nullptr, 0},  // input
    {0x9B53ED15, CSD_INT, 16, 0, nullptr, 0},  // output
};

namespace {
class MessageInterpreterComponentFactory : public ComponentFactoryOf<MessageInterpreterComponent> {};
MessageInterpreterComponentFactory gFactory;
}  // namespace

void MessageInterpreterComponentFactoryForceLink() {}

void MessageInterpreterComponent::Message(int msg) {
  const int was = mOn;
  // The switch comes before the input test. If one id is both on message and input, it switches on
  // and is interpreted in the same call.
  if (msg == mSettings.onMessage) {
    mOn = 1;
  } else if (msg == mSettings.offMessage) {
    mOn = 0;
  }
  if (mOn != was) HostActed();
  if (mOn != was) OSReport("MessageInterpreterComponent: %08x %s\n", (u32)mpOwner->GetName(), mOn ? "on" : "off");
  if (mOn && msg == mSettings.input) {
    OSReport("MessageInterpreterComponent: %08x interprets %08x as %08x\n", (u32)mpOwner->GetName(), (u32)msg,
             (u32)mSettings.output);
    HostGivenMessage given(mSettings.output, this);
    mpOwner->SendMsg(mSettings.output, 0);
    HostActed();
  }
}

void* MessageInterpreterComponent::PersistenceLoad(void* p) {
  u32 on;
  p = Persist_GetU32(p, &on);
  // Any word other than 0 loads as 1.
  mOn = on ? 1 : 0;
  return p;
}

void* MessageInterpreterComponent::PersistenceSave(void* p) { return Persist_PutU32(p, (u32)mOn); }
