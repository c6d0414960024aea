// The small plan steps, built through their script functions the way goal
// functions build plans, and the sample enemy's goals end to end.

#include "ai/aiplansteps.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

#include "character/personsim.h"
#include "core/citymgr.h"
#include "core/hostnames.h"
#include "core/rominstance.h"
#include "gameplay/interactcomponent.h"
#include "tests/ai/goal_fixture.h"

namespace {

using namespace goaltest;

const V_t kPlace{1, 2, 3};

// The globals wait_time, target and calls are set by the tests before they build or update a plan.
// Single quotes give a name's hash, the same number as H(), while double quotes give a text;
// p_fieldanims uses both on purpose.
const char kPlans[] = R"(
function p_restart2()
  probe_step(1)
  gen_restartplan(2)
end
function p_restartforever()
  probe_step(1)
  gen_restartplan()
end
function p_wait()
  gen_wait(wait_time)
end
function p_ignore()
  gen_ignoreavoidance(1)
  probe_step(2)
  probe_step(3)
end
function p_anims()
  local t = {}
  t[1] = {animation = 'a0'}
  t[2] = {animation = 'a1'}
  t[3] = {animation = 'a2'}
  mov_playanimations(t, 'sequential', 2, false)
end
function p_randomanims()
  local t = {}
  t[1] = {animation = 'a0'}
  t[2] = {animation = 'a1'}
  t[3] = {animation = 'a2'}
  mov_playanimations(t, 'random', 4, true)
end
function p_manyanims()
  local t = {}
  for i = 1, 10 do
    t[i] = {animation = 'a0'}
  end
  t[9] = {animation = 'a9'}
  mov_playanimations(t, 'sequential', 1, false)
end
function p_fieldanims()
  local t = {}
  t[1] = {animation = 'a0', animation_in = 'a1', animation_out = 'a2', animation_loopcount = 3}
  t[2] = {animation = 'a0', animation_in = "a1", animation_loopcount = true}
  mov_playanimations(t, 'sequential', 1, false)
end
function p_noanims()
  mov_playanimations({}, 'sequential', 1, false)
end
function p_anim()
  mov_playanimation('a0')
end
function p_badcount()
  mov_playanimation('a0', 'a1')
end
function p_badorder()
  mov_playanimations({}, 'upward', 1, false)
end
function p_vo()
  gen_playvo('hello', 0)
end
function p_setpos()
  mov_setpos(target)
end
function p_home()
  mov_setposhome()
end
function p_interact()
  mov_setposinteract(1234)
end
function p_useinteract()
  mov_interact(1234)
end
function p_keptanims()
  mov_playanimation('a0', 'a1', 'a2')
end
function p_keptfieldanims()
  local t = {}
  t[1] = {animation = 'a3', animation_in = 'a4', animation_out = 'a5'}
  mov_playanimations(t, 'sequential', 1, false)
end
function p_keptinteract()
  mov_setposinteract('lever1')
  mov_interact('lever1')
end
function p_reevaluate()
  gen_reevaluategoals()
end
function p_call()
  gen_scriptcall(count_call)
end
function count_call()
  calls = calls + 1
end
)";

