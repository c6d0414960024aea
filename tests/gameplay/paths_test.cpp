// Ledges and ladders placed as ROM instances: the path manager's probe (the
// nearest path of a kind, ties, any kind, unknown kinds, inactive paths,
// removal order), the ledge's queries on a turned and moved container, the
// range and stop of tracks (type 16 included), a refused track, the person
// link, neighbour links, and persistence.

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "character/personsim.h"
#include "core/rominstance.h"
#include "gfx/animkeys.h"
#include "gfx/animtrack.h"
#include "tests/gameplay/path_fixture.h"

namespace pathtest {
namespace {

// The tests bake a ledge and a ladder archetype, place them with short tracks, and spawn them so
// that each component registers with PathMgr. They then ask the same geometry two ways: through
// the component's own queries and through Probe, which wraps the manager's search. Spawn order
// matters, because it sets the order of registration, and that decides ties and the slots after a
// removal. Most tracks are straight and last kSecond, so an expected time is just the fraction of
// the way along.
constexpr u32 kIsActive = 0x8DDAF3EE, kOnMsg = 0x750F694A, kOffMsg = 0xA3911CA7, kLedgeRadius = 0x7913BE01,
              kType = 0x8CDE5729, kPathRadius = 0x3EB46E75;
// Sine and cosine of 45 degrees; as y and w of a quaternion they make a turn of 90 degrees about
// y.
const f32 kQuarter = std::sqrt(0.5f);

// The active argument reaches the ledge only; the ladder starts switched on in every test. Both
// get a probe radius of 0.5, which the distances in the tests are chosen around.
void Ledges(bool active = true) {
  EngineCompTest::Bake({{"ledge_on",
                         {{"ledge", (u32)LedgeComponent::TYPE,
                           [active](W& w) {
                             w.Word(kIsActive, active ? 1 : 0);
                             w.Word(kOnMsg, H("on"));
                             w.Word(kOffMsg, H("off"));
                             w.Float(kLedgeRadius, 0.5f);
                           }}}},
                        {"ladder", {{"path", (u32)PathComponent::TYPE, [](W& w) {
                                       w.Word(kIsActive, 1);
                                       w.Word(kOnMsg, H("on"));
                                       w.Word(kOffMsg, H("off"));
                                       w.Word(kType, H("ladder"));
                                       w.Float(kPathRadius, 0.5f);
                                     }}}}});
}

struct Hit {
  PathISectInterface* path;
  f32 dist, time, start, end;
};
// The point is taken by value so that literals can be passed. The result starts zeroed, and a null
// path means no hit, so the other fields are worth reading only when path is set.
Hit Probe(V_t at, u32 kind) {
  Hit h{};
  h.path = PathMgr::ISect(&at, &h.dist, &h.time, &h.start, &h.end, kind);
  return h;
}

using PathsTest = PathTest;

// The container has to be announced to its manager before it is deleted. Its path leaves PathMgr
// on the way, so pointers to its components are dead afterwards.
void Drop(ComponentContainer* c) {
  ComponentContainerMgr::PreDeleteContainer(c);
  delete c;
}

// A quarter turn about y takes local x to world z and local z to world -x.
TEST_F(PathsTest, LedgeOnATurnedMovedContainer) {
  Ledges();
  Place({{"l", "ledge_on", Straight({0, 0, 0}, {6, 0, 0}), {10, 2, 5}, {0, kQuarter, 0, kQuarter}}});
  LedgeComponent* l = SpawnAs<LedgeComponent>("l");
  ASSERT_TRUE(l);
  ASSERT_EQ(PathMgr::HostNumPaths(), 1);
  EXPECT_EQ(l->GetPathType(), PATH_KIND_LEDGE);
  // Compares addresses: the ledge reads the track in place from the ROM instance, which therefore
  // has to outlive it.
  EXPECT_EQ(l->GetPath(), RomInstance_Track(l->GetParent()->GetRomInstance()));
  // The box: the key vectors in local space, grown by the margin.
  ExpectV(l->GetBox().min, -0.02f, -0.02f, -0.02f, "box min");
  ExpectV(l->GetBox().max, 6.02f, 0.02f, 0.02f, "box max");

  // Less the position (10, 2, 5) this is (0.2, 0.1, 3). Turned back, world z gives local x = 3 and
  // world x gives local z = -0.2. Halfway along the 6 units, the squared distance is 0.01 + 0.04 =
  // 0.05.
  const V_t beside = {10.2f, 2.1f, 8};  // local (3, 0.1, -0.2)
  f32 t = 0, d = 0, a = 0, b = 0;
  ASSERT_EQ(l->TestPoint(&beside, &t, &d, &a, &b), 1);
  EXPECT_NEAR(t, kSecond / 2, 1e-2f);
  EXPECT_NEAR(d, 0.05f, 1e-4f) << "squared distance";
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(b, kSecond);
  // Now 0.8 above the ledge: 0.64 + 0.04 = 0.68 squared, against 0.25 for the radius of 0.5.
  const V_t far = {10.2f, 2.8f, 8};
  EXPECT_EQ(l->TestPoint(&far, &t, &d, &a, &b), 0) << "outside the probe radius";

  V_t v;
  l->GetPosVec(kSecond / 2, &v, 0);
  ExpectV(v, 10, 2, 8, "position");
  // The length of 6 is the whole segment: the derivative is taken over the fraction of the
  // segment, not over time units, and is not normalised.
  l->GetTangent(kSecond / 2, &v);
  ExpectV(v, 0, 0, 6, "tangent: turned, not moved");
  EXPECT_NEAR(l->GetPosTime(&beside), kSecond / 2, 1e-2f);
  ExpectV(*l->GetNormal(), -1, 0, 0, "normal");
  u16 key = 0;
  PathMgr::Calc(l->GetPath(), l->GetParent()->GetCompMtx(), kSecond / 4, &key, &v);
  ExpectV(v, 0, 0, 6, "the manager's tangent");

  // Both ends count as outside: -1 at the start, 1 from the stop on, and 0 only strictly between
  // them.
  EXPECT_EQ(l->RangeCheck(0), -1);
  EXPECT_EQ(l->RangeCheck(kSecond / 2), 0);
  EXPECT_EQ(l->RangeCheck(kSecond), 1);
  EXPECT_EQ(l->RangeCheck(kSecond + 1), 1);
  EXPECT_EQ(l->GetStart(), 0.0f);
  EXPECT_EQ(l->GetStop(), kSecond);
}

// Type-16 keys time by their frame byte (x 160); their short keys add
// nothing to the box.
TEST_F(PathsTest, FrameTimedTrackStopsAtItsLastFrame) {
  Ledges();
  using namespace AnimWriter;
  Place({{"q", "ledge_on", Track(ANIMKEY_LINQ14, 2, 0, {LinQ14(0, 0, 0, 0x3F, 0), LinQ14(0, 0, 0, 0x3F, 30)})}});
  LedgeComponent* l = SpawnAs<LedgeComponent>("q");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->GetStart(), 0.0f);
  // The last key is at frame 30, and 30 x 160 = 4800, the same length as kSecond.
  EXPECT_EQ(l->GetStop(), 4800.0f);
  EXPECT_EQ(l->RangeCheck(4800.0f), 1);
  EXPECT_EQ(l->RangeCheck(0.0f), -1);
}

TEST_F(PathsTest, TrackPastItsEntryGivesAPathWithoutATrack) {
  Ledges();
  bake::Bytes cut = Straight({0, 0, 0}, {6, 0, 0});
  cut[5] = 3;  // three keys claimed, two stored
  Place({{"cut", "ledge_on", cut}});
  // The track is checked when the component is made, so the capture has to enclose the spawn.
  testing::internal::CaptureStderr();
  LedgeComponent* l = SpawnAs<LedgeComponent>("cut");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(l);
  EXPECT_NE(err.find("does not fit"), std::string::npos) << err;
  EXPECT_EQ(l->GetPath(), nullptr);
  EXPECT_EQ(PathMgr::HostNumPaths(), 1) << "registered all the same";
  ExpectV(l->GetBox().min, 0, 0, 0, "box unchanged");
  ExpectV(l->GetBox().max, 0, 0, 0, "box unchanged");
  // Without a track there is no range to leave, so time 0 gives 0 here and not the -1 of a real
  // start.
  EXPECT_EQ(l->RangeCheck(0), 0);
  EXPECT_EQ(l->GetStop(), 0.0f);
  // Starts at ones so that the zeros below show that GetPosVec writes its output even without a
  // track.
  V_t v = {1, 1, 1};
  l->GetPosVec(0, &v, 0);
  ExpectV(v, 0, 0, 0, "no position");
  EXPECT_EQ(Probe({0, 0, 0}, PATH_KIND_ANY).path, nullptr);
}

TEST_F(PathsTest, ProbeTakesTheNearestOfItsKind) {
  Ledges();
  // Two ledges on the same line (a tie), a nearer ledge below them, and a
  // ladder: all along x at z = 0.
  Place({{"tie_a", "ledge_on", Straight({0, 0, 0}, {6, 0, 0})},
         {"tie_b", "ledge_on", Straight({0, 0, 0}, {6, 0, 0})},
         {"near", "ledge_on", Straight({0, -0.3f, 0}, {6, -0.3f, 0})},
         {"lad", "ladder", Straight({0, -0.25f, 0}, {6, -0.25f, 0})}});
  // tie_a is spawned first and so registered first. The nearer ledge and the ladder stay out until
  // the tie has been probed.
  LedgeComponent* a = SpawnAs<LedgeComponent>("tie_a");
  LedgeComponent* b = SpawnAs<LedgeComponent>("tie_b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(Probe({3, 0.1f, 0}, PATH_KIND_LEDGE).path, a) << "a tie keeps the first registered";
  LedgeComponent* n = SpawnAs<LedgeComponent>("near");
  PathComponent* lad = SpawnAs<PathComponent>("lad");
  ASSERT_TRUE(n && lad);
  EXPECT_EQ(lad->GetPathType(), PATH_KIND_LADDER);

  struct Case {
    V_t at;
    u32 kind;
    PathISectInterface* want;
  };
  // At y = -0.2 the ladder is 0.05 away, near 0.1 and the ties 0.2. At y = 0.05 the ties are 0.05
  // away and the ladder 0.3. At y = 5 everything is out of reach.
  const Case cases[] = {
      {{3, -0.2f, 0}, PATH_KIND_LEDGE, n},                                          // near is 0.1 away, the ties 0.2
      {{3, -0.2f, 0}, PATH_KIND_LADDER, lad}, {{3, -0.2f, 0}, PATH_KIND_ANY, lad},  // the ladder is nearest of all
      {{3, 0.05f, 0}, PATH_KIND_ANY, a},      {{3, 0.05f, 0}, PATH_KIND_OTHER, nullptr},
      {{3, 0.05f, 0}, 0x12345678u, nullptr},  // unknown kind
      {{3, 5, 0}, PATH_KIND_ANY, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << std::hex << c.kind << " y " << c.at.y);
    Hit h = Probe(c.at, c.kind);
    EXPECT_EQ(h.path, c.want);
    if (h.path) {
      EXPECT_NEAR(h.time, kSecond / 2, 1e-2f);
      EXPECT_EQ(h.end, kSecond);
    }
  }
  Hit h = Probe({3, -0.2f, 0}, PATH_KIND_LEDGE);
  // The distance is squared: 0.1 away gives 0.01.
  EXPECT_NEAR(h.dist, 0.01f, 1e-4f);

  // Switched off by message: never hit; the ladder answers its own word.
  n->GetParent()->SendMsg((int)H("off"), 0);
  lad->GetParent()->SendMsg((int)H("off"), 0);
  // With near switched off the ties are next, 0.2 away and still inside the radius, and the first
  // registered wins again.
  EXPECT_EQ(Probe({3, -0.2f, 0}, PATH_KIND_LEDGE).path, a);
  EXPECT_EQ(Probe({3, -0.2f, 0}, PATH_KIND_LADDER).path, nullptr);
  lad->GetParent()->SendMsg((int)H("on"), 0);
  EXPECT_EQ(Probe({3, -0.2f, 0}, PATH_KIND_LADDER).path, lad);

  // Removing the first path moves the last one into its place.
  ASSERT_EQ(PathMgr::HostNumPaths(), 4);
  // The order a, b, near, lad becomes lad, b, near, so a removal changes the order that settles
  // later ties.
  Drop(a->GetParent());
  ASSERT_EQ(PathMgr::HostNumPaths(), 3);
  EXPECT_EQ(PathMgr::HostPath(0), lad);
  EXPECT_EQ(PathMgr::HostPath(1), b);
  EXPECT_EQ(PathMgr::HostPath(2), n);
  EXPECT_EQ(Probe({3, 0.05f, 0}, PATH_KIND_LEDGE).path, b);
}

TEST_F(PathsTest, APathOfTypeLedgeIsNoAnswerToTheLedgeProbe) {
  Ledges();
  EngineCompTest::Bake({{"fake_ledge", {{"path", (u32)PathComponent::TYPE, [](W& w) {
                                           w.Word(kIsActive, 1);
                                           w.Word(kType, H("ledge"));
                                           w.Float(kPathRadius, 0.5f);
                                         }}}}});
  Place({{"fake", "fake_ledge", Straight({0, 0, 0}, {6, 0, 0})},
         {"real", "ledge_on", Straight({0, -0.3f, 0}, {6, -0.3f, 0})}});
  PathComponent* fake = SpawnAs<PathComponent>("fake");
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fake->GetPathType(), PATH_KIND_LEDGE);
  EXPECT_EQ(Probe({3, 0.05f, 0}, PATH_KIND_ANY).path, fake) << "any kind still finds it";
  std::vector<u8> before(sizeof(PathComponent));
  // A copy of the object's bytes, compared at the end: a ledge probe that took this path for a
  // LedgeComponent could write into it.
  memcpy(before.data(), static_cast<void*>(fake), before.size());
  EXPECT_EQ(Probe({3, 0.05f, 0}, PATH_KIND_LEDGE).path, nullptr) << "the path alone: no ledge";
  LedgeComponent* real = SpawnAs<LedgeComponent>("real");
  ASSERT_NE(real, nullptr);
  // The path is 0.05 away and the real ledge 0.35, so distance alone would pick the path.
  EXPECT_EQ(Probe({3, 0.05f, 0}, PATH_KIND_LEDGE).path, real) << "the real ledge, though the path is nearer";
  EXPECT_EQ(Probe({3, 0.05f, 0}, PATH_KIND_LADDER).path, nullptr);
  EXPECT_EQ(memcmp(before.data(), static_cast<void*>(fake), before.size()), 0) << "the path's bytes are unchanged";
}

TEST_F(PathsTest, InactiveAtStartUntilSwitchedOn) {
  Ledges(false);
  Place({{"l", "ledge_on", Straight({0, 0, 0}, {6, 0, 0})}});
  LedgeComponent* l = SpawnAs<LedgeComponent>("l");
  ASSERT_TRUE(l);
  EXPECT_EQ(Probe({3, 0.1f, 0}, PATH_KIND_ANY).path, nullptr);
  l->TurnOn();
  EXPECT_EQ(Probe({3, 0.1f, 0}, PATH_KIND_ANY).path, l);
}

TEST_F(PathsTest, PersonLinkIsSetOnceAndClearedOnlyOnThePerson) {
  Ledges();
  Place({{"l", "ledge_on", Straight({0, 0, 0}, {6, 0, 0})}, {"m", "ledge_on", Straight({0, 1, 0}, {6, 1, 0})}});
  LedgeComponent* l = SpawnAs<LedgeComponent>("l");
  LedgeComponent* m = SpawnAs<LedgeComponent>("m");
  ASSERT_TRUE(l && m);
  auto p = std::make_unique<PersonSim>();
  auto q = std::make_unique<PersonSim>();
  p->mbActive = q->mbActive = 1;  // alive: the ledge holds its person by life
  // The person's link decides whether AddLedgePerson takes it, so both persons get a known link
  // before the first call.
  p->SetLedge(nullptr);
  q->SetLedge(l);  // already on this ledge: not taken as its person
  l->AddLedgePerson(q.get());
  EXPECT_EQ(l->GetLedgePerson(), nullptr);
  l->AddLedgePerson(p.get());
  EXPECT_EQ(p->GetLedge(), l);
  EXPECT_EQ(l->GetLedgePerson(), p.get());
  // Being on another ledge is no obstacle: m takes the person over from l without a removal first.
  m->AddLedgePerson(p.get());
  EXPECT_EQ(p->GetLedge(), m);
  m->RemoveLedgePerson(p.get());
  EXPECT_EQ(p->GetLedge(), nullptr);
  EXPECT_EQ(m->GetLedgePerson(), p.get()) << "the ledge keeps its last person";
}

TEST_F(PathsTest, DestroyingAPathClearsItsNeighboursLinks) {
  Ledges();
  Place({{"a", "ladder", Straight({0, 0, 0}, {0, 6, 0})},
         {"b", "ladder", Straight({0, 6, 0}, {0, 9, 0})},
         {"c", "ladder", Straight({0, 9, 0}, {0, 12, 0})}});
  PathComponent* a = SpawnAs<PathComponent>("a");
  PathComponent* b = SpawnAs<PathComponent>("b");
  PathComponent* c = SpawnAs<PathComponent>("c");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->GetNextPath(), nullptr) << "nothing in the data links paths";
  a->HostLinkNext(b);
  b->HostLinkNext(c);
  // The paths carry a second pair of links besides those set by HostLinkNext. Both pairs are
  // filled so that the destructor has to clear both.
  a->mpNextPath = b;
  b->mpPrevPath = a;
  b->mpNextPath = c;
  c->mpPrevPath = b;
  ASSERT_EQ(a->GetNextPath(), b);
  ASSERT_EQ(c->GetPrevPath(), b);
  // The middle path goes, since it alone has a neighbour on each side whose link would dangle.
  Drop(b->GetParent());
  EXPECT_EQ(a->GetNextPath(), nullptr);
  EXPECT_EQ(c->GetPrevPath(), nullptr);
  EXPECT_EQ(a->mpNextPath, nullptr);
  EXPECT_EQ(c->mpPrevPath, nullptr);
}

