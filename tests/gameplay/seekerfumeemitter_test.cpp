// The seeker fume emitter: its launch rhythm and horizontal launches, the
// done and clear messages, its saved on flag, and the reset that kills its
// live fumes instead of leaving them locked for ever.

#include <algorithm>
#include <cstring>

#include "components/componentcontainermgr.h"
#include "components/datacaps.h"
#include "gameplay/seekerfumeemittercomponent.h"
#include "tests/gameplay/gameplay_fixture.h"
#include "tools/bakelib/descwriter.h"

namespace gptest {
namespace {

// Steps an emitter inside a turret container and checks it against the fumes that SeekerFumeMgr
// holds. Settings fills a settings block and Emitter bakes it into a container that also carries a
// probe; a test then switches the emitter on by message or by TurnOn and steps frames. The fumes
// are shared state: the emitter counts them in mnLive and holds a lock on them, while the manager
// deletes those that are dead and unlocked in its own Update. So the tests look at both sides, and
// at gProbeMessages for what the emitter sent.
constexpr u32 kDone = 0xD0D0D0D0;
constexpr u32 kClear = 0xC1EA0001;
constexpr u32 kOn = 0x0A0A0A0A;

class SeekerFumeEmitterTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    // The manager has to stand before an emitter launches; without one no fume is made, as the
    // last test shows.
    SeekerFumeMgr::Create();
  }
  void TearDown() override {
    SeekerFumeMgr::Destroy();
    GameplayTest::TearDown();
  }
  static SeekerFumeEmitterSettings Settings(int number, float time) {
    // Value-initialised first, so no field is left indeterminate; tests that need doneMessage,
    // isActive or trailBallLength set them on the returned copy.
    SeekerFumeEmitterSettings s{};
    s.onMsg = kOn;
    s.clearMessage = kClear;
    s.number = number;
    s.time = time;
    s.speed = 5.0f;
    s.range = 100.0f;
    s.lifetime = 100.0f;
    s.rayRadius = 0.2f;
    s.isNoLockOn = 1;
    // The vertical part is twenty times the other two, so if the emitter let it through, the check
    // for a near-zero mVel.y would fail.
    s.spread = V_t{0.5f, 10.0f, 0.5f};
    return s;
  }
  // Each call overwrites mTurret, so a test that still needs an earlier turret must keep its own
  // pointer, and one that is done with it must delete it first.
  SeekerFumeEmitterComponent* Emitter(const SeekerFumeEmitterSettings& s) {
    AddArchetype("turret",
                 {P("e", (u32)SeekerFumeEmitterComponent::TYPE, s), P("p", ProbeComponent::TYPE, kNoSettings)});
    mTurret = Make("turret");
    return Get<SeekerFumeEmitterComponent>(mTurret);
  }
  ComponentContainer* mTurret = nullptr;
};

TEST_F(SeekerFumeEmitterTest, LaunchesOnePerIntervalAndAllHorizontally) {
  SeekerFumeEmitterComponent* e = Emitter(Settings(3, 0.5f));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mpDesc->isFadeOnLimit, 1);
  EXPECT_EQ(e->mpDesc->lockAngleCos, SeekerFumeEmitterComponent::CONE_COS);
  Frame(0.25f);
  EXPECT_EQ(e->mnEmitted, 0) << "off until switched on";
  mTurret->SendMsg((int)kOn, 0);
  // With a 0.5 s interval and 0.25 s updates, the first update launches at once and then every
  // second one does: updates 0, 2 and 4. Update 6 would be the turn of a fourth fume, and the
  // count staying at 3 shows the limit from Settings(3, ...).
  const int expect[] = {1, 1, 2, 2, 3, 3, 3};  // at 0, 0.5 and 1.0 s
  for (int i = 0; i < 7; i++) {
    Frame(0.25f);
    EXPECT_EQ(e->mnEmitted, expect[i]) << "update " << i;
  }
  ASSERT_EQ(SeekerFumeMgr::NumFumes(), 3);
  for (int i = 0; i < 3; i++) {
    SeekerFume* f = SeekerFumeMgr::GetFume(i);
    EXPECT_EQ(f->mnLock, 1);
    EXPECT_NEAR(f->mVel.y, 0.0f, 0.05f) << "fume " << i << ": no vertical spread";
  }
  EXPECT_EQ(e->IsDead(), 0) << "its fumes live";
}

