// GX textures: texture and palette objects, the console's tiled texel
// layouts (4x4, 8x4 and 8x8 blocks of 32 bytes; RGBA8 as two 32-byte halves
// of AR and GB pairs; CMPR as 8x8 tiles of four DXT1-style 4x4 sub-blocks),
// decoding to RGBA and sampling with wrap modes, filters and mipmaps.
//
// A loaded map is kept like the hardware's texture cache: reloading an
// identical object keeps its texels until GXInvalidateTexAll, a palette load
// it reads, or an EFB copy into its memory. A load takes the bytes it reads;
// their texels are decoded only when a draw that samples them is shaded, once
// for equal bytes however often they are loaded. Main thread only.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/byteorder.h"
#include "host/gx_local.h"
#include "host/gx_math.h"
#include "host/os.h"

namespace {

struct FmtInfo {
  u8 bw, bh, bpp;
};

bool Info(u32 format, FmtInfo* out) {
  switch (format) {
    case GX_TF_I4:
    case GX_TF_C4:
    case GX_TF_CMPR: *out = {8, 8, 4}; return true;
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_C8:
    case GX_TF_Z8: *out = {8, 4, 8}; return true;
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3:
    case GX_TF_C14X2:
    case GX_TF_Z16: *out = {4, 4, 16}; return true;
    case GX_TF_RGBA8:
    case GX_TF_Z24X8: *out = {4, 4, 32}; return true;
    default: return false;
  }
}

u32 LevelSize(u32 format, u32 w, u32 h) {
  FmtInfo fi = {};
  if (!Info(format, &fi)) return 0;
  u32 tiles = ((w + fi.bw - 1) / fi.bw) * ((h + fi.bh - 1) / fi.bh);
  return tiles * (fi.bpp == 32 ? 64 : 32);
}

u32 X5(u32 v) { return (v << 3) | (v >> 2); }
u32 X6(u32 v) { return (v << 2) | (v >> 4); }
u32 X3(u32 v) { return (v << 5) | (v << 2) | (v >> 1); }

u32 FromRGB565(u32 v) { return GX_PackRGBA(X5(v >> 11), X6((v >> 5) & 63), X5(v & 31), 255); }

u32 FromRGB5A3(u32 v) {
  if (v & 0x8000) return GX_PackRGBA(X5((v >> 10) & 31), X5((v >> 5) & 31), X5(v & 31), 255);
  return GX_PackRGBA(((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17, X3((v >> 12) & 7));
}

u32 FromIA8(u32 v) {
  u32 i = v & 255;
  return GX_PackRGBA(i, i, i, v >> 8);
}

u32 Intensity(u32 i) { return GX_PackRGBA(i, i, i, i); }

u32 PaletteEntry(const GXTlutObj* tlut, u32 index) {
  if (!tlut || !tlut->lut || index >= tlut->entries) return 0;
  u32 v = ReadBE16(static_cast<const u8*>(tlut->lut) + 2 * index);
  switch (tlut->format) {
    case GX_TL_RGB565: return FromRGB565(v);
    case GX_TL_RGB5A3: return FromRGB5A3(v);
    default: return FromIA8(v);
  }
}

u32 DecodeCMPR(const u8* image, u32 width, u32 x, u32 y) {
  const u8* b = image + GX_TexelOffset(GX_TF_CMPR, width, x, y);
  u32 c0 = ReadBE16(b), c1 = ReadBE16(b + 2);
  u32 sel = (b[4 + (y & 3)] >> (6 - 2 * (x & 3))) & 3;
  u32 p0 = FromRGB565(c0), p1 = FromRGB565(c1);
  if (sel < 2) return sel ? p1 : p0;
  u32 out = 0;
  for (u32 k = 0; k < 3; k++) {
    u32 a = (p0 >> (8 * k)) & 255, e = (p1 >> (8 * k)) & 255, v;
    if (c0 > c1)
      v = sel == 2 ? (2 * a + e) / 3 : (a + 2 * e) / 3;
    else
      v = sel == 2 ? (a + e) / 2 : 0;
    out |= v << (8 * k);
  }
  bool transparent = c0 <= c1 && sel == 3;
  return out | (transparent ? 0u : 0xFF000000u);
}

// The texel at p of a format other than CMPR (x picks a 4-bit texel's half
// of its byte).
u32 DecodeAt(const u8* p, u32 format, u32 x, const GXTlutObj* tlut) {
  FmtInfo fi = {};
  Info(format, &fi);
  u32 nib = fi.bpp == 4 ? ((x & 1) ? (p[0] & 15) : (p[0] >> 4)) : 0;
  switch (format) {
    case GX_TF_I4: return Intensity(nib * 17);
    case GX_TF_I8:
    case GX_TF_Z8: return Intensity(p[0]);
    case GX_TF_IA4: return GX_PackRGBA((p[0] & 15) * 17, (p[0] & 15) * 17, (p[0] & 15) * 17, (p[0] >> 4) * 17);
    case GX_TF_IA8: return FromIA8(ReadBE16(p));
    case GX_TF_RGB565: return FromRGB565(ReadBE16(p));
    case GX_TF_RGB5A3: return FromRGB5A3(ReadBE16(p));
    case GX_TF_Z16: return Intensity(p[0]);
    case GX_TF_RGBA8: return GX_PackRGBA(p[1], p[32], p[33], p[0]);
    case GX_TF_Z24X8: return Intensity(p[1]);
    case GX_TF_C4: return PaletteEntry(tlut, nib);
    case GX_TF_C8: return PaletteEntry(tlut, p[0]);
    case GX_TF_C14X2: return PaletteEntry(tlut, ReadBE16(p) & 0x3FFF);
    default: return 0;
  }
}

u32 DecodeTexel(const u8* image, u32 format, u32 width, u32 x, u32 y, const GXTlutObj* tlut) {
  if (format == GX_TF_CMPR) return DecodeCMPR(image, width, x, y);
  return DecodeAt(image + GX_TexelOffset(format, width, x, y), format, x, tlut);
}

// out[y * width + x] = texel(p, x) for every texel, p its bytes (GX_TexelOffset's
// layout: tiles of fi's size, a 4-bit texel in its byte's half that x picks,
// a 32-bit texel's first half).
template <typename Texel>
void DecodeRows(const u8* image, const FmtInfo& fi, u32 width, u32 height, u32* out, Texel texel) {
  const u32 tilesX = (width + fi.bw - 1) / fi.bw, tileBytes = fi.bpp == 32 ? 64 : 32;
  const u32 rowBytes = fi.bpp == 32 ? fi.bw * 2 : fi.bw * fi.bpp / 8;
  for (u32 y = 0; y < height; y++) {
    const u8* row = image + (size_t)(y / fi.bh) * tilesX * tileBytes + (y % fi.bh) * rowBytes;
    u32* o = out + (size_t)y * width;
    for (u32 x0 = 0; x0 < width; x0 += fi.bw, row += tileBytes) {
      const u32 n = std::min<u32>(fi.bw, width - x0);
      for (u32 i = 0; i < n; i++) {
        const u32 x = x0 + i;
        o[x] = texel(row + (fi.bpp == 32 ? i * 2 : i * fi.bpp / 8), x);
      }
    }
  }
}

bool IsCI(u32 format) { return format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2; }

bool SameObject(const GXTexObj& a, const GXTexObj& b) {
  return a.image == b.image && a.width == b.width && a.height == b.height && a.format == b.format &&
         a.mipmap == b.mipmap && a.maxLod == b.maxLod && a.tlutName == b.tlutName && a.valid == b.valid;
}

bool CheckObj(GXTexObj* obj, const char* who) {
  FmtInfo fi = {};
  obj->valid = 0;
  if (!Info(obj->format, &fi)) {
    OSReport("%s: unknown texture format %u\n", who, obj->format);
    return false;
  }
  if (!obj->width || !obj->height || obj->width > GX_MAX_TEXTURE_SIZE || obj->height > GX_MAX_TEXTURE_SIZE) {
    OSReport("%s: texture size %u x %u outside 1..%u\n", who, obj->width, obj->height, GX_MAX_TEXTURE_SIZE);
    return false;
  }
  if (!obj->image) {
    OSReport("%s: texture without image\n", who);
    return false;
  }
  obj->valid = 1;
  return true;
}

u32 MaxLevels(u32 w, u32 h) {
  u32 n = 1;
  while ((w > 1 || h > 1) && n < 11) w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1, n++;
  return n;
}

// Loaded textures by the address of their image: a map loaded again from
// bytes equal to a record's (a dirty map whose memory did not change) takes
// that record, so the texels are decoded once however often it is loaded.
// Past kCacheBytes the least recently loaded records are let go (queued draws
// keep theirs).
struct CachedTex {
  std::shared_ptr<GXDecodedTex> tex;
  u64 used = 0;
  size_t bytes = 0;
};
constexpr size_t kCacheBytes = 64u << 20;
using TexCache = std::unordered_map<const void*, CachedTex, std::hash<const void*>, std::equal_to<const void*>,
                                    HostAllocator<std::pair<const void* const, CachedTex>>>;
TexCache* gCache;
size_t gCacheBytes = 0;
u64 gCacheClock = 0;

bool SameSource(const GXDecodedTex& t, const GXTexObj& o, u32 levels, const u8* image, size_t size,
                const GXTlutObj* tlut) {
  if (t.format != o.format || t.levels.size() != levels || t.levels[0].width != o.width ||
      t.levels[0].height != o.height || t.image.size() != size || (tlut != nullptr) != (t.tlut.lut != nullptr))
    return false;
  if (tlut && (tlut->format != t.tlut.format || tlut->entries != t.tlut.entries ||
               memcmp(t.palette.data(), tlut->lut, t.palette.size()) != 0))
    return false;
  return memcmp(t.image.data(), image, size) == 0;
}

void TrimCache() {
  while (gCacheBytes > kCacheBytes && !gCache->empty()) {
    auto oldest = gCache->begin();
    for (auto it = gCache->begin(); it != gCache->end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    gCacheBytes -= oldest->second.bytes;
    gCache->erase(oldest);
  }
}

void Decode(GXTexMapState& m) {
  m.dirty = false;
  m.tex.reset();
  if (!m.obj.valid) return;
  const GXTlutObj* tlut = nullptr;
  if (m.obj.ci) {
    if (m.obj.tlutName >= GX_MAX_TLUT || !gGX.tluts[m.obj.tlutName].lut) {
      OSReport("GX: palette %u of a colour-index texture is not loaded\n", m.obj.tlutName);
    } else {
      tlut = &gGX.tluts[m.obj.tlutName];
    }
  }
  u32 levels = 1;
  if (m.obj.mipmap) {
    levels = MaxLevels(m.obj.width, m.obj.height);
    u32 byLod = m.obj.maxLod > 0.0f ? (u32)m.obj.maxLod + 1 : 1;
    if (byLod < levels) levels = byLod;
  }
  const u8* image = static_cast<const u8*>(m.obj.image);
  u32 total = GXGetTexBufferSize(m.obj.width, m.obj.height, m.obj.format, m.obj.mipmap, (u8)(levels - 1));
  if (OSHostIsArenaRange(image, 1) && !OSHostIsArenaRange(image, total)) {
    OSReport("GX: texture of %u bytes at %p runs past the end of memory\n", total, image);
    return;
  }
  if (!gCache) gCache = HostNew<TexCache>();
  CachedTex& slot = (*gCache)[image];
  slot.used = ++gCacheClock;
  if (slot.tex && SameSource(*slot.tex, m.obj, levels, image, total, tlut)) {
    m.tex = slot.tex;
    return;
  }
  // A new record: queued draws may still read the one this slot held.
  auto tex = std::allocate_shared<GXDecodedTex>(HostAllocator<GXDecodedTex>());
  tex->format = m.obj.format;
  tex->image.assign(image, image + total);
  if (tlut) {
    tex->tlut = *tlut;
    const u8* lut = static_cast<const u8*>(tlut->lut);
    tex->palette.assign(lut, lut + 2 * (size_t)tlut->entries);
  }
  tex->levels.resize(levels);
  size_t texels = 0;
  u32 w = m.obj.width, h = m.obj.height;
  for (u32 l = 0; l < levels; l++) {
    tex->levels[l].width = w, tex->levels[l].height = h;
    texels += (size_t)w * h;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  tex->pending = true;
  gCacheBytes -= slot.bytes;
  slot.bytes = total + tex->palette.size() + 4 * texels;
  gCacheBytes += slot.bytes;
  slot.tex = tex;
  m.tex = std::move(tex);
  TrimCache();
}

// A coordinate wrapped into [0, n); a power-of-two size wraps by a mask,
// which is the same as the modulo.
s32 Wrap(s32 c, s32 n, u32 mode) {
  bool pow2 = (n & (n - 1)) == 0;
  if (mode == GX_REPEAT) {
    if (pow2) return c & (n - 1);
    c %= n;
    return c < 0 ? c + n : c;
  }
  if (mode == GX_MIRROR) {
    s32 p = pow2 ? c & (2 * n - 1) : c % (2 * n);
    if (p < 0) p += 2 * n;
    return p < n ? p : 2 * n - 1 - p;
  }
  return c < 0 ? 0 : (c >= n ? n - 1 : c);
}

f32 SafeCoord(f32 v) {
  if (!(v > -1e7f)) return -1e7f;  // also NaN
  return v < 1e7f ? v : 1e7f;
}

// Blends the texels at (x0, y0), (x1, y0), (x0, y1), (x1, y1) by the
// weights of x1 and y1 in 1/256 (0..256), channel by channel:
// ((a (256 - wx) + b wx) (256 - wy) + (c (256 - wx) + d wx) wy + 2^15) >> 16.
void Bilinear(u32 c00, u32 c10, u32 c01, u32 c11, s32 wx, s32 wy, s32 out[4]) {
#if defined(__SSE2__)
  // Both rows at once in 16-bit lanes (a row's blend is at most 255 * 256),
  // then the column blend in 32 bits.
  __m128i zero = _mm_setzero_si128();
  __m128i left = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, (int)c01, (int)c00), zero);
  __m128i right = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, (int)c11, (int)c10), zero);
  __m128i rows = _mm_add_epi16(_mm_mullo_epi16(left, _mm_set1_epi16((short)(256 - wx))),
                               _mm_mullo_epi16(right, _mm_set1_epi16((short)wx)));
  short wt = (short)(256 - wy), wb = (short)wy;
  __m128i wv = _mm_set_epi16(wb, wb, wb, wb, wt, wt, wt, wt);
  __m128i lo = _mm_mullo_epi16(rows, wv), hi = _mm_mulhi_epu16(rows, wv);
  __m128i sum = _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi));
  sum = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(32768)), 16);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sum);
