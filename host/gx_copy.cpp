// GX copies out of the EFB: texture copies into the tiled texel layouts that
// the sampler reads (colour formats and the top depth byte), with an optional
// 2x box reduction, and the display copy into a YUV 4:2:2 external frame
// buffer with the vertical scale, the 7-tap vertical filter and gamma. Either
// copy may clear its source rectangle afterwards. Each first shades the queued
// draws. Main thread; the rows of a copy run on the raster workers.
//
// A copy works a row at a time in spans of up to kSpan destination pixels:
// the source pixels of the span are read (and filtered) into a buffer of RGBA
// words, then encoded by the format's row encoder, chosen once per copy. The
// SSE2 kernels and the scalar ones give the same bits (GX_HostSetCopyVectors).

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/byteorder.h"
#include "host/gx_local.h"
#include "host/vi.h"
#include "host/os.h"

namespace {

constexpr u32 kSpan = 256;  // destination pixels a span; a multiple of every tile width

#if defined(__SSE2__)
bool gVectors = true;
#else
bool gVectors = false;
#endif

// What every row of one copy reads: the filter taps and the alpha the pixel
// format forces. Taken from gGX on the main thread before the rows run.
struct SourceSetup {
  bool filter;
  bool vectors;
  u32 orAlpha;  // 0xFF000000 when the EFB keeps no alpha
  s32 w[3];     // taps of the rows above, at and below
};

SourceSetup MakeSourceSetup() {
  SourceSetup s = {};
  s.filter = gGX.copyVf;
  s.vectors = gVectors;
  s.orAlpha = gGX.pixelFmt == GX_PF_RGBA6_Z24 ? 0 : 0xFF000000u;
  const u8* f = gGX.vfilter;
  s.w[0] = f[0] + f[1];
  s.w[1] = f[2] + f[3] + f[4];
  s.w[2] = f[5] + f[6];
  return s;
}

const u32* EfbRow(s32 y) {
  y = y < 0 ? 0 : (y >= (s32)GX_EFB_HEIGHT ? (s32)GX_EFB_HEIGHT - 1 : y);
  return gGX.efbColor.data() + (size_t)y * GX_EFB_WIDTH;
}

// The plain word loops below, written out with SSE2 stores: the optimised
// build (-O2) leaves such loops scalar.

// p[i] = (p[i] & keep) | set for i < n; keep 0 stores set.
void MaskedFill(u32* p, u32 n, u32 keep, u32 set, bool vectors) {
  u32 i = 0;
#if defined(__SSE2__)
  if (vectors) {
    const __m128i k = _mm_set1_epi32((int)keep), v = _mm_set1_epi32((int)set);
    if (keep == 0) {
      for (; i + 8 <= n; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 4), v);
      }
    } else {
      for (; i + 4 <= n; i += 4) {
        __m128i* q = reinterpret_cast<__m128i*>(p + i);
        _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(q), k), v));
      }
    }
  }
#endif
  (void)vectors;
  for (; i < n; i++) p[i] = (p[i] & keep) | set;
}

// out[i] = in[i] | bits for i < n.
void OrCopy(const u32* in, u32 n, u32 bits, bool vectors, u32* out) {
  u32 i = 0;
#if defined(__SSE2__)
  if (vectors) {
    const __m128i b = _mm_set1_epi32((int)bits);
    for (; i + 4 <= n; i += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                       _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), b));
  }
#endif
  (void)vectors;
  for (; i < n; i++) out[i] = in[i] | bits;
}

// out[i] = filtered pixel i of the three rows (RGB through the taps, alpha of
// the middle row).
void FilterScalar(const u32* a, const u32* b, const u32* c, u32 n, const s32 w[3], u32 orAlpha, u32* out) {
  for (u32 i = 0; i < n; i++) {
    u32 px = 0;
    for (u32 k = 0; k < 3; k++) {
      u32 s = 8 * k;
      s32 v = (s32)((a[i] >> s) & 255) * w[0] + (s32)((b[i] >> s) & 255) * w[1] + (s32)((c[i] >> s) & 255) * w[2];
      v = (v + 32) >> 6;
      px |= (u32)(v > 255 ? 255 : v) << s;
    }
    out[i] = px | ((b[i] | orAlpha) & 0xFF000000u);
  }
}

