// Seeker fumes: the limits at the first update, the target search by
// distance over heat inside the owner's cone, the steering's speed clamp
// and straight flight, and the manager's deletion of dead, unlocked fumes.

#include "gameplay/seekerfume.h"

#include <cmath>
#include <cstring>
#include <string>

#include "character/attackphantomcomponent.h"
#include "components/componentcontainermgr.h"
#include "components/descmgr.h"
#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "core/brixvect.h"
#include "gameplay/heatcomponent.h"
#include "script/objectref.h"
#include "tests/gameplay/gameplay_fixture.h"
#include "tools/bakelib/descwriter.h"

namespace gptest {
namespace {

// Fumes are launched from the fixture's own mDesc, which a test edits before the launch or even
// during the flight. The long lifetime and range keep those limits out of the way unless a test
// sets them.
class SeekerFumeTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    SeekerFumeMgr::Create();
    SeekerFumeDesc_Defaults(&mDesc);
    mDesc.lifetime = 100.0f;
    mDesc.lockOnRange = 100.0f;
  }
  void TearDown() override {
    // Destroying the manager comes before the base teardown, because the fumes hold bodies,
    // listeners and containers of that world.
    SeekerFumeMgr::Destroy();
    GameplayTest::TearDown();
  }
  // A fume at the origin flying along +z, owned by a container facing +z.
  SeekerFume* Launch(ComponentContainer* owner = nullptr, V_t dir = {0, 0, 1}) {
    // Nobody deletes the result here: the fume enters the manager's list, and Update, Flush or
    // Destroy deletes it. A test must not use the pointer after that. The fume keeps reading mDesc
    // through the pointer it gets.
    return new SeekerFume(&kIdentity, &dir, &mDesc, owner, 1.0f, 0);
  }
  // A heat source: a neutral trigger volume with a heat value.
  static ComponentContainer* HeatSource(const char* name, V_t at, float heat) {
    // Every call registers an archetype under the given name, so each source in a test needs a
    // name of its own.
    TriggerSettings t{};
    t.onAtStart = 1;
    t.range = 0.5f;
    t.triggerBits = FUME_TRIGGER_NEUTRAL;
    HeatSettings h{heat};
    AddArchetype(name, {P("t", TriggerComponent::TYPE, t), P("h", (u32)HeatComponent::TYPE, h)});
    return Make(name, At(at.x, at.y, at.z), 0);
  }
  SeekerFumeDesc mDesc;
};

TEST_F(SeekerFumeTest, LimitsAtTheFirstUpdate) {
  AddArchetype("boom", {P("p", ProbeComponent::TYPE, kNoSettings)});
  struct Case {
    const char* name;
    int fade, explode;
    u32 flags;
    bool started;
  } cases[] = {
      {"explodes", 0, 1, SeekerFume::F_EXPLODED | SeekerFume::F_STOPPED, true},
      {"flies on", 0, 0, 0, false},
      {"fades", 1, 1, SeekerFume::F_FADING | SeekerFume::F_STOPPED, false},
  };
  // A lifetime of 0 puts the very first update past the limit. The table shows the precedence:
  // with both settings on, fading wins and no explosion starts; with neither, the fume flies on.
  for (const Case& k : cases) {
    // The probe's messages are shared by all cases, so a start left from an earlier one would
    // count here.
    gProbeMessages.clear();
    mDesc.lifetime = 0.0f;
    mDesc.isFadeOnLimit = k.fade;
    mDesc.isExplodeOnContact = k.explode;
    // The explosion is an archetype with a probe in it, which makes its start message visible to
    // the test.
    mDesc.expParticle = H("boom");
    SeekerFume* f = Launch();
    f->Update(1.0f / 60.0f);
    // The dead flag is masked out, so the table says nothing about it.
    EXPECT_EQ(f->mFlags & ~SeekerFume::F_DEAD, k.flags) << k.name;
    bool started = false;
    for (int m : gProbeMessages) started |= m == MSG_START;
    EXPECT_EQ(started, k.started) << k.name << ": the explosion container gets start";
    // The fume goes before the next case changes the descriptor that it still points to.
    SeekerFumeMgr::Flush();
  }
  Frames(2);  // the released explosion is dead and unlocked: the world deletes it
}

