// Writer of TPL texture files (the layout is described in host/tpl.h):
// encoders from RGBA pixels into every texel format the GX layer samples
// (tiled as the hardware reads them, big-endian), palettes for the
// colour-index formats, box-filtered mipmap levels, and the file itself with
// every header and data block 32-byte aligned. Header-only, for the baker
// and the tests; host code on std::vector, touching no engine state.
#pragma once

#include <algorithm>
#include <map>
#include <vector>

#include "core/byteorder.h"
#include "host/gx.h"
#include "host/tpl.h"
#include "host/types.h"

namespace bake {

typedef std::vector<u8> TplBytes;

struct TplImage {
  u32 format = GX_TF_RGBA8;
  u16 width = 0, height = 0;
  TplBytes texels;  // level 0, then levels 1 .. maxLod
  u32 wrapS = GX_CLAMP, wrapT = GX_CLAMP;
  u32 minFilter = GX_LINEAR, magFilter = GX_LINEAR;
  f32 lodBias = 0.0f;
  u8 edgeLod = 0, minLod = 0, maxLod = 0;
  u32 paletteFormat = GX_TL_RGB5A3;
  std::vector<u16> palette;  // colour-index formats only
};

struct TplBlock {
  u32 bw, bh, bpp;
};

inline TplBlock TplBlockOf(u32 format) {
  switch (format) {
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

inline bool TplIsCI(u32 format) { return format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2; }

// Bytes of one level (whole tiles).
inline u32 TplLevelSize(u32 format, u32 w, u32 h) {
  TplBlock b = TplBlockOf(format);
  return ((w + b.bw - 1) / b.bw) * ((h + b.bh - 1) / b.bh) * (b.bpp == 32 ? 64 : 32);
}

// Stores one texel's bits at (x, y) of a level: the format's own bits (a
// palette index for colour-index formats; ARGB for RGBA8). Not for CMPR.
inline void TplPutTexel(u8* level, u32 format, u32 width, u32 x, u32 y, u32 bits) {
  TplBlock b = TplBlockOf(format);
  u32 tilesX = (width + b.bw - 1) / b.bw;
  u32 tile = (y / b.bh) * tilesX + x / b.bw, in = (y % b.bh) * b.bw + x % b.bw;
  if (b.bpp == 32) {
    u8* t = level + tile * 64;
    t[2 * in] = (u8)(bits >> 24), t[2 * in + 1] = (u8)(bits >> 16);
    t[32 + 2 * in] = (u8)(bits >> 8), t[33 + 2 * in] = (u8)bits;
  } else if (b.bpp == 4) {
    u8* p = level + tile * 32 + in / 2;
    *p = (in & 1) ? (u8)((*p & 0xF0) | (bits & 15)) : (u8)((*p & 0x0F) | (bits << 4));
  } else if (b.bpp == 8) {
    level[tile * 32 + in] = (u8)bits;
  } else {
    WriteBE16(level + tile * 32 + in * 2, (u16)bits);
  }
}

// v (0..255) rounded to a field of max + 1 steps.
inline u32 TplQuant(u32 v, u32 max) { return (v * max + 127) / 255; }

inline u32 TplIntensity(const u8* p) { return (p[0] * 77u + p[1] * 150u + p[2] * 29u + 128) >> 8; }

inline u32 TplRGB565(const u8* p) { return TplQuant(p[0], 31) << 11 | TplQuant(p[1], 63) << 5 | TplQuant(p[2], 31); }

inline u32 TplRGB5A3(const u8* p) {
  if (p[3] == 255) return 0x8000 | TplQuant(p[0], 31) << 10 | TplQuant(p[1], 31) << 5 | TplQuant(p[2], 31);
  return TplQuant(p[3], 7) << 12 | TplQuant(p[0], 15) << 8 | TplQuant(p[1], 15) << 4 | TplQuant(p[2], 15);
}

inline u32 TplIA8(const u8* p) { return (u32)p[3] << 8 | TplIntensity(p); }

// The format's bits of one RGBA pixel (direct formats other than CMPR).
inline u32 TplTexelBits(u32 format, const u8* p) {
  switch (format) {
    case GX_TF_I4: return TplQuant(TplIntensity(p), 15);
    case GX_TF_I8: return TplIntensity(p);
    case GX_TF_IA4: return TplQuant(p[3], 15) << 4 | TplQuant(TplIntensity(p), 15);
    case GX_TF_IA8: return TplIA8(p);
    case GX_TF_RGB565: return TplRGB565(p);
    case GX_TF_RGB5A3: return TplRGB5A3(p);
    default: return (u32)p[3] << 24 | (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
  }
}

inline u32 TplPaletteBits(u32 paletteFormat, const u8* p) {
  if (paletteFormat == GX_TL_IA8) return TplIA8(p);
  if (paletteFormat == GX_TL_RGB565) return TplRGB565(p);
  return TplRGB5A3(p);
}

// RGB of a 565 value as the GX layer expands it.
inline void TplExpand565(u32 v, s32 out[3]) {
  u32 r = v >> 11, g = (v >> 5) & 63, b = v & 31;
  out[0] = (s32)((r << 3) | (r >> 2)), out[1] = (s32)((g << 2) | (g >> 4)), out[2] = (s32)((b << 3) | (b >> 2));
}

// One 4 x 4 CMPR sub-block from the pixels at rgba (row stride w), clipped
// to the image: the darkest and brightest opaque pixels are the end points;
// any pixel with alpha below 128 selects the three-colour mode, where index 3
// is transparent.
inline void TplEncodeCMPRBlock(const u8* rgba, u32 w, u32 h, u32 x0, u32 y0, u8 out[8]) {
  bool transparent = false;
  u32 lo = 0xFFFF, hi = 0, loI = 256, hiI = 0;
  for (u32 y = y0; y < y0 + 4 && y < h; y++) {
    for (u32 x = x0; x < x0 + 4 && x < w; x++) {
      const u8* p = rgba + 4 * (y * w + x);
      if (p[3] < 128) {
        transparent = true;
        continue;
      }
      u32 i = TplIntensity(p), c = TplRGB565(p);
      if (i < loI || (i == loI && c < lo)) loI = i, lo = c;
      if (i > hiI || (i == hiI && c > hi)) hiI = i, hi = c;
    }
  }
  if (loI == 256) lo = hi = 0;
  u32 c0 = std::max(lo, hi), c1 = std::min(lo, hi);
  bool four = !transparent && c0 != c1;
  if (!four) std::swap(c0, c1);  // c0 <= c1: three colours and transparent
  s32 pal[4][3];
  TplExpand565(c0, pal[0]);
  TplExpand565(c1, pal[1]);
  for (u32 k = 0; k < 3; k++) {
    if (four) {
      pal[2][k] = (2 * pal[0][k] + pal[1][k]) / 3;
      pal[3][k] = (pal[0][k] + 2 * pal[1][k]) / 3;
    } else {
      pal[2][k] = (pal[0][k] + pal[1][k]) / 2;
      pal[3][k] = 0;
    }
  }
  WriteBE16(out, (u16)c0);
  WriteBE16(out + 2, (u16)c1);
  for (u32 r = 0; r < 4; r++) {
    u8 row = 0;
    for (u32 c = 0; c < 4; c++) {
      u32 x = std::min(x0 + c, w - 1), y = std::min(y0 + r, h - 1);
      const u8* p = rgba + 4 * (y * w + x);
      u32 best = 3;
      if (four || p[3] >= 128) {
        s32 bestD = 0x7FFFFFFF;
        for (u32 k = 0; k < (four ? 4u : 3u); k++) {
          s32 d = 0;
          for (u32 j = 0; j < 3; j++) d += (p[j] - pal[k][j]) * (p[j] - pal[k][j]);
          if (d < bestD) bestD = d, best = k;
        }
      }
      row = (u8)(row | best << (6 - 2 * c));
    }
    out[4 + r] = row;
  }
}

// One level of a direct format from w x h RGBA pixels.
inline TplBytes TplEncode(const u8* rgba, u32 w, u32 h, u32 format) {
  TplBytes level(TplLevelSize(format, w, h), 0);
  if (format == GX_TF_CMPR) {
    for (u32 y = 0; y < h; y += 4) {
      for (u32 x = 0; x < w; x += 4) {
        u32 tile = (y / 8) * ((w + 7) / 8) + x / 8, sub = ((y & 7) / 4) * 2 + (x & 7) / 4;
        TplEncodeCMPRBlock(rgba, w, h, x, y, level.data() + tile * 32 + sub * 8);
      }
    }
    return level;
  }
  for (u32 y = 0; y < h; y++)
    for (u32 x = 0; x < w; x++)
      TplPutTexel(level.data(), format, w, x, y, TplTexelBits(format, rgba + 4 * (y * w + x)));
  return level;
}

// One level of a colour-index format: each pixel's palette value (in
// paletteFormat) is looked up in, or added to, palette. False when the
// palette would outgrow the format.
inline bool TplEncodeCI(const u8* rgba, u32 w, u32 h, u32 format, u32 paletteFormat, TplBytes* level,
                        std::vector<u16>* palette) {
  u32 limit = format == GX_TF_C4 ? 16 : format == GX_TF_C8 ? 256 : 16384;
  std::map<u32, u32> index;
  for (u32 i = 0; i < palette->size(); i++) index.emplace((*palette)[i], i);
  level->assign(TplLevelSize(format, w, h), 0);
  for (u32 y = 0; y < h; y++) {
    for (u32 x = 0; x < w; x++) {
      u32 v = TplPaletteBits(paletteFormat, rgba + 4 * (y * w + x));
      auto it = index.find(v);
      if (it == index.end()) {
        if (palette->size() >= limit) return false;
        it = index.emplace(v, (u32)palette->size()).first;
        palette->push_back((u16)v);
      }
      u32 bits = it->second;
      if (format == GX_TF_C14X2) bits &= 0x3FFF;
      TplPutTexel(level->data(), format, w, x, y, bits);
    }
  }
  return true;
}

// The next mipmap level: 2 x 2 box filter.
inline std::vector<u8> TplHalve(const std::vector<u8>& rgba, u32 w, u32 h) {
  u32 nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
  std::vector<u8> out(4 * nw * nh);
  for (u32 y = 0; y < nh; y++) {
    for (u32 x = 0; x < nw; x++) {
      for (u32 k = 0; k < 4; k++) {
        u32 x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
        u32 y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
        u32 s = rgba[4 * (y0 * w + x0) + k] + rgba[4 * (y0 * w + x1) + k] + rgba[4 * (y1 * w + x0) + k] +
                rgba[4 * (y1 * w + x1) + k];
        out[4 * (y * nw + x) + k] = (u8)((s + 2) / 4);
      }
    }
  }
  return out;
}

// A whole image from w x h RGBA pixels with levels 0 .. maxLod. False when a
// colour-index palette overflows or the size is out of range.
inline bool TplImageFromRGBA(const u8* rgba, u32 w, u32 h, u32 format, TplImage* out, u8 maxLod = 0,
                             u32 paletteFormat = GX_TL_RGB5A3) {
  if (!w || !h || w > GX_MAX_TEXTURE_SIZE || h > GX_MAX_TEXTURE_SIZE) return false;
  *out = TplImage();
  out->format = format;
  out->width = (u16)w, out->height = (u16)h;
  out->maxLod = maxLod;
  out->paletteFormat = paletteFormat;
  std::vector<u8> level(rgba, rgba + 4 * w * h);
  for (u32 l = 0; l <= maxLod; l++) {
    TplBytes bytes;
    if (TplIsCI(format)) {
      if (!TplEncodeCI(level.data(), w, h, format, paletteFormat, &bytes, &out->palette)) return false;
    } else {
      bytes = TplEncode(level.data(), w, h, format);
    }
    out->texels.insert(out->texels.end(), bytes.begin(), bytes.end());
    if (l < maxLod) {
      level = TplHalve(level, w, h);
      w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1;
    }
  }
  return true;
}

// The file: header, image table, image and palette headers, then palettes
// and texels, each block starting on 32 bytes.
inline TplBytes TplFile(const std::vector<TplImage>& images) {
  auto align = [](u32 v) { return (v + 31) & ~31u; };
  u32 n = (u32)images.size();
  u32 at = align(TPL_HEADER_SIZE + n * TPL_TABLE_ENTRY_SIZE);
  std::vector<u32> imageHeader(n), paletteHeader(n, 0), texels(n), palette(n, 0);
  for (u32 i = 0; i < n; i++) {
    imageHeader[i] = at;
    at = align(at + TPL_IMAGE_HEADER_SIZE);
    if (!images[i].palette.empty()) paletteHeader[i] = at, at = align(at + TPL_PALETTE_HEADER_SIZE);
  }
  for (u32 i = 0; i < n; i++) {
    if (!images[i].palette.empty()) palette[i] = at, at = align(at + 2 * (u32)images[i].palette.size());
    texels[i] = at;
    at = align(at + (u32)images[i].texels.size());
  }
  TplBytes out(at, 0);
  u8* f = out.data();
  WriteBE32(f, TPL_MAGIC);
  WriteBE32(f + 4, n);
  WriteBE32(f + 8, TPL_HEADER_SIZE);
  for (u32 i = 0; i < n; i++) {
    const TplImage& img = images[i];
    WriteBE32(f + TPL_HEADER_SIZE + 8 * i, imageHeader[i]);
    WriteBE32(f + TPL_HEADER_SIZE + 8 * i + 4, paletteHeader[i]);
    u8* h = f + imageHeader[i];
    WriteBE16(h, img.height);
    WriteBE16(h + 2, img.width);
    WriteBE32(h + 4, img.format);
    WriteBE32(h + 8, texels[i]);
    WriteBE32(h + 12, img.wrapS);
    WriteBE32(h + 16, img.wrapT);
    WriteBE32(h + 20, img.minFilter);
    WriteBE32(h + 24, img.magFilter);
    WriteBEF32(h + 28, img.lodBias);
    h[32] = img.edgeLod, h[33] = img.minLod, h[34] = img.maxLod;
    std::copy(img.texels.begin(), img.texels.end(), f + texels[i]);
    if (img.palette.empty()) continue;
    u8* p = f + paletteHeader[i];
    WriteBE16(p, (u16)img.palette.size());
    WriteBE32(p + 4, img.paletteFormat);
    WriteBE32(p + 8, palette[i]);
    for (u32 e = 0; e < img.palette.size(); e++) WriteBE16(f + palette[i] + 2 * e, img.palette[e]);
  }
  return out;
}

}  // namespace bake
