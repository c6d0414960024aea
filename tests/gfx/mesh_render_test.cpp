// Mesh rendering through the render bins: a lit, textured cube against a
// reference image, bin order, material flags, UV offsets, external-light
// colour sets and texture binding.

#include "tests/gfx/scene_fixture.h"

namespace {

using namespace MeshWriter;

constexpr u32 kTex = 0x7E57;

void LookAtCube(Scene* scene) { SceneTest_LookAt(scene, V_t{0, 0, 0}, 3.0f, 0.6f, 1.0f); }

void SunLight() { SceneTest_SunLight(); }

TEST_F(SceneTest, LitTexturedCubeThroughTheBins) {
  u8* texels = static_cast<u8*>(_Mem_AllocAlign(64, 5));
  SceneTest_CheckerTexture(kTex, texels);
  LoadedMesh cube(SceneTest_Cube(true, kTex), Instance{});
  ASSERT_NE(cube.mesh, nullptr);
  // Index -1 gives the name to the mesh's entries in general instead of to a single one.
  Mesh3dData_SetTexID(cube.data, kTex, -1);
  LookAtCube(scene);
  glClear(3);
  Scene_Render(scene);
  SunLight();
  Mtx_t world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  // This only queues the cube in bin 5; it is drawn by RenderMgr_Render.
  RenderObj_AddMtx(5, 0, cube.mesh, &world);
  RenderMgr_Render();
  SceneTest_ExpectMatchesReference("lit_cube");
  // The three visible faces are lit differently; the background is clear.
  EXPECT_EQ(RenderMgr_pSingleton->poolUsed, 0u);
  Mem_Free(texels);
  glDeleteTextures(1, &kTex);
}

TEST_F(SceneTest, BinsDrawInNumberOrder) {
  std::vector<int> order;
  struct Probe {
    std::vector<int>* order;
    int id;
  };
  std::vector<Probe> probes;
  probes.reserve(17);
  // The callbacks are added from bin 16 down to 0, so running them in the order they were added
  // would give the reverse of what is expected.
  for (int bin = 16; bin >= 0; bin--) probes.push_back({&order, bin});
  // Addresses are taken once the vector is complete, so no later growth can move a probe that a
  // bin still points to.
  for (Probe& p : probes)
    RenderObj_AddCB((u32)p.id, 0,
                    [](void* u) {
                      auto* p = static_cast<Probe*>(u);
                      p->order->push_back(p->id);
                    },
                    &p, nullptr);
  RenderMgr_Render();
  std::vector<int> want;
  for (int i = 0; i < 17; i++) want.push_back(i);
  EXPECT_EQ(order, want);
  // Nothing is kept: the next frame draws nothing.
  order.clear();
  RenderMgr_Render();
  EXPECT_TRUE(order.empty());
}

TEST_F(SceneTest, SkippedMaterialStillAdvancesTheDisplayLists) {
  // Two materials each drawing one triangle: the first skipped.
  MeshData d;
  d.format = 3;  // positions and normals, unlit
  d.positions = {{-1, -1, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  d.normals.assign(6, V_t{0, 0, 1});
  Material a, b;
  // Flag 0x8000 marks the material to be skipped.
  a.flags = 0x8000 | 0x0020 | 0x0002;
  b.flags = 0x0020 | 0x0002;
  a.displayList = DisplayList(0x90, {{0, 0}, {1, 1}, {2, 2}});
  // A material stores only the size of its list, and the lists lie one after another in a shared
  // block. Skipping the first must therefore still step over its bytes, or the second would read
  // the wrong list.
  b.displayList = DisplayList(0x90, {{3, 3}, {4, 4}, {5, 5}});
  d.materials = {a, b};
  LoadedMesh m(d, Instance{});
  ASSERT_NE(m.mesh, nullptr);
  GXHostSetRecording(true);
  GXHostClearRecords();
  GL_PushOrtho();
  Mesh3d_Render(m.mesh);
  GL_PopOrtho();
  u32 draws = 0;
  for (const GXHostRecord& r : GXHostRecords()) draws += r.kind == GX_REC_DRAW;
  EXPECT_EQ(draws, 1u);
}

TEST_F(SceneTest, UVOffsetPushesTheTextureMatrixOnlyWhenSet) {
  for (f32 u : {0.0f, 0.25f}) {
    MeshData d = SceneTest_Cube(false, 0);
    d.uvOffset[0] = u;
    LoadedMesh m(d, Instance{});
    ASSERT_NE(m.mesh, nullptr);
    // The depth is read after loading and just before rendering, so the comparison covers the
    // render alone.
    MatrixStack* tex = _glMatrix_Stack(GL_TEXTURE);
    s8 depth = tex->depth;
    Mesh3d_Render(m.mesh);
    EXPECT_EQ(tex->depth, depth);  // popped again, or never pushed
  }
}

TEST_F(SceneTest, ExternalLightsMoveTheColourSet) {
  MeshData d = SceneTest_Cube(false, 0);
  d.format = 9;  // no normals: the instance's colours are drawn
  Instance in;
  in.flags = 1;
  in.lightIds = {0xAA, 0xBB};
  // Two lights have four on/off combinations, hence four sets of 24 colours. The colour encodes
  // the set number: set 2 holds 0x333333FF.
  for (u32 s = 0; s < 4; s++) in.colourSets.push_back(std::vector<u32>(24, 0x11111100u * (s + 1) | 0xFF));
  LoadedMesh m(d, in);
  ASSERT_NE(m.mesh, nullptr);
  EXPECT_EQ(m.mesh->lightIds.get()[1], 0xBBu);
  const u8* set0 = m.mesh->colors;
  // The light state is a bit mask that doubles as the set index. Light 0 on gives 1 and repeating
  // it changes nothing, light 1 on gives 3, and light 0 off leaves 2. Light 5 does not exist in
  // this instance and is ignored.
  struct Case {
    u8 light;
    int on;
    u8 state;
    s32 sets;  // colour pointer in sets from set 0
  } cases[] = {{0, 1, 1, 1}, {0, 1, 1, 1}, {1, 1, 3, 3}, {0, 0, 2, 2}, {5, 1, 2, 2}};
  for (const Case& c : cases) {
    // Cleared before each call so that the flag reflects this call alone; it may be raised only
    // when the state really changes.
    m.mesh->flags &= (u16)~MESH3D_LIGHTS_CHANGED;
    u8 before = m.mesh->lightState;
    Mesh3d_SetExtLightState(m.mesh, c.light, c.on);
    EXPECT_EQ(m.mesh->lightState, c.state);
    // One set is 24 colours of 4 bytes, so state 3 puts the pointer 288 bytes past set 0.
    EXPECT_EQ(m.mesh->colors.get() - set0, c.sets * 24 * 4);
    EXPECT_EQ((m.mesh->flags & MESH3D_LIGHTS_CHANGED) != 0, before != c.state);
  }
  EXPECT_EQ(m.mesh->colors.get()[0], 0x33);  // set 2's first colour byte
}

TEST_F(SceneTest, TextureIdsAndBinding) {
  MeshData d = SceneTest_Cube(false, 0x100);
  Material second = d.materials[0];
  second.type = 0x12;
  second.textures = {{0, 0x200, 0}, {0, 0x300, EntryF32(0.5f)}};
  // An empty list: this material is here for its texture entries and adds no triangles.
  second.displayList.clear();
  d.materials.push_back(second);
  LoadedMesh m(d, Instance{});
  ASSERT_NE(m.mesh, nullptr);
  u32 names[4] = {};
  EXPECT_EQ(Mesh3dData_GetTexNames(m.data, 0, names), 0u);
  // The first argument after the mesh data limits how many names are written. Three exist, one in
  // the first material and two in the second, so a limit of 4 returns 3.
  EXPECT_EQ(Mesh3dData_GetTexNames(m.data, 4, names), 3u);
  EXPECT_EQ(names[0], 0x100u);
  EXPECT_EQ(names[2], 0x300u);
  EXPECT_EQ(m.data->materials.get()->Next()->Param(1), 0.5f);

  // Binding the name is enough to create its texture object; no image is uploaded.
  glBindTexture(0, 0x300);
  TextureObject_t* t300 = _glTextureManager_Find(0x300);
  ASSERT_NE(t300, nullptr);
  // Index 2 counts across materials: entry 0 is in the first and entries 1 and 2 are in the
  // second, so this is the second material's environment map.
  Mesh3dData_SetTexID(m.data, 0x300, 2);
  EXPECT_EQ(m.data->materials.get()->Next()->Texture(1), t300);
  Mesh3dData_SetTexID(m.data, 0x300, 3);                    // past the last entry: nothing
  EXPECT_EQ(m.data->materials.get()->Texture(0), nullptr);  // unresolved id: no object
  Mesh3d_Render(m.mesh);
  Mesh3dData_SetTexID(m.data, 0x300, -1);
  EXPECT_EQ(m.data->materials.get()->Texture(0), t300);
  EXPECT_EQ(m.data->materials.get()->Next()->Texture(0), t300);
  EXPECT_EQ(Mesh3dData_GetTexNames(m.data, 4, names), 3u);
  // Once bound, an entry reports the name of its texture and no longer the id from the file.
  EXPECT_EQ(names[0], 0x300u);
  // Drawing with an unresolved environment texture stays safe.
  Mesh3d_Render(m.mesh);
  glDeleteTextures(1, &t300->name);
}

// A material whose texture never resolved is drawn untextured: the
// instance's vertex colours show.
TEST_F(SceneTest, AMaterialWhoseTextureNeverResolvedDrawsItsVertexColour) {
  constexpr u32 kNeverTex = 0x7E5A;
  MeshData d = SceneTest_Cube(false, kNeverTex);
  d.format = 9;  // no normals: the instance's colours are drawn
  Instance in;
  in.flags = 1;
  // With no lights there is a single colour set. The mesh is unlit and every vertex has the same
  // colour, so each visible face should show exactly this one.
  in.colourSets.push_back(std::vector<u32>(24, 0xC0402AFFu));
  LoadedMesh cube(d, in);
  ASSERT_NE(cube.mesh, nullptr);
  Mesh3dData_SetTexID(cube.data, kNeverTex, -1);
  ASSERT_EQ(cube.data->materials.get()->Texture(0), nullptr) << "no texture of that name";
  LookAtCube(scene);
  glClear(3);
  Scene_Render(scene);
  Mtx_t world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  RenderObj_AddMtx(5, 0, cube.mesh, &world);
  RenderMgr_Render();
  std::vector<u8> rgba;
  GXHostReadEFB(&rgba);
  u32 vertexColour = 0, other = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    // Black pixels are background and are not counted.
    if (!rgba[i] && !rgba[i + 1] && !rgba[i + 2]) continue;
    bool match = abs(rgba[i] - 0xC0) <= 2 && abs(rgba[i + 1] - 0x40) <= 2 && abs(rgba[i + 2] - 0x2A) <= 2;
    (match ? vertexColour : other)++;
  }
  // The minimum guards against a cube that is not drawn at all, which would also leave no pixels
  // of another colour.
  EXPECT_GT(vertexColour, 5000u);
  EXPECT_EQ(other, 0u);
}

TEST(SwizzleI8, TilesEightByFour) {
  u8 src[16 * 8], dst[16 * 8];
  // The 128 values fit a byte without wrapping, so each one identifies the source position it came
  // from.
  for (u32 i = 0; i < sizeof(src); i++) src[i] = (u8)i;
  // A tile is 8 x 4 texels, 32 bytes. The image is two tiles wide, so the second row of tiles
  // starts at byte 64, and it holds source row 4: 4 * 16 = 64.
  SwizzleI8(16, 8, src, dst);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dst[8], 16);   // row 1 of tile (0, 0)
  EXPECT_EQ(dst[32], 8);   // tile (1, 0)
  EXPECT_EQ(dst[64], 64);  // tile (0, 1): row 4
}

}  // namespace

