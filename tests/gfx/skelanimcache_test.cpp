// The skeletal-animation cache over a real streaming manager and file
// database: static entries from a loaded data set, streamed entries shared
// between users, pending callbacks answered latest first, the recently-used
// list and its eviction, freeNow, a full pool, and destruction while units
// are still loading.

#include "gfx/skelanimcache.h"

#include "core/dataset.h"
#include "core/db_fix.h"
#include "core/hostnames.h"
#include "core/streamdataentry.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "game/datahandlers.h"
#include "gfx/animkeys.h"
#include "gfx/animtrack.h"
#include "gfx/cs_skelanim.h"
#include "host/hostalloc.h"
#include "script/dscriptmgr.h"
#include "tests/core/db_fixture.h"
#include "tools/bakelib/animwriter.h"
#include "tools/bakelib/dataset_writer.h"
#include "tools/bakelib/streamwriter.h"

namespace {

namespace aw = AnimWriter;

constexpr int kStaticA = 0x5000, kStaticB = 0x5001;
constexpr int kStreamed = 40;  // ids 1..40 in the stream file
constexpr int kWithTracks = 41;

struct Call {
  int tag;
  SkelAnim* anim;
};
// Host memory: the test heap goes at the end of each test.
std::vector<Call, HostAllocator<Call>> gCalls;

void Record(void* ctx, SkelAnim* anim) { gCalls.push_back({(int)(intptr_t)ctx, anim}); }
void* Tag(int t) { return reinterpret_cast<void*>((intptr_t)t); }

class SkelAnimCacheTest : public DBFixture {
 protected:
  void SetUp() override {
    DBFixture::SetUp();
    gCalls.clear();
    std::vector<bake::Item> items;
    for (u32 id = 1; id <= kStreamed; id++) items.push_back({id, aw::SkelAnim(0, (f32)id, 0xABC, aw::NO_TRACK, {})});
    // One animation as the baker streams it: its tracks after it, named by
    // byte offset (the bone's position track shared by its scale).
    items.push_back({kWithTracks, aw::StreamedSkelAnim(aw::SkelAnim(0, 4800, 0xABC, 2, {{7, 0, 1, 0}}),
                                                       {aw::Track(ANIMKEY_LINV, 4, 0, {aw::LinV(0, {1, 2, 3}),
                                                                                       aw::LinV(4800, {4, 5, 6})}),
                                                        aw::Track(ANIMKEY_LINQ, 5, 0, {aw::LinQ(0, {0, 0, 0, 1})}),
                                                        aw::Track(ANIMKEY_NOTE, 9, 0, {aw::Note(2400, 0x2000)})})});
    WriteDiscFile("anims_a.wii", bake::StreamFile(items));
    // Opened by the test that needs a file of animations still opening.
    WriteDiscFile("anims_b.wii", bake::StreamFile({{50, aw::SkelAnim(0, 50, 0xABC, aw::NO_TRACK, {})}}));
    WriteDiscFile("sets/static.wii",
                  bake::DatasetImage({{DATASET_SLOT_SKELANIM,
                                       {{(u32)kStaticA, aw::SkelAnim(0, 1, 0xABC, aw::NO_TRACK, {})},
                                        {(u32)kStaticB, aw::SkelAnim(0, 2, 0xABC, aw::NO_TRACK, {})}}}}));
    Mount();
    Game_RegisterDataHandlers();
    ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
    DBLoad l;
    DB_QFile(5, "sets/static", DBLoad::CB, &l);
    InHeap([] { return RunUntilDone(); });
    ASSERT_EQ(DB_STATUS_LOADED, l.status);
    for (DataTypeInfo& t : table) t = {64, (u32)sizeof(SkelAnimStr)};
    ASSERT_TRUE(InHeap([&] { return StreamMgr::Create(4096, 3072, table); }));
    InHeap([] {
      StreamMgr::AddStreamFile(SkelAnimStr::kType, "anims_a", 100);
      return 0;
    });
    Settle();
    ASSERT_TRUE(InHeap([] { return SkelAnimCache::Create(); }));
  }
  void TearDown() override {
    InHeap([] {
      SkelAnimCache::Destroy();
      return 0;
    });
    Settle();
    StreamMgr::Destroy();
    DBFixture::TearDown();
  }
  void Settle() {
    for (int i = 0; i < 200 && !(StreamMgr::isIdle() && StreamMgr::isReady()); i++) Frame();
    Frame();
    Frame();
  }
  void Frame() {
    InHeap([] {
      StreamMgr::Update(1.0f / 60);
      return 0;
    });
  }
  void Get(int crc, int tag) {
    InHeap([&] {
      SkelAnimCache::GetAnim(crc, Record, Tag(tag));
      return 0;
    });
  }
  void Release(int crc, int tag, int freeNow = 0) {
    InHeap([&] {
      SkelAnimCache::ReleaseAnim(crc, Record, Tag(tag), freeNow);
      return 0;
    });
  }
  static SkelAnimStr* Unit(int crc) {
    return static_cast<SkelAnimStr*>(StreamMgr::FindEntry((u32)crc, SkelAnimStr::kType));
  }
  static SkelAnimCache::Stats Stats() {
    SkelAnimCache::Stats s;
    SkelAnimCache::GetStats(&s);
    return s;
  }

