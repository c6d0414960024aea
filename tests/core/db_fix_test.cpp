// Data-set fix-ups through the file database: records converted and linked
// in place, the fixed type order, refused data sets (no fix-up for a type,
// corrupt records, records sharing bytes) with their partial work undone,
// fix-downs before the memory goes, the four file-type handlers, and an
// allocation-failure sweep over a load with fix-ups.

#include "core/db_fix.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "components/archetypes.h"
#include "components/datahandlers.h"
#include "components/descmgr.h"
#include "components/ics_fix.h"
#include "core/crc32.h"
#include "core/rominstance.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "game/datahandlers.h"
#include "gfx/cs_bonearray.h"
#include "gfx/cs_limbs.h"
#include "gfx/cs_skelanim.h"
#include "gfx/datahandlers.h"
#include "gfx/framebuffer.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/skin4rom_fix.h"
#include "gfx/skin_4_wii.h"
#include "gfx/texobj.h"
#include "script/datahandlers.h"
#include "script/dscriptmgr.h"
#include "tests/core/db_fix_sample.h"
#include "tests/core/db_fixture.h"
#include "tests/core/units_fixture.h"
#include "tests/support/allocsweep.h"
#include "tools/bakelib/citywriter.h"
#include "tools/bakelib/descwriter.h"
#include "tools/bakelib/meshwriter.h"
#include "tools/bakelib/physwriter.h"
#include "tools/bakelib/streamwriter.h"
#include "tools/bakelib/texwriter.h"
#include "tools/bakelib/zephyrimage.h"
#include "ui/datahandlers.h"
#include "ui/scrollcredits.h"

