// Lock-on targets (registration once per switch, saved state, position on
// movable and static containers) and the camera-feedback volumes (the shake
// zone's answers, the three trigger types, and containers without a trigger).

#include <cstring>
#include <string>

#include "components/triggercomponent.h"
#include "core/inplay.h"
#include "gameplay/camerapoicomponent.h"
#include "gameplay/camerashakecomponent.h"
#include "gameplay/lockoncomponent.h"
#include "gameplay/pointofinterestcomponent.h"
#include "player/lockonmgr.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace gptest {
namespace {

// As the container manager removes a container.
void Delete(ComponentContainer* c) {
  // The manager's step needs the container and its components intact, so it comes before the
  // delete.
  ComponentContainerMgr::PreDeleteContainer(c);
  delete c;
}

u32 Bits(const char* names) { return (u32)TriggerMgr::ParseCollisionFilterStr(names); }

// An on volume of the player's group.
TriggerSettings OnTrigger() {
  // The component under test has to add its own kind to this mask, which starts with the player
  // bit alone.
  TriggerSettings t{};
  t.onAtStart = 1;
  t.triggerBits = Bits("player");
  t.range = 2.0f;
  return t;
}

class LockonTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so this one has to check
    // before it builds on a broken fixture.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(LockOnMgr::Create());
  }
  void TearDown() override {
    // Taken down in reverse order of SetUp, while the fixture below it still stands.
    LockOnMgr::Destroy();
    GameplayTest::TearDown();
  }
  // A target 1.5 above its container (kept alive by an on trigger).
  LockonComponent* Target(u32 onAtStart, const Mtx_t& at = kIdentity) {
    LockonSettings s{{0, 1.5f, 0}, onAtStart, H("on"), H("off"), H("locked"), 0, 0, 0, 0};
    // Each call defines "target" again with its own onAtStart, so Make has to use the newest
    // definition. The containers stay apart through the rising id.
    AddArchetype("target", {P("t", TriggerComponent::TYPE, OnTrigger()), P("l", (u32)LockonComponent::TYPE, s)});
    return Get<LockonComponent>(Make("target", at, ++mId));
  }
  // Counts the entries instead of looking for one, so a target registered twice gives 2 and fails
  // the checks for 1.
  static int Registered(LockonComponent* c) {
    int n = 0;
    for (u32 i = 0; i < LockOnMgr::mpMgr->count; i++) n += LockOnMgr::mpMgr->targets[i] == c;
    return n;
  }
  int mId = 0;
};

TEST_F(LockonTest, SwitchingRegistersOnceAndDestructionUnregisters) {
  LockonComponent* a = Target(1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Registered(a), 1) << "on at start";
  ComponentContainer* c = a->GetParent();
  c->SendMsg((int)H("on"), 0);
  // The target is on already. Neither the message nor the direct call may add a second entry.
  a->TurnOn();
  EXPECT_EQ(Registered(a), 1);
  EXPECT_EQ(LockOnMgr::mpMgr->count, 1u);
  LockonComponent* b = Target(0);
  EXPECT_EQ(Registered(b), 0);
  b->TurnOn();
  c->SendMsg((int)H("off"), 0);
  // A second switch-off finds no entry of its own and must not take out another target's, here
  // b's.
  a->TurnOff();
  EXPECT_EQ(Registered(a), 0);
  EXPECT_EQ(Registered(b), 1) << "switching a off twice leaves b registered";
  // Switched on again so that it is registered when its container is deleted; otherwise the
  // deletion would have nothing to unregister.
  c->SendMsg((int)H("on"), 0);
  Delete(c);
  EXPECT_EQ(LockOnMgr::mpMgr->count, 1u);
  EXPECT_EQ(Registered(b), 1);
}

// A target acts (in play) when the manager takes it after creation: the
// registration at creation is set-up, leaving counts nothing, rejoining
// (or a first switch-on) counts once.
TEST_F(LockonTest, CountsWhenTheManagerTakesItAfterCreation) {
  const auto acts = [] { return InPlay_Acts(INPLAY_COMPONENT, (u32)LockonComponent::TYPE); };
  // The count is a running total for the component type, so the test compares against its value at
  // the start.
  const u32 before = acts();
  LockonComponent* a = Target(1);
  ComponentContainer* c = a->GetParent();
  // Gives a late count time to show up before the check.
  Frames(2);
  EXPECT_EQ(acts(), before) << "registered at creation, never taken again";
  c->SendMsg((int)H("off"), 0);
  EXPECT_EQ(acts(), before) << "left the manager";
  c->SendMsg((int)H("on"), 0);
  c->SendMsg((int)H("on"), 0);
  EXPECT_EQ(acts(), before + 1) << "rejoined once";
  // This target was created off, so nothing was registered at creation and its first switch-on is
  // the one that counts. With the rejoining above that makes two.
  Target(0)->GetParent()->SendMsg((int)H("on"), 0);
  EXPECT_EQ(acts(), before + 2) << "off at start, switched on";
}

