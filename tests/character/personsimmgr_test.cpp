// The person pool manager on the build's baked sample disc: the walker's
// data set and descriptors through the file database (its units are
// resident, so a started load resolves in the frame that starts it), plus
// characters c0..c20 on the walker's skeleton whose meshes are on no disc
// (a load of one is refused). Persons come from the manager's pools.

#include "character/personsimmgr.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/hostnames.h"
#include "core/streamunittypes.h"
#include "gfx/shadowmap.h"
#include "script/dscriptmgr.h"
#include "tests/character/person_walker_fixture.h"
#include "tests/support/allocsweep.h"
#include "tests/support/testutil.h"

namespace {

using namespace persontest;
using Mgr = PersonSimMgr;
using Entry = PersonSimMgr::CharacterDataPoolEntry;

// One more than the 20 entries of the character data pool: c0..c18 and the walker fill it, and c20
// is the character that finds no room.
constexpr int kExtraChars = 21;

std::string ExtraDescs() {
  std::string xml = "<descriptors>\n";
  for (int i = 0; i < kExtraChars; i++)
    xml += "<character name=\"c" + std::to_string(i) + "\" skeleton=\"walker_bones\" uselod=\"1\"/>\n";
  // The reverse of the characters above: it has a mesh but leaves its skeleton out.
  xml += "<character name=\"noskeleton\" mesh=\"walker\"/>\n";
  // "slim" turns its big capsule off for ray tests, so a cast at it has to reach the capsules of
  // its model.
  xml += R"(<person name="slim">
  <Properties archetype="personbody"/>
  <object raytestbigcapsule="0"/>
</person>
</descriptors>)";
  return xml;
}

// Fixture with the manager running over the sample disc. A derived fixture sets mWithScript before
// it calls SetUp here, as the flag is read there.
class PoolTest : public PersonWalkerTest {
 protected:
  // Calls PersonTest's SetUp directly and opens the walker itself, since the extra descriptors
  // have to go in with it. An ASSERT that fails in a called function leaves just that function,
  // hence the HasFatalFailure checks. The script manager comes before the person manager, because
  // Mgr::Create puts its global table into the VM.
  void SetUp() override {
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    OpenWalker(ExtraDescs());
    if (HasFatalFailure()) return;
    ASSERT_NE(DB_GetBones(H("walker_bones_lod0")), nullptr);
    if (mWithScript) {
      ASSERT_TRUE(mScript = DScriptMgr::Create(kScriptSizes[0], kScriptSizes[1], kScriptSizes[2]));
    }
    ASSERT_TRUE(Mgr::Create());
  }
  // Takes things down in the reverse of the order SetUp made them: the manager with its pooled
  // persons, then the script manager, then the disc. mScript is true only after a successful
  // create, so a SetUp that stopped early destroys no script manager.
  void TearDown() override {
    Mgr::Destroy();
    DropPersons();
    if (mScript) DScriptMgr::Destroy();
    CloseWalker();
    PersonStreamTest::TearDown();
  }

  // Pools 0 and 1 serve the non-physical persons of these tests and pool 2 the player. Names go in
  // as hashes, so a misspelt one shows up as an id that names nothing.
  static Mgr::PersonSimCreateParams Params(int pool, const char* character, const char* person = "hero") {
    Mgr::PersonSimCreateParams p;
    p.Init(pool, (int)H(person), (int)H(character), 7, 0, 1, 0, 0, 0, nullptr, nullptr);
    return p;
  }
  // A person comes back with a lock count of 1 that belongs to the caller: give it up with
  // ReleasePersonSim or Unlock, or the slot stays taken. By default persons stand at the origin,
  // all on one spot.
  static PersonSim* Get(int pool, const char* character, const char* person = "hero", V_t at = {0, 0, 0}) {
    Mgr::PersonSimCreateParams p = Params(pool, character, person);
    return Mgr::GetPersonSimNonPhysical(&at, 0.0f, &p);
  }
  // Null when no entry carries the character's id. An entry is reused in place for another
  // character, so a pointer kept from here can later describe a different one.
  static Entry* Find(const char* character) {
    for (Entry& e : Mgr::mpMgr->maCharacterData)
      if (e.id == (int)H(character)) return &e;
    return nullptr;
  }
  static void Frame(int n = 1) {
    for (int i = 0; i < n; i++) Mgr::Update(1.0f / 60);
  }
  // -1 for a person without a character, so that a missing one passes neither for loaded (1) nor
  // for waiting (0).
  static int Loaded(PersonSim* p) { return p->GetCharacter() ? p->GetCharacter()->mbLoaded : -1; }