// Holds one plan at a time in a live agent. Build clears the old plan and lets a script function
// append the new steps; Update then runs the plan alone, without the agent's own update, so no
// goal evaluation can replace the plan under test.
class StepTest : public GoalTest {
 protected:
  void SetUp() override {
    InteractComponentFactoryForceLink();
    GoalTest::SetUp();
    if (HasFatalFailure()) return;
    Load(kPlans);
    mpAgent = LiveAgent(0);
    ASSERT_NE(mpAgent, nullptr);
    mpPerson = mpAgent->GetPersonSim();
  }
  AiPlan& Plan() { return mpAgent->mGoalMgr.mPlan; }
  // Clearing first lets the old steps be left and deleted, so mpFirst afterwards belongs to the
  // new plan or is null when the function added nothing.
  void Build(const char* function) {
    Plan().Init();
    BuildPlan(mpAgent, function);
  }
  // The agent's update is bypassed, so the frame time the steps count with has to be written here
  // before each plan update.
  int Update(float dt = 0.1f) {
    mpAgent->mVars.mfFrameTime = dt;
    return Plan().Update();
  }
  // Updates until the plan ends (or limit updates); the updates it took.
  int RunToEnd(int limit) {
    // Counting starts at 1 so that the ending update is included. Blocked and failed end the loop
    // as well as finished, so the number alone does not prove success.
    for (int n = 1; n <= limit; n++)
      if (Update() != AiPlan::PLAN_RUNNING) return n;
    return -1;
  }
  // Runs the plan, ending each animation right after the update that
  // started it: the animations played; *result is the plan's last status.
  std::vector<u32> PlayAll(int* result) {
    std::vector<u32> played;
    *result = AiPlan::PLAN_RUNNING;
    // The cap of 40 updates turns a plan that never ends into a failed expectation instead of a
    // hang.
    for (int n = 0; n < 40 && *result == AiPlan::PLAN_RUNNING; n++) {
      *result = Update();
      // Looking after each update catches an animation just started. Going back to idle makes the
      // next update see it as over, so each playback is recorded once.
      if (mpPerson->mnMode == PM_USERANIM) {
        played.push_back((u32)mpPerson->mnUserAnim);
        mpPerson->SwitchMode(PM_IDLE);
      }
    }
    return played;
  }
  static int Count(const std::vector<std::string>& log, const std::string& what) {
    return (int)std::count(log.begin(), log.end(), what);
  }

  AiNpc* mpAgent = nullptr;
  PersonSim* mpPerson = nullptr;
};

TEST_F(StepTest, RestartPlanRunsThePlanNPlusOneTimesOrForEver) {
  // A hundred queued results outlast the 3 + 30 runs below. With an empty queue the probe would
  // report running and the plan would stop advancing.
  gProbeStatus[1] = std::deque<int>(100, ACTION_DONE);
  Build("p_restart2");
  // A run takes two updates, one for the probe and one for the restart step. Three runs make 6,
  // and the sixth update finishes the plan.
  EXPECT_EQ(RunToEnd(50), 6);
  EXPECT_EQ(Count(TakeLog(), "to 1"), 3) << "three runs in all";

  Build("p_restartforever");
  EXPECT_EQ(RunToEnd(60), -1);
  // 60 updates at two a run are 30 entries into the first step.
  EXPECT_EQ(Count(TakeLog(), "to 1"), 30);
}

// A count, mode, side or id with no int (NaN, 1e10, -1e12) is refused with
// one report, and the step is not added.
TEST_F(StepTest, UnconvertibleIntegersAddNoStep) {
  Load(R"(
function b_restart() gen_restartplan(0 / 0) end
function b_loops() mov_playanimation('a0', 'a1', 'a2', 10000000000) end
function b_anims() mov_playanimations({}, 'sequential', 0 / 0, false) end
function b_interact() mov_interact(10000000000) end
function b_setposinteract() mov_setposinteract(-1000000000000) end
function b_side() mov_moveto(1, 10000000000) end
function b_flexible() mov_movetoflexible(1, 0 / 0) end
function b_direct() mov_directmoveto(1, 0 / 0) end
function b_around() mov_movearound(nil, 0 / 0) end
function b_melee() act_attackmelee(nil, 0, 10000000000) end
function b_macro() macro_movetoface(1, 0, 2, {x = 0, y = 0, z = 0}, 0 / 0) end
)");
  for (const char* fn : {"b_restart", "b_loops", "b_anims", "b_interact", "b_setposinteract", "b_side", "b_flexible",
                         "b_direct", "b_around", "b_melee", "b_macro"}) {
    // The error count keeps growing over the whole loop, so each function is measured against the
    // value just before it.
    const unsigned before = VM::GetErrorCount();
    const int free = ActionMemPool::NumFree();
    Build(fn);
    EXPECT_EQ(VM::GetErrorCount(), before + 1) << fn << ": " << VM::GetLastError();
    EXPECT_EQ(Plan().mpFirst, nullptr) << fn;
    // The free count was taken before Build cleared the previous plan. It can match only because
    // that plan had no steps to give back, and because the refused call kept no page.
    EXPECT_EQ(ActionMemPool::NumFree(), free) << fn;
  }
}

