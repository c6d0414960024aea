// The activation sound of interaction points, heard through the mixer: one
// per activation however often it is renewed, none without an activation
// message.

#include <memory>

#include "gameplay/interactcomponent.h"
#include "tests/sound/sound_fixture.h"

namespace soundtest {
namespace {

class InteractSoundTest : public SoundTest {
 protected:
  static InteractSettings Settings(u32 activationMsg) {
    InteractSettings s{};
    s.interactMode = (u32)H("use");
    s.activationMsg = activationMsg;
    s.sound = (u32)H("shot");
    return s;
  }
};

TEST_F(InteractSoundTest, OneSoundPerActivation) {
  Loaded();
  Release();
  const InteractSettings s = Settings((u32)H("act"));
  auto owned = std::make_unique<InteractComponent>(0, nullptr, &s);  // engine objects live in engine memory
  InteractComponent& ic = *owned;
  EXPECT_EQ(ic.Activate(H("use"), nullptr), 1);
  EXPECT_EQ(Peak(Mix(6)), kShotLevel);
  EXPECT_EQ(ic.Activate(H("use"), nullptr), 1);
  EXPECT_EQ(Peak(Mix(6)), 0) << "renewed in the same frame: no second sound";
  ic.Update(0.1f);
  EXPECT_EQ(ic.Activate(H("use"), nullptr), 1);
  EXPECT_EQ(Peak(Mix(6)), 0) << "renewed after an update: still the same activation";
  ic.Update(0.1f);
  ic.Update(0.1f);
  EXPECT_FALSE(ic.IsActive());
  EXPECT_EQ(ic.Activate(H("use"), nullptr), 1);
  EXPECT_EQ(Peak(Mix(6)), kShotLevel) << "a new activation";

  const InteractSettings quiet = Settings(0);
  auto silent = std::make_unique<InteractComponent>(0, nullptr, &quiet);
  EXPECT_EQ(silent->Activate(H("use"), nullptr), 1);
  EXPECT_EQ(Peak(Mix(6)), 0) << "no activation message: no sound";
}

}  // namespace
}  // namespace soundtest