  DataTypeInfo table[STREAM_NUM_TYPES];
};

// Made while the script manager exists, the cache registers its statistics
// native; a script's call reads the counts, changes none and returns nil.
TEST_F(SkelAnimCacheTest, TheStatisticsNativeReadsAndChangesNothing) {
  InHeap([] {
    SkelAnimCache::Destroy();
    return 0;
  });
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  ASSERT_TRUE(InHeap([] { return SkelAnimCache::Create(); }));
  Get(kStaticA, 1);
  Get(1, 2);
  Settle();
  const SkelAnimCache::Stats before = Stats();
  const char src[] = "function stats() shown = 5 shown = skelanimcache_printstats() end";
  ASSERT_EQ(DScriptMgr::LoadScript(src, (int)sizeof src - 1, "test/stats.ds"), 1);
  const unsigned errors = VM::GetErrorCount();
  DScriptMgr::Call(Keystone::Crc32("stats").Value(), 0, -1);
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
  const VM::VarType* shown = VM::GetVar(Keystone::Crc32("shown").Value());
  EXPECT_TRUE(!shown || VM::IsNil(shown));
  const SkelAnimCache::Stats after = Stats();
  EXPECT_EQ(after.staticEntries, before.staticEntries);
  EXPECT_EQ(after.streamedInUse, before.streamedInUse);
  EXPECT_EQ(after.streamedInUseBytes, before.streamedInUseBytes);
  EXPECT_EQ(after.listed, before.listed);
  EXPECT_EQ(before.staticEntries, 2);
  EXPECT_EQ(before.streamedInUse, 1);
  Release(1, 2);
  Release(kStaticA, 1);
  DScriptMgr::Destroy();
}

TEST_F(SkelAnimCacheTest, StaticAnimationsAnswerAtOnceAndNeverStream) {
  EXPECT_EQ(SkelAnimCache::CollectAnim(), 2);
  Get(kStaticA, 1);
  ASSERT_EQ(gCalls.size(), 1u) << "called before GetAnim returns";
  EXPECT_EQ(gCalls[0].anim, DB_GetSkelAnim((u32)kStaticA));
  EXPECT_EQ(Unit(kStaticA), nullptr);
  Release(kStaticA, 1, 1);  // nothing to release
  Get(kStaticA, 2);
  EXPECT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(Stats().staticEntries, 2);
  EXPECT_EQ(Stats().streamedInUse, 0);
}

TEST_F(SkelAnimCacheTest, RequestsWhileLoadingAreAnsweredLatestFirst) {
  Get(7, 1);
  Get(7, 2);
  Get(7, 3);
  Release(7, 2);  // withdraws tag 2's callback with its reference
  EXPECT_TRUE(gCalls.empty());
  ASSERT_NE(Unit(7), nullptr);
  EXPECT_EQ(Unit(7)->refs, 3);  // the cache's own and two users
  Settle();
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].tag, 3);
  EXPECT_EQ(gCalls[1].tag, 1);
  ASSERT_NE(gCalls[0].anim, nullptr);
  EXPECT_EQ(gCalls[0].anim, Unit(7)->SkelAnim());
  // Resolved: a further request answers at once.
  Get(7, 4);
  EXPECT_EQ(gCalls.size(), 3u);
}

