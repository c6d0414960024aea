// DVD host layer: mounting, path refusal, reads, priorities, cancels, the
// scripted drive and the worker thread.

#include "host/dvd.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

#include "host/byteorder.h"
#include "host/hostout.h"
#include "host/os.h"
#include "tests/support/testutil.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = (char)((i * 7 + seed) & 0xFF);
  return s;
}

// A watch over a FIFO that a test plants on the disc: should the drive block
// in its open, the watch opens it for writing after ten seconds, so that the
// open returns and the test fails on what follows rather than hanging.
class FifoWatch {
 public:
  explicit FifoWatch(std::string path)
      : path_(std::move(path)), thread_([this] {
          for (int i = 0; i < 1000 && !done_; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          while (!done_) {
            int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~FifoWatch() {
    done_ = true;
    thread_.join();
  }

 private:
  std::string path_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A disc table of the given block size listing files (path, size, block
// checksums), in the table's own form.
struct TableFile {
  std::string path;
  u32 size;
  std::vector<u64> blocks;
};
std::vector<u8> TableBytes(u32 block, const std::vector<TableFile>& files) {
  std::vector<u8> t(16);
  WriteBE32(&t[0], 0x51534454);  // "QSDT"
  WriteBE32(&t[4], 1);
  WriteBE32(&t[8], block);
  WriteBE32(&t[12], (u32)files.size());
  auto put = [&](const void* p, size_t n) { t.insert(t.end(), (const u8*)p, (const u8*)p + n); };
  for (const TableFile& f : files) {
    u8 head[8];
    WriteBE16(head, (u16)f.path.size());
    put(head, 2);
    put(f.path.data(), f.path.size());
    WriteBE32(head, f.size);
    put(head, 4);
    for (u64 h : f.blocks) {
      WriteBE64(head, h);
      put(head, 8);
    }
  }
  u8 sum[8];
  WriteBE64(sum, XXH3_64bits(t.data(), t.size()));
  put(sum, 8);
  return t;
}

struct Done {
  std::vector<std::pair<s32, DVDFileInfo*>> calls;
};
Done* gDone = nullptr;
void Record(s32 result, DVDFileInfo* info) { gDone->calls.push_back({result, info}); }

class DvdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DVDHostSetInline(true);
    DVDInit();
    dir = Test_TempDir("dvd");
    mkdir((dir + "/Global").c_str(), 0755);
    mkdir((dir + "/Global/Scripts").c_str(), 0755);
    WriteFile(dir + "/SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_123.45;1\n");
    WriteFile(dir + "/Global/Scripts/Foo.DS", Pattern(100, 1));
    WriteFile(dir + "/Global/big.bin", Pattern(70000, 3));
    outside = Test_TempDir("dvd_outside");
    WriteFile(outside + "/secret.txt", "secret");
    ASSERT_EQ(0, symlink((outside + "/secret.txt").c_str(), (dir + "/link.txt").c_str()));
    ASSERT_EQ(0, symlink(outside.c_str(), (dir + "/linkdir").c_str()));
    OSHostSetReportEnabled(false);  // the links are reported
    ASSERT_TRUE(DVDHostMount(dir.c_str()));
    OSHostSetReportEnabled(true);
    gDone = &done;
  }
  void TearDown() override {
    DVDHostShutdown();
    DVDHostClearDriveStatus();
    DVDHostForceReadResult(0, 0);
    DVDHostSetReadDelay(0);
    DVDHostSetReadObserver(nullptr);
    gDone = nullptr;
  }
  DVDFileInfo Open(const char* path) {
    DVDFileInfo info{};
    EXPECT_TRUE(DVDOpen(path, &info)) << path;
    return info;
  }
  // The drive's log lines while fn runs.
  std::string Log(const std::function<void()>& fn) {
    const std::string log = Test_TempDir("dvd_log") + "/log";
    EXPECT_TRUE(OSHostSetLogFile(log.c_str()));
    OSHostSetReportConsole(0);
    fn();
    OSHostSetLogFile(nullptr);
    OSHostSetReportConsole(2);
    const std::vector<u8> text = Test_ReadFile(log);
    return std::string(text.begin(), text.end());
  }
  std::string dir, outside;
  Done done;
};

TEST_F(DvdTest, PathsMatchWithoutCaseAndNeverLeaveTheDisc) {
  EXPECT_EQ(3, DVDHostEntryCount());  // links are not part of the disc
  s32 foo = DVDConvertPathToEntrynum("global/scripts/foo.ds");
  EXPECT_GE(foo, 0);
  const char* same[] = {"GLOBAL/Scripts/FOO.ds", "/global/scripts/foo.ds", "global//scripts/./foo.ds"};
  for (const char* p : same) EXPECT_EQ(foo, DVDConvertPathToEntrynum(p)) << p;
  std::string hostPath = outside + "/secret.txt";
  const char* refused[] = {
      "link.txt", "linkdir/secret.txt", "global/../system.cnf", "../dvd_outside/secret.txt", "global",
      "",         "/etc/passwd",        hostPath.c_str()};
  OSHostSetReportEnabled(false);
  for (const char* p : refused) EXPECT_EQ(-1, DVDConvertPathToEntrynum(p)) << p;
  OSHostSetReportEnabled(true);
  EXPECT_EQ(-1, DVDConvertPathToEntrynum(nullptr));
  DVDFileInfo info{};
  EXPECT_FALSE(DVDFastOpen(99, &info));
  EXPECT_FALSE(DVDFastOpen(-1, &info));
}

TEST_F(DvdTest, FilesHaveDistinctOffsetsInPathOrder) {
  DVDFileInfo big = Open("global/big.bin"), foo = Open("global/scripts/foo.ds"), cnf = Open("system.cnf");
  EXPECT_EQ(70000u, big.length);
  EXPECT_EQ(100u, foo.length);
  EXPECT_LT(big.startAddr * 4ull + big.length, foo.startAddr * 4ull);
  EXPECT_LT(foo.startAddr * 4ull + foo.length, cnf.startAddr * 4ull);
  // Stable across mounts.
  u32 before = foo.startAddr;
  ASSERT_TRUE(DVDHostMount(dir.c_str()));
  EXPECT_EQ(before, Open("global/scripts/foo.ds").startAddr);
}

TEST_F(DvdTest, ReadsDataAndZerosPastTheEnd) {
  DVDFileInfo foo = Open("global/scripts/foo.ds");
  alignas(32) u8 buf[128];
  memset(buf, 0xAA, sizeof buf);
  ASSERT_TRUE(DVDReadAsyncPrio(&foo, buf, 128, 0, Record, 2));
  EXPECT_EQ(1u, DVDHostPendingReads());
  while (DVDHostPendingReads()) DVDHostStep();
  ASSERT_EQ(1u, done.calls.size());
  EXPECT_EQ(128, done.calls[0].first);
  EXPECT_EQ(&foo, done.calls[0].second);
  EXPECT_EQ(0, memcmp(buf, Pattern(100, 1).data(), 100));
  for (int i = 100; i < 128; i++) EXPECT_EQ(0, buf[i]);
  EXPECT_EQ(DVD_STATE_END, DVDGetDriveStatus());
}

TEST_F(DvdTest, ArgumentsAndBusyRecordsAreRefused) {
  DVDFileInfo foo = Open("global/scripts/foo.ds");
  u8 buf[64];
  DVDFileInfo closed{};
  closed.entry = -1;
  EXPECT_FALSE(DVDReadAsyncPrio(&closed, buf, 32, 0, Record, 2));
  EXPECT_FALSE(DVDReadAsyncPrio(&foo, buf, -1, 0, Record, 2));
  EXPECT_FALSE(DVDReadAsyncPrio(&foo, buf, 32, -4, Record, 2));
  EXPECT_FALSE(DVDReadAsyncPrio(&foo, nullptr, 32, 0, Record, 2));
  EXPECT_TRUE(DVDReadAsyncPrio(&foo, buf, 32, 0, Record, 2));
  EXPECT_FALSE(DVDReadAsyncPrio(&foo, buf + 32, 32, 32, Record, 2));
  DVDFileInfo copy = foo;  // a copy is a record of its own
  EXPECT_TRUE(DVDReadAsyncPrio(&copy, buf + 32, 32, 32, Record, 2));
  while (DVDHostPendingReads()) DVDHostStep();
  EXPECT_EQ(2u, done.calls.size());
}

TEST_F(DvdTest, HigherPriorityFirstThenArrivalOrder) {
  DVDFileInfo a = Open("system.cnf"), b = a, c = a, e = a;
  u8 buf[4][32];
  DVDReadAsyncPrio(&a, buf[0], 32, 0, Record, 3);
  DVDReadAsyncPrio(&b, buf[1], 32, 0, Record, 2);
  DVDReadAsyncPrio(&c, buf[2], 32, 0, Record, 0);
  DVDReadAsyncPrio(&e, buf[3], 32, 0, Record, 2);
  while (DVDHostPendingReads()) DVDHostStep();
  ASSERT_EQ(4u, done.calls.size());
  EXPECT_EQ(&c, done.calls[0].second);
  EXPECT_EQ(&b, done.calls[1].second);
  EXPECT_EQ(&e, done.calls[2].second);
  EXPECT_EQ(&a, done.calls[3].second);
}

// A callback may start the next read, on the same record, at once.
int gChain = 0;
u8 gChainBuf[32 * 4];
void Chain(s32 result, DVDFileInfo* info) {
  EXPECT_EQ(32, result);
  if (++gChain < 4) {
    EXPECT_TRUE(DVDReadAsyncPrio(info, gChainBuf + 32 * gChain, 32, 32 * gChain, Chain, 2));
  }
}

TEST_F(DvdTest, CallbackStartsTheNextRead) {
  DVDFileInfo foo = Open("global/scripts/foo.ds");
  gChain = 0;
  ASSERT_TRUE(DVDReadAsyncPrio(&foo, gChainBuf, 32, 0, Chain, 2));
  for (int i = 0; i < 10 && DVDHostPendingReads(); i++) DVDHostStep();
  EXPECT_EQ(4, gChain);
  EXPECT_EQ(0, memcmp(gChainBuf, Pattern(100, 1).data(), 100));
}

TEST_F(DvdTest, CancelTakesBackQueuedReads) {
  DVDFileInfo foo = Open("global/scripts/foo.ds"), cnf = Open("system.cnf");
  u8 buf[2][32];
  memset(buf, 0x55, sizeof buf);
  DVDReadAsyncPrio(&foo, buf[0], 32, 0, Record, 2);
  DVDReadAsyncPrio(&cnf, buf[1], 32, 0, Record, 2);
  EXPECT_EQ(0, DVDCancel(&foo));
  ASSERT_EQ(1u, done.calls.size());
  EXPECT_EQ(DVD_RESULT_CANCELED, done.calls[0].first);
  EXPECT_EQ(0x55, buf[0][0]);
  while (DVDHostPendingReads()) DVDHostStep();
  ASSERT_EQ(2u, done.calls.size());
  EXPECT_EQ(&cnf, done.calls[1].second);
  EXPECT_EQ(0, DVDCancel(&foo));  // nothing left: no callback
  EXPECT_EQ(2u, done.calls.size());
  EXPECT_TRUE(DVDClose(&foo));
  EXPECT_FALSE(DVDReadAsyncPrio(&foo, buf[0], 32, 0, Record, 2));
}

TEST_F(DvdTest, ErrorPhasesStallReadsAndAreReported) {
  DVDFileInfo foo = Open("global/scripts/foo.ds");
  u8 buf[32];
  DVDHostPushDriveStatus(DVD_STATE_NO_DISK, 3);
  DVDHostPushDriveStatus(DVD_STATE_RETRY, 2);
  ASSERT_TRUE(DVDReadAsyncPrio(&foo, buf, 32, 0, Record, 2));
  std::vector<s32> seen;
  for (int i = 0; i < 7; i++) seen.push_back(DVDGetDriveStatus());
  EXPECT_EQ((std::vector<s32>{4, 4, 4, 11, 11, DVD_STATE_END, DVD_STATE_END}), seen);
  ASSERT_EQ(1u, done.calls.size());  // served on the first healthy poll
  EXPECT_EQ(32, done.calls[0].first);
}

TEST_F(DvdTest, ForcedResultsAndDelay) {
  DVDFileInfo foo = Open("global/scripts/foo.ds");
  u8 buf[32];
  DVDHostForceReadResult(DVD_RESULT_FATAL_ERROR, 1);
  DVDHostSetReadDelay(3);
  ASSERT_TRUE(DVDReadAsyncPrio(&foo, buf, 32, 0, Record, 2));
  for (int i = 0; i < 3; i++) EXPECT_FALSE(DVDHostStep());
  EXPECT_TRUE(DVDHostStep());
  ASSERT_EQ(1u, done.calls.size());
  EXPECT_EQ(DVD_RESULT_FATAL_ERROR, done.calls[0].first);
  DVDHostSetReadDelay(0);
  ASSERT_TRUE(DVDReadAsyncPrio(&foo, buf, 32, 0, Record, 2));
  EXPECT_TRUE(DVDHostStep());
  EXPECT_EQ(32, done.calls[1].first);
}

TEST_F(DvdTest, ALinkPlantedAfterMountIsNotFollowed) {
  DVDFileInfo foo = Open("global/scripts/foo.ds");
  std::string scripts = dir + "/Global/Scripts";
  ASSERT_EQ(0, rename(scripts.c_str(), (dir + "/moved").c_str()));
  mkdir((outside + "/Scripts").c_str(), 0755);
  WriteFile(outside + "/Scripts/Foo.DS", "stolen");
  ASSERT_EQ(0, symlink((outside + "/Scripts").c_str(), scripts.c_str()));
  u8 buf[32] = {};
  OSHostSetReportEnabled(false);
  ASSERT_TRUE(DVDReadAsyncPrio(&foo, buf, 32, 0, Record, 2));
  DVDHostStep();
  OSHostSetReportEnabled(true);
  ASSERT_EQ(1u, done.calls.size());
  EXPECT_EQ(DVD_RESULT_FATAL_ERROR, done.calls[0].first);
  EXPECT_NE('s', buf[0]);
  EXPECT_EQ(DVD_STATE_FATAL_ERROR, DVDGetDriveStatus());
}

// On a disc without its table, a mounted file that can no longer be read
// (removed, or something else in its place, which the drive never waits on)
// is damage of the disc: reported once by name, counted, a fatal drive error.
TEST_F(DvdTest, AFileGoneAfterTheMountIsDamage) {
  const struct {
    const char* what;
    int (*damage)(const char*);
    const char* why;
  } cases[] = {
      {"removed", [](const char* p) { return unlink(p); }, "it is missing"},
      {"a FIFO in its place", [](const char* p) { return unlink(p) | mkfifo(p, 0644); }, "it is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/Global/Scripts/Foo.DS";
    unlink(path.c_str());
    WriteFile(path, Pattern(100, 1));
    OSHostSetReportEnabled(false);
    ASSERT_TRUE(DVDHostMount(dir.c_str()));
    OSHostSetReportEnabled(true);
    DVDFileInfo foo = Open("global/scripts/foo.ds");
    ASSERT_EQ(0, c.damage(path.c_str()));
    FifoWatch watch(path);
    alignas(32) u8 buf[32];
    done.calls.clear();
    const std::string log = Log([&] {
      ASSERT_TRUE(DVDReadAsyncPrio(&foo, buf, 32, 0, Record, 2));
      for (int i = 0; i < 10 && done.calls.empty(); i++) DVDHostStep();
    });
    ASSERT_EQ(1u, done.calls.size());
    EXPECT_EQ(DVD_RESULT_FATAL_ERROR, done.calls[0].first);
    EXPECT_EQ(0u, log.find(std::string("DVD: the disc file Global/Scripts/Foo.DS is damaged (") + c.why)) << log;
    EXPECT_EQ(std::string::npos, log.find("bake table")) << "no table to re-table\n" << log;
    EXPECT_EQ(log.find("DVD:"), log.rfind("DVD:")) << "one line";
    EXPECT_EQ(1u, DVDHostBadFileCount());
    EXPECT_EQ(DVD_STATE_FATAL_ERROR, DVDGetDriveStatus());
    DVDHostClearDriveStatus();
  }
}

// A file's length is a u32: on a disc without its table a larger file is not
// mounted (a sparse file, where the file system makes one), and the table's
// writer refuses it.
TEST_F(DvdTest, AFileLargerThanADiscFileIsRefused) {
  const std::string huge = dir + "/Global/huge.bin";
  WriteFile(huge, "");
  if (truncate(huge.c_str(), 5ll << 30) != 0) GTEST_SKIP() << "no 5 GB sparse file here";
  const std::string log = Log([&] { EXPECT_TRUE(DVDHostMount(dir.c_str())); });
  EXPECT_EQ(-1, DVDConvertPathToEntrynum("global/huge.bin"));
  EXPECT_NE(std::string::npos, log.find("DVD: Global/huge.bin is larger than a disc file may be")) << log;
  EXPECT_EQ(3, DVDHostEntryCount());
  std::string error;
  EXPECT_FALSE(DVDHostWriteDiscTable(dir.c_str(), &error));
  EXPECT_NE(std::string::npos, error.find("huge.bin: larger than a disc file may be")) << error;
  unlink(huge.c_str());
}

TEST_F(DvdTest, MountRefusesWhatIsNotAFolder) {
  OSHostSetReportEnabled(false);
  EXPECT_FALSE(DVDHostMount((dir + "/SYSTEM.CNF").c_str()));
  EXPECT_FALSE(DVDHostMount((dir + "/missing").c_str()));
  OSHostSetReportEnabled(true);
  EXPECT_EQ(3, DVDHostEntryCount());  // the old disc stays
}

// ---- The worker thread -------------------------------------------------------------

std::atomic<int> gThreadDone{0};
void CountDone(s32 result, DVDFileInfo*) {
  if (result >= 0) gThreadDone++;
}

TEST_F(DvdTest, WorkerThreadServesReads) {
  DVDHostSetInline(false);
  DVDFileInfo big = Open("global/big.bin");
  std::vector<u8> buf(70016);
  gThreadDone = 0;
  ASSERT_TRUE(DVDReadAsyncPrio(&big, buf.data(), 70016, 0, CountDone, 2));
  for (int i = 0; i < 5000 && gThreadDone == 0; i++) OSSleepTicks(OSMillisecondsToTicks(1));
  ASSERT_EQ(1, gThreadDone.load());
  EXPECT_EQ(0, memcmp(buf.data(), Pattern(70000, 3).data(), 70000));
  DVDHostSetInline(true);
}

TEST_F(DvdTest, CancelWaitsForAReadInFlight) {
  DVDHostSetInline(false);
  DVDFileInfo big = Open("global/big.bin");
  std::vector<u8> buf(70016);
  for (int round = 0; round < 50; round++) {
    done.calls.clear();
    ASSERT_TRUE(DVDReadAsyncPrio(&big, buf.data(), 70016, 0, Record, 2));
    if (round & 1) std::this_thread::yield();
    DVDCancel(&big);
    // Whatever happened, exactly one callback ran and nothing is left in flight.
    EXPECT_EQ(0u, DVDHostPendingReads());
    ASSERT_EQ(1u, done.calls.size());
    EXPECT_TRUE(done.calls[0].first == 70016 || done.calls[0].first == DVD_RESULT_CANCELED);
  }
  DVDHostSetInline(true);
}

// Callbacks per record from any thread: the results each record was given.
std::mutex gAnswersLock;
std::vector<std::pair<DVDFileInfo*, s32>> gAnswers;
void Answer(s32 result, DVDFileInfo* info) {
  std::lock_guard<std::mutex> lk(gAnswersLock);
  gAnswers.push_back({info, result});
}
std::vector<s32> AnswersOf(const DVDFileInfo* info) {
  std::lock_guard<std::mutex> lk(gAnswersLock);
  std::vector<s32> out;
  for (const auto& a : gAnswers)
    if (a.first == info) out.push_back(a.second);
  return out;
}

// A cancel that waits out a transfer answers its own read, also when the
// thread serving the drive has ended that step and begun the next read
// before the cancelling thread wakes: each read is answered once, the big
// one (cancelled, or read if the cancel came late) and the small one read.
TEST_F(DvdTest, ACancelDuringATransferAnswersItsOwnReadOnce) {
  DVDFileInfo big = Open("global/big.bin");
  DVDFileInfo foo = Open("global/scripts/foo.ds");
  std::vector<u8> bigBuf(70016), fooBuf(128);
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    {
      std::lock_guard<std::mutex> lk(gAnswersLock);
      gAnswers.clear();
    }
    ASSERT_TRUE(DVDReadAsyncPrio(&big, bigBuf.data(), 70016, 0, Answer, 1));
    ASSERT_TRUE(DVDReadAsyncPrio(&foo, fooBuf.data(), 128, 0, Answer, 2));
    std::atomic<bool> serving{false};
    std::thread server([&] {
      serving = true;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!AnswersOf(&foo).size() && std::chrono::steady_clock::now() < end) DVDHostStep();
    });
    while (!serving) std::this_thread::yield();
    DVDCancel(&big);
    server.join();
    const std::vector<s32> b = AnswersOf(&big), f = AnswersOf(&foo);
    ASSERT_EQ(1u, b.size());
    EXPECT_TRUE(b[0] == DVD_RESULT_CANCELED || b[0] == 70016) << b[0];
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ(128, f[0]);
    EXPECT_EQ(0u, DVDHostPendingReads());
  }
}

// A file a loader refused is a damaged disc, once the game asks for that:
// reported once per file, and the drive then reports a read error (reads
// wait) until its status is cleared.
TEST_F(DvdTest, ARefusedFileIsAReadErrorWhenAskedFor) {
  EXPECT_FALSE(DVDHostReportBadFile("global/big.bin"));  // off: the loader tests' default
  EXPECT_EQ(0u, DVDHostBadFileCount());
  EXPECT_EQ(DVD_STATE_END, DVDGetDriveStatus());
  DVDHostSetBadFileIsReadError(true);
  EXPECT_TRUE(DVDHostReportBadFile("global/big.bin"));
  EXPECT_FALSE(DVDHostReportBadFile("global/big.bin"));
  EXPECT_TRUE(DVDHostReportBadFile("global/scripts/foo.ds"));
  EXPECT_EQ(2u, DVDHostBadFileCount());
  DVDFileInfo foo = Open("global/scripts/foo.ds");
  alignas(32) u8 buf[32];
  ASSERT_TRUE(DVDReadAsyncPrio(&foo, buf, 32, 0, Record, 2));
  for (int i = 0; i < 50; i++) EXPECT_EQ(DVD_STATE_RETRY, DVDGetDriveStatus());
  EXPECT_TRUE(done.calls.empty());  // the read waits
  DVDHostSetBadFileIsReadError(false);
  DVDHostClearDriveStatus();
  EXPECT_EQ(0u, DVDHostBadFileCount());
  for (int i = 0; i < 50 && done.calls.empty(); i++) DVDGetDriveStatus();
  ASSERT_EQ(1u, done.calls.size());
  EXPECT_EQ(32, done.calls[0].first);
  EXPECT_EQ(DVD_STATE_END, DVDGetDriveStatus());
}

// ---- The disc's table ----------------------------------------------------------

// The fixture's disc with its table written: big.bin spans three blocks.
class DvdTableTest : public DvdTest {
 protected:
  void SetUp() override {
    DvdTest::SetUp();
    ASSERT_EQ(0, unlink((dir + "/link.txt").c_str()));
    ASSERT_EQ(0, unlink((dir + "/linkdir").c_str()));
    std::string error;
    ASSERT_TRUE(DVDHostWriteDiscTable(dir.c_str(), &error)) << error;
    ASSERT_TRUE(DVDHostMount(dir.c_str()));
    ASSERT_TRUE(DVDHostDiscHasTable());
  }
  // Reads length bytes at offset of path: the result, the bytes in *out.
  s32 Read(const char* path, s32 length, s32 offset, std::string* out = nullptr) {
    DVDFileInfo info = Open(path);
    std::string buf((size_t)length, '\xAA');
    done.calls.clear();
    EXPECT_TRUE(DVDReadAsyncPrio(&info, buf.data(), length, offset, Record, 2));
    for (int i = 0; i < 100 && done.calls.empty(); i++) DVDHostStep();
    EXPECT_EQ(1u, done.calls.size());
    if (out) *out = buf;
    return done.calls.empty() ? -99 : done.calls[0].first;
  }
};

// Reads of the disc as tabled: exact bytes across block bounds, zeros past
// the end; the table itself and files it does not list have no entry.
TEST_F(DvdTableTest, ReadsAcrossBlocksGiveTheFilesBytes) {
  const std::string big = Pattern(70000, 3);
  std::string got;
  EXPECT_EQ(100, Read("global/big.bin", 100, 32740, &got));
  EXPECT_EQ(big.substr(32740, 100), got);
  EXPECT_EQ(4096, Read("global/big.bin", 4096, 68000, &got));
  EXPECT_EQ(big.substr(68000), got.substr(0, 2000));
  EXPECT_EQ(std::string(2096, '\0'), got.substr(2000));
  EXPECT_EQ(32, Read("global/scripts/foo.ds", 32, 200, &got));
  EXPECT_EQ(std::string(32, '\0'), got);
  EXPECT_EQ(0u, DVDHostBadFileCount());
  EXPECT_EQ(DVD_STATE_END, DVDGetDriveStatus());
  EXPECT_EQ(-1, DVDConvertPathToEntrynum(DVD_HOST_TABLE_NAME));
  WriteFile(dir + "/Global/new.bin", "not on the disc");
  ASSERT_TRUE(DVDHostMount(dir.c_str()));
  EXPECT_EQ(-1, DVDConvertPathToEntrynum("global/new.bin"));
  EXPECT_EQ(3, DVDHostEntryCount());
  // The writer's own file left by a stopped writer is neither listed nor
  // mounted without a table.
  unlink((dir + "/Global/new.bin").c_str());
  WriteFile(dir + "/disc.table.new", "a stopped writer's");
  std::string error;
  ASSERT_TRUE(DVDHostWriteDiscTable(dir.c_str(), &error)) << error;
  ASSERT_TRUE(DVDHostMount(dir.c_str()));
  EXPECT_EQ(3, DVDHostEntryCount());
  WriteFile(dir + "/disc.table.new", "a stopped writer's");
  ASSERT_EQ(0, unlink((dir + "/" + DVD_HOST_TABLE_NAME).c_str()));
  ASSERT_TRUE(DVDHostMount(dir.c_str()));
  EXPECT_EQ(-1, DVDConvertPathToEntrynum("disc.table.new"));
  EXPECT_EQ(3, DVDHostEntryCount());
}

// Each way a file can differ from the table is a read error of that file:
// reported once by name, the drive in its read error, the read failed.
TEST_F(DvdTableTest, AFileThatDiffersFromTheTableIsAReadError) {
  const std::string big = Pattern(70000, 3);
  const struct {
    const char* what;
    std::function<void(const std::string&)> damage;
    s32 offset;  // read 64 bytes here
    const char* why;
  } cases[] = {
      {"removed", [](const std::string& p) { unlink(p.c_str()); }, 0, "it is missing"},
      {"emptied", [](const std::string& p) { WriteFile(p, ""); }, 0, "its size differs"},
      {"cut short", [&](const std::string& p) { WriteFile(p, big.substr(0, 40000)); }, 0, "its size differs"},
      {"a byte in the read block",
       [&](const std::string& p) {
         std::string b = big;
         b[65600] ^= 1;
         WriteFile(p, b);
       },
       65536, "a block differs"},
      {"a FIFO in its place", [](const std::string& p) { unlink(p.c_str()), mkfifo(p.c_str(), 0644); }, 0,
       "it is not a regular file"},
      {"a folder in its place", [](const std::string& p) { unlink(p.c_str()), mkdir(p.c_str(), 0755); }, 0,
       "it is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/Global/big.bin";
    if (unlink(path.c_str()) != 0) rmdir(path.c_str());
    WriteFile(path, big);
    ASSERT_TRUE(DVDHostMount(dir.c_str()));
    c.damage(path);  // after the mount: found when read
    FifoWatch watch(path);
    s32 result = 0;
    const std::string log = Log([&] { result = Read("global/big.bin", 64, c.offset); });
    EXPECT_EQ(DVD_RESULT_FATAL_ERROR, result);
    EXPECT_EQ(0u, log.find(std::string("DVD: the disc file Global/big.bin is damaged (") + c.why)) << log;
    EXPECT_NE(std::string::npos,
              log.find("; the disc cannot be read (a disc file changed on purpose is re-tabled with 'bake table "
                       "FOLDER')\n"))
        << log;
    EXPECT_EQ(log.find("DVD:"), log.rfind("DVD:")) << "one line";
    EXPECT_EQ(1u, DVDHostBadFileCount());
    EXPECT_EQ(DVD_STATE_RETRY, DVDGetDriveStatus());
    DVDHostClearDriveStatus();
  }
  // A block the damage does not touch still reads.
  rmdir((dir + "/Global/big.bin").c_str());
  std::string changed = big;
  changed[65600] ^= 1;
  WriteFile(dir + "/Global/big.bin", changed);
  EXPECT_EQ(64, Read("global/big.bin", 64, 0));
  EXPECT_EQ(0u, DVDHostBadFileCount());
}

// A table of another block size is read by its own blocks.
TEST_F(DvdTableTest, ATableOfAnotherBlockSizeIsCheckedByItsBlocks) {
  const u32 block = 4096;
  const std::string big = Pattern(70000, 3);
  const struct {
    const char* path;
    std::string bytes;
  } files[] = {{"Global/big.bin", big},  // in the order of the lower-cased paths
               {"Global/Scripts/Foo.DS", Pattern(100, 1)},
               {"SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_123.45;1\n"}};
  std::vector<TableFile> listed;
  for (const auto& f : files) {
    listed.push_back({f.path, (u32)f.bytes.size(), {}});
    for (size_t at = 0; at < f.bytes.size(); at += block)
      listed.back().blocks.push_back(XXH3_64bits(f.bytes.data() + at, std::min<size_t>(block, f.bytes.size() - at)));
  }
  ASSERT_TRUE(Test_WriteFile(dir + "/" + DVD_HOST_TABLE_NAME, TableBytes(block, listed)));
  ASSERT_TRUE(DVDHostMount(dir.c_str()));
  std::string got;
  EXPECT_EQ(100, Read("global/big.bin", 100, 32740, &got));
  EXPECT_EQ(big.substr(32740, 100), got);
  EXPECT_EQ(0u, DVDHostBadFileCount());
  std::string changed = big;
  changed[40000] ^= 1;  // in the 4 KB block 9, inside the first 32 KB
  WriteFile(dir + "/Global/big.bin", changed);
  EXPECT_EQ(64, Read("global/big.bin", 64, 30000));
  EXPECT_EQ(DVD_RESULT_FATAL_ERROR, Read("global/big.bin", 64, 40000));
  EXPECT_EQ(1u, DVDHostBadFileCount());
}

// A damaged table refuses the disc: the mount and the start-up check.
TEST_F(DvdTableTest, ADamagedTableRefusesTheDisc) {
  const std::string table = dir + "/" + DVD_HOST_TABLE_NAME;
  WriteFile(dir + "/SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_123.45;1\nVMODE = NTSC\n");
  WriteFile(dir + "/Global/global.wii", "data");
  std::string error;
  ASSERT_TRUE(DVDHostWriteDiscTable(dir.c_str(), &error)) << error;
  EXPECT_TRUE(DVDHostCheckDiscFolder(dir.c_str(), &error)) << error;
  const std::vector<u8> fresh = Test_ReadFile(table);
  const struct {
    const char* what;
    std::vector<u8> bytes;
    const char* why;
  } cases[] = {
      {"empty", {}, "cut short"},
      {"a byte changed",
       [&] {
         auto b = fresh;
         b[20] ^= 1;
         return b;
       }(),
       "its checksum differs"},
      {"cut", std::vector<u8>(fresh.begin(), fresh.end() - 9), "its checksum differs"},
      {"another file", std::vector<u8>(64, 'x'), "not a disc table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Test_WriteFile(table, c.bytes));
    EXPECT_FALSE(DVDHostCheckDiscFolder(dir.c_str(), &error));
    EXPECT_NE(std::string::npos, error.find(std::string("disc.table is damaged (") + c.why)) << error;
    OSHostSetReportEnabled(false);
    EXPECT_FALSE(DVDHostMount(dir.c_str()));
    OSHostSetReportEnabled(true);
  }
  // What is not a regular file in its place is refused at once, never
  // waited on; and so is a table the mount would refuse: files that add up
  // past the disc's offsets (four of 4 GB after the first 1 MB).
  std::vector<TableFile> tooMany;
  for (const char* name : {"a0", "a1", "a2", "a3"})
    tooMany.push_back({name, 0xFFFFFFFFu, std::vector<u64>(0xFFFFFFFFu / DVD_HOST_TABLE_BLOCK + 1)});
  const struct {
    const char* what;
    std::function<void()> make;
    const char* why;
  } others[] = {
      {"a FIFO", [&] { mkfifo(table.c_str(), 0644); }, "not a regular file"},
      {"a folder", [&] { mkdir(table.c_str(), 0755); }, "not a regular file"},
      {"files past a disc", [&] { Test_WriteFile(table, TableBytes(DVD_HOST_TABLE_BLOCK, tooMany)); },
       "its files add up to more than a disc holds"},
  };
  for (const auto& c : others) {
    SCOPED_TRACE(c.what);
    if (unlink(table.c_str()) != 0) rmdir(table.c_str());
    c.make();
    FifoWatch watch(table);
    EXPECT_FALSE(DVDHostCheckDiscFolder(dir.c_str(), &error));
    EXPECT_NE(std::string::npos, error.find(std::string("disc.table is damaged (") + c.why)) << error;
    OSHostSetReportEnabled(false);
    EXPECT_FALSE(DVDHostMount(dir.c_str()));
    OSHostSetReportEnabled(true);
  }
  rmdir(table.c_str());
}

}  // namespace
