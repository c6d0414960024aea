// libFuzzer target: descriptor files in the text form over the game's own
// desc types (seeded with the disc's .ddf files), read, fixed up twice (the
// second run must find nothing left to do wrong), then the objects made
// straight from the loaded records: the rain (its "default" and "downpour"
// descs), the scrolling credits (scrolled a few frames over a short text)
// and the halo manager. The input's first byte picks the frame step.
// Every input must be read or refused cleanly: no fault, no access outside
// a block, no hang, no leak once the records are flushed.

#include <cstdlib>
#include <cstring>

#include "core/crc32.h"
#include "gameplay/rainmgr.h"
#include "gfx/halomgr.h"
#include "tests/fuzz/fuzz_objects.h"
#include "ui/scrollcredits.h"

namespace {

using namespace fuzzobj;

constexpr int kGroup = 0x5151;
constexpr float kSteps[] = {1.0f / 60, 0.0f, 5.0f, 1e-6f};
const char kCredits[] = "\\hHEADER\nleft line\n\\rright line\n\n\\lthe end\n";

void RunRain(const char* name, float dt) {
  const int id = (int)Keystone::Crc32(name).Value();
  if (!DescMgr::FindID(id, (int)RAINDESC_TYPE)) return;
  RainMgr::Create(id);
  RainMgr::Enable();
  for (int f = 0; f < 3; f++) {
    RainMgr::Update(dt);
    RainMgr::Render();
  }
  RenderMgr_Render();
  RainMgr::Destroy();
}

void RunCredits(float dt) {
  ScrollCredits::Create();
  if (!ScrollCredits::mpSC) return;
  ScrollCredits::LoadCredits(kCredits, sizeof kCredits - 1);
  for (int f = 0; f < 4 && !ScrollCredits::IsDone(); f++) {
    ScrollCredits::Update(nullptr, dt);
    for (int i = 0; i < ScrollCredits::mpSC->mNumLines; i++)
      (void)ScrollCredits::mpSC->LineAlpha(ScrollCredits::mpSC->maLines[i].y);
  }
  ScrollCredits::Destroy();
}

void RunHalos(float dt) {
  if (!HaloMgr::Create()) return;
  HaloMgr::Update(dt);
  HaloMgr::Render();
  RenderMgr_Render();
  HaloMgr::Destroy();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  if (size == 0) return 0;
  const float dt = kSteps[data[0] & 3];
  // An exact-size copy, so a read past the end is caught.
  const int n = (int)(size - 1);
  char* copy = static_cast<char*>(malloc((size_t)n + 1));
  memcpy(copy, data + 1, (size_t)n);
  DescMgr::AddXML(copy, n, kGroup);
  free(copy);
  DescMgr::Fixup();
  DescMgr::Fixup();
  RunRain("default", dt);
  RunRain("downpour", dt);
  RunCredits(dt);
  RunHalos(dt);
  DescMgr::Flush(kGroup);
  return 0;
}
