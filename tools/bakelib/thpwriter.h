// Writer of THP movie files (the layout is described in host/thp.h): video
// frames from luminance and chroma planes encoded as 4:2:0 baseline JPEG
// with libjpeg, audio tracks encoded to 4-bit ADPCM with a fixed table of
// eight predictors, chosen per 14-sample frame with the scale that gives the
// least error. Components are padded to 4 bytes and frames to 32. Header-
// only, for the baker and the tests; host code on std::vector.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <vector>

#include "host/thp.h"
#include "host/types.h"
#include "tools/bakelib/bytes.h"

namespace bake {

typedef Bytes ThpBytes;

// One picture: Y width x height, U and V (width / 2) x (height / 2).
struct ThpPlanes {
  std::vector<u8> y, u, v;
};

struct ThpFrameSource {
  ThpPlanes video;
  std::vector<std::vector<s16>> tracks;  // interleaved stereo; the same length in every track
};

struct ThpMovieSource {
  u32 width = 0, height = 0;
  f32 frameRate = 30.0f;
  u32 frequency = 32000;
  bool video = true;
  bool audio = false;
  bool audioFirst = false;  // component order
  u32 trackCount = 1;
  int quality = 90;
  std::vector<ThpFrameSource> frames;
};

// Planes of a w x h RGB image (JFIF conversion; chroma averaged over 2 x 2).
inline ThpPlanes ThpPlanesFromRGB(const u8* rgb, u32 w, u32 h) {
  ThpPlanes p;
  p.y.resize(w * h);
  p.u.resize(w * h / 4);
  p.v.resize(w * h / 4);
  auto clamp = [](float v) { return (u8)std::min(255.0f, std::max(0.0f, v + 0.5f)); };
  std::vector<float> cb(w * h), cr(w * h);
  for (u32 i = 0; i < w * h; i++) {
    float r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    p.y[i] = clamp(0.299f * r + 0.587f * g + 0.114f * b);
    cb[i] = 128.0f - 0.168736f * r - 0.331264f * g + 0.5f * b;
    cr[i] = 128.0f + 0.5f * r - 0.418688f * g - 0.081312f * b;
  }
  for (u32 y = 0; y < h / 2; y++) {
    for (u32 x = 0; x < w / 2; x++) {
      u32 i = 2 * y * w + 2 * x;
      p.u[y * (w / 2) + x] = clamp((cb[i] + cb[i + 1] + cb[i + w] + cb[i + w + 1]) / 4);
      p.v[y * (w / 2) + x] = clamp((cr[i] + cr[i + 1] + cr[i + w] + cr[i + w + 1]) / 4);
    }
  }
  return p;
}

// A baseline 4:2:0 JPEG stream of the planes (w and h even).
inline ThpBytes ThpEncodeJpeg(const ThpPlanes& p, u32 w, u32 h, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  jpeg_mem_dest(&c, &buffer, &length);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JCS_YCbCr);
  c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 2;
  for (int k = 1; k < 3; k++) c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
  c.raw_data_in = TRUE;
  c.dct_method = JDCT_ISLOW;
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  // One iMCU row at a time, edges repeated into the padding.
  u32 pitch = (w + 15) / 16 * 16;
  std::vector<u8> rows(16 * pitch + 16 * pitch / 2);
  JSAMPROW ptrs[3][16];
  for (u32 r = 0; r < 16; r++) ptrs[0][r] = &rows[r * pitch];
  for (u32 r = 0; r < 8; r++)
    ptrs[1][r] = &rows[16 * pitch + r * pitch / 2], ptrs[2][r] = &rows[16 * pitch + (8 + r) * pitch / 2];
  JSAMPARRAY planes[3] = {ptrs[0], ptrs[1], ptrs[2]};
  const std::vector<u8>* src[3] = {&p.y, &p.u, &p.v};
  while (c.next_scanline < c.image_height) {
    u32 y0 = c.next_scanline;
    for (u32 k = 0; k < 3; k++) {
      u32 pw = k ? w / 2 : w, ph = k ? h / 2 : h, n = k ? 8 : 16, base = k ? y0 / 2 : y0;
      for (u32 r = 0; r < n; r++) {
        const u8* line = &(*src[k])[std::min(base + r, ph - 1) * pw];
        for (u32 x = 0; x < (k ? pitch / 2 : pitch); x++) ptrs[k][r][x] = line[std::min(x, pw - 1)];
      }
    }
    jpeg_write_raw_data(&c, planes, 16);
  }
  jpeg_finish_compress(&c);
  ThpBytes out(buffer, buffer + length);
  jpeg_destroy_compress(&c);
  free(buffer);
  return out;
}

