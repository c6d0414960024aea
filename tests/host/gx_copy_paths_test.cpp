// The EFB copies and clears against a plain per-pixel model of them, over
// random EFB contents: every copy format, the 2x reduction, the vertical
// filter (taps that fit 16 bits and taps that do not), both pixel formats,
// rectangles running off the EFB, spans wider than a row buffer, gamma and
// the vertical scale of the display copy, and the clears' update flags. Each
// runs with the vector kernels and the scalar ones, at one thread and at eight.
// The frame buffer's conversion back to RGBA is checked the same way.

#include <cmath>
#include <random>

#include "host/gx_local.h"
#include "tests/host/gx_fixture.h"

namespace {

// ---- The model: one pixel at a time, straight from the register meanings.

void ModelRead(s32 x, s32 y, s32 out[4]) {
  // Coordinates off the EFB repeat the nearest edge pixel. Rows are clamped inside the lambda, so
  // at y = 0 the filter's row above is row 0 again.
  x = std::clamp(x, 0, (s32)GX_EFB_WIDTH - 1);
  auto at = [&](s32 yy) {
    return GX_EfbColorAt((u32)std::clamp(yy, 0, (s32)GX_EFB_HEIGHT - 1) * GX_EFB_WIDTH + (u32)x);
  };
  if (!gGX.copyVf) {
    for (u32 k = 0; k < 4; k++) out[k] = (s32)((at(y) >> (8 * k)) & 255);
    return;
  }
  const u8* f = gGX.vfilter;
  // The seven taps reduce to three row weights. {8, 8, 10, 12, 10, 8, 8} gives 16, 32 and 16,
  // which add up to 64, so the shift by 6 below keeps the brightness unchanged.
  s32 w[3] = {f[0] + f[1], f[2] + f[3] + f[4], f[5] + f[6]};
  u32 rows[3] = {at(y - 1), at(y), at(y + 1)};
  for (u32 k = 0; k < 3; k++) {
    s32 v = 0;
    for (u32 r = 0; r < 3; r++) v += (s32)((rows[r] >> (8 * k)) & 255) * w[r];
    // Adding 32 rounds to the nearest value. Only the top needs a clamp, since neither weights nor
    // samples can be negative.
    out[k] = std::min((v + 32) >> 6, 255);
  }
  // Alpha bypasses the filter and comes from the middle row alone.
  out[3] = (s32)(rows[1] >> 24);
}

void ModelTexel(u8* dest, u32 fmt, u32 width, u32 x, u32 y, const s32 c[4], u32 z) {
  u8* p = dest + GX_TexelOffset(fmt, width, x, y);
  // The weights add up to 256, so white stays 255: (256 * 255 + 128) >> 8.
  u32 i = (u32)((77 * c[0] + 150 * c[1] + 29 * c[2] + 128) >> 8);
  switch (fmt) {
    // Two texels share a byte, even x in the high nibble. The other nibble is kept, so writing one
    // texel never disturbs its neighbour.
    case GX_TF_I4: *p = (x & 1) ? (u8)((*p & 0xF0) | (i >> 4)) : (u8)((*p & 0x0F) | ((i >> 4) << 4)); break;
    case GX_TF_I8: *p = (u8)i; break;
    case GX_TF_IA4: *p = (u8)(((c[3] >> 4) << 4) | (i >> 4)); break;
    case GX_TF_IA8: p[0] = (u8)c[3], p[1] = (u8)i; break;
    case GX_TF_RGB565: WriteBE16(p, (u16)(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3))); break;
    case GX_TF_RGB5A3:
      // From 0xE0 up, alpha is dropped, the top bit is set and colours keep five bits. Below that,
      // alpha keeps three bits, at most 0xDF >> 5 = 6, which leaves the top bit clear.
      if (c[3] >= 0xE0)
        WriteBE16(p, (u16)(0x8000 | ((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[2] >> 3)));
      else
        WriteBE16(p, (u16)(((c[3] >> 5) << 12) | ((c[0] >> 4) << 8) | ((c[1] >> 4) << 4) | (c[2] >> 4)));
      break;
    // A texel is split in two: alpha and red here, green and blue 32 bytes further on. Z24X8 below
    // uses the same split with 0xFF in alpha's place.
    case GX_TF_RGBA8: p[0] = (u8)c[3], p[1] = (u8)c[0], p[32] = (u8)c[1], p[33] = (u8)c[2]; break;
    case GX_TF_Z8: *p = (u8)(z >> 16); break;
    case GX_TF_Z16: WriteBE16(p, (u16)(z >> 8)); break;
    case GX_TF_Z24X8: p[0] = 0xFF, p[1] = (u8)(z >> 16), p[32] = (u8)(z >> 8), p[33] = (u8)z; break;
    default: break;
  }
}

// Builds the expected texture from the current copy registers, so those must be set first. The
// buffer starts zeroed and is compared whole, so padding texels beyond w and h are expected to be
// zero.
std::vector<u8> ModelCopyTex() {
  u32 fmt = gGX.texCopyFmt, w = gGX.texCopyDst[0], h = gGX.texCopyDst[1], box = gGX.texCopyMip ? 2 : 1;
  std::vector<u8> out(GXGetTexBufferSize((u16)w, (u16)h, fmt, FALSE, 0));
  bool depth = fmt == GX_TF_Z8 || fmt == GX_TF_Z16 || fmt == GX_TF_Z24X8;
  for (u32 y = 0; y < h; y++)
    for (u32 x = 0; x < w; x++) {
      s32 sx = gGX.texCopySrc[0] + (s32)(x * box), sy = gGX.texCopySrc[1] + (s32)(y * box);
      s32 c[4] = {0, 0, 0, 0};
      for (u32 j = 0; j < box * box; j++) {
        s32 p[4];
        ModelRead(sx + (s32)(j % box), sy + (s32)(j / box), p);
        for (u32 k = 0; k < 4; k++) c[k] += p[k];
      }
      // Each sample is filtered before the box is averaged, and the division truncates: a sum of
      // 11 over four samples gives 2.
      for (u32 k = 0; k < 4; k++) c[k] /= (s32)(box * box);
      // Depth is not averaged; a reduced copy takes the top left sample of each box. The source
      // position is never negative, so only the far edges are clamped.
      u32 z = depth ? gGX.efbDepth[(u32)std::min(sy, (s32)GX_EFB_HEIGHT - 1) * GX_EFB_WIDTH +
                                   (u32)std::min(sx, (s32)GX_EFB_WIDTH - 1)]
                    : 0;
      ModelTexel(out.data(), fmt, w, x, y, c, z);
    }
  return out;
}

std::vector<u8> ModelCopyDisp(u32 w, u32 lines) {
  std::vector<u8> out((size_t)w * lines * 2);
  auto gamma = [](s32 v) {
    if (gGX.dispGamma == GX_GM_1_0) return v;
    f32 g = gGX.dispGamma == GX_GM_1_7 ? 1.7f : 2.2f;
    return (s32)(u8)(255.0f * powf((f32)v / 255.0f, 1.0f / g) + 0.5f);
  };
  for (u32 y = 0; y < lines; y++) {
    s32 sy = gGX.dispCopySrc[1] + (s32)((f32)y / gGX.dispYScale);
    for (u32 x = 0; x < w; x += 2) {
      s32 a[4], b[4];
      ModelRead(gGX.dispCopySrc[0] + (s32)x, sy, a);
      ModelRead(gGX.dispCopySrc[0] + (s32)std::min(x + 1, w - 1), sy, b);
      for (u32 k = 0; k < 3; k++) a[k] = gamma(a[k]), b[k] = gamma(b[k]);
      // Chroma is shared by the pair and taken from their truncated average, after gamma. Luma
      // below stays separate for each pixel.
      s32 r = (a[0] + b[0]) / 2, g = (a[1] + b[1]) / 2, bl = (a[2] + b[2]) / 2;
      u8* p = &out[((size_t)y * w + x) * 2];
      p[0] = (u8)(16 + ((66 * a[0] + 129 * a[1] + 25 * a[2] + 128) >> 8));
      p[1] = (u8)(128 + ((-38 * r - 74 * g + 112 * bl + 128) >> 8));
      // With an odd width the last pixel has only two bytes left in its row. Writing a second pair
      // would spill into the next row or past the buffer.
      if (x + 1 < w) {
        p[2] = (u8)(16 + ((66 * b[0] + 129 * b[1] + 25 * b[2] + 128) >> 8));
        p[3] = (u8)(128 + ((112 * r - 94 * g - 18 * bl + 128) >> 8));
      }
    }
  }
  return out;
}

// r holds x, y, width and height. The rectangle is cut off at the EFB edges, unlike reads, which
// repeat the edge pixel.
void ModelClear(const u16* r) {
  const u8* c = gGX.clearColor;
  for (u32 y = r[1]; y < std::min<u32>(r[1] + r[3], GX_EFB_HEIGHT); y++)
    for (u32 x = r[0]; x < std::min<u32>(r[0] + r[2], GX_EFB_WIDTH); x++) {
      u32& px = gGX.efbColor[y * GX_EFB_WIDTH + x];
      u32 rgb = gGX.colorUpdate ? GX_PackRGBA(c[0], c[1], c[2], 0) : px & 0xFFFFFF;
      // px still holds the old pixel here, so colour and alpha can each be kept or replaced
      // independently.
      px = rgb | ((gGX.alphaUpdate ? c[3] : px >> 24) << 24);
      if (gGX.zUpdate) gGX.efbDepth[y * GX_EFB_WIDTH + x] = gGX.clearZ;
    }
}

// ---- The tests.

struct Rect {
  u16 x, y, w, h;
};

class GXCopyPaths : public GXTest {
 public:
  // EachPath ends on the scalar kernels at eight threads, and later tests would inherit that
  // setting.
  void TearDown() override {
    GX_HostSetCopyVectors(true);
    GXHostSetThreads(0);
  }

