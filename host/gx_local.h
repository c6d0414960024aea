// GX host layer internals: the single pipeline state record shared by the
// gx_*.cpp units, and the calls between them. Main thread only, apart from
// the back end's per-pixel calls (GXTileRaster and what it calls), which
// run on the raster workers and read only a GXRasterState, the decoded
// textures it points at and their own tile of the EFB, the vertex decode and
// transform of large draws, which the workers run in blocks while the main
// thread waits, reading gGX and writing only their own block's vertices, and
// triangle set-up, which reads only a draw's own record and vertices and
// writes only its batch.
#pragma once

#include <memory>
#include <vector>

#include "host/gx.h"
#include "host/hostalloc.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

template <class T>
using GXVec = std::vector<T, HostAllocator<T>>;

// Four 32-bit lanes, as the back end's vector code holds them (the units'
// own names for this type are the same type).
typedef s32 GXS32x4 __attribute__((vector_size(16)));
// The sign bits of four lanes, lane i at bit i: the set lanes of a mask
// whose lanes are all ones or zero.
inline u32 GX_SignBits4(GXS32x4 v) {
#if defined(__SSE2__)
  return (u32)_mm_movemask_ps((__m128)v);
#else
  return (v[0] < 0 ? 1u : 0u) | (v[1] < 0 ? 2u : 0u) | (v[2] < 0 ? 4u : 0u) | (v[3] < 0 ? 8u : 0u);
#endif
}