namespace {

using namespace dbfixsample;

u32 H(const char* s) { return Keystone::Crc32(s).Value(); }

// No terminator is copied, so a file written from this has exactly the text's length.
std::vector<u8> Text(const char* s) { return std::vector<u8>(s, s + strlen(s)); }

// The registrations the game runs with.
void RestoreFixTypes() {
  Dataset_HostResetFixTypes();
  Game_RegisterDataHandlers();
}

class DBFixTest : public DBFixture {
 protected:
  void SetUp() override {
    DBFixture::SetUp();
    RestoreFixTypes();
    // Refusals are expected in many of these tests, so reports stay off unless QS_REPORTS is set
    // in the environment.
    OSHostSetReportEnabled(getenv("QS_REPORTS") != nullptr);
    WriteDiscFile("sets/anim.wii", Image());
    Mount();
  }
  void TearDown() override {
    // The registration table is global and outlives the test's database, so it is cleared here.
    Dataset_HostResetFixTypes();
    DBFixture::TearDown();
  }
  // Loads one data set image (group 5) and returns its load.
  DBLoad LoadSet(const bake::Bytes& image, const char* name = "sets/case") {
    // The file is written before the mount, and the disc is mounted again for each new image.
    // Reusing a name replaces the earlier image, which the loops over corrupt sets do.
    WriteDiscFile(std::string(name) + ".wii", image);
    Mount();
    DBLoad l;
    // The queue holds the address of the local l, so the load has to finish before l is returned
    // by value. The name is queued without its extension, while the file and its database entry
    // end in ".wii".
    DB_QFile(5, name, DBLoad::CB, &l);
    InHeap([] { return RunUntilDone(); });
    return l;
  }
};

TEST_F(DBFixTest, BakedRecordsAreConvertedAndLinkedInPlace) {
  ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
  DBLoad l = LoadSet(Image(), "sets/anim");
  ASSERT_EQ(DB_STATUS_LOADED, l.status);

  const AnimTrack* pos = static_cast<const AnimTrack*>(DB_GetAnimTrack(kPosTrack));
  const AnimTrack* rot = static_cast<const AnimTrack*>(DB_GetAnimTrack(kRotTrack));
  const AnimTrack* note = static_cast<const AnimTrack*>(DB_GetAnimTrack(kNoteTrack));
  ASSERT_TRUE(pos && rot && note);
  EXPECT_EQ(2, AnimTrack_NumKeys(pos));
  // Times are in host order after the fix-up; the second key was baked at 50.
  EXPECT_EQ(50.0f, AnimTrack_KeyTime(pos, 1));
  EXPECT_TRUE(pos->flags & ANIMTRACK_PREPARED);

  const SkelAnim* anim = static_cast<const SkelAnim*>(DB_GetSkelAnim(kAnim));
  ASSERT_TRUE(anim);
  ASSERT_EQ(2, SkelAnim_NumAnims(anim));
  // The baked animation names its tracks by element index in the track array of its own set: note
  // track 2, position 0 for the first bone, rotation 1 for the second. The fix-up turns those
  // indices into pointers to the very records that the database returns.
  EXPECT_EQ(note, SkelAnim_Notetrack(anim));
  EXPECT_EQ(pos, SkelAnim_PosAnim(anim, 0));
  EXPECT_EQ(nullptr, SkelAnim_RotAnim(anim, 0)) << "0xFFFFFFFF is no track";
  EXPECT_EQ(rot, SkelAnim_RotAnim(anim, 1));
  EXPECT_EQ(nullptr, SkelAnim_ScaleAnim(anim, 1)) << "an index past the tracks is no track";
  EXPECT_EQ(2, SkelAnim_BoneType(anim, 1));
  EXPECT_EQ(0.0f, SkelAnim_StartTime(anim));
  // The span covers all linked tracks. The position keys lie at 10 and 50, but the rotation keys
  // at 0 and 80 set the start and the duration.
  EXPECT_EQ(80.0f, SkelAnim_Duration(anim));
  const SkelAnim* bare = static_cast<const SkelAnim*>(DB_GetSkelAnim(kBareAnim));
  ASSERT_TRUE(bare);
  EXPECT_EQ(nullptr, SkelAnim_Notetrack(bare));

  const BoneArray* bones = static_cast<const BoneArray*>(DB_GetBones(kBones));
  ASSERT_TRUE(bones);
  EXPECT_EQ(2, BoneArray_NumBones(bones));
  EXPECT_EQ(0xABCu, BoneArray_BoneTypesHash(bones));
  EXPECT_EQ(2.0f, BoneArray_Bone(bones, 1)->position.z);

  const Limbs* limbs = static_cast<const Limbs*>(DB_GetLimbs(kLimbs));
  ASSERT_TRUE(limbs);
  ASSERT_EQ(1, Limbs_NumLimbs(limbs));
  EXPECT_EQ(0x22u, Limbs_SetName(limbs, 1));
  EXPECT_EQ(0x77u, Limbs_Limb(limbs, 0)->meshUnit.raw);

  const u8* raw = static_cast<const u8*>(Database_Find(DB_GetDatabase(), 20, kRaw));
  ASSERT_TRUE(raw);
  EXPECT_EQ(0, memcmp(raw, "\1\2\3\4", 4)) << "a slot off the list stays as baked";
}

TEST_F(DBFixTest, AnAnimationWithoutTracksInItsSetGetsNone) {
  ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
  // The same animation is baked without a track array beside it. Track indices are resolved inside
  // the set only, so each of them ends as no track and the load still succeeds.
  ASSERT_EQ(DB_STATUS_LOADED, LoadSet(bake::DatasetImage({{DATASET_SLOT_SKELANIM, {{kAnim, Anim()}}}})).status);
  const SkelAnim* anim = static_cast<const SkelAnim*>(DB_GetSkelAnim(kAnim));
  ASSERT_TRUE(anim);
  EXPECT_EQ(nullptr, SkelAnim_Notetrack(anim));
  EXPECT_EQ(nullptr, SkelAnim_PosAnim(anim, 0));
  // With no linked track to supply a key time, the start time reads 1e7 and not 0.
  EXPECT_EQ(1e7f, SkelAnim_StartTime(anim));
}

// Two track records whose second one is moved: onto the first (shared
// bytes) or two bytes on, shortened to stay inside the array (unaligned).
bake::Bytes MovedRecordImage(bool onTheFirst) {
  bake::ArrayOptions opt;
  opt.typeId = DATASET_SLOT_ANIMTRACK;
  // Keys 2 and 3 fall in buckets 0 and 1 of 2, so key 3 is the second element in the table, the
  // one edited below.
  bake::Bytes inner = bake::VarArrayImage({{2, Tracks(0)}, {3, Tracks(0)}}, opt);
  // Array header 32, index header 32, two bucket starts 8, the first element 12, then 8 bytes into
  // the second element to reach its offset word: byte 92.
  const size_t secondOffset = 32 + 32 + 4 * 2 + 12 + 8;
  if (onTheFirst) {
    // Offset 0 is where the first record starts. Both records were baked from the same track, so
    // their sizes agree and the two overlap completely.
    WriteBE32(&inner[secondOffset], 0);
  } else {
    WriteBE32(&inner[secondOffset], ReadBE32(&inner[secondOffset]) + 2);
    // The size word lies just before the offset word. Taking off the same 2 bytes leaves the
    // record's end where it was, so it stays inside the array.
    WriteBE32(&inner[secondOffset - 4], ReadBE32(&inner[secondOffset - 4]) - 2);
  }
  // The inner array is wrapped in an outer one with the magic set, because only an image with that
  // mark is taken as a data set.
  bake::ArrayOptions top;
  top.magic = true;
  return bake::VarArrayImage({{DATASET_SLOT_ANIMTRACK, inner}}, top);
}

TEST_F(DBFixTest, CorruptOrUnfixableDataSetsAreRefusedWhole) {
  ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
  bake::Bytes badType = Tracks(0);
  // The first byte of a track is its key type, and 99 is none that the fix-up knows.
  badType[0] = 99;
  bake::Bytes shortTrack = Tracks(1);
  // The record loses its last 4 bytes but still announces both keys, so reading the second would
  // run past its end.
  shortTrack.resize(shortTrack.size() - 4);
  // The last argument overrides the track count written into the record, which here has no tracks
  // behind it.
  bake::Bytes manyTracks = AnimWriter::SkelAnim(0, 0, 1, AnimWriter::NO_TRACK, {}, 65);
  // Two bones are written with a capacity of 1.
  bake::Bytes overfull =
      AnimWriter::BoneArray(1, {{{0, 0, 0, 1}, {}, {1, 1, 1}, 255, 0}, {{0, 0, 0, 1}, {}, {1, 1, 1}, 0, 0}}, {}, 1);
  bake::Bytes shortLimbs = LimbSet();
  shortLimbs.resize(shortLimbs.size() - 4);
  struct Case {
    const char* what;
    bake::Bytes image;
  } cases[] = {
      {"textures: no fix-up yet", bake::DatasetImage({{DATASET_SLOT_TEXTURES, {{1, bake::Bytes(16, 0)}}}})},
      {"ROM instances: no fix-up yet", bake::DatasetImage({{DATASET_SLOT_INSTANCE, {{1, bake::Bytes(16, 0)}}}})},
      {"a hull set without hulls", bake::DatasetImage({{DATASET_SLOT_ICS, {{1, bake::Bytes(64, 0)}}}})},
      {"unknown key type", bake::DatasetImage({{DATASET_SLOT_ANIMTRACK, {{1, Tracks(0)}, {2, badType}}}})},
      {"keys past the record", bake::DatasetImage({{DATASET_SLOT_ANIMTRACK, {{1, shortTrack}}}})},
      {"65 bone tracks", bake::DatasetImage({{DATASET_SLOT_SKELANIM, {{1, manyTracks}}}})},
      {"bones over capacity", bake::DatasetImage({{DATASET_SLOT_BONES, {{1, overfull}}}})},
      {"limbs past the record", bake::DatasetImage({{DATASET_SLOT_LIMBS, {{1, shortLimbs}}}})},
      {"two records sharing bytes", MovedRecordImage(true)},
      {"a record off its word boundary", MovedRecordImage(false)},
  };
  for (const Case& c : cases) {
    DBLoad l = LoadSet(c.image);
    EXPECT_EQ(DB_STATUS_FAILED, l.status) << c.what;
    // A refused load must leave no entry behind. Each case uses the same name, so a leftover would
    // also be found by the cases after it.
    EXPECT_EQ(nullptr, Database_FindEntry(DB_GetDatabase(), 5, "sets/case.wii")) << c.what;
  }
  // An empty array of a type without a fix-up holds nothing to refuse.
  bake::Bytes emptyTextures =
      bake::DatasetImage({{DATASET_SLOT_TEXTURES, {}}, {DATASET_SLOT_ANIMTRACK, {{1, Tracks(0)}}}});
  EXPECT_EQ(DB_STATUS_LOADED, LoadSet(emptyTextures).status);
}

// A stand-in texture type: registration notes each record's first byte,
// unregistration checks that the record still holds it. (Fixed arrays: the
// fix-ups run with the test's private heap current.)
struct TexLog {
  int registered = 0;
  int unregistered = 0;
  // -1 never equals the count of registrations, so by default none is refused.
  int refuseAt = -1;  // the registration that fails
  int live = 0;       // registered and not yet unregistered
  int intact = 0;     // unregistrations that found their record unchanged
  // Indexed directly by key, which is why RegTex refuses keys of 8 and above.
  u8 first[8] = {};   // by key
} gTex;

int RegTex(void* record, u32 key, u32, void*) {
  // The count is compared before it is raised, so refuseAt = 2 lets two records through and
  // refuses the third. A refused record is not counted as live.
  if (gTex.registered == gTex.refuseAt || key >= 8) return 0;
  gTex.registered++;
  gTex.live++;
  gTex.first[key] = static_cast<u8*>(record)[0];
  return 1;
}

int FreeTex(void* record, u32 key, u32, void*) {
  gTex.unregistered++;
  gTex.live--;
  // Adds 1 when the record still begins with the byte noted at registration. It would not if the
  // memory had been released and overwritten before the fix-down ran.
  gTex.intact += key < 8 && gTex.first[key] == static_cast<u8*>(record)[0];
  return 1;
}

TEST_F(DBFixTest, FixDownsUndoRefusedWorkAndRunBeforeTheMemoryGoes) {
  ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
  // Replaces whatever the game registered for textures with the logging pair, for this test only.
  ASSERT_TRUE(Dataset_RegisterFixType(DATASET_SLOT_TEXTURES, RegTex, FreeTex));
  // Slots run from 0 to DATASET_NUM_SLOTS - 1, so the count itself is the first number to be
  // refused.
  EXPECT_FALSE(Dataset_RegisterFixType(DATASET_NUM_SLOTS, RegTex, FreeTex));
  std::vector<bake::Item> textures = {{1, bake::Bytes(8, 0x10)}, {2, bake::Bytes(8, 0x20)}, {3, bake::Bytes(8, 0x30)}};
  // A track count of -1 makes the animation record unfixable. Textures are fixed up before
  // animations, so all three are registered by the time it is refused.
  bake::Bytes badAnim = AnimWriter::SkelAnim(0, 0, 1, AnimWriter::NO_TRACK, {}, -1);

  gTex = {};
  EXPECT_EQ(
      DB_STATUS_FAILED,
      LoadSet(bake::DatasetImage({{DATASET_SLOT_TEXTURES, textures}, {DATASET_SLOT_SKELANIM, {{1, badAnim}}}})).status);
  EXPECT_EQ(3, gTex.registered);
  EXPECT_EQ(3, gTex.unregistered) << "a later type's refusal undoes the textures";
  EXPECT_EQ(0, gTex.live);

  gTex = {};
  gTex.refuseAt = 2;
  // The third texture is refused, so two fix-downs must follow. A third would mean that the
  // refused record was undone as well.
  EXPECT_EQ(DB_STATUS_FAILED, LoadSet(bake::DatasetImage({{DATASET_SLOT_TEXTURES, textures}})).status);
  EXPECT_EQ(2, gTex.unregistered) << "only the records that were registered";
  EXPECT_EQ(0, gTex.live);

  gTex = {};
  ASSERT_EQ(DB_STATUS_LOADED, LoadSet(bake::DatasetImage({{DATASET_SLOT_TEXTURES, textures}})).status);
  EXPECT_EQ(3, gTex.live);
  // Group 5 is the one LoadSet queues into, so the flush releases this data set.
  DB_Flush(5);
  EXPECT_EQ(0, gTex.live);
  EXPECT_EQ(3, gTex.intact) << "each fix-down saw its record before the memory went";
}

// A fixed array is used here too, since the callbacks run while the test's heap is current. Get
// builds its vector afterwards, outside the load.
struct Order {
  int n = 0;
  int slots[32] = {};
  std::vector<int> Get() const { return std::vector<int>(slots, slots + n); }
} gOrder;
// The callback receives a key but no slot number, so the slot is carried by the template argument.
template <int Slot>
int Record(void*, u32, u32, void*) {
  if (gOrder.n < 32) gOrder.slots[gOrder.n++] = Slot;
  return 1;
}
template <int Slot>
int RecordDown(void*, u32, u32, void*) {
  // The minus sign marks a fix-down. Slot 0 has no negative form and logs 0 both ways, so the log
  // has to be cleared between the load and the flush.
  if (gOrder.n < 32) gOrder.slots[gOrder.n++] = -Slot;
  return 1;
}

TEST_F(DBFixTest, TypesAreFixedUpInTheirOrder) {
  ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
  // Only slots 0 and 3 get a fix-down; the others pass null, so two entries are all that the flush
  // can log.
  Dataset_RegisterFixType(0, Record<0>, RecordDown<0>);
  Dataset_RegisterFixType(3, Record<3>, RecordDown<3>);
  Dataset_RegisterFixType(4, Record<4>, nullptr);
  Dataset_RegisterFixType(5, Record<5>, nullptr);
  Dataset_RegisterFixType(6, Record<6>, nullptr);
  Dataset_RegisterFixType(9, Record<9>, nullptr);
  Dataset_RegisterFixType(12, Record<12>, nullptr);
  Dataset_RegisterFixType(13, Record<13>, nullptr);
  Dataset_RegisterFixType(14, Record<14>, nullptr);
  Dataset_RegisterFixType(17, Record<17>, nullptr);
  Dataset_RegisterFixType(22, Record<22>, nullptr);
  std::vector<bake::DatasetArray> arrays;
  // Every slot gets one record, and the arrays are listed in rising slot order. An order other
  // than that in the log therefore comes from the fix-up's own list and not from the image.
  for (u32 slot = 0; slot < DATASET_NUM_SLOTS; slot++) arrays.push_back({slot, {{1, bake::Bytes(4, 0)}}});
  gOrder = {};
  ASSERT_EQ(DB_STATUS_LOADED, LoadSet(bake::DatasetImage(arrays)).status);
  EXPECT_EQ((std::vector<int>{0, 4, 3, 14, 9, 22, 12, 13, 5, 17, 6}), gOrder.Get());
  gOrder = {};
  DB_Flush(5);
  // Fix-downs keep the order of the fix-ups, slot 0 before slot 3, and are not run in reverse.
  EXPECT_EQ((std::vector<int>{0, -3}), gOrder.Get()) << "textures, then meshes";
}

// ---- File-type handlers ------------------------------------------------------------

struct Desc {
  f32 speed;
};
constexpr u32 kDescType = 0x5150;

struct Comp {
  f32 f;
};

// Wraps a real handler: notes that it freed the file data.
struct Handled {
  DBExtensionHandler real;
  int calls = 0;
  bool freed = false;
};

void Measure(const DBFileQEntry* e, const char* ext, void* user) {
  Handled* h = static_cast<Handled*>(user);
  // Must be read before the handler runs, as the comparison below measures what the call gave back
  // to the entry's heap.
  u32 before = Heap_Avail(e->heap, 0);
  // The real handler gets a null user pointer, since the one passed in belongs to the wrapper.
  h->real(e, ext, nullptr);
  h->calls++;
  // The heap must have gained at least the file's size. This also fails if the handler frees the
  // data but keeps a block of its own in the same heap. The entry is read after the call, so the
  // handler must not release it.
  h->freed = Heap_Avail(e->heap, 0) >= before + e->size;
}

class DBHandlerTest : public DBFixTest {
 protected:
  void SetUp() override {
    DBFixTest::SetUp();
    // Describes Desc to the manager: a group called "stats" with one float "speed" at offset 0 and
    // a default of 1. The XML texts below follow this shape.
    mFields[0] = DescEntry_Group("stats", 0);
    mFields[1] = DescEntry_Float(DESC_FLOAT, "speed", 0, 1.0f);
    // In the sink heap: the managers may leave long-lived singletons behind.
    EXPECT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    EXPECT_TRUE(DescMgr::Create(0x10000));
    EXPECT_TRUE(DescMgr::RegisterType((int)kDescType, "test", nullptr, nullptr, sizeof(Desc), mFields, 2, nullptr));
    EXPECT_TRUE(ArchetypeMgr::Create());
    static const ComponentStructDescEntry table[1] = {{H("f"), CSD_FLOAT, 0, 0, nullptr, 0}};
    // Registered in lower case while the XML below writes "TestComp". Archetype and descriptor
    // names are looked up in lower case in the same way, so matching does not depend on letter
    // case.
    ArchetypeMgr::RegisterComponent((int)H("testcomp"), sizeof(Comp), table, 1);
  }
  void TearDown() override {
    // The credits exist only if a ".cre" file was loaded. The managers then go in the reverse of
    // the order in which SetUp made them, before the base fixture.
    ScrollCredits::Destroy();
    ArchetypeMgr::Destroy();
    DescMgr::Destroy();
    DScriptMgr::Destroy();
    DBFixTest::TearDown();
  }
  DescriptorEntry mFields[2];  // the manager keeps the table