TEST_F(SeekerFumeTest, TheSourceWithTheLeastDistanceOverHeatWins) {
  AddArchetype("turret", {P("p", ProbeComponent::TYPE, kNoSettings)});
  ComponentContainer* owner = Make("turret");
  ComponentContainer* nearCool = HeatSource("a", {0, 0, 4}, 1.0f);
  ComponentContainer* farHot = HeatSource("b", {0, 0, 6}, 4.0f);
  // Its score would be 16.25 / 100, about 0.16, and would beat both others, so the test fails if
  // the cone is ignored. It lies some 83 degrees off the +z axis.
  HeatSource("side", {4, 0, 0.5f}, 100.0f);  // outside the 30 degree cone
  const u32 heatActs = InPlay_Acts(INPLAY_COMPONENT, (u32)HeatComponent::TYPE);
  Frame();
  EXPECT_EQ(InPlay_Acts(INPLAY_COMPONENT, (u32)HeatComponent::TYPE), heatActs) << "placed sources are set-up";
  SeekerFume* f = Launch(owner);
  f->Update(1.0f / 60.0f);
  TriggerMgr::Update(1.0f / 60.0f);
  ASSERT_NE(f->mpTarget, nullptr);
  // The score is the squared distance over the heat, and the lowest wins: 6 x 6 / 4 = 9 against 4
  // x 4 / 1 = 16.
  EXPECT_EQ(f->mpTarget->GetParent(), farHot) << "36 / 4 beats 16 / 1";
  EXPECT_GT(InPlay_Acts(INPLAY_COMPONENT, (u32)HeatComponent::TYPE), heatActs) << "a source's heat drew the fume";
  EXPECT_NE(f->mpTarget->GetParent(), nearCool);

  // Releasing only empties the target; it is the next update that searches again.
  f->ReleaseTarget();
  EXPECT_EQ(f->mpTarget, nullptr);
  f->Update(1.0f / 60.0f);  // the re-search reports every source again
  ASSERT_NE(f->mpTarget, nullptr);
  EXPECT_EQ(f->mpTarget->GetParent(), farHot);
}

// The target is held only while the fume's listener holds the pair: the
// source's trigger deleted under a locked fume reports its exit at once, and
// a fume that passes its target lets it go with its listener, so a source
// deleted later is never read.
TEST_F(SeekerFumeTest, ATargetIsLetGoBeforeItsSourceCanGo) {
  AddArchetype("turret", {P("p", ProbeComponent::TYPE, kNoSettings)});
  ComponentContainer* owner = Make("turret");
  // The first round deletes the source under a locked fume; the second lets the fume fly past its
  // target first.
  for (bool passed : {false, true}) {
    SCOPED_TRACE(passed);
    ComponentContainer* source = HeatSource(passed ? "b" : "a", {0, 0, 4}, 1.0f);
    Frame();
    SeekerFume* f = Launch(owner);
    f->Update(1.0f / 60.0f);
    TriggerMgr::Update(1.0f / 60.0f);
    ASSERT_NE(f->mpTarget, nullptr);
    if (passed) {
      // The body is moved to z = 6, beyond the source at 4, so the next update finds the target
      // behind the fume.
      f->mpBody->setPosition(hkVector4(0, 0, 6));
      f->Update(1.0f / 60.0f);
      EXPECT_EQ(f->mpListener, nullptr) << "the listener goes once the target is passed";
      EXPECT_EQ(f->mpTarget, nullptr) << "and reports the target's exit";
    }
    // The container is taken out of the world in this call and freed in the next; the order
    // matters.
    ComponentContainerMgr::PreDeleteContainer(source);
    delete source;
    EXPECT_EQ(f->mpTarget, nullptr);
    // A few more frames show that no later update takes up the deleted source again.
    for (int i = 0; i < 3; i++) {
      SeekerFumeMgr::Update(1.0f / 60.0f);
      Frame();
    }
    EXPECT_EQ(f->mpTarget, nullptr);
    SeekerFumeMgr::Flush();
  }
}

