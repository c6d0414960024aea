// NAND host layer: a save through /tmp into the home directory, the result
// codes, refused names and links, completions on the main thread only, the
// space check, every injected fault, and new contents given all at once at
// the close.

#include "host/nand.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/byteorder.h"
#include "host/os.h"
#include "tests/support/testutil.h"

namespace {

// Runs NAND operations against a fresh host folder and checks the codes they give and the files
// they leave. An accepted asynchronous call answers twice: OK when it is queued, then its real
// result when NANDHostPoll completes it and Record stores that in gCalls. Run joins the two steps,
// and the fixture's Open, Read, Write, Close and SaveFile are built on it. They share one file
// record and one command block, so info holds one open file at a time. The root must be set before
// the first operation, and faults and limits are reset around each test because they live in the
// host layer.
struct Call {
  // Holds a result code, or for transfers and seeks the byte count or the new position.
  s32 result;
  NANDCommandBlock* block;
  std::thread::id thread;
};
// Kept in order of completion. It outlives a fixture, so SetUp empties it; tests that count
// completions rely on that start from zero.
std::vector<Call> gCalls;
// Takes no lock: it is meant to run on the main thread only, and the stored thread id lets a test
// prove that it did.
void Record(s32 result, NANDCommandBlock* block) { gCalls.push_back({result, block, std::this_thread::get_id()}); }

// Written out here so that the first test can compare it with the answer of NANDGetHomeDir.
constexpr const char* kHome = "/title/00010000/51534750/data";

// lstat looks at the entry itself, so a link counts as existing even when its target does not. Any
// lstat error reads as absent.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class NandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made absolute because NANDHostSetRoot refuses a relative path.
    root = std::filesystem::absolute(Test_TempDir("nand")).string();
    ASSERT_TRUE(NANDHostSetRoot(root.c_str()));
    NANDInit();
    // With inline mode off, an operation waits for the poll. Run depends on this: it expects its
    // one poll to complete exactly one operation.
    NANDHostSetInline(false);
    NANDHostClearFaults();
    NANDHostSetLimits(NANDHostLimits{});
    gCalls.clear();
  }
  void TearDown() override {
    NANDHostClearFaults();
    NANDHostSetLimits(NANDHostLimits{});
  }

  // Completes an accepted operation with one poll; its callback's result.
  s32 Run(s32 start) {
    // A refused call has queued nothing, so there is no completion to poll for. The start code is
    // passed on and the caller's comparison shows it too.
    if (start != NAND_RESULT_OK) {
      ADD_FAILURE() << "refused at the start with " << start;
      return start;
    }
    // The count is compared after the poll so that an older entry of gCalls is never taken for
    // this operation's result. An operation left pending by the test would also break the expected
    // count of 1.
    size_t before = gCalls.size();
    EXPECT_EQ(1u, NANDHostPoll());
    // 999 means Record ran zero times or more than once; no test here expects that value.
    if (gCalls.size() != before + 1) return 999;
    return gCalls.back().result;
  }

  std::string HostHome() const { return root + "/title/00010000/51534750/data"; }

  // These four return what the completion gave: 0 or an error for opening and closing, the number
  // of bytes moved for a transfer.
  s32 Open(const char* path, u8 mode) { return Run(NANDOpenAsync(path, &info, mode, Record, &block)); }
  s32 Write(const void* buf, u32 n) { return Run(NANDWriteAsync(&info, buf, n, Record, &block)); }
  s32 Read(void* buf, u32 n) { return Run(NANDReadAsync(&info, buf, n, Record, &block)); }
  s32 Close() { return Run(NANDCloseAsync(&info, Record, &block)); }

  // Writes a file in /tmp and moves it home, as the save manager does.
  void SaveFile(const char* name, const u8* data, u32 n) {
    // An ASSERT that fails in here leaves only this helper, not the test that called it. The file
    // must be created first, since opening for writing does not create it.
    std::string tmp = std::string("/tmp/") + name;
    ASSERT_EQ(0, Run(NANDCreateAsync(tmp.c_str(), NAND_PERM_OWNER_MASK, 0, Record, &block)));
    ASSERT_EQ(0, Open(tmp.c_str(), NAND_ACCESS_WRITE));
    ASSERT_EQ((s32)n, Write(data, n));
    ASSERT_EQ(0, Close());
    // The destination is the folder alone; the file keeps its name there.
    ASSERT_EQ(0, Run(NANDMoveAsync(tmp.c_str(), kHome, Record, &block)));
  }

  std::string root;
  NANDCommandBlock block{};
  NANDFileInfo info{};
  // Transfers need a buffer aligned to 32 bytes: a write from buf + 1 is refused as invalid.
  alignas(32) u8 buf[256] = {};
  alignas(32) u8 back[256] = {};
};

