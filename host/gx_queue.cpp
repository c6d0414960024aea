// GX deferred back end (see gx_local.h): the triangle queue, its screen-tile
// bins and the raster workers.
//
// Set-up stores each triangle where it never moves and adds it to the bin of
// every 32 x 32 tile its bounds touch, so a bin lists its triangles in
// submission order. A large draw is set up in batches on the workers, each
// into bins of its own that then join the queue's in batch order, which
// gives the same bins as a serial set-up. A flush hands whole tiles to the workers
// (the main thread among them): no two workers ever touch one pixel, and
// every pixel sees its triangles in order, so the EFB ends as one thread
// leaves it. Each queued draw's per-pixel state is a GXRasterState copied
// when the draw was queued; the decoded textures it points at are held
// alive until the flush.
//
// Workers are plain POSIX threads over a record in host memory that is never
// freed: a std::thread keeps its start record in the engine heap current at
// creation, and idle workers simply wait on their condition at exit. The
// workers are started at the first job that can use them and stopped when
// the thread count changes. Every call here is main-thread only, apart from
// GX_QueueAlloc and GX_QueueCommit inside a batch of GX_QueueParallel.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sched.h>

#include "host/gx_local.h"
#include "host/os.h"

namespace {

constexpr u32 kTileShift = 5;
constexpr u32 kTileSize = 1u << kTileShift;
constexpr u32 kTilesX = (GX_EFB_WIDTH + kTileSize - 1) / kTileSize;
constexpr u32 kTilesY = (GX_EFB_HEIGHT + kTileSize - 1) / kTileSize;
constexpr u32 kNumTiles = kTilesX * kTilesY;
constexpr u32 kMaxThreads = 64;
// A queue past this many 8-byte words (32 MB) is flushed at once, as is one
// past GX_QUEUE_MAX_PIXELS or GX_QUEUE_MAX_STATES.
constexpr size_t kFlushWords = 4u << 20;

// ---- Queue ------------------------------------------------------------------------------

// Append-only storage of queued triangles, each a GXQueuedTri and its planes,
// in fixed blocks so that a queued triangle never moves.
constexpr size_t kBlockWords = 16384;  // 128 KB
struct TriStore {
  GXVec<GXVec<u64>> blocks;
  u32 block = 0;    // the block being filled
  size_t used = 0;  // words of it in use

  GXQueuedTri* Alloc(size_t words) {
    if (block < blocks.size() && used + words > blocks[block].size()) block++, used = 0;
    if (block == blocks.size()) blocks.emplace_back(std::max(kBlockWords, words));
    GXQueuedTri* t = reinterpret_cast<GXQueuedTri*>(blocks[block].data() + used);
    used += words;
    return t;
  }
  void Reset() { block = 0, used = 0; }
};

// Where set-up puts triangles: the queue itself, or a batch of a draw set up
// in parallel (its own bins, appended to the queue's in batch order).
struct Sink {
  TriStore store;
  GXVec<const GXQueuedTri*> bins[kNumTiles];
  size_t words = 0;
  u64 pixels = 0;  // of the triangles' boxes
  u32 triangles = 0;
};

Sink gQueue;
// Batch sinks, host records never freed (as the workers' pool): batch i of
// every draw stores into the ith.
Sink* gBatches[GX_MAX_SETUP_BATCHES];
u32 gNumBatches = 0;                 // sinks made
u32 gBatchesUsed = 0;                // sinks holding queued triangles
thread_local Sink* tSink = nullptr;  // set on a thread setting up a batch
GXVec<GXRasterState> gStates;
GXVec<GXDecodedTexRef> gKeep;  // textures the queued states point at
u32 gCurrent = 0;              // state of the draw being queued
bool gHaveStates = false;      // plain flag: GX_ResetState flushes during static start-up
u32 gOrder[kNumTiles];         // tiles with work, the busiest first
u32 gNumBusy = 0;

void ShadeTile(void*, u32 index) {
  u32 tile = gOrder[index];
  s32 x0 = (s32)((tile % kTilesX) * kTileSize), y0 = (s32)((tile / kTilesX) * kTileSize);
  s32 x1 = std::min<s32>(x0 + (s32)kTileSize, (s32)GX_EFB_WIDTH) - 1;
  s32 y1 = std::min<s32>(y0 + (s32)kTileSize, (s32)GX_EFB_HEIGHT) - 1;
  for (const GXQueuedTri* t : gQueue.bins[tile]) GX_RasterTile(gStates[t->state], *t, x0, y0, x1, y1);
}

// ---- Workers ----------------------------------------------------------------------------

struct Pool {
  std::mutex lock;
  std::condition_variable wake, idle;
  u32 generation = 0;       // bumped once per job
  u32 startGeneration = 0;  // the generation when the workers were started
  u32 busy = 0;             // workers still on the current job
  bool quit = false;
  void (*fn)(void*, u32) = nullptr;
  void* ctx = nullptr;
  u32 count = 0;
  std::atomic<u32> next{0};
  pthread_t threads[kMaxThreads];
  u32 numWorkers = 0;
};

Pool* gPool = nullptr;
u32 gThreads = 0;  // 0: the cores this process may run on

u32 CoresAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  u32 n = (u32)CPU_COUNT(&set);
  return n < 1 ? 1 : (n > kMaxThreads ? kMaxThreads : n);
}

