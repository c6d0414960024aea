// Big-endian writer of collision-shape blobs (the hull data that
// HavokPhysics::CreateShapeFromStream reads), for the baker and for tests:
// a 64-byte header (centre of mass, unit-mass inertia, hull count) and one
// record per convex hull (kind, block, vertex and plane counts, box, vertices
// in blocks of four, plane equations). Header-only; host memory, any thread.
#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include "core/byteorder.h"
#include "host/types.h"
#include "tools/bakelib/bytes.h"

namespace bakelib {

class HullBlobWriter {
 public:
  struct Vec3 {
    f32 x, y, z;
  };
  struct Plane {
    f32 nx, ny, nz, d;  // n . p + d = 0 on the face, outward normal
  };

  void CentreOfMass(f32 x, f32 y, f32 z) { mCentre = {x, y, z}; }
  // Row-major 3 x 3.
  void Inertia(const std::array<f32, 9>& rows) { mInertia = rows; }
  void InertiaDiagonal(f32 x, f32 y, f32 z) { mInertia = {x, 0, 0, 0, y, 0, 0, 0, z}; }

  // A hull of the given vertices and planes; its box is computed.
  void Hull(const std::vector<Vec3>& vertices, const std::vector<Plane>& planes, u32 kind = 0) {
    mHulls.push_back({kind, vertices, planes});
  }
  // An axis-aligned box hull of half extents (hx, hy, hz) around (cx, cy, cz).
  void Box(f32 hx, f32 hy, f32 hz, f32 cx = 0, f32 cy = 0, f32 cz = 0) {
    std::vector<Vec3> v;
    for (int i = 0; i < 8; i++)
      v.push_back({cx + ((i & 1) ? hx : -hx), cy + ((i & 2) ? hy : -hy), cz + ((i & 4) ? hz : -hz)});
    Hull(v, {{1, 0, 0, -(cx + hx)},
             {-1, 0, 0, cx - hx},
             {0, 1, 0, -(cy + hy)},
             {0, -1, 0, cy - hy},
             {0, 0, 1, -(cz + hz)},
             {0, 0, -1, cz - hz}});
  }

  std::vector<u8> Finish() const {
    auto PutF = [](u8* p, f32 v) {
      bake::NoteF32(v);
      WriteBEF32(p, v);
    };
    std::vector<u8> out(64, 0);
    PutF(&out[4], mCentre.x);
    PutF(&out[8], mCentre.y);
    PutF(&out[12], mCentre.z);
    for (int i = 0; i < 9; i++) PutF(&out[16 + 4 * i], mInertia[i]);
    WriteBE32(&out[52], (u32)mHulls.size());
    for (const HullData& h : mHulls) {
      u32 n = (u32)h.vertices.size();
      u32 blocks = (n + 3) / 4;
      size_t at = out.size();
      out.resize(at + 48 + 48 * blocks + 16 * h.planes.size(), 0);
      u8* r = &out[at];
      WriteBE32(r, h.kind);
      WriteBE32(r + 4, blocks);
      WriteBE32(r + 8, n);
      WriteBE32(r + 12, (u32)h.planes.size());
      Vec3 mn = n ? h.vertices[0] : Vec3{0, 0, 0}, mx = mn;
      for (const Vec3& v : h.vertices) {
        mn = {std::min(mn.x, v.x), std::min(mn.y, v.y), std::min(mn.z, v.z)};
        mx = {std::max(mx.x, v.x), std::max(mx.y, v.y), std::max(mx.z, v.z)};
      }
      const f32 box[8] = {mn.x, mn.y, mn.z, 0, mx.x, mx.y, mx.z, 0};
      for (int i = 0; i < 8; i++) PutF(r + 16 + 4 * i, box[i]);
      for (u32 b = 0; b < blocks; b++) {
        for (u32 k = 0; k < 4; k++) {
          // Short blocks repeat the last vertex.
          const Vec3& v = h.vertices[std::min(4 * b + k, n - 1)];
          PutF(r + 48 + 48 * b + 4 * k, v.x);
          PutF(r + 48 + 48 * b + 16 + 4 * k, v.y);
          PutF(r + 48 + 48 * b + 32 + 4 * k, v.z);
        }
      }
      u8* p = r + 48 + 48 * blocks;
      for (const Plane& pl : h.planes) {
        PutF(p, pl.nx);
        PutF(p + 4, pl.ny);
        PutF(p + 8, pl.nz);
        PutF(p + 12, pl.d);
        p += 16;
      }
    }
    return out;
  }

 private:
  struct HullData {
    u32 kind;
    std::vector<Vec3> vertices;
    std::vector<Plane> planes;
  };
  Vec3 mCentre{0, 0, 0};
  std::array<f32, 9> mInertia{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<HullData> mHulls;
};

}  // namespace bakelib
