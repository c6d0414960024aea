// GX textures: every texel format and its tiled layout (palettes included),
// CMPR blocks, wrap modes, filtering, mipmaps and refused objects. Textures
// are written by a small encoder here, big-endian and tiled as the hardware
// reads them, drawn one texel per pixel and read back from the EFB.

#include <functional>
#include <vector>

#include <cmath>

#include "host/gx_local.h"
#include "tests/host/gx_fixture.h"

namespace {

u8 E5(u32 v) { return (u8)((v << 3) | (v >> 2)); }
u8 E6(u32 v) { return (u8)((v << 2) | (v >> 4)); }
u8 E3(u32 v) { return (u8)((v << 5) | (v << 2) | (v >> 1)); }

GXColor From565(u32 v) { return {E5(v >> 11), E6((v >> 5) & 63), E5(v & 31), 255}; }
GXColor From5A3(u32 v) {
  if (v & 0x8000) return {E5((v >> 10) & 31), E5((v >> 5) & 31), E5(v & 31), 255};
  return {(u8)(((v >> 8) & 15) * 17), (u8)(((v >> 4) & 15) * 17), (u8)((v & 15) * 17), E3((v >> 12) & 7)};
}
GXColor FromIA8(u32 v) { return {(u8)v, (u8)v, (u8)v, (u8)(v >> 8)}; }

class GXTexture : public GXTest {
 protected:
  // Draws map 0 over 16 x 16 pixels at (0, 0) as colour and at (32, 0) as its alpha.
  void DrawColourAndAlpha() {
    UseTexture(false);
    TexQuad(0, 0, 16, 16);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXA);
    TexQuad(32, 0, 48, 16);
  }
  void ExpectTexels(const std::function<GXColor(u32, u32)>& want, const char* what) {
    for (u32 y = 0; y < 16; y++) {
      for (u32 x = 0; x < 16; x++) {
        GXColor w = want(x, y);
        ASSERT_TRUE(Near(Px(x, y), {w.r, w.g, w.b, 0})) << what << " texel " << x << "," << y;
        ASSERT_EQ(Px(32 + x, y).r, w.a) << what << " alpha of texel " << x << "," << y;
      }
    }
  }
};

TEST_F(GXTexture, DirectFormatsDecodeFromTheirTiles) {
  struct Case {
    const char* name;
    GXTexFmt fmt;
    std::function<u32(u32, u32)> bits;
    std::function<GXColor(u32)> expand;
  } cases[] = {
      {"I4", GX_TF_I4, [](u32 x, u32 y) { return (x + 2 * y) & 15; },
       [](u32 v) {
         u8 i = (u8)(v * 17);
         return GXColor{i, i, i, i};
       }},
      {"I8", GX_TF_I8, [](u32 x, u32 y) { return (x * 16 + y * 3) & 255; },
       [](u32 v) {
         return GXColor{(u8)v, (u8)v, (u8)v, (u8)v};
       }},
      {"IA4", GX_TF_IA4, [](u32 x, u32 y) { return ((15 - y) << 4) | x; },
       [](u32 v) {
         u8 i = (u8)((v & 15) * 17);
         return GXColor{i, i, i, (u8)((v >> 4) * 17)};
       }},
      {"IA8", GX_TF_IA8, [](u32 x, u32 y) { return (x * 8) << 8 | (y * 16); }, FromIA8},
      {"RGB565", GX_TF_RGB565, [](u32 x, u32 y) { return x << 11 | (y * 4) << 5 | ((x + y) & 31); }, From565},
      {"RGB5A3", GX_TF_RGB5A3,
       [](u32 x, u32 y) { return x & 1 ? (y << 12 & 0x7000) | x << 8 | y << 4 | 9 : 0x8000 | x << 10 | y << 5 | 7; },
       From5A3},
      {"RGBA8", GX_TF_RGBA8, [](u32 x, u32 y) { return (128 + y) << 24 | (x * 10) << 16 | (y * 20) << 8 | (255 - x); },
       [](u32 v) {
         return GXColor{(u8)(v >> 16), (u8)(v >> 8), (u8)v, (u8)(v >> 24)};
       }},
  };
  for (const Case& c : cases) {
    AlignedBuf img(GXGetTexBufferSize(16, 16, c.fmt, FALSE, 0));
    for (u32 y = 0; y < 16; y++)
      for (u32 x = 0; x < 16; x++) PutTexel(img.data, c.fmt, 16, x, y, c.bits(x, y));
    GXTexObj obj;
    GXInitTexObj(&obj, img.data, 16, 16, c.fmt, GX_CLAMP, GX_CLAMP, FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    Clear();
    DrawColourAndAlpha();
    ExpectTexels([&](u32 x, u32 y) { return c.expand(c.bits(x, y)); }, c.name);
  }
}

// RGBA8 decodes each texel from its tile's two halves, also where the size
// leaves the last tiles of a row or column part-filled.
TEST_F(GXTexture, RGBA8DecodesPartFilledTiles) {
  for (u32 w : {16u, 13u, 3u})
    for (u32 h : {16u, 7u, 1u}) {
      const u32 size = GXGetTexBufferSize((u16)w, (u16)h, GX_TF_RGBA8, FALSE, 0);
      AlignedBuf img(size);
      for (u32 i = 0; i < size; i++) img.data[i] = (u8)(i * 7 + i / 64);
      std::vector<u32> out(w * h);
      GX_DecodeTexture(img.data, GX_TF_RGBA8, w, h, nullptr, out.data());
      for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) {
          const u8* p = img.data + GX_TexelOffset(GX_TF_RGBA8, w, x, y);
          ASSERT_EQ(out[y * w + x], GX_PackRGBA(p[1], p[32], p[33], p[0])) << w << " x " << h << " at " << x << ", " << y;
        }
    }
}