TEST_F(SkelAnimCacheTest, AStreamedAnimationsTracksResolveInsideItsUnit) {
  Get(kWithTracks, 1);
  Settle();
  ASSERT_EQ(gCalls.size(), 1u);
  const SkelAnim* a = gCalls[0].anim;
  ASSERT_NE(a, nullptr);
  const u8* unit = static_cast<const u8*>(Unit(kWithTracks)->data);
  const u32 size = Unit(kWithTracks)->size;
  auto inside = [&](const AnimTrack* t) {
    const u8* p = reinterpret_cast<const u8*>(t);
    return t && p >= unit + sizeof(SkelAnim) && p < unit + size;
  };
  ASSERT_EQ(SkelAnim_NumAnims(a), 1);
  ASSERT_TRUE(inside(SkelAnim_PosAnim(a, 0)));
  ASSERT_TRUE(inside(SkelAnim_RotAnim(a, 0)));
  ASSERT_TRUE(inside(SkelAnim_Notetrack(a)));
  EXPECT_EQ(SkelAnim_PosAnim(a, 0), SkelAnim_ScaleAnim(a, 0)) << "one track named twice is one track";
  ASSERT_EQ(AnimTrack_NumKeys(SkelAnim_PosAnim(a, 0)), 2);
  EXPECT_EQ(AnimTrack_Key(SkelAnim_PosAnim(a, 0), 1)[1], 4.0f);
  EXPECT_EQ(AnimTrack_NumKeys(SkelAnim_Notetrack(a)), 1);
}

TEST_F(SkelAnimCacheTest, AReleasedAnimationIsKeptOnTheList) {
  Get(9, 1);
  Settle();
  Release(9, 1);
  ASSERT_NE(Unit(9), nullptr);
  EXPECT_EQ(Unit(9)->refs, 1);
  EXPECT_EQ(Stats().listed, 1);
  gCalls.clear();
  Get(9, 2);
  ASSERT_EQ(gCalls.size(), 1u) << "answered from the list";
  EXPECT_NE(gCalls[0].anim, nullptr);
  EXPECT_EQ(Stats().listed, 0);
  EXPECT_EQ(Stats().streamedInUse, 1);
}

// freeNow drops the unit only when its last user goes.
TEST_F(SkelAnimCacheTest, FreeNowEvictsOnlyTheLastUser) {
  Get(11, 1);
  Get(11, 2);
  Settle();
  Release(11, 1, 1);
  EXPECT_NE(Unit(11), nullptr);
  Release(11, 2, 1);
  EXPECT_EQ(Unit(11), nullptr);
  EXPECT_EQ(Stats().listed, 0);
  // A release too many, or of an id never asked for, changes nothing.
  Release(11, 2, 1);
  Release(12, 1, 0);
  EXPECT_EQ(Unit(12), nullptr);
}

TEST_F(SkelAnimCacheTest, AFullPoolEvictsTheEntryReleasedLongestAgo) {
  for (int id = 1; id <= SkelAnimCache::MAX_ENTRIES; id++) Get(id, id);
  Settle();
  for (int id : {5, 2, 8}) Release(id, id);  // 5 released longest ago
  EXPECT_EQ(Stats().listed, 3);
  Get(33, 33);
  EXPECT_EQ(Unit(5), nullptr);
  EXPECT_NE(Unit(2), nullptr);
  EXPECT_NE(Unit(8), nullptr);
  Get(34, 34);
  EXPECT_EQ(Unit(2), nullptr);
  EXPECT_NE(Unit(8), nullptr);
  Settle();
  EXPECT_EQ(Stats().listed, 1);
  EXPECT_EQ(Stats().streamedInUse, SkelAnimCache::MAX_ENTRIES - 1);
}

TEST_F(SkelAnimCacheTest, AllEntriesInUseRefuseANewAnimation) {
  for (int id = 1; id <= SkelAnimCache::MAX_ENTRIES; id++) Get(id, id);
  Settle();
  gCalls.clear();
  OSHostSetReportEnabled(false);
  Get(33, 33);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(Unit(33), nullptr);
  Get(999, 1);  // found nowhere
  EXPECT_TRUE(gCalls.empty());
  for (int id = 1; id <= SkelAnimCache::MAX_ENTRIES; id++) EXPECT_NE(Unit(id), nullptr);
}

