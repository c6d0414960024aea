// libFuzzer target: the banner and icon images of the save files, read as
// the save-file manager builds the save banner from them. Inputs patch (or
// replace) a good banner file and a good eight-frame icon file; the icon
// count and speed of the descriptor come from the input too. Every image
// the banner takes must lie inside its file.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/mcmgr_wii.h"
#include "host/nand.h"
#include "host/os.h"
#include "tests/fuzz/fuzz_patch.h"
#include "tests/game/tpl_sample.h"

namespace {

std::vector<u8> gBanner, gIcons;

bool Init() {
  OSInit();
  OSHostSetReportEnabled(false);
  gBanner = TestTpl(1, 192, 64, 5);
  gIcons = TestTpl(8, 48, 48, 9);
  return true;
}

// An exact-size host copy, so a read past the end is caught.
u8* Exact(const std::vector<u8>& v) {
  u8* p = static_cast<u8*>(malloc(v.size() ? v.size() : 1));
  if (!v.empty()) memcpy(p, v.data(), v.size());
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Init();
  (void)ready;
  if (size < 3) return 0;
  McMgr_WiiDesc desc{};
  desc.iconCount = (s8)data[0];
  desc.iconSpeed = data[1] & 3;
  // The rest: the banner file's input, then the icon file's, split at data[2].
  const uint8_t* rest = data + 3;
  size_t n = size - 3, cut = n ? (size_t)data[2] * n / 255 : 0;
  bool fromSample;
  std::vector<u8> banner = cut ? FuzzImage(gBanner, rest, cut, &fromSample) : gBanner;
  std::vector<u8> icons = n > cut ? FuzzImage(gIcons, rest + cut, n - cut, &fromSample) : gIcons;
  u8* b = Exact(banner);
  u8* i = Exact(icons);
  static u8 out[sizeof(NANDBanner)];
  McMgr_Wii::BuildBanner(out, data[0] & 0x80 ? nullptr : &desc, b, (u32)banner.size(), i, (u32)icons.size());
  free(b);
  free(i);
  return 0;
}
