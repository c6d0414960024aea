// The overlay's save states and game lock: the table save with its one
// retry, the table load and reload, the profile load waiting for its
// request, the boot check's delayed report, and the game lock's waits, its
// enter, menu and exit functions.

#include <cstring>

#include "components/descmgr.h"
#include "core/controllermgr.h"
#include "core/input.h"
#include "game/gamestate.h"
#include "host/ax.h"
#include "script/dscriptmgr.h"
#include "sound/soundmgr.h"
#include "tests/ui/overlay_gamestate_fixture.h"

namespace {

// An element whose content arrives when the test says so.
class WaitingElement : public TestElement {
 public:
  WaitingElement() : TestElement(0, 0, 1, 1, 2) {}
  // The overlay asks this before it moves a preloaded element into its layer, so while ready is 0
  // the element stays on the preload list.
  int IsReady() override { return ready; }
  int ready = 0;
};

// The tests here watch the overlay through script globals: the functions defined in SetUp count
// their own calls and keep their last argument.
class OverlaySaveTest : public OverlayGameStateTest {
 protected:
  void SetUp() override {
    OverlayGameStateTest::SetUp();
    // done turns its argument into 1 or 0, so a test can compare result as a number, and counts
    // its calls to catch a double report.
    ASSERT_TRUE(
        Script("function done(ok) if ok then result = 1 else result = 0 end calls = calls + 1 end\n"
               "function enter(input, dt) entered = entered + 1 lastdt = dt end\n"
               "function menu(input, dt) ticks = ticks + 1 end\n"
               "function leave() left = left + 1 end\n"));
    // The counters need a number before a function adds to them.
    for (const char* g : {"result", "calls", "entered", "lastdt", "ticks", "left"}) SetGlobal(g, 0);
    // Replaces the 0 just set, because 0 is what done stores for a failure; -1 means that done has
    // not run.
    SetGlobal("result", -1);
  }
  // Enters a table state as its native does, from the normal state.
  static void EnterTable(int state, u32 size) {
    // Must be read before the next line overwrites mState, since this is the state the overlay
    // goes back to at the end.
    O()->mReturnState = O()->mState;
    O()->mState = state;
    // Sub-step 0 is where the state makes its request.
    O()->mSubStep = 0;
    O()->mTableName = H("scores");
    O()->mpTableDone.Set(Function("done"));
    O()->mTableSize = size;
    // The trailing parentheses zero the buffer. A size of 0 gives a null buffer, as the reload and
    // boot check cases use; after a save or load the tests expect the overlay to have cleared the
    // pointer.
    O()->mpTableBuffer = size ? new u8[size]() : nullptr;
    GS()->SetTableSaveGameName("scores");
  }
};

TEST_F(OverlaySaveTest, ATableSaveRetriesOnceAndReportsTheFinalStatus) {
  // With one failure the first attempt fails and the second succeeds, so result is 1 after two
  // requests. With two or five failures both attempts fail, and the overlay stops at two requests
  // with result 0.
  struct Case {
    int failures;  // attempts that fail before the layer reports OK
    float result;
    int requests;
  } cases[] = {{0, 1, 1}, {1, 1, 2}, {2, 0, 2}, {5, 0, 2}};
  ASSERT_TRUE(Script("function fill() scores = { best = 7 } end\n"));
  Call("fill");
  for (const Case& c : cases) {
    SetGlobal("calls", 0);
    EnterTable(Overlay::STATE_TABLE_SAVE, 64);
    int requests = 0;
    // The limit of 20 updates turns a state that never ends into a failed check instead of a hang.
    for (int i = 0; i < 20 && O()->mState == Overlay::STATE_TABLE_SAVE; i++) {
      // Read before Update, which moves the sub-step on. With failures at 1, the first request
      // sees 0 + 1 <= 1 and is made to fail; the retry sees 1 + 1 <= 1, which is false, and
      // succeeds.
      const bool request = O()->mSubStep == 0;
      // The outcome of the attempt this step makes.
      if (request) GameState::HostSetSaveError(O()->mTableAttempts + 1 <= c.failures);
      Overlay::Update(0.1f);
      if (request) {
        requests++;
        EXPECT_EQ(GS()->HostTakeRequest(), 7u) << "McSaveTable";
      }
    }
    // The loop also ends when its updates run out, so this tells a finished save from a stuck one.
    EXPECT_EQ(O()->mState, Overlay::STATE_NORMAL) << c.failures;
    EXPECT_EQ(requests, c.requests) << c.failures;
    EXPECT_EQ(Global("result"), c.result) << c.failures;
    // The script hears only the final outcome, so a failed first attempt must not call done.
    EXPECT_EQ(Global("calls"), 1.0f);
    EXPECT_EQ(O()->mpTableBuffer, nullptr);
    // EnterTable does not reset the attempt count, so the next case depends on the overlay having
    // done it.
    EXPECT_EQ(O()->mTableAttempts, 0);
    EXPECT_STREQ(GS()->GetTableSaveGameName(), "");
  }
}

TEST_F(OverlaySaveTest, ATableLoadRebuildsTheGlobalFromTheBuffer) {
  // A nested table with a Number key 0, which an image cannot carry: the
  // entries around it come back.
  ASSERT_TRUE(
      Script("function fill() inner = { b = 2 } inner[0] = 5 scores = { best = 7, a = inner, c = 3 } end\n"
             "function best() return scores.best end\n"
             "function others() if scores.a[0] == nil then return scores.a.b + scores.c end return -1 end\n"));
  Call("fill");
  // Comes before the SaveTable call because it allocates the buffer that the image is written to.
  EnterTable(Overlay::STATE_TABLE_LOAD, 64);
  VM::VarType* v = VM::GetVar(H("scores"));
  // Puts the image in place beforehand, standing in for the data a real load would read.
  DScriptMgr::SaveTable(VM::GetTable(v), reinterpret_cast<char*>(O()->mpTableBuffer), 64);
  // After wipe, best is 1, so a later 7 can only have come from the buffer.
  ASSERT_TRUE(Script("function wipe() scores = { best = 1 } end\n"));
  Call("wipe");
  // While the game state is busy the overlay must stay at sub-step 0 and leave the global alone.
  GS()->HostSetBusy(1);
  for (int i = 0; i < 5; i++) Overlay::Update(0.1f);
  EXPECT_EQ(O()->mSubStep, 0) << "asks once the game state can take the request";
  EXPECT_EQ(NumOf(Call("best")), 1.0f);
  GS()->HostSetBusy(0);
  Overlay::Update(0.1f);
  EXPECT_EQ(GS()->HostTakeRequest(), 8u) << "McLoadTable";
  // Set after the request has gone out, so it is the outcome of this load.
  GameState::HostSetSaveError(3);
  RunUntilBack();
  EXPECT_EQ(O()->mState, Overlay::STATE_NORMAL);
  EXPECT_EQ(NumOf(Call("best")), 7.0f) << "taken from the buffer even when the load failed";
  // a.b is 2 and c is 3, which makes 5; the function answers -1 if key 0 came back.
  EXPECT_EQ(NumOf(Call("others")), 5.0f);
  EXPECT_EQ(Global("result"), 0.0f);
  EXPECT_EQ(O()->mpTableBuffer, nullptr);

  EnterTable(Overlay::STATE_TABLE_RELOAD, 0);
  O()->mnProfileCapacity = 3;
  // Clears the error 3 left by the load above, which would otherwise make the reload report a
  // failure.
  GameState::HostSetSaveError(0);
  Overlay::Update(0.1f);
  EXPECT_EQ(GS()->HostTakeRequest(), 9u) << "McLoadTableNoMsg";
  RunUntilBack();
  EXPECT_EQ(Global("result"), 1.0f);
  // One call from the load and one from the reload, as the counter is not reset between them.
  EXPECT_EQ(Global("calls"), 2.0f);
}

TEST_F(OverlaySaveTest, AProfileLoadWaitsUntilItsRequestIsTaken) {
  // The fields are set by hand because this load has no table, buffer or done function.
  O()->mReturnState = Overlay::STATE_NORMAL;
  O()->mState = Overlay::STATE_PROFILE_LOAD;
  O()->mSubStep = 0;
  O()->mProfileLoadMode = Overlay::PROFILE_MODE_LOADING;
  O()->mbMenuPause = 1;
  EXPECT_EQ(O()->IsPaused(), 1) << "the menu-pause byte";
  GS()->HostSetBusy(1);
  for (int i = 0; i < 4; i++) Overlay::Update(0.1f);
  EXPECT_EQ(O()->mSubStep, 0);
  GS()->HostSetBusy(0);
  // The first free update asks for the status check; the load itself is requested only on the
  // following update.
  Overlay::Update(0.1f);
  EXPECT_EQ(GS()->HostTakeRequest(), 13u) << "McStatusLoading";
  Overlay::Update(0.1f);
  EXPECT_EQ(GS()->HostTakeRequest(), 6u) << "McLoadGlobal, once the check has ended";
  EXPECT_EQ(RunUntilBack(), 2);
}

TEST_F(OverlaySaveTest, TheBootCheckReportsAtTheEndOfTheFrame) {
  // No table is involved; the helper is used for its return state, sub-step and done function.
  EnterTable(Overlay::STATE_BOOT_CHECK, 0);
  O()->SetSystemCondition(1);
  for (int i = 0; i < 3; i++) Overlay::Update(0.1f);
  EXPECT_EQ(O()->mState, Overlay::STATE_BOOT_CHECK) << "frozen during a system condition";
  O()->SetSystemCondition(0);
  Overlay::Update(0.1f);
  Overlay::Update(0.1f);
  EXPECT_EQ(O()->mState, Overlay::STATE_NORMAL);
  // The state is already back to normal, but the report is only queued until the delayed calls
  // run.
  EXPECT_EQ(Global("calls"), 0.0f);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(Global("calls"), 1.0f);
  EXPECT_EQ(Global("result"), 1.0f);
}

TEST_F(OverlaySaveTest, TheGameLockWaitsRunsItsScreenAndEndsInTheNormalState) {
  ASSERT_TRUE(ControllerMgr::CreateInstance());
  ControllerMgr::AssignPlayerToChannel(1, 0);
  Input* in = ControllerMgr::GetChannelInput(0);
  in->connected = 1;
  // Static so that the lambda below can read it without a capture, which lets it convert to a
  // plain function pointer. It outlives the test, hence the separate reset.
  static int paused;
  paused = 0;
  O()->mpfIsGamePaused = [] { return paused; };
  ASSERT_TRUE(
      Script("function lock() overlay:entergamelock(enter, leave, 4096, 1, 0) end\n"
             "function islock() return overlay:isgamelock() end\n"));
  O()->mLockStep = 8;  // left by an earlier lock
  Call("lock");
  // The native only asks for the state; mState changes in the next update, which is why islock
  // still answers false.
  EXPECT_EQ(O()->mPendingState, Overlay::STATE_GAME_LOCK);
  EXPECT_EQ(O()->mLockStep, 0);
  EXPECT_EQ(O()->mLockSize, 4096u);
  EXPECT_EQ(O()->mpLockEnter.Get(), Function("enter"));
  EXPECT_EQ(O()->mpLockExit.Get(), Function("leave"));
  EXPECT_EQ(Call("islock").value, 0u) << "pending until the next update";
  // Fills the first menu slot directly, as if the lock's screen had opened a menu.
  O()->mapRunUser[0].Set(Function("menu"));
  O()->mnRunUser = 1;
  Keystone::Sound::SoundMgrSingleton::Instance().PauseAllSounds(1);  // as the native does

  // paused is still 0, so these updates enter the lock state but cannot advance its step.
  for (int i = 0; i < 4; i++) Overlay::Update(0.1f);
  EXPECT_EQ(O()->mState, Overlay::STATE_GAME_LOCK);
  EXPECT_NE(Call("islock").value, 0u);
  EXPECT_EQ(O()->mLockStep, 0) << "waits for the game to pause";
  EXPECT_EQ(O()->IsPaused(), 1);
  EXPECT_TRUE(in->flags & 0x18) << "the stick turns into direction presses";
  paused = 1;
  for (int i = 0; i < 4; i++) Overlay::Update(0.1f);
  EXPECT_EQ(O()->mLockStep, 4);
  EXPECT_EQ(O()->mpMovieHeap, nullptr) << "no city memory to lend";
  // A different time step from the other updates, so lastdt shows that enter received the time of
  // this one.
  Overlay::Update(0.25f);
  EXPECT_EQ(Global("entered"), 1.0f);
  EXPECT_FLOAT_EQ(Global("lastdt"), 0.25f);
  for (int i = 0; i < 3; i++) Overlay::Update(0.1f);
  EXPECT_EQ(Global("entered"), 1.0f) << "once";
  // Three ticks from three updates also show that menu did not run during the waits or in the
  // update that called enter.
  EXPECT_EQ(Global("ticks"), 3.0f) << "then the menu function every update";

  // An open menu would keep the lock on its screen, so it is closed before the preload wait is
  // tried.
  O()->mapRunUser[0].Reset();
  O()->mnRunUser = 0;
  auto* waiting = new WaitingElement();
  ASSERT_TRUE(O()->AddPreloadElement(waiting));
  for (int i = 0; i < 6; i++) Overlay::Update(0.1f);
  EXPECT_EQ(O()->mLockStep, 7);
  EXPECT_EQ(O()->mState, Overlay::STATE_GAME_LOCK) << "a preloading element holds the lock";
  waiting->ready = 1;
  Overlay::Update(0.1f);  // the element leaves the preload list after the state's step
  EXPECT_EQ(Global("left"), 0.0f);
  // In the previous update the state's step still saw the element on the preload list, so the lock
  // ends one update after it becomes ready.
  Overlay::Update(0.1f);
  EXPECT_EQ(O()->mState, Overlay::STATE_NORMAL);
  EXPECT_EQ(Global("left"), 1.0f);
  // Balances the PauseAllSounds call made before the lock began.
  EXPECT_EQ(Keystone::Sound::SoundMgrSingleton::Instance().GetPauseCount(), 0);
}

}  // namespace
