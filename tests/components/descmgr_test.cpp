// DescMgr: the generic text reader's codes and defaults, slots of array and
// selecting groups, look-ups, groups and flushing, the binary form against
// the text form, refused binary files, and an allocation-failure sweep.

#include "components/descmgr.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/brixheap.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "core/xmlparse.h"
#include "host/os.h"
#include "tests/support/allocsweep.h"
#include "tools/bakelib/descwriter.h"

namespace {

// Both repeated groups of the table, "slot" and "hand", use this layout. Their field offsets are
// taken from the start of a Slot, not of TestDesc.
struct Slot {
  f32 f;
  s32 i;
  u32 crc;
};

// Every member is four bytes wide or an array filling a multiple of four, so the struct has no
// padding. BinaryFormLoadsTheSameRecords relies on that when it compares whole records with
// memcmp.
struct TestDesc {
  f32 speed;
  s32 health;
  f32 turn;
  f32 cone;
  f32 halfCone;
  f32 offset[3];
  s32 flying;
  u32 model;
  u32 lods[3];
  char label[16];
  f32 colour[4];
  s32 mode;
  s32 abilities;
  u32 parsed;
  f32 extra;
  u32 slotCount;
  Slot slots[2];
  Slot hands[2];
};

// The position of a name is its value: "fly" is 2 as an enum and bit 2, worth 4, in a bit field.
// Reordering the names changes the numbers the tests expect.
const char* const kModes[] = {"walk", "run", "fly"};
const char* const kHands[] = {"left", "right"};
// Stands in for a type's own attribute parser. The result depends on the text's length, so "abc"
// gives 6, which can't be mistaken for the entry's default of 9.
unsigned ParseTwice(const char* text) { return 2 * (unsigned)strlen(text); }

constexpr u32 kType = 0x1234;
constexpr u32 kOther = 0x5678;

// A group entry opens a run of fields that lasts until the next group entry, so the order of the
// pushes is part of the table's meaning. Fields under "stats" are at offsets in the whole record,
// as that group starts at 0.
std::vector<DescriptorEntry> MakeTable() {
  std::vector<DescriptorEntry> t;
  t.push_back(DescEntry_Group("stats", 0));
  t.push_back(DescEntry_Float(DESC_FLOAT, "speed", offsetof(TestDesc, speed), 1.5f));
  t.push_back(DescEntry_Int(DESC_INT, "health", offsetof(TestDesc, health), 100));
  t.push_back(DescEntry_Float(DESC_ANGLE, "turn", offsetof(TestDesc, turn), 0.25f));
  // Cosine entries take their default in degrees, unlike "turn" above: 60 is stored as cos 60 =
  // 0.5. The half-angle entry below halves first, so its 120 gives 0.5 too.
  t.push_back(DescEntry_Float(DESC_COSANGLE, "cone", offsetof(TestDesc, cone), 60));
  t.push_back(DescEntry_Float(DESC_COSHALFANGLE, "halfcone", offsetof(TestDesc, halfCone), 120));
  t.push_back(DescEntry_Vector("offset", offsetof(TestDesc, offset), 1, 2, 3));
  t.push_back(DescEntry_Int(DESC_BOOL, "flying", offsetof(TestDesc, flying), 0));
  t.push_back(DescEntry_Int(DESC_CRC, "model", offsetof(TestDesc, model), 7));
  t.push_back(DescEntry_Sized(DESC_LODCRC, "lods", offsetof(TestDesc, lods), 3));
  t.push_back(DescEntry_Sized(DESC_TEXT, "label", offsetof(TestDesc, label), 16));
  t.push_back(DescEntry_Int(DESC_COLOUR, "colour", offsetof(TestDesc, colour), (s32)0x80FF0000));
  // The last argument is the default as an index into kModes, here 1 for "run".
  t.push_back(DescEntry_Names(DESC_ENUM, "mode", offsetof(TestDesc, mode), kModes, 3, 1));
  t.push_back(DescEntry_Names(DESC_BITFIELD, "abilities", offsetof(TestDesc, abilities), kModes, 3, 0));
  t.push_back(DescEntry_Parse("parsed", offsetof(TestDesc, parsed), ParseTwice, 9));
  // The type code is given as a bare number here; TextCodesAndDefaults expects its text "8.5" to
  // arrive as a float.
  t.push_back(DescEntry_Float(20, "extra", offsetof(TestDesc, extra), 4.0f));
  // Two slots, one sizeof(Slot) apart, with the number of rows filled kept in slotCount. Rows take
  // the slots in the order they are read.
  t.push_back(DescEntry_Group("slot", offsetof(TestDesc, slots), 2, sizeof(Slot), offsetof(TestDesc, slotCount)));
  t.push_back(DescEntry_Float(DESC_FLOAT, "f", offsetof(Slot, f), -1.0f));
  t.push_back(DescEntry_Int(DESC_INT, "i", offsetof(Slot, i), 5));
  t.push_back(DescEntry_Int(DESC_CRC, "crc", offsetof(Slot, crc), 0));
  // A selecting group: the text of a row's "side" attribute picks the slot by its position in
  // kHands, so "right" fills hands[1] whatever the row order. The closing 0 means no row counter,
  // not a counter at offset 0, where speed lies and must stay 2.5.
  DescriptorEntry hands = DescEntry_Group("hand", offsetof(TestDesc, hands), 2, sizeof(Slot), 0);
  hands.select.set("side");
  hands.names.set(kHands);
  t.push_back(hands);
  t.push_back(DescEntry_Float(DESC_FLOAT, "f", offsetof(Slot, f), 0.5f));
  t.push_back(DescEntry_Int(DESC_INT, "i", offsetof(Slot, i), 0));
  return t;
}

// Built once and kept for the whole run, so the pointer handed to RegisterType stays good after
// SetUp returns and every caller sees the same entries.
const std::vector<DescriptorEntry>& Table() {
  static const std::vector<DescriptorEntry> t = MakeTable();
  return t;
}

// Each odd value drives one rule of the reader: a label of 20 characters for 16 bytes, colour
// parts below 0 and above 255, an unknown bit name, one slot row too many, a hand that doesn't
// exist. The "stats" inside "unknown" must not reach Hero, whose speed would then be 77 instead of
// 2.5.
const char kText[] = R"(<descriptors>
<!-- a comment -->
<test name="Hero">
  <stats speed="2.5" health="-7" turn="90" cone="90" halfcone="180" offset="4 5 6"
         flying="yes" model="Mesh_A" lods="tree" label="ABCDEFGHIJKLMNOPQRST"
         colour="255 128 -4 300" mode="FLY" abilities="walk|fly junk" parsed="abc" extra="8.5"/>
  <slot f="1" i="2" crc="one"/>
  <slot f="3"/>
  <slot f="99" i="99"/>
  <hand side="right" f="7"/>
  <hand side="middle" f="8"/>
  <unknown><stats speed="77"/></unknown>
</test>
<test name="Defaults"/>
<other name="O"><stats health="3"/></other>
</descriptors>)";

