// The mesh component through the whole stack: containers from baked
// archetypes drawing through the render bins, render on and off, cull
// classes, fades, light states, the factory's active and idle lists,
// persistence, a placed object's own settings (with its surface and material
// settings) and an allocation-failure sweep.

#include <cmath>

#include "components/meshcomponent.h"
#include "components/meshdraw.h"
#include "components/surfacepropertiescomponent.h"
#include "core/iopstreamer.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "gfx/camera.h"
#include "gfx/lightmgr.h"
#include "gfx/lightstate.h"
#include "gfx/scene.h"
#include "host/os.h"
#include "tests/components/render_fixture.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

constexpr u32 kCube = 0xC0BE;
constexpr u32 kTex = 0x7E57;
constexpr u32 kVisible = 0x8DDAF3EE, kShow = 0x750F694A, kHide = 0xA3911CA7, kMeshId = 0xACD1EBB8;
constexpr u32 kFadeOut = 0x0597DE41, kFadeOutEnded = 0x3FE4F6D6, kFadeOutTime = 0x5E0393BD;
constexpr u32 kFaded = 0xE43374CD, kFadeIn = 0xCE2C3D39, kFadeInEnded = 0xE5B40266;
constexpr u32 kFadeInTime = 0xF465B2B5, kFadeInWhenShown = 0x6E3BE7FD, kBin = 0x2D393803;
constexpr u32 kNoReceive = 0x9E7E4E69, kNoCast = 0x22DD937E;
constexpr u32 kStreamed = 0x5C0BE;  // the cube in the stream files (its mesh data: + 1)

CompSpec Mesh(std::function<void(W&)> more = nullptr) {
  return CompSpec{"mesh", (u32)MeshComponent::TYPE, [more](W& w) {
                    w.Word(kVisible, 1);
                    w.Word(kMeshId, kCube);
                    if (more) more(w);
                  }};
}

MeshComponent* MeshOf(ComponentContainer* c) {
  return static_cast<MeshComponent*>(c->GetComponentByType(MeshComponent::TYPE));
}

class MeshTest : public RenderCompTest {
 protected:
  void SetUp() override {
    RenderCompTest::SetUp();
    texels = static_cast<u8*>(_Mem_AllocAlign(64, 5));
    SceneTest_CheckerTexture(kTex, texels);
  }
  void TearDown() override {
    RenderCompTest::TearDown();
    Mem_Free(texels);
  }
  // The cube as a streamed mesh, its mesh data naming the checker texture
  // (which no stream file holds: the test binds it once resolved).
  void OpenStreamedCube(bool lit = true) {
    MeshWriter::Instance inst;
    inst.dataId = kStreamed + 1;
    OpenStreamFiles({{kStreamed, MeshWriter::Write(inst)}},
                    {{kStreamed + 1, MeshWriter::Write(SceneTest_Cube(lit, kTex))}}, {});
  }
  // Each case's container alone for a frame: what Render(1) answers, and
  // whether it queued its draw.
  struct CullCase {
    const char* what;
    const char* archetype;
    V_t at;
    int cull;
  };
  void ExpectCullClasses(const std::vector<CullCase>& cases) {
    for (const CullCase& k : cases) {
      SCOPED_TRACE(k.what);
      ComponentContainer* c = MakeAt(k.archetype, 2, k.at.x, k.at.y, k.at.z);
      ASSERT_NE(c, nullptr);
      Step();
      BeginScene();
      EXPECT_EQ(c->Render(1), k.cull);
      EXPECT_EQ(BinCount(5), k.cull ? 1u : 0u);
      RenderMgr_Render();
      Reset();
    }
  }
  u8* texels = nullptr;
};

TEST_F(MeshTest, ContainerDrawsItsMeshThroughTheBinsAndRenderMessagesSwitchIt) {
  TestMesh cube(kCube, SceneTest_Cube(true, kTex));
  ASSERT_NE(cube.mesh, nullptr);
  Mesh3dData_SetTexID(cube.data, kTex, -1);
  Bake({{"crate", {Probe(), Mesh()}}});
  ComponentContainer* c = MakeAt("crate", 1, 0, 0, 0);
  ASSERT_NE(c, nullptr);
  Frame();
  ExpectMatchesReference("mesh_crate");
  u32 lit = DrawnPixels();
  EXPECT_GT(lit, 2000u);
  // The light state was made when the mesh resolved (the cube has normals).
  ASSERT_NE(MeshOf(c)->GetLightState(), nullptr);
  EXPECT_EQ(MeshOf(c)->GetLightState()->mRadius, MeshDraw_LightRadius(cube.mesh));

  gLog.clear();
  c->EnableRendering(0);
  EXPECT_EQ(gLog, std::vector<std::string>{"1:33547ffd"});
  Frame();
  EXPECT_EQ(DrawnPixels(), 0u);
  c->EnableRendering(1);
  Frame();
  EXPECT_EQ(DrawnPixels(), lit);
}

