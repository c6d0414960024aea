// GX vertex path: indexed big-endian arrays and display lists as the mesh
// records hold them, fixed-point formats, descriptor save and restore, matrix
// indices, and refusal of bad input (unknown opcodes, cut lists, indices past
// an array, malformed immediate data) without drawing or crashing.

#include <cmath>

#include "tests/host/gx_fixture.h"

namespace {

class GXVertex : public GXTest {
 protected:
  // A mesh-style set-up: format 0 with 16-bit indices into BE arrays of
  // positions (f32 x3) and colours (RGBA8).
  void SetUp() override {
    GXTest::SetUp();
    const f32 pos[4][3] = {{10, 10, -0.5f}, {50, 10, -0.5f}, {50, 50, -0.5f}, {10, 50, -0.5f}};
    for (u32 i = 0; i < 4; i++)
      for (u32 k = 0; k < 3; k++) WriteBEF32(positions_ + 12 * i + 4 * k, pos[i][k]);
    const u8 col[4][4] = {{255, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}};
    memcpy(colours_, col, sizeof(col));
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
    GXSetArray(GX_VA_POS, positions_, 12, 4);
    GXSetArray(GX_VA_CLR0, colours_, 4, 4);
  }
  // Appends a quad of indices 0..3 as opcode | format, count, then (pos, colour) pairs.
  static void PutQuad(std::vector<u8>* dl, u8 op = GX_QUADS, u16 last = 3) {
    dl->push_back(op);
    dl->push_back(0), dl->push_back(4);
    const u16 idx[4] = {0, 1, 2, last};
    for (u16 i : idx) dl->push_back(0), dl->push_back((u8)i), dl->push_back(0), dl->push_back((u8)i);
  }
  u8 positions_[48];
  u8 colours_[16];
};

TEST_F(GXVertex, DisplayListsDrawIndexedBigEndianArrays) {
  std::vector<u8> dl = {0x00, 0x00};  // NOP padding
  PutQuad(&dl);
  while (dl.size() % 32) dl.push_back(0);
  Clear();
  GXCallDisplayList(dl.data(), (u32)dl.size());
  EXPECT_TRUE(Near(Px(30, 11), {247, 8, 0, 255}, 3));  // red at the top, green at the bottom
  EXPECT_TRUE(Near(Px(30, 48), {8, 247, 0, 255}, 3));
  EXPECT_TRUE(Near(Px(5, 5), {0, 0, 0, 0}));
}

TEST_F(GXVertex, BadDisplayListsAndIndicesAreRefused) {
  struct Case {
    const char* what;
    std::vector<u8> list;
  } cases[3];
  cases[0].what = "unknown opcode";
  cases[0].list = {0x61, 0x00, 0x00, 0x00};
  cases[1].what = "cut list";
  PutQuad(&cases[1].list);
  cases[1].list.resize(cases[1].list.size() - 3);
  cases[2].what = "index past the array";
  PutQuad(&cases[2].list, GX_QUADS, 9);
  for (const Case& c : cases) {
    Clear();
    GXCallDisplayList(c.list.data(), (u32)c.list.size());
    EXPECT_TRUE(Near(Px(30, 30), {0, 0, 0, 0})) << c.what;
  }
  // A refused command stops the list: the quad after it is not drawn.
  std::vector<u8> dl = {0x08, 0x12};
  PutQuad(&dl);
  Clear();
  GXCallDisplayList(dl.data(), (u32)dl.size());
  EXPECT_TRUE(Near(Px(30, 30), {0, 0, 0, 0}));
  // 0x88 is no primitive of this pipeline either; null lists are refused.
  dl.clear();
  PutQuad(&dl, 0x88);
  GXCallDisplayList(dl.data(), (u32)dl.size());
  GXCallDisplayList(nullptr, 16);
  EXPECT_TRUE(Near(Px(30, 30), {0, 0, 0, 0}));
  // Immediate mode: an index past the array, or too little data, draws nothing.
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
  for (u16 i : {0, 1, 7}) GXPosition1x16(i), GXColor1x16(i % 4);
  GXEnd();
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
  GXPosition1x16(0), GXColor1x16(0);
  GXEnd();
  GXBegin((GXPrimitive)0x42, GX_VTXFMT0, 1);
  GXPosition1x16(0), GXColor1x16(0);
  GXEnd();
  EXPECT_TRUE(Near(Px(30, 30), {0, 0, 0, 0}));
  // The same draw with good indices works after all that.
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  for (u16 i : {0, 1, 2, 3}) GXPosition1x16(i), GXColor1x16(i);
  GXEnd();
  EXPECT_NE(Px(30, 30).r + Px(30, 30).g, 0);
}

TEST_F(GXVertex, FixedPointPositionsAndPackedColours) {
  // The ROM-font format: 16-bit positions with 4 fraction bits, 16-bit s/t without.
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_S16, 4);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGB, GX_RGB8, 0);
  Clear();
  GXBegin(GX_QUADS, GX_VTXFMT1, 4);
  GXPosition3s16(20 * 16, 20 * 16, -8), GXColor3u8(0, 0, 255);
  GXPosition3s16(30 * 16, 20 * 16, -8), GXColor3u8(0, 0, 255);
  GXPosition3s16(30 * 16, 30 * 16, -8), GXColor3u8(0, 0, 255);
  GXPosition3s16(20 * 16, 30 * 16, -8), GXColor3u8(0, 0, 255);
  GXEnd();
  EXPECT_TRUE(Near(Px(20, 20), {0, 0, 255, 255}));
  EXPECT_TRUE(Near(Px(29, 29), {0, 0, 255, 255}));
  EXPECT_TRUE(Near(Px(30, 25), {0, 0, 0, 0}));
  // Two-component positions (x, y) and packed colours.
  GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_POS, GX_POS_XY, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA4, 0);
  GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT4, 4);
  GXPosition2f32(100, 100), GXColor1u16(0xF0FF);
  GXPosition2f32(120, 100), GXColor1u16(0xF0FF);
  GXPosition2f32(100, 120), GXColor1u16(0xF0FF);
  GXPosition2f32(120, 120), GXColor1u16(0xF0FF);
  GXEnd();
  EXPECT_TRUE(Near(Px(110, 110), {255, 0, 255, 255}));
}