  bool mWithScript = false;
  bool mScript = false;
};

TEST_F(PoolTest, PoolsFillAndPersonsGoBackWhenUnlocked) {
  PersonSim* first = nullptr;
  for (int i = 0; i < 30; i++) {
    PersonSim* p = Get(0, "walker");
    ASSERT_NE(p, nullptr) << i;
    EXPECT_EQ(p->mnLockCount, 1);
    if (!first) first = p;
  }
  EXPECT_EQ(Get(0, "walker"), nullptr) << "pool 0 holds 30";
  PersonSim* other = Get(1, "walker");
  ASSERT_NE(other, nullptr) << "pool 1 still has room";
  EXPECT_EQ(Mgr::mpMgr->manPoolCount[0], 30);
  // 30 persons of pool 0 and one of pool 1. The refused 31st request to pool 0 has left no
  // reference on the entry.
  EXPECT_EQ(Find("walker")->references, 31);

  // Released at its last lock: destroyed, its slot free for the next.
  Mgr::ReleasePersonSim(first);
  // The person can still be read after its release, because the pool keeps the object for its next
  // user and does not free it.
  EXPECT_EQ(first->mbActive, 0);
  EXPECT_EQ(Mgr::mpMgr->manPoolCount[0], 29);
  EXPECT_EQ(Find("walker")->references, 30);
  EXPECT_EQ(Get(0, "walker"), first) << "the freed slot's person is reused";

  // Update deletes an unlocked person; Restart only unlocked ones.
  other->Unlock();
  Frame();
  EXPECT_EQ(other->mbActive, 0);
  EXPECT_EQ(Mgr::mpMgr->manPoolCount[1], 0);
  PersonSim* held = Get(1, "walker");
  PersonSim* loose = Get(1, "walker");
  loose->Unlock();
  Mgr::Restart();
  EXPECT_EQ(held->mbActive, 1);
  EXPECT_EQ(loose->mbActive, 0);
  // Two persons were taken from pool 1 and Restart gave back the unlocked one.
  EXPECT_EQ(Mgr::mpMgr->manPoolCount[1], 1);

  Mgr::DeletePersonSim(NewPerson());  // a person in no pool is ignored
  EXPECT_EQ(Mgr::mpMgr->manPoolCount[1], 1);
}

TEST_F(PoolTest, RenderSkipsPlayersWhileDrawPlayersIsOff) {
  V_t at{0, 0, 0};
  Mgr::PersonSimCreateParams params = Params(2, "c0");
  PersonSim* player = Mgr::GetPersonSimPlayer(&at, 0.0f, 1, &params);
  PersonSim* npc = Get(0, "c0");
  ASSERT_NE(player, nullptr);
  ASSERT_NE(npc, nullptr);
  for (PersonSim* p : {player, npc}) p->SetFlag(HI_DONTRENDER);  // nothing queued: each draw takes one render id
  auto draws = [] {
    u32 before = GetNextRenderID();
    Mgr::Render();
    // Render ids count down, and the second GetNextRenderID takes one itself, hence the -1.
    // Example: before is 100, two draws take 99 and 98, the closing call gets 97, and 100 - 97 - 1
    // = 2.
    return (int)(before - GetNextRenderID()) - 1;
  };
  EXPECT_EQ(draws(), 2);
  Mgr::mpMgr->mbDrawPlayers = 0;
  // The person of pool 0 is still drawn.
  EXPECT_EQ(draws(), 1);
}

TEST_F(PoolTest, PersonsOfOneCharacterShareItsData) {
  PersonSim* a = Get(0, "walker");
  PersonSim* b = Get(1, "walker");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  Entry* e = Find("walker");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->references, 2);
  Frame(2);
  ASSERT_EQ(e->loaded, 1);
  // One of two references goes, so the entry must keep its id, its loaded state and its meshes for
  // b.
  Mgr::ReleasePersonSim(a);
  EXPECT_EQ(e->references, 1);
  EXPECT_EQ(e->id, (int)H("walker"));
  EXPECT_EQ(e->loaded, 1) << "the other person keeps the data";
  EXPECT_NE(e->meshes[0], nullptr);
}

