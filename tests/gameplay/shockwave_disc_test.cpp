// The sample disc's waves, lock-on target, feedback volumes, push crate and
// slingshot, loaded from the baked archetype file: the fire messages grow
// the waves, the damage regions follow the fronts, and finished waves leave
// the container manager.

#include <string>
#include <vector>

#include "components/triggercomponent.h"
#include "gameplay/camerashakecomponent.h"
#include "gameplay/carryobjectcomponent.h"
#include "gameplay/lockoncomponent.h"
#include "gameplay/meshshockwavecomponent.h"
#include "gameplay/pointofinterestcomponent.h"
#include "gameplay/pushboxfreeformcomponent.h"
#include "gameplay/shockwavecomponent.h"
#include "player/lockonmgr.h"
#include "tests/gameplay/gameplay_fixture.h"
#include "tests/support/testutil.h"

namespace gptest {
namespace {

// Loads the sample disc's baked archetype file and makes containers from it, so the values checked
// here come from the disc's data and not from the tests. The wave tests fire a wave by message,
// give up the creator's lock with Release, and step frames until the container manager drops the
// finished container. From then on the container and its components are gone, and only a lookup by
// id through Find may be used. The other tests read back settings and the state that components
// set up when made.
class DiscWaveTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    // An ASSERT that fails in the base SetUp returns only from that function, so the failure has
    // to be asked for here before going on.
    if (HasFatalFailure()) return;
    std::vector<u8> file = Test_ReadFile(Test_BinaryDir() + "/disc/global/scripts/archetyp.at");
    ASSERT_FALSE(file.empty()) << "the sample disc is baked";
    ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()));
  }
  static ComponentContainer* Find(int id) { return ComponentContainerMgr::FindContainer(id); }
};

TEST_F(DiscWaveTest, TheSlamRingGrowsHurtsItsBandAndIsRemovedWhenDone) {
  ComponentContainer* c = Make("slam_wave", At(4, 0, 4), 1);
  ShockwaveComponent* w = Get<ShockwaveComponent>(c);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->mSettings.numRings, 3);
  EXPECT_EQ(w->mSettings.numPoints, 16);
  EXPECT_EQ(w->mSettings.texture, H("scorch"));
  EXPECT_FLOAT_EQ(w->GetDuration(), 3.0f);
  c->SendMsg((int)H("slam"), 0);
  EXPECT_EQ(c->Release(), 0) << "the creator's lock: the manager may remove it once dead";
  Frame(0.25f);
  ASSERT_EQ(Find(1), c);
  EXPECT_FLOAT_EQ(Get<TriggerComponent>(c)->GetRadius(), 1.75f);
  // The centre is at x 4, so these points lie 1.5 and 2.2 away, on either side of the front at
  // 1.75.
  const V_t band{5.5f, 0, 4}, beyond{6.2f, 0, 4};
  EXPECT_EQ(w->InDamageRegion(&band), 1);
  EXPECT_EQ(w->InDamageRegion(&beyond), 0);
  Frame(0.25f);
  EXPECT_EQ(w->InDamageRegion(&beyond), 1) << "the front moved on";
  // Four steps of 0.5 s after the first 0.5 s make 2.5 s, still short of the 3 s duration; the
  // next step reaches it.
  Frames(4, 0.5f);
  ASSERT_EQ(Find(1), c) << "2.5 s";
  Frame(0.5f);
  EXPECT_EQ(Find(1), nullptr) << "a finished wave with its trigger off is dead";
}

TEST_F(DiscWaveTest, TheQuakeMeshWaveGrowsAndIsRemovedWhenDone) {
  ComponentContainer* c = Make("quake_wave", kIdentity, 2);
  MeshShockwaveComponent* w = Get<MeshShockwaveComponent>(c);
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->GetInnerRadius(), 1.0f);
  EXPECT_EQ(w->mSettings.scaleHeight, 1u);
  c->SendMsg((int)H("quake"), 0);
  c->Release();
  Frame(1.0f);
  ASSERT_EQ(Find(2), c);
  EXPECT_FLOAT_EQ(w->GetRadius(), 4.0f);
  EXPECT_FLOAT_EQ(w->GetHeight(), 1.0f);
  // The front is at 4 and the band is 1 deep, so it spans 3 to 4: the point at 3.5 is inside and
  // the one at 2.5 has been passed. The first also lies under the height of 1.
  const V_t in{3.5f, 0.5f, 0}, behind{2.5f, 0, 0};
  EXPECT_EQ(w->InDamageRegion(&in), 1);
  EXPECT_EQ(w->InDamageRegion(&behind), 0);
  Frame(1.0f);
  EXPECT_EQ(Find(2), nullptr);
}

