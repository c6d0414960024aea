// libFuzzer target: the sound kit's sample-bank and event-project readers over
// arbitrary bytes, in a buffer of exactly the input's length. The first byte
// picks the reader; accepted images are used (every sub-sound played, every
// event made and started) and released, and the pool must be empty after.

#include <cstdlib>
#include <cstring>

#include "host/ax.h"
#include "host/os.h"
#include "host/soundkit.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size < 1) return 0;
  static bool once = [] {
    OSHostSetReportEnabled(false);
    AIHostSetInline(true);
    return true;
  }();
  (void)once;
  FMOD::EventSystem* es = nullptr;
  FMOD::System* sys = nullptr;
  if (FMOD::EventSystem_Create(&es) != FMOD_OK || es->init(8, 0, nullptr, 0) != FMOD_OK) __builtin_trap();
  es->getSystemObject(&sys);
  es->setMediaPath("");
  u8* image = static_cast<u8*>(malloc(size - 1 ? size - 1 : 1));
  memcpy(image, data + 1, size - 1);
  if (data[0] & 1) {
    FMOD_CREATESOUNDEXINFO ex = {};
    ex.cbsize = sizeof ex;
    ex.length = (unsigned)(size - 1);
    FMOD::Sound* bank = nullptr;
    if (sys->createSound(reinterpret_cast<const char*>(image), 0, &ex, &bank) == FMOD_OK) {
      int n = 0;
      bank->getNumSubSounds(&n);
      for (int i = 0; i < n; i++) {
        FMOD::Sound* sub = nullptr;
        FMOD::Channel* ch = nullptr;
        if (bank->getSubSound(i, &sub) == FMOD_OK) sys->playSound(FMOD_CHANNEL_FREE, sub, false, &ch);
      }
      AIHostTick(2);
      bank->release();
    }
  } else {
    FMOD_EVENT_LOADINFO info = {24, nullptr, 0.0f, (unsigned)(size - 1), 0, 0};
    FMOD::EventProject* project = nullptr;
    if (size > 1 && es->load(reinterpret_cast<const char*>(image), &info, &project) == FMOD_OK) {
      for (unsigned id = 0; id < 8; id++) {
        FMOD::Event* ev = nullptr;
        if (project->getEventByProjectID(id, 1, &ev) == FMOD_OK) ev->start();
      }
      AIHostTick(2);
      project->release();
    }
  }
  free(image);
  es->release();
  if (FMODHost_PoolBytesInUse()) __builtin_trap();
  return 0;
}
