// Mesh records and mesh rendering. Every model is drawn from two baked
// records used in place: the mesh instance Mesh3d_Wii (per placed model: its
// vertex colours, external-light state and shadow bookkeeping) and the shared
// mesh data Mesh3dData_Wii (vertex arrays, display lists, materials).
//
// Loading checks every size, count and offset against the record's size,
// then converts the header, material and texture-entry fields to host order
// field by field. The vertex arrays, colour sets and display lists stay
// big-endian: the graphics pipeline reads them as they are, with every index
// checked against the array's vertex count. Texture ids are resolved by the
// caller (Mesh3dData_SetTexID). Main thread only.
#pragma once

#include "core/brixisect.h"
#include "core/ptr32.h"
#include "host/types.h"

struct ShadowMap;
struct ShadowMapList;
struct TextureObject_t;

// ---- Records ---------------------------------------------------------------------

enum Mesh3dFlags : u16 {
  MESH3D_OWN_COLORS = 0x0001,
  MESH3D_NO_CAST = 0x0004,
  MESH3D_NO_RECEIVE = 0x0008,
  MESH3D_LIGHTS_CHANGED = 0x0020,
};

struct Mesh3dData_Wii;

struct Mesh3d_Wii {
  u16 flags;
  u8 numLights;                  // external lights that colour the mesh (0-8)
  u8 lightState;                 // bit i while light i is on: the colour set in use
  Ptr32<u32> lightIds;           // inline data start; null without own colours
  Ptr32<Mesh3dData_Wii> data;    // file: the mesh data's id
  Ptr32<u8> colors;              // the colour set in use (RGBA8 per vertex)
  Ptr32<ShadowMapList> shadows;  // null until a shadow is first added
  u32 renderId;
  // With MESH3D_OWN_COLORS: numLights ids, then 2^numLights colour sets.
};
static_assert(sizeof(Mesh3d_Wii) == 24);

// Format word.
enum Mesh3dFormat : u32 {
  MESH3D_FMT_LAYOUT = 0xF,  // 3 positions+normals, 11 +UVs, 9 positions+UVs
  MESH3D_FMT_TRANSLUCENT = 0x8000,
  MESH3D_FMT_LIT_SHIFT = 16,  // bits 16-17: 2 or 3 = lit by the scene lights
};

struct Mesh3dMaterial;

struct Mesh3dData_Wii {
  u32 format;
  u32 unused4;
  u16 numVerts;
  u16 unused10;
  Ptr32<u8> positions;     // n x 3 f32 big-endian
  Ptr32<u8> normals;       // n x 3 f32 big-endian, or null
  Ptr32<u8> uvs;           // n x 2 f32 big-endian, or null
  Ptr32<u8> displayLists;  // one list per material, back to back
  u32 displayListSize;
  u8 unused32;
  u8 numMaterials;
  u16 unused34;
  Ptr32<Mesh3dMaterial> materials;
  f32 uvOffset[2];
  Sphere sphere;  // mesh space
  OBB obb;
};
static_assert(sizeof(Mesh3dData_Wii) == 128);

enum Mesh3dMaterialFlags : u16 {
  MESH3DMAT_DOUBLE_SIDED = 0x0002,
  MESH3DMAT_WHITE = 0x0004,
  MESH3DMAT_NO_DEPTH = 0x0010,
  MESH3DMAT_OPAQUE = 0x0020,
  MESH3DMAT_BLEND_MASK = 0x01C0,
  MESH3DMAT_BLEND_MULTIPLY = 0x00C0,
  MESH3DMAT_BLEND_ADD = 0x0080,
  MESH3DMAT_SKIPPED = 0x8000,
};

// Host-only bit of an entry's flags: the texture field holds the resolved
// object (Mesh3dData_SetTexID), not the file's id.
constexpr u32 MESH3D_TEX_RESOLVED = 0x80000000u;

struct Mesh3dTexEntry {
  u32 flags;                       // first entry: 0x0200 the material colour is this entry's param
  Ptr32<TextureObject_t> texture;  // the texture id until resolved; null when none
  u32 param;                       // first entry: colour (A << 24 | B << 16 | G << 8 | R); else f32 bits

  TextureObject_t* Object() const { return (flags & MESH3D_TEX_RESOLVED) ? texture.get() : nullptr; }
};
static_assert(sizeof(Mesh3dTexEntry) == 12);