TEST_F(GXVertex, DescriptorsSaveAndRestore) {
  GXVtxDescList saved[GX_VA_MAX_ATTR + 1];
  GXGetVtxDescv(saved);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxDescv(saved);
  GXSetVtxDesc(GX_VA_TEX0, GX_NONE);
  GXVtxDescList now[GX_VA_MAX_ATTR + 1];
  GXGetVtxDescv(now);
  for (u32 i = 0; i < GX_VA_MAX_ATTR; i++) EXPECT_EQ(now[i].type, saved[i].type) << i;
  EXPECT_EQ(now[GX_VA_MAX_ATTR].attr, GX_VA_NULL);
}

TEST_F(GXVertex, MatrixIndicesPickPositionMatrices) {
  Mtx shift;
  PSMTXTrans(shift, 200, 0, 0);
  GXLoadPosMtxImm(shift, GX_PNMTX3);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
  GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
  GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
  Clear();
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  for (u16 i : {0, 1, 2, 3}) GXMatrixIndex1u8(GX_PNMTX3), GXPosition1x16(i), GXColor1x16(i);
  GXEnd();
  EXPECT_NE(Px(230, 30).r + Px(230, 30).g, 0);
  EXPECT_TRUE(Near(Px(30, 30), {0, 0, 0, 0}));
  // The current matrix is the default for vertices without an index.
  GXSetVtxDesc(GX_VA_PNMTXIDX, GX_NONE);
  GXSetCurrentMtx(GX_PNMTX3);
  Clear();
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  for (u16 i : {0, 1, 2, 3}) GXPosition1x16(i), GXColor1x16(i);
  GXEnd();
  EXPECT_NE(Px(230, 30).r + Px(230, 30).g, 0);
}

