// The perception database: pooled entries over shared records, entry kinds
// from trigger bits, awareness over frames, the vision modes against walls
// in the physics kit, and perception through real triggers.

#include "ai/aiworlddb.h"

#include <cmath>
#include <gtest/gtest.h>
#include <initializer_list>

#include "ai/aispatialmgr.h"
#include "ai/aiworlddbscript.h"
#include "components/triggercomponent.h"
#include "core/brixvect.h"
#include "gameplay/hotspotcomponent.h"
#include "tests/ai/agent_fixture.h"

namespace {

using namespace agenttest;

// One frame at 60 per second. The awareness rates are per second, so 60 updates of this length
// apply a rate once in full.
constexpr float kDt = 1.0f / 60.0f;

// Persons made from this descriptor have a trigger of the player group, which the tests through
// real triggers need for an agent's listener to notice them.
const char kSeenDescs[] = R"(<descriptors>
<person name="playerbody">
  <Properties archetype="personbody"/>
  <triggers group="player"/>
</person>
</descriptors>)";

// Base of the perception tests. It owns the pools of entries and shared records and checks at the
// end of each test that both are empty again, so a test that keeps a lock on an entry fails in
// TearDown.
class WorldDbTest : public AgentTest {
 protected:
  void SetUp() override {
    HotspotComponentFactoryForceLink();
    AgentTest::SetUp();
    if (HasFatalFailure()) return;
    // The size is given without the string's closing zero, which is not part of the XML.
    DescMgr::AddXML(kSeenDescs, (int)sizeof(kSeenDescs) - 1, 1);
    AiWorldDb::MemPoolCreate();
  }
  void TearDown() override {
    // The lists give their holds back first. What is still in use after that was locked by the
    // test and not unlocked, and this has to be counted before the pools go.
    for (AiNpc* a : mAgents) a->mWorldDb.Clear();
    EXPECT_EQ(AiWorldDb::NumEntriesUsed(), 0) << "every entry given back";
    EXPECT_EQ(AiWorldDb::NumSharedUsed(), 0);
    AiWorldDb::MemPoolDestroy();
    AgentTest::TearDown();
  }

  static TriggerComponent* TriggerOf(ComponentContainer* c) {
    return c ? static_cast<TriggerComponent*>(c->GetComponentByType(TriggerComponent::TYPE)) : nullptr;
  }
  // A container with a trigger of the bits at the position, of id 0 as
  // the game makes every person's.
  TriggerComponent* Volume(u32 bits, V_t at, PersonSim* owner = nullptr) {
    // With id 0 on every container, the id cannot tell two things apart; the entries are keyed by
    // the container's identity instead.
    ComponentContainer* c = Make("personbody", At(at.x, at.y, at.z), 0);
    TriggerComponent* t = TriggerOf(c);
    if (!t) return nullptr;
    t->AddCollisionFilter(bits);
    t->CommitCollisionFilter();
    // The owner is what a person or object entry later reports as its object. Without one the
    // volume stands for a mere place, as an explosion does.
    t->SetOwner(owner);
    t->Update(0);
    return t;
  }
  // An agent at the origin facing its forward axis, run frame by frame.
  AiNpc* Agent(V_t at = {0, 0, 0}) {
    Options o;
    o.pos = at;
    AiNpc* a = LiveAgent(1, o);
    // The tests call the database's Update directly, so the frame time it reads from the agent has
    // to be put in by hand.
    if (a) a->mVars.mfFrameTime = kDt;
    return a;
  }
  // A point d along the person's forward axis, the third row of its matrix; a negative d lies
  // behind the person. The up part is added along the world's y.
  static V_t Ahead(PersonSim* p, float d, float up = 0.0f) {
    const Mtx_t* m = p->GetMtx();
    return V_t{p->mvPos.x + m->m[2][0] * d, p->mvPos.y + up + m->m[2][1] * d, p->mvPos.z + m->m[2][2] * d};
  }
  // Runs the database alone: no person moves and no trigger enters or leaves between these
  // updates.
  static void Frames(AiWorldDb* db, int n) {
    for (int i = 0; i < n; i++) db->Update();
  }
};

TEST_F(WorldDbTest, TwoAgentsShareOneRecordAndTheLastUnlockFreesIt) {
  V_t at{1, 2, 3};
  AiWorldDbEntry* a = AiWorldDbEntry::Create(1, 5.0f, 0x55, &at);
  // Same key, other kind and range: the second entry finds the record of the first and shares it.
  // The kind belongs to the record, so the 3 asked for here is ignored.
  AiWorldDbEntry* b = AiWorldDbEntry::Create(3, 6.0f, 0x55, &at);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->mpShared, b->mpShared);
  EXPECT_EQ(b->GetKind(), 1) << "an existing record keeps its kind";
  // Counts the entries on the record, not their locks: neither entry has been locked yet.
  EXPECT_EQ(a->mpShared->refCount, 2);
  EXPECT_EQ(a->mnFlags, AiWorldDbEntry::F_FIXEDPOS | AiWorldDbEntry::F_KEEP);
  EXPECT_EQ(AiWorldDb::NumSharedUsed(), 1);
  // A new entry comes without a lock, and it is freed when its last lock is given back. That is
  // why tests that merely want to be rid of an entry lock it and unlock it at once.
  a->Lock();
  b->Lock();
  a->UnLock();
  EXPECT_NE(AiWorldDb::FindShared(0x55), nullptr);
  b->UnLock();
  EXPECT_EQ(AiWorldDb::FindShared(0x55), nullptr);
  EXPECT_EQ(AiWorldDb::NumSharedUsed(), 0);
  // The key is free again, so this makes a new record, which takes the kind 8 that a surviving
  // record would have refused.
  AiWorldDbEntry* c = AiWorldDbEntry::Create(8, 1.0f, 0x55, &at);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetKind(), 8) << "a new record after the old one went";
  EXPECT_EQ(c->mpShared->refCount, 1);
  c->Lock();
  c->UnLock();
}

TEST_F(WorldDbTest, AFixedPositionIsNotAnObject) {
  V_t at{123.5f, 2, 3};
  // Created from a V_t, the entry holds a fixed position and no object. It stays valid without
  // one, whereas the object entry below is valid for as long as its thing lives.
  AiWorldDbEntry* blast = AiWorldDbEntry::Create(AiWorldDbEntry::KIND_EXPLOSION, 1.0f, 0x66, &at);
  ASSERT_NE(blast, nullptr);
  EXPECT_EQ(blast->GetObject(), nullptr) << "the position's x is not read as an address";
  EXPECT_TRUE(blast->IsValid());
  ASSERT_NE(blast->GetPosition(), nullptr);
  EXPECT_EQ(blast->GetPosition()->x, 123.5f);
  EXPECT_EQ(blast->GetSpeed(), 0.0f);
  EXPECT_EQ(blast->GetObjZephyrTable(), nullptr);
  PersonSim* thing = NewPerson();
  AiWorldDbEntry* obj = AiWorldDbEntry::Create(AiWorldDbEntry::KIND_OBJECT, 1.0f, 0x67, thing);
  ASSERT_NE(obj, nullptr);
  EXPECT_TRUE(obj->IsValid());
  EXPECT_EQ(obj->GetPosition(), nullptr);
  EXPECT_EQ(obj->GetPerson(), nullptr) << "not a person entry";
  thing->Destroy();
  EXPECT_FALSE(obj->IsValid()) << "no fixed position and no object";
  // Both entries are unlocked here, since TearDown clears the agents' lists and these are in none.
  for (AiWorldDbEntry* e : {blast, obj}) {
    e->Lock();
    e->UnLock();
  }
}

TEST_F(WorldDbTest, PoolsRefuseThe301stEntryAndThe101stRecord) {
  V_t at{0, 0, 0};
  std::vector<AiWorldDbEntry*> held;
  // The keys 100 to 199 use up all the records, so the next new key is refused although most of
  // the entry pool is still free.
  for (int i = 0; i < AiWorldDbEntry::MAX_SHARED; i++) held.push_back(AiWorldDbEntry::Create(3, 0, 100 + i, &at));
  EXPECT_EQ(AiWorldDbEntry::Create(3, 0, 999, &at), nullptr) << "the 101st distinct thing";
  while ((int)held.size() < AiWorldDbEntry::MAX_ENTRIES) held.push_back(AiWorldDbEntry::Create(3, 0, 100, &at));
  for (AiWorldDbEntry* e : held) ASSERT_NE(e, nullptr);
  // Key 100 has its record already, so this refusal comes from the entry pool and not from the
  // record pool.
  EXPECT_EQ(AiWorldDbEntry::Create(3, 0, 100, &at), nullptr) << "the 301st entry";
  // One entry from the first loop plus the 200 that filled the pool from 100 to 300.
  EXPECT_EQ(AiWorldDb::FindShared(100)->refCount, 201);

  // DBEntryAdd skips a trigger the pool cannot take.
  AiNpc* agent = Agent();
  ASSERT_NE(agent, nullptr);
  TriggerComponent* t = Volume(0x1, {0, 0, 3});
  ASSERT_NE(t, nullptr);
  // The agent gets no error and no half-made entry: with the pool full, its list stays as empty as
  // before.
  agent->mWorldDb.DBEntryAdd(t);
  EXPECT_EQ(agent->mWorldDb.mpFirst, nullptr);
  for (AiWorldDbEntry* e : held) {
    e->Lock();
    e->UnLock();
  }
}