TEST_F(NandTest, ASaveWrittenInTmpAndMovedHomeReadsBack) {
  char home[NAND_MAX_PATH];
  ASSERT_EQ(0, NANDGetHomeDir(home));
  EXPECT_STREQ(kHome, home);
  // Seven is odd, so all 256 bytes differ and shifted data would show: index 36 gives 253, index
  // 37 gives 260, stored as 4. None of the first 32 is zero, which matters when zeros are written
  // over them below.
  for (u32 i = 0; i < sizeof buf; i++) buf[i] = (u8)(i * 7 + 1);
  SaveFile("game1.dat", buf, 128);

  std::string path = std::string(home) + "/game1.dat";
  NANDStatus st{};
  EXPECT_EQ(0, Run(NANDGetStatusAsync(path.c_str(), &st, Record, &block)));
  // The permission was given at the create in /tmp, so this also shows that the move carries it
  // along.
  EXPECT_EQ(NAND_PERM_OWNER_MASK, st.permission);
  EXPECT_EQ(NAND_RESULT_NOEXISTS, Run(NANDGetStatusAsync("/tmp/game1.dat", &st, Record, &block)));
  EXPECT_TRUE(Exists(HostHome() + "/game1.dat"));

  ASSERT_EQ(0, Open(path.c_str(), NAND_ACCESS_READ));
  EXPECT_EQ(128, Read(back, sizeof back));  // short at the end of the file
  EXPECT_EQ(0, memcmp(buf, back, 128));
  EXPECT_EQ(0, Close());

  // Saves overwrite in place: opening for writing neither truncates nor creates.
  ASSERT_EQ(0, Open(path.c_str(), NAND_ACCESS_WRITE));
  // A seek answers with the new position. The second seek goes back to 0, so the write below
  // covers bytes 0 to 31.
  EXPECT_EQ(32, Run(NANDSeekAsync(&info, 32, NAND_SEEK_SET, Record, &block)));
  EXPECT_EQ(0, Run(NANDSeekAsync(&info, 0, NAND_SEEK_SET, Record, &block)));
  alignas(32) u8 zeros[32] = {};
  EXPECT_EQ(32, Write(zeros, 32));
  // The synchronous close needs no poll, and the new contents are in the host file when it
  // returns.
  EXPECT_EQ(NAND_RESULT_OK, NANDClose(&info));
  std::vector<u8> host = Test_ReadFile(HostHome() + "/game1.dat");
  // Still 128 bytes after a write of 32: the rest was neither cut off nor changed.
  ASSERT_EQ(128u, host.size());
  EXPECT_EQ(0, memcmp(zeros, host.data(), 32));
  EXPECT_EQ(0, memcmp(buf + 32, host.data() + 32, 96));

  EXPECT_EQ(0, Run(NANDDeleteAsync(path.c_str(), Record, &block)));
  EXPECT_FALSE(Exists(HostHome() + "/game1.dat"));
  for (const Call& c : gCalls) EXPECT_EQ(&block, c.block);
}

