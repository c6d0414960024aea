// Animation tables: the desc types in text and binary form (the two agree),
// the lookup with its fallbacks and random choice, move properties, masks
// and translation tables with their caches, the table cache, records whose
// counts exceed their capacity, and an allocation-failure sweep over
// loading a table and building a tree on it.

#include <cstdlib>
#include <cstring>
#include <string>

#include "animtree_fixture.h"
#include "components/descmgr.h"
#include "core/crc32.h"
#include "gfx/animtreemasker.h"
#include "gfx/animtreeskelanim.h"
#include "gfx/animtreetransition.h"
#include "host/os.h"
#include "tests/support/allocsweep.h"
#include "tools/bakelib/descwriter.h"

namespace {

using namespace treetest;

// Descs, moves and animations are referred to by the CRC of their name, so the tests compare these
// raw values instead of strings.
u32 Crc(const char* s) { return Keystone::Crc32(s).Value(); }

// Several skeletons share this hash on purpose, to show when a cache must look at more than the
// hash.
const u32 kHash = 0x11;

// Row order matters in plyr_table: a row without a move takes the move of the row above it, so the
// first three rows all belong to runfwd. The odd rows (an empty anim, an unknown move, an unknown
// bone) are there to exercise the reader's fallbacks.
const char kDescs[] = R"(<descriptors>
<characterblendmask name="upper">
  <mask bone="spine" value="1"/>
  <mask bone="head" value="0.5"/>
  <mask bone="nosuchbone" value="1"/>
</characterblendmask>
<animtable name="plyr_table">
  <set move="runfwd" anim="run_a" blendtime="15"/>
  <set anim="run_b" velocity="2.5"/>
  <set anim="run_c" randomrekick="true"/>
  <set move="landhard" mood="default" anim="land_hard" mask="upper" maskanim="land_mask" maskaiming="yes"/>
  <set move="idle" anim=""/>
  <set move="default" anim="def"/>
  <set move="walkfwd" mood="afraid" anim="walk_afraid"/>
  <set move="nosuchmove" mood="raining" anim="unknown_move"/>
</animtable>
<animtable name="no_default">
  <set move="idle" anim="idle_a"/>
</animtable>
<animtablemgr name="animtablemgr"><referance skeleton="plyr_bones"/></animtablemgr>
<charactercollision name="plyr_coll">
  <capsule bone="head" zone="head" length="0.3" radius="0.2" offset="0.1"/>
  <capsule bone="pelvis" zone="body" length="0.5" radius="0.3"/>
</charactercollision>
</descriptors>)";

struct NamedDesc {
  const char* name;
  u32 type;
  u32 size;
};
// Drives both the writing of the binary file and the byte comparison. Each size must be that of
// the whole record, since exactly that many bytes are copied and compared.
const NamedDesc kNamed[] = {
    {"upper", BLENDMASK_DESC_TYPE, sizeof(CharacterBlendMaskDesc)},
    {"plyr_table", ANIMTABLE_DESC_TYPE, sizeof(AnimTableDesc)},
    {"no_default", ANIMTABLE_DESC_TYPE, sizeof(AnimTableDesc)},
    {"animtablemgr", ANIMTABLEMGR_DESC_TYPE, sizeof(AnimTableMgrDesc)},
    {"plyr_coll", CHARCOLLISION_DESC_TYPE, sizeof(CharacterCollisionDesc)},
};

