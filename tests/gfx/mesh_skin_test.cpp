// Skinning: deformed vertices for each influence group, chunk walking,
// corrupt skins refused, SkinMesh's buffer index and bone limit, and a
// skinned cube posed by two bones drawn through the render bins.

#include <cmath>

#include "gfx/skin_4_wii.h"
#include "tests/gfx/scene_fixture.h"

namespace {

using namespace MeshWriter;

// Builds small skins with the baker's writer, loads the bytes back and compares the deformed
// vertices with values worked out by hand. Vtx and LoadedSkin carry each case from source vertices
// to a loaded skin, and the two matrix helpers supply its poses. The inverse matrices are
// identities throughout, so a pose matrix acts directly on the source position. The last test
// sends the deformed arrays on through SkinMesh and a render callback to a reference image.
Mtx_t Identity() { return Mtx_t{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }
// The offsets go in the fourth row, so a point is treated as a row vector multiplied from the
// left.
Mtx_t Translation(f32 x, f32 y, f32 z) {
  Mtx_t m = Identity();
  m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
  return m;
}

// Bones and weights that are not given stay zero. The lists are copied without a bounds check, so
// a caller must not pass more entries than a vertex holds.
SkinVertex Vtx(V_t p, std::initializer_list<u32> bones, std::initializer_list<f32> weights) {
  SkinVertex v{};
  v.pos = p;
  v.nrm = V_t{0, 0, 1};
  int i = 0;
  for (u32 b : bones) v.bones[i++] = b;
  i = 0;
  for (f32 w : weights) v.weights[i++] = w;
  return v;
}

// The image must be declared before rom, since members are initialised in that order and the load
// reads the image's pointer and size. A refused skin leaves rom null, which the tests check before
// using it.
struct LoadedSkin {
  HeapImage image;
  Skin4Rom_Wii* rom;
  explicit LoadedSkin(const Skin& s) : image(Write(s)), rom(Skin4Rom_Load(image.p, image.size)) {}
};

TEST(Skin, GroupsDeformInStreamOrder) {
  Skin s;
  s.normals = true;
  // 256 one-bone vertices fill one chunk exactly (last-chunk blocks 0).
  for (int i = 0; i < 256 * 28 / 28; i++) s.groups[0].push_back(Vtx({(f32)i, 0, 0}, {0}, {}));
  // The weights add up to 0.5 on purpose, to show what happens to positions and normals when they
  // do not reach 1.
  s.groups[1].push_back(Vtx({2, 4, 6}, {0, 1}, {0.25f, 0.25f}));
  s.groups[2].push_back(Vtx({1, 1, 1}, {1, 1, 1, 1}, {0.25f, 0.25f, 0.25f, 0.25f}));
  LoadedSkin ls(s);
  ASSERT_NE(ls.rom, nullptr);
  EXPECT_EQ(Skin4Rom_NumVerts(ls.rom), 256u + 2u);
  Mtx_t inv[2] = {Identity(), Identity()};
  Mtx_t pose[2] = {Translation(0, 10, 0), Translation(0, 0, 100)};
  Skin4* skin = Skin4_New(ls.rom, inv);
  ASSERT_NE(skin, nullptr);
  // Sized to the 258 vertices counted above, because the transform is handed bare pointers without
  // a length.
  std::vector<V_t> pos(258), nrm(258);
  Skin4_Xform(skin, 2, pose, pos.data(), nrm.data());
  EXPECT_EQ(pos[0].y, 10.0f);
  EXPECT_EQ(pos[145].x, 145.0f);
  // Weights 0.25 + 0.25 are not normalised: half the blended position.
  EXPECT_FLOAT_EQ(pos[256].x, 1.0f);
  // Bone 0 raises y from 4 to 14 and bone 1 leaves it at 4, giving 3.5 + 1 = 4.5.
  EXPECT_FLOAT_EQ(pos[256].y, 0.25f * 14 + 0.25f * 4);
  EXPECT_FLOAT_EQ(pos[256].z, 0.25f * 6 + 0.25f * 106);
  // All four influences name bone 1 and their weights add up to 1, so z is simply 1 + 100.
  EXPECT_FLOAT_EQ(pos[257].z, 101.0f);
  EXPECT_FLOAT_EQ(nrm[256].z, 1.0f);  // normalised
  Skin4_Delete(skin);
}

TEST(Skin, AFourBoneOnlySkinWritesFromTheStart) {
  Skin s;
  s.groups[2].push_back(Vtx({1, 2, 3}, {0, 0, 0, 0}, {1, 0, 0, 0}));
  LoadedSkin ls(s);
  ASSERT_NE(ls.rom, nullptr);
  Mtx_t inv = Identity(), pose = Translation(1, 1, 1);
  // Filled in place on the stack rather than by Skin4_New, so there is no Skin4_Delete.
  Skin4 skin{&inv, ls.rom};
  V_t out[1];
  Skin4_Xform(&skin, 1, &pose, out, nullptr);
  EXPECT_EQ(out[0].x, 2.0f);
  EXPECT_EQ(out[0].z, 4.0f);
}

TEST(Skin, CorruptSkinsAreRefused) {
  Skin s;
  s.groups[1].push_back(Vtx({0, 0, 0}, {0, 64}, {0.5f, 0.5f}));
  Bytes bad = Write(s);
  OSHostSetReportEnabled(false);
  HeapImage a(bad);
  EXPECT_EQ(Skin4Rom_Load(a.p, a.size), nullptr) << "bone 64";
  // 63 is the highest bone index accepted, so the same skin becomes valid and serves as the base
  // for the next two corruptions.
  s.groups[1][0].bones[1] = 63;
  Bytes good = Write(s);
  Bytes truncated(good.begin(), good.end() - 4);
  HeapImage b(truncated);
  EXPECT_EQ(Skin4Rom_Load(b.p, b.size), nullptr) << "chunk past the end";
  Bytes overfull = good;
  overfull[92 + 1] = 200;  // 201 records of 24 bytes in a 32-byte chunk
  HeapImage c(overfull);
  EXPECT_EQ(Skin4Rom_Load(c.p, c.size), nullptr) << "records past their chunk";
  OSHostSetReportEnabled(true);
  // The unedited bytes must load, which shows that the two refusals above came from the edits
  // alone.
  HeapImage d(good);
  EXPECT_NE(Skin4Rom_Load(d.p, d.size), nullptr);
}

TEST(Skin, SetBoneMatrixFlipsTheIndexAndCapsTheBones) {
  SkinMesh* sm = new SkinMesh;
  std::vector<Mtx_t> pose(70, Identity());
  // Asking for 70 bones stores a count of 64. The call returns buffer index 0 and leaves mCurrent
  // at 1; the next call returns 1 and brings it back to 0.
  EXPECT_EQ(sm->SetBoneMatrix(70, pose.data(), nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(sm->mBones, 64u);
  EXPECT_EQ(sm->mCurrent, 1u);
  EXPECT_EQ(sm->SetBoneMatrix(1, pose.data(), nullptr, nullptr, nullptr), 1u);
  EXPECT_EQ(sm->mCurrent, 0u);
  EXPECT_EQ(sm->mMatrices[1][63].m[3][3], 1.0f);
  delete sm;
}

// Gathers what the draw callback needs behind its single user pointer. It must stay alive until
// RenderMgr_Render has run, since the callback draws from it.
struct SkinnedCube {
  SkinMesh skinMesh;
  Mesh3d_Wii* mesh;
  V_t pos[24], nrm[24];
};

void DrawSkinned(void* u) {
  auto* c = static_cast<SkinnedCube*>(u);
  c->skinMesh.Render(c->mesh, 1.0f, 0);
}

TEST_F(SceneTest, SkinnedCubePosedByTwoBones) {
  MeshData d = SceneTest_Cube(true, 0);
  HeapImage dimg(Write(d));
  Mesh3dData_Wii* data = Mesh3dData_Load(dimg.p, dimg.size);
  ASSERT_NE(data, nullptr);
  HeapImage iimg(Write(Instance{}));
  Mesh3d_Wii* mesh = Mesh3d_Load(iimg.p, iimg.size, data);
  ASSERT_NE(mesh, nullptr);
  // The cube's upper corners follow bone 1, the lower ones bone 0.
  Skin s;
  s.normals = true;
  for (u32 i = 0; i < 24; i++) {
    SkinVertex v = Vtx(d.positions[i], {d.positions[i].y > 0 ? 1u : 0u}, {});
    v.nrm = d.normals[i];
    s.groups[0].push_back(v);
  }
  LoadedSkin ls(s);
  ASSERT_NE(ls.rom, nullptr);
  Mtx_t inv[2] = {Identity(), Identity()};
  // Bone 1 turned 30 degrees about z and lifted: a sheared, stretched cube.
  f32 a = 0.5235988f;
  Mtx_t turn = Identity();
  turn.m[0][0] = cosf(a), turn.m[0][1] = sinf(a), turn.m[1][0] = -sinf(a), turn.m[1][1] = cosf(a);
  turn.m[3][1] = 0.6f;
  Mtx_t pose[2] = {Identity(), turn};
  Skin4* skin = Skin4_New(ls.rom, inv);
  ASSERT_NE(skin, nullptr);

  SkinnedCube* cube = new SkinnedCube;
  cube->mesh = mesh;
  cube->skinMesh.SetUp(mesh, &cube->pos[0].x, &cube->nrm[0].x);
  // Deforms into pos and nrm during this call, which is why the next line can check a corner
  // before anything is drawn.
  cube->skinMesh.SetBoneMatrix(2, pose, skin, &cube->pos[0].x, &cube->nrm[0].x);
  EXPECT_NEAR(cube->pos[8].y, 1.1f, 0.5f);  // an upper corner moved

  Cam& c = scene->ownCam.cam;
  c.distance = 6.0f, c.angleY = 0.6f, c.angleXZ = 1.2f, c.nearZ = 0.5f, c.farZ = 50.0f;
  c.lookAt = V_t{0, 0.5f, 0};
  glClear(3);
  Scene_Render(scene);
  const f32 dir[4] = {0.3f, 1.0f, 0.6f, 0.0f}, white[4] = {1, 1, 1, 1};
  glLightfv(0, GL_POSITION, dir);
  glLightfv(0, GL_DIFFUSE, white);
  wiiglEnableLight(0);
  // Only queues the callback; DrawSkinned runs inside RenderMgr_Render, so the cube is deleted
  // after the image has been compared.
  RenderObj_AddCB(5, 0, DrawSkinned, cube, nullptr);
  RenderMgr_Render();
  SceneTest_ExpectMatchesReference("skinned_cube");
  delete cube;
  Skin4_Delete(skin);
}

}  // namespace