struct Mesh3dMaterial {
  u32 type;
  u16 flags;
  u16 unused6;
  u32 unused8;
  f32 polygonOffset;  // 0 = off
  u32 displayListSize;
  u8 specularPower;
  u8 numTextures;
  u16 unused22;
  // numTextures x Mesh3dTexEntry follow; then the next material.

  Mesh3dTexEntry* Entries() { return reinterpret_cast<Mesh3dTexEntry*>(this + 1); }
  const Mesh3dTexEntry* Entries() const { return reinterpret_cast<const Mesh3dTexEntry*>(this + 1); }
  // Entry i's texture object; null when absent or not yet resolved.
  TextureObject_t* Texture(u32 i) const { return i < numTextures ? Entries()[i].Object() : nullptr; }
  f32 Param(u32 i) const;
  Mesh3dMaterial* Next() { return reinterpret_cast<Mesh3dMaterial*>(Entries() + numTextures); }
  const Mesh3dMaterial* Next() const { return reinterpret_cast<const Mesh3dMaterial*>(Entries() + numTextures); }
};
static_assert(sizeof(Mesh3dMaterial) == 24);

// ---- Loading -----------------------------------------------------------------------

// Checks a mesh-data image of size bytes (4-byte aligned and in engine
// memory; arrays, display-list block and materials inside it; every material
// with the texture entries its type reads; display lists inside the block),
// converts it and resolves its arrays. Null, with a report and nothing
// changed, when a check fails.
Mesh3dData_Wii* Mesh3dData_Load(void* image, u32 size);
// The mesh data's id of a mesh-instance image, for the caller's look-up;
// 0 when the image is too small.
u32 Mesh3d_FileDataId(const void* image, u32 size);
// Checks and converts a mesh-instance image of size bytes and attaches data
// (already loaded): Mesh3d_SetPtrs, attach, Mesh3d_SetPtrsMeshData. Null,
// with a report and nothing changed, when the inline light ids and colour
// sets do not fit the image or there are more than 8 lights.
Mesh3d_Wii* Mesh3d_Load(void* image, u32 size, Mesh3dData_Wii* data);

// The fix-up steps (the loaders above call them).
void Mesh3dData_Resolve(Mesh3dData_Wii* data);
void Mesh3d_SetPtrs(Mesh3d_Wii* mesh);
void Mesh3d_SetPtrsMeshData(Mesh3d_Wii* mesh);
// Frees the shadow list and its nodes.
void Mesh3d_Cleanup(Mesh3d_Wii* mesh);

void Mesh3d_SetExtLightState(Mesh3d_Wii* mesh, u8 light, int on);
u32 Mesh3d_NumElements(const Mesh3d_Wii* mesh);
bool Mesh3d_hasNormals(const Mesh3d_Wii* mesh);

// Binds the texture registered under name (null when none is) to the first
// entry of every material (i = -1) or to entry i counted over all materials.
// Until an entry is bound it draws untextured.
void Mesh3dData_SetTexID(Mesh3dData_Wii* data, u32 name, int i);
// The texture ids in order (a bound entry gives its object's name, 0 for
// none), at most max; the count.
u32 Mesh3dData_GetTexNames(const Mesh3dData_Wii* data, u32 max, u32* out);

// ---- Drawing -------------------------------------------------------------------------

// Sets a material's render state; the number of texture maps of its first
// texture (0 without one).
typedef u32 (*Mesh3dMaterialCB)(const Mesh3dMaterial* material, bool fogWasOn, f32* colour);

// Draws one instance with the current model-view matrix; inside a shadow-id
// render (IsInsideShadowMapRenderPass) it writes the instance's render id
// instead, and an instance that casts no shadow gets render id 0.
void Mesh3d_Render(Mesh3d_Wii* mesh);
void NewMeshSetup(Mesh3dData_Wii* data, u32 shadow, u32 lit, u32 vertexFormat, Mesh3dMaterialCB cb);
void SetupAndRenderWiiMaterial(const Mesh3dMaterial* material, Mesh3dData_Wii* data, u32 shadow, u32 lit,
                               u32 vertexFormat, Mesh3dMaterialCB cb, const u8* displayList);
u32 Mesh3dInitMaterial(const Mesh3dMaterial* material, bool fogWasOn, f32* colour);

// Tiles an 8-bit intensity image into 8 x 4 blocks.
void SwizzleI8(u32 width, u32 height, const u8* src, u8* dst);