TEST_F(LockonTest, WorksWithoutAManager) {
  // TearDown destroys the manager again, so Destroy has to accept that there is none.
  LockOnMgr::Destroy();
  LockonComponent* a = Target(1);
  // The on state belongs to the component and does not depend on being registered.
  EXPECT_TRUE(a->IsOn());
  a->TurnOff();
  a->TurnOn();
  // Deleted while on, so the unregistering on destruction has to cope without a manager as well.
  Delete(a->GetParent());
}

TEST_F(LockonTest, LoadRegistersEachTargetAsSaved) {
  LockonComponent* a = Target(1);
  LockonComponent* b = Target(0);
  ASSERT_EQ(a->PersistenceSize(), 4u);
  // Two blocks of 4 bytes, one after the other: a's word is 1 and b's is 0, both big-endian.
  u8 image[8];
  EXPECT_EQ(a->PersistenceSave(image), image + 4);
  EXPECT_EQ(b->PersistenceSave(image + 4), image + 8);
  const u8 want[8] = {0, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(image, want, 8), 0);
  // Both are switched to the opposite of their saved state, so the load has to register a and
  // unregister b.
  a->TurnOff();
  b->TurnOn();
  a->PersistenceLoad(image);
  b->PersistenceLoad(image + 4);
  EXPECT_EQ(Registered(a), 1);
  EXPECT_EQ(Registered(b), 0);
  a->PersistenceLoad(image);
  EXPECT_EQ(Registered(a), 1) << "loading on over on registers once";
  u8 again[8];
  a->PersistenceSave(again);
  b->PersistenceSave(again + 4);
  EXPECT_EQ(memcmp(again, image, 8), 0);
  // A reset goes back to the start setting and not to the saved word: a started on, b off.
  a->PersistenceReset();
  b->PersistenceReset();
  EXPECT_TRUE(a->IsOn());
  EXPECT_FALSE(b->IsOn());
}

TEST_F(LockonTest, FollowsAMovableContainerButNotAStaticOne) {
  LockonComponent* moving = Target(1, At(1, 0, 0));
  // The x comes from the container, the y from the target's offset of 1.5.
  EXPECT_FLOAT_EQ(moving->GetWorldPos()->x, 1.0f);
  EXPECT_FLOAT_EQ(moving->GetWorldPos()->y, 1.5f);
  const Mtx_t moved = At(5, 0, 2);
  moving->GetParent()->SetMtx(&moved);
  Frames(2);
  EXPECT_FLOAT_EQ(moving->GetWorldPos()->x, 5.0f);
  EXPECT_FLOAT_EQ(moving->GetWorldPos()->z, 2.0f);

  LockonComponent* fixed = Target(1, At(1, 0, 0));
  const Mtx_t there = At(7, 0, 0);
  fixed->Update(1.0f / 60);
  // Both targets are built alike; they differ in how their containers are moved. After SetMtx the
  // position is followed, while after Beam it stays at x 1 even through an Update.
  fixed->GetParent()->Beam(&there);
  fixed->Update(1.0f / 60);
  EXPECT_FLOAT_EQ(fixed->GetWorldPos()->x, 1.0f) << "static: taken at the switch-on";
  // Switching on takes the position anew, so off and on again is what brings a static target to x
  // 7.
  fixed->TurnOff();
  fixed->TurnOn();
  EXPECT_FLOAT_EQ(fixed->GetWorldPos()->x, 7.0f);
}

TEST_F(LockonTest, LockMessagesGoToTheOwnContainerWhenSet) {
  LockonSettings s{{0, 0, 0}, 0, 0, 0, H("locked"), 0, 0, 0, 0};
  AddArchetype("probed", {P("t", TriggerComponent::TYPE, OnTrigger()), P("p", ProbeComponent::TYPE, kNoSettings),
                          P("l", (u32)LockonComponent::TYPE, s)});
  LockonComponent* l = Get<LockonComponent>(Make("probed", kIdentity, 50));
  // Drops whatever the probe logged during creation, so the list holds just the two calls below.
  gProbeMessages.clear();
  l->SendLockon();
  // An unset message must send nothing at all; a message of 0 would appear as a second entry in
  // the log.
  l->SendLockoff();
  EXPECT_EQ(gProbeMessages, (std::vector<int>{(int)H("locked")})) << "no lock-off message set";
}

class FeedbackTest : public GameplayTest {};