// The encoder's predictor pairs (11-bit fixed point), the same for both channels.
constexpr s16 kThpCoefs[8][2] = {{0, 0},        {2048, 0},     {1024, 0},     {4096, -2048},
                                 {3584, -1536}, {3072, -1024}, {3840, -1792}, {3968, -1984}};

struct ThpAdpcmChannel {
  s16 yn1 = 0, yn2 = 0;
};

inline s16 ThpAdpcmSample(s32 nibble, u32 shift, s32 c1, s32 c2, s16 yn1, s16 yn2) {
  s64 v = ((s64)nibble * 2048 * ((s64)1 << shift) + (s64)c1 * yn1 + (s64)c2 * yn2 + 1024) >> 11;
  return (s16)std::min<s64>(32767, std::max<s64>(-32768, v));
}

// One 14-sample frame of channel k of the interleaved samples from first
// into out[8], choosing for the least error over the samples below count
// (the padding after them is 0 and not weighed); advances the history.
inline void ThpEncodeAdpcmFrame(const s16* stereo, u32 count, u32 first, u32 k, ThpAdpcmChannel* ch, u8 out[8]) {
  s16 x[THP_ADPCM_FRAME_SAMPLES];
  for (u32 i = 0; i < THP_ADPCM_FRAME_SAMPLES; i++) x[i] = first + i < count ? stereo[2 * (first + i) + k] : 0;
  s64 bestErr = -1;
  u32 bestP = 0, bestS = 0;
  s32 bestNib[THP_ADPCM_FRAME_SAMPLES] = {};
  for (u32 p = 0; p < 8; p++) {
    for (u32 s = 0; s <= 12; s++) {
      s32 nib[THP_ADPCM_FRAME_SAMPLES];
      s16 h1 = ch->yn1, h2 = ch->yn2;
      s64 err = 0;
      for (u32 i = 0; i < THP_ADPCM_FRAME_SAMPLES; i++) {
        s64 pred = (s64)kThpCoefs[p][0] * h1 + (s64)kThpCoefs[p][1] * h2;
        double step = 2048.0 * (double)(1 << s);
        s64 q = (s64)((double)((s64)x[i] * 2048 - pred) / step + (x[i] * 2048 >= pred ? 0.5 : -0.5));
        nib[i] = (s32)std::min<s64>(7, std::max<s64>(-8, q));
        s16 y = ThpAdpcmSample(nib[i], s, kThpCoefs[p][0], kThpCoefs[p][1], h1, h2);
        if (first + i < count) err += (s64)(y - x[i]) * (y - x[i]);
        h2 = h1, h1 = y;
      }
      if (bestErr < 0 || err < bestErr) {
        bestErr = err, bestP = p, bestS = s;
        std::copy(nib, nib + THP_ADPCM_FRAME_SAMPLES, bestNib);
      }
    }
  }
  // The history carried on is that of the last real sample: the next
  // track continues the signal, not the padding.
  out[0] = (u8)(bestP << 4 | bestS);
  for (u32 i = 0; i < THP_ADPCM_FRAME_SAMPLES; i++) {
    u8 n = (u8)(bestNib[i] & 15);
    out[1 + i / 2] = (i & 1) ? (u8)(out[1 + i / 2] | n) : (u8)(n << 4);
    if (first + i >= count) continue;
    s16 y = ThpAdpcmSample(bestNib[i], bestS, kThpCoefs[bestP][0], kThpCoefs[bestP][1], ch->yn1, ch->yn2);
    ch->yn2 = ch->yn1, ch->yn1 = y;
  }
}

// One audio track of count interleaved stereo samples, continuing the
// channels' history.
inline ThpBytes ThpEncodeAudio(const s16* stereo, u32 count, ThpAdpcmChannel ch[2]) {
  u32 frames = (count + THP_ADPCM_FRAME_SAMPLES - 1) / THP_ADPCM_FRAME_SAMPLES;
  u32 channelBytes = frames * THP_ADPCM_FRAME_BYTES;
  ThpBytes out(THP_AUDIO_HEADER_SIZE + 2 * channelBytes, 0);
  WriteBE32(&out[0], channelBytes);
  WriteBE32(&out[4], count);
  for (u32 k = 0; k < 2; k++) {
    for (u32 p = 0; p < 8; p++) {
      WriteBE16(&out[8 + 32 * k + 4 * p], (u16)kThpCoefs[p][0]);
      WriteBE16(&out[8 + 32 * k + 4 * p + 2], (u16)kThpCoefs[p][1]);
    }
    WriteBE16(&out[72 + 4 * k], (u16)ch[k].yn1);
    WriteBE16(&out[74 + 4 * k], (u16)ch[k].yn2);
  }
  for (u32 k = 0; k < 2; k++)
    for (u32 f = 0; f < frames; f++)
      ThpEncodeAdpcmFrame(stereo, count, f * THP_ADPCM_FRAME_SAMPLES, k, &ch[k],
                          &out[THP_AUDIO_HEADER_SIZE + k * channelBytes + f * THP_ADPCM_FRAME_BYTES]);
  return out;
}