#else
  for (u32 k = 0; k < 4; k++) {
    s32 a = (c00 >> (8 * k)) & 255, b = (c10 >> (8 * k)) & 255;
    s32 c = (c01 >> (8 * k)) & 255, d = (c11 >> (8 * k)) & 255;
    s32 top = a * (256 - wx) + b * wx, bot = c * (256 - wx) + d * wx;
    out[k] = (top * (256 - wy) + bot * wy + 32768) >> 16;
  }
#endif
}

typedef f32 F32x4 __attribute__((vector_size(16)));
typedef s32 S32x4 __attribute__((vector_size(16)));
typedef s16 S16x4 __attribute__((vector_size(8)));

F32x4 Sel(S32x4 m, F32x4 a, F32x4 b) { return (F32x4)((m & (S32x4)a) | (~m & (S32x4)b)); }

// SafeCoord's clamp of four lanes.
[[gnu::always_inline]] inline F32x4 SafeCoord4(F32x4 uv) {
#if defined(__SSE2__)
  // maxps gives its second operand for NaN.
  __m128 v;
  memcpy(&v, &uv, sizeof(v));
  v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-1e7f)), _mm_set1_ps(1e7f));
  memcpy(&uv, &v, sizeof(v));
  return uv;
#else
  uv = Sel(uv > -1e7f, uv, F32x4{} - 1e7f);  // NaN too
  return Sel(uv < 1e7f, uv, F32x4{} + 1e7f);
#endif
}

// True when every lane of a equals that of b.
[[gnu::always_inline]] inline bool Same4(S32x4 a, S32x4 b) {
#if defined(__SSE2__)
  __m128i x, y;
  memcpy(&x, &a, sizeof(x));
  memcpy(&y, &b, sizeof(y));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(x, y)) == 0xFFFF;
#else
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
#endif
}

// Bilinear footprints of coordinates in texels, several at once (u and v of
// up to two levels): kept inside +/-1e7 as SafeCoord does, less half a
// texel, then floored (*base) and the fraction in 1/256 (*weight). The floor
// may lose the sign of a zero, which neither result can show.
void Footprints(F32x4 uv, S32x4* base, S32x4* weight) {
  uv = SafeCoord4(uv) - 0.5f;
  F32x4 f = __builtin_convertvector(__builtin_convertvector(uv, S32x4), F32x4);
  f -= Sel(f > uv, F32x4{} + 1.0f, F32x4{});
  *base = __builtin_convertvector(f, S32x4);
  *weight = __builtin_convertvector((uv - f) * 256.0f, S32x4);
}