TEST_F(StepTest, WaitCountsDownFrameTime) {
  // The step looks at the time left before it takes the frame time off. At 0.1 s a frame, 0.25
  // goes to 0.15, 0.05 and -0.05 in three updates, and the fourth finds it used up. Zero or a
  // negative time is over on the first update.
  const struct {
    float seconds;
    int updates;
  } cases[] = {{0.0f, 1}, {-1.0f, 1}, {0.25f, 4}};
  for (const auto& c : cases) {
    SetNumber("wait_time", c.seconds);
    Build("p_wait");
    EXPECT_EQ(RunToEnd(10), c.updates) << c.seconds;
  }
}

TEST_F(StepTest, IgnoreAvoidanceIsUndoneOnlyWhenInterruptedBeforeTheLastStep) {
  u16& flags = mpAgent->mVars.mnMoveFlags;
  Build("p_ignore");
  Update();  // sets the flag, then the second step runs
  EXPECT_TRUE(flags & AiNpcVariables::MOVE_IGNOREAVOID);
  // The plan is in the second of its three steps here, so clearing it undoes the finished flag
  // step.
  Plan().Init();
  EXPECT_FALSE(flags & AiNpcVariables::MOVE_IGNOREAVOID) << "undone";

  // With this status the second update moves on to the third and last step, where clearing a plan
  // undoes nothing. The flag then outlives the plan.
  gProbeStatus[2] = {ACTION_DONE};
  Build("p_ignore");
  Update();
  Update();  // the last step runs
  Plan().Init();
  EXPECT_TRUE(flags & AiNpcVariables::MOVE_IGNOREAVOID) << "kept";
}

TEST_F(StepTest, PlayAnimationsSequentialPlaysEachRecordPerRepetition) {
  Build("p_anims");
  int result;
  // Two repetitions of three records, in table order: 2 x 3 = 6 animations.
  std::vector<u32> expected = {H("a0"), H("a1"), H("a2"), H("a0"), H("a1"), H("a2")};
  EXPECT_EQ(PlayAll(&result), expected);
  EXPECT_EQ(result, AiPlan::PLAN_FINISHED);

  // Random order: one animation per repetition, each one of the records.
  Build("p_randomanims");
  std::vector<u32> played = PlayAll(&result);
  EXPECT_EQ(result, AiPlan::PLAN_FINISHED);
  // A random repetition plays one record, not the whole table, so four repetitions give four
  // animations.
  ASSERT_EQ(played.size(), 4u);
  for (u32 anim : played) EXPECT_TRUE(anim == H("a0") || anim == H("a1") || anim == H("a2"));
}

TEST_F(StepTest, ARunningAnimationIsNotRestarted) {
  // The loop count 7 marks this playback. Had the step started a0 itself, the count would no
  // longer be 7.
  ASSERT_TRUE(mpPerson->PlayUserAnim((int)H("a0"), 0, 0, 7, 0, 5.0f));
  Build("p_anim");
  for (int n = 0; n < 3; n++) EXPECT_EQ(Update(), AiPlan::PLAN_RUNNING);
  EXPECT_EQ(mpPerson->mnUserLoops, 7) << "still the animation that was playing";
  mpPerson->SwitchMode(PM_IDLE);
  // The step takes the playback it found as its own: when that ends the step is done and a0 is not
  // played again.
  EXPECT_EQ(Update(), AiPlan::PLAN_FINISHED);
}

