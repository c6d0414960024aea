// Player tests: the person fixture (physics, triggers, containers, the
// "person" descriptors) plus the script manager, the person pool, the
// player input records and a "player" descriptor read from text; the
// player-manager links point at a test camera that records what it is
// told. The test drives the channel's PlayerInput record directly.
#pragma once

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <vector>

#include "character/personsimmgr.h"
#include "core/controllermgr.h"
#include "core/input.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "gameplay/camerapoicomponent.h"
#include "gameplay/camerashakecomponent.h"
#include "gameplay/interactcomponent.h"
#include "gameplay/rumblecomponent.h"
#include "gfx/camera.h"
#include "gfx/characterdesc.h"
#include "player/basecamera.h"
#include "player/cutsceneingamemgr.h"
#include "player/player.h"
#include "player/playerinput.h"
#include "player/playerinputmgr.h"
#include "tests/character/person_fixture.h"

namespace playertest {

using namespace persontest;

// A camera that keeps what the player tells it; its camera-to-world matrix
// is the scene camera's, which the test writes.
class TestCamera : public BaseCamera {
 public:
  static constexpr u32 TYPE = 0x7E57CA3E;
  TestCamera() { mTypeId = TYPE; }
  void Update(PlayerInput*, float) override {}
  void Blend(const BaseCamera*) override {}
  void Reset(int how) override { resets.push_back(how); }
  void DoAction(PlayerModes mode) override {
    actions.push_back(mode);
    BaseCamera::DoAction(mode);
  }
  void SetWorld(const Mtx_t& m) {
    if (mpCamera) mpCamera->world = m;
  }
  std::vector<int> resets, actions;
};

inline TestCamera* gCamera;
inline int gReflashes;
inline int gClear = 1;

inline const char kPlayerDescs[] = R"(<descriptors>
<character name="heromodel"/>
<player name="hero_player">
  <person persondesc="hero" chardesc="heromodel" animdesc="heroanims"/>
  <face turnspeed="5" anglethreshold="35"/>
  <movement acc="10" dec="10"/>
  <aimcurve input="0" response="0"/>
  <aimcurve input="1" response="0.5"/>
  <randomidle basetime="2" variance="1"/>
  <listener Radius="3"/>
  <tracers color="255 51 0"/>
</player>
</descriptors>)";

class PlayerTest : public PersonTest {
 protected:
  void SetUp() override {
    { SCOPED_TRACE("warm-up"); }  // the framework's trace stack outlives the checked heap
    WarmScriptMgr();
    InteractComponentFactoryForceLink();
    CameraPOIComponentFactoryForceLink();
    RumbleComponentFactoryForceLink();
    CameraShakeComponentFactoryForceLink();
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(CharacterDesc_Register());
    ASSERT_TRUE(PlayerDescType_Register());
    DescMgr::AddXML(kPlayerDescs, (int)strlen(kPlayerDescs), 1);
    ASSERT_TRUE(DScriptMgr::Create(kScriptSizes[0], kScriptSizes[1], kScriptSizes[2]));
    ASSERT_TRUE(PersonSimMgr::Create());
    if (mWithControllers) {
      ASSERT_TRUE(ControllerMgr::CreateInstance());
      ASSERT_TRUE(ControllerMgr::CreateInternal(0));
      ControllerMgr::EnableAllChannels();
    }
    ASSERT_TRUE(PlayerInputMgr::Create());
    if (!mWithControllers) PlayerInputMgr::mpInstance[0].input = &mInput;
    CutSceneInGameMgr::HostSetPlaying(false, false);
    gCamera = new (std::nothrow) TestCamera;
    ASSERT_NE(gCamera, nullptr);
    gCamera->SetWorld(kIdentity);  // level, looking along -z
    gReflashes = 0;
    gClear = 1;
    Player::sLinks = {[]() -> BaseCamera* { return gCamera; }, []() -> BaseCamera* { return nullptr; },
                      []() { gReflashes++; }, [](const V_t*, float, u32) { return gClear; }};
    Meadow_CamToWorldMtx = kIdentity;
  }

  void TearDown() override {
    mPlayer.reset();
    Player::sLinks = Player::kDefaultLinks;
    delete gCamera;
    gCamera = nullptr;
    CutSceneInGameMgr::HostSetPlaying(false, false);
    PlayerInputMgr::Destroy();
    if (mWithControllers) {
      ControllerMgr::DestroyInternal();
      ControllerMgr::DestroyInstance();
    }
    PersonSimMgr::Destroy();
    DScriptMgr::Destroy();
    GameState::GetGamePersistence()->Flush();
    PersonTest::TearDown();
  }

  static u32 PlayerDescId() { return H("hero_player"); }
  Player* NewPlayer(V_t at = {0, 0, 0}, float facing = 0.0f) {
    Mtx_t m = At(at.x, at.y, at.z);
    // Row 2 is the forward axis; the facing is atan2(z, x) of it.
    m.m[2][0] = cosf(facing), m.m[2][1] = 0, m.m[2][2] = sinf(facing);
    mPlayer.reset(new (std::nothrow) Player(&m, PlayerDescId(), 1, 0, 0));
    return mPlayer.get();
  }
  PlayerInput& Pi() { return PlayerInputMgr::mpInstance[0]; }
  // The stick as PlayerInput holds it: magnitude and angle (radians).
  void Stick(float magnitude, float angle) {
    Pi().stickMagnitude = magnitude;
    Pi().stickAngle = angle;
  }
  // A camera looking along forward (row 2) with side as row 0.
  static Mtx_t CameraMtx(V_t side, V_t up, V_t forward) {
    Mtx_t m = kIdentity;
    m.m[0][0] = side.x, m.m[0][1] = side.y, m.m[0][2] = side.z;
    m.m[1][0] = up.x, m.m[1][1] = up.y, m.m[1][2] = up.z;
    m.m[2][0] = forward.x, m.m[2][1] = forward.y, m.m[2][2] = forward.z;
    return m;
  }
  // One player frame after the world's.
  void Step(float dt = 1.0f / 60.0f) {
    Frame(dt);
    mPlayer->mpPerson->Update(dt);
    mPlayer->Update(&mInput, dt);
  }

  Input mInput{};
  std::unique_ptr<Player> mPlayer;
  bool mWithControllers = false;  // the records bound to the controller manager's channels
};

// A player with its person made in SetUp.
class PlayerWithPersonTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    if (HasFatalFailure()) return;
    mP = NewPlayer();
    ASSERT_NE(mP, nullptr);
    ASSERT_NE(mP->GetPersonSim(), nullptr);
  }
  Player* mP = nullptr;
};

}  // namespace playertest
