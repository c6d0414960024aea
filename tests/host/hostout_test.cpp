// The --wav output of a headless run at a fixed frame rate: a baked sound
// played over 60 frames lands in the WAV at its level and length, and the
// file is exactly one second long; frames before the sound starts are
// silence, so the file always holds 800 samples a frame at 60.

#include "host/hostout.h"

#include "host/dvd.h"
#include "host/hostsettings.h"
#include "host/nand.h"
#include "tests/host/soundkit_fixture.h"

namespace {

struct Wav {
  u32 rate = 0, channels = 0, bits = 0;
  std::vector<s16> samples;
};

// A small reader of the canonical 44-byte PCM header the sink writes.
bool ReadWav(const std::string& path, Wav* out) {
  std::vector<u8> f = Test_ReadFile(path);
  auto le32 = [&](size_t o) { return f[o] | f[o + 1] << 8 | f[o + 2] << 16 | (u32)f[o + 3] << 24; };
  auto le16 = [&](size_t o) { return (u32)(f[o] | f[o + 1] << 8); };
  if (f.size() < 44 || memcmp(&f[0], "RIFF", 4) || memcmp(&f[8], "WAVEfmt ", 8) || memcmp(&f[36], "data", 4))
    return false;
  if (le32(4) != f.size() - 8 || le32(40) != f.size() - 44 || le16(20) != 1) return false;
  out->channels = le16(22);
  out->rate = le32(24);
  out->bits = le16(34);
  for (size_t i = 44; i + 1 < f.size(); i += 2) out->samples.push_back((s16)(f[i] | f[i + 1] << 8));
  return true;
}

class HostWavTest : public SoundKitTest {
 protected:
  void TearDown() override {
    HostOut_Stop();
    // The frame clock moved the drive and the NAND onto the main thread.
    DVDHostSetInline(false);
    NANDHostSetInline(false);
    Host_Settings().wavFile.clear();
    Host_Settings().fixedFps = 0.0f;
    SoundKitTest::TearDown();
  }
  // A sample bank of one tone of n samples at level, and its sub-sound.
  FMOD::Sound* Tone(u32 n, s16 level) {
    bake::SubSound tone;
    tone.samples.assign(n, level);
    bankImage = bake::SampleBankImage({tone});
    FMOD_CREATESOUNDEXINFO ex = {};
    ex.cbsize = sizeof ex;
    ex.length = (u32)bankImage.size();
    FMOD::Sound* bank = nullptr;
    FMOD::Sound* sub = nullptr;
    EXPECT_EQ(FMOD_OK, sys->createSound(reinterpret_cast<const char*>(bankImage.data()), 0x18000200, &ex, &bank));
    if (bank) {
      EXPECT_EQ(FMOD_OK, bank->getSubSound(0, &sub));
    }
    return sub;
  }
  // Starts the outputs of "--wav path --fps 60".
  void StartWav(const std::string& path) {
    const char* args[] = {"quickstep", "--wav", path.c_str(), "--fps", "60"};
    std::string err;
    ASSERT_TRUE(Host_ParseArgs(5, args, &err)) << err;
    int code = 0;
    ASSERT_TRUE(HostOut_Start(&err, &code)) << err;
  }
  std::vector<u8> bankImage;
};

TEST_F(HostWavTest, OneSoundPlaysAtItsLevelAndLengthIntoTheWav) {
  // A quarter of a second at level 8000, then silence.
  FMOD::Sound* sub = Tone(12000, 8000);
  ASSERT_NE(nullptr, sub);
  std::string path = Test_TempDir("hostout") + "/run.wav";
  StartWav(path);
  FMOD::Channel* ch = nullptr;
  ASSERT_EQ(FMOD_OK, sys->playSound(FMOD_CHANNEL_FREE, sub, false, &ch));
  for (int i = 0; i < 60; i++) Host_EndFrame();
  HostOut_Stop();

  Wav wav;
  ASSERT_TRUE(ReadWav(path, &wav));
  EXPECT_EQ(48000u, wav.rate);
  EXPECT_EQ(2u, wav.channels);
  EXPECT_EQ(16u, wav.bits);
  ASSERT_EQ(48000u * 2, wav.samples.size());  // 60 frames at 60 per second
  // One contiguous run at the sound's level (after the mixer's one block of
  // latency), silence around it.
  size_t first = 0;
  while (first < wav.samples.size() && wav.samples[first] == 0) first++;
  EXPECT_LE(first / 2, 96u);
  u32 sounding = 0;
  for (size_t i = first; i < wav.samples.size(); i += 2) {
    if (wav.samples[i] == 0 && wav.samples[i + 1] == 0) break;
    ASSERT_EQ(8000, wav.samples[i]) << i;
    ASSERT_EQ(8000, wav.samples[i + 1]) << i;
    sounding++;
  }
  for (size_t i = first + 2 * sounding; i < wav.samples.size(); i++) ASSERT_EQ(0, wav.samples[i]) << i;
  EXPECT_EQ(12000u, sounding);
}

TEST_F(HostWavTest, TheWavHoldsEveryFrameFromTheFirst) {
  FMOD::Sound* sub = Tone(4800, 6000);
  ASSERT_NE(nullptr, sub);
  std::string path = Test_TempDir("hostout") + "/late.wav";
  StartWav(path);
  // The sound starts late, as the game's does after its boot frames.
  AIStopDMA();
  for (int i = 0; i < 10; i++) Host_EndFrame();
  AIStartDMA();
  FMOD::Channel* ch = nullptr;
  ASSERT_EQ(FMOD_OK, sys->playSound(FMOD_CHANNEL_FREE, sub, false, &ch));
  // 31 frames: 24,800 samples, not a whole number of 96-sample blocks.
  for (int i = 0; i < 21; i++) Host_EndFrame();
  HostOut_Stop();

  Wav wav;
  ASSERT_TRUE(ReadWav(path, &wav));
  ASSERT_EQ(31u * 800 * 2, wav.samples.size());
  size_t first = 0;
  while (first < wav.samples.size() && wav.samples[first] == 0) first++;
  EXPECT_GE(first / 2, 10u * 800);
  EXPECT_LE(first / 2, 10u * 800 + 2 * 96);
  ASSERT_LT(first, wav.samples.size());
  EXPECT_EQ(6000, wav.samples[first]);
}

}  // namespace
