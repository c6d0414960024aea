// ArchetypeMgr: the text form's rows and value codes, inheritance, aliases,
// shared lists, the binary form against the text form (lists inline and by
// index), refused binary files, and an allocation-failure sweep.

#include "components/archetypes.h"

#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "core/crc32.h"
#include "tests/core/heaptest.h"
#include "tests/support/allocsweep.h"
#include "tools/bakelib/descwriter.h"

namespace {

// Runs ArchetypeMgr over one test component whose table spans the value codes, first from kText
// and then from binary files that ArchetypeFileWriter makes out of the parsed archetypes. The
// fixture sets the heap, creates the manager and registers the component, in that order, because
// both loaders need the registered table to lay out a settings block. Tests then find archetypes
// by the hash of their name and read the block through Body. The binary tests depend on a parse
// having run first, since the writer takes its input from the manager.
struct TestComp {
  f32 f;
  s32 b;
  u32 c;
  s32 i;
  u32 col;
  u32 tex;
  Ptr32<const ComponentListHeader> targets;
  u32 conv;
  Ptr32<const ComponentListHeader> ml;
  f32 pq[7];
  f32 box[6];
  f32 v[3];
  char s[CSD_STRING_SIZE];
  u32 flags;
  f32 ang, cos, cosh;
  f32 rgb[3];
  f32 rgba[4];
};

// Expected names are spelled in lower case throughout: the text's "Hello" is checked as H("hello")
// and the archetype "Crate" is found as H("crate").
u32 H(const char* s) { return Keystone::Crc32(s).Value(); }
// The added 1000 tells a converter's result apart from a bare item count: the three items of
// "conv" give 1003.
u32 Conv(const ComponentListHeader* l) { return 1000 + ComponentList_Count(l); }

// Fills a row that needs only name, type and offset. The zeros are the bit mask, the converter and
// the multilist record size, so rows that use one of these are written out in full.
#define F(n, t, field) \
  { H(n), t, (u32)offsetof(TestComp, field), 0, nullptr, 0 }
// Two rows, flaga and flagb, edit the same word under masks 1 and 2. The 8 in the ml row is the
// size of one record in bytes: one word from each of its two lists.
const ComponentStructDescEntry kTable[] = {
    F("f", CSD_FLOAT, f),
    F("b", CSD_INT, b),
    F("c", CSD_INT, c),
    F("i", CSD_INT, i),
    F("col", CSD_INT, col),
    F("tex", CSD_INT, tex),
    F("targets", CSD_LIST, targets),
    {H("conv"), CSD_CONVERTEDLIST, offsetof(TestComp, conv), 0, Conv, 0},
    {H("ml"), CSD_MULTILIST, offsetof(TestComp, ml), 0, nullptr, 8},
    F("pq", CSD_POSQUAT, pq),
    F("box", CSD_BOUNDBOX, box),
    F("v", CSD_VECTOR, v),
    F("s", CSD_STRING, s),
    {H("flaga"), CSD_BITMASK, offsetof(TestComp, flags), 1, nullptr, 0},
    {H("flagb"), CSD_BITMASK, offsetof(TestComp, flags), 2, nullptr, 0},
    F("ang", CSD_ANGLE, ang),
    F("cos", CSD_COSANGLE, cos),
    F("cosh", CSD_COSHALFANGLE, cosh),
    F("rgb", CSD_RGB, rgb),
    F("rgba", CSD_RGBA, rgba),
};
#undef F

// Holds bad rows among the good ones. The multilist announces two lists of two items but brings a
// third item and a third list; an unknown field, an unregistered component type and an unknown row
// must all leave Body alone, so f stays 2.5 and never becomes 3, 1 or 77. The renames form one
// chain of two steps and one closed loop.
const char kText[] = R"(<archetypes>
<renaming>
  <rename from="Old" to="Mid"/><rename from="Mid" to="Crate"/>
  <rename from="LoopA" to="LoopB"/><rename from="LoopB" to="LoopA"/>
</renaming>
<archetype name="Crate" updatescript="Crate_Update" eventscript="crate_event">
  <component name="Body" type="TestComp">
    <float name="f" value="2.5"/>
    <bool name="b" value="yes"/>
    <crc32 name="c" value="Hello"/>
    <int name="i" value="-4"/>
    <color name="col" value="255 0 0 128"/>
    <texture name="tex" value="Wood"/>
    <list name="targets"><item value="a"/><item value="b"/></list>
    <list name="conv"><item value="x"/><item value="y"/><item value="z"/></list>
    <multilist name="ml" numlists="2" numitems="2">
      <mllist type="float"><mlitem value="1.5"/><mlitem value="2.5"/><mlitem value="9"/></mllist>
      <mllist type="crc32"><mlitem value="p"/><mlitem value="q"/></mllist>
      <mllist type="float"><mlitem value="7"/></mllist>
    </multilist>
    <markpos name="pq" pos="1 2 3" quat="0 0 0 1"/>
    <boundbox name="box" min="-1 -2 -3" max="1 2 3"/>
    <vector name="v" value="4 5 6"/>
    <string32 name="s" value="Label"/>
    <bool name="flagA" value="yes"/><bool name="flagB" value="no"/>
    <float name="ang" value="90"/><float name="cos" value="180"/><float name="cosh" value="180"/>
    <color name="rgb" value="255 128 0 7"/><color name="rgba" value="0 0 255 128"/>
    <float name="nosuchfield" value="3"/>
  </component>
  <component name="ghost" type="unregistered"><float name="f" value="1"/></component>
  <unknownrow><float name="f" value="77"/></unknownrow>
</archetype>
<archetype name="Heavy" parent="Crate" persistent="no" globalsave="yes">
  <component name="Body" type="TestComp"><float name="f" value="9"/></component>
  <component name="Extra" type="TestComp"/>
</archetype>
<archetype name="Plain"/>
</archetypes>)";

