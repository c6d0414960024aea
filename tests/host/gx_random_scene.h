// A frame of random draws for differential checks of the pixel pipeline:
// each draw picks its own TEV stages (inputs, operations, konstants, swaps,
// indirect offsets), textures (every format, wrap, filter and mip set-up),
// fog, blending or logic op, alpha and depth tests and pixel format, and
// draws a few perspective triangles, some far outside the screen. The same
// seed gives the same calls.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "host/gx.h"
#include "tests/host/gx_fixture.h"

// Builds its texture data once from a seeded generator, then issues GX calls whose choices come
// from that same stream. The constructor fills the buffers, Draw sets the state shared by the
// frame, and DrawOne loads textures, stages and pixel state before sending vertices. Since every
// random choice advances state_, adding, removing or moving one changes all that follows for a
// given seed. Draw restores only part of the GX state at its end, so each compared frame needs its
// own set-up and a fresh scene.
class GXRandomScene {
 public:
  // plainTev: stages without indirect offsets, nor compare operations.
  // commonWrites: only the writes that have paths of their own, plain or
  // blended by source alpha, into RGB8 (tests and depth as random).
  // smallTris: each draw is dozens of triangles a few pixels across, crowded
  // together and overlapping, as a distant mesh is.
  explicit GXRandomScene(u32 seed, bool plainTev = false, bool commonWrites = false, bool smallTris = false)
      : state_(seed * 2654435761u + 12345u), plainTev_(plainTev), commonWrites_(commonWrites), smallTris_(smallTris) {
    const GXTexFmt fmts[] = {GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_I8,    GX_TF_IA8,
                             GX_TF_I4,     GX_TF_IA4,    GX_TF_CMPR,  GX_TF_RGB565};
    // Mipmapped entries are square powers of two: i = 0 gives 64 x 64 and i = 2 gives 16 x 16. The
    // others have one level, 40 high: i = 1, 4 and 7 give widths 32, 24 and 48. RGB565 is listed
    // twice and so gets both mipmapped sizes.
    for (u32 i = 0; i < 9; i++) {
      Tex& t = tex_[i];
      t.fmt = fmts[i];
      t.mip = i % 3 != 1;
      t.w = t.mip ? 64 >> (i % 3) : 24 + 8 * (i % 4);
      t.h = t.mip ? t.w : 40;
      u32 size = GXGetTexBufferSize((u16)t.w, (u16)t.h, t.fmt, t.mip, 10);
      t.buf = std::make_unique<AlignedBuf>(size);
      // The size covers the mip levels too, so each level holds its own noise and a wrongly chosen
      // level shows in the pixels.
      for (u32 k = 0; k < size; k++) t.buf->data[k] = (u8)Next();
    }
    // 256 entries of two bytes, so any index byte in ci_ finds an entry.
    palette_ = std::make_unique<AlignedBuf>(512);
    for (u32 k = 0; k < 512; k++) palette_->data[k] = (u8)Next();
    ci_ = std::make_unique<AlignedBuf>(GXGetTexBufferSize(32, 32, GX_TF_C8, FALSE, 0));
    for (u32 k = 0; k < 32 * 32; k++) ci_->data[k] = (u8)Next();
  }