// Host memory from a cache-line boundary: the EFB's rows split into tiles
// that different workers write, and a tile's part of a row then never shares
// a line with its neighbour's.
template <class T>
struct GXLineAllocator : HostAllocator<T> {
  T* allocate(size_t n) {
    void* p = aligned_alloc(64, (n * sizeof(T) + 63) & ~(size_t)63);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
};
using GXEfbVec = std::vector<u32, GXLineAllocator<u32>>;

constexpr u32 GX_NUM_ATTRS = GX_VA_MAX_ATTR;

// Interpolated attributes of a vertex after transform: depth first, then the
// two colour channels (RGBA, 0..1), then s, t, q of each texture coordinate.
constexpr u32 GX_ATTR_Z = 0;
constexpr u32 GX_ATTR_COL = 1;
constexpr u32 GX_ATTR_TEX = 9;
constexpr u32 GX_ATTR_MAX = GX_ATTR_TEX + 3 * GX_MAX_TEXCOORD;

// A vertex as read from the stream or an array.
struct GXInVertex {
  f32 pos[3];
  f32 nrm[3];
  f32 col[2][4];
  f32 tex[8][2];
  u8 pnMtx;
  u8 texMtx[8];
};

// A vertex in clip space with its attributes (a[GX_ATTR_Z] unused here).
struct GXClipVertex {
  f32 clip[4];
  f32 a[GX_ATTR_MAX];
};

// A vertex on screen: position in EFB pixels, depth 0..1, 1/w, and its
// attributes divided by w (depth not divided).
struct GXScreenVertex {
  f32 x, y, invW;
  f32 a[GX_ATTR_MAX];
};

struct GXAttrFmt {
  u8 cnt, type, frac;
};

struct GXArrayDesc {
  const u8* base;
  u32 stride;
  u32 count;
};

struct GXTexGenDesc {
  u32 func, src, mtx, post;
  bool normalize;
};

struct GXChanDesc {
  bool enable;
  u32 ambSrc, matSrc, lightMask, diffFn, attnFn;
  f32 amb[4], mat[4];  // 0..1; colour channel uses 0..2, alpha channel 3
};

struct GXTevStageDesc {
  u32 coord, map, chan;
  u8 cIn[4], aIn[4];
  u8 cOp, cBias, cScale, cClamp, cOut;
  u8 aOp, aBias, aScale, aClamp, aOut;
  u8 kcSel, kaSel, rasSwap, texSwap;
  // indirect
  u8 indStage, indFormat, indBias, indMtx, indWrapS, indWrapT, indAddPrev;
  bool indirect;
};

struct GXIndStageDesc {
  u32 coord, map;
  u32 scaleS, scaleT;
};

struct GXIndMtx {
  f32 m[2][3];
  s8 scaleExp;
};

// One mip level decoded to RGBA bytes (r | g << 8 | b << 16 | a << 24).
struct GXDecodedLevel {
  u32 width = 0, height = 0;
  GXVec<u32> texels;
};

// A decoded texture: shared by the map that loaded it and every queued draw
// that samples it, so reloading a map never changes texels a queued draw reads.
// A loaded map's record holds the bytes it was loaded from (image and
// palette) and its levels' sizes; the texels are decoded from those bytes
// only when a draw that samples them is shaded (GX_DecodeQueued), so a
// frame that is never shaded decodes nothing.
struct GXDecodedTex {
  GXVec<GXDecodedLevel> levels;
  GXVec<u8> image, palette;  // the bytes to decode (pending only)
  GXTlutObj tlut;            // lut null: no palette
  u32 format = 0;
  bool pending = false;  // texels not decoded yet
};
using GXDecodedTexRef = std::shared_ptr<const GXDecodedTex>;

struct GXTexMapState {
  GXTexObj obj;
  bool loaded = false;
  bool dirty = true;
  GXDecodedTexRef tex;  // null until decoded (or when the object is refused)
  u32 NumLevels() const { return tex ? (u32)tex->levels.size() : 0; }
};

// The pipeline registers the per-pixel stages read: TEV, alpha test, depth,
// blending, fog and the pixel format. A draw snapshots them whole, so the
// state and each queued draw hold them in one record.
struct GXPixelRegs {
  u32 numChans;
  // TEV
  u32 numStages, numIndStages;
  GXTevStageDesc stages[16];
  GXIndStageDesc indStages[4];
  GXIndMtx indMtx[3];
  s16 tevRegs[4][4];  // PREV, REG0..2
  u8 kColors[4][4];
  u8 swapTables[4][4];
  // pixel
  u8 alphaComp[2], alphaRef[2], alphaOp;
  bool zCompBefore;
  bool zEnable, zUpdate;
  u32 zFunc;
  u32 blendType, blendSrc, blendDst, logicOp;
  bool colorUpdate, alphaUpdate, dstAlphaEnable;
  u8 dstAlpha;
  u32 fogType;
  f32 fogStart, fogEnd, fogNear, fogFar;
  u8 fogColor[4];
  u32 pixelFmt;
};

struct GXState : GXPixelRegs {
  // vertex
  u8 vtxDesc[GX_NUM_ATTRS];
  GXAttrFmt vat[GX_MAX_VTXFMT][GX_NUM_ATTRS];
  GXArrayDesc arrays[GX_NUM_ATTRS];
  // transform
  f32 posMtx[10][3][4];
  f32 nrmMtx[10][3][3];
  f32 texMtx[10][3][4];
  f32 ptTexMtx[20][3][4];
  f32 proj[4][4];
  u32 projType;
  u32 currentMtx;
  f32 vp[6];  // x, y, w, h, near, far
  u32 scissor[4];
  s32 scissorOffset[2];
  u32 cull, clip;
  u8 lineWidth, pointSize;
  // lighting and texgen (numChans with the pixel registers)
  u32 numTexGens;
  GXChanDesc chans[4];  // COLOR0, COLOR1, ALPHA0, ALPHA1
  GXLightObj lights[8];
  GXTexGenDesc texGens[8];
  // textures
  GXTexMapState maps[8];
  GXTlutObj tluts[GX_MAX_TLUT];
  // depth from the vertex stage
  f32 zScale, zOffset;
  // copies
  u8 clearColor[4];
  u32 clearZ;
  bool copyVf;
  u8 vfilter[7];
  u16 texCopySrc[4], texCopyDst[2];
  u32 texCopyFmt;
  bool texCopyMip;
  u16 dispCopySrc[4], dispCopyDst[2];
  f32 dispYScale;
  u32 dispGamma;
  // frame buffer
  GXEfbVec efbColor;  // RGBA bytes as in GXDecodedLevel
  GXEfbVec efbDepth;  // 24-bit
  // host
  bool rasterEnabled;
  bool recording;
  bool inBegin;
};

extern GXState gGX;

// Everything the per-pixel stages read, copied from gGX when a draw is
// queued: the raster workers read this, never gGX.
struct GXRasterMap {
  GXTexObj obj;
  const GXDecodedTex* tex;  // null: samples read as zero
  u32 width, height;        // 0 when the map is not loaded
};
struct GXRasterState : GXPixelRegs {
  GXRasterMap maps[8];
  u32 numCoords;
  bool needLod[8];
  f32 lodScale[8][2];  // texels per unit of s and t for each coordinate's LOD
};

inline u32 GX_PackRGBA(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }

// gx_state.cpp
void GX_ResetState();

// gx_vertex.cpp: decodes n vertices of format fmt from data (n * size bytes);
// false when an index is out of range, with a message unless who is null.
// Any thread.
u32 GX_VertexSize(u32 fmt);
bool GX_DecodeVertices(const u8* data, u32 fmt, u32 n, GXInVertex* out, const char* who);

// gx_xform.cpp: GX_PrepareTransform reads what a draw's transform needs of
// the lights (main thread, before the draw's vertices); GX_TransformVertices
// then transforms in[0, n) into out[0, n) on any thread.
void GX_PrepareTransform();
void GX_TransformVertices(const GXInVertex* in, u32 n, GXClipVertex* out);

// gx_raster.cpp
// Room for the next draw's n vertices and n slots, which stay put until the
// draw is set up, after GX_DrawPrimitive may have returned.
void GX_DrawRoom(u32 n, GXClipVertex** v, u32** slot);
// Draws n vertices from the room GX_DrawRoom gave: vertex i of the primitive
// is v[slot[i]]. Set-up may wait for later draws, to run with them on the
// raster workers.
void GX_DrawPrimitive(u32 prim, const GXClipVertex* v, const u32* slot, u32 n);
// Sets up every draw still waiting, in order. The queue calls it before it
// shades or reports its load.
void GX_SetUpDeferredDraws();

// A queued triangle: integer edge functions E(x, y) = c + stepX * x +
// stepY * y (inside when all are >= 0), its pixel bounds, its state, then
// numPlanes interpolation planes: 1/w, then one per attribute from depth on.
struct GXPlane {
  f32 c, dx, dy;  // value = c + dx * x + dy * y
  f32 At(f32 x, f32 y) const { return c + dx * x + dy * y; }
};
struct GXQueuedTri {
  s64 edgeC[3], stepX[3], stepY[3];
  s32 minX, minY, maxX, maxY;
  u32 state;
  u32 numPlanes;
  const GXPlane* Planes() const { return reinterpret_cast<const GXPlane*>(this + 1); }
};
// Screen tiles: the queue bins triangles by tile, and gx_tile.cpp shades a
// tile at a time (GXTileRaster, below).
constexpr u32 GX_TILE_SHIFT = 6;
constexpr u32 GX_TILE_SIZE = 1u << GX_TILE_SHIFT;
// Narrows [*lo, *hi] to the pixels x where e + step * (x - *lo) >= 0 (empty:
// *lo > *hi); inv is 1 / step (any value when step is 0). Edge values below
// 2^53. Any thread.
void GX_EdgeSpan(s64 e, s64 step, f64 inv, s32* lo, s32* hi);
// Host: interpolates several pixels at once (true, the default) or one at a
// time; both give the same bits. Main thread, between frames.
void GX_HostSetPixelLanes(bool many);

// gx_queue.cpp: the deferred back end. Triangles are queued in submission
// order and binned into screen tiles; a flush shades every tile on the raster
// workers, each tile by one worker in submission order, so the EFB ends
// exactly as one thread would leave it.
// Queues the state of a draw (taken from gGX once per draw) and makes it
// current; returns its index, valid until the next flush. The textures it
// reads stay alive until the flush.
u32 GX_QueueState(const GXRasterState& rs);
// Room for a triangle with numPlanes planes of the given queued state, or of
// the current one (which a flush keeps, renumbered) for GX_STATE_CURRENT;
// state and numPlanes set. The caller fills the rest, then GX_QueueCommit
// bins it.
constexpr u32 GX_STATE_CURRENT = ~0u;
GXQueuedTri* GX_QueueAlloc(u32 state, u32 numPlanes);
void GX_QueueCommit(GXQueuedTri* t);
// Sets up a draw's primitives in n batches on the raster workers: fn(ctx, i)
// queues batch i's triangles (through GX_QueueAlloc and GX_QueueCommit, which
// then fill the batch) and touches nothing else shared; the batches join the
// queue in order, as if set up one after another. The states they use are
// queued first. At most GX_MAX_SETUP_BATCHES batches.
constexpr u32 GX_MAX_SETUP_BATCHES = 256;
void GX_QueueParallel(u32 n, void (*fn)(void* ctx, u32 batch), void* ctx);
// Shades everything queued. Every reader or writer of the EFB other than the
// back end calls this first.
void GX_FlushRaster();
// Shades what is queued in the tiles that the EFB pixels x0..x1, y0..y1
// (inclusive, inside the EFB) touch, and only that: a reader or writer of
// those pixels alone (a texture copy and its clear) calls this first.
void GX_FlushRasterIn(u32 x0, u32 y0, u32 x1, u32 y1);
// The EFB channels a draw in state s may change (GX_CHANNEL_*).
constexpr u32 GX_CHANNEL_COLOR = 1, GX_CHANNEL_ALPHA = 2, GX_CHANNEL_DEPTH = 4;
u32 GX_WrittenChannels(const GXRasterState& s);
// Drops everything queued unshaded, when a clear of rect (x, y, w, h) that
// sets the channels cleared would leave the EFB as shading it would: every
// queued triangle inside rect, every channel they write cleared. False,
// with nothing dropped, otherwise.
bool GX_DiscardRaster(const u16* rect, u32 cleared);
// Drops everything queued unshaded: the EFB is about to be reset.
void GX_DropRaster();
// False while xfb holds a display copy whose drawing was skipped
// (GXCopyDisp for a frame nothing shows or writes).
bool GX_XfbDrawn(const void* xfb);
// What the queue holds: its triangles, the pixels of their boxes, its states.
// It is shaded as soon as it reaches GX_QUEUE_MAX_PIXELS or GX_QUEUE_MAX_STATES,
// so a program that never reads the EFB cannot pile up work for one later call.
constexpr u64 GX_QUEUE_MAX_PIXELS = 8ull * GX_EFB_WIDTH * GX_EFB_HEIGHT;
constexpr u32 GX_QUEUE_MAX_STATES = 4096;
struct GXQueueLoad {
  u64 pixels;
  u32 triangles, states;
};
GXQueueLoad GX_QueueLoad();
// Runs fn(ctx, i) for i in [0, n) on the raster workers and this thread;
// fn must touch nothing shared but what its index owns. Main thread.
void GX_ParallelFor(u32 n, void (*fn)(void* ctx, u32 i), void* ctx);
// Runs f(begin, end) over [0, n) in blocks of block items, in parallel.
template <class F>
void GX_ParallelBlocks(u32 n, u32 block, const F& f) {
  struct Ctx {
    const F* f;
    u32 n, block;
  } c = {&f, n, block};
  GX_ParallelFor((n + block - 1) / block,
                 [](void* p, u32 b) {
                   const Ctx& c = *static_cast<const Ctx*>(p);
                   u32 end = c.n - b * c.block < c.block ? c.n : (b + 1) * c.block;
                   (*c.f)(b * c.block, end);
                 },
                 &c);
}
u32 GX_RasterThreads();

// gx_texture.cpp
struct GXTexel {
  s32 r, g, b, a;
};
// Decodes dirty maps used by the current TEV set-up.
void GX_PrepareTextures();
// Decodes a loaded texture's texels if they are not yet; main thread, while
// no draw is being shaded.
void GX_DecodePending(const GXDecodedTex& tex);
// Samples a map at normalised (s, t); lod is log2 of texels per pixel.
GXTexel GX_SampleMap(const GXRasterMap& m, f32 u, f32 v, f32 lod);
bool GX_MapNeedsLod(u32 map);
// The LOD of n pixels of texture coordinate coord from rho, the larger of
// the squared texel steps along x and along y: 0.5 log2 rho (-16 unless rho
// > 0), or a value every map rs's stages sample at coord reads exactly as it
// would read that one. Any thread.
void GX_TexLods(const GXRasterState& rs, u32 coord, const f32* rho, u32 n, f32* lod);
void GX_MapSize(u32 map, u32* w, u32* h);
void GX_InvalidateMapsInRange(const void* p, u32 size);
u32 GX_TexelOffset(u32 format, u32 width, u32 x, u32 y);
void GX_DecodeTexture(const u8* image, u32 format, u32 width, u32 height, const GXTlutObj* tlut, u32* out);
bool GX_IsCopyFormat(u32 format);

// gx_pixel.cpp: the per-pixel stages after rasterisation.
struct GXFragment {
  s32 x, y;
  f32 depth;      // 0..1 after the viewport
  s32 col[2][4];  // 0..255
  f32 tc[8][2];   // normalised texture coordinates
  f32 lod[8];
};
// Depth test (and update when it passes) of a 24-bit depth at (x, y).
bool GX_DepthTest(const GXRasterState& rs, s32 x, s32 y, u32 z24);
// Up to GX_BATCH_MAX distinct pixels of triangles of one state, as the
// rasteriser interpolated them, in planes of one value per pixel (room for a
// few more, so that groups of lanes may run past n). Only the colour channels
// and coordinates the draw uses are filled; lod only where the draw needs it.
constexpr u32 GX_BATCH_MAX = 64;
constexpr u32 GX_BATCH_ROOM = GX_BATCH_MAX + 8;
// gx_texture.cpp: samples n pixels (a multiple of four, within the room)
// at once: out[channel][pixel].
void GX_SampleBatch(const GXRasterMap& m, const f32* s, const f32* t, const f32* lod, u32 n, s16 out[4][GX_BATCH_ROOM]);
struct alignas(16) GXPixelBatch {
  u32 n;
  s32 x[GX_BATCH_ROOM], y[GX_BATCH_ROOM];
  u32 z24[GX_BATCH_ROOM];
  f32 depth[GX_BATCH_ROOM];
  alignas(16) s16 col[2][4][GX_BATCH_ROOM];  // 0..255, zero past n up to eight pixels
  f32 tc[8][2][GX_BATCH_ROOM];
  f32 lod[8][GX_BATCH_ROOM];
  s32 fogK[GX_BATCH_ROOM];  // fog density in 1/256, when the draw fogs
  u8 tri[GX_BATCH_ROOM];    // which of the batch's triangles the pixel is of (rising)
};
// Keeps the pixels of b (x, y, z24, depth, tri) that pass the depth test
// before texturing, in order, when the draw tests there; otherwise leaves b
// alone.
void GX_EarlyDepthBatch(const GXRasterState& rs, GXPixelBatch* b);
struct GXTevPlan;
// TEV, fog, alpha test, late depth test, blending and the EFB write of every
// pixel of b, in order; b's pixels are distinct, so the four-pixel path may
// test and write the pixels of a group in any order.
// manyLanes: run the TEV on the whole batch at once where the plan allows.
void GX_ShadeBatch(const GXRasterState& rs, const GXTevPlan& plan, const GXPixelBatch& b, bool manyLanes);
// gx_tile.cpp: shades the triangles of the tile [x0, x1] x [y0, y1] (at most
// GX_TILE_SIZE square) in submission order: Add each, then Finish. The pixels
// of consecutive triangles of one state share a batch while no two of them
// are one pixel, so the EFB ends as if each triangle were shaded alone. A
// pixel's values depend only on its position, never on where a span or batch
// starts, so any tiling gives the same frame. Raster workers, a tile each.
class GXTileRaster {
 public:
  GXTileRaster(s32 x0, s32 y0, s32 x1, s32 y1);
  void Add(const GXRasterState& rs, const GXQueuedTri& t);
  void Finish();