TEST_F(NandTest, ResultCodesOfFailedOperations) {
  // buf is untouched in this test, so a.dat holds 64 zero bytes; the last comparison of its
  // contents relies on that.
  SaveFile("a.dat", buf, 64);
  std::string a = std::string(kHome) + "/a.dat";
  NANDStatus st{};
  // These answers depend on what is in the folders, so they come with the completion and need Run.
  // Bad arguments, further down, are refused by the call itself.
  EXPECT_EQ(NAND_RESULT_NOEXISTS, Run(NANDGetStatusAsync("/tmp/none", &st, Record, &block)));
  EXPECT_EQ(NAND_RESULT_NOEXISTS, Open("/tmp/none", NAND_ACCESS_READ));
  EXPECT_EQ(NAND_RESULT_NOEXISTS, Run(NANDDeleteAsync("/tmp/none", Record, &block)));
  EXPECT_EQ(NAND_RESULT_NOEXISTS, Run(NANDMoveAsync("/tmp/none", kHome, Record, &block)));
  EXPECT_EQ(NAND_RESULT_EXISTS, Run(NANDCreateAsync(a.c_str(), 0x30, 0, Record, &block)));

  // A move never replaces the file already in the destination.
  alignas(32) u8 other[64];
  memset(other, 0xEE, sizeof other);
  ASSERT_EQ(0, Run(NANDCreateAsync("/tmp/a.dat", 0x30, 0, Record, &block)));
  EXPECT_EQ(NAND_RESULT_EXISTS, Run(NANDMoveAsync("/tmp/a.dat", kHome, Record, &block)));
  // The file in /tmp was created but never written, so a size of 64 proves that the home file was
  // not replaced by the empty one.
  EXPECT_EQ(64u, Test_ReadFile(HostHome() + "/a.dat").size());

  // Modes, positions and buffers.
  ASSERT_EQ(0, Open(a.c_str(), NAND_ACCESS_WRITE));
  // The file is open for writing only. The read is accepted at the start and fails at its
  // completion.
  EXPECT_EQ(NAND_RESULT_ACCESS, Read(back, 32));
  // The file has 64 bytes: 65 lies past its end and -1 before its start, while 4 back from the end
  // gives 64 - 4 = 60.
  EXPECT_EQ(NAND_RESULT_INVALID, Run(NANDSeekAsync(&info, 65, NAND_SEEK_SET, Record, &block)));
  EXPECT_EQ(NAND_RESULT_INVALID, Run(NANDSeekAsync(&info, -1, NAND_SEEK_SET, Record, &block)));
  EXPECT_EQ(60, Run(NANDSeekAsync(&info, -4, NAND_SEEK_END, Record, &block)));
  EXPECT_EQ(NAND_RESULT_INVALID, NANDWriteAsync(&info, buf + 1, 8, Record, &block));
  EXPECT_EQ(NAND_RESULT_INVALID, NANDSeekAsync(&info, 0, 3, Record, &block));
  // A length of 0x80000000 could not be returned as a positive s32 byte count.
  EXPECT_EQ(NAND_RESULT_INVALID, NANDReadAsync(&info, back, 0x80000000u, Record, &block));
  EXPECT_EQ(NAND_RESULT_INVALID, NANDOpenAsync(a.c_str(), &info, 0, Record, &block));
  EXPECT_EQ(NAND_RESULT_INVALID, NANDCheckAsync(1, 1, nullptr, Record, &block));
  EXPECT_EQ(NAND_RESULT_INVALID, NANDGetStatusAsync(a.c_str(), nullptr, Record, &block));
  EXPECT_EQ(NAND_RESULT_INVALID, NANDGetHomeDir(nullptr));

  // A transfer queued before a synchronous close fails; closing twice, or a
  // record that was never opened, is refused without harm.
  ASSERT_EQ(0, NANDWriteAsync(&info, other, 32, Record, &block));
  EXPECT_EQ(0, NANDClose(&info));
  // The queued write still counts as one completion and its callback still runs, though its file
  // is no longer open.
  EXPECT_EQ(1u, NANDHostPoll());
  EXPECT_EQ(NAND_RESULT_INVALID, gCalls.back().result);
  EXPECT_EQ(NAND_RESULT_INVALID, NANDClose(&info));
  NANDFileInfo never{};
  EXPECT_EQ(NAND_RESULT_INVALID, NANDClose(&never));
  NANDFileInfo garbage{};
  // Filled with a pattern, as a record in uninitialised memory might be; the close must see that
  // it names no open file.
  memset(&garbage, 0xA5, sizeof garbage);
  EXPECT_EQ(NAND_RESULT_INVALID, NANDClose(&garbage));
  // The asynchronous close accepts the same record at the start and gives the refusal at its
  // completion.
  EXPECT_EQ(NAND_RESULT_INVALID, Run(NANDCloseAsync(&garbage, Record, &block)));
  EXPECT_EQ(NAND_RESULT_INVALID, Read(back, 32));
  // The write of 0xEE bytes that was overtaken by the close must have moved nothing, so the zeros
  // are still there.
  EXPECT_EQ(0, memcmp(Test_ReadFile(HostHome() + "/a.dat").data(), buf, 64));

  // The queue is bounded; a full queue answers busy at the start.
  s32 r = NAND_RESULT_OK;
  // Counts accepted calls only. The bound of 1000 just ends the loop if the queue never fills, and
  // the check for busy then fails.
  u32 queued = 0;
  while (queued < 1000 && (r = NANDGetStatusAsync(a.c_str(), &st, Record, &block)) == 0) queued++;
  EXPECT_EQ(NAND_RESULT_BUSY, r);
  // The poll completes as many operations as were accepted, so the call answered with busy left
  // nothing in the queue.
  EXPECT_EQ(queued, NANDHostPoll());
  OSHostSetReportEnabled(false);
  EXPECT_FALSE(NANDHostSetRoot("relative/nand"));
  OSHostSetReportEnabled(true);
}

TEST_F(NandTest, LimitsOnOpenFilesFilesAndBlocks) {
  SaveFile("a.dat", buf, 64);
  std::string a = std::string(kHome) + "/a.dat";
  NANDFileInfo many[NAND_HOST_MAX_OPEN_FILES + 1] = {};
  // All opens are queued before a single poll. Each is accepted at the start; the limit on open
  // files is applied when they complete, in order, so the last one fails.
  for (NANDFileInfo& f : many) ASSERT_EQ(0, NANDOpenAsync(a.c_str(), &f, NAND_ACCESS_READ, Record, &block));
  NANDHostPoll();
  EXPECT_EQ(NAND_RESULT_MAXFD, gCalls.back().result);
  // Frees the slots for the rest of the test. The last record was never opened, so its close is
  // refused and the result is ignored.
  for (NANDFileInfo& f : many) NANDClose(&f);

  NANDHostLimits limits;
  // a.dat already counts as one file, so /tmp/b is the second and /tmp/c is over the limit: both
  // folders count together.
  limits.titleFiles = 2;
  limits.titleBlocks = 2;
  NANDHostSetLimits(limits);
  ASSERT_EQ(0, Run(NANDCreateAsync("/tmp/b", 0x30, 0, Record, &block)));
  EXPECT_EQ(NAND_RESULT_MAXFILES, Run(NANDCreateAsync("/tmp/c", 0x30, 0, Record, &block)));

  // a.dat holds one block; a write that would need two more moves nothing.
  std::vector<u8> big(NAND_BLOCK_SIZE + 64);
  // Rounds up to a multiple of 32: an address ending in 0x10 becomes 0x10 + 31 = 0x2F, then 0x20.
  // That skips at most 31 bytes, which the 64 spare bytes cover together with the extra byte
  // written below.
  u8* big32 = (u8*)(((uintptr_t)big.data() + 31) & ~(uintptr_t)31);
  ASSERT_EQ(0, Open("/tmp/b", NAND_ACCESS_RW));
  // One block for a.dat and two for this write make 3, over the limit of 2. Exactly one block then
  // fits, and a single further byte would begin another.
  EXPECT_EQ(NAND_RESULT_MAXBLOCKS, Write(big32, NAND_BLOCK_SIZE + 1));
  EXPECT_EQ((s32)NAND_BLOCK_SIZE, Write(big32, NAND_BLOCK_SIZE));
  EXPECT_EQ(NAND_RESULT_MAXBLOCKS, Write(big32, 1));
  EXPECT_EQ(0, Close());
  EXPECT_EQ(NAND_BLOCK_SIZE, Test_ReadFile(root + "/tmp/b").size());
}