// A size that leaves the last tiles of a row or column part-filled has the
// bytes of the size in whole tiles around it: every format decodes to that
// one's corner.
TEST_F(GXTexture, EveryFormatDecodesPartFilledTilesAsTheWholeTilesCorner) {
  AlignedBuf lut(2 * 1024);
  for (u32 i = 0; i < 2 * 1024; i++) lut.data[i] = (u8)(i * 13 + i / 256);
  GXTlutObj tlut;
  GXInitTlutObj(&tlut, lut.data, GX_TL_RGB5A3, 1024);
  const struct {
    u32 fmt, bw, bh;
  } formats[] = {{GX_TF_I4, 8, 8},     {GX_TF_I8, 8, 4},     {GX_TF_IA4, 8, 4},   {GX_TF_IA8, 4, 4},
                 {GX_TF_RGB565, 4, 4}, {GX_TF_RGB5A3, 4, 4}, {GX_TF_RGBA8, 4, 4}, {GX_TF_CMPR, 8, 8},
                 {GX_TF_C4, 8, 8},     {GX_TF_C8, 8, 4},     {GX_TF_C14X2, 4, 4}, {GX_TF_Z8, 8, 4},
                 {GX_TF_Z16, 4, 4},    {GX_TF_Z24X8, 4, 4}};
  for (const auto& f : formats)
    for (u32 w : {13u, 3u})
      for (u32 h : {7u, 1u}) {
        const u32 wholeW = (w + f.bw - 1) / f.bw * f.bw, wholeH = (h + f.bh - 1) / f.bh * f.bh;
        const u32 size = GXGetTexBufferSize((u16)w, (u16)h, f.fmt, FALSE, 0);
        ASSERT_EQ(size, GXGetTexBufferSize((u16)wholeW, (u16)wholeH, f.fmt, FALSE, 0));
        AlignedBuf img(size);
        for (u32 i = 0; i < size; i++) img.data[i] = (u8)(i * 7 + i / 64);
        std::vector<u32> part(w * h), whole(wholeW * wholeH);
        GX_DecodeTexture(img.data, f.fmt, w, h, &tlut, part.data());
        GX_DecodeTexture(img.data, f.fmt, wholeW, wholeH, &tlut, whole.data());
        for (u32 y = 0; y < h; y++)
          for (u32 x = 0; x < w; x++)
            ASSERT_EQ(part[y * w + x], whole[y * wholeW + x])
                << "format " << f.fmt << ", " << w << " x " << h << " at " << x << ", " << y;
      }
}

