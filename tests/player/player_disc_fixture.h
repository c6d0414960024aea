// Player tests on the sample disc's data: the "person", "attackdefinition"
// and "player" records of global/scripts/char.ddf and the hero's walker of
// global/scripts/player.ddf, read through the real
// loaders, with the controller channels driven by a recorded input file.
#pragma once

#include <string>

#include "character/attackdefinitiondesc.h"
#include "gfx/animtable.h"
#include "host/hostsettings.h"
#include "host/pad.h"
#include "tests/player/player_fixture.h"

namespace playertest {

inline u32 gDiscFrame;
inline u32 DiscFrameSource() { return gDiscFrame; }

class PlayerDiscTest : public PlayerTest {
 protected:
  void SetUp() override {
    mWithControllers = true;
    Host_Settings().inputScript.clear();
    Host_Settings().recordInput.clear();
    gDiscFrame = 0;
    PADHostSetFrameSource(DiscFrameSource);
    PlayerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(AnimTableDesc_Register());
    ASSERT_TRUE(AttackDefinitionDesc_Register());
    ASSERT_TRUE(PlayerStateStruggle::StruggleDesc_Register());
    for (const char* file : {"/disc/global/scripts/char.ddf", "/disc/global/scripts/player.ddf"}) {
      const std::vector<u8> text = Test_ReadFile(Test_SourceDir() + file);
      ASSERT_FALSE(text.empty()) << file;
      DescMgr::AddXML(reinterpret_cast<const char*>(text.data()), (int)text.size(), 2);
    }
    DescMgr::Fixup();
  }
  void TearDown() override {
    PlayerTest::TearDown();
    PADHostStopRecording();
    PADHostSetFrameSource(nullptr);
  }
  // Loads a recorded input file of tests/data/input for channel 0.
  static void LoadInput(const char* name) {
    std::string err;
    ASSERT_TRUE(PADHostLoadScript((Test_SourceDir() + "/tests/data/input/" + name).c_str(), &err)) << err;
  }
};

}  // namespace playertest