// Gives each test a new manager with two types that share one table and record layout and differ
// in id, tag and fixup. A test feeds text through Add or bytes through LoadFile, reads the records
// back with Find, and removes them by load group.
class DescMgrTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DescMgr::Create(0x20000));
    ASSERT_TRUE(DescMgr::RegisterType(kType, "test", nullptr, nullptr, sizeof(TestDesc), Table().data(),
                                      (int)Table().size(), nullptr));
    ASSERT_TRUE(DescMgr::RegisterType(kOther, "other", nullptr, CountFixup, sizeof(TestDesc), Table().data(),
                                      (int)Table().size(), nullptr));
    // The counter is static and so outlives the fixture object, which is made anew for each test.
    sFixups = 0;
  }
  void TearDown() override {
    // A failed ASSERT leaves the test body at once, so switches a test may have changed are put
    // back here and not at the end of the test.
    Mem_HostFailAfter(-1);
    OSHostSetReportEnabled(true);
    // Has to come before Destroy, since the heap belongs to the manager.
    EXPECT_TRUE(Heap_Check(DescMgr::GetHeap()));
    DescMgr::Destroy();
  }
  // Registered for kOther alone, so sFixups counts "other" records and ignores "test" ones.
  static void CountFixup(void*) { sFixups++; }
  // The cast holds only for types registered with TestDesc as their record; tests with other
  // layouts do their own look-up.
  static TestDesc* Find(const char* name, int type = kType) {
    return static_cast<TestDesc*>(DescMgr::FindName(name, type));
  }
  void Add(const char* text, int group) { DescMgr::AddXML(text, (int)strlen(text), group); }

  static int sFixups;
};
int DescMgrTest::sFixups;

