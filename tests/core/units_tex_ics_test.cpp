// Streamed texture and collision-shape units: resolved from stream files,
// registered and unregistered with the GL layer across suspend and resume,
// corrupt records refused without a crash.

#include "components/havokphysics.h"
#include "components/physicalservices.h"
#include "core/brixhash.h"
#include "core/dataset.h"
#include "core/db.h"
#include "core/db_fix.h"
#include "core/job.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gfx/framebuffer.h"
#include "gfx/texobj.h"
#include "tests/core/units_fixture.h"
#include "tools/bakelib/dataset_writer.h"
#include "tools/bakelib/physwriter.h"
#include "tools/bakelib/streamwriter.h"
#include "tools/bakelib/texwriter.h"

namespace {

// Checks the two unit types that refer to no other unit: textures, which are registered with the
// GL layer while usable, and collision shapes, which are built through the physics library. The
// main fixture writes good and cut records of both, starts physics and opens the files. Tests then
// create units by id, let updates run and inspect what came out. Later tests reach shapes through
// the physical services, take one from a data set, and create the manager with the game's own size
// table.
constexpr u32 kTex = 0x3001, kBadTex = 0x3002, kShape = 0x6001, kBadShape = 0x6002;
// Four more shapes, each with its own inertia (i + 1, 2, 3).
constexpr u32 kShapes = 0x6010;
// The ids run from 0x6010 to 0x6013 and stay clear of kShape and kBadShape in the same file.
constexpr int kNumShapes = 4;

class UnitsTexIcsTest : public UnitsFixture {
 protected:
  void SetUp() override {
    UnitsFixture::SetUp();
    // Physics has to be up before any shape is built, so it starts ahead of Open.
    ASSERT_TRUE(HavokPhysics::Init());
    TexRomDesc d;
    d.formatWord = 0x11810000u;
    d.width = d.height = 8;
    std::vector<u8> cut = TexWriter_Build(d, std::vector<u8>(192, 0));
    // 140 bytes is less than the 192 bytes of texture data given to the writer, so the record
    // can't be whole.
    cut.resize(140);
    WriteDiscFile("city_t.wii",
                  bake::StreamFile({{kTex, TexWriter_Build(d, std::vector<u8>(192, 0))}, {kBadTex, cut}}));
    bakelib::HullBlobWriter w;
    w.Box(1, 2, 3);
    w.CentreOfMass(0.5f, 0, 0);
    // Three different values, so that a swapped axis shows: the tests expect x 2, y 3 and z 4.
    w.InertiaDiagonal(2, 3, 4);
    std::vector<u8> blob = w.Finish();
    std::vector<u8> bad = blob;
    bad.resize(60);
    std::vector<bake::Item> shapes = {{kShape, blob}, {kBadShape, bad}};
    for (int i = 0; i < kNumShapes; i++) {
      bakelib::HullBlobWriter more;
      more.Box(1, 1, 1);
      // Only x differs between the shapes, giving 1, 2, 3 and 4. A shape built from its
      // neighbour's bytes would then show the wrong x.
      more.InertiaDiagonal((f32)(i + 1), 2, 3);
      shapes.push_back({kShapes + (u32)i, more.Finish()});
    }
    WriteDiscFile("city_i.wii", bake::StreamFile(shapes));
    Open({{TexRomStr::kType, "city_t"}, {IcsStr::kType, "city_i"}});
  }
  // The reverse of SetUp: the base class destroys the stream manager, and the shapes its units
  // own, while physics is still running.
  void TearDown() override {
    UnitsFixture::TearDown();
    HavokPhysics::Quit();
  }
};

TEST_F(UnitsTexIcsTest, TextureRegistersWhileUsableAndNotSuspended) {
  TexRomStr* t = InHeap([] { return TexRomStr::Create(kTex, 0, 0); });
  ASSERT_TRUE(t);
  Settle();
  ASSERT_TRUE(t->TexRom());
  EXPECT_TRUE(glIsTexture(kTex));
  // Held by the city, released by game code: suspended and unregistered.
  InHeap([] { return TexRomStr::Create(kTex, 1, 0); });
  InHeap([&] { return t->Delete(0); });
  EXPECT_TRUE(t->TestFlags(SDE_SUSPENDED));
  // No update runs between these steps, so Delete and Create must change the registration
  // themselves.
  EXPECT_FALSE(glIsTexture(kTex));
  InHeap([] { return TexRomStr::Create(kTex, 0, 0); });
  EXPECT_TRUE(glIsTexture(kTex));
  InHeap([&] { return t->Delete(0) + t->Delete(1); });
  Settle();
  EXPECT_EQ(StreamMgr::FindEntry(kTex, TexRomStr::kType), nullptr);
  EXPECT_FALSE(glIsTexture(kTex));
}

// Units still held when the manager goes: one report, and no texture stays
// registered over the freed unit memory.
TEST_F(UnitsTexIcsTest, DestroyReleasesUnitsStillHeld) {
  // The table may hold other textures already, so the test compares with this count and not with
  // zero.
  const u32 registered = HashTab_NumEntries(g_pTexHashTable);
  TexRomStr* t = InHeap([] { return TexRomStr::Create(kTex, 0, 0); });
  ASSERT_TRUE(t && InHeap([] { return TexRomStr::Create(kTex, 1, 0); }));
  Settle();
  ASSERT_TRUE(glIsTexture(kTex));
  // Two holds on one id still make one registration.
  EXPECT_EQ(registered + 1, HashTab_NumEntries(g_pTexHashTable));
  ASSERT_TRUE(InHeap([] { return TexRomStr::Create(kBadTex, 0, 0); }));  // its read still queued
  // The fixture switched reports off. They are needed here because the test reads the text that
  // Destroy writes to stderr.
  OSHostSetReportEnabled(true);
  testing::internal::CaptureStderr();
  InHeap([] {
    StreamMgr::Destroy();
    return 0;
  });
  std::string reports = testing::internal::GetCapturedStderr();
  OSHostSetReportEnabled(false);
  // Units are counted, not holds: kTex is held twice but counts once, and the queued kBadTex makes
  // two.
  EXPECT_NE(std::string::npos, reports.find("2 units still held")) << reports;
  EXPECT_FALSE(glIsTexture(kTex));
  EXPECT_EQ(registered, HashTab_NumEntries(g_pTexHashTable));
}

TEST_F(UnitsTexIcsTest, CorruptRecordsResolveUnusable) {
  TexRomStr* t = InHeap([] { return TexRomStr::Create(kBadTex, 0, 0); });
  IcsStr* s = InHeap([] { return IcsStr::Create(kBadShape, 0, 0); });
  ASSERT_TRUE(t && s);
  Settle();
  // A refused record still ends as resolved, so waiting code does not wait forever. The getters
  // then give null or zero.
  EXPECT_TRUE(t->TestFlags(SDE_RESOLVED));
  EXPECT_EQ(t->TexRom(), nullptr);
  EXPECT_FALSE(glIsTexture(kBadTex));
  EXPECT_EQ(s->GetShape(), nullptr);
  EXPECT_EQ(s->GetInertia().x, 0.0f);
  InHeap([&] { return t->Delete(0) + s->Delete(0); });
  // An id in no file gets no unit at all, unlike a corrupt record, which gets one that never
  // becomes usable.
  EXPECT_EQ(InHeap([] { return TexRomStr::Create(0x9999, 0, 0); }), nullptr);  // found nowhere
}

// Shapes asked for together on a slowed drive are read as one batch through
// a buffer, the read spanning frames and landing in a frame's drive time:
// each is built from its whole data, none refused.
TEST_F(UnitsTexIcsTest, ShapesReadTogetherOnASlowDriveAreBuiltWhole) {
  // The delay must be set before the first Create so that it covers the whole batch.
  DVDHostSetReadDelay(40);
  IcsStr* s[kNumShapes];
  for (int i = 0; i < kNumShapes; i++) s[i] = InHeap([&] { return IcsStr::Create(kShapes + (u32)i, 0, 0); });
  int frames = 0;
  // Waits for the last shape only; the others are checked one by one below. After 100 frames it
  // gives up, and the resolved check fails instead of the loop hanging.
  for (; frames < 100 && !s[kNumShapes - 1]->TestFlags(SDE_RESOLVED); frames++) {
    InHeap([] {
      StreamMgr::Update(0.016f);
      return 0;
    });
    // Sixteen steps a frame against a delay of 40: two frames give 32 steps, too few, and the
    // third brings 48. Hence the check for at least 3 frames.
    for (int i = 0; i < 16; i++) DVDHostStep();  // a frame's drive time
  }
  // Reset before the checks, since a failed ASSERT leaves the test at once and would carry the
  // delay into later tests.
  DVDHostSetReadDelay(0);
  EXPECT_GE(frames, 3) << "the read spans frames";
  for (int i = 0; i < kNumShapes; i++) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(s[i]->TestFlags(SDE_RESOLVED));
    EXPECT_NE(s[i]->GetShape(), nullptr) << "refused";
    EXPECT_EQ(s[i]->GetInertia().x, (f32)(i + 1));
    InHeap([&] { return s[i]->Delete(0); });
  }
}