// Vertices whose bytes repeat reuse one decode and transform, also a grid
// row's worth of vertices later and across the blocks of a parallel decode.
// Each layout (keys of one to four words, one word exactly, and one too long
// to look up) draws a lit grid whose vertices repeat, a third of the cells
// with other normals and colours at the same positions (the bytes differ at
// the end only), and the same grid with every vertex made distinct by a
// matrix index alternating between two slots of the same matrix: the pixels
// must match. The lists end with the last vertex, so that reading a key past
// them would show under the sanitizers.
TEST_F(GXVertex, RepeatedVerticesDrawAsDistinctOnes) {
  constexpr u32 kCells = 200, kRows = 4, kCols = kCells + 1, kVerts = kCols * (kRows + 1);
  std::vector<u8> pos(12 * kVerts), nrm(12 * kVerts), tex(8 * kVerts), col(4 * kVerts);
  for (u32 v = 0; v < kVerts; v++) {
    f32 x = 20.0f + 3.0f * (v % kCols), y = 20.0f + 3.0f * (v / kCols);
    const f32 p[3] = {x, y, -0.5f}, n[3] = {0.6f * sinf(x), 0.6f * cosf(y), 0.8f};
    for (u32 k = 0; k < 3; k++) WriteBEF32(&pos[12 * v + 4 * k], p[k]), WriteBEF32(&nrm[12 * v + 4 * k], n[k]);
    WriteBEF32(&tex[8 * v], x / 64), WriteBEF32(&tex[8 * v + 4], y / 64);
    const u8 c[4] = {(u8)(v * 7), (u8)(v * 13), (u8)(v * 29), 255};
    memcpy(&col[4 * v], c, 4);
  }
  Mtx id;
  PSMTXIdentity(id);
  GXLoadPosMtxImm(id, GX_PNMTX1), GXLoadNrmMtxImm(id, GX_PNMTX1);
  GXLightObj light;
  GXInitLightPos(&light, 300, -200, 400);
  GXInitLightColor(&light, {255, 230, 200, 255});
  GXLoadLightObjImm(&light, GX_LIGHT0);
  GXSetChanCtrl(GX_COLOR0A0, TRUE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
  GXSetNumTexGens(1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetArray(GX_VA_POS, pos.data(), 12, kVerts);
  GXSetArray(GX_VA_NRM, nrm.data(), 12, kVerts);
  GXSetArray(GX_VA_TEX0, tex.data(), 8, kVerts);
  GXSetArray(GX_VA_CLR0, col.data(), 4, kVerts);
  struct Layout {
    const char* what;
    GXAttrType pos, nrm, tex, clr;
  } layouts[] = {
      {"4 bytes", GX_INDEX16, GX_NONE, GX_NONE, GX_INDEX16},
      {"7 bytes", GX_INDEX16, GX_INDEX16, GX_INDEX16, GX_INDEX8},
      {"16 bytes", GX_DIRECT, GX_NONE, GX_NONE, GX_DIRECT},
      {"30 bytes", GX_DIRECT, GX_DIRECT, GX_INDEX16, GX_DIRECT},
      {"36 bytes", GX_DIRECT, GX_DIRECT, GX_DIRECT, GX_DIRECT},
  };
  const GXAttr attrs[4] = {GX_VA_POS, GX_VA_NRM, GX_VA_TEX0, GX_VA_CLR0};
  const u8* arrays[4] = {pos.data(), nrm.data(), tex.data(), col.data()};
  const u32 sizes[4] = {12, 12, 8, 4};
  auto frame = [&](const Layout& l, bool distinct, u32 threads) {
    GXHostSetThreads(threads);
    const GXAttrType types[4] = {l.pos, l.nrm, l.tex, l.clr};
    GXClearVtxDesc();
    if (distinct) GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
    for (u32 a = 0; a < 4; a++) GXSetVtxDesc(attrs[a], types[a]);
    std::vector<u8> list = {(u8)GX_TRIANGLES, 0, 0};
    u32 n = 0;
    u32 other = 0;  // the element of the attributes after the position
    auto put = [&](u32 v) {
      if (distinct) list.push_back(n % 2 ? GX_PNMTX1 : GX_PNMTX0);
      for (u32 a = 0; a < 4; a++) {
        u32 e = a == 0 ? v : (other ? (v * 7 + other) % kVerts : v);
        if (types[a] == GX_DIRECT) list.insert(list.end(), arrays[a] + sizes[a] * e, arrays[a] + sizes[a] * (e + 1));
        if (types[a] == GX_INDEX16) list.push_back((u8)(e >> 8));
        if (types[a] == GX_INDEX8 || types[a] == GX_INDEX16) list.push_back((u8)e);
      }
      n++;
    };
    for (u32 r = 0; r < kRows; r++) {
      for (u32 c = 0; c < kCells; c++) {
        u32 a = r * kCols + c, b = a + 1, d = a + kCols, e = d + 1;
        other = c % 3 ? 0 : 1 + c;
        put(a), put(d), put(b), put(b), put(d), put(e);
      }
    }
    list[1] = (u8)(n >> 8), list[2] = (u8)n;
    Clear();
    GXCallDisplayList(list.data(), (u32)list.size());
    std::vector<u32> px;
    for (u32 y = 18; y < 36; y++)
      for (u32 x = 18; x < 624; x++) {
        GXColor c = Px(x, y);
        px.push_back((u32)c.r << 24 | (u32)c.g << 16 | (u32)c.b << 8 | c.a);
      }
    return px;
  };
  for (const Layout& l : layouts) {
    for (u32 threads : {1u, 8u}) {
      SCOPED_TRACE(testing::Message() << l.what << ", threads " << threads);
      std::vector<u32> shared = frame(l, false, threads), distinct = frame(l, true, threads);
      EXPECT_EQ(shared, distinct);
      EXPECT_NE(shared[4 * 606 + 100], 0u);  // the grid was drawn
    }
  }
  GXHostSetThreads(0);
}

}  // namespace