// Gives each test a manager of its own with testcomp registered and nothing parsed, so a test can
// choose between the text form, the binary form or both.
class ArchetypeTest : public HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    // Comes before Start, so that the manager is created on the test heap.
    Mem_SetHeap(heap);
    Start();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the manager goes while its heap is still set, and the heap is unset
    // before the base class tears down.
    ArchetypeMgr::Destroy();
    Mem_SetHeap(nullptr);
    HeapTest::TearDown();
  }
  static void Start() {
    // ASSERT_TRUE returns from the function it stands in, which is why Start has to return void.
    ASSERT_TRUE(ArchetypeMgr::Create());
    ArchetypeMgr::RegisterComponent((int)H("testcomp"), sizeof(TestComp), kTable, sizeof kTable / sizeof kTable[0]);
  }
  static void Parse() { ArchetypeMgr::ParseFile(kText, (int)strlen(kText)); }
  // Views the settings of component i as a TestComp. The index is not checked against
  // numComponents, and the cast holds only for components of the registered test type.
  static const TestComp* Body(const Archetype* a, u32 i = 0) {
    return static_cast<const TestComp*>(a->components[i]->settings.get());
  }
};

TEST_F(ArchetypeTest, TextRowsAndCodes) {
  Parse();
  const Archetype* a = ArchetypeMgr::Find((int)H("crate"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->persistent, 1) << "persistent by default";
  EXPECT_EQ(a->updateScript, H("crate_update"));
  EXPECT_EQ(a->eventScript, H("crate_event"));
  ASSERT_EQ(a->numComponents, 1u) << "an unregistered type adds no component";
  EXPECT_EQ(a->components[0]->name, H("body"));
  const TestComp* t = Body(a);
  EXPECT_EQ(t->f, 2.5f);
  EXPECT_EQ(t->b, 1);
  EXPECT_EQ(t->c, H("hello"));
  EXPECT_EQ(t->i, -4);
  // Red goes to the lowest byte and alpha to the highest: 255 0 0 128 packs to 0x80 << 24 | 0xFF.
  EXPECT_EQ(t->col, 0x800000FFu);
  EXPECT_EQ(t->tex, H("wood"));
  ASSERT_TRUE(t->targets);
  EXPECT_EQ(ComponentList_Count(t->targets), 2u);
  EXPECT_EQ(ComponentList_Word(t->targets, 1), H("b"));
  EXPECT_EQ(t->conv, 1003u);
  ASSERT_TRUE(t->ml);
  // The count is in records, not words. Record k takes item k of each list, so the words run 1.5,
  // p, 2.5, q and the word index is 2 * record + list. The surplus item 9 and the surplus list
  // with 7 are dropped.
  EXPECT_EQ(ComponentList_Count(t->ml), 2u);
  EXPECT_EQ(ComponentList_Float(t->ml, 0), 1.5f);
  EXPECT_EQ(ComponentList_Word(t->ml, 1), H("p"));
  EXPECT_EQ(ComponentList_Float(t->ml, 2), 2.5f);
  EXPECT_EQ(ComponentList_Word(t->ml, 3), H("q"));
  // Position fills floats 0 to 2 and the quaternion 3 to 6, so index 6 is the last quaternion
  // value, 1.
  EXPECT_EQ(t->pq[2], 3.0f);
  EXPECT_EQ(t->pq[6], 1.0f);
  // The minimum fills floats 0 to 2 and the maximum 3 to 5; index 5 is the maximum's z.
  EXPECT_EQ(t->box[5], 3.0f);
  EXPECT_EQ(t->v[1], 5.0f);
  EXPECT_STREQ(t->s, "label");
  // "yes" on flagA sets mask 1 and "no" on flagB leaves bit 2 clear.
  EXPECT_EQ(t->flags, 1u);
  // Angles are written in degrees: 90 becomes pi / 2 radians, the cosine of 180 is -1, and the
  // half angle of 180 is 90, whose cosine is 0 but for rounding.
  EXPECT_FLOAT_EQ(t->ang, 1.5707963f);
  EXPECT_EQ(t->cos, -1.0f);
  EXPECT_NEAR(t->cosh, 0.0f, 1e-7f);
  // Each colour byte is divided by 255. The rgb row has room for three floats, so the fourth
  // number in its text, 7, has no place there.
  EXPECT_EQ(t->rgb[1], 128 / 255.0f);
  EXPECT_EQ(t->rgba[3], 128 / 255.0f);
  // The converted list is gone; the list and the multilist stay shared.
  EXPECT_EQ(ArchetypeMgr::NumSharedLists(), 2);
  EXPECT_NE(ArchetypeMgr::Find((int)H("plain")), nullptr);
}

TEST_F(ArchetypeTest, InheritanceCopiesAndAliasesFollow) {
  Parse();
  const Archetype* base = ArchetypeMgr::Find((int)H("crate"));
  // A child is stored under its parent's name, a bar and its own name.
  const Archetype* heavy = ArchetypeMgr::Find((int)H("crate|heavy"));
  ASSERT_NE(heavy, nullptr);
  EXPECT_EQ(ArchetypeMgr::Find((int)H("heavy")), nullptr) << "found by its full name only";
  EXPECT_EQ(heavy->persistent, 0);
  EXPECT_EQ(heavy->globalSave, 1);
  EXPECT_EQ(heavy->eventScript, H("crate_event"));
  ASSERT_EQ(heavy->numComponents, 2u);
  EXPECT_EQ(Body(heavy)->f, 9.0f);
  EXPECT_EQ(Body(base)->f, 2.5f) << "the parent's block is untouched";
  // Separate blocks are what let the child set f to 9 without changing the parent, while i still
  // comes over as -4.
  EXPECT_NE(heavy->components[0]->settings.get(), base->components[0]->settings.get());
  EXPECT_EQ(Body(heavy)->i, -4);
  EXPECT_EQ(Body(heavy, 1)->f, 0.0f) << "a new component starts zeroed";

  EXPECT_EQ(ArchetypeMgr::Find((int)H("old")), base) << "old -> mid -> crate";
  EXPECT_EQ(ArchetypeMgr::Find((int)H("loopa")), nullptr) << "a loop of aliases finds nothing";
  EXPECT_EQ(ArchetypeMgr::Find((int)H("nothing")), nullptr);
}

// Compares by content, since two loads of one archetype give different list addresses. Lists are
// compared word by word and their pointers then cleared, which leaves the rest of the block fit
// for a plain memcmp.
bool SameArchetype(const Archetype* a, const Archetype* b) {
  if (a->name != b->name || a->deprecated != b->deprecated || a->persistent != b->persistent ||
      a->globalSave != b->globalSave || a->numComponents != b->numComponents || a->updateScript != b->updateScript ||
      a->eventScript != b->eventScript)
    return false;
  for (u32 i = 0; i < a->numComponents; i++) {
    const ArchetypeComponent* x = a->components[i];
    const ArchetypeComponent* y = b->components[i];
    if (x->name != y->name || x->type != y->type) return false;
    // Works on copies because the pointer fields are cleared below and the archetypes themselves
    // must stay as they are.
    TestComp cx = *static_cast<const TestComp*>(x->settings.get());
    TestComp cy = *static_cast<const TestComp*>(y->settings.get());
    for (auto field : {&TestComp::targets, &TestComp::ml}) {
      const ComponentListHeader* lx = (cx.*field).get();
      const ComponentListHeader* ly = (cy.*field).get();
      // A null list counts as empty, so null on one side equals a list of no items on the other.
      u32 n = lx ? ComponentList_Count(lx) : 0;
      if (n != (ly ? ComponentList_Count(ly) : 0)) return false;
      // A multilist record is two words wide: the crate's two records need four words compared,
      // while its two targets need two.
      u32 words = field == &TestComp::ml ? 2 * n : n;
      for (u32 k = 0; k < words; k++)
        if (ComponentList_Word(lx, k) != ComponentList_Word(ly, k)) return false;
      (cx.*field).raw = (cy.*field).raw = 0;
    }
    // Every byte counts here, including those behind the string's terminator.
    if (memcmp(&cx, &cy, sizeof cx) != 0) return false;
  }
  return true;
}

TEST_F(ArchetypeTest, BinaryFormLoadsTheSameArchetypes) {
  Parse();
  const char* names[] = {"crate", "crate|heavy", "plain"};
  std::vector<Archetype> fromText;
  std::vector<TestComp> blocks;
  bakelib::ArchetypeFileWriter w;
  for (const char* n : names) {
    const Archetype* a = ArchetypeMgr::Find((int)H(n));
    ASSERT_NE(a, nullptr);
    // The last argument picks how lists are written: false puts them inline, true refers to the
    // manager's shared lists by index.
    ASSERT_TRUE(w.Add(a, 0, false));
  }
  std::vector<u8> bin = w.Bytes();
  // A fresh manager: the binary file stands alone.
  ArchetypeMgr::Destroy();
  // Start also registers testcomp again, which the load needs: a file with an unregistered
  // component type is refused.
  Start();
  ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(bin.data()), (int)bin.size()));
  // Compare against the text form read again into a second manager state.
  std::vector<const Archetype*> fromBin;
  for (const char* n : names) fromBin.push_back(ArchetypeMgr::Find((int)H(n)));
  Parse();  // replaces the names in look-ups; the binary ones stay valid
  for (int i = 0; i < 3; i++) {
    ASSERT_NE(fromBin[i], nullptr) << names[i];
    const Archetype* text = ArchetypeMgr::Find((int)H(names[i]));
    // Different addresses show that the look-up has moved on to the text version, so the
    // comparison below is not of an object with itself.
    EXPECT_NE(text, fromBin[i]);
    EXPECT_TRUE(SameArchetype(text, fromBin[i])) << names[i];
  }
}