TEST_F(WorldDbTest, KindsFromTheTriggerBitsInOrder) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  PersonSim* target = NewPerson();
  ASSERT_NE(target, nullptr);
  // The bits are tested in a fixed order, and the mixed cases show it. 0x1 | 0x2 is a person
  // although 0x2 alone is an explosion, and 0x12, which is 0x10 | 0x2, gives no kind because 0x10
  // is asked before 0x2. A trigger without a known bit still gets an entry, of KIND_NONE.
  struct Case {
    u32 bits;
    int kind;
    bool owned;
  };
  // clang-format off
  const Case cases[] = {
      {0x1 | 0x2, AiWorldDbEntry::KIND_PERSON, true},
      {0x10 | 0x1 << 30, AiWorldDbEntry::KIND_NONE, true},
      {0x12, AiWorldDbEntry::KIND_NONE, true},
      {0x2, AiWorldDbEntry::KIND_EXPLOSION, false},
      {0x400, AiWorldDbEntry::KIND_HOTSPOT, false},
      {0x800, AiWorldDbEntry::KIND_OBJECT, true},
      {0x4, AiWorldDbEntry::KIND_NONE, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    TriggerComponent* t = Volume(c.bits, {3, 0, 4}, c.owned ? target : nullptr);
    ASSERT_NE(t, nullptr);
    a->mWorldDb.DBEntryAdd(t);
    // New entries go to the end of the list, so mpLast is the one just added while the earlier
    // cases stay listed.
    AiWorldDbEntry* e = a->mWorldDb.mpLast;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetKind(), c.kind) << "bits " << c.bits;
    EXPECT_EQ(e->mnLockCount, 1) << "the list's hold";
    EXPECT_EQ(e->mpShared->key, t->GetParent()->HostIdentity());
    if (c.owned) {
      EXPECT_EQ(e->GetObject(), target);
    }
    if (c.kind == AiWorldDbEntry::KIND_EXPLOSION) {
      EXPECT_TRUE(e->mnFlags & AiWorldDbEntry::F_FIXEDPOS);
      ASSERT_NE(e->GetPosition(), nullptr);
      EXPECT_EQ(e->GetPosition()->x, t->GetPos()->x);
    }
    if (c.kind == AiWorldDbEntry::KIND_HOTSPOT) {
      EXPECT_EQ(e->GetObject(), nullptr) << "this container has no hotspot component";
    }
  }
}

TEST_F(WorldDbTest, OwnTriggerIgnoredAndExitRemovesUnlessKept) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  AiWorldDb* db = &a->mWorldDb;
  TriggerComponent* own = TriggerOf(a->GetPersonSim()->mpContainer);
  ASSERT_NE(own, nullptr);
  // The agent's own trigger lies inside its own listener, so without this exception each agent
  // would perceive itself.
  AiWorldDb::ListenWorldDBEnter(own, db);
  EXPECT_EQ(db->mpFirst, nullptr);

  PersonSim* other = NewPerson();
  TriggerComponent* person = Volume(0x1, {0, 0, 5}, other);
  TriggerComponent* blast = Volume(0x2, {0, 0, 6});
  AiWorldDb::ListenWorldDBEnter(person, db);
  AiWorldDb::ListenWorldDBEnter(blast, db);
  ASSERT_NE(db->mpFirst, nullptr);
  // An exit for a trigger that never got an entry has to pass without touching the list.
  AiWorldDb::ListenWorldDBExit(own, db);
  AiWorldDb::ListenWorldDBExit(blast, db);
  // Two different ends mean that both entries are still listed. The explosion's entry has a fixed
  // position and the keep flag, so its trigger's leaving does not end it; the person's entry goes
  // with its trigger.
  EXPECT_NE(db->mpLast, db->mpFirst) << "an explosion's entry is kept after its trigger leaves";
  AiWorldDb::ListenWorldDBExit(person, db);
  ASSERT_NE(db->mpFirst, nullptr);
  EXPECT_EQ(db->mpFirst, db->mpLast);
  EXPECT_EQ(db->mpFirst->GetKind(), AiWorldDbEntry::KIND_EXPLOSION);
}

TEST_F(WorldDbTest, UpdateAppliesPendingMasksAndMovesTheListener) {
  AiNpc* a = Agent({2, 0, 3});
  ASSERT_NE(a, nullptr);
  TriggerListener* l = a->mWorldDb.mpListener;
  ASSERT_NE(l, nullptr);
  const AiClassDesc* c = a->mVars.mpClass;
  // Filter 1 holds the enemy bits from the agent's class and is active from the start, without
  // waiting for an update.
  EXPECT_EQ(l->maFilters[1].active, c->enemyFactions | c->enemyObjects) << "enemies, active at once";
  l->SetCollisionFilter(0x40000001, 0);
  // This update must leave filter 0 as it is: a new mask waits until bit 0 of the database's flags
  // asks for it, and the update that applies it clears the bit again.
  a->mWorldDb.Update();
  EXPECT_EQ(l->maFilters[0].active, 0u) << "pending until flag bit 0 is set";
  a->mWorldDb.mnFlags |= 1;
  // The listener is a volume of its own and follows the person in Update; otherwise the agent
  // would go on perceiving around the place where it was made.
  a->GetPersonSim()->mvPos = V_t{5, 0, 5};
  a->mWorldDb.Update();
  EXPECT_EQ(l->maFilters[0].active, 0x40000001u);
  EXPECT_EQ(a->mWorldDb.mnFlags & 1, 0);
  EXPECT_EQ(l->mPos.x, 5.0f);
  EXPECT_EQ(l->mPos.z, 5.0f);
}

