// SoundComponent and its factory (see sound/soundcomponent.h).

#include "sound/soundcomponent.h"

#include <cstring>
#include <new>

#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "core/byteorder.h"
#include "host/os.h"
#include "sound/soundbank.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

namespace Keystone {
namespace Sound {

// Keeps one sound event going for a world object through a small state machine. Start records a
// wish and Update acts on it, handing SoundEmitter the address of mpEvent, which holds the running
// event; Stop acts at once. A looping sound that ends goes back to START_WANTED, while a one-shot
// falls to IDLE. Messages and the persistence calls go through the same Start and Stop. The
// settings are filled from the table below, whose offsets 0 to 24 must match the fields of
// SoundComponentSettings.
const ComponentStructDescEntry aSoundComponentStructDesc[7] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},                                               // on at start
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},                                               // start message
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},                                               // stop message
    {0x5E237E06, CSD_INT, 12, 0, nullptr, 0},                                              // "name"
    {0xB79710DF, CSD_INT, 16, 0, nullptr, 0},                                              // positional
    {0x6E96F7E2, CSD_INT, 20, 0, nullptr, 0}, {0xB99ACDDE, CSD_FLOAT, 24, 0, nullptr, 0},  // "Volume"
};

namespace {
SoundComponentFactory gSoundComponentFactory;
constexpr float kRetrySeconds = 1.0f;
}  // namespace

void SoundComponentFactoryForceLink() {}

SoundComponent::SoundComponent(int name, ComponentContainer* owner, void* defaults) : Component(name, owner) {
  if (defaults) {
    // Copied as raw bytes, so defaults must point to a whole 28-byte settings block.
    memcpy(&mSettings, defaults, sizeof mSettings);
  } else {
    memset(&mSettings, 0, sizeof mSettings);
  }
}

SoundComponent::~SoundComponent() { SoundEmitter::Stop(&mpEvent, 0); }

void SoundComponent::LoadParams(const ComponentHeader* fields, int fromArchetype) {
  Component::LoadParams(fields, fromArchetype);
  Component_InitStruct(&mSettings, fields, 7, aSoundComponentStructDesc, GetName(), 0, fromArchetype);
}

void SoundComponent::Init() {
  mpEvent = nullptr;
  mRetryTimer = 0.0f;
  mState = IDLE;
}

void SoundComponent::Start() {
  // A held event makes a second start a no-op. From RETRY, a start drops the remaining wait and
  // the next Update tries at once.
  if (mpEvent) return;
  mRetryTimer = 0.0f;
  mState = START_WANTED;
}

void SoundComponent::Stop() {
  if (mpEvent)
    OSReport("SoundComponent: %08x stops sound %08x\n", (u32)(GetParent() ? GetParent()->GetName() : 0),
             (u32)mSettings.name);
  SoundEmitter::Stop(&mpEvent, 0);
  // The emitter stops the event but leaves this variable alone; unless it is cleared here, Start
  // would refuse from then on.
  mpEvent = nullptr;
  mState = IDLE;
}

void SoundComponent::Message(int msg) {
  // Zeroed settings hold 0 for both messages, so message 0 would otherwise match a sound that has
  // none set.
  if (msg == 0) return;
  if (msg == mSettings.startMsg) {
    HostActed();
    Start();
  } else if (msg == mSettings.stopMsg) {
    HostActed();
    Stop();
  }
}

void SoundComponent::Update(float dt) {
  Component::Update(dt);
  if (mpEvent) {
    SoundMgr* mgr = SoundMgr::Get();
    SoundInfo* info = mgr ? mgr->GetSoundInfo(mSettings.name) : nullptr;
    SoundBank* bank = info ? info->FindBank() : nullptr;
    // Once the swap group's load count is 0 the event must not go on. Stop also sets IDLE, so the
    // switch below does nothing this frame.
    if (bank && info->GetSwapGroupID() >= 0 && bank->GetLoadCount(info->GetSwapGroupID()) <= 0) Stop();
  }
  const V_t* position = mSettings.positional ? GetParent()->GetCompPos() : nullptr;
  switch (mState) {
    case START_WANTED:
      if (SoundEmitter::Start(mSettings.name, position, nullptr, &mpEvent)) {
        mState = PLAYING;
        HostActed();  // a sound started
        OSReport("SoundComponent: %08x plays sound %08x%s\n", (u32)(GetParent() ? GetParent()->GetName() : 0),
                 (u32)mSettings.name, position ? " at its position" : "");
      } else if (SoundEmitter::IsLooping(mSettings.name)) {
        // One-shots are not retried, as they would sound late.
        mRetryTimer = kRetrySeconds;
        mState = RETRY;
      } else {
        mState = IDLE;
      }
      break;
    case PLAYING:
      if (!SoundEmitter::IsPlaying(&mpEvent)) {
        mpEvent = nullptr;
        // The switch has already been entered, so a looping sound is started again on the next
        // Update.
        mState = SoundEmitter::IsLooping(mSettings.name) ? START_WANTED : IDLE;
      }
      break;
    case RETRY:
      mRetryTimer -= dt;
      // With dt 0.25 the timer reaches 0 on the fourth Update in this state, and the fifth makes
      // the attempt.
      if (mRetryTimer <= 0.0f) {
        mRetryTimer = 0.0f;
        mState = START_WANTED;
      }
      break;
    default: break;
  }
  if (mSettings.positional) SoundEmitter::SetPosition(position, &mpEvent);
}

void* SoundComponent::PersistenceSave(void* p) {
  // A one-shot saves 0, so loading does not replay it.
  u32 looping = mState == PLAYING && SoundEmitter::IsLooping(mpEvent) ? 1 : 0;
  WriteBE32(p, looping);
  return static_cast<u8*>(p) + 4;
}

void* SoundComponent::PersistenceLoad(void* p) {
  if (ReadBE32(p)) {
    // Leaves a sound that is already running untouched, since Start returns while an event is
    // held.
    Start();
  } else {
    Stop();
  }
  return static_cast<u8*>(p) + 4;
}

void SoundComponent::PersistenceReset() {
  if (mSettings.onAtStart) {
    Start();
  } else {
    Stop();
  }
}

// ---- Factory ------------------------------------------------------------------------------

SoundComponentFactory::SoundComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

bool SoundComponentFactory::Create() {
  if (!ComponentFactory::Create()) return false;
  ComponentFactoryMgr::Register(SoundComponent::TYPE, this);
  ArchetypeMgr::RegisterComponent(SoundComponent::TYPE, sizeof(SoundComponentSettings), aSoundComponentStructDesc, 7);
  return true;
}

Component* SoundComponentFactory::CreateComponent(int name, ComponentContainer* owner, void* defaults) {
  // Yields null when memory runs out instead of throwing.
  return new (std::nothrow) SoundComponent(name, owner, defaults);
}

}  // namespace Sound
}  // namespace Keystone
