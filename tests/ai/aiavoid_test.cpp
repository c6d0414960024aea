// Avoidance of one agent over plain readers: the sector edges it picks, the
// readers it ignores, merging, the hemmed-in ring, the skip rules and the
// reader marks it leaves behind.

#include "ai/aiavoid.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

#include "ai/ainpcvariables.h"
#include "ai/aispatialreader.h"
#include "character/personsim.h"
#include "core/brixvect.h"
#include "tests/ai/agent_fixture.h"

namespace {

using Vars = AiNpcVariables;

class Reader : public AiSpatialReader {
 public:
  Reader(V_t at, float r, int type = SPATIALREADER_AVOID) : AiSpatialReader(type), pos(at), radius(r) {}
  const V_t* GetPosition() const override { return &pos; }
  const V_t* GetVelocity() const override { return &vel; }
  float GetRadius() const override { return radius; }

  V_t pos, vel{0, 0, 0};
  float radius;
};

class AvoidTest : public testing::Test {
 protected:
  void SetUp() override {
    self.vel = V_t{1, 0, 0};
    vars.mvDesiredDir = V_t{1, 0, 0};
  }
  Reader* Add(V_t at, float r = 0.5f, int type = AiSpatialReader::SPATIALREADER_AVOID) {
    readers.push_back(std::make_unique<Reader>(at, r, type));
    return readers.back().get();
  }
  void Steer(float lookahead = 2.0f) {
    std::vector<AiSpatialReader*> near{&self};
    for (auto& r : readers) near.push_back(r.get());
    AiAvoid_Steer(&self, &vars, lookahead, near.data(), (int)near.size());
    for (auto& r : readers) EXPECT_EQ(r->mnFlags & AiSpatialReader::FLAG_AVOIDMARK, 0) << "no mark is left behind";
  }
  bool Steered() const { return vars.mnMoveFlags & Vars::MOVE_AVOIDVALID; }
  float FirstHeading() const { return std::atan2(vars.mvAvoidDir[0].z, vars.mvAvoidDir[0].x); }
  float SecondHeading() const { return std::atan2(vars.mvAvoidDir[1].z, vars.mvAvoidDir[1].x); }
  // The half-width of the sector of an obstacle of radius r at dist.
  static float Half(float r, float dist, float selfR = 0.5f) {
    return std::asin(std::fmin(1.0f, 0.001f + (selfR + r + 0.1f) / dist)) + 0.035f;
  }

