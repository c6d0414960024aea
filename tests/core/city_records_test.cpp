// City records: ROM instances (checks, entry readers, refusals), the grid
// definition, cell records, the view order, the inside test, the halo fade
// and the factory's archetype choice.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/citygridcelliterator.h"
#include "core/citymgr.h"
#include "core/dataset.h"
#include "core/rominstance.h"
#include "gfx/animtrack.h"
#include "host/os.h"
#include "tools/bakelib/animwriter.h"
#include "tools/bakelib/citywriter.h"
#include "tools/bakelib/descwriter.h"

namespace {

// A 4-aligned copy of a baked record.
struct Record {
  // The copy sits in a vector of words so that casting it to RomInstance keeps word alignment. The
  // length is rounded up and one zeroed spare word added: 5 bytes take (5 + 3) / 4 + 1 = 3 words,
  // while size keeps the true 5 that the checks are given. The spare word also leaves an empty
  // record with storage.
  explicit Record(const bake::Bytes& b) : words((b.size() + 3) / 4 + 1, 0), size((u32)b.size()) {
    memcpy(words.data(), b.data(), b.size());
  }
  // Points into this Record's own storage, so pointers taken through it die with the Record.
  u8* data() { return reinterpret_cast<u8*>(words.data()); }
  RomInstance* inst() { return reinterpret_cast<RomInstance*>(data()); }
  std::vector<u32> words;
  u32 size;
};

// The readers' test and the refusal test share this description. The order of the entries matters:
// the refusal test finds the children entry by stepping over the four entries of four words in
// front of it, so an entry added or resized there moves its offset.
bake::RomInstanceDesc Full() {
  bakelib::OverrideWriter ov;
  ov.Component(0x11, 0x22);
  ov.Word(0x33, 7);
  bake::RomInstanceDesc d;
  d.id = 0xABCD;
  d.kind = 2;
  d.archetype = 0x1234;
  d.position = {1, 2, 3};
  d.entries = {{1, {0, 0x51}, {}},  // a kind-1 mesh first: not the mesh name
               {0, {0, 0x50}, {}},
               {2, {0, 0x60}, {}},
               {19, {0xC1, 0xA1}, {}},
               {20, {2, 0x70, 0x71}, {}},
               {14, {}, ov.Finish()},
               {22, {}, AnimWriter::Track(ANIMKEY_LINQ, 5, 0, {AnimWriter::LinQ(0, {0, 0, 0, 1})})},
               {5, {1}, {}}};
  return d;
}

// A placed track of each kind's role (21 position, 22 rotation, 23 scale,
// 24 the spline, 25 notes): three keys at times 0, 1 and 2.
bake::Bytes RoleTrack(u32 kind) {
  using namespace AnimWriter;
  // The identity rotation; the rotation keys differ only in time.
  const Q_t q{0, 0, 0, 1};
  if (kind == 22) return Track(ANIMKEY_LINQ, 5, 0, {LinQ(0, q), LinQ(1, q), LinQ(2, q)});
  if (kind == 25) return Track(ANIMKEY_NOTE, 9, 0, {Note(0, 0), Note(1, 0), Note(2, 0)});
  // The position values move one axis per span, x from 0 to 4 and then z from 0 to 3, so a sample
  // halfway through the second span has known values on both axes.
  return Track(kind == 23 ? ANIMKEY_LINV_SCALE : ANIMKEY_LINV, 4, 0,
               {LinV(0, {0, 0, 0}), LinV(1, {4, 0, 0}), LinV(2, {4, 0, 3})});
}

// A placed track (kinds 21-25: the animation controller's tracks and the
// spline) is made usable in place once its record is fixed up (and fixing
// the same bytes again leaves it usable); a track that claims more keys than
// its entry holds is dropped, not read.
TEST(CityRecords, PlacedTrackIsConvertedWithinItsEntry) {
  OSHostSetReportEnabled(false);
  for (u32 kind = ROMINSTANCE_FIRST_LOOKUP_KIND; kind < ROMINSTANCE_FIRST_LOOKUP_KIND + ROMINSTANCE_NUM_LOOKUPS;
       kind++) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    // Lookups are indexed from the first lookup kind: 21 uses slot 0 and 25 uses slot 4.
    const u32 slot = kind - ROMINSTANCE_FIRST_LOOKUP_KIND;
    const bake::Bytes track = RoleTrack(kind);
    bake::RomInstanceDesc d;
    d.entries = {{kind, {}, track}};
    Record r(bake::RomInstanceRecord(d));
    ASSERT_EQ(1, Dataset_FixInstance(r.data(), 0, r.size, nullptr));
    const AnimTrack* t = static_cast<const AnimTrack*>(r.inst()->lookup[slot].get());
    // The lookup must point at the payload inside the record, since the track is converted in
    // place and not copied.
    ASSERT_EQ(RomInstance_FindStreamEntry(r.inst(), kind), reinterpret_cast<const u8*>(t));
    EXPECT_EQ(kind == ROMENTRY_TRACK ? t : nullptr, RomInstance_Track(r.inst()));
    // A second conversion of the same bytes would swap the key count and times back to big-endian,
    // so the key count, time and interpolation checks come after this repeated call.
    ASSERT_EQ(1, Dataset_FixInstance(r.data(), 0, r.size, nullptr));
    ASSERT_EQ(t, r.inst()->lookup[slot].get()) << "fixed again: not swapped back";
    ASSERT_EQ(3, AnimTrack_NumKeys(t));
    EXPECT_EQ(2.0f, AnimTrack_KeyTime(t, 2));
    // Only the linear vector tracks are sampled as three floats. At time 1.5, halfway from (4, 0,
    // 0) to (4, 0, 3), x stays 4 and z is 1.5.
    if (AnimTrack_Type(t) == ANIMKEY_LINV || AnimTrack_Type(t) == ANIMKEY_LINV_SCALE) {
      f32 at[3] = {0, 0, 0};
      f32 time = 1.5f;
      unsigned short cursor = 0;
      AnimTrack_Interp(t, &cursor, &time, at);
      EXPECT_EQ(4.0f, at[0]);
      EXPECT_EQ(1.5f, at[2]);
    }

    bake::Bytes cut = track;
    // Bytes 4 and 5 hold the big-endian key count, so changing the low byte turns 3 into 4 without
    // adding any key data.
    cut[5] = 4;  // four keys claimed, three stored
    d.entries = {{kind, {}, cut}};
    Record bad(bake::RomInstanceRecord(d));
    ASSERT_EQ(1, Dataset_FixInstance(bad.data(), 0, bad.size, nullptr)) << "the rest of the record stays usable";
    EXPECT_EQ(nullptr, bad.inst()->lookup[slot].get());
    // The count still reads as 4 in big-endian order, which shows that the refused track was not
    // partly converted before it was dropped.
    EXPECT_EQ(4, ReadBE16(RomInstance_FindStreamEntry(bad.inst(), kind) + 4)) << "left as it was";
  }
  EXPECT_EQ(nullptr, RomInstance_Track(nullptr));
  OSHostSetReportEnabled(true);
}