TEST_F(GXTexture, ColourIndexFormatsReadTheirPalettes) {
  // Palette entries: index i holds a value that tells i apart in each palette format.
  AlignedBuf lut(2 * 1024);
  struct Pal {
    GXTlutFmt fmt;
    std::function<u32(u32)> entry;
    std::function<GXColor(u32)> expand;
  } pals[] = {{GX_TL_IA8, [](u32 i) { return (255 - (i & 255)) << 8 | (i * 7 & 255); }, FromIA8},
              {GX_TL_RGB565, [](u32 i) { return (i * 2654435761u >> 16) & 0xFFFF; }, From565},
              {GX_TL_RGB5A3, [](u32 i) { return (i * 40503u) & 0xFFFF; }, From5A3}};
  struct Ci {
    GXCITexFmt fmt;
    u32 entries;
    std::function<u32(u32, u32)> index;
  } cis[] = {{GX_TF_C4, 16, [](u32 x, u32 y) { return (x * 3 + y) & 15; }},
             {GX_TF_C8, 256, [](u32 x, u32 y) { return (x * 16 + y * 5) & 255; }},
             {GX_TF_C14X2, 1024, [](u32 x, u32 y) { return (x * 61 + y * 7) & 1023; }}};
  for (const Pal& p : pals) {
    for (u32 i = 0; i < 1024; i++) WriteBE16(lut.data + 2 * i, (u16)p.entry(i));
    for (const Ci& c : cis) {
      AlignedBuf img(GXGetTexBufferSize(16, 16, c.fmt, FALSE, 0));
      for (u32 y = 0; y < 16; y++)
        for (u32 x = 0; x < 16; x++) PutTexel(img.data, c.fmt, 16, x, y, c.index(x, y));
      GXTlutObj t;
      GXInitTlutObj(&t, lut.data, p.fmt, (u16)c.entries);
      GXLoadTlut(&t, 3);
      GXTexObj obj;
      GXInitTexObjCI(&obj, img.data, 16, 16, c.fmt, GX_CLAMP, GX_CLAMP, FALSE, 3);
      GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
      GXLoadTexObj(&obj, GX_TEXMAP0);
      Clear();
      DrawColourAndAlpha();
      ExpectTexels([&](u32 x, u32 y) { return p.expand(p.entry(c.index(x, y))); }, "CI");
    }
  }
}

TEST_F(GXTexture, CompressedBlocksDecodeInFourAndThreeColourModes) {
  AlignedBuf img(GXGetTexBufferSize(16, 16, GX_TF_CMPR, FALSE, 0));
  // Each 8x8 tile holds four 4x4 sub-blocks; sub-block s of every tile alternates modes.
  for (u32 tile = 0; tile < 4; tile++) {
    for (u32 s = 0; s < 4; s++) {
      u8* b = img.data + tile * 32 + s * 8;
      bool four = (s + tile) % 2 == 0;
      WriteBE16(b, four ? 0xF800 : 0x001F);
      WriteBE16(b + 2, four ? 0x001F : 0xF800);
      for (u32 r = 0; r < 4; r++) b[4 + r] = 0x1B;  // indices 0, 1, 2, 3 left to right
    }
  }
  GXTexObj obj;
  GXInitTexObj(&obj, img.data, 16, 16, GX_TF_CMPR, GX_CLAMP, GX_CLAMP, FALSE);
  GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
  GXLoadTexObj(&obj, GX_TEXMAP0);
  Clear();
  DrawColourAndAlpha();
  ExpectTexels(
      [](u32 x, u32 y) {
        u32 tile = (y / 8) * 2 + x / 8, s = ((y % 8) / 4) * 2 + (x % 8) / 4;
        bool four = (s + tile) % 2 == 0;
        GXColor c0 = four ? GXColor{255, 0, 0, 255} : GXColor{0, 0, 255, 255};
        GXColor c1 = four ? GXColor{0, 0, 255, 255} : GXColor{255, 0, 0, 255};
        switch (x % 4) {
          case 0: return c0;
          case 1: return c1;
          case 2: return four ? GXColor{170, 0, 85, 255} : GXColor{127, 0, 127, 255};
          default: return four ? GXColor{85, 0, 170, 255} : GXColor{0, 0, 0, 0};
        }
      },
      "CMPR");
}