// Gives the id a name is stored under. The tests pass lower case and still match "Hero" or
// "Mesh_A", so the hash doesn't depend on case.
u32 H(const char* s) { return Keystone::Crc32(s).Value(); }

TEST_F(DescMgrTest, TextCodesAndDefaults) {
  Add(kText, 3);
  const TestDesc* d = Find("hero");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->speed, 2.5f);
  EXPECT_EQ(d->health, -7);
  // Text angles are in degrees and stored as radians: 90 becomes pi / 2.
  EXPECT_FLOAT_EQ(d->turn, 1.5707963f);
  // Compared with a tolerance because pi / 2 has no exact float, which leaves its cosine a little
  // off zero. The half-cone of 180 is halved to 90 and lands on the same value.
  EXPECT_NEAR(d->cone, 0.0f, 1e-7f);
  EXPECT_NEAR(d->halfCone, 0.0f, 1e-7f);
  EXPECT_EQ(d->offset[2], 6.0f);
  EXPECT_EQ(d->flying, 1);
  EXPECT_EQ(d->model, H("mesh_a"));
  // One name in the text fills the whole array: the first entry is the name itself, the later ones
  // the name with "_lod1" and "_lod2" added.
  EXPECT_EQ(d->lods[0], H("tree"));
  EXPECT_EQ(d->lods[1], H("tree_lod1"));
  EXPECT_EQ(d->lods[2], H("tree_lod2"));
  EXPECT_STREQ(d->label, "ABCDEFGHIJKLMNO") << "15 characters and a terminator";
  // Colour parts are divided by 255 and held to 0..1, so -4 ends as 0 and 300 as 1.
  EXPECT_EQ(d->colour[0], 1.0f);
  EXPECT_EQ(d->colour[1], 128 / 255.0f);
  EXPECT_EQ(d->colour[2], 0.0f);
  EXPECT_EQ(d->colour[3], 1.0f);
  EXPECT_EQ(d->mode, 2);
  // "walk" is bit 0 and "fly" bit 2, so 1 + 4 = 5. The word "junk" names no bit and adds nothing.
  EXPECT_EQ(d->abilities, 5);
  EXPECT_EQ(d->parsed, 6u);
  EXPECT_EQ(d->extra, 8.5f);
  // Three sub-rows for two slots: slots 0 and 1 filled, the third ignored.
  EXPECT_EQ(d->slotCount, 2u);
  EXPECT_EQ(d->slots[0].i, 2);
  EXPECT_EQ(d->slots[0].crc, H("one"));
  EXPECT_EQ(d->slots[1].f, 3.0f);
  EXPECT_EQ(d->slots[1].i, 5) << "absent attributes keep their defaults";
  EXPECT_EQ(d->hands[1].f, 7.0f);
  EXPECT_EQ(d->hands[0].f, 0.5f) << "a selecting text that names no slot is ignored";
  EXPECT_EQ(d->hands[0].i, 0);

  const TestDesc* def = Find("defaults");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->speed, 1.5f);
  EXPECT_EQ(def->health, 100);
  EXPECT_EQ(def->turn, 0.25f) << "the angle default is already radians";
  EXPECT_FLOAT_EQ(def->cone, 0.5f);
  EXPECT_FLOAT_EQ(def->halfCone, 0.5f);
  EXPECT_EQ(def->model, 7u);
  EXPECT_EQ(def->mode, 1);
  EXPECT_EQ(def->parsed, 9u);
  EXPECT_EQ(def->label[0], 0);
  EXPECT_EQ(def->colour[0], 1.0f);  // 0xAARRGGBB
  EXPECT_EQ(def->colour[3], 128 / 255.0f);
  // No rows means a count of zero, yet both slots still hold their defaults, as the next check
  // shows.
  EXPECT_EQ(def->slotCount, 0u);
  EXPECT_EQ(def->slots[1].f, -1.0f);
}

