// Removing agents while scripts run: agents that destroy themselves from
// their own goal evaluation or goal function; still obstacles filed again
// after a flush; refused spawn requests and free agents never marked for
// removal. Afterwards every agent sits in exactly one place. (Voice finish
// callbacks of removed agents: ainpc_script_spawn_test.cpp.)

#include "ai/aimanager.h"
#include "ai/aiplan.h"
#include "core/crc32.h"
#include "core/hashfixed.h"
#include "tests/ai/aispawn_fixture.h"

namespace spawntest {
namespace {

const char kScript[] = R"(
function t_eval_destroy(ai, result)
  t_evals = t_evals + 1
  ai:destroy()
  mov_creategoal(0, 1, t_goal_wait)
end
function t_goal_wait(ai)
  gen_wait(5)
  gen_wait(5)
end
function t_eval_plain(ai, result)
  t_evals = t_evals + 1
  mov_creategoal(0, 1, t_goal_destroy)
end
function t_goal_destroy(ai)
  gen_wait(5)
  ai:destroy()
  gen_wait(5)
end
)";

class RemoveTest : public SpawnTest {
 protected:
  void SetUp() override {
    SpawnTest::SetUp();
    if (HasFatalFailure()) return;
    // The whole AI layer: the voice manager, the plan-step pool and the
    // step functions with the spatial manager.
    Mgr::Destroy();
    ASSERT_NE(AiManager::Create(), nullptr);
    Mgr::InitCamera();
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "tests/airemove.ds"), 1)
        << DScriptMgr::GetLoadError(nullptr);
    SetNumber("t_evals", 0);
  }
  static void SetNumber(const char* name, float value) {
    VM::VarType v;
    VM::SetNumber(&v, value);
    VM::SetVar(H(name), &v);
  }
  void TearDown() override {
    AiManager::Destroy();
    SpawnTest::TearDown();
  }
  AiNpc* Made(const char* name, V_t at) {
    AiNpc* a = File(name, Request{.at = at});
    Frames(2);
    return a;
  }
};

TEST_F(RemoveTest, AnAgentThatDestroysItselfWhileItThinksEndsCleanly) {
  struct Case {
    const char* evaluation;
    const char* what;
  };
  const Case cases[] = {{"t_eval_destroy", "from its goal evaluation"}, {"t_eval_plain", "from its goal function"}};
  for (const Case& c : cases) {
    AiNpc* a = Made("a", V_t{1, 0, 1});
    ASSERT_TRUE(Active(a)) << c.what;
    PersonSim* p = a->GetPersonSim();
    a->mGoalMgr.Init(a, H(c.evaluation), 0);
    a->mnFlags |= AiNpc::FLAG_REEVALUATE;
    Frames(1);
    EXPECT_TRUE(Free(a)) << c.what;
    CheckLists(c.what);
    EXPECT_EQ(a->mGoalMgr.mCurrent.mpFunction.Get(), nullptr) << c.what << ": no goal on a free agent";
    EXPECT_EQ(a->mGoalMgr.mPlan.mpFirst, nullptr) << c.what << ": no plan steps";
    EXPECT_EQ(ActionMemPool::NumFree(), ActionMemPool::PAGE_COUNT) << c.what << ": every step given back";
    EXPECT_EQ(a->GetPersonSim(), nullptr) << c.what;
    EXPECT_EQ(p->mpOwner, nullptr) << c.what << ": the person was let go, once";
    EXPECT_EQ(PersonSimMgr::mpMgr->manPoolCount[1], 0) << c.what;
    EXPECT_EQ(Number("aienemy_deletes"), 1.0f) << c.what << ": the delete callback ran once";
    DScriptMgr::Call(H("aienemy_reset"), 0, -1);
  }
}

// A restart flushes the AI; the obstacles of the world stay listed and are
// filed again by the next update, whether they move or not.
TEST_F(RemoveTest, AStillObstacleIsFiledAgainAfterAFlush) {
  SpotReader* still = Occupy(V_t{10, 0, 10});
  still->mnFlags &= (u8)~AiSpatialReader::FLAG_MOVES;
  V_t at = still->pos;
  ASSERT_EQ(Mgr::IsPositionClear(&at, 0.5f, 0, 0, nullptr), 0);
  AiManager::Flush();
  EXPECT_FALSE(still->mnFlags & AiSpatialReader::FLAG_INGRID) << "out of the flushed grid";
  Frames(1);
  EXPECT_TRUE(still->mnFlags & AiSpatialReader::FLAG_INGRID);
  EXPECT_EQ(Mgr::IsPositionClear(&at, 0.5f, 0, 0, nullptr), 0) << "its spot is taken again";
  Frames(3);
  EXPECT_EQ(HashFixed_NumEntries(Mgr::mpHashGrid), 1u) << "filed once";
}

TEST_F(RemoveTest, ARefusedRequestGivesItsAgentBackAndATwiceFiledAgentIsRefused) {
  const int free = M()->mnFree;
  OSHostSetReportEnabled(false);
  for (int i = 0; i < 100; i++) {
    AiNpc* a = Mgr::AiAlloc((int)H("refused"), 2);
    ASSERT_NE(a, nullptr) << i;
    EXPECT_EQ(Mgr::AiCreateRequestNormal(a, Class(), (int)H("hero"), (int)H("walker"), 7, 0, 0, -1, nullptr, nullptr,
                                         nullptr, nullptr, 2, 4, Mgr::CREATE_FLATGROUND, 0, nullptr, 0.0f, 0),
              0)
        << "no position";
    Frames(1);
  }
  OSHostSetReportEnabled(true);
  EXPECT_EQ(M()->mnFree, free) << "every refused agent came back";
  CheckLists("after the refusals");

  AiNpc* queued = File("queued", Request{.at = {3, 0, 3}});
  AiNpc* living = Made("living", V_t{1, 0, 1});
  ASSERT_TRUE(Active(living));
  ASSERT_EQ(M()->mnRequests, 1);
  AiNpc* never = M()->mapFree[0];
  for (AiNpc* a : {queued, living, never}) {
    V_t at{5, 0, 5};
    testing::internal::CaptureStderr();
    EXPECT_EQ(Mgr::AiCreateRequestNormal(a, Class(), (int)H("hero"), (int)H("walker"), 7, 0, 0, -1, nullptr, nullptr,
                                         nullptr, nullptr, 2, 4, Mgr::CREATE_FLATGROUND, 0, &at, 0.0f, 0),
              0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("AiCreateRequestNormal - Error"), std::string::npos);
  }
  EXPECT_EQ(M()->mnRequests, 1) << "nothing filed";
  EXPECT_TRUE(Active(living)) << "left where it was";
  CheckLists("after the twice-filed agents");
}

// ai:remove() on a free agent would mark whoever takes it next.
TEST_F(RemoveTest, AFreeAgentIsNeverMarkedForRemoval) {
  AiNpc* a = Made("a", V_t{1, 0, 1});
  Mgr::AiRemove(a);
  testing::internal::CaptureStderr();
  Mgr::AiRemoveRequest(a);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("AiRemoveRequest - Error"), std::string::npos);
  EXPECT_EQ(M()->mnDeferred, 0);
}

}  // namespace
}  // namespace spawntest