TEST_F(WorldDbTest, AwarenessOverFrames) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  AiWorldDb* db = &a->mWorldDb;
  PersonSim* me = a->GetPersonSim();

  // A person in view at 19.9: vision from 0 to 1 in about 0.1 s.
  PersonSim* seen = NewPerson(Options{.pos = Ahead(me, 19.9f)});
  db->DBEntryAdd(Volume(0x1, seen->mvPos, seen));
  AiWorldDbEntry* person = db->mpLast;
  ASSERT_NE(person, nullptr);
  Frames(db, 6);
  // Vision rises by 10 per second and falls by 0.2, and the first frame has nothing to lose yet:
  // 10 / 60 + 5 * 9.8 / 60 = 0.983 after six frames. A seventh would give 1.147 and is cut to 1.
  EXPECT_NEAR(person->mfAwareness[AiWorldDb::AWARE_VISION], 10.0f / 60 + 5 * 9.8f / 60, 1e-4f);
  EXPECT_NEAR(person->mfRange, 19.9f, 1e-3f);
  Frames(db, 1);
  EXPECT_EQ(person->mfAwareness[AiWorldDb::AWARE_VISION], 1.0f);
  // Taken out again so that the next entry is the only one whose awareness the following frames
  // change.
  db->DBEntryRemove(person);

  // An unseen person within 1.5: global 0.5 per second less the 0.1 decay.
  PersonSim* behind = NewPerson(Options{.pos = Ahead(me, -1.2f)});
  db->DBEntryAdd(Volume(0x1, behind->mvPos, behind));
  AiWorldDbEntry* close = db->mpLast;
  // The person is 1.2 behind, out of sight but near enough to be noticed. Sixty frames are one
  // second: 0.5 gained less 0.1 lost makes 0.4, while vision stays at 0.
  Frames(db, 60);
  EXPECT_NEAR(close->mfAwareness[AiWorldDb::AWARE_GLOBAL], 0.4f, 0.01f);
  EXPECT_EQ(close->mfAwareness[AiWorldDb::AWARE_VISION], 0.0f);
  db->DBEntryRemove(close);

  // An explosion at 25: 0.6 once, then 0.1 less per second.
  db->DBEntryAdd(Volume(0x2, Ahead(me, 25.0f)));
  AiWorldDbEntry* blast = db->mpLast;
  Frames(db, 1);
  EXPECT_FLOAT_EQ(blast->mfAwareness[AiWorldDb::AWARE_GLOBAL], 0.6f);
  Frames(db, 60);
  EXPECT_NEAR(blast->mfAwareness[AiWorldDb::AWARE_GLOBAL], 0.5f, 1e-3f);

  // Knowledge passed on: scaled by range / (0.001 + d), merged by key.
  blast->mfRange = 5.0f;
  const V_t* bp = blast->GetPosition();
  V_t off{bp->x - me->mvPos.x, bp->y - me->mvPos.y, bp->z - me->mvPos.z};
  const float d = V_Length(&off);
  const float factor = 5.0f / (0.001f + d);
  float before = blast->mfAwareness[AiWorldDb::AWARE_GLOBAL];
  blast->mfAwareness[AiWorldDb::AWARE_GLOBAL] = 0.25f;
  // The entry is given back to the database that already lists it, so it is found by its key and
  // merged into itself. At a distance of about 25 the factor is 5 / 25 = 0.2, and 0.25 becomes
  // 0.25 + 0.2 * 0.25 = 0.3.
  db->DBEntryAddExternal(blast);
  EXPECT_NEAR(blast->mfAwareness[AiWorldDb::AWARE_GLOBAL], 0.25f + factor * 0.25f, 1e-5f) << before;

  AiNpc* b = LiveAgent(2, Options{.pos = Ahead(me, 5.0f)});
  ASSERT_NE(b, nullptr);
  b->mVars.mfFrameTime = kDt;
  // This agent does not know the blast, so it gets an entry of its own on the same record, marked
  // as learned. It stands about 20 from the blast, which gives a factor near 0.25 and a global
  // awareness near 0.3 * 0.25 = 0.075.
  b->mWorldDb.DBEntryAddExternal(blast);
  AiWorldDbEntry* learned = b->mWorldDb.mpFirst;
  while (learned && !(learned->mnFlags & AiWorldDbEntry::F_LEARNED)) learned = learned->mpNext;
  ASSERT_NE(learned, nullptr) << "the agent learned of the hero";
  EXPECT_EQ(learned->mpShared, blast->mpShared);
  EXPECT_TRUE(learned->mnFlags & AiWorldDbEntry::F_LEARNED);
  const V_t* bpos = &b->GetPersonSim()->mvPos;
  V_t off2{bp->x - bpos->x, bp->y - bpos->y, bp->z - bpos->z};
  const float d2 = V_Length(&off2);
  EXPECT_NEAR(learned->mfRange, d2, 1e-4f);
  EXPECT_NEAR(learned->mfAwareness[AiWorldDb::AWARE_GLOBAL],
              5.0f / (0.001f + d2) * blast->mfAwareness[AiWorldDb::AWARE_GLOBAL], 1e-5f);
  learned->mnFlags &= ~AiWorldDbEntry::F_KEEP;  // only the learned life ends it
  // 600 frames are 10 s. A global awareness near 0.075 is used up within the first second at a
  // loss of 0.1 per second, so what keeps the entry this long is its learned life and not its
  // awareness.
  Frames(&b->mWorldDb, 600);
  EXPECT_EQ(b->mWorldDb.mpFirst, learned) << "still there at 10 s";
  Frames(&b->mWorldDb, 2);
  EXPECT_EQ(b->mWorldDb.mpFirst, nullptr) << "forgotten 10 s after it was passed on, whatever its awareness";
}

TEST_F(WorldDbTest, HotspotAwarenessFromItsRadius) {
  HotspotSettings hs{};
  hs.isActive = 1;
  hs.outerRadius = 4.0f;
  TriggerSettings ts{};
  ts.onAtStart = 1;
  ts.range = 1.0f;
  AddArchetype("aidb_spot", {P("t", TriggerComponent::TYPE, ts), P("h", HotspotComponent::TYPE, hs)}, false);
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  ComponentContainer* c = Make("aidb_spot", At(0, 0, 3), 0x7FF0);
  ASSERT_NE(c, nullptr);
  Frame(0);
  TriggerComponent* t = TriggerOf(c);
  // This bit makes a hotspot entry just as 0x400 does in the test of the kinds.
  t->AddCollisionFilter(0x200);
  t->CommitCollisionFilter();
  a->mWorldDb.DBEntryAdd(t);
  AiWorldDbEntry* e = a->mWorldDb.mpLast;
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->GetKind(), AiWorldDbEntry::KIND_HOTSPOT);
  auto* h = static_cast<HotspotComponent*>(c->GetComponentByType(HotspotComponent::TYPE));
  EXPECT_EQ(e->GetHotspot(), h);
  Frames(&a->mWorldDb, 1);
  // The distance runs to the place where a person would stand at the hotspot, not to the origin of
  // its container, so range and awareness both have to be worked out from here.
  const V_t* spot = h->GetPersonPos();
  const V_t* me = &a->GetPersonSim()->mvPos;
  V_t diff{spot->x - me->x, spot->y - me->y, spot->z - me->z};
  float d = V_Length(&diff);
  // Awareness falls in a straight line with the distance and reaches 0 near the outer radius of 4.
  // A distance of 3, for example, would give 1 - 3.01 / 4 = 0.2475.
  EXPECT_NEAR(e->mfAwareness[AiWorldDb::AWARE_GLOBAL], 1.0f - (0.01f + d) / 4.0f, 1e-4f);
  EXPECT_NEAR(e->mfRange, d, 1e-4f);
}

}  // namespace

namespace {

// Adds walls to the physics world and asks a single vision mode about a single point, without
// entries or awareness in between.
class VisionTest : public WorldDbTest {
 protected:
  // A fixed box across the person's forward axis, of half sizes h (x across,
  // z along the axis) centred at c.
  static void Wall(PersonSim* p, V_t c, V_t h) {
    const Mtx_t* m = p->GetMtx();
    // The box is not turned, so its half sizes are swapped when the person faces along x rather
    // than z. Comparing squares makes the sign of the axis irrelevant. The wall lies squarely
    // across the view when the person faces along a world axis.
    bool alongX = m->m[2][0] * m->m[2][0] > m->m[2][2] * m->m[2][2];
    hkpShape* box = new hkpBoxShape(alongX ? hkVector4(h.z, h.y, h.x) : hkVector4(h.x, h.y, h.z), 0.0f);
    AddBody(box, c, hkpMotion::MOTION_FIXED, HavokPhysics::Crc32ToCollisionLayer(H("layer_static")));
    // The body holds its own reference to the shape, so the one from new is given back here; the
    // shape then goes when the body does.
    box->removeReference();
    // One physics step after the body is added, before a test casts a ray at it.
    HavokPhysics::Update(kDt);
  }
  // SetVisionMode installs a pair of member functions. The setup one has to run before the test
  // one, which relies on the view it prepares for the person's present position and facing. The
  // distance and direction it also returns are not looked at.
  int Sees(AiNpc* a, int mode, V_t target) {
    a->mWorldDb.SetVisionMode(mode);
    (a->mWorldDb.*a->mWorldDb.mpfSetupVisionMtx)();
    float d = 0;
    V_t dir;
    return (a->mWorldDb.*a->mWorldDb.mpfInFOV)(&target, nullptr, nullptr, &d, &dir);
  }
};

TEST_F(VisionTest, NormalModeWallsAndTheShortRayFromAboveTheHead) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  PersonSim* me = a->GetPersonSim();
  const int N = AiWorldDb::VISION_NORMAL;
  EXPECT_EQ(Sees(a, N, Ahead(me, 6.0f)), 1) << "nothing in the way";
  // Centred 1.5 up with a half height of 1.5, the wall reaches from the ground to 3, well above
  // the eye at 1.8.
  Wall(me, Ahead(me, 3.0f, 1.5f), {3, 1.5f, 0.1f});
  EXPECT_EQ(Sees(a, N, Ahead(me, 6.0f)), 0) << "behind the wall";
  // This is the view limit and not the wall: the line from the eye at 1.8 to a height of 6 passes
  // the wall at 3.9, over its top at 3. It climbs 4.2 over 6, about 35 degrees, and 30 is the
  // limit.
  EXPECT_EQ(Sees(a, N, Ahead(me, 6.0f, 6.0f)), 0) << "above the upper view limit";
  // A sill from the ground to 0.2, halfway to a target 0.5 ahead on the ground. A flat ray along
  // the ground would hit it; the one coming down from above the head does not.
  Wall(me, Ahead(me, 0.25f, 0.1f), {3, 0.1f, 0.05f});
  EXPECT_EQ(Sees(a, N, Ahead(me, 0.5f)), 1) << "0.5 away behind a low wall: the ray from above the head is clear";
  EXPECT_EQ(Sees(a, N, Ahead(me, -0.5f)), 1) << "under 1.0 the view cone is not asked";
  // The slab lies flat at heights from 0.4 to 0.6 and reaches from 1.1 behind the person to 0.1
  // ahead, so it covers both the target and the way down to it.
  Wall(me, Ahead(me, -0.5f, 0.5f), {3, 0.1f, 0.6f});
  EXPECT_EQ(Sees(a, N, Ahead(me, -0.5f)), 0) << "a slab between the head and the target blocks the short ray";
}