// The trail container is kept by the fume's creation lock: the container
// flush that a restart makes before the fume flush leaves it, and the fume's
// deletion lets it go.
TEST_F(SeekerFumeTest, TheContainerFlushOfARestartLeavesAFumesTrailToTheFume) {
  AddArchetype("trail", {P("p", ProbeComponent::TYPE, kNoSettings)});
  mDesc.trailParticles = H("trail");
  SeekerFume* f = Launch();
  ASSERT_NE(f->mpTrail, nullptr);
  // The reference reads as null once its container is deleted, so it can still be asked after the
  // flush below has deleted the fume, when f->mpTrail can no longer be read.
  HostRef<ComponentContainer> trail(f->mpTrail);
  ComponentContainerMgr::Flush();
  EXPECT_EQ(trail.Get(), f->mpTrail);
  SeekerFumeMgr::Flush();
  EXPECT_EQ(trail.Get(), nullptr);
}

TEST_F(SeekerFumeTest, SteeringNeverPassesTheSpeed) {
  SeekerFume* f = Launch();
  ASSERT_NE(f->mpAction, nullptr);
  V_t accels[] = {{500, 0, 0}, {0, -800, 0}, {0, 0, 40}, {0, 9.81f, 0}};
  // The same body is used throughout, so each acceleration acts on the speed left by the one
  // before. The first adds 500 / 60, about 8.3, in one step, more than the whole default speed of
  // 5, so the clamp has to work.
  for (const V_t& a : accels) {
    f->mpAction->mAccel = a;
    // The action is called directly with a step of 1/60 second, so no physics step or damping can
    // hide a speed that is too high.
    f->mpAction->applyAction(hkStepInfo(0.0f, 1.0f / 60.0f));
    hkVector4 v = f->mpBody->getLinearVelocity();
    EXPECT_LE(std::sqrt(v(0) * v(0) + v(1) * v(1) + v(2) * v(2)), mDesc.speed * 1.0001f) << a.x << "," << a.y;
  }
}

TEST_F(SeekerFumeTest, WithoutATargetTheFumeKeepsItsHeading) {
  mDesc.isNoLockOn = 1;
  SeekerFume* f = Launch(nullptr, V_t{1, 0, 0});
  for (int i = 0; i < 120; i++) {
    SeekerFumeMgr::Update(1.0f / 60.0f);  // the steering is set before each step
    HavokPhysics::Update(1.0f / 60.0f);
  }
  // The last physics step came after the last fume update, so the velocity and matrix are fetched
  // from the body once more.
  f->CalcMtx();
  EXPECT_NEAR(f->mVel.x, mDesc.speed, 0.05f);  // less the body's slight damping
  EXPECT_NEAR(f->mVel.z, 0.0f, 1e-3f);
  EXPECT_NEAR(f->mMtx.m[3][2], 0.0f, 1e-3f);
  // 2 s of the 0.01 left over the world's gravity: 0.5 x 0.01 x 4 = 0.02.
  EXPECT_GT(f->mMtx.m[3][1], 0.0f);
  EXPECT_LT(f->mMtx.m[3][1], 0.05f);
  // 120 steps are 2 seconds, and 2 x 5 = 10 units along the launch direction. Row 3 of the matrix
  // is the position.
  EXPECT_NEAR(f->mMtx.m[3][0], 10.0f, 0.2f);
}

