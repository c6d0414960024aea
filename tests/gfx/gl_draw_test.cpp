// Immediate drawing, client arrays and the material table through the host
// renderer.

#include <cstring>

#include "core/byteorder.h"
#include "gfx/draw.h"
#include "gfx/gl_local.h"
#include "gfx/matrix.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "tests/gfx/gl_fixture.h"
#include "tools/bakelib/texwriter.h"

namespace {

// Draws quads through immediate vertices, indexed GX arrays and client arrays, then checks pixels,
// the selected material, the stage counts and the vertex write index. The texture structs bind and
// upload in their constructor and free the memory in their destructor, so an object has to live
// until its last draw. Quads are placed in screen units between GL_PushOrtho and GL_PopOrtho, with
// the origin at the bottom left, and read back through PixelGL.
void Quad2D(f32 x0, f32 y0, f32 x1, f32 y1) {
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1);
  glVertex3f(x0, y0, 0);
  glTexCoord2f(1, 1);
  glVertex3f(x1, y0, 0);
  glTexCoord2f(1, 0);
  glVertex3f(x1, y1, 0);
  glTexCoord2f(0, 0);
  glVertex3f(x0, y1, 0);
  glEnd();
}

// A two-palette C8 texture: index 1 in the left half, 2 in the right half.
// Palette 0 (IA8) gives red and green, palette 1 blue and alpha.
struct PaletteTexture {
  PaletteTexture() {
    mem = static_cast<u8*>(Heap_AllocAlign(Mem_pCore2Heap, 64 + 1024, 5));
    memset(mem, 0, 64 + 1024);
    // Texels lie in 8 x 4 tiles, so the helper finds each offset. A palette entry takes two bytes,
    // which puts index 1 at byte 2 of a palette and index 2 at byte 4.
    for (u32 y = 0; y < 8; y++)
      for (u32 x = 0; x < 8; x++) mem[TexWriter_TiledOffset(8, x, y, 8, 4, 1)] = x < 4 ? 1 : 2;
    // The texels take 64 bytes, then come two palettes of 256 two-byte entries: 64 + 2 x 512 =
    // 1088 bytes, the size allocated above.
    u8* p0 = mem + 64;
    u8* p1 = p0 + 512;
    WriteBE16(p0 + 2, 0x32C8);  // alpha 50 (green), intensity 200 (red)
    WriteBE16(p0 + 4, 0xDC14);  // 220, 20
    WriteBE16(p1 + 2, 0xFF5A);  // alpha 255, intensity 90 (blue)
    WriteBE16(p1 + 4, 0x80F0);  // 128, 240
    glBindTexture(0, 0x0C80);
    glTexImage2D(0, 0, 0, 8, 8, 0, GX_TF_C8, 1, mem);
    wiiglSetNumPalettes(2);
    wiiglSetTLUTFormat(GX_TL_IA8);
    glTexParameteri(0, GL_TEXTURE_WRAP_S, GX_CLAMP);
    glTexParameteri(0, GL_TEXTURE_WRAP_T, GX_CLAMP);
  }
  ~PaletteTexture() { Heap_Free(mem); }
  u8* mem;
};

// An 8 x 8 I8 texture of one value under name.
struct PlainTexture {
  PlainTexture(u32 name, u8 value) {
    mem = static_cast<u8*>(Heap_AllocAlign(Mem_pCore2Heap, 64, 5));
    // With the same value in every byte the tile order does not matter.
    memset(mem, value, 64);
    glBindTexture(0, name);
    glTexImage2D(0, 0, 0, 8, 8, 0, GX_TF_I8, 0, mem);
  }
  ~PlainTexture() { Heap_Free(mem); }
  u8* mem;
};

// Draws a quad with material n through the shared vertex-format set-up, as
// the mesh renderer does: big-endian arrays sent by index.
void MaterialQuad(u32 n, f32 x0, f32 y0, f32 x1, f32 y1, GXColor c) {
  // GX reads indexed arrays through the pointers given to GXSetArray, so the data must not sit on
  // the stack. Each call fills the same arrays again.
  static u8 pos[48], clr[16], tex[32];
  // A row is x, y, s, t; as in Quad2D, t is 1 at the bottom edge and 0 at the top.
  const f32 v[4][4] = {{x0, y0, 0, 1}, {x1, y0, 1, 1}, {x1, y1, 1, 0}, {x0, y1, 0, 0}};
  for (int i = 0; i < 4; i++) {
    WriteBEF32(pos + 12 * i, v[i][0]);
    WriteBEF32(pos + 12 * i + 4, v[i][1]);
    WriteBEF32(pos + 12 * i + 8, 0.0f);
    memcpy(clr + 4 * i, &c, 4);
    WriteBEF32(tex + 8 * i, v[i][2]);
    WriteBEF32(tex + 8 * i + 4, v[i][3]);
  }
  AttemptToPreventCrash();
  SetupGeometryFormat(5);
  SetCurrentMaterialType(n);
  SetupMaterial(n);
  GXSetArray(GX_VA_POS, pos, 12, 4);
  GXSetArray(GX_VA_CLR0, clr, 4, 4);
  GXSetArray(GX_VA_TEX0, tex, 8, 4);
  glState_Commit();
  // Four vertices are announced, so four full sets must follow, each in the order position,
  // colour, texture coordinate.
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  for (u16 i = 0; i < 4; i++) {
    GXPosition1x16(i);
    GXColor1x16(i);
    GXTexCoord1x16(i);
  }
  GXEnd();
  ResetGXStates(true);
}