  static f32 CallNumber(const char* name) {
    // Slot 0 carries the result. Clearing it first keeps the previous call's number from being
    // read when the function does not exist, and -1 then means that no number came back.
    VM::SetNil(0);
    VM::Call(H(name), 1, 0, 0);
    return VM::IsNumber(0) ? VM::GetNumber(0) : -1.0f;
  }
};

// A script loaded by the ".ds" handler toggles the streaming statistics
// display; the unit list is printed only while it is on; the debug outputs
// change nothing.
TEST_F(DBHandlerTest, AScriptTogglesTheStreamingDisplay) {
  ASSERT_TRUE(InHeap([] { return StreamMgr::Create(8192, 6144, StreamUnitTypes_Limits()); }));
  // The script below calls citymgr_streaming, which has to be known to the script machine before
  // the script runs.
  StreamMgr::RegisterZephyrFunctions();
  // The function returns 1 only so that CallNumber can confirm that it ran to its end.
  WriteDiscFile("scripts/t.ds", Text("function toggle() citymgr_streaming() return 1 end"));
  WriteDiscFile("city_a.wii", bake::StreamFile({{0x51, bake::Bytes(64, 0)}}));
  Mount();
  InHeap([] {
    StreamMgr::AddStreamFile(AiMapStr::kType, "city_a", 100);
    return 0;
  });
  ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
  // The call in SetUp ran before this test had a database. It is repeated now so that the ".ds"
  // file queued below reaches its handler.
  ASSERT_TRUE(Game_RegisterDataHandlers());
  InHeap([] {
    DB_QFile(9, "scripts/t.ds", nullptr, nullptr);
    // The loop is bounded, so a load that never finishes fails the test at the check below and
    // does not hang it.
    for (int i = 0; i < 100 && DB_Pending() > 0; i++) {
      Frames(1);
      StreamMgr::Update(1.0f / 60);  // the read goes through the stream queue
    }
    return 0;
  });
  InHeap([] {
    // The stream file has to be open before a unit is created, or the unit would be flagged as not
    // found.
    for (int i = 0; i < 100 && !StreamMgr::isReady(); i++) StreamMgr::Update(1.0f / 60);
    return 0;
  });
  EXPECT_EQ(0, StreamMgr::GetShowStats());
  // Gives PrintDataNames one unit to list, so that an empty list while the display is off really
  // comes from the switch.
  AiMapStr* unit = InHeap([] { return AiMapStr::Create(0x51, 0); });
  ASSERT_TRUE(unit && !unit->TestFlags(SDE_NOT_FOUND));
  // Two rounds, as the first call turns the display on and the second turns it off again.
  for (int expect : {1, 0}) {
    EXPECT_EQ(1.0f, CallNumber("toggle"));
    EXPECT_EQ(expect, StreamMgr::GetShowStats());
    // The list is printed through the report output, so that must be on while stderr is captured.
    OSHostSetReportEnabled(true);
    testing::internal::CaptureStderr();
    StreamMgr::PrintDataNames();
    std::string listed = testing::internal::GetCapturedStderr();
    // Checks both directions: the unit must be listed while the display is on and must be missing
    // while it is off.
    EXPECT_EQ(expect == 1, listed.find("ai map") != std::string::npos) << listed;
    OSHostSetReportEnabled(false);
    StreamMgr::RenderStreamingStatistics();
    StreamMgr::PrintCellLoadingTime("cell");
    // Runs in both rounds: neither the statistics nor the timing output may add or drop an entry.
    EXPECT_EQ(1, StreamMgr::GetNumEntries(-1));
  }
  // The unit goes before the manager that holds it.
  InHeap([&] { return unit->Delete(0); });
  InHeap([] {
    StreamMgr::Destroy();
    return 0;
  });
}

TEST_F(DBHandlerTest, EachFileTypeReachesItsManagerAndIsFreed) {
  // Binary forms, made from the text forms by the writers.
  const char kEight[] = "function eight() return 8 end";
  // The binary form is made by loading the text, writing out the compiled script and unloading it
  // again.
  DScriptMgr::LoadScript(kEight, (int)strlen(kEight), "scripts/b.ds");
  std::vector<u8> script = ZephyrImage_Write(H("scripts/b.ds"));
  DScriptMgr::UnloadScript("scripts/b.ds", 1);
  // Proves that the function is gone, so the 8 read after the load can only come from the file.
  ASSERT_EQ(-1.0f, CallNumber("eight"));
  bakelib::DescFileWriter descs;
  // The writer uses the registered field table, so the file matches what the manager will read.
  const DescriptorEntry* fields = DescMgr::FindType(kDescType)->fields;
  Desc fast = {7.5f};
  ASSERT_TRUE(descs.Add(H("fast"), kDescType, 0, fields, 2, &fast, sizeof fast));
  const char kAt[] =
      "<archetypes><archetype name=\"Crate\"><component name=\"Body\" type=\"TestComp\">"
      "<float name=\"f\" value=\"2.5\"/></component></archetype></archetypes>";
  ArchetypeMgr::ParseFile(kAt, (int)strlen(kAt));
  // A copy of the parsed archetype is written under a new name. "box" is unknown to the manager
  // until the binary file is loaded, whereas "crate" would be found even if that load did nothing.
  Archetype box = *ArchetypeMgr::Find((int)H("crate"));
  box.name = H("box");
  bakelib::ArchetypeFileWriter archetypes;
  ASSERT_TRUE(archetypes.Add(&box, 0, false));

  WriteDiscFile("scripts/a.ds", Text("function seven() return 7 end"));
  // Text and binary files share one extension, so the handler has to tell them apart by their
  // content.
  WriteDiscFile("scripts/b.ds", script);
  WriteDiscFile("descs/a.ddf", Text("<descriptors><test name=\"Slow\"><stats speed=\"0.5\"/></test></descriptors>"));
  WriteDiscFile("descs/b.ddf", descs.Bytes());
  WriteDiscFile("objs/a.at", Text("<archetypes><archetype name=\"Barrel\"><component name=\"Body\" type=\"TestComp\">"
                                  "<float name=\"f\" value=\"4\"/></component></archetype></archetypes>"));
  WriteDiscFile("objs/b.at", archetypes.Bytes());
  const char kCredits[] = "\\hTeam\r\nSomebody\r\n";
  WriteDiscFile("fe/end.cre", Text(kCredits));
  Mount();

  ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
  Handled ds{Dataset_ExtensionCB_ds}, ddf{Dataset_ExtensionCB_ddf}, at{Dataset_ExtensionCB_at},
      cre{Dataset_ExtensionCB_cre};
  // Each wrapper takes its extension in this database, so a file reaches the real handler only
  // through Measure.
  ASSERT_TRUE(DB_RegisterExtension(".ds", Measure, &ds));
  ASSERT_TRUE(DB_RegisterExtension(".ddf", Measure, &ddf));
  ASSERT_TRUE(DB_RegisterExtension(".at", Measure, &at));
  ASSERT_TRUE(DB_RegisterExtension(".cre", Measure, &cre));
  // All seven files are queued before any is processed, with no callback. The checks below see
  // only what the handlers left in their managers.
  for (const char* name :
       {"scripts/a.ds", "scripts/b.ds", "descs/a.ddf", "descs/b.ddf", "objs/a.at", "objs/b.at", "fe/end.cre"})
    DB_QFile(9, name, nullptr, nullptr);
  RunUntilDone();

  EXPECT_EQ(7.0f, CallNumber("seven"));
  EXPECT_EQ(8.0f, CallNumber("eight"));
  const Desc* slow = static_cast<const Desc*>(DescMgr::FindName("slow", (int)kDescType));
  ASSERT_TRUE(slow);
  EXPECT_EQ(0.5f, slow->speed);
  const Desc* loaded = static_cast<const Desc*>(DescMgr::FindName("fast", (int)kDescType));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(7.5f, loaded->speed);
  // Group 9 is the one the files were queued in.
  DescMgr::Flush(9);
  EXPECT_EQ(nullptr, DescMgr::FindName("slow", (int)kDescType)) << "text descs join the file's group";
  for (auto [name, f] : {std::pair{"barrel", 4.0f}, std::pair{"box", 2.5f}}) {
    const Archetype* a = ArchetypeMgr::Find((int)H(name));
    ASSERT_TRUE(a) << name;
    ASSERT_EQ(1u, a->numComponents);
    // 4 comes from the text file; 2.5 has gone through parsing, writing and loading, so it also
    // covers the binary form of component settings.
    EXPECT_EQ(f, static_cast<const Comp*>(a->components[0]->settings.get())->f) << name;
  }
  ASSERT_TRUE(ScrollCredits::mpText);
  EXPECT_EQ(std::string(kCredits),
            std::string(ScrollCredits::mpText, (size_t)(ScrollCredits::mpEnd - ScrollCredits::mpText)));
  EXPECT_EQ(ScrollCredits::mpText, ScrollCredits::mpCursor);

  for (const Handled* h : {&ds, &ddf, &at, &cre}) EXPECT_TRUE(h->freed);
  EXPECT_EQ(2, ds.calls);
  EXPECT_EQ(2, ddf.calls);
  EXPECT_EQ(2, at.calls);
  EXPECT_EQ(1, cre.calls);
}

// A descriptor or archetype file is the binary form (its magic first) or
// text; bytes of neither form (a binary file damaged in its first bytes) are
// a damaged disc, never read as an empty text.
TEST_F(DBHandlerTest, FilesOfNeitherFormAreDamaged) {
  bakelib::DescFileWriter descs;
  Desc fast = {7.5f};
  ASSERT_TRUE(descs.Add(H("fast"), kDescType, 0, DescMgr::FindType(kDescType)->fields, 2, &fast, sizeof fast));
  // Works on a copy and stops at the end of the data: a/ff.at asks for 64 bytes of a 51-byte text,
  // which simply overwrites all of it.
  auto damaged = [](std::vector<u8> b, size_t from, size_t n, u8 value) {
    for (size_t i = from; i < from + n && i < b.size(); i++) b[i] = value;
    return b;
  };
  // A byte-order mark, a line break, a space and a comment stand before the root element, so the
  // check for text must accept more than a file that starts with an angle bracket.
  const std::vector<u8> text =
      Text("\xEF\xBB\xBF\r\n <!-- d --><descriptors><test name=\"Slow\"><stats speed=\"0.5\"/></test></descriptors>");
  const std::vector<u8> atText = Text("<archetypes><archetype name=\"Barrel\"/></archetypes>");
  // The tail is a std::string so that it can hold zero bytes, which a plain literal would cut off.
  auto with = [](std::vector<u8> b, const std::string& tail) {
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  // The same control character can be accepted or refused by place. d/feed.ddf has a form feed
  // inside a comment and is read, while d/ctl.ddf has one at byte 40, in place of the quote that
  // opens the name, and is damaged.
  struct Case {
    const char* name;
    std::vector<u8> bytes;
    bool damaged;
  };
  // Each text the rule takes reads as the clean one: the desc "slow" at 0.5.
  const Case cases[] = {
      {"d/text.ddf", text, false},
      {"d/ff.ddf", damaged(descs.Bytes(), 0, 64, 0xFF), true},
      {"d/zero.ddf", damaged(descs.Bytes(), 0, 4, 0), true},
      {"d/textff.ddf", damaged(text, 0, 8, 0xFF), true},
      {"d/feed.ddf",
       Text("<!-- page\f two -->\r\n<descriptors>\r\n<test name=\"Slow\">\r\n<stats speed=\"0.5\"/>\r\n"
            "</test>\r\n</descriptors>\r\n"),
       false},
      {"d/nul.ddf", with(text, std::string(2, '\0')), false},
      {"d/eof.ddf", with(text, "\r\n\x1A"), false},
      {"d/ctl.ddf", damaged(text, 40, 1, 0x0C), true},
      {"a/text.at", atText, false},
      {"a/ff.at", damaged(atText, 0, 64, 0xFF), true},
      {"a/ctl.at", damaged(atText, 20, 1, 0x02), true},
  };
  for (const Case& c : cases) WriteDiscFile(c.name, c.bytes);
  Mount();
  ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
  ASSERT_TRUE(Game_RegisterDataHandlers());
  // Makes the host drive treat a bad file as a read error that it counts, which is what the loop
  // checks.
  DVDHostSetBadFileIsReadError(true);
  OSHostSetReportEnabled(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the count left by the previous case, so each file is expected to give exactly 0 or 1.
    DVDHostClearDriveStatus();
    DB_QFile(9, c.name, nullptr, nullptr);
    RunUntilDone();
    EXPECT_EQ(c.damaged ? 1u : 0u, DVDHostBadFileCount());
    if (c.name[0] == 'd') {
      const Desc* slow = static_cast<const Desc*>(DescMgr::FindName("slow", (int)kDescType));
      // -1 stands for "no such desc": a damaged file must not leave one behind, not even with the
      // default speed.
      EXPECT_EQ(c.damaged ? -1.0f : 0.5f, slow ? slow->speed : -1.0f);
      // Without the flush, the "slow" of one case would be found by the next and hide a failure to
      // load.
      DescMgr::Flush(9);
    }
  }
  // The drive setting and the error code are global, so the damage simulated here is cleared
  // before other tests run.
  DVDHostSetBadFileIsReadError(false);
  DVDHostClearDriveStatus();
  ContentMgr::mErrorCode = 0;
  // Only a/text.at could have supplied this archetype, and the damaged files read after it did not
  // remove it.
  EXPECT_NE(nullptr, ArchetypeMgr::Find((int)H("barrel")));
}

TEST_F(DBHandlerTest, TheGameRegistersTheFourHandlers) {
  WriteDiscFile("scripts/a.ds", Text("function seven() return 7 end"));
  Mount();
  ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
  ASSERT_TRUE(Game_RegisterDataHandlers());
  DB_QFile(9, "scripts/a.ds", nullptr, nullptr);
  RunUntilDone();
  EXPECT_EQ(7.0f, CallNumber("seven"));
}

// ---- Allocation failures -------------------------------------------------------------

TEST_F(DBFixTest, AllocationFailureSweepOverALoadWithFixUps) {
  u32 before = Heap_Avail(heap, 0);
  // A load draws on two heaps, so both are measured before and after each run.
  u32 before2 = Heap_Avail(Mem_pCore2Heap, 0);
  bool completed = false;
  Test_AllocSweep(
      [&] {
        // Creating the database allocates too and may be the step that fails. In that case there
        // is nothing to load or delete.
        if (NewDB(Dataset_Fixup, Dataset_Fixdown)) {
          DB_QFile(5, "sets/anim", nullptr, nullptr);
          InHeap([] { return RunUntilDone(); });
          // Read before the database is deleted. A run counts as complete only if no failure was
          // hit and the last stage, a fixed-up animation, can be found.
          completed = !Mem_HostFailHit() && DB_GetSkelAnim(kAnim) != nullptr;
          DB_Delete();
        }
      },
      [&](int n, bool) {
        EXPECT_TRUE(Heap_Check(heap)) << n;
        EXPECT_EQ(before, Heap_Avail(heap, 0)) << n;
        EXPECT_EQ(before2, Heap_Avail(Mem_pCore2Heap, 0)) << n;
      },
      {.limit = 80, .until = &completed});
  // Fails if the limit was reached first, which would leave later allocations untested.
  EXPECT_TRUE(completed);
}

}  // namespace

namespace {

TEST_F(DBFixTest, TexturesMeshDataAndMeshesAreRegisteredAndLinked) {
  ASSERT_TRUE(wiiglInit());
  TexRomDesc t;
  t.formatWord = 0x11810000u;  // I8
  t.width = t.height = 8;
  // One mesh names mesh data baked into the same set, the other an id that is found nowhere.
  MeshWriter::Instance here, elsewhere;
  here.dataId = 0x710;
  elsewhere.dataId = 0x999;
  // The meshes are listed before their data, so linking them depends on the order of the fix-ups
  // and not on the order in the image.
  std::vector<bake::DatasetArray> arrays = {
      {DATASET_SLOT_TEXTURES, {{0x700, TexWriter_Build(t, std::vector<u8>(192, 0))}}},
      {DATASET_SLOT_MESH3D, {{0x720, MeshWriter::Write(here)}, {0x721, MeshWriter::Write(elsewhere)}}},
      {DATASET_SLOT_MESH3DDATA, {{0x710, MeshWriter::Write(UnitsTest_Triangle(0x700))}}},
  };
  ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
  DBLoad l = LoadSet(bake::DatasetImage(arrays), "sets/mesh");
  ASSERT_EQ(DB_STATUS_LOADED, l.status);
  TextureObject_t* tex = _glTextureManager_Find(0x700);
  ASSERT_NE(tex, nullptr);
  auto* data = static_cast<Mesh3dData_Wii*>(Database_Find(DB_GetDatabase(), DATASET_SLOT_MESH3DDATA, 0x710));
  ASSERT_NE(data, nullptr);
  // The material was baked with the texture's id and now points at the registered texture object.
  EXPECT_EQ(data->materials->Texture(0), tex);
  auto* mesh = static_cast<Mesh3d_Wii*>(Database_Find(DB_GetDatabase(), DATASET_SLOT_MESH3D, 0x720));
  auto* orphan = static_cast<Mesh3d_Wii*>(Database_Find(DB_GetDatabase(), DATASET_SLOT_MESH3D, 0x721));
  ASSERT_TRUE(mesh && orphan);
  EXPECT_EQ(mesh->data.get(), data);
  // A missing link is not an error: the mesh loads with null data.
  EXPECT_EQ(orphan->data.get(), nullptr);
  // A corrupt texture refuses the data set, and its textures are gone again.
  bake::Bytes cut = TexWriter_Build(t, std::vector<u8>(192, 0));
  // The texture before it is whole and gets registered first, so there is work to undo when this
  // one is refused.
  cut.resize(100);
  std::vector<bake::DatasetArray> bad = {
      {DATASET_SLOT_TEXTURES, {{0x800, TexWriter_Build(t, std::vector<u8>(192, 0))}, {0x801, cut}}}};
  DBLoad b = LoadSet(bake::DatasetImage(bad), "sets/badtex");
  EXPECT_NE(DB_STATUS_LOADED, b.status);
  EXPECT_EQ(glIsTexture(0x800), 0);
  DB_Delete();
  // Deleting the database runs the fix-downs, which take the texture out again. The graphics layer
  // must still be up for that, so it is shut down last.
  EXPECT_EQ(glIsTexture(0x700), 0);
  wiiglHostShutdown();
}

}  // namespace

namespace {

constexpr u32 kSetTex = 0x900, kSetData = 0x910, kSetMesh = 0x920, kSetSkin = 0x930, kSetHull = 0x940, kSetInst = 0x950;

// One data set of every resident record kind a level carries: a texture, the
// mesh data and mesh of a triangle, a skin moving its three vertices with
// bone 1, a hull set (a box) and a ROM instance whose collision entry names it.
std::vector<bake::DatasetArray> LevelArrays(const bake::Bytes& skin, const bake::Bytes& hulls) {
  // The skin and the hull set are parameters so that a test can damage one of them and keep the
  // rest of the level sound.
  TexRomDesc t;
  t.formatWord = 0x11810000u;  // I8
  t.width = t.height = 8;
  MeshWriter::Instance mesh;
  // The links are by id: the mesh names its data, the data names the texture, and the instance's
  // entry names the hull set.
  mesh.dataId = kSetData;
  bake::RomInstanceDesc inst;
  inst.id = kSetInst;
  inst.entries = {{ROMENTRY_ICS, {0, kSetHull}, {}}};
  return {
      {DATASET_SLOT_TEXTURES, {{kSetTex, TexWriter_Build(t, std::vector<u8>(192, 0))}}},
      {DATASET_SLOT_MESH3DDATA, {{kSetData, MeshWriter::Write(UnitsTest_Triangle(kSetTex))}}},
      {DATASET_SLOT_MESH3D, {{kSetMesh, MeshWriter::Write(mesh)}}},
      {DATASET_SLOT_SKIN4ROM, {{kSetSkin, skin}}},
      {DATASET_SLOT_ICS, {{kSetHull, hulls}}},
      {DATASET_SLOT_INSTANCE, {{kSetInst, bake::RomInstanceRecord(inst)}}},
  };
}

bake::Bytes TriangleSkin() {
  MeshWriter::Skin s;
  // Vertex i lies at (i, 0, 0). Its x tells the vertices apart after skinning, and y stays free to
  // show the bone's movement.
  for (int i = 0; i < 3; i++) s.groups[0].push_back({{(f32)i, 0, 0}, {0, 1, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}});
  return MeshWriter::Write(s);
}

bake::Bytes BoxHulls() {
  bakelib::HullBlobWriter w;
  w.Box(1, 2, 3);
  w.CentreOfMass(0.5f, 0, 0);
  w.InertiaDiagonal(2, 3, 4);
  return w.Finish();
}

TEST_F(DBFixTest, SkinsAndHullSetsLoadWithTheLevelsRecords) {
  ASSERT_TRUE(wiiglInit());
  ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
  ASSERT_EQ(DB_STATUS_LOADED,
            LoadSet(bake::DatasetImage(LevelArrays(TriangleSkin(), BoxHulls())), "sets/level").status);

  // The skin, converted, moves the mesh's vertices with its bone.
  auto* rom = static_cast<Skin4Rom_Wii*>(DB_GetSkin4Rom(kSetSkin));
  auto* mesh = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(kSetMesh));
  ASSERT_TRUE(rom && mesh && mesh->data.get());
  Mtx_t pose[2] = {};
  for (Mtx_t& m : pose)
    for (int i = 0; i < 4; i++) m.m[i][i] = 1;
  // Row 3 holds the translation, so bone 1 lifts its vertices by 5 in y while bone 0 stays an
  // identity.
  pose[1].m[3][1] = 5;
  // Both inverse matrices are identities, so the skinned position depends on the pose alone.
  Mtx_t inv[2] = {pose[0], pose[0]};
  Skin4* skin = InHeap([&] { return Skin4_New(rom, inv); });
  ASSERT_NE(skin, nullptr);
  V_t pos[3] = {}, nrm[3] = {};
  SkinMesh skinMesh;
  // The mesh is bound to the output arrays first; setting the bone matrices then writes the
  // skinned vertices into them.
  skinMesh.SetUp(mesh, &pos[0].x, &nrm[0].x);
  skinMesh.SetBoneMatrix(2, pose, skin, &pos[0].x, &nrm[0].x);
  EXPECT_EQ(pos[2].x, 2.0f);
  // The last vertex starts at (2, 0, 0) and follows bone 1 to (2, 5, 0). With bone 0 its y would
  // have stayed 0.
  EXPECT_EQ(pos[2].y, 5.0f);
  InHeap([&] {
    Skin4_Delete(skin);
    return 0;
  });