TEST_F(PathsTest, LadderFrameAndQueries) {
  Ledges();
  // Up the y axis with its normal toward -z: side = normal x tangent.
  Place({{"lad", "ladder", Straight({0, 0, 0}, {0, 4, 0}, {0, 0, -2}), {1, 0, 0}}});
  PathComponent* p = SpawnAs<PathComponent>("lad");
  ASSERT_TRUE(p);
  ExpectV(*p->GetNormal(), 0, 0, -1, "unit normal");
  ExpectV(*p->GetSide(), 1, 0, 0, "side");
  V_t v;
  p->GetPathTangent(&v, kSecond / 2, nullptr);
  ExpectV(v, 0, 1, 0, "unit tangent");
  f32 t = kSecond / 4;
  u16 key = 0;
  p->Calc(&t, &key, &v);
  // A quarter of the 4 units is y = 1, and the container's position adds x = 1.
  ExpectV(v, 1, 1, 0, "value, moved");
  p->CalcD(t, &key, &v);
  // Unlike GetPathTangent this is not normalised: it keeps the segment's length of 4.
  ExpectV(v, 0, 4, 0, "derivative");
  const V_t at = {1.1f, 3, 0};
  f32 d = 0;
  // Relative to the container the point is (0.1, 3, 0), and 3 of 4 units up is three quarters of
  // the time.
  EXPECT_EQ(p->FindClosestPoint(&at, &t, &d), 1);
  EXPECT_NEAR(t, kSecond * 0.75f, 1e-2f);
  EXPECT_NEAR(p->GetPosTime(&at), kSecond * 0.75f, 1e-2f);
  EXPECT_EQ(p->RangeCheck(kSecond), 1);
  EXPECT_EQ(Probe({1.1f, 3, 0}, PATH_KIND_LADDER).path, p);
}

