// GX vertex path: descriptors, attribute formats, arrays, immediate vertex
// submission and display lists. Immediate calls append big-endian bytes, as
// the command FIFO would carry them; GXEnd and GXCallDisplayList decode the
// same byte layout, check every index against its array, transform the
// vertices and hand them to the rasteriser. Main thread only; a draw's
// vertices are decoded and transformed in blocks on the raster workers.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "host/byteorder.h"
#include "host/gx_local.h"
#include "host/os.h"

namespace {

GXVec<u8> gStream;
u8 gPrim = 0, gFmt = 0;
u16 gCount = 0;
bool gRefused = false;  // the open primitive was refused at GXBegin

bool IsPrimitive(u32 prim) {
  switch (prim) {
    case GX_QUADS:
    case GX_TRIANGLES:
    case GX_TRIANGLESTRIP:
    case GX_TRIANGLEFAN:
    case GX_LINES:
    case GX_LINESTRIP:
    case GX_POINTS: return true;
    default: return false;
  }
}

u32 TypeSize(u32 type) {
  switch (type) {
    case GX_U8:
    case GX_S8: return 1;
    case GX_U16:
    case GX_S16: return 2;
    default: return 4;
  }
}

u32 ColorSize(u32 type) {
  switch (type) {
    case GX_RGB565:
    case GX_RGBA4: return 2;
    case GX_RGB8:
    case GX_RGBA6: return 3;
    default: return 4;
  }
}

// Bytes of one element of attr in its array or inline.
u32 ElementSize(u32 fmt, u32 attr) {
  const GXAttrFmt& f = gGX.vat[fmt][attr];
  if (attr < GX_VA_POS) return 1;
  if (attr == GX_VA_POS) return (f.cnt == GX_POS_XY ? 2 : 3) * TypeSize(f.type);
  if (attr == GX_VA_NRM) return (f.cnt == GX_NRM_XYZ ? 3 : 9) * TypeSize(f.type);
  if (attr <= GX_VA_CLR1) return ColorSize(f.type);
  return (f.cnt == GX_TEX_S ? 1 : 2) * TypeSize(f.type);
}

void ReadColor(const u8* p, u32 type, u32 cnt, f32* out) {
  u32 r, g, b, a = 255;
  switch (type) {
    case GX_RGB565: {
      u32 v = ReadBE16(p);
      r = ((v >> 11) & 31) * 255 / 31, g = ((v >> 5) & 63) * 255 / 63, b = (v & 31) * 255 / 31;
      break;
    }
    case GX_RGB8:
    case GX_RGBX8: r = p[0], g = p[1], b = p[2]; break;
    case GX_RGBA4: {
      u32 v = ReadBE16(p);
      r = (v >> 12) * 17, g = ((v >> 8) & 15) * 17, b = ((v >> 4) & 15) * 17, a = (v & 15) * 17;
      break;
    }
    case GX_RGBA6: {
      u32 v = ((u32)p[0] << 16) | ((u32)p[1] << 8) | p[2];
      auto x6 = [](u32 c) { return (c << 2) | (c >> 4); };
      r = x6((v >> 18) & 63), g = x6((v >> 12) & 63), b = x6((v >> 6) & 63), a = x6(v & 63);
      break;
    }
    default: r = p[0], g = p[1], b = p[2], a = p[3]; break;
  }
  if (cnt == GX_CLR_RGB) a = 255;
  out[0] = r / 255.0f, out[1] = g / 255.0f, out[2] = b / 255.0f, out[3] = a / 255.0f;
}

// A vertex layout read once per draw from the descriptor and the format: the
// attributes present, in stream order, and the vertex each decode starts from.
struct VertexPlan {
  struct Attr {
    u8 attr, mode, size;  // mode: GX_DIRECT, GX_INDEX8 or GX_INDEX16; size of its element
    u8 cnt, type, comps;  // comps: components read
    bool isFloat;         // big-endian floats, else fixed point
    u8 dst;               // byte offset in GXInVertex of the first component (not colours)
    f32 scale;            // of fixed-point components
    // An indexed attribute whose array has a count: its elements lie at
    // base + index * stride up to limit bytes (else ArrayElement checks).
    const u8* base;
    u32 stride;
    u64 limit;
  };
  Attr attrs[GX_NUM_ATTRS];
  u32 count = 0;
  GXInVertex start;
};

void MakePlan(u32 fmt, VertexPlan* plan) {
  GXInVertex& v = plan->start;
  memset(&v, 0, sizeof(v));
  v.nrm[2] = 1.0f;
  for (u32 c = 0; c < 2; c++)
    for (u32 k = 0; k < 4; k++) v.col[c][k] = 1.0f;
  v.pnMtx = (u8)gGX.currentMtx;
  for (u32 t = 0; t < 8; t++) v.texMtx[t] = 0xFF;  // the texgen's own matrix
  plan->count = 0;
  for (u32 a = 0; a < GX_NUM_ATTRS; a++) {
    u32 mode = gGX.vtxDesc[a];
    if (mode == GX_NONE) continue;
    const GXAttrFmt& f = gGX.vat[fmt][a];
    VertexPlan::Attr& at = plan->attrs[plan->count++];
    at.attr = (u8)a, at.mode = (u8)mode, at.size = (u8)ElementSize(fmt, a);
    at.cnt = f.cnt, at.type = f.type;
    u32 frac = f.frac;
    if (a == GX_VA_POS) {
      at.comps = f.cnt == GX_POS_XY ? 2 : 3;
    } else if (a == GX_VA_NRM) {
      at.comps = 3;  // normals have fixed fractions: 6 bits for S8, 14 for S16
      frac = f.type == GX_S8 ? 6 : (f.type == GX_S16 ? 14 : 0);
    } else {
      at.comps = f.cnt == GX_TEX_S ? 1 : 2;
    }
    at.scale = 1.0f / (f32)(1u << (frac & 31));
    at.isFloat = TypeSize(f.type) == 4;
    const GXArrayDesc& arr = gGX.arrays[a];
    at.base = mode != GX_DIRECT && arr.count ? arr.base : nullptr;
    at.stride = arr.stride;
    at.limit = (u64)arr.count * arr.stride;
    if (a == GX_VA_POS)
      at.dst = offsetof(GXInVertex, pos);
    else if (a == GX_VA_NRM)
      at.dst = offsetof(GXInVertex, nrm);
    else if (a >= GX_VA_TEX0)
      at.dst = (u8)(offsetof(GXInVertex, tex) + 8 * (a - GX_VA_TEX0));
  }
}

f32 ReadComp(const u8* p, u32 type, f32 scale) {
  switch (type) {
    case GX_U8: return (f32)p[0] * scale;
    case GX_S8: return (f32)(s8)p[0] * scale;
    case GX_U16: return (f32)ReadBE16(p) * scale;
    case GX_S16: return (f32)(s16)ReadBE16(p) * scale;
    default: return ReadBEF32(p);
  }
}

void ReadElement(const u8* p, const VertexPlan::Attr& at, GXInVertex* v) {
  if (at.attr == GX_VA_CLR0 || at.attr == GX_VA_CLR1)
    return ReadColor(p, at.type, at.cnt, v->col[at.attr - GX_VA_CLR0]);
  f32* dst = reinterpret_cast<f32*>(reinterpret_cast<u8*>(v) + at.dst);
  u32 n = at.comps;
  if (at.isFloat) {
    for (u32 i = 0; i < n; i++) dst[i] = ReadBEF32(p + 4 * i);
  } else {
    u32 sz = TypeSize(at.type);
    for (u32 i = 0; i < n; i++) dst[i] = ReadComp(p + i * sz, at.type, at.scale);
  }
  if (n == 1) dst[1] = 0.0f;  // a texture coordinate of s alone
}

// The element at index of attr's array, or null (with a message) when the
// index lies past the array's count or outside the arena that holds it.
const u8* ArrayElement(u32 attr, u32 index, u32 size, const char* who) {
  const GXArrayDesc& a = gGX.arrays[attr];
  if (!a.base) {
    if (who) OSReport("%s: attribute %u is indexed but has no array\n", who, attr);
    return nullptr;
  }
  if (a.count && (u64)index * a.stride + size > (u64)a.count * a.stride) {
    if (who) OSReport("%s: index %u past the %u elements of array %u\n", who, index, a.count, attr);
    return nullptr;
  }
  const u8* p = a.base + (size_t)index * a.stride;
  if (!a.count && OSHostIsArenaRange(a.base, 1) && !OSHostIsArenaRange(p, size)) {
    if (who) OSReport("%s: index %u of array %u reads outside memory\n", who, index, attr);
    return nullptr;
  }
  return p;
}

void BeginBytes(const void* p, u32 n) {
  if (!gGX.inBegin) {
    OSReport("GX: vertex data outside GXBegin/GXEnd ignored\n");
    return;
  }
  const u8* b = static_cast<const u8*>(p);
  gStream.insert(gStream.end(), b, b + n);
}

void Put8(u8 v) { BeginBytes(&v, 1); }
void Put16(u16 v) {
  u8 b[2];
  WriteBE16(b, v);
  BeginBytes(b, 2);
}
void PutF32(f32 v) {
  u8 b[4];
  WriteBEF32(b, v);
  BeginBytes(b, 4);
}

// Decodes the vertex at data (plan's layout); false when an index is out of
// range, with a message unless who is null.
bool DecodeVertex(const VertexPlan& plan, const u8* data, GXInVertex* v, const char* who) {
  memcpy(v, &plan.start, sizeof(*v));
  for (u32 i = 0; i < plan.count; i++) {
    const VertexPlan::Attr& at = plan.attrs[i];
    if (at.attr < GX_VA_POS) {
      u8 idx = *data++;
      if (at.attr == GX_VA_PNMTXIDX)
        v->pnMtx = idx;
      else
        v->texMtx[at.attr - GX_VA_TEX0MTXIDX] = idx;
      continue;
    }
    if (at.mode == GX_DIRECT) {
      ReadElement(data, at, v);
      data += at.size;
      continue;
    }
    u32 index = at.mode == GX_INDEX8 ? *data : ReadBE16(data);
    data += at.mode == GX_INDEX8 ? 1 : 2;
    const u8* p;
    if (at.base && (u64)index * at.stride + at.size <= at.limit) {
      p = at.base + (size_t)index * at.stride;
    } else {
      p = ArrayElement(at.attr, index, at.size, who);
      if (!p) return false;
    }
    ReadElement(p, at, v);
  }
  return true;
}

// Vertices are decoded and transformed in blocks on the raster workers. A
// vertex's result depends only on its bytes (its direct data and indices,
// read against arrays and state that do not change within a draw), so within
// a block a vertex whose bytes repeat an earlier one's reuses its result:
// indexed meshes share most vertices between triangles, and a grid's vertex
// comes back a row of triangles later. A block's distinct results are stored
// packed, so that set-up reads few cache lines.
constexpr u32 kMinVertexBlock = 1024;
constexpr u32 kMaxKeyBytes = 32;  // longer vertices are not looked up
constexpr u32 kDedupBits = 14;

struct DecodeJob {
  VertexPlan plan;
  const u8* data;
  u32 n, size, perBlock;
  bool transform;
  GXClipVertex* out;  // the draw's vertices after transform
  u32* slot;          // per vertex of the draw, where in out it lies
  std::atomic<bool> failed{false};
};

// A vertex's bytes as a key: kWords little-endian words, zero past its size.
template <u32 kWords>
struct VertexKey {
  u64 w[kWords ? kWords : 1];
  bool operator==(const VertexKey& o) const {
    bool same = true;
    for (u32 i = 0; i < kWords; i++) same &= w[i] == o.w[i];
    return same;
  }
};

// The key of the vertex at p whose words run past the draw's data.
template <u32 kWords>
[[gnu::noinline]] VertexKey<kWords> LoadKeyCopied(const u8* p, u32 size) {
  u8 buf[kMaxKeyBytes] = {};
  memcpy(buf, p, size);
  VertexKey<kWords> k;
  memcpy(k.w, buf, sizeof(k.w));
  return k;
}

// lastMask keeps the bytes of the last word that belong to the vertex;
// whole is true when the words' bytes all lie in the draw's data.
template <u32 kWords>
[[gnu::always_inline]] inline VertexKey<kWords> LoadKey(const u8* p, u32 size, u64 lastMask, bool whole) {
  if constexpr (kWords == 0) {
    return {};  // no key: nothing is looked up
  } else {
    if (!whole) return LoadKeyCopied<kWords>(p, size);
    VertexKey<kWords> k;
    for (u32 w = 0; w < kWords; w++) memcpy(&k.w[w], p + 8 * w, 8);
    k.w[kWords - 1] &= lastMask;
    return k;
  }
}

// Each thread's direct-mapped table of earlier vertices, by their bytes
// (entry: vertex index + 1). Never cleared: an entry counts only when it
// names an earlier vertex of the same block whose bytes match.
thread_local GXVec<u32> tDedup;

// Decodes and transforms vertices [begin, end) of the job; kWords is the
// words of their keys, 0 to look none up. False when an index is bad.
template <u32 kWords>
bool DecodeRange(DecodeJob& job, u32 begin, u32 end) {
  u32* table = nullptr;
  u32 wholeEnd = 0;  // vertices before it load their key's words in place
  u64 lastMask = job.size % 8 ? ~0ull >> (64 - 8 * (job.size % 8)) : ~0ull;
  if (kWords) {
    if (tDedup.empty()) tDedup.resize(1u << kDedupBits);
    table = tDedup.data();
    size_t bytes = (size_t)job.n * job.size, wordBytes = 8 * kWords;
    if (bytes >= wordBytes) wholeEnd = (u32)std::min<size_t>(end, (bytes - wordBytes) / job.size + 1);
  }
  // Distinct vertices wait here to be transformed four at a time.
  constexpr u32 kPending = 4;
  GXInVertex pending[kPending];
  u32 numPending = 0;
  u32 out = begin;  // a block's distinct vertices lie packed from its start
  // The table's entries are looked up a few vertices ahead, so that the
  // loads of its scattered lines overlap.
  constexpr u32 kAhead = 8;
  u32 ahead[kAhead];
  auto entryOf = [&](u32 i) {
    VertexKey<kWords> key = LoadKey<kWords>(job.data + (size_t)i * job.size, job.size, lastMask, i < wholeEnd);
    u64 h = 0;
    for (u32 w = 0; w < kWords; w++) h = (h ^ key.w[w]) * 0x9E3779B97F4A7C15ull;
    u32 e = (u32)(h >> (64 - kDedupBits));
    __builtin_prefetch(&table[e]);
    return e;
  };
  if (kWords)
    for (u32 i = begin; i < end && i < begin + kAhead; i++) ahead[i % kAhead] = entryOf(i);
  for (u32 i = begin; i < end; i++) {
    const u8* raw = job.data + (size_t)i * job.size;
    u32* entry = nullptr;
    if (kWords) {
      entry = &table[ahead[i % kAhead]];
      if (i + kAhead < end) ahead[i % kAhead] = entryOf(i + kAhead);
      u32 j = *entry - 1;  // wraps past every index when empty
      if (j >= begin && j < i &&
          LoadKey<kWords>(raw, job.size, lastMask, i < wholeEnd) ==
              LoadKey<kWords>(job.data + (size_t)j * job.size, job.size, lastMask, j < wholeEnd)) {
        job.slot[i] = job.slot[j];
        continue;
      }
    }
    if (!DecodeVertex(job.plan, raw, &pending[numPending], nullptr)) return false;
    if (++numPending == kPending) {
      if (job.transform) GX_TransformVertices(pending, kPending, &job.out[out + 1 - kPending]);
      numPending = 0;
    }
    job.slot[i] = out++;
    if (kWords) *entry = i + 1;
  }
  if (numPending && job.transform) GX_TransformVertices(pending, numPending, &job.out[out - numPending]);
  return true;
}

void DecodeBlock(void* ctx, u32 b) {
  DecodeJob& job = *static_cast<DecodeJob*>(ctx);
  u32 begin = b * job.perBlock, end = std::min(job.n, begin + job.perBlock);
  u32 words = job.size <= kMaxKeyBytes && end - begin >= 16 ? (job.size + 7) / 8 : 0;
  bool ok;
  switch (words) {
    case 1: ok = DecodeRange<1>(job, begin, end); break;
    case 2: ok = DecodeRange<2>(job, begin, end); break;
    case 3: ok = DecodeRange<3>(job, begin, end); break;
    case 4: ok = DecodeRange<4>(job, begin, end); break;
    default: ok = DecodeRange<0>(job, begin, end); break;
  }
  if (!ok) job.failed.store(true, std::memory_order_relaxed);
}

// Decodes, transforms and draws n vertices in data (already size-checked).
void Draw(u32 prim, u32 fmt, const u8* data, u32 n, const char* who) {
  if (n == 0) return;
  DecodeJob job;
  GX_DrawRoom(n, &job.out, &job.slot);
  MakePlan(fmt, &job.plan);
  job.data = data, job.n = n, job.size = GX_VertexSize(fmt);
  // One block with one thread (the most reuse), else two a thread.
  u32 threads = GX_RasterThreads();
  u32 parts = threads == 1 ? 1 : 2 * threads;
  job.perBlock = std::max(kMinVertexBlock, (n + parts - 1) / parts);
  job.transform = gGX.rasterEnabled;
  if (job.transform) GX_PrepareTransform();
  GX_ParallelFor((n + job.perBlock - 1) / job.perBlock, DecodeBlock, &job);
  if (job.failed.load()) {
    // Refused as a whole; report the first bad vertex as a serial decode would.
    GXInVertex in;
    for (u32 i = 0; i < n && DecodeVertex(job.plan, data + (size_t)i * job.size, &in, who); i++) {}
    return;
  }
  if (gGX.recording) GX_RecordDraw(prim, fmt, n);
  if (!gGX.rasterEnabled) return;
  GX_DrawPrimitive(prim, job.out, job.slot, n);
}

}  // namespace