TEST_F(PoolTest, AFullDataPoolEvictsOnlyTheLastUnreferencedEntry) {
  PersonSim* persons[20];
  // c0..c18 take 19 entries and the walker, asked for last, takes the 20th. That order matters:
  // the eviction below picks the later of two free entries, and it has to be the walker's, whose
  // units are loaded and can be counted.
  for (int i = 0; i < 19; i++) {
    persons[i] = Get(i < 15 ? 0 : 1, ("c" + std::to_string(i)).c_str());
    ASSERT_NE(persons[i], nullptr) << i;
  }
  persons[19] = Get(1, "walker");
  ASSERT_NE(persons[19], nullptr);
  Frame(2);
  Entry* walker = Find("walker");
  ASSERT_EQ(walker->loaded, 1);
  ASSERT_NE(walker->meshes[0], nullptr);
  // The id is copied now because the eviction clears the entry's mesh pointers. The lambda looks
  // the unit up afresh each time and counts a unit that is gone as 0 references.
  const u32 meshId = walker->meshes[0]->id;
  auto meshRefs = [meshId] {
    StreamDataEntry* u = StreamMgr::FindEntry(meshId, Mesh3dStr::kType);
    return u ? (int)u->refs : 0;
  };

  EXPECT_EQ(Get(1, "c20"), nullptr) << "20 entries, all held";
  EXPECT_EQ(Find("c20"), nullptr);

  // A person descriptor that names nothing: null, and the entry's count stays.
  EXPECT_EQ(Get(1, "walker", "nobody"), nullptr);
  // The 1 is the reference of persons[19]. The failed request found the entry but gave back what
  // it took.
  EXPECT_EQ(walker->references, 1);

  // Two entries without references: the later one (the walker's) goes.
  Mgr::ReleasePersonSim(persons[3]);
  Mgr::ReleasePersonSim(persons[19]);
  // Taken after both releases, so the differences below come from the eviction alone.
  const int loads = Mgr::mpMgr->mnLoadsStarted, refs = meshRefs();
  PersonSim* p = Get(1, "c20");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(walker->id, (int)H("c20")) << "the walker's entry was reused";
  // The new person's reference, counted from 0 again on the reused entry.
  EXPECT_EQ(walker->references, 1);
  EXPECT_EQ(walker->meshes[0], nullptr);
  EXPECT_EQ(meshRefs(), refs - 1) << "its units were released";
  // Evicting a loaded entry takes its load off the count. The load for c20 would start in Update,
  // which has not run since, so nothing is added back.
  EXPECT_EQ(Mgr::mpMgr->mnLoadsStarted, loads - 1);
  EXPECT_NE(Find("c3"), nullptr) << "the earlier unreferenced entry stays";
}

TEST_F(PoolTest, AFailedRequestLeavesNoReferenceBehind) {
  // 20 requests naming no person on 20 characters would starve the pool if
  // each kept its reference.
  for (int i = 0; i < 20; i++) EXPECT_EQ(Get(0, ("c" + std::to_string(i)).c_str(), "nobody"), nullptr);
  EXPECT_NE(Get(0, "walker"), nullptr);
  EXPECT_EQ(Get(0, "unknown_character"), nullptr);
  // Just the walker's person: neither the 20 requests for "nobody" nor the unknown character took
  // a slot.
  EXPECT_EQ(Mgr::mpMgr->manPoolCount[0], 1);
}

// By its name as a text file wrote it, once however often it is asked for.
TEST_F(PoolTest, AMissingPersonDescIsReportedByName) {
  HostNames_ResetReports();  // the tests before asked for it too
  // The hash is of the lower-case name and the remembered text has a capital N, so finding
  // 'Nobody' in the report shows that the name came from this table.
  HostNames_Remember(H("nobody"), "Nobody");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Get(0, "walker", "nobody"), nullptr);
  EXPECT_EQ(Get(0, "walker", "nobody"), nullptr);
  std::string out = testing::internal::GetCapturedStderr();
  const std::string line = "names the person descriptor 'Nobody', which is not on the disc";
  const size_t at = out.find(line);
  EXPECT_NE(std::string::npos, at) << out;
  // Searches on from one past the first match. If there was none, at + 1 wraps to 0 and the whole
  // text is searched again, which is harmless.
  EXPECT_EQ(std::string::npos, out.find(line, at + 1)) << "once" << out;
  EXPECT_EQ(Mgr::mpMgr->manPoolCount[0], 0);
}

