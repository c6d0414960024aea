// SC host layer: console settings held in atomics (read by any thread).

#include "host/sc.h"

#include <atomic>

namespace {
std::atomic<u8> gLanguage{SC_LANG_ENGLISH};
std::atomic<u8> gAspect{SC_ASPECT_RATIO_4x3};
std::atomic<u8> gSoundMode{SC_SOUND_MODE_STEREO};
std::atomic<u8> gProgressive{0};

// Values are unsigned, so one upper bound covers the whole range.
bool Store(std::atomic<u8>& slot, u8 value, u8 max) {
  if (value > max) return false;
  slot.store(value);
  return true;
}
}  // namespace

// Each setting is its own atomic: a thread reading two may see one from before a change and one
// from after.
u8 SCGetLanguage() { return gLanguage.load(); }
u8 SCGetAspectRatio() { return gAspect.load(); }
u8 SCGetSoundMode() { return gSoundMode.load(); }
u8 SCGetProgressiveMode() { return gProgressive.load(); }

// The highest constant is the bound: 9 is stored, 10 refused.
bool SCHostSetLanguage(u8 language) { return Store(gLanguage, language, SC_LANG_KOREAN); }
bool SCHostSetAspectRatio(u8 aspect) { return Store(gAspect, aspect, SC_ASPECT_RATIO_16x9); }
bool SCHostSetSoundMode(u8 mode) { return Store(gSoundMode, mode, SC_SOUND_MODE_SURROUND); }
bool SCHostSetProgressiveMode(u8 on) { return Store(gProgressive, on, 1); }
