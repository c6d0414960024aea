// libFuzzer target: the recorded-input script parser, and playback of any
// script it accepts through the reads the controller manager makes.

#include <string>

#include "host/os.h"
#include "host/pad.h"

namespace {
u32 gFrame = 0;
u32 Frame() { return gFrame; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static bool started = [] {
    OSHostSetReportEnabled(false);
    PADHostSetFrameSource(Frame);
    KPADInit();
    return true;
  }();
  (void)started;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (!PADHostLoadScriptText(text.c_str(), "fuzz", &error)) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  KPADStatus samples[16];
  for (int frame = 0; frame < 64 && !PADHostScriptDone(); frame++) {
    gFrame++;
    for (s32 chan = 0; chan < 4; chan++) {
      s32 n = KPADRead(chan, samples, 16);
      if (n > 16) __builtin_trap();
      u32 type;
      WPADProbe(chan, &type);
    }
  }
  return 0;
}