// The bilinear sample of level l whose footprint starts at (x0, y0).
void BilinearAt(const GXDecodedLevel& l, const GXTexObj& o, s32 x0, s32 y0, s32 wx, s32 wy, s32 out[4]) {
  s32 w = (s32)l.width, h = (s32)l.height;
  u32 xa, xb, ya, yb;
  if (o.wrapS == GX_REPEAT && o.wrapT == GX_REPEAT && (w & (w - 1)) == 0 && (h & (h - 1)) == 0) {
    xa = (u32)(x0 & (w - 1)), xb = (u32)((x0 + 1) & (w - 1));  // the common case: Wrap's masks
    ya = (u32)(y0 & (h - 1)), yb = (u32)((y0 + 1) & (h - 1));
  } else {
    xa = (u32)Wrap(x0, w, o.wrapS), xb = (u32)Wrap(x0 + 1, w, o.wrapS);
    ya = (u32)Wrap(y0, h, o.wrapT), yb = (u32)Wrap(y0 + 1, h, o.wrapT);
  }
  const u32* ra = &l.texels[ya * l.width];
  const u32* rb = &l.texels[yb * l.width];
  Bilinear(ra[xa], ra[xb], rb[xa], rb[xb], wx, wy, out);
}

u32 Fetch(const GXDecodedLevel& l, const GXTexObj& o, s32 x, s32 y) {
  return l.texels[(u32)Wrap(y, (s32)l.height, o.wrapT) * l.width + (u32)Wrap(x, (s32)l.width, o.wrapS)];
}

void SampleLevel(const GXDecodedLevel& l, const GXTexObj& o, f32 s, f32 t, bool linear, s32 out[4]) {
  f32 u = SafeCoord(s * (f32)l.width), v = SafeCoord(t * (f32)l.height);
  if (!linear) {
    u32 c = Fetch(l, o, (s32)floorf(u), (s32)floorf(v));
    for (u32 k = 0; k < 4; k++) out[k] = (s32)((c >> (8 * k)) & 255);
    return;
  }
  S32x4 base, weight;
  Footprints(F32x4{s * (f32)l.width, t * (f32)l.height, 0.0f, 0.0f}, &base, &weight);
  BilinearAt(l, o, base[0], base[1], weight[0], weight[1], out);
}

}  // namespace

u32 GX_TexelOffset(u32 format, u32 width, u32 x, u32 y) {
  FmtInfo fi = {};
  if (!Info(format, &fi)) return 0;
  // Blocks are 4 or 8 texels a side: shifts and masks, not divisions.
  u32 sx = fi.bw == 8 ? 3 : 2, sy = fi.bh == 8 ? 3 : 2;
  u32 tilesX = (width + fi.bw - 1) >> sx;
  u32 tile = (y >> sy) * tilesX + (x >> sx);
  if (format == GX_TF_CMPR) {
    u32 sub = ((y & 7) / 4) * 2 + (x & 7) / 4;
    return tile * 32 + sub * 8;
  }
  u32 idx = ((y & (fi.bh - 1)) << sx) + (x & (fi.bw - 1));
  if (fi.bpp == 32) return tile * 64 + idx * 2;  // AR half; GB half 32 bytes later
  return tile * 32 + idx * fi.bpp / 8;
}

void GX_DecodeTexture(const u8* image, u32 format, u32 width, u32 height, const GXTlutObj* tlut, u32* out) {
  if (!out) return;
  if (format == GX_TF_RGBA8) {
    // The EFB copies' format, tile by tile: 16 (alpha, red) pairs, then 16
    // (green, blue) pairs.
    const u32 tilesX = (width + 3) / 4;
    for (u32 ty = 0; ty * 4 < height; ty++)
      for (u32 tx = 0; tx < tilesX; tx++) {
        const u8* t = image + (size_t)(ty * tilesX + tx) * 64;
        for (u32 i = 0; i < 16; i++) {
          const u32 x = tx * 4 + (i & 3), y = ty * 4 + (i >> 2);
          if (x < width && y < height)
            out[y * width + x] = GX_PackRGBA(t[2 * i + 1], t[32 + 2 * i], t[33 + 2 * i], t[2 * i]);
        }
      }
    return;
  }
  FmtInfo fi = {};
  if (format == GX_TF_CMPR || !Info(format, &fi)) {
    for (u32 y = 0; y < height; y++)
      for (u32 x = 0; x < width; x++) out[y * width + x] = DecodeTexel(image, format, width, x, y, tlut);
    return;
  }
  // Row by row through the tiles, the format's case chosen once: DecodeTexel's
  // texels, without its offset sums for each of them.
  switch (format) {
    case GX_TF_I8:
    case GX_TF_Z8:
    case GX_TF_Z16: return DecodeRows(image, fi, width, height, out, [](const u8* p, u32) { return Intensity(p[0]); });
    case GX_TF_IA8:
      return DecodeRows(image, fi, width, height, out, [](const u8* p, u32) { return FromIA8(ReadBE16(p)); });
    case GX_TF_RGB565:
      return DecodeRows(image, fi, width, height, out, [](const u8* p, u32) { return FromRGB565(ReadBE16(p)); });
    case GX_TF_RGB5A3:
      return DecodeRows(image, fi, width, height, out, [](const u8* p, u32) { return FromRGB5A3(ReadBE16(p)); });
    case GX_TF_C8:
      return DecodeRows(image, fi, width, height, out, [tlut](const u8* p, u32) { return PaletteEntry(tlut, p[0]); });
    default:
      return DecodeRows(image, fi, width, height, out,
                        [format, tlut](const u8* p, u32 x) { return DecodeAt(p, format, x, tlut); });
  }
}

bool GX_IsCopyFormat(u32 format) {
  FmtInfo fi = {};
  return Info(format, &fi) && format != GX_TF_CMPR && !IsCI(format);
}

u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, BOOL mipmap, u8 maxLod) {
  u32 levels = mipmap ? MaxLevels(width, height) : 1;
  if (mipmap && maxLod + 1u < levels) levels = maxLod + 1u;
  u32 w = width, h = height, size = 0;
  for (u32 l = 0; l < levels; l++) {
    size += LevelSize(format, w, h);
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return size;
}

// ---- Objects ---------------------------------------------------------------------------

void GXInitTexObj(GXTexObj* obj, const void* image, u16 width, u16 height, GXTexFmt format, GXTexWrapMode wrapS,
                  GXTexWrapMode wrapT, BOOL mipmap) {
  *obj = GXTexObj();
  obj->image = image;
  obj->width = width;
  obj->height = height;
  obj->format = format;
  obj->wrapS = wrapS <= GX_MIRROR ? wrapS : GX_CLAMP;
  obj->wrapT = wrapT <= GX_MIRROR ? wrapT : GX_CLAMP;
  obj->mipmap = mipmap ? 1 : 0;
  obj->minFilter = mipmap ? GX_LIN_MIP_LIN : GX_LINEAR;
  obj->magFilter = GX_LINEAR;
  obj->maxLod = mipmap ? (f32)(MaxLevels(width, height) - 1) : 0.0f;
  CheckObj(obj, "GXInitTexObj");
}

void GXInitTexObjCI(GXTexObj* obj, const void* image, u16 width, u16 height, GXCITexFmt format, GXTexWrapMode wrapS,
                    GXTexWrapMode wrapT, BOOL mipmap, u32 tlutName) {
  GXInitTexObj(obj, image, width, height, (GXTexFmt)format, wrapS, wrapT, mipmap);
  obj->ci = 1;
  obj->tlutName = tlutName;
  if (!IsCI(format)) {
    OSReport("GXInitTexObjCI: format %u is not a colour-index format\n", (u32)format);
    obj->valid = 0;
  }
}

void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilt, GXTexFilter magFilt, f32 minLod, f32 maxLod, f32 lodBias, BOOL,
                     BOOL, GXAnisotropy) {
  obj->minFilter = minFilt <= GX_LIN_MIP_LIN ? minFilt : GX_LINEAR;
  obj->magFilter = magFilt == GX_NEAR ? GX_NEAR : GX_LINEAR;
  obj->minLod = minLod < 0.0f ? 0.0f : minLod;
  obj->maxLod = maxLod < obj->minLod ? obj->minLod : (maxLod > 10.0f ? 10.0f : maxLod);
  obj->lodBias = lodBias;
}

void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode s, GXTexWrapMode t) {
  obj->wrapS = s <= GX_MIRROR ? s : GX_CLAMP;
  obj->wrapT = t <= GX_MIRROR ? t : GX_CLAMP;
}

void GXInitTexObjFilter(GXTexObj* obj, GXTexFilter minFilt, GXTexFilter magFilt) {
  GXInitTexObjLOD(obj, minFilt, magFilt, obj->minLod, obj->maxLod, obj->lodBias, FALSE, FALSE, GX_ANISO_1);
}

void GXInitTexObjData(GXTexObj* obj, const void* image) {
  obj->image = image;
  CheckObj(obj, "GXInitTexObjData");
}

void GXInitTexObjTlut(GXTexObj* obj, u32 tlutName) { obj->tlutName = tlutName; }
void GXInitTexObjUserData(GXTexObj* obj, void* data) { obj->userData = data; }
void* GXGetTexObjUserData(const GXTexObj* obj) { return obj->userData; }
u16 GXGetTexObjWidth(const GXTexObj* obj) { return obj->width; }
u16 GXGetTexObjHeight(const GXTexObj* obj) { return obj->height; }
u32 GXGetTexObjFmt(const GXTexObj* obj) { return obj->format; }

