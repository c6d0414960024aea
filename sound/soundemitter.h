// Keystone::Sound::SoundEmitter: positional sound events. This is the least
// stand-in the animation controller needs until the sound subsystem is
// built: it hands out event handles from a small fixed set, remembers each
// event's sound id and position, and plays nothing. Main thread.
#pragma once

#include "core/brixmath.h"

namespace FMOD {
// A playing event as far as the stand-in knows it.
class Event {
 public:
  int soundId = 0;
  V_t position{0, 0, 0};
  bool playing = false;
  bool fadedOut = false;  // stopped with the normal (fading) stop
};
}  // namespace FMOD

namespace Keystone {
namespace Sound {

class SoundEmitter {
 public:
  static constexpr int MAX_EVENTS = 16;

  // Starts the event of soundCrc at position into *slot unless the slot
  // already holds one; 1 on success, 0 when the slot is taken or no event
  // is free. velocity may be null.
  static int Start(int soundCrc, const V_t* position, const V_t* velocity, FMOD::Event** slot);
  // Stops the slot's event (fade 1: normal stop, 0: at once); the caller
  // clears the slot.
  static void Stop(FMOD::Event** slot, int fade);
  // Moves a playing event; nothing when the slot holds none.
  static void SetPosition(const V_t* position, FMOD::Event** slot);
  // Events started and not yet stopped.
  static int NumPlaying();
};

}  // namespace Sound
}  // namespace Keystone
