// The material set-up chain of mesh rendering, one table of cases drawn
// through the recording back end: specular types, the specular mask,
// environment keys, the vertex-colour material, blend factors, depth and
// polygon offset, the entry colour and the material key cache; and the
// faded-mesh callback SetupMeshGroup_Wii.

#include "gfx/draw.h"
#include "gfx/gl_local.h"
#include "gfx/wiigl_new.h"
#include "host/gx_local.h"
#include "tests/gfx/scene_fixture.h"

namespace {

using namespace MeshWriter;

// The two names differ in texture format, which the environment rows depend on: a palettised IA8
// environment map adds 0x1000 to the material key and a plain one does not.
constexpr u32 kPlain = 0x7E60, kPalettised = 0x7E61;

// What the chain had set when it called the material callback, and the
// callback's own result.
struct Snapshot {
  bool specularOn = false;
  f32 specularAlpha = 0.0f;
  f32 polygonOffset = 0.0f;
  bool offsetOn = false;
  bool fogOn = false;
  f32 colour[4] = {};
};
// Global because the material callback is a plain function pointer and can't carry a test's own
// data. It is reset before a draw whose results are read from it.
Snapshot gSnap;

// Stands in for Mesh3dInitMaterial and samples state on both sides of it. The specular channel is
// read first, since the chain has set that up before the call; offset, fog and colour are read
// afterwards, since they are the callback's own result. Sampling after the draw would be too late,
// because by then the chain has switched specular off and put fog back.
u32 SnapshotCB(const Mesh3dMaterial* m, bool fogWasOn, f32* colour) {
  gSnap.specularOn = gGX.chans[GX_ALPHA0 - GX_COLOR0].enable;
  gSnap.specularAlpha = gGX.chans[GX_ALPHA0 - GX_COLOR0].mat[3];
  u32 maps = Mesh3dInitMaterial(m, fogWasOn, colour);
  gSnap.polygonOffset = glsCurrentPolygonOffset;
  gSnap.offsetOn = glIsEnabled(GL_POLYGON_OFFSET);
  gSnap.fogOn = glIsEnabled(GL_FOG);
  glGetFloatv(28, gSnap.colour);
  // The map mask is passed on unchanged, so the chain goes on as it would with the real callback.
  return maps;
}

class MeshMaterialTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // Room for 8 x 8 one-byte texels and, behind them, a palette of 256 two-byte entries. Both
    // textures use the same 64 texel bytes.
    plain = static_cast<u8*>(_Mem_AllocAlign(64 + 512, 5));
    memset(plain, 0x80, 64 + 512);
    glBindTexture(0, kPlain);
    glTexImage2D(0, 0, GX_TF_I8, 8, 8, 0, GX_TF_I8, 1, plain);
    // An 8 x 8 C8 texture with one IA8 palette after its texels.
    glBindTexture(0, kPalettised);
    glTexImage2D(0, 0, GX_TF_C8, 8, 8, 0, GX_TF_C8, 1, plain);
    // These two calls name no texture, so they have to follow the upload while the palettised one
    // is still bound.
    wiiglSetNumPalettes(1);
    wiiglSetTLUTFormat(GX_TL_IA8);
  }
  void TearDown() override {
    const u32 names[] = {kPlain, kPalettised};
    // The textures are deleted before their texel memory is freed, so that neither outlives the
    // buffer it was given.
    glDeleteTextures(2, names);
    Mem_Free(plain);
    SceneTest::TearDown();
  }
  u8* plain = nullptr;
};