// Runs the desc manager on top of the tree fixture. It starts after the base set-up and is
// destroyed before the base tear-down, so the two nest.
class AnimTableTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    StartDescs();
  }
  void TearDown() override {
    DescMgr::Destroy();
    TreeTest::TearDown();
  }
  // Kept apart from SetUp so a test can destroy the manager and start an empty one. A failed
  // ASSERT returns from this function only, not from its caller.
  static void StartDescs() {
    ASSERT_TRUE(DescMgr::Create(344064));
    ASSERT_TRUE(AnimTableDesc_Register());
  }
  // Leaves the references between descs as name hashes; a test that follows mask pointers has to
  // call DescMgr::Fixup afterwards.
  static void LoadText() { DescMgr::AddXML(kDescs, (int)strlen(kDescs), 0); }
  static const AnimTableDesc* Table(const char* name) {
    return static_cast<const AnimTableDesc*>(DescMgr::FindName(name, (int)ANIMTABLE_DESC_TYPE));
  }
  // The binary file of the loaded descs: records without a field table are
  // written in disc order through their byte-order hook.
  static std::vector<u8> BinaryFile() {
    // Call this before DescMgr::Fixup, which replaces the mask names inside the table records with
    // pointers that would otherwise end up in the file.
    bakelib::DescFileWriter w;
    for (const NamedDesc& d : kNamed) {
      const void* rec = DescMgr::FindName(d.name, (int)d.type);
      const DescMgr::DescType* t = DescMgr::FindType(d.type);
      // The hook swaps bytes in place, so it works on a copy and the loaded record stays readable.
      std::vector<u8> image(static_cast<const u8*>(rec), static_cast<const u8*>(rec) + d.size);
      if (!t->fields) t->flipEndian(image.data());
      EXPECT_TRUE(w.Add(Crc(d.name), d.type, 0, t->fields, t->fieldCount, image.data(), d.size)) << d.name;
    }
    return w.Bytes();
  }
};

TEST_F(AnimTableTest, TextDescsAreRead) {
  LoadText();
  const AnimTableDesc* t = Table("plyr_table");
  ASSERT_NE(t, nullptr);
  // The XML holds eight rows. Later rows move down over the skipped one, so index 4 is the default
  // row and index 6 the unknown move.
  ASSERT_EQ(t->count, 7u) << "the row without an anim is skipped";
  const AnimTableDescRecord* r = t->records;
  EXPECT_EQ(r[0].move, 9);
  EXPECT_EQ(r[0].anim, Crc("run_a"));
  EXPECT_EQ(r[0].blendRate, 2.0f) << "blendtime 15";
  EXPECT_EQ(r[0].velocity, 1.0f);
  EXPECT_EQ(r[1].move, 9) << "the move of the row before";
  EXPECT_EQ(r[1].velocity, 2.5f);
  // Only the move is inherited from the row above; the blend rate of 2 is not, and a row without a
  // blendtime gets 0.
  EXPECT_EQ(r[1].blendRate, 0.0f);
  EXPECT_EQ(r[2].randomRekick, 1);
  EXPECT_EQ(r[3].move, 29);
  EXPECT_EQ(r[3].maskAnim, Crc("land_mask"));
  EXPECT_EQ(r[3].mask.raw, Crc("upper")) << "a name until the fix-up";
  EXPECT_EQ(r[3].maskAiming, 1);
  EXPECT_EQ(r[4].move, 0);
  // Rows 4 and 6 both end up with move 0, and only the mood (6 for raining) keeps the second from
  // competing with the real default row.
  EXPECT_EQ(r[6].move, 0) << "an unknown move is the default move";
  EXPECT_EQ(r[6].mood, 6);

  const CharacterBlendMaskDesc* mask =
      static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindName("upper", (int)BLENDMASK_DESC_TYPE));
  ASSERT_NE(mask, nullptr);
  EXPECT_STREQ(mask->name, "upper");
  // The entries that remain are packed, so head follows spine at index 1.
  ASSERT_EQ(mask->count, 2u) << "an unknown bone is dropped";
  EXPECT_EQ(mask->boneType[1], kHead);
  EXPECT_EQ(mask->weight[1], 0.5f);

  const AnimTableMgrDesc* mgr =
      static_cast<const AnimTableMgrDesc*>(DescMgr::FindName("animtablemgr", (int)ANIMTABLEMGR_DESC_TYPE));
  ASSERT_NE(mgr, nullptr);
  EXPECT_EQ(mgr->skeleton, Crc("plyr_bones"));
  const CharacterCollisionDesc* coll =
      static_cast<const CharacterCollisionDesc*>(DescMgr::FindName("plyr_coll", (int)CHARCOLLISION_DESC_TYPE));
  ASSERT_NE(coll, nullptr);
  ASSERT_EQ(coll->count, 2u);
  EXPECT_EQ(coll->capsules[0].bone, (s32)kHead);
  EXPECT_EQ(coll->capsules[0].zone, 2u);
  EXPECT_EQ(coll->capsules[1].radius, 0.3f);

  DescMgr::Fixup();
  // The fix-up rewrites the record in place, so t is still valid and the same field now holds the
  // mask's address. A row that names no mask resolves to null.
  EXPECT_EQ(t->records[3].mask.get(), mask);
  EXPECT_EQ(t->records[0].mask.get(), nullptr);
}

