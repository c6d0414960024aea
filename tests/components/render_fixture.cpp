// The render-component fixture (see render_fixture.h).

#include "tests/components/render_fixture.h"

#include "components/animatorcomponent.h"
#include "components/componentfactory.h"
#include "components/meshcomponent.h"
#include "core/brixheap.h"
#include "core/cdvd.h"
#include "core/db.h"
#include "core/db_fix.h"
#include "core/dvdcontentmgr.h"
#include "core/file_wii.h"
#include "core/iopstreamer.h"
#include "core/job.h"
#include "core/streammgr.h"
#include "gfx/datahandlers.h"
#include "gfx/lightmgr.h"
#include "host/dvd.h"
#include "tests/support/allocsweep.h"
#include "tests/support/reference.h"
#include "tests/support/testutil.h"
#include "tools/bakelib/streamwriter.h"

namespace comptest {

namespace {

// Sets up the engine, renderer, lights and streaming world for component tests, and moves baked
// test data through the real load path. Bytes are written under gDiscDir, the folder is mounted
// again, DB_QFile queues the file, and RunLoads pumps jobs and streaming until nothing is pending,
// after which units are looked up by id. StreamWorld_Up sets gDiscDir, so it must run before a
// disc file is written. Teardown destroys containers first, while the light manager, scene and
// databases they may use still exist.
std::string gDiscDir;
// Shared by TestMesh and LoadInstance for both the group number and the file name, so two sets
// never collide: the first gets group 100, the next 101. It isn't reset between tests.
int gNextGroup = 100;

// The cap of 100 rounds keeps a load that never finishes from hanging the test. Reaching it
// reports nothing here; the caller notices through the missing data.
void RunLoads() {
  for (int i = 0; i < 100 && DB_Pending() > 0; i++) {
    JobLib_ExecuteUpdateJobs(1.0f / 60);
    StreamMgr::Update(1.0f / 60);
  }
}

}  // namespace

void StreamWorld_Up() {
  gDiscDir = Test_TempDir("render");
  DVDHostSetInline(true);
  streamHostSetInline(true);
  ContentMgr::Create();
  CFile::Create();
  CDVD_Create(0, 0);
  ASSERT_TRUE(DVDHostMount(gDiscDir.c_str()));
  ASSERT_TRUE(JobLib_EnsureManagers());
  ASSERT_TRUE(StreamMgr::Create(4096, 2048, StreamUnitTypes_Limits()));
  ASSERT_TRUE(DB_New(Dataset_Fixup, Dataset_Fixdown));
  Gfx_RegisterDataHandlers();
}

void StreamWorld_Down() {
  // Delayed deletes are flushed while the stream manager and the database still exist; the disc is
  // shut down last, after its users.
  streamHostSetInline(true);
  StreamMgr::FlushDelayedDelete();
  DB_Delete();
  StreamMgr::Destroy();
  DVDHostShutdown();
}

void SetCubeBounds(Mesh3dData_Wii* data) {
  // Half the diagonal of a unit cube is sqrt(3)/2, about 0.866, so 0.87 just encloses the corners;
  // the box's half extents are 0.5.
  data->sphere = Sphere{{0, 0, 0}, 0.87f};
  data->obb = OBB{{{{1, 0, 0}, 0.5f}, {{0, 1, 0}, 0.5f}, {{0, 0, 1}, 0.5f}}, {0, 0, 0}, 0};
}

TestMesh::TestMesh(u32 meshId, const MeshWriter::MeshData& d, const std::vector<bake::DatasetArray>& more)
    : id(meshId), group(gNextGroup++) {
  MeshWriter::Instance inst;
  // The mesh data takes the id after the mesh's: mesh 50 uses 51 as well, so ids of meshes loaded
  // together must lie at least two apart.
  inst.dataId = meshId + 1;
  std::vector<bake::DatasetArray> arrays = {{DATASET_SLOT_MESH3DDATA, {{meshId + 1, MeshWriter::Write(d)}}},
                                            {DATASET_SLOT_MESH3D, {{meshId, MeshWriter::Write(inst)}}}};
  arrays.insert(arrays.end(), more.begin(), more.end());
  RenderCompTest::LoadDataset("mesh" + std::to_string(group), group, arrays);
  mesh = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(meshId));
  // A failed load leaves both pointers null instead of crashing here, so tests should check mesh
  // before using it.
  data = mesh ? mesh->data.get() : nullptr;
  if (data && d.sphere[3] == 0.0f) SetCubeBounds(data);  // a mesh with its own sphere keeps its baked bounds
}