TEST_F(NandTest, CheckAnswersByUsageAndLimits) {
  std::vector<u8> data(NAND_BLOCK_SIZE + 64);
  u8* p = (u8*)(((uintptr_t)data.data() + 31) & ~(uintptr_t)31);
  SaveFile("two.dat", p, NAND_BLOCK_SIZE + 1);  // two blocks, one file
  // Set after the save so that the small limits apply only to the checks.
  NANDHostLimits limits;
  limits.titleBlocks = 10, limits.titleFiles = 4, limits.systemBlocks = 9, limits.systemFiles = 3;
  NANDHostSetLimits(limits);
  // The title's limits count what it already uses, here 2 blocks and 1 file; the system's limits
  // look at the request alone. For 8 blocks and 3 files, 2 + 8 = 10 and 1 + 3 = 4 just fit the
  // title, and 8 and 3 fit the system's 9 and 3. The last row would wrap in 32 bits, as 2 +
  // 0xFFFFFFFF is 1, yet must still raise all four flags.
  struct Case {
    u32 blocks, files, answer;
  } cases[] = {
      {8, 3, 0},
      {9, 3, NAND_CHECK_TITLE_BLOCKS},
      {8, 4, NAND_CHECK_TITLE_FILES | NAND_CHECK_SYSTEM_FILES},
      {10, 1, NAND_CHECK_TITLE_BLOCKS | NAND_CHECK_SYSTEM_BLOCKS},
      {0, 0, 0},
      {0xFFFFFFFF, 0xFFFFFFFF, 15},
  };
  for (const Case& c : cases) {
    // Preset to a value no case expects, so that an answer of 0 has to be written by the check.
    u32 answer = 0xDEAD;
    // A request that does not fit is still a successful check: the result is 0 and the flags carry
    // the answer.
    EXPECT_EQ(0, Run(NANDCheckAsync(c.blocks, c.files, &answer, Record, &block)));
    EXPECT_EQ(c.answer, answer) << c.blocks << " blocks, " << c.files << " files";
  }
  // Injected answers, as the console gives them when the check itself fails.
  NANDHostInjectCheck(NAND_RESULT_ALLOC_FAILED, NAND_CHECK_SYSTEM_BLOCKS, 1);
  u32 answer = 0;
  EXPECT_EQ(NAND_RESULT_ALLOC_FAILED, Run(NANDCheckAsync(1, 1, &answer, Record, &block)));
  // The flags are filled in even though the check failed. The injection was for one call, so the
  // next check gives the real answer.
  EXPECT_EQ(NAND_CHECK_SYSTEM_BLOCKS, answer);
  EXPECT_EQ(0, Run(NANDCheckAsync(1, 1, &answer, Record, &block)));
  EXPECT_EQ(0u, answer);
}

