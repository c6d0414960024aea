// Sound out: the mixer's output played on the host's sound device over SDL2.
//
// The device is opened at the mixer's rate (48 kHz, 16-bit stereo); SDL
// converts where the device wants another rate or format. While it is open
// the device is the audio clock: its callback pulls the mixed blocks from AI
// (AIHostPull), so no clock thread runs. Only a window run opens it; headless
// runs never touch SDL's audio. Open and close on the main thread.
#pragma once

#include <string>

// False, with a message in *error, when SDL has no usable audio device.
bool AudioOutHost_Open(std::string* error);
void AudioOutHost_Close();
bool AudioOutHost_IsOpen();