// A character that leaves its skeleton out has no bones to pose: said once
// as a field left out, naming the record.
TEST_F(PoolTest, ACharacterWithoutItsSkeletonIsToldOnce) {
  testing::internal::CaptureStderr();
  PersonSim* a = Get(0, "noskeleton");
  PersonSim* b = Get(1, "noskeleton");
  Frame(2);
  const std::string out = testing::internal::GetCapturedStderr();
  // The test is about the report, so it accepts a null person as well as a live one.
  for (PersonSim* p : {a, b})
    if (p) Mgr::ReleasePersonSim(p);
  const std::string line =
      "Data: Error, the record 'noskeleton' (character) names no skeleton: its field 'skeleton' is left out";
  const size_t at = out.find(line);
  EXPECT_NE(std::string::npos, at) << out;
  EXPECT_EQ(std::string::npos, out.find(line, at + 1)) << "once" << out;
  // The walker's record does name its skeleton and must not be reported along with the other.
  EXPECT_EQ(std::string::npos, out.find("'walker' (character) names no skeleton")) << out;
}

TEST_F(PoolTest, EveryPersonIsToldLoadedOnce) {
  PersonSim* a = Get(0, "walker");
  PersonSim* b = Get(1, "walker");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The person exists before its data does: creating it starts no load, Update does.
  EXPECT_EQ(Loaded(a), 0);
  Frame();  // starts the load, which resolves at once
  ASSERT_EQ(Find("walker")->loaded, 1);
  Frame();
  EXPECT_EQ(Loaded(a), 1);
  EXPECT_EQ(Loaded(b), 1) << "not only the first person of the entry";

  PersonSim* late = Get(0, "walker");
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(Loaded(late), 1) << "told at creation";
  // Clears the flag by hand, so that a second telling would show as a 1 in the frames that follow.
  for (PersonSim* p : {a, b, late}) p->GetCharacter()->mbLoaded = 0;
  Frame(3);
  for (PersonSim* p : {a, b, late}) EXPECT_EQ(Loaded(p), 0) << "never again";
  EXPECT_NE(late->GetCharacter()->GetMesh(0), nullptr) << "its model is set up";
}

TEST_F(PoolTest, ARefusedStreamRequestFailsTheEntry) {
  PersonSim* p = Get(0, "c0");  // its meshes are on no disc
  ASSERT_NE(p, nullptr);
  // More frames than a load needs, to show that the refusal lasts: the entry stays failed and does
  // not turn loaded later.
  Frame(3);
  Entry* e = Find("c0");
  EXPECT_EQ(e->failed, 1);
  EXPECT_EQ(e->loaded, 0);
  EXPECT_EQ(Loaded(p), 0);
  // The refusal costs the person its model but not its slot.
  EXPECT_EQ(p->mbActive, 1);
}

TEST_F(PoolTest, ChangeCharacterMovesTheReference) {
  PersonSim* p = Get(0, "walker");
  ASSERT_NE(p, nullptr);
  Frame(2);
  ASSERT_EQ(Loaded(p), 1);
  // The walker and c1..c18 hold 19 entries, which leaves exactly one for c0.
  for (int i = 1; i < 19; i++) ASSERT_NE(Get(1, ("c" + std::to_string(i)).c_str()), nullptr) << i;
  const CharacterDesc* c0 = Mgr::ChangeCharacter(p, (int)H("c0"));
  ASSERT_NE(c0, nullptr);
  EXPECT_EQ(c0, Find("c0")->desc);
  // The entry is still found under its id with 0 references: it stays in the pool until its place
  // is needed.
  EXPECT_EQ(Find("walker")->references, 0);
  EXPECT_EQ(Find("c0")->references, 1);

  // No room for a 21st character: null, the person keeps its entry.
  PersonSim* q = Get(1, "walker");
  // q takes the walker's entry up again, so all 20 are held and the change to c20 has nothing to
  // evict.
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(Mgr::ChangeCharacter(p, (int)H("c20")), nullptr);
  EXPECT_EQ(Find("c0")->references, 1);
  EXPECT_EQ(Mgr::ChangeCharacter(nullptr, (int)H("c1")), nullptr);
}

