// The script VM against Lua 5.1 on the same programs, in one process: each
// program is loaded through the script manager and called with VM::Call,
// and the same program is run by Lua 5.1's interpreter. After the usual
// per-benchmark lines, one ratio per program is printed (Zephyr time / Lua
// time, CPU time of the best repetition; below 1.0 means the VM is faster).
//
//   vm_bench [--benchmark_repetitions=5] [--benchmark_filter=...]
//   vm_bench --list   (prints each Zephyr program's compiled code instead)
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <lua5.1/lauxlib.h>
#include <lua5.1/lua.h>
#include <lua5.1/lualib.h>
#include <map>
#include <string>
#include <vector>

#include "core/brixheap.h"
#include "core/crc32.h"
#include "host/os.h"
#include "script/dscriptmgr.h"

namespace {

// Each program defines a global function "run" that does the work once.
struct Program {
  const char* name;
  const char* zephyr;
  const char* lua;  // null: the Zephyr text is valid Lua as it stands
};

const Program kPrograms[] = {
    {"for_loop_add", "function run() local n = 0 for i = 1, 3000000 do n = n + 1 end return n end", nullptr},
    {"table_fill_read",
     "function run()\n"
     "  local t = {}\n"
     "  for i = 1, 2000 do t[i] = i end\n"
     "  local s = 0\n"
     "  for r = 1, 100 do for i = 1, 2000 do s = s + t[i] end end\n"
     "  return s\n"
     "end",
     nullptr},
    {"table_fields",
     "function run()\n"
     "  local o = {x = 0, y = 0, z = 0}\n"
     "  for i = 1, 500000 do o.x = o.x + 1 o.y = o.y + o.x o.z = o.y - o.z end\n"
     "  return o.z\n"
     "end",
     nullptr},
    {"string_build", "function run() local s = \"\" for i = 1, 100000 do s = \"n=\" .. i end return s end", nullptr},
    {"fib_recursive",
     "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "function run() local s = 0 for i = 1, 300 do s = s + fib(14) end return s end",
     nullptr},
    {"method_calls",
     "function add(self, n) self.v = self.v + n end\n"
     "function run() local o = {v = 0} o.add = add for i = 1, 300000 do o:add(1) end return o.v end",
     nullptr},
    {"foreach_table",
     "function run()\n"
     "  local t = {}\n"
     "  for i = 1, 1000 do t[i] = i end\n"
     "  local s = 0\n"
     "  for r = 1, 300 do foreach v in t do s = s + v end end\n"
     "  return s\n"
     "end",
     "function run()\n"
     "  local t = {}\n"
     "  for i = 1, 1000 do t[i] = i end\n"
     "  local s = 0\n"
     "  for r = 1, 300 do for _, v in pairs(t) do s = s + v end end\n"
     "  return s\n"
     "end"},
    {"string_compare",
     "function run()\n"
     "  local a = \"alpha\" local b = \"alphb\" local n = 0\n"
     "  for i = 1, 300000 do\n"
     "    if a < b then n = n + 1 end\n"
     "    if a == b then n = n - 1 end\n"
     "  end\n"
     "  return n\n"
     "end",
     nullptr},
};

lua_State* gLua = nullptr;

bool LoadZephyr(const Program& p) {
  std::string file = std::string("bench/") + p.name + ".ds";
  return DScriptMgr::LoadScript(p.zephyr, (int)strlen(p.zephyr), file.c_str()) == 1;
}

void BM_Zephyr(benchmark::State& state, const Program* p) {
  if (!LoadZephyr(*p)) {
    state.SkipWithError("the Zephyr program does not compile");
    return;
  }
  const unsigned run = Keystone::Crc32("run").Value();
  for (auto _ : state) {
    VM::SetNil(0);
    VM::Call(run, 1, 0, 0);
    benchmark::DoNotOptimize(VM::Slot(0)->value);
    VM::CollectGarbage();  // once a frame in the game
  }
}

void BM_Lua(benchmark::State& state, const Program* p) {
  if (luaL_dostring(gLua, p->lua ? p->lua : p->zephyr) != 0) {
    state.SkipWithError(lua_tostring(gLua, -1));
    return;
  }
  for (auto _ : state) {
    lua_getglobal(gLua, "run");
    lua_call(gLua, 0, 1);
    lua_pop(gLua, 1);
  }
}

// Collects the best CPU time of each benchmark while printing as usual.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
      double t = r.GetAdjustedCPUTime();
      std::string name = r.benchmark_name();
      auto it = best.find(name);
      if (it == best.end() || t < it->second) best[name] = t;
    }
  }
  std::map<std::string, double> best;
};

}  // namespace

int main(int argc, char** argv) {
  OSHostSetReportEnabled(false);
  Mem_HostInit();
  OSInit();
  if (!DScriptMgr::Create(3072, 1280, 4096)) {
    fprintf(stderr, "vm_bench: cannot create the script manager\n");
    return 1;
  }
  if (argc > 1 && strcmp(argv[1], "--list") == 0) {
    for (const Program& p : kPrograms) {
      if (!LoadZephyr(p)) continue;
      for (const char* name : {"run", "fib", "add"}) {
        const VM::VarType* v = VM::GetVar(Keystone::Crc32(name).Value());
        const VM::VMObject* fn = v ? VM::GetFunction(v) : nullptr;
        if (!fn || (strcmp(name, "run") != 0 && !strstr(p.zephyr, name))) continue;
        static char listing[1 << 16];
        VM::ListFunction(fn, listing, sizeof listing);
        printf("%s: %s\n%s\n", p.name, name, listing);
      }
    }
    DScriptMgr::Destroy();
    return 0;
  }
  gLua = luaL_newstate();
  luaL_openlibs(gLua);
  for (const Program& p : kPrograms) {
    benchmark::RegisterBenchmark((std::string("Zephyr/") + p.name).c_str(), BM_Zephyr, &p)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Lua51/") + p.name).c_str(), BM_Lua, &p)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  printf("\n%-18s %12s %12s %8s\n", "program", "Zephyr ms", "Lua 5.1 ms", "ratio");
  for (const Program& p : kPrograms) {
    auto z = reporter.best.find(std::string("Zephyr/") + p.name);
    auto l = reporter.best.find(std::string("Lua51/") + p.name);
    if (z == reporter.best.end() || l == reporter.best.end() || l->second <= 0) continue;
    printf("%-18s %12.3f %12.3f %8.2f\n", p.name, z->second, l->second, z->second / l->second);
  }
  lua_close(gLua);
  DScriptMgr::Destroy();
  return 0;
}
