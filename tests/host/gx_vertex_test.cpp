// GX vertex path: indexed big-endian arrays and display lists as the mesh
// records hold them, fixed-point formats, descriptor save and restore, matrix
// indices, and refusal of bad input (unknown opcodes, cut lists, indices past
// an array, malformed immediate data) without drawing or crashing.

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

}  // namespace
