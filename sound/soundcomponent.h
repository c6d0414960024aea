// SoundComponent (type "sound"): gives a world object a sound. It starts the
// sound on its start message or when the object is reset with on-at-start
// set, can make it follow the object, restarts looping sounds that stop,
// retries every second a looping sound that could not start, and stops the
// sound when its event group is unloaded or the object goes away.
// Persistence: one big-endian word, 1 when a looping sound was playing.
//
// Main thread only.
#pragma once

#include "components/component.h"
#include "components/componentfactory.h"
#include "host/types.h"

namespace FMOD {
class Event;
}

namespace Keystone {
namespace Sound {

struct SoundComponentSettings {
  s32 onAtStart;
  s32 startMsg;
  s32 stopMsg;
  s32 name;        // the sound's name hash
  s32 positional;  // starts at the object's position and follows it
  s32 unused;
  f32 volume;  // read; no effect
};
static_assert(sizeof(SoundComponentSettings) == 28, "the sound component's settings are 28 bytes");

extern const ComponentStructDescEntry aSoundComponentStructDesc[7];

class SoundComponent : public Component {
 public:
  static constexpr int TYPE = (int)0xF88EC384;  // "sound"
  enum State { IDLE = 0, START_WANTED = 1, PLAYING = 2, RETRY = 3 };

  SoundComponent(int name, ComponentContainer* owner, void* defaults);
  ~SoundComponent() override;

  int GetType() override { return TYPE; }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override;
  void Init() override;
  void Message(int msg) override;
  void Update(float dt) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceSave(void* p) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override;

  void Start();
  void Stop();

  int GetState() const { return mState; }
  float GetRetryTimer() const { return mRetryTimer; }
  FMOD::Event* GetEvent() const { return mpEvent; }
  const SoundComponentSettings& GetSettings() const { return mSettings; }

 private:
  s32 mState = IDLE;
  f32 mRetryTimer = 0.0f;
  FMOD::Event* mpEvent = nullptr;
  SoundComponentSettings mSettings;
};

class SoundComponentFactory : public ComponentFactory {
 public:
  SoundComponentFactory();
  bool Create() override;
  Component* CreateComponent(int name, ComponentContainer* owner, void* defaults) override;
};

// Referenced to keep the factory's static initialiser in the program.
void SoundComponentFactoryForceLink();

}  // namespace Sound
}  // namespace Keystone