namespace {

// An 8 x 8 I8 texture whose left half has alpha 200 and right half 10.
void HalfOpaqueTexture(u32 name, u8* texels) {
  // Texels are written in tile order. The texture is one tile wide, so no horizontal tile term is
  // needed: x = 2, y = 5 lands at 32 + 8 + 2 = 42.
  for (u32 y = 0; y < 8; y++)
    for (u32 x = 0; x < 8; x++) texels[(y / 4) * 32 + (y % 4) * 8 + x] = x < 4 ? 200 : 10;
  glBindTexture(0, name);
  glTexImage2D(0, 0, GX_TF_I8, 8, 8, 0, GX_TF_I8, 0, texels);
}

struct Coverage {
  u32 id = 0, other = 0;
};

// Pixels of the EFB holding colour (3, 2, 1, 255), and other non-black ones.
Coverage CountIds() {
  std::vector<u8> rgba;
  GXHostReadEFB(&rgba);
  Coverage c;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    // This is render id 0x10203 with its lowest byte in red and alpha full.
    if (rgba[i] == 3 && rgba[i + 1] == 2 && rgba[i + 2] == 1 && rgba[i + 3] == 255)
      c.id++;
    else if (rgba[i] || rgba[i + 1] || rgba[i + 2])
      c.other++;
  }
  return c;
}

