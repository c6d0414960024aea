// AI DMA clock, WAV sink and the AX voice mixer, in inline mode.

#include "host/ax.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "host/os.h"
#include "tests/support/testutil.h"

namespace {

// Samples of a 16-bit stereo WAV file written by the sink (header checked).
std::vector<s16> ReadWav(const std::string& path) {
  std::vector<u8> f = Test_ReadFile(path);
  std::vector<s16> out;
  if (f.size() < 44 || memcmp(f.data(), "RIFF", 4) || memcmp(f.data() + 36, "data", 4)) return out;
  u32 bytes = f[40] | f[41] << 8 | f[42] << 16 | (u32)f[43] << 24;
  EXPECT_EQ(bytes, f.size() - 44);
  for (size_t i = 44; i + 1 < f.size(); i += 2) out.push_back((s16)(f[i] | f[i + 1] << 8));
  return out;
}

std::vector<u8> BigEndianPcm(const std::vector<s16>& samples) {
  std::vector<u8> out(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); i++) WriteBE16(&out[2 * i], (u16)samples[i]);
  return out;
}

class AxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AIHostSetInline(true);
    AXQuit();
    AIReset();
    wav = Test_TempDir("ax") + "/out.wav";
    ASSERT_TRUE(AXHostSetWavOutput(wav.c_str()));
  }
  void TearDown() override {
    AXQuit();
    AIReset();
    AXHostSetWavOutput(nullptr);
  }
  std::vector<s16> Played() {
    AXHostSetWavOutput(nullptr);
    return ReadWav(wav);
  }
  std::string wav;
};

int gCalls;
s16 gBlocks[2][AI_DMA_BLOCK_SAMPLES * 2];
void CountingCallback() {
  // Queues a block whose samples all hold the number of this call.
  gCalls++;
  s16* b = gBlocks[gCalls & 1];
  for (u32 i = 0; i < AI_DMA_BLOCK_SAMPLES * 2; i++) b[i] = (s16)gCalls;
  AIInitDMA(b, AI_DMA_BLOCK_BYTES);
}

TEST_F(AxTest, DmaCallbackRunsOncePerBlockAndBlocksReachTheSinkInOrder) {
  gCalls = 0;
  EXPECT_EQ(nullptr, AIRegisterDMACallback(CountingCallback));
  for (s16& s : gBlocks[0]) s = -7;
  AIInitDMA(gBlocks[0], AI_DMA_BLOCK_BYTES);
  EXPECT_EQ(0u, AIHostTick(2));  // DMA not started: nothing plays, no callback
  EXPECT_EQ(0, gCalls);
  u64 before = AIHostSamplesPlayed();
  AIStartDMA();
  EXPECT_EQ(4u, AIHostTick(4));
  EXPECT_EQ(4, gCalls);
  EXPECT_EQ(before + 4 * AI_DMA_BLOCK_SAMPLES, AIHostSamplesPlayed());
  EXPECT_EQ(gBlocks[0], AIGetDMAStartAddr());  // call 4 queued block 0
  AIStopDMA();
  EXPECT_EQ(0u, AIHostTick(1));
  std::vector<s16> out = Played();
  ASSERT_EQ(4 * AI_DMA_BLOCK_SAMPLES * 2, out.size());
  // The first block is the one queued before start; then the callback's.
  for (u32 b = 0; b < 4; b++)
    for (u32 i = 0; i < AI_DMA_BLOCK_SAMPLES * 2; i++)
      ASSERT_EQ(b == 0 ? -7 : (s16)b, out[b * AI_DMA_BLOCK_SAMPLES * 2 + i]) << b << " " << i;
  EXPECT_EQ(CountingCallback, AIRegisterDMACallback(nullptr));
  EXPECT_EQ(AI_SAMPLERATE_48KHZ, AIGetDSPSampleRate());
}

