// THP movies: a movie written by the baker's THP writer (frames of known
// colours, two tracks of tones) is read record by record as the movie
// player reads it, frame after frame along the size chain, and decodes to
// its source planes and samples; hand-built ADPCM frames decode to hand-
// computed samples; malformed records, frames and streams are refused.

#include "host/thp.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

#include "core/byteorder.h"
#include "host/os.h"
#include "tools/bakelib/thpwriter.h"

namespace {

// Builds movies, tracks and frames in memory and compares what the THP readers and decoders return
// with the source. Picture and Tone make the content of a frame and Movie packs four frames into a
// file; the first test then goes from header to component records to frames, each of which gives
// the size of the next. HandTrack is small enough to work out on paper. The refusal tests start
// from good data, change one thing at a time, and turn system reports off around failures they
// expect.
constexpr u32 kW = 96, kH = 72, kSamples = 1000, kFrames = 4;

// Frame f: four quadrants (split at x 48, y 32: whole JPEG blocks) of colours
// that differ from frame to frame.
void Colour(u32 f, u32 x, u32 y, u8 out[3]) {
  static const u8 kColours[6][3] = {{230, 20, 20},   {20, 200, 40},  {30, 40, 220},
                                    {128, 128, 128}, {250, 240, 10}, {0, 0, 0}};
  // Quadrants count 0 and 1 along the top, 2 and 3 along the bottom: pixel (50, 40) is in 3. In
  // frame 3 it takes colour (3 + 3) % 6 = 0.
  u32 q = (x >= 48) + 2 * (y >= 32);
  memcpy(out, kColours[(f + q) % 6], 3);
}

bake::ThpPlanes Picture(u32 f) {
  std::vector<u8> rgb(3 * kW * kH);
  for (u32 y = 0; y < kH; y++)
    for (u32 x = 0; x < kW; x++) Colour(f, x, y, &rgb[3 * (y * kW + x)]);
  // The planes made here serve both as encoder input and as expected output, so rounding in the
  // RGB conversion does not count against the decoder.
  return bake::ThpPlanesFromRGB(rgb.data(), kW, kH);
}

// Track t of frame f: a tone of 440 Hz (left) and 660 Hz at half level (right), an octave up on track 1.
std::vector<s16> Tone(u32 f, u32 t) {
  std::vector<s16> s(2 * kSamples);
  for (u32 i = 0; i < kSamples; i++) {
    // Time runs on from frame to frame: frame 1 starts at sample 1000, or 0.03125 s. The tone has
    // no jump at a frame boundary for the coder to follow.
    double time = (f * kSamples + i) / 32000.0, k = t ? 2.0 : 1.0;
    s[2 * i] = (s16)lround(12000 * sin(2 * M_PI * 440 * k * time));
    s[2 * i + 1] = (s16)lround(6000 * sin(2 * M_PI * 660 * k * time));
  }
  return s;
}

// audioFirst swaps the order of the two components, so that readers cannot take video to be at
// index 0. The track count has to match the two tones given with each frame.
bake::ThpBytes Movie(bool audioFirst) {
  bake::ThpMovieSource m;
  m.width = kW, m.height = kH;
  m.audio = true, m.audioFirst = audioFirst, m.trackCount = 2;
  for (u32 f = 0; f < kFrames; f++) m.frames.push_back({Picture(f), {Tone(f, 0), Tone(f, 1)}});
  return bake::ThpFile(m);
}

::testing::AssertionResult PlaneNear(const u8* got, const std::vector<u8>& want, int tol) {
  // The length comes from the expected plane, so got must hold at least that many bytes. The first
  // sample out of tolerance is reported with its index.
  for (size_t i = 0; i < want.size(); i++)
    if (std::abs(got[i] - want[i]) > tol)
      return ::testing::AssertionFailure() << "at " << i << ": " << (int)got[i] << " want " << (int)want[i];
  return ::testing::AssertionSuccess();
}

TEST(THP, MovieDecodesFrameByFrameToItsSource) {
  ASSERT_TRUE(THPInit());
  for (bool audioFirst : {false, true}) {
    bake::ThpBytes file = Movie(audioFirst);
    const u32 fileSize = (u32)file.size();
    // As the player reads it: 64 bytes of header, 32 of component information, 32 per component.
    THPHeader h;
    // The reader gets 64 bytes but also the full file size, so it can check offsets that lie
    // beyond the bytes in hand.
    ASSERT_TRUE(THPReadHeader(file.data(), 64, fileSize, &h));
    EXPECT_EQ(h.frameCount, kFrames);
    EXPECT_EQ(h.maxAudioSamples, kSamples);
    EXPECT_EQ(h.frameRate, 30.0f);
    THPComponentInfo ci;
    ASSERT_TRUE(THPReadComponentInfo(&file[h.componentOffset], 32, &ci));
    ASSERT_EQ(ci.count, 2u);
    u32 video = audioFirst ? 1 : 0, audio = 1 - video;
    ASSERT_EQ(ci.types[video], THP_VIDEO_COMP);
    ASSERT_EQ(ci.types[audio], THP_AUDIO_COMP);
    THPVideoInfo vi;
    THPAudioInfo ai;
    ASSERT_TRUE(THPReadVideoInfo(&file[THPComponentInfoOffset(&h, &ci, video)], 32, &vi));
    ASSERT_TRUE(THPReadAudioInfo(&file[THPComponentInfoOffset(&h, &ci, audio)], 32, &ai));
    EXPECT_EQ(vi.width, kW);
    EXPECT_EQ(vi.height, kH);
    EXPECT_EQ(ai.trackCount, 2u);
    EXPECT_EQ(ai.frequency, 32000u);
    EXPECT_EQ(ai.sampleCount, kFrames * kSamples);

    // The colour planes have half the width and half the height: 96 * 72 = 6912 bytes of Y, and
    // 1728 each of U and V.
    std::vector<u8> y(kW * kH), u(kW * kH / 4), v(kW * kH / 4);
    // Each sample has a left and a right value, so the buffer takes twice the largest sample
    // count.
    std::vector<s16> pcm(2 * h.maxAudioSamples);
    u32 offset = h.firstFrameOffset, size = h.firstFrameSize;
    for (u32 f = 0; f < h.frameCount; f++) {
      ASSERT_LE(size, h.maxFrameSize);
      ASSERT_LE(offset + size, fileSize);
      std::vector<u8> buf(file.begin() + offset, file.begin() + offset + size);  // a frame buffer of its own
      THPFrame fr;
      ASSERT_TRUE(THPReadFrame(buf.data(), size, &h, &ci, ai.trackCount, &fr));
      ASSERT_EQ(THPVideoDecode(fr.data[video], fr.size[video], y.data(), u.data(), v.data(), kW, kH, nullptr),
                THP_DECODE_OK);
      bake::ThpPlanes want = Picture(f);
      // JPEG is lossy, so the planes may be off by up to 3 steps of 255.
      EXPECT_TRUE(PlaneNear(y.data(), want.y, 3)) << "Y of frame " << f;
      EXPECT_TRUE(PlaneNear(u.data(), want.u, 3)) << "U of frame " << f;
      EXPECT_TRUE(PlaneNear(v.data(), want.v, 3)) << "V of frame " << f;
      for (u32 t = 0; t < ai.trackCount; t++) {
        // The tracks of a frame lie end to end, each fr.size[audio] bytes long, so track t starts
        // t sizes in. The result counts samples per channel: 1000 for 2000 values written.
        ASSERT_EQ(THPAudioDecode(pcm.data(), h.maxAudioSamples, fr.data[audio] + fr.size[audio] * t, fr.size[audio], 0),
                  kSamples);
        std::vector<s16> src = Tone(f, t);
        double worst = 0, sq = 0;
        for (u32 i = 0; i < 2 * kSamples; i++) {
          double d = pcm[i] - src[i];
          worst = std::max(worst, std::fabs(d)), sq += d * d;
        }
        // 4-bit ADPCM of a tone: the error stays a few percent of its level.
        EXPECT_LT(worst, 400) << "frame " << f << " track " << t;
        EXPECT_LT(std::sqrt(sq / (2 * kSamples)), 50) << "frame " << f << " track " << t;
      }
      // The offset moves by this frame's size before size takes that of the next; in the other
      // order it would land in the wrong place.
      offset += size;
      size = fr.nextFrameSize;
    }
    // The last frame ends exactly where the file does, so the chain has covered every byte after
    // the first frame's start.
    EXPECT_EQ(offset, fileSize);
    EXPECT_EQ(size, h.firstFrameSize);  // the last frame points back at the first, for looping
  }
}

// A track of 3 samples: left with predictor 1 = (2048, -1024), shift 2 and
// history (100, 0); right with predictor 3 = (32767, 32767), shift 12 and
// history (32767, 32767), whose sums pass 32 bits and clamp.
bake::ThpBytes HandTrack() {
  // An 80-byte header is followed by 8 bytes for each channel. The left coefficients start at 8
  // and the right at 40, as pairs of 16-bit values, so predictor 1 is 4 bytes in and predictor 3
  // is 12. The left history is at 72 and the right at 76.
  bake::ThpBytes t(THP_AUDIO_HEADER_SIZE + 16, 0);
  WriteBE32(&t[0], 8);
  WriteBE32(&t[4], 3);
  WriteBE16(&t[8 + 4], 2048), WriteBE16(&t[8 + 6], (u16)-1024);
  WriteBE16(&t[40 + 12], 32767), WriteBE16(&t[40 + 14], 32767);
  WriteBE16(&t[72], 100);
  WriteBE16(&t[76], 32767), WriteBE16(&t[78], 32767);
  // The first byte holds predictor and shift, and 4-bit signed samples follow: 0x12 is predictor 1
  // with shift 2, then 1, F = -1 and 7. On the right 0x3C is followed by 7, 8 = -8 and 0.
  const u8 left[8] = {0x12, 0x1F, 0x70}, right[8] = {0x3C, 0x78, 0x00};
  memcpy(&t[80], left, 8);
  memcpy(&t[88], right, 8);
  return t;
}

TEST(THP, AdpcmFramesDecodeToHandComputedSamples) {
  bake::ThpBytes t = HandTrack();
  s16 out[6] = {};
  ASSERT_EQ(THPAudioDecode(out, 3, t.data(), (u32)t.size(), 0), 3u);
  // Left: (n * 8192 + 2048 * yn1 - 1024 * yn2 + 1024) >> 11 for n = 1, -1, 7.
  EXPECT_EQ(out[0], 104);
  // The first sample was (8192 + 204800 + 1024) >> 11 = 104. Here it is (-8192 + 2048 * 104 - 1024
  // * 100 + 1024) >> 11 = 103424 >> 11 = 50, rounded down from 50.5.
  EXPECT_EQ(out[2], 50);
  EXPECT_EQ(out[4], 26);
  // The two history terms alone make 2147352578, just below 2^31, and 7 << 23 takes the sum past
  // it. Kept in 32 signed bits it would turn negative and clamp to the wrong end.
  EXPECT_EQ(out[1], 32767);
  EXPECT_EQ(out[3], 32767);
  EXPECT_EQ(out[5], 32767);
}

TEST(THP, MalformedAudioTracksGiveNoSamples) {
  OSHostSetReportEnabled(false);
  // The right answer in each case is a count of 0. An 8-byte channel holds 14 samples, so 15 is
  // one too many, and that case allows 30 so that the buffer is not the reason. Two channels of
  // 0x80000000 bytes add up to 0 in 32 bits. Sixteen coefficients make 8 predictors, so number 8
  // is the first unknown one.
  struct Case {
    const char* what;
    u32 maxSamples;
    std::function<void(bake::ThpBytes&)> corrupt;
    u32 flag;
  } cases[] = {
      {"more samples than the buffer", 2, [](bake::ThpBytes&) {}, 0},
      {"flag", 3, [](bake::ThpBytes&) {}, 1},
      {"samples past the channel", 30, [](bake::ThpBytes& t) { WriteBE32(&t[4], 15); }, 0},
      {"channels past the track", 3, [](bake::ThpBytes& t) { WriteBE32(&t[0], 16); }, 0},
      {"channel size wraps", 3, [](bake::ThpBytes& t) { WriteBE32(&t[0], 0x80000000); }, 0},
      {"unknown predictor", 3, [](bake::ThpBytes& t) { t[88] = 0x80; }, 0},
      {"header cut short", 3, [](bake::ThpBytes& t) { t.resize(THP_AUDIO_HEADER_SIZE - 1); }, 0},
  };
  for (const Case& c : cases) {
    bake::ThpBytes t = HandTrack();
    c.corrupt(t);
    // Room for 60 values, the two channels of the largest case's 30 samples.
    s16 out[64];
    EXPECT_EQ(THPAudioDecode(out, c.maxSamples, t.data(), (u32)t.size(), c.flag), 0u) << c.what;
  }
  OSHostSetReportEnabled(true);
}

TEST(THP, DamagedVideoFramesGiveAnError) {
  OSHostSetReportEnabled(false);
  bake::ThpBytes jpeg = bake::ThpEncodeJpeg(Picture(0), kW, kH, 90);
  std::vector<u8> y(kW * kH), u(kW * kH / 4), v(kW * kH / 4);
  auto decode = [&](const bake::ThpBytes& data, u32 w, u32 h) {
    return THPVideoDecode(data.data(), (u32)data.size(), y.data(), u.data(), v.data(), w, h, nullptr);
  };
  EXPECT_EQ(decode(jpeg, kW, kH), THP_DECODE_OK);
  // 70 is even, so what is refused here is the mismatch with the picture's own 72 lines.
  EXPECT_EQ(decode(jpeg, kW, kH - 2), THP_DECODE_ERROR) << "size other than the movie's";
  EXPECT_EQ(decode(jpeg, kW, kH + 1), THP_DECODE_ERROR) << "odd height";
  EXPECT_EQ(decode(bake::ThpBytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), kW, kH), THP_DECODE_ERROR)
      << "cut in half";
  // The last two bytes of a JPEG are its end marker, so all the picture data is still present and
  // only the marker is missing.
  EXPECT_EQ(decode(bake::ThpBytes(jpeg.begin(), jpeg.end() - 2), kW, kH), THP_DECODE_ERROR) << "no end marker";
  EXPECT_EQ(decode(bake::ThpBytes(jpeg.begin(), jpeg.begin() + 100), kW, kH), THP_DECODE_ERROR) << "header only";
  EXPECT_EQ(decode(bake::ThpBytes(400, 0x5A), kW, kH), THP_DECODE_ERROR) << "not JPEG";
  EXPECT_EQ(decode(bake::ThpBytes(), kW, kH), THP_DECODE_ERROR) << "empty";
  // The decoder recovers for the next good frame.
  EXPECT_EQ(decode(jpeg, kW, kH), THP_DECODE_OK);
  OSHostSetReportEnabled(true);
}

