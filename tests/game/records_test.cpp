// Languages, the options and settings records, save headers and the
// persistence blocks with their images.

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "game/gameoptions.h"
#include "game/gamesettings.h"
#include "game/persistencemgr.h"
#include "game/savegamehdr.h"
#include "game/textlanguage.h"
#include "host/sc.h"
#include "tests/support/allocsweep.h"

// Each code goes through two paths: straight into TextLanguage_FromConsole, and through the host's
// console setting that System_DefaultLanguage reads. Japanese, Dutch and Korean have no strings of
// their own and give 0, as English does.
TEST(TextLanguage, ConsoleLanguagesMapToTheFiveStringLanguages) {
  const struct {
    u8 console;
    TextLanguage_t lang;
  } cases[] = {{SC_LANG_JAPANESE, 0}, {SC_LANG_ENGLISH, 0}, {SC_LANG_GERMAN, 1}, {SC_LANG_FRENCH, 3},
               {SC_LANG_SPANISH, 2},  {SC_LANG_ITALIAN, 4}, {SC_LANG_DUTCH, 0},  {SC_LANG_KOREAN, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(TextLanguage_FromConsole(c.console), c.lang) << int(c.console);
    ASSERT_TRUE(SCHostSetLanguage(c.console));
    EXPECT_EQ(System_DefaultLanguage(), c.lang);
  }
  // The host setting outlives the test, so without this later tests would start with the last
  // case, Korean.
  SCHostSetLanguage(SC_LANG_ENGLISH);
  // Filter files have a wider index range than the five string languages: 11 still names a file,
  // 12 and -1 give null.
  EXPECT_STREQ(TextLanguage_FilterFile(11), "global/scripts/filt_ru.txt");
  EXPECT_EQ(TextLanguage_FilterFile(12), nullptr);
  EXPECT_EQ(TextLanguage_FilterFile(-1), nullptr);
}

TEST(GameOptions, DefaultsAndTheirBigEndianForm) {
  // The language must be set before GameOptions_Init, which takes its default from the console:
  // French gives 3.
  SCHostSetLanguage(SC_LANG_FRENCH);
  GameOptions o;
  GameOptions_Init(&o);
  SCHostSetLanguage(SC_LANG_ENGLISH);
  EXPECT_EQ(o.language, 3);
  EXPECT_TRUE(GameOptions_isVibrationOn(&o));
  EXPECT_FALSE(GameOptions_isPitchInverted(&o));
  u8 b[GAMEOPTIONS_SIZE];
  GameOptions_Write(&o, b);
  // Fixed offsets pin the stored layout; if Write and Read both moved a field, the round trip
  // below would still pass.
  EXPECT_EQ(ReadBE32(b + 0), 1u);
  EXPECT_EQ(ReadBE32(b + 4), 3u);
  EXPECT_EQ(ReadBE32(b + 12), 1u);
  EXPECT_FLOAT_EQ(ReadBEF32(b + 16), 0.4f);
  EXPECT_EQ(ReadBE32(b + 36), 3u);
  EXPECT_FLOAT_EQ(ReadBEF32(b + 44), 0.75f);
  EXPECT_EQ(ReadBE32(b + 52), 1u);
  EXPECT_EQ(ReadBE32(b + 64), 3u);
  GameOptions back;
  // The filler makes a field that Read leaves out differ from o in the memcmp, which compares the
  // whole struct.
  memset(&back, 0xAB, sizeof back);
  GameOptions_Read(&back, b);
  EXPECT_EQ(memcmp(&back, &o, sizeof o), 0);
}

TEST(GameOptions, SettersClampFlagsAndApplyChangesCopiesAsGiven) {
  GameOptions o;
  GameOptions_Init(&o);
  // Volumes clamp to 0 through 1, so 1.5 becomes 1 and -0.2 becomes 0, while the audio output
  // keeps a 5 as given.
  GameOptions_VolumeSfxSet(&o, 1.5f);
  EXPECT_EQ(GameOptions_VolumeSfx(&o), 1.0f);
  GameOptions_VolumeVoSet(&o, -0.2f);
  EXPECT_EQ(GameOptions_VolumeVo(&o), 0.0f);
  GameOptions_AudioOutputSet(&o, 5);
  EXPECT_EQ(GameOptions_AudioOutput(&o), 5u);
  GameOptions_PitchInvertedSet(&o, 1);
  // Any nonzero value turns the flag on: 7 sets only the yaw bit and does not spill into others.
  GameOptions_YawInvertedSet(&o, 7);
  EXPECT_EQ(o.flags, GAMEOPTIONS_VIBRATION | GAMEOPTIONS_PITCH_INVERTED | GAMEOPTIONS_YAW_INVERTED);
  GameOptions_RevertToDefaultLookInversion(&o);
  EXPECT_EQ(o.flags, GAMEOPTIONS_VIBRATION);
  GameOptions_VibrationSet(&o, 0, 0);
  EXPECT_FALSE(GameOptions_isVibrationOn(&o));

  GameOptions src = o;
  // Writing the fields directly goes round the clamping setters, so ApplyChanges is handed a
  // volume above 1.
  src.volumeBgm = 2.0f;
  src.language = 6;
  src.flags = GAMEOPTIONS_VIBRATION;
  GameOptions_ApplyChanges(&o, &src);
  EXPECT_EQ(o.volumeBgm, 2.0f);  // unclamped in the record
  EXPECT_EQ(o.language, 6);
  EXPECT_TRUE(GameOptions_isVibrationOn(&o));
}

TEST(GameSettings, DefaultsRoundTrip) {
  GameSettings s, back;
  GameSettings_Init(&s);
  GameSettings_InUseSet(&s, 1);
  u8 b[GAMESETTINGS_SIZE];
  GameSettings_Write(&s, b);
  EXPECT_EQ(ReadBE32(b + 4), 0xB8BE94CEu);
  EXPECT_EQ(ReadBE16(b + 10), 1u);
  GameSettings_Read(&back, b);
  EXPECT_EQ(memcmp(&back, &s, sizeof s), 0);
  // The Read above already put the flag into back; starting from the defaults makes the check
  // depend on ApplyChanges.
  GameSettings_Init(&back);
  GameSettings_ApplyChanges(&back, &s);
  EXPECT_EQ(GameSettings_InUse(&back), 1);
}

TEST(SaveGameHdr, InitialHeaderPaddingAndProfileName) {
  SaveGameHdr h, back;
  SaveGameHdr_Init(&h);
  EXPECT_EQ(h.clock.year, 2004);
  EXPECT_EQ(h.clock.month, 11);
  EXPECT_EQ(h.clock.day, 1);
  // Fifteen letters go in and eleven stay, which with the terminator fill the 12 bytes from 44 to
  // 55.
  SaveGameHdr_SetProfile(&h, "ABCDEFGHIJKLMNO");
  EXPECT_STREQ(h.profile, "ABCDEFGHIJK");
  h.inUse = 1;
  h.crc = 0x12345678;
  u8 b[SAVEGAMEHDR_SIZE];
  SaveGameHdr_Write(&h, b);
  EXPECT_EQ(ReadBE32(b), 0x12345678u);
  // The clock's words start at byte 8 and the year is the sixth of them, at byte 28.
  EXPECT_EQ(ReadBE32(b + 8 + 5 * 4), 2004u);
  EXPECT_EQ(ReadBE32(b + 60), 1u);
  SaveGameHdr_Read(&back, b);
  EXPECT_EQ(memcmp(&back, &h, sizeof h), 0);
  SaveGameHdr_SetProfile(&h, "");
  SaveGameHdr_Write(&h, b);
  // b still holds the longer name from the first write, so the empty name must clear all 12 bytes,
  // not just the first.
  for (int i = 44; i < 56; i++) EXPECT_EQ(b[i], 0);

  // The result is the next multiple of 32 above the size, even when the size is a multiple
  // already: 96 gives 128, as 97 does.
  EXPECT_EQ(SaveFile_PaddedSize(64 + 32), 128u);
  EXPECT_EQ(SaveFile_PaddedSize(64 + 33), 128u);
  EXPECT_EQ(SaveFile_PaddedSize(128132), 128160u);
  EXPECT_EQ(SaveFile_PaddedSize(1040), 1056u);
}

// Each test gets its own 64 KB heap in MEM2. The free size is noted before the test and must be
// the same after it, so a test has to destroy its manager before it ends.
class PersistenceTest : public testing::Test {
 protected:
  void SetUp() override {
    mHeap = Heap_NewInMem2(64 << 10, "Persist Test", 3);
    ASSERT_NE(mHeap, nullptr);
    mFree = Heap_Avail(mHeap, 0);
  }
  void TearDown() override {
    EXPECT_TRUE(Heap_Check(mHeap));
    EXPECT_EQ(Heap_Avail(mHeap, 0), mFree) << "persistence memory leaked";
    Heap_Delete(mHeap);
  }
  Heap* mHeap = nullptr;
  u32 mFree = 0;
};

TEST_F(PersistenceTest, BlocksTakeTheSizeAskedAndImagesRoundTrip) {
  PersistenceMgr* m = new PersistenceMgr(mHeap);
  // The filler shows that an empty save really writes its zero count; the four bytes serve again
  // as an empty image at the end.
  std::vector<u8> empty(4, 0xEE);
  m->SavegameSave(empty.data());
  EXPECT_EQ(ReadBE32(empty.data()), 0u);
  EXPECT_EQ(m->SavegameSizeof(), 4u);
  EXPECT_EQ(m->Load(1), nullptr);
  EXPECT_EQ(m->SizeOf(1), 0u);

  u8* a = static_cast<u8*>(m->Save(7, 24));
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 24; i++) a[i] = (u8)i;
  EXPECT_EQ(m->Save(7, 24), a) << "the same size: the same block";
  // Another size (the owner's image changed, or an older or edited image)
  // makes the block again at the size asked for, keeping the bytes both hold.
  u8* shrunk = static_cast<u8*>(m->Save(7, 16));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(m->SizeOf(7), 16u);
  EXPECT_EQ(shrunk[15], 15);
  u8* s = static_cast<u8*>(m->Save(9, 4));
  memcpy(s, "abcd", 4);
  u8* grown = static_cast<u8*>(m->Save(9, 1032));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(memcmp(grown, "abcd", 4), 0);
  EXPECT_EQ(grown[1031], 0);
  memset(grown, 0x5A, 1032);  // the whole size is writable (ASan)
  // An image is a 4-byte count, then a key and a size (8 bytes) and the data for each block: here
  // 4 + 16 + 16 + 1032 = 1068.
  EXPECT_EQ(m->SavegameSizeof(), 4u + 2 * 8 + 16 + 1032);
  u8* back8 = static_cast<u8*>(m->Save(9, 8));
  EXPECT_EQ(back8[7], 0x5A);
  EXPECT_EQ(m->SavegameSizeof(), 4u + 2 * 8 + 16 + 8) << "the total follows the sizes";
  m->Flush();
  a = static_cast<u8*>(m->Save(7, 24));
  for (int i = 0; i < 24; i++) a[i] = (u8)i;
  u8* b = static_cast<u8*>(m->Save(7 + 123, 3));  // same bucket
  memcpy(b, "xyz", 3);
  // A block of size 0 still gets a non-null pointer and costs its 8 bytes of key and size, so the
  // total is 4 + 24 + 24 + 3 = 55.
  ASSERT_NE(m->Save(Keystone::Crc32("player"), 0), nullptr);
  EXPECT_EQ(m->SavegameSizeof(), 4u + 3 * 8 + 24 + 3);

  std::vector<u8> image(m->SavegameSizeof());
  m->SavegameSave(image.data());
  EXPECT_EQ(ReadBE32(image.data()), 3u);
  ASSERT_TRUE(m->SavegameLoad(image.data(), (u32)image.size()));
  // The three blocks were still held when the image was loaded, so an unchanged total shows that
  // loading does not double them.
  EXPECT_EQ(m->SavegameSizeof(), image.size());
  EXPECT_EQ(memcmp(m->Load(7 + 123), "xyz", 3), 0);
  const u8* back = static_cast<const u8*>(m->Load(7));
  ASSERT_NE(back, nullptr);
  for (int i = 0; i < 24; i++) EXPECT_EQ(back[i], i);

  m->Flush();
  EXPECT_EQ(m->Load(7), nullptr);
  EXPECT_EQ(m->SavegameSizeof(), 4u);
  ASSERT_TRUE(m->SavegameLoad(empty.data(), 4));
  EXPECT_EQ(m->SavegameSizeof(), 4u);
  delete m;
}

