// libFuzzer target: descriptor files in the text form (or, bit 2 of the
// first byte set, the binary one) over the game's own desc types (seeded
// with the disc's .ddf files), read, fixed up twice (the
// second run must find nothing left to do wrong), then the objects made
// straight from the loaded records: the rain (its "default" and "downpour"
// descs), the scrolling credits (scrolled a few frames over a short text),
// the halo manager and a camera of each kind. The first byte's low bits
// pick the frame step.
// Every input must be read or refused cleanly: no fault, no access outside
// a block, no hang, no leak once the records are flushed.

#include <cstdlib>
#include <cstring>

#include "core/crc32.h"
#include "gameplay/rainmgr.h"
#include "gfx/halomgr.h"
#include "player/ballnchaincamera.h"
#include "player/cameraaim.h"
#include "player/camerafixed.h"
#include "player/camerarail.h"
#include "tests/fuzz/fuzz_objects.h"
#include "ui/scrollcredits.h"

namespace {

using namespace fuzzobj;

constexpr int kGroup = 0x5151;
constexpr float kSteps[] = {1.0f / 60, 0.0f, 5.0f, 1e-6f};
const char kCredits[] = "\\hHEADER\nleft line\n\\rright line\n\n\\lthe end\n";

// Puts every record of a binary file in the input's own group (so the flush
// frees them all), walking the records as far as they fit.
void OwnGroup(char* file, u32 size) {
  constexpr u32 kHeader = 24;  // name, type, group, 8 bytes set at load, size
  for (u32 pos = 4; size - pos >= kHeader;) {
    u8* h = reinterpret_cast<u8*>(file + pos);
    for (int b = 0; b < 4; b++) h[8 + b] = (u8)((u32)kGroup >> (24 - 8 * b));
    const u32 n = (u32)h[20] << 24 | (u32)h[21] << 16 | (u32)h[22] << 8 | h[23];
    if (n > size - pos - kHeader) break;
    pos += kHeader + n;
  }
}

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

// Each camera kind, made (its descs looked up), run and blended a few frames.
void RunCameras(float dt) {
  const Mtx_t at = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 2, -4, 1}}};
  BaseCamera* cams[] = {new (std::nothrow) CameraFixed(&at), new (std::nothrow) CameraRail(&at),
                        new (std::nothrow) BallNChainCamera(), new (std::nothrow) CameraAim(&at, nullptr)};
  for (int f = 0; f < 3; f++)
    for (BaseCamera* c : cams)
      if (c) c->Update(nullptr, dt);
  for (int i = 0; i < 4; i++)
    if (cams[i] && cams[(i + 1) % 4]) cams[i]->Blend(cams[(i + 1) % 4]);
  for (BaseCamera* c : cams) delete c;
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
  if (data[0] & 4) {
    if (n >= 4) OwnGroup(copy, (u32)n);
    DescMgr::LoadFile(copy, n);
  } else {
    DescMgr::AddXML(copy, n, kGroup);
  }
  free(copy);
  DescMgr::Fixup();
  DescMgr::Fixup();
  RunRain("default", dt);
  RunRain("downpour", dt);
  RunCredits(dt);
  RunHalos(dt);
  RunCameras(dt);
  DescMgr::Flush(kGroup);
  return 0;
}