// Loads the text, writes it out as a binary file, starts an empty manager, loads that file and
// compares the records byte for byte.
TEST_F(AnimTableTest, BinaryAndTextFormsAgree) {
  LoadText();
  std::vector<u8> file = BinaryFile();
  // The records live in the manager, so they are copied before Destroy.
  std::vector<std::vector<u8>> text;
  for (const NamedDesc& d : kNamed) {
    const u8* rec = static_cast<const u8*>(DescMgr::FindName(d.name, (int)d.type));
    text.emplace_back(rec, rec + d.size);
  }
  DescMgr::Destroy();
  StartDescs();
  ASSERT_TRUE(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()));
  for (size_t i = 0; i < std::size(kNamed); i++) {
    const u8* rec = static_cast<const u8*>(DescMgr::FindName(kNamed[i].name, (int)kNamed[i].type));
    ASSERT_NE(rec, nullptr) << kNamed[i].name;
    // The whole record is compared, unused entries and padding included, so both readers must
    // leave the same bytes there. No fix-up is run on either side, so the mask fields hold name
    // hashes and not addresses that could differ.
    EXPECT_EQ(memcmp(rec, text[i].data(), kNamed[i].size), 0) << kNamed[i].name;
  }
}

TEST_F(AnimTableTest, LookupFallsBackAndPicksAtRandom) {
  LoadText();
  DescMgr::Fixup();
  AnimTable* table = AnimTableMgr::GetAnimTable((int)Crc("plyr_table"));
  ASSERT_NE(table, nullptr);

  // Three rows for (runfwd, default): rand() mod 3 picks one.
  const u32 runs[] = {Crc("run_a"), Crc("run_b"), Crc("run_c")};
  // Replaying the seed gives the lookup the same numbers as this list. That works only while
  // SearchHash draws from rand() exactly once per call; an extra draw would shift every later
  // pick.
  srand(7);
  std::vector<int> want;
  for (int i = 0; i < 30; i++) want.push_back(rand() % 3);
  srand(7);
  for (int i = 0; i < 30; i++) EXPECT_EQ(table->SearchHash(9, 0)->anim, runs[want[i]]) << i;

  struct Case {
    const char* name;
    int move, mood, fromKind;
    const char* anim;
  };
  // The lookup tries move and mood, then the move with mood 0, then move 0 with mood 0. For (29,
  // 2) the second step finds land_hard; for (16, 2) only the third finds a row.
  const Case cases[] = {
      {"exact", 5, 2, 0, "walk_afraid"},
      {"the move's default mood", 29, 2, 0, "land_hard"},
      {"the default row", 16, 2, 0, "def"},
  };
  for (const Case& k : cases) {
    AnimTable::AnimData out{};
    table->GetAnimData(&out, k.move, k.mood, k.fromKind);
    EXPECT_EQ(out.anim, Crc(k.anim)) << k.name;
    // The key records what was asked for, not the row found: move 16 with mood 2 falls back to the
    // default row, yet its key is 0x02000010.
    EXPECT_EQ(out.key, (u32)k.move | (u32)k.mood << 24) << k.name;
  }

  // The override is set beforehand because GetAnimData fills a struct owned by the caller and must
  // leave this field alone.
  AnimTable::AnimData out{};
  out.durationOverride = 3.0f;
  table->GetAnimData(&out, 29, 0, 1);
  EXPECT_EQ(out.mask, DescMgr::FindName("upper", (int)BLENDMASK_DESC_TYPE));
  EXPECT_EQ(out.maskAnim, Crc("land_mask"));
  EXPECT_EQ(out.kind, 5);
  EXPECT_EQ(out.transition, 3u);
  EXPECT_EQ(out.maskAiming, 1);
  EXPECT_EQ(out.durationOverride, 3.0f) << "the caller's words are not written";

  // Move 9 has three rows, so the seed is reset before both calls to make them choose the same
  // one. The transition depends on the kind being left as well as on the new move.
  srand(1);
  table->GetAnimData(&out, 9, 0, 1);  // from walking to running
  EXPECT_EQ(out.kind, 2);
  EXPECT_EQ(out.transition, 2u);
  EXPECT_EQ(out.looping, 1);
  EXPECT_EQ(out.walkRun, 1);
  srand(1);
  table->GetAnimData(&out, 9, 0, 12);
  EXPECT_EQ(out.blendRate, 0.0f) << "never blends out of kind 12";

  // This table has a single idle row and no default row, so for move 16 all three steps fail and
  // the caller's struct stays as it was.
  AnimTable* bare = AnimTableMgr::GetAnimTable((int)Crc("no_default"));
  ASSERT_NE(bare, nullptr);
  AnimTable::AnimData untouched{};
  untouched.anim = 0x1234;
  bare->GetAnimData(&untouched, 16, 0, 0);
  EXPECT_EQ(untouched.anim, 0x1234u);
  // The first index past the move list is refused in the same quiet way.
  bare->GetAnimData(&untouched, ANIMTABLE_NUM_MOVES, 0, 0);
  EXPECT_EQ(untouched.anim, 0x1234u);

  // Move 0 doubles as the answer for a zero hash and for one that matches no name, so callers
  // cannot tell these from the default move.
  EXPECT_EQ(AnimTable::ParseMoveFromCrc32((int)Crc("walkfwd")), 5);
  EXPECT_EQ(AnimTable::ParseMoveFromCrc32(0), 0);
  EXPECT_EQ(AnimTable::ParseMoveFromCrc32(12345), 0);
  EXPECT_EQ(AnimTable_avMoves[AnimTable::ParseMoveFromCrc32((int)Crc("glide_land"))].kind, 5);
  EXPECT_EQ(AnimTable_avMoves[AnimTable::ParseMoveFromCrc32((int)Crc("chargerun_run"))].looping, 1);
  EXPECT_EQ(AnimTable_avMoves[AnimTable::ParseMoveFromCrc32((int)Crc("runintro"))].looping, 0);
}

