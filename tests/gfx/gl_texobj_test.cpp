// Texture names and objects, EFB copies, and TexRom records read from
// big-endian bytes.

#include <cstring>

#include "core/crc32.h"
#include "gfx/draw.h"
#include "gfx/gl_local.h"
#include "gfx/matrix.h"
#include "gfx/texanim.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "tests/gfx/gl_fixture.h"
#include "tests/support/allocsweep.h"
#include "tools/bakelib/texwriter.h"

namespace {

// A record in engine memory (the layer keeps pointers into it).
struct Record {
  explicit Record(const std::vector<u8>& bytes) : size((u32)bytes.size()) {
    mem = static_cast<u8*>(Heap_AllocAlign(Mem_pCore2Heap, size, 5));
    memcpy(mem, bytes.data(), size);
  }
  // Remove any texture registered from the record before this runs, since the object points into
  // mem. Pass records by reference: a copy would share mem and free it a second time.
  ~Record() { Heap_Free(mem); }
  TexRom* rom() const { return reinterpret_cast<TexRom*>(mem); }
  u8* mem;
  u32 size;
};

// Builds one level of 8-bit palette indices in tile order, with tiles of 8 x 4 texels at one byte
// each. The left half holds index 1 and the right half index 2.
std::vector<u8> C8Levels(u32 w, u32 h) {
  std::vector<u8> t(w * h);
  for (u32 y = 0; y < h; y++)
    for (u32 x = 0; x < w; x++) t[TexWriter_TiledOffset(w, x, y, 8, 4, 1)] = (u8)(x < w / 2 ? 1 : 2);
  return t;
}

TEST_F(GLTest, GeneratedNamesHashTheCounter) {
  u32 names[2];
  glGenTextures(2, names);
  // Between the two names only the first four digits of the hashed text change, from 0000 to 0001.
  // The values hold only if the counter is still at its start when the test begins.
  EXPECT_EQ(names[0], Keystone::Crc32("00000001").Value());
  EXPECT_EQ(names[1], Keystone::Crc32("00010001").Value());
}

TEST_F(GLTest, FixedNamesAndDefaults) {
  for (u32 n : {0u, 1u, 2u, 3u, 4u, 9u, 10u, 11u, 12u}) EXPECT_NE(_glTextureManager_Find(n), nullptr) << n;
  // Name 0 has an object, as the loop above shows, yet it does not count as a texture.
  EXPECT_EQ(glIsTexture(0), 0);
  EXPECT_EQ(glIsTexture(12), 1);
  TextureObject_t* t12 = _glTextureManager_Find(12);
  EXPECT_EQ(t12->format, (u32)GX_TF_RGB565);
  EXPECT_EQ(t12->width, 4);
  EXPECT_EQ(_glTextureManager_Find(0)->format, (u32)GX_TF_I8);
  // An unknown name binds the grey checker.
  glBindTexture(0, 0x1234);
  TextureObject_t* t = glGetBoundTextureObject();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 8);
  EXPECT_EQ(t->wrapS, (u32)GX_REPEAT);
  // Binding the unknown name has registered it, so it now counts as a texture.
  EXPECT_EQ(glIsTexture(0x1234), 1);
}

TEST_F(GLTest, ParameterWithTheSameValueLeavesTheObjectClean) {
  glBindTexture(0, 0x55);
  TextureObject_t* t = glGetBoundTextureObject();
  // Flush clears the dirty flag left by the creation, so the next checks see only what
  // glTexParameteri does.
  t->Flush();
  EXPECT_EQ(t->dirty, 0);
  glTexParameteri(0, GL_TEXTURE_WRAP_S, GX_REPEAT);
  EXPECT_EQ(t->dirty, 0);
  glTexParameteri(0, GL_TEXTURE_WRAP_S, GX_MIRROR);
  EXPECT_EQ(t->dirty, 1);
  EXPECT_EQ(t->wrapS, (u32)GX_MIRROR);
}