// A track the controller or a spline would turn into NaN, or whose key
// type has no value for its kind's role, is refused with one report: the
// lookup stays null and the rest of the record is usable.
TEST(CityRecords, TracksOfUnsoundKeysOrForeignTypesAreRefusedWithOneReport) {
  using namespace AnimWriter;
  const f32 nan = std::nanf(""), inf = INFINITY;
  const Q_t q{0, 0, 0, 1};
  struct Case {
    const char* what;
    u32 kind;
    bake::Bytes track;
    const char* report;
  } cases[] = {
      {"a NaN time", 21, Track(ANIMKEY_LINV, 4, 0, {LinV(0, {0, 0, 0}), LinV(nan, {1, 0, 0})}), "not a finite number"},
      {"an infinite time", 25, Track(ANIMKEY_NOTE, 9, 0, {Note(0, 0), Note(inf, 0)}), "not a finite number"},
      {"decreasing times", 22, Track(ANIMKEY_LINQ, 5, 0, {LinQ(0, q), LinQ(2, q), LinQ(1, q)}), "do not increase"},
      {"equal times", 23, Track(ANIMKEY_LINV_SCALE, 4, 0, {LinV(1, {1, 1, 1}), LinV(1, {2, 2, 2})}), "do not increase"},
      {"a NaN value", 24, Track(ANIMKEY_LINV, 4, 0, {LinV(0, {0, nan, 0}), LinV(1, {1, 0, 0})}),
       "a key value that is not a finite number"},
      {"a rotation type as position", 21, Track(ANIMKEY_LINQ, 5, 0, {LinQ(0, q), LinQ(1, q)}), "no value for"},
      {"a time-only type as position", 21, Track(ANIMKEY_TYPE7, 1, 0, {Key().F32(0), Key().F32(1)}), "no value for"},
      {"a position type as rotation", 22, Track(ANIMKEY_LINV, 4, 0, {LinV(0, {0, 0, 0})}), "no value for"},
      {"a position type as notes", 25, Track(ANIMKEY_LINV, 4, 0, {LinV(0, {0, 0, 0})}), "no value for"},
      {"notes as the spline", 24, Track(ANIMKEY_NOTE, 9, 0, {Note(0, 0), Note(1, 0)}), "no value for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bake::RomInstanceDesc d;
    // The cell info entry in front of the bad track is a witness: it must still read 0xC1 after
    // the track is refused.
    d.entries = {{19, {0xC1, 0xA1}, {}}, {c.kind, {}, c.track}};
    Record r(bake::RomInstanceRecord(d));
    OSHostSetReportEnabled(true);
    // Reporting has to be on while the capture runs, otherwise there would be no text to match or
    // count.
    testing::internal::CaptureStderr();
    ASSERT_EQ(1, Dataset_FixInstance(r.data(), 0, r.size, nullptr));
    std::string reports = testing::internal::GetCapturedStderr();
    OSHostSetReportEnabled(false);
    EXPECT_EQ(nullptr, r.inst()->lookup[c.kind - ROMINSTANCE_FIRST_LOOKUP_KIND].get());
    EXPECT_EQ(0xC1u, ReadBE32(RomInstance_CellInfo(r.inst()))) << "the rest of the record stays usable";
    EXPECT_NE(std::string::npos, reports.find(c.report)) << reports;
    // Each report ends in a newline, so counting newlines catches a second report for the same
    // track, such as one per bad key.
    EXPECT_EQ(1, std::count(reports.begin(), reports.end(), '\n')) << reports;
  }
  OSHostSetReportEnabled(true);
}

TEST(CityRecords, RomInstanceReaders) {
  OSHostSetReportEnabled(false);
  Record r(bake::RomInstanceRecord(Full()));
  ASSERT_TRUE(RomInstance_Check(r.data(), r.size));
  RomInstance* inst = r.inst();
  // This test goes through the check and the lookup step directly, without Dataset_FixInstance, so
  // the lookups must be filled before they are compared below.
  RomInstance_SetLookups(inst);
  EXPECT_EQ(0xABCDu, RomInstance_Id(inst));
  EXPECT_EQ(0x1234u, RomInstance_Archetype(inst));
  V_t p;
  RomInstance_Position(inst, &p);
  EXPECT_EQ(2.0f, p.y);
  // The mesh name is the second word of the kind 0 entry. The kind 1 entry comes first and has the
  // same shape, so a reader that took the first mesh-like entry would return 0x51.
  EXPECT_EQ(0x50u, RomInstance_MeshName(inst));
  EXPECT_EQ(0x60u, RomInstance_IcsName(inst));
  EXPECT_EQ(0xC1u, ReadBE32(RomInstance_CellInfo(inst)));
  ASSERT_EQ(2u, RomInstance_NumChildren(inst));
  EXPECT_EQ(0x71u, RomInstance_Child(inst, 1));
  ASSERT_TRUE(RomInstance_Components(inst));
  EXPECT_TRUE(RomInstance_Camera(inst));
  EXPECT_EQ(nullptr, RomInstance_Light(inst));
  // There is no kind 21 entry, so slot 0 stays null, while the kind 22 track lands in slot 22 - 21
  // = 1.
  EXPECT_EQ(nullptr, inst->lookup[0].get());
  EXPECT_EQ(RomInstance_FindStreamEntry(inst, 22), inst->lookup[1].get());

  bake::RomInstanceDesc bare;
  bare.entries = {{14, {}, {}}};  // an empty override entry: no overrides, no children
  Record b(bake::RomInstanceRecord(bare));
  ASSERT_TRUE(RomInstance_Check(b.data(), b.size));
  EXPECT_EQ(nullptr, RomInstance_Components(b.inst()));
  EXPECT_EQ(0u, RomInstance_NumChildren(b.inst()));
  EXPECT_EQ(0u, RomInstance_MeshName(b.inst()));
  OSHostSetReportEnabled(true);
}

// Each case damages a fresh copy of one good record in a single way, so a refusal can be put down
// to that damage. The at field also selects the method: 0xFFFFFFFF changes the record's length, 0
// edits the children count, and other values are plain byte offsets.
TEST(CityRecords, UnsoundRomInstancesAreRefused) {
  OSHostSetReportEnabled(false);
  bake::Bytes good = bake::RomInstanceRecord(Full());
  struct Case {
    const char* what;
    u32 at;  // byte to overwrite with the word (0xFFFFFFFF: cut the record there)
    u32 word;
  };
  const u32 s = 108;  // the entry stream
  const Case cases[] = {
      {"stream past the record", 104, 1000}, {"entry length 0", s + 4, 0},      {"entry past the stream", s + 4, 500},
      {"children past the entry", 0, 0},     {"short record", 0xFFFFFFFF, 100}, {"cut entry", 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    bake::Bytes b = good;
    if (c.at == 0xFFFFFFFF && c.word) {
      b.resize(c.word);
    } else if (c.at == 0xFFFFFFFF) {
      // The stream length at byte 104 counts words. Raising it by one and appending a lone 7 keeps
      // the stream within the record but ends it with an entry that has a kind and no length word.
      WriteBE32(b.data() + 104, ReadBE32(b.data() + 104) + 1);
      b.resize(b.size() + 4, 0);
      WriteBE32(b.data() + b.size() - 4, 7);
    } else if (c.at == 0) {
      // the children entry is the fifth: kind 20, count word first
      u32 off = s + 4 * (4 + 4 + 4 + 4);
      ASSERT_EQ(20u, ReadBE32(b.data() + off)) << c.what;
      // The entry still holds two child ids, so a count of 3 would read one word past its end.
      WriteBE32(b.data() + off + 8, 3);
    } else {
      WriteBE32(b.data() + c.at, c.word);
    }
    Record r(b);
    EXPECT_FALSE(RomInstance_Check(r.data(), r.size)) << c.what;
  }
  // An override list whose last record is not marked.
  bake::RomInstanceDesc d;
  d.entries = {{14, {0x11, 0x00000008}, {}}};
  Record r(bake::RomInstanceRecord(d));
  EXPECT_FALSE(RomInstance_Check(r.data(), r.size));
  OSHostSetReportEnabled(true);
}

// Runs the fix-up on records found inside a loaded data set, with the set passed in, so names in
// an entry can be resolved against its other records.
TEST(CityRecords, ResidentInstancesAndGridsAreFixedUpInTheirDataSet) {
  bake::GridDesc g;
  g.instances = {0xABCD};
  bake::Bytes image =
      bake::DatasetImage({{14, {{0xABCD, bake::RomInstanceRecord(Full())}}}, {5, {{0x6001, bake::GridRecord(g)}}}});
  Dataset* ds = Dataset_New();
  ASSERT_TRUE(ds);
  void* copy = _Mem_AllocAlign((u32)image.size(), 5);
  memcpy(copy, image.data(), image.size());
  ASSERT_GT(Dataset_NewROM(ds, copy, (u32)image.size()), 0);
  for (int slot : {14, 5}) {
    u32 key = 0, size = 0;
    void* rec = VarArray_Element(ds->slots[slot], 0, &key, &size);
    ASSERT_EQ(1, (slot == 14 ? Dataset_FixInstance : Dataset_FixGrid)(rec, key, size, ds)) << slot;
  }
  RomInstance* inst = static_cast<RomInstance*>(Dataset_Find(ds, 14, 0xABCD));
  // The first payload word of a mesh entry becomes a 32-bit pointer, and the name stays in the
  // second word. That is why the name can still be read after a failed search has left the pointer
  // null.
  Ptr32<void> mesh;
  memcpy(&mesh, RomInstance_FindStreamEntry(inst, 0), 4);
  EXPECT_EQ(nullptr, mesh.get());  // no such mesh in the set
  EXPECT_EQ(0x50u, RomInstance_MeshName(inst));
  EXPECT_TRUE(inst->lookup[1].get());
  GridDefinition* grid = static_cast<GridDefinition*>(Dataset_Find(ds, 5, 0x6001));
  EXPECT_EQ(0xABCDu, grid->instances.get()[0].id);
  Dataset_Delete(ds);
}

TEST(CityRecords, GridDefinitionLoadsAndRefuses) {
  OSHostSetReportEnabled(false);
  bake::GridDesc g;
  g.instances = {5, 6, 7};
  g.bins = {{256, 10}};
  g.fullCount = 0;
  Record r(bake::GridRecord(g));
  GridDefinition* grid = GridDefinition_Load(r.data(), r.size);
  ASSERT_TRUE(grid);
  EXPECT_EQ(3u, grid->numInstances);
  // Despite its name, the function returns a pointer to the slot, or null for an unknown id.
  EXPECT_EQ(&grid->instances.get()[2], GridDefinition_FindInstanceIndex(grid, 7));
  EXPECT_EQ(nullptr, GridDefinition_FindInstanceIndex(grid, 8));
  // With three instances the valid slots are 0 to 2, so 3 is the first index out of range.
  EXPECT_EQ(nullptr, GridDefinition_Slot(grid, 3));
  EXPECT_EQ(256u, grid->bins.get()[0].size);
  EXPECT_EQ(10, grid->bins.get()[0].count);
  EXPECT_EQ(0, grid->fullCount);

  bake::Bytes bad = bake::GridRecord(g);
  WriteBE32(bad.data(), 0x10000000);  // slots past the record
  Record b(bad);
  EXPECT_EQ(nullptr, GridDefinition_Load(b.data(), b.size));
  Record cut(bake::Bytes(12, 0));
  EXPECT_EQ(nullptr, GridDefinition_Load(cut.data(), cut.size));
  OSHostSetReportEnabled(true);
}

// One plane, x = 10 with its normal along +x, bounds the cell. The lists have different lengths,
// and some are left empty, so that a mixed-up count or offset shows in the loaded values.
bake::CellDesc SampleCell() {
  bake::CellDesc d;
  d.planes = {{1, 0, 0, 10}};
  d.neighbours = {3, 4};
  d.numPhysNeighbours = 1;
  d.loadDiff[1] = {7};
  d.loadFull[1] = {8, 9};
  d.freeList[0] = {3};
  d.views = {{0, 1}, {2}};
  d.extra = {5};
  d.flags = CELL_FLAG_OUTDOOR;
  return d;
}

TEST(CityRecords, CellRecordsConvertAndRefuse) {
  Record r(bake::CellRecord(SampleCell()));
  CityGridCell* c = CityGridCell_Load(r.data(), r.size);
  ASSERT_TRUE(c);
  EXPECT_EQ(2, c->numViews);
  EXPECT_EQ(4u, c->neighbours.get()[1]);
  // The two load lists are stored as one, the diff part first: 7, then 8 and 9. The first count
  // covers the diff part (1) and the second the whole list (3), so index 2 is 9.
  EXPECT_EQ(1, c->loadCount[1][0]);
  EXPECT_EQ(3, c->loadCount[1][1]);
  EXPECT_EQ(9u, c->load[1].get()[2]);
  EXPECT_EQ(nullptr, c->load[0].get());
  EXPECT_EQ(3u, c->free[0].get()[0]);
  EXPECT_EQ(5, c->extra.get()[0]);
  // A view list starts with its own count: view 0 reads 2, 0, 1 and view 1 reads 1, 2.
  EXPECT_EQ(2, CityGridCell_View(c, 0)[0]);
  EXPECT_EQ(2, CityGridCell_View(c, 1)[1]);
  // Inside within 0.1 of a plane.
  V_t in{10.05f, 0, 0}, out{10.2f, 0, 0};
  EXPECT_TRUE(CityGridCell_Contains(c, &in));
  EXPECT_FALSE(CityGridCell_Contains(c, &out));

  bake::Bytes good = bake::CellRecord(SampleCell());
  const std::pair<u32, u32> cases[] = {
      {8, 0x100000},         // neighbours past the record
      {12 + 4, 2},           // a list inside the header
      {36 + 4, 0x00050001},  // diff count above all count
      {108, 0x7FFF0},        // a view list past the record
  };
  for (auto [at, word] : cases) {
    bake::Bytes b = good;
    // Each pair is a byte offset and the big-endian word written there. In the count case the high
    // half is the diff count, 5, and the low half the full count, 1.
    WriteBE32(b.data() + at, word);
    Record bad(b);
    EXPECT_EQ(nullptr, CityGridCell_Load(bad.data(), bad.size)) << at;
  }
  bake::Bytes many = good;
  many[3] = 9;  // more than eight views
  Record m(many);
  EXPECT_EQ(nullptr, CityGridCell_Load(m.data(), m.size));
}

// The expected orders give view 0 to +x, 1 to +z, 2 to -x and 3 to -z. The dominant axis comes
// first, then the lesser axis, then the opposites of the lesser and the dominant. Facing (2, 0,
// -1) gives 0, 3, 1, 2. A tie such as (1, 0, 1) counts z as dominant.
TEST(CityRecords, ViewOrderFollowsTheFacing) {
  struct Case {
    V_t f;
    u32 order[4];
  };
  const Case cases[] = {{{2, 0, 1}, {0, 1, 3, 2}},  {{1, 0, 2}, {1, 0, 2, 3}},   {{1, 0, 1}, {1, 0, 2, 3}},
                        {{2, 0, -1}, {0, 3, 1, 2}}, {{1, 0, -2}, {3, 0, 2, 1}},  {{-2, 0, 1}, {2, 1, 3, 0}},
                        {{-1, 0, 2}, {1, 2, 0, 3}}, {{-2, 0, -1}, {2, 3, 1, 0}}, {{-1, 0, -2}, {3, 2, 0, 1}}};
  for (const Case& c : cases) {
    u32 order[4];
    CityMgr::ViewOrder(&c.f, order);
    EXPECT_EQ(0, memcmp(order, c.order, sizeof order)) << c.f.x << "," << c.f.z;
  }
}

// A step adds (to - from) / duration * dt and stops at the target: from 1 towards 0 over 2 with dt
// 0.5 gives 0.75, and 0.9 + 0.5 stops at 1. A zero duration, equal ends or a start already past
// the target all give the target at once.
TEST(CityRecords, HaloFadeNeverOvershoots) {
  struct Case {
    f32 start, from, to, duration, dt, expect;
  };
  const Case cases[] = {{0, 0, 1, 1, 0.25f, 0.25f}, {0.9f, 0, 1, 1, 0.5f, 1}, {1, 1, 0, 2, 0.5f, 0.75f},
                        {0.1f, 1, 0, 1, 0.5f, 0},   {0.3f, 1, 1, 1, 0.5f, 1}, {0.5f, 0, 1, 0, 0.1f, 1},
                        {2, 0, 1, 1, 0.1f, 1}};
  for (const Case& c : cases) {
    RomHalo h{};
    // The faded value is a big-endian float at byte 12 of the halo's data, so the test writes and
    // reads it through the byte-order helpers.
    WriteBEF32(h.data + 12, c.start);
    RomHalo_FadeOn(&h, c.from, c.to, c.duration, c.dt);
    EXPECT_FLOAT_EQ(c.expect, ReadBEF32(h.data + 12)) << c.start << " " << c.from << "->" << c.to;
  }
}

}  // namespace
