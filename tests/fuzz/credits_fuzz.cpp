// libFuzzer target: the credits reader over arbitrary ".cre" text: the text
// is scrolled through, a screen at a time, until the credits are done, so
// that every line is read into its record and its fade worked out.

#include <cstdlib>
#include <cstring>

#include "components/descmgr.h"
#include "core/brixheap.h"
#include "host/os.h"
#include "ui/scrollcredits.h"

namespace {

bool Init() {
  Mem_HostInit();
  OSInit();
  OSHostSetReportEnabled(false);
  if (!DescMgr::Create(64 << 10)) __builtin_trap();
  ScrollCreditsDesc_Register();
  static const char kDesc[] =
      "<descriptors><scrollcredits name=\"scrollcredits\"><settings numlines=\"27\" "
      "filename=\"global/credits.cre\"/></scrollcredits></descriptors>";
  DescMgr::AddXML(kDesc, (int)strlen(kDesc), 0);
  DescMgr::Fixup();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Init();
  (void)ready;
  ScrollCredits::Create();
  ScrollCredits* sc = ScrollCredits::mpSC;
  if (!sc) __builtin_trap();
  // An exact-size copy: the reader must stop at its end.
  char* text = static_cast<char*>(malloc(size ? size : 1));
  if (size) memcpy(text, data, size);
  ScrollCredits::LoadCredits(text, (u32)size);
  free(text);
  for (size_t frame = 0; frame <= size + 2 * ScrollCredits::MAX_LINES && !ScrollCredits::IsDone(); frame++) {
    ScrollCredits::Update(nullptr, sc->mStepTime * 480.0f);
    for (int i = 0; i < sc->mNumLines; i++) {
      const ScrollCredits::Line& l = sc->maLines[i];
      if (strnlen(l.text, sizeof l.text) == sizeof l.text || sc->LineAlpha(l.y) < 0.0f) __builtin_trap();
    }
  }
  if (!ScrollCredits::IsDone()) __builtin_trap();  // every text comes to an end
  ScrollCredits::Destroy();
  return 0;
}