TEST_F(GLTest, DeletingTheBoundNameUnbindsIt) {
  glBindTexture(0, 0x77);
  u32 name = 0x77;
  glDeleteTextures(1, &name);
  // The current object becomes null instead of pointing at the deleted one.
  EXPECT_EQ(glGetBoundTextureObject(), nullptr);
  EXPECT_EQ(glIsTexture(0x77), 0);
  // Texture operations without a bound object do nothing.
  glTexParameteri(0, GL_TEXTURE_WRAP_S, GX_CLAMP);
  glTexImage2D(0, 0, 0, 8, 8, 0, GX_TF_I8, 0, nullptr);
  glCopyTexImage2D(0, 0, GX_TF_RGBA8, 0, 0, 8, 8, 0);
}

TEST_F(GLTest, CopyReadsTheBottomRowsForYZero) {
  GL_PushOrtho();
  glDisable(GL_CULL_FACE);
  glColor4ub(0, 255, 0, 255);
  glBegin(GL_QUADS);
  glVertex3f(0, 0, 0);
  glVertex3f(640, 0, 0);
  glVertex3f(640, 160, 0);
  glVertex3f(0, 160, 0);
  glEnd();
  GL_PopOrtho();
  // GL rows 0 to 159 are the bottom of the 480-line buffer, which are rows 320 to 479 counted from
  // the top. Row 319 is the first one above the quad.
  EXPECT_EQ(Pixel(5, 479).g, 255);
  EXPECT_EQ(Pixel(5, 319).g, 0);
  u32 size = GXGetTexBufferSize(640, 160, GX_TF_RGBA8, FALSE, 0);
  u8* buf = static_cast<u8*>(Heap_AllocAlign(Mem_pCore2Heap, size, 5));
  // Zeroed, so that the 255 found later can only have come from the copy.
  memset(buf, 0, size);
  glBindTexture(0, 0x99);
  // Gives the object this buffer as its texels, so the copy has a writable target large enough for
  // 640 x 160 at 4 bytes.
  glTexImage2D(0, 0, 0, 640, 160, 0, GX_TF_RGBA8, 0, buf);
  glCopyTexImage2D(0, 0, GX_TF_RGBA8, 0, 0, 640, 160, 0);
  // RGBA8 tiles: AR pairs, then GB pairs 32 bytes on.
  EXPECT_EQ(buf[32], 255);  // texel (0, 0): green
  EXPECT_EQ(buf[1], 0);
  TextureObject_t* t = glGetBoundTextureObject();
  EXPECT_EQ(t->height, 160);
  EXPECT_EQ(t->texMap, 0u);
  // The object goes before the buffer it points at.
  glDeleteTextures(1, &t->name);
  Heap_Free(buf);
}

TEST_F(GLTest, CopyIntoADefaultObjectIsRefused) {
  OSHostSetReportEnabled(false);
  glBindTexture(0, 0x4242);  // the checker's read-only texels
  glCopyTexImage2D(0, 0, GX_TF_RGBA8, 0, 0, 640, 480, 0);
  // The format is unchanged, so the refusal came before the object was altered. The 8 x 8 checker
  // has no room for a 640 x 480 copy.
  EXPECT_EQ(glGetBoundTextureObject()->format, (u32)GX_TF_I8);
}