TEST_F(NandTest, NamesThatWouldLeaveTheTwoFoldersAreRefused) {
  // Five characters longer than NAND_MAX_PATH.
  std::string longPath = "/tmp/" + std::string(NAND_MAX_PATH, 'a');
  struct Case {
    const char* path;
    // INVALID stands for a path that is malformed or names a folder itself, ACCESS for a
    // well-formed path outside the two folders. "/tmpx/a" shows that a matching prefix is not
    // enough: the folder name must end there.
    s32 result;
  } cases[] = {
      {nullptr, NAND_RESULT_INVALID},
      {"", NAND_RESULT_INVALID},
      {"game1.dat", NAND_RESULT_INVALID},
      {"/tmp", NAND_RESULT_INVALID},
      {"/tmp/", NAND_RESULT_INVALID},
      {"/tmp/.", NAND_RESULT_INVALID},
      {"/tmp/..", NAND_RESULT_INVALID},
      {"/tmp/../x", NAND_RESULT_INVALID},
      {"/tmp//x", NAND_RESULT_INVALID},
      {"/tmp/a/b", NAND_RESULT_INVALID},
      {"/tmp/x/", NAND_RESULT_INVALID},
      {"/tmp/abcdefghijklm", NAND_RESULT_INVALID},  // 13 characters
      {"/tmp/tab\there", NAND_RESULT_INVALID},
      {"/tmp/caf\xE9", NAND_RESULT_INVALID},
      {longPath.c_str(), NAND_RESULT_INVALID},
      {"/title/00010000/51534750/data", NAND_RESULT_INVALID},
      {"/title/00010000/51534750/data/../../x", NAND_RESULT_INVALID},
      {"/title/00010000/51534750/x", NAND_RESULT_ACCESS},
      {"/title/00010000/00000001/data/x", NAND_RESULT_ACCESS},
      {"/tmpx/a", NAND_RESULT_ACCESS},
      {"/shared2/a", NAND_RESULT_ACCESS},
      {"/", NAND_RESULT_ACCESS},
  };
  NANDStatus st;
  for (const Case& c : cases) {
    const char* what = c.path ? c.path : "(null)";
    // Called without Run, because a bad name is refused by the call itself; the pending count
    // after the loop confirms that nothing was queued.
    EXPECT_EQ(c.result, NANDCreateAsync(c.path, 0x30, 0, Record, &block)) << what;
    EXPECT_EQ(c.result, NANDOpenAsync(c.path, &info, NAND_ACCESS_READ, Record, &block)) << what;
    EXPECT_EQ(c.result, NANDGetStatusAsync(c.path, &st, Record, &block)) << what;
    EXPECT_EQ(c.result, NANDDeleteAsync(c.path, Record, &block)) << what;
    EXPECT_EQ(c.result, NANDMoveAsync(c.path, kHome, Record, &block)) << what;
  }
  EXPECT_EQ(0u, NANDHostPending());
  // The source is a valid name, so each refusal is due to the destination. That must be exactly
  // one of the two folders, without a trailing slash or a file name.
  for (const char* dest : {"/tmp/", "/tmp/x", "/", "..", "/title/00010000/51534750/data/.."})
    EXPECT_NE(0, NANDMoveAsync("/tmp/x", dest, Record, &block)) << dest;
  EXPECT_EQ(0u, NANDHostPending());
  // Twelve printable characters are a name.
  EXPECT_EQ(0, Run(NANDCreateAsync("/tmp/ab cd-ef.g~x", 0x30, 0, Record, &block)));
  EXPECT_TRUE(Exists(root + "/tmp/ab cd-ef.g~x"));
}

TEST_F(NandTest, LinksAreNeverFollowed) {
  std::string outside = Test_TempDir("nand_outside");
  FILE* f = fopen((outside + "/secret").c_str(), "wb");
  ASSERT_TRUE(f);
  fputs("secret", f);
  fclose(f);
  NANDStatus st;
  // The first operation on a root prepares its folders. It has to come before the links are
  // placed, since the home folder must exist by then and preparing empties /tmp.
  EXPECT_EQ(NAND_RESULT_NOEXISTS, Run(NANDGetStatusAsync("/tmp/none", &st, Record, &block)));
  ASSERT_EQ(0, symlink((outside + "/secret").c_str(), (HostHome() + "/link.dat").c_str()));
  ASSERT_EQ(0, symlink(outside.c_str(), (root + "/tmp/dir").c_str()));
  std::string link = std::string(kHome) + "/link.dat";
  // The link itself is refused for every operation on an existing entry, even deleting, while a
  // create only finds its name taken.
  EXPECT_EQ(NAND_RESULT_ACCESS, Run(NANDGetStatusAsync(link.c_str(), &st, Record, &block)));
  EXPECT_EQ(NAND_RESULT_ACCESS, Open(link.c_str(), NAND_ACCESS_RW));
  EXPECT_EQ(NAND_RESULT_ACCESS, Run(NANDDeleteAsync(link.c_str(), Record, &block)));
  EXPECT_EQ(NAND_RESULT_ACCESS, Run(NANDMoveAsync(link.c_str(), "/tmp", Record, &block)));
  EXPECT_EQ(NAND_RESULT_EXISTS, Run(NANDCreateAsync(link.c_str(), 0x30, 0, Record, &block)));
  EXPECT_EQ(NAND_RESULT_ACCESS, Open("/tmp/dir", NAND_ACCESS_READ));
  EXPECT_EQ(NAND_RESULT_ACCESS, Run(NANDDeleteAsync("/tmp/dir", Record, &block)));
  // The target must be unchanged after the attempts to open it for writing and to delete it.
  std::vector<u8> secret = Test_ReadFile(outside + "/secret");
  EXPECT_EQ("secret", std::string(secret.begin(), secret.end()));

  // A home folder that is a link makes the whole root unusable.
  std::string root2 = std::filesystem::absolute(Test_TempDir("nand_linked")).string();
  ASSERT_EQ(0, mkdir((root2 + "/title").c_str(), 0700));
  ASSERT_EQ(0, symlink(outside.c_str(), (root2 + "/title/00010000").c_str()));
  // Setting the root succeeds because the folders are not looked at yet. The first operation finds
  // the link and fails at the start, even for a path in /tmp.
  ASSERT_TRUE(NANDHostSetRoot(root2.c_str()));
  OSHostSetReportEnabled(false);
  EXPECT_EQ(NAND_RESULT_FATAL, NANDCreateAsync("/tmp/x", 0x30, 0, Record, &block));
  OSHostSetReportEnabled(true);
  // No folder may have been made through the link while the home path was being prepared.
  EXPECT_FALSE(Exists(outside + "/51534750"));
}