#if defined(__SSE2__)
// FilterScalar four pixels at a time in 16-bit lanes: exact while the taps
// sum to at most 256 (255 * 256 + 32 fits).
void FilterSse2(const u32* a, const u32* b, const u32* c, u32 n, const s32 w[3], u32 orAlpha, u32* out) {
  const __m128i w0 = _mm_set1_epi16((short)w[0]), w1 = _mm_set1_epi16((short)w[1]), w2 = _mm_set1_epi16((short)w[2]);
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(32);
  const __m128i alpha = _mm_set1_epi32((int)0xFF000000u), orA = _mm_set1_epi32((int)orAlpha);
  u32 i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), w0),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), w1));
    lo = _mm_add_epi16(_mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(vc, zero), w2)), round);
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), w0),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), w1));
    hi = _mm_add_epi16(_mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(vc, zero), w2)), round);
    __m128i f = _mm_packus_epi16(_mm_srli_epi16(lo, 6), _mm_srli_epi16(hi, 6));
    __m128i keepA = _mm_and_si128(_mm_or_si128(vb, orA), alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_andnot_si128(alpha, f), keepA));
  }
  FilterScalar(a + i, b + i, c + i, n - i, w, orAlpha, out + i);
}
#endif

// out[i] = the source pixel (x0 + i, y) as the copy reads it, for i < n;
// columns past the EFB read its last column, rows clamp to it.
void SourceRow(const SourceSetup& s, u32 x0, u32 n, s32 y, u32* out) {
  u32 inside = x0 < GX_EFB_WIDTH ? std::min(n, GX_EFB_WIDTH - x0) : 0;
  if (!s.filter) {
    OrCopy(EfbRow(y) + x0, inside, s.orAlpha, s.vectors, out);
  } else {
    const u32 *a = EfbRow(y - 1) + x0, *b = EfbRow(y) + x0, *c = EfbRow(y + 1) + x0;
#if defined(__SSE2__)
    if (s.vectors && s.w[0] + s.w[1] + s.w[2] <= 256) {
      FilterSse2(a, b, c, inside, s.w, s.orAlpha, out);
    } else
#endif
      FilterScalar(a, b, c, inside, s.w, s.orAlpha, out);
  }
  if (inside < n) {
    u32 last;
    if (inside)
      last = out[inside - 1];
    else
      SourceRow(s, GX_EFB_WIDTH - 1, 1, y, &last);
    std::fill(out + inside, out + n, last);
  }
}

// ---- Texture copies ---------------------------------------------------------------------

// The texels of one span: colour words and luma, or 24-bit depth.
struct TexSpan {
  u32 c[kSpan];
  u8 luma[kSpan];
  u32 z[kSpan];
  bool vectors;
};

u32 LumaOf(u32 c) { return (77 * (c & 255) + 150 * ((c >> 8) & 255) + 29 * ((c >> 16) & 255) + 128) >> 8; }

void LumaRow(const u32* c, u32 n, bool vectors, u8* out) {
  u32 i = 0;
#if defined(__SSE2__)
  if (vectors) {
    // Red and blue, then green and alpha, as 16-bit pairs of each word:
    // one multiply-add each gives 77r + 29b and 150g.
    const __m128i m = _mm_set1_epi32(0x00FF00FF), wrb = _mm_set1_epi32(77 | (29 << 16));
    const __m128i wg = _mm_set1_epi32(150), round = _mm_set1_epi32(128);
    auto four = [&](const u32* p) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i s = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(v, m), wrb),
                                _mm_madd_epi16(_mm_and_si128(_mm_srli_epi32(v, 8), m), wg));
      return _mm_srli_epi32(_mm_add_epi32(s, round), 8);
    };
    for (; i + 8 <= n; i += 8) {
      __m128i l = _mm_packs_epi32(four(c + i), four(c + i + 4));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(l, l));
    }
  }
#endif
  (void)vectors;
  for (; i < n; i++) out[i] = (u8)LumaOf(c[i]);
}