TEST_F(ArchetypeTest, BinaryListsByIndexShareTheTextLists) {
  Parse();
  const Archetype* a = ArchetypeMgr::Find((int)H("crate"));
  bakelib::ArchetypeFileWriter w;
  ASSERT_TRUE(w.Add(a, 0, true));
  // Taken before the load, to show that a file with lists by index adds none to the pool. The
  // manager must be the one that parsed the text, because the indices refer to its lists.
  int lists = ArchetypeMgr::NumSharedLists();
  ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(w.Bytes().data()), (int)w.Bytes().size()));
  const Archetype* b = ArchetypeMgr::Find((int)H("crate"));
  ASSERT_NE(a, b);
  // Equal addresses are asked for, not just equal content: both archetypes must use one shared
  // list.
  EXPECT_EQ(Body(b)->targets.get(), Body(a)->targets.get());
  EXPECT_EQ(Body(b)->ml.get(), Body(a)->ml.get());
  EXPECT_EQ(ArchetypeMgr::NumSharedLists(), lists);
  EXPECT_TRUE(SameArchetype(a, b));
}

TEST_F(ArchetypeTest, AListOpenedInsideAnOpenListLeavesItsShape) {
  // The inner multilist is wider than the outer one's block: its rows must
  // not be written into the open list.
  const char text[] = R"(<archetypes><archetype name="Nest"><component name="Body" type="TestComp">
    <multilist name="ml" numlists="2" numitems="1">
      <multilist name="ml" numlists="2" numitems="64">
        <mllist type="float"><mlitem value="1"/><mlitem value="2"/><mlitem value="3"/></mllist>
        <mllist type="float"><mlitem value="4"/><mlitem value="5"/><mlitem value="6"/></mllist>
      </multilist>
    </multilist>
    <list name="targets"><list name="targets"><item value="a"/></list></list>
  </component></archetype></archetypes>)";
  OSHostSetReportEnabled(false);
  ArchetypeMgr::ParseFile(text, (int)strlen(text));
  const Archetype* a = ArchetypeMgr::Find((int)H("nest"));
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(Body(a)->ml);
  // The outer shape of two lists with one item each wins, giving one record of two words. Only the
  // first item of each inner row fits, 1 and 4; the inner shape would have needed 128 words.
  EXPECT_EQ(ComponentList_Count(Body(a)->ml), 1u);
  EXPECT_EQ(ComponentList_Float(Body(a)->ml, 0), 1.0f);
  EXPECT_EQ(ComponentList_Float(Body(a)->ml, 1), 4.0f);
}