TEST_F(DescMgrTest, LookupsGroupsAndFlush) {
  Add(kText, 3);
  // Two descs without an enclosing element are accepted as well. The second Hero takes over the
  // name from the one in group 3.
  Add("<test name=\"Late\"><stats health=\"1\"/></test><test name=\"Hero\"><stats health=\"2\"/></test>", 4);
  EXPECT_NE(DescMgr::FindID(H("hero"), -1), nullptr);
  EXPECT_EQ(DescMgr::FindID(H("hero"), kOther), nullptr);
  // An id of 0 finds nothing, even with -1 for any type.
  EXPECT_EQ(DescMgr::FindID(0, -1), nullptr);
  EXPECT_EQ(Find("hero")->health, 2) << "the later desc of a name is found";
  EXPECT_NE(Find("o", kOther), nullptr);
  // Hero, Defaults and Late. The replaced Hero is no longer counted.
  EXPECT_EQ(DescMgr::CountByType(kType), 3);
  void* out[2] = {};
  // Three records match but the array holds two; the result is the number written, not the number
  // that exist.
  EXPECT_EQ(DescMgr::FindAllByType(kType, out, 2), 2);
  EXPECT_NE(out[1], nullptr);
  DescMgr::Fixup();
  EXPECT_EQ(sFixups, 1);
  DescMgr::Fixup();
  EXPECT_EQ(sFixups, 1) << "a record is fixed up once";
  Add("<other name=\"o2\"><stats health=\"4\"/></other>", 4);
  DescMgr::Fixup();
  EXPECT_EQ(sFixups, 2) << "only the record loaded since";

  // Removes Late and the newer Hero. The older Hero of group 3 doesn't come back, though Defaults
  // from the same group is still there.
  DescMgr::Flush(4);
  EXPECT_EQ(Find("late"), nullptr);
  EXPECT_EQ(Find("hero"), nullptr);
  EXPECT_NE(Find("defaults"), nullptr);
  DescMgr::Flush(3);
  EXPECT_EQ(DescMgr::CountByType(kType), 0);
  EXPECT_EQ(DescMgr::CountByType(kOther), 0);
}

// A desc replaced by one of another type under the same name is gone from
// lookups by its own type: the table holds one desc per name.
TEST_F(DescMgrTest, ADescReplacedByAnotherTypeIsNotFoundByItsType) {
  Add("<test name=\"m\"><stats health=\"5\"/></test>", 3);
  Add("<other name=\"m\"><stats health=\"6\"/></other>", 4);
  ASSERT_NE(Find("m", kOther), nullptr);
  EXPECT_EQ(Find("m", kOther)->health, 6) << "the later desc of the name";
  EXPECT_EQ(Find("m", kType), nullptr);
  // The replaced record leaves the per-type count at once, before its own group is flushed.
  EXPECT_EQ(DescMgr::CountByType(kType), 0);
  DescMgr::Flush(4);
  EXPECT_EQ(Find("m", kOther), nullptr);
  EXPECT_EQ(Find("m", kType), nullptr) << "not brought back by its replacer's flush";
  DescMgr::Flush(3);
}

// A desc found by its type and load group (a mission's colour correction
// among the mission's own descs), whatever its name.
TEST_F(DescMgrTest, ADescIsFoundByItsTypeInItsGroup) {
  Add("<test name=\"a\"><stats health=\"5\"/></test>", 3);
  Add("<other name=\"b\"><stats health=\"6\"/></other>", 4);
  auto* found = static_cast<const TestDesc*>(DescMgr::HostFindInGroup(kOther, 4));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->health, 6);
  // Records exist in group 3 and of kType, but none matches both arguments, so a look-up that
  // tested only one of them would fail here.
  EXPECT_EQ(DescMgr::HostFindInGroup(kOther, 3), nullptr) << "another group";
  EXPECT_EQ(DescMgr::HostFindInGroup(kType, 4), nullptr) << "another type";
  DescMgr::Flush(4);
  EXPECT_EQ(DescMgr::HostFindInGroup(kOther, 4), nullptr);
  DescMgr::Flush(3);
}