 private:
  void Flush();

  s32 x0_, y0_, x1_, y1_;
  bool oneLane_;
  const GXRasterState* rs_ = nullptr;  // the batch's state
  const GXTevPlan* plan_ = nullptr;
  u32 numTris_ = 0;
  const GXQueuedTri* tris_[GX_BATCH_MAX];  // the batch's triangles, by GXPixelBatch::tri
  u8 start_[GX_BATCH_MAX + 1];             // the first pixel of each, then the batch's end
  u64 used_[GX_TILE_SIZE];                 // the batch's pixels, a bit per column of each row
  GXPixelBatch b_;
};
// The EFB colour at index as the pixel format reads it (no alpha: 255).
inline u32 GX_EfbColorAt(u32 index, u32 pixelFmt) {
  u32 c = gGX.efbColor[index];
  return pixelFmt == GX_PF_RGBA6_Z24 ? c : (c | 0xFF000000u);
}
inline u32 GX_EfbColorAt(u32 index) { return GX_EfbColorAt(index, gGX.pixelFmt); }

// gx_tev.cpp: the TEV stages for one fragment; out is RGBA 0..255.
void GX_RunTev(const GXRasterState& rs, const GXFragment& f, s32 out[4]);
// A draw's stages decoded once: the slot each input reads in a fragment's
// run, which stages need their texel or raster colour, the konstants, and
// which lookups take the plain path.
struct GXTevPlan {
  struct Stage {
    u8 cIdx[4][3], aIdx[4];
    bool useTex, useRas, useKonst;
    bool texPlain, rasPlain;  // no swap (and for the texel no indirect offset, a valid map)
    s8 rasChan;               // the colour channel read, -1 for none
    s32 konst[4];
  };
  u32 numStages;
  bool manyLanes;  // GX_RunTevBatch can run it: no indirect offsets of inputs it reads
  u16 initRegs;    // register slots (4 * register + component) read before any stage writes them
  u8 chansRead;    // colour channels (bit c) a stage reads
  u8 coordsRead;   // texture coordinates (bit c) a stage reads; all where an indirect offset may read others
  Stage stages[16];
};
void GX_TevPlan(const GXRasterState& rs, GXTevPlan* plan);
// The plan of rs, made once per thread while the draws' stages stay the same.
const GXTevPlan& GX_TevPlanFor(const GXRasterState& rs);
// GX_RunTev with the plan GX_TevPlan made of rs.
void GX_RunTevPlan(const GXRasterState& rs, const GXTevPlan& plan, const GXFragment& f, s32 out[4]);
// The same for every pixel of b, when plan.manyLanes: out[channel][pixel],
// filled up to b.n rounded up to eight.
void GX_RunTevBatch(const GXRasterState& rs, const GXTevPlan& plan, const GXPixelBatch& b, s16 out[4][GX_BATCH_ROOM]);

// gx_record.cpp
void GX_RecordDraw(u32 prim, u32 fmt, u32 n);
void GX_RecordCopy(GXHostRecordKind kind, const void* dest, u32 w, u32 h, u32 format);
u32 GX_TevKey();

// gx_copy.cpp: host: EFB copies and frame-buffer conversion through the SSE2
// kernels (true, the default where the CPU has them) or the scalar ones; both
// give the same bits. Main thread, between copies.
void GX_HostSetCopyVectors(bool on);
bool GX_CopyVectors();