// Each material gets its own grid cell, so one reference image shows them all. Exact pixels are
// checked for materials 0 and 2; the others rely on the table's counts and the image.
TEST_F(GLTest, TheThirteenMaterials) {
  PaletteTexture pal;
  PlainTexture y(13, 180), u(14, 100), v(15, 160);
  GL_PushOrtho();
  glDisable(GL_CULL_FACE);
  const GXColor vc = {200, 150, 100, 60};
  // Material 0: the immediate path's untextured stage.
  glColor4ub(vc.r, vc.g, vc.b, vc.a);
  Quad2D(10, 360, 150, 470);
  for (u32 n = 1; n < GL_NUM_MATERIALS; n++) {
    // The column is n % 4 and the row, counted downwards, n / 4. Material 6 gets x = 10 + 160 x 2
    // = 330 and yy = 360 - 115 = 245.
    f32 x = 10.0f + 160.0f * (n % 4), yy = 360.0f - 115.0f * (n / 4);
    if (n >= 2 && n <= 6) {
      GL_FlushIntoMap(_glTextureManager_Find(0x0C80), 0);
      // The constants separate the two palettes: the first has only red and green set, the second
      // only blue and alpha.
      GXSetTevKColor(GX_KCOLOR0, GXColor{255, 255, 0, 0});
      GXSetTevKColor(GX_KCOLOR1, GXColor{0, 0, 255, 255});
    } else {
      GL_FlushIntoMap(_glTextureManager_Find(12), 0);
      GXSetTevKColor(GX_KCOLOR0, GXColor{128, 255, 64, 200});
    }
    GL_FlushIntoMap(_glTextureManager_Find(0), 3);  // the mask of materials 6 and 10
    // White keeps the palette values of material 2 unscaled, which the exact checks below depend
    // on.
    MaterialQuad(n, x, yy, x + 140, yy + 110, n == 2 || n == 12 ? GXColor{255, 255, 255, 255} : vc);
    EXPECT_EQ(gCurrentMaterial, (int)n);
    EXPECT_EQ(gCurrentNumTevStages, gMaterials[n].numTevStages);
    EXPECT_EQ(gCurrentNumTexCoordGens, gMaterials[n].numTexCoords);
  }
  GL_PopOrtho();
  // Material 0: the vertex colour.
  GXColor c0 = PixelGL(80, 400);
  EXPECT_EQ(c0.r, 200);
  EXPECT_EQ(c0.b, 100);
  // Material 2: (I0, A0, I1) with alpha A1, from the two palettes.
  GXColor l = PixelGL(10 + 320 + 20, 360 + 50), r = PixelGL(10 + 320 + 120, 360 + 50);
  // The quad spans x 330 to 470, so x = 350 hits index 1 and x = 450 index 2. Index 1 reads 0x32C8
  // and 0xFF5A: 0xC8 = 200, 0x32 = 50, 0x5A = 90.
  EXPECT_EQ(l.r, 200);
  EXPECT_EQ(l.g, 50);
  EXPECT_EQ(l.b, 90);
  EXPECT_EQ(r.r, 20);
  EXPECT_EQ(r.g, 220);
  EXPECT_EQ(r.b, 240);
  GLTest_ExpectMatchesReference("materials");
}