TEST_F(GLTest, TexRomFieldsReadBigEndian) {
  TexRomDesc d;
  d.formatWord = 0x3081000Au;  // class 3, 8 bits, component 1, layout 10
  d.flags = 0x0118;
  d.width = 16;
  d.height = 8;
  d.paletteDistance = 32;
  d.glName = 0xCAFEF00D;
  // A frame id other than zero is what makes TexRom_IsAnimated true below.
  d.frameIds[0] = 77;
  Record r(TexWriter_Build(d, C8Levels(16, 8), {std::vector<u16>(256, 0x1234), std::vector<u16>(256, 0xABCD)}));
  const TexRom* t = r.rom();
  EXPECT_EQ(TexRom_FormatWord(t), 0x3081000Au);
  EXPECT_EQ(TexRom_Class(t), 3u);
  EXPECT_EQ(TexRom_BitsPerTexel(t), 8u);
  EXPECT_EQ(TexRom_Flags(t), 0x0118);
  EXPECT_EQ(TexRom_Width(t), 16);
  EXPECT_EQ(TexRom_Height(t), 8);
  EXPECT_EQ(TexRom_PaletteDistance(t), 32u);
  EXPECT_EQ(TexRom_GLName(t), 0xCAFEF00Du);
  EXPECT_TRUE(TexRom_IsAnimated(t));
  EXPECT_EQ(TexRom_MipMapImage(t, 0), r.mem + 128);
  // The 128-byte header is followed by 16 x 8 = 128 bytes of texels, and then by the palette
  // distance of 32.
  EXPECT_EQ(TexRom_Palettes(t), r.mem + 128 + 128 + 32);
  // A palette is 256 entries of 2 bytes, so the second one starts 512 bytes after the first.
  EXPECT_EQ(ReadBE16(TexRom_Palettes(t) + 512), 0xABCD);
  EXPECT_TRUE(TexRom_IsValid(t, r.size));
}

TEST_F(GLTest, TexRomLevels) {
  struct Case {
    u32 word;
    u16 w, h;
    u32 level, width, height, size;
  };
  // Each side is shifted down by the level and then raised to the format's minimum; the size is
  // width x height x bits / 8. In the first case 16 >> 3 = 2 is raised to 8, and 8 x 8 at 4 bits
  // is 32 bytes. In the last case a shift of 31 leaves 0, raised to 1, and one 16-bit texel is 2
  // bytes.
  const Case cases[] = {
      {0x60434000u, 16, 16, 3, 8, 8, 32},                                      // compressed: 8 x 8 minimum
      {0x60434000u, 16, 16, 1, 8, 8, 32}, {0x41838880u, 16, 16, 3, 4, 4, 48},  // 4 x 4 minimum, 24 bits
      {0x51020000u, 16, 8, 1, 8, 4, 64},                                       // 16 bits
      {0x51020000u, 16, 8, 40, 1, 1, 2},                                       // shifts above 31 use 31
  };
  for (const Case& c : cases) {
    TexRomDesc d;
    d.formatWord = c.word;
    d.width = c.w;
    d.height = c.h;
    Record r(TexWriter_Build(d, std::vector<u8>(4096, 0)));
    EXPECT_EQ(TexRom_MipMapWidth(r.rom(), c.level), c.width) << std::hex << c.word;
    EXPECT_EQ(TexRom_MipMapHeight(r.rom(), c.level), c.height) << std::hex << c.word;
    EXPECT_EQ(TexRom_MipMapSizeofLevel(r.rom(), c.level), c.size) << std::hex << c.word;
  }
  TexRomDesc d;
  d.formatWord = 0x51020000u;
  d.width = 16;
  d.height = 8;
  Record r(TexWriter_Build(d, std::vector<u8>(512, 0)));
  // Level 2 follows level 0 (16 x 8 x 2 = 256 bytes) and level 1 (8 x 4 x 2 = 64 bytes).
  EXPECT_EQ(TexRom_MipMapImage(r.rom(), 2), r.mem + 128 + 256 + 64);
}