TEST_F(VisionTest, NormalModeConeFollowsTheClassAngles) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  PersonSim* me = a->GetPersonSim();
  const Mtx_t* m = me->GetMtx();
  // Offsets are counted from the eye, 1.8 above the person's position, so that the angles of a
  // case follow directly from its numbers.
  auto at = [&](float fwd, float side, float up) {
    return V_t{me->mvPos.x + m->m[2][0] * fwd + m->m[0][0] * side, me->mvPos.y + 1.8f + up,
               me->mvPos.z + m->m[2][2] * fwd + m->m[0][2] * side};
  };
  const int N = AiWorldDb::VISION_NORMAL;
  // hfov 90 (45 each side), up to 30 above and 60 below the eye.
  struct Case {
    // Angles of the cases at 10 ahead: a side of 8 is 38.7 degrees and seen, 12 is 50.2 and past
    // the 45. Up 5 is 26.6 and seen, 7 is 35 and past the 30. Down 15 is 56.3 and seen, 19 is 62.2
    // and past the 60. At 45 ahead the class's range of 40 ends the view.
    float fwd, side, up;
    int seen;
  };
  // clang-format off
  const Case cases[] = {
      {10, 0, 0, 1},   {10, 8, 0, 1},   {10, 12, 0, 0},  {10, -12, 0, 0},
      {10, 0, 5, 1},   {10, 0, 7, 0},   {10, 0, -15, 1}, {10, 0, -19, 0},
      {-10, 0, 0, 0},  {45, 0, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(Sees(a, N, at(c.fwd, c.side, c.up)), c.seen) << c.fwd << " " << c.side << " " << c.up;
}

TEST_F(VisionTest, SimpleSeesThroughWallsSphereIsLimitedByRange) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  PersonSim* me = a->GetPersonSim();
  Wall(me, Ahead(me, 3.0f, 1.5f), {3, 1.5f, 0.1f});
  EXPECT_EQ(Sees(a, AiWorldDb::VISION_SIMPLE, Ahead(me, 6.0f)), 1) << "behind a wall in the forward cone";
  EXPECT_EQ(Sees(a, AiWorldDb::VISION_SIMPLE, Ahead(me, -6.0f)), 0) << "behind the agent";
  EXPECT_EQ(Sees(a, AiWorldDb::VISION_SPHERE, Ahead(me, -30.0f)), 1) << "all round within the range";
  EXPECT_EQ(Sees(a, AiWorldDb::VISION_SPHERE, Ahead(me, -45.0f)), 0) << "past the class's range of 40";
  EXPECT_EQ(Sees(a, AiWorldDb::VISION_SPHERE, Ahead(me, 6.0f)), 0) << "the wall blocks the sphere's ray";
  // The sphere mode was set last, so its function has to be the one still installed; a null
  // pointer here would break the next vision test.
  a->mWorldDb.SetVisionMode(0x1234);
  EXPECT_EQ(a->mWorldDb.mpfInFOV, &AiWorldDb::InFOVSphere) << "an unknown mode keeps the installed one";
}

TEST_F(WorldDbTest, PerceivesAPersonThroughRealTriggers) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  PersonSim* me = a->GetPersonSim();
  Options o;
  o.desc = "playerbody";
  o.pos = Ahead(me, 8.0f);
  o.player = 1;
  PersonSim* hero = NewPerson(o);
  ASSERT_NE(hero, nullptr);
  // Entering takes physics steps, and vision needs about 0.1 s more to fill. Twenty frames, a
  // third of a second, leave room for both.
  for (int i = 0; i < 20; i++) {
    Step(hero, kDt);
    a->mWorldDb.Update();
  }
  AiWorldDbEntry* e = a->mWorldDb.mpFirst;
  ASSERT_NE(e, nullptr) << "the hero's trigger entered the agent's listener";
  EXPECT_EQ(e->mpNext, nullptr) << "the agent's own trigger is not perceived";
  EXPECT_EQ(e->GetKind(), AiWorldDbEntry::KIND_PERSON);
  EXPECT_EQ(e->GetPerson(), hero);
  EXPECT_EQ(e->GetObjZephyrTable(), hero->GetZephyrTable());
  EXPECT_GT(e->mfAwareness[AiWorldDb::AWARE_VISION], 0.9f);
}

}  // namespace

namespace {

// A script argument: a number, a string, a table or a name id ('name').
struct Arg {
  // The constructors convert implicitly on purpose: a braced list may then mix numbers, strings
  // and tables in the order the script function takes them. A name id needs Name, since plain text
  // is passed as a string.
  Arg(float f) : number(f) {}
  Arg(const char* s) : text(s) {}
  Arg(VM::VMObject* t) : table(t) {}
  static Arg Name(const char* s) {
    Arg a(0.0f);
    a.nameId = H(s);
    return a;
  }
  float number = 0;
  const char* text = nullptr;
  VM::VMObject* table = nullptr;
  u32 nameId = 0;
};

// Adds the script side to the database tests: the bound functions are called by name, as a script
// would call them, and their results are compared with the C++ entries. The finders work for the
// agent in AiNpc::spAiNpc, so a test sets that first.
class ScriptDbTest : public WorldDbTest {
 protected:
  void SetUp() override {
    WorldDbTest::SetUp();
    if (HasFatalFailure()) return;
    AiWorldDbEntryScript::SetupScriptFunctions();
    AiWorldDbScript::SetupScriptFunctions();
  }
  void TearDown() override {
    // Cleared before the agents go, so that the static pointer does not outlive the agent it
    // names.
    AiNpc::spAiNpc = nullptr;
    WorldDbTest::TearDown();
  }
  // Calls the global with the arguments; its result.
  static VM::VarType Call(const char* name, std::initializer_list<Arg> args) {
    int n = 0;
    for (const Arg& a : args) {
      // One kind of value is taken per argument, a table first, then a name id, then text. A plain
      // number is what remains, which is why 0 needs no mark of its own.
      if (a.table) {
        VM::SetTable(n, a.table);
      } else if (a.nameId) {
        VM::Put(VM::Slot(n), VM::T_USERDATA, a.nameId);
      } else if (a.text) {
        VM::SetString(n, VM::NewString(a.text));
      } else {
        VM::SetNumber(n, a.number);
      }
      n++;
    }
    // The slot after the last argument receives the result: with two arguments in slots 0 and 1 it
    // is slot 2. Clearing it first keeps an old value there from passing for a result.
    VM::SetNil(n);
    DScriptMgr::Call(H(name), n, n);
    return *VM::Slot(n);
  }
  static VM::VMObject* Table(const VM::VarType& v) { return VM::GetTable(&v); }
  // An entry whose thing is gone: not valid, no position, no object.
  static void ExpectGone(AiWorldDbEntry* e) {
    EXPECT_FALSE(e->IsValid());
    EXPECT_EQ(e->GetPosition(), nullptr);
    EXPECT_EQ(e->GetObject(), nullptr);
    // The script's view has to agree with the C++ one: its object test is false and its position
    // nil, while the entry's table itself can still be used.
    VM::VarType v = Call("aidbentry_tstobj", {e->GetZephyrTable()});
    EXPECT_FALSE(VM::GetAsBool(&v));
    EXPECT_EQ(Call("aidbentry_position", {e->GetZephyrTable()}).type, VM::T_NIL);
  }
  // A person entry in the agent's list with the given awareness.
  AiWorldDbEntry* Perceive(AiNpc* a, PersonSim* p, float vision, float global) {
    a->mWorldDb.DBEntryAdd(Volume(0x1, p->mvPos, p));
    AiWorldDbEntry* e = a->mWorldDb.mpLast;
    if (e) {
      // Awareness is written directly, so that the finders can be tested against exact thresholds
      // without running frames.
      e->mfAwareness[AiWorldDb::AWARE_VISION] = vision;
      e->mfAwareness[AiWorldDb::AWARE_GLOBAL] = global;
    }
    return e;
  }
  PersonSim* Member(V_t at, int player) {
    Options o;
    o.desc = "playerbody";
    o.pos = at;
    o.player = player;
    return NewPerson(o);
  }
};

TEST_F(ScriptDbTest, FindersUserCountsAndFactions) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  AiNpc::spAiNpc = a;
  PersonSim* hero = Member({0, 0, 5}, 1);
  PersonSim* guard = Member({0, 0, 7}, 0);
  AiWorldDbEntry* heroEntry = Perceive(a, hero, 0.5f, 0.5f);
  AiWorldDbEntry* guardEntry = Perceive(a, guard, 0.5f, 0.8f);
  ASSERT_TRUE(heroEntry && guardEntry);
  VM::VMObject* heroTable = heroEntry->GetZephyrTable();
  VM::VMObject* guardTable = guardEntry->GetZephyrTable();