TEST_F(UnitsTexIcsTest, ShapeIsBuiltWithItsCentreAndInertia) {
  IcsStr* s = InHeap([] { return IcsStr::Create(kShape, 0, 0); });
  ASSERT_TRUE(s);
  Settle();
  ASSERT_NE(s->GetShape(), nullptr);
  EXPECT_EQ(s->GetCenterOfMass().x, 0.5f);
  EXPECT_EQ(s->GetInertia().y, 3.0f);
  EXPECT_EQ(s->GetInertia().z, 4.0f);
  InHeap([&] { return s->Delete(0); });
  Settle();
  EXPECT_EQ(StreamMgr::FindEntry(kShape, IcsStr::kType), nullptr);
}

}  // namespace

namespace {

TEST_F(UnitsTexIcsTest, PhysicalServicesHandOutTheStreamedUnit) {
  IcsStr* s = InHeap([] { return PhysSvc_IcsCreate(kShape); });
  ASSERT_TRUE(s);
  // FindEntry returns the base class pointer, so the unit is converted to the same type before the
  // addresses are compared.
  EXPECT_EQ(static_cast<StreamDataEntry*>(s), StreamMgr::FindEntry(kShape, IcsStr::kType));
  Settle();
  EXPECT_EQ(PhysSvc_IcsShape(s), s->GetShape());
  // The comparison above would also pass with two nulls; this rules that out.
  EXPECT_NE(PhysSvc_IcsShape(s), nullptr);
  EXPECT_EQ(PhysSvc_IcsInertia(s).x, 2.0f);
  InHeap([&] {
    PhysSvc_IcsRelease(s);
    return 0;
  });
  Settle();
  EXPECT_EQ(StreamMgr::FindEntry(kShape, IcsStr::kType), nullptr);
}

}  // namespace