TEST_F(SeekerFumeTest, TheManagerDeletesDeadUnlockedFumesAndUpdatesLockedOnes) {
  SeekerFume* a[3];
  // Three neighbours die together because a loop that steps past the slot it has just emptied
  // would leave one of them behind.
  for (auto& f : a) {
    f = Launch();
    f->Kill();
  }
  SeekerFume* held = Launch();
  // The lock keeps the dead fume from deletion, so the next update has to tell it from the three
  // others.
  held->Lock();
  held->Kill();
  ASSERT_EQ(SeekerFumeMgr::NumFumes(), 4);
  SeekerFumeMgr::Update(0.25f);
  ASSERT_EQ(SeekerFumeMgr::NumFumes(), 1) << "three dead in a row go in one update";
  EXPECT_EQ(SeekerFumeMgr::GetFume(0), held);
  // 0.25 and 0.5 are exact in binary, so the ages can be compared without a tolerance.
  EXPECT_EQ(held->mfAge, 0.25f) << "a locked fume is updated although dead";
  SeekerFumeMgr::Update(0.25f);
  EXPECT_EQ(held->mfAge, 0.5f);
  held->Unlock();
  SeekerFumeMgr::Update(0.25f);
  EXPECT_EQ(SeekerFumeMgr::NumFumes(), 0);

  Launch();
  Launch();
  // Unlike Update, the flush also deletes fumes that are still alive.
  SeekerFumeMgr::Flush();
  EXPECT_EQ(SeekerFumeMgr::NumFumes(), 0);
}

TEST_F(SeekerFumeTest, TrailPhantomsFollowAndANegativeLengthMakesNone) {
  // A negative length must count as no slots; used as an array size it would be invalid.
  mDesc.trailBallLength = -3;
  SeekerFume* none = Launch();
  EXPECT_EQ(none->mnTrailSlots, 0);
  none->Update(0.5f);  // and flies without them

  mDesc.trailBallLength = 2;
  SeekerFume* f = Launch();
  ASSERT_EQ(f->mnTrailSlots, 2);
  f->Update(0.01f);
  // One update fills one slot and moves the index on, here from 0 to 1 of 2.
  EXPECT_EQ(f->mpTrailSlots[0].inWorld, 1u);
  EXPECT_EQ(f->mnNextTrailSlot, 1);
  f->Kill();
  EXPECT_EQ(f->mpTrailSlots[0].inWorld, 0u) << "killing takes the trail out of the world";
  EXPECT_EQ(f->mnNextTrailSlot, 0);
}

TEST_F(SeekerFumeTest, AReturningFumePastItsLimitDropsItsTargetsAndFliesHome) {
  AddArchetype("turret", {P("p", ProbeComponent::TYPE, kNoSettings)});
  ComponentContainer* owner = Make("turret");
  HeatSource("a", {0, 0, 4}, 1.0f);
  Frame();
  mDesc.isReturning = 1;
  // The limit falls after about 30 of the 180 updates, which leaves time for the way back.
  mDesc.lifetime = 0.5f;
  SeekerFume* f = Launch(owner);
  float farthest = 0.0f;
  int lockedPastLimit = 0, steeredAway = 0;
  for (int i = 0; i < 180; i++) {
    f->Update(1.0f / 60.0f);
    // Only updates past the limit count, and only while the fume is more than 0.1 out along +z.
    // There home lies toward -z, so steering home means a negative z acceleration; closer in, the
    // sign would prove nothing.
    if (f->mfAge > mDesc.lifetime && f->mMtx.m[3][2] > 0.1f) {
      // The comparisons add 0 or 1, so these count updates. A target may be held at the end of an
      // update, but it must not have steered that update.
      lockedPastLimit += f->mpTarget != nullptr;  // taken by this update's re-search
      steeredAway += f->mpAction->mAccel.z >= 0.0f;
    }
    HavokPhysics::Update(1.0f / 60.0f);
    TriggerMgr::Update(1.0f / 60.0f);
    // The farthest point is kept so that the last check can show the fume came back from it.
    farthest = std::fmax(farthest, f->mMtx.m[3][2]);
  }
  EXPECT_GT(lockedPastLimit, 0) << "the source is found again and again";
  EXPECT_EQ(steeredAway, 0) << "but the next update drops it: the fume steers home";
  EXPECT_EQ(f->mFlags & (SeekerFume::F_STOPPED | SeekerFume::F_DEAD), 0u) << "the limit never stops it";
  EXPECT_LT(f->mVel.z, 0.0f) << "it turned home";
  EXPECT_LT(f->mMtx.m[3][2], farthest);
}

