// Writers of the baked mesh records, big-endian as on the disc: mesh data
// (header, arrays with their gaps, display lists, materials and texture
// entries), mesh instances (light ids and colour sets) and skins (vertex
// groups packed into 4096-byte chunks). Header-only; host-side tools and
// tests use it to make data that the engine's loaders read back. Fields a
// record leaves unread are written as 0.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "core/brixmath.h"
#include "tools/bakelib/bytes.h"

namespace MeshWriter {

// Record buffers and field appenders, shared by all bake writers.
using namespace bake;

// ---- Mesh data -----------------------------------------------------------------

// One primitive of vertex format 0: per vertex its 16-bit indices (position,
// then normal or colour, then UV, as the mesh's arrays say).
inline Bytes DisplayList(u8 primitive, const std::vector<std::vector<u16>>& vertices) {
  Bytes b;
  PutU8(b, primitive);
  PutU16(b, (u16)vertices.size());
  for (const auto& v : vertices)
    for (u16 i : v) PutU16(b, i);
  return b;
}

// Colour parameter of a first texture entry: bytes alpha, blue, green, red.
inline u32 EntryColour(u8 r, u8 g, u8 b, u8 a) { return (u32)a << 24 | (u32)b << 16 | (u32)g << 8 | r; }
inline u32 EntryF32(f32 v) { return std::bit_cast<u32>(v); }

struct TexEntry {
  u32 flags = 0;
  u32 texture = 0;  // texture id
  u32 param = 0;
};

struct Material {
  u32 type = 0x02;
  u16 flags = 0x0020;
  f32 polygonOffset = 0.0f;
  u8 specularPower = 0;
  std::vector<TexEntry> textures;
  Bytes displayList;
};

struct UV {
  f32 s, t;
};

struct MeshData {
  u32 format = 11;  // low nibble: 3 positions+normals, 11 +UVs, 9 positions+UVs
  std::vector<V_t> positions;
  std::vector<V_t> normals;
  std::vector<UV> uvs;
  f32 uvOffset[2] = {0.0f, 0.0f};
  f32 sphere[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::vector<Material> materials;
};

// Pads b so that the array that began at start is followed by its gap.
inline void Gap(Bytes& b, size_t start) {
  size_t size = b.size() - start;
  PutZeros(b, 32 - size % 32);
}

// The oriented box the engine culls with: the positions' axis-aligned box
// (unit axes with half extents, a flat side keeping its axis at extent 0,
// then the centre and a zero pad); all zero without positions.
inline void WriteBox(Bytes& b, const std::vector<V_t>& positions) {
  if (positions.empty()) {
    PutZeros(b, 64);
    return;
  }
  V_t lo = positions[0], hi = positions[0];
  for (const V_t& p : positions) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  const f32 half[3] = {(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2};
  for (int i = 0; i < 3; i++) {
    PutV(b, V_t{i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f});
    PutF32(b, half[i]);
  }
  PutV(b, V_t{lo.x + half[0], lo.y + half[1], lo.z + half[2]});
  PutF32(b, 0.0f);
}

inline Bytes Write(const MeshData& m) {
  Bytes lists;
  for (const Material& mat : m.materials) Append(lists, mat.displayList);
  Bytes b;
  PutU32(b, m.format);
  PutU32(b, 0);
  PutU16(b, (u16)m.positions.size());
  PutU16(b, 0);
  PutZeros(b, 16);  // run-time array addresses
  PutU32(b, (u32)lists.size());
  PutU8(b, 0);
  PutU8(b, (u8)m.materials.size());
  PutU16(b, 0);
  PutU32(b, 0);  // run-time material address
  PutF32(b, m.uvOffset[0]);
  PutF32(b, m.uvOffset[1]);
  for (f32 f : m.sphere) PutF32(b, f);
  WriteBox(b, m.positions);
  size_t start = b.size();
  for (const V_t& v : m.positions) PutV(b, v);
  Gap(b, start);
  u32 layout = m.format & 0xF;
  if (layout == 3 || layout == 11) {
    start = b.size();
    for (const V_t& v : m.normals) PutV(b, v);
    Gap(b, start);
  }
  if (layout == 11 || layout == 9) {
    start = b.size();
    for (const UV& uv : m.uvs) {
      PutF32(b, uv.s);
      PutF32(b, uv.t);
    }
    Gap(b, start);
  }
  Append(b, lists);
  PutZeros(b, 4 - lists.size() % 4);
  for (const Material& mat : m.materials) {
    PutU32(b, mat.type);
    PutU16(b, mat.flags);
    PutU16(b, 0);
    PutU32(b, 0);
    PutF32(b, mat.polygonOffset);
    PutU32(b, (u32)mat.displayList.size());
    PutU8(b, mat.specularPower);
    PutU8(b, (u8)mat.textures.size());
    PutU16(b, 0);
    for (const TexEntry& e : mat.textures) {
      PutU32(b, e.flags);
      PutU32(b, e.texture);
      PutU32(b, e.param);
    }
  }
  return b;
}

// ---- Mesh instance ----------------------------------------------------------------

struct Instance {
  u16 flags = 0;  // 0x0001: own colours (colourSets has 2^lightIds.size() sets)
  u32 dataId = 0;
  u32 renderId = 0;
  u8 lightState = 0;
  std::vector<u32> lightIds;
  std::vector<std::vector<u32>> colourSets;  // RGBA8 as 0xRRGGBBAA, per vertex
};

inline Bytes Write(const Instance& in) {
  Bytes b;
  PutU16(b, in.flags);
  PutU8(b, (u8)in.lightIds.size());
  PutU8(b, in.lightState);
  PutU32(b, 0);
  PutU32(b, in.dataId);
  PutU32(b, 0);
  PutU32(b, 0);
  PutU32(b, in.renderId);
  if (in.flags & 1) {
    for (u32 id : in.lightIds) PutU32(b, id);
    for (const auto& set : in.colourSets)
      for (u32 c : set) PutU32(b, c);
  }
  return b;
}

// ---- Skin ----------------------------------------------------------------------------

struct SkinVertex {
  V_t pos;
  V_t nrm;
  u32 bones[4];
  f32 weights[4];
};

struct Skin {
  Mtx_t base = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  bool normals = false;
  std::vector<SkinVertex> groups[3];  // one, two and four bones
};

inline Bytes SkinRecord(const SkinVertex& v, int group, bool normals) {
  Bytes b;
  PutV(b, v.pos);
  if (normals) PutV(b, v.nrm);
  if (group == 0) {
    PutU32(b, v.bones[0]);
  } else if (group == 1) {
    PutF32(b, v.weights[0]);
    PutF32(b, v.weights[1]);
    PutU16(b, (u16)v.bones[0]);
    PutU16(b, (u16)v.bones[1]);
  } else {
    for (int i = 0; i < 4; i++) PutF32(b, v.weights[i]);
    for (int i = 0; i < 4; i++) PutU8(b, (u8)v.bones[i]);
  }
  return b;
}

inline Bytes Write(const Skin& s) {
  static const u32 plain[3] = {16, 24, 32}, withN[3] = {28, 36, 44};
  static const int slot[3] = {0, 1, 3};
  Bytes head, data;
  u8 chunks[4] = {}, lastBlocks[4] = {}, fullVerts[4] = {}, lastVerts[4] = {};
  for (int g = 0; g < 3; g++) {
    const auto& verts = s.groups[g];
    if (verts.empty()) continue;
    u32 rec = s.normals ? withN[g] : plain[g];
    u32 perChunk = 4096 / rec;
    size_t n = verts.size(), c = (n + perChunk - 1) / perChunk;
    for (size_t k = 0; k < c; k++) {
      size_t first = k * perChunk, count = k + 1 == c ? n - first : perChunk;
      Bytes chunk;
      for (size_t v = 0; v < count; v++) Append(chunk, SkinRecord(verts[first + v], g, s.normals));
      u32 bytes = k + 1 == c ? (u32)(chunk.size() + 31) / 32 * 32 : 4096;
      PutZeros(chunk, bytes - chunk.size());
      Append(data, chunk);
      if (k + 1 == c) {
        lastBlocks[slot[g]] = (u8)(bytes / 32 == 128 ? 0 : bytes / 32);
        lastVerts[slot[g]] = (u8)(count - 1);
      }
    }
    chunks[slot[g]] = (u8)c;
    fullVerts[slot[g]] = (u8)(perChunk - 1);
  }
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) PutF32(head, s.base.m[r][c]);
  PutU32(head, 0);
  PutU32(head, s.normals ? 0x10000 : 0);
  PutZeros(head, 8);
  for (const u8* a : {chunks, lastBlocks, fullVerts, lastVerts})
    for (int i = 0; i < 4; i++) PutU8(head, a[i]);
  Append(head, data);
  return head;
}

}  // namespace MeshWriter