  // The arguments after the faction are the least vision, the least global awareness and the most
  // users. Both persons pass them here; the guard wins with 0.8 against 0.5 although the hero is
  // nearer.
  EXPECT_EQ(Table(Call("aidb_find_person", {"enemy", 0.0f, 0.0f, 1.0f})), guardTable) << "highest global awareness";
  EXPECT_EQ(Table(Call("aidb_find_person", {"any", 0.0f, 0.6f, 1.0f})), guardTable);
  EXPECT_EQ(Call("aidb_find_person", {"enemy", 0.0f, 0.0f, 0.0f}).type, VM::T_NIL) << "a maximum of 0 finds nothing";
  EXPECT_EQ(Call("aidb_find_person", {"friend", 0.0f, 0.0f, 1.0f}).type, VM::T_NIL) << "no friends in this class";
  EXPECT_EQ(Call("aidb_find_person", {"pirates", 0.0f, 0.0f, 1.0f}).type, VM::T_NIL) << "unknown faction";
  EXPECT_EQ(Call("aidb_find_person", {"enemy", 0.6f, 0.0f, 1.0f}).type, VM::T_NIL) << "vision threshold";

  // The agent is remembered as a user, so a second call adds nothing. With one user the guard no
  // longer passes a maximum of 1 and the hero is found instead. Removing twice likewise stops at 0
  // and not at -1.
  Call("aidbentry_useset", {guardTable});
  Call("aidbentry_useset", {guardTable});
  EXPECT_EQ(guardEntry->mpShared->userCount, 1) << "useset twice counts once";
  EXPECT_EQ(Table(Call("aidb_find_person", {"enemy", 0.0f, 0.0f, 1.0f})), heroTable) << "the guard is in use";
  EXPECT_EQ(Table(Call("aidb_find_person", {"enemy", 0.0f, 0.0f, -1.0f})), guardTable) << "-1 ignores users";
  Call("aidbentry_userem", {guardTable});
  Call("aidbentry_userem", {guardTable});
  EXPECT_EQ(guardEntry->mpShared->userCount, 0);

  EXPECT_EQ(Table(Call("aidb_find_player", {"enemy", 0.0f, 0.0f, 1.0f})), heroTable);
  EXPECT_EQ(Call("aidb_find_player", {"enemy", 0.0f, 0.0f, -1.0f}).type, VM::T_NIL) << "-1 finds no player";

  // Entry readers, and a table of another class answering nothing.
  EXPECT_EQ(Table(Call("aidbentry_object", {heroTable})), hero->GetZephyrTable());
  VM::VarType v = Call("aidbentry_awareness_global", {guardTable});
  EXPECT_FLOAT_EQ(VM::GetNumber(&v), 0.8f);
  // Written by number and read back by name below, which ties each script function to its channel:
  // 1 vision, 2 threat, 3 light.
  guardEntry->mfAwareness[1] = 0.25f;
  guardEntry->mfAwareness[2] = 0.5f;
  guardEntry->mfAwareness[3] = 0.75f;
  const struct {
    const char* fn;
    float want;
  } channels[] = {{"aidbentry_awareness_vision", 0.25f},
                  {"aidbentry_awareness_threat", 0.5f},
                  {"aidbentry_awareness_light", 0.75f},
                  {"aidbentry_speed", guardEntry->GetSpeed()}};
  for (const auto& c : channels) {
    v = Call(c.fn, {guardTable});
    EXPECT_FLOAT_EQ(VM::GetNumber(&v), c.want) << c.fn;
  }
  // The table's class is checked before it is taken for an entry, so a person's table gives 0
  // rather than a number read from the wrong object.
  for (const char* fn : {"aidbentry_range", "aidbentry_awareness_global", "aidbentry_speed"}) {
    v = Call(fn, {hero->GetZephyrTable()});
    EXPECT_EQ(VM::GetNumber(&v), 0.0f) << fn << ": a person's table is not an entry";
  }
  // On a table of another class both calls have to do nothing at all; the person and its entry are
  // used again below.
  Call("aidbentry_lock", {hero->GetZephyrTable()});
  Call("aidbentry_unlock", {hero->GetZephyrTable()});
  EXPECT_EQ(Call("aidbentry_object", {hero->GetZephyrTable()}).type, VM::T_NIL);
  v = Call("aidbentry_tstobj", {heroTable});
  EXPECT_TRUE(VM::GetAsBool(&v));
  VM::VMObject* pos = Table(Call("aidbentry_position", {heroTable}));
  ASSERT_NE(pos, nullptr);
  V_t at;
  DScriptMgr::Table2PosAngle(pos, &at, nullptr);
  EXPECT_EQ(at.z, hero->mvPos.z);
}

TEST_F(ScriptDbTest, InformAllCountsPersonsAndTeachesAgents) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  AiNpc::spAiNpc = a;
  Options o;
  o.desc = "playerbody";
  o.pos = {0, 0, 6};
  AiNpc* b = LiveAgent(2, o);  // an agent on the enemy's side
  ASSERT_NE(b, nullptr);
  PersonSim* hero = Member({0, 0, 4}, 1);
  PersonSim* loner = Member({0, 0, 9}, 0);  // owned by no agent
  AiWorldDbEntry* heroEntry = Perceive(a, hero, 0.5f, 0.5f);
  AiWorldDbEntry* ally = Perceive(a, b->GetPersonSim(), 0.5f, 0.5f);
  AiWorldDbEntry* far = Perceive(a, loner, 0.5f, 0.5f);
  ASSERT_TRUE(heroEntry && ally && far);
  // Ranges are set by hand, so that the maximum range of 4 in the second call parts the ally at 3
  // from the loner at 9.
  heroEntry->mfRange = 2.0f;
  ally->mfRange = 3.0f;
  far->mfRange = 9.0f;
  // The agent behind a perceived person; none behind a person no agent owns.
  EXPECT_EQ(Table(Call("aidbentry_aitable", {ally->GetZephyrTable()})), b->GetZephyrTable());
  EXPECT_EQ(Call("aidbentry_aitable", {far->GetZephyrTable()}).type, VM::T_NIL);
  // The third number is the greatest range, and 0 sets no limit. The count takes in the ally and
  // the loner, though just the ally has an agent that can learn; the hero is the player and is not
  // counted.
  VM::VarType v = Call("aidb_inform_all", {"enemy", 0.0f, 0.0f, 0.0f, heroEntry->GetZephyrTable()});
  EXPECT_EQ(VM::GetNumber(&v), 2.0f) << "both non-player persons, agent or not";
  AiWorldDbEntry* learned = b->mWorldDb.mpFirst;
  while (learned && !(learned->mnFlags & AiWorldDbEntry::F_LEARNED)) learned = learned->mpNext;
  ASSERT_NE(learned, nullptr) << "the agent learned of the hero";
  EXPECT_EQ(learned->mpShared, heroEntry->mpShared);
  EXPECT_TRUE(learned->mnFlags & AiWorldDbEntry::F_LEARNED);
  // The agent's own entry and the one its ally just learned share the hero's record.
  EXPECT_EQ(heroEntry->mpShared->refCount, 2);
  v = Call("aidb_inform_all", {"enemy", 0.0f, 0.0f, 4.0f, heroEntry->GetZephyrTable()});
  EXPECT_EQ(VM::GetNumber(&v), 1.0f) << "the maximum range leaves the loner out";
  v = Call("aidb_inform_all", {"pirates", 0.0f, 0.0f, 0.0f, heroEntry->GetZephyrTable()});
  EXPECT_EQ(VM::GetNumber(&v), 0.0f);
}

