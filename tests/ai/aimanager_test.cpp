// The AI manager and the spatial manager's frame over living agents:
// keeping, freezing and dropping by distance, cut-scenes, deferred removal,
// the fall-out height, fading, reclaiming, the enemy test, flushing, and the
// script globals the manager makes.

#include "ai/aimanager.h"

#include <cmath>
#include <limits>

#include "core/crc32.h"
#include "tests/ai/aispawn_fixture.h"
#include "tests/support/allocsweep.h"

namespace spawntest {
namespace {

// Runs the spatial manager a frame at a time and checks which list or pool an agent ends in. A
// live agent starts as a queued request, so frames must run before it exists. From then on the
// tests write its person's position, flags or mode directly and let the next frame react. Script
// globals count the class's callbacks. Distances given in cells are multiplied by this constant,
// so 10.5 cells is x = 84.
constexpr float kCell = 8.0f;

// Made checks nothing about its result, because some tests place agents so far out that they are
// frozen, not active, after the two frames.
class FrameTest : public SpawnTest {
 protected:
  // An agent made from a request at the position (two frames).
  AiNpc* Made(const char* name, V_t at, int priority = 2, int flags = Mgr::CREATE_FLATGROUND) {
    AiNpc* a = File(name, Request{.at = at, .priority = priority, .flags = flags});
    Frames(2);
    return a;
  }
};

TEST_F(FrameTest, DistanceKeepsFreezesAndDrops) {
  AiNpc* a = Made("a", V_t{1, 0, 1});
  ASSERT_TRUE(Active(a));
  PersonSim* p = a->GetPersonSim();
  // One agent walks through all the rows, so their order matters: 11.5 cells (x = 92) must freeze
  // it before 0.5 can wake it, and the row that drops it comes last because its person goes with
  // it.
  struct Step {
    float cells;
    bool active, frozen;
  } steps[] = {
      {10.5f, true, false},   // 10 cells: active
      {11.5f, false, true},   // 11: frozen
      {16.5f, false, true},   // 16: still frozen
      {0.5f, true, false},    // back in range: active again
      {17.5f, false, false},  // beyond 16: dropped
  };
  for (const Step& s : steps) {
    p->mvPos.x = s.cells * kCell;
    Frames(1);
    EXPECT_EQ(Active(a), s.active) << s.cells;
    EXPECT_EQ(Frozen(a), s.frozen) << s.cells;
    if (s.frozen) {
      EXPECT_TRUE(p->TstFlag(HI_FROZEN)) << "the person is frozen too";
    }
  }
  EXPECT_TRUE(Free(a));
  EXPECT_EQ(a->GetPersonSim(), nullptr);
  EXPECT_FALSE(a->AiSpatialReader::mnFlags & AiSpatialReader::FLAG_INGRID);
  EXPECT_EQ(Number("aienemy_deletes"), 1.0f);
}

TEST_F(FrameTest, CutscenesFreezeMarkedAgentsUntilTheyEnd) {
  AiNpc* marked = Made("marked", V_t{1, 0, 1}, 2, Mgr::CREATE_FLATGROUND | Mgr::CREATE_CUTSCENEFREEZE);
  AiNpc* plain = Made("plain", V_t{4, 0, 1});
  ASSERT_TRUE(Active(marked) && Active(plain));
  EXPECT_TRUE(marked->mnFlags & AiNpc::FLAG_CUTSCENEFREEZE);
  CutSceneInGameMgr::HostSetPlaying(true);
  Frames(3);
  EXPECT_TRUE(Frozen(marked));
  EXPECT_TRUE(Active(plain));
  CutSceneInGameMgr::HostSetPlaying(false);
  Frames(1);
  EXPECT_TRUE(Active(marked)) << "back once the cut-scene is over";
  EXPECT_FALSE(marked->GetPersonSim()->TstFlag(HI_FROZEN));
}

TEST_F(FrameTest, DeferredRemovalWaitsUntilUnseenForTwoSeconds) {
  AiNpc* a = Made("a", V_t{1, 0, 1});
  AiNpc* b = Made("b", V_t{5, 0, 1});
  Mgr::AiRemoveRequest(a);
  Mgr::AiRemoveRequest(a);
  Mgr::AiRemoveRequest(b);
  EXPECT_EQ(M()->mnDeferred, 2) << "once each";
  // 180 frames are 3 s at 60 a second, longer than the 2 s wait, so time spent in view does not
  // count towards it.
  Frames(180);
  EXPECT_TRUE(Active(a)) << "seen agents stay";
  a->GetPersonSim()->SetFlag(LO_OFFSCREEN);
  b->GetPersonSim()->SetFlag(LO_OFFSCREEN);
  int frames = 0;
  u32 removedOn = 0;
  // The cap of 400 turns an agent that is never removed into a failed check instead of an endless
  // loop.
  while (Active(a) && frames < 400) {
    Frames(1);
    frames++;
    // The counter has already moved on when Frames returns, so the frame that did the removal is
    // one less.
    removedOn = M()->mnFrame - 1;
  }
  EXPECT_TRUE(Free(a));
  EXPECT_GE(frames, 120) << "more than 2.0 s unseen";
  EXPECT_LE(frames, 123);
  EXPECT_EQ(removedOn % 2, 1u) << "on an odd frame";
  // Both agents went off screen together, so b is due as well and only the limit of one a frame
  // holds it back.
  EXPECT_TRUE(Active(b)) << "one removal a frame";
  // Removals fall on odd frames, so the next chance is two frames on: with a removed on 301,
  // nothing happens on 302 and b goes on 303.
  Frames(2);
  EXPECT_TRUE(Free(b));
  EXPECT_EQ(M()->mnDeferred, 0);
}

TEST_F(FrameTest, FallenAndFadedAgentsAreDropped) {
  AiNpc* fallen = Made("fallen", V_t{1, 0, 1});
  AiNpc* dying = Made("dying", V_t{5, 0, 1});
  ASSERT_TRUE(Active(fallen) && Active(dying));
  fallen->GetPersonSim()->mvPos.y = -1000.5f;
  Frames(1);
  EXPECT_TRUE(Free(fallen)) << "below y = -1000";

  // The person's death sequence has run to its end.
  PersonSim* p = dying->GetPersonSim();
  p->mnMode = PM_DEAD;
  p->mnDeadStep = 2;
  Frames(1);
  ASSERT_TRUE(Holds(M()->mapFading, M()->mnFading, dying)) << "a dead person's agent fades";
  EXPECT_EQ(Mgr::FindAi((int)H("dying")), nullptr) << "fading agents are not found";
  int frames = 0;
  while (Holds(M()->mapFading, M()->mnFading, dying) && frames++ < 200) Frames(1);
  // Half a second is 30 frames, with two to spare. A loop that runs into its cap leaves 201 here
  // and fails too.
  EXPECT_LE(frames, 32) << "the class fades out in half a second";
  EXPECT_TRUE(Free(dying)) << "dropped once faded out";
  EXPECT_EQ(Number("aienemy_deaths"), 1.0f);
}

TEST_F(FrameTest, ReclaimTakesFrozenAgentsOfTheLowestPriorityFirst) {
  // Frozen agents of priorities 3, 1 and 2, each just past its freeze distance.
  AiNpc* p3 = Made("p3", V_t{15.5f * kCell, 0, 0}, 3);
  // The freeze distance grows with priority: 7.5 cells freezes priority 1, while the distance test
  // above keeps a priority 2 agent active at 10.5.
  AiNpc* p1 = Made("p1", V_t{7.5f * kCell, 0, 0}, 1);
  AiNpc* p2 = Made("p2", V_t{11.5f * kCell, 0, 0}, 2);
  ASSERT_TRUE(Frozen(p3) && Frozen(p1) && Frozen(p2));
  // Every other agent waits on a marker that never streams in.
  auto wait = [](AiNpc* a) {
    // A request that waits for its marker holds its agent in the request list, where it is neither
    // free nor frozen.
    Mgr::AiCreateRequestNormal(a, Class(), (int)H("hero"), (int)H("walker"), 7, 0, 0, -1, nullptr, nullptr, nullptr,
                               nullptr, 4, 4, 0, 0, (int)H("no such marker"), 0);
  };
  while (M()->mnFree) wait(Mgr::AiAlloc((int)H("held"), 4));
  EXPECT_EQ(M()->mnFree, 0);
  EXPECT_EQ(M()->mnRequests, Mgr::NUM_AGENTS - 3);

  EXPECT_EQ(Mgr::AiAlloc((int)H("new"), 0), nullptr) << "nothing at or below priority 0";
  // With nothing free, the allocation takes over a frozen agent and returns the same object under
  // the new name. Of the priorities 1, 2 and 3 the lowest goes first, which is p1.
  EXPECT_EQ(Mgr::AiAlloc((int)H("new"), 3), p1);
  EXPECT_EQ(p1->mVars.mnNameId, H("new"));
  EXPECT_EQ(Mgr::AiAlloc((int)H("new"), 1), nullptr) << "only priorities 2 and 3 are left";
  EXPECT_EQ(Mgr::AiAlloc((int)H("new"), 4), p2);
  // More agents are asked for than can be had, and the result is the number really reclaimed.
  EXPECT_EQ(Mgr::TryToReclaimAi(5, 4), 1) << "one frozen agent was left";
  EXPECT_TRUE(Free(p3));
  EXPECT_EQ(M()->mnRequests, Mgr::NUM_AGENTS - 3) << "queued agents are never reclaimed";
  // An agent handed out by AiAlloc is not in the request list until a request is made for it, so
  // p1 and p2 are queued here.
  wait(p1);  // the flush gives them back
  wait(p2);
}

TEST_F(FrameTest, ReclaimPrefersUnseenActiveAgents) {
  AiNpc* seen = Made("seen", V_t{1, 0, 1}, 1);
  AiNpc* unseen = Made("unseen", V_t{5, 0, 1}, 1);
  unseen->GetPersonSim()->SetFlag(LO_OFFSCREEN);
  EXPECT_EQ(Mgr::TryToReclaimAi(1, 1), 1);
  EXPECT_TRUE(Free(unseen));
  EXPECT_TRUE(Active(seen));
  EXPECT_EQ(Mgr::TryToReclaimAi(1, 1), 1) << "the second pass takes seen ones too";
  EXPECT_TRUE(Free(seen));
}

TEST_F(FrameTest, EnemiesOfAFaction) {
  AiNpc* a = Made("a", V_t{1, 0, 1});
  ASSERT_TRUE(Active(a));
  const u32 player = Class()->enemyFactions;
  // The agent stands at x = 1, so near is 0.5 from it and far is 3. In the checks below 0 means an
  // enemy was found and 1 means clear.
  V_t near{1.5f, 0, 1}, far{4, 0, 1};
  EXPECT_EQ(Mgr::IsPositionClearOfEnemies(&near, 0.5f, player), 0);
  EXPECT_EQ(Mgr::IsPositionClearOfEnemies(&near, 0.5f, ~player), 1) << "another faction";
  EXPECT_EQ(Mgr::IsPositionClearOfEnemies(&far, 0.5f, player), 1);
  EXPECT_EQ(Mgr::IsPositionClearOfEnemies(&far, 20.0f, player), 0) << "a wide radius looks further";
  // This passes the agent's own position pointer, not a copy, and the agent must not count as its
  // own enemy.
  EXPECT_EQ(Mgr::IsPositionClearOfEnemies(a->GetPosition(), 0.5f, player), 1) << "the agent itself";
  // Script radii of any size scan a bounded square of cells (a hang or a
  // float-to-int fault before); NaN scans the position's own cell.
  for (float r : {1e9f, 3e38f, std::numeric_limits<float>::infinity()})
    EXPECT_EQ(Mgr::IsPositionClearOfEnemies(&far, r, player), 0) << r;
  EXPECT_EQ(Mgr::IsPositionClearOfEnemies(&far, std::nanf(""), player), 1);
}

TEST_F(FrameTest, FlushFreesEverythingAndKeepsReaders) {
  AiNpc* a = Made("a", V_t{1, 0, 1});
  AiNpc* far = Made("far", V_t{11.5f * kCell, 0, 0});
  // No frame runs after this, so the request is still queued when the flush comes. With a both
  // active and deferred and far frozen, the flush has four lists to empty.
  File("queued", Request{.at = {3, 0, 3}});
  SpotReader* spot = Occupy(V_t{-3, 0, -3});
  ASSERT_TRUE(Active(a) && Frozen(far));
  Mgr::AiRemoveRequest(a);
  Mgr::Flush();
  EXPECT_EQ(M()->mnFree, Mgr::NUM_AGENTS);
  EXPECT_EQ(M()->mnActive + M()->mnFrozen + M()->mnFading + M()->mnRequests + M()->mnDeferred, 0);
  EXPECT_EQ(M()->mnFrame, 0u);
  EXPECT_EQ(M()->mnReaders, 1);
  EXPECT_FALSE(spot->mnFlags & AiSpatialReader::FLAG_INGRID) << "a listed reader is out of the flushed grid";
  EXPECT_EQ(PersonSimMgr::mpMgr->manPoolCount[1], 0) << "persons given back";
  // The flush keeps the reader listed but takes it out of the grid, so a frame has to run before
  // position queries can find it again.
  Frames(1);
  EXPECT_TRUE(spot->mnFlags & AiSpatialReader::FLAG_INGRID) << "and filed again by the next update";
  V_t at = spot->pos;
  EXPECT_EQ(Mgr::IsPositionClear(&at, 0.5f, 0, 0, nullptr), 0);
}

// The manager's entry points and the script globals of the spatial manager.
TEST_F(FrameTest, ManagerAndScriptGlobals) {
  EXPECT_EQ(Keystone::Crc32("aispatialmgr").Value(), Mgr::CLASS_GLOBAL);
  const float levels[] = {1, 2, 3, 4};
  for (int i = 0; i < 4; i++) {
    VM::VarType* v = VM::GetVar(Mgr::PRIORITY_GLOBALS[i]);
    ASSERT_TRUE(v && VM::IsNumber(v)) << i;
    EXPECT_EQ(VM::GetNumber(v), levels[i]);
  }
  VM::VarType* t = VM::GetVar(Mgr::CLASS_GLOBAL);
  ASSERT_TRUE(t && VM::IsTable(t));
  EXPECT_EQ(VM::GetTable(t), AiSpatialMgr_pClassTable.Get());
  // With the spatial manager gone, AiManager::Create has to make one itself and cannot just find
  // the fixture's.
  Mgr::Destroy();
  EXPECT_EQ(AiSpatialMgr_pClassTable.Get(), nullptr);

  AiManager* m = AiManager::Create();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(AiManager::Create(), m);
  ASSERT_NE(M(), nullptr) << "the spatial manager comes with it";
  AiNpc* a = File("a", Request{.at = {1, 0, 1}});
  AiManager::Update(1.0f / 60);
  EXPECT_TRUE(Active(a));
  AiManager::Render();
  AiManager::AiDbgVisual_Register();
  AiManager::Flush();
  EXPECT_TRUE(Free(a));
  AiManager::Destroy();
  EXPECT_EQ(M(), nullptr);
  EXPECT_EQ(AiManager::spAiManager, nullptr);
  AiManager::Destroy();  // nothing left to destroy
  AiManager::Flush();
}

TEST_F(FrameTest, AllocationFailuresInCreateLeaveNothingMade) {
  OSHostSetReportEnabled(false);
  // The fixture's manager goes first so that the first attempt starts with none; the callback
  // destroys what an attempt made for the same reason.
  Mgr::Destroy();
  int n = Test_AllocSweep([] { return Mgr::Create() != nullptr; },
                          [](int, bool, bool made) {
                            // A failure part way through must leave neither the manager nor the
                            // grid behind, so both pointers have to agree with the result.
                            EXPECT_EQ(made, M() != nullptr);
                            EXPECT_EQ(made, Mgr::mpHashGrid != nullptr);
                            Mgr::Destroy();
                          },
                          {.heap = mHeap});
  OSHostSetReportEnabled(true);
  EXPECT_GE(n, 3) << "the manager, the agent block and the grid";
  // Puts a manager back for the rest of the fixture and shows that creation still works after the
  // failures.
  ASSERT_NE(Mgr::Create(), nullptr);
}

// Near agents become physical when their spot is clear, farther ones stop
// being physical; at most one check every 500 ms.
TEST_F(FrameTest, PhysicalSwitchingByDetailLevel) {
  AiNpc* a = Made("a", V_t{1, 0, 1});
  AiNpc* never = Made("never", V_t{5, 0, 1}, 2, Mgr::CREATE_FLATGROUND | Mgr::CREATE_NEVERPHYSICAL);
  ASSERT_TRUE(Active(a) && Active(never));
  PersonSim* p = a->GetPersonSim();
  PersonSim* q = never->GetPersonSim();
  p->SetPhysical(0);
  q->SetPhysical(0);
  // 31 frames are about 517 ms, just past the 500 ms between checks, so a check falls within the
  // run.
  Frames(31);
  EXPECT_TRUE(p->TstFlag(LO_PHYSICAL)) << "detail level 0 on a clear spot";
  EXPECT_FALSE(q->TstFlag(LO_PHYSICAL)) << "never physical";

  p->mvPos.x = 3.5f * kCell;  // detail level 1
  Frames(1);
  EXPECT_EQ(a->mnDetailLevel, 1);
  Frames(31);
  EXPECT_FALSE(p->TstFlag(LO_PHYSICAL));

  // Back near, but on a spot another reader takes.
  p->mvPos = V_t{1, 0, 1};
  SpotReader* spot = Occupy(V_t{1.2f, 0, 1});
  Frames(31);
  EXPECT_FALSE(p->TstFlag(LO_PHYSICAL)) << "blocked";
  // Only the blocking reader moves, so the cleared spot is what lets the person become physical
  // again.
  spot->pos.x = 30;
  Frames(31);
  EXPECT_TRUE(p->TstFlag(LO_PHYSICAL));
}

}  // namespace
}  // namespace spawntest