void GXLoadTexObj(const GXTexObj* obj, GXTexMapID map) {
  if (map >= GX_MAX_TEXMAP || !obj) {
    OSReport("GXLoadTexObj: bad texture map %u\n", (u32)map);
    return;
  }
  GXTexMapState& m = gGX.maps[map];
  bool same = m.loaded && SameObject(m.obj, *obj);
  m.obj = *obj;
  m.loaded = true;
  if (!same) m.dirty = true;
}

void GXInitTlutObj(GXTlutObj* tlut, const void* lut, GXTlutFmt format, u16 entries) {
  tlut->lut = lut;
  tlut->format = format <= GX_TL_RGB5A3 ? format : GX_TL_IA8;
  tlut->entries = entries;
}

void GXLoadTlut(const GXTlutObj* tlut, u32 tlutName) {
  if (tlutName >= GX_MAX_TLUT || !tlut) {
    OSReport("GXLoadTlut: bad palette name %u\n", tlutName);
    return;
  }
  gGX.tluts[tlutName] = *tlut;
  for (GXTexMapState& m : gGX.maps)
    if (m.loaded && m.obj.ci && m.obj.tlutName == tlutName) m.dirty = true;
}

void GXInvalidateTexAll() {
  for (GXTexMapState& m : gGX.maps) m.dirty = true;
}

// ---- Internal -------------------------------------------------------------------------

void GX_InvalidateMapsInRange(const void* p, u32 size) {
  const u8* lo = static_cast<const u8*>(p);
  for (GXTexMapState& m : gGX.maps) {
    if (!m.loaded || !m.obj.image) continue;
    const u8* img = static_cast<const u8*>(m.obj.image);
    u32 len = GXGetTexBufferSize(m.obj.width, m.obj.height, m.obj.format, m.obj.mipmap, (u8)m.obj.maxLod);
    if (img < lo + size && lo < img + len) m.dirty = true;
  }
}

void GX_DecodePending(const GXDecodedTex& t) {
  if (!t.pending) return;
  // The one writer of a shared record's texels: no draw reading it is shaded
  // while this runs.
  GXDecodedTex& tex = const_cast<GXDecodedTex&>(t);
  const GXTlutObj* tlut = nullptr;
  GXTlutObj copy = tex.tlut;
  if (copy.lut) {
    copy.lut = tex.palette.data();
    tlut = &copy;
  }
  const u8* image = tex.image.data();
  for (GXDecodedLevel& d : tex.levels) {
    d.texels.resize((size_t)d.width * d.height);
    GX_DecodeTexture(image, tex.format, d.width, d.height, tlut, d.texels.data());
    image += LevelSize(tex.format, d.width, d.height);
  }
  tex.pending = false;
}

void GX_PrepareTextures() {
  auto prepare = [](u32 map) {
    if (map < GX_MAX_TEXMAP && gGX.maps[map].loaded && gGX.maps[map].dirty) Decode(gGX.maps[map]);
  };
  for (u32 i = 0; i < gGX.numStages; i++) prepare(gGX.stages[i].map);
  for (u32 i = 0; i < gGX.numIndStages; i++) prepare(gGX.indStages[i].map);
}

bool GX_MapNeedsLod(u32 map) {
  const GXTexMapState& m = gGX.maps[map & 7];
  return m.loaded && m.obj.valid &&
         (m.obj.minFilter != m.obj.magFilter || (m.obj.minFilter >= GX_NEAR_MIP_NEAR && m.NumLevels() > 1));
}

void GX_MapSize(u32 map, u32* w, u32* h) {
  const GXTexMapState& m = gGX.maps[map & 7];
  *w = m.loaded ? m.obj.width : 0;
  *h = m.loaded ? m.obj.height : 0;
}

namespace {

// GX_SampleMap into out (RGBA).
[[gnu::always_inline]] inline void SampleMap(const GXRasterMap& rm, f32 s, f32 t, f32 lod, s32 out[4]) {
  if (!rm.tex || rm.tex->levels.empty()) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  const GXDecodedTex& m = *rm.tex;
  const GXTexObj& o = rm.obj;
  f32 l = lod + o.lodBias;
  if (l <= 0.0f || o.minFilter <= GX_LINEAR) {
    bool linear = l <= 0.0f ? o.magFilter == GX_LINEAR : o.minFilter == GX_LINEAR;
    SampleLevel(m.levels[0], o, s, t, linear, out);
    return;
  }
  l = GX_MinF(GX_MaxF(l, o.minLod), GX_MinF(o.maxLod, (f32)(m.levels.size() - 1)));
  bool linear = o.minFilter == GX_LIN_MIP_NEAR || o.minFilter == GX_LIN_MIP_LIN;
  bool mipLinear = o.minFilter >= GX_NEAR_MIP_LIN;
  if (!mipLinear) {
    SampleLevel(m.levels[(u32)(l + 0.5f)], o, s, t, linear, out);
    return;
  }
  u32 l0 = (u32)l, l1 = l0 + 1 < m.levels.size() ? l0 + 1 : l0;
  s32 a[4], b[4];
  if (linear) {  // both levels' footprints at once
    const GXDecodedLevel &L0 = m.levels[l0], &L1 = m.levels[l1];
    S32x4 base, weight;
    Footprints(F32x4{s * (f32)L0.width, t * (f32)L0.height, s * (f32)L1.width, t * (f32)L1.height}, &base, &weight);
    BilinearAt(L0, o, base[0], base[1], weight[0], weight[1], a);
    BilinearAt(L1, o, base[2], base[3], weight[2], weight[3], b);
  } else {
    SampleLevel(m.levels[l0], o, s, t, false, a);
    SampleLevel(m.levels[l1], o, s, t, false, b);
  }
  s32 w = (s32)((l - (f32)l0) * 256.0f);
  for (u32 k = 0; k < 4; k++) out[k] = (a[k] * (256 - w) + b[k] * w + 128) >> 8;
}

}  // namespace

GXTexel GX_SampleMap(const GXRasterMap& rm, f32 s, f32 t, f32 lod) {
  s32 out[4];
  SampleMap(rm, s, t, lod, out);
  return {out[0], out[1], out[2], out[3]};
}