// Tiled addressing of one destination row: texel x of the row lies at
// Tile(x) + (x & (bw - 1)) * bytes per texel. The texels of a span (x0 a
// multiple of bw) lie in consecutive tiles from Tile(x0) on, tileBytes apart.
struct RowAddr {
  u8* row;  // the row's first tile
  u32 shiftX, tileBytes;
  u8* Tile(u32 x) const { return row + (size_t)(x >> shiftX) * tileBytes; }
};

RowAddr AddrOf(u8* d, u32 width, u32 y, u32 bw, u32 bh, u32 tileBytes, u32 rowBytes) {
  u32 shiftX = bw == 8 ? 3 : 2, shiftY = bh == 8 ? 3 : 2;
  u32 tilesX = (width + bw - 1) >> shiftX;
  u8* row = d + (size_t)(y >> shiftY) * tilesX * tileBytes + (y & (bh - 1)) * rowBytes;
  return {row, shiftX, tileBytes};
}

// Row encoders: texels [x0, x0 + n) of row y (x0 a multiple of 8) of a
// texture of the given width, from the span's words, luma or depth. Each
// walks the span a tile at a time.
using RowEncoder = void (*)(u8* d, u32 width, u32 y, u32 x0, u32 n, const TexSpan& t);

void EncodeI4(u8* d, u32 width, u32 y, u32 x0, u32 n, const TexSpan& t) {
  u8* p = AddrOf(d, width, y, 8, 8, 32, 4).Tile(x0);
  for (u32 i = 0; i < n; i += 8, p += 32)
    for (u32 j = 0, m = std::min(8u, n - i); j < m; j += 2) {
      u8 hi = (u8)(t.luma[i + j] >> 4 << 4), lo = j + 1 < m ? (u8)(t.luma[i + j + 1] >> 4) : 0;
      p[j >> 1] = (u8)(hi | lo);
    }
}

void EncodeI8(u8* d, u32 width, u32 y, u32 x0, u32 n, const TexSpan& t) {
  u8* p = AddrOf(d, width, y, 8, 4, 32, 8).Tile(x0);
  for (u32 i = 0; i < n; i += 8, p += 32) memcpy(p, t.luma + i, std::min(8u, n - i));
}

void EncodeIA4(u8* d, u32 width, u32 y, u32 x0, u32 n, const TexSpan& t) {
  u8* p = AddrOf(d, width, y, 8, 4, 32, 8).Tile(x0);
  for (u32 i = 0; i < n; i += 8, p += 32)
    for (u32 j = 0, m = std::min(8u, n - i); j < m; j++)
      p[j] = (u8)(((t.c[i + j] >> 28) << 4) | (u32)(t.luma[i + j] >> 4));
}

void EncodeIA8(u8* d, u32 width, u32 y, u32 x0, u32 n, const TexSpan& t) {
  u8* p = AddrOf(d, width, y, 4, 4, 32, 8).Tile(x0);
  for (u32 i = 0; i < n; i += 4, p += 32)
    for (u32 j = 0, m = std::min(4u, n - i); j < m; j++)
      p[2 * j] = (u8)(t.c[i + j] >> 24), p[2 * j + 1] = t.luma[i + j];
}

// The 16-bit formats of 4 x 4 tiles: texel i of the span through the pack.
template <class Pack>
void Encode16(u8* d, u32 width, u32 y, u32 x0, u32 n, const u32* in, Pack pack) {
  u8* p = AddrOf(d, width, y, 4, 4, 32, 8).Tile(x0);
  for (u32 i = 0; i < n; i += 4, p += 32)
    for (u32 j = 0, m = std::min(4u, n - i); j < m; j++) WriteBE16(p + 2 * j, (u16)pack(in[i + j]));
}

void EncodeRGB565(u8* d, u32 width, u32 y, u32 x0, u32 n, const TexSpan& t) {
  Encode16(d, width, y, x0, n, t.c, [](u32 c) { return ((c & 0xF8) << 8) | ((c >> 5) & 0x7E0) | ((c >> 19) & 0x1F); });
}

