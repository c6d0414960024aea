// GX deferred back end (see gx_local.h): the triangle queue, its screen-tile
// bins and the raster workers.
//
// Set-up stores each triangle where it never moves and adds it to the bin of
// every 64 x 64 tile its bounds touch, so a bin lists its triangles in
// submission order. A large draw is set up in batches on the workers, each
// into bins of its own that follow the queue's in batch order, which gives
// the same bins as a serial set-up; they are appended to the queue's only
// when more triangles follow them before the flush, which shades them where
// they lie. A flush hands whole tiles to the workers
// (the main thread among them): no two workers ever touch one pixel, and
// every pixel sees its triangles in order, so the EFB ends as one thread
// leaves it. Each queued draw's per-pixel state is a GXRasterState copied
// when the draw was queued; the decoded textures it points at are held
// alive until the flush.
//
// Workers are plain POSIX threads over a record in host memory that is never
// freed: a std::thread keeps its start record in the engine heap current at
// creation, and idle workers simply sleep on their wake count at exit. The
// workers are started at the first job that can use them and stopped when
// the thread count changes. Every call here is main-thread only, apart from
// GX_QueueAlloc and GX_QueueCommit inside a batch of GX_QueueParallel.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <pthread.h>
#include <sched.h>

#include "host/gx_local.h"
#include "host/os.h"
#include "host/vi.h"

namespace {

constexpr u32 kTileShift = GX_TILE_SHIFT;
constexpr u32 kTileSize = GX_TILE_SIZE;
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

// A bin's work is estimated as the pixels of its triangles' boxes inside the
// tile, plus this much for each triangle.
constexpr u32 kTriangleCost = 64;

// Pixels of [lo, hi] inside the tile at index i of its row or column.
inline u32 TileSpan(u32 i, u32 lo, u32 hi) {
  u32 a = std::max(lo, i << kTileShift), b = std::min(hi, (i << kTileShift) + kTileSize - 1);
  return b - a + 1;
}

// Where set-up puts triangles: the queue itself, or a batch of a draw set up
// in parallel (its own bins, appended to the queue's in batch order).
// Batches fill their sinks on different threads: the pads keep each sink's
// busy fields off the cache lines of its neighbours in memory.
struct Sink {
  char padBefore[64];
  TriStore store;
  GXVec<const GXQueuedTri*> bins[kNumTiles];
  u32 cost[kNumTiles] = {};  // estimated work of each bin (see kTriangleCost)
  size_t words = 0;
  u64 pixels = 0;  // of the triangles' boxes
  u32 triangles = 0;
  s32 box[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};  // the union of those boxes
  char padAfter[64];