TEST_F(AnimTableTest, TablesAreCachedAndReplacedOnlyWhenUnreferenced) {
  LoadText();
  int id = (int)Crc("plyr_table");
  AnimTable* t = AnimTableMgr::GetAnimTable(id);
  // Returns the same table but also takes a second reference, which is why two releases are needed
  // further down.
  EXPECT_EQ(AnimTableMgr::GetAnimTable(id), t);
  EXPECT_EQ(AnimTableMgr::GetAnimTable((int)Crc("nosuchtable")), nullptr);
  // Twenty referenced tables of other ids (all of the same desc records).
  std::string text = "<descriptors>";
  for (int i = 0; i < 20; i++) text += "<animtable name=\"t" + std::to_string(i) + "\"><set anim=\"a\"/></animtable>";
  text += "</descriptors>";
  // Adding a second text keeps the descs already loaded; no_default is still found at the end of
  // the test.
  DescMgr::AddXML(text.data(), (int)text.size(), 0);
  // plyr_table and these nineteen fill the cache of twenty, each with a reference, so the next id
  // finds no slot to take over.
  for (int i = 0; i < 19; i++)
    ASSERT_NE(AnimTableMgr::GetAnimTable((int)Crc(("t" + std::to_string(i)).c_str())), nullptr);
  EXPECT_EQ(AnimTableMgr::GetAnimTable((int)Crc("t19")), nullptr) << "20 referenced tables";
  AnimTableMgr::ReleaseAnimTable(id);
  EXPECT_EQ(AnimTableMgr::GetAnimTable((int)Crc("t19")), nullptr) << "still one reference on plyr_table";
  // From here t must not be used: its last reference is gone and the next new id may take over the
  // table.
  AnimTableMgr::ReleaseAnimTable(id);
  EXPECT_NE(AnimTableMgr::GetAnimTable((int)Crc("t19")), nullptr) << "replaces the unreferenced table";
  AnimTableMgr::ReleaseAnimTable((int)Crc("t19"));
  // Releasing t19 freed the only slot without references, and this table takes it.
  AnimTable* replacing = AnimTableMgr::GetAnimTable((int)Crc("no_default"));
  ASSERT_NE(replacing, nullptr);
}

