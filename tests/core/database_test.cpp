// The file database: name rules, the job's states and frames, raw files,
// handlers, groups and flushes, failures, the low end of the file heap,
// SYSTEM.CNF through the database, and an allocation-failure sweep.

#include <cstring>

#include "core/crc32.h"
#include "core/db.h"
#include "core/job.h"
#include "core/systemcnf.h"
#include "gfx/fontset.h"
#include "tests/core/stream_fixture.h"
#include "tests/support/allocsweep.h"
#include "tools/bakelib/dataset_writer.h"

namespace {

struct Load {
  int status = 0;
  int calls = 0;
  u32 size = 0;
  std::vector<u8> bytes;
  void* data = nullptr;
};

void OnLoad(Database*, void* data, u32 size, void* user, int status) {
  Load* l = static_cast<Load*>(user);
  l->status = status;
  l->calls++;
  l->size = size;
  l->data = data;
  if (status == DB_STATUS_LOADED && data) {
    l->bytes.assign(static_cast<u8*>(data), static_cast<u8*>(data) + size);
    Mem_Free(data);
  }
}

struct Handled {
  int calls = 0;
  std::string name, extension;
  u32 size = 0;
  int group = 0;
};

void OnHandler(const DBFileQEntry* e, const char* ext, void* user) {
  Handled* h = static_cast<Handled*>(user);
  h->calls++;
  h->name = e->name;
  h->extension = ext;
  h->size = e->size;
  h->group = e->group;
  Mem_Free(e->data);
}

class DatabaseTest : public StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    JobLib_EnsureManagers();
    WriteDiscFile("levels/a.wii", StreamPattern(20000, 3));
    WriteDiscFile("global/scripts/x.ds", StreamPattern(300, 4));
    WriteDiscFile("notes.txt", StreamPattern(8192, 5));
    WriteDiscFile("empty.txt", {});
    const char cnf[] = "BOOT2 = cdrom0:\\SLUS_123.45;1\nVMODE = PAL\n";
    WriteDiscFile("system.cnf", std::vector<u8>(cnf, cnf + sizeof cnf - 1));
    // Two data sets sharing texture key 77; one with a single array in slot 15.
    WriteDiscFile("sets/one.wii",
                  bake::DatasetImage({{0, {{77, {1, 1, 1, 1}}, {78, {2}}}}, {9, {{5, {9}}, {5, {10}}}}}));
    WriteDiscFile("sets/two.wii", bake::DatasetImage({{0, {{77, {3, 3, 3, 3}}}}, {9, {{5, {11}}}}}));
    WriteDiscFile("sets/single.wii", bake::DatasetImage({{15, {{1, {4}}}}}));
    // A valid data set under a raw file's name.
    WriteDiscFile("sets/raw.txt", bake::DatasetImage({{0, {{77, {1, 1, 1, 1}}}}, {9, {{5, {9}}}}}));
    Mount();
  }
  void TearDown() override {
    DB_Delete();
    StreamFixture::TearDown();
  }
  void Frames(int n) {
    for (int i = 0; i < n; i++) JobLib_ExecuteUpdateJobs(1.0f / 60);
  }
  // Frames until nothing is pending; the number it took.
  int RunUntilDone(int limit = 50) {
    int n = 0;
    while (DB_Pending() > 0 && n < limit) {
      Frames(1);
      n++;
    }
    return n;
  }
  bool NewDB() {
    return InHeap([] { return DB_New(nullptr, nullptr); });
  }
};

