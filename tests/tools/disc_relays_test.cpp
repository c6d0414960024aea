// The proving ground's relay station as baked into the build's disc folder
// and read back through the engine's loaders: the hub's timed sequence,
// started through the chain the sensor's message walks, steps every half
// second (its states are records of the baked multilist: seconds, then
// message).

#include "components/messageinterpretercomponent.h"
#include "components/statectrlcomponent.h"
#include "components/timedstatecontrolcomponent.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace {

using namespace gptest;

class DiscRelayTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    if (HasFatalFailure()) return;
    LoadDiscArchetypes();
  }
};

TEST_F(DiscRelayTest, TheHubsChainStartsItsSequenceWhichStepsEveryHalfSecond) {
  ComponentContainer* hub = Make("pg_relay_hub", At(11, 0, 46), (int)H("pg_relay_hub"));
  ASSERT_NE(hub, nullptr);
  ASSERT_NE(Make("pg_relay_desk", At(0, 1, 0), (int)H("pg_relay_desk"), hub), nullptr);
  MessageInterpreterComponent* interpreter = Get<MessageInterpreterComponent>(hub);
  StateCtrlComponent* steps = Get<StateCtrlComponent>(hub);
  TimedStateControlComponent* sequence = Get<TimedStateControlComponent>(hub);
  ASSERT_TRUE(interpreter && steps && sequence);
  EXPECT_FALSE(interpreter->IsOn());
  EXPECT_FALSE(sequence->IsOn());

  hub->SendMsg((int)H("relay_go"), 0);
  EXPECT_TRUE(interpreter->IsOn()) << "switched on before the desk's answer came back";
  EXPECT_EQ(steps->GetIndex(), 0);
  ASSERT_TRUE(sequence->IsOn()) << "the state control's first state starts the sequence";
  EXPECT_EQ(sequence->GetIndex(), 0u);

  const u32 expected[] = {0, 1, 1, 0, 0};  // the index after each quarter second
  for (u32 i = 0; i < 5; i++) {
    Frame(0.25f);
    EXPECT_EQ(sequence->GetIndex(), expected[i]) << "after " << (i + 1) * 0.25f << " s";
  }
  EXPECT_TRUE(sequence->IsOn()) << "it loops until something stops it";
  hub->SendMsg((int)H("relay_stop"), 0);
  EXPECT_FALSE(sequence->IsOn());
  EXPECT_FALSE(interpreter->IsOn());
}

}  // namespace