void EncodeRGB5A3(u8* d, u32 width, u32 y, u32 x0, u32 n, const TexSpan& t) {
  Encode16(d, width, y, x0, n, t.c, [](u32 c) {
    u32 r = c & 255, g = (c >> 8) & 255, b = (c >> 16) & 255, al = c >> 24;
    return al >= 0xE0 ? 0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)
                      : ((al >> 5) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
  });
}

void EncodeRGBA8(u8* d, u32 width, u32 y, u32 x0, u32 n, const TexSpan& t) {
  u8* p = AddrOf(d, width, y, 4, 4, 64, 8).Tile(x0);
  u32 i = 0;
#if defined(__SSE2__)
  if (t.vectors) {
    // A tile row of four texels: AR pairs, then GB pairs 32 bytes on, built
    // as 16-bit lanes (sign-extended so that the pack keeps their bits).
    auto lanes16 = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
    const __m128i red = _mm_set1_epi32(0xFF);
    for (; i + 4 <= n; i += 4, p += 64) {
      __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.c + i));
      __m128i ar = lanes16(_mm_or_si128(_mm_srli_epi32(c, 24), _mm_slli_epi32(_mm_and_si128(c, red), 8)));
      __m128i gb = lanes16(_mm_srli_epi32(c, 8));
      __m128i both = _mm_packs_epi32(ar, gb);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), both);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 32), _mm_srli_si128(both, 8));
    }
  }
#endif
  for (; i < n; i += 4, p += 64)
    for (u32 j = 0, m = std::min(4u, n - i); j < m; j++) {
      u32 c = t.c[i + j];
      u8* q = p + 2 * j;
      q[0] = (u8)(c >> 24), q[1] = (u8)c, q[32] = (u8)(c >> 8), q[33] = (u8)(c >> 16);
    }
}

void EncodeZ8(u8* d, u32 width, u32 y, u32 x0, u32 n, const TexSpan& t) {
  u8* p = AddrOf(d, width, y, 8, 4, 32, 8).Tile(x0);
  u32 i = 0;
#if defined(__SSE2__)
  if (t.vectors) {
    // Two tiles' rows of eight texels: the depths' top bytes (24-bit depth,
    // so the signed packs keep them).
    auto top = [&](u32 at) {
      return _mm_packs_epi32(_mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.z + at)), 16),
                             _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.z + at + 4)), 16));
    };
    for (; i + 16 <= n; i += 16, p += 64) {
      const __m128i bytes = _mm_packus_epi16(top(i), top(i + 8));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), bytes);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 32), _mm_srli_si128(bytes, 8));
    }
  }
#endif
  for (; i < n; i += 8, p += 32)
    for (u32 j = 0, m = std::min(8u, n - i); j < m; j++) p[j] = (u8)(t.z[i + j] >> 16);
}

void EncodeZ16(u8* d, u32 width, u32 y, u32 x0, u32 n, const TexSpan& t) {
  Encode16(d, width, y, x0, n, t.z, [](u32 z) { return z >> 8; });
}

void EncodeZ24X8(u8* d, u32 width, u32 y, u32 x0, u32 n, const TexSpan& t) {
  u8* p = AddrOf(d, width, y, 4, 4, 64, 8).Tile(x0);
  for (u32 i = 0; i < n; i += 4, p += 64)
    for (u32 j = 0, m = std::min(4u, n - i); j < m; j++) {
      u32 z = t.z[i + j];
      u8* q = p + 2 * j;
      q[0] = 0xFF, q[1] = (u8)(z >> 16), q[32] = (u8)(z >> 8), q[33] = (u8)z;
    }
}

struct TexCopyPlan {
  RowEncoder encode;
  bool depth, luma;
  u32 bw, bh;  // tile size in texels
};