TEST_F(ArchetypeTest, CorruptBinaryFilesAreRefusedWhole) {
  Parse();
  bakelib::ArchetypeFileWriter w;
  w.Add(ArchetypeMgr::Find((int)H("plain")), 0, false);
  w.Add(ArchetypeMgr::Find((int)H("crate")), 0, false);
  const std::vector<u8> good = w.Bytes();
  // Skips the 8-byte file header and the 88-byte record of "plain", which has no components behind
  // it. This holds only while "plain" is added first.
  const size_t second = 8 + 88;     // the crate's record
  const size_t comp = second + 88;  // its component group
  // The first list record follows the group's 16 bytes and the settings block, so it moves with
  // sizeof(TestComp).
  const size_t lists = comp + 16 + sizeof(TestComp);
  struct Case {
    const char* what;
    size_t at;  // SIZE_MAX: truncate to value
    u32 value;
  } cases[] = {
      {"bad magic", 0, 1},
      {"17 components", second + 8, 17},
      {"unregistered type", comp + 4, H("nope")},
      {"settings size differs", comp + 12, sizeof(TestComp) + 4},
      {"shared-list index out of range", lists, 300},
      {"inline list of the wrong element size", lists + 8, 8},
      {"inline counts disagree", lists + 12, 3},
      {"inline list past the end", lists + 4, 0x40000000},
      {"archetype count past the end", 4, 3},
      {"truncated", SIZE_MAX, (u32)good.size() - 2},
  };
  Archetype* crate = ArchetypeMgr::Find((int)H("crate"));
  // Must be unchanged after each refused load, even when the damage sits in the second record and
  // the first one was good.
  int shared = ArchetypeMgr::NumSharedLists();
  for (const Case& c : cases) {
    std::vector<u8> bad = good;
    if (c.at == SIZE_MAX) {
      bad.resize(c.value);
    } else {
      // The file's words are big-endian, so the damaged value is written that way as well.
      WriteBE32(&bad[c.at], c.value);
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(bad.data()), (int)bad.size())) << c.what;
    // One report naming the loader; a file of another kind is not reported.
    std::string err = testing::internal::GetCapturedStderr();
    size_t reports = 0;
    for (size_t at = err.find(" - Error, "); at != std::string::npos; at = err.find(" - Error, ", at + 1)) reports++;
    EXPECT_EQ(reports, c.at == 0 ? 0u : 1u) << c.what << ": " << err;
    if (reports) {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      EXPECT_EQ(err.rfind("ArchetypeMgr::LoadFile - Error, ", 0), 0u) << c.what << ": " << err;
    }
    EXPECT_EQ(ArchetypeMgr::Find((int)H("crate")), crate) << c.what;
    EXPECT_EQ(ArchetypeMgr::NumSharedLists(), shared) << c.what;
  }
  // The undamaged bytes still load, so the refusals came from the damage and the manager remains
  // usable after them.
  EXPECT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(good.data()), (int)good.size()));
}

