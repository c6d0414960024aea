// Fuzz target: arbitrary bytes as a keyboard name filter file, then a few
// texts checked against the list built from it. Must never read outside the
// file or the list, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/os.h"
#include "ui/namefilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    OSHostSetReportEnabled(false);
    return true;
  }();
  (void)once;
  if (size > 1 << 20) return 0;
  // An exact-size copy, so that a read past the end is caught.
  std::vector<char> text(data, data + size);
  NameFilterList list{};
  if (!NameFilter_Build(text.data(), (u32)text.size(), &list)) return 0;
  const char* samples[] = {"", "  ", "name", "Some Name", "\x41\x01\x9B"};
  for (const char* s : samples) (void)NameFilter_Check(s, &list);
  char tail[64] = {};
  if (size) memcpy(tail, text.data() + (size > 63 ? size - 63 : 0), size > 63 ? 63 : size);
  (void)NameFilter_Check(tail, &list);
  NameFilter_Free(&list);
  return 0;
}
