// Mesh records: checking and converting the baked images, the fix-ups that
// point the run-time fields at the arrays, external-light colour sets and
// texture ids (see mesh3d_wii.h). Drawing is in mesh3d_wii_render.cpp.

#include "gfx/mesh3d_wii.h"

#include <bit>
#include <cstring>

#include "core/brixheap.h"
#include "core/bereader.h"
#include "gfx/shadowmap.h"
#include "gfx/texobj.h"
#include "host/os.h"

namespace {

// Turns baked big-endian mesh images into run-time records in place, without a copy.
// Mesh3dData_Load checks the mesh data, swaps it to the host's byte order and then sets its
// pointers; Mesh3d_Load does the same for an instance and ties it to data that is already loaded.
// Both return the image itself, so its memory must outlive the mesh. The mesh-data check and the
// fix-ups share LayoutOf, which keeps them agreed on where each array starts.
constexpr u32 kHeaderSize = 128;
constexpr u32 kInstanceHead = 24;

// An array's size plus the gap after it: 1 to 32 bytes, a full 32 when the
// size is already a multiple of 32.
u64 Gapped(u64 size) { return size + 32 - size % 32; }
u64 Padded4(u64 size) { return size + 4 - size % 4; }

// Layout 11 has both arrays, 3 only normals and 9 only UVs; other values have positions alone.
bool HasNormals(u32 layout) { return layout == 3 || layout == 11; }
bool HasUVs(u32 layout) { return layout == 11 || layout == 9; }

// Texture entries that a material of this type reads.
u32 EntriesRead(u32 type) {
  switch (type) {
    case 0x06:
    case 0x12: return 2;
    case 0x86:
    case 0x16:
    case 0x92: return 3;
    case 0x96: return 4;
    default: return 0;
  }
}

// The image lies in engine memory (4-byte aligned, below 4 GB) and holds at
// least min bytes.
bool ImageUsable(const void* image, u32 size, u32 min, const char* who) {
  uintptr_t a = reinterpret_cast<uintptr_t>(image);
  if (!image || (a & 3)) return HostBEReader::Refuse(who, "image missing or misaligned");
  if (size < min) return HostBEReader::Refuse(who, "image too small");
  if ((u64)a + size > 0xFFFFFFFFull) return HostBEReader::Refuse(who, "image outside the engine's memory");
  return true;
}

// The fields of a baked mesh-data header that the check reads.
struct RawMeshHead {
  u32 format, numVerts, displayListSize, numMaterials;
};

RawMeshHead ReadMeshHead(HostBEReader& r) {
  RawMeshHead h;
  h.format = r.U32();
  r.U32();
  h.numVerts = r.U16();
  r.U16();
  r.Skip(16);  // the four array addresses, set at load
  h.displayListSize = r.U32();
  r.U8();
  h.numMaterials = r.U8();
  return h;
}

// The fields of a baked material that the check reads.
struct RawMaterialHead {
  u32 type, displayListSize, numTextures;
};

RawMaterialHead ReadMaterialHead(HostBEReader& r) {
  RawMaterialHead m;
  m.type = r.U32();
  r.Skip(12);  // flags, a pad, a word, the polygon offset
  m.displayListSize = r.U32();
  r.U8();
  m.numTextures = r.U8();
  return m;
}

// Offsets from the start of the image; 0 means the array is absent, since the header occupies
// offset 0.
struct DataLayout {
  u64 positions, normals, uvs, displayLists, materials;
};

// With layout 11, 10 vertices and 64 bytes of display lists, positions start at 128, normals at
// 128 + 128 = 256, UVs at 384, display lists at 384 + 96 = 480 and materials at 480 + 68 = 548.
DataLayout LayoutOf(u32 format, u32 n, u32 dlSize) {
  DataLayout l{};
  u32 layout = format & MESH3D_FMT_LAYOUT;
  u64 off = kHeaderSize;
  l.positions = off;
  off += Gapped(12ull * n);
  if (HasNormals(layout)) {
    l.normals = off;
    off += Gapped(12ull * n);
  }
  if (HasUVs(layout)) {
    l.uvs = off;
    off += Gapped(8ull * n);
  }
  l.displayLists = off;
  l.materials = off + Padded4(dlSize);
  return l;
}

// Reads the big-endian bytes without changing them, so a refused image is left as it was.
// ConvertMeshData relies on these checks and makes none of its own.
bool CheckMeshData(const u8* p, u32 size) {
  const char* who = "Mesh3dData_Load";
  if (!ImageUsable(p, size, kHeaderSize, who)) return false;
  HostBEReader r(p, size, who);
  RawMeshHead head = ReadMeshHead(r);
  u32 dlSize = head.displayListSize;
  DataLayout l = LayoutOf(head.format, head.numVerts, dlSize);
  if (l.displayLists + dlSize > size) return HostBEReader::Refuse(who, "arrays or display lists past the end");
  u64 off = l.materials, dlUsed = 0;
  for (u32 i = 0; i < head.numMaterials; i++) {
    if (off + sizeof(Mesh3dMaterial) > size) return HostBEReader::Refuse(who, "material past the end");
    r.Seek(off);
    RawMaterialHead m = ReadMaterialHead(r);
    u32 t = m.numTextures;
    if (off + sizeof(Mesh3dMaterial) + sizeof(Mesh3dTexEntry) * (u64)t > size)
      return HostBEReader::Refuse(who, "texture entries past the end");
    if (t < EntriesRead(m.type)) return HostBEReader::Refuse(who, "material lacks texture entries its type reads");
    // The materials' display lists share one block, so it is their sum that must fit.
    dlUsed += m.displayListSize;
    if (dlUsed > dlSize) return HostBEReader::Refuse(who, "display list past its block");
    off += sizeof(Mesh3dMaterial) + sizeof(Mesh3dTexEntry) * (u64)t;
  }
  return r.Ok();
}

// Must run once per image: a second pass would swap the fields back on a little-endian host. The
// array pointers are left alone because Mesh3dData_Resolve writes them.
void ConvertMeshData(Mesh3dData_Wii* d) {
  u8* p = reinterpret_cast<u8*>(d);
  SwapBE32InPlace(&d->format);
  SwapBE32InPlace(&d->unused4);
  SwapBE16InPlace(&d->numVerts);
  SwapBE16InPlace(&d->unused10);
  SwapBE32InPlace(&d->displayListSize);
  SwapBE16InPlace(&d->unused34);
  // The floats from the UV offset to the header's end.
  u8* floats = reinterpret_cast<u8*>(d->uvOffset);
  SwapBE32Run(floats, (p + kHeaderSize - floats) / 4);
  // LayoutOf needs the format and counts in host order, so this has to follow the swaps above.
  u8* at = p + LayoutOf(d->format, d->numVerts, d->displayListSize).materials;
  for (u32 i = 0; i < d->numMaterials; i++) {
    Mesh3dMaterial* m = reinterpret_cast<Mesh3dMaterial*>(at);
    SwapBE32InPlace(&m->type);
    SwapBE16InPlace(&m->flags);
    SwapBE16InPlace(&m->unused6);
    SwapBE32InPlace(&m->unused8);
    SwapBE32InPlace(&m->polygonOffset);
    SwapBE32InPlace(&m->displayListSize);
    SwapBE16InPlace(&m->unused22);
    u32 t = m->numTextures;
    Mesh3dTexEntry* e = m->Entries();
    SwapBE32Run(e, 3ull * t);  // flags, texture id, param
    // The entries hold texture ids at this point, so a resolved flag baked into the file would
    // make an id pass for an object pointer.
    for (u32 k = 0; k < t; k++) e[k].flags &= ~MESH3D_TEX_RESOLVED;
    at += sizeof(Mesh3dMaterial) + sizeof(Mesh3dTexEntry) * t;
  }
}

u32 TextureName(const TextureObject_t* t) { return t->name; }

}  // namespace