// The whole movie file.
inline ThpBytes ThpFile(const ThpMovieSource& m) {
  u32 ncomp = (m.video ? 1 : 0) + (m.audio ? 1 : 0);
  u8 types[THP_MAX_COMPONENTS];
  memset(types, THP_NO_COMP, sizeof types);
  u32 n = 0;
  if (m.audio && m.audioFirst) types[n++] = THP_AUDIO_COMP;
  if (m.video) types[n++] = THP_VIDEO_COMP;
  if (m.audio && !m.audioFirst) types[n++] = THP_AUDIO_COMP;

  // Frames first: their sizes go into the header and into each other.
  std::vector<ThpBytes> frames;
  std::vector<ThpAdpcmChannel> history(2 * m.trackCount);
  u32 maxSamples = 0;
  for (const ThpFrameSource& f : m.frames) {
    std::vector<ThpBytes> comps;
    for (u32 i = 0; i < ncomp; i++) {
      ThpBytes c;
      if (types[i] == THP_VIDEO_COMP) {
        c = ThpEncodeJpeg(f.video, m.width, m.height, m.quality);
        c.resize((c.size() + 3) & ~size_t(3), 0);
      } else {
        for (u32 t = 0; t < m.trackCount; t++) {
          const std::vector<s16>& s = f.tracks[t];
          u32 count = (u32)s.size() / 2;
          maxSamples = std::max(maxSamples, count);
          ThpBytes track = ThpEncodeAudio(s.data(), count, &history[2 * t]);
          track.resize((track.size() + 3) & ~size_t(3), 0);
          c.insert(c.end(), track.begin(), track.end());
        }
      }
      comps.push_back(std::move(c));
    }
    ThpBytes frame(8, 0);
    for (u32 i = 0; i < ncomp; i++)
      PutU32(frame, (u32)comps[i].size() / (types[i] == THP_AUDIO_COMP ? m.trackCount : 1));
    for (const ThpBytes& c : comps) frame.insert(frame.end(), c.begin(), c.end());
    frame.resize((frame.size() + 31) & ~size_t(31), 0);
    frames.push_back(std::move(frame));
  }
  u32 count = (u32)frames.size(), maxFrame = 0, dataSize = 0;
  for (u32 i = 0; i < count; i++) {
    WriteBE32(&frames[i][0], (u32)frames[(i + 1) % count].size());
    WriteBE32(&frames[i][4], i ? (u32)frames[i - 1].size() : 0);
    maxFrame = std::max(maxFrame, (u32)frames[i].size());
    dataSize += (u32)frames[i].size();
  }

  ThpBytes out(THP_HEADER_SIZE, 0);
  PutU32(out, ncomp);
  out.insert(out.end(), types, types + THP_MAX_COMPONENTS);
  for (u32 i = 0; i < ncomp; i++) {
    if (types[i] == THP_VIDEO_COMP) {
      PutU32(out, m.width), PutU32(out, m.height), PutU32(out, 0);
    } else {
      u32 total = 0;
      for (const ThpFrameSource& f : m.frames) total += f.tracks.empty() ? 0 : (u32)f.tracks[0].size() / 2;
      PutU32(out, 2), PutU32(out, m.frequency), PutU32(out, total), PutU32(out, m.trackCount);
    }
  }
  out.resize((out.size() + 31) & ~size_t(31), 0);
  u32 first = (u32)out.size();
  u32 last = first + dataSize - (count ? (u32)frames.back().size() : 0);
  for (const ThpBytes& f : frames) out.insert(out.end(), f.begin(), f.end());

  u8* h = out.data();
  memcpy(h, "THP", 4);
  WriteBE32(h + 4, THP_VERSION);
  WriteBE32(h + 8, maxFrame);
  WriteBE32(h + 12, maxSamples);
  WriteBEF32(h + 16, m.frameRate);
  WriteBE32(h + 20, count);
  WriteBE32(h + 24, count ? (u32)frames[0].size() : 0);
  WriteBE32(h + 28, dataSize);
  WriteBE32(h + 32, THP_HEADER_SIZE);
  WriteBE32(h + 36, 0);
  WriteBE32(h + 40, first);
  WriteBE32(h + 44, last);
  return out;
}

}  // namespace bake