TEST_F(PersistenceTest, DamagedImagesAreRefusedWithinTheirBuffer) {
  PersistenceMgr m(mHeap);
  u8 image[32] = {};
  // Two blocks fill the buffer exactly: key 5 with 4 bytes at 12, then key 5 with 8 bytes at 24,
  // ending at 32.
  WriteBE32(image, 2);
  WriteBE32(image + 4, 5);
  WriteBE32(image + 8, 4);
  WriteBE32(image + 16, 5);  // the same key again: the first block stays
  WriteBE32(image + 20, 8);
  memcpy(image + 12, "abcd", 4);
  EXPECT_TRUE(m.SavegameLoad(image, 32));
  EXPECT_EQ(memcmp(m.Load(5), "abcd", 4), 0);
  EXPECT_EQ(m.SavegameSizeof(), 4u + 8 + 4);

  WriteBE32(image + 20, 9);  // one byte past the buffer
  EXPECT_FALSE(m.SavegameLoad(image, 32));
  WriteBE32(image, 0xFFFFFFFF);  // a count far past the buffer
  // The second size is made valid again so that only the count is wrong.
  WriteBE32(image + 20, 8);
  EXPECT_FALSE(m.SavegameLoad(image, 32));
  EXPECT_FALSE(m.SavegameLoad(image, 3));
  WriteBE32(image + 8, 0xFFFFFFF0);  // a size that wraps
  EXPECT_FALSE(m.SavegameLoad(image, 32));
  m.Flush();
}