void RunIndices(Pool* p, void (*fn)(void*, u32), void* ctx, u32 count) {
  for (;;) {
    u32 i = p->next.fetch_add(1, std::memory_order_relaxed);
    if (i >= count) return;
    fn(ctx, i);
  }
}

void* WorkerBody(void* arg) {
  Pool* p = static_cast<Pool*>(arg);
  std::unique_lock<std::mutex> l(p->lock);
  u32 seen = p->startGeneration;  // a job may be posted before this thread runs
  for (;;) {
    p->wake.wait(l, [&] { return p->quit || p->generation != seen; });
    if (p->quit) return nullptr;
    seen = p->generation;
    auto fn = p->fn;
    void* ctx = p->ctx;
    u32 count = p->count;
    l.unlock();
    RunIndices(p, fn, ctx, count);
    l.lock();
    if (--p->busy == 0) p->idle.notify_one();
  }
}

void StopWorkers() {
  if (!gPool || !gPool->numWorkers) return;
  {
    std::lock_guard<std::mutex> l(gPool->lock);
    gPool->quit = true;
  }
  gPool->wake.notify_all();
  for (u32 i = 0; i < gPool->numWorkers; i++) pthread_join(gPool->threads[i], nullptr);
  gPool->numWorkers = 0;
  gPool->quit = false;
}

// Starts the workers for the current thread count; false when there are none.
bool StartWorkers() {
  u32 want = GX_RasterThreads() - 1;
  if (!gPool) gPool = HostNew<Pool>();
  if (gPool->numWorkers == want) return want > 0;
  StopWorkers();
  gPool->startGeneration = gPool->generation;
  for (u32 i = 0; i < want; i++) {
    if (pthread_create(&gPool->threads[i], nullptr, WorkerBody, gPool) != 0) {
      OSReport("GX: cannot start raster worker %u; continuing with %u\n", i + 1, i);
      break;
    }
    gPool->numWorkers++;
  }
  return gPool->numWorkers > 0;
}

}  // namespace

u32 GX_RasterThreads() { return gThreads ? gThreads : CoresAvailable(); }

void GXHostSetThreads(u32 n) {
  GX_FlushRaster();
  gThreads = n > kMaxThreads ? kMaxThreads : n;
  if (gPool && gPool->numWorkers != GX_RasterThreads() - 1) StopWorkers();
}

u32 GXHostThreads() { return GX_RasterThreads(); }

void GX_ParallelFor(u32 n, void (*fn)(void* ctx, u32 i), void* ctx) {
  if (n == 0) return;
  if (n == 1 || GX_RasterThreads() == 1 || !StartWorkers()) {
    for (u32 i = 0; i < n; i++) fn(ctx, i);
    return;
  }
  Pool* p = gPool;
  {
    std::lock_guard<std::mutex> l(p->lock);
    p->fn = fn, p->ctx = ctx, p->count = n;
    p->next.store(0, std::memory_order_relaxed);
    p->busy = p->numWorkers;
    p->generation++;
  }
  p->wake.notify_all();
  RunIndices(p, fn, ctx, n);
  std::unique_lock<std::mutex> l(p->lock);
  p->idle.wait(l, [&] { return p->busy == 0; });
}

