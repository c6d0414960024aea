// Fuzz target: arbitrary bytes through the whole script load, either as
// source text (scanner, parser, tree, intermediate code, translation) or,
// with the magic word put in front, as a compiled image. Every function a
// load defines is listed, then the file is unloaded. Must never crash, leak
// or hang. The first byte chooses the form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/byteorder.h"
#include "host/os.h"
#include "script/dscriptmgr.h"

namespace {

void ListCB(int, VM::VarType* v, void*) {
  static char listing[1 << 16];
  if (VM::IsFunction(v)) VM::ListFunction(VM::GetFunction(v), listing, sizeof listing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    OSHostSetReportEnabled(false);
    if (!freopen("/dev/null", "w", stdout)) return false;  // the parser's "Error statement" lines
    return DScriptMgr::Create(3072, 1280, 4096);
  }();
  if (!ready || size < 1 || size > (1 << 16)) return 0;
  std::vector<char> bytes;
  if (data[0] & 1) {
    bytes.resize(4);
    WriteBE32(bytes.data(), DScriptMgr::IMAGE_MAGIC);
  }
  bytes.insert(bytes.end(), data + 1, data + size);
  const char* text = bytes.empty() ? "" : bytes.data();
  DScriptMgr::LoadScript(text, (int)bytes.size(), "fuzz/scripts/fuzz.ds");
  VM::VarCall(ListCB, nullptr);
  DScriptMgr::UnloadScript("fuzz/scripts/fuzz.ds", 0);
  VM::CollectGarbage();
  return 0;
}
