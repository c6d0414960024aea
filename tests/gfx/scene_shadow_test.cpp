// Shadow maps end to end: a cube caster rendered into the map from bin 0
// and a flat slab receiving its shadow, against a reference image; the
// receiver's depth lookup and compare checked at single pixels.

#include <new>

#include "tests/gfx/scene_fixture.h"

namespace {

using namespace MeshWriter;

struct Caster {
  ShadowMap* map;
  Mesh3d_Wii* mesh;
  Mtx_t world;
};

// The bin-0 callback of the caster's owner.
void RenderCaster(void* user) {
  Caster* c = static_cast<Caster*>(user);
  if (!ShadowMap_IsRendered(c->map)) return;
  ShadowMap_CreatePreRender(c->map);
  glPushMultMatrixf(&c->world.m[0][0]);
  Mesh3d_Render(c->mesh);
  glPopMatrix();
  ShadowMap_CreatePostRender(c->map);
}

// Slab pixels (EFB, top-left origin) under the caster and out in the open.
constexpr u32 kShadowX = 330, kShadowY = 310, kLitX = 500, kLitY = 350;

Mtx_t ScaleAt(f32 sx, f32 sy, f32 sz, V_t at) {
  return Mtx_t{{{sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, sz, 0}, {at.x, at.y, at.z, 1}}};
}

class ShadowSceneTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    SceneTest_LookAt(scene, V_t{0, 0.5f, 0}, 7.0f, 0.9f, 0.6f);
  }

  // One frame: a unit cube at casterAt casting from lightPos onto a slab
  // whose top is y = 0; the slab lists the map unless told not to.
  void Frame(V_t lightPos, V_t casterAt, bool receives = true, u16 slabFlags = 0) {
    LoadedMesh cube(SceneTest_Cube(true, 0), Instance{});
    Instance slabInst;
    slabInst.flags = slabFlags;
    LoadedMesh slab(SceneTest_Cube(true, 0), slabInst);
    ASSERT_NE(cube.mesh, nullptr);
    ASSERT_NE(slab.mesh, nullptr);
    ShadowMap* map = ShadowMap_New(0);
    ASSERT_NE(map, nullptr);
    ShadowMap_SetLight(map, &lightPos, &casterAt, 0.9f, 1, 0.0f);
    if (receives) {
      ShadowMapList* list = new (std::nothrow) ShadowMapList;
      ASSERT_NE(list, nullptr);
      slab.mesh->shadows = list;
      ASSERT_TRUE(list->AddShadow(map));
    }
    Caster caster{map, cube.mesh, ScaleAt(1, 1, 1, casterAt)};
    Mtx_t slabWorld = ScaleAt(6, 6, 6, V_t{0, -3.0f, 0});
    glClear(3);
    Scene_Render(scene);
    SceneTest_SunLight(0.7f);
    RenderObj_AddCB(0, 0, RenderCaster, &caster, nullptr);
    RenderObj_AddMtx(5, 0, slab.mesh, &slabWorld);
    RenderObj_AddMtx(5, 0, cube.mesh, &caster.world);
    RenderMgr_Render();
    if (receives) {
      EXPECT_EQ(slab.mesh->shadows->count, 0u);  // emptied after the draw
    }
    ShadowMap_Delete(map);
  }
};

}  // namespace

// The light stands almost straight above the caster, as a character's does:
// the map's view must still have its axes (a zero up reference once made
// every receiver sample one texel of the map).
TEST_F(ShadowSceneTest, CasterShadowFallsOnTheSlab) {
  Frame(V_t{0.5f, 8, 0.3f}, V_t{0, 1.2f, 0});
  SceneTest_ExpectMatchesReference("shadow_cube");
  // Shadowed slab: the lit colour pulled 96/255 of the way to black.
  GXColor lit = Pixel(kLitX, kLitY), dark = Pixel(kShadowX, kShadowY);
  EXPECT_GT(lit.r, 150);
  EXPECT_NEAR(dark.r, lit.r * (255 - 96) / 255, 3);
}

// Where no shadow may fall, the slab under the caster keeps its lit colour.
TEST_F(ShadowSceneTest, NoShadowOnASlabThatDoesNotReceive) {
  struct Case {
    const char* what;
    V_t light;
    bool listed;
    u16 slabFlags;
  } cases[] = {
      {"slab lists no map", {0.5f, 8, 0.3f}, false, 0},
      {"slab refuses shadows (0x0008)", {0.5f, 8, 0.3f}, true, 0x0008},
  };
  for (const Case& c : cases) {
    Frame(c.light, V_t{0, 1.2f, 0}, c.listed, c.slabFlags);
    EXPECT_EQ(Pixel(kShadowX, kShadowY).r, Pixel(kLitX, kLitY).r) << c.what;
  }
}

// Whatever the light's direction, even straight above its target, the map's
// view is a rigid transform that puts the target on the light's axis at
// the light's distance.
TEST_F(ShadowSceneTest, TheLightViewKeepsItsAxes) {
  ShadowMap* map = ShadowMap_New(0);
  ASSERT_NE(map, nullptr);
  const V_t target = {1, 1, 2};
  const V_t lights[] = {{1, 9, 2}, {1.05f, 9, 2.02f}, {7, 3, -1}, {1, -6, 2}, {-3, 1, 2}};
  for (const V_t& light : lights) {
    SCOPED_TRACE(testing::Message() << "light " << light.x << ", " << light.y << ", " << light.z);
    ShadowMap_SetLight(map, &light, &target, 1.0f, 1, 0.0f);
    ASSERT_EQ(ShadowMap_IsRendered(map), 1u);
    const Mtx_t& v = map->view;
    for (int a = 0; a < 3; a++)
      for (int b = 0; b < 3; b++) {
        f32 dot = v.m[0][a] * v.m[0][b] + v.m[1][a] * v.m[1][b] + v.m[2][a] * v.m[2][b];
        EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-4f) << "columns " << a << ", " << b;
      }
    f32 d = sqrtf((target.x - light.x) * (target.x - light.x) + (target.y - light.y) * (target.y - light.y) +
                  (target.z - light.z) * (target.z - light.z));
    f32 p[3];
    for (int c = 0; c < 3; c++) p[c] = target.x * v.m[0][c] + target.y * v.m[1][c] + target.z * v.m[2][c] + v.m[3][c];
    EXPECT_NEAR(p[0], 0.0f, 1e-4f);
    EXPECT_NEAR(p[1], 0.0f, 1e-4f);
    EXPECT_NEAR(p[2], -d, 1e-3f);
  }
  ShadowMap_Delete(map);
}
