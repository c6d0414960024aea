// Shared set-up of the sound kit tests: an inline mixer and drive, a disc
// folder, a pool, a started event system, and the played output as a WAV.
#pragma once

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "host/ax.h"
#include "host/dvd.h"
#include "host/os.h"
#include "host/soundkit.h"
#include "tests/support/testutil.h"
#include "tools/bakelib/soundwriter.h"

class SoundKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AIHostSetInline(true);
    DVDHostSetInline(true);
    DVDInit();
    disc = Test_TempDir("soundkit_disc");
    ASSERT_TRUE(DVDHostMount(disc.c_str()));
    wav = Test_TempDir("soundkit") + "/out.wav";
    ASSERT_TRUE(AXHostSetWavOutput(wav.c_str()));
    ASSERT_EQ(FMOD_OK, FMOD_Memory_Initialize(pool, sizeof pool, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL));
    ASSERT_EQ(FMOD_OK, FMOD::EventSystem_Create(&es));
    ASSERT_EQ(FMOD_OK, es->init(48, 4, nullptr, 6));
    ASSERT_EQ(FMOD_OK, es->getSystemObject(&sys));
    ASSERT_EQ(FMOD_OK, es->setMediaPath("snd/"));
  }
  void TearDown() override {
    if (es) {
      EXPECT_EQ(FMOD_OK, es->release());
    }
    EXPECT_EQ(0u, FMODHost_PoolBytesInUse());  // nothing leaks at release
    FMOD_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL);
    AXQuit();
    AIReset();
    AXHostSetWavOutput(nullptr);
    DVDHostClearDriveStatus();
  }

  // Mixes n blocks and returns the left and right samples of the last one.
  std::vector<s16> Blocks(u32 n) {
    AIHostTick(n);
    std::vector<u8> f = Test_ReadFile(wav);
    std::vector<s16> out;
    size_t block = AI_DMA_BLOCK_BYTES;
    for (size_t i = f.size() - block; i + 1 < f.size(); i += 2) out.push_back((s16)(f[i] | f[i + 1] << 8));
    return out;
  }
  // Every sample played so far.
  std::vector<s16> AllPlayed() {
    std::vector<u8> f = Test_ReadFile(wav);
    std::vector<s16> out;
    for (size_t i = 44; i + 1 < f.size(); i += 2) out.push_back((s16)(f[i] | f[i + 1] << 8));
    return out;
  }
  void WriteDiscFile(const std::string& path, const std::vector<u8>& bytes) {
    std::string full = disc + "/" + path;
    mkdir(full.substr(0, full.rfind('/')).c_str(), 0755);
    FILE* f = fopen(full.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    ASSERT_TRUE(DVDHostMount(disc.c_str()));
  }

  alignas(16) static inline u8 pool[0x200000];
  std::string disc, wav;
  FMOD::EventSystem* es = nullptr;
  FMOD::System* sys = nullptr;
};
