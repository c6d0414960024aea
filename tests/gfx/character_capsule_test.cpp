// Collision capsules on the model's bones: capsule positions by zone, the
// segment test in model and world space (first listed capsule wins, entry
// from inside, zero-length segments, missing bones), and level 3 borrowing
// level 2's bones and markers.

#include <cmath>

#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "tests/gfx/character_fixture.h"

namespace {

using namespace chartest;

constexpr int kBody = 1, kHead = 2, kArm = 4;
const Mtx_t kIdentityWorld = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

void ExpectV(const V_t& got, V_t want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

TEST_F(CharacterTest, CapsulePositionIsTheMidpointOfTheZonesFirstCapsule) {
  Character* c = Make("tst");
  V_t p;
  c->GetCapsulePosition(&p, kBody);
  ExpectV(p, {0, 1, 0.1f}, "spine + z x (0.5 x 0.4 - 0.1)");
  c->GetCapsulePosition(&p, kArm);
  ExpectV(p, {0.7f, 1.3f, 0.1f}, "hand");
  c->GetCapsulePosition(&p, kHead);
  ExpectV(p, {0, 0, 0}, "the head capsule's bone is missing");
  c->GetCapsulePosition(&p, 7);
  ExpectV(p, {0, 0, 0}, "no capsule of the zone");
  Character* none = Make("tst_single");
  p = V_t{9, 9, 9};
  none->GetCapsulePosition(&p, kBody);
  ExpectV(p, {0, 0, 0}, "no collision desc");
  V_t a{-2, 1, 0}, b{2, 1, 0};
  float t = 5;
  EXPECT_EQ(none->IntersectSegmentCapsules(&kIdentityWorld, &a, &b, &t, nullptr, nullptr), 0);
  EXPECT_EQ(t, 5.0f);
}

struct SegmentCase {
  const char* what;
  V_t a, b;
  int hit;
  float t;
  int zone;
  V_t normal;
};

TEST_F(CharacterTest, SegmentsAgainstCapsules) {
  Character* c = Make("tst");
  // clang-format off
  const SegmentCase cases[] = {
    {"the body is listed before the nearer leg", {-2, 1, 0},    {2, 1, 0},    1, 1.7f / 4, kBody, {-1, 0, 0}},
    {"starting on the axis enters before a",     {0, 1, 0},     {2, 1, 0},    1, -0.15f, kBody, {-1, 0, 0}},
    {"down through the hand",                    {0.7f, 2, 0.1f}, {0.7f, 0, 0.1f}, 1, 0.3f, kArm, {0, 1, 0}},
    {"zero length inside",                       {0.1f, 1, 0},  {0.1f, 1, 0}, 1, 0.0f, kBody, {1, 0, 0}},
    {"zero length outside",                      {2, 1, 0},     {2, 1, 0},    0, 0, 0, {}},
    {"a missing bone is not at the origin",      {-1, 0, 0},    {1, 0, 0},    0, 0, 0, {}},
    {"passing above everything",                 {-2, 3, 0},    {2, 3, 0},    0, 0, 0, {}},
  };
  // clang-format on
  for (const SegmentCase& k : cases) {
    float t = 99;
    int zone = -1;
    V_t n{9, 9, 9};
    ASSERT_EQ(c->IntersectSegmentCapsules(&kIdentityWorld, &k.a, &k.b, &t, &zone, &n), k.hit) << k.what;
    if (!k.hit) continue;
    EXPECT_FALSE(std::isnan(t) || std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z)) << k.what;
    EXPECT_NEAR(t, k.t, 1e-4f) << k.what;
    EXPECT_EQ(zone, k.zone) << k.what;
    ExpectV(n, k.normal, k.what);
  }
}

TEST_F(CharacterTest, CapsuleHitsUnderAMovedAndTurnedWorldGiveWorldNormals) {
  Character* c = Make("tst");
  Mtx_t world;
  Mtx_EulerY(&world, 0.7f);
  world.m[3][0] = 5;
  world.m[3][1] = -2;
  world.m[3][2] = 3;
  // The body capsule's first case above, carried to the world.
  V_t la{-2, 1, 0}, lb{2, 1, 0}, a, b, want, ln{-1, 0, 0};
  Mtx_MulV(&world, &la, &a);
  Mtx_MulV(&world, &lb, &b);
  Mtx_MulV3(&world, &ln, &want);
  float t = 0;
  int zone = 0;
  V_t n;
  ASSERT_EQ(c->IntersectSegmentCapsules(&world, &a, &b, &t, &zone, &n), 1);
  EXPECT_NEAR(t, 1.7f / 4, 1e-4f);
  EXPECT_EQ(zone, kBody);
  ExpectV(n, want, "the model's -x turned into the world");
  EXPECT_NEAR(V_Length(&n), 1.0f, 1e-5f);
  // The normal faces the segment: against its direction.
  V_t d;
  V_SubV(&d, &b, &a);
  EXPECT_LT(V_Dot(&n, &d), 0.0f);
  // In the world a model-space miss stays a miss.
  EXPECT_EQ(c->IntersectSegmentCapsules(&world, &la, &lb, &t, &zone, &n), 0);
}

TEST_F(CharacterTest, LevelThreeCapsulesBonesAndMarkersFollowLevelTwo) {
  Character* c = Make("tst");
  Load(c);
  c->SetLod(3);
  Update(c);
  ASSERT_EQ(c->mnCurrentLod, 3);
  // Only level 2's spine moves: level 0's stays in the bind pose.
  c->GetPart(2).boneMtx[1].m[3][1] = 4.0f;
  V_t p;
  c->GetCapsulePosition(&p, kBody);
  ExpectV(p, {0, 4, 0.1f}, "level 2's spine");
  V_t a{-2, 4, 0}, b{2, 4, 0};
  int zone = 0;
  EXPECT_EQ(c->IntersectSegmentCapsules(&kIdentityWorld, &a, &b, nullptr, &zone, nullptr), 1);
  EXPECT_EQ(zone, kBody);
  // Bones and markers follow level 2 too.
  EXPECT_EQ(c->GetBoneMtx(1), &c->GetPart(2).boneMtx[1]);
  EXPECT_EQ(c->FindMarkerMtx(0x61), &c->GetPart(2).markerMtx[0]);
  c->SetLod(0);
  Update(c, 1.0f / 60, 1);
  c->GetCapsulePosition(&p, kBody);
  ExpectV(p, {0, 1, 0.1f}, "level 0's spine again");
  EXPECT_EQ(c->GetBoneMtx(1), &c->GetPart(0).boneMtx[1]);
}

}  // namespace
