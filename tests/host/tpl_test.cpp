// TPL reader: files written by the baker's TPL writer in every texel format
// load and draw through GX to the source pixels; mipmapped and save-banner
// images report their sizes; every malformed header, offset and count is
// refused.

#include "host/tpl.h"

#include <functional>
#include <string>

#include "tests/host/gx_fixture.h"
#include "tools/bakelib/tplwriter.h"

namespace {

// Checks the TPL reader by round trip: a Source function makes the pixels, Image encodes them,
// bake::TplFile packs the images, and TPLBind, TPLGet and TPLInitTexObj read them back. The
// drawing test calls the same Source again to judge what GX drew, so no stored pictures are
// needed. The other tests use no drawing: they compare fields and sizes, or damage a good file one
// edit at a time. The bound palette hands out pointers into the file's bytes, so the buffer must
// outlive every image taken from it.
constexpr u32 kSize = 32;

// Widens 5 bits to 8 by repeating the top bits at the bottom, so that 0 stays 0 and 31 becomes
// 255; 16 gives 128 | 4 = 132. E6 and E3 do the same for 6 and 3 bits.
u8 E5(u32 v) { return (u8)((v << 3) | (v >> 2)); }
u8 E6(u32 v) { return (u8)((v << 2) | (v >> 4)); }
// Bits shifted above the low 8 are cut off by the cast. For v = 5: 160 | 20 | 2 = 182.
u8 E3(u32 v) { return (u8)((v << 5) | (v << 2) | (v >> 1)); }

struct Rgba {
  u8 r, g, b, a;
};
// Gives the colour of pixel (x, y). It is called once to encode and again to compare, so it must
// return the same colour for the same position.
typedef std::function<Rgba(u32, u32)> Source;

// Sources whose every pixel the format stores exactly.
Rgba Grey(u32 v, u32 a) { return {(u8)v, (u8)v, (u8)v, (u8)a}; }
// The odd multipliers spread neighbouring indices over the channels: i = 1 gives 5-bit 7, 6-bit 13
// and 5-bit 8, so {57, 52, 66}. The colours repeat after 64 indices.
Rgba Opaque565(u32 i) { return {E5(i * 7 & 31), E6(i * 13 & 63), E5((i * 5 + 3) & 31), 255}; }
Rgba Opaque555(u32 i) { return {E5(i * 7 & 31), E5(i * 11 & 31), E5((i * 5 + 3) & 31), 255}; }

// One row of the drawing test. The palette format matters to the colour-index rows; the direct
// formats carry 0.
struct FormatCase {
  const char* name;
  u32 format;
  u32 paletteFormat;
  Source source;
};

std::vector<FormatCase> Cases() {
  return {
      {"I4", GX_TF_I4, 0,
       [](u32 x, u32 y) {
         // 17 * v repeats a 4-bit value in both halves of the byte, as in 15 * 17 = 255, so I4
         // loses nothing. Intensity formats return the intensity as alpha too, hence Grey(v, v).
         u32 v = 17 * ((x + 2 * y) & 15);
         return Grey(v, v);
       }},
      {"I8", GX_TF_I8, 0,
       [](u32 x, u32 y) {
         u32 v = (x * 8 + y * 3) & 255;
         return Grey(v, v);
       }},
      {"IA4", GX_TF_IA4, 0, [](u32 x, u32 y) { return Grey(17 * (x & 15), 17 * (y & 15)); }},
      {"IA8", GX_TF_IA8, 0, [](u32 x, u32 y) { return Grey(x * 8, 255 - y * 8); }},
      {"RGB565", GX_TF_RGB565, 0, [](u32 x, u32 y) { return Opaque565(x + kSize * y); }},
      {"RGB5A3", GX_TF_RGB5A3, 0,
       [](u32 x, u32 y) {
         // A checkerboard of the format's two encodings: odd squares are opaque with 5 bits a
         // channel, even ones have 4 bits a channel and 3 bits of alpha.
         if ((x + y) & 1) return Opaque555(x * 3 + y);
         // The remainder by 7 keeps the 3-bit alpha at 6 or less, so at most 219, and these pixels
         // are never opaque.
         return Rgba{(u8)(17 * (x & 15)), (u8)(17 * (y & 15)), (u8)(17 * ((x + y) & 15)), E3((x + y) % 7)};
       }},
      {"RGBA8", GX_TF_RGBA8, 0,
       [](u32 x, u32 y) {
         return Rgba{(u8)(x * 7), (u8)(y * 5), (u8)(x ^ y), (u8)(200 - x - y)};
       }},
      // Two colours per 4 x 4 block, and transparent pixels in the blocks of the top row.
      {"CMPR", GX_TF_CMPR, 0,
       [](u32 x, u32 y) {
         // Numbers the 4 x 4 blocks, 8 to a row of 32 pixels: pixel (5, 9) is in block 2 * 8 + 1 =
         // 17 and takes colour 34 or 35. Two colours can both be block endpoints, so none has to
         // be interpolated.
         u32 block = (y / 4) * 8 + x / 4;
         if (y < 4 && x % 3 == 0) return Rgba{0, 0, 0, 0};
         return Opaque565(2 * block + ((x + y) & 1));
       }},
      {"C4/IA8", GX_TF_C4, GX_TL_IA8, [](u32 x, u32 y) { return Grey(16 * ((x + y) & 3), 255 - 40 * (y & 3)); }},
      {"C8/RGB565", GX_TF_C8, GX_TL_RGB565, [](u32 x, u32 y) { return Opaque565((x + 3 * y) % 200); }},
      {"C14X2/RGB5A3", GX_TF_C14X2, GX_TL_RGB5A3, [](u32 x, u32 y) { return Opaque555(x + kSize * y); }},
  };
}

std::vector<u8> Pixels(const Source& s, u32 w = kSize, u32 h = kSize) {
  std::vector<u8> rgba(4 * w * h);
  for (u32 y = 0; y < h; y++) {
    for (u32 x = 0; x < w; x++) {
      Rgba c = s(x, y);
      // Rows run from the top with no padding: at width 32, pixel (1, 2) starts at byte 4 * 65 =
      // 260.
      u8* p = &rgba[4 * (y * w + x)];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
  }
  return rgba;
}

// Encodes a source into one image ready for TplFile. maxLod counts the levels beyond the base, so
// 3 gives four levels.
bake::TplImage Image(u32 format, const Source& s, u32 paletteFormat = GX_TL_RGB5A3, u32 w = kSize, u32 h = kSize,
                     u8 maxLod = 0) {
  bake::TplImage img;
  std::vector<u8> rgba = Pixels(s, w, h);
  EXPECT_TRUE(bake::TplImageFromRGBA(rgba.data(), w, h, format, &img, maxLod, paletteFormat));
  // Nearest filtering keeps neighbouring texels from blending, which the pixel comparison relies
  // on.
  img.minFilter = img.magFilter = GX_NEAR;
  return img;
}

class TPLDraw : public GXTest {};

TEST_F(TPLDraw, EveryFormatDrawsItsSourcePixels) {
  std::vector<FormatCase> cases = Cases();
  std::vector<bake::TplImage> images;
  // Image i must come from case i, because the loop below uses one index for both.
  for (const FormatCase& c : cases) images.push_back(Image(c.format, c.source, c.paletteFormat));
  bake::TplBytes file = bake::TplFile(images);
  // GX wants texture data aligned to 32 bytes, which a vector does not promise, so the file is
  // copied before it is bound.
  AlignedBuf buf(file.size());
  memcpy(buf.data, file.data(), file.size());

  TPLPalette pal;
  ASSERT_TRUE(TPLBind(&pal, buf.data, (u32)file.size()));
  ASSERT_EQ(pal.count, cases.size());
  for (u32 i = 0; i < cases.size(); i++) {
    const FormatCase& c = cases[i];
    TPLImage img;
    ASSERT_TRUE(TPLGet(&pal, i, &img)) << c.name;
    EXPECT_EQ(img.format, c.format) << c.name;
    EXPECT_EQ(img.width, kSize);
    EXPECT_EQ(img.height, kSize);
    EXPECT_EQ(img.palette != nullptr, bake::TplIsCI(c.format)) << c.name;
    GXTexObj obj;
    GXTlutObj tlut;
    // The 5 is the palette slot the texture object will look in; GXLoadTlut below must load the
    // same slot.
    ASSERT_TRUE(TPLInitTexObj(&img, &obj, &tlut, 5));
    if (img.palette) GXLoadTlut(&tlut, 5);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    // GX state outlasts an iteration, and the alpha quad changes the colour combiner, so the
    // picture and texture setup are redone for every case.
    Clear();
    UseTexture(false);
    TexQuad(0, 0, kSize, kSize);
    // Outputs the texel's alpha as colour, so a second quad 64 pixels to the right makes alpha
    // readable in the red channel.
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXA);
    TexQuad(64, 0, 64 + kSize, kSize);
    for (u32 y = 0; y < kSize; y++) {
      for (u32 x = 0; x < kSize; x++) {
        Rgba w = c.source(x, y);
        ASSERT_TRUE(Near(Px(x, y), {w.r, w.g, w.b, 0})) << c.name << " texel " << x << "," << y;
        ASSERT_EQ(Px(64 + x, y).r, w.a) << c.name << " alpha of texel " << x << "," << y;
      }
    }
  }
}

// Sets header fields to values that mostly differ from their neighbours, such as the two wrap
// modes, so that swapped fields show up.
TEST(TPL, HeaderFieldsReachTheTextureObject) {
  bake::TplImage img = Image(
      GX_TF_RGB565, [](u32 x, u32) { return Opaque565(x); }, 0, 64, 32, 3);
  img.wrapS = GX_REPEAT, img.wrapT = GX_MIRROR;
  img.minFilter = GX_LIN_MIP_NEAR, img.magFilter = GX_LINEAR;
  img.lodBias = 0.5f, img.minLod = 1, img.edgeLod = 1;
  bake::TplBytes file = bake::TplFile({img});
  TPLPalette pal;
  ASSERT_TRUE(TPLBind(&pal, file.data(), (u32)file.size()));
  TPLImage got;
  ASSERT_TRUE(TPLGet(&pal, 0, &got));
  // Levels 64x32, 32x16, 16x8, 8x4 of 2 bytes per texel.
  EXPECT_EQ(got.dataSize, 2u * (64 * 32 + 32 * 16 + 16 * 8 + 8 * 4));
  // Follows the file by hand: the image table starts at byte 12, its first word is the image
  // header's offset, and the word at header + 8 is the texels' offset. Equality shows that the
  // reader points into the file and makes no copy.
  EXPECT_EQ(got.data, file.data() + ReadBE32(&file[ReadBE32(&file[12]) + 8]));
  GXTexObj obj;
  // No palette object is needed here, as RGB565 stores its colours directly.
  ASSERT_TRUE(TPLInitTexObj(&got, &obj, nullptr, 0));
  EXPECT_EQ(obj.width, 64);
  EXPECT_EQ(obj.height, 32);
  EXPECT_EQ(obj.format, (u32)GX_TF_RGB565);
  EXPECT_EQ(obj.wrapS, (u32)GX_REPEAT);
  EXPECT_EQ(obj.wrapT, (u32)GX_MIRROR);
  EXPECT_EQ(obj.minFilter, (u32)GX_LIN_MIP_NEAR);
  EXPECT_EQ(obj.magFilter, (u32)GX_LINEAR);
  EXPECT_EQ(obj.mipmap, 1);
  EXPECT_EQ(obj.minLod, 1.0f);
  EXPECT_EQ(obj.maxLod, 3.0f);
  EXPECT_EQ(obj.lodBias, 0.5f);
  EXPECT_EQ(obj.image, got.data);
  // A colour-index image needs a palette object.
  bake::TplBytes ci = bake::TplFile({Image(GX_TF_C8, [](u32 x, u32) { return Opaque555(x); })});
  ASSERT_TRUE(TPLBind(&pal, ci.data(), (u32)ci.size()));
  ASSERT_TRUE(TPLGet(&pal, 0, &got));
  EXPECT_FALSE(TPLInitTexObj(&got, &obj, nullptr, 0));
}

TEST(TPL, SaveBannerAndIconImagesHaveTheBannerSizes) {
  Source s = [](u32 x, u32 y) { return Opaque555(x + y); };
  bake::TplBytes banner = bake::TplFile({Image(GX_TF_RGB5A3, s, 0, 192, 64)});
  bake::TplBytes icons = bake::TplFile({Image(GX_TF_RGB5A3, s, 0, 48, 48), Image(GX_TF_RGB5A3, s, 0, 48, 48)});
  TPLPalette pal;
  TPLImage img;
  ASSERT_TRUE(TPLBind(&pal, banner.data(), (u32)banner.size()));
  ASSERT_TRUE(TPLGet(&pal, 0, &img));
  // 192 * 64 texels of 2 bytes; an icon below is 48 * 48 * 2 = 4608.
  EXPECT_EQ(img.dataSize, 24576u);
  ASSERT_TRUE(TPLBind(&pal, icons.data(), (u32)icons.size()));
  ASSERT_TRUE(TPLGet(&pal, 1, &img));
  EXPECT_EQ(img.dataSize, 4608u);
  // Two images make 2 the first index out of range.
  EXPECT_FALSE(TPLGet(&pal, 2, &img));
  TPLPalette unbound;
  EXPECT_FALSE(TPLGet(&unbound, 0, &img));
}

TEST(TPL, MalformedFilesAreRefused) {
  // Refusals are expected here, so reports are off until the end of the test.
  OSHostSetReportEnabled(false);
  // Image 0: RGB565 16 x 16; image 1: C4 8 x 8 with an IA8 palette.
  bake::TplBytes good = bake::TplFile({Image(
                                           GX_TF_RGB565, [](u32 x, u32) { return Opaque565(x); }, 0, 16, 16),
                                       Image(
                                           GX_TF_C4, [](u32 x, u32) { return Grey(x * 16, 255); }, GX_TL_IA8, 8, 8)});
  // Table entries are 8 bytes, an image header offset and then a palette header offset. Image 1's
  // entry is therefore at table + 8 and its palette offset at table + 12.
  const u32 table = 12, image0 = ReadBE32(&good[table]);
  const u32 palette1 = ReadBE32(&good[table + 12]);
  const u32 size = (u32)good.size();
  // Each row breaks one rule. Several aim at 32-bit overflow: 0x20000000 entries of 8 bytes come
  // to 0, table offset 0xFFFFFFF8 plus 16 bytes ends at 8, and texel offset 0xFFFFFF00 plus 512
  // bytes ends at 0x100. Max LOD 5 is one more than a 16 x 16 image can have (16, 8, 4, 2, 1),
  // while 4 is a possible level whose texels do not fit in the file.
  struct Case {
    const char* what;
    std::function<void(bake::TplBytes&)> corrupt;
  } cases[] = {
      {"magic", [](bake::TplBytes& f) { f[3] ^= 1; }},
      {"no images", [](bake::TplBytes& f) { WriteBE32(&f[4], 0); }},
      {"image count past the file", [](bake::TplBytes& f) { WriteBE32(&f[4], 0x20000000); }},
      {"table offset", [=](bake::TplBytes& f) { WriteBE32(&f[8], size - 8); }},
      {"table offset wraps", [](bake::TplBytes& f) { WriteBE32(&f[8], 0xFFFFFFF8); }},
      {"image header offset", [=](bake::TplBytes& f) { WriteBE32(&f[table + 8], size - 20); }},
      {"zero width", [=](bake::TplBytes& f) { WriteBE16(&f[image0 + 2], 0); }},
      {"too high", [=](bake::TplBytes& f) { WriteBE16(&f[image0], 2048); }},
      {"format", [=](bake::TplBytes& f) { WriteBE32(&f[image0 + 4], 7); }},
      {"texels past the file", [=](bake::TplBytes& f) { WriteBE32(&f[image0 + 8], size - 256); }},
      {"texel offset wraps", [=](bake::TplBytes& f) { WriteBE32(&f[image0 + 8], 0xFFFFFF00); }},
      {"wrap mode", [=](bake::TplBytes& f) { WriteBE32(&f[image0 + 16], 3); }},
      {"min filter", [=](bake::TplBytes& f) { WriteBE32(&f[image0 + 20], 6); }},
      {"mag filter", [=](bake::TplBytes& f) { WriteBE32(&f[image0 + 24], 2); }},
      {"LOD bias", [=](bake::TplBytes& f) { WriteBE32(&f[image0 + 28], 0x7FC00000); }},
      {"max LOD past the levels", [=](bake::TplBytes& f) { f[image0 + 34] = 5; }},
      {"min LOD above max", [=](bake::TplBytes& f) { f[image0 + 33] = 1; }},
      {"levels past the file", [=](bake::TplBytes& f) { f[image0 + 34] = 4; }},
      {"colour index without palette", [=](bake::TplBytes& f) { WriteBE32(&f[table + 12], 0); }},
      {"palette header offset", [=](bake::TplBytes& f) { WriteBE32(&f[table + 12], size - 4); }},
      {"palette without entries", [=](bake::TplBytes& f) { WriteBE16(&f[palette1], 0); }},
      {"palette format", [=](bake::TplBytes& f) { WriteBE32(&f[palette1 + 4], 3); }},
      {"palette data past the file", [=](bake::TplBytes& f) { WriteBE16(&f[palette1], 0xFFFF); }},
      {"truncated", [](bake::TplBytes& f) { f.pop_back(); }},
      {"header only", [](bake::TplBytes& f) { f.resize(11); }},
  };
  TPLPalette pal;
  // The untouched file must bind first; otherwise the refusals below would prove nothing about the
  // edits.
  ASSERT_TRUE(TPLBind(&pal, good.data(), size));
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one edit never hides another.
    bake::TplBytes f = good;
    c.corrupt(f);
    // A count no file here has, so that the 0 checked below must have been written by the failing
    // TPLBind.
    pal.count = 99;
    EXPECT_FALSE(TPLBind(&pal, f.data(), (u32)f.size())) << c.what;
    EXPECT_EQ(pal.count, 0u) << c.what;
  }
  EXPECT_FALSE(TPLBind(&pal, nullptr, 0));
  OSHostSetReportEnabled(true);
}

}  // namespace
