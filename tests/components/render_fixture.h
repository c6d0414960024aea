// Shared by the render-component tests: the engine-component fixture plus
// the GL layer, a 640 x 480 scene looking at the origin and the render
// manager; a light manager holding the scene's light; a disc folder with
// inline reads, the file database and a stream manager, through which the
// components find their meshes (data sets the tests load, stream files they
// write); one frame through the component passes, the container render and
// the bins; reference images in tests/data/components.
#pragma once

#include <string>

#include "core/dataset.h"
#include "core/streamunittypes.h"
#include "host/gx.h"
#include "tests/components/enginecomp_fixture.h"
#include "tests/gfx/world_fixture.h"
#include "tools/bakelib/citywriter.h"
#include "tools/bakelib/dataset_writer.h"

namespace comptest {

// The stream world: a fresh disc folder mounted with inline reads, the job
// managers, a stream manager and the file database with the graphics
// fix-ups. Down deletes the database and the manager (their units first).
void StreamWorld_Up();
void StreamWorld_Down();

// Bounds of the unit cube the tests draw.
void SetCubeBounds(Mesh3dData_Wii* data);

// A data set holding one mesh (id) and its mesh data (id + 1), loaded into
// the file database in a group of its own: its mesh units are resident.
// Data without a sphere gets the unit cube's bounds.
// Going, it destroys every container (their units), then unloads the set.
struct TestMesh {
  Mesh3d_Wii* mesh = nullptr;
  Mesh3dData_Wii* data = nullptr;
  u32 id;
  int group;
  // more: further arrays of the set (skeletons, skins, placed objects).
  TestMesh(u32 meshId, const MeshWriter::MeshData& d, const std::vector<bake::DatasetArray>& more = {});
  ~TestMesh();
  TestMesh(const TestMesh&) = delete;
  TestMesh& operator=(const TestMesh&) = delete;
};

class RenderCompTest : public EngineCompTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // Component passes (dt), then the scene, ComponentContainerMgr::Render and the bins.
  void Frame(float dt = 1.0f / 60.0f);
  // Only the component passes.
  static void Step(float dt = 1.0f / 60.0f);
  // Scene set-up, so that the screen frustum is this frame's.
  void BeginScene();
  static ComponentContainer* MakeAt(const char* archetype, int id, float x, float y, float z, int mayPersist = 0);
  // Objects queued in a bin this frame.
  static u32 BinCount(u32 bin) { return RenderMgr_pSingleton->bins[bin]->count; }
  // Compares the EFB with tests/data/components/<name>.png (writes it with QS_UPDATE_REFERENCES).
  static void ExpectMatchesReference(const char* name, int tol = 2);
  // Builds a container of the archetype (id) and runs one update with the
  // Nth allocation failing, N = 0, 1, ... until none fails, in a test heap:
  // each time the heap must come back whole and sound. The last N. The
  // light manager is down meanwhile: its broad phase is the physics kit's,
  // for which running out of memory is fatal.
  // With instanceId, the container is made from that resident ROM instance.
  int SweepAllocationFailures(const char* archetype, int id, u32 instanceId = 0);
  // Vertices of the draws of that GX primitive made while fn runs.
  template <class Fn>
  static u32 RecordedVertices(u8 prim, Fn fn) {
    GXHostClearRecords();
    GXHostSetRecording(true);
    fn();
    GXHostSetRecording(false);
    u32 n = 0;
    for (const GXHostRecord& r : GXHostRecords())
      if (r.kind == GX_REC_DRAW && r.prim == prim) n += r.nverts;
    return n;
  }
  // Pixels of the EFB that differ from the clear colour.
  static u32 DrawnPixels();

  // Writes a file into the disc folder and mounts the folder again (entry
  // numbers change: open stream files only after the last file is written).
  static void WriteDiscFile(const std::string& name, const std::vector<u8>& bytes);
  // Queues a disc file with the file database in group and runs the loads.
  static void QueueFile(const std::string& name, int group);
  // Writes the data set sets/<name>.wii and loads it in group.
  static void LoadDataset(const std::string& name, int group, const std::vector<bake::DatasetArray>& arrays);
  // Writes and opens the stream files of meshes, mesh data and textures
  // (once per test): "st_m", "st_d", "st_t".
  static void OpenStreamFiles(const std::vector<bake::Item>& meshes, const std::vector<bake::Item>& datas,
                              const std::vector<bake::Item>& textures);
  // Stream manager updates: the reads land and their units resolve.
  static void Stream(int updates = 4);
  // Loads a data set (a group of its own) holding a placed object: the
  // archetype and the mesh its mesh entry names.
  static void LoadInstance(u32 instanceId, const char* archetype, u32 mesh);
  // Creates a container from a resident ROM instance (whose archetype and
  // mesh it carries) at (x, 0, 0).
  static ComponentContainer* MakeFromInstance(u32 instanceId, float x = 0.0f);
  // Stream units alive of a type.
  static int Units(u32 type) { return StreamMgr::GetNumEntries((int)type); }

  Scene* scene = nullptr;
  Light light;
};

}  // namespace comptest