namespace {

// The four corner texels of the bilinear footprint at (x0, y0) of level l,
// as BilinearAt reads them.
[[gnu::always_inline]] inline void Corners(const GXDecodedLevel& l, const GXTexObj& o, s32 x0, s32 y0, u32* c00,
                                           u32* c10, u32* c01, u32* c11) {
  // Wrap's common cases inline, each axis on its own.
  auto axis = [](s32 c, s32 n, u32 mode, u32* a, u32* b) {
    if (mode == GX_REPEAT && (n & (n - 1)) == 0) {
      *a = (u32)(c & (n - 1)), *b = (u32)((c + 1) & (n - 1));
    } else if (mode != GX_REPEAT && mode != GX_MIRROR) {
      *a = (u32)(c < 0 ? 0 : (c >= n ? n - 1 : c));
      *b = (u32)(c + 1 < 0 ? 0 : (c + 1 >= n ? n - 1 : c + 1));
    } else {
      *a = (u32)Wrap(c, n, mode), *b = (u32)Wrap(c + 1, n, mode);
    }
  };
  u32 xa, xb, ya, yb;
  axis(x0, (s32)l.width, o.wrapS, &xa, &xb);
  axis(y0, (s32)l.height, o.wrapT, &ya, &yb);
  const u32* ra = l.texels.data() + ya * l.width;
  const u32* rb = l.texels.data() + yb * l.width;
  *c00 = ra[xa], *c10 = ra[xb], *c01 = rb[xa], *c11 = rb[xb];
}

#if defined(__SSE2__)
// The channels of lanes 2h and 2h + 1 of packed texels, in 16 bits.
__m128i Widen(__m128i v, u32 h) {
  return h ? _mm_unpackhi_epi8(v, _mm_setzero_si128()) : _mm_unpacklo_epi8(v, _mm_setzero_si128());
}

// Four lanes' values (0..256) in 16 bits, each repeated over its lane's four
// channels: lanes 0 and 1 in *lo, 2 and 3 in *hi.
void SpreadLanes(S32x4 v, __m128i* lo, __m128i* hi) {
  __m128i w;
  memcpy(&w, &v, sizeof(w));
  w = _mm_packs_epi32(w, w);     // w0 w1 w2 w3 w0 w1 w2 w3
  w = _mm_unpacklo_epi16(w, w);  // w0 w0 w1 w1 w2 w2 w3 w3
  *lo = _mm_unpacklo_epi32(w, w), *hi = _mm_unpackhi_epi32(w, w);
}
#endif

// Wrapped texel coordinates c and c + 1 of four lanes on an axis of n
// texels, in vectors, as Wrap gives them; false for the modes that need
// Wrap's division (repeat and mirror of a size that is not a power of two).
[[gnu::always_inline]] inline bool Axis4(S32x4 c, s32 n, u32 mode, S32x4* a, S32x4* b) {
  S32x4 d = c + 1;
  if (mode == GX_REPEAT || mode == GX_MIRROR) {
    if (n & (n - 1)) return false;
    if (mode == GX_REPEAT) {
      *a = c & (n - 1), *b = d & (n - 1);
      return true;
    }
    S32x4 p = c & (2 * n - 1), q = d & (2 * n - 1);
    *a = p < n ? p : (2 * n - 1) - p;
    *b = q < n ? q : (2 * n - 1) - q;
    return true;
  }
  S32x4 zero = {}, top = zero + (n - 1);
  c = c < 0 ? zero : c, d = d < 0 ? zero : d;
  *a = c > top ? top : c, *b = d > top ? top : d;
  return true;
}

// y * width of four lanes, both 0..32767.
[[gnu::always_inline]] inline S32x4 RowStart(S32x4 y, s32 width) {
#if defined(__SSE2__)
  // One multiply-add of 16-bit halves: the high halves are zero.
  __m128i v;
  memcpy(&v, &y, sizeof(v));
  v = _mm_madd_epi16(v, _mm_set1_epi32(width));
  memcpy(&y, &v, sizeof(v));
  return y;
#else
  return y * width;
#endif
}

// The four corner texels of four lanes' footprints at (bx, by) on level l,
// one vector a corner (lane i in element i), as Corners reads them. repeat:
// both axes repeat and the level's sides are powers of two.
[[gnu::always_inline]] inline void CornersLevel(const GXDecodedLevel& l, const GXTexObj& o, S32x4 bx, S32x4 by,
                                                S32x4 c[4], bool repeat = false) {
  S32x4 xa, xb, ya, yb;
  if (repeat) {  // Wrap's masks
    s32 mw = (s32)l.width - 1, mh = (s32)l.height - 1;
    xa = bx & mw, xb = (bx + 1) & mw, ya = by & mh, yb = (by + 1) & mh;
  } else if (!Axis4(bx, (s32)l.width, o.wrapS, &xa, &xb) || !Axis4(by, (s32)l.height, o.wrapT, &ya, &yb)) {
    alignas(16) u32 g[4][4];
    for (u32 i = 0; i < 4; i++) Corners(l, o, bx[i], by[i], &g[0][i], &g[1][i], &g[2][i], &g[3][i]);
    memcpy(c, g, sizeof(g));
    return;
  }
  // The indices in vectors (below 2^20), then the texels one by one.
  const u32* tx = l.texels.data();
  S32x4 ra = RowStart(ya, (s32)l.width), rb = RowStart(yb, (s32)l.width);
  S32x4 i00 = ra + xa, i01 = rb + xa;
#if defined(__SSE2__)
  // A lane's two texels of a row in one load where the right one follows
  // the left (everywhere but where the footprint wraps or clamps).
  auto pairs = [&](S32x4 at, S32x4* left, S32x4* right, auto pair) {
    __m128i lo = _mm_unpacklo_epi32(pair(at, 0), pair(at, 1));  // l0 l1 r0 r1
    __m128i hi = _mm_unpacklo_epi32(pair(at, 2), pair(at, 3));  // l2 l3 r2 r3
    __m128i l = _mm_unpacklo_epi64(lo, hi), r = _mm_unpackhi_epi64(lo, hi);
    memcpy(left, &l, sizeof(l));
    memcpy(right, &r, sizeof(r));
  };
  S32x4 step = xb - xa;
  if (Same4(step, S32x4{} + 1)) {
    auto pair = [&](S32x4 at, u32 i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tx + at[i])); };
    pairs(i00, &c[0], &c[1], pair);
    pairs(i01, &c[2], &c[3], pair);
    return;
  }
  auto pair = [&](S32x4 at, u32 i) {
    if (step[i] == 1) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tx + at[i]));
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)tx[at[i]]), _mm_cvtsi32_si128((int)tx[at[i] + step[i]]));
  };
  pairs(i00, &c[0], &c[1], pair);
  pairs(i01, &c[2], &c[3], pair);
#else
  S32x4 i10 = ra + xb, i11 = rb + xb;
  alignas(16) u32 g[4][4];
  for (u32 i = 0; i < 4; i++) g[0][i] = tx[i00[i]], g[1][i] = tx[i10[i]], g[2][i] = tx[i01[i]], g[3][i] = tx[i11[i]];
  memcpy(c, g, sizeof(g));
#endif
}

// The same for lane i on level lv[i].
[[gnu::always_inline]] inline void Corners4(const GXDecodedLevel* const lv[4], const GXTexObj& o, S32x4 bx, S32x4 by,
                                            S32x4 c[4]) {
  if (lv[1] == lv[0] && lv[2] == lv[0] && lv[3] == lv[0]) return CornersLevel(*lv[0], o, bx, by, c);
  alignas(16) u32 g[4][4];
  for (u32 i = 0; i < 4; i++) Corners(*lv[i], o, bx[i], by[i], &g[0][i], &g[1][i], &g[2][i], &g[3][i]);
  memcpy(c, g, sizeof(g));
}

// Axis4 with a size for each lane, every one a power of two for the modes
// that wrap.
[[gnu::always_inline]] inline void AxisLanes(S32x4 c, S32x4 n, u32 mode, S32x4* a, S32x4* b) {
  S32x4 d = c + 1;
  if (mode == GX_REPEAT) {
    *a = c & (n - 1), *b = d & (n - 1);
  } else if (mode == GX_MIRROR) {
    S32x4 m = 2 * n - 1, p = c & m, q = d & m;
    *a = p < n ? p : m - p;
    *b = q < n ? q : m - q;
  } else {
    S32x4 zero = {}, top = n - 1;
    c = c < 0 ? zero : c, d = d < 0 ? zero : d;
    *a = c > top ? top : c, *b = d > top ? top : d;
  }
}

// The four corner texels of four lanes' footprints at (bx, by), lane i on a
// level of w[i] x h[i] texels at texels[i], as CornersLevel reads them.
[[gnu::always_inline]] inline void CornersLanes(const u32* const texels[4], S32x4 w, S32x4 h, const GXTexObj& o,
                                                S32x4 bx, S32x4 by, S32x4 c[4]) {
  S32x4 xa, xb, ya, yb;
  AxisLanes(bx, w, o.wrapS, &xa, &xb);
  AxisLanes(by, h, o.wrapT, &ya, &yb);
#if defined(__SSE2__)
  __m128i wv, av, bv;
  memcpy(&wv, &w, sizeof(wv));
  memcpy(&av, &ya, sizeof(av));
  memcpy(&bv, &yb, sizeof(bv));
  av = _mm_madd_epi16(av, wv), bv = _mm_madd_epi16(bv, wv);  // both below 2^15: y * width
  S32x4 ra, rb;
  memcpy(&ra, &av, sizeof(ra));
  memcpy(&rb, &bv, sizeof(rb));
#else
  S32x4 ra = ya * w, rb = yb * w;
#endif
  S32x4 i00 = ra + xa, i10 = ra + xb, i01 = rb + xa, i11 = rb + xb;
  alignas(16) u32 g[4][4];
  for (u32 i = 0; i < 4; i++) {
    const u32* tx = texels[i];
    g[0][i] = tx[i00[i]], g[1][i] = tx[i10[i]], g[2][i] = tx[i01[i]], g[3][i] = tx[i11[i]];
  }
  memcpy(c, g, sizeof(g));
}

#if defined(__SSE2__)
// Bilinear blends of four lanes' corner texels by their weights (0..256) as
// 16-bit channels (0..255): lanes 0 and 1 in half[0] (r0 g0 b0 a0 r1 g1 b1
// a1), 2 and 3 in half[1]. Each lane's result is Bilinear's.
[[gnu::always_inline]] inline void BlendCorners(const S32x4 corner[4], S32x4 wx, S32x4 wy, __m128i half[2]) {
  // Two lanes to a register in 16-bit channels (a row's blend is at most
  // 255 * 256), each lane's weights spread over its four channels; then the
  // column blend in 32 bits, as Bilinear does for one lane. One half at a
  // time, so that few values stay live.
  __m128i x, y;
  memcpy(&x, &wx, sizeof(x));
  memcpy(&y, &wy, sizeof(y));
  x = _mm_packs_epi32(x, x), y = _mm_packs_epi32(y, y);
  x = _mm_unpacklo_epi16(x, x), y = _mm_unpacklo_epi16(y, y);  // w0 w0 w1 w1 w2 w2 w3 w3
  __m128i full = _mm_set1_epi16(256), round = _mm_set1_epi32(32768);
  __m128i A, B, C, D;
  memcpy(&A, &corner[0], sizeof(A));
  memcpy(&B, &corner[1], sizeof(B));
  memcpy(&C, &corner[2], sizeof(C));
  memcpy(&D, &corner[3], sizeof(D));
  for (u32 h = 0; h < 2; h++) {
    __m128i wxh = h ? _mm_unpackhi_epi32(x, x) : _mm_unpacklo_epi32(x, x);
    __m128i wyh = h ? _mm_unpackhi_epi32(y, y) : _mm_unpacklo_epi32(y, y);
    __m128i iwxh = _mm_sub_epi16(full, wxh), iwyh = _mm_sub_epi16(full, wyh);
    __m128i top = _mm_add_epi16(_mm_mullo_epi16(Widen(A, h), iwxh), _mm_mullo_epi16(Widen(B, h), wxh));
    __m128i bot = _mm_add_epi16(_mm_mullo_epi16(Widen(C, h), iwxh), _mm_mullo_epi16(Widen(D, h), wxh));
    __m128i tl = _mm_mullo_epi16(top, iwyh), th = _mm_mulhi_epu16(top, iwyh);
    __m128i bl = _mm_mullo_epi16(bot, wyh), bh = _mm_mulhi_epu16(bot, wyh);
    __m128i first = _mm_add_epi32(_mm_unpacklo_epi16(tl, th), _mm_unpacklo_epi16(bl, bh));
    __m128i second = _mm_add_epi32(_mm_unpackhi_epi16(tl, th), _mm_unpackhi_epi16(bl, bh));
    first = _mm_srli_epi32(_mm_add_epi32(first, round), 16);
    second = _mm_srli_epi32(_mm_add_epi32(second, round), 16);
    half[h] = _mm_packs_epi32(first, second);
  }
}