TEST_F(NandTest, TmpIsEmptiedWhenARootIsFirstUsed) {
  ASSERT_EQ(0, Run(NANDCreateAsync("/tmp/left.dat", 0x30, 0, Record, &block)));
  SaveFile("kept.dat", buf, 32);
  ASSERT_TRUE(NANDHostSetRoot(root.c_str()));  // as a new run would
  NANDStatus st;
  EXPECT_EQ(NAND_RESULT_NOEXISTS, Run(NANDGetStatusAsync("/tmp/left.dat", &st, Record, &block)));
  // Had the old file merely been hidden, this create would answer that it exists.
  EXPECT_EQ(0, Run(NANDCreateAsync("/tmp/left.dat", 0x30, 0, Record, &block)));
  std::string kept = std::string(kHome) + "/kept.dat";
  EXPECT_EQ(0, Run(NANDGetStatusAsync(kept.c_str(), &st, Record, &block)));
}

TEST_F(NandTest, CompletionsRunOnlyOnTheMainThreadAtThePoll) {
  NANDStatus st;
  // Accepted although the file is missing: that answer comes only with the completion.
  ASSERT_EQ(0, NANDGetStatusAsync("/tmp/none", &st, Record, &block));
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(1u, NANDHostPending());
  u32 ranElsewhere = 99;
  // The lambda uses locals of the test by reference, so the thread is joined before they are read.
  std::thread other([&] {
    ranElsewhere = NANDHostPoll();
    // An operation started here still completes on the main thread.
    NANDGetStatusAsync("/tmp/none", &st, Record, &block);
  });
  other.join();
  EXPECT_EQ(0u, ranElsewhere);
  EXPECT_TRUE(gCalls.empty());
  // Two completions: the call that the other thread's poll left alone, and the one that thread
  // queued itself.
  EXPECT_EQ(2u, NANDHostPoll());
  ASSERT_EQ(2u, gCalls.size());
  for (const Call& c : gCalls) EXPECT_EQ(std::this_thread::get_id(), c.thread);

  // A callback's own call completes at the next poll; in inline mode a call
  // completes before it returns.
  ASSERT_EQ(0, NANDGetStatusAsync(
                   "/tmp/none", &st,
                   [](s32, NANDCommandBlock* b) {
                     // Static because the nested operation fills it at a later poll, when a local
                     // of this callback would be gone.
                     static NANDStatus s;
                     NANDGetStatusAsync("/tmp/none", &s, Record, b);
                   },
                   &block));
  // Completes only what was queued before the poll began. The outer callback does not use Record,
  // so gCalls grows from 2 to 3 with the nested call alone.
  EXPECT_EQ(1u, NANDHostPoll());
  EXPECT_EQ(1u, NANDHostPending());
  EXPECT_EQ(1u, NANDHostPoll());
  EXPECT_EQ(3u, gCalls.size());
  NANDHostSetInline(true);
  ASSERT_EQ(0, NANDGetStatusAsync("/tmp/none", &st, Record, &block));
  EXPECT_EQ(4u, gCalls.size());
  NANDHostSetInline(false);
}

TEST_F(NandTest, InjectedFaults) {
  SaveFile("a.dat", buf, 64);
  std::string a = std::string(kHome) + "/a.dat";
  NANDStatus st;

  // Busy twice at the completion, then the real answer.
  NANDHostInjectResult(NAND_OP_STATUS, NAND_RESULT_BUSY, 2);
  EXPECT_EQ(NAND_RESULT_BUSY, Run(NANDGetStatusAsync(a.c_str(), &st, Record, &block)));
  EXPECT_EQ(NAND_RESULT_BUSY, Run(NANDGetStatusAsync(a.c_str(), &st, Record, &block)));
  EXPECT_EQ(0, Run(NANDGetStatusAsync(a.c_str(), &st, Record, &block)));

  // Faults at the start of a transfer queue nothing.
  ASSERT_EQ(0, Open(a.c_str(), NAND_ACCESS_RW));
  struct StartCase {
    NANDHostOp op;
    s32 result;
  } starts[] = {{NAND_OP_READ, NAND_RESULT_BUSY},
                {NAND_OP_READ, NAND_RESULT_CORRUPT},
                {NAND_OP_WRITE, NAND_RESULT_ECC_CRIT},
                {NAND_OP_WRITE, NAND_RESULT_CORRUPT}};
  for (const StartCase& c : starts) {
    // Armed for a single call, which uses it up, so the next case starts with no fault left. The
    // calls bypass Run, which would report a refused start as a failure.
    NANDHostInjectStart(c.op, c.result, 1);
    s32 r = c.op == NAND_OP_READ ? NANDReadAsync(&info, back, 32, Record, &block)
                                 : NANDWriteAsync(&info, back, 32, Record, &block);
    EXPECT_EQ(c.result, r);
    EXPECT_EQ(0u, NANDHostPending());
  }

  // Short transfers really move fewer bytes.
  NANDHostInjectShortTransfer(NAND_OP_READ, 5, 1);
  // The refused transfers did not move the file position, so this reads from the start: 32 - 5 =
  // 27 bytes.
  EXPECT_EQ(27, Read(back, 32));
  EXPECT_EQ(0, memcmp(back, buf, 27));
  memset(back, 0x77, 32);
  EXPECT_EQ(0, Run(NANDSeekAsync(&info, 0, NAND_SEEK_SET, Record, &block)));
  // Cutting 40 from a write of 32 gives 0, not a negative count. Nothing was moved, so the close
  // still succeeds and the file keeps its zeros instead of the 0x77 bytes.
  NANDHostInjectShortTransfer(NAND_OP_WRITE, 40, 1);
  EXPECT_EQ(0, Write(back, 32));
  EXPECT_EQ(0, Close());
  EXPECT_EQ(0, memcmp(buf, Test_ReadFile(HostHome() + "/a.dat").data(), 64));

  // A completion fault does no work: -12 on open opens nothing, -4 on create
  // creates nothing.
  NANDHostInjectResult(NAND_OP_OPEN, NAND_RESULT_NOEXISTS, 1);
  EXPECT_EQ(NAND_RESULT_NOEXISTS, Open(a.c_str(), NAND_ACCESS_READ));
  // The failed open left no open file in info, so there is nothing to close.
  EXPECT_EQ(NAND_RESULT_INVALID, NANDClose(&info));
  NANDHostInjectResult(NAND_OP_CREATE, NAND_RESULT_CORRUPT, 1);
  EXPECT_EQ(NAND_RESULT_CORRUPT, Run(NANDCreateAsync("/tmp/n", 0x30, 0, Record, &block)));
  EXPECT_FALSE(Exists(root + "/tmp/n"));
  NANDHostInjectStart(NAND_OP_DELETE, NAND_RESULT_BUSY, 3);
  // The three injected refusals are used up here; the delete after them really runs.
  for (int i = 0; i < 3; i++) EXPECT_EQ(NAND_RESULT_BUSY, NANDDeleteAsync(a.c_str(), Record, &block));
  EXPECT_EQ(0, Run(NANDDeleteAsync(a.c_str(), Record, &block)));

  NANDHostInjectResult(NAND_OP_MOVE, NAND_RESULT_BUSY, 5);
  NANDHostClearFaults();
  // All five injected busy answers were dropped, so the move gives its real result: /tmp/n was
  // never created.
  EXPECT_EQ(NAND_RESULT_NOEXISTS, Run(NANDMoveAsync("/tmp/n", kHome, Record, &block)));
}

