// Skinning: the baked skin record Skin4Rom_Wii lists every vertex with one,
// two or four bone influences; Skin4_Xform builds one skinning matrix per
// bone (at most SKIN_MAX_BONES) and writes the deformed positions and normals
// (host-order V_t, one per vertex: one-bone vertices first, then two-bone,
// then four-bone, the vertex order of the mesh data the skin drives) into
// caller-owned buffers. SkinMesh pairs those buffers with a Mesh3d_Wii and
// draws them. The vertex stream is processed in 4096-byte chunks through two
// alternating buffers of the locked-cache region, as the console does.
// Main thread only.
#pragma once

#include "core/brixmath.h"
#include "core/ptr32.h"
#include "host/types.h"

struct Mesh3d_Wii;

constexpr u32 SKIN_MAX_BONES = 64;
constexpr u32 SKIN_CHUNK_SIZE = 4096;
constexpr u32 SKIN4_HAS_NORMALS = 0x10000;

struct Skin4Rom_Wii {
  Mtx_t base;
  Ptr32<u8> vertices;  // header + 96
  u32 flags;
  u32 unused72[2];
  // Indexed by influences - 1 (index 2 is never a group).
  u8 chunks[4];      // 0 = group absent
  u8 lastBlocks[4];  // 32-byte blocks of the last chunk; 0 = 128
  u8 fullVerts[4];   // vertices per full chunk, minus 1
  u8 lastVerts[4];   // vertices of the last chunk, minus 1
};
static_assert(sizeof(Skin4Rom_Wii) == 96);

struct SkinVtx1_Wii {
  f32 pos[3];
  u32 bone;
};
struct SkinVtx2_Wii {
  f32 pos[3];
  f32 weight[2];
  u16 bone[2];
};
struct SkinVtx4_Wii {
  f32 pos[3];
  f32 weight[4];
  u8 bone[4];
};
struct SkinVtx1N_Wii {
  f32 pos[3];
  f32 nrm[3];
  u32 bone;
};
struct SkinVtx2N_Wii {
  f32 pos[3];
  f32 nrm[3];
  f32 weight[2];
  u16 bone[2];
};
struct SkinVtx4N_Wii {
  f32 pos[3];
  f32 nrm[3];
  f32 weight[4];
  u8 bone[4];
};
static_assert(sizeof(SkinVtx1_Wii) == 16 && sizeof(SkinVtx2_Wii) == 24 && sizeof(SkinVtx4_Wii) == 32);
static_assert(sizeof(SkinVtx1N_Wii) == 28 && sizeof(SkinVtx2N_Wii) == 36 && sizeof(SkinVtx4N_Wii) == 44);

struct Skin4 {
  const Mtx_t* inverseBind;  // one per bone
  const Skin4Rom_Wii* rom;
};

// Checks a skin image of size bytes (4-byte aligned, in engine memory; every
// group's chunks inside it, every chunk's records inside the chunk, every
// bone index below SKIN_MAX_BONES) and converts it in place to host order.
// Null, with a report and nothing changed, when a check fails.
Skin4Rom_Wii* Skin4Rom_Load(void* image, u32 size);
void Skin4Rom_FixPtrs(Skin4Rom_Wii* rom);
// Vertices the skin writes.
u32 Skin4Rom_NumVerts(const Skin4Rom_Wii* rom);

// Null when the heap is exhausted.
Skin4* Skin4_New(const Skin4Rom_Wii* rom, const Mtx_t* inverseBind);
void Skin4_Delete(Skin4* skin);
// pose: the current model-space matrices of bones bones (at most 64 used).
// normals may be null for skins without normals.
void Skin4_Xform(Skin4* skin, u32 bones, const Mtx_t* pose, V_t* positions, V_t* normals);

// The locked-cache region: four 4 KB regions (0 matrices, 1 and 2 the chunk
// buffers, 3 spare).
bool IsLockedCacheEnabled();
void LockedCacheEnable();
void* LockedCacheGetRegion(int i);
void LockedCacheWait(u32 n);

class SkinMesh {
 public:
  SkinMesh();
  virtual ~SkinMesh();

  void SetUp(Mesh3d_Wii* mesh, f32* positions, f32* normals);
  // Deforms at once when a mesh is stored (and the skin's vertices fit its
  // mesh data), then flips the buffer index; returns the previous index.
  u32 SetBoneMatrix(u32 bones, const Mtx_t* pose, Skin4* skin, f32* positions, f32* normals);
  void Render(Mesh3d_Wii* mesh, f32 alpha, u32 flags);
  // The number of materials of that texture (-1: no mesh drawn yet).
  int SetRenderingGroupWithTexture(u32 textureName, int visible);

  Mtx_t mMatrices[2][SKIN_MAX_BONES];
  Skin4* mpSkin = nullptr;
  Mesh3d_Wii* mpMesh = nullptr;
  f32* mpPositions = nullptr;
  f32* mpNormals = nullptr;
  u32 mBones = 0;
  u32 mCurrent = 0;
  u32 mPrevious = 0;
};