TEST_F(DatabaseTest, NamesAndRawFiles) {
  ASSERT_TRUE(NewDB());
  Load a, x, notes;
  DB_QFile(5, "Levels/A", OnLoad, &a);
  DB_QFile(5, "global/scripts/x.ds", OnLoad, &x);
  DB_QFile(5, "notes.txt", OnLoad, &notes);
  EXPECT_EQ(3, DB_Pending());
  EXPECT_EQ(20000u + 300u + 8192u, Database_PendingBytes(DB_GetDatabase()));
  Frames(2);
  EXPECT_EQ(0, a.calls);          // a file takes at least three frames
  OSHostSetReportEnabled(false);
  EXPECT_EQ(11, RunUntilDone());  // a start frame, then four frames per file
  // A baked file is a data set: these bytes are a damaged one.
  EXPECT_EQ(DB_STATUS_FAILED, a.status);
  EXPECT_EQ(StreamPattern(300, 4), x.bytes);
  EXPECT_EQ(StreamPattern(8192, 5), notes.bytes);
  EXPECT_EQ(0u, Database_PendingBytes(DB_GetDatabase()));
}

// A file of no form the database hands out (missing, empty, a baked file
// that is no data set, a data set under a raw file's name) is reported as
// damaged when no caller could judge it (queued without a callback, or
// baked), never freed in silence; a raw file's caller judges its own from
// status 4, and never gets a data set it would free as bytes.
TEST_F(DatabaseTest, FilesOfNoFormAreDamaged) {
  ASSERT_TRUE(NewDB());
  DVDHostSetBadFileIsReadError(true);
  OSHostSetReportEnabled(false);
  struct Case {
    const char* name;
    bool callback;
    int status;  // the callback's
    bool damaged;
  };
  const Case cases[] = {
      {"levels/a", false, 0, true},                       // baked, not a data set
      {"levels/a", true, DB_STATUS_FAILED, true},
      {"notes.txt", false, 0, true},                      // nobody would own it
      {"empty.txt", false, 0, true},                      // empty
      {"empty.txt", true, DB_STATUS_FAILED, false},
      {"notes.txt", true, DB_STATUS_LOADED, false},       // raw, to its caller
      {"sets/two", false, 0, false},
      {"missing.txt", false, 0, true},                    // missing
      {"missing.txt", true, DB_STATUS_FAILED, false},
      {"levels/missing", true, DB_STATUS_FAILED, true},
      {"sets/raw.txt", false, 0, true},                   // a data set under a raw name
      {"sets/raw.txt", true, DB_STATUS_FAILED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.callback ? " with a callback" : ""));
    DVDHostClearDriveStatus();
    ContentMgr::mErrorCode = 0;
    Load l;
    DB_QFile(9, c.name, c.callback ? OnLoad : nullptr, &l);
    RunUntilDone();
    EXPECT_EQ(c.callback ? 1 : 0, l.calls);
    EXPECT_EQ(c.status, l.status);
    if (c.status == DB_STATUS_FAILED) {
      EXPECT_EQ(nullptr, l.data);
    }
    EXPECT_EQ(c.damaged ? 1u : 0u, DVDHostBadFileCount());
  }
  DVDHostSetBadFileIsReadError(false);
  DVDHostClearDriveStatus();
  ContentMgr::mErrorCode = 0;
}

TEST_F(DatabaseTest, HandlersTakeFilesWithoutCallback) {
  ASSERT_TRUE(NewDB());
  Handled ds, txt;
  EXPECT_TRUE(DB_RegisterExtension(".ds", OnHandler, &ds));
  EXPECT_TRUE(DB_RegisterExtension(".txt", OnHandler, &txt));
  Load withCallback;
  DB_QFile(7, "global/scripts/x.ds", OnLoad, &withCallback);
  DB_QFile(7, "Global/Scripts/x.ds", nullptr, nullptr);
  RunUntilDone();
  EXPECT_EQ(DB_STATUS_LOADED, withCallback.status);
  EXPECT_EQ(StreamPattern(300, 4), withCallback.bytes);
  EXPECT_EQ(1, ds.calls);
  EXPECT_EQ("global/scripts/x.ds", ds.name);
  EXPECT_EQ(".ds", ds.extension);
  EXPECT_EQ(300u, ds.size);
  EXPECT_EQ(7, ds.group);
  EXPECT_EQ(0, txt.calls);
  for (int i = 2; i < DB_MAX_EXTENSIONS; i++) EXPECT_TRUE(DB_RegisterExtension(".x", OnHandler, &ds));
  EXPECT_FALSE(DB_RegisterExtension(".y", OnHandler, &ds));
}