TEST_F(NandTest, BannerFixedPart) {
  static NANDBanner banner;
  // The fill pattern shows which bytes NANDInitBanner writes and which it leaves to the caller.
  memset(&banner, 0xCC, sizeof banner);
  // Forty characters without a terminating zero, more than the 32 that the title field holds.
  std::vector<u16> title(40, 0);
  for (u32 i = 0; i < 40; i++) title[i] = (u16)(0x100 + i);
  const u16 empty[] = {0};
  NANDInitBanner(&banner, 0, title.data(), empty);
  const u8* b = (const u8*)&banner;
  EXPECT_EQ(NAND_BANNER_SIGNATURE, ReadBE32(b));
  EXPECT_EQ(0u, ReadBE32(b + 4));
  EXPECT_EQ(0u, ReadBE16(b + 8));
  EXPECT_EQ(0x100u, ReadBE16(b + 32));
  // The last title character is at 32 + 31 * 2 = 94 and is 0x100 + 31 = 0x11F. Byte 96 begins the
  // second text, which is empty here and therefore zero up to 159.
  EXPECT_EQ(0x11Fu, ReadBE16(b + 32 + 62));  // 32 characters, no more
  for (u32 i = 96; i < 160; i++) ASSERT_EQ(0, b[i]) << i;
  EXPECT_EQ(0xCC, b[160]);
  EXPECT_EQ(0xCC, b[sizeof banner - 1]);
  const u16 hi[] = {'H', 'i', 0};
  NANDInitBanner(&banner, 0x10, hi, nullptr);
  EXPECT_EQ(0x10u, ReadBE32(b + 4));
  EXPECT_EQ('i', ReadBE16(b + 34));
  // The longer title of the first call left 0x102 here, so a zero shows that the shorter one
  // overwrote it.
  EXPECT_EQ(0u, ReadBE16(b + 36));
}

}  // namespace

// Lists the host folder's entries.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  // The order of entries is unspecified, so tests compare only lists of one name. Names beginning
  // with a dot are included, which is how a leftover copy would show.
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