u32 Draws() {
  u32 n = 0;
  for (const GXHostRecord& r : GXHostRecords()) n += r.kind == GX_REC_DRAW;
  return n;
}

}  // namespace

TEST_F(SceneTest, ShadowIdPassWritesTheRenderIdWhereTheTextureIsOpaque) {
  u8* texels = static_cast<u8*>(_Mem_AllocAlign(64, 5));
  HalfOpaqueTexture(kTex, texels);
  // The textured cube, then the same faces skipped and without a texture.
  MeshData d = SceneTest_Cube(false, kTex);
  Material skipped = d.materials[0], untextured = d.materials[0];
  skipped.flags |= 0x8000;
  untextured.textures.clear();
  d.materials.push_back(skipped);
  d.materials.push_back(untextured);
  LoadedMesh cube(d, Instance{});
  ASSERT_NE(cube.mesh, nullptr);
  // Entry 0 belongs to the drawn material and entry 1 to the skipped one. The third material has
  // no entries, so there is nothing more to bind.
  Mesh3dData_SetTexID(cube.data, kTex, 0);
  Mesh3dData_SetTexID(cube.data, kTex, 1);
  cube.mesh->renderId = 0x10203;
  LookAtCube(scene);
  auto draw = [&](bool ids, Mesh3d_Wii* mesh) {
    glClear(3);
    Scene_Render(scene);
    // Cleared after Scene_Render so that Draws counts the mesh's draws alone.
    GXHostClearRecords();
    // The pass flag is raised just for the mesh and lowered again, so the clear and scene set-up
    // of the next call run outside the pass.
    HostSetInsideShadowMapRenderPass(ids);
    Mesh3d_Render(mesh);
    HostSetInsideShadowMapRenderPass(false);
  };
  GXHostSetRecording(true);
  draw(true, cube.mesh);
  EXPECT_EQ(Draws(), 1u) << "skipped and untextured materials are not drawn";
  Coverage ids = CountIds();
  EXPECT_EQ(ids.other, 0u) << "only the id is written";
  EXPECT_EQ(cube.mesh->renderId, 0x10203u);

  // The ordinary draw measures how many pixels the cube covers from this view, giving the id pass
  // something to be compared with.
  draw(false, cube.mesh);
  Coverage normal = CountIds();
  u32 covered = normal.id + normal.other;
  // Texels with alpha 200 pass and those with 10 are rejected, so about half of the covered pixels
  // should hold the id. The bounds of one and two thirds leave room for perspective and edges.
  EXPECT_GT(ids.id, covered / 3) << "the opaque half of each face";
  EXPECT_LT(ids.id, covered * 2 / 3) << "nothing where the texture's alpha is 16 or less";

  // An instance that casts no shadow: render id 0, nothing drawn.
  Instance noCast;
  noCast.flags = 0x0004;
  LoadedMesh hidden(SceneTest_Cube(false, kTex), noCast);
  ASSERT_NE(hidden.mesh, nullptr);
  // Set to a non-zero id after loading, so the 0 found afterwards must have been written by the
  // render itself.
  hidden.mesh->renderId = 0x10203;
  draw(true, hidden.mesh);
  EXPECT_EQ(hidden.mesh->renderId, 0u);
  EXPECT_EQ(Draws(), 0u);
  EXPECT_EQ(CountIds().id, 0u);
  Mem_Free(texels);
  glDeleteTextures(1, &kTex);
}