TEST_F(GLTest, TexRomChecksFromTheDisc) {
  OSHostSetReportEnabled(false);
  struct Case {
    const char* what;
    u32 word;
    u16 flags, w, h;
    u32 distance, levelBytes, pals;
    bool valid;
  };
  // An 8 x 8 RGB565 level needs 128 bytes, so 100 is too short. An 8 x 8 C8 level needs 64 bytes
  // plus 512 for each palette. Two palettes are expected unless a flag says one, which is why the
  // same single palette fails with flags 0 and passes with 0x4000.
  const Case cases[] = {
      {"RGB565 level 0 whole", 0x41010000u, 0, 8, 8, 0, 128, 0, true},
      {"RGB565 level 0 cut short", 0x41010000u, 0, 8, 8, 0, 100, 0, false},
      {"class RGBA8 with 4 bits per texel", 0x50410000u, 0, 8, 8, 0, 32, 0, false},
      {"zero width", 0x41010000u, 0, 0, 8, 0, 128, 0, false},
      {"width past 1024", 0x11810000u, 0, 2048, 1, 0, 4096, 0, false},
      {"C8 with both palettes", 0x30810000u, 0, 8, 8, 0, 64, 2, true},
      {"C8 missing palette 1", 0x30810000u, 0, 8, 8, 0, 64, 1, false},
      {"C8 one palette by flag", 0x30810000u, 0x4000, 8, 8, 0, 64, 1, true},
      {"C8 palette distance past the end", 0x30810000u, 0x2000, 8, 8, 4096, 64, 0, false},
  };
  for (const Case& c : cases) {
    TexRomDesc d;
    d.formatWord = c.word;
    d.flags = c.flags;
    d.width = c.w;
    d.height = c.h;
    d.paletteDistance = c.distance;
    std::vector<std::vector<u16>> pals(c.pals, std::vector<u16>(256, 0));
    std::vector<u8> bytes = TexWriter_Build(d, std::vector<u8>(c.levelBytes, 0), pals);
    // Cuts the record right after its level, so that a palette at distance 4096 lies beyond the
    // end.
    if (c.distance > 64) bytes.resize(128 + c.levelBytes);
    Record r(bytes);
    EXPECT_EQ(TexRom_IsValid(r.rom(), r.size), c.valid) << c.what;
  }
  // Shorter than the 128-byte header, so it must be refused whatever its fields hold.
  Record header(std::vector<u8>(100, 0));
  EXPECT_FALSE(TexRom_IsValid(header.rom(), header.size));
}

TEST_F(GLTest, AddTexRomRegistersAPalettisedTexture) {
  TexRomDesc d;
  d.formatWord = 0x30810000u;
  d.flags = 0x0018;
  d.width = 16;
  d.height = 8;
  Record r(TexWriter_Build(d, C8Levels(16, 8), {std::vector<u16>(256, 0), std::vector<u16>(256, 0)}));
  GL_AddTexRom(r.rom(), 0xABC);
  EXPECT_EQ(TexRom_GLName(r.rom()), 0xABCu);
  // The name is written into the record itself, big-endian at byte 44.
  EXPECT_EQ(ReadBE32(r.mem + 44), 0xABCu);
  TextureObject_t* t = _glTextureManager_Find(0xABC);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->format, (u32)GX_TF_C8);
  EXPECT_EQ(t->wrapS, (u32)GX_REPEAT);
  EXPECT_EQ(t->wrapT, (u32)GX_REPEAT);
  EXPECT_EQ(t->magFilter, (u32)GX_LINEAR);
  EXPECT_EQ(t->minFilter, (u32)GX_NEAR);
  EXPECT_EQ(t->numPalettes, 2);
  EXPECT_EQ(t->tlutFormat, (u32)GX_TL_IA8);
  // The object points into the record's bytes and holds no copy, so the record must outlive it.
  EXPECT_EQ(t->image, r.mem + 128);
  EXPECT_EQ(t->palettes, r.mem + 128 + 128);
  // No frame id was set, so the record is not handed to the animation manager.
  EXPECT_EQ(TexAnimMgr::FindAnim(0xABC), nullptr);
  // A second registration keeps the stored name.
  GL_AddTexRom(r.rom(), 0xDEF);
  EXPECT_EQ(TexRom_GLName(r.rom()), 0xABCu);
  // Both names are removed while the record's memory still exists.
  GL_RemoveTex(r.rom(), 0xABC);
  GL_RemoveTex(r.rom(), 0xDEF);
  EXPECT_EQ(glIsTexture(0xABC), 0);
}

