// The end of each world's mission and the title's load, in-process on the
// baked sample disc: however a mission ends, nothing its scripts made still
// holds a stream unit of its city once it is gone (the proving ground's HUD
// panel held 13 of its textures after a quit from the pause menu, and the
// title's load waited for them for good); and a unit still held while the
// title's load waits is named in the log.

#include <gtest/gtest.h>
#include <string>

#include "core/crc32.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "tests/tools/disc_flow_fixture.h"

namespace {

class DiscPauseRowsTest : public DiscFlowFixture {
 protected:
  DiscPauseRowsTest() : DiscFlowFixture("pauserows-nand") {}
  static unsigned H(const char* name) { return Keystone::Crc32(name).Value(); }
  // From power-on into the running mission of the world select's world
  // (0 the sample mission, 1 the proving ground, 2 the moves yard).
  void EnterWorld(int world) {
    Start();
    for (int n = 0; n < 6000 && !(Root() && Root()->root && f.mState == ROZida::STATE_TITLE_RUN); n++)
      Frame(n % 90 == 0 ? INPUT_BUTTON_A : 0);
    ASSERT_EQ(f.mState, ROZida::STATE_TITLE_RUN);
    // 1 opens the world select; DOWN moves its highlight; A starts it.
    u32 steps[4] = {INPUT_BUTTON_1};
    int n = 1;
    for (int k = 0; k < world; k++) steps[n++] = INPUT_BUTTON_DOWN;
    steps[n++] = INPUT_BUTTON_A;
    for (int i = 0; i < 600 && f.mState == ROZida::STATE_TITLE_RUN; i++)
      Frame(i % 20 == 0 && i / 20 < n ? steps[i / 20] : 0);
    ASSERT_TRUE(RunTo(ROZida::STATE_RUN, 3000)) << "in state " << f.mState;
  }
  // 1 pauses the mission; DOWN, DOWN and A pick the pause menu's "Quit
  // to title" (the scripts stand still from the pause to the mission's
  // end). True once the end is done and the title's load begins.
  bool QuitToTitle() {
    const u32 steps[] = {INPUT_BUTTON_1, INPUT_BUTTON_DOWN, INPUT_BUTTON_DOWN, INPUT_BUTTON_A};
    for (int i = 0; i < 80; i++) Frame(i % 20 == 0 ? steps[i / 20] : 0);
    return RunTo(ROZida::STATE_TITLE_LOAD_TITLE, 1200);
  }
};

class DiscPauseRowsWorldTest : public DiscPauseRowsTest, public testing::WithParamInterface<int> {};

// Each world played for a while (the proving ground's HUD panel is up
// after its first tenth of a second), then quit: as the title's load
// begins, no stream unit is left of the world's city.
TEST_P(DiscPauseRowsWorldTest, NoUnitOfTheCityIsHeldOnceTheMissionHasEnded) {
  EnterWorld(GetParam());
  if (HasFatalFailure()) return;
  for (int n = 0; n < 300; n++) Frame();
  ASSERT_EQ(f.mState, ROZida::STATE_RUN);
  ASSERT_TRUE(QuitToTitle()) << "in state " << f.mState;
  EXPECT_EQ(0, StreamMgr::GetNumEntries(-1)) << "units still held as the title's load begins";
  ASSERT_TRUE(RunTo(ROZida::STATE_TITLE_RUN, 900)) << "the title's load waits, in state " << f.mState;
}

std::string WorldName(const testing::TestParamInfo<int>& info) {
  const char* const names[] = {"Sample", "Proving", "Moves"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Worlds, DiscPauseRowsWorldTest, testing::Values(0, 1, 2), WorldName);

// A unit held on purpose as the title's load begins: the load waits for it
// and names it once in the log; let go, the title comes.
TEST_F(DiscPauseRowsTest, TheTitlesLoadNamesAUnitStillHeld) {
  EnterWorld(0);
  if (HasFatalFailure()) return;
  for (int n = 0; n < 120; n++) Frame();
  ASSERT_TRUE(QuitToTitle()) << "in state " << f.mState;
  // The English strap picture, a unit of the global texture stream file,
  // held as a leaked reference would hold it; with the title's three
  // pictures it is one more than the load waits for.
  constexpr u32 kStrapPicture = 0x097C289E;
  TexRomStr* held = TexRomStr::Create(kStrapPicture, 0, 200);
  ASSERT_NE(held, nullptr);
  testing::internal::CaptureStderr();
  for (int n = 0; n < 600; n++) Frame();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.mState, 22u) << "the load waits for the held unit";
  const std::string line = "ROZida: the title's load waits: ";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line)) << "named once";
  char unit[32];
  snprintf(unit, sizeof unit, "texture %08x (1 refs)", kStrapPicture);
  EXPECT_NE(log.find(unit), std::string::npos) << log;
  held->Delete(0);
  EXPECT_TRUE(RunTo(ROZida::STATE_TITLE_RUN, 900)) << "in state " << f.mState;
}

}  // namespace