// ---- Ray casts ---------------------------------------------------------------------

TEST_F(PoolTest, RayCastListKeepsTheNearestSorted) {
  // "hero" tests its one big capsule (radius 0.4, axis 0.4 up). Along x from
  // 0 to 10 at height 0.3, a person at x meets the segment at x - 0.4.
  const float r = 0.4f;
  // Made out of order, 9, 1, 5, so that the list has to be sorted. Each centre stands at x + r and
  // the near side at x, which gives the fractions x / 10: 0.9, 0.1 and 0.5.
  for (float x : {9.0f, 1.0f, 5.0f}) ASSERT_NE(Get(0, "c0", "hero", V_t{x + r, 0, 0}), nullptr);
  V_t at{3 + r, 0, 0};
  Mgr::PersonSimCreateParams params = Params(2, "c0");
  PersonSim* player = Mgr::GetPersonSimPlayer(&at, 0.0f, 1, &params);
  ASSERT_NE(player, nullptr);

  const V_t from{0, 0.3f, 0}, to{10, 0.3f, 0};
  PersonRayCastHitObject hits[4];
  ASSERT_EQ(Mgr::DoRayCastList(&from, &to, 0, hits, 2, 0), 2);
  EXPECT_NEAR(hits[0].fraction, 0.1f, 1e-5f);
  EXPECT_NEAR(hits[1].fraction, 0.5f, 1e-5f) << "0.5 took the place of 0.9";
  EXPECT_EQ(hits[0].object, nullptr);
  EXPECT_EQ(hits[0].capsule, -1);
  // The entry point is at x = 1.0 and the axis at 1.4, so the normal's x is (1.0 - 1.4) / 0.4 =
  // -1.
  EXPECT_NEAR(hits[0].normal.x, -1.0f, 1e-5f) << "from the axis to the entry point";

  ASSERT_EQ(Mgr::DoRayCastList(&from, &to, 0, hits, 4, 0), 3) << "no player without include-players";
  ASSERT_EQ(Mgr::DoRayCastList(&from, &to, 0, hits, 4, 1), 4);
  // The player at 3 sorts in between the persons at 1 and 5.
  EXPECT_EQ(hits[1].person, player);
  EXPECT_NEAR(hits[1].fraction, 0.3f, 1e-5f);

  // A segment starting inside a big capsule meets it at 0, never below.
  const V_t inside{1 + r, 0.3f, 0}, out{1 + r, 0.3f, 5};
  ASSERT_GE(Mgr::DoRayCastList(&inside, &out, 0, hits, 4, 0), 1);
  EXPECT_EQ(hits[0].fraction, 0.0f);

  // Capacity 0: nothing written.
  PersonRayCastHitObject untouched[1];
  // A known pattern, so that a write to the array would show. The cast itself has four persons to
  // hit and must still return 0.
  memset(untouched, 0x5A, sizeof untouched);
  PersonRayCastHitObject copy = untouched[0];
  EXPECT_EQ(Mgr::DoRayCastList(&from, &to, 0, untouched, 0, 1), 0);
  EXPECT_EQ(memcmp(&untouched[0], &copy, sizeof copy), 0);
}

TEST_F(PoolTest, RayCastListSortsWorldAndPersonHitsTogether) {
  hkpRigidBody* floor = Floor();
  ASSERT_NE(Get(0, "c0", "hero", V_t{0.8f, 0, 0}), nullptr);
  // The height falls from 1 to -1 and is 0 halfway, at x = 2, hence the floor's fraction of 0.5.
  const V_t from{0, 1, 0}, to{4, -1, 0};  // meets the floor's top at x = 2
  PersonRayCastHitObject hits[4];
  ASSERT_EQ(Mgr::DoRayCastList(&from, &to, 0, hits, 4, 0), 2);
  EXPECT_NE(hits[0].person, nullptr);
  EXPECT_GT(hits[0].fraction, 0.0f);
  // At fraction 0.2 the segment is at x = 0.8 and height 0.6, already inside the capsule around
  // that x, so it must have entered earlier.
  EXPECT_LT(hits[0].fraction, 0.2f);
  EXPECT_EQ(hits[1].object, floor);
  EXPECT_EQ(hits[1].person, nullptr);
  // A world hit has capsule -1 just as a big capsule hit does. What tells them apart is which of
  // person and object is set.
  EXPECT_EQ(hits[1].capsule, -1);
  EXPECT_NEAR(hits[1].fraction, 0.5f, 1e-3f);
  EXPECT_NEAR(hits[1].normal.y, 1.0f, 1e-3f);
}