TEST_F(DatabaseTest, FailuresFlushesAndTheFullQueue) {
  ASSERT_TRUE(NewDB());
  Load missing, empty, flushed, kept, dropped;
  DB_QFile(5, "missing.txt", OnLoad, &missing);
  DB_QFile(5, "empty.txt", OnLoad, &empty);
  DB_QFile(5, "notes.txt", OnLoad, &flushed);
  DB_QFile(6, "notes.txt", OnLoad, &kept);
  DB_Flush(5);
  for (int i = 4; i < DB_MAX_QUEUED; i++) DB_QFile(6, "notes.txt", nullptr, nullptr);
  OSHostSetReportEnabled(false);
  DB_QFile(6, "notes.txt", OnLoad, &dropped);  // the 33rd: refused at once, not left waiting
  EXPECT_EQ(DB_MAX_QUEUED, DB_Pending());
  EXPECT_EQ(1, dropped.calls);
  EXPECT_EQ(DB_STATUS_FAILED, dropped.status);
  RunUntilDone(400);
  EXPECT_EQ(0, DB_Pending());
  EXPECT_EQ(DB_STATUS_CANCELLED, missing.status);  // flushed before its turn
  EXPECT_EQ(DB_STATUS_CANCELLED, empty.status);
  EXPECT_EQ(1, dropped.calls);
  EXPECT_EQ(DB_STATUS_CANCELLED, flushed.status);
  EXPECT_EQ(DB_STATUS_LOADED, kept.status);

  Load missing2, empty2;
  DB_QFile(5, "missing.txt", OnLoad, &missing2);
  DB_QFile(5, "empty.txt", OnLoad, &empty2);
  RunUntilDone();
  EXPECT_EQ(DB_STATUS_FAILED, missing2.status);
  // An empty file is no file: its caller hears so rather than waiting.
  EXPECT_EQ(1, empty2.calls);
  EXPECT_EQ(DB_STATUS_FAILED, empty2.status);

  // Flush(0) empties the queue without callbacks; the file in work goes on.
  Load inWork, queued;
  DB_QFile(5, "notes.txt", OnLoad, &inWork);
  DB_QFile(5, "notes.txt", OnLoad, &queued);
  Frames(2);  // the first is being opened
  DB_Flush(0);
  EXPECT_EQ(1, DB_Pending());
  RunUntilDone();
  EXPECT_EQ(DB_STATUS_LOADED, inWork.status);
  EXPECT_EQ(0, queued.calls);

  // A name that cannot be held is refused, not cut short, and never left
  // waiting: its caller hears so at once, and the disc is damaged, named as
  // the game queues it (59 characters and ".wii" fill the 63 bytes).
  OSHostSetReportEnabled(false);
  DVDHostSetBadFileIsReadError(true);
  Load fits, baked, plain;
  DB_QFile(5, std::string(59, 'n').c_str(), OnLoad, &fits);
  DB_QFile(5, std::string(60, 'n').c_str(), OnLoad, &baked);
  Database_QFile(DB_GetDatabase(), 5, (std::string(60, 'p') + ".txt").c_str(), OnLoad, &plain);
  EXPECT_EQ(1, DB_Pending());
  EXPECT_EQ(0, fits.calls);
  for (const Load* l : {&baked, &plain}) {
    EXPECT_EQ(1, l->calls);
    EXPECT_EQ(DB_STATUS_FAILED, l->status);
  }
  EXPECT_EQ(2u, DVDHostBadFileCount());
  EXPECT_EQ(DVD_STATE_RETRY, DVDGetDriveStatus());
  EXPECT_EQ(63u, DB_HostQueuedLength(std::string(59, 'n').c_str()));
  EXPECT_EQ(64u, DB_HostQueuedLength(std::string(60, 'n').c_str()));
}