// A binary record whose count is past its capacity is used up to it.
TEST_F(AnimTableTest, CountsBeyondCapacityAreClamped) {
  std::unique_ptr<AnimTableDesc> table(new AnimTableDesc{});
  // The count is far above ANIMTABLE_MAX_RECORDS, so a loop that trusted it would run off the end
  // of the record.
  table->count = 0xFFFF;
  // Every slot within the capacity holds a matching row with anim 77, so whichever one the random
  // choice picks, the answer is the same.
  for (int i = 0; i < ANIMTABLE_MAX_RECORDS; i++)
    table->records[i] = AnimTableDescRecord{1, 0, {}, 77, 0, {}, 1, 0, 0, 0, {}};
  std::unique_ptr<CharacterBlendMaskDesc> mask(new CharacterBlendMaskDesc{});
  mask->count = 0x7FFFFFFF;
  for (int i = 0; i < BLENDMASK_MAX_ENTRIES; i++) mask->boneType[i] = kHead;
  // The records are filled in native order and then swapped to disc order, because the writer is
  // given no field table to do it with.
  AnimTableDesc_FlipEndian(table.get());
  CharacterBlendMaskDesc_FlipEndian(mask.get());
  bakelib::DescFileWriter w;
  w.Add(Crc("big"), ANIMTABLE_DESC_TYPE, 0, nullptr, 0, table.get(), sizeof(AnimTableDesc));
  w.Add(Crc("bigmask"), BLENDMASK_DESC_TYPE, 0, nullptr, 0, mask.get(), sizeof(CharacterBlendMaskDesc));
  ASSERT_TRUE(DescMgr::LoadFile(reinterpret_cast<const char*>(w.Bytes().data()), (int)w.Bytes().size()));
  DescMgr::Fixup();
  AnimTable* t = AnimTableMgr::GetAnimTable((int)Crc("big"));
  ASSERT_NE(t, nullptr);
  AnimTable::AnimData out{};
  t->GetAnimData(&out, 1, 0, 0);
  EXPECT_EQ(out.anim, 77u);
  Poses p(Skeleton(kHash, {kPelvis, kHead}), 0);
  const f32* weights = AnimTableMgr::GetMask(
      static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindName("bigmask", (int)BLENDMASK_DESC_TYPE)), p.out);
  ASSERT_NE(weights, nullptr);
}