  void TakeBox(s32* into) {
    into[0] = std::min(into[0], box[0]), into[1] = std::min(into[1], box[1]);
    into[2] = std::max(into[2], box[2]), into[3] = std::max(into[3], box[3]);
    ResetBox();
  }
  void ResetBox() { box[0] = box[1] = INT32_MAX, box[2] = box[3] = INT32_MIN; }
};

Sink gQueue;
// Batch sinks, host records never freed (as the workers' pool): batch i of
// every draw stores into the ith.
Sink* gBatches[GX_MAX_SETUP_BATCHES];
u32 gNumBatches = 0;                 // sinks made
u32 gBatchesUsed = 0;                // sinks holding queued triangles
u32 gPending = 0;                    // batches whose bins follow the queue's, not merged yet
thread_local Sink* tSink = nullptr;  // set on a thread setting up a batch
GXVec<GXRasterState> gStates;
GXVec<GXDecodedTexRef> gKeep;      // textures the queued states point at
const GXDecodedTex* gKeptLast[8];  // the texture last kept from each map
u32 gCurrent = 0;                  // state of the draw being queued
bool gHaveStates = false;          // plain flag: GX_ResetState flushes during static start-up
u32 gOrder[kNumTiles];             // tiles with work, the costliest first
u32 gNumBusy = 0;

// The colour table queued among the draws (GXHostQueueColorTable): each
// tile's bin length when it was queued. A flush shades what came before it,
// passes the EFB through it, then shades the rest.
bool gTableQueued = false;
u8 gTable[3][256];
size_t gTableMark[kNumTiles];
enum class BinPart { kAll, kBeforeTable, kAfterTable };
BinPart gPart = BinPart::kAll;  // what ShadeTile shades of each bin

void ShadeTile(void*, u32 index) {
  u32 tile = gOrder[index];
  s32 x0 = (s32)((tile % kTilesX) * kTileSize), y0 = (s32)((tile / kTilesX) * kTileSize);
  s32 x1 = std::min<s32>(x0 + (s32)kTileSize, (s32)GX_EFB_WIDTH) - 1;
  s32 y1 = std::min<s32>(y0 + (s32)kTileSize, (s32)GX_EFB_HEIGHT) - 1;
  GXTileRaster r(x0, y0, x1, y1);
  // Triangles a few ahead are fetched while this one is shaded: set-up wrote
  // them long before, interleaved with other tiles'.
  auto shade = [&](const GXVec<const GXQueuedTri*>& bin, size_t from, size_t to) {
    constexpr size_t kAhead = 4;
    for (size_t i = from; i < to; i++) {
      if (i + kAhead < to) {
        const char* p = reinterpret_cast<const char*>(bin[i + kAhead]);
        for (u32 line = 0; line < 4; line++) __builtin_prefetch(p + 64 * line);
      }
      const GXQueuedTri* t = bin[i];
      r.Add(gStates[t->state], *t);
    }
  };
  // The pending batches were queued after any colour table (queueing one
  // merges them first).
  const GXVec<const GXQueuedTri*>& bin = gQueue.bins[tile];
  if (gPart == BinPart::kBeforeTable) {
    shade(bin, 0, gTableMark[tile]);
  } else {
    shade(bin, gPart == BinPart::kAfterTable ? gTableMark[tile] : 0, bin.size());
    for (u32 b = 0; b < gPending; b++) shade(gBatches[b]->bins[tile], 0, gBatches[b]->bins[tile].size());
  }
  r.Finish();
}

// The estimated work of the tile's triangles, the queue's and the pending
// batches', emptying their estimates.
u32 TakeTileCost(u32 tile) {
  u32 n = gQueue.cost[tile];
  gQueue.cost[tile] = 0;
  for (u32 b = 0; b < gPending; b++) n += gBatches[b]->cost[tile], gBatches[b]->cost[tile] = 0;
  return n;
}

// ---- Workers ----------------------------------------------------------------------------

// A job's items are claimed through one word that packs the job's serial
// number, its item count and the next item. A worker reads the job's fn and
// ctx only after it has claimed an item, and the main thread posts the next
// job only when every item is done, so a worker that wakes late finds nothing
// to claim and never sees a finished job's context; the main thread waits for
// the items, never for the workers to check in. Idle workers spin a moment
// (the jobs of a frame come close together), then sleep on the wake count.
constexpr u32 kItemBits = 24;
constexpr u64 kItemMask = (1ull << kItemBits) - 1;
constexpr u32 kMaxItems = (u32)kItemMask;
constexpr u32 kSpins = 2000;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

struct Pool {
  void (*fn)(void*, u32) = nullptr;
  void* ctx = nullptr;
  std::atomic<u64> claim{0};  // serial << 48 | count << 24 | next
  std::atomic<u32> done{0};   // items of the current job finished
  std::atomic<u32> wake{0};   // bumped once per job, and to quit
  std::atomic<bool> quit{false};
  u32 serial = 0;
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

// Claims and runs one item of the current job; false when none is left.
bool RunOne(Pool* p) {
  u64 w = p->claim.load(std::memory_order_acquire);
  for (;;) {
    u32 next = (u32)(w & kItemMask), count = (u32)((w >> kItemBits) & kItemMask);
    if (next >= count) return false;
    if (p->claim.compare_exchange_weak(w, w + 1, std::memory_order_acquire, std::memory_order_acquire)) {
      p->fn(p->ctx, next);
      if (p->done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) p->done.notify_all();
      return true;
    }
  }
}

void* WorkerBody(void* arg) {
  Pool* p = static_cast<Pool*>(arg);
  for (;;) {
    u32 seen = p->wake.load(std::memory_order_acquire);
    if (p->quit.load(std::memory_order_acquire)) return nullptr;
    while (RunOne(p)) {}
    u32 spins = 0;
    while (p->wake.load(std::memory_order_acquire) == seen && spins++ < kSpins) CpuRelax();
    p->wake.wait(seen, std::memory_order_acquire);
  }
}

void StopWorkers() {
  if (!gPool || !gPool->numWorkers) return;
  gPool->quit.store(true, std::memory_order_release);
  gPool->wake.fetch_add(1, std::memory_order_release);
  gPool->wake.notify_all();
  for (u32 i = 0; i < gPool->numWorkers; i++) pthread_join(gPool->threads[i], nullptr);
  gPool->numWorkers = 0;
  gPool->quit.store(false, std::memory_order_relaxed);
}

// Starts the workers for the current thread count; false when there are none.
bool StartWorkers() {
  u32 want = GX_RasterThreads() - 1;
  if (!gPool) gPool = HostNew<Pool>();
  if (gPool->numWorkers == want) return want > 0;
  StopWorkers();
  for (u32 i = 0; i < want; i++) {
    if (pthread_create(&gPool->threads[i], nullptr, WorkerBody, gPool) != 0) {
      OSReport("GX: cannot start raster worker %u; continuing with %u\n", i + 1, i);
      break;
    }
    gPool->numWorkers++;
  }
  return gPool->numWorkers > 0;
}

// Runs items [0, n) of fn on the workers and this thread, n <= kMaxItems.
void RunJob(Pool* p, u32 n, void (*fn)(void*, u32), void* ctx) {
  p->fn = fn, p->ctx = ctx;
  p->done.store(0, std::memory_order_relaxed);
  p->serial = (p->serial + 1) & 0xFFFF;
  p->claim.store((u64)p->serial << (2 * kItemBits) | (u64)n << kItemBits, std::memory_order_release);
  p->wake.fetch_add(1, std::memory_order_release);
  p->wake.notify_all();
  while (RunOne(p)) {}
  u32 spins = 0;
  for (u32 d; (d = p->done.load(std::memory_order_acquire)) != n;) {
    if (spins++ < kSpins)
      CpuRelax();
    else
      p->done.wait(d, std::memory_order_acquire);
  }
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
  if (n <= kMaxItems) return RunJob(gPool, n, fn, ctx);
  struct Part {
    void (*fn)(void*, u32);
    void* ctx;
    u32 first;
  };
  for (u32 first = 0; first < n; first += kMaxItems) {
    Part part = {fn, ctx, first};
    RunJob(
        gPool, std::min(kMaxItems, n - first),
        [](void* c, u32 i) {
          const Part& part = *static_cast<const Part*>(c);
          part.fn(part.ctx, part.first + i);
        },
        &part);
  }
}

namespace {

void ForgetKept() {
  gKeep.clear();
  memset(gKeptLast, 0, sizeof(gKeptLast));
}

void KeepTextures(const GXRasterState& rs) {
  for (u32 i = 0; i < 8; i++)
    if (rs.maps[i].tex && gGX.maps[i].tex.get() == rs.maps[i].tex && gKeptLast[i] != rs.maps[i].tex) {
      gKeep.push_back(gGX.maps[i].tex);
      gKeptLast[i] = rs.maps[i].tex;  // held until the flush, so never another texture's address
    }
}

// Shades the tiles in gOrder[0, gNumBusy), the costliest first.
void ShadeBusy(const u32* load) {
  for (const GXDecodedTexRef& t : gKeep) GX_DecodePending(*t);
  std::stable_sort(gOrder, gOrder + gNumBusy, [load](u32 a, u32 b) { return load[a] > load[b]; });
  GX_ParallelFor(gNumBusy, ShadeTile, nullptr);
}

// Every EFB pixel's red, green and blue through the colour table, as a
// draw in the EFB's pixel format writes them; alpha and depth stay.
void ApplyTable() {
  if (gGX.efbColor.empty()) return;
  const u32 bits = gGX.pixelFmt == GX_PF_RGBA6_Z24    ? 0x060606u
                   : gGX.pixelFmt == GX_PF_RGB565_Z16 ? 0x050605u
                                                      : 0x080808u;
  u8 table[3][256];
  for (u32 c = 0; c < 3; c++) {
    const u32 keep = (bits >> (8 * c)) & 255;
    for (u32 v = 0; v < 256; v++) {
      const u32 q = (u32)gTable[c][v] >> (8 - keep);
      table[c][v] = keep == 8 ? gTable[c][v] : (u8)((q << (8 - keep)) | (q >> (2 * keep - 8)));
    }
  }
  u32* efb = gGX.efbColor.data();
  GX_ParallelBlocks(GX_EFB_HEIGHT, 16, [&](u32 y0, u32 y1) {
    for (u32 i = y0 * GX_EFB_WIDTH; i < y1 * GX_EFB_WIDTH; i++) {
      const u32 c = efb[i];
      efb[i] = (c & 0xFF000000u) | table[0][c & 255] | (u32)table[1][(c >> 8) & 255] << 8 |
               (u32)table[2][(c >> 16) & 255] << 16;
    }
  });
}

// Shades (or, when not shade, drops) and empties the queue; the current
// draw's state stays queued (as state 0) when keepCurrent, for the rest of
// its triangles.
void Flush(bool keepCurrent, bool shade = true) {
  GX_SetUpDeferredDraws();
  const bool table = gTableQueued;
  gTableQueued = false;
  if (table && shade && gQueue.triangles == 0) ApplyTable();
  if (gQueue.triangles != 0) {
    gNumBusy = 0;
    // The costliest tiles first, so that no large one is left for the end.
    static u32 load[kNumTiles];
    for (u32 i = 0; i < kNumTiles; i++)
      if ((load[i] = TakeTileCost(i)) != 0) gOrder[gNumBusy++] = i;
    if (shade && table) {
      gPart = BinPart::kBeforeTable;
      ShadeBusy(load);
      ApplyTable();
      gPart = BinPart::kAfterTable;
      ShadeBusy(load);
      gPart = BinPart::kAll;
    } else if (shade) {
      ShadeBusy(load);
    }
    for (u32 i = 0; i < gNumBusy; i++) {
      gQueue.bins[gOrder[i]].clear();
      for (u32 b = 0; b < gPending; b++) gBatches[b]->bins[gOrder[i]].clear();
    }
    gPending = 0;
    gQueue.store.Reset();
    gQueue.words = 0, gQueue.pixels = 0, gQueue.triangles = 0;
    gQueue.ResetBox();
    for (u32 b = 0; b < gBatchesUsed; b++) gBatches[b]->store.Reset();
    gBatchesUsed = 0;
  }
  if (!gHaveStates) return;
  if (keepCurrent) {
    GXRasterState current = gStates[gCurrent];
    gStates.clear();
    ForgetKept();
    gStates.push_back(current);
    KeepTextures(current);
    gCurrent = 0;
    return;
  }
  gStates.clear();
  ForgetKept();
  gHaveStates = false;
}

// A frame nothing will show may pile up pixels to its end, where it is most
// likely dropped unshaded (GX_DiscardRaster); its memory stays bounded.
// While GX_DropRaster sets up the draws still waiting, a full queue is
// dropped too.
bool gDropping = false;
void FlushIfFull() {
  if (gQueue.words >= kFlushWords || (gQueue.pixels >= GX_QUEUE_MAX_PIXELS && !VIHostNextPresentUnseen()))
    Flush(true, !gDropping);
}

struct BatchJob {
  void (*fn)(void*, u32);
  void* ctx;
};

void SetUpBatch(void* p, u32 i) {
  const BatchJob& job = *static_cast<const BatchJob*>(p);
  tSink = gBatches[i];
  job.fn(job.ctx, i);
  tSink = nullptr;
}

void MergeTile(void*, u32 tile) {
  GXVec<const GXQueuedTri*>& bin = gQueue.bins[tile];
  for (u32 b = 0; b < gPending; b++) {
    GXVec<const GXQueuedTri*>& from = gBatches[b]->bins[tile];
    bin.insert(bin.end(), from.begin(), from.end());
    from.clear();
    gQueue.cost[tile] += gBatches[b]->cost[tile];
    gBatches[b]->cost[tile] = 0;
  }
}

// Appends the pending batches' bins to the queue's, so that triangles set up
// after them follow them.
void MergePending() {
  if (!gPending) return;
  GX_ParallelFor(kNumTiles, MergeTile, nullptr);
  gPending = 0;
}

}  // namespace

void GX_FlushRasterIn(u32 x0, u32 y0, u32 x1, u32 y1) {
  GX_SetUpDeferredDraws();
  // A queued colour table passes the whole EFB.
  if (gQueue.triangles == 0 || gTableQueued) return Flush(false);
  // Every triangle is binned to each tile it touches, in order: a tile's bin
  // shaded alone leaves its pixels as shading everything would. The other
  // bins, their triangles' storage, states and textures stay for later.
  MergePending();
  static u32 load[kNumTiles];
  gNumBusy = 0;
  for (u32 ty = y0 >> kTileShift; ty <= (y1 >> kTileShift); ty++)
    for (u32 tx = x0 >> kTileShift; tx <= (x1 >> kTileShift); tx++) {
      const u32 tile = ty * kTilesX + tx;
      if (!gQueue.bins[tile].empty()) load[tile] = TakeTileCost(tile), gOrder[gNumBusy++] = tile;
    }
  ShadeBusy(load);
  for (u32 i = 0; i < gNumBusy; i++) gQueue.bins[gOrder[i]].clear();
  gNumBusy = 0;
}

u32 GX_QueueState(const GXRasterState& rs) {
  if (gHaveStates && memcmp(&gStates.back(), &rs, sizeof(rs)) == 0) return gCurrent = (u32)gStates.size() - 1;
  if (gStates.size() >= GX_QUEUE_MAX_STATES) Flush(false);
  gStates.push_back(rs);
  KeepTextures(rs);
  gHaveStates = true;
  return gCurrent = (u32)gStates.size() - 1;
}

GXQueuedTri* GX_QueueAlloc(u32 state, u32 numPlanes) {
  size_t words = (sizeof(GXQueuedTri) + numPlanes * sizeof(GXPlane) + 7) / 8;
  if (!tSink) MergePending();
  Sink& sink = tSink ? *tSink : gQueue;
  GXQueuedTri* t = sink.store.Alloc(words);
  sink.words += words;
  t->state = state == GX_STATE_CURRENT ? gCurrent : state;
  t->numPlanes = numPlanes;
  return t;
}

void GX_QueueCommit(GXQueuedTri* t) {
  Sink& sink = tSink ? *tSink : gQueue;
  u32 tx0 = (u32)t->minX >> kTileShift, tx1 = (u32)t->maxX >> kTileShift;
  u32 ty0 = (u32)t->minY >> kTileShift, ty1 = (u32)t->maxY >> kTileShift;
  for (u32 ty = ty0; ty <= ty1; ty++) {
    u32 rows = TileSpan(ty, (u32)t->minY, (u32)t->maxY);
    for (u32 tx = tx0; tx <= tx1; tx++) {
      u32 tile = ty * kTilesX + tx;
      sink.bins[tile].push_back(t);
      sink.cost[tile] += rows * TileSpan(tx, (u32)t->minX, (u32)t->maxX) + kTriangleCost;
    }
  }
  sink.pixels += (u64)(t->maxX - t->minX + 1) * (u64)(t->maxY - t->minY + 1);
  sink.triangles++;
  sink.box[0] = std::min(sink.box[0], t->minX), sink.box[1] = std::min(sink.box[1], t->minY);
  sink.box[2] = std::max(sink.box[2], t->maxX), sink.box[3] = std::max(sink.box[3], t->maxY);
  if (!tSink) FlushIfFull();
}

void GX_QueueParallel(u32 n, void (*fn)(void* ctx, u32 batch), void* ctx) {
  BatchJob job = {fn, ctx};
  if (n == 0) return;
  for (; gNumBatches < n; gNumBatches++) gBatches[gNumBatches] = HostNew<Sink>();
  MergePending();
  gBatchesUsed = std::max(gBatchesUsed, n);
  GX_ParallelFor(n, SetUpBatch, &job);
  gPending = n;
  for (u32 b = 0; b < n; b++) {
    Sink& s = *gBatches[b];
    gQueue.words += s.words, gQueue.pixels += s.pixels, gQueue.triangles += s.triangles;
    s.words = 0, s.pixels = 0, s.triangles = 0;
    s.TakeBox(gQueue.box);
  }
  FlushIfFull();
}

void GXHostQueueColorTable(const u8 table[3][256]) {
  GX_SetUpDeferredDraws();
  if (gTableQueued) Flush(false);  // the earlier one, in its place
  MergePending();
  memcpy(gTable, table, sizeof(gTable));
  for (u32 i = 0; i < kNumTiles; i++) gTableMark[i] = gQueue.bins[i].size();
  gTableQueued = true;
}

GXQueueLoad GX_QueueLoad() {
  GX_SetUpDeferredDraws();
  return {gQueue.pixels, gQueue.triangles, gHaveStates ? (u32)gStates.size() : 0u};
}

void GX_FlushRaster() { Flush(false); }
void GX_DropRaster() {
  gDropping = true;
  Flush(false, false);
  gDropping = false;
}

u32 GX_WrittenChannels(const GXRasterState& s) {
  // A write quantises every colour channel of a 6- or 5-bit format, updated
  // or not (gx_pixel.cpp).
  const bool writes = s.colorUpdate || s.alphaUpdate || s.dstAlphaEnable;
  const bool quantised = writes && (s.pixelFmt == GX_PF_RGBA6_Z24 || s.pixelFmt == GX_PF_RGB565_Z16);
  u32 m = 0;
  if (s.colorUpdate || quantised) m |= GX_CHANNEL_COLOR;
  if (s.alphaUpdate || s.dstAlphaEnable || (quantised && s.pixelFmt == GX_PF_RGBA6_Z24)) m |= GX_CHANNEL_ALPHA;
  if (s.zUpdate) m |= GX_CHANNEL_DEPTH;
  return m;
}

bool GX_DiscardRaster(const u16* rect, u32 cleared) {
  GX_SetUpDeferredDraws();
  const s32 x1 = std::min<s32>(rect[0] + rect[2], (s32)GX_EFB_WIDTH),
            y1 = std::min<s32>(rect[1] + rect[3], (s32)GX_EFB_HEIGHT);
  if (gTableQueued && (rect[0] > 0 || rect[1] > 0 || x1 < (s32)GX_EFB_WIDTH || y1 < (s32)GX_EFB_HEIGHT ||
                       !(cleared & GX_CHANNEL_COLOR)))
    return false;
  if (gQueue.triangles != 0) {
    const s32* b = gQueue.box;
    if (b[0] < rect[0] || b[1] < rect[1] || b[2] >= x1 || b[3] >= y1) return false;
    u32 writes = 0;
    for (const GXRasterState& s : gStates) writes |= GX_WrittenChannels(s);
    if (writes & ~cleared) return false;
  }
  Flush(false, false);
  return true;
}