// Bilinear samples of four lanes, lane i from level lv[i], as BlendCorners
// gives them.
[[gnu::always_inline]] inline void BilinearHalves(const GXDecodedLevel* const lv[4], const GXTexObj& o,
                                                  const f32 s[4], const f32 t[4], __m128i half[2]) {
  F32x4 S, T;
  memcpy(&S, s, sizeof(S));
  memcpy(&T, t, sizeof(T));
  F32x4 W, H;
  if (lv[1] == lv[0] && lv[2] == lv[0] && lv[3] == lv[0]) {
    W = F32x4{} + (f32)lv[0]->width, H = F32x4{} + (f32)lv[0]->height;
  } else {
    W = F32x4{(f32)lv[0]->width, (f32)lv[1]->width, (f32)lv[2]->width, (f32)lv[3]->width};
    H = F32x4{(f32)lv[0]->height, (f32)lv[1]->height, (f32)lv[2]->height, (f32)lv[3]->height};
  }
  S32x4 bx, wx, by, wy;
  Footprints(S * W, &bx, &wx);
  Footprints(T * H, &by, &wy);
  S32x4 corner[4];
  Corners4(lv, o, bx, by, corner);
  BlendCorners(corner, wx, wy, half);
}

// The same with every lane on level l.
[[gnu::always_inline]] inline void LevelHalves(const GXDecodedLevel& l, const GXTexObj& o, F32x4 S, F32x4 T,
                                               __m128i half[2], bool repeat = false) {
  S32x4 bx, wx, by, wy;
  Footprints(S * (f32)l.width, &bx, &wx);
  Footprints(T * (f32)l.height, &by, &wy);
  S32x4 corner[4];
  CornersLevel(l, o, bx, by, corner, repeat);
  BlendCorners(corner, wx, wy, half);
}

// The same with lane i on level lv[i] of a map whose wrapping levels are
// powers of two.
[[gnu::always_inline]] inline void LanesHalves(const GXDecodedTex& m, S32x4 lv, const GXTexObj& o, F32x4 S, F32x4 T,
                                               __m128i half[2]) {
  const GXDecodedLevel* l[4] = {&m.levels[(u32)lv[0]], &m.levels[(u32)lv[1]], &m.levels[(u32)lv[2]],
                                &m.levels[(u32)lv[3]]};
  S32x4 w = {(s32)l[0]->width, (s32)l[1]->width, (s32)l[2]->width, (s32)l[3]->width};
  S32x4 h = {(s32)l[0]->height, (s32)l[1]->height, (s32)l[2]->height, (s32)l[3]->height};
  const u32* texels[4] = {l[0]->texels.data(), l[1]->texels.data(), l[2]->texels.data(), l[3]->texels.data()};
  S32x4 bx, wx, by, wy;
  Footprints(S * __builtin_convertvector(w, F32x4), &bx, &wx);
  Footprints(T * __builtin_convertvector(h, F32x4), &by, &wy);
  S32x4 corner[4];
  CornersLanes(texels, w, h, o, bx, by, corner);
  BlendCorners(corner, wx, wy, half);
}

// Halves of 16-bit channels as planes: lane i's channel k into out[k][at + i].
[[gnu::always_inline]] inline void StoreHalves(const __m128i half[2], s16 out[4][GX_BATCH_ROOM], u32 at) {
  __m128i x = _mm_unpacklo_epi16(half[0], half[1]);  // r0 r2 g0 g2 b0 b2 a0 a2
  __m128i y = _mm_unpackhi_epi16(half[0], half[1]);  // r1 r3 g1 g3 b1 b3 a1 a3
  __m128i rg = _mm_unpacklo_epi16(x, y), ba = _mm_unpackhi_epi16(x, y);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&out[0][at]), rg);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&out[1][at]), _mm_unpackhi_epi64(rg, rg));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&out[2][at]), ba);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&out[3][at]), _mm_unpackhi_epi64(ba, ba));
}

// The same, packed as the decoded texels are.
void Bilinear4(const GXDecodedLevel* const lv[4], const GXTexObj& o, const f32 s[4], const f32 t[4], u32 out[4]) {
  __m128i half[2];
  BilinearHalves(lv, o, s, t, half);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(half[0], half[1]));
}

// The same, as channel planes: lane i's channel k into out[k][at + i].
void Bilinear4Planes(const GXDecodedLevel* const lv[4], const GXTexObj& o, const f32 s[4], const f32 t[4],
                     s16 out[4][GX_BATCH_ROOM], u32 at) {
  __m128i half[2];
  BilinearHalves(lv, o, s, t, half);
  StoreHalves(half, out, at);
}
#else
// Bilinear samples of four lanes, lane i from level lv[i], packed as the
// decoded texels are: each lane's result is Bilinear's for its footprint.
void Bilinear4(const GXDecodedLevel* const lv[4], const GXTexObj& o, const f32 s[4], const f32 t[4], u32 out[4]) {
  F32x4 S, T;
  memcpy(&S, s, sizeof(S));
  memcpy(&T, t, sizeof(T));
  F32x4 W = {(f32)lv[0]->width, (f32)lv[1]->width, (f32)lv[2]->width, (f32)lv[3]->width};
  F32x4 H = {(f32)lv[0]->height, (f32)lv[1]->height, (f32)lv[2]->height, (f32)lv[3]->height};
  S32x4 bx, wx, by, wy;
  Footprints(S * W, &bx, &wx);
  Footprints(T * H, &by, &wy);
  S32x4 corner[4];
  Corners4(lv, o, bx, by, corner);
  for (u32 i = 0; i < 4; i++) {
    s32 c[4];
    Bilinear((u32)corner[0][i], (u32)corner[1][i], (u32)corner[2][i], (u32)corner[3][i], wx[i], wy[i], c);
    out[i] = GX_PackRGBA((u32)c[0], (u32)c[1], (u32)c[2], (u32)c[3]);
  }
}

void Bilinear4Planes(const GXDecodedLevel* const lv[4], const GXTexObj& o, const f32 s[4], const f32 t[4],
                     s16 out[4][GX_BATCH_ROOM], u32 at) {
  u32 px[4];
  Bilinear4(lv, o, s, t, px);
  for (u32 k = 0; k < 4; k++)
    for (u32 i = 0; i < 4; i++) out[k][at + i] = (s16)((px[i] >> (8 * k)) & 255);
}
#endif

// (a (256 - w) + b w + 128) >> 8 of each channel of packed texels, lane i
// by w[i] (0..255), as SampleMap blends two levels.
void BlendLevels4(const u32 a[4], const u32 b[4], const s32 w[4], u32 out[4]) {
#if defined(__SSE2__)
  // Each channel's sum is at most 255 * 256 + 128: 16 bits hold it.
  __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  S32x4 wl;
  memcpy(&wl, w, sizeof(wl));
  __m128i wv[2], iw[2];
  SpreadLanes(wl, &wv[0], &wv[1]);
  SpreadLanes(256 - wl, &iw[0], &iw[1]);
  __m128i half[2];
  for (u32 h = 0; h < 2; h++) {
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(Widen(A, h), iw[h]), _mm_mullo_epi16(Widen(B, h), wv[h]));
    half[h] = _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(half[0], half[1]));
#else
  for (u32 i = 0; i < 4; i++) {
    u32 r = 0;
    for (u32 k = 0; k < 4; k++) {
      s32 x = (s32)((a[i] >> (8 * k)) & 255), y = (s32)((b[i] >> (8 * k)) & 255);
      r |= (u32)((x * (256 - w[i]) + y * w[i] + 128) >> 8) << (8 * k);
    }
    out[i] = r;
  }