namespace {

// A hull set held by a data set of the file database, found by no stream
// file: the unit builds its shape from the resident record.
TEST_F(UnitsTexIcsTest, AResidentHullSetBuildsItsShape) {
  // This id is in neither city file, so the shape can only come from the data set.
  constexpr u32 kResident = 0x6003;
  bakelib::HullBlobWriter w;
  w.Box(1, 1, 1);
  w.CentreOfMass(0, 0.25f, 0);
  w.InertiaDiagonal(5, 6, 7);
  WriteDiscFile("sets/hulls.wii", bake::DatasetImage({{DATASET_SLOT_ICS, {{kResident, w.Finish()}}}}));
  Mount();
  JobLib_EnsureManagers();
  ASSERT_TRUE(InHeap([] { return DB_New(Dataset_Fixup, Dataset_Fixdown); }));
  InHeap([] {
    DB_QFile(5, "sets/hulls", nullptr, nullptr);
    for (int i = 0; i < 100 && DB_Pending() > 0; i++) {
      JobLib_ExecuteUpdateJobs(1.0f / 60);
      StreamMgr::Update(1.0f / 60);  // the read goes through the stream queue
    }
    return 0;
  });
  // Looks at the database first, so a failed load is not mistaken for a failure of the unit.
  ASSERT_NE(DB_GetICS(kResident), nullptr);
  // No update follows: a unit over a resident record must have its shape as soon as Create
  // returns.
  IcsStr* s = InHeap([&] { return IcsStr::Create(kResident, 0, 0); });
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->TestFlags(SDE_RESIDENT));
  EXPECT_NE(s->GetShape(), nullptr);
  EXPECT_EQ(s->GetCenterOfMass().y, 0.25f);
  EXPECT_EQ(s->GetInertia().z, 7.0f);
  // Dropped before DB_Delete, while the record the unit was built from still exists.
  InHeap([&] { return s->Delete(0); });
  InHeap([] {
    DB_Delete();
    return 0;
  });
}

}  // namespace