TEST_F(MeshTest, StreamedMeshDrawsNothingUntilResolvedThenAsTheResidentOne) {
  OpenStreamedCube();
  Bake({{"crate", {Probe(), Mesh([](W& w) { w.Word(kMeshId, kStreamed); })}}});
  int units = Units(Mesh3dStr::kType);
  ComponentContainer* c = MakeAt("crate", 1, 0, 0, 0);
  ASSERT_NE(c, nullptr);
  Mesh3dStr* unit = MeshOf(c)->GetMesh3dStr();
  ASSERT_NE(unit, nullptr);
  Step();
  BeginScene();
  EXPECT_EQ(c->Render(1), 0);
  EXPECT_EQ(BinCount(5), 0u);
  RenderMgr_Render();
  EXPECT_EQ(DrawnPixels(), 0u);
  EXPECT_FALSE(MeshOf(c)->IsLoaded());
  Stream();
  ASSERT_NE(unit->Mesh(), nullptr);
  SetCubeBounds(unit->Mesh()->data.get());
  Mesh3dData_SetTexID(unit->Mesh()->data.get(), kTex, -1);
  Frame();
  ExpectMatchesReference("mesh_crate");
  // The container held the only reference: the unit goes with it.
  Reset();
  StreamMgr::FlushDelayedDelete();
  EXPECT_EQ(Units(Mesh3dStr::kType), units);
  EXPECT_EQ(StreamMgr::FindEntry(kStreamed, Mesh3dStr::kType), nullptr);
}

TEST_F(MeshTest, ThreadedStreamingDrawsTheSameImage) {
  OpenStreamedCube();
  Bake({{"crate", {Probe(), Mesh([](W& w) { w.Word(kMeshId, kStreamed); })}}});
  streamHostSetInline(false);
  ComponentContainer* c = MakeAt("crate", 1, 0, 0, 0);
  ASSERT_NE(c, nullptr);
  Mesh3dStr* unit = MeshOf(c)->GetMesh3dStr();
  ASSERT_NE(unit, nullptr);
  for (int i = 0; i < 5000 && !unit->Mesh(); i++) {
    Stream(1);
    OSSleepTicks(OSMillisecondsToTicks(1));
  }
  ASSERT_NE(unit->Mesh(), nullptr);
  SetCubeBounds(unit->Mesh()->data.get());
  Mesh3dData_SetTexID(unit->Mesh()->data.get(), kTex, -1);
  Frame();
  ExpectMatchesReference("mesh_crate");
}

TEST_F(MeshTest, ShadowFlagsAreSetWhenTheUnitResolvesOrAtOnce) {
  TestMesh cube(kCube, SceneTest_Cube(false, 0));
  OpenStreamedCube();
  Bake({{"resident", {Mesh([](W& w) { w.Word(kNoReceive, 1); })}},
        {"streamed", {Mesh([](W& w) {
           w.Word(kMeshId, kStreamed);
           w.Word(kNoCast, 1);
           w.Word(kNoReceive, 1);
         })}},
        {"plain", {Mesh([](W& w) { w.Word(kMeshId, kStreamed); })}}});
  // Already resolved: the callback runs at once.
  MakeAt("resident", 1, 0, 0, 0);
  EXPECT_EQ(cube.mesh->flags & (MESH3D_NO_RECEIVE | MESH3D_NO_CAST), MESH3D_NO_RECEIVE);
  // Resolving later, its mesh data later still: set once the mesh is usable.
  ComponentContainer* s = MakeAt("streamed", 2, 0, 0, 0);
  Mesh3dStr* unit = MeshOf(s)->GetMesh3dStr();
  for (int i = 0; i < 8 && !unit->Mesh(); i++) Stream(1);
  ASSERT_NE(unit->Mesh(), nullptr);
  EXPECT_EQ(unit->Mesh()->flags & (MESH3D_NO_RECEIVE | MESH3D_NO_CAST), MESH3D_NO_RECEIVE | MESH3D_NO_CAST);
  // A component without the settings leaves the shared mesh's flags alone.
  MakeAt("plain", 3, 0, 0, 0);
  EXPECT_EQ(unit->Mesh()->flags & (MESH3D_NO_RECEIVE | MESH3D_NO_CAST), MESH3D_NO_RECEIVE | MESH3D_NO_CAST);
}

