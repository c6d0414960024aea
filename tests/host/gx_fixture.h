// Shared set-up for the GX tests: a fresh pipeline with a pixel-space
// orthographic projection (x right, y down, eye z = -depth), vertex colours
// straight through one TEV stage, and helpers to draw and read pixels.
#pragma once

#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "core/byteorder.h"
#include "host/gx.h"
#include "host/os.h"
#include "host/vi.h"

// Texel layouts written by the tests' own encoder.
struct Layout {
  u32 bw, bh, bpp;
};

inline Layout LayoutOf(u32 fmt) {
  switch (fmt) {
    case GX_TF_I4:
    case GX_TF_C4:
    case GX_TF_CMPR: return {8, 8, 4};
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_C8: return {8, 4, 8};
    case GX_TF_RGBA8: return {4, 4, 32};
    default: return {4, 4, 16};
  }
}

// Stores the raw texel bits at (x, y); 32-bit texels are ARGB.
inline void PutTexel(u8* img, u32 fmt, u32 w, u32 x, u32 y, u32 v) {
  Layout l = LayoutOf(fmt);
  u32 tile = (y / l.bh) * (w / l.bw) + x / l.bw, in = (y % l.bh) * l.bw + x % l.bw;
  if (l.bpp == 32) {
    u8* t = img + tile * 64;
    t[2 * in] = (u8)(v >> 24), t[2 * in + 1] = (u8)(v >> 16);
    t[32 + 2 * in] = (u8)(v >> 8), t[33 + 2 * in] = (u8)v;
  } else if (l.bpp == 4) {
    u8* b = img + tile * 32 + in / 2;
    *b = (in & 1) ? (u8)((*b & 0xF0) | v) : (u8)((*b & 0x0F) | (v << 4));
  } else if (l.bpp == 8) {
    img[tile * 32 + in] = (u8)v;
  } else {
    WriteBE16(img + tile * 32 + in * 2, (u16)v);
  }
}

// Texture buffers must be 32-byte aligned on the console; tests keep that.
struct AlignedBuf {
  explicit AlignedBuf(size_t n) : data((u8*)aligned_alloc(32, (n + 31) & ~size_t(31))) {
    memset(data, 0, (n + 31) & ~size_t(31));
  }
  ~AlignedBuf() { free(data); }
  AlignedBuf(const AlignedBuf&) = delete;
  AlignedBuf& operator=(const AlignedBuf&) = delete;
  u8* data;
};

class GXTest : public ::testing::Test {
 public:
  void SetUp() override {
    fifo_.resize(65536);
    GXInit(fifo_.data(), (u32)fifo_.size());
    Use2D();
  }

  // Pixel-space orthographic drawing of coloured primitives, no depth, no
  // blending; the EFB is left as it is.
  static void Use2D() {
    Mtx44 p;
    C_MTXOrtho(p, 0, 480, 0, 640, 0, 1);
    GXSetProjection(p, GX_ORTHOGRAPHIC);
    Mtx id;
    PSMTXIdentity(id);
    GXLoadPosMtxImm(id, GX_PNMTX0);
    GXLoadNrmMtxImm(id, GX_PNMTX0);
    GXSetViewport(0, 0, 640, 480, 0, 1);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetZMode(FALSE, GX_LEQUAL, FALSE);
    GXSetCullMode(GX_CULL_NONE);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
  }

  // Vertex colour quad (two triangles) over [x0, x1) x [y0, y1) at depth z.
  static void Quad(f32 x0, f32 y0, f32 x1, f32 y1, GXColor c, f32 z = 0.5f) {
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(x0, y0, -z), GXColor4u8(c.r, c.g, c.b, c.a);
    GXPosition3f32(x1, y0, -z), GXColor4u8(c.r, c.g, c.b, c.a);
    GXPosition3f32(x1, y1, -z), GXColor4u8(c.r, c.g, c.b, c.a);
    GXPosition3f32(x0, y1, -z), GXColor4u8(c.r, c.g, c.b, c.a);
    GXEnd();
  }

