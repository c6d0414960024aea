// GX copies out of the EFB: texture copies into the tiled texel layouts that
// the sampler reads (colour formats and the top depth byte), with an optional
// 2x box reduction, and the display copy into a YUV 4:2:2 external frame
// buffer with the vertical scale, the 7-tap vertical filter and gamma. Either
// copy may clear its source rectangle afterwards. Each first shades the queued
// draws. Main thread; the rows of a copy run on the raster workers.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/byteorder.h"
#include "host/gx_local.h"
#include "host/os.h"

namespace {

// Source pixel through the vertical copy filter; rows clamp to the EFB.
void ReadFiltered(s32 x, s32 y, s32 out[4]) {
  x = x < 0 ? 0 : (x >= (s32)GX_EFB_WIDTH ? (s32)GX_EFB_WIDTH - 1 : x);
  auto at = [&](s32 yy) {
    yy = yy < 0 ? 0 : (yy >= (s32)GX_EFB_HEIGHT ? (s32)GX_EFB_HEIGHT - 1 : yy);
    return GX_EfbColorAt((u32)yy * GX_EFB_WIDTH + (u32)x);
  };
  if (!gGX.copyVf) {
    u32 c = at(y);
    for (u32 k = 0; k < 4; k++) out[k] = (s32)((c >> (8 * k)) & 255);
    return;
  }
  const u8* f = gGX.vfilter;
  s32 w[3] = {f[0] + f[1], f[2] + f[3] + f[4], f[5] + f[6]};
  u32 rows[3] = {at(y - 1), at(y), at(y + 1)};
  for (u32 k = 0; k < 4; k++) {
    s32 v = 0;
    for (u32 r = 0; r < 3; r++) v += (s32)((rows[r] >> (8 * k)) & 255) * w[r];
    v = (v + 32) >> 6;
    out[k] = k == 3 ? (s32)((rows[1] >> 24) & 255) : (v > 255 ? 255 : v);
  }
}

u32 DepthAt(s32 x, s32 y) {
  x = x < 0 ? 0 : (x >= (s32)GX_EFB_WIDTH ? (s32)GX_EFB_WIDTH - 1 : x);
  y = y < 0 ? 0 : (y >= (s32)GX_EFB_HEIGHT ? (s32)GX_EFB_HEIGHT - 1 : y);
  return gGX.efbDepth[(u32)y * GX_EFB_WIDTH + (u32)x];
}

u32 Luma(const s32 c[4]) { return (u32)((77 * c[0] + 150 * c[1] + 29 * c[2] + 128) >> 8); }

void EncodeTexel(u8* dest, u32 format, u32 width, u32 x, u32 y, const s32 c[4], u32 z) {
  u8* p = dest + GX_TexelOffset(format, width, x, y);
  u32 i = Luma(c);
  switch (format) {
    case GX_TF_I4: {
      u8 n = (u8)(i >> 4);
      *p = (x & 1) ? (u8)((*p & 0xF0) | n) : (u8)((*p & 0x0F) | (n << 4));
      break;
    }
    case GX_TF_I8: *p = (u8)i; break;
    case GX_TF_IA4: *p = (u8)(((c[3] >> 4) << 4) | (i >> 4)); break;
    case GX_TF_IA8: p[0] = (u8)c[3], p[1] = (u8)i; break;
    case GX_TF_RGB565: WriteBE16(p, (u16)(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3))); break;
    case GX_TF_RGB5A3:
      if (c[3] >= 0xE0)
        WriteBE16(p, (u16)(0x8000 | ((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[2] >> 3)));
      else
        WriteBE16(p, (u16)(((c[3] >> 5) << 12) | ((c[0] >> 4) << 8) | ((c[1] >> 4) << 4) | (c[2] >> 4)));
      break;
    case GX_TF_RGBA8: p[0] = (u8)c[3], p[1] = (u8)c[0], p[32] = (u8)c[1], p[33] = (u8)c[2]; break;
    case GX_TF_Z8: *p = (u8)(z >> 16); break;
    case GX_TF_Z16: WriteBE16(p, (u16)(z >> 8)); break;
    case GX_TF_Z24X8: p[0] = 0xFF, p[1] = (u8)(z >> 16), p[32] = (u8)(z >> 8), p[33] = (u8)z; break;
    default: break;
  }
}

void ClearRow(const u16* r, u32 y) {
  const u8* c = gGX.clearColor;
  const u32 rgb = GX_PackRGBA(c[0], c[1], c[2], 0), a = c[3], z = gGX.clearZ;
  const bool colorUpdate = gGX.colorUpdate, alphaUpdate = gGX.alphaUpdate, zUpdate = gGX.zUpdate;
  u32* color = gGX.efbColor.data() + y * GX_EFB_WIDTH;
  u32* depth = zUpdate ? gGX.efbDepth.data() + y * GX_EFB_WIDTH : nullptr;
  u32 x1 = std::min<u32>((u32)r[0] + r[2], GX_EFB_WIDTH);
  for (u32 x = r[0]; x < x1; x++) {
    u32 old = color[x];
    color[x] = (colorUpdate ? rgb : (old & 0xFFFFFF)) | ((alphaUpdate ? a : (old >> 24)) << 24);
    if (zUpdate) depth[x] = z;
  }
}

// Rows in parallel: each row's pixels belong to it alone.
void ClearRect(const u16* r) {
  u32 y1 = std::min<u32>((u32)r[1] + r[3], GX_EFB_HEIGHT);
  if (r[1] >= y1) return;
  GX_ParallelBlocks(y1 - r[1], 16, [&](u32 begin, u32 end) {
    for (u32 y = r[1] + begin; y < r[1] + end; y++) ClearRow(r, y);
  });
}

// Texture copy of destination row y.
void CopyRow(u8* d, u32 fmt, u32 w, u32 y, u32 box, bool isDepth) {
  const u16* src = gGX.texCopySrc;
  for (u32 x = 0; x < w; x++) {
    s32 sx = src[0] + (s32)(x * box), sy = src[1] + (s32)(y * box);
    s32 c[4] = {0, 0, 0, 0};
    u32 z = 0;
    if (isDepth) {
      z = DepthAt(sx, sy);
    } else if (box == 1 && !gGX.copyVf && sx < (s32)GX_EFB_WIDTH && sy < (s32)GX_EFB_HEIGHT) {
      u32 px = GX_EfbColorAt((u32)sy * GX_EFB_WIDTH + (u32)sx);
      for (u32 k = 0; k < 4; k++) c[k] = (s32)((px >> (8 * k)) & 255);
    } else {
      for (u32 j = 0; j < box * box; j++) {
        s32 p[4];
        ReadFiltered(sx + (s32)(j % box), sy + (s32)(j / box), p);
        for (u32 k = 0; k < 4; k++) c[k] += p[k];
      }
      for (u32 k = 0; k < 4; k++) c[k] /= (s32)(box * box);
    }
    EncodeTexel(d, fmt, w, x, y, c, z);
  }
}

u8 Gamma(s32 v) {
  if (gGX.dispGamma == GX_GM_1_0) return (u8)v;
  f32 g = gGX.dispGamma == GX_GM_1_7 ? 1.7f : 2.2f;
  return (u8)(255.0f * powf((f32)v / 255.0f, 1.0f / g) + 0.5f);
}

}  // namespace