TEST(THP, MalformedRecordsAreRefused) {
  OSHostSetReportEnabled(false);
  bake::ThpBytes good = Movie(false);
  const u32 size = (u32)good.size();
  THPHeader h;
  ASSERT_TRUE(THPReadHeader(good.data(), 64, size, &h));
  // Most values sit just past a limit. A component record takes 20 bytes, so an offset of size -
  // 19 leaves it one short. The offsets 0xFFFFFFF0 and 0xFFFFFFE0 wrap when a length is added in
  // 32 bits, so a plain test of the end against the file size would let them through.
  struct HeaderCase {
    const char* what;
    u32 field;  // byte offset of the u32 field
    u32 value;
  } headerCases[] = {
      {"magic", 0, 0x54485000 | 'X'},
      {"version", 4, 0x00010000},
      {"no frames", 20, 0},
      {"zero largest frame", 8, 0},
      {"largest frame past the file", 8, size + 1},
      {"largest audio frame", 12, THP_MAX_AUDIO_SAMPLES + 1},
      {"component information past the file", 32, size - 19},
      {"component offset wraps", 32, 0xFFFFFFF0},
      {"first frame past the largest", 24, h.maxFrameSize + 32},
      {"first frame past the file", 40, size - 32},
      {"first frame offset wraps", 40, 0xFFFFFFE0},
  };
  for (const HeaderCase& c : headerCases) {
    bake::ThpBytes f = good;
    WriteBE32(&f[c.field], c.value);
    THPHeader out;
    EXPECT_FALSE(THPReadHeader(f.data(), 64, size, &out)) << c.what;
  }
  THPHeader out;
  EXPECT_FALSE(THPReadHeader(good.data(), THP_HEADER_SIZE - 1, size, &out)) << "cut short";

  // A record is a count followed by 16 type bytes, so 17 is one too many. In this movie byte 4 is
  // video and byte 5 audio, and making byte 5 video gives the same type twice.
  struct InfoCase {
    const char* what;
    std::function<void(u8*)> corrupt;
  } infoCases[] = {
      {"no components", [](u8* c) { WriteBE32(c, 0); }},
      {"too many components", [](u8* c) { WriteBE32(c, 17); }},
      {"unknown type", [](u8* c) { c[5] = 2; }},
      {"two video components", [](u8* c) { c[5] = THP_VIDEO_COMP; }},
  };
  for (const InfoCase& c : infoCases) {
    u8 rec[THP_COMPONENT_INFO_SIZE];
    memcpy(rec, &good[h.componentOffset], sizeof rec);
    c.corrupt(rec);
    THPComponentInfo ci;
    EXPECT_FALSE(THPReadComponentInfo(rec, sizeof rec, &ci)) << c.what;
  }
  THPComponentInfo ci;
  ASSERT_TRUE(THPReadComponentInfo(&good[h.componentOffset], 32, &ci));
  // The other dimension is a valid 64 each time, so only the tried value can cause the refusal:
  // nothing, too large, or odd, which the half-size colour planes cannot match.
  for (u32 wh : {0u, 2048u, 95u}) {
    u8 rec[12] = {};
    WriteBE32(rec, wh), WriteBE32(rec + 4, 64);
    THPVideoInfo vi;
    EXPECT_FALSE(THPReadVideoInfo(rec, sizeof rec, &vi)) << "width " << wh;
    WriteBE32(rec, 64), WriteBE32(rec + 4, wh);
    EXPECT_FALSE(THPReadVideoInfo(rec, sizeof rec, &vi)) << "height " << wh;
  }
  // Only the first word is set, to 2 in big-endian order; the track count stays zero.
  u8 audioRec[16] = {0, 0, 0, 2};
  THPAudioInfo ai;
  EXPECT_FALSE(THPReadAudioInfo(audioRec, sizeof audioRec, &ai)) << "no tracks";

  // Frames: the first frame of the movie (video then two audio tracks).
  const u8* first = &good[h.firstFrameOffset];
  // The track count is handed in from outside the frame, so it needs checking as well. 0x80000001
  // times an even track size wraps in 32 bits to the size of a single track, which would seem to
  // fit. The four size words take 16 bytes, so 15 is one short.
  struct FrameCase {
    const char* what;
    std::function<void(bake::ThpBytes&)> corrupt;
    u32 tracks;
  } frameCases[] = {
      {"next frame larger than the largest", [&](bake::ThpBytes& f) { WriteBE32(&f[0], h.maxFrameSize + 1); }, 2},
      {"video past the frame", [](bake::ThpBytes& f) { WriteBE32(&f[8], (u32)f.size()); }, 2},
      {"video size wraps", [](bake::ThpBytes& f) { WriteBE32(&f[8], 0xFFFFFFF8); }, 2},
      {"tracks past the frame", [](bake::ThpBytes&) {}, 3},
      {"tracks multiply past the frame", [](bake::ThpBytes&) {}, 0x80000001},
      {"size words cut short", [](bake::ThpBytes& f) { f.resize(15); }, 2},
  };
  for (const FrameCase& c : frameCases) {
    // Each case gets a fresh copy, cut to exactly the size the header gives for the first frame.
    bake::ThpBytes f(first, first + h.firstFrameSize);
    c.corrupt(f);
    THPFrame fr;
    EXPECT_FALSE(THPReadFrame(f.data(), (u32)f.size(), &h, &ci, c.tracks, &fr)) << c.what;
  }
  OSHostSetReportEnabled(true);
}

}  // namespace