#endif
}

// The nearest texels of four lanes at (s, t) on level l, packed, as
// SampleLevel reads them; false where Wrap's division is needed.
bool Nearest4(const GXDecodedLevel& l, const GXTexObj& o, const f32 s[4], const f32 t[4], u32 out[4]) {
  F32x4 S, T;
  memcpy(&S, s, sizeof(S));
  memcpy(&T, t, sizeof(T));
  auto floor4 = [](F32x4 uv) {  // SafeCoord, then floorf
    uv = SafeCoord4(uv);
    F32x4 f = __builtin_convertvector(__builtin_convertvector(uv, S32x4), F32x4);
    f -= Sel(f > uv, F32x4{} + 1.0f, F32x4{});
    return __builtin_convertvector(f, S32x4);
  };
  S32x4 x, y, unused;
  if (!Axis4(floor4(S * (f32)l.width), (s32)l.width, o.wrapS, &x, &unused) ||
      !Axis4(floor4(T * (f32)l.height), (s32)l.height, o.wrapT, &y, &unused))
    return false;
  S32x4 at = RowStart(y, (s32)l.width) + x;
  const u32* tx = l.texels.data();
  for (u32 i = 0; i < 4; i++) out[i] = tx[at[i]];
  return true;
}

// The samples of four lanes, packed. Lanes that read one level bilinearly,
// or two blended (the common filters), or one level's nearest texels run
// together; any other filter runs each lane through SampleMap. A lane of one
// level blends it with itself by weight 0, which gives it back.
void SampleFour(const GXRasterMap& rm, const f32 s[4], const f32 t[4], const f32 lod[4], u32 px[4]) {
  const GXDecodedTex& m = *rm.tex;
  const GXTexObj& o = rm.obj;
  if (o.minFilter == o.magFilter && o.minFilter <= GX_LINEAR) {
    // Level 0 and one filter whatever the LOD.
    const GXDecodedLevel* l0[4] = {&m.levels[0], &m.levels[0], &m.levels[0], &m.levels[0]};
    if (o.minFilter == GX_LINEAR) return Bilinear4(l0, o, s, t, px);
    if (Nearest4(m.levels[0], o, s, t, px)) return;
  }
  const GXDecodedLevel* la[4];
  const GXDecodedLevel* lb[4];
  alignas(16) s32 w[4];
  bool twoLevels = false, lanes = true;
  for (u32 i = 0; i < 4 && lanes; i++) {
    if (i && lod[i] == lod[0]) {  // as lane 0 (a zero's sign cannot matter)
      la[i] = la[0], lb[i] = lb[0], w[i] = w[0];
      continue;
    }
    f32 l = lod[i] + o.lodBias;
    lb[i] = la[i] = &m.levels[0], w[i] = 0;
    if (l <= 0.0f || o.minFilter <= GX_LINEAR) {
      lanes = (l <= 0.0f ? o.magFilter : o.minFilter) == GX_LINEAR;
      continue;
    }
    l = GX_MinF(GX_MaxF(l, o.minLod), GX_MinF(o.maxLod, (f32)(m.levels.size() - 1)));
    if (o.minFilter == GX_LIN_MIP_NEAR) {
      lb[i] = la[i] = &m.levels[(u32)(l + 0.5f)];
    } else if (o.minFilter == GX_LIN_MIP_LIN) {
      u32 l0 = (u32)l, l1 = l0 + 1 < m.levels.size() ? l0 + 1 : l0;
      la[i] = &m.levels[l0], lb[i] = &m.levels[l1];
      w[i] = (s32)((l - (f32)l0) * 256.0f);
      twoLevels = true;
    } else {
      lanes = false;
    }
  }
  if (!lanes) {
    for (u32 l = 0; l < 4; l++) {
      s32 c[4];
      SampleMap(rm, s[l], t[l], lod[l], c);
      px[l] = GX_PackRGBA((u32)c[0], (u32)c[1], (u32)c[2], (u32)c[3]);
    }
    return;
  }
  Bilinear4(la, o, s, t, px);
  if (twoLevels && (w[0] | w[1] | w[2] | w[3])) {  // weight 0 everywhere gives the first level back
    alignas(16) u32 pb[4];
    Bilinear4(lb, o, s, t, pb);
    BlendLevels4(px, pb, w, px);
  }
}

#if defined(__SSE2__)
// SampleMap's trilinear filter (GX_LIN_MIP_LIN, GX_LINEAR when magnified) of
// four lanes that share their pair of levels, the level choice and the blend
// in vectors, into channel planes.
struct MipLinear {
  const GXDecodedTex* tex;
  const GXTexObj* obj;
  f32 minLod, maxLod;  // the clamp of SampleMap's l
  s32 top;             // the last level
  s32 lanes;           // lanes may read different levels (every level wraps by masks): 1, 0, or -1 unknown
  bool repeat;         // both axes repeat and every level's sides are powers of two

  // False for the filters and limits this does not run.
  bool Init(const GXRasterMap& rm) {
    const GXTexObj& o = rm.obj;
    if (o.minFilter != GX_LIN_MIP_LIN || o.magFilter != GX_LINEAR || !(o.minLod >= 0.0f) || !(o.maxLod >= 0.0f))
      return false;
    tex = rm.tex, obj = &o;
    top = (s32)rm.tex->levels.size() - 1;
    minLod = o.minLod, maxLod = GX_MinF(o.maxLod, (f32)top);
    lanes = -1;
    u32 w = rm.tex->levels[0].width, h = rm.tex->levels[0].height;  // halving keeps a power of two one
    repeat = o.wrapS == GX_REPEAT && o.wrapT == GX_REPEAT && (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
    return true;
  }

  // False, with nothing written, when the lanes' levels differ and lanes is
  // false.
  [[gnu::always_inline]] bool Four(const f32* s, const f32* t, const f32* lod, s16 out[4][GX_BATCH_ROOM], u32 at) {
    F32x4 l;
    memcpy(&l, lod, sizeof(l));
    l += obj->lodBias;
    S32x4 mag = l <= 0.0f;
    // GX_MinF(GX_MaxF(l, minLod), maxLod), NaN as they take it: maxps gives
    // its second operand for NaN, minps and maxps the second of equal ones
    // (which may differ only in the sign of zero, which l0 and w cannot
    // show).
    __m128 lv;
    memcpy(&lv, &l, sizeof(lv));
    lv = _mm_min_ps(_mm_set1_ps(maxLod), _mm_max_ps(lv, _mm_set1_ps(minLod)));
    memcpy(&l, &lv, sizeof(l));
    S32x4 l0 = __builtin_convertvector(l, S32x4);  // 0..10
    S32x4 w = __builtin_convertvector((l - __builtin_convertvector(l0, F32x4)) * 256.0f, S32x4);
    l0 &= ~mag, w &= ~mag;  // magnified: level 0 alone
    F32x4 S, T;
    memcpy(&S, s, sizeof(S));
    memcpy(&T, t, sizeof(T));
    __m128i half[2], next[2];
    bool blend;
    if (Same4(l0, S32x4{} + l0[0])) {
      s32 first = l0[0], second = first < top ? first + 1 : first;
      LevelHalves(tex->levels[(u32)first], *obj, S, T, half, repeat);
      blend = second != first && !Same4(w, S32x4{});  // weight 0 gives the first level back
      if (blend) LevelHalves(tex->levels[(u32)second], *obj, S, T, next, repeat);
    } else {
      if (lanes < 0) {
        const GXTexObj& o = *obj;
        lanes = 1;
        if (o.wrapS == GX_REPEAT || o.wrapS == GX_MIRROR || o.wrapT == GX_REPEAT || o.wrapT == GX_MIRROR)
          for (const GXDecodedLevel& l : tex->levels)
            lanes &= (l.width & (l.width - 1)) == 0 && (l.height & (l.height - 1)) == 0;
      }
      if (!lanes) return false;
      S32x4 l1 = l0 + 1;
      l1 = l1 > top ? S32x4{} + top : l1;
      LanesHalves(*tex, l0, *obj, S, T, half);
      blend = !Same4(w, S32x4{});
      if (blend) LanesHalves(*tex, l1, *obj, S, T, next);
    }
    if (blend) {
      __m128i wv[2], iw[2];
      SpreadLanes(w, &wv[0], &wv[1]);
      SpreadLanes(256 - w, &iw[0], &iw[1]);
      for (u32 h = 0; h < 2; h++) {  // at most 255 * 256 + 128: 16 bits hold it
        __m128i sum = _mm_add_epi16(_mm_mullo_epi16(half[h], iw[h]), _mm_mullo_epi16(next[h], wv[h]));
        half[h] = _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8);
      }
    }
    StoreHalves(half, out, at);
    return true;
  }
};
#endif