  // The hull set stays as baked; the instance's collision entry points at
  // it (a collision unit builds its shape from it: see the unit tests).
  void* hulls = DB_GetICS(kSetHull);
  ASSERT_NE(hulls, nullptr);
  EXPECT_EQ(0, memcmp(hulls, BoxHulls().data(), BoxHulls().size()));
  auto* inst = static_cast<RomInstance*>(DB_GetInstance(kSetInst));
  ASSERT_NE(inst, nullptr);
  Ptr32<void> entry;
  // The link is a 32-bit pointer stored 8 bytes into the entry, in place of the baked id. It is
  // copied out because the entry is only raw bytes here.
  memcpy(&entry, RomInstance_FirstEntry(inst) + 8, 4);
  EXPECT_EQ(entry.get(), hulls);
  DB_Delete();
  wiiglHostShutdown();
}

TEST_F(DBFixTest, ACorruptSkinOrHullSetRefusesTheSet) {
  ASSERT_TRUE(wiiglInit());
  ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
  bake::Bytes badBone = TriangleSkin();
  // Byte 143: the third of the 16-byte vertices that start at byte 96, and the last byte in it.
  // Valid bones are 0 to 63, so 64 is the first one refused.
  badBone[96 + 2 * 16 + 12 + 3] = 64;  // the last vertex's bone, past the 64 matrices
  bake::Bytes cutSkin = TriangleSkin();
  // 80 bytes end before the vertices begin at byte 96.
  cutSkin.resize(80);
  bake::Bytes cutHulls = BoxHulls();
  cutHulls.resize(cutHulls.size() - 16);
  bake::Bytes nanHulls = BoxHulls();
  // 0x7FC00000 is a quiet NaN in IEEE 754 single precision. A plain range comparison with it is
  // false whichever way it is written, so it needs a check that takes this into account.
  WriteBE32(&nanHulls[64 + 16], 0x7FC00000u);
  struct Case {
    const char* what;
    bake::Bytes skin, hulls;
  } cases[] = {
      {"bone index past the matrices", badBone, BoxHulls()},
      {"skin cut short", cutSkin, BoxHulls()},
      {"hull record cut short", TriangleSkin(), cutHulls},
      {"hull box not a number", TriangleSkin(), nanHulls},
  };
  // Measured after the database exists, so that its own memory does not count as a leak.
  u32 before = Heap_Avail(heap, 0), before2 = Heap_Avail(Mem_pCore2Heap, 0);
  for (const Case& c : cases) {
    DBLoad l = LoadSet(bake::DatasetImage(LevelArrays(c.skin, c.hulls)), "sets/bad");
    // Each case damages one record and keeps the other sound, yet neither may be reachable
    // afterwards.
    EXPECT_EQ(DB_STATUS_FAILED, l.status) << c.what;
    EXPECT_EQ(nullptr, DB_GetSkin4Rom(kSetSkin)) << c.what;
    EXPECT_EQ(nullptr, DB_GetICS(kSetHull)) << c.what;
    // The texture in the set is good, so finding it still registered would mean that the refusal
    // left part of the work standing.
    EXPECT_EQ(glIsTexture(kSetTex), 0) << c.what;
    EXPECT_TRUE(Heap_Check(heap)) << c.what;
    EXPECT_EQ(before, Heap_Avail(heap, 0)) << c.what;
    EXPECT_EQ(before2, Heap_Avail(Mem_pCore2Heap, 0)) << c.what;
  }
  DB_Delete();
  wiiglHostShutdown();
}

}  // namespace