// The constructor leaves its texture bound, so the first quad needs no glBindTexture.
TEST_F(GLTest, ImmediateModeSelectsMaterialsByTheBoundTexture) {
  PaletteTexture pal;
  GL_PushOrtho();
  glEnable(GL_TEXTURE_2D);
  glColor4ub(255, 255, 255, 255);
  Quad2D(0, 0, 64, 64);
  EXPECT_EQ(GetCurrentMaterialType(), 2u);
  EXPECT_EQ(PixelGL(8, 32).r, 200);
  glBindTexture(0, 12);
  Quad2D(100, 0, 164, 64);
  EXPECT_EQ(GetCurrentMaterialType(), 1u);
  GXColor q = PixelGL(110, 54);  // top-left quadrant: red
  EXPECT_EQ(q.r, 255);
  EXPECT_EQ(q.g, 0);
  // Texturing off: the vertex colours only, whatever is bound.
  glDisable(GL_TEXTURE_2D);
  glColor4ub(10, 20, 30, 255);
  Quad2D(200, 0, 264, 64);
  EXPECT_EQ(GetCurrentMaterialType(), 0u);
  GXColor c = PixelGL(232, 32);
  EXPECT_EQ(c.r, 10);
  EXPECT_EQ(c.g, 20);
  EXPECT_EQ(c.b, 30);
  GL_PopOrtho();
}

TEST_F(GLTest, MovieMaterialForEnvironmentMode16) {
  // Flat planes: 180 as luminance and 128, the value for no colour, in both chroma planes.
  PlainTexture y(13, 180), u(14, 128), v(15, 128);
  GL_PushOrtho();
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(0, 0, 16);
  glColor4ub(255, 255, 255, 255);
  Quad2D(0, 0, 64, 64);
  EXPECT_EQ(GetCurrentMaterialType(), 12u);
  glTexEnvi(0, 0, 0);
  GL_PopOrtho();
  GXColor c = PixelGL(32, 32);  // neutral chroma: grey near the luminance
  EXPECT_NEAR(c.r, c.g, 12);
  EXPECT_NEAR(c.g, c.b, 12);
  EXPECT_GT(c.g, 150);
}

TEST_F(GLTest, EmptyPrimitiveDrawsNothingAndChangesNothing) {
  SetCurrentMaterialType(7);
  // The material is set before the records are cleared, so a record found below can only come from
  // the empty primitive.
  GXHostClearRecords();
  GXHostSetRecording(true);
  glBegin(GL_TRIANGLES);
  glEnd();
  GXHostSetRecording(false);
  EXPECT_TRUE(GXHostRecords().empty());
  EXPECT_EQ(GetCurrentMaterialType(), 7u);
  EXPECT_EQ(_glVertexArray_WriteIndex(), 0u);
}

TEST_F(GLTest, ColourSetters) {
  struct Case {
    const char* what;
    void (*set)();
    GXColor expect;
  };
  // Expected bytes are 255 x value with the fraction dropped: 0.5 gives 127, 0.25 gives 63. For
  // 1.5 the product 382 keeps its low 8 bits, 382 - 256 = 126. The case before glBlendColorEXT
  // leaves red at 0, so 255 there shows that the call writes white.
  const Case cases[] = {
      {"glColor4f keeps 8 bits of 255 x 1.5", [] { glColor4f(1.5f, 0, 0, 1); }, {126, 0, 0, 255}},
      {"glColor3f gives alpha 255", [] { glColor3f(0.5f, 0.25f, 1); }, {127, 63, 255, 255}},
      {"glColor4fv",
       [] {
         const f32 c[4] = {0, 1, 0, 0.5f};
         glColor4fv(c);
       },
       {0, 255, 0, 127}},
      {"glBlendColorEXT keeps only alpha", [] { glBlendColorEXT(0, 0, 0, 0.2f); }, {255, 255, 255, 51}},
  };
  for (const Case& c : cases) {
    c.set();
    f32 f[4];
    glGetFloatv(28, f);
    EXPECT_EQ(GL_FloatToByte(f[0]), c.expect.r) << c.what;
    EXPECT_EQ(GL_FloatToByte(f[1]), c.expect.g) << c.what;
    EXPECT_EQ(GL_FloatToByte(f[2]), c.expect.b) << c.what;
    EXPECT_EQ(GL_FloatToByte(f[3]), c.expect.a) << c.what;
  }
}

TEST_F(GLTest, ImmediateVerticesShareTheFrameAndSwitchSetsAtTheSwap) {
  GL_PushOrtho();
  glColor4ub(255, 255, 255, 255);
  Quad2D(0, 0, 10, 10);
  Quad2D(20, 0, 30, 10);
  // glEnd does not rewind the index: two quads of four vertices leave it at 8 until the swap.
  EXPECT_EQ(_glVertexArray_WriteIndex(), 8u);
  u32 set = __gl.immSet;
  GL_PopOrtho();
  wiiglSwapBuffers(false);
  EXPECT_EQ(_glVertexArray_WriteIndex(), 0u);
  EXPECT_NE(__gl.immSet, set);
}

TEST_F(GLTest, ImmediateOverflowDropsVertices) {
  // The overflow is deliberate, so reports are silenced; the fixture's TearDown turns them on
  // again.
  OSHostSetReportEnabled(false);
  glBegin(GL_POINTS);
  for (u32 i = 0; i < GL_IMMEDIATE_VERTS + 10; i++) glVertex3f(0, 0, 0);
  EXPECT_EQ(_glVertexArray_WriteIndex(), GL_IMMEDIATE_VERTS);
  glEnd();
}