// Each finder and creator called with too few arguments (name hashes left
// in the slots past them) or with a count or id that has no int: one
// report, a nil result, and no agent told anything.
TEST_F(ScriptDbTest, ShortOrUnconvertibleArgumentsFindNothing) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  AiNpc::spAiNpc = a;
  AiWorldDbEntry* guard = Perceive(a, Member({0, 0, 7}, 0), 0.5f, 0.8f);
  ASSERT_NE(guard, nullptr);
  VM::VMObject* all = VM::NewTable(nullptr);
  ASSERT_NE(all, nullptr);
  // Locked so that the garbage collector leaves the table alone while just this C++ variable
  // refers to it.
  VM::LockObject(all);
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    std::initializer_list<Arg> args;
  };
  // Three ways to go wrong: one argument too few, a NaN, and numbers such as 1e10 that lie far
  // outside the int range of about 2.1e9. Converting the last two to int is undefined in C++, so
  // they have to be refused before the conversion.
  const Case cases[] = {
      {"aidb_find_person", {"enemy", 0.0f, 0.0f}},
      {"aidb_find_person", {"enemy", 0.0f, 0.0f, nan}},
      {"aidb_find_person", {"enemy", 0.0f, 0.0f, 1e10f}},
      {"aidb_find_player", {"enemy", 0.0f}},
      {"aidb_find_all_persons", {"enemy", 0.0f, 0.0f, 1.0f}},
      {"aidb_find_all_persons", {"enemy", 0.0f, 0.0f, -1e12f, all}},
      {"aidb_find_person_threat", {"enemy", 0.0f, 0.0f}},
      {"aidb_find_hotspot", {}},
      {"aidb_find_explosion", {}},
      {"aidb_inform_all", {"enemy", 0.0f, 0.0f}},
      {"aidbentry_createhotspot", {nan}},
      {"aidbentry_createhotspot", {1e10f}},
  };
  for (const Case& c : cases) {
    // Leaves recognisable values in ten slots. A function that reads past its arguments would pick
    // one of these up instead of an empty slot.
    for (int k = 0; k < 10; k++) VM::Put(VM::Slot(k), VM::T_USERDATA, 0x5000u + (u32)k);
    const int entries = AiWorldDb::NumEntriesUsed();
    const unsigned before = VM::GetErrorCount();
    const VM::VarType r = Call(c.name, c.args);
    // One report exactly: none would hide the mistake from the script's writer, and a second would
    // mean that the function went on after the first.
    EXPECT_EQ(VM::GetErrorCount(), before + 1) << c.name << " with " << c.args.size() << ": " << VM::GetLastError();
    EXPECT_EQ(r.type, VM::T_NIL) << c.name;
    EXPECT_EQ(AiWorldDb::NumEntriesUsed(), entries) << c.name;
    // Still the list's entry alone on the record, so no other agent was told of the guard.
    EXPECT_EQ(guard->mpShared->refCount, 1) << c.name;
  }
  VM::VarType k0;
  VM::SetNumber(&k0, 0.0f);
  // Key 0 is where the first person found would have been stored.
  EXPECT_EQ(VM::GetTableVar(all, VM::MakeTableKey(&k0)), nullptr) << "nothing stored";
  VM::UnlockObject(all);
}

TEST_F(ScriptDbTest, CreatorsCheckTheirArgumentAndThePools) {
  PersonSim* hero = Member({0, 0, 4}, 1);
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(Call("aidbentry_createperson", {3.0f}).type, VM::T_NIL) << "not a person";
  EXPECT_EQ(Call("aidbentry_createhotspot", {12345.0f}).type, VM::T_NIL) << "no such container";
  VM::VMObject* t = Table(Call("aidbentry_createperson", {hero->GetZephyrTable()}));
  ASSERT_NE(t, nullptr);
  Call("aidbentry_lock", {t});
  VM::VarType tv;
  VM::SetTable(&tv, t);
  // GetThis is given the class it should find, so the cast down to an entry rests on that check.
  auto* e =
      static_cast<AiWorldDbEntry*>(static_cast<ZephyrObject*>(ZephyrObject::GetThis(&tv, AiWorldDbEntry::CLASS_HASH)));
  ASSERT_NE(e, nullptr);
  // The creating call locks the entry for the script once, and the explicit lock makes it two.
  // That is why this table needs two unlocks at the end and the second one needs one.
  EXPECT_EQ(e->mnLockCount, 2) << "locked by its creator and the lock above";
  EXPECT_EQ(e->mpShared->key, hero->mpContainer->HostIdentity());
  EXPECT_EQ(e->GetKind(), AiWorldDbEntry::KIND_PERSON);
  EXPECT_EQ(e->mfRange, 100.0f);
  VM::VMObject* t2 = Table(Call("aidbentry_createperson", {hero->GetZephyrTable()}));
  ASSERT_NE(t2, nullptr);
  EXPECT_EQ(e->mpShared->refCount, 2) << "a second entry shares the record";

  // A full entry pool: nil and nothing taken.
  std::vector<AiWorldDbEntry*> held;
  V_t at{0, 0, 0};
  // All of these share key 1 and so take a single record. The pool runs out of entries and not of
  // records, and the call below fails although the hero's record exists.
  while (AiWorldDb::NumEntriesUsed() < AiWorldDbEntry::MAX_ENTRIES)
    held.push_back(AiWorldDbEntry::Create(3, 0, 1, &at));
  EXPECT_EQ(Call("aidbentry_createperson", {hero->GetZephyrTable()}).type, VM::T_NIL);
  for (AiWorldDbEntry* h : held) {
    h->Lock();
    h->UnLock();
  }
  Call("aidbentry_unlock", {t2});
  EXPECT_EQ(e->mpShared->refCount, 1);
  Call("aidbentry_unlock", {t});
  Call("aidbentry_unlock", {t});
}

TEST_F(ScriptDbTest, TheDiscEnemyFindsTheHeroItPerceives) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  PersonSim* hero = Member(Ahead(a->GetPersonSim(), 6.0f), 1);
  ASSERT_NE(hero, nullptr);
  for (int i = 0; i < 20; i++) {
    Step(hero, kDt);
    a->mWorldDb.Update();
  }
  // Set after the frames above: perceiving through triggers works without it, the script's finders
  // do not.
  AiNpc::spAiNpc = a;
  VM::VMObject* found = Table(Call("aienemy_perceive", {a->GetZephyrTable()}));
  ASSERT_NE(found, nullptr) << "the hero's entry";
  AiWorldDbEntry* e = a->mWorldDb.mpFirst;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(found, e->GetZephyrTable());
  EXPECT_EQ(Table(Call("aidbentry_object", {found})), hero->GetZephyrTable());
  EXPECT_EQ(e->mnLockCount, 2) << "the list and the script's hold";
  EXPECT_EQ(Number("aienemy_informed"), 0.0f) << "no one else around";
  // The script keeps what it holds in a table inside the agent's own, with the entry stored as
  // userdata. This is what lets the agent find and release the holds when it goes.
  VM::VMObject* entries = Table(*VM::GetTableVar(a->GetZephyrTable(), AiNpc::ENTRY_TABLE_KEY));
  ASSERT_NE(entries, nullptr);
  const VM::VarType* held = VM::GetTableVar(entries, H("target"));
  ASSERT_TRUE(held && held->type == VM::T_USERDATA) << "kept in the agent's entry table";
  EXPECT_EQ(AiWorldDbEntry::FromUserdata(VM::GetUserdata(held)), e);
  Call("aienemy_forget", {a->GetZephyrTable()});
  EXPECT_EQ(e->mnLockCount, 1);
  const VM::VarType* gone = VM::GetTableVar(entries, H("target"));
  // Forgetting may remove the key or set it to nil; both count as gone.
  EXPECT_TRUE(!gone || gone->type == VM::T_NIL);

  // Kept again, then the agent goes: its entry table gives the hold back.
  ASSERT_NE(Table(Call("aienemy_perceive", {a->GetZephyrTable()})), nullptr);
  ASSERT_EQ(e->mnLockCount, 2);
  const int used = AiWorldDb::NumEntriesUsed();
  AiNpc::spAiNpc = nullptr;
  // Removing the agent clears its list and its entry table. The entry had one lock from each, so
  // giving back just one of them would leave the count where it was.
  a->Remove();
  EXPECT_EQ(AiWorldDb::NumEntriesUsed(), used - 1) << "both holds given back: the entry is freed";
}

TEST_F(ScriptDbTest, OtherFinders) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  AiNpc::spAiNpc = a;
  AiWorldDbEntry* p1 = Perceive(a, Member({0, 0, 5}, 0), 0.5f, 0.3f);
  AiWorldDbEntry* p2 = Perceive(a, Member({0, 0, 7}, 0), 0.5f, 0.6f);
  ASSERT_TRUE(p1 && p2);
  // By global awareness the second person would win with 0.6 against 0.3. Raising one channel on
  // each person shows that the threat and light finders go by their own channel.
  p1->mfAwareness[AiWorldDb::AWARE_THREAT] = 0.9f;
  p2->mfAwareness[AiWorldDb::AWARE_LIGHT] = 0.9f;
  EXPECT_EQ(Table(Call("aidb_find_person_threat", {"enemy", 0.0f, 0.0f, 0.5f})), p1->GetZephyrTable());
  EXPECT_EQ(Table(Call("aidb_find_person_light", {"enemy", 0.0f, 0.0f, 0.5f})), p2->GetZephyrTable());

  VM::VMObject* all = VM::NewTable(nullptr);
  ASSERT_NE(all, nullptr);
  VM::LockObject(all);
  // The persons are written into the given table from key 0 on, in the order of the list and not
  // by awareness: the first has the lower global value and still comes first.
  Call("aidb_find_all_persons", {"enemy", 0.0f, 0.0f, 1.0f, all});
  VM::VarType k0, k1;
  VM::SetNumber(&k0, 0.0f);
  VM::SetNumber(&k1, 1.0f);
  VM::VarType* first = VM::GetTableVar(all, VM::MakeTableKey(&k0));
  VM::VarType* second = VM::GetTableVar(all, VM::MakeTableKey(&k1));
  ASSERT_TRUE(first && second) << "stored at 0 and 1 in list order";
  EXPECT_EQ(VM::GetTable(first), p1->GetZephyrTable());
  EXPECT_EQ(VM::GetTable(second), p2->GetZephyrTable());
  VM::UnlockObject(all);

  a->mWorldDb.DBEntryAdd(Volume(0x2, {0, 0, 9}));
  AiWorldDbEntry* blast = a->mWorldDb.mpLast;
  ASSERT_NE(blast, nullptr);
  blast->mfAwareness[AiWorldDb::AWARE_GLOBAL] = 0.5f;
  EXPECT_EQ(Table(Call("aidb_find_explosion", {0.4f})), blast->GetZephyrTable());
  EXPECT_EQ(Call("aidb_find_explosion", {0.5f}).type, VM::T_NIL) << "strictly above the threshold";
  EXPECT_EQ(Call("aidb_find_grenade", {}).type, VM::T_NIL);
}