// ---- Formats and arrays -------------------------------------------------------------

void GXClearVtxDesc() {
  memset(gGX.vtxDesc, 0, sizeof(gGX.vtxDesc));
  gGX.vtxDesc[GX_VA_POS] = GX_DIRECT;
}

void GXSetVtxDesc(GXAttr attr, GXAttrType type) {
  if (attr >= GX_NUM_ATTRS) {
    OSReport("GXSetVtxDesc: unknown attribute %u\n", (u32)attr);
    return;
  }
  // Matrix indices are always direct bytes.
  if (attr < GX_VA_POS && type != GX_NONE) type = GX_DIRECT;
  gGX.vtxDesc[attr] = (u8)(type & 3);
}

void GXSetVtxDescv(const GXVtxDescList* list) {
  for (u32 i = 0; list && i < GX_NUM_ATTRS + 1 && list[i].attr != GX_VA_NULL; i++)
    GXSetVtxDesc(list[i].attr, list[i].type);
}

void GXGetVtxDescv(GXVtxDescList* list) {
  for (u32 i = 0; i < GX_NUM_ATTRS; i++) list[i] = {(GXAttr)i, (GXAttrType)gGX.vtxDesc[i]};
  list[GX_NUM_ATTRS] = {GX_VA_NULL, GX_NONE};
}