TEST_F(DatabaseTest, LongLivedGroupsLoadAtTheLowEnd) {
  ASSERT_TRUE(NewDB());
  struct Keep {
    static void CB(Database*, void* data, u32, void* user, int) { *static_cast<void**>(user) = data; }
  };
  void* lowData = nullptr;
  void* highData = nullptr;
  Database_QFile(DB_GetDatabase(), 0x1CA26569, "notes.txt", Keep::CB, &lowData);
  Database_QFile(DB_GetDatabase(), 5, "notes.txt", Keep::CB, &highData);
  RunUntilDone();
  ASSERT_TRUE(lowData && highData);
  EXPECT_LT(lowData, highData);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(lowData) % 128);
  Mem_Free(lowData);
  Mem_Free(highData);
}

TEST_F(DatabaseTest, SystemCnfReachesTheParser) {
  ASSERT_TRUE(NewDB());
  struct Cnf {
    static void CB(Database*, void* data, u32 size, void* user, int status) {
      if (status != DB_STATUS_LOADED) return;
      SystemCnf_Parse(static_cast<SystemCnf*>(user), static_cast<char*>(data), size);
      Mem_Free(data);
    }
  };
  SystemCnf cnf;
  SystemCnf_Init(&cnf);
  DB_QFile(DB_GROUP_PERMANENT, "system.cnf", Cnf::CB, &cnf);
  RunUntilDone();
  EXPECT_EQ(12345, cnf.code);
  EXPECT_STREQ("BASLUS-12345", cnf.productName);
  EXPECT_STREQ("pal", cnf.videoMode);
}

// Data sets stay the database's: only note what came.
void OnSet(Database*, void* data, u32 size, void* user, int status) {
  Load* l = static_cast<Load*>(user);
  l->status = status;
  l->calls++;
  l->size = size;
  l->data = data;
}

int gFixups = 0;
int gFixdowns = 0;
bool Fixup(Dataset*, void*) {
  gFixups++;
  return true;
}
void Fixdown(Dataset*, void*) { gFixdowns++; }

TEST_F(DatabaseTest, DataSetsStayRegisteredByGroupAndRefs) {
  gFixups = gFixdowns = 0;
  ASSERT_TRUE(InHeap([] { return DB_New(Fixup, Fixdown); }));
  Load one, again, two, single, permanent;
  DB_QFile(5, "sets/one", OnSet, &one);
  DB_QFile(5, "sets/one", OnSet, &again);
  DB_QFile(6, "sets/two", OnSet, &two);
  DB_QFile(7, "sets/single", OnSet, &single);
  DB_QFile(DB_GROUP_PERMANENT, "sets/two", OnSet, &permanent);
  RunUntilDone();
  EXPECT_EQ(DB_STATUS_LOADED, one.status);
  EXPECT_EQ(DB_STATUS_ALREADY, again.status);
  EXPECT_EQ(nullptr, again.data);
  EXPECT_EQ(DB_STATUS_LOADED, single.status);
  EXPECT_EQ(4, gFixups);
  EXPECT_EQ(1, gFixdowns);  // the single-array set went at once
  EXPECT_EQ(2, Database_FindEntry(DB_GetDatabase(), 5, "sets/one.wii")->refs);
  EXPECT_EQ(nullptr, Database_FindEntry(DB_GetDatabase(), 7, "sets/single.wii"));

  u8* tex = static_cast<u8*>(DB_GetTex(77));
  ASSERT_TRUE(tex);
  EXPECT_EQ(1, tex[0]);  // the first loaded wins
  EXPECT_EQ(nullptr, DB_GetTex(79));
  EXPECT_EQ(nullptr, DB_GetMesh3d(77));
  const void* tracks[8];
  EXPECT_EQ(4, DB_GetAnimTrackAll(5, 8, tracks));
  EXPECT_EQ(3, DB_GetAnimTrackAll(5, 3, tracks));
  int visited = 0;
  DB_Callback(
      0, [](void*, u32, u32, void* user) -> int { return ++*static_cast<int*>(user) > 0; }, &visited);
  EXPECT_EQ(4, visited);

  DB_Flush(5);
  EXPECT_EQ(1, DB_GetTex(77) ? static_cast<u8*>(DB_GetTex(77))[0] : 0);
  DB_Flush(5);
  EXPECT_EQ(3, static_cast<u8*>(DB_GetTex(77))[0]);
  DB_Flush(0);  // group 6 goes, whatever its count; the permanent group stays
  EXPECT_EQ(nullptr, Database_FindEntry(DB_GetDatabase(), 6, "sets/two.wii"));
  EXPECT_NE(nullptr, Database_FindEntry(DB_GetDatabase(), DB_GROUP_PERMANENT, "sets/two.wii"));
  EXPECT_EQ(3, gFixdowns);
  DB_Delete();
  EXPECT_EQ(4, gFixdowns);  // deleting the database frees the permanent group too
}