TEST_F(PoolTest, RayCastListTestsTheModelsCapsulesWithoutTheBigOne) {
  PersonSim* p = Get(0, "walker", "slim");
  ASSERT_NE(p, nullptr);
  p->SetFlag(HI_RAIL);  // held where it stands: there is no floor
  // Gives the walker's data time to load and its model time to be set up, as the capsules tested
  // here are the model's.
  Frame(3);
  V_t body;
  p->GetBodyPosition(&body);
  // The height comes from the posed body, so the test does not depend on how tall the walker is.
  const V_t from{-2, body.y, 0.05f}, to{2, body.y, 0.05f};
  PersonRayCastHitObject hits[2];
  ASSERT_EQ(Mgr::DoRayCastList(&from, &to, 0, hits, 2, 0), 1);
  EXPECT_EQ(hits[0].person, p);
  EXPECT_EQ(hits[0].capsule, PERSON_ZONE_BODY);
  EXPECT_GT(hits[0].fraction, 0.0f);
  // The person stands at x = 0, the middle of the segment from -2 to 2, so a hit on the near side
  // lies below 0.5.
  EXPECT_LT(hits[0].fraction, 0.5f);
  const V_t above{-2, body.y + 3, 0}, aboveEnd{2, body.y + 3, 0};
  EXPECT_EQ(Mgr::DoRayCastList(&above, &aboveEnd, 0, hits, 2, 0), 0);
}

// ---- The script global ---------------------------------------------------------------

const char kPoolScript[] = R"(
function pool_reset()
  pool_calls = 0
end
function pool_ready()
  pool_calls = pool_calls + 1
end
function pool_preload()
  personsimmgr:preload('walker', pool_ready)
end
function pool_preload_again()
  personsimmgr:preload('walker')
end
function pool_preload_number()
  personsimmgr:preload('walker', 5)
end
function pool_preload_unknown()
  personsimmgr:preload('nochar', pool_ready)
end
function pool_unload()
  personsimmgr:unload('walker')
end
function pool_unload_unknown()
  personsimmgr:unload('c5')
end
function pool_stats()
  personsimmgr:printstats()
end
function pool_preload_none()
  personsimmgr:preload()
end
function pool_unload_none()
  personsimmgr:unload()
end
)";

// Adds the script manager and a script whose functions call the manager's global. pool_ready
// counts its calls in pool_calls.
class ScriptPoolTest : public PoolTest {
 protected:
  void SetUp() override {
    WarmScriptMgr();
    mWithScript = true;
    PoolTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(DScriptMgr::LoadScript(kPoolScript, (int)strlen(kPoolScript), "pool.ds"), 1);
    // Sets pool_calls to 0, so that Calls can tell "not called yet" from a missing variable, for
    // which it returns -1.
    Call("pool_reset");
    // The function object itself, for comparing with an entry's callback and for watching its lock
    // count.
    mReady = VM::GetFunction(VM::GetVar(H("pool_ready")));
    ASSERT_NE(mReady, nullptr);
  }
  static void Call(const char* fn) { DScriptMgr::Call(H(fn), 0, -1); }
  static float Calls() {
    VM::VarType* v = VM::GetVar(H("pool_calls"));
    return v && v->type == VM::T_NUMBER ? VM::GetNumber(v) : -1.0f;
  }
  VM::VMObject* mReady = nullptr;
};