void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, u8 frac) {
  if (fmt >= GX_MAX_VTXFMT || attr < GX_VA_POS || attr >= GX_NUM_ATTRS) {
    OSReport("GXSetVtxAttrFmt: bad format %u or attribute %u\n", (u32)fmt, (u32)attr);
    return;
  }
  gGX.vat[fmt][attr] = {(u8)(cnt & 3), (u8)(type & 7), (u8)(frac & 31)};
}

void GXSetArray(GXAttr attr, const void* base, u8 stride, u32 count) {
  if (attr < GX_VA_POS || attr >= GX_NUM_ATTRS) return;
  gGX.arrays[attr] = {static_cast<const u8*>(base), stride, count};
}

u32 GX_VertexSize(u32 fmt) {
  u32 size = 0;
  for (u32 a = 0; a < GX_NUM_ATTRS; a++) {
    switch (gGX.vtxDesc[a]) {
      case GX_DIRECT: size += ElementSize(fmt, a); break;
      case GX_INDEX8: size += 1; break;
      case GX_INDEX16: size += 2; break;
      default: break;
    }
  }
  return size;
}

bool GX_DecodeVertices(const u8* data, u32 fmt, u32 n, GXInVertex* out, const char* who) {
  VertexPlan plan;
  MakePlan(fmt, &plan);
  u32 size = GX_VertexSize(fmt);
  for (u32 i = 0; i < n; i++, data += size)
    if (!DecodeVertex(plan, data, &out[i], who)) return false;
  return true;
}

