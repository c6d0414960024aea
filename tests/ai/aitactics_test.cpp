// The back-off, closest-point and circling steps on the AI-map test grid
// (tests/ai/aimap_fixture.h): candidate scoring and the random choice among
// equal scores, the side and ray forms of the closest point, and the
// circling step's phases, sides and end.

#include "ai/aitactics.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "tests/ai/step_map_fixture.h"

namespace agenttest {
namespace {

using aimaptest::kA;
using aimaptest::kB;
using aimaptest::kC;

using TacticsTest = StepMapTest;

// ---- Back-off -----------------------------------------------------------------------------

TEST_F(TacticsTest, BackingOffNoFurtherThanOneMoreIsBlocked) {
  // The threat is 2 away on z. Wanting 3.0 leaves exactly 1 more to go, which is still refused;
  // 3.1 leaves 1.1 and goes through, so the limit of 1 is exclusive.
  Place(V_t{4, 0, 4});
  AiWorldDbEntry* threat = FixedEntry(1, V_t{4, 0, 2});
  EXPECT_EQ(Make<MovSetPosBackOff>(threat, 3.0f)->Update(), ACTION_BLOCKED) << "2 away, 3 wanted: 1 more";
  EXPECT_EQ(Make<MovSetPosBackOff>(threat, 3.1f)->Update(), ACTION_DONE);
  EXPECT_EQ(Make<MovSetPosBackOff>(nullptr, 10.0f)->Update(), ACTION_BLOCKED) << "no entry";
}

TEST_F(TacticsTest, OffTheMapOnlyTheStraightCandidateRemains) {
  Place(V_t{600, 0, 600});
  // The agent already stands 2 from the threat, so of the 10 wanted 8 remain, and the straight
  // candidate ends at z 600 + 8 = 608.
  auto* s = Make<MovSetPosBackOff>(FixedEntry(1, V_t{600, 0, 598}), 10.0f);
  ASSERT_EQ(s->Update(), ACTION_DONE);
  // Index 2 is the candidate straight away from the threat. It holds 1 point even where no sector
  // is found, so an agent off the map still gets a destination.
  EXPECT_EQ(s->maScores[2], 1);
  for (int i : {0, 1, 3, 4}) EXPECT_EQ(s->maScores[i], 0) << i;
  EXPECT_NEAR(s->mvChosen.z, 608.0f, 1e-4f) << "8 further straight away";
  EXPECT_NEAR(s->mvChosen.x, 600.0f, 1e-4f);

  // Filled with a stale position and entry, so that the checks show both replaced. The entry has
  // to go: the walking step takes an entry's position over the plain one and would head for the
  // leftover.
  AiPlanSharedData shared{0, {1, 2, 3}, FixedEntry(2, V_t{0, 0, 0})};
  s->SwitchFrom(&shared);
  EXPECT_EQ(shared.mnValid, 1u);
  EXPECT_EQ(shared.mpEntry, nullptr);
  EXPECT_NEAR(shared.mvPosition.z, 608.0f, 1e-4f);
}

TEST_F(TacticsTest, EqualBestScoresAreChosenByTheSeededGenerator) {
  // In a2 at its top edge, backing off north: both sides stay in the own
  // sector (8), everything further north is off the map.
  Place(V_t{4, 0, 14});
  ASSERT_EQ(mpAgent->mVars.mnSector, kA | 2);
  // The threat is 3 away and 6 are wanted, so the candidates end 3 further on: candidate 0 at x 4
  // + 3 = 7, candidate 4 at x 4 - 3 = 1, both at z 14, and the straight one at z 17.
  AiWorldDbEntry* threat = FixedEntry(1, V_t{4, 0, 11});
  // clang-format off
  const struct { unsigned seed; int candidate; } cases[] = {
      {1, 0}, {2, 0}, {3, 4}, {4, 4}, {5, 4}, {6, 0}, {7, 0}, {8, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto* s = Make<MovSetPosBackOff>(threat, 6.0f);
    // Seeded after the step is made and right before Update, so that the pick between the two
    // equal scores follows from the seed. What rand yields for a seed is up to the C library, so
    // the candidates in the table go with one implementation of it.
    srand(c.seed);
    ASSERT_EQ(s->Update(), ACTION_DONE);
    EXPECT_EQ(s->maScores[0], 8);
    EXPECT_EQ(s->maScores[4], 8);
    EXPECT_EQ(s->maScores[2], 1);
    EXPECT_NEAR(s->mvChosen.x, c.candidate == 0 ? 7.0f : 1.0f, 1e-4f) << "seed " << c.seed;
    EXPECT_NEAR(s->mvChosen.z, 14.0f, 1e-4f);
    EXPECT_NEAR(s->mvChosen.y, 0.1f, 1e-4f) << "put on its sector's ground";
  }
}

TEST_F(TacticsTest, AForeignSectorTheWedgeTestsDoNotJoinIsPenalised) {
  // In b0, backing off east from a threat in a1: what lands in cell C sees
  // no portal of its sector towards the threat.
  Place(V_t{30, 0, 4});
  ASSERT_EQ(mpAgent->mVars.mnSector, kB | 0);
  // Cell C has to be resident: without its area data nothing could land in one of its sectors, and
  // the penalty below would not come into play.
  ASSERT_NE(MapCellMgr::GetCellArea(kC), nullptr);
  auto* s = Make<MovSetPosBackOff>(FixedEntry(1, V_t{12, 0, 4}), 21.0f);
  ASSERT_EQ(s->Update(), ACTION_DONE);
  // The threat is 18 away and 21 are wanted, so the candidates end 3 further on. The sides stay in
  // the own sector and get 8, the slanted ones 4 + 1 - 100 = -95, the straight one keeps its extra
  // point for -94. The 100 outweighs what a candidate gains here, which leaves the choice to the
  // two sides.
  const int want[] = {8, 4 + 1 - 100, 1 + 4 + 1 - 100, 4 + 1 - 100, 8};
  for (int i = 0; i < 5; i++) EXPECT_EQ(s->maScores[i], want[i]) << "candidate " << i;
  EXPECT_NEAR(s->mvChosen.x, 30.0f, 1e-4f) << "a side candidate in the own sector";
}

// ---- Closest point ------------------------------------------------------------------------

TEST_F(TacticsTest, TheSideFormStopsShortOfTheSectorWall) {
  Place(V_t{4, 0, 4});
  const V_t target{12, 0, 4};
  // The last argument picks the form, 1 for the side form and 0 for the ray form. The way to x 12
  // leaves the own sector at x 8, and the result stays 0.5 short of that: 7.5.
  auto* s = Make<MovSetPosClosest>(&target, (s16)1);
  ASSERT_EQ(s->Update(), ACTION_DONE);
  EXPECT_NEAR(s->mvResult.x, 7.5f, 1e-4f) << "0.5 before the wall at x = 8";
  EXPECT_NEAR(s->mvResult.z, 4.0f, 1e-4f);
}

TEST_F(TacticsTest, TheSideFormWithoutAWallLeavesTheResultZero) {
  Place(V_t{4, 0, 4});
  // This target shares the agent's sector, so no side of the sector lies between them and there is
  // nothing to stop at. The step is done all the same and hands over a valid zero position.
  const V_t inside{6, 0, 6};
  auto* s = Make<MovSetPosClosest>(&inside, (s16)1);
  ASSERT_EQ(s->Update(), ACTION_DONE);
  AiPlanSharedData shared{0, {9, 9, 9}, nullptr};
  s->SwitchFrom(&shared);
  EXPECT_EQ(shared.mnValid, 1u);
  EXPECT_EQ(shared.mvPosition.x, 0.0f) << "never an unset position";
  EXPECT_EQ(shared.mvPosition.y, 0.0f);
  EXPECT_EQ(shared.mvPosition.z, 0.0f);
}

TEST_F(TacticsTest, TheRayFormTakesATargetInASectorAsItIs) {
  Place(V_t{4, 0, 4});
  AiWorldDbEntry* e = FixedEntry(1, V_t{12, 0, 12});
  auto* s = Make<MovSetPosClosest>(e, (s16)0);
  ASSERT_EQ(s->Update(), ACTION_DONE);
  EXPECT_EQ(s->mvResult.x, 12.0f);
  EXPECT_EQ(s->mvResult.z, 12.0f);
  // Starts without an entry, so the one found afterwards was handed over by the step. A walk that
  // gets the entry can plan again when it moves, which a bare position would not allow.
  AiPlanSharedData shared{};
  s->SwitchFrom(&shared);
  EXPECT_EQ(shared.mpEntry, e) << "the entry stays the destination";
}

TEST_F(TacticsTest, TheRayFormTakesTheFirstPointInASectorAndForgetsTheEntry) {
  Place(V_t{4, 0, 4});
  // Above a0's ceiling (4 high) but inside cell A's box.
  AiWorldDbEntry* e = FixedEntry(1, V_t{6, 4.5f, 6});
  const int locks = e->mnLockCount;
  auto* s = Make<MovSetPosClosest>(e, (s16)0);
  // The step holds a lock of its own from construction on, so it must give that lock back when it
  // drops the entry before its end.
  ASSERT_EQ(e->mnLockCount, locks + 1);
  ASSERT_EQ(s->Update(), ACTION_DONE);
  EXPECT_NEAR(s->mvResult.y, 4.0f, 1e-3f) << "where the ray meets the ceiling";
  // The ray runs between the agent at (4, 0, 4) and the entry at (6, 4.5, 6). It meets y 4 at 4 /
  // 4.5 = 8/9 of the way, so x is 4 + 2 * 8/9 = 6 - 2/9.
  EXPECT_NEAR(s->mvResult.x, 6.0f - 2.0f / 9.0f, 1e-3f);
  EXPECT_EQ(s->mpEntry, nullptr);
  EXPECT_EQ(e->mnLockCount, locks) << "its lock given back";
  AiPlanSharedData shared{0, {}, e};
  s->SwitchFrom(&shared);
  EXPECT_EQ(shared.mpEntry, nullptr);
}

TEST_F(TacticsTest, TheClosestPointIsBlockedWithoutASectorOrEntry) {
  Place(V_t{4, 0, 4});
  const V_t outside{4, 0, -6};  // in no cell
  EXPECT_EQ(Make<MovSetPosClosest>(&outside, (s16)0)->Update(), ACTION_BLOCKED);
  AiWorldDbEntry* gone = PersonEntry(1, V_t{6, 0, 6});
  ASSERT_NE(gone, nullptr);
  // The entry outlives its person, so the step is given a real entry with nothing behind it and
  // has to treat it like a missing destination.
  gone->GetPerson()->Destroy();  // back to its pool
  EXPECT_EQ(Make<MovSetPosClosest>(gone, (s16)0)->Update(), ACTION_BLOCKED);
}

// ---- Circling -----------------------------------------------------------------------------

TEST_F(TacticsTest, ApproachGivesWayToCirclingInsideTheRadiusAndBackBeyondOneMore) {
  Place(V_t{4, 0, 4});
  // With radius 3 and the entry at x 12, circling starts at a distance of 3 or less and lasts up
  // to 3 + 1. So x 8.5, a distance of 3.5, appears twice below with different phases: still
  // circling when coming from 2.5, still approaching when coming from 4.5.
  auto* s = Make<MovAround>(FixedEntry(1, V_t{12, 0, 4}), (int)MovAround::MODE_LEFT, 3.0f, 1.0f, 2.0f);
  s->SwitchTo(nullptr);
  // clang-format off
  const struct { float x; int phase; } steps[] = {
      {4.0f, MovAround::PHASE_APPROACH}, {9.5f, MovAround::PHASE_CIRCLE}, {8.5f, MovAround::PHASE_CIRCLE},
      {7.5f, MovAround::PHASE_APPROACH}, {8.5f, MovAround::PHASE_APPROACH}, {9.0f, MovAround::PHASE_CIRCLE},
  };
  // clang-format on
  for (const auto& st : steps) {
    mpPerson->mvPos = V_t{st.x, 0, 4};
    Frame(0.01f, false);
    EXPECT_EQ(s->mnPhase, st.phase) << "at x " << st.x;
  }
  EXPECT_TRUE(mpAgent->mVars.mnMoveFlags & AiNpcVariables::MOVE_TURNGRADUALLY);
  EXPECT_NEAR(mpAgent->mVars.mfTargetAngle, 0.0f, 1e-5f) << "facing the entry (+x)";
}

TEST_F(TacticsTest, ModeTwoChangesSideAtTheMapEdgeAndModeZeroNever) {
  // At a0's south edge with the entry to the west: the left tangent points
  // off the map.
  for (int mode : {(int)MovAround::MODE_LEFT, (int)MovAround::MODE_ALTERNATE}) {
    Place(V_t{6, 0, 0.5f});
    // Cleared in each pass, because the alternating mode takes its side from the toggle at first.
    // A 1 left over would give direction 1 without the map edge having caused it.
    mpAgent->mVars.mnAvoidToggle = 0;
    auto* s = Make<MovAround>(FixedEntry(10 + mode, V_t{4, 0, 0.5f}), mode, 3.0f, 1.0f, 2.0f);
    s->SwitchTo(nullptr);
    // The agent is 2 from the entry, inside the radius of 3, so this single frame already circles.
    Frame(0.1f, false);
    if (mode == MovAround::MODE_LEFT) {
      EXPECT_EQ(s->mnDirection, 0) << "mode 0";
      EXPECT_LT(mpPerson->mvMoveDir.z, 0.0f) << "on to the left, off the edge";
    } else {
      EXPECT_EQ(s->mnDirection, 1) << "mode 2";
      EXPECT_EQ(mpAgent->mVars.mnAvoidToggle, 1u) << "the side written to the toggle";
      EXPECT_GT(mpPerson->mvMoveDir.z, 0.0f) << "back onto the map";
    }
    EXPECT_NEAR(V_Length(&mpAgent->mVars.mvDesiredDir), 1.0f, 1e-4f) << "the circling speed";
  }
}

TEST_F(TacticsTest, ModeTwoAdoptsTheAvoidanceToggleOnce) {
  Place(V_t{4, 0, 4});
  mpAgent->mVars.mnAvoidToggle = 1;
  auto* s = Make<MovAround>(FixedEntry(1, V_t{6, 0, 4}), (int)MovAround::MODE_ALTERNATE, 3.0f, 1.0f, 2.0f);
  s->SwitchTo(nullptr);
  // SwitchTo leaves the side alone; the toggle is read in the first circling frame, and mbAdopted
  // then keeps later changes of the toggle from turning the agent around.
  EXPECT_EQ(s->mnDirection, 0);
  Frame(0.01f, false);
  EXPECT_EQ(s->mnDirection, 1);
  EXPECT_EQ(s->mbAdopted, 1);
  mpAgent->mVars.mnAvoidToggle = 0;
  Frame(0.01f, false);
  EXPECT_EQ(s->mnDirection, 1) << "taken over only once";
}

TEST_F(TacticsTest, AfterOneAndAHalfSecondsTheResultSaysWhetherTheAgentMoved) {
  for (bool move : {true, false}) {
    Place(V_t{4, 0, 4});
    auto* s = Make<MovAround>(FixedEntry(move ? 1 : 2, V_t{6, 0, 4}), (int)MovAround::MODE_LEFT, 3.0f, 1.0f, 2.0f);
    s->SwitchTo(nullptr);
    int status = ACTION_RUNNING, frames = 0;
    // The bound of 100 frames makes a step that does not end fail the count below instead of
    // hanging the test. The expected 15 frames are 15 * 0.1 s = 1.5 s.
    while (status == ACTION_RUNNING && frames < 100) {
      status = Frame(0.1f, move);
      frames++;
    }
    EXPECT_EQ(frames, 15) << move;
    EXPECT_EQ(status, move ? ACTION_DONE : ACTION_BLOCKED) << move;
  }
}

TEST_F(TacticsTest, CirclingEndsWhenTheEntryIsGone) {
  Place(V_t{4, 0, 4});
  AiWorldDbEntry* e = PersonEntry(1, V_t{6, 0, 4});
  ASSERT_NE(e, nullptr);
  auto* s = Make<MovAround>(e, (int)MovAround::MODE_LEFT, 3.0f, 1.0f, 2.0f);
  s->SwitchTo(nullptr);
  EXPECT_EQ(Frame(), ACTION_RUNNING);
  e->GetPerson()->Destroy();  // back to its pool
  EXPECT_EQ(Frame(), ACTION_DONE2);
  // Set by hand so that the check covers this flag too. Deleting the step has to clear both flags,
  // or the agent would keep them with no step left to take them back.
  mpAgent->mVars.mnMoveFlags |= AiNpcVariables::MOVE_HOLD;
  mpStep.reset();
  EXPECT_FALSE(mpAgent->mVars.mnMoveFlags & (AiNpcVariables::MOVE_HOLD | AiNpcVariables::MOVE_TURNGRADUALLY));
}

}  // namespace
}  // namespace agenttest