// The encoder of a copy format (GX_IsCopyFormat holds).
TexCopyPlan PlanFor(u32 fmt) {
  switch (fmt) {
    case GX_TF_I4: return {EncodeI4, false, true, 8, 8};
    case GX_TF_I8: return {EncodeI8, false, true, 8, 4};
    case GX_TF_IA4: return {EncodeIA4, false, true, 8, 4};
    case GX_TF_IA8: return {EncodeIA8, false, true, 4, 4};
    case GX_TF_RGB565: return {EncodeRGB565, false, false, 4, 4};
    case GX_TF_RGB5A3: return {EncodeRGB5A3, false, false, 4, 4};
    case GX_TF_RGBA8: return {EncodeRGBA8, false, false, 4, 4};
    case GX_TF_Z8: return {EncodeZ8, true, false, 8, 4};
    case GX_TF_Z16: return {EncodeZ16, true, false, 4, 4};
    case GX_TF_Z24X8: return {EncodeZ24X8, true, false, 4, 4};
    default: return {nullptr, false, false, 1, 1};
  }
}

// Per-channel average of the 2 x 2 blocks of two source rows (2n words each).
void BoxRow(const u32* a, const u32* b, u32 n, bool vectors, u32* out) {
  u32 i = 0;
#if defined(__SSE2__)
  if (vectors) {
    // Two output pixels from four words of each row, channels in 16 bits.
    const __m128i zero = _mm_setzero_si128();
    auto two = [&](u32 at) {
      __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
      __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
      __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
      __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
      lo = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
      hi = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
      return _mm_srli_epi16(_mm_unpacklo_epi64(lo, hi), 2);
    };
    for (; i + 4 <= n; i += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(two(2 * i), two(2 * i + 4)));
  }
#endif
  (void)vectors;
  for (; i < n; i++) {
    u32 p[4] = {a[2 * i], a[2 * i + 1], b[2 * i], b[2 * i + 1]}, px = 0;
    for (u32 s = 0; s < 32; s += 8)
      px |= ((((p[0] >> s) & 255) + ((p[1] >> s) & 255) + ((p[2] >> s) & 255) + ((p[3] >> s) & 255)) >> 2) << s;
    out[i] = px;
  }
}

// Texture copy of destination row y into d.
void CopyRow(const SourceSetup& s, const TexCopyPlan& plan, u8* d, u32 w, u32 y, u32 box) {
  const u16* src = gGX.texCopySrc;
  TexSpan t;
  t.vectors = s.vectors;
  u32 rows[2][2 * kSpan];
  s32 sy = src[1] + (s32)(y * box);
  for (u32 x0 = 0; x0 < w; x0 += kSpan) {
    u32 n = std::min(kSpan, w - x0);
    u32 sx = src[0] + x0 * box;
    if (plan.depth) {
      const u32* r = gGX.efbDepth.data() + (size_t)std::min<s32>(sy, (s32)GX_EFB_HEIGHT - 1) * GX_EFB_WIDTH;
      if (box == 1 && sx + n <= GX_EFB_WIDTH)
        memcpy(t.z, r + sx, n * sizeof(u32));
      else
        for (u32 i = 0; i < n; i++) t.z[i] = r[std::min(sx + i * box, GX_EFB_WIDTH - 1)];
    } else if (box == 1) {
      SourceRow(s, sx, n, sy, t.c);
    } else {
      SourceRow(s, sx, 2 * n, sy, rows[0]);
      SourceRow(s, sx, 2 * n, sy + 1, rows[1]);
      BoxRow(rows[0], rows[1], n, s.vectors, t.c);
    }
    if (plan.luma) LumaRow(t.c, n, s.vectors, t.luma);
    plan.encode(d, w, y, x0, n, t);
  }
}

// ---- Clears ------------------------------------------------------------------------------

void ClearRow(const u16* r, u32 y, bool vectors) {
  const u8* c = gGX.clearColor;
  const u32 value = GX_PackRGBA(c[0], c[1], c[2], c[3]);
  const u32 keep = (gGX.colorUpdate ? 0 : 0x00FFFFFFu) | (gGX.alphaUpdate ? 0 : 0xFF000000u);
  u32 x1 = std::min<u32>((u32)r[0] + r[2], GX_EFB_WIDTH);
  if (r[0] >= x1) return;
  size_t at = (size_t)y * GX_EFB_WIDTH + r[0];
  if (keep != 0xFFFFFFFFu) MaskedFill(gGX.efbColor.data() + at, x1 - r[0], keep, value & ~keep, vectors);
  if (gGX.zUpdate) MaskedFill(gGX.efbDepth.data() + at, x1 - r[0], 0, gGX.clearZ, vectors);
}