// ---- Immediate primitives ------------------------------------------------------------

void GXBegin(GXPrimitive prim, GXVtxFmt fmt, u16 nverts) {
  if (gGX.inBegin) OSReport("GXBegin: previous primitive was not ended; dropped\n");
  gStream.clear();
  gGX.inBegin = true;
  gPrim = prim;
  gFmt = fmt;
  gCount = nverts;
  gRefused = !IsPrimitive(prim) || fmt >= GX_MAX_VTXFMT;
  if (gRefused) OSReport("GXBegin: unknown primitive 0x%02X or format %u\n", (u32)prim, (u32)fmt);
}

void GXEnd() {
  if (!gGX.inBegin) {
    OSReport("GXEnd: no primitive open\n");
    return;
  }
  gGX.inBegin = false;
  if (gRefused) return;
  u32 expected = gCount * GX_VertexSize(gFmt);
  if (gStream.size() != expected) {
    OSReport("GXEnd: %u bytes of vertex data, expected %u for %u vertices; dropped\n", (u32)gStream.size(), expected,
             (u32)gCount);
    return;
  }
  Draw(gPrim, gFmt, gStream.data(), gCount, "GXEnd");
}

void GXMatrixIndex1u8(u8 index) { Put8(index); }
void GXPosition3f32(f32 x, f32 y, f32 z) { PutF32(x), PutF32(y), PutF32(z); }
void GXPosition2f32(f32 x, f32 y) { PutF32(x), PutF32(y); }
void GXPosition3s16(s16 x, s16 y, s16 z) { Put16((u16)x), Put16((u16)y), Put16((u16)z); }
void GXPosition2s16(s16 x, s16 y) { Put16((u16)x), Put16((u16)y); }
void GXPosition3u16(u16 x, u16 y, u16 z) { Put16(x), Put16(y), Put16(z); }
void GXPosition3s8(s8 x, s8 y, s8 z) { Put8((u8)x), Put8((u8)y), Put8((u8)z); }
void GXPosition1x16(u16 index) { Put16(index); }
void GXPosition1x8(u8 index) { Put8(index); }
void GXNormal3f32(f32 x, f32 y, f32 z) { PutF32(x), PutF32(y), PutF32(z); }
void GXNormal3s16(s16 x, s16 y, s16 z) { Put16((u16)x), Put16((u16)y), Put16((u16)z); }
void GXNormal1x16(u16 index) { Put16(index); }
void GXNormal1x8(u8 index) { Put8(index); }
void GXColor4u8(u8 r, u8 g, u8 b, u8 a) { Put8(r), Put8(g), Put8(b), Put8(a); }
void GXColor3u8(u8 r, u8 g, u8 b) { Put8(r), Put8(g), Put8(b); }
void GXColor1u32(u32 rgba) { Put16((u16)(rgba >> 16)), Put16((u16)rgba); }
void GXColor1u16(u16 c) { Put16(c); }
void GXColor1x16(u16 index) { Put16(index); }
void GXColor1x8(u8 index) { Put8(index); }
void GXTexCoord2f32(f32 s, f32 t) { PutF32(s), PutF32(t); }
void GXTexCoord2s16(s16 s, s16 t) { Put16((u16)s), Put16((u16)t); }
void GXTexCoord2u16(u16 s, u16 t) { Put16(s), Put16(t); }
void GXTexCoord2u8(u8 s, u8 t) { Put8(s), Put8(t); }
void GXTexCoord1x16(u16 index) { Put16(index); }
void GXTexCoord1x8(u8 index) { Put8(index); }