class GXSampling : public GXTexture {
 protected:
  void LoadI8(const u8* texels, u32 w, u32 h, GXTexWrapMode wrap, GXTexFilter filt) {
    img_ = std::make_unique<AlignedBuf>(GXGetTexBufferSize((u16)w, (u16)h, GX_TF_I8, FALSE, 0));
    for (u32 y = 0; y < h; y++)
      for (u32 x = 0; x < w; x++) PutTexel(img_->data, GX_TF_I8, w, x, y, texels[y * w + x]);
    GXInitTexObj(&obj_, img_->data, (u16)w, (u16)h, GX_TF_I8, wrap, wrap, FALSE);
    GXInitTexObjLOD(&obj_, filt, filt, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj_, GX_TEXMAP0);
  }
  std::unique_ptr<AlignedBuf> img_;
  GXTexObj obj_;
};

TEST_F(GXSampling, WrapModesRepeatMirrorAndClamp) {
  u8 ramp[8 * 4];
  for (u32 i = 0; i < 32; i++) ramp[i] = (u8)((i % 8) * 32);
  struct Case {
    GXTexWrapMode mode;
    f32 s0;       // s runs from s0 to s0 + 2 over pixels 0..15
    u8 want[16];  // texel column at pixels 0..15
  } cases[] = {
      {GX_REPEAT, 0, {0, 32, 64, 96, 128, 160, 192, 224, 0, 32, 64, 96, 128, 160, 192, 224}},
      {GX_MIRROR, 0, {0, 32, 64, 96, 128, 160, 192, 224, 224, 192, 160, 128, 96, 64, 32, 0}},
      {GX_CLAMP, 0, {0, 32, 64, 96, 128, 160, 192, 224, 224, 224, 224, 224, 224, 224, 224, 224}},
      // Negative coordinates wrap as well.
      {GX_REPEAT, -1, {0, 32, 64, 96, 128, 160, 192, 224, 0, 32, 64, 96, 128, 160, 192, 224}},
      {GX_MIRROR, -1, {224, 192, 160, 128, 96, 64, 32, 0, 0, 32, 64, 96, 128, 160, 192, 224}},
      {GX_CLAMP, -1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 64, 96, 128, 160, 192, 224}},
  };
  for (const Case& c : cases) {
    LoadI8(ramp, 8, 4, c.mode, GX_NEAR);
    UseTexture(false);
    Clear();
    TexQuad(0, 0, 16, 4, c.s0, 0, c.s0 + 2, 1);
    for (u32 x = 0; x < 16; x++) EXPECT_EQ(Px(x, 1).r, c.want[x]) << c.mode << " from " << c.s0 << " at " << x;
  }
}

TEST_F(GXSampling, LinearFilteringBlendsNeighbours) {
  u8 tex[8 * 4] = {};
  for (u32 y = 0; y < 4; y++) tex[y * 8 + 1] = 255;  // column 1 white
  LoadI8(tex, 8, 4, GX_CLAMP, GX_LINEAR);
  UseTexture(false);
  Clear();
  // Texel centres at pixel centres for 8 x 4 pixels, then s shifted by half a texel.
  TexQuad(0, 0, 8, 4);
  EXPECT_EQ(Px(1, 1).r, 255);
  EXPECT_EQ(Px(2, 1).r, 0);
  TexQuad(0, 10, 8, 14, 0.0625f, 0, 1.0625f, 1);
  EXPECT_NEAR(Px(0, 11).r, 128, 1);
  EXPECT_NEAR(Px(1, 11).r, 128, 1);
}