TEST_F(ScriptPoolTest, PreloadHoldsItsCallbackUntilTheDataLoad) {
  VM::VarType* global = VM::GetVar(PERSONSIMMGR_GLOBAL);
  ASSERT_NE(global, nullptr);
  EXPECT_NE(VM::GetTable(global), nullptr);
  for (const char* longName : {"personsimmgr_preload", "personsimmgr_unload", "personsimmgr_printstats"})
    EXPECT_EQ(VM::GetVar(H(longName)), nullptr) << longName << " is a debug name";

  // The script's own hold on the function may count too, so later checks compare with this
  // starting value.
  const u16 locks = mReady->lockCount;
  Call("pool_preload");
  Entry* e = Find("walker");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->preload, 1);
  // The preload holds the entry by itself, without a person.
  EXPECT_EQ(e->references, 1);
  EXPECT_EQ(e->callback.Get(), mReady);
  EXPECT_EQ(mReady->lockCount, locks + 1) << "held locked";
  EXPECT_EQ(Mgr::IsPreloadingDone(), 0);

  Frame();
  EXPECT_EQ(e->loaded, 1);
  EXPECT_EQ(Mgr::IsPreloadingDone(), 1);
  EXPECT_EQ(e->callback.Get(), nullptr);
  EXPECT_EQ(Calls(), 0.0f) << "at the end of the frame";
  // The manager's Update lets go of the callback when the data is there, but the function runs in
  // the script manager's Update. A script therefore sees its callback only once that has run too.
  DScriptMgr::Update(0);
  EXPECT_EQ(Calls(), 1.0f);
  EXPECT_EQ(mReady->lockCount, locks) << "let go";
  Frame(3);
  DScriptMgr::Update(0);
  EXPECT_EQ(Calls(), 1.0f) << "once";

  // Each preload adds a reference; one argument keeps the held callback.
  Call("pool_preload_again");
  EXPECT_EQ(e->references, 2);
  Call("pool_unload");
  // One unload clears the preload flag even though two preloads were made, and it takes back a
  // single reference: 2 - 1 = 1.
  EXPECT_EQ(e->preload, 0);
  EXPECT_EQ(e->references, 1);
}

TEST_F(ScriptPoolTest, ASecondArgumentThatIsNoFunctionClearsTheHeldOne) {
  const u16 locks = mReady->lockCount;
  Call("pool_preload");
  Call("pool_preload_again");
  EXPECT_EQ(Find("walker")->callback.Get(), mReady);
  // The number 5 counts as a given second argument, unlike the call above that leaves it out, so
  // the held function is dropped and unlocked.
  Call("pool_preload_number");
  EXPECT_EQ(Find("walker")->callback.Get(), nullptr);
  EXPECT_EQ(mReady->lockCount, locks);
  // All three preloads count, whatever their second argument was.
  EXPECT_EQ(Find("walker")->references, 3);
  Frame();
  DScriptMgr::Update(0);
  EXPECT_EQ(Calls(), 0.0f);
}

TEST_F(ScriptPoolTest, AllocationFailuresInCreateLeaveNothingMade) {
  OSHostSetReportEnabled(false);
  // The sweep needs to start without a manager, so the one SetUp made goes first.
  Mgr::Destroy();
  // Create is all or nothing: after every try the manager and its global table are either both
  // there or both missing. Destroy runs after a failed try as well and has to cope with there
  // being no manager.
  int n = Test_AllocSweep([] { return Mgr::Create(); },
                          [](int, bool, bool made) {
                            EXPECT_EQ(made, Mgr::mpMgr != nullptr);
                            const VM::VarType* global = VM::GetVar(PERSONSIMMGR_GLOBAL);
                            EXPECT_EQ(global && VM::GetTable(global), made);
                            Mgr::Destroy();
                          },
                          {.heap = mHeap});
  EXPECT_GT(n, 62) << "the manager, three slot arrays, 62 persons and the collector";
  ASSERT_TRUE(Mgr::Create());
}

TEST_F(ScriptPoolTest, IdsThatNameNothingDoNothing) {
  Call("pool_preload_unknown");
  Call("pool_unload_unknown");
  Call("pool_stats");
  // Id 0 marks a free entry. c5 is a real character, but nothing has preloaded it, so unloading it
  // must not claim an entry either.
  for (const Entry& e : Mgr::mpMgr->maCharacterData) EXPECT_EQ(e.id, 0);
  EXPECT_EQ(Mgr::IsPreloadingDone(), 1);
  EXPECT_EQ(VM::GetErrorCount(), 0u) << VM::GetLastError();
}

TEST_F(ScriptPoolTest, ACharacterLeftOutIsRefused) {
  // Gives the calls without an argument a live entry that they could wrongly change.
  Call("pool_preload");
  const unsigned errors = VM::GetErrorCount();
  Call("pool_preload_none");
  Call("pool_unload_none");
  // One error for each of the two calls.
  EXPECT_EQ(VM::GetErrorCount(), errors + 2);
  EXPECT_EQ(Find("walker")->references, 1);
  EXPECT_EQ(Find("walker")->preload, 1);
  int used = 0;
  for (const Entry& e : Mgr::mpMgr->maCharacterData) used += e.id != 0;
  EXPECT_EQ(used, 1) << "no entry for a missing id";
}