TEST_F(SeekerFumeEmitterTest, NothingToEmitSendsTheDoneMessageAtOnce) {
  SeekerFumeEmitterSettings s = Settings(0, 0.5f);
  s.doneMessage = kDone;
  SeekerFumeEmitterComponent* e = Emitter(s);
  e->TurnOn();
  // Cleared after TurnOn, so only what the emitter sends from its update is counted.
  gProbeMessages.clear();
  Frame();
  EXPECT_EQ(std::count(gProbeMessages.begin(), gProbeMessages.end(), (int)kDone), 1);
  EXPECT_EQ(e->mbOn, 0);
  EXPECT_EQ(SeekerFumeMgr::NumFumes(), 0);
}

TEST_F(SeekerFumeEmitterTest, TheClearMessageKillsLiveFumesOnly) {
  SeekerFumeEmitterComponent* e = Emitter(Settings(2, 0.1f));
  e->TurnOn();
  mTurret->SendMsg((int)kClear, 0);
  EXPECT_EQ(e->mbOn, 1) << "no fume lives: nothing happens";
  // Two updates launch both fumes; the third shows that the count stops at two.
  Frames(3, 0.1f);
  ASSERT_EQ(e->mnLive, 2);
  mTurret->SendMsg((int)kClear, 0);
  EXPECT_EQ(e->mbOn, 0);
  EXPECT_EQ(e->mnLive, 0);
  // The clear kills and unlocks the fumes but does not delete them: the manager still lists both
  // until its own Update, so GetFume(0) may still be read here.
  ASSERT_EQ(SeekerFumeMgr::NumFumes(), 2);
  EXPECT_TRUE(SeekerFumeMgr::GetFume(0)->IsDead());
  SeekerFumeMgr::Update(0.1f);
  EXPECT_EQ(SeekerFumeMgr::NumFumes(), 0) << "dead and unlocked: deleted";
}

TEST_F(SeekerFumeEmitterTest, SavesItsOnFlagAndAResetForgetsItsFumes) {
  SeekerFumeEmitterSettings s = Settings(2, 0.1f);
  s.isActive = 1;
  SeekerFumeEmitterComponent* e = Emitter(s);
  EXPECT_EQ(e->mbOn, 1) << "on at start";
  u8 block[4] = {};
  ASSERT_EQ(e->PersistenceSize(), 4u);
  EXPECT_EQ(e->PersistenceSave(block), block + 4);
  // The flag is saved as a 32-bit word with its most significant byte first, so 1 ends up in the
  // last byte.
  const u8 on[4] = {0, 0, 0, 1};
  EXPECT_EQ(memcmp(block, on, 4), 0);
  // Switched off first, so that only the load can account for mbOn being 1 again.
  e->TurnOff();
  EXPECT_EQ(e->PersistenceLoad(block), block + 4);
  EXPECT_EQ(e->mbOn, 1);

  Frame(0.1f);
  ASSERT_EQ(e->mnLive, 1);
  // This pointer stays usable across the reset, because a reset only kills and unlocks the fume;
  // the manager's Update further down deletes it.
  SeekerFume* f = SeekerFumeMgr::GetFume(0);
  e->PersistenceReset();
  EXPECT_EQ(e->mnLive, 0);
  EXPECT_TRUE(f->IsDead());
  EXPECT_EQ(f->mnLock, 0);
  EXPECT_EQ(f->mpDesc, nullptr) << "the fume no longer points at the emitter's desc";
  // The emitter is on again because isActive is 1, and its count restarts from 0, so it may launch
  // its full number once more.
  EXPECT_EQ(e->mbOn, 1);
  EXPECT_EQ(e->mnEmitted, 0);
  SeekerFumeMgr::Update(0.1f);
  EXPECT_EQ(SeekerFumeMgr::NumFumes(), 0);
}