TEST_F(StepTest, PlayAnimationWaitsOutKnockBackAndAnotherAnimation) {
  // Knocked back: waits, then plays on the update after it ends.
  mpPerson->mnMode = PM_KNOCKBACK;
  Build("p_anim");
  EXPECT_EQ(Update(), AiPlan::PLAN_RUNNING);
  EXPECT_EQ(Update(), AiPlan::PLAN_RUNNING);
  mpPerson->mnMode = PM_IDLE;
  Update();
  EXPECT_EQ(Update(), AiPlan::PLAN_RUNNING);
  // Only after the second idle update does the test require the animation to be playing; the first
  // one's status is left unchecked.
  EXPECT_EQ(mpPerson->mnMode, PM_USERANIM);
  EXPECT_EQ((u32)mpPerson->mnUserAnim, H("a0"));
  mpPerson->SwitchMode(PM_IDLE);

  // Another animation plays: it is asked to stop, and a0 follows it.
  ASSERT_TRUE(mpPerson->PlayUserAnim((int)H("zz"), 0, 0, 1, 0, 5.0f));
  Build("p_anim");
  EXPECT_EQ(Update(), AiPlan::PLAN_RUNNING);
  // The step only asks for the stop. While zz is still the current animation it keeps waiting, and
  // once the person is idle the same update that notices it starts a0.
  EXPECT_TRUE(mpPerson->mbUserStop);
  EXPECT_EQ((u32)mpPerson->mnUserAnim, H("zz"));
  mpPerson->SwitchMode(PM_IDLE);
  EXPECT_EQ(Update(), AiPlan::PLAN_RUNNING);
  EXPECT_EQ((u32)mpPerson->mnUserAnim, H("a0"));
  mpPerson->SwitchMode(PM_IDLE);

  // Refused after the wait: failed; refused at once: blocked.
  ASSERT_TRUE(mpPerson->PlayUserAnim((int)H("zz"), 0, 0, 1, 0, 5.0f));
  Build("p_anim");
  Update();
  // The step is already waiting for zz when the person becomes unable to play. A refusal after a
  // wait gives failed, while the fresh plan below is refused on its first update and gives
  // blocked.
  mpPerson->mnMode = PM_DEAD;
  EXPECT_EQ(Update(), AiPlan::PLAN_FAILED);
  Build("p_anim");
  EXPECT_EQ(Update(), AiPlan::PLAN_BLOCKED);
  mpPerson->mnMode = PM_IDLE;
}

TEST_F(StepTest, AnimationTablesKeepEightRecordsAndMayBeEmpty) {
  OSHostSetReportEnabled(false);
  Build("p_manyanims");
  OSHostSetReportEnabled(true);
  // The cast also checks the step's type, and gives null when the plan is empty or starts with
  // another step.
  auto* step = dynamic_cast<ActionPlayAnimation*>(Plan().mpFirst);
  ASSERT_NE(step, nullptr);
  // The table has ten records and only the ninth is a9. Eight times a0 therefore shows that the
  // first eight were kept and the rest cut off, which mbDropped remembers.
  EXPECT_EQ(step->mnCount, 8);
  EXPECT_TRUE(step->mbDropped);
  for (int i = 0; i < 8; i++) EXPECT_EQ(step->maRecords[i].anim, H("a0")) << "records 1 to 8 in order; " << i;

  Build("p_noanims");
  step = dynamic_cast<ActionPlayAnimation*>(Plan().mpFirst);
  // An empty table still adds a step, so a goal function's plan keeps its shape and simply passes
  // over it.
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->maRecords[0].anim, 0u);
  EXPECT_EQ(Update(), AiPlan::PLAN_FINISHED) << "nothing to play";
}

// A record's lead-in, lead-out and loop count are its fields named so; a
// lead given as a text, or a loop count not a number, is none (0, 1).
TEST_F(StepTest, ARecordsLeadsAndLoopsAreItsNamedFields) {
  Build("p_fieldanims");
  auto* step = dynamic_cast<ActionPlayAnimation*>(Plan().mpFirst);
  ASSERT_NE(step, nullptr);
  ASSERT_EQ(step->mnCount, 2);
  const ActionPlayAnimation::Record& r = step->maRecords[0];
  EXPECT_EQ(r.anim, H("a0"));
  EXPECT_EQ(r.in, H("a1"));
  EXPECT_EQ(r.out, H("a2"));
  EXPECT_EQ(r.loops, 3);
  // The second record gives its lead-in in double quotes, so it is a text and not a hash, and its
  // loop count is true, not a number. Both fall back to their defaults.
  EXPECT_EQ(step->maRecords[1].in, 0u);
  EXPECT_EQ(step->maRecords[1].loops, 1);
}

