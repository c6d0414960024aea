// File layer: path remapping, opening, read splitting, whole-file loads, the
// drive-error callback sequence, return-on-error, the read block, busy and
// cancelled records, and the CDVD slots.

#include "core/file_wii.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "core/brixheap.h"
#include "core/cdvd.h"
#include "core/dvdcontentmgr.h"
#include "core/filedev.h"
#include "core/systemcnf.h"
#include "host/dvd.h"
#include "host/os.h"
#include "tests/support/allocsweep.h"
#include "tests/support/testutil.h"

namespace {

// Runs reads end to end against a host folder that is mounted as a disc. FileTest fills and mounts
// the folder, then creates ContentMgr and CFile; its tests read through CFile, ContentMgr or the
// CDVD slots and compare the bytes with Pattern, which rebuilds a file's expected content from its
// length and seed. Two globals carry what happened below the call: the observer puts the drive's
// reads in gReads, and the error callback puts the reported codes in gErrors. These, the drive
// status and the managers' static counters outlive a test, so SetUp and TearDown reset them.
std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = (char)((i * 13 + seed) & 0xFF);
  return s;
}

// The ASSERT returns from this helper alone, so a caller carries on after a failed open, with the
// failure recorded.
void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

struct ReadSeen {
  s32 length, offset, prio;
};
// The reads the drive saw. Fixed room: the observer runs inside the file
// layer's calls, where an allocation would take an armed allocation failure
// meant for the layer.
struct ReadLog {
  ReadSeen seen[64];
  size_t n = 0;
  void clear() { n = 0; }
  size_t size() const { return n; }
  bool empty() const { return n == 0; }
  // The index is not checked. size() can exceed the 64 entries kept, so a test compares the size
  // with a small expected count before it indexes.
  const ReadSeen& operator[](size_t i) const { return seen[i]; }
};
ReadLog gReads;
void Observe(const DVDFileInfo*, s32 length, s32 offset, s32 prio) {
  if (gReads.n < std::size(gReads.seen)) gReads.seen[gReads.n] = {length, offset, prio};
  gReads.n++;  // counted even past the room, so a size check still sees them
}

std::vector<int> gErrors;
// The user pointer must come back exactly as SetErrorCB was given it, here the address of gErrors.
void OnError(int code, void* user) {
  EXPECT_EQ(&gErrors, user);
  gErrors.push_back(code);
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DVDHostSetInline(true);
    dir = Test_TempDir("filelayer");
    mkdir((dir + "/Global").c_str(), 0755);
    mkdir((dir + "/Global/Scripts").c_str(), 0755);
    WriteFile(dir + "/Global/Scripts/Foo.DS", Pattern(100, 1));
    WriteFile(dir + "/data.bin", Pattern(4096, 2));
    WriteFile(dir + "/empty.bin", "");
    // The files are written before the mount, so the mounted folder already holds everything the
    // tests open.
    ASSERT_TRUE(DVDHostMount(dir.c_str()));
    ContentMgr::Create();
    CFile::Create();
    files = CFile::GetInstance();
    files->SetErrorCB(OnError, &gErrors);
    // Cleared after the managers exist, so that a test sees just its own reads and codes.
    gReads.clear();
    gErrors.clear();
    DVDHostSetReadObserver(Observe);
  }
  void TearDown() override {
    DVDHostSetReadObserver(nullptr);
    DVDHostShutdown();
    DVDHostClearDriveStatus();
    DVDHostSetReadDelay(0);
    ContentMgr::mErrorCode = 0;
    DVDContentMgr::mReadsInProgress = 0;
    // Destroyed in the reverse order of creation, CFile before ContentMgr.
    CFile::Destroy();
    ContentMgr::Destroy();
  }
  CFile* files = nullptr;
  std::string dir;
};

TEST(FileDev, RemapLowersAndTurnsBackslashes) {
  char out[FILEDEV_PATH_SIZE];
  EXPECT_TRUE(FileDev_Remap("Global\\Scripts\\Foo.DS", out));
  EXPECT_STREQ("global/scripts/foo.ds", out);
  EXPECT_TRUE(FileDev_Remap("", out));
  EXPECT_STREQ("", out);
  // As many characters as the buffer has bytes, which leaves no room for the terminator: the first
  // length that must be refused.
  std::string tooLong(FILEDEV_PATH_SIZE, 'a');
  OSHostSetReportEnabled(false);
  EXPECT_FALSE(FileDev_Remap(tooLong.c_str(), out));
  OSHostSetReportEnabled(true);
  // A refused path leaves an empty string, not the "global/scripts/foo.ds" or a cut path that a
  // caller might go on to open.
  EXPECT_STREQ("", out);
}

