// The sky dome (drawn around the camera without fog, depth testing or depth
// writes, never moving with the camera) and the time scale with its script
// function "timescale_set".

#include "core/db.h"
#include "gameplay/skydome.h"
#include "gfx/draw.h"
#include "tests/components/render_fixture.h"
#include "tests/gameplay/worldmgr_fixture.h"

namespace worldtest {
namespace {

constexpr u32 kDomeId = 0x5D0E;

class SkydomeTest : public WorldMgrTest {
 protected:
  void SetUp() override {
    WorldMgrTest::SetUp();
    // A cube ten units across, double-sided and blended (so the material
    // leaves depth writes as they are): the camera sits inside it.
    MeshWriter::MeshData d = SceneTest_Cube(false, 0, 0x0002);
    for (auto& p : d.positions) p = {p.x * 10.0f, p.y * 10.0f, p.z * 10.0f};
    comptest::StreamWorld_Up();
    MeshWriter::Instance inst;
    inst.dataId = kDomeId + 1;
    comptest::RenderCompTest::LoadDataset("dome", 1,
                                          {{DATASET_SLOT_MESH3DDATA, {{kDomeId + 1, MeshWriter::Write(d)}}},
                                           {DATASET_SLOT_MESH3D, {{kDomeId, MeshWriter::Write(inst)}}}});
    dome = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(kDomeId));
    ASSERT_NE(dome, nullptr);
    SceneTest_LookAt(scene, V_t{0, 0, 0}, 3.0f, 0.4f, 0.7f);
  }
  void TearDown() override {
    comptest::StreamWorld_Down();
    WorldMgrTest::TearDown();
  }
  // The EFB after drawing the dome with the camera's view translated by t,
  // under a red fog from 0 to 0.01 that would colour every fogged pixel.
  std::vector<u8> Draw(Skydome* sky, V_t t, bool fog = false) {
    glClear(3);
    Scene_Render(scene);
    glColor4f(1, 1, 1, 1);
    if (fog) {
      const f32 red[3] = {1, 0, 0};
      glFogi(0, 0);
      glFogfv(0, red);
      glFogf(15, 0.0f);
      glFogf(16, 0.01f);
      glEnable(GL_FOG);
    }
    Meadow_WorldToCamMtx.m[3][0] += t.x;
    Meadow_WorldToCamMtx.m[3][1] += t.y;
    Meadow_WorldToCamMtx.m[3][2] += t.z;
    glLoadMatrixf(&Meadow_WorldToCamMtx.m[0][0]);
    Skydome::RenderCB(sky);
    glState_Commit();
    std::vector<u8> efb;
    GXHostReadEFB(&efb);
    return efb;
  }
  static u32 Lit(const std::vector<u8>& efb) {
    u32 n = 0;
    for (size_t i = 0; i < efb.size(); i += 4) n += efb[i] | efb[i + 1] | efb[i + 2] ? 1 : 0;
    return n;
  }
  Mesh3d_Wii* dome = nullptr;
};

TEST_F(SkydomeTest, DrawsAroundTheCameraWithoutFogOrDepth) {
  Skydome sky(kDomeId);
  const std::vector<u8> plain = Draw(&sky, V_t{0, 0, 0});
  EXPECT_GT(Lit(plain), 640u * 480u / 2) << "the camera is inside the dome";

  // The camera's translation is dropped: moving the view moves nothing.
  EXPECT_EQ(Draw(&sky, V_t{2.0f, -1.0f, 3.0f}), plain);

  // Fog is off for the draw and on again after it.
  GXHostClearRecords();
  GXHostSetRecording(true);
  EXPECT_EQ(Draw(&sky, V_t{0, 0, 0}, true), plain);
  GXHostSetRecording(false);
  EXPECT_EQ(glIsEnabled(GL_FOG), 1);
  // Depth testing and writes are off for the draw and on after it.
  u32 draws = 0;
  for (const GXHostRecord& r : GXHostRecords()) {
    if (r.kind != GX_REC_DRAW) continue;
    draws++;
    EXPECT_EQ(r.zEnable, 0);
    EXPECT_EQ(r.zUpdate, 0);
  }
  EXPECT_GT(draws, 0u);
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 1);
  EXPECT_EQ(glsDepthMask, 1);