// ---- Display lists ----------------------------------------------------------------------

void GXCallDisplayList(const void* list, u32 nbytes) {
  if (gGX.inBegin) {
    OSReport("GXCallDisplayList: called inside GXBegin/GXEnd; refused\n");
    return;
  }
  if (!list) {
    OSReport("GXCallDisplayList: null list\n");
    return;
  }
  const u8* p = static_cast<const u8*>(list);
  u32 at = 0;
  while (at < nbytes) {
    u8 op = p[at];
    if (op == 0x00) {  // NOP padding
      at++;
      continue;
    }
    u32 prim = op & 0xF8, fmt = op & 7;
    if (!IsPrimitive(prim)) {
      OSReport("GXCallDisplayList: unknown opcode 0x%02X at byte %u; list stopped\n", (u32)op, at);
      return;
    }
    if (at + 3 > nbytes) {
      OSReport("GXCallDisplayList: primitive header cut at byte %u; list stopped\n", at);
      return;
    }
    u32 n = ReadBE16(p + at + 1);
    u64 size = (u64)n * GX_VertexSize(fmt);
    if (at + 3 + size > nbytes) {
      OSReport(
          "GXCallDisplayList: %u vertices at byte %u run past the list's %u bytes; "
          "list stopped\n",
          n, at, nbytes);
      return;
    }
    Draw(prim, fmt, p + at + 3, n, "GXCallDisplayList");
    at += 3 + (u32)size;
  }
}

void GXSetLineWidth(u8 width, u32) { gGX.lineWidth = width; }
void GXSetPointSize(u8 size, u32) { gGX.pointSize = size; }
void GXSetCullMode(GXCullMode mode) { gGX.cull = mode & 3; }
void GXGetCullMode(GXCullMode* mode) {
  if (mode) *mode = (GXCullMode)gGX.cull;
}
void GXSetClipMode(GXClipMode mode) { gGX.clip = mode & 1; }