// Shows what each cache treats as the same key, and which way each kind of table maps.
TEST_F(AnimTableTest, MasksAndTranslationTablesAreShared) {
  LoadText();
  const CharacterBlendMaskDesc* mask =
      static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindName("upper", (int)BLENDMASK_DESC_TYPE));
  Poses a(Skeleton(kHash, {kPelvis, kSpine, kSpine1, kHead}), 0);
  // A separate object with equal contents, so sharing must rest on hash and bone count and not on
  // the address.
  Poses same(Skeleton(kHash, {kPelvis, kSpine, kSpine1, kHead}), 0);
  Poses longer(Skeleton(kHash, {kPelvis, kSpine, kSpine1, kHead, kHead}), 0);
  const f32* w = AnimTableMgr::GetMask(mask, a.out);
  ASSERT_NE(w, nullptr);
  // Weights are indexed by the skeleton's bones, not by the mask's entries: spine is bone 1, head
  // is bone 3, and bones the mask does not list get 0.
  EXPECT_EQ(w[1], 1.0f);
  EXPECT_EQ(w[3], 0.5f);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(AnimTableMgr::GetMask(mask, same.out), w) << "equal hash and count share";
  const f32* wl = AnimTableMgr::GetMask(mask, longer.out);
  // With the hash alone as key this five-bone skeleton would receive the four weights made for the
  // shorter one, and reading wl[4] would pass their end.
  ASSERT_NE(wl, w) << "a longer skeleton of the same hash gets weights of its own";
  EXPECT_EQ(wl[3], 0.5f) << "the first bone of the type";
  EXPECT_EQ(wl[4], 0.0f);

  TestAnim anim(0, {{kHead, 0, 1}, {kPelvis, 0, 1}});  // bone-types hash 0
  const s16* t = AnimTableMgr::GetTranslationTable(a.out, anim.get());
  ASSERT_NE(t, nullptr);
  // Entry i gives the animation's index for skeleton bone i. The animation lists head first and
  // pelvis second, so pelvis maps to 1, head to 0 and the two spine bones to -1.
  const s16 want[] = {1, -1, -1, 0};
  for (int i = 0; i < 4; i++) EXPECT_EQ(t[i], want[i]) << i;
  EXPECT_EQ(AnimTableMgr::GetTranslationTable(same.out, anim.get()), t);
  const s16* types = AnimTableMgr::GetTypesToBoneTranslationTable(a.out);
  ASSERT_NE(types, nullptr);
  EXPECT_NE(types, t) << "never shared with a table of another kind";
  // This table is indexed by bone type and gives the bone: head is bone 3, pelvis bone 0, and a
  // type the skeleton lacks gives -1.
  EXPECT_EQ(types[kHead], 3);
  EXPECT_EQ(types[kPelvis], 0);
  EXPECT_EQ(types[238], -1);
  const s16* bones = AnimTableMgr::GetTranslationTable(longer.out, a.out);
  ASSERT_NE(bones, nullptr);
  // Both head bones of the longer skeleton have the same type, so the second one also maps to the
  // single head, bone 3, of the shorter.
  EXPECT_EQ(bones[4], 3);
}

// A full cache answers null instead of replacing an entry, so callers must be ready for a missing
// table or mask.
TEST_F(AnimTableTest, CacheLimitsAnswerNull) {
  LoadText();
  std::vector<std::unique_ptr<Poses>> skeletons;
  int made = 0;
  for (u32 h = 1; h <= 65; h++) {
    // Each skeleton has a hash of its own, so none can share an entry. They are kept because the
    // mask loop below uses them again.
    skeletons.emplace_back(new Poses(Skeleton(h, {kPelvis}), 0));
    made += AnimTableMgr::GetTypesToBoneTranslationTable(skeletons.back()->out) != nullptr;
  }
  EXPECT_EQ(made, AnimTableMgr::MAX_TRANSLATIONS);
  const CharacterBlendMaskDesc* mask =
      static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindName("upper", (int)BLENDMASK_DESC_TYPE));
  int masks = 0;
  for (int i = 0; i < 17; i++) masks += AnimTableMgr::GetMask(mask, skeletons[i]->out) != nullptr;
  EXPECT_EQ(masks, AnimTableMgr::MAX_MASKS);
}