TEST_F(StepTest, WrongArgumentsAreReportedWithTheAgentsName) {
  // A fixed id makes the hexadecimal name in the message predictable, so the whole text can be
  // compared.
  mpAgent->mVars.mnNameId = 0x1234ABCD;
  Build("p_badcount");
  EXPECT_STREQ(VM::GetLastError(), "AiBackupMgr::PlayAnimation Ai[1234ABCD] -> ERROR: wrong number of arguments!\n");
  auto* step = dynamic_cast<ActionPlayAnimation*>(Plan().mpFirst);
  ASSERT_NE(step, nullptr) << "a step without animation";
  EXPECT_EQ(step->maRecords[0].anim, 0u);

  HostNames_ResetReports();
  // Only the Build call is captured, since the function's name and the unknown order go to stderr
  // while the short message is read from the VM's last error.
  testing::internal::CaptureStderr();
  Build("p_badorder");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(strstr(VM::GetLastError(), "PlayAnimation Ai[1234ABCD] -> ERROR: 2nd argument"), nullptr);
  EXPECT_NE(log.find("'p_badorder'"), std::string::npos) << log;
  EXPECT_NE(log.find("names the animation order 'upward'"), std::string::npos) << log;
  step = dynamic_cast<ActionPlayAnimation*>(Plan().mpFirst);
  ASSERT_NE(step, nullptr);
  // An unknown order does not drop the step; it falls back to playing in sequence.
  EXPECT_EQ(step->mnOrder, ActionPlayAnimation::ORDER_SEQUENTIAL);
}

TEST_F(StepTest, PlayVoWithoutWaitFinishesAtOnce) {
  // The play counter is static and may already have counted other plays, so only the difference is
  // checked.
  int plays = AiVoManager::snPlays;
  mpAgent->mVars.mpVoiceLookup.Set(VM::NewTable(nullptr));  // a speaker without lines asks for nothing
  Build("p_vo");
  EXPECT_EQ(Update(), AiPlan::PLAN_FINISHED);
  EXPECT_EQ(AiVoManager::snPlays, plays + 1);
  EXPECT_EQ(AiVoManager::sLastTag, H("hello"));
  EXPECT_EQ(AiVoManager::spLastLookup, mpAgent->mVars.mpVoiceLookup.Get());
  mpAgent->mVars.mpVoiceLookup.Reset();
}

TEST_F(StepTest, SetPosLeavesTheDestinationAndFailsOnAnInvalidEntry) {
  // The plan is a member of the agent's goal manager, so this reference stays valid while plans
  // are cleared and rebuilt. The steps leave their destination here.
  AiPlanSharedData& shared = Plan().mShared;
  // A position table.
  VM::VMObject* place = DScriptMgr::PosAngle2Table(&kPlace, 0.0f);
  ASSERT_NE(place, nullptr);
  SetTable("target", place);
  Build("p_setpos");
  EXPECT_EQ(Update(), AiPlan::PLAN_FINISHED);
  EXPECT_EQ(shared.mnValid, 1u);
  // A plain position table has no entry behind it, so only the position is filled in.
  EXPECT_EQ(shared.mpEntry, nullptr);
  EXPECT_EQ(shared.mvPosition.z, kPlace.z);

  // A valid entry: its position.
  AiWorldDbEntry* e = Entry(7);
  ASSERT_NE(e, nullptr);
  SetTable("target", e->GetZephyrTable());
  Build("p_setpos");
  // One lock was there before the step was built, and the step adds its own for as long as it
  // lives.
  EXPECT_EQ(e->mnLockCount, 2) << "the step holds the entry";
  EXPECT_EQ(Update(), AiPlan::PLAN_FINISHED);
  EXPECT_EQ(shared.mpEntry, e);
  EXPECT_EQ(shared.mvPosition.x, 7.0f);

  // An entry that lost its thing fails.
  PersonSim* other = NewPerson(Options{});
  ASSERT_NE(other, nullptr);
  AiWorldDbEntry* gone = AiWorldDbEntry::Create(AiWorldDbEntry::KIND_PERSON, 0.0f, 0x99, other);
  ASSERT_NE(gone, nullptr);
  gone->Lock();
  mEntries.push_back(gone);
  SetTable("target", gone->GetZephyrTable());
  Build("p_setpos");
  // Destroyed only after the plan is built: the step accepted an entry that was valid then, and
  // the loss has to be noticed when the step runs.
  gone->GetPerson()->Destroy();  // back to its pool
  EXPECT_EQ(Update(), AiPlan::PLAN_FAILED);

  // Neither an entry nor a position: a step that fails.
  SetNumber("target", 5);
  OSHostSetReportEnabled(false);
  Build("p_setpos");
  OSHostSetReportEnabled(true);
  // Building with a bad target still adds a step, so the plan fails at this point instead of
  // skipping the move.
  EXPECT_EQ(Update(), AiPlan::PLAN_FAILED);

  // Home.
  mpAgent->mVars.mvHomePos = V_t{4, 5, 6};
  Build("p_home");
  EXPECT_EQ(Update(), AiPlan::PLAN_FINISHED);
  EXPECT_EQ(shared.mvPosition.y, 5.0f);
  EXPECT_EQ(shared.mpEntry, nullptr);
  Plan().Init();
  // The step holding this entry was deleted when the next plan was built, which brought the count
  // from 2 back to 1.
  EXPECT_EQ(e->mnLockCount, 1) << "the step gave its lock back";
}