TEST_F(DatabaseTest, AllocationFailureSweepOverALoad) {
  OSHostSetReportEnabled(false);
  u32 before = Heap_Avail(heap, 0);
  u32 before2 = Heap_Avail(Mem_pCore2Heap, 0);
  bool completed = false;
  struct Quiet {  // allocates nothing while a failure is armed
    static void CB(Database*, void* data, u32, void* user, int status) {
      *static_cast<int*>(user) = status;
      Mem_Free(data);
    }
  };
  int status = 0;
  Test_AllocSweep(
      [&] {
        status = 0;
        if (NewDB()) {
          DB_QFile(5, "notes.txt", Quiet::CB, &status);
          DB_QFile(5, "sets/one", nullptr, nullptr);
          RunUntilDone();
          completed = !Mem_HostFailHit() && status == DB_STATUS_LOADED;
          DB_Delete();
        }
      },
      [&](int n, bool) {
        EXPECT_TRUE(status == 0 || status == DB_STATUS_LOADED || status == DB_STATUS_FAILED) << n;
        EXPECT_TRUE(Heap_Check(heap)) << n;
        EXPECT_EQ(before, Heap_Avail(heap, 0)) << n;
        EXPECT_EQ(before2, Heap_Avail(Mem_pCore2Heap, 0)) << n;
      },
      {.limit = 60, .until = &completed});
  EXPECT_TRUE(completed);
}

TEST_F(DatabaseTest, FontSetsLiveInTheirGroupAndAreSkippedByDataLookups) {
  ASSERT_TRUE(NewDB());
  u32 before = Heap_Avail(heap, 0);
  OSHostSetReportEnabled(false);  // a set without a texture keeps no page
  Fontset* set = InHeap([] { return Fontset_New2("font_button", nullptr, 0, nullptr); });
  OSHostSetReportEnabled(true);
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(InHeap([&] { return DB_AddFontset(10000, set); }));
  // A data set registered after the font set is still found through it.
  DB_QFile(5, "sets/one", nullptr, nullptr);
  RunUntilDone();
  EXPECT_NE(DB_GetTex(77), nullptr);
  EXPECT_EQ(DB_GetTex(Keystone::Crc32("font_button").Value()), nullptr);
  EXPECT_EQ(DB_GetFont("FONT_BUTTON"), set);
  EXPECT_EQ(DB_GetFont("font_edges"), nullptr);
  EXPECT_NE(Database_FindEntry(DB_GetDatabase(), 10000, "db_fontset"), nullptr);

  DB_Flush(0);  // the permanent group stays
  EXPECT_EQ(DB_GetFont("font_button"), set);
  EXPECT_EQ(DB_GetTex(77), nullptr);
  DB_Flush(10000);
  EXPECT_EQ(DB_GetFont("font_button"), nullptr);
  EXPECT_TRUE(Heap_Check(heap));
  EXPECT_EQ(before, Heap_Avail(heap, 0));
}

TEST_F(DatabaseTest, FontSetsNeedADatabase) {
  EXPECT_FALSE(DB_AddFontset(10000, nullptr));
  EXPECT_EQ(DB_GetFont("font_button"), nullptr);
}

}  // namespace