TEST_F(MeshTest, RenderReportsTheCullClass) {
  TestMesh cube(kCube, SceneTest_Cube(false, 0));
  Bake({{"crate", {Mesh()}}, {"nothing", {CompSpec{"mesh", (u32)MeshComponent::TYPE, nullptr}}}});
  ExpectCullClasses({
      {"inside", "crate", {0, 0, 0}, 1},
      {"crossing the screen edge", "crate", {2.0f, 0, 0}, 2},
      {"behind the camera", "crate", {0, 0, -40}, 0},
      {"no mesh id and no ROM instance mesh", "nothing", {0, 0, 0}, 0},
  });
}

// The unit cube scaled and moved, with the sphere the baker gives it.
MeshWriter::MeshData Box(V_t scale, V_t offset) {
  MeshWriter::MeshData m = SceneTest_Cube(false, 0);
  for (V_t& p : m.positions) p = {p.x * scale.x + offset.x, p.y * scale.y + offset.y, p.z * scale.z + offset.z};
  m.sphere[0] = offset.x, m.sphere[1] = offset.y, m.sphere[2] = offset.z;
  m.sphere[3] = 0.5f * sqrtf(scale.x * scale.x + scale.y * scale.y + scale.z * scale.z);
  return m;
}

// The game's camera standing on a block above the ground and looking past
// it (its matrix as the sample mission sets it there): the block and the
// ground tiles ahead have their centres off the screen but reach into it.
// Culling uses the boxes the writer bakes from the vertices, a flat tile's
// included; the tile under and behind the camera stays culled.
TEST_F(MeshTest, ObjectsReachingIntoTheScreenFromOffItAreDrawn) {
  constexpr u32 kBlock = 0xB10C, kGround = 0x6D00;
  TestMesh block(kBlock, Box({8, 1.8f, 2}, {0, 0.9f, 0}));
  TestMesh ground(kGround, Box({16, 0, 16}, {0, 0, 0}));
  auto mesh = [](u32 id) {
    return CompSpec{"mesh", (u32)MeshComponent::TYPE, [id](W& w) {
                      w.Word(kVisible, 1);
                      w.Word(kMeshId, id);
                    }};
  };
  Bake({{"block", {mesh(kBlock)}}, {"ground", {mesh(kGround)}}});
  CamGame cam;
  CamGame_Init(&cam, 0, 0, 0);
  cam.cam.fov = 33.75f;
  cam.cam.aspect = 1.33f;
  cam.cam.nearZ = 0.5f;
  cam.cam.farZ = 400.0f;
  cam.world = {{{-0.989593f, 0, 0.143894f, 0},
                {0.0214214f, 0.988857f, 0.14732f, 0},
                {-0.142291f, 0.148869f, -0.978566f, 0},
                {8.79893f, 4.50978f, 15.3945f, 1}}};
  Scene_SetCamera(scene, &cam);
  scene->cullDistance = 400.0f;
  ExpectCullClasses({
      {"the block ahead", "block", {8, 0, 24}, 2},
      {"the tile ahead", "ground", {8, 0, 24}, 2},
      {"the tile ahead and to the left", "ground", {24, 0, 24}, 2},
      {"the far tile", "ground", {8, 0, 40}, 2},
      {"the tile under and behind", "ground", {8, 0, 8}, 0},
  });
  Scene_SetCamera(scene, nullptr);
}

TEST_F(MeshTest, RenderBinKeywordsPickTheBinAndFlags) {
  TestMesh cube(kCube, SceneTest_Cube(false, 0));
  struct Case {
    u32 keyword;
    u32 bin;
    u16 flags;  // besides 1 for wholly inside
  } cases[] = {{H("ground"), 3, 0}, {H("alpha"), 9, 0}, {0x491864D6, 5, 2}, {0xF265D3CF, 5, 4}, {0x1234, 5, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.keyword);
    Bake({{"crate", {Mesh([&k](W& w) { w.Word(kBin, k.keyword); })}}});
    ComponentContainer* c = MakeAt("crate", 13, 0, 0, 0);
    Step();
    BeginScene();
    EXPECT_EQ(c->Render(1), 1);
    ASSERT_EQ(BinCount(k.bin), 1u);
    EXPECT_EQ(RenderMgr_pSingleton->bins[k.bin]->entries[0]->flags, k.flags | 1);
    RenderMgr_Render();
    Reset();
  }
}

