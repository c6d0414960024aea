// Fuzz target: arbitrary bytes as a binary and a text string file, and as a
// line for the token expansion, each into a fresh string manager. Must never
// overflow, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/crc32.h"
#include "core/stringmgr.h"
#include "host/os.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    OSHostSetReportEnabled(false);
    return true;
  }();
  (void)once;
  if (size > 1 << 20) return 0;
  StringMgr* mgr = new (std::nothrow) StringMgr(16, 64);
  if (!mgr) return 0;
  mgr->LoadStrings2Mem(data, (u32)size);
  mgr->ParseStrings2Mem(data, (u32)size);

  static char line[StringMgr::MAX_LINE + 1];
  static char out[StringMgr::MAX_LINE + 1];
  size_t n = size < StringMgr::MAX_LINE ? size : StringMgr::MAX_LINE;
  memcpy(line, data, n);
  line[n] = 0;
  mgr->ParseString(out, sizeof out, line);
  mgr->ParseString(out, 5, line);

  unsigned short wide[16];
  mgr->GetStringUnicode(Keystone::Crc32(line).Value(), wide, 16);
  mgr->GetStringUnicode(StringMgr::TITLENAME_ID, wide, 16);
  (void)strlen(mgr->GetString(0));
  delete mgr;
  return 0;
}
