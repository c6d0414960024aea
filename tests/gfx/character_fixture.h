// Fixture for the character model's tests: a small character baked with the
// project's writers. Its skeletons, limbs and skins lie in a data set loaded
// through the file database; its meshes, mesh data and textures are streamed
// from stream files, so they arrive over a few frames. The GL layer, a scene
// and the render manager are up for drawing, the descriptor manager holds
// the character descs, and the animation table manager exists.
//
// The model: a box body (level 0: six faces, 1: five, 2: four) skinned to a
// root and a spine bone, a hand bone with markers 0x61 and 0x62 holding a
// stick limb, and a camera-facing quad for level 3. Skins "tst_red" and
// "tst_blue" are C8 textures of one RGB565 palette (entry 1 coloured);
// "tst_green" is an RGBA8 texture (no palette), streamed only when asked for.
// Collision capsules (all along the bones' z axis): a head capsule on a bone
// the skeleton lacks, a body capsule on the spine and a wider leg capsule
// around it, and an arm capsule on the hand.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "components/descmgr.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/db.h"
#include "core/db_fix.h"
#include "core/job.h"
#include "gfx/animtable.h"
#include "gfx/character.h"
#include "gfx/characterdesc.h"
#include "gfx/datahandlers.h"
#include "gfx/light.h"
#include "gfx/matrix.h"
#include "gfx/meadow.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "gfx/shadowmap.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "host/gx.h"
#include "tests/core/units_fixture.h"
#include "tests/gfx/gl_fixture.h"
#include "tests/gfx/scene_fixture.h"
#include "tools/bakelib/animwriter.h"
#include "tools/bakelib/dataset_writer.h"
#include "tools/bakelib/meshwriter.h"
#include "tools/bakelib/streamwriter.h"
#include "tools/bakelib/texwriter.h"

namespace chartest {

inline u32 H(const char* s) { return Keystone::Crc32(s).Value(); }
inline u32 H(const std::string& s) { return H(s.c_str()); }

constexpr u16 kRed565 = 0xF800, kBlue565 = 0x001F;

const char kDescs[] = R"(<descriptors>
<character name="tst" mesh="tst" limbs="tst_limbs" skeleton="tst_bones" uselod="1" defaultanimtable="0"
  collision="tst_coll">
  <skin name="tst_red" group="0" billboard="tst_bb"/>
  <skin name="tst_blue" group="0" billboard="tst_bb"/>
  <skin name="tst_green" group="0" billboard="tst_bb"/>
</character>
<character name="tst_single" mesh="tst" skeleton="tst_bones"/>
<character name="tst_bare" mesh="tst" limbs="tst_bare" skeleton="tst_bare"/>
<character name="tst_hurt" mesh="tst" skeleton="tst_bones"><damage character="tst_single"/></character>
<charactercollision name="tst_coll">
  <capsule bone="head" zone="head" length="0.3" radius="0.2"/>
  <capsule bone="spine" zone="body" length="0.4" radius="0.3" offset="-0.1"/>
  <capsule bone="spine" zone="leg" length="0.4" radius="0.5" offset="-0.1"/>
  <capsule bone="l hand" zone="arm" length="0.2" radius="0.1"/>
</charactercollision>
<characterpalette name="defaultpalettesection">
  <palsection name="skin" first="1" num="2"/>
</characterpalette>
</descriptors>)";