TEST_F(GLTest, AddTexRomFlagsAndFormats) {
  struct Case {
    u32 word;
    u16 flags;
    u32 format, pals, tlut, wrapS, wrapT, minFilter;
  };
  // The rows show one flag at a time: 0x0100 gives linear minification, 0x0008 repeats s, 0x0010
  // repeats t, and 0x2000 and 0x4000 each mean one palette, the first in RGB565 and the second in
  // IA8. Formats without palettes still report 2 and IA8. The last row, with class 9, ends up as
  // RGB565.
  const Case cases[] = {
      {0x11810000u, 0x0100, GX_TF_I8, 2, GX_TL_IA8, GX_CLAMP, GX_CLAMP, GX_LINEAR},
      {0x21020000u, 0x0008, GX_TF_IA8, 2, GX_TL_IA8, GX_REPEAT, GX_CLAMP, GX_NEAR},
      {0x30810000u, 0x2000, GX_TF_C8, 1, GX_TL_RGB565, GX_CLAMP, GX_CLAMP, GX_NEAR},
      {0x30810000u, 0x4010, GX_TF_C8, 1, GX_TL_IA8, GX_CLAMP, GX_REPEAT, GX_NEAR},
      {0x41010000u, 0, GX_TF_RGB565, 2, GX_TL_IA8, GX_CLAMP, GX_CLAMP, GX_NEAR},
      {0x52040000u, 0, GX_TF_RGBA8, 2, GX_TL_IA8, GX_CLAMP, GX_CLAMP, GX_NEAR},
      {0x82040000u, 0, GX_TF_RGBA8, 2, GX_TL_IA8, GX_CLAMP, GX_CLAMP, GX_NEAR},
      {0x60434000u, 0, GX_TF_CMPR, 2, GX_TL_IA8, GX_CLAMP, GX_CLAMP, GX_NEAR},
      {0x70848000u, 0, GX_TF_CMPR, 2, GX_TL_IA8, GX_CLAMP, GX_CLAMP, GX_NEAR},
      {0x90000000u, 0, GX_TF_RGB565, 2, GX_TL_IA8, GX_CLAMP, GX_CLAMP, GX_NEAR},
  };
  // Each case takes a new name, so an object from an earlier case cannot satisfy the lookup.
  u32 name = 0x1000;
  for (const Case& c : cases) {
    TexRomDesc d;
    d.formatWord = c.word;
    d.flags = c.flags;
    d.width = d.height = 8;
    Record r(TexWriter_Build(d, std::vector<u8>(1024, 0)));
    GL_AddTexRom(r.rom(), ++name);
    TextureObject_t* t = _glTextureManager_Find(name);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, c.format) << std::hex << c.word;
    EXPECT_EQ(t->numPalettes, c.pals) << std::hex << c.word;
    EXPECT_EQ(t->tlutFormat, c.tlut) << std::hex << c.word;
    EXPECT_EQ(t->wrapS, c.wrapS) << std::hex << c.word;
    EXPECT_EQ(t->wrapT, c.wrapT) << std::hex << c.word;
    EXPECT_EQ(t->minFilter, c.minFilter) << std::hex << c.word;
    // The record is freed at the end of this pass, so its texture has to go first.
    GL_RemoveTex(r.rom(), name);
  }
}

