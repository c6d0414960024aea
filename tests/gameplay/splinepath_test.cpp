// Connected spline paths placed as ROM instances: the masks of ids in both
// lists (long lists included), the nearest spline across the network, the
// grabbable ends, positions and distances, refused connection lists, and
// persistence of the flags word.

#include <cmath>

#include "gameplay/splinepathcomponent.h"
#include "gfx/animkeys.h"
#include "tests/gameplay/path_fixture.h"

namespace pathtest {
namespace {

constexpr u32 kActive = 0x28A5A514, kOn = 0x8B630753, kOff = 0xD14A8998, kStartList = 0xAE72A393, kEndList = 0xD2F554E3,
              kStartGrab = 0x91C25719, kEndGrab = 0x3AD6EE2E;

// The overrides of one spline: its connections and grabbable ends.
bake::Bytes Links(const std::vector<u32>& start, const std::vector<u32>& end, bool startGrab = false,
                  bool endGrab = false) {
  W w;
  w.Component(H("sp"), (u32)SplinePathComponent::TYPE);
  if (!start.empty()) w.List(kStartList, start, (u32)start.size());
  if (!end.empty()) w.List(kEndList, end, (u32)end.size());
  w.Word(kStartGrab, startGrab ? 1 : 0);
  w.Word(kEndGrab, endGrab ? 1 : 0);
  return w.Finish();
}

class SplinePathTest : public PathTest {
 protected:
  void SetUp() override {
    SplinePathComponentFactoryForceLink();
    PathTest::SetUp();
    if (HasFatalFailure()) return;
    Bake({{"spl", {{"sp", (u32)SplinePathComponent::TYPE, [](W& w) {
                      w.Word(kActive, 1);
                      w.Word(kOn, H("on"));
                      w.Word(kOff, H("off"));
                    }}}}});
  }
  // left (-10..0) - mid (0..10) - right (10..20, placed at x 10), all at y 0
  // along x. Neither end of mid can be grabbed; left's end and right's start can.
  void Network() {
    Place(
        {{"mid", "spl", Straight({0, 0, 0}, {10, 0, 0}), {0, 0, 0}, {0, 0, 0, 1}, Links({H("left")}, {H("right")})},
         {"left", "spl", Straight({-10, 0, 0}, {0, 0, 0}), {0, 0, 0}, {0, 0, 0, 1}, Links({}, {H("mid")}, false, true)},
         {"right",
          "spl",
          Straight({0, 0, 0}, {10, 0, 0}),
          {10, 0, 0},
          {0, 0, 0, 1},
          Links({H("mid")}, {}, true, false)}});
    mid = SpawnAs<SplinePathComponent>("mid");
    left = SpawnAs<SplinePathComponent>("left");
    right = SpawnAs<SplinePathComponent>("right");
    ASSERT_TRUE(mid && left && right);
  }
  SplinePathComponent *mid = nullptr, *left = nullptr, *right = nullptr;
};

// Masks are 16 bits: ids matched at index 16 or later leave every bit as it
// was (run under UBSan: no shift of 16 or more).
TEST_F(SplinePathTest, IdsInBothListsClearTheirBitsBelowSixteen) {
  std::vector<u32> start20(20), end20(20), start40(40), end40(40);
  for (u32 i = 0; i < 20; i++) start20[i] = 100 + i, end20[i] = 200 + i;
  for (u32 i = 0; i < 40; i++) start40[i] = 300 + i, end40[i] = 400 + i;
  end20[3] = start20[17];  // start bit 17 lost, end bit 3 cleared
  end20[18] = start20[5];  // start bit 5 cleared, end bit 18 lost
  end40[39] = start40[35];
  end40[1] = start40[2];
  Place({{"small", "spl", Straight({0, 0, 0}, {1, 0, 0}), {0, 0, 0}, {0, 0, 0, 1}, Links({1, 2, 3}, {3, 4})},
         {"l20", "spl", Straight({0, 0, 0}, {1, 0, 0}), {0, 0, 0}, {0, 0, 0, 1}, Links(start20, end20)},
         {"l40", "spl", Straight({0, 0, 0}, {1, 0, 0}), {0, 0, 0}, {0, 0, 0, 1}, Links(start40, end40)}});
  struct Case {
    const char* name;
    u16 start, end;
  };
  const Case cases[] = {{"small", 0xFFFB, 0xFFFE}, {"l20", 0xFFDF, 0xFFF7}, {"l40", 0xFFFB, 0xFFFD}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplinePathComponent* s = SpawnAs<SplinePathComponent>(c.name);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetStartMask(), c.start);
    EXPECT_EQ(s->GetEndMask(), c.end);
  }
}

TEST_F(SplinePathTest, NearestSplineContinuesIntoTheConnectionsOfTheNearerEnd) {
  Network();
  // On mid itself: mid, with its time and position.
  V_t at = {4, 0.5f, 0}, out = {};
  u16 key = 0;
  f32 time = 0;
  EXPECT_EQ(mid->FindNearestSpline(&at, key, &time, &out), mid);
  EXPECT_NEAR(time, 0.4f * kSecond, 1e-2f);
  ExpectV(out, 4, 0, 0, "on mid");
  // Past mid's end with a time past the middle: into right.
  at = {14, 0.5f, 0};
  time = 0.7f * kSecond;
  EXPECT_EQ(mid->FindNearestSpline(&at, key, &time, &out), right);
  EXPECT_NEAR(time, 0.4f * kSecond, 1e-2f);
  ExpectV(out, 14, 0, 0, "on right");
  // The same point with a time before the middle looks at the start's list:
  // nothing there in the band, so the nearest of it (left, at its end).
  time = 0.3f * kSecond;
  EXPECT_EQ(mid->FindNearestSpline(&at, key, &time, &out), left);
  EXPECT_NEAR(time, kSecond, 1e-2f);
  // Below the band everywhere, with no active connection: mid at its end key.
  right->GetParent()->SendMsg((int)H("off"), 0);
  at = {14, -1, 0};
  time = 0.7f * kSecond;
  EXPECT_EQ(mid->FindNearestSpline(&at, key, &time, &out), mid);
  EXPECT_EQ(time, kSecond);
  ExpectV(out, 10, 0, 0, "mid's end");
  mid->GetParent()->SendMsg((int)H("off"), 0);
  EXPECT_EQ(mid->FindNearestSpline(&at, key, &time, &out), nullptr);
}

TEST_F(SplinePathTest, LedgeGrabLooksAtTheConnectionsWhenNoOwnEndCanBeGrabbed) {
  Network();
  V_t pos = {}, dir = {};
  // Near mid's end (not grabbable) and right's start (grabbable).
  EXPECT_EQ(mid->TestLedgeGrab({10.3f, 0.5f, 0}, pos, dir, 1.0f, 0), right);
  ExpectV(pos, 10, 0, 0, "right's start");
  ExpectV(dir, -1, 0, 0, "the start's direction reversed");
  EXPECT_EQ(mid->TestLedgeGrab({10.3f, 0.1f, 0}, pos, dir, 1.0f, 0), nullptr) << "level with mid";
  EXPECT_EQ(mid->TestLedgeGrab({10.3f, 0.1f, 0}, pos, dir, 1.0f, 1), right) << "own spline skipped";
  EXPECT_EQ(mid->TestLedgeGrab({10.3f, 0.5f, 0}, pos, dir, 0.5f, 0), nullptr) << "out of reach";
  // left's own end is grabbable: found first.
  EXPECT_EQ(left->TestLedgeGrab({-0.3f, 0.5f, 0}, pos, dir, 1.0f, 0), left);
  ExpectV(dir, 1, 0, 0, "the end's direction");
  right->GetParent()->SendMsg((int)H("off"), 0);
  EXPECT_EQ(mid->TestLedgeGrab({10.3f, 0.5f, 0}, pos, dir, 1.0f, 0), nullptr) << "inactive connection";
}

TEST_F(SplinePathTest, LedgePositionPositionsAndDistances) {
  Network();
  V_t pos, dir;
  struct Case {
    V_t at;
    V_t pos, dir;
  };
  const Case cases[] = {
      {{10.5f, 0.5f, 0.5f}, {10, 0, 0}, {-1, 0, 0}},  // within 1 of right's grabbable start
      {{11, 0, 0}, {10, 0, 0}, {-1, 0, 0}},           // squared distance exactly 1
      {{11, 0, 1}, {20, 0, 0}, {1, 0, 0}},            // farther: the end
  };
  for (const Case& c : cases) {
    right->GetLedgePosition(c.at, pos, dir, 0);
    ExpectV(pos, c.pos.x, c.pos.y, c.pos.z, "position");
    ExpectV(dir, c.dir.x, c.dir.y, c.dir.z, "direction");
  }
  mid->GetLedgePosition({0.2f, 0, 0}, pos, dir, 0);
  ExpectV(pos, 10, 0, 0, "mid's start is not grabbable");

  EXPECT_NEAR(right->GetDistanceToSpline({15, 3, 4}), 5.0f, 1e-4f);
  V_t p = {15, 1, 0.5f};
  u16 key = 7;
  EXPECT_NEAR(right->GetSplinePosition(&p, key), 0.5f * kSecond, 1e-2f);
  ExpectV(p, 15, 0, 0, "moved onto right");
  EXPECT_EQ(key, 0);
  p = {25, 0, 0};
  EXPECT_EQ(right->GetSplinePosition(&p, key), 0.0f) << "past the end: the first key time";
  V_t t;
  right->GetSplineTangent(&t, 0.5f * kSecond, key);
  ExpectV(t, 1, 0, 0, "unit tangent");
  right->GetPosVec(kSecond, &p, 0);
  ExpectV(p, 20, 0, 0, "placed at x 10");
}

// A connection list whose count runs past its data is refused and the
// archetype's (empty) list kept.
TEST_F(SplinePathTest, ConnectionListsThatRunPastTheirDataAreRefused) {
  W shortList;
  shortList.Component(H("sp"), (u32)SplinePathComponent::TYPE);
  shortList.List(kStartList, {H("a"), H("b")}, 3);
  W hugeList;
  hugeList.Component(H("sp"), (u32)SplinePathComponent::TYPE);
  hugeList.List(kEndList, {H("a")}, 0x40000000);
  Place({{"short", "spl", Straight({0, 0, 0}, {1, 0, 0}), {0, 0, 0}, {0, 0, 0, 1}, shortList.Finish()},
         {"huge", "spl", Straight({0, 0, 0}, {1, 0, 0}), {0, 0, 0}, {0, 0, 0, 1}, hugeList.Finish()}});
  OSHostSetReportEnabled(false);
  for (const char* name : {"short", "huge"}) {
    SCOPED_TRACE(name);
    SplinePathComponent* s = SpawnAs<SplinePathComponent>(name);
    ASSERT_TRUE(s);
    EXPECT_EQ(Component_ListCount(s->mSettings.startList), 0u);
    EXPECT_EQ(Component_ListCount(s->mSettings.endList), 0u);
    EXPECT_EQ(s->GetStartMask(), 0xFFFF);
  }
}

TEST_F(SplinePathTest, PersistenceIsTheFlagsWord) {
  Network();
  u8 buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_EQ(mid->PersistenceSize(), 4u);
  EXPECT_EQ(mid->PersistenceSave(buf), buf + 4);
  const u8 on[8] = {0, 0, 0, 1, 9, 9, 9, 9};
  EXPECT_EQ(0, memcmp(buf, on, 8));
  mid->Message((int)H("off"));
  mid->PersistenceSave(buf);
  EXPECT_EQ(0, memcmp(buf, "\0\0\0\0", 4));
  u8 word[4] = {0, 0, 0, 1};
  EXPECT_EQ(mid->PersistenceLoad(word), word + 4);
  EXPECT_TRUE(mid->IsActive());
  mid->Message((int)H("off"));
  mid->PersistenceReset();
  EXPECT_TRUE(mid->IsActive()) << "active at start";
}

}  // namespace
}  // namespace pathtest
