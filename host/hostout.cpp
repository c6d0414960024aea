// The host's outputs (see hostout.h).

#include "host/hostout.h"

#include <chrono>
#include <thread>

#include "host/audioout.h"
#include "host/ax.h"
#include "host/dvd.h"
#include "host/hostsettings.h"
#include "host/nand.h"
#include "host/os.h"
#include "host/window.h"

namespace {

bool gFrameClock = false;  // the frames drive the audio clock and the drive
u32 gDriveStepsPerFrame = 0;
std::chrono::steady_clock::time_point gNextFrame;

}  // namespace

bool HostOut_Start(std::string* error, int* exitCode) {
  HostSettings& s = Host_Settings();
  if (!s.controlsFile.empty() && !PADHostLoadControls(s.controlsFile.c_str(), error)) {
    *exitCode = 2;
    return false;
  }
  if (!s.wavFile.empty() && !AXHostSetWavOutput(s.wavFile.c_str())) {
    *error = "cannot write the WAV file " + s.wavFile;
    *exitCode = 2;
    return false;
  }
  if (s.window) {
    if (!HostWindow_Open(error)) {
      *exitCode = HOST_EXIT_NO_DISPLAY;
      return false;
    }
    std::string why;
    if (!s.mute && !AudioOutHost_Open(&why)) OSReport("host: %s; playing without sound\n", why.c_str());
  }
  // A recorded window run plays as its headless replay will: at a fixed
  // frame time (60 a second unless --fps), on the frame clock.
  const bool recordedWindow = s.window && !s.recordInput.empty();
  if (recordedWindow && s.fixedFps <= 0.0f) s.fixedFps = 60.0f;
  gFrameClock = s.fixedFps > 0.0f && (recordedWindow || (!s.window && !AudioOutHost_IsOpen()));
  if (gFrameClock) {
    // A repeatable run: no host thread races the frames. The sound, the drive
    // and the NAND run their steps on the main thread; a sound device plays
    // what the frames mixed.
    AIHostSetInline(true);
    if (AudioOutHost_IsOpen()) AIHostSetPullFed(true);
    DVDHostSetInline(true);
    NANDHostSetInline(true);
    gDriveStepsPerFrame = (u32)(1000.0f / s.fixedFps + 0.5f);
  }
  gNextFrame = std::chrono::steady_clock::now();
  return true;
}

bool HostOut_IsFrameClocked() { return gFrameClock; }

void HostOut_EndFrame() {
  const HostSettings& s = Host_Settings();
  if (gFrameClock) {
    AIHostTickFrame((u32)s.fixedFps);
    // One drive step is a millisecond of drive time.
    for (u32 i = 0; i < gDriveStepsPerFrame; i++) DVDHostStep();
  }
  if (!HostWindow_IsOpen()) return;
  HostWindow_Poll();
  // A window plays at the console's 60 frames a second, or the fixed rate.
  f32 fps = s.fixedFps > 0.0f ? s.fixedFps : 60.0f;
  auto period = std::chrono::nanoseconds((s64)(1e9 / fps));
  auto now = std::chrono::steady_clock::now();
  gNextFrame += period;
  if (gNextFrame < now - period) gNextFrame = now;  // far behind: no catching up
  std::this_thread::sleep_until(gNextFrame);
}

void HostOut_Stop() {
  AudioOutHost_Close();
  HostWindow_Close();
  if (gFrameClock) AIHostFinishFrames();
  AXHostSetWavOutput(nullptr);
  gFrameClock = false;
}