TEST_F(ScriptDbTest, FindHotspotByAreaSwitchAndReservation) {
  HotspotSettings hs{};
  hs.isActive = 1;
  hs.outerRadius = 4.0f;
  AddArchetype("aidb_spot2", {P("h", HotspotComponent::TYPE, hs), P("t", TriggerComponent::TYPE, TriggerSettings{})},
               false);
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  AiNpc::spAiNpc = a;
  ComponentContainer* c = Make("aidb_spot2", At(0, 0, 3), 0x7FF1);
  ASSERT_NE(c, nullptr);
  auto* h = static_cast<HotspotComponent*>(c->GetComponentByType(HotspotComponent::TYPE));
  h->TurnOn();
  TriggerComponent* t = TriggerOf(c);
  t->AddCollisionFilter(0x200);
  t->CommitCollisionFilter();
  a->mWorldDb.DBEntryAdd(t);
  AiWorldDbEntry* e = a->mWorldDb.mpLast;
  ASSERT_NE(e, nullptr);
  e->mfAwareness[AiWorldDb::AWARE_GLOBAL] = 0.5f;
  // The hotspot stands at z 3 with an outer radius of 4. z 5 is 2 away and inside, z 8 is 5 away
  // and outside. It is this given position that counts, not the agent's.
  V_t inside{0, 0, 5}, outside{0, 0, 8};
  VM::VMObject* in = DScriptMgr::PosAngle2Table(&inside, 0);
  VM::VMObject* out = DScriptMgr::PosAngle2Table(&outside, 0);
  ASSERT_TRUE(in && out);
  // The threshold is inclusive here, 0.5 passing 0.5, whereas the explosion finder wants more than
  // its threshold.
  EXPECT_EQ(Table(Call("aidb_find_hotspot", {in, 0.5f})), e->GetZephyrTable()) << "at least the threshold";
  EXPECT_EQ(Call("aidb_find_hotspot", {out, 0.0f}).type, VM::T_NIL) << "outside its area";
  EXPECT_EQ(Call("aidb_find_hotspot", {in, 0.6f}).type, VM::T_NIL);
  // Reserved and switched off are tested one at a time: the hotspot is given free again before it
  // is turned off, so each nil has a single cause.
  h->SetTaken(true);
  EXPECT_EQ(Call("aidb_find_hotspot", {in, 0.0f}).type, VM::T_NIL) << "reserved";
  h->SetTaken(false);
  h->TurnOff();
  EXPECT_EQ(Call("aidb_find_hotspot", {in, 0.0f}).type, VM::T_NIL) << "switched off";
}

// A perceived person is in an avoidance area while an obstacle's reader of
// the spatial manager overlaps the person's agent.
TEST_F(ScriptDbTest, IsInAvoidAsksTheSpatialManager) {
  class Obstacle : public AiSpatialReader {
   public:
    Obstacle() : AiSpatialReader(SPATIALREADER_AVOID) {}
    const V_t* GetPosition() const override { return &pos; }
    const V_t* GetVelocity() const override { return &pos; }
    float GetRadius() const override { return 1.0f; }
    // Half a unit beside the perceived agent at (0, 0, 5), so a radius of 1 reaches it.
    V_t pos{0.5f, 0, 5};
  };
  AiNpc* a = Agent();
  Options o;
  o.pos = {0, 0, 5};
  AiNpc* b = LiveAgent(2, o);
  ASSERT_TRUE(a && b);
  AiNpc::spAiNpc = a;
  AiWorldDbEntry* e = Perceive(a, b->GetPersonSim(), 0.5f, 0.5f);
  ASSERT_NE(e, nullptr);
  VM::VarType v = Call("aidbentry_isinavoid", {e->GetZephyrTable()});
  EXPECT_EQ(v.type, VM::T_BOOLEAN);
  EXPECT_EQ(VM::GetBool(&v), 0) << "no obstacle";
  Obstacle* obstacle = new (std::nothrow) Obstacle;
  ASSERT_NE(obstacle, nullptr);
  ASSERT_EQ(AiSpatialMgr::ReaderAdd(obstacle), 1);
  v = Call("aidbentry_isinavoid", {e->GetZephyrTable()});
  EXPECT_EQ(VM::GetBool(&v), 1);
  obstacle->pos.x = 12.0f;
  // The position was changed behind the manager's back; Rehash files the reader under its new
  // place before the next question.
  AiSpatialMgr::Rehash(obstacle);
  v = Call("aidbentry_isinavoid", {e->GetZephyrTable()});
  EXPECT_EQ(VM::GetBool(&v), 0) << "moved away";
  // Removed before it is deleted, so that the manager keeps no pointer to freed memory, and the
  // manager itself goes last.
  AiSpatialMgr::ReaderRemove(obstacle);
  delete obstacle;
  AiSpatialMgr::Destroy();
}

// Persons' containers are all made with id 0: two pool persons that enter
// one agent's listener through their own triggers are two things, and one
// going back to its pool takes only its own entry away.
TEST_F(ScriptDbTest, TwoPoolPersonsAreTwoThingsAndEachLeavesAlone) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  PersonSim* me = a->GetPersonSim();
  PersonSim* first = Member(Ahead(me, 5.0f), 0);
  PersonSim* second = Member(Ahead(me, 7.0f), 0);
  ASSERT_TRUE(first && second && first->mpContainer && second->mpContainer);
  // Equal ids are the point of this test: entries keyed by id would fold both persons into one
  // record.
  ASSERT_EQ(first->mpContainer->GetName(), 0);
  ASSERT_EQ(second->mpContainer->GetName(), 0);
  auto frames = [&](int n) {
    for (int i = 0; i < n; i++) {
      Step(me, kDt);
      a->mWorldDb.Update();
    }
  };
  frames(10);
  AiWorldDbEntry* e1 = a->mWorldDb.mpFirst;
  ASSERT_TRUE(e1 && e1->mpNext) << "both triggers entered";
  AiWorldDbEntry* e2 = e1->mpNext;
  ASSERT_EQ(e2->mpNext, nullptr) << "and nothing else";
  // The order in which the two triggers enter is not promised, so the entries are sorted by their
  // person before they are compared.
  if (e1->GetPerson() == second) std::swap(e1, e2);
  EXPECT_EQ(e1->GetPerson(), first);
  EXPECT_EQ(e2->GetPerson(), second);
  EXPECT_NE(e1->mpShared, e2->mpShared);
  EXPECT_EQ(AiWorldDb::NumSharedUsed(), 2);
  EXPECT_EQ(e1->mpShared->key, first->mpContainer->HostIdentity());

  // A goal holds the first person's entry while the person goes back to
  // its pool: its container's trigger leaves, the list keeps the second.
  e1->Lock();
  // Taken after the extra lock. The list will give its hold back when the trigger leaves, and this
  // count shows that the entry itself stays while the goal still holds it.
  const int entries = AiWorldDb::NumEntriesUsed();
  first->Destroy();
  frames(3);
  EXPECT_EQ(a->mWorldDb.mpFirst, e2) << "only its own entry left the list";
  EXPECT_EQ(e2->mpNext, nullptr);
  EXPECT_EQ(e2->GetPerson(), second);
  EXPECT_EQ(AiWorldDb::NumEntriesUsed(), entries) << "the goal's hold keeps the entry";
  EXPECT_EQ(e1->mnLockCount, 1);
  ExpectGone(e1);
  EXPECT_EQ(e1->GetObjZephyrTable(), nullptr);
  // Made again in the same pool slot: the old entry does not follow it.
  const V_t o_at = Ahead(me, 5.0f);
  // The person is created again at the same address. The old entry must not take it for its own,
  // so validity has to depend on the person's life and not on the pointer alone.
  first->Create(&o_at, 0, Desc("playerbody"), nullptr, 7, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0);
  EXPECT_FALSE(e1->IsValid()) << "a new life of the slot is someone else";
  frames(1);
  ASSERT_EQ(a->mWorldDb.mpLast->GetPerson(), first) << "the new life is perceived anew";
  EXPECT_NE(a->mWorldDb.mpLast->mpShared, e1->mpShared);
  const int now = AiWorldDb::NumEntriesUsed();
  // The goal's lock was the last one, so the old entry is freed here, apart from the new entry for
  // the same slot.
  e1->UnLock();
  EXPECT_EQ(AiWorldDb::NumEntriesUsed(), now - 1);
}