// The turret that fired a fume can go while the fume flies: the fume then
// measures from its launch point and searches without the owner's cone.
TEST_F(SeekerFumeTest, AFumeOutlivesItsOwner) {
  AddArchetype("turret", {P("p", ProbeComponent::TYPE, kNoSettings)});
  // The owner stands at z = -1 and the fume starts at 0, so the two possible answers of OwnerPos
  // can be told apart.
  ComponentContainer* owner = Make("turret", At(0, 0, -1));
  HeatSource("a", {0, 0, 6}, 1.0f);
  Frame();
  SeekerFume* f = Launch(owner);
  V_t at = f->OwnerPos();
  EXPECT_FLOAT_EQ(at.z, -1.0f) << "the owner's place while it lives";
  for (int i = 0; i < 10; i++) {
    f->Update(1.0f / 60.0f);
    HavokPhysics::Update(1.0f / 60.0f);
    TriggerMgr::Update(1.0f / 60.0f);
  }
  // The fume has already flown for 10 steps and may hold a target when its owner goes.
  ComponentContainerMgr::PreDeleteContainer(owner);
  delete owner;
  EXPECT_EQ(f->OwnerMtx(), nullptr);
  at = f->OwnerPos();
  EXPECT_FLOAT_EQ(at.z, 0.0f) << "the launch point once it is gone";
  // Another 30 updates run without the owner, so any use of it in the search or the steering would
  // show up here.
  for (int i = 0; i < 30; i++) {
    f->Update(1.0f / 60.0f);
    HavokPhysics::Update(1.0f / 60.0f);
    TriggerMgr::Update(1.0f / 60.0f);
  }
  EXPECT_GT(f->mMtx.m[3][2], 0.0f) << "it flies on";
}

TEST_F(SeekerFumeTest, TheTextAndBinaryDescriptorsGiveTheSameRecord) {
  ASSERT_TRUE(DescMgr::Create(0x10000));
  ASSERT_TRUE(SeekerFumeDesc_Register());
  const DescMgr::DescType* t = DescMgr::FindType((u32)SEEKERFUME_DESC_TYPE);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->size, 104u);
  EXPECT_EQ(t->fieldCount, 25);
  EXPECT_EQ(t->fields[0].type, (u32)DESC_GROUP);
  // The first descriptor names no attributes, so all its fields come from the table's defaults;
  // the second sets several of different kinds.
  const char text[] =
      "<descriptors><seekerfume name=\"bare\"><rangedattack/></seekerfume>"
      "<seekerfume name=\"homing\"><rangedattack rayid=\"fumeball\" speed=\"8\" lockangle=\"60\" "
      "isreturning=\"1\" trailballlength=\"4\" wobble=\"1 2 3\" targetfaction=\"268435456\"/></seekerfume>"
      "</descriptors>";
  DescMgr::AddXML(text, (int)strlen(text), 1);
  const auto* bare = static_cast<const SeekerFumeDesc*>(DescMgr::FindName("bare", SEEKERFUME_DESC_TYPE));
  const auto* homing = static_cast<const SeekerFumeDesc*>(DescMgr::FindName("homing", SEEKERFUME_DESC_TYPE));
  ASSERT_NE(bare, nullptr);
  ASSERT_NE(homing, nullptr);
  SeekerFumeDesc def;
  SeekerFumeDesc_Defaults(&def);
  EXPECT_NEAR(bare->lockAngleCos, def.lockAngleCos, 1e-6f) << "the angle is kept as its cosine";
  // Only the cosine may differ by rounding, so it is copied over before the two records are
  // compared byte for byte.
  def.lockAngleCos = bare->lockAngleCos;
  EXPECT_EQ(memcmp(bare, &def, sizeof def), 0) << "the table's defaults";
  EXPECT_EQ(homing->rayId, H("fumeball"));
  EXPECT_EQ(homing->speed, 8.0f);
  // The text gives 60 degrees and the record holds cos 60 = 0.5.
  EXPECT_NEAR(homing->lockAngleCos, 0.5f, 1e-6f);
  EXPECT_EQ(homing->isReturning, 1);
  EXPECT_EQ(homing->trailBallLength, 4);
  EXPECT_EQ(homing->wobble.z, 3.0f);

  // The parsed records are written to a binary file under new names, so that both forms are in the
  // manager together and can be compared.
  bakelib::DescFileWriter w;
  for (const char* name : {"bare", "homing"})
    ASSERT_TRUE(w.Add(H((std::string(name) + "_bin").c_str()), (u32)SEEKERFUME_DESC_TYPE, 2, t->fields, t->fieldCount,
                      DescMgr::FindName(name, SEEKERFUME_DESC_TYPE), t->size));
  ASSERT_TRUE(DescMgr::LoadFile((const char*)w.Bytes().data(), (int)w.Bytes().size()));
  for (const char* name : {"bare", "homing"}) {
    const void* b = DescMgr::FindName((std::string(name) + "_bin").c_str(), SEEKERFUME_DESC_TYPE);
    ASSERT_NE(b, nullptr) << name;
    // The comparison covers all 104 bytes of the record, the size checked above.
    EXPECT_EQ(memcmp(b, DescMgr::FindName(name, SEEKERFUME_DESC_TYPE), 104), 0) << name;
  }
  DescMgr::Destroy();
}

