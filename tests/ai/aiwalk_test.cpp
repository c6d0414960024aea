// The walking step on the AI-map test grid: straight walks in one sector,
// walks across portals, re-planning, the arrive radius, the stuck test,
// blocked cases, and the path's life.

#include "ai/aiwalk.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "ai/actionpages.h"
#include "ai/aiface.h"
#include "ai/aiworlddb.h"
#include "character/personsim.h"
#include "tests/ai/step_map_fixture.h"

namespace agenttest {
namespace {

using aimaptest::kA;

// The walk step is made directly (not from the step pool) and the map is
// the fixture's resident grid: Place only moves the agent.
class WalkTest : public StepMapTest {
 protected:
  void TearDown() override {
    mpWalk.reset();
    StepMapTest::TearDown();
  }
  void Place(V_t at) {
    mpPerson->mvPos = at;
    mpAgent->ConnectToAreaMap(&at);
  }
  // A walk to dest (or the entry) with the arrive radius, switched to.
  MovMoveTo* Walk(V_t dest, float radius = 1.0f, AiWorldDbEntry* entry = nullptr) {
    mpWalk = std::make_unique<MovMoveTo>(&mpAgent->mVars, 4.0f, 0.5f, radius * radius, 0);
    mShared = AiPlanSharedData{1, dest, entry};
    mpWalk->SwitchTo(&mShared);
    return mpWalk.get();
  }
  // One frame: the map requests, the step, then the person moves along the
  // vector the step handed over (unless frozen).
  int Frame(float dt = 0.05f, bool move = true) {
    MapCellMgr::UpdateAround(&mpPerson->mvPos);
    mpAgent->mVars.mfFrameTime = dt;
    int status = mpWalk->Update();
    if (move) V_AddVK(&mpPerson->mvPos, &mpPerson->mvPos, &mpWalk->mMoveVars.mvLastDir, dt);
    return status;
  }
  float DistTo(V_t at) const {
    float dx = mpPerson->mvPos.x - at.x, dz = mpPerson->mvPos.z - at.z;
    return std::sqrt(dx * dx + dz * dz);
  }