// "aidb_inform_all" merges what it passes on into the entry of the same
// thing only, never into another person's entry.
TEST_F(ScriptDbTest, InformAllMergesIntoTheSameThingOnly) {
  // Both agents are made from the descriptor with the player trigger, so that they perceive each
  // other as well as the hero.
  AiNpc* a = LiveAgent(1, Options{.desc = "playerbody"});
  ASSERT_NE(a, nullptr);
  a->mVars.mfFrameTime = kDt;
  PersonSim* me = a->GetPersonSim();
  AiNpc* b = LiveAgent(2, Options{.desc = "playerbody", .pos = Ahead(me, 4.0f)});
  ASSERT_NE(b, nullptr);
  b->mVars.mfFrameTime = kDt;
  PersonSim* hero = Member(Ahead(me, 8.0f), 1);
  ASSERT_NE(hero, nullptr);
  for (int i = 0; i < 10; i++) {
    Step(hero, kDt);
    a->mWorldDb.Update();
    b->mWorldDb.Update();
  }
  auto find = [](AiNpc* agent, PersonSim* p) {
    for (AiWorldDbEntry* e = agent->mWorldDb.mpFirst; e; e = e->mpNext)
      if (e->GetPerson() == p) return e;
    return static_cast<AiWorldDbEntry*>(nullptr);
  };
  AiWorldDbEntry* heroOfA = find(a, hero);
  AiWorldDbEntry* bOfA = find(a, b->GetPersonSim());
  AiWorldDbEntry* heroOfB = find(b, hero);
  AiWorldDbEntry* aOfB = find(b, me);
  ASSERT_TRUE(heroOfA && bOfA && heroOfB && aOfB) << "each agent perceives the hero and the other agent";
  auto count = [](AiNpc* agent) {
    int n = 0;
    for (AiWorldDbEntry* e = agent->mWorldDb.mpFirst; e; e = e->mpNext) n++;
    return n;
  };
  ASSERT_EQ(count(b), 2);
  for (AiWorldDbEntry* e : {heroOfA, bOfA}) {
    e->mfAwareness[AiWorldDb::AWARE_VISION] = 0.5f;
    e->mfAwareness[AiWorldDb::AWARE_GLOBAL] = 0.5f;
  }
  // Two different low values, so that the checks can tell which entry was raised: the hero's has
  // to rise above 0.1, the other one has to stay at exactly 0.2.
  heroOfB->mfAwareness[AiWorldDb::AWARE_GLOBAL] = 0.1f;
  aOfB->mfAwareness[AiWorldDb::AWARE_GLOBAL] = 0.2f;
  heroOfA->mfRange = 0.5f;
  AiNpc::spAiNpc = a;
  VM::VarType v = Call("aidb_inform_all", {"any", 0.0f, 0.0f, 0.0f, heroOfA->GetZephyrTable()});
  // Any faction matches, but the hero is the player and is left out, so the other agent's person
  // is the one counted.
  EXPECT_EQ(VM::GetNumber(&v), 1.0f) << "the other agent's person";
  EXPECT_GT(heroOfB->mfAwareness[AiWorldDb::AWARE_GLOBAL], 0.1f) << "merged into the hero's entry";
  EXPECT_EQ(aOfB->mfAwareness[AiWorldDb::AWARE_GLOBAL], 0.2f) << "not into the other person's";
  EXPECT_EQ(count(b), 2) << "nothing learned anew: the hero was known";
}

// A hotspot entry made by name id or by number, held while its container
// is deleted: no longer valid, no position, no object.
TEST_F(ScriptDbTest, HotspotEntriesByNameIdLetGoWhenTheContainerGoes) {
  HotspotSettings hs{};
  hs.isActive = 1;
  hs.outerRadius = 4.0f;
  AddArchetype("aidb_spot3", {P("h", HotspotComponent::TYPE, hs)}, false);
  // The container's id is the hash of its name, so a script can ask for it by name id. The second
  // container has the plain number 77 and is asked for by number.
  ComponentContainer* c = Make("aidb_spot3", At(0, 0, 3), (int)H("spot_a"));
  ASSERT_NE(c, nullptr);
  auto* h = static_cast<HotspotComponent*>(c->GetComponentByType(HotspotComponent::TYPE));
  ASSERT_NE(h, nullptr);
  ComponentContainer* numbered = Make("aidb_spot3", At(0, 0, 6), 77);
  ASSERT_NE(numbered, nullptr);
  auto entryOf = [](VM::VMObject* t) {
    VM::VarType tv;
    VM::SetTable(&tv, t);
    return static_cast<AiWorldDbEntry*>(
        static_cast<ZephyrObject*>(ZephyrObject::GetThis(&tv, AiWorldDbEntry::CLASS_HASH)));
  };
  VM::VMObject* byName = Table(Call("aidbentry_createhotspot", {Arg::Name("spot_a")}));
  VM::VMObject* byNumber = Table(Call("aidbentry_createhotspot", {77.0f}));
  ASSERT_TRUE(byName && byNumber);
  AiWorldDbEntry* e = entryOf(byName);
  AiWorldDbEntry* n = entryOf(byNumber);
  ASSERT_TRUE(e && n);
  EXPECT_EQ(e->GetKind(), AiWorldDbEntry::KIND_HOTSPOT);
  // Both ways of asking end at the container's identity as the key, the same key that an entry
  // made from its trigger would use.
  EXPECT_EQ(e->mpShared->key, c->HostIdentity());
  EXPECT_EQ(n->mpShared->key, numbered->HostIdentity());
  EXPECT_EQ(e->mnLockCount, 1) << "locked once, for the script";
  EXPECT_EQ(e->GetHotspot(), h);
  EXPECT_NE(n->GetHotspot(), nullptr);
  EXPECT_EQ(Call("aidbentry_createhotspot", {Arg::Name("spot_b")}).type, VM::T_NIL) << "no such container";

  // The manager is told before the container is deleted, so that it does not keep a container that
  // is gone.
  ComponentContainerMgr::PreDeleteContainer(c);
  delete c;
  ExpectGone(e);
  EXPECT_EQ(e->GetHotspot(), nullptr);
  EXPECT_TRUE(n->IsValid()) << "the other hotspot stays";
  // The lock taken for the script can still be given back after the container went, and it has to
  // be: the entry is in no list that would free it.
  Call("aidbentry_unlock", {byName});
  Call("aidbentry_unlock", {byNumber});
}

// An unlock beyond the script's own locks is refused: the list's hold
// stays and nothing is freed under it.
TEST_F(ScriptDbTest, AnExtraUnlockIsRefused) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  AiWorldDbEntry* e = Perceive(a, Member({0, 0, 5}, 0), 0.5f, 0.5f);
  ASSERT_NE(e, nullptr);
  VM::VMObject* t = e->GetZephyrTable();
  const int entries = AiWorldDb::NumEntriesUsed();
  AiWorldDbEntry* first = a->mWorldDb.mpFirst;
  // The cases run in order on one entry that the list holds with a single lock. The first unlock
  // is refused because the script has no lock yet; lock and unlock then go to 2 and back to 1, and
  // a further unlock is refused again.
  struct Case {
    const char* call;
    int errors, locks;
  };
  const Case cases[] = {
      {"aidbentry_unlock", 1, 1}, {"aidbentry_lock", 0, 2}, {"aidbentry_unlock", 0, 1}, {"aidbentry_unlock", 1, 1}};
  for (const Case& c : cases) {
    const unsigned before = VM::GetErrorCount();
    Call(c.call, {t});
    EXPECT_EQ(VM::GetErrorCount(), before + c.errors) << c.call;
    EXPECT_EQ(e->mnLockCount, c.locks) << c.call;
    EXPECT_EQ(AiWorldDb::NumEntriesUsed(), entries) << c.call;
    EXPECT_EQ(a->mWorldDb.mpFirst, first);
    EXPECT_EQ(a->mWorldDb.mpLast, e);
  }
  // Walks the list once more: had a refused unlock freed the entry, this update would run over it.
  a->mWorldDb.Update();
  EXPECT_NE(e->GetPerson(), nullptr) << "still listed and sound";
}

}  // namespace