// A box from lo to hi: faces +x, -x, +y, -y, +z, -z (the first n of them),
// four corners each, drawn as quads with texture tex (unlit, opaque).
inline MeshWriter::MeshData Box(V_t lo, V_t hi, u32 tex, int faces = 6) {
  using namespace MeshWriter;
  MeshData m;
  m.format = 11;
  static const f32 n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  std::vector<std::vector<u16>> verts;
  V_t c{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2},
      h{(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2};
  for (int f = 0; f < faces; f++) {
    V_t nv = {n[f][0], n[f][1], n[f][2]};
    V_t u = fabsf(nv.y) > 0.5f ? V_t{1, 0, 0} : V_t{0, 1, 0};
    V_t v = {u.y * nv.z - u.z * nv.y, u.z * nv.x - u.x * nv.z, u.x * nv.y - u.y * nv.x};
    const f32 k[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; i++) {
      V_t p = {nv.x + k[i][0] * v.x + k[i][1] * u.x, nv.y + k[i][0] * v.y + k[i][1] * u.y,
               nv.z + k[i][0] * v.z + k[i][1] * u.z};
      m.positions.push_back({c.x + p.x * h.x, c.y + p.y * h.y, c.z + p.z * h.z});
      m.normals.push_back(nv);
      m.uvs.push_back({(k[i][0] + 1) * 0.5f, (k[i][1] + 1) * 0.5f});
      u16 idx = (u16)(m.positions.size() - 1);
      verts.push_back({idx, idx, idx});
    }
  }
  Material mat;
  mat.flags = 0x0020 | 0x0002;
  mat.textures.push_back({0, tex, 0});
  mat.displayList = DisplayList(0x80, verts);
  m.materials.push_back(mat);
  return m;
}

// The box's vertices in one-bone groups: above y = 1 the spine, else the root.
inline MeshWriter::Skin SkinOf(const MeshWriter::MeshData& m) {
  MeshWriter::Skin s;
  s.normals = true;
  for (size_t i = 0; i < m.positions.size(); i++) {
    MeshWriter::SkinVertex v{};
    v.pos = m.positions[i];
    v.nrm = m.normals[i];
    v.bones[0] = m.positions[i].y > 1.0f ? 1 : 0;
    v.weights[0] = 1.0f;
    s.groups[0].push_back(v);
  }
  return s;
}

inline Q_t Identity() { return Q_t{0, 0, 0, 1}; }

// Root (type 30), spine (32) one up, left hand (40) out to the side with
// markers 0x61 and 0x62.
inline bake::Bytes Skeleton() {
  namespace aw = AnimWriter;
  return aw::BoneArray(
      0x77,
      {aw::Bone{Identity(), V_t{0, 0, 0}, V_t{1, 1, 1}, 255, 30},
       aw::Bone{Identity(), V_t{0, 1, 0}, V_t{1, 1, 1}, 0, 32},
       aw::Bone{Identity(), V_t{0.7f, 0.3f, 0}, V_t{1, 1, 1}, 1, 40}},
      {aw::Marker{Identity(), V_t{0.1f, 0, 0}, 2, 0x61}, aw::Marker{Identity(), V_t{-0.1f, 0, 0}, 2, 0x62}});
}

inline bake::Bytes PaletteTexture(u16 colour) {
  TexRomDesc d;
  d.formatWord = 0x30810000u;
  d.flags = TEXROM_PAL_RGB565;
  d.width = d.height = 8;
  std::vector<u16> pal(256, 0);
  pal[1] = colour;
  pal[2] = (u16)(colour ^ 0x0400);
  pal[3] = 0x07E0;
  return TexWriter_Build(d, std::vector<u8>(64, 1), {pal});
}

inline bake::Bytes FullColourTexture() {
  TexRomDesc d;
  d.formatWord = 0x52048888u;
  d.width = d.height = 8;
  return TexWriter_Build(d, std::vector<u8>(256, 0x80));
}

inline bake::Bytes GreyTexture(u8 level) {
  TexRomDesc d;
  d.formatWord = 0x10810000u;
  d.width = d.height = 8;
  return TexWriter_Build(d, std::vector<u8>(64, level));
}

// The screen size, the render manager and a scene with its own camera (in
// the current heap); null when one cannot be made.
inline Scene* StartDrawing() {
  Meadow_SetScreenWidth(640);
  Meadow_SetScreenHeight(480);
  return RenderMgr_New() ? Scene_New(nullptr) : nullptr;
}
inline void StopDrawing(Scene* scene) {
  if (scene) Scene_Delete(scene);
  RenderMgr_HostDestroy();
  while (ShadowMapMgr_nMaps) ShadowMap_Delete(ShadowMapMgr_aMaps[0]);
}

// Frames of the database's job and the stream manager until no file is
// pending (at most 100).
inline void RunLoads() {
  for (int i = 0; i < 100 && DB_Pending() > 0; i++) {
    JobLib_ExecuteUpdateJobs(1.0f / 60);
    StreamMgr::Update(1.0f / 60);
  }
}

// Clears the frame and sets up the scene's own camera, turned by yaw around
// a model at the origin (or looking at lookAt from distance), and a sun.
inline void StartFrame(Scene* scene, f32 yaw, V_t lookAt = V_t{0, 1.0f, 0}, f32 distance = 5.0f) {
  Cam& cam = scene->ownCam.cam;
  cam.lookAt = lookAt;
  cam.distance = distance;
  cam.angleY = yaw;
  cam.angleXZ = 1.2f;
  cam.nearZ = 0.5f;
  cam.farZ = 50.0f;
  glClear(3);
  Scene_Render(scene);
  SceneTest_SunLight();
}

// Draws c at level through the render manager, lit by a sun, seen by the
// scene's own camera turned by yaw around the model (allocating from heap).
inline void DrawModel(Scene* scene, Heap* heap, Character* c, int level, f32 yaw) {
  StartFrame(scene, yaw);
  struct Draw {
    Character* c;
    int level;
    Mtx_t world;
  };
  static Draw d;
  d = Draw{c, level, Mtx_t{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}};
  RenderObj_AddCB(
      5, 0,
      [](void* u) {
        Draw* x = static_cast<Draw*>(u);
        x->c->Render(&x->world, x->level);
      },
      &d, nullptr);
  HeapScope in(heap);
  RenderMgr_Render();
}

// Pixels of the frame that are not the clear colour (that of pixel 0, 0).
inline int CoveredPixels() {
  GXColor bg = GXHostGetPixel(0, 0);
  int n = 0;
  for (u32 y = 0; y < GX_EFB_HEIGHT; y++)
    for (u32 x = 0; x < GX_EFB_WIDTH; x++) {
      GXColor p = GXHostGetPixel(x, y);
      n += p.r != bg.r || p.g != bg.g || p.b != bg.b;
    }
  return n;
}

class CharacterTest : public UnitsFixture {
 protected:
  void SetUp() override {
    GXHostSetRasterEnabled(true);
    UnitsFixture::SetUp();
    JobLib_EnsureManagers();
    WriteData();
    WriteMoreData();
    Open({{Mesh3dStr::kType, "tst_m"}, {Mesh3dDataStr::kType, "tst_d"}, {TexRomStr::kType, "tst_t"}});
    ASSERT_TRUE(DescMgr::Create(344064));
    ASSERT_TRUE(CharacterDesc_Register());
    ASSERT_TRUE(AnimTableDesc_Register());
    DescMgr::AddXML(kDescs, (int)strlen(kDescs), 0);
    DescMgr::Fixup();
    ASSERT_TRUE(InHeap([] { return AnimTableMgr::Create(); }));
    ASSERT_TRUE(InHeap([] { return DB_New(Dataset_Fixup, Dataset_Fixdown); }));
    Gfx_RegisterDataHandlers();
    DB_QFile(5, "sets/tst", nullptr, nullptr);
    InHeap([] {
      RunLoads();
      return 0;
    });
    ASSERT_NE(DB_GetBones(H("tst_bones_lod0")), nullptr);
    scene = InHeap([] { return StartDrawing(); });
    ASSERT_NE(scene, nullptr);
  }
  void TearDown() override {
    InHeap([&] {
      for (Character* c : made) delete c;
      made.clear();
      return 0;
    });
    Settle();
    InHeap([&] {
      StopDrawing(scene);
      DB_Delete();
      AnimTableMgr::Destroy();
      return 0;
    });
    DescMgr::Destroy();
    GXHostSetRecording(false);
    GXHostClearRecords();
    UnitsFixture::TearDown();
  }

  // Files a derived fixture adds, written before the disc is mounted (a
  // later mount would renumber the files the stream manager has open).
  virtual void WriteMoreData() {}
  void WriteData() {
    using namespace MeshWriter;
    // Levels 0-2: the body with fewer faces each; level 3: a quad.
    std::vector<Item> meshes, datas;
    std::vector<bake::DatasetArray> set(3);
    set[0].type = DATASET_SLOT_BONES;
    set[1].type = DATASET_SLOT_LIMBS;
    set[2].type = DATASET_SLOT_SKIN4ROM;
    for (int l = 0; l < 4; l++) {
      std::string n = std::to_string(l);
      MeshData d = l < 3 ? Box({-0.4f, 0, -0.25f}, {0.4f, 2, 0.25f}, H("tst_red"), 6 - l)
                         : Box({-0.5f, 0, 0}, {0.5f, 2, 0}, H("tst_bb"), 1);
      if (l == 3) {
        // One face in the xy plane, facing +z.
        d.positions = {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 2, 0}, {-0.5f, 2, 0}};
        d.normals.assign(4, V_t{0, 0, 1});
      }
      Instance in;
      in.dataId = H("tst_d" + n);
      meshes.push_back({H("tst_lod" + n), Write(in)});
      datas.push_back({H("tst_d" + n), Write(d)});
      if (l < 3) {
        set[0].items.push_back({H("tst_bones_lod" + n), Skeleton()});
        set[2].items.push_back({H("tst_lod" + n), Write(SkinOf(d))});
      }
    }
    Instance stick;
    stick.dataId = H("tst_stick_d");
    meshes.push_back({H("tst_stick"), Write(stick)});
    datas.push_back({H("tst_stick_d"), Write(Box({-0.05f, 0, -0.05f}, {0.05f, 0.6f, 0.05f}, H("tst_grey")))});
    AnimWriter::Limb limb{{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, H("tst_stick"), 2, 1};
    set[1].items.push_back({H("tst_bones_lod0"), AnimWriter::Limbs({H("tst_limbs_lod0"), H("alt"), 0}, {limb})});
    set[0].items.push_back({H("tst_bare_lod0"), Skeleton()});
    set[1].items.push_back({H("tst_bare_lod0"), AnimWriter::Limbs({H("tst_bare_lod0"), 0, 0}, {})});
    WriteDiscFile("tst_m.wii", bake::StreamFile(meshes));
    WriteDiscFile("tst_d.wii", bake::StreamFile(datas));
    WriteDiscFile("tst_t.wii", bake::StreamFile({{H("tst_red"), PaletteTexture(kRed565)},
                                                 {H("tst_blue"), PaletteTexture(kBlue565)},
                                                 {H("tst_green"), FullColourTexture()},
                                                 {H("tst_bb"), GreyTexture(220)},
                                                 {H("tst_grey"), GreyTexture(120)}}));
    WriteDiscFile("sets/tst.wii", bake::DatasetImage(set));
  }

  static const CharacterDesc* Desc(const char* name) {
    return static_cast<const CharacterDesc*>(DescMgr::FindID((int)H(name), (int)CHARACTER_DESC_TYPE));
  }
  Character* Make(const char* name, int variant = 0) {
    Character* c = InHeap([&] { return new Character(Desc(name), 0, nullptr, nullptr, variant); });
    made.push_back(c);
    return c;
  }
  // Frames of Loaded and the stream manager until the model is drawable.
  int Load(Character* c, int limit = 60) {
    int n = 0;
    for (; n < limit && !c->GetMesh(0); n++) Frame(c);
    return n;
  }
  void Frame(Character* c) {
    InHeap([&] {
      c->Loaded();
      StreamMgr::Update(1.0f / 60);
      return 0;
    });
  }
  void Update(Character* c, float dt = 1.0f / 60, int skip = 0) {
    Mtx_t m = World();
    InHeap([&] {
      c->Update(&m, dt, 0.0f, skip);
      return 0;
    });
  }
  static Mtx_t World() { return Mtx_t{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }

  void Render(Character* c, int level, f32 yaw = 0.6f) { DrawModel(scene, heap, c, level, yaw); }
  // Pixels of the frame that are not the clear colour.
  static int Covered() { return CoveredPixels(); }
  Scene* scene = nullptr;
  std::vector<Character*> made;
};

}  // namespace chartest
