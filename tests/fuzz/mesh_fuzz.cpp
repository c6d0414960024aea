// libFuzzer target: the mesh loaders. The first input byte picks a good
// baked image (mesh data, mesh instance with light ids and colour sets,
// skin with and without normals); the rest patches it (FuzzPatch) before
// Mesh3dData_Load, Mesh3d_Load or Skin4Rom_Load. What they accept is
// walked: texture names, vertex counts and colour-set switching, skinning
// into arrays of exactly the vertex count. Must never crash, leak or read
// outside the image (engine blocks carry guards the sanitizers watch).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/brixheap.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/skin_4_wii.h"
#include "host/os.h"
#include "tests/fuzz/fuzz_patch.h"
#include "tools/bakelib/meshwriter.h"

namespace {

using namespace MeshWriter;

// Six vertices whose position, normal and texture coordinate share one index, split over two
// materials: vertices 0 to 2 go to lit, 3 to 5 to env. SeedInstance's colour sets rely on the
// count of six.
MeshData SeedData() {
  MeshData m;
  m.format = 11 | (2u << 16);
  std::vector<std::vector<u16>> verts;
  for (u16 i = 0; i < 6; i++) {
    m.positions.push_back({(f32)i, 0, 1});
    m.normals.push_back({0, 1, 0});
    m.uvs.push_back({0.5f, (f32)i});
    verts.push_back({i, i, i});
  }
  Material lit;
  lit.textures.push_back({0, 0x1234, 0});
  lit.displayList = DisplayList(0x90, {verts[0], verts[1], verts[2]});
  Material env;
  env.type = 0x96;
  env.flags = 0x0002;
  // Four textures with ids 0x2000 to 0x2003, none equal to lit's 0x1234, so the two materials
  // share no texture id.
  for (u32 t = 0; t < 4; t++) env.textures.push_back({0, 0x2000 + t, EntryF32(0.5f)});
  env.displayList = DisplayList(0x98, {verts[3], verts[4], verts[5]});
  m.materials = {lit, env};
  return m;
}

// Each of the four colour sets holds six entries, one per vertex of SeedData. The multiplier makes
// every set distinct without overflow: set 0 is 0x10203040, set 3 is 0x4080C100.
Instance SeedInstance() {
  Instance in;
  in.flags = 0x0001;
  in.lightIds = {0xAA, 0xBB};
  for (int set = 0; set < 4; set++) in.colourSets.push_back(std::vector<u32>(6, 0x10203040u * (u32)(set + 1)));
  return in;
}

// Five vertices in each of three groups, with one, two and four weighted bones in turn. The
// weights of every vertex sum to 1, and unused slots stay zero.
Skin SeedSkin(bool normals) {
  Skin s;
  s.normals = normals;
  for (u32 i = 0; i < 5; i++) {
    s.groups[0].push_back({{(f32)i, 0, 0}, {0, 1, 0}, {i, 0, 0, 0}, {1, 0, 0, 0}});
    s.groups[1].push_back({{0, (f32)i, 0}, {1, 0, 0}, {i, i + 1, 0, 0}, {0.5f, 0.5f, 0, 0}});
    s.groups[2].push_back({{0, 0, (f32)i}, {0, 0, 1}, {1, 2, 3, 63}, {0.25f, 0.25f, 0.25f, 0.25f}});
  }
  return s;
}

// An engine-heap copy (32-byte aligned) of image.
u8* Copy(const std::vector<u8>& image) {
  // The 4 extra bytes keep the request above zero for an empty image; the 5 is a power of two,
  // giving the 32-byte alignment. Null comes back if the allocation fails, so callers test for it.
  u8* p = static_cast<u8*>(_Mem_AllocAlign((u32)image.size() + 4, 5));
  if (p && !image.empty()) memcpy(p, image.data(), image.size());
  return p;
}

void WalkData(Mesh3dData_Wii* d) {
  u32 names[16];
  u32 n = Mesh3dData_GetTexNames(d, 16, names);
  // Volatile, so the compiler can't drop the reads of names.
  volatile u32 sum = n;
  for (u32 i = 0; i < n; i++) sum = sum + names[i];
  // 0x1234 is the id of lit's texture in SeedData, so an image with that entry unpatched has
  // something to match.
  Mesh3dData_SetTexID(d, 0x1234, -1);
  Mesh3dData_SetTexID(d, 0x1234, 3);
}

void TryData(const std::vector<u8>& image) {
  u8* p = Copy(image);
  if (!p) return;
  if (Mesh3dData_Wii* d = Mesh3dData_Load(p, (u32)image.size())) WalkData(d);
  Mem_Free(p);
}

// The instance needs a loaded mesh, so it gets an unpatched SeedData image; only the instance
// bytes vary with the input.
void TryInstance(const std::vector<u8>& image) {
  std::vector<u8> dataImage = Write(SeedData());
  u8* dp = Copy(dataImage);
  u8* ip = Copy(image);
  Mesh3dData_Wii* d = dp ? Mesh3dData_Load(dp, (u32)dataImage.size()) : nullptr;
  if (d && ip) {
    if (Mesh3d_Wii* m = Mesh3d_Load(ip, (u32)image.size(), d)) {
      volatile u32 sum = Mesh3d_NumElements(m) + (Mesh3d_hasNormals(m) ? 1 : 0);
      (void)sum;
      // All eight lights go on one by one, then off in the same order, so the mesh passes through
      // partly lit states both ways.
      for (u8 light = 0; light < 8; light++) Mesh3d_SetExtLightState(m, light, 1);
      for (u8 light = 0; light < 8; light++) Mesh3d_SetExtLightState(m, light, 0);
      // Cleanup comes while both images are still allocated; they are freed only below.
      Mesh3d_Cleanup(m);
    }
  }
  Mem_Free(ip);
  Mem_Free(dp);
}

void TrySkin(const std::vector<u8>& image) {
  u8* p = Copy(image);
  if (!p) return;
  if (Skin4Rom_Wii* rom = Skin4Rom_Load(p, (u32)image.size())) {
    static Mtx_t pose[SKIN_MAX_BONES];
    // The static initialiser fills the pose with identity matrices once per process, on the first
    // accepted skin.
    static bool posed = [] {
      for (Mtx_t& m : pose) m = Mtx_t{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
      return true;
    }();
    (void)posed;
    u32 n = Skin4Rom_NumVerts(rom);
    // A skin without vertices still asks for one element, never for zero bytes.
    V_t* pos = static_cast<V_t*>(_Mem_AllocAlign(sizeof(V_t) * (n ? n : 1), 5));
    V_t* nrm = static_cast<V_t*>(_Mem_AllocAlign(sizeof(V_t) * (n ? n : 1), 5));
    Skin4* skin = Skin4_New(rom, pose);
    if (skin && pos && nrm) Skin4_Xform(skin, SKIN_MAX_BONES, pose, pos, nrm);
    Skin4_Delete(skin);
    Mem_Free(nrm);
    Mem_Free(pos);
  }
  Mem_Free(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static bool ready = [] {
    Mem_HostInit();
    Mem_HostSetChecking(true);
    OSHostSetReportEnabled(false);
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  std::vector<u8> image;
  switch (data[0] % 4) {
    case 0: image = Write(SeedData()); break;
    case 1: image = Write(SeedInstance()); break;
    case 2: image = Write(SeedSkin(false)); break;
    default: image = Write(SeedSkin(true)); break;
  }
  // The selector byte is left out of the patch, so the same patch bytes can be tried on any of the
  // images.
  FuzzPatch(image, data + 1, size - 1);
  // Same selector as above: a first byte of 6 gives 2, the skin without normals, and both skin
  // images share the default.
  switch (data[0] % 4) {
    case 0: TryData(image); break;
    case 1: TryInstance(image); break;
    default: TrySkin(image); break;
  }
  return 0;
}
