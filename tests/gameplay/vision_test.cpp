// Vision cones: a player on the cone's edge is seen and one at the range is
// not, a wall on the vision layer hides the player, each change of sight
// sends its message once, turning off forgets the sight silently, and the
// saved word is the on flag; a removed player two is no longer looked for.

#include <algorithm>
#include <cstring>

#include "character/personsim.h"
#include "gameplay/visioncomponent.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace gptest {
namespace {

class VisionTest : public PlayerPersonTest {
 protected:
  // A camera at the origin looking along +z.
  ComponentContainer* Camera(f32 cone, f32 range) {
    VisionSettings s{};
    s.isActive = 1;
    s.onMsg = H("wake");
    s.offMsg = H("sleep");
    s.cone = cone;
    s.range = range;
    s.seenMsg = H("spotted");
    s.lostMsg = H("lost");
    AddArchetype("camera", {P("eye", VisionComponent::TYPE, s), P("probe", ProbeComponent::TYPE, kNoSettings)});
    ComponentContainer* c = Make("camera");
    if (c) c->PersistenceReset();
    return c;
  }
  void PlayerAt(f32 x, f32 y, f32 z) { mPlayer->mvPos = V_t{x, y, z}; }
  static int Count(const char* msg) {
    return (int)std::count(gProbeMessages.begin(), gProbeMessages.end(), (int)H(msg));
  }
};

TEST_F(VisionTest, ConeEdgeIsInsideAndTheRangeIsOutside) {
  ComponentContainer* c = Camera(0.0f, 10.0f);  // a 180-degree cone
  ASSERT_NE(c, nullptr);
  VisionComponent* eye = Get<VisionComponent>(c);
  struct Case {
    V_t at;
    bool seen;
    const char* what;
  };
  // clang-format off
  const Case cases[] = {
      {{0, 0, 5},       true,  "straight ahead"},
      {{5, 0, 0},       true,  "exactly on the edge (dot equal to the cone)"},
      {{5, 0, -0.01f},  false, "just behind the edge"},
      {{0, 0, 9.99f},   true,  "just inside the range"},
      {{0, 0, 10},      false, "exactly at the range"},
      {{0, 0, -3},      false, "behind"},
  };
  // clang-format on
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PlayerAt(k.at.x, k.at.y, k.at.z);
    Frame();
    EXPECT_EQ(eye->IsSeeing(), k.seen);
  }
}

TEST_F(VisionTest, AWallOnTheVisionLayerHidesThePlayer) {
  ComponentContainer* c = Camera(0.5f, 20.0f);
  ASSERT_NE(c, nullptr);
  VisionComponent* eye = Get<VisionComponent>(c);
  PlayerAt(0, 0, 10);
  Frame();
  EXPECT_TRUE(eye->IsSeeing());
  hkpShape* box = new hkpBoxShape(hkVector4(3, 3, 0.2f), 0.05f);
  hkpRigidBody* wall =
      AddBody(box, V_t{0, 0, 5}, hkpMotion::MOTION_FIXED, HavokPhysics::Crc32ToCollisionLayer(H("layer_wall_vision")));
  box->removeReference();
  Frame();
  EXPECT_FALSE(eye->IsSeeing());
  HavokPhysics::GetWorld()->removeEntity(wall);
  Frame();
  EXPECT_TRUE(eye->IsSeeing());
}

TEST_F(VisionTest, SightChangesSendTheirMessagesOnceAndTurningOffIsSilent) {
  ComponentContainer* c = Camera(0.5f, 20.0f);
  ASSERT_NE(c, nullptr);
  VisionComponent* eye = Get<VisionComponent>(c);
  gProbeMessages.clear();
  PlayerAt(0, 0, 30);
  Frame();
  EXPECT_TRUE(gProbeMessages.empty());
  PlayerAt(0, 0, 5);
  Frames(3);
  EXPECT_EQ(Count("spotted"), 1);
  PlayerAt(0, 0, 30);
  Frames(3);
  EXPECT_EQ(Count("lost"), 1);

  PlayerAt(0, 0, 5);
  Frame();
  EXPECT_EQ(Count("spotted"), 2);
  c->SendMsg((int)H("sleep"), 0);
  EXPECT_FALSE(eye->IsOn());
  EXPECT_FALSE(eye->IsSeeing());
  Frames(3);
  EXPECT_EQ(Count("lost"), 1) << "turning off while seeing sends nothing";
  EXPECT_EQ(Count("spotted"), 2);
  c->SendMsg((int)H("wake"), 0);
  Frame();
  EXPECT_EQ(Count("spotted"), 3) << "seen again after turning on";

  PlayerMgr::HostSetPersonSim(nullptr);
  Frame();
  EXPECT_EQ(Count("lost"), 2) << "no player: nothing seen";
}

// Two players: player two alone in sight is seen once; after the script's
// "removeplayer2" the manager counts one player, so player two is no longer
// looked for and the sight is lost.
TEST_F(VisionTest, ARemovedPlayerTwoIsNoLongerSeen) {
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  PlayerMgr::Create();
  ASSERT_NE(PlayerMgr::mpPlayerMgr, nullptr);
  const char kScript[] = "function remove2() playermgr:removeplayer2() end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/vision.ds"), 1);
  ComponentContainer* c = Camera(0.5f, 20.0f);
  ASSERT_NE(c, nullptr);
  VisionComponent* eye = Get<VisionComponent>(c);
  PlayerAt(0, 0, -30);  // player one behind the camera
  PersonSim* two = new PersonSim;
  two->mvPos = V_t{0, 0, 5};
  PlayerMgr& m = *PlayerMgr::mpPlayerMgr;
  m.players[1] = new Player(&kIdentity, 0, 2, 0, 0);
  m.playerCount = 2;
  PlayerMgr::HostSetPersonSim(two, 1);
  gProbeMessages.clear();
  Frames(3);
  EXPECT_TRUE(eye->IsSeeing());
  EXPECT_EQ(Count("spotted"), 1);
  VM::Call(H("remove2"), 0, 0, -1);
  ASSERT_EQ(PlayerMgr::GetNumberOfPlayers(), 1);
  Frames(3);
  EXPECT_FALSE(eye->IsSeeing());
  EXPECT_EQ(Count("lost"), 1);
  EXPECT_EQ(Count("spotted"), 1);

  PlayerMgr::HostSetPersonSim(nullptr, 1);
  delete two;
  PlayerMgr::DestroyPlayer();
  PlayerMgr::Destroy();
  DScriptMgr::Destroy();
}

TEST_F(VisionTest, SavedWordIsTheOnFlag) {
  ComponentContainer* c = Camera(0.5f, 20.0f);
  ASSERT_NE(c, nullptr);
  VisionComponent* eye = Get<VisionComponent>(c);
  u8 saved[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(eye->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(memcmp(saved, "\0\0\0\1", 4), 0);
  u8 zero[4] = {};
  eye->PersistenceLoad(zero);
  EXPECT_FALSE(eye->IsOn());
  eye->PersistenceLoad(saved);
  u8 again[4] = {};
  eye->PersistenceSave(again);
  EXPECT_EQ(memcmp(saved, again, 4), 0);
}

}  // namespace
}  // namespace gptest
