// Sound out over SDL2 (see audioout.h).

#include <SDL2/SDL.h>

#include "host/audioout.h"
#include "host/ax.h"
#include "host/os.h"
#include "host/stderrtolog.h"

namespace {

// Plays the mixer's output through an SDL device. Opening switches AI to pull mode before
// unpausing, and SDL then calls Fill from its own thread for each buffer. A nonzero gDevice means
// open, which makes repeated opens and closes harmless.
SDL_AudioDeviceID gDevice = 0;

// len counts bytes and a stereo frame takes four, so 4096 bytes ask for 1024 frames.
void SDLCALL Fill(void*, Uint8* stream, int len) { AIHostPull(reinterpret_cast<s16*>(stream), (u32)len / 4); }

}  // namespace

bool AudioOutHost_Open(std::string* error) {
  if (gDevice) return true;
  HostStderrToLog quiet("sound");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *error = std::string("no sound: ") + SDL_GetError();
    return false;
  }
  SDL_AudioSpec want = {}, have = {};
  want.freq = (int)AI_OUTPUT_RATE;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = Fill;
  // No allowed changes: SDL resamples and converts to what the device needs.
  gDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!gDevice) {
    *error = std::string("no sound device: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  AIHostSetPull(true);
  SDL_PauseAudioDevice(gDevice, 0);
  OSReport("host: sound out on %s\n", SDL_GetCurrentAudioDriver());
  return true;
}

void AudioOutHost_Close() {
  if (!gDevice) return;
  HostStderrToLog quiet("sound");
  // SDL lets a running callback finish here, so pull mode ends after the last Fill.
  SDL_CloseAudioDevice(gDevice);
  gDevice = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  AIHostSetPull(false);
}

bool AudioOutHost_IsOpen() { return gDevice != 0; }
