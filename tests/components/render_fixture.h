// Shared by the render-component tests: the engine-component fixture plus
// the GL layer, a 640 x 480 scene looking at the origin and the render
// manager; a light manager holding the scene's light; loaded meshes
// registered under ids for the components' mesh lookup; one frame through the component passes, the container render
// and the bins; reference images in tests/data/components.
#pragma once

#include <string>

#include "components/meshcomponent_unit.h"
#include "host/gx.h"
#include "tests/components/enginecomp_fixture.h"
#include "tests/gfx/world_fixture.h"

namespace comptest {

// Mesh data and one instance loaded from baked bytes (with the bounds of a
// unit cube), registered under id.
struct TestMesh {
  HeapImage dataImage;
  HeapImage instImage;
  Mesh3dData_Wii* data = nullptr;
  Mesh3d_Wii* mesh = nullptr;
  u32 id;
  TestMesh(u32 meshId, const MeshWriter::MeshData& d)
      : dataImage(MeshWriter::Write(d)), instImage(MeshWriter::Write(MeshWriter::Instance{})), id(meshId) {
    data = Mesh3dData_Load(dataImage.p, dataImage.size);
    if (data) {
      // The bounds of the unit cube the tests draw.
      data->sphere = Sphere{{0, 0, 0}, 0.87f};
      data->obb = OBB{{{{1, 0, 0}, 0.5f}, {{0, 1, 0}, 0.5f}, {{0, 0, 1}, 0.5f}}, {0, 0, 0}, 0};
    }
    if (data) mesh = Mesh3d_Load(instImage.p, instImage.size, data);
    if (mesh) MeshUnit_HostRegister(id, mesh);
  }
  ~TestMesh() {
    MeshUnit_HostRegister(id, nullptr);
    if (mesh) Mesh3d_Cleanup(mesh);
  }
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
  int SweepAllocationFailures(const char* archetype, int id);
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

  Scene* scene = nullptr;
  Light light;
};

}  // namespace comptest