void GXCopyTex(void* dest, BOOL clear) {
  GX_FlushRaster();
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
  memset(d, 0, size);  // tile padding past the rectangle reads as zero
  bool isDepth = fmt == GX_TF_Z8 || fmt == GX_TF_Z16 || fmt == GX_TF_Z24X8;
  u32 box = gGX.texCopyMip ? 2 : 1;
  // Rows in parallel: a texel's bytes (and a 4-bit texel's shared byte) lie
  // in its own row.
  GX_ParallelBlocks(h, 8, [&](u32 y0, u32 y1) {
    for (u32 y = y0; y < y1; y++) CopyRow(d, fmt, w, y, box, isDepth);
  });
  GX_InvalidateMapsInRange(dest, size);
  if (gGX.recording) GX_RecordCopy(GX_REC_COPY_TEX, dest, w, h, fmt);
  if (clear) ClearRect(src);
}

void GXCopyDisp(void* dest, BOOL clear) {
  GX_FlushRaster();
  if (!dest) {
    OSReport("GXCopyDisp: null destination\n");
    return;
  }
  const u16* src = gGX.dispCopySrc;
  u32 w = gGX.dispCopyDst[0];
  u32 lines = (u32)((f32)src[3] * gGX.dispYScale + 0.5f);
  if (gGX.dispCopyDst[1] && lines > gGX.dispCopyDst[1]) lines = gGX.dispCopyDst[1];
  u8* d = static_cast<u8*>(dest);
  if (OSHostIsArenaRange(d, 1) && !OSHostIsArenaRange(d, (size_t)w * lines * 2)) {
    OSReport("GXCopyDisp: %u x %u frame runs past the end of memory\n", w, lines);
    return;
  }
  u8 gamma[256];
  for (u32 v = 0; v < 256; v++) gamma[v] = Gamma((s32)v);
  // Rows in parallel: each writes its own line of the frame.
  GX_ParallelBlocks(lines, 8, [&](u32 first, u32 last) {
    for (u32 y = first; y < last; y++) {
      s32 sy = src[1] + (s32)((f32)y / gGX.dispYScale);
      for (u32 x = 0; x < w; x += 2) {
        s32 a[4], b[4];
        ReadFiltered(src[0] + (s32)x, sy, a);
        if (x + 1 < w)
          ReadFiltered(src[0] + (s32)x + 1, sy, b);
        else
          memcpy(b, a, sizeof(a));
        s32 ra = gamma[a[0]], ga = gamma[a[1]], ba = gamma[a[2]];
        s32 rb = gamma[b[0]], gb = gamma[b[1]], bb = gamma[b[2]];
        s32 y0 = 16 + ((66 * ra + 129 * ga + 25 * ba + 128) >> 8);
        s32 y1 = 16 + ((66 * rb + 129 * gb + 25 * bb + 128) >> 8);
        s32 r = (ra + rb) / 2, g = (ga + gb) / 2, bl = (ba + bb) / 2;
        s32 u = 128 + ((-38 * r - 74 * g + 112 * bl + 128) >> 8);
        s32 v = 128 + ((112 * r - 94 * g - 18 * bl + 128) >> 8);
        u8* p = d + ((size_t)y * w + x) * 2;
        p[0] = (u8)y0;
        p[1] = (u8)u;
        if (x + 1 < w) p[2] = (u8)y1, p[3] = (u8)v;
      }
    }
  });
  if (gGX.recording) GX_RecordCopy(GX_REC_COPY_DISP, dest, w, lines, 0);
  if (clear) ClearRect(src);
}