TEST_F(SeekerFumeTest, OwnerAndMultiplierReachEveryAttackPhantomOfTheTree) {
  AttackPhantomSettings s{};
  s.damage = 2.0f;
  s.radius = 0.2f;
  // Two phantoms in each container show that the calls don't stop at the first one they find.
  AddArchetype("ball", {P("a", AttackPhantomComponent::TYPE, s), P("b", AttackPhantomComponent::TYPE, s)});
  ComponentContainer* body = Make("ball");
  ComponentContainer* child = Make("ball", kIdentity, 0, body);
  ComponentContainer* grandchild = Make("ball", kIdentity, 0, child);
  AddArchetype("turret", {P("p", ProbeComponent::TYPE, kNoSettings)});
  ComponentContainer* attacker = Make("turret");
  SeekerFume::SetPhantomOwner(body, attacker, 0);
  SeekerFume::SetPhantomDmgMultiplier(body, 1.5f);
  for (ComponentContainer* c : {body, child, grandchild}) {
    // The array has room for more than the two expected, so an extra phantom would be counted and
    // not cut off.
    Component* found[4] = {};
    ASSERT_EQ(c->GetAllComponentsByType(AttackPhantomComponent::TYPE, found, 4), 2);
    for (int i = 0; i < 2; i++) {
      auto* a = static_cast<AttackPhantomComponent*>(found[i]);
      EXPECT_EQ(a->GetOwner(), attacker);
      EXPECT_EQ(a->IsOwnerPerson(), 0);
      // 2 x 1.5 = 3. A phantom that the walk reached twice would show 4.5, and one it missed 2.
      EXPECT_FLOAT_EQ(a->GetDamage(), 3.0f);
    }
  }
}

TEST_F(SeekerFumeTest, AReflectedFumeTurnsHomeAndKeepsItsMarkUntilAnUpdateHasAListener) {
  mDesc.lockWaitTime = 10.0f;  // no listener yet
  SeekerFume* f = Launch();
  // Half a second at speed 5 takes the fume about 2.5 units out, enough for the direction back to
  // be clear.
  for (int i = 0; i < 30; i++) {
    SeekerFumeMgr::Update(1.0f / 60.0f);
    HavokPhysics::Update(1.0f / 60.0f);
  }
  f->CalcMtx();
  ASSERT_GT(f->mMtx.m[3][2], 1.0f);
  f->ReverseDirection();
  EXPECT_LT(f->mVel.z, 0.0f) << "back toward the launch point";
  EXPECT_NEAR(V_Length(&f->mVel), mDesc.speed, 0.05f) << "at the same speed";
  f->Update(1.0f / 60.0f);
  EXPECT_NE(f->mFlags & SeekerFume::F_REFLECTED, 0u) << "kept until an update has a listener";
  // The fume in flight reads the changed descriptor, so its next update no longer waits, gets a
  // listener and clears the mark.
  mDesc.lockWaitTime = 0.0f;
  f->Update(1.0f / 60.0f);
  EXPECT_EQ(f->mFlags & SeekerFume::F_REFLECTED, 0u);
}

}  // namespace
}  // namespace gptest