  Reader self{V_t{0, 0, 0}, 0.5f};
  Vars vars;
  std::vector<std::unique_ptr<Reader>> readers;
};

TEST_F(AvoidTest, AStandingReaderStraightAheadSendsTheAgentRight) {
  Add(V_t{3, 0, 0});
  Steer();
  ASSERT_TRUE(Steered());
  EXPECT_NEAR(FirstHeading(), Half(0.5f, 3), 1e-5f) << "dl = dr goes right";
  EXPECT_NEAR(SecondHeading(), -Half(0.5f, 3), 1e-5f);
  EXPECT_EQ(vars.mnAvoidToggle, 1u) << "the toggle flips once in a frame that made a sector";
  Steer();
  EXPECT_EQ(vars.mnAvoidToggle, 0u);
  vars.mnAvoidToggle = 7;
  Steer();
  EXPECT_EQ(vars.mnAvoidToggle, 7u) << "other values stay";
}

TEST_F(AvoidTest, TheNearerEdgeWinsUnlessAWallIsThere) {
  Add(V_t{3, 0, 0.3f});  // sector centre left of the heading... to the +z side
  Steer();
  ASSERT_TRUE(Steered());
  float c = std::atan2(0.3f, 3.0f), half = Half(0.5f, std::sqrt(9.09f));
  EXPECT_NEAR(FirstHeading(), c - half, 1e-5f) << "the heading lies nearer the left end";

  // A wall of the agent's own beside that end turns it to the other.
  const float quarter = 3.14159265f / 2.0f;
  self.maWallNormals[0] = V_t{std::cos(c - half - quarter), 0, std::sin(c - half - quarter)};
  self.mnEdgeIndex = 1;
  Steer();
  ASSERT_TRUE(Steered());
  EXPECT_NEAR(FirstHeading(), c + half, 1e-5f);

  // Walls at both ends: hemmed in, no directions.
  self.maWallNormals[1] = V_t{std::cos(c + half + quarter), 0, std::sin(c + half + quarter)};
  self.mnEdgeIndex = 2;
  Steer();
  EXPECT_FALSE(Steered());
  EXPECT_TRUE(vars.mnMoveFlags & Vars::MOVE_HEMMEDIN);
}

TEST_F(AvoidTest, ReadersOutOfTheWayAreIgnored) {
  struct Case {
    V_t at;
    float lookahead;
    bool steered;
    const char* what;
  };
  // clang-format off
  const Case cases[] = {
    {{-3, 0, 0},    2.0f, false, "behind"},
    {{3.2f, 0, 0},  2.0f, false, "beyond R + look-ahead (3.1)"},
    {{3.0f, 0, 0},  2.0f, true,  "within R + look-ahead"},
    {{3.2f, 0, 0},  2.5f, true,  "a longer look-ahead reaches it"},
    {{2, 0, 1.2f},  2.0f, false, "beside the line, q >= R^2"},
  };
  // clang-format on
  for (const Case& c : cases) {
    readers.clear();
    Add(c.at);
    vars.mnMoveFlags = 0;
    Steer(c.lookahead);
    EXPECT_EQ(Steered(), c.steered) << c.what;
  }
}

TEST_F(AvoidTest, CloseNeighboursMergeWideOnesKeepTheFarther) {
  // Less than the agent's radius between them: one merged, symmetric sector.
  Add(V_t{3, 0, 0.5f});
  Add(V_t{3, 0, -0.5f});
  Steer();
  ASSERT_TRUE(Steered());
  float edge = std::atan2(0.5f, 3.0f) + Half(0.5f, std::sqrt(9.25f));
  EXPECT_NEAR(FirstHeading(), edge, 1e-5f);
  EXPECT_NEAR(SecondHeading(), -edge, 1e-5f);

  // Room between them: only the farther one counts.
  readers.clear();
  Add(V_t{2.5f, 0, 1.0f});
  Add(V_t{3.0f, 0, -1.0f});
  Steer();
  ASSERT_TRUE(Steered());
  float c = std::atan2(-1.0f, 3.0f), half = Half(0.5f, std::sqrt(10.0f));
  EXPECT_NEAR(FirstHeading(), c + half, 1e-5f);
  EXPECT_NEAR(SecondHeading(), c - half, 1e-5f);
}

// Two close obstacles merge into one sector; the walls beside the absorbed
// one's ends stay with the merged sector and turn the agent away from them.
TEST_F(AvoidTest, AMergedSectorKeepsTheAbsorbedSectorsWalls) {
  constexpr float kQuarter = 3.14159265f / 2.0f;
  // The first listed obstacle's sector takes the second's in; the merged
  // left end (the nearer one) is the second's.
  const float left = std::atan2(-0.4f, 3.0f) - Half(0.5f, std::sqrt(9.16f));
  const float right = std::atan2(0.6f, 3.0f) + Half(0.5f, std::sqrt(9.36f));
  struct Case {
    float firstWall, secondWall;  // wall-normal headings, NAN for none
    float first;                  // the first avoidance heading, NAN when hemmed in
    const char* what;
  };
  // clang-format off
  const Case cases[] = {
      {NAN,       NAN,       left,  "no walls: the nearer, left end"},
      {NAN,       -kQuarter, right, "the absorbed obstacle's wall at the left end"},
      {NAN,       kQuarter,  left,  "the absorbed obstacle's wall at the right end"},
      {-kQuarter, NAN,       right, "the absorbing obstacle's wall at the left end"},
      {-kQuarter, kQuarter,  NAN,   "walls at both ends"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    readers.clear();
    vars.mnMoveFlags = 0;
    Reader* a = Add(V_t{3, 0, 0.6f});
    Reader* b = Add(V_t{3, 0, -0.4f});
    for (auto [r, w] : {std::pair{a, c.firstWall}, std::pair{b, c.secondWall}}) {
      if (std::isnan(w)) continue;
      r->maWallNormals[0] = V_t{std::cos(w), 0, std::sin(w)};
      r->mnEdgeIndex = 1;
    }
    Steer();
    if (std::isnan(c.first)) {
      EXPECT_FALSE(Steered());
      EXPECT_TRUE(vars.mnMoveFlags & Vars::MOVE_HEMMEDIN);
      continue;
    }
    ASSERT_TRUE(Steered());
    EXPECT_NEAR(FirstHeading(), c.first, 1e-5f);
    EXPECT_NEAR(SecondHeading(), c.first == left ? right : left, 1e-5f);
  }
}

TEST_F(AvoidTest, AClosedRingHemsTheAgentIn) {
  // Readers close enough together that the agent fits between none of them.
  self.radius = 3.0f;
  for (int i = 0; i < 6; i++) {
    float a = 2.0f * 3.14159265f * (float)i / 6.0f;
    Add(V_t{std::cos(a), 0, std::sin(a)});
  }
  Steer();
  EXPECT_TRUE(vars.mnMoveFlags & Vars::MOVE_HEMMEDIN);
  EXPECT_FALSE(Steered());

  // A hemmed-in agent is looked at again even at rest.
  self.vel = V_t{0, 0, 0};
  Steer();
  EXPECT_TRUE(vars.mnMoveFlags & Vars::MOVE_HEMMEDIN);
  readers.clear();
  Steer();
  EXPECT_FALSE(vars.mnMoveFlags & Vars::MOVE_HEMMEDIN) << "the flag is cleared once the ring is gone";
}

TEST_F(AvoidTest, SkippedAgentsAndReaderKinds) {
  Add(V_t{3, 0, 0});
  vars.mnMoveFlags = Vars::MOVE_AVOIDVALID;
  self.vel = V_t{0.005f, 0, 0};
  Steer();
  EXPECT_FALSE(Steered()) << "an agent at rest that is not blocked is skipped";
  EXPECT_EQ(vars.mnAvoidToggle, 0u);

  self.vel = V_t{1, 0, 0};
  vars.mnMoveFlags = Vars::MOVE_IGNOREAVOID | Vars::MOVE_AVOIDVALID;
  Steer();
  EXPECT_FALSE(Steered()) << "0x0040 is never steered";

  readers.clear();
  Add(V_t{3, 0, 0}, 0.5f, AiSpatialReader::SPATIALREADER_PLAYER);
  vars.mnMoveFlags = 0;
  Steer();
  EXPECT_TRUE(Steered()) << "the player is an obstacle as well";
}

TEST_F(AvoidTest, CrowdsNeverOverrunTheSectorList) {
  // 25 small readers scattered around and ahead of the agent, many layouts:
  // AddressSanitizer catches a write past the sector slots.
  u32 seed = 12345;
  auto next = [&seed](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * (float)(seed >> 8) / (float)(1u << 24);
  };
  for (int layout = 0; layout < 200; layout++) {
    readers.clear();
    self.radius = next(0.05f, 0.6f);
    for (int i = 0; i < AIAVOID_MAX_READERS - 1; i++)
      Add(V_t{next(-1.0f, 6.0f), 0, next(-3.0f, 3.0f)}, next(0.02f, 0.4f));
    vars.mnMoveFlags = 0;
    Steer(next(0.5f, 6.0f));
    if (Steered()) {
      EXPECT_NEAR(V_Dot(&vars.mvAvoidDir[0], &vars.mvAvoidDir[0]), 1.0f, 1e-4f);
    }
  }
}

// Agents on their persons: a dead one is no obstacle; the manager steers
// its active agents over the readers of the cells around them.
class AvoidAgentTest : public agenttest::AgentTest {};

TEST_F(AvoidAgentTest, DeadAgentsAreNoObstacles) {
  AiNpc* other = LiveAgent(1);
  ASSERT_NE(other, nullptr);
  other->GetPersonSim()->mvPos = V_t{2, 0, 0};
  // Off the stack: readers hold engine addresses.
  auto self = std::make_unique<Reader>(V_t{0, 0, 0}, 0.5f);
  self->vel = V_t{1, 0, 0};
  auto vars = std::make_unique<Vars>();
  vars->mvDesiredDir = V_t{1, 0, 0};
  AiSpatialReader* near[] = {other};
  AiAvoid_Steer(self.get(), vars.get(), 2.0f, near, 1);
  EXPECT_TRUE(vars->mnMoveFlags & Vars::MOVE_AVOIDVALID) << "a live agent is in the way";
  PersonSim* p = other->GetPersonSim();
  p->mnMode = PM_DEAD;
  p->mnDeadStep = 2;
  AiAvoid_Steer(self.get(), vars.get(), 2.0f, near, 1);
  EXPECT_FALSE(vars->mnMoveFlags & Vars::MOVE_AVOIDVALID);
  p->mnMode = PM_IDLE;
}

}  // namespace