// A device fed by the frame clock plays the blocks the frames played, in
// order; silence when it runs dry; the newest when the frames run ahead.
TEST_F(AxTest, AFedDevicePlaysWhatTheFramesPlayed) {
  gCalls = 0;
  AIRegisterDMACallback(CountingCallback);
  for (s16& s : gBlocks[0]) s = -7;
  AIInitDMA(gBlocks[0], AI_DMA_BLOCK_BYTES);
  AIHostSetPull(true);
  AIHostSetPullFed(true);
  AIStartDMA();
  std::vector<s16> out(2 * 1000, 99);
  AIHostPull(out.data(), 1000);
  EXPECT_EQ(0, gCalls) << "the device runs no period of its own";
  EXPECT_EQ(std::vector<s16>(2 * 1000, 0), out);
  AIHostTickFrame(60);  // 800 samples owed: 8 blocks
  EXPECT_EQ(8, gCalls);
  AIHostPull(out.data(), 1000);
  for (u32 i = 0; i < 1000; i++) {
    const u32 block = i / AI_DMA_BLOCK_SAMPLES;
    ASSERT_EQ(i >= 8 * AI_DMA_BLOCK_SAMPLES ? 0 : block == 0 ? -7 : (s16)block, out[2 * i]) << i;
  }
  for (int f = 0; f < 20; f++) AIHostTickFrame(60);  // 16,000 samples: past what is kept
  const int last = gCalls;
  out.assign(2 * 10000, 99);
  AIHostPull(out.data(), 10000);
  EXPECT_EQ(0, out[2 * 9999]) << "no more than about 0.17 s wait";
  const u32 kept = (u32)(std::find(out.begin(), out.end(), 0) - out.begin()) / 2;
  EXPECT_GE(kept, 8000u);
  EXPECT_EQ((s16)(last - 1), out[2 * (kept - 1)]) << "the newest block last";
  AIHostSetPull(false);
  AIStopDMA();
  AIRegisterDMACallback(nullptr);
}

TEST_F(AxTest, VoicePlaysSampleExactAfterOneBlockOfLatency) {
  AXInit();
  AXVPB* v = AXAcquireVoice();
  ASSERT_TRUE(v);
  std::vector<s16> mono;
  for (int i = 0; i < 150; i++) mono.push_back((s16)(i * 100 - 7000));
  std::vector<u8> pcm = BigEndianPcm(mono);
  AXHostVoiceSource src = {pcm.data(), 150, 1, 48000, FALSE, 150};
  ASSERT_TRUE(AXSetVoiceSource(v, &src));
  AXSetVoiceGain(v, 1.0f, 0.5f);
  AXSetVoiceState(v, AX_PB_STATE_RUN);
  AIHostTick(4);
  EXPECT_EQ(AX_PB_STATE_STOP, AXGetVoiceState(v));  // a one-shot stops at its end
  EXPECT_EQ(150u, AXHostGetVoiceFramesPlayed(v));
  std::vector<s16> out = Played();
  ASSERT_EQ(4 * AI_DMA_BLOCK_SAMPLES * 2, out.size());
  for (u32 f = 0; f < 4 * AI_DMA_BLOCK_SAMPLES; f++) {
    s32 k = (s32)f - (s32)AI_DMA_BLOCK_SAMPLES;  // the first block was queued before the voice
    s16 want = k >= 0 && k < 150 ? mono[k] : 0;
    ASSERT_EQ(want, out[2 * f]) << f;
    ASSERT_EQ((s16)(want / 2), out[2 * f + 1]) << f;
  }
  AXFreeVoice(v);
}

TEST_F(AxTest, ResamplingLoopingLimitFadePauseAndStarving) {
  AXInit();
  std::vector<u8> pcm = BigEndianPcm({0, 1000, 2000, 3000, 30000, 30000, -30000, -30000});
  // 24 kHz stereo (4 frames) looping: every second output frame lies halfway.
  AXVPB* a = AXAcquireVoice();
  AXHostVoiceSource src = {pcm.data(), 4, 2, 24000, TRUE, 4};
  ASSERT_TRUE(AXSetVoiceSource(a, &src));
  AXSetVoiceLimit(a, 10);
  AXSetVoiceState(a, AX_PB_STATE_RUN);
  AIHostTick(2);
  EXPECT_EQ(AX_PB_STATE_STOP, AXGetVoiceState(a));
  std::vector<s16> out = Played();
  const s16 left[10] = {0, 1000, 2000, 16000, 30000, 0, -30000, -15000, 0, 1000};
  const s16 right[10] = {1000, 2000, 3000, 16500, 30000, 0, -30000, -14500, 1000, 2000};
  for (int f = 0; f < 10; f++) {
    EXPECT_EQ(left[f], out[2 * (96 + f)]) << f;
    EXPECT_EQ(right[f], out[2 * (96 + f) + 1]) << f;
  }
  EXPECT_EQ(0, out[2 * (96 + 10)]);

  // Pause holds the position; a starving voice waits for data; fade ends it.
  ASSERT_TRUE(AXHostSetWavOutput(wav.c_str()));
  std::vector<u8> flat = BigEndianPcm(std::vector<s16>(400, 1000));
  AXHostVoiceSource s2 = {flat.data(), 400, 1, 48000, FALSE, 50};
  ASSERT_TRUE(AXSetVoiceSource(a, &s2));
  AXSetVoiceLimit(a, 0);
  AXSetVoiceState(a, AX_PB_STATE_RUN);
  AIHostTick(1);  // mixes 50 frames, then starves
  EXPECT_TRUE(AXHostIsVoiceStarving(a));
  EXPECT_EQ(50u, AXHostGetVoicePosition(a));
  AXSetVoicePaused(a, TRUE);
  AXSetVoiceAvailable(a, 400);
  AIHostTick(1);
  EXPECT_EQ(50u, AXHostGetVoicePosition(a));
  AXSetVoicePaused(a, FALSE);
  AXSetVoiceFadeOut(a, 4);
  AIHostTick(2);
  EXPECT_EQ(AX_PB_STATE_STOP, AXGetVoiceState(a));
  EXPECT_EQ(54u, AXHostGetVoicePosition(a));
  out = Played();
  ASSERT_EQ(4u * 96 * 2, out.size());
  EXPECT_EQ(1000, out[2 * (96 + 49)]);
  EXPECT_EQ(0, out[2 * (96 + 50)]);  // starving
  const s16 fade[5] = {1000, 750, 500, 250, 0};
  for (int f = 0; f < 5; f++) EXPECT_EQ(fade[f], out[2 * (3 * 96 + f)]) << f;
  AXFreeVoice(a);
}