TEST_F(MeshTest, FadesRunAndReverseAtTheSameAlpha) {
  TestMesh cube(kCube, SceneTest_Cube(false, 0));
  Bake({{"fader", {Probe(), Mesh([](W& w) {
                     w.Word(kShow, H("on"));
                     w.Word(kHide, H("off"));
                     w.Word(kFadeOut, H("out"));
                     w.Word(kFadeIn, H("in"));
                     w.Word(kFadeOutEnded, H("a"));
                     w.Word(kFadeInEnded, H("b"));
                     w.Float(kFadeOutTime, 1.0f);
                     w.Float(kFadeInTime, 2.0f);
                     w.Word(kFadeInWhenShown, 1);
                   })}},
        {"held", {Mesh([](W& w) {
           w.Word(kFadeOut, H("out"));
           w.Float(kFadeOutTime, 1.0f);
           w.Float(kFaded, 0.3f);
         })}}});
  ComponentContainer* c = MakeAt("fader", 3, 0, 0, 0);
  MeshComponent* m = MeshOf(c);
  // Shown at start with fade-in-when-shown: fading in from the faded alpha 0.
  EXPECT_EQ(m->GetFadeState(), MeshComponent::FADE_IN);
  // The first frame moves the mesh to the active list, which updates it again.
  Step(0.25f);
  EXPECT_NEAR(m->GetAlpha(), 0.25f, 1e-6);
  Step(0.5f);
  EXPECT_NEAR(m->GetAlpha(), 0.5f, 1e-6);
  // Halfway through the fade-in, a fade-out continues from the same alpha.
  c->SendMsg((int)H("out"), 0);
  EXPECT_EQ(m->GetFadeState(), MeshComponent::FADE_OUT);
  EXPECT_NEAR(m->GetAlpha(), 0.5f, 1e-6);
  // A fading mesh draws in bin 9.
  BeginScene();
  EXPECT_EQ(c->Render(1), 1);
  EXPECT_EQ(BinCount(9), 1u);
  EXPECT_EQ(BinCount(5), 0u);
  RenderMgr_Render();
  gLog.clear();
  Step(0.6f);
  // Faded alpha 0: the finished fade-out hides the mesh and the container may die.
  EXPECT_FALSE(m->IsVisible());
  EXPECT_TRUE(m->IsDead());
  EXPECT_EQ(gLog, std::vector<std::string>{"3:a"});
  // Show restarts the fade-in from the faded alpha.
  c->SendMsg((int)H("on"), 0);
  EXPECT_TRUE(m->IsVisible());
  EXPECT_NEAR(m->GetAlpha(), 0.0f, 1e-6);
  gLog.clear();
  Step(2.0f);
  EXPECT_EQ(m->GetFadeState(), MeshComponent::FADE_NONE);
  EXPECT_EQ(gLog, std::vector<std::string>{"3:b"});
  // A faded alpha of 0.3 holds the mesh there, drawn in bin 9.
  ComponentContainer* h = MakeAt("held", 4, 0, 0, 0);
  h->SendMsg((int)H("out"), 0);
  Step(1.5f);
  EXPECT_EQ(MeshOf(h)->GetFadeState(), MeshComponent::FADE_HELD);
  EXPECT_TRUE(MeshOf(h)->IsVisible());
  EXPECT_NEAR(MeshOf(h)->GetAlpha(), 0.3f, 1e-6);
  BeginScene();
  h->Render(1);
  EXPECT_EQ(BinCount(9), 1u);
  RenderMgr_Render();
}

TEST_F(MeshTest, RepeatedFadeOutWithoutFadeInTimeKeepsAFiniteAlpha) {
  TestMesh cube(kCube, SceneTest_Cube(false, 0));
  Bake({{"fader", {Mesh([](W& w) {
           w.Word(kFadeOut, H("out"));
           w.Float(kFadeOutTime, 1.0f);
         })}}});
  MeshComponent* m = MeshOf(MakeAt("fader", 5, 0, 0, 0));
  m->Message((int)H("out"));
  Step(0.25f);
  m->Message((int)H("out"));  // the timer is running but there is no fade-in to reverse
  EXPECT_TRUE(std::isfinite(m->GetAlpha()));
  EXPECT_NEAR(m->GetAlpha(), 1.0f, 1e-6);
}

