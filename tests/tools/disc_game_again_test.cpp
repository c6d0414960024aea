// A game ended and a new game job started in the same process, on the baked
// sample disc: the flow object outlives its game, and the new game begins in
// the power-on state, not in the title state the first one ended in (it
// would read as the title before its own flow was made, and its start would
// take the old state as the previous one).

#include "game/gameroot.h"
#include "tests/tools/disc_flow_fixture.h"

namespace {

class DiscGameAgainTest : public DiscFlowFixture {
 protected:
  DiscGameAgainTest() : DiscFlowFixture("game-again-nand") {}
};

TEST_F(DiscGameAgainTest, ASecondGameStartsFromPowerOnAndReachesTheMission) {
  Start();
  for (int n = 0; n < 6000 && !(Root() && Root()->root && f.mState == 25); n++) Frame(n % 90 == 0 ? INPUT_BUTTON_A : 0);
  ASSERT_EQ(f.mState, 25u);

  // The game job ends as the fixture's tear-down ends it; a new one starts.
  TearDown();
  job = nullptr;
  SetUp();
  EXPECT_EQ(f.mState, 0u);
  EXPECT_EQ(f.mSubStep, 0u);
  EXPECT_EQ(f.mPrevState, ROZida::STATE_STRAP_WARNING);
  EnterMission();
}

}  // namespace