// SampleFour's packed texels as channel planes.
void SampleFourPlanes(const GXRasterMap& rm, const f32* s, const f32* t, const f32* lod, s16 out[4][GX_BATCH_ROOM],
                      u32 at) {
  alignas(16) u32 px[4];
  SampleFour(rm, s, t, lod, px);
  S32x4 p;
  memcpy(&p, px, sizeof(p));
  for (u32 k = 0; k < 4; k++) {
    S16x4 c = __builtin_convertvector((p >> (8 * k)) & 255, S16x4);
    memcpy(&out[k][at], &c, sizeof(c));
  }
}

}  // namespace

void GX_SampleBatch(const GXRasterMap& rm, const f32* s, const f32* t, const f32* lod, u32 n,
                    s16 out[4][GX_BATCH_ROOM]) {
  if (!rm.tex || rm.tex->levels.empty()) {
    for (u32 k = 0; k < 4; k++) memset(out[k], 0, n * sizeof(s16));
    return;
  }
  const GXTexObj& o = rm.obj;
  if (o.minFilter == GX_LINEAR && o.magFilter == GX_LINEAR) {  // SampleFour's first case, straight into the planes
    const GXDecodedLevel* l0[4] = {&rm.tex->levels[0], &rm.tex->levels[0], &rm.tex->levels[0], &rm.tex->levels[0]};
    for (u32 i = 0; i < n; i += 4) Bilinear4Planes(l0, o, s + i, t + i, out, i);
    return;
  }
#if defined(__SSE2__)
  MipLinear ml;
  if (ml.Init(rm)) {
    for (u32 i = 0; i < n; i += 4)
      if (!ml.Four(s + i, t + i, lod + i, out, i)) SampleFourPlanes(rm, s + i, t + i, lod + i, out, i);
    return;
  }
#endif
  for (u32 i = 0; i < n; i += 4) SampleFourPlanes(rm, s + i, t + i, lod + i, out, i);
}

namespace {

// What SampleMap makes of a LOD for one map: a key that rises with l = lod +
// bias, equal for two LODs exactly when SampleMap reads the same levels by
// the same weights from both (magnified or not, then the nearest level or
// floor(256 l) after the clamp).
struct LodKey {
  f32 bias, minLod, maxLod;
  u32 kind;  // 0: magnified or not; 1: nearest level; 2: two levels blended
};

typedef u32 U32x4 __attribute__((vector_size(16)));

// A LodKey in vectors.
struct LodKey4 {
  F32x4 bias, minLod, maxLod, scale, round;  // the level steps as (l * scale + round)
  S32x4 scaled;                              // all ones unless kind 0
  u32 kind;
};


[[gnu::always_inline]] inline S32x4 KeyOf(const LodKey4& k, F32x4 lod) {
  F32x4 l = lod + k.bias;
  S32x4 mag = l <= 0.0f;
  l = Sel(l < k.minLod, k.minLod, l);  // l is not NaN here
  l = Sel(k.maxLod < l, k.maxLod, l);
  S32x4 step = __builtin_convertvector(l * k.scale + k.round, S32x4) & k.scaled;
  return (step + 1) & ~mag;
}

// True in the lanes where KeyOf(k, lo) == KeyOf(k, hi), lo <= hi. For two
// levels blended, l = lod + bias in one cell [j / 256, (j + 1) / 256) at
// both ends keeps the clamped l in one cell too (the clamp is monotonic and
// its limits either lie outside the cell, giving both ends the same limit,
// or leave both inside it), so the clamp need not run.
[[gnu::always_inline]] inline S32x4 SameKey(const LodKey4& k, F32x4 lo, F32x4 hi) {
  if (k.kind == 1) return KeyOf(k, lo) == KeyOf(k, hi);
  F32x4 a = lo + k.bias, b = hi + k.bias;
  S32x4 same = (a <= 0.0f) == (b <= 0.0f);
  if (k.kind == 2)  // 256 l is exact, and truncates as floor where l > 0
    same &= (__builtin_convertvector(a * 256.0f, S32x4) == __builtin_convertvector(b * 256.0f, S32x4)) | (b <= 0.0f);
  return same;
}

// log2 of four positive normal floats from their exponents and mantissas m
// in [sqrt 0.5, sqrt 2): with t = (m - 1) / (m + 1) (|t| < 0.1716), log2 m =
// 2 / ln 2 (t + t^3 / 3 + ...), the series to t^7 within 5e-8. With the
// rounding, the result lies within (|y| + 1) 2^-20 of log2f's for every
// positive normal float (checked over all of them against glibc's log2f,
// which is within an ulp of log2; the largest difference was under a
// quarter of that bound).
[[gnu::always_inline]] inline F32x4 Log2Normal(F32x4 r) {
  U32x4 bits = (U32x4)r;
  S32x4 e = (S32x4)(bits >> 23) - 127;
  S32x4 mb = (S32x4)((bits & 0x007FFFFFu) | 0x3F800000u);
  S32x4 fold = mb >= 0x3FB504F3;  // sqrt 2
  mb -= fold & 0x00800000, e -= fold;
  F32x4 m = (F32x4)mb, t = (m - 1.0f) / (m + 1.0f), t2 = t * t;
  const f32 c = 2.0f / 0.6931471805599453f;
  F32x4 p = t * (c + t2 * (c / 3.0f + t2 * (c / 5.0f + t2 * (c / 7.0f))));
  return __builtin_convertvector(e, F32x4) + p;
}

}  // namespace

void GX_TexLods(const GXRasterState& rs, u32 coord, const f32* rho, u32 n, f32* lod) {
  LodKey keys[16];
  u32 numKeys = 0;
  bool exact = false;
  for (u32 i = 0; i < rs.numStages && i < 16; i++) {
    const GXTevStageDesc& st = rs.stages[i];
    if (st.coord != coord || st.map >= 8) continue;
    const GXRasterMap& m = rs.maps[st.map];
    if (!m.tex || m.tex->levels.empty()) continue;
    const GXTexObj& o = m.obj;
    // The keys' arithmetic wants finite limits and bias; anything else takes
    // log2f.
    exact |= !(o.lodBias > -1e30f && o.lodBias < 1e30f) || !(o.minLod >= 0.0f) || !(o.maxLod >= 0.0f);
    LodKey k = {o.lodBias, o.minLod, GX_MinF(o.maxLod, (f32)(m.tex->levels.size() - 1)),
                o.minFilter <= GX_LINEAR ? 0u : (o.minFilter < GX_NEAR_MIP_LIN ? 1u : 2u)};
    bool seen = false;
    for (u32 j = 0; j < numKeys; j++) seen |= memcmp(&keys[j], &k, sizeof(k)) == 0;
    if (!seen) keys[numKeys++] = k;
  }
  auto precise = [](f32 r) { return r > 0.0f ? 0.5f * log2f(r) : -16.0f; };
  if (exact) {
    for (u32 i = 0; i < n; i++) lod[i] = precise(rho[i]);
    return;
  }
  LodKey4 k4[16];
  for (u32 j = 0; j < numKeys; j++) {
    const LodKey& k = keys[j];
    k4[j] = {F32x4{} + k.bias,
             F32x4{} + k.minLod,
             F32x4{} + k.maxLod,
             F32x4{} + (k.kind == 2 ? 256.0f : 1.0f),
             F32x4{} + (k.kind == 1 ? 0.5f : 0.0f),
             S32x4{} - (k.kind ? 1 : 0),
             k.kind};
  }
  // The fast LODs of up to 64 pixels first, then log2f where they may not
  // do (a lane off its normal range, or a key that differs at the ends).
  for (u32 at = 0; at < n; at += 64) {
    u32 end = n - at < 64 ? n : at + 64;
    u64 redo = 0;
    for (u32 i = at; i < end; i += 4) {
      F32x4 r = F32x4{} + 1.0f;
      if (i + 4 <= end)
        memcpy(&r, rho + i, sizeof(r));
      else
        for (u32 k = 0; i + k < end; k++) r[k] = rho[i + k];
      U32x4 bits = (U32x4)r;
      S32x4 same = (S32x4)(bits - 0x00800000u < 0x7F000000u);  // positive, normal and finite
      F32x4 y = Log2Normal(r);
      F32x4 err = (Sel(y < 0.0f, -y, y) + 1.0f) * (1.0f / 1048576.0f);
      // 0.5 log2f(r) lies between these two; where every map's key is the
      // same at both, any LOD between them samples as it does.
      F32x4 lodLo = 0.5f * (y - err), lodHi = 0.5f * (y + err);
      for (u32 j = 0; j < numKeys; j++) same &= SameKey(k4[j], lodLo, lodHi);
      if (i + 4 <= end)
        memcpy(lod + i, &lodLo, sizeof(lodLo));
      else
        for (u32 k = 0; i + k < end; k++) lod[i + k] = lodLo[k];
      redo |= (u64)(~GX_SignBits4(same) & 15) << (i - at);
    }
    for (; redo; redo &= redo - 1) {
      u32 i = at + (u32)__builtin_ctzll(redo);
      if (i < end) lod[i] = precise(rho[i]);
    }
  }
}