  // Random colours and depths; runs of equal pixels and saturated values so
  // that clamps and the RGB5A3 alpha threshold are reached.
  void Scramble(u32 seed) {
    // Pending drawing has to finish before the EFB arrays are written directly.
    GXDrawDone();
    std::mt19937 rng(seed);
    for (u32 i = 0; i < GX_EFB_WIDTH * GX_EFB_HEIGHT; i++) {
      u32 v = rng();
      if ((v & 7) == 0) v |= 0xFFFFFFFFu;
      // Odd pixels keep only the top three alpha bits. A saturated one lands exactly on 0xE0, the
      // lowest alpha that RGB5A3 stores as opaque; the next step down is 0xC0.
      gGX.efbColor[i] = v & (i & 1 ? 0xE0FFFFFFu : 0xFFFFFFFFu);
      gGX.efbDepth[i] = rng() & 0xFFFFFF;
    }
  }

  // Runs fn under every path and thread count.
  template <class F>
  void EachPath(const F& fn) {
    for (bool vectors : {true, false})
      for (u32 threads : {1u, 8u}) {
        GX_HostSetCopyVectors(vectors);
        GXHostSetThreads(threads);
        fn(std::string(vectors ? "vectors" : "scalar") + " at " + std::to_string(threads) + " threads");
      }
  }