TEST_F(ArchetypeTest, AllocationFailureSweep) {
  Parse();
  bakelib::ArchetypeFileWriter w;
  for (const char* n : {"crate", "crate|heavy", "plain"}) w.Add(ArchetypeMgr::Find((int)H(n)), 0, false);
  std::vector<u8> bin = w.Bytes();
  ArchetypeMgr::Destroy();
  Mem_SetHeap(nullptr);  // the test's own allocations go to the sink
  OSHostSetReportEnabled(false);
  Test_AllocSweep(
      [&] {
        HeapScope in(heap);
        if (ArchetypeMgr::Create()) {
          // Written out here instead of calling Start, whose ASSERT_TRUE would fail the test
          // whenever Create runs out of memory, an outcome the sweep expects.
          ArchetypeMgr::RegisterComponent((int)H("testcomp"), sizeof(TestComp), kTable,
                                          sizeof kTable / sizeof kTable[0]);
          Parse();
          ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(bin.data()), (int)bin.size());
        }
      },
      [&](int, bool hit) {
        bool found;
        {
          // The inner block puts the heap back before EXPECT_TRUE runs. Find and Destroy are
          // reached even when Create failed, so both must cope with having no manager.
          HeapScope in(heap);
          found = ArchetypeMgr::Find((int)H("crate|heavy")) != nullptr;
          ArchetypeMgr::Destroy();
        }
        // A run without a failed allocation must produce the archetype; after a failure either
        // outcome is accepted.
        EXPECT_TRUE(hit || found);
      },
      {.heap = heap});
  // Restores what SetUp left behind, because TearDown expects a manager and a set heap.
  Mem_SetHeap(heap);
  Start();
}

}  // namespace
