// Frustum construction (planes, stored points) and the classification edge
// table: the far plane never makes a Frustum cross, the near plane never
// makes a Frustum6 cross, the Frustum6's far plane does.

#include <gtest/gtest.h>

#include "core/brixfrustum.h"
#include "core/brixisect.h"
#include "core/brixmtx.h"
#include "host/mtx.h"
#include "tests/core/math_test_util.h"

namespace {

// Camera at the origin looking down -z; far plane 10 away, 5 by 5 half sizes
// there (45-degree half angles); near plane at 2.
struct Cameras : ::testing::Test {
  Mtx_t cam;
  Frustum f5;
  Frustum6 f6;
  void SetUp() override {
    PSMTX44Identity(cam.m);
    Frustum_Init(&f5, &cam, 10.0f, 5.0f, 5.0f);
    Frustum6_Init(&f6, &cam, 2.0f, 10.0f, 5.0f, 5.0f);
  }
};

TEST_F(Cameras, PlanesAndPoints) {
  const f32 k = 0.89442719f, h = 0.44721360f;  // (2, 1) / sqrt 5
  const struct {
    V_t normal;
    f32 d;
    V_t point;
  } expect[6] = {
      {{-k, 0, h}, 0, {0, 0, 0}},  {{k, 0, h}, 0, {-5, -5, -10}},  {{0, -k, h}, 0, {5, -5, -10}},
      {{0, k, h}, 0, {5, 5, -10}}, {{0, 0, -1}, 10, {-5, 5, -10}}, {{0, 0, 1}, -2, {0, 0, -2}},
  };
  for (int i = 0; i < 6; i++) {
    const FrustumPlane& p = f6.plane[i];
    ExpectV(p.normal, expect[i].normal.x, expect[i].normal.y, expect[i].normal.z);
    EXPECT_NEAR(p.d, expect[i].d, 1e-6f) << i;
    ExpectV(p.point, expect[i].point.x, expect[i].point.y, expect[i].point.z, 0.0f);
    if (i < 5) {
      EXPECT_EQ(memcmp(&p, &f5.plane[i], sizeof p), 0) << i;
    }
  }
}

TEST_F(Cameras, SpheresAndBoxes) {
  const struct {
    const char* name;
    V_t centre;
    f32 size;  // sphere radius, box half extent
    int sphere5, sphere6, box5, box6;
  } cases[] = {
      {"well inside", {0, 0, -5}, 1.0f, 1, 1, 1, 1},          {"behind the eye", {0, 0, 5}, 1.0f, 0, 0, 0, 0},
      {"beyond far", {0, 0, -12}, 1.0f, 0, 0, 0, 0},          {"crossing left", {-4, 0, -8}, 1.0f, 2, 2, 2, 2},
      {"crossing top", {0, 4, -8}, 0.5f, 2, 2, 2, 2},         {"outside right", {9, 0, -8}, 1.0f, 0, 0, 0, 0},
      {"crossing far only", {0, 0, -10}, 1.0f, 1, 2, 1, 2},   {"crossing near only", {0, 0, -2}, 0.5f, 1, 1, 1, 1},
      {"between eye and near", {0, 0, -1}, 0.2f, 1, 0, 1, 0}, {"around everything", {0, 0, -5}, 50.0f, 2, 2, 2, 2},
  };
  for (const auto& c : cases) {
    const Sphere s{c.centre, c.size};
    EXPECT_EQ(Frustum_x_Sphere(&f5, &s), c.sphere5) << c.name;
    EXPECT_EQ(Frustum6_x_Sphere(&f6, &s), c.sphere6) << c.name;
    const AABB box{{c.centre.x - c.size, c.centre.y - c.size, c.centre.z - c.size},
                   {c.centre.x + c.size, c.centre.y + c.size, c.centre.z + c.size}};
    OBB obb;
    OBB_AABB(&obb, &box);
    EXPECT_EQ(Frustum_x_OBB(&f5, &obb), c.box5) << c.name;
    EXPECT_EQ(Frustum6_x_OBB(&f6, &obb), c.box6) << c.name;
  }
}

TEST(BrixFrustum, FollowsTheCamera) {
  // Eye at (10, 0, 0) looking down -x toward the origin (row 2 = +x).
  Mtx_t cam;
  Mtx_EulerY(&cam, 1.5707963f);
  cam.m[3][0] = 10.0f;
  Frustum f;
  Frustum_Init(&f, &cam, 20.0f, 4.0f, 3.0f);
  const Sphere ahead{{0, 0, 0}, 1.0f}, behind{{20, 0, 0}, 1.0f}, wide{{0, 0, 6}, 1.0f}, edge{{0, 2, 0}, 1.5f};
  EXPECT_EQ(Frustum_x_Sphere(&f, &ahead), 1);
  EXPECT_EQ(Frustum_x_Sphere(&f, &behind), 0);
  EXPECT_EQ(Frustum_x_Sphere(&f, &wide), 0);
  EXPECT_EQ(Frustum_x_Sphere(&f, &edge), 2);  // top half-height is 1.5 at the origin
  // A turned box: its diagonal reaches across the left plane.
  OBB box;
  const AABB aabb{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
  OBB_AABB(&box, &aabb);
  Mtx_t turn;
  Mtx_EulerY(&turn, 0.7853982f);
  turn.m[3][2] = 2.0f - 0.7f;  // left plane at z = 2 around x = 0; reach 0.707
  OBB moved;
  OBB_Transform(&moved, &box, &turn);
  EXPECT_EQ(Frustum_x_OBB(&f, &moved), 2);
  turn.m[3][2] = 2.0f - 0.8f;
  OBB_Transform(&moved, &box, &turn);
  EXPECT_EQ(Frustum_x_OBB(&f, &moved), 1);
}

}  // namespace