// Every allocation of loading a table and building a tree on it fails in
// turn: each step fails cleanly and nothing is left behind.
TEST_F(AnimTableTest, AllocationFailureSweep) {
  LoadText();
  DescMgr::Fixup();
  // The manager is torn down first so that creating it becomes part of the sweep.
  AnimTableMgr::Destroy();
  const CharacterBlendMaskDesc* mask =
      static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindName("upper", (int)BLENDMASK_DESC_TYPE));
  TestAnim a(0xA, {{kPelvis, 0, 1.0f}}), b(0xB, {{kHead, 0, 1.0f}});
  Poses p(Skeleton(kHash, {kPelvis, kSpine, kSpine1, kHead}), 2);
  // Everything swept allocates from this heap, which is also handed to the sweep, so the
  // surrounding descs and poses do not mix with it.
  Heap* heap = Heap_NewInMem2(256 * 1024, "AnimTable Sweep Heap", 3);
  ASSERT_NE(heap, nullptr);
  // A new tree for every run, made before its failure is armed.
  std::unique_ptr<AnimTreeSkelAnim> la, lb;
  std::unique_ptr<AnimTreeMasker> masker;
  std::unique_ptr<AnimTreeTransition> root;
  // Parents hold plain pointers to their children, so the old root and masker are released before
  // the leaves they refer to.
  auto fresh = [&] {
    root.reset();
    masker.reset();
    la.reset(new AnimTreeSkelAnim(nullptr, nullptr));
    lb.reset(new AnimTreeSkelAnim(nullptr, nullptr));
    masker.reset(new AnimTreeMasker(la.get(), lb.get()));
    root.reset(new AnimTreeTransition(masker.get()));
  };
  fresh();
  AnimTable* table = nullptr;
  int wrote = 0;
  bool completed = false;
  Test_AllocSweep(
      [&] {
        HeapScope in(heap);
        OSHostSetReportEnabled(false);
        bool ok = AnimTableMgr::Create();
        // A table is requested only when the manager exists. The calls after it run regardless, so
        // the tree also has to cope with a missing manager and with earlier steps that failed.
        table = ok ? AnimTableMgr::GetAnimTable((int)Crc("plyr_table")) : nullptr;
        la->SetAnim(a.get());
        lb->SetAnim(b.get());
        masker->SetMask(mask);
        root->SetDestBones(p.out, p.pool.data(), 2, nullptr);
        wrote = root->CalcBones(nullptr, 0);
      },
      [&](int n, bool hit) {
        // A run in which no allocation was made to fail has got past the last one, so everything
        // must have succeeded and the sweep is finished.
        completed = !hit;
        OSHostSetReportEnabled(true);
        if (completed) {
          EXPECT_TRUE(table && wrote && masker->GetWeights()) << "all allocations succeeded at " << n;
        }
        {
          HeapScope in(heap);
          // Detaches the tree from its destination and then drops the manager, both inside the
          // heap scope, before the tree itself is replaced.
          root->SetDestBones(nullptr, nullptr, 0, nullptr);
          AnimTableMgr::Destroy();
        }
        // Outside the scope, so the next tree is not allocated from the swept heap and outlives
        // its deletion at the end.
        fresh();
      },
      {.heap = heap, .limit = 200});
  // Fails if the sweep stopped at its limit of 200 without a run in which every allocation
  // succeeded.
  EXPECT_TRUE(completed);
  Heap_Delete(heap);
  // Puts back the manager that this test destroyed at its start.
  ASSERT_TRUE(AnimTableMgr::Create());
}

}  // namespace
