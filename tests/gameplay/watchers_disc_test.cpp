// The sample disc's watchers, as the build baked them, through the real
// archetype loader: the alarm box and the security camera each tell their
// container once when a test player walks into the box and the camera's
// view; the crane, the door and the loudspeaker take their settings.

#include <algorithm>
#include <cmath>

#include "character/personsim.h"
#include "gameplay/missioncheckcomponent.h"
#include "gameplay/objectlockcomponent.h"
#include "gameplay/personeventboxcomponent.h"
#include "gameplay/visioncomponent.h"
#include "gameplay/vosoundcomponent.h"
#include "player/playermgr.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace gptest {
namespace {

class WatchersDiscTest : public PlayerPersonTest {
 protected:
  void SetUp() override {
    PlayerPersonTest::SetUp();
    if (HasFatalFailure()) return;
    LoadDiscArchetypes();
  }
  // Gives the loaded archetype a message probe as its last component.
  static void AddProbe(const char* archetype) {
    Archetype* a = ArchetypeMgr::Find((int)H(archetype));
    ASSERT_NE(a, nullptr) << archetype;
    ASSERT_LT(a->numComponents, 16u);
    auto* c = static_cast<ArchetypeComponent*>(_Mem_Alloc(sizeof(ArchetypeComponent)));
    void* block = _Mem_Alloc(4);
    ASSERT_TRUE(c && block);
    memset(c, 0, sizeof *c);
    memset(block, 0, 4);
    c->name = H("probe");
    c->type = ProbeComponent::TYPE;
    c->settings.set(block);
    a->components[a->numComponents++].set(c);
  }
  static ComponentContainer* MakeAt(const char* archetype, const Mtx_t& m, int id) {
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, (int)H(archetype), 0, id, 0, nullptr);
    if (c) c->PersistenceReset();
    return c;
  }
  static int Count(const char* msg) {
    return (int)std::count(gProbeMessages.begin(), gProbeMessages.end(), (int)H(msg));
  }
};

TEST_F(WatchersDiscTest, ThePlayerTripsTheAlarmAndTheCameraOnce) {
  AddProbe("alarm_box");
  AddProbe("security_camera");
  ComponentContainer* alarm = MakeAt("alarm_box", At(20, 0, 36), 1);
  // The camera 8 short of the alarm box, looking along +z at it.
  ComponentContainer* camera = MakeAt("security_camera", At(20, 1, 28), 2);
  ASSERT_TRUE(alarm && camera);
  auto* box = Get<PersonEventBoxComponent>(alarm);
  auto* eye = Get<VisionComponent>(camera);
  ASSERT_TRUE(box && eye);
  EXPECT_NEAR(eye->mSettings.cone, cosf(0.25f * 3.14159265f), 1e-6f) << "90 degrees: the cosine of 45";
  EXPECT_EQ(eye->mSettings.range, 12.0f);
  box->HostSetLocalBox(V_t{-1, 0, -1}, V_t{1, 2, 1});  // made without a ROM instance

  // The test player: a volume on the player's trigger layer, and its person,
  // walking along +z from well behind the camera into the alarm box.
  hkpShape* shape = new hkpBoxShape(hkVector4(0.3f, 0.9f, 0.3f), 0.05f);
  hkpRigidBody* body = AddBody(shape, V_t{20, 1, 10}, hkpMotion::MOTION_KEYFRAMED,
                               HavokPhysics::Crc32ToCollisionLayer(H("layer_trigger_player")));
  shape->removeReference();
  gProbeMessages.clear();
  for (f32 z = 10; z <= 36.0f; z += 0.5f) {
    body->setPosition(hkVector4(20, 1, z));
    mPlayer->mvPos = V_t{20, 1, z};
    Frame();
  }
  EXPECT_EQ(Count("camera_spotted"), 1);
  EXPECT_EQ(Count("alarm_tripped"), 1);
  EXPECT_EQ(Count("alarm_cleared"), 0);
  EXPECT_EQ(Count("camera_lost"), 0);
  EXPECT_EQ(gProbeMessages.size(), 2u);
}

TEST_F(WatchersDiscTest, TheCraneDoorAndLoudspeakerTakeTheirSettings) {
  ComponentContainer* crane = MakeAt("pinned_crane", kIdentity, 1);
  ComponentContainer* door = MakeAt("mission_door", kIdentity, 2);
  ComponentContainer* speaker = MakeAt("loudspeaker", kIdentity, 3);
  ASSERT_TRUE(crane && door && speaker);
  const ObjectLockSettings& lock = Get<ObjectLockComponent>(crane)->mSettings;
  EXPECT_EQ(lock.lockMsg, H("crane_pin"));
  EXPECT_EQ(lock.lockedFile, H("crane_data"));
  EXPECT_EQ(lock.distanceLock, 1u);
  EXPECT_EQ(lock.lockDistance, 10.0f);
  EXPECT_EQ(lock.releaseDistance, 20.0f);
  EXPECT_EQ(lock.middleDistance, 15.0f);
  EXPECT_EQ(lock.releaseDelay, 5.0f);
  const MissionCheckSettings& check = Get<MissionCheckComponent>(door)->mSettings;
  EXPECT_EQ(check.mission, H("m01"));
  EXPECT_EQ(check.equalMsg, H("door_open"));
  EXPECT_EQ(check.otherMsg, H("door_shut"));
  EXPECT_TRUE(Get<MissionCheckComponent>(door)->IsPending());
  const VOSoundSettings& vo = Get<VOSoundComponent>(speaker)->mSettings;
  EXPECT_EQ(vo.playMsg, H("speaker_play"));
  EXPECT_EQ(vo.line, H("line_alarm"));
  EXPECT_EQ(vo.lookup, H("speaker_lines"));
}

}  // namespace
}  // namespace gptest
