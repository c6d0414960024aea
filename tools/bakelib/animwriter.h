// Writers of the baked animation records, big-endian as on the disc: key
// tracks (every key type), note tracks, bone arrays, skeletal animations and
// limbs. Header-only; host-side tools and tests use it to make data that the
// engine's loaders read back. Fields a record leaves unread are written as 0.
#pragma once

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/brixmath.h"
#include "tools/bakelib/bytes.h"

namespace AnimWriter {

// Record buffers and field appenders, shared by all bake writers.
using namespace bake;

inline void PutQ(Bytes& b, const Q_t& q) {
  PutF32(b, q.x);
  PutF32(b, q.y);
  PutF32(b, q.z);
  PutF32(b, q.w);
}

// One key's fields in disc order; a track pads each key to its stride.
class Key {
 public:
  Key& F32(f32 v) {
    PutF32(bytes, v);
    return *this;
  }
  Key& U32(u32 v) {
    PutU32(bytes, v);
    return *this;
  }
  Key& S16(s16 v) {
    PutU16(bytes, (u16)v);
    return *this;
  }
  Key& S8(s8 v) {
    PutU8(bytes, (u8)v);
    return *this;
  }
  Key& U8(u8 v) {
    PutU8(bytes, v);
    return *this;
  }
  Key& V(const V_t& v) {
    PutV(bytes, v);
    return *this;
  }
  Key& Q(const Q_t& q) {
    PutQ(bytes, q);
    return *this;
  }
  Bytes bytes;
};

// ---- Keys of each type -----------------------------------------------------------
inline Key LinF(f32 t, f32 v) { return Key().F32(t).F32(v); }
inline Key LinV(f32 t, const V_t& v) { return Key().F32(t).V(v); }
inline Key LinQ(f32 t, const Q_t& q) { return Key().F32(t).Q(q); }
inline Key LinQV(f32 t, const Q_t& q, const V_t& p) { return Key().F32(t).Q(q).V(p); }
inline Key BezF(f32 t, f32 in, f32 out, f32 v) { return Key().F32(t).F32(in).F32(out).F32(v); }
inline Key BezV(f32 t, const V_t& in, const V_t& out, const V_t& v) { return Key().F32(t).V(in).V(out).V(v); }
inline Key TcbQ(f32 t, const Q_t& q, f32 tension = 0, f32 continuity = 0, f32 bias = 0) {
  return Key().F32(t).F32(tension).F32(continuity).F32(bias).F32(0).F32(0).Q(q);
}
inline Key SplV(f32 t, const V_t& v, const V_t& in, const V_t& out) { return Key().F32(t).V(v).V(in).V(out); }
inline Key SplVN(f32 t, const V_t& v, const V_t& in, const V_t& out, const V_t& normal) {
  return SplV(t, v, in, out).V(normal);
}
inline Key Note(f32 t, u32 flags, u32 script = 0, u32 message = 0, f32 rumbleA = 0, f32 rumbleB = 0, f32 timeScale = 0,
                u32 sound = 0, u32 archetype = 0) {
  return Key().F32(t).F32(rumbleA).F32(rumbleB).F32(timeScale).U32(flags).U32(sound).U32(archetype).U32(script).U32(
      message);
}
inline Key LinQ16(f32 t, s16 x, s16 y, s16 z, s16 w) { return Key().F32(t).S16(x).S16(y).S16(z).S16(w); }
inline Key LinQ8(f32 t, s8 x, s8 y, s8 z, s8 w) { return Key().F32(t).S8(x).S8(y).S8(z).S8(w); }
inline Key CatV(f32 t, const V_t& v, const V_t& prev, const V_t& next) { return Key().F32(t).V(v).V(prev).V(next); }
// Packs a 16-bit w into x, y, z's low two bits (w's bits 7-2) and its high byte.
inline Key LinQ14(s16 x, s16 y, s16 z, s16 w, u8 frame) {
  u16 uw = (u16)w;
  auto pack = [](s16 c, u32 bits) { return (s16)(((u16)c & ~3u) | bits); };
  return Key()
      .S16(pack(x, (uw >> 6) & 3))
      .S16(pack(y, (uw >> 4) & 3))
      .S16(pack(z, (uw >> 2) & 3))
      .U8((u8)(uw >> 8))
      .U8(frame);
}
inline Key StpV(f32 t, const V_t& v) { return Key().F32(t).V(v); }

// Header flags: before and after modes (0 clamp, 1 wrap) and write-back.
inline u8 TrackFlags(bool wrapBefore, bool wrapAfter, bool writeTime = false) {
  return (u8)((wrapBefore ? 1 : 0) | (wrapAfter ? 4 : 0) | (writeTime ? 0x20 : 0));
}

// A track: 8-byte header, then the keys padded to stride words each (a key
// longer than the stride is written whole, for tests of refused records).
inline Bytes Track(u8 type, u8 strideWords, u8 flags, const std::vector<Key>& keys) {
  Bytes b;
  PutU8(b, type);
  PutU8(b, strideWords);
  PutU8(b, flags);
  PutU8(b, 0);
  PutU16(b, (u16)keys.size());
  PutU16(b, 0);
  for (const Key& k : keys) {
    b.insert(b.end(), k.bytes.begin(), k.bytes.end());
    if (k.bytes.size() < 4u * strideWords) PutZeros(b, 4u * strideWords - k.bytes.size());
  }
  return b;
}
inline Bytes Track(u8 type, u8 strideWords, u8 flags, std::initializer_list<Key> keys) {
  return Track(type, strideWords, flags, std::vector<Key>(keys));
}

// ---- Bone arrays ------------------------------------------------------------------
struct Bone {
  Q_t rotation;
  V_t position;
  V_t scale;
  u8 parent;  // 255 = root
  u16 type;
};
struct Marker {
  Q_t rotation;
  V_t position;
  u8 parent;
  u8 id = 0;  // marker type (the marker-name table's id)
};

// Capacities default to the counts.
inline Bytes BoneArray(u32 boneTypesHash, const std::vector<Bone>& bones, const std::vector<Marker>& markers = {},
                       int boneCapacity = -1, int markerCapacity = -1) {
  u16 cap = (u16)(boneCapacity < 0 ? bones.size() : (size_t)boneCapacity);
  u8 mcap = (u8)(markerCapacity < 0 ? markers.size() : (size_t)markerCapacity);
  Bytes b;
  PutU16(b, cap);
  PutU16(b, (u16)bones.size());
  PutU8(b, mcap);
  PutU8(b, (u8)markers.size());
  PutU16(b, 0);
  PutU32(b, boneTypesHash);
  for (const Bone& bone : bones) {
    PutQ(b, bone.rotation);
    PutV(b, bone.position);
    PutV(b, bone.scale);
    PutU8(b, bone.parent);
    PutU8(b, 0);
    PutU16(b, bone.type);
  }
  if (cap > bones.size()) PutZeros(b, 44u * (cap - bones.size()));
  for (const Marker& m : markers) {
    PutQ(b, m.rotation);
    PutV(b, m.position);
    PutU8(b, m.parent);
    PutU8(b, m.id);
    PutZeros(b, 2);
  }
  if (mcap > markers.size()) PutZeros(b, 32u * (mcap - markers.size()));
  return b;
}

// ---- Skeletal animations ------------------------------------------------------------
constexpr u32 NO_TRACK = 0xFFFFFFFFu;
constexpr s32 COUNT_FROM_TRACKS = INT32_MIN;  // write the number of tracks given

struct BoneTracks {
  u16 boneType;
  u32 position, rotation, scale;  // element indices, NO_TRACK for none
};

inline Bytes SkelAnim(f32 start, f32 end, u32 boneTypesHash, u32 notetrack, const std::vector<BoneTracks>& tracks,
                      s32 numAnims = COUNT_FROM_TRACKS) {
  Bytes b;
  PutZeros(b, 64);
  PutF32(b, start);
  PutF32(b, end);
  PutU32(b, (u32)(numAnims == COUNT_FROM_TRACKS ? (s32)tracks.size() : numAnims));
  PutU32(b, 0);
  PutU32(b, notetrack);
  PutU32(b, boneTypesHash);
  for (size_t i = 0; i < 64; i++) PutU16(b, i < tracks.size() ? tracks[i].boneType : 0);
  for (const BoneTracks& t : tracks) {
    PutU32(b, t.position);
    PutU32(b, t.rotation);
    PutU32(b, t.scale);
  }
  return b;
}

// A skeletal animation as a stream unit: the record written by SkelAnim
// with element indices (into tracks) for its note and bone tracks, made
// self-contained: the tracks follow it (each 4-byte aligned) and the
// indices become byte offsets in the unit. An index past tracks is kept as
// it is (the engine refuses the unit).
inline Bytes StreamedSkelAnim(const Bytes& anim, const std::vector<Bytes>& tracks) {
  Bytes b = anim;
  b.resize((b.size() + 3) & ~(size_t)3, 0);
  std::vector<u32> offsets;
  for (const Bytes& t : tracks) {
    offsets.push_back((u32)b.size());
    b.insert(b.end(), t.begin(), t.end());
    b.resize((b.size() + 3) & ~(size_t)3, 0);
  }
  auto patch = [&](size_t at) {
    if (at + 4 > anim.size()) return;
    u32 index = (u32)b[at] << 24 | (u32)b[at + 1] << 16 | (u32)b[at + 2] << 8 | b[at + 3];
    if (index == NO_TRACK || index >= offsets.size()) return;
    u32 off = offsets[index];
    for (int i = 0; i < 4; i++) b[at + (size_t)i] = (u8)(off >> (24 - 8 * i));
  };
  constexpr size_t kNotetrack = 80, kNumAnims = 72, kBoneTracks = 216;
  patch(kNotetrack);
  if (anim.size() >= kNumAnims + 4) {
    u32 n = (u32)anim[kNumAnims] << 24 | (u32)anim[kNumAnims + 1] << 16 | (u32)anim[kNumAnims + 2] << 8 |
            anim[kNumAnims + 3];
    for (u32 i = 0; i < n && i < 64; i++)
      for (size_t k = 0; k < 3; k++) patch(kBoneTracks + 12 * i + 4 * k);
  }
  return b;
}

// ---- Limbs --------------------------------------------------------------------------
struct Limb {
  Mtx_t offset;
  u32 meshRef;
  u16 bone;
  u8 partMask;
};

inline Bytes Limbs(const u32 (&setNames)[3], const std::vector<Limb>& limbs) {
  Bytes b;
  PutU16(b, 0);
  PutU16(b, (u16)limbs.size());
  for (u32 n : setNames) PutU32(b, n);
  for (const Limb& l : limbs) {
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) PutF32(b, l.offset.m[r][c]);
    PutU32(b, l.meshRef);
    PutU32(b, 0);
    PutU16(b, l.bone);
    PutU8(b, l.partMask);
    PutZeros(b, 5);
  }
  return b;
}

}  // namespace AnimWriter
