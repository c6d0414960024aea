// Speed of the Brix heaps: pool slots (constant time), best-fit blocks in a
// fragmented heap (one pass over the free list), and operator new.

#include <benchmark/benchmark.h>
#include <vector>

#include "core/brixheap.h"

namespace {

void BM_PoolAllocFree(benchmark::State& state) {
  for (auto _ : state) {
    void* p = Heap_AllocAlign(nullptr, 16, 3);
    benchmark::DoNotOptimize(p);
    Heap_Free(p);
  }
}
BENCHMARK(BM_PoolAllocFree);

// A heap holding state.range(0) live blocks of mixed sizes, every other one
// freed, so the free list is as long as the live set.
void BM_BestFitFragmented(benchmark::State& state) {
  Heap* heap = Heap_NewInMem2(32 << 20, "Bench Heap", 3);
  std::vector<void*> keep;
  keep.reserve(state.range(0) * 2);  // outside the bench heap, which is deleted first
  Mem_SetHeap(heap);                 // no pools
  for (int i = 0; i < state.range(0) * 2; i++) keep.push_back(Heap_AllocAlign(heap, 40 + (i * 37) % 400, 3));
  for (size_t i = 0; i < keep.size(); i += 2) Heap_Free(keep[i]);
  u32 n = 64;
  for (auto _ : state) {
    void* p = Heap_AllocAlign(heap, n, 4);
    benchmark::DoNotOptimize(p);
    Heap_Free(p);
    n = 64 + (n * 13) % 512;
  }
  Mem_SetHeap(nullptr);
  for (size_t i = 1; i < keep.size(); i += 2) Heap_Free(keep[i]);
  Heap_Delete(heap);
}
BENCHMARK(BM_BestFitFragmented)->Arg(16)->Arg(256)->Arg(4096);

void BM_OperatorNew(benchmark::State& state) {
  for (auto _ : state) {
    int* p = static_cast<int*>(operator new(static_cast<size_t>(state.range(0))));
    benchmark::DoNotOptimize(p);
    operator delete(p);
  }
}
BENCHMARK(BM_OperatorNew)->Arg(8)->Arg(24)->Arg(200);

}  // namespace

int main(int argc, char** argv) {
  Mem_HostInit();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