TEST_F(SeekerFumeEmitterTest, DestroyingTheEmitterFreesItsFumes) {
  SeekerFumeEmitterComponent* e = Emitter(Settings(1, 0.1f));
  e->TurnOn();
  Frame(0.1f);
  ASSERT_EQ(SeekerFumeMgr::NumFumes(), 1);
  SeekerFume* f = SeekerFumeMgr::GetFume(0);
  // The same two steps the container manager takes: the pre-delete pass while the components are
  // whole, then the delete. The fume outlives both, since the manager owns it, so f can be read
  // afterwards.
  ComponentContainerMgr::PreDeleteContainer(mTurret);
  delete mTurret;
  EXPECT_TRUE(f->IsDead());
  SeekerFumeMgr::Update(0.1f);
  EXPECT_EQ(SeekerFumeMgr::NumFumes(), 0);
}

// The manager's Flush (every checkpoint restart) deletes fumes an emitter
// still lists: the emitter drops them unseen, its live count falls to 0, and
// switched on again it emits anew.
TEST_F(SeekerFumeEmitterTest, AFlushDeletesItsFumesAndItEmitsAgainWhenSwitchedOn) {
  SeekerFumeEmitterSettings s = Settings(2, 0.1f);
  s.doneMessage = kDone;
  SeekerFumeEmitterComponent* e = Emitter(s);
  mTurret->SendMsg((int)kOn, 0);
  Frame(0.1f);
  Frame(0.1f);
  ASSERT_EQ(e->mnLive, 2);
  ASSERT_EQ(SeekerFumeMgr::NumFumes(), 2);
  // Flush takes the fumes although the emitter still holds a lock on each, unlike Update, which
  // deletes only unlocked ones.
  SeekerFumeMgr::Flush();
  ASSERT_EQ(SeekerFumeMgr::NumFumes(), 0);
  // Cleared here so that the count below covers only the frames after the flush; over three of
  // them the done message must come exactly once.
  gProbeMessages.clear();
  for (int i = 0; i < 3; i++) {
    Frame(0.1f);
    SeekerFumeMgr::Update(0.1f);
  }
  EXPECT_EQ(e->mnLive, 0);
  EXPECT_EQ(e->IsDead(), 1);
  EXPECT_EQ(std::count(gProbeMessages.begin(), gProbeMessages.end(), (int)kDone), 1) << "all spent";
  mTurret->SendMsg((int)kOn, 0);
  Frame(0.1f);
  EXPECT_EQ(e->mnLive, 1);
  EXPECT_EQ(SeekerFumeMgr::NumFumes(), 1);
  EXPECT_EQ(SeekerFumeMgr::GetFume(0)->mnLock, 1) << "held by the emitter again";
}

// An emitter destroyed after a flush, before its next update, while another
// emitter's fume lives (it may sit in a freed fume's place): it touches only
// what is its own, and the other fume is left alone.
TEST_F(SeekerFumeEmitterTest, AnEmitterDestroyedAfterAFlushLeavesTheOtherEmittersFumeAlone) {
  SeekerFumeEmitterComponent* first = Emitter(Settings(2, 0.1f));
  ComponentContainer* firstTurret = mTurret;
  first->TurnOn();
  Frame(0.1f);
  Frame(0.1f);
  ASSERT_EQ(first->mnLive, 2);
  SeekerFumeMgr::Flush();
  // Made directly and not through Emitter: the archetype is already registered, and mTurret keeps
  // pointing at the first turret.
  ComponentContainer* second = Make("turret");
  auto* other = Get<SeekerFumeEmitterComponent>(second);
  ASSERT_NE(other, nullptr);
  other->TurnOn();
  // Only the second emitter is updated. A Frame would also update the first, which would then drop
  // its flushed fumes before it is destroyed, and the case under test would be lost.
  other->Update(0.1f);
  ASSERT_EQ(SeekerFumeMgr::NumFumes(), 1);
  SeekerFume* survivor = SeekerFumeMgr::GetFume(0);
  ComponentContainerMgr::PreDeleteContainer(firstTurret);
  delete firstTurret;
  EXPECT_FALSE(survivor->IsDead());
  EXPECT_EQ(survivor->mnLock, 1);
  EXPECT_NE(survivor->mpDesc, nullptr);
  SeekerFumeMgr::Update(0.1f);
  EXPECT_EQ(SeekerFumeMgr::NumFumes(), 1);
  EXPECT_EQ(other->mnLive, 1);
}