TEST_F(GXSampling, MipmapsAreChosenByTheScreenFootprint) {
  // 16 x 16 RGB565 with three levels: red, green, blue.
  u32 size = GXGetTexBufferSize(16, 16, GX_TF_RGB565, TRUE, 2);
  ASSERT_EQ(size, 16u * 16 * 2 + 8 * 8 * 2 + 4 * 4 * 2);
  AlignedBuf img(size);
  const u16 colours[3] = {0xF800, 0x07E0, 0x001F};
  u8* level = img.data;
  for (u32 l = 0, w = 16; l < 3; l++, w /= 2) {
    for (u32 y = 0; y < w; y++)
      for (u32 x = 0; x < w; x++) PutTexel(level, GX_TF_RGB565, w, x, y, colours[l]);
    level += w * w * 2;
  }
  GXTexObj obj;
  GXInitTexObj(&obj, img.data, 16, 16, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, TRUE);
  GXInitTexObjLOD(&obj, GX_NEAR_MIP_NEAR, GX_NEAR, 0, 2, 0, FALSE, FALSE, GX_ANISO_1);
  GXLoadTexObj(&obj, GX_TEXMAP0);
  UseTexture(false);
  Clear();
  TexQuad(0, 0, 16, 16);  // one texel per pixel: level 0
  TexQuad(20, 0, 28, 8);  // two texels per pixel: level 1
  TexQuad(40, 0, 44, 4);  // four: level 2
  TexQuad(50, 0, 51, 1);  // sixteen: clamped to the last level
  EXPECT_TRUE(Near(Px(5, 5), {255, 0, 0, 255}));
  EXPECT_TRUE(Near(Px(23, 3), {0, 255, 0, 255}));
  EXPECT_TRUE(Near(Px(41, 1), {0, 0, 255, 255}));
  EXPECT_TRUE(Near(Px(50, 0), {0, 0, 255, 255}));
}

TEST_F(GXSampling, RefusedTexturesSampleAsZeroWithAMessage) {
  AlignedBuf img(64);
  struct Case {
    u16 w, h;
    u32 fmt;
  } cases[] = {{2048, 16, GX_TF_I8}, {16, 0, GX_TF_I8}, {16, 16, 7}, {16, 16, 0x30}};
  for (const Case& c : cases) {
    GXTexObj obj;
    GXInitTexObj(&obj, img.data, c.w, c.h, (GXTexFmt)c.fmt, GX_CLAMP, GX_CLAMP, FALSE);
    EXPECT_FALSE(obj.valid);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    UseTexture(false);
    Clear({9, 9, 9, 9});
    TexQuad(0, 0, 16, 16);
    EXPECT_TRUE(Near(Px(3, 3), {0, 0, 0, 0}));
  }
  // A colour-index object without a loaded palette draws black, not garbage.
  GXTexObj ci;
  GXInitTexObjCI(&ci, img.data, 8, 8, GX_TF_C8, GX_CLAMP, GX_CLAMP, FALSE, 7);
  GXLoadTexObj(&ci, GX_TEXMAP0);
  TexQuad(0, 0, 8, 8);
  EXPECT_TRUE(Near(Px(3, 3), {0, 0, 0, 0}));
}

TEST_F(GXSampling, ReloadingTheSameObjectKeepsTexelsUntilInvalidated) {
  u8 tex[8 * 4] = {};
  LoadI8(tex, 8, 4, GX_CLAMP, GX_NEAR);
  UseTexture(false);
  Clear();
  TexQuad(0, 0, 8, 4);
  EXPECT_EQ(Px(0, 0).r, 0);
  img_->data[0] = 200;  // texel (0, 0) changes behind the cache
  GXLoadTexObj(&obj_, GX_TEXMAP0);
  TexQuad(0, 0, 8, 4);
  EXPECT_EQ(Px(0, 0).r, 0);
  GXInvalidateTexAll();
  TexQuad(0, 0, 8, 4);
  EXPECT_EQ(Px(0, 0).r, 200);
}

// A draw samples the bytes its map was loaded from, whenever it is shaded:
// bytes changed after the load (before any shading) reach only draws whose
// map was loaded again; bytes changed back decode as they were.
TEST_F(GXSampling, EachDrawSamplesTheBytesOfItsLoad) {
  u8 tex[8 * 4] = {};
  LoadI8(tex, 8, 4, GX_CLAMP, GX_NEAR);
  UseTexture(false);
  Clear();
  TexQuad(0, 0, 8, 4);
  img_->data[0] = 200;
  GXInvalidateTexAll();
  TexQuad(10, 0, 18, 4);
  img_->data[0] = 100;
  EXPECT_EQ(Px(0, 0).r, 0);
  EXPECT_EQ(Px(10, 0).r, 200);
  img_->data[0] = 0;
  GXInvalidateTexAll();
  TexQuad(20, 0, 28, 4);
  EXPECT_EQ(Px(20, 0).r, 0);
}