namespace {

// Skips the set-up of the other tests because Open would create a manager with this program's own
// limits, and the test needs to pass its own table.
class UnitsGameTableTest : public UnitsFixture {};

// The game's table: entry counts and the console's entry sizes, all below
// this program's units.
TEST_F(UnitsGameTableTest, TheGamesEntrySizesGiveUnitsOfEveryType) {
  // One row for each stream type, in type order, as the loop below compares row t with this
  // program's limits for type t.
  const DataTypeInfo game[STREAM_NUM_TYPES] = {{4000, 36}, {4000, 40}, {2000, 104}, {550, 36},
                                               {150, 40},  {50, 36},   {2000, 64},  {50, 36}};
  ASSERT_TRUE(HavokPhysics::Init());
  TexRomDesc d;
  d.formatWord = 0x11810000u;
  d.width = d.height = 8;
  WriteDiscFile("city_t.wii", bake::StreamFile({{kTex, TexWriter_Build(d, std::vector<u8>(192, 0))}}));
  bakelib::HullBlobWriter w;
  w.Box(1, 2, 3);
  WriteDiscFile("city_i.wii", bake::StreamFile({{kShape, w.Finish()}}));
  Mount();
  ASSERT_TRUE(InHeap([&] { return StreamMgr::Create(19456, 12288, game); }));
  // The manager has to enlarge the table's sizes where this program's units need more room;
  // otherwise a unit would run past its page.
  for (u32 t = 0; t < STREAM_NUM_TYPES; t++)
    EXPECT_GE(StreamMgr::GetMemory()->UnitPageSize(t), StreamUnitTypes_Limits()[t].unitSize) << t;
  InHeap([] {
    StreamMgr::AddStreamFile(TexRomStr::kType, "city_t", 100);
    StreamMgr::AddStreamFile(IcsStr::kType, "city_i", 100);
    return 0;
  });
  Settle();
  TexRomStr* tex = InHeap([] { return TexRomStr::Create(kTex, 0, 0); });
  IcsStr* ics = InHeap([] { return IcsStr::Create(kShape, 0, 0); });
  ASSERT_TRUE(tex && ics);
  Settle();
  EXPECT_NE(tex->TexRom(), nullptr);
  EXPECT_NE(ics->GetShape(), nullptr);
  InHeap([&] {
    tex->Delete(0);
    ics->Delete(0);
    return 0;
  });
  Settle();
  // Destroyed here and not left to TearDown, which runs only after physics has been shut down at
  // the end of this test.
  InHeap([] {
    StreamMgr::Destroy();
    return 0;
  });
  HavokPhysics::Quit();
}

}  // namespace