TEST_F(SeekerFumeEmitterTest, AFactionListOverrideIsConvertedOrRefusedWhole) {
  SeekerFumeEmitterComponent* e = Emitter(Settings(1, 0.1f));
  const u32 kFactions = 0x0435FA43;
  // The announced count is kept apart from the items so that a list can lie about its length. In
  // the last case 0x40000001 items of 4 bytes come to 0x100000004, which wraps to 4 in 32 bits,
  // just the size of the one item present.
  struct Case {
    const char* name;
    std::vector<u32> items;
    u32 count;
    u32 factions;
  } cases[] = {
      {"neutral and enemies", {H("neutral"), H("enemies")}, 2, FUME_TRIGGER_NEUTRAL | FUME_TRIGGER_ENEMIES},
      {"short: announces more than it holds", {H("player")}, 3, 0x1234},
      {"over-long: a count whose bytes wrap round", {H("player")}, 0x40000001u, 0x1234},
  };
  for (const Case& k : cases) {
    bakelib::OverrideWriter w;
    w.List(kFactions, k.items, k.count);
    // Set anew for each case: a refused list must leave 0x1234 whole, neither cleared nor partly
    // filled with the names that could be read.
    e->mSettings.factions = 0x1234;
    e->LoadParams(reinterpret_cast<const ComponentHeader*>(w.Finish().data()), 0);
    EXPECT_EQ(e->mSettings.factions, k.factions) << k.name;
  }
}

TEST_F(SeekerFumeEmitterTest, ATrailBeyondItsCapIsRefusedOnceAndNoManagerEmitsNothing) {
  // The cap itself, one above it, and the largest s32, where any sum or product with the length
  // would overflow.
  for (s32 length : {FUME_MAX_TRAIL_BALLS, FUME_MAX_TRAIL_BALLS + 1, 0x7FFFFFFF}) {
    SCOPED_TRACE(length);
    SeekerFumeEmitterSettings s = Settings(1, 0.1f);
    s.trailBallLength = length;
    testing::internal::CaptureStderr();
    SeekerFumeEmitterComponent* e = Emitter(s);
    ASSERT_NE(e, nullptr);
    mTurret->SendMsg((int)kOn, 0);
    Frame(0.25f);
    const std::string out = testing::internal::GetCapturedStderr();
    const bool capped = length <= FUME_MAX_TRAIL_BALLS;
    // A length above the cap becomes 0 and is not clamped to the cap; the fume is still launched,
    // but without trail slots.
    EXPECT_EQ(e->mpDesc->trailBallLength, capped ? length : 0);
    EXPECT_EQ(out.find("beyond its cap") == std::string::npos, capped) << out;
    ASSERT_EQ(SeekerFumeMgr::NumFumes(), 1);
    EXPECT_EQ(SeekerFumeMgr::GetFume(0)->mnTrailSlots, capped ? length : 0);
    ComponentContainerMgr::PreDeleteContainer(mTurret);
    delete mTurret;
    // Empties the manager so that the next length starts from no fumes and its count of 1 holds.
    SeekerFumeMgr::Flush();
  }
  // Without the manager nothing would own a fume: none is made, one report.
  SeekerFumeMgr::Destroy();
  SeekerFumeEmitterComponent* e = Emitter(Settings(3, 0.1f));
  testing::internal::CaptureStderr();
  mTurret->SendMsg((int)kOn, 0);
  for (int i = 0; i < 5; i++) Frame(0.25f);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(e->mnEmitted, 0);
  // Equal first and last positions mean at most one report. Both are npos when there is none, so
  // the next check is needed to prove there was one.
  EXPECT_EQ(out.find("no fume manager"), out.rfind("no fume manager")) << out;
  EXPECT_NE(out.find("no fume manager"), std::string::npos);
  // Puts a manager back for TearDown to destroy.
  SeekerFumeMgr::Create();
}

}  // namespace
}  // namespace gptest