// Rows in parallel: each row's pixels belong to it alone.
void ClearRect(const u16* r) {
  u32 y1 = std::min<u32>((u32)r[1] + r[3], GX_EFB_HEIGHT);
  if (r[1] >= y1) return;
  const bool vectors = gVectors;
  GX_ParallelBlocks(y1 - r[1], 16, [&](u32 begin, u32 end) {
    for (u32 y = r[1] + begin; y < r[1] + end; y++) ClearRow(r, y, vectors);
  });
}

// ---- Display copies ----------------------------------------------------------------------

u8 Gamma(u32 gamma, s32 v) {
  f32 g = gamma == GX_GM_1_7 ? 1.7f : 2.2f;
  return (u8)(255.0f * powf((f32)v / 255.0f, 1.0f / g) + 0.5f);
}

// The gamma table of the display copy; null for 1.0. Main thread.
const u8* GammaTable(u32 gamma) {
  static u8 tables[2][256];
  static bool made[2];
  if (gamma == GX_GM_1_0) return nullptr;
  u32 t = gamma == GX_GM_1_7 ? 0 : 1;
  if (!made[t]) {
    for (u32 v = 0; v < 256; v++) tables[t][v] = Gamma(gamma, (s32)v);
    made[t] = true;
  }
  return tables[t];
}

// Y, then U and V of the pair's mean, of the pixels a and b.
void YuvPair(u32 a, u32 b, u8* p, bool both) {
  s32 ra = a & 255, ga = (a >> 8) & 255, ba = (a >> 16) & 255;
  s32 rb = b & 255, gb = (b >> 8) & 255, bb = (b >> 16) & 255;
  s32 y0 = 16 + ((66 * ra + 129 * ga + 25 * ba + 128) >> 8);
  s32 y1 = 16 + ((66 * rb + 129 * gb + 25 * bb + 128) >> 8);
  s32 r = (ra + rb) / 2, g = (ga + gb) / 2, bl = (ba + bb) / 2;
  s32 u = 128 + ((-38 * r - 74 * g + 112 * bl + 128) >> 8);
  s32 v = 128 + ((112 * r - 94 * g - 18 * bl + 128) >> 8);
  p[0] = (u8)y0;
  p[1] = (u8)u;
  if (both) p[2] = (u8)y1, p[3] = (u8)v;
}