f32 Mesh3dMaterial::Param(u32 i) const { return i < numTextures ? std::bit_cast<f32>(Entries()[i].param) : 0.0f; }

Mesh3dData_Wii* Mesh3dData_Load(void* image, u32 size) {
  if (!CheckMeshData(static_cast<const u8*>(image), size)) return nullptr;
  Mesh3dData_Wii* d = static_cast<Mesh3dData_Wii*>(image);
  ConvertMeshData(d);
  Mesh3dData_Resolve(d);
  return d;
}

void Mesh3dData_Resolve(Mesh3dData_Wii* d) {
  u8* base = reinterpret_cast<u8*>(d);
  DataLayout l = LayoutOf(d->format, d->numVerts, d->displayListSize);
  d->positions = base + l.positions;
  // GX reads main memory, not the CPU cache, so the data is written back before it can be drawn.
  DCStoreRange(base + l.positions, 12 * d->numVerts);
  d->normals = nullptr;
  d->uvs = nullptr;
  d->materials = nullptr;
  if (l.normals) d->normals = base + l.normals;
  if (l.uvs) d->uvs = base + l.uvs;
  d->displayLists = base + l.displayLists;
  DCStoreRange(base + l.displayLists, d->displayListSize);
  d->materials = reinterpret_cast<Mesh3dMaterial*>(base + l.materials);
}

// Reads the id in its file form, so call it before Mesh3d_Load converts the image. A missing or
// short image gives 0.
u32 Mesh3d_FileDataId(const void* image, u32 size) {
  if (!image || size < kInstanceHead) return 0;
  HostBEReader r(image, size, "Mesh3d_FileDataId");
  r.Skip(8);  // flags, lights, light state, light ids
  return r.U32();
}