TEST_F(NandTest, WrittenContentsAppearWholeOnlyAtTheClose) {
  for (u32 i = 0; i < sizeof buf; i++) buf[i] = (u8)(i + 1);
  SaveFile("a.dat", buf, 128);
  std::string a = std::string(kHome) + "/a.dat";
  std::vector<u8> before = Test_ReadFile(HostHome() + "/a.dat");

  ASSERT_EQ(0, Open(a.c_str(), NAND_ACCESS_RW));
  alignas(32) u8 ones[64];
  memset(ones, 1, sizeof ones);
  EXPECT_EQ(64, Write(ones, 64));
  // Until the close the file and other readers keep the old contents; the
  // writer reads its own.
  EXPECT_EQ(before, Test_ReadFile(HostHome() + "/a.dat"));
  // The reader needs its own record, because info still holds the writer's open file.
  NANDFileInfo reader{};
  ASSERT_EQ(0, Run(NANDOpenAsync(a.c_str(), &reader, NAND_ACCESS_READ, Record, &block)));
  EXPECT_EQ(64, Run(NANDReadAsync(&reader, back, 64, Record, &block)));
  EXPECT_EQ(0, memcmp(back, buf, 64));
  EXPECT_EQ(0, NANDClose(&reader));
  // The write left the position at 64, so this reads bytes 64 to 127 without a seek.
  EXPECT_EQ(64, Read(back, 64));  // the rest of the file, from the copy
  EXPECT_EQ(0, memcmp(back, buf + 64, 64));
  // The copy is not counted as one of the title's files.
  u32 answer = 99;
  NANDHostLimits limits;
  limits.titleFiles = 2;
  NANDHostSetLimits(limits);
  // a.dat and one more file make 2, just within the limit; counting the copy as well would make 3
  // and raise a flag.
  EXPECT_EQ(0, Run(NANDCheckAsync(0, 1, &answer, Record, &block)));
  EXPECT_EQ(0u, answer);

  EXPECT_EQ(0, Close());
  std::vector<u8> after = Test_ReadFile(HostHome() + "/a.dat");
  ASSERT_EQ(128u, after.size());
  EXPECT_EQ(0, memcmp(after.data(), ones, 64));
  EXPECT_EQ(0, memcmp(after.data() + 64, buf + 64, 64));
  EXPECT_EQ(std::vector<std::string>{"a.dat"}, Entries(HostHome()));
}

// Each fault ends the writing of a.dat: the file keeps its previous contents
// and no copy stays behind.
TEST_F(NandTest, AFailedWriteOrCloseKeepsThePreviousContents) {
  for (u32 i = 0; i < sizeof buf; i++) buf[i] = (u8)(i * 5);
  SaveFile("a.dat", buf, 256);
  std::string a = std::string(kHome) + "/a.dat";
  const std::vector<u8> saved = Test_ReadFile(HostHome() + "/a.dat");
  alignas(32) u8 data[256];
  memset(data, 0xEE, sizeof data);

  // clang-format off
  struct Case {
    const char* what;
    // Called inside the loop, so each fault is armed only after the previous case has been
    // cleared.
    void (*arm)();
    // When the open is expected to fail, the write and close columns are not used. The copy is
    // made at the open and takes 256 bytes: 10 is too little for it, while 300 leaves 44, too
    // little for the write. The cut write moves 256 - 100 = 156 bytes, and the close then reports
    // failure.
    s32 open, write, close;
  } cases[] = {
      {"disk full at the copy",  [] { NANDHostInjectDiskFull(10); },  NAND_RESULT_MAXBLOCKS, 0, 0},
      {"disk full at the write", [] { NANDHostInjectDiskFull(300); }, 0, NAND_RESULT_MAXBLOCKS, NAND_RESULT_MAXBLOCKS},
      {"write cut short",        [] { NANDHostInjectShortTransfer(NAND_OP_WRITE, 100, 1); }, 0, 156, NAND_RESULT_UNKNOWN},
      {"close fails",            [] { NANDHostInjectResult(NAND_OP_CLOSE, NAND_RESULT_UNKNOWN, 1); }, 0, 256, NAND_RESULT_UNKNOWN},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arm();
    ASSERT_EQ(c.open, Open(a.c_str(), NAND_ACCESS_WRITE));
    if (c.open == 0) {
      EXPECT_EQ(c.write, Write(data, sizeof data));
      EXPECT_EQ(c.close, Close());
    }
    // The record is closed even after a failed close, so a caller cannot try the same close again.
    EXPECT_EQ(NAND_RESULT_INVALID, NANDClose(&info));
    NANDHostClearFaults();
    EXPECT_EQ(saved, Test_ReadFile(HostHome() + "/a.dat"));
    EXPECT_EQ(std::vector<std::string>{"a.dat"}, Entries(HostHome()));
  }
  // The same write then goes through.
  ASSERT_EQ(0, Open(a.c_str(), NAND_ACCESS_WRITE));
  EXPECT_EQ(256, Write(data, sizeof data));
  EXPECT_EQ(0, NANDClose(&info));
  EXPECT_EQ(std::vector<u8>(data, data + 256), Test_ReadFile(HostHome() + "/a.dat"));
}

TEST_F(NandTest, CopiesLeftByAKilledProcessGoWhenTheFolderIsNextOpened) {
  SaveFile("a.dat", buf, 64);
  // These names have 13 characters, one more than a NAND path accepts, so they cannot clash with a
  // saved file. They are planted after the save, since its first call already prepared the folder.
  for (const char* name : {".qs-shadow-03", ".qs-shadow-15"}) {
    FILE* f = fopen((HostHome() + "/" + name).c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("torn", f);
    fclose(f);
  }
  ASSERT_TRUE(NANDHostSetRoot(root.c_str()));
  NANDStatus st;
  // The first call after the root is set prepares the folders again, which removes the planted
  // copies but keeps a.dat.
  EXPECT_EQ(0, Run(NANDGetStatusAsync((std::string(kHome) + "/a.dat").c_str(), &st, Record, &block)));
  EXPECT_EQ(std::vector<std::string>{"a.dat"}, Entries(HostHome()));
}