// The cache goes while its units still load: no callback may reach it later.
TEST_F(SkelAnimCacheTest, DestroyWhileLoading) {
  Get(3, 1);
  Get(4, 2);
  Settle();
  Release(4, 2);  // listed
  Get(5, 3);      // still loading
  InHeap([] {
    SkelAnimCache::Destroy();
    return 0;
  });
  Settle();
  EXPECT_TRUE(gCalls.size() == 2u) << "only the two answered before";
  EXPECT_EQ(Unit(4), nullptr);
  Get(6, 4);  // no cache: nothing
  EXPECT_EQ(Unit(6), nullptr);
}

}  // namespace

// Every callback node pending: a further request for a loading animation is
// refused (no reference kept, no call later) and can be made again once a
// node is free; a resolved animation still answers at once.
TEST_F(SkelAnimCacheTest, ARequestWithNoCallbackNodeFreeIsRefused) {
  int got = 0;
  InHeap([&] {
    for (int i = 0; i < SkelAnimCache::MAX_CALLBACKS; i++) got += SkelAnimCache::GetAnim(7, Record, Tag(i));
    return 0;
  });
  EXPECT_EQ(got, SkelAnimCache::MAX_CALLBACKS);
  ASSERT_NE(Unit(7), nullptr);
  const int refs = Unit(7)->refs;
  int refused = InHeap(
      [] { return SkelAnimCache::GetAnim(8, Record, Tag(100)) + 2 * SkelAnimCache::GetAnim(7, Record, Tag(101)); });
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(Unit(7)->refs, refs);
  EXPECT_EQ(Stats().listed, 1) << "the new entry nobody holds waits on the list";
  Settle();
  EXPECT_EQ(gCalls.size(), (size_t)SkelAnimCache::MAX_CALLBACKS);
  for (const Call& c : gCalls) EXPECT_NE(c.tag, 100);
  EXPECT_EQ(InHeap([] { return SkelAnimCache::GetAnim(8, Record, Tag(100)); }), 1) << "asked again";
  Settle();
  EXPECT_EQ(gCalls.back().tag, 100);
}

namespace {

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

}  // namespace

// An animation found nowhere is "never", reported once however often it is
// asked for; it evicts nothing to make room for itself. A full pool with
// nothing to evict is "not now", and so is an animation of a stream file
// whose index is still opening: once the file is ready it streams.
TEST_F(SkelAnimCacheTest, NeverIsToldFromNotNowAndReportedOncePerId) {
  for (int id = 1; id <= SkelAnimCache::MAX_ENTRIES; id++) Get(id, id);
  Settle();
  Release(5, 5);  // listed: the only entry a new animation could take
  gCalls.clear();
  HostNames_ResetReports();  // a test before may have asked for them
  testing::internal::CaptureStderr();
  std::vector<int, HostAllocator<int>> answers;
  InHeap([&] {
    for (int i = 0; i < 3; i++) answers.push_back(SkelAnimCache::GetAnim(999, Record, Tag(1)));
    answers.push_back(SkelAnimCache::GetAnim(998, Record, Tag(2)));
    return 0;
  });
  std::string err = testing::internal::GetCapturedStderr();
  for (int a : answers) EXPECT_EQ(a, SkelAnimCache::GET_NEVER);
  EXPECT_EQ(Occurrences(err, "names the animation '0x000003E7'"), 1) << err;
  EXPECT_EQ(Occurrences(err, "names the animation"), 2) << err;
  EXPECT_TRUE(gCalls.empty());
  EXPECT_NE(Unit(5), nullptr) << "nothing evicted for an animation found nowhere";
  EXPECT_EQ(Stats().listed, 1);

  Release(6, 6);
  Get(5, 5);  // both listed ones taken again: every entry in use
  Get(6, 6);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(InHeap([] { return SkelAnimCache::GetAnim(33, Record, Tag(33)); }), SkelAnimCache::GET_NOT_NOW);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(err, "no entry free"), 1) << "reported once while the pool stays full: " << err;
  EXPECT_EQ(Occurrences(err, "names the animation"), 0) << err;
  Release(7, 7);
  EXPECT_EQ(InHeap([] { return SkelAnimCache::GetAnim(33, Record, Tag(33)); }), SkelAnimCache::GET_ACCEPTED);

  // A second file of animations, its index not read yet.
  InHeap([] {
    StreamMgr::AddStreamFile(SkelAnimStr::kType, "anims_b", 90);
    return 0;
  });
  ASSERT_FALSE(StreamMgr::isReady());
  testing::internal::CaptureStderr();
  EXPECT_EQ(InHeap([] { return SkelAnimCache::GetAnim(50, Record, Tag(50)); }), SkelAnimCache::GET_NOT_NOW);
  EXPECT_EQ(Occurrences(testing::internal::GetCapturedStderr(), "names the animation"), 0);
  Settle();
  Release(8, 8);
  EXPECT_EQ(InHeap([] { return SkelAnimCache::GetAnim(50, Record, Tag(50)); }), SkelAnimCache::GET_ACCEPTED);
  Settle();
  ASSERT_FALSE(gCalls.empty());
  EXPECT_EQ(gCalls.back().tag, 50);
  EXPECT_NE(gCalls.back().anim, nullptr);
}

