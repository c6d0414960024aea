// Streamed meshes and mesh data: a mesh becomes usable only once its mesh
// data and the data's textures are; suspend and resume keep the chain
// consistent; external-light meshes register while usable.

#include "core/dataset.h"
#include "core/db.h"
#include "core/db_fix.h"
#include "core/job.h"
#include "gfx/extlightmgr.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/texobj.h"
#include "tests/core/units_fixture.h"
#include "tools/bakelib/dataset_writer.h"
#include "tools/bakelib/streamwriter.h"
#include "tools/bakelib/texwriter.h"

namespace {

// Checks the reference chain of streamed units, in which a mesh names its mesh data and the data
// name their textures. The fixture writes one stream file for each of the three types and opens
// them. Each streaming test then asks for a mesh by id, runs Settle so the manager can read and
// link the chain, and looks at the result. A hold is taken with Create and dropped with Delete
// under the same holder number, 0 for game code and 1 for the city. The last test takes its meshes
// from a data set instead.
constexpr u32 kTex = 0x3001, kData = 0x2001, kMesh = 0x1001, kLitMesh = 0x1002, kBadData = 0x2002, kBadMesh = 0x1003,
              kLight = 0x5001;

class UnitsMeshTest : public UnitsFixture {
 protected:
  // All files must be on the disc before Open, which mounts it, creates the manager and adds the
  // files. The ids form the chain: kMesh and kLitMesh both name kData, and kData names kTex.
  void SetUp() override {
    UnitsFixture::SetUp();
    TexRomDesc t;
    t.formatWord = 0x11810000u;
    t.width = t.height = 8;
    WriteDiscFile("city_t.wii", bake::StreamFile({{kTex, TexWriter_Build(t, std::vector<u8>(192, 0))}}));
    bake::Bytes bad = MeshWriter::Write(UnitsTest_Triangle(kTex));
    // Keeps only the first 40 bytes, so kBadData is found in its file but its record is cut short.
    bad.resize(40);
    WriteDiscFile("city_d.wii",
                  bake::StreamFile({{kData, MeshWriter::Write(UnitsTest_Triangle(kTex))}, {kBadData, bad}}));
    MeshWriter::Instance plain, lit, broken;
    plain.dataId = kData;
    lit.dataId = kData;
    lit.flags = 1;
    lit.lightIds = {kLight};
    lit.colourSets = {{0, 0, 0}, {~0u, ~0u, ~0u}};
    broken.dataId = kBadData;
    WriteDiscFile("city_m.wii", bake::StreamFile({{kMesh, MeshWriter::Write(plain)},
                                                  {kLitMesh, MeshWriter::Write(lit)},
                                                  {kBadMesh, MeshWriter::Write(broken)}}));
    Open({{Mesh3dStr::kType, "city_m"}, {Mesh3dDataStr::kType, "city_d"}, {TexRomStr::kType, "city_t"}});
  }
  // The cast holds because the lookup uses T's own type number. An id with no entry gives null,
  // which the tests use to see that a unit is gone.
  template <class T>
  static T* Find(u32 id) {
    return static_cast<T*>(StreamMgr::FindEntry(id, T::kType));
  }
};

TEST_F(UnitsMeshTest, MeshIsUsableOnceItsDataAndTexturesAre) {
  Mesh3dStr* mesh = InHeap([] { return Mesh3dStr::Create(kMesh, 0, 0); });
  ASSERT_TRUE(mesh);
  // No update has run since Create, so the unit exists without a mesh, and isTranslucent has to
  // answer 0 instead of reading one.
  EXPECT_EQ(mesh->Mesh(), nullptr);
  EXPECT_EQ(mesh->isTranslucent(), 0u);
  Settle();
  ASSERT_NE(mesh->Mesh(), nullptr);
  Mesh3dDataStr* md = Find<Mesh3dDataStr>(kData);
  ASSERT_TRUE(md && md->MeshData());
  // Compares addresses: the mesh must point at the very object the data unit owns.
  EXPECT_EQ(mesh->Mesh()->data.get(), md->MeshData());
  // Both stages of the single material count, including the second, whose texture id is 0.
  EXPECT_EQ(md->texCount, 2u);
  EXPECT_EQ(md->MeshData()->materials->Texture(0), _glTextureManager_Find(kTex));
  EXPECT_EQ(md->MeshData()->materials->Texture(1), _glTextureManager_Find(0));  // no texture id
  // Released: the mesh lets go of its data, the data of its texture.
  InHeap([&] { return mesh->Delete(0); });
  // Only the mesh was deleted by hand. The data and the texture have no other holder, so they must
  // go with it during these updates.
  Settle();
  EXPECT_EQ(Find<Mesh3dStr>(kMesh), nullptr);
  EXPECT_EQ(Find<Mesh3dDataStr>(kData), nullptr);
  EXPECT_EQ(Find<TexRomStr>(kTex), nullptr);
  EXPECT_FALSE(glIsTexture(kTex));
}

TEST_F(UnitsMeshTest, HelpersDoNothingUntilUsableAndCullAgainstTheScreen) {
  Mesh3dStr* mesh = InHeap([] { return Mesh3dStr::Create(kMesh, 0, 0); });
  ASSERT_TRUE(mesh);
  Mtx_t m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  EXPECT_EQ(mesh->Cull(&m), 0);
  // The result tells the two states apart: 0 while the mesh is not usable, 1 for the same call
  // after Settle.
  EXPECT_EQ(mesh->ForceResolveTextures(nullptr, 0), 0);
  mesh->RenderNow(&m);  // not usable: nothing drawn, nothing touched
  Settle();
  ASSERT_NE(mesh->Mesh(), nullptr);
  EXPECT_EQ(mesh->ForceResolveTextures(nullptr, 0), 1);
  EXPECT_EQ(mesh->isTranslucent(), 0u);
  InHeap([&] { return mesh->Delete(0); });
  Settle();
}

TEST_F(UnitsMeshTest, SuspendAndResumeRebuildTheChainAndTheLightRegistration) {
  // City and game code each take a hold on the same id and share one unit, so this pointer serves
  // for dropping both holds.
  Mesh3dStr* mesh = InHeap([] { return Mesh3dStr::Create(kLitMesh, 1, 0); });
  InHeap([] { return Mesh3dStr::Create(kLitMesh, 0, 0); });
  ASSERT_TRUE(mesh);
  Settle();
  ASSERT_NE(mesh->Mesh(), nullptr);
  ExtLightContoller* light = ExtLightMgr::FindLight(kLight);
  ASSERT_NE(light, nullptr);
  InHeap([&] { return mesh->Delete(0); });  // held by the city only: suspended
  EXPECT_TRUE(mesh->TestFlags(SDE_SUSPENDED));
  // Checked before any update: the suspend itself takes away the mesh and its light, so neither
  // can be used between Delete and the next frame.
  EXPECT_EQ(mesh->Mesh(), nullptr);
  EXPECT_EQ(ExtLightMgr::FindLight(kLight), nullptr);
  Settle();
  InHeap([] { return Mesh3dStr::Create(kLitMesh, 0, 0); });  // resumed
  Settle();
  ASSERT_NE(mesh->Mesh(), nullptr);
  // The data unit is looked up again after the resume, so a mesh still pointing at other data
  // would fail the comparison.
  ASSERT_TRUE(Find<Mesh3dDataStr>(kData));
  EXPECT_EQ(mesh->Mesh()->data.get(), Find<Mesh3dDataStr>(kData)->MeshData());
  ASSERT_NE(ExtLightMgr::FindLight(kLight), nullptr);
  // The light is fetched anew because the suspend removed the earlier registration. State 1 set
  // through it must arrive in the resumed mesh.
  ExtLightMgr::FindLight(kLight)->SetState(1);
  EXPECT_EQ(mesh->Mesh()->lightState, 1);
  // C++ does not fix which operand of the sum runs first, so the two holds must be droppable in
  // either order.
  InHeap([&] { return mesh->Delete(0) + mesh->Delete(1); });
  Settle();
  EXPECT_EQ(Find<Mesh3dStr>(kLitMesh), nullptr);
  EXPECT_EQ(ExtLightMgr::FindLight(kLight), nullptr);
}

// The whole chain still held by game code and the city when the manager
// goes: its texture is no longer registered.
TEST_F(UnitsMeshTest, DestroyReleasesTheChainStillHeld) {
  // Two meshes share kData here, one of them held twice, so Destroy meets units with several
  // references. TearDown calls Destroy again afterwards, so a second call has to be harmless.
  Mesh3dStr* lit = InHeap([] { return Mesh3dStr::Create(kLitMesh, 1, 0); });
  InHeap([] { return Mesh3dStr::Create(kLitMesh, 0, 0); });
  Mesh3dStr* plain = InHeap([] { return Mesh3dStr::Create(kMesh, 0, 0); });
  ASSERT_TRUE(lit && plain);
  Settle();
  ASSERT_NE(lit->Mesh(), nullptr);
  ASSERT_NE(plain->Mesh(), nullptr);
  ASSERT_TRUE(glIsTexture(kTex));
  InHeap([] {
    StreamMgr::Destroy();
    return 0;
  });
  EXPECT_FALSE(glIsTexture(kTex));
  EXPECT_EQ(StreamMgr::GetNumEntries(-1), 0);
}

TEST_F(UnitsMeshTest, CorruptMeshDataLeavesTheMeshUnusable) {
  Mesh3dStr* mesh = InHeap([] { return Mesh3dStr::Create(kBadMesh, 0, 0); });
  ASSERT_TRUE(mesh);
  Settle();
  // Resolved means only that loading has ended, not that it worked. Code that waits for the flag
  // must still test Mesh() for null.
  EXPECT_TRUE(mesh->TestFlags(SDE_RESOLVED));
  EXPECT_EQ(mesh->Mesh(), nullptr);
  ASSERT_TRUE(Find<Mesh3dDataStr>(kBadData));
  EXPECT_EQ(Find<Mesh3dDataStr>(kBadData)->MeshData(), nullptr);
  InHeap([&] { return mesh->Delete(0); });
  Settle();
  // A unit whose record was refused is still referenced by its mesh and must be released along
  // with it.
  EXPECT_EQ(Find<Mesh3dDataStr>(kBadData), nullptr);
}

}  // namespace