  static void Filter(u32 kind) {
    // The row weights are 0, 64, 0, which leaves colours unchanged, then 16, 32, 16, then 510,
    // 765, 510. The last set can reach 1785 * 255 = 455175, well beyond 16 bits.
    static const u8 kTaps[3][7] = {
        {0, 0, 21, 22, 21, 0, 0}, {8, 8, 10, 12, 10, 8, 8}, {255, 255, 255, 255, 255, 255, 255}};
    if (kind == 0)
      GXSetCopyFilter(FALSE, nullptr, FALSE, nullptr);
    else
      GXSetCopyFilter(FALSE, nullptr, TRUE, kTaps[kind - 1]);
  }
};

TEST_F(GXCopyPaths, TextureCopiesMatchTheModelInEveryFormat) {
  const u32 formats[] = {GX_TF_I4,     GX_TF_I8,    GX_TF_IA4, GX_TF_IA8, GX_TF_RGB565,
                         GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_Z8,  GX_TF_Z16, GX_TF_Z24X8};
  // Whole EFB, odd sizes, off the right and bottom edges, a row past one buffer.
  const Rect rects[] = {{0, 0, 640, 480}, {3, 5, 77, 13}, {600, 470, 61, 23}, {10, 1, 600, 9}};
  Scramble(1);
  u32 n = 0;
  for (u32 fmt : formats)
    for (const Rect& r : rects)
      for (bool mip : {false, true}) {
        // Every filter and pixel format in turn, spread over the cases.
        Filter(n % 4 < 3 ? n % 3 : 0);
        GXSetPixelFmt(n % 5 == 0 ? GX_PF_RGB8_Z24 : GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
        n++;
        // Reduced sizes round up: 77 becomes 39, so the last box also reads one column beyond the
        // source rectangle.
        u16 w = mip ? (u16)((r.w + 1) / 2) : r.w, h = mip ? (u16)((r.h + 1) / 2) : r.h;
        GXSetTexCopySrc(r.x, r.y, r.w, r.h);
        GXSetTexCopyDst(w, h, (GXTexFmt)fmt, mip);
        // One expected result serves all four runs, because copying without a clear leaves the EFB
        // as it was.
        std::vector<u8> want = ModelCopyTex();
        EachPath([&](const std::string& path) {
          // The fill value makes bytes the copy never wrote show up as mismatches.
          std::vector<u8> got(want.size(), 0xCD);
          GXCopyTex(got.data(), FALSE);
          EXPECT_TRUE(got == want) << "format " << fmt << " rect " << r.x << "," << r.y << " " << r.w << "x" << r.h
                                   << (mip ? " reduced" : "") << " filter " << gGX.copyVf << " " << path;
        });
      }
}

TEST_F(GXCopyPaths, DisplayCopiesMatchTheModel) {
  struct Case {
    Rect src;
    u16 w, lines;  // destination width and height
    f32 yScale;
    GXGamma gamma;
    u32 filter;
  } cases[] = {
      {{0, 0, 640, 480}, 640, 480, 1.0f, GX_GM_1_0, 2},
      {{0, 0, 640, 480}, 640, 574, 574.0f / 480.0f, GX_GM_1_7, 1},
      {{0, 0, 640, 480}, 640, 240, 0.5f, GX_GM_2_2, 3},
      {{5, 3, 101, 40}, 101, 40, 1.0f, GX_GM_1_0, 0},     // odd width: the last pixel pairs with itself
      {{600, 460, 41, 20}, 700, 20, 1.0f, GX_GM_2_2, 1},  // wider than the EFB: last column repeats
  };
  Scramble(2);
  for (const Case& c : cases) {
    GXSetPixelFmt(c.filter == 1 ? GX_PF_RGB8_Z24 : GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    Filter(c.filter);
    GXSetDispCopySrc(c.src.x, c.src.y, c.src.w, c.src.h);
    GXSetDispCopyDst(c.w, c.lines);
    gGX.dispYScale = c.yScale;
    GXSetDispCopyGamma(c.gamma);
    // The line count is rounded to the nearest and capped by the destination: 480 rows at 0.5 give
    // 240.
    u32 lines = std::min<u32>((u32)((f32)c.src.h * c.yScale + 0.5f), c.lines);
    std::vector<u8> want = ModelCopyDisp(c.w, lines);
    EachPath([&](const std::string& path) {
      std::vector<u8> got(want.size(), 0xCD);
      GXCopyDisp(got.data(), FALSE);
      EXPECT_TRUE(got == want) << "width " << c.w << " gamma " << c.gamma << " filter " << c.filter << " " << path;
    });
  }
}

TEST_F(GXCopyPaths, ClearsFollowEachUpdateFlag) {
  const Rect rects[] = {{0, 0, 640, 480}, {7, 9, 33, 5}, {630, 475, 20, 10}};
  std::vector<u8> scratch(640 * 480 * 4);
  // Bit 0 enables colour, bit 1 alpha and bit 2 depth, so 5 clears colour and depth but keeps
  // alpha.
  for (u32 flags = 0; flags < 8; flags++)
    for (const Rect& r : rects) {
      // The previous clear changed the EFB, so each case starts from fresh contents.
      Scramble(3 + flags);
      GXSetColorUpdate(flags & 1);
      GXSetAlphaUpdate((flags >> 1) & 1);
      GXSetZMode(TRUE, GX_ALWAYS, (flags >> 2) & 1);
      GXSetCopyClear({11, 22, 33, 44}, 0x345678);
      GXSetTexCopySrc(r.x, r.y, r.w, r.h);
      GXSetTexCopyDst(8, 8, GX_TF_I8, FALSE);
      // ModelClear edits gGX in place, so it runs on these copies while they are swapped in.
      // Swapping back restores the original contents for the real clear and leaves the expected
      // result in color and depth.
      GXEfbVec color = gGX.efbColor, depth = gGX.efbDepth;
      std::swap(color, gGX.efbColor);
      std::swap(depth, gGX.efbDepth);
      ModelClear(gGX.texCopySrc);
      std::swap(color, gGX.efbColor);
      std::swap(depth, gGX.efbDepth);
      GXCopyTex(scratch.data(), TRUE);
      // The whole EFB is compared, so a clear that strays outside its rectangle fails too.
      EXPECT_TRUE(gGX.efbColor == color && gGX.efbDepth == depth) << "flags " << flags << " rect " << r.x;
    }
}

TEST_F(GXCopyPaths, FrameBufferConversionMatchesTheModel) {
  auto clamp = [](s32 v) { return (u8)std::clamp(v, 0, 255); };
  std::mt19937 rng(9);
  // Even and odd widths; an odd last pixel has no V of its own.
  for (u32 width : {640u, 13u, 7u, 2u}) {
    const u32 height = 9;
    std::vector<u8> xfb((size_t)width * height * 2);
    for (u8& b : xfb) b = (u8)rng();
    std::vector<u8> want((size_t)width * height * 4);
    for (u32 i = 0; i < width * height; i++) {
      u32 x = i % width;
      const u8* pair = &xfb[(size_t)(i - (x & 1)) * 2];
      // Each pair is stored as Y, U, Y, V. At width 13, x = 12 has no partner, so V counts as
      // neutral rather than being read from the next row.
      s32 c = pair[(x & 1) * 2] - 16, d = pair[1] - 128, e = (x | 1) < width ? pair[3] - 128 : 0;
      u8* o = &want[(size_t)i * 4];
      // Random bytes include luma below 16 and extreme chroma, so results can leave 0 to 255 on
      // either side and need the clamp.
      o[0] = clamp((298 * c + 409 * e + 128) >> 8);
      o[1] = clamp((298 * c - 100 * d - 208 * e + 128) >> 8);
      o[2] = clamp((298 * c + 516 * d + 128) >> 8);
      o[3] = 255;
    }
    EachPath([&](const std::string& path) {
      std::vector<u8> got(want.size(), 0xCD);
      VIHostXfbToRGBA(xfb.data(), width, height, got.data());
      EXPECT_TRUE(got == want) << "width " << width << " " << path;
    });
  }
}

}  // namespace