// A caller gives back only what it was given: a release by a caller with no
// accepted request of the id (a stranger, or a holder releasing once too
// often) is refused and reported once; every holder's own releases still
// bring the entry back to the list.
TEST_F(SkelAnimCacheTest, AReleaseByACallerHoldingNothingIsRefused) {
  constexpr int kHolders = 32;
  Get(8, 100);
  Settle();
  for (int i = 0; i < kHolders; i++) Get(7, i);  // every callback node pending
  Settle();
  ASSERT_NE(Unit(7), nullptr);
  ASSERT_EQ(Unit(7)->refs, 1 + kHolders);
  testing::internal::CaptureStderr();
  Release(7, 100);  // holds 8, not 7
  Release(7, 100, 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(err, "animation 00000007 released by a caller that holds none"), 1) << err;
  EXPECT_EQ(Unit(7)->refs, 1 + kHolders);
  EXPECT_EQ(Unit(8)->refs, 2) << "the stranger's own reference stays";
  for (int i = 0; i < kHolders; i++) Release(7, i);
  EXPECT_EQ(Unit(7)->refs, 1);
  EXPECT_EQ(Stats().listed, 1);
  Release(7, 0);  // once too often
  EXPECT_EQ(Unit(7)->refs, 1);
  EXPECT_EQ(Stats().listed, 1);
  Release(8, 100);
  EXPECT_EQ(Stats().listed, 2);
  EXPECT_EQ(Stats().streamedInUse, 0);
}

// Any number of callers may hold one streamed animation: 300 holders, past
// the pool of holder records, are all taken (the unit's count is 1 plus
// theirs); a stranger's release is still refused, reported once; each
// holder gives its own back.
TEST_F(SkelAnimCacheTest, EveryHolderOfAStreamedAnimationIsTaken) {
  constexpr int kHolders = 300;
  static_assert(kHolders > SkelAnimCache::MAX_HOLDERS);
  Get(7, 0);
  Settle();
  int taken = 0;
  InHeap([&] {
    for (int i = 1; i < kHolders; i++) taken += SkelAnimCache::GetAnim(7, Record, Tag(i)) == SkelAnimCache::GET_ACCEPTED;
    return 0;
  });
  EXPECT_EQ(taken, kHolders - 1);
  ASSERT_NE(Unit(7), nullptr);
  EXPECT_EQ(Unit(7)->refs, 1 + kHolders);
  EXPECT_EQ(gCalls.size(), (size_t)kHolders) << "each answered";
  testing::internal::CaptureStderr();
  Release(7, kHolders);
  Release(7, kHolders + 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(err, "released by a caller that holds none"), 1) << err;
  EXPECT_EQ(Unit(7)->refs, 1 + kHolders);
  for (int i = kHolders - 1; i >= kHolders / 2; i--) Release(7, i);
  EXPECT_EQ(Unit(7)->refs, 1 + kHolders / 2);
  Get(7, kHolders);  // a record of the pool again
  for (int i = 0; i < kHolders / 2; i++) Release(7, i);
  Release(7, kHolders);
  EXPECT_EQ(Unit(7)->refs, 1);
  EXPECT_EQ(Stats().listed, 1);
}