TestMesh::~TestMesh() {
  RenderCompTest::Reset();
  StreamMgr::FlushDelayedDelete();
  DB_Flush(group);
}

void RenderCompTest::SetUp() {
  MeshComponentFactoryForceLink();
  EngineCompTest::SetUp();
  GXHostSetRasterEnabled(true);
  ASSERT_TRUE(wiiglInit());
  Meadow_SetScreenWidth(640);
  Meadow_SetScreenHeight(480);
  ASSERT_NE(RenderMgr_New(), nullptr);
  scene = Scene_New(nullptr);
  ASSERT_NE(scene, nullptr);
  // The scene's light: a white point light above and in front of the
  // origin, reaching everything the tests place, and a dim ambient.
  ASSERT_NE(LightMgr::Create(), nullptr);
  const f32 white[4] = {1, 1, 1, 1};
  light = WorldTest_Light(0, V_t{1.5f, 4.0f, 3.0f}, white, 4.0f, 20.0f);
  // The manager is given the address of the member, so TearDown has to remove this same light
  // before the fixture goes.
  LightMgr::AddLight(&light);
  const f32 ambient[3] = {0.3f, 0.3f, 0.3f};
  LightMgr::SetAmbientColor(ambient);
  SceneTest_LookAt(scene, V_t{0, 0, 0}, 4.0f, 0.6f, 0.8f);
  StreamWorld_Up();
}

void RenderCompTest::TearDown() {
  Reset();
  LightMgr::RemoveLight(&light);
  LightMgr::Destroy();
  Scene_Delete(scene);
  RenderMgr_HostDestroy();
  while (ShadowMapMgr_nMaps) ShadowMap_Delete(ShadowMapMgr_aMaps[0]);
  StreamWorld_Down();
  GXHostSetRecording(false);
  GXHostClearRecords();
  wiiglHostShutdown();
  // The game's shutdown gives the animator's class table back with the script manager.
  AnimatorComponent::DestroyZephyrClass();
  EngineCompTest::TearDown();
}

void RenderCompTest::Step(float dt) {
  ComponentFactoryMgr::Update(dt);
  LightMgr::Update(dt);
}

void RenderCompTest::BeginScene() {
  glClear(3);
  Scene_Render(scene);
}

void RenderCompTest::Frame(float dt) {
  Step(dt);
  BeginScene();
  ComponentContainerMgr::Render();
  RenderMgr_Render();
}

ComponentContainer* RenderCompTest::MakeAt(const char* archetype, int id, float x, float y, float z, int mayPersist) {
  // Translation sits in the fourth row, so x, y and z end up in m[3][0] to m[3][2].
  const Mtx_t at = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
  return ComponentContainerMgr::CreateContainer(&at, (int)H(archetype), 0, id, mayPersist, nullptr);
}

void RenderCompTest::ExpectMatchesReference(const char* name, int tol) {
  Test_ExpectEfbMatchesReference("components", name, tol);
}

// The container manager is rebuilt inside the 1 MiB test heap so that its own allocations are
// swept too, then destroyed there before the heap is deleted and created again outside. The
// scene's light is taken out and put back around this, since TearDown expects it to be registered.
// Returns 0 if the heap can't be made.
int RenderCompTest::SweepAllocationFailures(const char* archetype, int id, u32 instanceId) {
  Heap* heap = Heap_NewInMem2(1 << 20, "Render Test", 3);
  EXPECT_NE(heap, nullptr);
  if (!heap) return 0;
  LightMgr::RemoveLight(&light);
  LightMgr::Destroy();
  int n;
  {
    HeapScope in(heap);
    ComponentContainerMgr::Destroy();
    EXPECT_TRUE(ComponentContainerMgr::Create());
    OSHostSetReportEnabled(false);
    n = Test_AllocSweep(
        [&] {
          if (instanceId) {
            MakeFromInstance(instanceId);
          } else {
            MakeAt(archetype, id, 0, 0, 0);
          }
          Step();
        },
        [&](int, bool) {
          // Dropping the manager after a round releases whatever a half-built container left, so
          // the next round starts from an empty manager.
          ComponentContainerMgr::Destroy();
          EXPECT_TRUE(ComponentContainerMgr::Create());
        },
        {.heap = heap});
    ComponentContainerMgr::Destroy();
  }
  EXPECT_TRUE(ComponentContainerMgr::Create());
  Heap_Delete(heap);
  EXPECT_NE(LightMgr::Create(), nullptr);
  LightMgr::AddLight(&light);
  return n;
}