TEST_F(StepTest, InteractionStepsAreBlockedWithoutTheInteraction) {
  for (const char* plan : {"p_interact", "p_useinteract"}) {
    Build(plan);
    // No object with the id 1234 exists in this test. A missing interaction blocks the plan,
    // unlike one that is found but turned off, which fails it.
    EXPECT_EQ(Update(), AiPlan::PLAN_BLOCKED) << plan;
  }
}

TEST_F(StepTest, InteractionStepsFindTheSpotAndUseTheInteraction) {
  GridDefinition grid{};
  CityMgrPub city(&grid);
  ASSERT_TRUE(city.IsValid());
  InteractSettings s{};
  s.interactMode = H("use");
  s.flags = InteractComponent::FLAG_ACTIVE;  // on at start
  s.spotOffset = V_t{1, 0, 2};
  // The identity rotation, w last, so the spot offset is added to the lever's position unturned.
  s.spotRotation = Q_t{0, 0, 0, 1};
  AddArchetype("lever", {P("i", (u32)InteractComponent::TYPE, s)});
  // The id has to be the 1234 that the script functions pass.
  ComponentContainer* c = Make("lever", At(10, 0, 0), 1234);
  ASSERT_NE(c, nullptr);
  auto* ic = static_cast<InteractComponent*>(c->GetComponentByType(InteractComponent::TYPE));
  ASSERT_NE(ic, nullptr);
  ASSERT_TRUE(ic->IsOn());

  Build("p_interact");
  EXPECT_EQ(Update(), AiPlan::PLAN_FINISHED);
  // The lever stands at (10, 0, 0) and its spot is offset by (1, 0, 2), which gives x = 11 and z =
  // 2.
  EXPECT_EQ(Plan().mShared.mvPosition.x, 11.0f);
  EXPECT_EQ(Plan().mShared.mvPosition.z, 2.0f);

  // Without a loop animation the use is over at once.
  Build("p_useinteract");
  EXPECT_EQ(Update(), AiPlan::PLAN_FINISHED);
  // The plan is finished, yet the interaction stays active and remembers who used it.
  EXPECT_TRUE(ic->IsActive());
  EXPECT_EQ(ic->GetLastInteracter(), mpPerson);

  ic->TurnOff();
  Build("p_useinteract");
  EXPECT_EQ(Update(), AiPlan::PLAN_FAILED) << "turned off";
  // Clears the plan while the city still exists: it is a local and is gone before TearDown runs.
  Plan().Init();
}

// With the record of places on, a step keeps the places its filing call
// handed its names over from and hands them again where it looks them up
// later: the interaction's container is looked up from the step's own
// argument alone (another step's argument handed the same name), and the
// animations go to the person with their places, for its own later look-up
// (a name no call handed keeps none).
class StepRecordTest : public StepTest {
 protected:
  // Recording is switched on before the base SetUp, so the loading of the scripts already runs
  // with it. The old setting is put back last, because the switch is global and would reach later
  // tests.
  void SetUp() override {
    was = gHostNamesRecording;
    HostNames_SetRecording(true);
    StepTest::SetUp();
  }
  void TearDown() override {
    StepTest::TearDown();
    HostNames_SetRecording(was);
  }
  bool was = false;
};