// n pixels (gamma applied) to YUV 4:2:2 at p; an odd last pixel pairs with itself
// and writes only its Y and U.
void YuvRow(const u32* c, u32 n, bool vectors, u8* p) {
  u32 i = 0;
#if defined(__SSE2__)
  if (vectors) {
    // Each word's red and blue, green and alpha as 16-bit pairs for multiply-adds.
    const __m128i m = _mm_set1_epi32(0x00FF00FF), k128 = _mm_set1_epi32(128), k16 = _mm_set1_epi32(16);
    const __m128i wyRB = _mm_set1_epi32(66 | (25 << 16)), wyG = _mm_set1_epi32(129);
    const __m128i wuRB = _mm_set1_epi32((-38 & 0xFFFF) | (112 << 16)), wuG = _mm_set1_epi32(-74 & 0xFFFF);
    const __m128i wvRB = _mm_set1_epi32(112 | ((-18 & 0xFFFF) << 16)), wvG = _mm_set1_epi32(-94 & 0xFFFF);
    auto luma = [&](__m128i v) {
      __m128i y = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(v, m), wyRB),
                                _mm_madd_epi16(_mm_and_si128(_mm_srli_epi32(v, 8), m), wyG));
      return _mm_add_epi32(_mm_srli_epi32(_mm_add_epi32(y, k128), 8), k16);
    };
    auto chroma = [&](__m128i rb, __m128i g, __m128i wRB, __m128i wG) {
      __m128i x = _mm_add_epi32(_mm_madd_epi16(rb, wRB), _mm_madd_epi16(g, wG));
      return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(x, k128), 8), k128);
    };
    for (; i + 8 <= n; i += 8) {
      __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
      __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i + 4));
      // The four pairs' means, a word each, halved per 16-bit channel.
      const __m128 lf = _mm_castsi128_ps(lo), hf = _mm_castsi128_ps(hi);
      __m128i first = _mm_castps_si128(_mm_shuffle_ps(lf, hf, _MM_SHUFFLE(2, 0, 2, 0)));
      __m128i second = _mm_castps_si128(_mm_shuffle_ps(lf, hf, _MM_SHUFFLE(3, 1, 3, 1)));
      __m128i rb = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(first, m), _mm_and_si128(second, m)), 1);
      __m128i g = _mm_srli_epi16(
          _mm_add_epi16(_mm_and_si128(_mm_srli_epi32(first, 8), m), _mm_and_si128(_mm_srli_epi32(second, 8), m)), 1);
      __m128i u = chroma(rb, g, wuRB, wuG), v = chroma(rb, g, wvRB, wvG);
      __m128i uvLo = _mm_unpacklo_epi32(u, v), uvHi = _mm_unpackhi_epi32(u, v);
      __m128i yLo = luma(lo), yHi = luma(hi);
      // Y0 U Y1 V per pair.
      __m128i outLo = _mm_packs_epi32(_mm_unpacklo_epi32(yLo, uvLo), _mm_unpackhi_epi32(yLo, uvLo));
      __m128i outHi = _mm_packs_epi32(_mm_unpacklo_epi32(yHi, uvHi), _mm_unpackhi_epi32(yHi, uvHi));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * i), _mm_packus_epi16(outLo, outHi));
    }
  }
#endif
  (void)vectors;
  for (; i < n; i += 2) YuvPair(c[i], i + 1 < n ? c[i + 1] : c[i], p + 2 * i, i + 1 < n);
}

// Frame buffers whose last display copy skipped its drawing.
const void* gUndrawnXfbs[4] = {};

void SetXfbDrawn(const void* xfb, bool drawn) {
  for (const void*& p : gUndrawnXfbs)
    if (p == xfb) p = nullptr;
  if (drawn) return;
  for (const void*& p : gUndrawnXfbs)
    if (!p) {
      p = xfb;
      return;
    }
  gUndrawnXfbs[0] = xfb;  // more frame buffers than the game has: forget the oldest slot
}

}  // namespace

void GX_HostSetCopyVectors(bool on) {
#if defined(__SSE2__)
  gVectors = on;
#else
  (void)on;
#endif
}

bool GX_CopyVectors() { return gVectors; }

void GXCopyTex(void* dest, BOOL clear) {
  {
    // The pixels the copy may read (its rows' filter taps one row past the
    // source, a destination larger than the source, a box filter's pairs,
    // edges repeated) and clear: only their tiles need shading now.
    const u16* r = gGX.texCopySrc;
    const u32 box = gGX.texCopyMip ? 2 : 1;
    const u32 w = std::max<u32>(r[2], gGX.texCopyDst[0] * box), h = std::max<u32>(r[3], gGX.texCopyDst[1] * box);
    const u32 right = GX_EFB_WIDTH - 1, bottom = GX_EFB_HEIGHT - 1;
    GX_FlushRasterIn(std::min<u32>(r[0], right), std::min<u32>(r[1] ? r[1] - 1u : 0u, bottom),
                     std::min<u32>(r[0] + w, right), std::min<u32>(r[1] + h + 1, bottom));
  }
  u32 fmt = gGX.texCopyFmt;
  if (!dest || !GX_IsCopyFormat(fmt)) {
    OSReport("GXCopyTex: refused copy to %p in format %u\n", dest, fmt);
    return;
  }
  const u16* src = gGX.texCopySrc;
  u32 w = gGX.texCopyDst[0], h = gGX.texCopyDst[1];
  if (w > GX_MAX_TEXTURE_SIZE || h > GX_MAX_TEXTURE_SIZE) {
    OSReport("GXCopyTex: destination %u x %u too large\n", w, h);
    return;
  }
  u8* d = static_cast<u8*>(dest);
  u32 size = GXGetTexBufferSize((u16)w, (u16)h, fmt, FALSE, 0);
  if (OSHostIsArenaRange(d, 1) && !OSHostIsArenaRange(d, size)) {
    OSReport("GXCopyTex: %u bytes at %p run past the end of memory\n", size, dest);
    return;
  }
  const TexCopyPlan plan = PlanFor(fmt);
  // Tile padding past the rectangle reads as zero; whole tiles are written
  // byte for byte by the encoders.
  if (!plan.encode || w % plan.bw || h % plan.bh) memset(d, 0, size);
  const SourceSetup setup = MakeSourceSetup();
  u32 box = gGX.texCopyMip ? 2 : 1;
  if (plan.encode) {
    // Rows in parallel: a texel's bytes (and a 4-bit texel's shared byte) lie
    // in its own row.
    GX_ParallelBlocks(h, 8, [&](u32 y0, u32 y1) {
      for (u32 y = y0; y < y1; y++) CopyRow(setup, plan, d, w, y, box);
    });
  }
  GX_InvalidateMapsInRange(dest, size);
  if (gGX.recording) GX_RecordCopy(GX_REC_COPY_TEX, dest, w, h, fmt);
  if (clear) ClearRect(src);
}

