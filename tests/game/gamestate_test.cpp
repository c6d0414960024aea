// Game state: persistence snapshots and the game and globals file images
// (round trips, CRC refusals), the request records, the profile name, and
// an allocation-failure sweep over creation, a save and a load.

#include "game/gamestate.h"

#include <cstring>
#include <limits>
#include <string>
#include <gtest/gtest.h>
#include <vector>

#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "game/persistencemgr.h"
#include "game/savegamehdr.h"
#include "game/textlanguage.h"
#include "host/os.h"
#include "sound/soundmgr.h"
#include "tests/support/allocsweep.h"

namespace {

// Gives each test its own GameState, made in SetUp and destroyed in TearDown. The tests work on
// two copies of the data: the live stores and options, and the snapshots that a commit fills from
// them. A save image is written from the snapshots and loaded into them, so a loaded value reaches
// the live side only after a cancel copies the snapshot back.
class GameStateTest : public testing::Test {
 protected:
  void SetUp() override {
    mFree = Heap_Avail(Mem_pCore1Heap, 0);
    ASSERT_TRUE(GameState::Create(nullptr, 96, "QS", 10));
    gs = GameState::pGS;
  }
  void TearDown() override {
    GameState::Destroy();
    // Destroy must clear the global pointer too, since GameStateLoose below starts by requiring it
    // to be null.
    EXPECT_EQ(GameState::pGS, nullptr);
    EXPECT_TRUE(Heap_Check(Mem_pCore1Heap));
  }
  GameState* gs = nullptr;
  u32 mFree = 0;
};

TEST_F(GameStateTest, GameFileRoundTripsAndRefusesDamage) {
  // Save returns the block to write into, so the contents are filled in afterwards and must be
  // complete before the commit takes its snapshot.
  u8* block = static_cast<u8*>(GameState::GetGamePersistence()->Save(Keystone::Crc32("statmgr"), 24));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 24; i++) block[i] = (u8)(i + 1);
  *static_cast<u32*>(GameState::GetMissionPersistence()->Save(99, 4)) = 0x01020304;
  gs->CommitGame(1);
  gs->CommitMission(0);
  gs->VolumeBgmSet(0.25f);
  gs->CommitOptions();
  // Fifteen characters go in and the header gives back the first eleven, so a longer name is cut
  // rather than refused.
  gs->SetProfile("ABCDEFGHIJKLMNO", 2);
  gs->SetSaveGameName(0x55);
  gs->SetCurrentDescID(0x66);

  std::vector<u8> file(GameState::SavedataSizeof());
  ASSERT_EQ(file.size(), 128160u);
  GameState::GetSaveData(file.data());
  SaveGameHdr h;
  SaveGameHdr_Read(&h, file.data());
  EXPECT_EQ(h.inUse, 1u);
  EXPECT_EQ(h.nameId, 0x55u);
  EXPECT_EQ(h.descId, 0x66u);
  EXPECT_STREQ(h.profile, "ABCDEFGHIJK");
  // The checksum covers what follows the 64-byte header, 128096 bytes. The options start right
  // there, which puts the music volume at byte 64 + 44 = 108 as a big-endian float.
  EXPECT_EQ(h.crc, Keystone::Crc32::Compute(file.data() + 64, 128160 - 64, false));
  EXPECT_FLOAT_EQ(ReadBEF32(&file[64 + 44]), 0.25f);

  // A damaged file changes nothing.
  GameState::GetGamePersistence()->Flush();
  // Committing the emptied store leaves a snapshot without the statmgr block. Had the refused load
  // below written anything into it, the cancel would bring the block back.
  gs->CommitGame(1);
  std::vector<u8> bad = file;
  // The last byte holds no data, but the checksum runs to the end of the file, so even one flipped
  // bit here must refuse the load.
  bad[128159] ^= 1;  // a padding byte
  EXPECT_EQ(GameState::SetSaveData(bad.data(), (u32)bad.size()), 0);
  gs->CancelGame(1);
  EXPECT_EQ(GameState::GetGamePersistence()->Load(Keystone::Crc32("statmgr")), nullptr);

  // An image shorter than the file is refused unread, a sound one taken.
  const std::vector<u8> shortImage(file.begin(), file.end() - 1);
  EXPECT_EQ(GameState::SetSaveData(shortImage.data(), (u32)shortImage.size()), 0);
  ASSERT_EQ(GameState::SetSaveData(file.data(), (u32)file.size()), 1);
  // The load filled only the snapshots; these cancels bring the data into the live stores, where
  // Load looks.
  gs->CancelGame(1);
  gs->CancelMission(0);
  const u8* back = static_cast<const u8*>(GameState::GetGamePersistence()->Load(Keystone::Crc32("statmgr")));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(memcmp(back, block, 0), 0);
  for (int i = 0; i < 24; i++) EXPECT_EQ(back[i], i + 1);
  EXPECT_EQ(*static_cast<const u32*>(GameState::GetMissionPersistence()->Load(99)), 0x01020304u);
  // Moves the live volume away from the saved one, so that 0.25 after the cancel can only come
  // from the loaded file.
  gs->VolumeBgmSet(1.0f);
  gs->CancelOptions();
  EXPECT_FLOAT_EQ(gs->VolumeBgm(), 0.25f);
}

