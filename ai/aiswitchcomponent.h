// AiSwitchComponent<T, S>: the on/off pattern shared by the AI's obstacle and
// portal components. S starts with {u32 isActive; u32 onMsg; u32 offMsg};
// T provides TurnOn(), TurnOff() and IsOn(), each acting only on a change.
// The on message switches on, the off message off; the 4-byte persistence
// block is the on word; a reset switches to "isactive". Main thread only.
#pragma once

#include "components/componentclass.h"

template <class T, class S>
class AiSwitchComponent : public ComponentWith<T, S> {
 public:
  using ComponentWith<T, S>::ComponentWith;

  void Message(int msg) override {
    if (msg == 0) return;
    if ((u32)msg == this->mSettings.onMsg) {
      this->HostActed();
      Self()->TurnOn();
    } else if ((u32)msg == this->mSettings.offMsg) {
      this->HostActed();
      Self()->TurnOff();
    }
  }
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceSave(void* p) override { return Persist_PutU32(p, Self()->IsOn() ? 1 : 0); }
  void* PersistenceLoad(void* p) override {
    u32 on;
    void* next = Persist_GetU32(p, &on);
    Switch(on != 0);
    return next;
  }
  void PersistenceReset() override { Switch(this->mSettings.isActive != 0); }

 private:
  T* Self() { return static_cast<T*>(this); }
  void Switch(bool on) {
    if (on)
      Self()->TurnOn();
    else
      Self()->TurnOff();
  }
};