// A batch samples every lane as GX_SampleMap samples it alone: lanes of a
// group on the same or different levels, magnified, clamped by the LOD
// limits, at non-finite LODs, over power-of-two and other sizes and every
// wrap mode.
TEST_F(GXSampling, BatchesSampleAsOnePixelDoes) {
  u32 seed = 12345;
  auto next = [&] { return seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5; };
  auto levels = [&](u32 w, u32 h) {
    GXDecodedTex tex;
    for (;;) {
      GXDecodedLevel l;
      l.width = w, l.height = h;
      for (u32 i = 0; i < w * h; i++) l.texels.push_back(next());
      tex.levels.push_back(std::move(l));
      if (w == 1 && h == 1) return tex;
      w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1;
    }
  };
  const GXDecodedTex textures[] = {levels(16, 8), levels(12, 6)};
  const f32 inf = INFINITY;
  const f32 lods[] = {-1, 0, -0.0f, 1e-8f, 0.3f, 0.5f, 1, 1.5f, 2, 2.999f, 3.2f, 4.6f, 9, inf, -inf, NAN};
  struct Filter {
    GXTexFilter min, mag;
    f32 minLod, maxLod, bias;
  } filters[] = {
      {GX_LIN_MIP_LIN, GX_LINEAR, 0, 10, 0},      {GX_LIN_MIP_LIN, GX_LINEAR, 0.7f, 2.3f, -0.6f},
      {GX_LIN_MIP_LIN, GX_NEAR, 0, 10, 0.5f},     {GX_LIN_MIP_NEAR, GX_LINEAR, 0, 10, 0},
      {GX_NEAR_MIP_LIN, GX_LINEAR, 0.2f, 3, 0.25f}, {GX_LINEAR, GX_LINEAR, 0, 0, 0},
  };
  const GXTexWrapMode wraps[][2] = {
      {GX_REPEAT, GX_REPEAT}, {GX_MIRROR, GX_CLAMP}, {GX_CLAMP, GX_REPEAT}, {GX_MIRROR, GX_MIRROR}};
  alignas(16) f32 s[GX_BATCH_ROOM], t[GX_BATCH_ROOM], lod[GX_BATCH_ROOM];
  for (u32 i = 0; i < GX_BATCH_MAX; i++) {
    s[i] = (f32)(next() % 6000) / 1000.0f - 3.0f, t[i] = (f32)(next() % 6000) / 1000.0f - 3.0f;
    // Half the groups on one LOD, the others on one for each lane.
    lod[i] = lods[(i / 4) % 2 ? next() % 16 : (i / 8) % 16];
  }
  u32 failures = 0;
  for (const GXDecodedTex& tex : textures) {
    for (const Filter& f : filters) {
      for (const auto& wrap : wraps) {
        GXRasterMap m;
        u8 image[32];
        GXInitTexObj(&m.obj, image, (u16)tex.levels[0].width, (u16)tex.levels[0].height, GX_TF_RGBA8, wrap[0],
                     wrap[1], TRUE);
        GXInitTexObjLOD(&m.obj, f.min, f.mag, f.minLod, f.maxLod, f.bias, FALSE, FALSE, GX_ANISO_1);
        m.tex = &tex, m.width = tex.levels[0].width, m.height = tex.levels[0].height;
        alignas(16) s16 out[4][GX_BATCH_ROOM];
        GX_SampleBatch(m, s, t, lod, GX_BATCH_MAX, out);
        for (u32 i = 0; i < GX_BATCH_MAX && failures < 5; i++) {
          GXTexel one = GX_SampleMap(m, s[i], t[i], lod[i]);
          s32 want[4] = {one.r, one.g, one.b, one.a};
          for (u32 k = 0; k < 4; k++) {
            if (out[k][i] == want[k]) continue;
            ADD_FAILURE() << tex.levels[0].width << " wide, filter " << f.min << "/" << f.mag << " bias " << f.bias
                          << " wrap " << wrap[0] << "," << wrap[1] << " lane " << i << " lod " << lod[i]
                          << " channel " << k << ": " << out[k][i] << " in the batch, " << want[k] << " alone";
            failures++;
            break;
          }
        }
      }
    }
  }
}