// A save whose checksum holds but whose language or volumes no setter could
// have stored loads with defaults for those fields only, and one report.
TEST_F(GameStateTest, SavedOptionsOutOfRangeLoadAsDefaults) {
  // Byte offsets in the file: with the options at 64, the language is at 68 and the effects, music
  // and voice volumes at 104, 108 and 112.
  constexpr u32 kOptions = 64, kLanguage = kOptions + 4, kSfx = kOptions + 40, kBgm = kOptions + 44,
                kVo = kOptions + 48;
  gs->VolumeSfxSet(0.5f);
  gs->VolumeBgmSet(0.25f);
  gs->VolumeVoSet(0.125f);
  gs->CommitOptions();
  std::vector<u8> good(GameState::SavedataSizeof());
  GameState::GetSaveData(good.data());
  const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
  struct Case {
    const char* what;
    s32 language;
    f32 sfx, bgm, vo;
    s32 wantLanguage;  // -1: the console's default
    f32 wantSfx, wantBgm, wantVo;
    bool reported;
  };
  // Languages up to 11 and volumes from 0 to 1, both ends included, are kept. A refused volume
  // becomes 1 for effects and voice and 0.75 for music, while its neighbours keep their saved
  // values.
  const Case cases[] = {
      {"all in range", 11, 0.0f, 1.0f, 0.5f, 11, 0.0f, 1.0f, 0.5f, false},
      {"language 12", 12, 0.5f, 0.25f, 0.125f, -1, 0.5f, 0.25f, 0.125f, true},
      {"negative language", -1, 0.5f, 0.25f, 0.125f, -1, 0.5f, 0.25f, 0.125f, true},
      {"effects not a number", 2, nan, 0.25f, 0.125f, 2, 1.0f, 0.25f, 0.125f, true},
      {"music above 1", 2, 0.5f, 1.5f, 0.125f, 2, 0.5f, 0.75f, 0.125f, true},
      {"voice below 0 and infinite music", 2, 0.5f, inf, -0.25f, 2, 0.5f, 0.75f, 1.0f, true},
      {"every field", 0x7FFFFFFF, -inf, nan, 2.0f, -1, 1.0f, 0.75f, 1.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> file = good;
    WriteBE32(&file[kLanguage], (u32)c.language);
    WriteBEF32(&file[kSfx], c.sfx);
    WriteBEF32(&file[kBgm], c.bgm);
    WriteBEF32(&file[kVo], c.vo);
    // The checksum in the first four bytes is made anew after the edits; otherwise the load would
    // be refused before the options were looked at.
    WriteBE32(file.data(), SaveFile_BodyCrc(file.data(), (u32)file.size()));
    testing::internal::CaptureStderr();
    ASSERT_EQ(GameState::SetSaveData(file.data(), (u32)file.size()), 1);
    std::string err = testing::internal::GetCapturedStderr();
    const GameOptions* o = gs->CommittedOptions();
    EXPECT_EQ(o->language, c.wantLanguage < 0 ? System_DefaultLanguage() : c.wantLanguage);
    // Exact comparison works because every expected volume is a sum of powers of two, which a
    // float holds without rounding.
    EXPECT_EQ(o->volumeSfx, c.wantSfx);
    EXPECT_EQ(o->volumeBgm, c.wantBgm);
    EXPECT_EQ(o->volumeVo, c.wantVo);
    size_t first = err.find("GameOptions_Read - Error");
    EXPECT_EQ(first != std::string::npos, c.reported) << err;
    if (c.reported) {
      // Searching on from just past the first match finds any second report, so the row with all
      // four fields bad must still give a single one.
      EXPECT_EQ(err.find("GameOptions_Read", first + 1), std::string::npos) << "one report: " << err;
    }
  }
}

TEST_F(GameStateTest, GlobalsFileRoundTripsAndAFreshOneIsRefused) {
  std::vector<u8> file(GameState::GlobalSavedataSizeof(), 0xDD);
  ASSERT_EQ(file.size(), 1056u);
  EXPECT_EQ(GameState::SetGlobalSaveData(file.data(), (u32)file.size()), 0);
  GameState::GetGlobalSaveData(file.data());
  EXPECT_EQ(ReadBE16(&file[4 + 10]), 1u);  // in use
  std::vector<u8> zeroed = file;
  // Here the checksum covers the whole 1056 bytes, with its own four bytes counted as zero, so
  // they are cleared in a copy before computing it.
  WriteBE32(zeroed.data(), 0);
  EXPECT_EQ(ReadBE32(file.data()), Keystone::Crc32::Compute(zeroed.data(), 1056, false));
  const std::vector<u8> shortImage(file.begin(), file.end() - 1);
  EXPECT_EQ(GameState::SetGlobalSaveData(shortImage.data(), (u32)shortImage.size()), 0);
  EXPECT_EQ(GameState::SetGlobalSaveData(file.data(), (u32)file.size()), 1);
  file[1050] ^= 0x80;
  EXPECT_EQ(GameState::SetGlobalSaveData(file.data(), (u32)file.size()), 0);
}

TEST_F(GameStateTest, RequestsProfilesAndSnapshotsThatDoNotFit) {
  // One request at a time: a second one is refused and changes nothing.
  gs->SetCurrentSaveIndex(2);
  // This request stays pending for the rest of the test, which is why the save and the load after
  // it return 0 and the save index remains 2.
  gs->DeleteProfile(-1);
  EXPECT_EQ(gs->PendingRequest(), 10u);
  EXPECT_EQ(gs->McSave(1, 1), 0);
  EXPECT_EQ(gs->McLoad(3, 1), 0);
  EXPECT_EQ(gs->PendingRequest(), 10u);
  EXPECT_EQ(gs->GetCurrentSaveIndex(), 2);
  EXPECT_FALSE(gs->CanRequest());
  EXPECT_STREQ(gs->GetDefaultSaveString(), "_default");
  gs->SetDefaultSaveString("");
  EXPECT_STREQ(gs->GetDefaultSaveString(), "");
  EXPECT_EQ(GameState::isSaving(), 0);

  // An image larger than its snapshot is not committed.
  gs->CommitMission(0);
  // The commit before this left a snapshot without key 1. The 31000-byte block makes the image too
  // large, so the next commit keeps that older snapshot and the cancel drops the block.
  ASSERT_NE(GameState::GetMissionPersistence()->Save(1, 31000), nullptr);
  gs->CommitMission(0);
  gs->CancelMission(0);
  EXPECT_EQ(GameState::GetMissionPersistence()->Load(1), nullptr);

  gs->VolumeSfxSet(0.3f);
  gs->FlushOptions();
  EXPECT_FLOAT_EQ(gs->VolumeSfx(), 1.0f);
}

TEST(GameStateLoose, StoresWorkWithoutAGameState) {
  ASSERT_EQ(GameState::pGS, nullptr);
  ASSERT_NE(GameState::GetMissionPersistence()->Save(3, 4), nullptr);
  EXPECT_NE(GameState::GetMissionPersistence()->Load(3), nullptr);
  // The store and the id exist without a GameState, so no Destroy would reset them; the test
  // empties the one and zeroes the other itself.
  GameState::GetMissionPersistence()->Flush();
  GameState::SetGlobalSaveID(7);
  EXPECT_EQ(GameState::GetGlobalSaveID(), 7u);
  GameState::SetGlobalSaveID(0);
}

TEST(GameStateSweep, CreationSaveAndLoadFailCleanly) {
  OSHostSetReportEnabled(false);
  // Creation sends the audio options to the sound manager, a singleton made
  // on first use and kept to exit: made here, outside the checked heaps, it
  // is neither counted as a leak nor left in the sweep heap.
  Keystone::Sound::SoundMgrSingleton::Instance();
  Heap* heap = Heap_NewInMem2(1 << 20, "GameState Sweep", 5);
  ASSERT_NE(heap, nullptr);
  // Measured after the sweep heap is made, so that heap's own memory is already taken off and
  // every round must come back to exactly this figure.
  u32 mem2 = Heap_Avail(Mem_pCore2Heap, 0);
  std::vector<u8> file(128160);
  Test_AllocSweep(
      [&] {
        HeapScope in(heap);
        bool ok = GameState::Create(nullptr, 96, "QS", 10);
        if (ok) {
          ok = GameState::GetGamePersistence()->Save(1, 8) != nullptr;
          if (ok) {
            GameState::pGS->CommitGame(0);
            GameState::GetSaveData(file.data());
            // Empties the live store between save and load, so key 1 can be found at the end only
            // if it came back through the file image.
            GameState::pGS->FlushGame();
            ok = GameState::SetSaveData(file.data(), (u32)file.size()) == 1;
            GameState::pGS->CancelGame(0);
            ok = ok && GameState::GetGamePersistence()->Load(1) != nullptr;
          }
        }
        return ok;
      },
      [&](int n, bool hit, bool ok) {
        {
          HeapScope in(heap);
          // Runs after every round, including those where Create itself failed, so it has to cope
          // with a state that was never finished. It needs the same heap scope as the creation.
          GameState::Destroy();
        }
        EXPECT_EQ(Heap_Avail(Mem_pCore2Heap, 0), mem2) << n;
        // Without a hit no allocation was made to fail, so the whole sequence must succeed. With
        // one, either result is accepted and only the memory is checked.
        if (!hit) {
          EXPECT_TRUE(ok);
        }
      },
      {.heap = heap});
  Heap_Delete(heap);
  OSHostSetReportEnabled(true);
}

}  // namespace