TEST_F(GLTest, NotOwnedAndAnimatedRecords) {
  TexRomDesc d;
  d.formatWord = 0x11810000u;
  // With this flag the record gets its name but no texture is registered.
  d.flags = 0x0400;
  d.width = d.height = 8;
  Record a(TexWriter_Build(d, std::vector<u8>(64, 0)));
  GL_AddTexRom(a.rom(), 0x500);
  EXPECT_EQ(TexRom_GLName(a.rom()), 0x500u);  // the name is still stored
  EXPECT_EQ(glIsTexture(0x500), 0);
  // The descriptor is reused, so the flag must be cleared or the second record would not be
  // registered either.
  d.flags = 0;
  d.frameIds[0] = 0x600;
  Record b(TexWriter_Build(d, std::vector<u8>(64, 0)));
  GL_AddTexRom(b.rom(), 0x501);
  EXPECT_NE(TexAnimMgr::FindAnim(0x501), nullptr);
  // One removal must undo both the texture and its animation entry.
  GL_RemoveTex(b.rom(), 0x501);
  EXPECT_EQ(TexAnimMgr::FindAnim(0x501), nullptr);
  EXPECT_EQ(glIsTexture(0x501), 0);
}

TEST_F(GLTest, CopyPaletteCopiesBothPalettesWithinRange) {
  TexRomDesc d;
  d.formatWord = 0x30810000u;
  d.width = d.height = 8;
  std::vector<u16> p0(256), p1(256);
  // The top bit marks palette 1, so an entry copied from the wrong palette shows: entry 12 is 12
  // in palette 0 and 0x800C in palette 1.
  for (int i = 0; i < 256; i++) p0[i] = (u16)i, p1[i] = (u16)(0x8000 | i);
  Record src(TexWriter_Build(d, std::vector<u8>(64, 0), {p0, p1}));
  Record dst(TexWriter_Build(d, std::vector<u8>(64, 0), {std::vector<u16>(256, 0), std::vector<u16>(256, 0)}));
  EXPECT_FALSE(TexRom_HostPaletteHeld(dst.rom(), src.rom(), 10, 5));
  // The last two arguments are the first entry and the count, so entries 10 to 14 are copied in
  // both palettes. Entries 9 and 15 must stay 0.
  EXPECT_EQ(TexRom_Palettized_CopyPalette(dst.rom(), src.rom(), 10, 5), 5);
  EXPECT_TRUE(TexRom_HostPaletteHeld(dst.rom(), src.rom(), 10, 5)) << "copied: held now";
  EXPECT_FALSE(TexRom_HostPaletteHeld(dst.rom(), src.rom(), 10, 6)) << "entry 15 differs";
  const u8* pal = TexRom_Palettes(dst.rom());
  EXPECT_EQ(ReadBE16(pal + 2 * 9), 0);
  EXPECT_EQ(ReadBE16(pal + 2 * 10), 10);
  EXPECT_EQ(ReadBE16(pal + 2 * 14), 14);
  EXPECT_EQ(ReadBE16(pal + 2 * 15), 0);
  EXPECT_EQ(ReadBE16(pal + 512 + 2 * 12), 0x800C);
  // Entries 250 to 255 are the only ones in range, so 6 are copied and the return value says so.
  EXPECT_EQ(TexRom_Palettized_CopyPalette(dst.rom(), src.rom(), 250, 100), 6);  // cut at 255
  EXPECT_EQ(ReadBE16(pal + 2 * 255), 255);
  // The range -3 to 1 loses its three negative entries. Entries 0 and 1 are copied to their own
  // places and not shifted.
  EXPECT_EQ(TexRom_Palettized_CopyPalette(dst.rom(), src.rom(), -3, 5), 2);
  EXPECT_EQ(ReadBE16(pal + 2 * 1), 1);
  EXPECT_EQ(ReadBE16(pal + 2 * 2), 0);
  // A record without palettes, either side: nothing copied.
  d.formatWord = 0x52048888u;
  Record full(TexWriter_Build(d, std::vector<u8>(256, 0)));
  EXPECT_EQ(TexRom_Palettized_CopyPalette(dst.rom(), full.rom(), 20, 4), 0);
  EXPECT_EQ(TexRom_Palettized_CopyPalette(full.rom(), src.rom(), 20, 4), 0);
  EXPECT_EQ(ReadBE16(pal + 2 * 20), 0);
}

