// The stand-in emitter: a fixed set of event records.

#include "sound/soundemitter.h"

namespace {

FMOD::Event gEvents[Keystone::Sound::SoundEmitter::MAX_EVENTS];

}  // namespace

namespace Keystone {
namespace Sound {

int SoundEmitter::Start(int soundCrc, const V_t* position, const V_t*, FMOD::Event** slot) {
  if (!slot || *slot) return 0;
  for (FMOD::Event& e : gEvents) {
    if (e.playing) continue;
    e.soundId = soundCrc;
    e.position = position ? *position : V_t{0, 0, 0};
    e.playing = true;
    e.fadedOut = false;
    *slot = &e;
    return 1;
  }
  return 0;
}

void SoundEmitter::Stop(FMOD::Event** slot, int fade) {
  if (!slot || !*slot) return;
  (*slot)->playing = false;
  (*slot)->fadedOut = fade != 0;
}

void SoundEmitter::SetPosition(const V_t* position, FMOD::Event** slot) {
  if (slot && *slot && position) (*slot)->position = *position;
}

int SoundEmitter::NumPlaying() {
  int n = 0;
  for (const FMOD::Event& e : gEvents) n += e.playing;
  return n;
}

}  // namespace Sound
}  // namespace Keystone