TEST_F(MeshTest, LightStateRadiusIsClamped) {
  struct Case {
    float radius;
    float want;
  } cases[] = {{20.0f, 10.0f}, {0.1f, 0.5f}, {3.0f, 3.0f}};
  for (const Case& k : cases) {
    TestMesh cube(kCube, SceneTest_Cube(true, 0));
    cube.data->sphere.radius = k.radius;
    Bake({{"crate", {Mesh()}}});
    ComponentContainer* c = MakeAt("crate", 6, 0, 0, 0);
    Step();
    ASSERT_NE(MeshOf(c)->GetLightState(), nullptr);
    EXPECT_EQ(MeshOf(c)->GetLightState()->mRadius, k.want);
    Reset();
  }
}

bool InList(Component* head, Component* c) {
  for (Component* p = head ? head->GetNext() : nullptr; p; p = p->GetNext()) {
    if (p == c) return true;
  }
  return false;
}

TEST_F(MeshTest, FactoryMovesResolvedMeshesToTheActiveOrIdleList) {
  TestMesh cube(kCube, SceneTest_Cube(false, 0));
  OpenStreamedCube(false);
  Bake({{"still", {Mesh()}},
        {"fading", {Mesh([](W& w) { w.Word(kFadeOut, H("out")); })}},
        {"loading", {Mesh([](W& w) { w.Word(kMeshId, kStreamed); })}}});
  auto* f = static_cast<MeshComponentFactory*>(ComponentFactoryMgr::FindFactory(MeshComponent::TYPE));
  ASSERT_NE(f, nullptr);
  MeshComponent* still = MeshOf(MakeAt("still", 7, 0, 0, 0));
  MeshComponent* fading = MeshOf(MakeAt("fading", 8, 0, 0, 0));
  MeshComponent* loading = MeshOf(MakeAt("loading", 9, 0, 0, 0));
  Step();
  EXPECT_TRUE(InList(f->GetIdleHead(0), still));
  EXPECT_TRUE(InList(f->GetActiveHead(0), fading));
  EXPECT_TRUE(InList(f->GetHead(0), loading));
  // Once its mesh arrives, the waiting one leaves the pass list too.
  Stream();
  Step();
  EXPECT_TRUE(InList(f->GetIdleHead(0), loading));
  EXPECT_FALSE(InList(f->GetHead(0), loading));
  // A destroyed component leaves whichever list holds it.
  Reset();
  EXPECT_EQ(f->GetIdleHead(0)->GetNext(), nullptr);
  EXPECT_EQ(f->GetActiveHead(0)->GetNext(), nullptr);
}

TEST_F(MeshTest, PersistenceRoundTrips) {
  TestMesh cube(kCube, SceneTest_Cube(false, 0));
  Bake({{"door", {Mesh([](W& w) {
           w.Word(kShow, H("on"));
           w.Word(kHide, H("off"));
           w.Word(kFadeInWhenShown, 1);
           w.Float(kFadeInTime, 1.0f);
         })}},
        {"plain", {Mesh()}}});
  ComponentContainer* c = MakeAt("door", 10, 0, 0, 0, 1);
  ASSERT_EQ(c->PersistenceSize(), 4u);
  c->SendMsg((int)H("off"), 0);
  u8 image[4];
  EXPECT_EQ(c->PersistenceSave(image), image + 4);
  EXPECT_EQ(ReadBE32(image), 0u);
  c->PersistenceReset();
  EXPECT_TRUE(MeshOf(c)->IsVisible());
  c->PersistenceLoad(image);
  EXPECT_FALSE(MeshOf(c)->IsVisible());
  WriteBE32(image, 1);
  c->PersistenceLoad(image);
  EXPECT_TRUE(MeshOf(c)->IsVisible());
  EXPECT_EQ(MeshOf(c)->GetFadeState(), MeshComponent::FADE_IN);
  // Without a show, hide or fade-out message nothing is saved.
  ComponentContainer* p = MakeAt("plain", 11, 0, 0, 0, 1);
  EXPECT_EQ(p->PersistenceSize(), 0u);
  EXPECT_EQ(p->PersistenceLoad(image), (void*)image);
}