Mesh3d_Wii* Mesh3d_Load(void* image, u32 size, Mesh3dData_Wii* data) {
  const char* who = "Mesh3d_Load";
  if (!ImageUsable(image, size, kInstanceHead, who)) return nullptr;
  if (!data) return HostBEReader::Refuse(who, "no mesh data"), nullptr;
  u8* p = static_cast<u8*>(image);
  HostBEReader r(image, size, who);
  u16 flags = r.U16();
  u32 k = r.U8();
  // lightState holds one bit per light in a byte, hence at most 8.
  if (k > 8) return HostBEReader::Refuse(who, "more than 8 external lights"), nullptr;
  if (flags & MESH3D_OWN_COLORS) {
    // k lights need 2^k colour sets of 4 bytes per vertex, one for each on/off combination. With k
    // = 2 and 100 vertices that is 24 + 8 + 16 * 100 = 1632 bytes.
    u64 need = kInstanceHead + 4ull * k + (4ull << k) * data->numVerts;
    if (need > size) return HostBEReader::Refuse(who, "colour sets past the end"), nullptr;
  }
  Mesh3d_Wii* mesh = static_cast<Mesh3d_Wii*>(image);
  SwapBE16InPlace(&mesh->flags);
  // The colour pointer starts at set 0, so the state starts with no light on.
  mesh->lightState = 0;
  SwapBE32InPlace(&mesh->renderId);
  if (flags & MESH3D_OWN_COLORS) SwapBE32Run(p + kInstanceHead, k);
  Mesh3d_SetPtrs(mesh);
  mesh->data = data;
  Mesh3d_SetPtrsMeshData(mesh);
  return mesh;
}

// Drops the shadow list pointer without freeing it, so a mesh that has a list needs Mesh3d_Cleanup
// first.
void Mesh3d_SetPtrs(Mesh3d_Wii* mesh) {
  mesh->lightIds = nullptr;
  mesh->colors = nullptr;
  mesh->shadows = nullptr;
  if (!(mesh->flags & MESH3D_OWN_COLORS)) return;
  u8* inline_ = reinterpret_cast<u8*>(mesh + 1);
  mesh->lightIds = reinterpret_cast<u32*>(inline_);
  mesh->colors = inline_ + 4 * mesh->numLights;
}

void Mesh3d_SetPtrsMeshData(Mesh3d_Wii* mesh) {
  if (!(mesh->flags & MESH3D_OWN_COLORS) || !mesh->data) return;
  // Covers all the sets at once, so Mesh3d_SetExtLightState can switch sets by moving the pointer
  // alone. colors must still be at set 0 here.
  DCStoreRange(mesh->colors, (4u << mesh->numLights) * mesh->data->numVerts);
}

void Mesh3d_Cleanup(Mesh3d_Wii* mesh) {
  ShadowMapList* list = mesh->shadows;
  if (!list) return;
  for (ShadowMapListNode* n = list->first; n;) {
    ShadowMapListNode* next = n->next;
    Mem_Free(n);
    n = next;
  }
  delete list;
  mesh->shadows = nullptr;
}

void Mesh3d_SetExtLightState(Mesh3d_Wii* mesh, u8 light, int on) {
  // Only the mesh's own lights have colour sets.
  if (light >= mesh->numLights) return;
  u8 old = mesh->lightState;
  u8 now = on ? (u8)(old | (1u << light)) : (u8)(old & ~(1u << light));
  if (now == old) return;
  mesh->flags |= MESH3D_LIGHTS_CHANGED;
  mesh->lightState = now;
  // The state doubles as the index of the colour set. Turning light 1 on while light 0 is on goes
  // from set 1 to set 3; with 100 vertices the pointer moves 2 * 100 * 4 = 800 bytes, and turning
  // it off moves it back.
  if ((mesh->flags & MESH3D_OWN_COLORS) && mesh->data)
    mesh->colors = mesh->colors.get() + ((s32)now - (s32)old) * (s32)mesh->data->numVerts * 4;
}

u32 Mesh3d_NumElements(const Mesh3d_Wii* mesh) { return mesh->data->numVerts; }

// Decided by the two-bit lit field of the format, not by whether the normals array exists.
bool Mesh3d_hasNormals(const Mesh3d_Wii* mesh) { return ((mesh->data->format >> MESH3D_FMT_LIT_SHIFT) & 3) >= 2; }

u32 Mesh3dData_GetTexNames(const Mesh3dData_Wii* d, u32 max, u32* out) {
  u32 n = 0;
  const Mesh3dMaterial* m = d->materials;
  for (u32 i = 0; i < d->numMaterials; i++, m = m->Next())
    for (u32 e = 0; e < m->numTextures; e++) {
      if (n >= max) return n;
      const Mesh3dTexEntry& entry = m->Entries()[e];
      TextureObject_t* t = entry.Object();
      // An unresolved entry gives its raw id, a resolved one its object's name, or 0 without an
      // object. A texture used by several entries is listed once for each.
      out[n++] = !(entry.flags & MESH3D_TEX_RESOLVED) ? entry.texture.raw : (t ? TextureName(t) : 0);
    }
  return n;
}