TEST_F(DiscWaveTest, TheTargetAndFeedbackVolumesKeepTheirSettings) {
  // Created before the target, so that the target finds a manager to register with.
  ASSERT_TRUE(LockOnMgr::Create());
  LockonComponent* l = Get<LockonComponent>(Make("lockon_target", At(2, 0, 0), 3));
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(l->IsOn());
  EXPECT_EQ(LockOnMgr::mpMgr->count, 1u);
  EXPECT_FLOAT_EQ(l->GetWorldPos()->x, 2.0f);
  // The container stands at y 0, so the 1.5 is the target's own offset.
  EXPECT_FLOAT_EQ(l->GetWorldPos()->y, 1.5f);
  ComponentContainer* zone = Make("shake_zone", kIdentity, 4);
  EXPECT_FLOAT_EQ(Get<CameraShakeComponent>(zone)->GetStrength(), 0.3f);
  zone->SendMsg((int)H("shake_off"), 0);
  EXPECT_EQ(Get<CameraShakeComponent>(zone)->GetTime(), 0.0f);
  PointOfInterestComponent* poi = Get<PointOfInterestComponent>(Make("statue_interest", kIdentity, 5));
  ASSERT_NE(poi, nullptr);
  EXPECT_EQ((u32)poi->mSettings.interestType, H("statue"));
  EXPECT_FLOAT_EQ(poi->mSettings.point.y, 2.0f);
  EXPECT_FLOAT_EQ(poi->GetRangeSquared(), 100.0f);
  EXPECT_FLOAT_EQ(poi->mSettings.cooldown, 5.0f);
  Frame();
  // Destroying the container manager takes its containers with it. This comes before
  // LockOnMgr::Destroy because the count is read through mpMgr, which must still exist.
  ComponentContainerMgr::Destroy();
  EXPECT_EQ(LockOnMgr::mpMgr->count, 0u) << "gone with its container";
  // Put back so that the test ends with a container manager in place.
  ASSERT_TRUE(ComponentContainerMgr::Create());
  LockOnMgr::Destroy();
}

TEST_F(DiscWaveTest, ThePushCrateAndTheSlingshotKeepTheirSettings) {
  ComponentContainer* crate = Make("push_crate", At(0, 0.5f, 0), 6);
  PushBoxFreeFormComponent* box = Get<PushBoxFreeFormComponent>(crate);
  ASSERT_NE(box, nullptr);
  EXPECT_FLOAT_EQ(box->mSettings.halfSize, 0.5f);
  EXPECT_EQ(box->mSettings.arriveMsg, H("box_arrived"));
  EXPECT_EQ(box->mSettings.releaseMsg, H("box_released"));
  EXPECT_TRUE(box->GetFlags() & PushBoxFreeFormComponent::F_ON);
  // The filter is a bit mask that may hold other bits too, so only the interact bits are tested.
  EXPECT_NE(Get<TriggerComponent>(crate)->GetActiveFilter() & (u32)TriggerMgr::ParseCollisionFilterStr("interact"), 0u);
  CarryObjectComponent* sling = Get<CarryObjectComponent>(Make("slingshot", kIdentity, 7));
  ASSERT_NE(sling, nullptr);
  EXPECT_EQ(sling->mSettings.kind, CarryObjectComponent::KIND_SLINGSHOT);
  EXPECT_EQ(sling->mSettings.holdAnim, H("slingshot_hold"));
  EXPECT_EQ(sling->Use(), 0) << "a slingshot is never used";
}

}  // namespace
}  // namespace gptest
