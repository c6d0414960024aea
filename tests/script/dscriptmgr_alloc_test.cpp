// Allocation-failure sweep: compiling a small script (and loading its image)
// with the Nth allocation failing, for every N, fails cleanly: nothing is
// defined, nothing leaks and the heap stays sound; with no failure it loads.
#include <string>
#include <vector>

#include "core/brixheap.h"
#include "host/os.h"
#include "tests/script/dscriptmgr_fixture.h"
#include "tests/support/allocsweep.h"
#include "tools/bakelib/zephyrimage.h"

namespace scripttest {
namespace {

const char kSource[] =
    "const LIMIT = 3\n"
    "function f(a, b)\n"
    "  local t = {x = 1, name = \"some text\"}\n"
    "  if a <= b then t.x = a elseif a == 2 then t.x = b else t[a] = g(a, h(b)) end\n"
    "  for i = 1, LIMIT do t.x = t.x + i end\n"
    "  foreach v in t do s = v .. \"!\" end\n"
    "  switch a case 1 return 'Spawn' end end\n"
    "  repeat a = a - 1 until a < 0\n"
    "  return o:m(t.x)\n"
    "end\n"
    "function g(x, y) return x * y end\n";

class ScriptAlloc : public ScriptTest {
 protected:
  // Runs load() with allocation n failing, for n = 0, 1, ... until a run
  // meets no failure; returns that n. A run that fails must define nothing;
  // a run that loads (a failure the code recovered from, or none) must give
  // the same functions as a clean load; the heap must come back every time.
  template <class Load>
  int Sweep(Load load, const char* file) {
    Heap* heap = Heap_NewInMem2(4 << 20, "Compile Sweep", 3);
    EXPECT_NE(heap, nullptr);
    if (!heap) return 0;
    struct Run {
      bool hit;
      int loaded;
      std::string f, g;  // listings, "<no function>" when undefined
    };
    auto loadIn = [&] {
      HeapScope in(heap);
      return load();
    };
    // The run's result; the script is unloaded again.
    auto result = [&](bool hit, int loaded) {
      Run run{hit, loaded, Listing("f"), Listing("g")};
      HeapScope in(heap);
      DScriptMgr::UnloadScript(file, 0);
      VM::CollectGarbage();
      return run;
    };
    OSHostSetReportEnabled(false);
    testing::internal::CaptureStdout();         // "Error statement" lines of the parser
    testing::internal::CaptureStderr();         // the scanner's out-of-memory lines
    const Run clean = result(false, loadIn());  // also makes anything made once
    const u32 before = Heap_Avail(heap, 0);
    std::vector<int> wrong, leaked;
    int n = Test_AllocSweep(loadIn,
                            [&](int n, bool hit, int loaded) {
                              Run run = result(hit, loaded);
                              bool sound = run.loaded ? run.f == clean.f && run.g == clean.g
                                                      : run.hit && run.f == "<no function>" && run.g == "<no function>";
                              if (!sound) wrong.push_back(n);
                              if (Heap_Avail(heap, 0) != before || !Heap_Check(heap)) leaked.push_back(n);
                            },
                            {.limit = 20002});
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    OSHostSetReportEnabled(true);
    EXPECT_EQ(clean.loaded, 1);
    EXPECT_NE(clean.f, "<no function>");
    EXPECT_TRUE(wrong.empty()) << "first wrong result with allocation " << wrong[0] << " failing";
    EXPECT_TRUE(leaked.empty()) << "first leak with allocation " << leaked[0] << " failing";
    Heap_Delete(heap);
    return n;
  }
};

TEST_F(ScriptAlloc, CompilingFailsCleanlyAtEveryAllocation) {
  int n = Sweep([] { return DScriptMgr::LoadScript(kSource, (int)sizeof kSource - 1, "sweep.ds"); }, "sweep.ds");
  EXPECT_GT(n, 50) << "the compile should allocate many blocks";
  EXPECT_LE(n, 20000);
}

TEST_F(ScriptAlloc, LoadingAnImageFailsCleanlyAtEveryAllocation) {
  ASSERT_EQ(Load(kSource, "text.ds"), 1);
  std::vector<u8> image = ZephyrImage_Write(Crc("text.ds"));
  DScriptMgr::UnloadScript("text.ds", 0);
  int n = Sweep([&] { return DScriptMgr::LoadScript((const char*)image.data(), (int)image.size(), "image.ds"); },
                "image.ds");
  EXPECT_GT(n, 3);
}

}  // namespace
}  // namespace scripttest