namespace {

// Meshes of a data set of the file database, found by no stream file: one
// linked to its set's mesh data is usable at once; one whose mesh data lie
// in another set is not, and its helpers do nothing.
TEST_F(UnitsMeshTest, AResidentMeshWithoutItsMeshDataIsNotUsable) {
  constexpr u32 kResident = 0x1101, kOrphan = 0x1102, kSetData = 0x2101;
  MeshWriter::Instance linked, orphan;
  linked.dataId = kSetData;
  // No data set or stream file here holds this id, so the link can't be made.
  orphan.dataId = 0x2999;
  WriteDiscFile("sets/meshes.wii",
                bake::DatasetImage({{DATASET_SLOT_MESH3DDATA, {{kSetData, MeshWriter::Write(UnitsTest_Triangle(0))}}},
                                    {DATASET_SLOT_MESH3D,
                                     {{kResident, MeshWriter::Write(linked)}, {kOrphan, MeshWriter::Write(orphan)}}}}));
  // Open already mounted the disc in SetUp; the set written since then needs a new mount.
  Mount();
  JobLib_EnsureManagers();
  ASSERT_TRUE(InHeap([] { return DB_New(Dataset_Fixup, Dataset_Fixdown); }));
  InHeap([] {
    DB_QFile(5, "sets/meshes", nullptr, nullptr);
    // Each pass runs the jobs and the stream manager, as the load needs both. The limit of 100
    // passes turns a stalled load into failed checks instead of a hang.
    for (int i = 0; i < 100 && DB_Pending() > 0; i++) {
      JobLib_ExecuteUpdateJobs(1.0f / 60);
      StreamMgr::Update(1.0f / 60);
    }
    return 0;
  });
  Mesh3dStr* usable = InHeap([&] { return Mesh3dStr::Create(kResident, 0, 0); });
  Mesh3dStr* lone = InHeap([&] { return Mesh3dStr::Create(kOrphan, 0, 0); });
  ASSERT_TRUE(usable && lone);
  EXPECT_TRUE(lone->TestFlags(SDE_RESIDENT | SDE_RESOLVED));
  ASSERT_NE(usable->Mesh(), nullptr);
  EXPECT_NE(usable->Mesh()->data.get(), nullptr);
  EXPECT_EQ(lone->Mesh(), nullptr);
  EXPECT_EQ(lone->isTranslucent(), 0u);
  Mtx_t m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  EXPECT_EQ(lone->Cull(&m), 0);
  EXPECT_EQ(lone->ForceResolveTextures(nullptr, 0), 0);
  lone->RenderNow(&m);  // nothing drawn, nothing read
  InHeap([&] {
    // The units go before the database, so none is left referring to a record of the deleted set.
    usable->Delete(0);
    lone->Delete(0);
    DB_Delete();
    return 0;
  });
}

}  // namespace