TEST_F(FeedbackTest, ShakeAnswersZeroWhileOffAndSavesItsWord) {
  // Off at the start, with a time of 0.5 and a strength of 0.3. Both getters have to answer 0
  // until "shake" arrives.
  CameraShakeSettings s{0, H("shake"), H("calm"), 0.5f, 0.3f};
  AddArchetype("zone", {P("t", TriggerComponent::TYPE, OnTrigger()), P("s", (u32)CameraShakeComponent::TYPE, s)});
  ComponentContainer* c = Make("zone", kIdentity, 1);
  CameraShakeComponent* k = Get<CameraShakeComponent>(c);
  EXPECT_EQ(k->GetStrength(), 0.0f);
  EXPECT_EQ(k->GetTime(), 0.0f);
  c->SendMsg((int)H("shake"), 0);
  EXPECT_FLOAT_EQ(k->GetStrength(), 0.3f);
  EXPECT_FLOAT_EQ(k->GetTime(), 0.5f);
  // Saved while the zone is on, so the later load has to switch it on again after "calm".
  u8 image[4];
  EXPECT_EQ(k->PersistenceSave(image), image + 4);
  const u8 want[4] = {0, 0, 0, 1};
  EXPECT_EQ(memcmp(image, want, 4), 0);
  c->SendMsg((int)H("calm"), 0);
  EXPECT_EQ(k->GetStrength(), 0.0f) << "switched off while inside";
  k->PersistenceLoad(image);
  EXPECT_TRUE(k->IsOn());
  // Goes back to the start setting, which is off, although the load has just switched the zone on.
  k->PersistenceReset();
  EXPECT_FALSE(k->IsOn());
}

TEST_F(FeedbackTest, WithoutATriggerNothingIsMarkedAndNothingCrashes) {
  // The zone is on from the start and has no switching messages, so it answers its strength
  // without a trigger.
  CameraShakeSettings s{1, 0, 0, 0.5f, 0.3f};
  PointOfInterestSettings poi{1, 1, 4.0f, 1.0f, 1.0f, {0, 0, 0}};
  CameraPOISettings cam{0, 0, 0};
  AddArchetype("bare", {P("s", (u32)CameraShakeComponent::TYPE, s), P("i", (u32)PointOfInterestComponent::TYPE, poi),
                        P("c", (u32)CameraPOIComponent::TYPE, cam)});
  ComponentContainer* c = Make("bare", kIdentity, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(Get<CameraShakeComponent>(c)->GetStrength(), 0.3f) << "still answers";
  // The range of 4 is kept or given as its square, 16, to be compared with squared distances.
  EXPECT_FLOAT_EQ(Get<PointOfInterestComponent>(c)->GetRangeSquared(), 16.0f);
  // A size of 0 means that neither this component nor the camera one below adds anything to a
  // saved game.
  EXPECT_EQ(Get<PointOfInterestComponent>(c)->PersistenceSize(), 0u);
  EXPECT_EQ(Get<CameraPOIComponent>(c)->PersistenceSize(), 0u);
}

void Entered(TriggerComponent*, void* user) { *static_cast<int*>(user) += 1; }
void Left(TriggerComponent*, void*) {}

TEST_F(FeedbackTest, ListenersOfEachKindGetTheirEnter) {
  CameraShakeSettings s{1, 0, 0, 0.5f, 0.3f};
  PointOfInterestSettings poi{1, 1, 4.0f, 1.0f, 1.0f, {0, 0, 0}};
  CameraPOISettings cam{H("let_go"), H("txt_look"), H("txt_release")};
  AddArchetype("shake", {P("t", TriggerComponent::TYPE, OnTrigger()), P("s", (u32)CameraShakeComponent::TYPE, s)});
  AddArchetype("poi", {P("t", TriggerComponent::TYPE, OnTrigger()), P("i", (u32)PointOfInterestComponent::TYPE, poi)});
  AddArchetype("cam", {P("t", TriggerComponent::TYPE, OnTrigger()), P("c", (u32)CameraPOIComponent::TYPE, cam)});
  // Each kind is a trip bit of the game's trigger manager.
  struct {
    const char* archetype;
    const char* kind;
    int enters;
  } cases[] = {{"shake", "camerashake", 1}, {"poi", "pointofinterest", 1}, {"cam", "camerapointofinterest", 1}};
  int id = 0;
  for (auto k : cases) {
    // The x uses the id before the increment and Make the one after it: x 0, 100 and 200 with ids
    // 1, 2 and 3. At that spacing a trigger of range 2 cannot reach another case's listener.
    const float x = 100.0f * id++;
    ComponentContainer* c = Make(k.archetype, At(x, 0, 0), id);
    ASSERT_NE(c, nullptr);
    // The comparison is exact: the component adds its own kind, keeps the player bit and sets
    // nothing else.
    EXPECT_EQ(Get<TriggerComponent>(c)->GetActiveFilter(), Bits(k.kind) | Bits("player")) << k.kind;
    int enters = 0;
    V_t at{x, 0, 0};
    TriggerListener* l = TriggerListener::Create(&at, 0.5f, Entered, Left, &enters, nullptr, nullptr, 0);
    ASSERT_NE(l, nullptr);
    l->SetCollisionFilter(Bits(k.kind) | Bits("player"), 0);
    l->CommitCollisionFilter();
    l->Add();
    Frame();
    EXPECT_EQ(enters, k.enters) << k.kind;
    // The listener holds a pointer to enters, a local of this pass, and must not outlive it.
    l->Destroy();
  }
}

}  // namespace
}  // namespace gptest