// Loading the same text twice replaces all three descs, so each flush has six records to give
// back. Comparing the free room before and after shows whether a replaced record was left behind.
TEST_F(DescMgrTest, FlushReturnsEveryRecordIncludingReplacedOnes) {
  // The first round grows the list of replaced descs, which keeps its room.
  for (int round = 0; round < 3; round++) {
    u32 before = Heap_Avail(DescMgr::GetHeap(), 0);
    Add(kText, 3);
    Add(kText, 3);
    DescMgr::Flush(3);
    if (round) {
      EXPECT_EQ(Heap_Avail(DescMgr::GetHeap(), 0), before);
    }
  }
}

// Loads the text, writes what it read as a binary file, reloads that and
// compares record for record.
TEST_F(DescMgrTest, BinaryFormLoadsTheSameRecords) {
  Add(kText, 3);
  const char* names[] = {"hero", "defaults", "o"};
  const u32 types[] = {kType, kType, kOther};
  bakelib::DescFileWriter w;
  std::vector<TestDesc> fromText;
  for (int i = 0; i < 3; i++) {
    const TestDesc* d = Find(names[i], (int)types[i]);
    ASSERT_NE(d, nullptr) << names[i];
    // Copied by value because the flush below frees the record d points to.
    fromText.push_back(*d);
    // The 8 is the load group, which travels in the file: LoadFile takes no group, and Flush(8) at
    // the end removes these records.
    ASSERT_TRUE(w.Add(H(names[i]), types[i], 8, Table().data(), (int)Table().size(), d, sizeof *d));
  }
  // With the text records gone, whatever is found after the load must come from the binary file.
  DescMgr::Flush(3);
  const std::vector<u8>& bin = w.Bytes();
  // The file opens with a 4-byte magic, and each record has a 24-byte header before its data.
  // Speed is the first field, and 2.5 is 1.25 * 2, which as a float is 0x40200000.
  EXPECT_EQ(ReadBE32(bin.data() + 4 + 24), 0x40200000u) << "speed 2.5, big-endian";
  ASSERT_TRUE(DescMgr::LoadFile(reinterpret_cast<const char*>(bin.data()), (int)bin.size()));
  for (int i = 0; i < 3; i++) {
    const TestDesc* d = Find(names[i], (int)types[i]);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(memcmp(d, &fromText[i], sizeof *d), 0) << names[i];
  }
  DescMgr::Flush(8);
  EXPECT_EQ(DescMgr::CountByType(kType), 0);
}

