// libFuzzer target: the home-button menu over its files and its input. The
// input gives the six files the game hands the menu (layout, sound, speaker
// and message archives, configuration text, icon) and then frames of
// remote input; the icon is bound as the game binds it, the menu is made
// from the files, opened and driven frame after frame until it closes or
// the input ends, and its choice must be one of its own. (Drawing, which
// reads none of the files, is left to the menu's tests: a software frame
// per input would make the target too slow.)

#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/hbm.h"
#include "host/os.h"
#include "host/tpl.h"

namespace {

bool Init() {
  OSInit();
  OSHostSetReportEnabled(false);
  return true;
}

struct Reader {
  const uint8_t* p;
  size_t left;
  u8 Byte() { return left ? (left--, *p++) : 0; }
  f32 Unit() { return (f32)(s8)Byte() / 100.0f; }  // a little beyond -1..1
  // The next file: a length byte (times 16), then as many bytes as are left.
  std::vector<u8> File() {
    size_t n = (size_t)Byte() * 16;
    if (n > left) n = left;
    std::vector<u8> f(p, p + n);
    p += n;
    left -= n;
    return f;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Init();
  (void)ready;
  Reader in{data, size};
  std::vector<u8> files[6];
  void* copies[6];
  for (int i = 0; i < 6; i++) {
    files[i] = in.File();
    copies[i] = malloc(files[i].empty() ? 1 : files[i].size());  // exact size: reads past it are caught
    if (!files[i].empty()) memcpy(copies[i], files[i].data(), files[i].size());
  }
  TPLPalette icon;
  if (TPLBind(&icon, copies[5], (u32)files[5].size())) {
    TPLImage img;
    for (u32 i = 0; i < icon.count; i++) TPLGet(&icon, i, &img);
  }
  static u8 work[1 << 16];
  HBMDataRecord r{};
  r.layoutArchive = copies[0];
  r.speakerArchive = copies[2];
  r.messageTable = copies[3];
  r.configText = copies[4];
  r.workMemory = work;
  r.language = (s8)in.Byte();
  r.flag = in.Byte() & 1 ? 3 : 0;
  r.iconSize = (u32)files[5].size();
  r.workSize = sizeof work;
  r.tvScale = in.Byte() & 1 ? 1.2f : 1.0f;
  r.wideScale = in.Byte() & 1 ? 416.0f / 304.0f : 1.0f;
  r.scale = 1.0f;
  HBMCreate(&r);
  HBMInit();
  HBMSetAdjustFlag(in.Byte() & 1);
  static u8 soundBuffer[4096];
  HBMCreateSound(copies[1], soundBuffer, sizeof soundBuffer);
  KPADStatus status[WPAD_MAX_CONTROLLERS] = {};
  s32 choice = HBM_SELECT_NULL;
  for (int frame = 0; frame < 64 && in.left > 0 && choice == HBM_SELECT_NULL; frame++) {
    HBMController c{};
    for (int ch = 0; ch < WPAD_MAX_CONTROLLERS; ch++) {
      u8 present = in.Byte();
      if (!(present & 1)) continue;
      KPADStatus& s = status[ch];
      s.hold = (u32)in.Byte() << 8 | in.Byte();
      s.dpdValid = (s8)(in.Byte() & 1);
      s.pos = KPADVec2{in.Unit(), in.Unit()};
      c.channel[ch] = HBMControllerChannel{&s, s.pos.x, s.pos.y, (u32)(present >> 1 & 3)};
    }
    choice = HBMCalc(in.Byte() & 0x80 ? nullptr : &c);
    HBMUpdateSound();
  }
  if (choice < HBM_SELECT_NULL || choice > HBM_SELECT_RESET || HBMGetSelectBtnNum() != choice) __builtin_trap();
  HBMDeleteSound();
  HBMDelete();
  for (void* c : copies) free(c);
  return 0;
}