TEST_F(StepRecordTest, LaterLookUpsComeFromTheFilingCallsPlaceAlone) {
  struct Row {
    const char* plan;
    const char* names[3];
    u32 places[3];
  };
  // Builds the place expected for argument n of a native script function. For a table argument,
  // field tells which of its keys the name came from; 0 stands for the argument itself.
  const auto arg = [](const char* fn, u32 n, u32 field = 0) {
    return HostNames_PlaceAt(HOSTNAMES_NATIVE, "", fn, n, field);
  };
  // The first plan passes its three names as three arguments. The second passes them in one table,
  // so all share argument 1 and differ only by field key.
  const Row rows[] = {
      {"p_keptanims",
       {"a0", "a1", "a2"},
       {arg("mov_playanimation", 1), arg("mov_playanimation", 2), arg("mov_playanimation", 3)}},
      {"p_keptfieldanims",
       {"a3", "a4", "a5"},
       {arg("mov_playanimations", 1, ActionPlayAnimation::KEY_ANIMATION),
        arg("mov_playanimations", 1, ActionPlayAnimation::KEY_IN),
        arg("mov_playanimations", 1, ActionPlayAnimation::KEY_OUT)}},
  };
  for (const Row& row : rows) {
    Build(row.plan);
    Update();
    ASSERT_EQ(mpPerson->mnMode, PM_USERANIM) << row.plan;
    const HostNamesKept& kept = mpPerson->mHostUserAnims;
    ASSERT_EQ(kept.n, 3u) << row.plan;
    for (u32 i = 0; i < 3; i++) {
      EXPECT_EQ(kept.hash[i], H(row.names[i])) << row.plan;
      EXPECT_EQ(kept.place[i], row.places[i]) << row.plan << " " << row.names[i];
      EXPECT_STREQ(kept.kind[i], "animation");
    }
    // Without this the next row's step would find an animation playing and wait for it instead of
    // starting its own.
    mpPerson->SwitchMode(PM_IDLE);
  }
  Plan().Init();
  ASSERT_TRUE(mpPerson->PlayUserAnim((int)H("a0"), 0, 0, 1, 0, 5.0f));
  // The count going from 3 to 0 also shows that a new playback does not inherit the places of the
  // one before.
  EXPECT_EQ(mpPerson->mHostUserAnims.n, 0u) << "played outside any call";
  mpPerson->SwitchMode(PM_IDLE);

  GridDefinition grid{};
  CityMgrPub city(&grid);
  InteractSettings s{};
  s.interactMode = H("use");
  s.flags = InteractComponent::FLAG_ACTIVE;
  s.spotRotation = Q_t{0, 0, 0, 1};
  AddArchetype("lever", {P("i", (u32)InteractComponent::TYPE, s)});
  // The object's id is the hash of the name that both script calls pass.
  ASSERT_NE(Make("lever", At(10, 0, 0), (int)H("lever1")), nullptr);
  Build("p_keptinteract");
  // One update for each of the two steps.
  EXPECT_EQ(RunToEnd(10), 2);
  const std::string path = Test_TempDir("step_names") + "/record.names";
  ASSERT_TRUE(HostNames_WriteRecord(path.c_str()));
  const std::vector<u8> bytes = Test_ReadFile(path);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  // Each look-up's places and call flag (one a kind and places, whatever
  // the name): only these list the steps' arguments.
  std::set<std::string> lookUps;
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, 14, "placed object\t") == 0 && line.find(",mov_") != std::string::npos)
      lookUps.insert(line.substr(line.rfind('\t', line.rfind('\t') - 1) + 1));
  // One entry a step, each naming only its own call. A look-up that listed both calls' arguments
  // would give a different string and fail.
  const std::set<std::string> expected = {"1,,mov_setposinteract,1,0x00000000,\t1", "1,,mov_interact,1,0x00000000,\t1"};
  EXPECT_EQ(lookUps, expected);
}

