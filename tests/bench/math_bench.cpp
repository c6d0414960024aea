// Speed of the math leaves used in per-vertex, per-bone and per-object loops:
// the float square root, point transforms, quaternion rotation and sphere
// culling.

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

#include "core/brixfrustum.h"
#include "core/brixmtx.h"
#include "core/brixquat.h"
#include "core/sqrt_overload.h"

namespace {

// Each benchmark sets up its data before the timed loop and hands its result to DoNotOptimize, so
// the compiler cannot drop the work. The two square root runs share these 1,024 positive inputs,
// 0.01 to about 3785.11, so their items per second compare directly.
std::vector<f32> Inputs() {
  std::vector<f32> v(1024);
  for (size_t i = 0; i < v.size(); i++) v[i] = 0.01f + (f32)i * 3.7f;
  return v;
}

void BM_BrixSqrt(benchmark::State& state) {
  const std::vector<f32> in = Inputs();
  for (auto _ : state) {
    f32 sum = 0.0f;
    // Summing makes every root count towards the one value kept, at the cost of an addition per
    // root in both runs.
    for (f32 x : in) sum += Brix::sqrt(x);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)in.size());
}
BENCHMARK(BM_BrixSqrt);

void BM_LibrarySqrt(benchmark::State& state) {
  const std::vector<f32> in = Inputs();
  for (auto _ : state) {
    f32 sum = 0.0f;
    for (f32 x : in) sum += std::sqrt(x);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)in.size());
}
BENCHMARK(BM_LibrarySqrt);

void BM_MtxMulV(benchmark::State& state) {
  Mtx_t m;
  Mtx_Euler(&m, 0.3f, 0.2f, 0.1f);
  V_t v{1.0f, 2.0f, 3.0f};
  for (auto _ : state) {
    // Written back in place, so each pass waits for the one before.
    Mtx_MulV(&m, &v, &v);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_MtxMulV);

void BM_QRotateV(benchmark::State& state) {
  // (1, 2, 3, 4) / sqrt(30), of unit length, so repeated rotation in place keeps v's length but
  // for rounding.
  const Q_t q{0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f};
  V_t v{1.0f, 2.0f, 3.0f};
  for (auto _ : state) {
    Q_RotateV(&q, &v, &v);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_QRotateV);

void BM_FrustumSphere(benchmark::State& state) {
  Mtx_t cam;
  Mtx_Euler(&cam, 0.1f, 0.5f, 0.0f);
  Frustum f;
  Frustum_Init(&f, &cam, 100.0f, 60.0f, 45.0f);
  Sphere s{{3.0f, 1.0f, -40.0f}, 2.0f};
  for (auto _ : state) {
    // x flips between 3 and -3, so the test's input changes on each pass.
    s.centre.x = -s.centre.x;
    benchmark::DoNotOptimize(Frustum_x_Sphere(&f, &s));
  }
}
BENCHMARK(BM_FrustumSphere);

}  // namespace

BENCHMARK_MAIN();