  // The same mesh drawn plainly under that fog is red: the fog check bites.
  Mesh3dStr* unit = Mesh3dStr::Create(kDomeId, 0, 0);
  ASSERT_NE(unit, nullptr);
  glClear(3);
  Scene_Render(scene);
  glColor4f(1, 1, 1, 1);
  glEnable(GL_FOG);
  Mtx_t view = Meadow_WorldToCamMtx;
  view.m[3][0] = view.m[3][1] = view.m[3][2] = 0.0f;
  glLoadMatrixf(&view.m[0][0]);
  unit->RenderNow(nullptr);
  glState_Commit();
  std::vector<u8> fogged;
  GXHostReadEFB(&fogged);
  EXPECT_NE(fogged, plain);
  unit->Delete(0);
  glDisable(GL_FOG);
}

TEST_F(SkydomeTest, RenderQueuesBinOneAndAMissingMeshDrawsNothing) {
  Skydome sky(kDomeId);
  const u32 before = RenderMgr_pSingleton->bins[1]->count;
  sky.Render();
  EXPECT_EQ(RenderMgr_pSingleton->bins[1]->count, before + 1);
  RenderMgr_Render();

  EXPECT_FALSE(sky.Lacks());
  Skydome missing(0x0BAD);
  EXPECT_TRUE(missing.Lacks()) << "named, and none streamed";
  EXPECT_EQ(Lit(Draw(&missing, V_t{0, 0, 0})), 0u);
  Skydome none(0);  // no unit at all
  EXPECT_EQ(Lit(Draw(&none, V_t{0, 0, 0})), 0u);
  EXPECT_EQ(none.MeshId(), 0u);
  EXPECT_FALSE(none.Lacks()) << "no name, no lack";
}

TEST_F(WorldMgrTest, TimeScaleRuleAndScriptFunction) {
  struct Case {
    float m, expected;
  };
  const Case cases[] = {{-1.0f, 0.0f}, {-0.5f, 1.0f}, {0.0f, 1.0f}, {2.0f, 2.0f}, {0.25f, 0.25f}};
  for (const Case& c : cases) {
    TimeScale::mvMultiplier = 7.0f;
    TimeScale::SetDeltaMultiplier(c.m);
    EXPECT_EQ(TimeScale::mvMultiplier, c.expected) << c.m;
    EXPECT_EQ(TimeScale::IsTimeFrozen(), c.expected == 0.0f) << c.m;
  }
  TimeScale::mvUnscaledDelta = 0.02f;
  EXPECT_EQ(TimeScale::GetUnscaledDelta(), 0.02f);

  ASSERT_TRUE(
      Load("function slow() timescale_set(0.5) end\n"
           "function freeze() timescale_set(-1) end\n"
           "function bad() timescale_set(\"fast\") end\n"
           "function none() timescale_set() end"));
  Call("slow");
  EXPECT_EQ(TimeScale::mvMultiplier, 0.5f);
  const unsigned errors = VM::GetErrorCount();
  Call("bad");
  EXPECT_EQ(VM::GetErrorCount(), errors + 1);
  EXPECT_STREQ(LastError(), "*** TimeScale::DSet - Error, syntax is timescale:set(number)\n");
  EXPECT_EQ(TimeScale::mvMultiplier, 0.5f) << "unchanged";
  Call("none");
  EXPECT_EQ(VM::GetErrorCount(), errors + 2);
  EXPECT_EQ(TimeScale::mvMultiplier, 0.5f) << "a scale left out changes nothing";
  Call("freeze");
  EXPECT_TRUE(TimeScale::IsTimeFrozen());
}

}  // namespace
}  // namespace worldtest