// Descs past the manager's room (its entry pool of 1,000): the rest of the
// file is still read, each form, and what was dropped is told once, by the
// first and the last name (as the text form wrote it).
TEST_F(DescMgrTest, DescsPastTheRoomAreDroppedAndTold) {
  DescMgr::Destroy();
  // The fixture's 0x20000 bytes are 131,072, less than the 152,000 that a thousand records of 152
  // bytes need, so the heap would run out before the pool.
  ASSERT_TRUE(DescMgr::Create(4 << 20));  // room in the heap: the pool fills first
  ASSERT_TRUE(DescMgr::RegisterType(kType, "test", nullptr, nullptr, sizeof(TestDesc), Table().data(),
                                    (int)Table().size(), nullptr));
  constexpr int kRows = 1100;
  std::string text = "<descriptors>";
  for (int i = 0; i < kRows; i++) text += "<test name=\"D" + std::to_string(i) + "\"/>";
  text += "</descriptors>";
  OSHostSetReportEnabled(false);
  // Taking the tally also clears it, so the count below covers this load only.
  DescMgr::HostTakeDropped();
  Add(text.c_str(), 3);
  const int stored = DescMgr::CountByType(kType);
  ASSERT_EQ(stored, 1000);
  const DescMgr::HostDropped dropped = DescMgr::HostTakeDropped();
  // 1100 rows less 1000 stored leaves 100 dropped, D1000 to D1099.
  EXPECT_EQ((int)dropped.count, kRows - stored);
  char buf[16];
  EXPECT_STREQ(HostNames_Written(dropped.first, buf, sizeof buf), ("D" + std::to_string(stored)).c_str());
  EXPECT_STREQ(HostNames_Written(dropped.last, buf, sizeof buf), ("D" + std::to_string(kRows - 1)).c_str());
  EXPECT_EQ(DescMgr::HostTakeDropped().count, 0u) << "told once";

  TestDesc rec{};
  bakelib::DescFileWriter w;
  for (const char* name : {"b0", "b1"})
    ASSERT_TRUE(w.Add(H(name), kType, 8, Table().data(), (int)Table().size(), &rec, sizeof rec));
  const std::vector<u8>& bin = w.Bytes();
  // A full pool isn't a fault of the file: the load succeeds while both records are dropped and
  // counted.
  EXPECT_TRUE(DescMgr::LoadFile(reinterpret_cast<const char*>(bin.data()), (int)bin.size())) << "read, not refused";
  EXPECT_EQ(DescMgr::HostTakeDropped().count, 2u);
  // Empties the pool, after which the same bytes load with nothing dropped.
  DescMgr::Flush(3);
  EXPECT_TRUE(DescMgr::LoadFile(reinterpret_cast<const char*>(bin.data()), (int)bin.size()));
  EXPECT_NE(Find("b1"), nullptr) << "with room again";
  EXPECT_EQ(DescMgr::HostTakeDropped().count, 0u);
}

TEST_F(DescMgrTest, CorruptBinaryFilesAreRefusedWhole) {
  TestDesc rec{};
  bakelib::DescFileWriter w;
  w.Add(H("a"), kType, 1, Table().data(), (int)Table().size(), &rec, sizeof rec);
  w.Add(H("b"), kType, 1, Table().data(), (int)Table().size(), &rec, sizeof rec);
  const std::vector<u8> good = w.Bytes();
  // Offset of the second record's header. Apart from the bad magic, each case damages that record,
  // so the first is sound and would remain if the loader stored records before it had checked the
  // whole file.
  const size_t second = 4 + 24 + sizeof rec;
  // Within a record header the type is at byte 4 and the size at byte 20. The size 0xFFFFFFF0 is
  // chosen to wrap: added in 32 bits to the data offset 204 it gives 188, which looks as if it
  // were inside the 356-byte file.
  struct Case {
    const char* what;
    size_t at;  // byte to patch (SIZE_MAX: truncate to len)
    u32 value;
    size_t len;
  } cases[] = {
      {"bad magic", 0, 0x12345678, 0},
      {"unknown type", second + 4, 0x9999, 0},
      {"size differs from the type's", second + 20, sizeof rec - 4, 0},
      {"size past the end", second + 20, 0xFFFFFFF0, 0},
      {"truncated record", SIZE_MAX, 0, good.size() - 1},
      {"truncated header", SIZE_MAX, 0, second + 10},
  };
  OSHostSetReportEnabled(false);
  for (const Case& c : cases) {
    // A new copy for each case, so that one patch doesn't hide the effect of the next.
    std::vector<u8> bad = good;
    if (c.at == SIZE_MAX) {
      bad.resize(c.len);
    } else {
      WriteBE32(&bad[c.at], c.value);
    }
    EXPECT_FALSE(DescMgr::LoadFile(reinterpret_cast<const char*>(bad.data()), (int)bad.size())) << c.what;
    EXPECT_EQ(DescMgr::CountByType(kType), 0) << c.what;
  }
  EXPECT_FALSE(DescMgr::LoadFile(nullptr, 0));
}

