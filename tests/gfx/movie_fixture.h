// Fixture for the movie tests: movies written by the baker's THP writer
// (frames of four known colours, a tone per frame at the output rate) on a
// disc folder of their own, the file layer over an inline drive, the audio
// clock inline with the voice mixer as the audio system the player mixes
// into, the GL layer, and a private heap (checked and deleted at the end)
// pushed around the calls that allocate.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/cdvd.h"
#include "core/dvdcontentmgr.h"
#include "core/file_wii.h"
#include "core/iopstreamer.h"
#include "core/streammgr.h"
#include "gfx/THPSimple.h"
#include "host/ax.h"
#include "host/dvd.h"
#include "host/thp.h"
#include "tests/gfx/gl_fixture.h"
#include "tests/support/testutil.h"
#include "tools/bakelib/texwriter.h"
#include "tools/bakelib/thpwriter.h"

namespace movietest {

constexpr u32 kW = 96, kH = 64;
constexpr u32 kRate = 48000;
constexpr u32 kSamples = 1600;  // per frame: 30 frames a second

// Frame f: four quadrants (split at x 48, y 32: whole JPEG blocks) whose
// colours change from frame to frame. y counts from the top.
inline void Colour(u32 f, u32 x, u32 y, u8 out[3]) {
  static const u8 kColours[6][3] = {{230, 20, 20},   {20, 200, 40},  {30, 40, 220},
                                    {128, 128, 128}, {250, 240, 10}, {10, 10, 10}};
  u32 q = (x >= kW / 2) + 2 * (y >= kH / 2);
  memcpy(out, kColours[(f + q) % 6], 3);
}

inline bake::ThpPlanes Picture(u32 f) {
  std::vector<u8> rgb(3 * kW * kH);
  for (u32 y = 0; y < kH; y++)
    for (u32 x = 0; x < kW; x++) Colour(f, x, y, &rgb[3 * (y * kW + x)]);
  return bake::ThpPlanesFromRGB(rgb.data(), kW, kH);
}

// Track t of frame f: 440 Hz left and 660 Hz right at half level, an octave
// up on track 1, continuing from frame to frame.
inline std::vector<s16> Tone(u32 f, u32 t) {
  std::vector<s16> s(2 * kSamples);
  for (u32 i = 0; i < kSamples; i++) {
    double time = (f * kSamples + i) / (double)kRate, k = t ? 2.0 : 1.0;
    s[2 * i] = (s16)lround(12000 * sin(2 * M_PI * 440 * k * time));
    s[2 * i + 1] = (s16)lround(6000 * sin(2 * M_PI * 660 * k * time));
  }
  return s;
}

inline bake::ThpBytes Movie(u32 frames, bool audio = true, u32 tracks = 1) {
  bake::ThpMovieSource m;
  m.width = kW, m.height = kH;
  m.frequency = kRate;
  m.audio = audio, m.trackCount = tracks;
  for (u32 f = 0; f < frames; f++) {
    bake::ThpFrameSource s{Picture(f), {}};
    if (audio)
      for (u32 t = 0; t < tracks; t++) s.tracks.push_back(Tone(f, t));
    m.frames.push_back(std::move(s));
  }
  return bake::ThpFile(m);
}

// Offset and size of each frame of a movie file, along its chain.
struct FrameSpan {
  u32 offset, size;
};
inline std::vector<FrameSpan> Frames(const bake::ThpBytes& file) {
  THPHeader h;
  EXPECT_TRUE(THPReadHeader(file.data(), 64, (u32)file.size(), &h));
  std::vector<FrameSpan> out;
  u32 offset = h.firstFrameOffset, size = h.firstFrameSize;
  for (u32 f = 0; f < h.frameCount; f++) {
    out.push_back({offset, size});
    offset += size;
    size = ReadBE32(&file[out.back().offset]);
  }
  return out;
}

// Plane p (0 Y, 1 U, 2 V) of the player's picture, untiled.
inline std::vector<u8> Plane(u32 p) {
  const u32 w = p ? kW / 2 : kW, h = p ? kH / 2 : kH;
  const u8* tiles = static_cast<const u8*>(THPSimpleGetBuffer((s32)p));
  std::vector<u8> out(w * h);
  for (u32 y = 0; y < h; y++)
    for (u32 x = 0; x < w; x++) out[y * w + x] = tiles[TexWriter_TiledOffset(w, x, y, 8, 4, 1)];
  return out;
}

// Whether the player's picture is frame f's (each plane within tol).
inline ::testing::AssertionResult PictureIs(u32 f, int tol = 4) {
  bake::ThpPlanes want = Picture(f);
  const std::vector<u8>* planes[3] = {&want.y, &want.u, &want.v};
  for (u32 p = 0; p < 3; p++) {
    std::vector<u8> got = Plane(p);
    for (size_t i = 0; i < got.size(); i++)
      if (std::abs(got[i] - (*planes[p])[i]) > tol)
        return ::testing::AssertionFailure() << "plane " << p << " at " << i << ": " << (int)got[i] << " want "
                                             << (int)(*planes[p])[i] << " (frame " << f << ")";
  }
  return ::testing::AssertionSuccess();
}

// The stereo samples of frames first.. of track t, one after another.
inline std::vector<s16> Tones(u32 first, u32 count, u32 t = 0) {
  std::vector<s16> out;
  for (u32 f = first; f < first + count; f++) {
    std::vector<s16> s = Tone(f, t);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

// Compares played audio with its source within the error of 4-bit ADPCM.
inline ::testing::AssertionResult AudioNear(const s16* got, const std::vector<s16>& want) {
  double worst = 0, sq = 0;
  for (size_t i = 0; i < want.size(); i++) {
    double d = got[i] - want[i];
    worst = std::max(worst, std::fabs(d)), sq += d * d;
  }
  double rms = std::sqrt(sq / (double)want.size());
  if (worst < 400 && rms < 50) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "worst " << worst << ", rms " << rms;
}

}  // namespace movietest

class MovieTest : public GLTest {
 protected:
  static constexpr u32 kHeapSize = 16u << 20;

  void SetUp() override {
    GLTest::SetUp();
    static Heap* sink = Heap_NewInMem2(4 << 20, "Movie Test Sink", 3);
    ASSERT_NE(sink, nullptr);
    heap = Heap_NewInMem2(kHeapSize, "Movie Test Heap", 5);
    ASSERT_NE(heap, nullptr);
    mDepth = Mem_iPushed;
    Mem_SetHeap(sink);
    dir = Test_TempDir("movie");
    DVDHostSetInline(true);
    ContentMgr::Create();
    CFile::Create();
    AIHostSetInline(true);
    AXQuit();
    AIReset();
    AXInit();
  }

  void TearDown() override {
    if (!heap) return;
    StreamMgr::Destroy();
    THPSimpleAudioStop();
    THPSimpleLoadStop();
    THPSimpleClose();
    THPSimpleQuit();
    AXQuit();
    AIReset();
    DVDHostShutdown();
    DVDHostClearDriveStatus();
    DVDHostForceReadResult(0, 0);
    DVDHostSetReadObserver(nullptr);
    ContentMgr::mErrorCode = 0;
    if (CFile::GetInstance()) CFile::GetInstance()->SetReturnOnError(0);
    while (Mem_iPushed > mDepth) Mem_SetHeap(nullptr);
    Mem_HostFailAfter(-1);
    EXPECT_TRUE(Heap_Check(heap));
    if (!HasFailure()) Heap_Delete(heap);
    GLTest::TearDown();
  }

  void WriteDiscFile(const std::string& name, const bake::ThpBytes& bytes) {
    ASSERT_TRUE(Test_WriteFile(dir + "/" + name, bytes)) << name;
  }
  void Mount() { ASSERT_TRUE(DVDHostMount(dir.c_str())); }

  // Runs fn with the private heap current.
  template <typename F>
  auto InHeap(F fn) {
    HeapScope in(heap);
    return fn();
  }
  u32 HeapFree() { return Heap_Avail(heap, 0); }

  // Runs periods of the audio clock, appending each block the player queued.
  void Tick(u32 periods, std::vector<s16>* played = nullptr) {
    for (u32 i = 0; i < periods; i++) {
      AIHostTick(1);
      if (!played) continue;
      const s16* block = static_cast<const s16*>(AIGetDMAStartAddr());
      played->insert(played->end(), block, block + 2 * AI_DMA_BLOCK_SAMPLES);
    }
  }

  // A streaming manager whose disc-error callback records the codes.
  void StartStreamMgr() {
    streamHostSetInline(true);
    CDVD_Create(0, 0);
    DataTypeInfo table[STREAM_NUM_TYPES];
    for (DataTypeInfo& t : table) t = {4, 64};
    ASSERT_TRUE(InHeap([&] { return StreamMgr::Create(256, 256, table); }));
    discErrors.clear();
    StreamMgr::SetDVDErrorCB([](int code, void* user) { static_cast<std::vector<int>*>(user)->push_back(code); },
                             &discErrors);
  }

  Heap* heap = nullptr;
  int mDepth = 0;
  std::vector<int> discErrors;
  std::string dir;
};