TEST_F(AxTest, SourceChecksMonoModeClampAndVoiceLimit) {
  EXPECT_EQ(nullptr, AXAcquireVoice());  // AX not running
  AXInit();
  AXInit();  // idempotent
  std::vector<u8> pcm = BigEndianPcm({30000, 30000});
  AXVPB* v = AXAcquireVoice();
  AXHostVoiceSource bad[] = {{nullptr, 2, 1, 48000, FALSE, 2},
                             {pcm.data(), 2, 3, 48000, FALSE, 2},
                             {pcm.data(), 2, 1, 10, FALSE, 2},
                             {pcm.data(), 2, 1, 48000, FALSE, 3}};
  for (const AXHostVoiceSource& s : bad) EXPECT_FALSE(AXSetVoiceSource(v, &s));
  AXHostVoiceSource src = {pcm.data(), 1, 2, 48000, FALSE, 1};
  ASSERT_TRUE(AXSetVoiceSource(v, &src));
  AXVPB* w = AXAcquireVoice();
  ASSERT_TRUE(AXSetVoiceSource(w, &src));
  AXSetVoiceGain(w, 0.0f, 1.0f);
  AXSetMode(AX_MODE_MONO);
  AXSetVoiceState(v, AX_PB_STATE_RUN);
  AXSetVoiceState(w, AX_PB_STATE_RUN);
  AIHostTick(2);
  AXSetMode(AX_MODE_STEREO);
  std::vector<s16> out = Played();
  EXPECT_EQ(32767, out[2 * 96]);  // (30000 + 60000) / 2 clamps
  EXPECT_EQ(32767, out[2 * 96 + 1]);
  std::vector<AXVPB*> all = {v, w};
  while (AXVPB* x = AXAcquireVoice()) all.push_back(x);
  EXPECT_EQ(AX_MAX_VOICES, all.size());
  for (AXVPB* x : all) AXFreeVoice(x);
}

AIDCallback gAxCallback;
s16 gMovie[AI_DMA_BLOCK_SAMPLES * 2];
void ChainedCallback() {
  // As a movie player mixing into the running system: the mixer's block is
  // taken and replaced by one of our own.
  gAxCallback();
  const s16* mixed = static_cast<const s16*>(AIGetDMAStartAddr());
  for (u32 i = 0; i < AI_DMA_BLOCK_SAMPLES * 2; i++) gMovie[i] = (s16)(mixed[i] + 5);
  AIInitDMA(gMovie, AI_DMA_BLOCK_BYTES);
}

TEST_F(AxTest, ChainedCallbackAndQuitRestoresIt) {
  AXInit();
  gAxCallback = AIRegisterDMACallback(ChainedCallback);
  ASSERT_TRUE(gAxCallback);
  AIHostTick(3);
  AXQuit();  // the chained callback stays installed
  EXPECT_EQ(ChainedCallback, AIRegisterDMACallback(nullptr));
  std::vector<s16> out = Played();
  ASSERT_EQ(3u * 96 * 2, out.size());
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(5, out[96 * 2]);
  EXPECT_EQ(5, out[2 * 96 * 2 + 7]);
}

}  // namespace