  // Switches to position + colour + texcoord 0 through map 0, TEXC x RASC.
  static void UseTexture(bool modulate = true) {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, modulate ? GX_MODULATE : GX_REPLACE);
  }

  // Textured quad with texture coordinates (s0, t0) .. (s1, t1), white.
  static void TexQuad(f32 x0, f32 y0, f32 x1, f32 y1, f32 s0 = 0, f32 t0 = 0, f32 s1 = 1, f32 t1 = 1,
                      GXColor c = {255, 255, 255, 255}) {
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(x0, y0, -0.5f), GXColor4u8(c.r, c.g, c.b, c.a), GXTexCoord2f32(s0, t0);
    GXPosition3f32(x1, y0, -0.5f), GXColor4u8(c.r, c.g, c.b, c.a), GXTexCoord2f32(s1, t0);
    GXPosition3f32(x1, y1, -0.5f), GXColor4u8(c.r, c.g, c.b, c.a), GXTexCoord2f32(s1, t1);
    GXPosition3f32(x0, y1, -0.5f), GXColor4u8(c.r, c.g, c.b, c.a), GXTexCoord2f32(s0, t1);
    GXEnd();
  }

  static void Clear(GXColor c = {0, 0, 0, 0}) {
    GXSetCopyClear(c, 0xFFFFFF);
    GXSetTexCopySrc(0, 0, 640, 480);
    GXSetTexCopyDst(640, 480, GX_TF_I8, FALSE);
    static std::vector<u8> scratch(640 * 480);
    bool z = true;
    GXSetZMode(z, GX_LEQUAL, z);
    GXCopyTex(scratch.data(), TRUE);
    GXSetZMode(FALSE, GX_LEQUAL, FALSE);
  }

  // Display-copies the whole EFB into xfb (640 x 480) and presents it.
  static void Present(std::vector<u8>* xfb, bool clear = false) {
    xfb->resize(640 * 480 * 2);
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    GXSetDispCopyYScale(1.0f);
    GXCopyDisp(xfb->data(), clear);
    GXRenderModeObj rm = {};
    rm.fbWidth = 640, rm.efbHeight = 480, rm.xfbHeight = 480;
    VIConfigure(&rm);
    VISetBlack(FALSE);
    VISetNextFrameBuffer(xfb->data());
    VIFlush();
  }

  static GXColor Px(u32 x, u32 y) { return GXHostGetPixel(x, y); }

  static ::testing::AssertionResult Near(GXColor got, GXColor want, int tol = 0, bool alpha = false) {
    int d = std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b),
                      alpha ? std::abs(got.a - want.a) : 0});
    if (d <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << (int)got.r << "," << (int)got.g << "," << (int)got.b << ","
                                         << (int)got.a << ") want (" << (int)want.r << "," << (int)want.g << ","
                                         << (int)want.b << "," << (int)want.a << ")";
  }

  // A w x h texture of fmt from its texel bits, loaded into map with nearest
  // filtering; the test keeps the buffer.
  GXTexObj LoadTex(GXTexFmt fmt, u32 w, u32 h, const std::function<u32(u32, u32)>& bits, GXTexMapID map,
                   GXTexWrapMode wrap = GX_CLAMP) {
    texBufs_.push_back(std::make_unique<AlignedBuf>(GXGetTexBufferSize((u16)w, (u16)h, fmt, FALSE, 0)));
    u8* img = texBufs_.back()->data;
    for (u32 y = 0; y < h; y++)
      for (u32 x = 0; x < w; x++) PutTexel(img, fmt, w, x, y, bits(x, y));
    GXTexObj obj;
    GXInitTexObj(&obj, img, (u16)w, (u16)h, fmt, wrap, wrap, FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, map);
    return obj;
  }

  std::vector<u8> fifo_;
  std::vector<std::unique_ptr<AlignedBuf>> texBufs_;
};