TEST_F(StepTest, ReevaluateAndScriptCallSteps) {
  // Cleared first, so the flag seen afterwards can only come from the step.
  mpAgent->mnFlags = 0;
  Build("p_reevaluate");
  EXPECT_EQ(Update(), AiPlan::PLAN_FINISHED);
  EXPECT_TRUE(mpAgent->mnFlags & AiNpc::FLAG_REEVALUATE);

  SetNumber("calls", 0);
  Build("p_call");
  EXPECT_EQ(Update(), AiPlan::PLAN_FINISHED);
  EXPECT_EQ(Number("calls"), 0.0f) << "queued for the end of the frame";
  // A script update of zero length is enough to run the queued call.
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("calls"), 1.0f);
}

TEST_F(StepTest, FaceFrontTurnsTowardTheMotionOnTheGround) {
  Plan().Init();
  // The step function is called directly, not through BuildPlan, so the agent it adds to has to be
  // set by hand and cleared again afterwards.
  AiNpc::spAiNpc = mpAgent;
  DScriptMgr::Call(H("act_facefront"), 0, -1);
  AiNpc::spAiNpc = nullptr;
  mpPerson->mvVel = V_t{0, 3, 1};
  mpAgent->mVars.mfTargetAngle = 0.0f;
  EXPECT_EQ(Update(), AiPlan::PLAN_RUNNING);
  // The upward speed of 3 is ignored. What is left points along +z, a quarter turn from +x, so the
  // angle is half of pi.
  EXPECT_NEAR(mpAgent->mVars.mfTargetAngle, 1.5707964f, 1e-5f);
  // The ground speed is about 0.07, and at that speed the old target angle is kept.
  mpPerson->mvVel = V_t{0.05f, 0, 0.05f};  // too slow
  mpAgent->mVars.mfTargetAngle = 0.0f;
  EXPECT_EQ(Update(), AiPlan::PLAN_RUNNING);
  EXPECT_EQ(mpAgent->mVars.mfTargetAngle, 0.0f);
}

// The disc's enemy: its class names the disc script's goal functions; the
// evaluation chooses guarding, whose plan waits at home three times over.
TEST_F(StepTest, TheSampleEnemyGuardsItsHome) {
  AiNpc* a = LiveAgent(1);
  ASSERT_NE(a, nullptr);
  a->mVars.mvHomePos = V_t{3, 0, 4};
  // This one update evaluates the goals, builds the guard plan and runs its first step, which is
  // why the shared position is already valid below.
  a->Update(0, 0.25f);
  EXPECT_EQ(Number("aienemy_evaluations"), 1.0f);
  EXPECT_EQ(Number("aienemy_result"), 0.0f);
  EXPECT_EQ(a->mGoalMgr.mCurrent.mpFunction.Get(), Function("aienemy_guard"));
  AiPlan& plan = a->mGoalMgr.mPlan;
  ASSERT_NE(dynamic_cast<ActionSetPosHome*>(plan.mpFirst), nullptr);
  ASSERT_NE(plan.mpFirst->mpNext, nullptr);
  auto* restart = dynamic_cast<ActionRestartPlan*>(plan.mpFirst->mpNext->mpNext);
  ASSERT_NE(restart, nullptr);

  // Home at once, then a second's wait per run at 0.25 s a frame.
  EXPECT_EQ(plan.mShared.mnValid, 1u);
  EXPECT_EQ(plan.mShared.mvPosition.x, 3.0f);
  int frames = 0;
  // Stops when the step after the restart becomes current; the cap keeps a plan that restarts for
  // ever from hanging the test.
  while (!dynamic_cast<ActionFaceFront*>(plan.mpCurrent) && frames < 100) {
    a->Update(0, 0.25f);
    frames++;
  }
  EXPECT_EQ(restart->mnRestarts, -1) << "restarted twice, then on";
  // Per run: home and into the wait, the wait's 5 updates, the restart.
  EXPECT_EQ(frames, 20);
  for (int n = 0; n < 10; n++) a->Update(0, 0.25f);
  EXPECT_NE(dynamic_cast<ActionFaceFront*>(plan.mpCurrent), nullptr) << "faces front from then on";
  // Still the one evaluation from the first update: the goal was kept through both restarts.
  EXPECT_EQ(Number("aienemy_evaluations"), 1.0f);
}

}  // namespace
