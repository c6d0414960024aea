// The mixed sound a recorded run wrote (--wav: 48 kHz 16-bit stereo from
// power-on, 800 samples a frame), read back for the run tests, and the
// level of one tone in a stretch of it.
#pragma once

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "host/types.h"
#include "tests/support/testutil.h"

struct RunSound {
  std::vector<s16> left, right, mono;
};

// The WAV file's samples; empty when it is missing or has no samples. Read
// in blocks: a long run's file is tens of megabytes.
inline RunSound RunSound_Read(const std::string& path) {
  RunSound s;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? (std::streamoff)in.tellg() : 0;
  if (size <= 44) return s;
  const size_t n = (size_t)(size - 44) / 4;
  in.seekg(44);
  s.left.resize(n), s.right.resize(n), s.mono.resize(n);
  u8 block[4 * 4096];
  for (size_t at = 0; at < n;) {
    const size_t count = std::min(n - at, sizeof block / 4);
    if (!in.read(reinterpret_cast<char*>(block), (std::streamsize)(4 * count))) break;
    for (size_t i = 0; i < count; i++, at++) {
      const u8* p = &block[4 * i];
      s.left[at] = (s16)(p[0] | p[1] << 8), s.right[at] = (s16)(p[2] | p[3] << 8);
      s.mono[at] = (s16)((s.left[at] + s.right[at]) / 2);
    }
  }
  return s;
}

// The level of the tone of hz (Goertzel) over count samples from from; -1
// past the end.
inline double RunSound_ToneLevel(const std::vector<s16>& samples, size_t from, size_t count, double hz) {
  if (from + count > samples.size()) return -1;
  const double k = 2 * cos(2 * 3.14159265358979 * hz / 48000);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < from + count; i++) {
    const double s0 = samples[i] + k * s1 - s2;
    s2 = s1, s1 = s0;
  }
  return sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / (double)count;
}