  std::unique_ptr<MovMoveTo> mpWalk;
  AiPlanSharedData mShared{};
};

TEST_F(WalkTest, InItsOwnSectorTheWalkGoesStraightToTheDestination) {
  Place(V_t{2, 0, 2});
  const V_t dest{6, 0, 6};
  MovMoveTo* w = Walk(dest);
  EXPECT_TRUE(mpAgent->mVars.mnMoveFlags & AiNpcVariables::MOVE_TURNGRADUALLY);
  EXPECT_EQ(mpAgent->mVars.mvMoveTarget.x, 6.0f) << "published as the move target";
  int status = ACTION_RUNNING;
  bool sawPortal = false;
  for (int i = 0; i < 200 && status == ACTION_RUNNING; i++) {
    status = Frame();
    sawPortal |= w->mnState == MovMoveTo::STATE_MOVETOPORTAL;
    if (w->mnState == MovMoveTo::STATE_MOVETOTARGET) {
      EXPECT_LE(w->mnPortals, 0);
    }
  }
  EXPECT_EQ(status, ACTION_DONE);
  EXPECT_FALSE(sawPortal);
  EXPECT_LT(DistTo(dest), 1.0f);
}

TEST_F(WalkTest, AcrossSectorsTheWalkCrossesPortals) {
  Place(V_t{4, 0, 4});
  const V_t dest{12, 0, 12};
  MovMoveTo* w = Walk(dest);
  int status = ACTION_RUNNING, most = 0, crossings = 0, last = -1;
  for (int i = 0; i < 400 && status == ACTION_RUNNING; i++) {
    status = Frame();
    most = std::max(most, (int)w->mnPortals);
    if (last > 0 && w->mnPortals == last - 1) crossings++;
    last = w->mnPortals;
    if (w->mnState == MovMoveTo::STATE_MOVETOPORTAL) {
      const V_t& t = w->mMoveVars.mvTarget;
      EXPECT_TRUE(std::fabs(t.x - 8) < 1e-4f || std::fabs(t.z - 8) < 1e-4f) << "aims at a point of a portal";
    }
  }
  EXPECT_EQ(status, ACTION_DONE);
  EXPECT_EQ(most, 2) << "a0 to a3 crosses two portals";
  EXPECT_EQ(crossings, 2);
  EXPECT_EQ(mpAgent->mVars.mnSector, kA | 3);
  EXPECT_LT(DistTo(dest), 1.0f);
}

TEST_F(WalkTest, BlockedAtTheStart) {
  // Already within the arrive radius + 0.1.
  Place(V_t{4, 0, 4});
  EXPECT_EQ(Walk(V_t{5.05f, 0, 4})->Update(), ACTION_BLOCKED);
  // No sector anywhere near the destination.
  EXPECT_EQ(Walk(V_t{500, 0, 500})->Update(), ACTION_BLOCKED);
  // No sector for the agent.
  mpAgent->mVars.mnSector = MAPAREA_NO_SECTOR;
  EXPECT_EQ(Walk(V_t{12, 0, 12})->Update(), ACTION_BLOCKED);
}

TEST_F(WalkTest, TheEntryMovingMoreThanTwoReplansAndItsPersonGoingEndsTheWalk) {
  Place(V_t{4, 0, 4});
  AiWorldDbEntry* e = FixedEntry(1, V_t{12, 0, 12});
  ASSERT_NE(e, nullptr);
  MovMoveTo* w = Walk(V_t{0, 0, 0}, 1.0f, e);
  EXPECT_EQ(w->mvDest.x, 12.0f) << "the entry's position is the destination";
  EXPECT_EQ(w->mfArriveRadius2, 1.0f) << "only a person widens the arrive radius";
  for (int i = 0; i < 5; i++) Frame();
  ASSERT_NE(w->mnState, MovMoveTo::STATE_PATHWAIT);

  e->mpShared->position = V_t{12, 0, 13.9f};
  Frame();
  EXPECT_NE(w->mnState, MovMoveTo::STATE_PATHWAIT) << "moved 1.9: no new search";
  e->mpShared->position = V_t{12, 0, 14.1f};
  MapCellMgr::UpdateAround(&mpPerson->mvPos);
  mpWalk->Update();
  EXPECT_EQ(w->mnState, MovMoveTo::STATE_PATHWAIT) << "moved 2.1: searched again";
  EXPECT_EQ(w->mvDest.z, 14.1f);

  // A person entry widens it by the person's ball radius.
  PersonSim* other = NewPerson(Options{});
  ASSERT_NE(other, nullptr);
  AiWorldDbEntry* pe = AiWorldDbEntry::Create(AiWorldDbEntry::KIND_PERSON, 0.0f, 0x99, other);
  ASSERT_NE(pe, nullptr);
  pe->Lock();
  mEntries.push_back(pe);
  other->mvPos = V_t{12, 0, 12};
  w = Walk(V_t{0, 0, 0}, 1.0f, pe);
  float r = 1.0f + other->GetBallRadius();
  EXPECT_NEAR(w->mfArriveRadius2, r * r, 1e-5f);
  EXPECT_EQ(pe->mnLockCount, 2) << "the walk holds the entry";
  EXPECT_EQ(Frame(), ACTION_RUNNING);

  // The person goes back to its pool: the walk has nothing left to reach.
  other->Destroy();
  EXPECT_EQ(Frame(), ACTION_FAILED);
  mpWalk.reset();
  EXPECT_EQ(pe->mnLockCount, 1);
}

TEST_F(WalkTest, StandingStillIsStuckExceptInAJump) {
  for (bool jumping : {false, true}) {
    Place(V_t{2, 0, 2});
    mpPerson->mnMode = jumping ? PM_JUMP : PM_IDLE;
    MovMoveTo* w = Walk(V_t{6, 0, 6});
    int status = ACTION_RUNNING;
    float t = 0.0f;
    for (; t < 5.0f && status == ACTION_RUNNING; t += 0.1f) status = Frame(0.1f, false);
    if (jumping) {
      EXPECT_EQ(status, ACTION_RUNNING) << "never stuck in a jump";
    } else {
      EXPECT_EQ(status, ACTION_FAILED);
      EXPECT_LT(t, 2.5f) << "two tests 1.1 s apart";
      EXPECT_TRUE(mpAgent->mVars.mnMoveFlags & AiNpcVariables::MOVE_STUCK);
    }
    EXPECT_EQ(w->mnState, MovMoveTo::STATE_MOVETOTARGET);
  }
  mpPerson->mnMode = PM_IDLE;
}

TEST_F(WalkTest, ASectorOfAnotherKindBlocksTheWalk) {
  Place(V_t{4, 0, 4});
  MovMoveTo* w = Walk(V_t{12, 0, 12});
  for (int i = 0; i < 5 && w->mnState == MovMoveTo::STATE_PATHWAIT; i++) Frame();
  ASSERT_EQ(w->mnState, MovMoveTo::STATE_SETUPNEXTPORTAL);
  auto* start = const_cast<MapAreaSectorNew*>(MapArea_SectorById(kA | 0, nullptr));
  ASSERT_NE(start, nullptr);
  start->kind = 1;
  EXPECT_EQ(Frame(), ACTION_BLOCKED) << "stopped, and the goal cools down";
  EXPECT_EQ(mpWalk->Update(), ACTION_BLOCKED);
  start->kind = 0;
}

TEST_F(WalkTest, ThePathGoesWithTheStepAndOutlivesNothing) {
  Place(V_t{4, 0, 4});
  MovMoveTo* w = Walk(V_t{12, 0, 12});
  ASSERT_NE(w->mpPath, nullptr);
  EXPECT_EQ(MapCellMgr::GetNumRequests(), 1);
  w->SwitchFrom(&mShared);
  EXPECT_EQ(w->mpPath, nullptr);
  EXPECT_EQ(MapCellMgr::GetNumRequests(), 0);

  // The manager goes while a walk holds its path: deleting the walk later
  // touches nothing freed.
  w = Walk(V_t{12, 0, 12});
  ASSERT_NE(w->mpPath, nullptr);
  {
    HeapScope in(mMapHeap);
    MapCellMgr::Destroy();
  }
  mpWalk.reset();
}

TEST_F(WalkTest, TheMacroEndsWithItsWalk) {
  Place(V_t{2, 0, 2});
  const V_t dest{6, 0, 6}, look{2, 0, 10};
  auto* walk = ActionNew<MovMoveTo>(&mpAgent->mVars, 4.0f, 0.5f, 1.0f, 0);
  auto* face = ActionNew<GenFace>(&mpAgent->mVars, &look, 3.0f, 0.0f);
  ASSERT_TRUE(walk && face);
  auto* macro = ActionNew<MacroMoveToFace>(&mpAgent->mVars, walk, face);
  ASSERT_NE(macro, nullptr);
  mShared = AiPlanSharedData{1, dest, nullptr};
  macro->SwitchTo(&mShared);
  // The face step is done at once (the person faces its target): the walk
  // goes on alone.
  mpPerson->mfAngle = ActionUtilsLookAt(&mpPerson->mvPos, &look);
  int status = ACTION_RUNNING;
  for (int i = 0; i < 200 && status == ACTION_RUNNING; i++) {
    MapCellMgr::UpdateAround(&mpPerson->mvPos);
    mpAgent->mVars.mfFrameTime = 0.05f;
    status = macro->Update();
    V_AddVK(&mpPerson->mvPos, &mpPerson->mvPos, &walk->mMoveVars.mvLastDir, 0.05f);
    if (i == 0) {
      EXPECT_FALSE(macro->mbFaceRunning);
    }
  }
  EXPECT_EQ(status, ACTION_DONE) << "the walk's result";
  EXPECT_LT(DistTo(dest), 1.0f);
  EXPECT_EQ(macro->Update(), ACTION_RUNNING) << "0 once the walk no longer runs";
  macro->SwitchFrom(&mShared);
  EXPECT_EQ(walk->mpPath, nullptr);
  ActionMemPool::DeleteAction(macro);
  EXPECT_EQ(ActionMemPool::NumFree(), ActionMemPool::PAGE_COUNT) << "three pages given back";
}

}  // namespace
}  // namespace agenttest