TEST_F(DescMgrTest, RegisterTypeRefusesUnusableTables) {
  OSHostSetReportEnabled(false);
  // A field needs a group before it, so a table that opens with a field is refused.
  DescriptorEntry noGroup[] = {DescEntry_Float(DESC_FLOAT, "f", 0, 0)};
  EXPECT_FALSE(DescMgr::RegisterType(1, "a", nullptr, nullptr, 4, noGroup, 1, nullptr));
  // A four-byte field at offset 4 ends at 8, past the record size of 4.
  DescriptorEntry outside[] = {DescEntry_Group("g", 0), DescEntry_Float(DESC_FLOAT, "f", 4, 0)};
  EXPECT_FALSE(DescMgr::RegisterType(1, "a", nullptr, nullptr, 4, outside, 2, nullptr));
  // Bounds are checked for the last slot: 4 for the group, 2 * 8 for the slots before it, 4 for
  // the field and 4 for its width make 28. A record of 24 is refused and one of 28 accepted.
  DescriptorEntry slots[] = {DescEntry_Group("g", 4, 3, 8, 0), DescEntry_Float(DESC_FLOAT, "f", 4, 0)};
  EXPECT_FALSE(DescMgr::RegisterType(1, "a", nullptr, nullptr, 24, slots, 2, nullptr));
  EXPECT_TRUE(DescMgr::RegisterType(1, "a", nullptr, nullptr, 28, slots, 2, nullptr));
  // Three types are registered by now, two in SetUp and one just above, so counting from 3 fills
  // the remaining places. It also shows that refused tables took none, and that a type may have no
  // table.
  for (int i = 3; i < DescMgr::MAX_TYPES; i++)
    EXPECT_TRUE(DescMgr::RegisterType(100 + i, "t", nullptr, nullptr, 4, nullptr, 0, nullptr));
  EXPECT_FALSE(DescMgr::RegisterType(7, "full", nullptr, nullptr, 4, nullptr, 0, nullptr));
}

// Several fields of one record out of range: each is clamped (NaN to its
// default), a default outside the editors' range passes, a field without a
// range is left alone, and the record gives one report naming the type,
// the desc, the first field and its value.
TEST_F(DescMgrTest, OutOfRangeFieldsAreClampedWithOneReportPerRecord) {
  // Covers fields with a declared range, "wide" with none, and "mode" and "colour", whose limits
  // come from their kind: the names given, and 0..1.
  struct Ranged {
    f32 speed;
    s32 count;
    f32 offset[3];
    s32 mode;
    f32 colour[4];
    f32 wide;
  };
  const DescriptorEntry table[] = {
      DescEntry_Group("r", 0),
      DescEntry_Ranged(DescEntry_Float(DESC_FLOAT, "speed", offsetof(Ranged, speed), 50), 0, 10),
      DescEntry_Ranged(DescEntry_Int(DESC_INT, "count", offsetof(Ranged, count), 1), 1, 8),
      DescEntry_Ranged(DescEntry_Vector("offset", offsetof(Ranged, offset), 0, 0.5f, 0), -1, 1),
      DescEntry_Names(DESC_ENUM, "mode", offsetof(Ranged, mode), kModes, 3, 1),
      DescEntry_Int(DESC_COLOUR, "colour", offsetof(Ranged, colour), (s32)0xFF000000),
      DescEntry_Float(DESC_FLOAT, "wide", offsetof(Ranged, wide), 0),
  };
  constexpr u32 kRanged = 0x99;
  ASSERT_TRUE(DescMgr::RegisterType(kRanged, "ranged", nullptr, nullptr, sizeof(Ranged), table, 7, nullptr));
  auto get = [](const char* name) { return static_cast<const Ranged*>(DescMgr::FindName(name, kRanged)); };

  // Reports have to stay enabled here, as their exact text is part of what is checked.
  testing::internal::CaptureStderr();
  // Three fields are out of range: speed, count and offset. The vector counts once although all
  // three of its parts are bad, and "wide" isn't counted at all.
  Add("<ranged name=\"Out\"><r speed=\"1e30\" count=\"99\" offset=\"5 nan -inf\" wide=\"1e30\"/></ranged>"
      "<ranged name=\"Def\"/>",
      1);
  std::string log = testing::internal::GetCapturedStderr();
  const Ranged* out = get("out");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->speed, 10.0f);
  EXPECT_EQ(out->count, 8);
  EXPECT_EQ(out->offset[0], 1.0f);
  EXPECT_EQ(out->offset[1], 0.5f) << "NaN gives the default";
  EXPECT_EQ(out->offset[2], -1.0f);
  EXPECT_EQ(out->wide, 1e30f) << "no declared range";
  EXPECT_EQ(get("def")->speed, 50.0f) << "the default passes";
  EXPECT_EQ(log, "DescMgr::AddXML - Error, ranged desc 'Out': 'speed' = 1e+30 is outside 0..10, clamped (3 fields "
                 "out of range)\n");

  // Binary: an enum past its names and colours outside 0..1 as well.
  Ranged bad = *get("def");
  bad.count = -5;
  bad.mode = 7;
  bad.colour[0] = std::nanf("");
  bad.colour[1] = 2;
  bakelib::DescFileWriter w;
  ASSERT_TRUE(w.Add(H("bin"), kRanged, 2, table, 7, &bad, sizeof bad));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(DescMgr::LoadFile(reinterpret_cast<const char*>(w.Bytes().data()), (int)w.Bytes().size()));
  log = testing::internal::GetCapturedStderr();
  const Ranged* bin = get("bin");
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->count, 1);
  // An enum past its names takes its default, 1; holding it to the nearest name would give 2.
  EXPECT_EQ(bin->mode, 1);
  // NaN again gives the default, here the red part of 0xFF000000, which is 0.
  EXPECT_EQ(bin->colour[0], 0.0f);
  EXPECT_EQ(bin->colour[1], 1.0f);
  EXPECT_EQ(bin->speed, 50.0f);
  char want[160];
  // The binary form carries only the hash of the name, so the report gives it as eight hex digits
  // where the text form shows 'Out'.
  snprintf(want, sizeof want,
           "DescMgr::LoadFile - Error, ranged desc %08x: 'count' = -5 is outside 1..8, clamped (3 fields out of "
           "range)\n",
           H("bin"));
  EXPECT_EQ(log, want);
}