// LODs from rho: each map a stage samples at the coordinate reads the levels
// and weight it reads at 0.5 log2f(rho), also next to the steps where they
// change; rho that is not a positive normal gives log2f's own value.
TEST_F(GXSampling, LodsFromRhoReadTheLevelsOfLog2f) {
  GXDecodedTex tex;
  tex.levels.resize(7);
  struct Map {
    GXTexFilter min;
    f32 minLod, maxLod, bias;
  } maps[] = {{GX_LIN_MIP_LIN, 0, 10, 0},        {GX_LIN_MIP_LIN, 0.7f, 2.3f, -0.6f}, {GX_NEAR_MIP_NEAR, 0, 5, 0.31f},
              {GX_NEAR_MIP_LIN, 1, 1, 0.1f},     {GX_LINEAR, 0, 0, -1.2f},            {GX_LIN_MIP_NEAR, 0.2f, 9, 3.7f}};
  // Where SampleMap's choice changes: magnified or not, then the level, or
  // both levels and the weight.
  auto outcome = [&](const GXTexObj& o, f32 lod) -> s32 {
    f32 l = lod + o.lodBias;
    if (l <= 0.0f) return -1;
    if (o.minFilter <= GX_LINEAR) return 0;
    l = fminf(fmaxf(l, o.minLod), fminf(o.maxLod, (f32)(tex.levels.size() - 1)));
    return o.minFilter < GX_NEAR_MIP_LIN ? (s32)(l + 0.5f) : (s32)(l * 256.0f);
  };
  std::vector<f32> rhos = {0.0f, -0.0f, -3.0f, NAN, INFINITY, 1e-40f, 1.0f, 4.0f, 1e-30f, 3e38f};
  for (u32 bits = 0x00800000u; bits < 0x7F800000u; bits += 65521) {
    f32 r;
    memcpy(&r, &bits, sizeof(r));
    rhos.push_back(r);
  }
  // Next to the steps of every map: rho where 0.5 log2 rho + bias is a
  // multiple of 1/512, and the floats beside it.
  for (const Map& m : maps) {
    for (s32 k = -3000; k < 6000; k++) {
      f32 r = exp2f(2.0f * ((f32)k / 512.0f - m.bias));
      for (s32 d = -3; d <= 3; d++) {
        u32 bits;
        memcpy(&bits, &r, sizeof(bits));
        bits += (u32)d;
        f32 v;
        memcpy(&v, &bits, sizeof(v));
        rhos.push_back(v);
      }
    }
  }
  GXRasterState rs;
  memset(static_cast<void*>(&rs), 0, sizeof(rs));
  u8 image[32];
  for (u32 first = 0; first < 6; first += 2) {
    rs.numStages = 3;  // two maps at coordinate 1, one at coordinate 0
    for (u32 i = 0; i < 3; i++) {
      const Map& m = maps[(first + i) % 6];
      GXRasterMap& rm = rs.maps[i];
      GXInitTexObj(&rm.obj, image, 64, 64, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, TRUE);
      GXInitTexObjLOD(&rm.obj, m.min, GX_LINEAR, m.minLod, m.maxLod, m.bias, FALSE, FALSE, GX_ANISO_1);
      rm.tex = &tex, rm.width = rm.height = 64;
      rs.stages[i].coord = i < 2 ? 1 : 0, rs.stages[i].map = i;
    }
    std::vector<f32> lods(rhos.size());
    GX_TexLods(rs, 1, rhos.data(), (u32)rhos.size() - 1, lods.data());  // a tail of three
    u32 failures = 0;
    for (size_t i = 0; i + 1 < rhos.size() && failures < 5; i++) {
      f32 r = rhos[i], exact = r > 0.0f ? 0.5f * log2f(r) : -16.0f;
      if (!(r >= 1.17549435e-38f && r <= 3.4e38f)) {  // not a positive normal
        if (memcmp(&lods[i], &exact, sizeof(f32)) != 0) failures++, ADD_FAILURE() << "rho " << r << ": " << lods[i];
        continue;
      }
      for (u32 j = 0; j < 2; j++) {
        const GXTexObj& o = rs.maps[j].obj;
        if (outcome(o, lods[i]) == outcome(o, exact)) continue;
        failures++;
        ADD_FAILURE() << "map " << (first + j) % 6 << " rho " << r << ": LOD " << lods[i] << " for " << exact;
      }
    }
  }
}

}  // namespace