// Texture creation under allocation failure: each failure leaves the name
// unregistered, nothing bound and the layer's heap sound; no block leaks.
TEST_F(GLTest, TextureCreationSurvivesAllocationFailure) {
  OSHostSetReportEnabled(false);
  u32 before = Heap_Avail(__gl.heap, 0);
  // Each run binds a new name, so the bind has to create an object and cannot find one left by an
  // earlier run.
  Test_AllocSweep([](int n) { glBindTexture(0, 0x7000 + n); },
                  [](int n, bool hit) {
                    EXPECT_TRUE(Heap_Check(__gl.heap));
                    // No allocation failed in this run, so the texture exists and must be deleted,
                    // or the final comparison of free bytes would count it as a leak.
                    if (!hit) {
                      EXPECT_NE(glGetBoundTextureObject(), nullptr);
                      u32 name = 0x7000 + n;
                      glDeleteTextures(1, &name);
                      return;
                    }
                    EXPECT_EQ(glGetBoundTextureObject(), nullptr) << n;
                    EXPECT_EQ(glIsTexture(0x7000 + n), 0) << n;
                  },
                  {.limit = 8});
  // Free space is back to its starting value, so neither the failed nor the successful runs kept a
  // block.
  EXPECT_EQ(Heap_Avail(__gl.heap, 0), before);
}

}  // namespace

// A record's wrap flags as drawn: an 8 x 8 I8 texture, dark left half and
// bright right half, across a quad whose s runs 0 to 2 shows its pattern
// twice when s repeats and once when it clamps (the right edge smeared).
TEST_F(GLTest, TexRomWrapFlagsRepeatOrClampThePattern) {
  std::vector<u8> texels(64);
  // The texels are written through the tile offset because the hardware layout is 8 x 4 tiles, not
  // plain rows.
  for (u32 y = 0; y < 8; y++)
    for (u32 x = 0; x < 8; x++) texels[TexWriter_TiledOffset(8, x, y, 8, 4, 1)] = x < 4 ? 0 : 255;
  const struct {
    u16 flags;
    int bands;
  } cases[] = {{TEXROM_WRAP_S_REPEAT | TEXROM_WRAP_T_REPEAT, 2}, {0, 1}};
  // Each pass registers under its own name, so the second cannot draw with the first one's wrap
  // settings.
  u32 name = 0x2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    TexRomDesc d;
    d.formatWord = 0x10810000u;  // I8
    d.flags = c.flags;
    d.width = d.height = 8;
    Record r(TexWriter_Build(d, texels));
    GL_AddTexRom(r.rom(), ++name);
    GL_PushOrtho();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(0, name);
    glColor4ub(255, 255, 255, 255);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 0);
    glTexCoord2f(2, 1);
    // s reaches 2 over 256 pixels, so one pass of the pattern is 128 pixels wide. When s repeats,
    // pixels 64 to 127 and 192 to 255 are bright; when it clamps, everything from 64 on is.
    glVertex3f(256, 0, 0);
    glTexCoord2f(2, 0);
    glVertex3f(256, 16, 0);
    glTexCoord2f(0, 0);
    glVertex3f(0, 16, 0);
    glEnd();
    int bands = 0;
    bool bright = false;
    // Counts changes from dark to bright along one row, so a wide bright run is one band. The
    // outermost pixels are left out, where filtering or the quad's edge could add a false change.
    for (u32 x = 2; x < 254; x++) {
      bool now = PixelGL(x, 8).r > 128;
      bands += now && !bright;
      bright = now;
    }
    EXPECT_EQ(c.bands, bands);
    GL_PopOrtho();
    // The texture is removed before the record that holds its texels is freed at the end of the
    // pass.
    GL_RemoveTex(r.rom(), name);
  }
}