void RenderCompTest::WriteDiscFile(const std::string& name, const std::vector<u8>& bytes) {
  ASSERT_TRUE(Test_WriteFile(gDiscDir + "/" + name, bytes)) << name;
  // The disc's table is made at mounting.
  ASSERT_TRUE(DVDHostMount(gDiscDir.c_str()));
}

void RenderCompTest::LoadDataset(const std::string& name, int group, const std::vector<bake::DatasetArray>& arrays) {
  WriteDiscFile("sets/" + name + ".wii", bake::DatasetImage(arrays));
  // The file is written with the .wii suffix but queued without it: "sets/mesh100.wii" is queued
  // as "sets/mesh100".
  QueueFile("sets/" + name, group);
}

void RenderCompTest::QueueFile(const std::string& name, int group) {
  DB_QFile(group, name.c_str(), nullptr, nullptr);
  RunLoads();
}

void RenderCompTest::OpenStreamFiles(const std::vector<bake::Item>& meshes, const std::vector<bake::Item>& datas,
                                     const std::vector<bake::Item>& textures) {
  // All three files are written before the first is opened, because each write mounts the folder
  // again.
  WriteDiscFile("st_m.wii", bake::StreamFile(meshes));
  WriteDiscFile("st_d.wii", bake::StreamFile(datas));
  WriteDiscFile("st_t.wii", bake::StreamFile(textures));
  StreamMgr::AddStreamFile(Mesh3dStr::kType, "st_m", 100);
  StreamMgr::AddStreamFile(Mesh3dDataStr::kType, "st_d", 100);
  StreamMgr::AddStreamFile(TexRomStr::kType, "st_t", 100);
  // Gives up quietly after 20 updates, so a stream manager that never gets ready shows up later as
  // missing units.
  for (int i = 0; i < 20 && !StreamMgr::isReady(); i++) StreamMgr::Update(1.0f / 60);
}

void RenderCompTest::Stream(int updates) {
  for (int i = 0; i < updates; i++) StreamMgr::Update(1.0f / 60);
}

void RenderCompTest::LoadInstance(u32 instanceId, const char* archetype, u32 mesh) {
  bake::RomInstanceDesc d;
  d.id = instanceId;
  d.archetype = H(archetype);
  d.entries = {bake::RomMeshEntry(mesh)};
  int group = gNextGroup++;
  LoadDataset("inst" + std::to_string(group), group,
              {{DATASET_SLOT_INSTANCE, {{instanceId, bake::RomInstanceRecord(d)}}}});
}

ComponentContainer* RenderCompTest::MakeFromInstance(u32 instanceId, float x) {
  RomInstanceStr* entry = RomInstanceStr::Create(instanceId, 0, 0);
  if (!entry) return nullptr;
  const Mtx_t at = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, 0, 0, 1}}};
  // The container keeps the reference.
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, entry, 0, 0, nullptr);
  // With no container to take over the reference made above, it must be dropped here, or the
  // instance entry would outlive the failed creation.
  if (!c) entry->Delete(0);
  return c;
}

// The first pixel stands for the clear colour, so a test must leave that corner undrawn. Pixels
// are four bytes and the fourth is ignored; three changed pixels give 3.
u32 RenderCompTest::DrawnPixels() {
  std::vector<u8> efb;
  GXHostReadEFB(&efb);
  u32 n = 0;
  // Writing the bound as i + 3 < size keeps an empty buffer from wrapping around, so it gives 0.
  for (size_t i = 0; i + 3 < efb.size(); i += 4) {
    if (efb[i] != efb[0] || efb[i + 1] != efb[1] || efb[i + 2] != efb[2]) n++;
  }
  return n;
}

}  // namespace comptest