void GXCopyDisp(void* dest, BOOL clear) {
  if (!dest) {
    GX_FlushRaster();
    OSReport("GXCopyDisp: null destination\n");
    return;
  }
  const u16* src = gGX.dispCopySrc;
  u32 w = gGX.dispCopyDst[0];
  u32 lines = (u32)((f32)src[3] * gGX.dispYScale + 0.5f);
  if (gGX.dispCopyDst[1] && lines > gGX.dispCopyDst[1]) lines = gGX.dispCopyDst[1];
  u8* d = static_cast<u8*>(dest);
  if (OSHostIsArenaRange(d, 1) && !OSHostIsArenaRange(d, (size_t)w * lines * 2)) {
    GX_FlushRaster();
    OSReport("GXCopyDisp: %u x %u frame runs past the end of memory\n", w, lines);
    return;
  }
  // A frame that nothing will show or write is not drawn when its clear
  // leaves the EFB as drawing it would have: the next frames are the same.
  const u32 cleared = (gGX.colorUpdate ? GX_CHANNEL_COLOR : 0) | (gGX.alphaUpdate ? GX_CHANNEL_ALPHA : 0) |
                      (gGX.zUpdate ? GX_CHANNEL_DEPTH : 0);
  const bool skipped = clear && !gGX.recording && VIHostNextPresentUnseen() && GX_DiscardRaster(src, cleared);
  SetXfbDrawn(dest, !skipped);
  if (!skipped) {
    GX_FlushRaster();
    const u8* gamma = GammaTable(gGX.dispGamma);
    const SourceSetup setup = MakeSourceSetup();
    const f32 yScale = gGX.dispYScale;
    // Rows in parallel: each writes its own line of the frame.
    GX_ParallelBlocks(lines, 8, [&](u32 first, u32 last) {
      u32 row[kSpan];
      for (u32 y = first; y < last; y++) {
        s32 sy = src[1] + (s32)((f32)y / yScale);
        for (u32 x0 = 0; x0 < w; x0 += kSpan) {
          u32 n = std::min(kSpan, w - x0);
          SourceRow(setup, src[0] + x0, n, sy, row);
          if (gamma) {
            for (u32 i = 0; i < n; i++) {
              u32 c = row[i];
              row[i] = GX_PackRGBA(gamma[c & 255], gamma[(c >> 8) & 255], gamma[(c >> 16) & 255], 0);
            }
          }
          YuvRow(row, n, setup.vectors, d + ((size_t)y * w + x0) * 2);
        }
      }
    });
  }
  if (gGX.recording) GX_RecordCopy(GX_REC_COPY_DISP, dest, w, lines, 0);
  if (clear) ClearRect(src);
}

bool GX_XfbDrawn(const void* xfb) {
  for (const void* p : gUndrawnXfbs)
    if (p == xfb) return false;
  return true;
}