// A placed object whose instance overrides its mesh, surface and material
// settings gets them; the archetype's other instances, and the archetype
// itself, keep its settings.
TEST_F(MeshTest, APlacedObjectsOverridesAreItsOwnAndTheArchetypesOtherInstancesKeepItsSettings) {
  TestMesh cube(kCube, SceneTest_Cube(false, 0));
  constexpr u32 kMaterialId = 0xA5727B0A, kContactDamage = 0xCD810045, kRows = 0xF2C18A3A;
  const auto surface = [](u32 material, float damage) {
    return CompSpec{"surface", (u32)SurfacePropertiesComponent::TYPE, [=](W& w) {
                      w.Word(kMaterialId, material);
                      w.Float(kContactDamage, damage);
                    }};
  };
  const auto materials = [](u32 sound) {
    return CompSpec{"materials", (u32)MaterialPropertiesComponent::TYPE,
                    [=](W& w) { w.List(kRows, {H("stone"), H("land"), 0, sound}, 1); }};
  };
  Bake({{"slab", {Mesh(), surface(H("stone"), 0.25f), materials(H("thud"))}}});
  // Instance 31 overrides all three, instance 32 nothing.
  W o;
  o.Component(H("mesh"), (u32)MeshComponent::TYPE);
  o.Word(kBin, H("ground"));
  o.Word(kShow, H("show_slab"));
  o.Component(H("surface"), (u32)SurfacePropertiesComponent::TYPE);
  o.Word(kMaterialId, H("ice"));
  o.Component(H("materials"), (u32)MaterialPropertiesComponent::TYPE);
  o.List(kRows, {H("ice"), H("land"), 0, H("crack")}, 1);
  std::vector<bake::Item> items;
  for (u32 id : {31u, 32u}) {
    bake::RomInstanceDesc d;
    d.id = id;
    d.archetype = H("slab");
    d.entries = {bake::RomMeshEntry(kCube)};
    if (id == 31) d.entries.push_back(bake::RomComponentsEntry(o.Finish()));
    items.push_back({id, bake::RomInstanceRecord(d)});
  }
  LoadDataset("placed", 40, {{DATASET_SLOT_INSTANCE, items}});
  ComponentContainer* own = MakeFromInstance(31, 0);
  ComponentContainer* plain = MakeFromInstance(32, 3);
  ComponentContainer* made = MakeAt("slab", 33, -3, 0, 0);
  ASSERT_TRUE(own && plain && made);
  Step();

  EXPECT_EQ(MeshOf(own)->GetRenderBin(), 3) << "the ground bin";
  EXPECT_EQ(MeshOf(own)->PersistenceSize(), 4u) << "a show message: a block";
  const SurfacePropertiesComponent* s = SurfacePropertiesComponent::FromComponentContainer(own);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetMaterialName(), H("ice"));
  EXPECT_FLOAT_EQ(s->Settings()->contactDamage, 0.25f) << "what the instance leaves stays the archetype's";
  const MaterialPropertiesComponent* m = MaterialPropertiesComponent::FromComponentContainer(own);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetMaterialAttribute((int)H("ice"), (int)H("land"), 1.0f), H("crack"));
  EXPECT_EQ(m->GetMaterialAttribute((int)H("stone"), (int)H("land"), 1.0f), 0u) << "its own rows only";

  for (ComponentContainer* c : {plain, made}) {
    EXPECT_EQ(MeshOf(c)->GetRenderBin(), MeshOf(made)->GetRenderBin());
    EXPECT_NE(MeshOf(c)->GetRenderBin(), 3);
    EXPECT_EQ(MeshOf(c)->PersistenceSize(), 0u);
    EXPECT_EQ(SurfacePropertiesComponent::FromComponentContainer(c)->GetMaterialName(), H("stone"));
    EXPECT_EQ(MaterialPropertiesComponent::FromComponentContainer(c)->GetMaterialAttribute((int)H("stone"),
                                                                                       (int)H("land"), 1.0f),
              H("thud"));
  }
}

TEST_F(MeshTest, AllocationFailureSweepLeavesNoLeak) {
  TestMesh cube(kCube, SceneTest_Cube(true, 0));
  Bake({{"crate", {Probe(), Mesh([](W& w) { w.Word(kShow, H("on")); })}}});
  EXPECT_GT(SweepAllocationFailures("crate", 12), 2);
}

}  // namespace
}  // namespace comptest