TEST_F(PathsTest, PersistenceIsTheActiveBit) {
  Ledges();
  Place({{"l", "ledge_on", Straight({0, 0, 0}, {6, 0, 0})}, {"lad", "ladder", Straight({0, 0, 0}, {0, 4, 0})}});
  LedgeComponent* l = SpawnAs<LedgeComponent>("l");
  PathComponent* p = SpawnAs<PathComponent>("lad");
  ASSERT_TRUE(l && p);
  for (Component* c : {static_cast<Component*>(l), static_cast<Component*>(p)}) {
    SCOPED_TRACE(c == l ? "ledge" : "path");
    ASSERT_EQ(c->PersistenceSize(), 4u);
    // The nines past the fourth byte must survive, which shows that the save stays within its
    // declared size.
    u8 buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(c->PersistenceSave(buf), buf + 4);
    // The active bit has the value 4 in the word, which is stored high byte first and so lands in
    // the last byte.
    const u8 on[8] = {0, 0, 0, 4, 9, 9, 9, 9};
    EXPECT_EQ(0, memcmp(buf, on, 8));
    c->Message((int)H("off"));
    c->PersistenceSave(buf);
    EXPECT_EQ(0, memcmp(buf, "\0\0\0\0", 4));
    u8 word[4] = {0, 0, 0, 4};
    EXPECT_EQ(c->PersistenceLoad(word), word + 4);
    c->PersistenceSave(buf);
    EXPECT_EQ(buf[3], 4);
    u8 zero[4] = {0, 0, 0, 0};
    // Switched off by the load first, so that the bit seen afterwards can only come from the
    // reset.
    c->PersistenceLoad(zero);
    c->PersistenceReset();
    c->PersistenceSave(buf);
    EXPECT_EQ(buf[3], 4) << "reset: on at start";
  }
}

}  // namespace
}  // namespace pathtest