// The constructor registers pointers into the object itself, so it has to stay alive and in place
// while a draw can read the arrays.
struct ClientArrays {
  f32 pos[4 * 3] = {0, 0, 0, 64, 0, 0, 64, 64, 0, 0, 64, 0};
  u8 clr[16] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  f32 tex[8] = {0, 1, 1, 1, 1, 0, 0, 0};
  ClientArrays() {
    glVertexPointer(3, 0, 0, pos);
    glColorPointer(4, 0, 0, clr);
    glTexCoordPointer(2, 0, 0, tex);
  }
};

TEST_F(GLTest, ClientArrays) {
  ClientArrays a;
  GL_PushOrtho();
  glDisable(GL_CULL_FACE);
  glBindTexture(0, 0x3333);
  PlainTexture white(0x3333, 255);
  // Mask 5: the colour array.
  glEnableClientState(GL_COLOR_ARRAY_BIT | GL_TEXCOORD_ARRAY_BIT);
  glDrawArrays(GL_QUADS, 0, 4);
  EXPECT_EQ(PixelGL(32, 32).b, 255);
  EXPECT_EQ(PixelGL(32, 32).r, 0);
  // Mask 4: the current colour for every vertex.
  glDisableClientState(GL_COLOR_ARRAY_BIT);
  // This quad covers the blue one, so red 255 and blue 0 show that the colour array is no longer
  // read.
  glColor4ub(255, 0, 0, 255);
  const u16 idx[4] = {0, 1, 2, 3};
  glDrawElements(GL_QUADS, 4, 0, idx);
  EXPECT_EQ(PixelGL(32, 32).r, 255);
  EXPECT_EQ(PixelGL(32, 32).b, 0);
  // Indices past the count draw nothing.
  OSHostSetReportEnabled(false);
  glColor4ub(0, 255, 0, 255);
  // Index 7 is not below the count of 3, so the triangle is refused and the red quad stays
  // visible, with green at 0.
  const u16 bad[3] = {0, 1, 7};
  glDrawElements(GL_TRIANGLES, 3, 0, bad);
  EXPECT_EQ(PixelGL(32, 32).g, 0);
  GL_PopOrtho();
  glDisableClientState(0xFF);
}

TEST_F(GLTest, DrawArraysWithOtherMasksDrawsNothingButCommits) {
  ClientArrays a;
  // Mask 1 is the colour array without texture coordinates, unlike masks 4 and 5, which draw.
  glEnableClientState(1);
  glEnable(GL_TEXTURE_2D);
  // glEnable leaves __gl.texture2D alone until the state is committed, which glDrawArrays does
  // even when it draws nothing.
  EXPECT_EQ(__gl.texture2D, 0);
  GXHostClearRecords();
  GXHostSetRecording(true);
  glDrawArrays(GL_QUADS, 0, 4);
  GXHostSetRecording(false);
  EXPECT_TRUE(GXHostRecords().empty());
  EXPECT_EQ(__gl.texture2D, 1);
  glDisableClientState(0xFF);
}

TEST_F(GLTest, ObjectMatrixIsKeptTransposed) {
  EXPECT_EQ(wiiglGetCurrentObjectMatrixTransposed(), nullptr);
  Mtx_t m = {};
  m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1;
  // The translation is in the last row; transposing moves row 3, column 0 to row 0, column 3,
  // element 3 of the flat array.
  m.m[3][0] = 7;
  wiiglSetCurrentObjectMatrix(&m);
  const f32* t = wiiglGetCurrentObjectMatrixTransposed();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[3], 7.0f);
  wiiglSetCurrentObjectMatrix(nullptr);
  EXPECT_EQ(wiiglGetCurrentObjectMatrixTransposed(), nullptr);
}

TEST_F(GLTest, EnvironmentMapStagesAppend) {
  SetupMaterial(8);
  SetupEnvMapTexMat(_glTextureManager_Find(12), nullptr, 128);
  EXPECT_EQ(SetupEnvMapShadersConstantAlpha(), 1u);
  EXPECT_EQ(gCurrentNumTevStages, 2u);
  // The mask stages go after those already set: the call returns 2 and the count rises from 2 to
  // 4.
  EXPECT_EQ(SetupEnvMapShadersMask(true), 2u);
  EXPECT_EQ(gCurrentNumTevStages, 4u);
  EXPECT_EQ(gCurrentNumTexCoordGens, 4u);
  EXPECT_EQ(_glTextureManager_Find(12)->texMap, 2u);
}

}  // namespace