// A type with its own parser fills the record itself, and its return value becomes the desc's id.
// That is how the desc below can be found as "own" without a name attribute.
int ParseOwn(XML* xml, void* record) {
  int v;
  XML_Tag1i(xml, "value", &v);
  *static_cast<int*>(record) = v;
  return (int)H("own");
}

TEST_F(DescMgrTest, OwnParserNamesTheDesc) {
  ASSERT_TRUE(DescMgr::RegisterType(0x77, "own", ParseOwn, nullptr, 4, nullptr, 0, nullptr));
  Add("<own value=\"42\"/>", 1);
  const int* v = static_cast<const int*>(DescMgr::FindID(H("own"), 0x77));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, 42);
}

TEST_F(DescMgrTest, AllocationFailureSweep) {
  bakelib::DescFileWriter w;
  TestDesc rec{};
  for (const char* n : {"a", "b", "c"}) w.Add(H(n), kType, 6, Table().data(), (int)Table().size(), &rec, sizeof rec);
  const std::vector<u8> bin = w.Bytes();
  OSHostSetReportEnabled(false);
  // Both loaders run under allocation failures. The check callback then flushes both groups, so
  // each run starts from an empty manager and records kept from a partly failed load are freed.
  Test_AllocSweep(
      [&] {
        DescMgr::AddXML(kText, (int)strlen(kText), 5);
        DescMgr::LoadFile(reinterpret_cast<const char*>(bin.data()), (int)bin.size());
      },
      [&](int, bool hit) {
        if (!hit) {
          // Holds only for a run that no failure hit: Hero and Defaults from the text plus a, b
          // and c from the binary file. With a failure, any smaller number is accepted.
          EXPECT_EQ(DescMgr::CountByType(kType), 5);
        }
        DescMgr::Flush(5);
        DescMgr::Flush(6);
      },
      {.heap = DescMgr::GetHeap()});
}

}  // namespace