TEST_F(PersistenceTest, AllocationFailureSweepOverALoad) {
  u8 image[64] = {};
  WriteBE32(image, 3);
  // Each record takes 12 bytes, so the three end at byte 40 of 64 and the rest is slack the load
  // must accept.
  for (u32 i = 0; i < 3; i++) {
    WriteBE32(image + 4 + 12 * i, 100 + i);
    WriteBE32(image + 8 + 12 * i, 4);
  }
  PersistenceMgr* m = nullptr;
  bool ok = false;
  Test_AllocSweep(
      [&] {
        {
          HeapScope in(mHeap);
          // The scope sends this new to the test's heap, and nothrow turns a failed allocation
          // into null, which the next step handles.
          m = new (std::nothrow) PersistenceMgr(mHeap);
        }
        ok = m && m->SavegameLoad(image, sizeof image);
      },
      [&](int n, bool hit) {
        // A load that reports success must hold all three blocks, 4 + 36 = 40 bytes.
        if (ok) {
          EXPECT_EQ(m->SavegameSizeof(), 4u + 3 * 12);
        }
        // m may be null here, which delete allows. Otherwise the destructor must also give back
        // the blocks of a load that stopped halfway.
        delete m;
        EXPECT_TRUE(Heap_Check(mHeap));
        EXPECT_EQ(Heap_Avail(mHeap, 0), mFree) << n;
        // When no allocation was made to fail, the load has no excuse and must succeed.
        if (!hit) {
          EXPECT_TRUE(ok);
        }
      });
}