// A pooled person outlives the script manager with its table kept: the
// table was the old VM's, so neither the person's destruction nor its final
// deletion may touch the object the new VM keeps in that slot.
TEST_F(ScriptPoolTest, APersonsTableFromAGoneScriptManagerIsLeftAlone) {
  PersonSim* p = Get(0, "walker");
  ASSERT_NE(p, nullptr);
  VM::VMObject* old = p->GetZephyrTable();
  ASSERT_NE(old, nullptr);
  // From here on old is an address to compare with, not an object to read.
  DScriptMgr::Destroy();
  ASSERT_TRUE(DScriptMgr::Create(kScriptSizes[0], kScriptSizes[1], kScriptSizes[2]));
  VM::VMObject* reused = nullptr;
  // Makes tables until the new VM hands one out at the old address. Locking each keeps it from
  // being collected, so the search moves on to further slots.
  for (int i = 0; i < 4096 && !reused; i++) {
    VM::VMObject* t = VM::NewTable(nullptr);
    ASSERT_NE(t, nullptr);
    VM::LockObject(t);
    if (t == old) reused = t;
  }
  ASSERT_NE(reused, nullptr) << "the new VM's tables reach the old slot";
  // The one lock is the test's own. An unlock by the person would bring it to 0, and a lock would
  // bring it to 2.
  ASSERT_EQ(reused->lockCount, 1);
  Mgr::ReleasePersonSim(p);
  EXPECT_EQ(p->mbActive, 0);
  EXPECT_EQ(reused->lockCount, 1);
  EXPECT_EQ(VM::GetTableVar(reused, ZephyrObject::THIS_KEY), nullptr) << "nothing written into it";
  VM::VMObject* fresh = p->GetZephyrTable();
  EXPECT_NE(fresh, reused) << "the person made a table of its own in the new VM";
  Mgr::Destroy();  // deletes the pooled persons
  EXPECT_EQ(reused->lockCount, 1);
  EXPECT_EQ(reused->kind, VM::OBJ_TABLE);
  ASSERT_TRUE(Mgr::Create());
}

// ---- End to end ---------------------------------------------------------------------

// The disc's person descriptors as the build baked them and the persons
// script (tests/data/character/persons.ds).
class DiscPoolTest : public ScriptPoolTest {
 protected:
  void SetUp() override {
    ScriptPoolTest::SetUp();
    if (HasFatalFailure()) return;
    LoadDiscPersons();
  }
  // Like Calls, -1 stands for a variable that is missing or is not a number.
  static float Number(const char* name) {
    VM::VarType* v = VM::GetVar(H(name));
    return v && v->type == VM::T_NUMBER ? VM::GetNumber(v) : -1.0f;
  }
};

TEST_F(DiscPoolTest, TheDiscScriptPreloadsTheSampleCharacterForItsPersons) {
  Call("persons_preload");
  EXPECT_EQ(Mgr::IsPreloadingDone(), 0);
  EXPECT_EQ(Number("persons_loaded"), 0.0f);
  // The first round loads the data and runs the callback. The other two would show a second call
  // as a count above 1.
  for (int i = 0; i < 3; i++) {
    Frame();
    DScriptMgr::Update(0);
  }
  EXPECT_EQ(Number("persons_loaded"), 1.0f) << "its callback ran once";
  EXPECT_EQ(Mgr::IsPreloadingDone(), 1);

  PersonSim* p = Get(0, "walker", "enemy");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mpDesc, DescMgr::FindID((int)H("enemy"), (int)PERSONSIMDESC_TYPE));
  EXPECT_EQ(Loaded(p), 1) << "told at creation";
  ASSERT_NE(p->GetCharacter(), nullptr);
  EXPECT_NE(p->GetCharacter()->GetMesh(0), nullptr) << "its model is set up";

  Call("persons_unload");
  EXPECT_EQ(Find("walker")->preload, 0);
  // persons_unload gives back the preload's reference, and the data stays for the person that
  // still uses it.
  EXPECT_EQ(Find("walker")->references, 1) << "the person's";
  EXPECT_EQ(VM::GetErrorCount(), 0u) << VM::GetLastError();
}

}  // namespace
