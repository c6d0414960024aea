// Fuzz target: arbitrary bytes through the whole script load, either as
// source text (scanner, parser, tree, intermediate code, translation) or,
// with the magic word put in front, as a compiled image. Every function a
// load defines is listed, then the file is unloaded. Must never crash, leak
// or hang: each input runs in a heap of its own that must be as full after
// the unload as before (a leak traps). The first byte chooses the form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/brixheap.h"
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
  static Heap* heap = nullptr;
  static bool ready = [] {
    OSHostSetReportEnabled(false);
    if (!freopen("/dev/null", "w", stdout)) return false;  // the parser's "Error statement" lines
    heap = Heap_NewInMem2(16 << 20, "Fuzz Heap", 3);
    return heap && DScriptMgr::Create(3072, 1280, 4096);
  }();
  if (!ready || size < 1 || size > (1 << 16)) return 0;
  std::vector<char> bytes;
  if (data[0] & 1) {
    bytes.resize(4);
    WriteBE32(bytes.data(), DScriptMgr::IMAGE_MAGIC);
  }
  bytes.insert(bytes.end(), data + 1, data + size);
  const char* text = bytes.empty() ? "" : bytes.data();
  u32 before, after;
  {
    HeapScope in(heap);
    before = Heap_Avail(heap, 0);
    DScriptMgr::LoadScript(text, (int)bytes.size(), "fuzz/scripts/fuzz.ds");
    VM::VarCall(ListCB, nullptr);
    DScriptMgr::UnloadScript("fuzz/scripts/fuzz.ds", 0);
    VM::CollectGarbage();
    after = Heap_Avail(heap, 0);
  }
  if (after != before) __builtin_trap();
  return 0;
}