  // Clears the EFB and draws `draws` random draws.
  void Draw(u32 draws) {
    GXTest::Clear({10, 20, 30, 40});
    Mtx44 p;
    C_MTXPerspective(p, 70.0f, 640.0f / 480.0f, 0.5f, 60.0f);
    GXSetProjection(p, GX_PERSPECTIVE);
    Mtx id;
    PSMTXIdentity(id);
    GXLoadPosMtxImm(id, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetViewport(0, 0, 640, 480, 0, 1);
    // DrawOne must send its vertex data in this order: position, two colours, two texture
    // coordinates.
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR1, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR1, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX1, GX_TEX_ST, GX_F32, 0);
    // With lighting off, the vertex colours reach the stages unchanged.
    GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanCtrl(GX_COLOR1A1, FALSE, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX1, GX_IDENTITY);
    for (u32 d = 0; d < draws; d++) DrawOne();
    GXSetNumIndStages(0);
    GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, {0, 0, 0, 0});
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
  }

 private:
  struct Tex {
    GXTexFmt fmt;
    bool mip;
    u32 w, h;
    std::unique_ptr<AlignedBuf> buf;
  };

  // A xorshift step: a nonzero state never becomes zero, while zero would repeat for ever. The
  // constant added in the constructor keeps seed 0 away from it.
  u32 Next() {
    state_ ^= state_ << 13, state_ ^= state_ >> 17, state_ ^= state_ << 5;
    return state_;
  }
  // n must not be zero; the result is 0 to n - 1.
  u32 Pick(u32 n) { return Next() % n; }
  // The 24 random bits fit a float exactly, giving a fraction from 0 up to but not including 1;
  // half way, Range(0.5, 8) gives 4.25.
  f32 Range(f32 lo, f32 hi) { return lo + (hi - lo) * (f32)(Next() & 0xFFFFFF) / 16777216.0f; }
  u8 Byte() { return (u8)Next(); }
  // Braced initialisers run left to right, so the bytes are always drawn in r, g, b, a order.
  GXColor Color() { return {Byte(), Byte(), Byte(), Byte()}; }

  void LoadMap(GXTexMapID map) {
    GXTexObj obj;
    GXTexWrapMode ws = (GXTexWrapMode)Pick(3), wt = (GXTexWrapMode)Pick(3);
    // One map in six is palettised. All maps share palette slot 0, so a later palettised map in
    // the same draw may replace the format of an earlier one.
    if (Pick(6) == 0) {
      GXTlutObj tl;
      GXInitTlutObj(&tl, palette_->data, (GXTlutFmt)Pick(3), 256);
      GXLoadTlut(&tl, 0);
      GXInitTexObjCI(&obj, ci_->data, 32, 32, GX_TF_C8, ws, wt, FALSE, 0);
    } else {
      const Tex& t = tex_[Pick(9)];
      GXInitTexObj(&obj, t.buf->data, (u16)t.w, (u16)t.h, t.fmt, ws, wt, t.mip);
    }
    GXTexFilter minF = (GXTexFilter)Pick(6), magF = (GXTexFilter)Pick(2);
    // This must follow the init calls, which set default filters and LOD values of their own.
    GXInitTexObjLOD(&obj, minF, magF, Range(0, 1.5f), Range(1, 7), Range(-1.5f, 1.5f), FALSE, FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, map);
  }

  void SetTev() {
    u32 stages = 1 + Pick(4);
    GXSetNumTevStages((u8)stages);
    // Colours span -1024 to 1023 and alpha -128 to 383, so stage inputs also fall below 0 and
    // above 255.
    for (u32 r = 0; r < 4; r++)
      GXSetTevColorS10((GXTevRegID)r, {(s16)(Pick(2048) - 1024), (s16)(Pick(2048) - 1024), (s16)(Pick(2048) - 1024),
                                       (s16)(Pick(512) - 128)});
    for (u32 k = 0; k < 4; k++) GXSetTevKColor((GXTevKColorID)k, Color());
    for (u32 s = 0; s < 4; s++) {
      if (Pick(4))  // the usual table
        GXSetTevSwapModeTable((GXTevSwapSel)s, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
      else
        GXSetTevSwapModeTable((GXTevSwapSel)s, (GXTevColorChan)Pick(4), (GXTevColorChan)Pick(4),
                              (GXTevColorChan)Pick(4), (GXTevColorChan)Pick(4));
    }
    const GXChannelID chans[] = {GX_COLOR0A0, GX_COLOR1A1, GX_COLOR_ZERO, GX_COLOR_NULL};
    // Pick comes before the plainTev_ test, so it uses up a random number whether or not the flag
    // is set.
    bool indirect = Pick(4) == 0 && !plainTev_;
    GXSetNumIndStages(indirect ? 1 : 0);
    if (indirect) {
      GXSetIndTexOrder(GX_INDTEXSTAGE0, (GXTexCoordID)Pick(2), GX_TEXMAP2);
      GXSetIndTexCoordScale(GX_INDTEXSTAGE0, (GXIndTexScale)Pick(3), (GXIndTexScale)Pick(3));
      f32 m[2][3];
      for (auto& row : m)
        for (f32& v : row) v = Range(-0.5f, 0.5f);
      GXSetIndTexMtx(GX_ITM_0, m, (s8)(Pick(6) - 3));
    }
    for (u32 s = 0; s < stages; s++) {
      GXTevStageID st = (GXTevStageID)s;
      // Two coordinate values in five and three map values in five are real, the rest null, so a
      // stage may have one without the other.
      u32 coord = Pick(5), map = Pick(5);
      GXSetTevOrder(st, coord < 2 ? (GXTexCoordID)coord : GX_TEXCOORD_NULL, map < 3 ? map : (u32)GX_TEXMAP_NULL,
                    chans[Pick(4)]);
      if (Pick(3) == 0) {
        GXSetTevOp(st, (GXTevMode)Pick(5));
      } else {
        GXSetTevColorIn(st, (GXTevColorArg)Pick(16), (GXTevColorArg)Pick(16), (GXTevColorArg)Pick(16),
                        (GXTevColorArg)Pick(16));
        GXSetTevAlphaIn(st, (GXTevAlphaArg)Pick(8), (GXTevAlphaArg)Pick(8), (GXTevAlphaArg)Pick(8),
                        (GXTevAlphaArg)Pick(8));
        // The last entry is the only one that can be a compare operation, so each pick below has
        // one chance in eight of it. It is chosen once a stage, for colour and alpha alike.
        const GXTevOp ops[] = {GX_TEV_ADD, GX_TEV_SUB, GX_TEV_ADD, GX_TEV_ADD,
                               GX_TEV_ADD, GX_TEV_SUB, GX_TEV_ADD, plainTev_ ? GX_TEV_SUB : (GXTevOp)(8 + Pick(8))};
        GXSetTevColorOp(st, ops[Pick(8)], (GXTevBias)Pick(3), (GXTevScale)Pick(4), Pick(2), (GXTevRegID)Pick(4));
        GXSetTevAlphaOp(st, ops[Pick(8)], (GXTevBias)Pick(3), (GXTevScale)Pick(4), Pick(2), (GXTevRegID)Pick(4));
      }
      GXSetTevKColorSel(st, (GXTevKColorSel)Pick(32));
      GXSetTevKAlphaSel(st, (GXTevKAlphaSel)Pick(32));
      GXSetTevSwapMode(st, (GXTevSwapSel)Pick(4), (GXTevSwapSel)Pick(4));
      if (indirect && Pick(2))
        GXSetTevIndirect(st, GX_INDTEXSTAGE0, GX_ITF_8, (GXIndTexBiasSel)Pick(8), GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF,
                         FALSE, FALSE, GX_ITBA_OFF);
      else
        GXSetTevDirect(st);
    }
  }

  void SetPixel() {
    const GXFogType fogs[] = {GX_FOG_NONE,          GX_FOG_PERSP_LIN,     GX_FOG_PERSP_EXP, GX_FOG_PERSP_EXP2,
                              GX_FOG_PERSP_REVEXP,  GX_FOG_PERSP_REVEXP2, GX_FOG_ORTHO_LIN, GX_FOG_ORTHO_EXP,
                              GX_FOG_ORTHO_REVEXP2, GX_FOG_NONE};
    // One time in eight the end equals the start, which tries fog over a range of no width.
    f32 start = Range(0.5f, 20), end = Pick(8) ? start + Range(0, 30) : start;
    GXSetFog(fogs[Pick(10)], start, end, 0.5f, 60.0f, Color());
    GXSetBlendMode((GXBlendMode)Pick(4), (GXBlendFactor)Pick(8), (GXBlendFactor)Pick(8), (GXLogicOp)Pick(16));
    GXSetAlphaCompare((GXCompare)Pick(8), Byte(), (GXAlphaOp)Pick(4), (GXCompare)Pick(8), Byte());
    GXSetZMode(Pick(4) != 0, (GXCompare)Pick(8), Pick(3) != 0);
    GXSetZCompLoc(Pick(2));
    GXSetColorUpdate(Pick(8) != 0);
    GXSetAlphaUpdate(Pick(2));
    GXSetDstAlpha(Pick(4) == 0, Byte());
    GXSetPixelFmt((GXPixelFmt)Pick(3), GX_ZC_LINEAR);
    // Stops short of GX_CULL_ALL, which would leave the draw empty.
    GXSetCullMode((GXCullMode)Pick(3));
    // Comes last to override the random choices above; alpha updates, tests, depth and fog stay
    // random.
    if (commonWrites_) {
      GXSetBlendMode(Pick(2) ? GX_BM_BLEND : GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
      GXSetColorUpdate(TRUE);
      GXSetDstAlpha(FALSE, 0);
      GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    }
  }

  void DrawOne() {
    // These counts are picked apart from the stages, so a stage may name a channel or coordinate
    // beyond them.
    GXSetNumChans((u8)Pick(3));
    GXSetNumTexGens((u8)Pick(3));
    for (u32 m = 0; m < 3; m++) LoadMap((GXTexMapID)m);
    SetTev();
    SetPixel();
    u32 tris = smallTris_ ? 20 + Pick(60) : 1 + Pick(4);
    // Scales the first coordinate set, up to -16 to 24 at s = 8, so that textures repeat and
    // shrink enough to reach smaller mip levels.
    f32 s = Range(0.5f, 8);
    // Small triangles: around a point of the screen, within about ten pixels
    // of it, each a few pixels across, at about one depth.
    f32 cz = -Range(2, 10), cx = Range(-1, 1) * -cz, cy = Range(-0.7f, 0.7f) * -cz, bx = 0, by = 0;
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, (u16)(3 * tris));
    for (u32 v = 0; v < 3 * tris; v++) {
      if (smallTris_) {
        // A new base point every third vertex keeps a triangle's corners together: at depth 5 the
        // 0.15 spread is about ten pixels and the 0.05 below about three.
        if (v % 3 == 0) bx = cx + Range(-0.15f, 0.15f), by = cy + Range(-0.15f, 0.15f);
        GXPosition3f32(bx + Range(-0.05f, 0.05f), by + Range(-0.05f, 0.05f), cz + Range(-0.2f, 0.2f));
      } else {
        // Depths from 0.2 to 0.5 lie before the near plane and force clipping. Multiplying by -z
        // cancels the perspective divide, so at z = -10 a spread of 4 reaches x = 40, where the
        // screen ends near 9.3.
        f32 z = -Range(0.2f, 40), spread = Pick(6) == 0 ? 4.0f : 1.2f;
        GXPosition3f32(Range(-spread, spread) * -z, Range(-spread, spread) * -z, z);
      }
      GXColor c0 = Color(), c1 = Color();
      GXColor4u8(c0.r, c0.g, c0.b, c0.a);
      GXColor4u8(c1.r, c1.g, c1.b, c1.a);
      GXTexCoord2f32(Range(-2, 3) * s, Range(-2, 3) * s);
      GXTexCoord2f32(Range(-1, 2), Range(-1, 2));
    }
    GXEnd();
  }

  u32 state_;
  bool plainTev_, commonWrites_, smallTris_;
  Tex tex_[9];
  // Owned by the scene, like the buffers in tex_, so the pointers given to GX stay valid while it
  // draws.
  std::unique_ptr<AlignedBuf> palette_, ci_;
};