// One triangle with normals and UVs, lit or not, drawn by each material.
MeshData Triangle(bool lit, const std::vector<Material>& materials) {
  MeshData d;
  d.format = 11 | (lit ? 2u << 16 : 0u);
  d.positions = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
  d.normals.assign(3, V_t{0, 0, 1});
  d.uvs = {{0, 0}, {1, 0}, {0, 1}};
  d.materials = materials;
  // Each material gets its own one-triangle list, replacing what it held, so the number of draws
  // recorded equals the number of materials drawn.
  for (Material& m : d.materials) m.displayList = DisplayList(0x90, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
  return d;
}

// Binds the arrays and draws every material through the chain.
void DrawChain(Mesh3dData_Wii* d, bool lit, Mesh3dMaterialCB cb) {
  // The display lists hold only indices, so the arrays have to be bound by hand when Mesh3d_Render
  // is bypassed. The strides are three floats for positions and normals and two for UVs. The lit
  // argument is separate from the mesh's own format, and some tests make the two disagree on
  // purpose.
  GXSetArray(GX_VA_POS, d->positions, 12, d->numVerts);
  GXSetArray(GX_VA_TEX0, d->uvs, 8, d->numVerts);
  GXSetArray(GX_VA_NRM, d->normals, 12, d->numVerts);
  SetupGeometryFormat(6);
  NewMeshSetup(d, 0, lit, 6, cb);
}

// Returns copies of the draw records, leaving out other kinds. Callers clear the records first, or
// draws from earlier work would be counted too.
std::vector<GXHostRecord> DrawRecords() {
  std::vector<GXHostRecord> out;
  for (const GXHostRecord& r : GXHostRecords())
    if (r.kind == GX_REC_DRAW) out.push_back(r);
  return out;
}

TEST_F(MeshMaterialTest, MaterialChainTable) {
  // Texture entries: {texture name, parameter}; name 0 is the default
  // object of that name (a mask of name 0 leaves the map unmasked).
  struct Tex {
    u32 name;
    f32 param;
  };
  // clang-format off
  struct Case {
    const char* what;
    // The type's bits decide what the texture entries mean. After the base texture come, in this
    // order, a specular entry for 0x04, an environment map for 0x10 and a mask for 0x80. Type 0x96
    // therefore has four entries, while in 0x92 the environment map moves up to second place.
    u32 type;
    u16 flags;
    std::vector<Tex> textures;
    bool lit;
    f32 colour[3];        // the caller's colour
    f32 polygonOffset;
    u32 entry0Flags;
    // expected
    u32 key;              // material number and environment bits
    // The specular entry's parameter scaled to a byte: 0.5 gives 127 and 0.25 gives 63, compared
    // with a tolerance of 1.
    int specularAlpha;    // -1: no specular set-up
    // The factors are compared only in blended rows, but blendDst also decides the fog
    // expectation, so opaque rows must not put GX_BL_ONE here.
    u8 blendType, blendSrc, blendDst;
    bool depthOn;
  } cases[] = {
    {"0x02 opaque, unlit",         0x02, 0x0020, {{kPlain, 0}},                          false, {1, 1, 1},    0,    0,      7,           -1,  GX_BM_NONE,  GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
    {"0x02 lit",                   0x02, 0x0020, {{kPlain, 0}},                          true,  {0.5f, 1, 1}, 0,    0,      8,           -1,  GX_BM_NONE,  GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
    {"0x02 unlit, dim colour",     0x02, 0x0020, {{kPlain, 0}},                          false, {1, 0.5f, 1}, 0,    0,      7,           -1,  GX_BM_NONE,  GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
    {"0x06 specular",              0x06, 0x0020, {{kPlain, 0}, {0, 0.5f}},               false, {1, 1, 1},    0,    0,      9,           127, GX_BM_NONE,  GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
    {"0x86 specular mask",         0x86, 0x0020, {{kPlain, 0}, {0, 1.0f}, {kPalettised, 0}}, false, {1, 1, 1}, 0, 0,      10,          255, GX_BM_NONE,  GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
    {"0x12 env, plain",            0x12, 0x0020, {{kPlain, 0}, {kPlain, 0.5f}},          false, {1, 1, 1},    0,    0,      7 | 0x100,   -1,  GX_BM_NONE,  GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
    {"0x12 env, one IA8 palette",  0x12, 0x0020, {{kPlain, 0}, {kPalettised, 0.5f}},     false, {1, 1, 1},    0,    0,      7 | 0x1100,  -1,  GX_BM_NONE,  GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
    {"0x16 spec + env IA8",        0x16, 0x0020, {{kPlain, 0}, {0, 0.25f}, {kPalettised, 0.5f}}, false, {1, 1, 1}, 0, 0,  9 | 0x1100,  63,  GX_BM_NONE,  GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
    {"0x92 masked env",            0x92, 0x0020, {{kPlain, 0}, {kPlain, 0}, {kPalettised, 0}}, false, {1, 1, 1}, 0,  0,      7 | 0x300,   -1,  GX_BM_NONE,  GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
    {"0x92 mask of name 0",        0x92, 0x0020, {{kPlain, 0}, {kPlain, 0}, {0, 0}},     false, {1, 1, 1},    0,    0,      7 | 0x100,   -1,  GX_BM_NONE,  GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
    {"0x96 masked env",            0x96, 0x0020, {{kPlain, 0}, {0, 1.0f}, {kPlain, 0}, {kPalettised, 0}}, true, {1, 1, 1}, 0, 0, 8 | 0x900, 255, GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
    {"0x96 unmasked env",          0x96, 0x0020, {{kPlain, 0}, {0, 1.0f}, {kPlain, 0}, {0, 0.5f}}, true, {1, 1, 1}, 0, 0, 9 | 0x500, 255, GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
    {"blend multiply",             0x02, 0x00C0, {{kPlain, 0}},                          false, {1, 1, 1},    0,    0,      7,           -1,  GX_BM_BLEND, GX_BL_ZERO,     GX_BL_INVSRCCLR,   true},
    {"blend additive",             0x02, 0x0080, {{kPlain, 0}},                          false, {1, 1, 1},    0,    0,      7,           -1,  GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ONE,         true},
    {"blend normal",               0x02, 0x0040, {{kPlain, 0}},                          false, {1, 1, 1},    0,    0,      7,           -1,  GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
    {"no depth when opaque",       0x02, 0x0030, {{kPlain, 0}},                          false, {1, 1, 1},    0,    0,      7,           -1,  GX_BM_NONE,  GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, false},
    {"polygon offset",             0x02, 0x0020, {{kPlain, 0}},                          false, {1, 1, 1},    0.5f, 0,      7,           -1,  GX_BM_NONE,  GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
    {"entry colour",               0x02, 0x0020, {{kPlain, 0}},                          false, {1, 1, 1},    0,    0x0200, 7,           -1,  GX_BM_NONE,  GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Material m;
    m.type = c.type;
    m.flags = c.flags;
    m.polygonOffset = c.polygonOffset;
    m.specularPower = 16;
    for (size_t i = 0; i < c.textures.size(); i++) {
      u32 param = EntryF32(c.textures[i].param);
      // The first entry's parameter is a colour and not a float, so the value in the table is
      // ignored for it.
      if (i == 0) param = (c.entry0Flags & 0x0200) ? EntryColour(255, 128, 0, 255) : 0;
      // The ids 1, 2, 3 and so on are placeholders that Mesh3dData_SetTexID replaces with the
      // row's names once the mesh is loaded.
      m.textures.push_back({i == 0 ? c.entry0Flags : 0u, 1 + (u32)i, param});
    }
    LoadedMesh mesh(Triangle(c.lit, {m}), Instance{});
    ASSERT_NE(mesh.data, nullptr);
    for (size_t i = 0; i < c.textures.size(); i++) Mesh3dData_SetTexID(mesh.data, c.textures[i].name, (int)i);

    glColor4f(c.colour[0], c.colour[1], c.colour[2], 1.0f);
    // Depth test and fog start switched on, so that the checks after the draw can tell whether the
    // chain restored them.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_FOG);
    // Clears the cached key. Many rows share key 7, and without this a row would keep the set-up
    // of the one before it.
    SetCurrentMaterialType(0);
    GXHostSetRecording(true);
    GXHostClearRecords();
    gSnap = Snapshot{};
    DrawChain(mesh.data, c.lit, SnapshotCB);
    std::vector<GXHostRecord> draws = DrawRecords();
    ASSERT_EQ(draws.size(), 1u);
    const GXHostRecord& r = draws[0];

    EXPECT_EQ(GetCurrentMaterialType(), c.key);
    if (c.specularAlpha >= 0) {
      EXPECT_TRUE(gSnap.specularOn);
      EXPECT_NEAR(gSnap.specularAlpha * 255.0f, c.specularAlpha, 1.0f);
      EXPECT_FALSE(gGX.chans[GX_ALPHA0 - GX_COLOR0].enable) << "DISABLE_SPECULAR after the draw";
    } else {
      EXPECT_FALSE(gSnap.specularOn);
    }
    EXPECT_EQ(r.blendType, c.blendType);
    if (c.blendType == GX_BM_BLEND) {
      EXPECT_EQ(r.blendSrc, c.blendSrc);
      EXPECT_EQ(r.blendDst, c.blendDst);
      EXPECT_EQ(r.zUpdate, 0) << "blended materials write no depth";
    }
    // Fog is judged from the snapshot because it is on again once the draw is over. Only the
    // additive row has GX_BL_ONE as its destination factor.
    EXPECT_EQ(gSnap.fogOn, c.blendDst != GX_BL_ONE) << "additive blending switches fog off";
    // This is the depth state the draw itself was recorded with; the next check looks at the state
    // left behind.
    EXPECT_EQ(r.zEnable, c.depthOn);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "depth comes back after the material";
    EXPECT_TRUE(glIsEnabled(GL_FOG)) << "fog comes back after the material";
    EXPECT_EQ(gSnap.offsetOn, c.polygonOffset != 0.0f);
    if (c.polygonOffset != 0.0f) {
      // For the row with 0.5 this comes to 0.0002 * -10 * 0.5 = -0.001.
      EXPECT_FLOAT_EQ(gSnap.polygonOffset, 0.0002f * -10.0f * c.polygonOffset);
    }
    if (c.type == 0x86) {
      EXPECT_EQ(_glTextureManager_Find(kPalettised)->texMap, (u32)GX_TEXMAP3);
    }
    if (c.type == 0x92) {
      // Masked or not, the map is at full strength; only a mask of its own is read.
      EXPECT_EQ(gGX.kColors[2][0], 255);
      // Key 7 | 0x300 contains the mask bit 0x200, so map 3 must be bound; key 7 | 0x100 does not,
      // so it must be empty.
      EXPECT_EQ(r.textures[GX_TEXMAP3] != nullptr, (c.key & 0x200) != 0);
    }
    if (c.entry0Flags & 0x0200) {
      // The caller's colour is white in this row, so green at 128 / 255 and blue at 0 can only
      // come from the entry.
      EXPECT_NEAR(gSnap.colour[0], 1.0f, 0.01f);
      EXPECT_NEAR(gSnap.colour[1], 128 / 255.0f, 0.01f);
      EXPECT_NEAR(gSnap.colour[2], 0.0f, 0.01f);
      EXPECT_EQ(__gl.materialColor.r, 255);
      EXPECT_EQ(__gl.materialColor.g, 128);
      EXPECT_EQ(__gl.materialColor.b, 0);
    }
    // Recording and fog go off again so that the next row starts from the same state.
    GXHostSetRecording(false);
    glDisable(GL_FOG);
  }
}

// An unlit type-0x02 material drawn with vertex colours (lit row 1) and a
// colour below 254 takes material 11; a repeated key sets nothing up again.
TEST_F(MeshMaterialTest, VertexColourMaterialAndTheKeyCache) {
  Material m;
  m.textures = {{0, 1, 0}};
  LoadedMesh mesh(Triangle(false, {m}), Instance{});
  ASSERT_NE(mesh.data, nullptr);
  Mesh3dData_SetTexID(mesh.data, kPlain, -1);
  // Green 1.0 is 255 as a byte and keeps material 8, while 0.5 is about 127, below the limit, and
  // takes 11. The dim colour comes last on purpose: its key is still cached for the second half of
  // the test.
  for (f32 green : {1.0f, 0.5f}) {
    glColor4f(1, green, 1, 1);
    SetCurrentMaterialType(0);
    // The mesh is unlit but the chain is told it is lit. The table's dim row passes false for the
    // same kind of material and stays at 7.
    DrawChain(mesh.data, true, Mesh3dInitMaterial);
    EXPECT_EQ(GetCurrentMaterialType(), green < 1.0f ? 11u : 8u);
  }
  // The same key again: a TEV set-up changed behind the chain's back stays.
  GXSetNumTevStages(3);
  GXHostSetRecording(true);
  GXHostClearRecords();
  DrawChain(mesh.data, true, Mesh3dInitMaterial);
  ASSERT_EQ(DrawRecords().size(), 1u);
  // The three stages set by hand are still there, which shows that a matching key skips the TEV
  // set-up altogether.
  EXPECT_EQ(DrawRecords()[0].numStages, 3u);
}

// A 0x92 material whose mask has name 0, drawn right after a masked one:
// it is set up again as a plain map and reads no mask.
TEST_F(MeshMaterialTest, AnUnmaskedEnvironmentAfterAMaskedOneReadsNoMask) {
  Material masked, unmasked;
  masked.type = unmasked.type = 0x92;
  masked.flags = unmasked.flags = 0x0020;
  masked.textures = {{0, 1, 0}, {0, 2, 0}, {0, 3, 0}};
  unmasked.textures = {{0, 4, 0}, {0, 5, 0}, {0, 6, 0}};
  LoadedMesh mesh(Triangle(false, {masked, unmasked}), Instance{});
  ASSERT_NE(mesh.data, nullptr);
  // Entry indices run on across materials: 0 to 2 belong to the masked one and 3 to 5 to the
  // unmasked one. Base and environment maps are the same in both, so the masks at 2 and 5 are the
  // only difference in textures.
  for (int i : {0, 1, 3, 4}) Mesh3dData_SetTexID(mesh.data, kPlain, i);
  Mesh3dData_SetTexID(mesh.data, kPalettised, 2);
  Mesh3dData_SetTexID(mesh.data, 0, 5);
  SetCurrentMaterialType(0);
  GXHostSetRecording(true);
  GXHostClearRecords();
  DrawChain(mesh.data, false, Mesh3dInitMaterial);
  GXHostSetRecording(false);
  std::vector<GXHostRecord> draws = DrawRecords();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_NE(draws[0].textures[GX_TEXMAP3], nullptr);
  EXPECT_EQ(draws[1].textures[GX_TEXMAP3], nullptr);
  // Different TEV keys show that the second material was set up afresh and did not just lose its
  // mask texture.
  EXPECT_NE(draws[0].tevKey, draws[1].tevKey);
  // Both environment entries carry parameter 0, so the strength does not come from there.
  EXPECT_EQ(gGX.kColors[2][0], 255) << "full strength";
}

// Type bit 0x40 turns depth off for an opaque material as flag 0x0010 does.
TEST_F(MeshMaterialTest, TypeBit40TurnsDepthOff) {
  Material m;
  m.type = 0x42;
  m.textures = {{0, 1, 0}};
  LoadedMesh mesh(Triangle(false, {m}), Instance{});
  ASSERT_NE(mesh.data, nullptr);
  f32 white[4] = {1, 1, 1, 1};
  glEnable(GL_DEPTH_TEST);
  // Called directly and not through the chain, which would turn the depth test on again before it
  // could be checked.
  Mesh3dInitMaterial(mesh.data->materials, false, white);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

// A forced alpha below 1 makes even an opaque material blend and stop writing depth. Additive
// materials use GX_BL_ONE for the source here, where the ordinary chain uses GX_BL_SRCALPHA.
TEST_F(MeshMaterialTest, FadedMeshCallback) {
  // clang-format off
  struct Case {
    f32 alpha;
    u16 flags;
    u8 blendType, blendSrc, blendDst;
    u8 zUpdate;
    f32 colourAlpha;
  } cases[] = {
    {1.0f,  0x0020, GX_BM_NONE,  GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 1, 1.0f},
    {0.99f, 0x0020, GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 0, 1.0f},  // above 0.988: alpha 1, blended
    {0.5f,  0x0020, GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 0, 0.5f},
    {0.5f,  0x00C0, GX_BM_BLEND, GX_BL_ZERO,     GX_BL_INVSRCCLR,   0, 0.5f},
    {0.5f,  0x0080, GX_BM_BLEND, GX_BL_ONE,      GX_BL_ONE,         0, 0.5f},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.alpha << " " << c.flags);
    Material m;
    m.flags = c.flags;
    m.textures = {{0, 1, 0}};
    LoadedMesh mesh(Triangle(false, {m}), Instance{});
    ASSERT_NE(mesh.data, nullptr);
    Mesh3dData_SetTexID(mesh.data, kPlain, -1);
    glForceFixedAlphaEXT(c.alpha);
    GXHostSetRecording(true);
    GXHostClearRecords();
    gSnap = Snapshot{};
    // The lambda captures nothing, so it converts to the callback's function pointer and has to
    // leave its result in gSnap.
    DrawChain(mesh.data, true, [](const Mesh3dMaterial* mm, bool fogWasOn, f32* colour) {
      u32 maps = SetupMeshGroup_Wii(mm, fogWasOn, colour);
      glGetFloatv(28, gSnap.colour);
      return maps;
    });
    // The forced alpha is put back before the first check on the draw, since a failing ASSERT
    // returns at once and would leave it set for later tests.
    glForceFixedAlphaEXT(-1.0f);
    std::vector<GXHostRecord> draws = DrawRecords();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].blendType, c.blendType);
    if (c.blendType == GX_BM_BLEND) {
      EXPECT_EQ(draws[0].blendSrc, c.blendSrc);
      EXPECT_EQ(draws[0].blendDst, c.blendDst);
    }
    EXPECT_EQ(draws[0].zUpdate, c.zUpdate);
    EXPECT_NEAR(gSnap.colour[3], c.colourAlpha, 0.01f);
    GXHostSetRecording(false);
  }
}

}  // namespace