TEST_F(FileTest, OpenRemapsAndRefuses) {
  WiiFile* f = files->OpenFile("Global\\Scripts\\Foo.DS", 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(100u, files->Length(f));
  EXPECT_EQ(0u, f->position);
  // DiskOffset counts in units of 16 bytes, so the start address has to be a multiple of 16 for
  // the division to lose nothing.
  EXPECT_EQ(ContentMgr::GetInstance()->GetStartAddr(&f->info) / 16, files->DiskOffset(f));
  EXPECT_EQ(0u, ContentMgr::GetInstance()->GetStartAddr(&f->info) % 16);
  files->CloseFile(f);
  OSHostSetReportEnabled(false);
  // The third path would lead to the existing data.bin, yet is refused for its "..". The last one
  // names a folder, not a file.
  for (const char* p : {"", "missing.bin", "global\\..\\data.bin", "global"}) {
    EXPECT_EQ(nullptr, files->OpenFile(p, 0)) << p;
  }
  OSHostSetReportEnabled(true);
  EXPECT_EQ(nullptr, files->OpenFile(nullptr, 0));
  files->CloseFile(nullptr);
}

// A request is cut to what the file has left, then split: the largest multiple of 32 goes out as
// one read, and the remainder is served from a further 32-byte block. For 100 bytes that is 96 at
// 0, then 32 at 96, of which 4 bytes are wanted. The main read is issued even when its length is
// 0, as for 10 bytes at 32. An exact multiple such as 64 has no tail read, and a request with
// nothing left issues no read.
TEST_F(FileTest, ReadsSplitIntoMainPartAndTailBlock) {
  struct {
    u32 position, size;
    std::vector<std::pair<s32, s32>> reads;  // (length, offset)
    u32 got;
  } cases[] = {
      {0, 100, {{96, 0}, {32, 96}}, 100},
      {0, 64, {{64, 0}}, 64},
      {32, 10, {{0, 32}, {32, 32}}, 10},
      {90, 64, {{0, 90}, {32, 90}}, 10},  // cut to the length
      {100, 8, {}, 0},
      {500, 8, {}, 0},  // past the end
  };
  WiiFile* f = files->OpenFile("global/scripts/foo.ds", 0);
  ASSERT_TRUE(f);
  std::string want = Pattern(100, 1);
  for (auto& c : cases) {
    gReads.clear();
    std::vector<char> buf(c.size);
    files->Seek(f, c.position, 0);
    EXPECT_EQ(c.got, files->Read(f, buf.data(), c.size)) << c.position << "+" << c.size;
    // Position moves by the bytes delivered, not by those asked for: 90 becomes 100 after a
    // 64-byte request, and 500 stays 500.
    EXPECT_EQ(c.position + c.got, f->position);
    ASSERT_EQ(c.reads.size(), gReads.size()) << c.position << "+" << c.size;
    for (size_t i = 0; i < c.reads.size(); i++) {
      EXPECT_EQ(c.reads[i].first, gReads[i].length);
      EXPECT_EQ(c.reads[i].second, gReads[i].offset);
      EXPECT_EQ(2, gReads[i].prio);
    }
    // The min keeps the expected pointer inside the 100-byte string for the case at 500, where
    // zero bytes are compared.
    EXPECT_EQ(0, memcmp(buf.data(), want.data() + std::min(c.position, 100u), c.got));
  }
  EXPECT_EQ(0u, files->Read(f, nullptr, 0));
  files->CloseFile(f);
}

TEST_F(FileTest, LoadGivesAnAlignedRoundedBuffer) {
  u32 size = 0;
  void* buf = files->Load("GLOBAL/SCRIPTS/FOO.DS", &size);
  ASSERT_TRUE(buf);
  EXPECT_EQ(0u, (uintptr_t)buf % 32);
  EXPECT_EQ(100u, size);
  EXPECT_EQ(0, memcmp(buf, Pattern(100, 1).data(), 100));
  // 100 rounds up to the next multiple of 32, so byte 127 is the buffer's last. The volatile
  // access keeps the compiler from dropping a store that nothing reads.
  static_cast<volatile char*>(buf)[127] = 0;  // rounded up to 128
  Mem_Free(buf);
  void* empty = files->Load("empty.bin", nullptr);
  // An empty file still gives a buffer to free, so null means failure alone.
  EXPECT_TRUE(empty);
  Mem_Free(empty);
  EXPECT_EQ(nullptr, files->Load("missing.bin", &size));
}

TEST_F(FileTest, LoadFailsCleanlyWhenMemoryRunsOut) {
  OSHostSetReportEnabled(false);
  u32 before = 0, size = 0;
  Test_AllocSweep(
      [&] {
        before = Heap_Avail(Mem_pCore1Heap, 0);
        // A marker value: a failed Load must leave the caller's size as it was, so 7 has to
        // survive.
        size = 7;
        return files->Load("data.bin", &size);
      },
      [&](int n, bool failed, void* buf) {
        if (!failed) {
          ASSERT_TRUE(buf);
          EXPECT_EQ(4096u, size);
          Mem_Free(buf);
          EXPECT_EQ(before, Heap_Avail(Mem_pCore1Heap, 0));
          return;
        }
        EXPECT_EQ(nullptr, buf) << n;
        EXPECT_EQ(7u, size) << n;
        // Whatever Load took before the failing allocation has to be given back, so the free space
        // matches the figure from the start of the run.
        EXPECT_EQ(before, Heap_Avail(Mem_pCore1Heap, 0)) << n;
        // A bound on the sweep: Load is expected to need few allocations, so a failure numbered 10
        // or above counts as an error.
        ASSERT_LT(n, 10);
      });
  OSHostSetReportEnabled(true);
  EXPECT_TRUE(Heap_Check(Mem_pCore1Heap));
}

TEST_F(FileTest, DriveErrorsAreReportedOnceAndCleared) {
  WiiFile* f = files->OpenFile("data.bin", 0);
  std::vector<char> buf(4096);
  DVDHostPushDriveStatus(DVD_STATE_NO_DISK, 5);
  EXPECT_EQ(4096u, files->Read(f, buf.data(), 4096));
  // The status lasts for several polls but gives one callback with its code, 4, and one with 0
  // when the drive is well again.
  EXPECT_EQ((std::vector<int>{4, 0}), gErrors);
  EXPECT_EQ(0, memcmp(buf.data(), Pattern(4096, 2).data(), 4096));

  gErrors.clear();
  // The first read left the position at the file's end, where another would return 0 without
  // touching the drive.
  files->Seek(f, 0, 0);
  DVDHostPushDriveStatus(DVD_STATE_RETRY, 2);
  DVDHostPushDriveStatus(DVD_STATE_WRONG_DISK, 2);
  DVDHostPushDriveStatus(DVD_STATE_FATAL_ERROR, 1);
  EXPECT_EQ(4096u, files->Read(f, buf.data(), 4096));
  // Each change of status is reported in the order pushed, with a single 0 at the end and none
  // between the errors.
  EXPECT_EQ((std::vector<int>{11, 6, -1, 0}), gErrors);
  EXPECT_EQ(0, ContentMgr::mErrorCode);
  files->CloseFile(f);
}

// A read whose transfer failed (a file that differs from the disc's table)
// waits with return-on-error off, and is read again once the drive recovers.
std::string* gRepair = nullptr;  // the folder whose data.bin the repair puts back
// Stands in for a user who puts the disc right while the read waits. The 0 that announces recovery
// must not start another repair, hence the early return.
void RepairOnError(int code, void* user) {
  OnError(code, user);
  if (code == 0 || !gRepair) return;
  WriteFile(*gRepair + "/data.bin", Pattern(4096, 2));
  DVDHostClearDriveStatus();  // the disc is good again
}

TEST_F(FileTest, AFailedReadIsReadAgainOnceTheDriveRecovers) {
  std::string error;
  // The table is written while data.bin is still intact and the folder is mounted again
  // afterwards. The later change of one byte keeps the length at 4096, so the content alone
  // disagrees with the table.
  ASSERT_TRUE(DVDHostWriteDiscTable(dir.c_str(), &error)) << error;
  ASSERT_TRUE(DVDHostMount(dir.c_str()));
  std::string changed = Pattern(4096, 2);
  changed[100] ^= 1;
  WriteFile(dir + "/data.bin", changed);
  WiiFile* f = files->OpenFile("data.bin", 0);
  ASSERT_TRUE(f);
  gRepair = &dir;
  files->SetErrorCB(RepairOnError, &gErrors);
  std::vector<char> buf(4096);
  std::atomic<u32> got{0};
  std::atomic<bool> back{false};
  OSHostSetReportEnabled(false);
  // Read blocks until the drive recovers, so it runs on its own thread and leaves this one free to
  // give up on it.
  std::thread reader([&] {
    got = files->Read(f, buf.data(), 4096);
    back = true;
  });
  // Should the read never come back, its record is marked cancelled after
  // ten seconds, so that the test fails rather than hangs.
  for (int i = 0; i < 1000 && !back; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!back) f->info.readState = CONTENT_READ_CANCELLED;
  reader.join();
  OSHostSetReportEnabled(true);
  // Cleared after the join, because the callback uses the pointer while the read is running.
  gRepair = nullptr;
  EXPECT_EQ(4096u, got.load());
  EXPECT_EQ((std::vector<int>{DVD_STATE_RETRY, 0}), gErrors);
  EXPECT_EQ(0, memcmp(buf.data(), Pattern(4096, 2).data(), 4096));
  // 4096 is a multiple of 32, so one attempt is one read with no tail block, and two reads mean
  // exactly one retry.
  EXPECT_EQ(2u, gReads.size());  // the read, and the same read again
  files->CloseFile(f);
}

TEST_F(FileTest, ReturnOnErrorTakesTheReadBack) {
  WiiFile* f = files->OpenFile("global/scripts/foo.ds", 0);
  files->SetReturnOnError(1);
  // Fail during the main part, then during the tail block.
  for (u32 healthyPolls : {0u, 1u}) {
    gErrors.clear();
    gReads.clear();
    // A read that returns on error reports no recovery. Without this reset the second round would
    // start with the first round's error still standing.
    ContentMgr::mErrorCode = 0;
    if (healthyPolls) DVDHostPushDriveStatus(DVD_STATE_END, healthyPolls);
    DVDHostPushDriveStatus(DVD_STATE_NO_DISK, 0);
    {
      char buf[100];
      memset(buf, 0x5A, sizeof buf);
      files->Seek(f, 0, 0);
      EXPECT_EQ(0u, files->Read(f, buf, 100));
      EXPECT_EQ((std::vector<int>{4}), gErrors);
      EXPECT_EQ(healthyPolls ? 2u : 1u, gReads.size());
      EXPECT_EQ(0u, DVDHostPendingReads());  // nothing left aimed at buf
      EXPECT_EQ(0, DVDContentMgr::mReadsInProgress);
    }
    DVDHostClearDriveStatus();
  }
  // The file stays usable once the disc is back.
  gErrors.clear();
  char again[100];
  files->Seek(f, 0, 0);
  EXPECT_EQ(100u, files->Read(f, again, 100));
  // The error code was not reset after the last failed read, so this good read is the one that
  // reports the 0.
  EXPECT_EQ((std::vector<int>{0}), gErrors);
  EXPECT_EQ(0, memcmp(again, Pattern(100, 1).data(), 100));
  files->SetReturnOnError(0);
  files->CloseFile(f);
}

TEST_F(FileTest, ReadBlockRefusesEveryRead) {
  WiiFile* f = files->OpenFile("data.bin", 0);
  // A count of -1 blocks reading altogether. The two sizes cover both paths, 64 with a main part
  // and 10 with a tail block alone, and neither may reach the drive.
  DVDContentMgr::mReadsInProgress = -1;
  char buf[64];
  EXPECT_EQ(0u, files->Read(f, buf, 64));
  EXPECT_EQ(0u, files->Read(f, buf, 10));
  EXPECT_TRUE(gReads.empty());
  DVDContentMgr::mReadsInProgress = 0;
  EXPECT_EQ(64u, files->Read(f, buf, 64));
  files->CloseFile(f);
}

std::atomic<int> gAsyncResult{0};
void AsyncDone(int result) { gAsyncResult = result; }

TEST_F(FileTest, ReadFileAsyncAndBusyRecords) {
  WiiFile* f = files->OpenFile("data.bin", 0);
  ContentMgr* mgr = ContentMgr::GetInstance();
  std::vector<char> a(256), b(64);
  EXPECT_EQ(0, mgr->ReadFileAsync(&f->info, a.data(), 0, 0, AsyncDone));
  // Cleared again so that the value checked later can only come from the read started next.
  gAsyncResult = 0;
  ASSERT_EQ(1, mgr->ReadFileAsync(&f->info, a.data(), 256, 32, AsyncDone));
  // A synchronous read of the same record while one is in flight is refused.
  OSHostSetReportEnabled(false);
  EXPECT_EQ(0u, mgr->ReadFile(&f->info, b.data(), 64, 0, 0, nullptr, nullptr));
  OSHostSetReportEnabled(true);
  while (DVDHostPendingReads()) DVDHostStep();
  // The callback receives the number of bytes read.
  EXPECT_EQ(256, gAsyncResult.load());
  EXPECT_EQ(0, memcmp(a.data(), Pattern(4096, 2).data() + 32, 256));
  // A copy of the record reads on its own.
  ContentFileInfo copy;
  File_CopyDVDFileInfo(f, &copy);
  EXPECT_EQ(64u, mgr->ReadFile(&copy, b.data(), 64, 64, 0, nullptr, nullptr));
  EXPECT_EQ(0, memcmp(b.data(), Pattern(4096, 2).data() + 64, 64));
  files->CloseFile(f);
}

TEST_F(FileTest, CancelledReadIsNotReportedAsRead) {
  DVDHostSetInline(false);
  WiiFile* f = files->OpenFile("data.bin", 0);
  // A count of 0 holds the status until it is cleared, so the read cannot finish before it is
  // cancelled.
  DVDHostPushDriveStatus(DVD_STATE_NO_DISK, 0);
  std::vector<char> buf(4096);
  // Starts at 1 so that the 0 expected below must have been stored by the reader.
  std::atomic<u32> got{1};
  std::thread reader([&] { got = files->Read(f, buf.data(), 4096); });
  while (DVDHostPendingReads() == 0) std::this_thread::yield();
  DVDCancel(&f->info.dvd);
  reader.join();
  EXPECT_EQ(0u, got.load());
  EXPECT_EQ(0u, f->position);
  EXPECT_EQ(CONTENT_READ_CANCELLED, f->info.readState);
  DVDHostClearDriveStatus();
  files->CloseFile(f);
  DVDHostSetInline(true);
}

TEST_F(FileTest, WorkerThreadReads) {
  DVDHostSetInline(false);
  // Load has to wait here for another thread to deliver the data; the other loads in this fixture
  // run in inline mode.
  void* buf = files->Load("data.bin", nullptr);
  ASSERT_TRUE(buf);
  EXPECT_EQ(0, memcmp(buf, Pattern(4096, 2).data(), 4096));
  Mem_Free(buf);
  DVDHostSetInline(true);
}

TEST_F(FileTest, CdvdSlots) {
  CDVD_Create(1, 0);
  CDVD_Create(1, 0);  // only the first call acts
  EXPECT_EQ(0, CDVD_nOpen);
  std::vector<CDVD*> slots;
  for (int i = 0; i < CDVD_MAX_FILES; i++) {
    CDVD* s = CDVD_Open("Global\\Scripts\\Foo.DS", 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(CDVD_OPEN, s->state);
    EXPECT_EQ(100u, CDVD_Length(s));
    EXPECT_EQ(0u, CDVD_Pos(s));
    EXPECT_FALSE(CDVD_isDone(s));
    EXPECT_TRUE(CDVD_GetFileP(s));
    slots.push_back(s);
  }
  EXPECT_EQ(CDVD_MAX_FILES, CDVD_nOpen);
  EXPECT_EQ(nullptr, CDVD_Open("data.bin", 0));  // all taken
  CDVD_Close(slots[3]);
  EXPECT_EQ(CDVD_MAX_FILES - 1, CDVD_nOpen);
  CDVD_Close(slots[3]);  // closing a free slot does nothing
  EXPECT_EQ(CDVD_MAX_FILES - 1, CDVD_nOpen);
  // One slot is free at this point, so the open fails for the missing file, and the failure must
  // not use the slot up.
  EXPECT_EQ(nullptr, CDVD_Open("missing.bin", 0));
  EXPECT_EQ(CDVD_MAX_FILES - 1, CDVD_nOpen);
  CDVD* again = CDVD_Open("data.bin", 0);
  // The slot closed above is the only free one, so it has to be the one handed out, now with the
  // new file's length.
  EXPECT_EQ(slots[3], again);
  EXPECT_EQ(4096u, CDVD_Length(again));
  for (CDVD& s : CDVD_aFiles) CDVD_Close(&s);
  EXPECT_EQ(0, CDVD_nOpen);
}

// The sample disc's SYSTEM.CNF, found whatever the case of its name.
TEST_F(FileTest, SampleDiscSystemCnf) {
  // Replaces the mount of the temporary folder; TearDown shuts down whichever mount is current.
  ASSERT_TRUE(DVDHostMount((Test_SourceDir() + "/disc").c_str()));
  u32 size = 0;
  char* text = static_cast<char*>(files->Load("system.cnf", &size));
  ASSERT_TRUE(text);
  SystemCnf cnf;
  SystemCnf_Init(&cnf);
  // The parser is given the length Load reported, so the text needs no terminator.
  SystemCnf_Parse(&cnf, text, size);
  EXPECT_EQ(12345, cnf.code);
  EXPECT_STREQ("BASLUS-12345", cnf.productName);
  EXPECT_STREQ("ntsc", cnf.videoMode);
  Mem_Free(text);
}

}  // namespace
