// Fixture for the overlay's save states and natives: the overlay fixture
// with a real GameState (sound running inline for the options' setters) and
// the overlay ready in its normal state.
#pragma once

#include "components/descmgr.h"
#include "core/controllermgr.h"
#include "game/gamestate.h"
#include "host/ax.h"
#include "sound/soundmgr.h"
#include "tests/ui/ui_fixture.h"

class OverlayGameStateTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    AIHostSetInline(true);  // the sound manager's audio clock runs inline
    ASSERT_TRUE(GameState::Create(nullptr, 96, "QS", 10));
    OverlayTest_LoadDescs("<effect name=\"blur\"/>");
    ASSERT_EQ(O()->mState, Overlay::STATE_NORMAL);
  }
  void TearDown() override {
    GameState::HostSetSaveError(0);
    ControllerMgr::DestroyInstance();
    GameState::Destroy();
    DescMgr::Destroy();
    Keystone::Sound::SoundMgrSingleton::DestroySingleton();
    AXQuit();
    AIReset();
    OverlayTest::TearDown();
  }
  static Overlay* O() { return Overlay::mpOverlay; }
  static GameState* GS() { return GameState::pGS; }
  // Updates the overlay until it is back in its normal state, the save
  // layer taking each request at once (GameState takes one at a time); the
  // updates made.
  static int RunUntilBack(int limit = 20) {
    int n = 0;
    for (; O()->mState != Overlay::STATE_NORMAL && n < limit; n++) {
      Overlay::Update(0.1f);
      GS()->HostTakeRequest();
    }
    return n;
  }
};
