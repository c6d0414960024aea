// GX throughput: a 640 x 480 frame of 20,000 lit, textured, fogged triangles
// (the shared lit-grid scene) drawn through a display list, as triangles per
// second and frames per second; plus the same frame without rasterisation to
// show the cost of the vertex path alone.

#include <benchmark/benchmark.h>

#include "host/gx.h"
#include "host/os.h"
#include "tests/host/gx_scene.h"

namespace {

void ClearEFB() {
  static std::vector<u8> scratch(640 * 480);
  GXSetCopyClear({150, 170, 200, 255}, 0xFFFFFF);
  GXSetZMode(TRUE, GX_LEQUAL, TRUE);
  GXSetTexCopySrc(0, 0, 640, 480);
  GXSetTexCopyDst(640, 480, GX_TF_I8, FALSE);
  GXCopyTex(scratch.data(), TRUE);
}

void Frame(benchmark::State& state, bool raster) {
  OSInit();
  static std::vector<u8> fifo(65536);
  GXInit(fifo.data(), (u32)fifo.size());
  GXHostSetThreads((u32)state.range(0));
  state.counters["threads"] = GXHostThreads();
  GXSceneLitGrid scene(100);  // 2 x 100 x 100 = 20,000 triangles
  GXHostSetRasterEnabled(raster);
  for (auto _ : state) {
    ClearEFB();
    scene.Draw();
  }
  GXDrawDone();  // the last frame's pixels are part of its time
  GXHostSetRasterEnabled(true);
  state.counters["triangles/s"] =
      benchmark::Counter((double)scene.Triangles() * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_GXLitTexturedFrame(benchmark::State& state) { Frame(state, true); }
void BM_GXVertexPathOnly(benchmark::State& state) { Frame(state, false); }

}  // namespace

BENCHMARK(BM_GXLitTexturedFrame)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GXVertexPathOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
