// Player manager tests with a player that has a person: the player fixture,
// the sample disc's player.ddf (cameras, manager and the hero's records),
// a floor, and the manager made with player 0 standing on it, its cameras
// current; the test camera links give way to the manager's.
#pragma once

#include <cstring>
#include <vector>

#include "core/rominstance.h"
#include "player/ballnchaincamera.h"
#include "player/camerafixed.h"
#include "player/camerarail.h"
#include "player/playerdescs.h"
#include "player/playermgr.h"
#include "sound/soundmgr.h"
#include "tests/player/player_fixture.h"
#include "tools/bakelib/citywriter.h"

namespace playertest {

class PlayerMgrPersonTest : public PlayerTest {
 protected:
  void SetUp() override {
    Keystone::Sound::SoundMgrSingleton::Instance();  // made outside the checked heap
    mWithControllers = true;  // the manager hands the player channel 1's input
    PlayerTest::SetUp();
    if (HasFatalFailure()) return;
    Player::sLinks = Player::kDefaultLinks;  // the manager's cameras, not the test camera
    Player::sLinks.isPositionClearOfEnemies = [](const V_t*, float, u32) { return 1; };  // no AI grid here
    BaseCamDesc_Register();
    RailCamDesc_Register();
    FixedCamDesc_Register();
    CamAimDesc_Register();
    BallNChainCamDesc_Register();
    ASSERT_TRUE(PlayerMgrDesc_Register());
    const std::vector<u8> text = Test_ReadFile(Test_SourceDir() + "/disc/global/scripts/player.ddf");
    ASSERT_FALSE(text.empty());
    DescMgr::AddXML(reinterpret_cast<const char*>(text.data()), (int)text.size(), 0);
    DescMgr::Fixup();
    Floor();
    bake::RomInstanceDesc d;
    d.id = 0x5747;
    d.position = {0, 0.1f, 0};
    const bake::Bytes b = bake::RomInstanceRecord(d);
    mMarker = static_cast<u8*>(_Mem_AllocAlign((u32)b.size(), 4));
    ASSERT_NE(mMarker, nullptr);
    memcpy(mMarker, b.data(), b.size());
    PlayerMgr::mvStartingPlayerCount = 1;
    MakePlayer();
    ASSERT_NE(PlayerMgr::GetPersonSim(0), nullptr);
  }
  void MakePlayer() {
    PlayerMgr::Create();
    PlayerMgr::CreatePlayer(reinterpret_cast<RomInstance*>(mMarker), nullptr, nullptr, (int)PlayerDescId(), 1, 0);
  }
  static void DropPlayer() {
    PlayerMgr::Destroy();
    CameraRail::DestroyZephyrClass();
    CameraFixed::DestroyZephyrClass();
    BallNChainCamera::DestroyZephyrClass();
  }
  void TearDown() override {
    DropPlayer();
    if (mMarker) Mem_Free(mMarker);
    PlayerTest::TearDown();
  }
  u8* mMarker = nullptr;
};

}  // namespace playertest
