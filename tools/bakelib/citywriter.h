// Header-only writers of a city's big-endian records: ROM instances (the
// placed objects) and their entries, placed lights, city cell records and
// the grid definition. Used by the tests and the baker; the loaders check
// everything this writes.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "tools/bakelib/dataset_writer.h"

namespace bake {

struct RomEntry {
  u32 kind;
  std::vector<u32> words;  // the data words (a raw image: pass big-endian bytes as words)
  Bytes raw;               // appended after the words (padded to 4)
};

struct RomInstanceDesc {
  u32 id = 0;
  u32 kind = 0;
  u32 classId = 0;
  u32 activationId = 0;
  u32 archetype = 0;
  std::array<f32, 3> position = {0, 0, 0};
  std::array<f32, 4> rotation = {0, 0, 0, 1};
  std::vector<RomEntry> entries;
  f32 sizeValue = 0;                                  // the ordering value zones compare
  std::array<f32, 6> bounds = {-1, -1, -1, 1, 1, 1};  // local box: minimum, maximum
};

// Entries of the kinds a placed object carries: its mesh and collision
// shape by name (word 0 is the loader's), and the {city cell, AI map cell}
// it stands in.
inline RomEntry RomMeshEntry(u32 mesh) { return {0, {0, mesh}, {}}; }
inline RomEntry RomShapeEntry(u32 shape) { return {2, {0, shape}, {}}; }
inline RomEntry RomCellInfoEntry(u32 cell, u32 aiMapCell) { return {19, {cell, aiMapCell}, {}}; }
// A placed track (a spline, path or rail): a baked AnimTrack image.
inline RomEntry RomTrackEntry(const Bytes& track) { return {24, {}, track}; }
// One of a placed object's animation tracks (a baked AnimTrack image) under
// the kind of its role: 21 position, 22 rotation, 23 scale, 25 notes.
inline RomEntry RomAnimTrackEntry(u32 kind, const Bytes& track) { return {kind, {}, track}; }
// A tree: crossed cards of the given texture (kind 12, the tree manager's
// record): count, texture, 8 unused bytes, then 16 bytes a card: s16 z, y,
// x in 1/16; half width, blue, green, red, half height in 1/4096.
struct TreeCard {
  f32 x, y, z, halfWidth, halfHeight, r, g, b;
};
inline RomEntry RomTreeEntry(u32 texture, const std::vector<TreeCard>& cards) {
  Bytes b;
  PutU32(b, (u32)cards.size());
  PutU32(b, texture);
  PutU32(b, 0);
  PutU32(b, 0);
  auto fixed = [&b](f32 v, f32 scale) {
    NoteF32(v);
    PutU16(b, std::isfinite(v) ? (u16)(s16)std::lround(v * scale) : 0);
  };
  for (const TreeCard& c : cards) {
    fixed(c.z, 16), fixed(c.y, 16), fixed(c.x, 16), fixed(c.halfWidth, 4096);
    fixed(c.b, 4096), fixed(c.g, 4096), fixed(c.r, 4096), fixed(c.halfHeight, 4096);
  }
  return {12, {}, b};
}
// The component overrides of the instance: a baked override list
// (OverrideWriter), used in place.
inline RomEntry RomComponentsEntry(const Bytes& overrides) { return {14, {}, overrides}; }

// A placed light (88 bytes, used in place by the light component): flags,
// position (w 1), colour (alpha: specular intensity), inner and outer
// radius, target.
struct LightDesc {
  u32 flags = 0;
  std::array<f32, 3> position = {0, 0, 0};
  std::array<f32, 4> colour = {1, 1, 1, 0};
  f32 innerRadius = 0, outerRadius = 1;
  std::array<f32, 3> target = {0, 0, 0};
};

inline RomEntry RomLightEntry(const LightDesc& d) {
  Bytes b;
  PutU32(b, d.flags);
  for (f32 f : d.position) PutF32(b, f);
  PutF32(b, 1.0f);
  b.resize(36, 0);
  for (f32 f : d.colour) PutF32(b, f);
  b.resize(68, 0);
  PutF32(b, d.innerRadius);
  PutF32(b, d.outerRadius);
  for (f32 f : d.target) PutF32(b, f);
  return {4, {}, b};
}

// The child instances a container creates with itself: {count, ids}.
inline RomEntry RomChildrenEntry(const std::vector<u32>& ids) {
  std::vector<u32> words{(u32)ids.size()};
  words.insert(words.end(), ids.begin(), ids.end());
  return {20, words, {}};
}

// A placed camera (116 bytes, an animated camera's starting view): mode,
// look-at point, eye, up, orientation quaternion, roll, distance, yaw,
// pitch, near, far, field of view in radians, aspect, then seven track
// slots (look-at, eye, rotation, near, far, field of view, visibility) by
// track name hash (0: none; the eye and rotation slots stay 0).
struct CameraDesc {
  u32 mode = 2;
  std::array<f32, 3> lookAt = {0, 0, 0};
  std::array<f32, 3> eye = {0, 0, 1};
  std::array<f32, 4> orient = {0, 0, 0, 0};
  f32 nearZ = 0.1f, farZ = 500.0f;
  f32 fov = 0.785398f;
  f32 aspect = 4.0f / 3.0f;
  std::array<u32, 7> tracks = {};
};

inline RomEntry RomCameraEntry(const CameraDesc& d) {
  Bytes b;
  PutU32(b, d.mode);
  for (f32 f : d.lookAt) PutF32(b, f);
  for (f32 f : d.eye) PutF32(b, f);
  for (f32 f : {0.0f, 1.0f, 0.0f}) PutF32(b, f);
  for (f32 f : d.orient) PutF32(b, f);
  for (int i = 0; i < 4; i++) PutF32(b, 0.0f);  // roll and the orbit values
  for (f32 f : {d.nearZ, d.farZ, d.fov, d.aspect}) PutF32(b, f);
  for (u32 t : d.tracks) PutU32(b, t);
  return {5, {}, b};
}

inline Bytes RomInstanceRecord(const RomInstanceDesc& d) {
  Bytes body;
  for (const RomEntry& e : d.entries) {
    Bytes data;
    for (u32 w : e.words) PutU32(data, w);
    data.insert(data.end(), e.raw.begin(), e.raw.end());
    PadTo(data, 4);
    PutU32(body, e.kind);
    PutU32(body, 2 + (u32)data.size() / 4);
    body.insert(body.end(), data.begin(), data.end());
  }
  Bytes out;
  for (u32 w : {d.id, d.kind, d.classId, d.activationId, 0u, 0u, d.archetype}) PutU32(out, w);
  for (f32 f : d.position) PutF32(out, f);
  for (f32 f : d.rotation) PutF32(out, f);
  out.resize(76, 0);  // lookup slots
  PutF32(out, d.sizeValue);
  for (f32 f : d.bounds) PutF32(out, f);
  PutU32(out, (u32)body.size() / 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

struct CellDesc {
  std::vector<std::array<f32, 4>> planes;  // normal x, y, z, distance
  std::vector<u32> neighbours;
  u8 numPhysNeighbours = 0;
  std::vector<u32> loadDiff[6];  // cells, ROM instances, shapes, meshes, mesh data, textures
  std::vector<u32> loadFull[6];
  std::vector<u32> freeList[6];
  u8 createPerFrame = 15;
  u8 destroyPerFrame = 20;
  u8 flags = 0;
  std::vector<std::vector<u16>> views;
  std::vector<u16> extra;
};

inline Bytes CellRecord(const CellDesc& d) {
  u32 numViews = (u32)d.views.size();
  Bytes lists;  // laid out after the header and the view offsets
  u32 base = 108 + 4 * numViews;
  auto place = [&](const Bytes& bytes) {
    PadTo(lists, 4);
    u32 at = base + (u32)lists.size();
    lists.insert(lists.end(), bytes.begin(), bytes.end());
    return bytes.empty() ? 0u : at;
  };
  auto words = [](const std::vector<u32>& v) {
    Bytes b;
    for (u32 w : v) PutU32(b, w);
    return b;
  };
  Bytes planes;
  for (const auto& p : d.planes)
    for (f32 f : p) PutF32(planes, f);
  u32 planesAt = place(planes);
  u32 neighboursAt = place(words(d.neighbours));
  u32 loadAt[6], freeAt[6];
  for (int i = 0; i < 6; i++) {
    std::vector<u32> all = d.loadDiff[i];
    all.insert(all.end(), d.loadFull[i].begin(), d.loadFull[i].end());
    loadAt[i] = place(words(all));
    freeAt[i] = place(words(d.freeList[i]));
  }
  Bytes extra;
  for (u16 s : d.extra) PutU16(extra, s);
  u32 extraAt = place(extra);
  std::vector<u32> viewAt;
  for (const auto& v : d.views) {
    Bytes b;
    PutU16(b, (u16)v.size());
    for (u16 s : v) PutU16(b, s);
    PadTo(lists, 4);
    viewAt.push_back(base + (u32)lists.size());
    lists.insert(lists.end(), b.begin(), b.end());
  }
  Bytes out;
  out.push_back((u8)d.planes.size());
  out.push_back((u8)d.neighbours.size());
  out.push_back(d.numPhysNeighbours);
  out.push_back((u8)numViews);
  PutU32(out, planesAt);
  PutU32(out, neighboursAt);
  for (u32 a : loadAt) PutU32(out, a);
  for (int i = 0; i < 6; i++) {
    PutU16(out, (u16)d.loadDiff[i].size());
    PutU16(out, (u16)(d.loadDiff[i].size() + d.loadFull[i].size()));
  }
  for (u32 a : freeAt) PutU32(out, a);
  out.push_back(d.createPerFrame);
  out.push_back(d.destroyPerFrame);
  out.push_back(0);
  out.push_back(0);
  out.push_back(d.flags);
  out.push_back(0);
  for (int i = 0; i < 6; i++) PutU16(out, (u16)d.freeList[i].size());
  PutU16(out, (u16)d.extra.size());
  PutU32(out, extraAt);
  for (u32 a : viewAt) PutU32(out, a);
  out.insert(out.end(), lists.begin(), lists.end());
  PadTo(out, 4);
  return out;
}

struct GridDesc {
  std::vector<u32> instances;
  std::vector<std::pair<u32, u16>> bins;  // unit data size, count
  u8 fullCount = 1;
};

inline Bytes GridRecord(const GridDesc& d) {
  Bytes out;
  PutU32(out, (u32)d.instances.size());
  PutU32(out, 0);
  PutU16(out, (u16)d.bins.size());
  out.push_back(d.fullCount);
  out.push_back(0);
  PutU32(out, 0);
  for (u32 id : d.instances) {
    PutU32(out, id);
    PutU32(out, 0);
    PutU32(out, 0);
  }
  for (const auto& [size, count] : d.bins) {
    PutU32(out, size);
    PutU16(out, count);
    PutU16(out, 0);
  }
  return out;
}

}  // namespace bake