namespace {

void KeepTextures(const GXRasterState& rs) {
  for (u32 i = 0; i < 8; i++)
    if (rs.maps[i].tex && gGX.maps[i].tex.get() == rs.maps[i].tex) gKeep.push_back(gGX.maps[i].tex);
}

// Shades and empties the queue; the current draw's state stays queued (as
// state 0) when keepCurrent, for the rest of its triangles.
void Flush(bool keepCurrent) {
  if (gQueue.triangles != 0) {
    gNumBusy = 0;
    for (u32 i = 0; i < kNumTiles; i++)
      if (!gQueue.bins[i].empty()) gOrder[gNumBusy++] = i;
    std::stable_sort(gOrder, gOrder + gNumBusy,
                     [](u32 a, u32 b) { return gQueue.bins[a].size() > gQueue.bins[b].size(); });
    GX_ParallelFor(gNumBusy, ShadeTile, nullptr);
    for (u32 i = 0; i < gNumBusy; i++) gQueue.bins[gOrder[i]].clear();
    gQueue.store.Reset();
    gQueue.words = 0, gQueue.pixels = 0, gQueue.triangles = 0;
    for (u32 b = 0; b < gBatchesUsed; b++) gBatches[b]->store.Reset();
    gBatchesUsed = 0;
  }
  if (!gHaveStates) return;
  if (keepCurrent) {
    GXRasterState current = gStates[gCurrent];
    gStates.clear();
    gKeep.clear();
    gStates.push_back(current);
    KeepTextures(current);
    gCurrent = 0;
    return;
  }
  gStates.clear();
  gKeep.clear();
  gHaveStates = false;
}

void FlushIfFull() {
  if (gQueue.words >= kFlushWords || gQueue.pixels >= GX_QUEUE_MAX_PIXELS) Flush(true);
}

struct BatchJob {
  void (*fn)(void*, u32);
  void* ctx;
  u32 n;
};

void SetUpBatch(void* p, u32 i) {
  const BatchJob& job = *static_cast<const BatchJob*>(p);
  tSink = gBatches[i];
  job.fn(job.ctx, i);
  tSink = nullptr;
}

void MergeTile(void* p, u32 tile) {
  const BatchJob& job = *static_cast<const BatchJob*>(p);
  GXVec<const GXQueuedTri*>& bin = gQueue.bins[tile];
  for (u32 b = 0; b < job.n; b++) {
    GXVec<const GXQueuedTri*>& from = gBatches[b]->bins[tile];
    bin.insert(bin.end(), from.begin(), from.end());
    from.clear();
  }
}

}  // namespace

void GX_QueueState(const GXRasterState& rs) {
  if (gHaveStates && memcmp(&gStates.back(), &rs, sizeof(rs)) == 0) {
    gCurrent = (u32)gStates.size() - 1;
    return;
  }
  if (gStates.size() >= GX_QUEUE_MAX_STATES) Flush(false);
  gStates.push_back(rs);
  KeepTextures(rs);
  gHaveStates = true;
  gCurrent = (u32)gStates.size() - 1;
}

GXQueuedTri* GX_QueueAlloc(u32 numPlanes) {
  size_t words = (sizeof(GXQueuedTri) + numPlanes * sizeof(GXPlane) + 7) / 8;
  Sink& sink = tSink ? *tSink : gQueue;
  GXQueuedTri* t = sink.store.Alloc(words);
  sink.words += words;
  t->state = gCurrent;
  t->numPlanes = numPlanes;
  return t;
}

void GX_QueueCommit(GXQueuedTri* t) {
  Sink& sink = tSink ? *tSink : gQueue;
  u32 tx0 = (u32)t->minX >> kTileShift, tx1 = (u32)t->maxX >> kTileShift;
  u32 ty0 = (u32)t->minY >> kTileShift, ty1 = (u32)t->maxY >> kTileShift;
  for (u32 ty = ty0; ty <= ty1; ty++)
    for (u32 tx = tx0; tx <= tx1; tx++) sink.bins[ty * kTilesX + tx].push_back(t);
  sink.pixels += (u64)(t->maxX - t->minX + 1) * (u64)(t->maxY - t->minY + 1);
  sink.triangles++;
  if (!tSink) FlushIfFull();
}

void GX_QueueParallel(u32 n, void (*fn)(void* ctx, u32 batch), void* ctx) {
  BatchJob job = {fn, ctx, n};
  for (; gNumBatches < n; gNumBatches++) gBatches[gNumBatches] = HostNew<Sink>();
  gBatchesUsed = std::max(gBatchesUsed, n);
  GX_ParallelFor(n, SetUpBatch, &job);
  GX_ParallelFor(kNumTiles, MergeTile, &job);
  for (u32 b = 0; b < n; b++) {
    Sink& s = *gBatches[b];
    gQueue.words += s.words, gQueue.pixels += s.pixels, gQueue.triangles += s.triangles;
    s.words = 0, s.pixels = 0, s.triangles = 0;
  }
  FlushIfFull();
}

GXQueueLoad GX_QueueLoad() { return {gQueue.pixels, gQueue.triangles, gHaveStates ? (u32)gStates.size() : 0u}; }

void GX_FlushRaster() { Flush(false); }
