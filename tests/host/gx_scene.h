// A scene shared by the reference-image tests and the benchmark: a wavy,
// lit, textured and fogged grid seen in perspective, drawn as a mesh is (big-
// endian indexed arrays and a display list of 16-bit indices).
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "core/byteorder.h"
#include "host/gx.h"

// Builds a wavy mesh once in the constructor, as vertex arrays, a display list and a mipmapped
// texture, and replays it in Draw. Draw sets up the matrices, vertex format, lights, texture, TEV
// and fog, then calls the list, whose indices point into the arrays. Those buffers belong to the
// object, so it must outlive any use GX makes of them. Apart from turning fog off, Draw leaves its
// state set, so a later draw must set what it needs.
class GXSceneLitGrid {
 public:
  // cells x cells quads: 2 * cells * cells triangles.
  explicit GXSceneLitGrid(u32 cells) : cells_(cells) {
    // Indices are 16 bits wide, so cells may run from 1 to 255: 255 gives 256 * 256 = 65536
    // vertices, the last at index 65535.
    u32 n = (cells + 1) * (cells + 1);
    positions_.resize(n * 12);
    normals_.resize(n * 12);
    uvs_.resize(n * 8);
    for (u32 j = 0; j <= cells; j++) {
      for (u32 i = 0; i <= cells; i++) {
        u32 v = j * (cells + 1) + i;
        f32 x = -8.0f + 16.0f * i / cells, z = -2.0f - 14.0f * j / cells;
        f32 y = -1.5f + 0.4f * sinf(x * 1.3f) * cosf(z * 0.9f);
        // Slopes of y along x and z: 0.4 * 1.3 = 0.52 and 0.4 * 0.9 = 0.36. The normal is then
        // (-dx, 1, -dz), normalised.
        f32 dx = 0.52f * cosf(x * 1.3f) * cosf(z * 0.9f), dz = -0.36f * sinf(x * 1.3f) * sinf(z * 0.9f);
        f32 nx = -dx, ny = 1.0f, nz = -dz, len = sqrtf(nx * nx + ny * ny + nz * nz);
        const f32 p[3] = {x, y, z}, nn[3] = {nx / len, ny / len, nz / len};
        for (u32 k = 0; k < 3; k++) {
          WriteBEF32(&positions_[v * 12 + 4 * k], p[k]);
          WriteBEF32(&normals_[v * 12 + 4 * k], nn[k]);
        }
        WriteBEF32(&uvs_[v * 8], 4.0f * i / cells);
        WriteBEF32(&uvs_[v * 8 + 4], 4.0f * j / cells);
      }
    }
    // One display list of triangles: per vertex position, normal and uv index.
    u32 tris = 2 * cells * cells;
    std::vector<u8> body;
    auto put = [&](u32 v) {
      // The same index goes out three times, big-endian, because the three arrays run in parallel:
      // 6 bytes per vertex, matching the three GX_INDEX16 attributes in Draw.
      for (u32 k = 0; k < 3; k++) body.push_back((u8)(v >> 8)), body.push_back((u8)v);
    };
    for (u32 j = 0; j < cells; j++) {
      for (u32 i = 0; i < cells; i++) {
        // With 4 cells, i = 1 and j = 0 give corners 1, 2, 6 and 7, so triangles 1-6-2 and 2-6-7.
        u32 a = j * (cells + 1) + i, b = a + 1, c = a + cells + 1, d = c + 1;
        put(a), put(c), put(b);
        put(b), put(c), put(d);
      }
    }
    // A primitive carries at most 65535 vertices: split into chunks.
    u32 perChunk = 3 * 21845, verts = 3 * tris;
    // 65535 is a multiple of 3, so no triangle is split between chunks.
    for (u32 first = 0; first < verts; first += perChunk) {
      u32 n = verts - first < perChunk ? verts - first : perChunk;
      list_.push_back((u8)GX_TRIANGLES | (u8)GX_VTXFMT0);
      list_.push_back((u8)(n >> 8)), list_.push_back((u8)n);
      list_.insert(list_.end(), body.begin() + first * 6, body.begin() + (first + n) * 6);
    }
    while (list_.size() % 32) list_.push_back(0);
    // 64 x 64 RGB565 checker with its mip levels, 4 x 4 tiles.
    texture_.resize(GXGetTexBufferSize(64, 64, GX_TF_RGB565, TRUE, 6) + 32);
    u8* t = Texture();
    for (u32 l = 0, w = 64; w >= 1; l++, w /= 2) {
      for (u32 y = 0; y < w; y++) {
        for (u32 x = 0; x < w; x++) {
          bool on = ((x * 64 / w) / 8 + (y * 64 / w) / 8) % 2 == 0;
          u16 c = on ? 0xFFE0 : 0x3A9F;  // yellow and blue squares
          // At w = 4 neighbouring texels lie 16 base texels apart, two whole squares, so the
          // checker test would make every texel yellow.
          if (w < 8) c = 0x9CD3;         // the small levels average out
          // Levels narrower than a tile still take a whole one.
          u32 bw = w < 4 ? 4 : w;
          // At w = 64, texel (5, 6) is entry 9 of tile 17, at byte 17 * 32 + 9 * 2 = 562.
          u32 tile = (y / 4) * (bw / 4) + x / 4, in = (y % 4) * 4 + x % 4;
          WriteBE16(t + tile * 32 + in * 2, c);
        }
      }
      t += GXGetTexBufferSize((u16)w, (u16)w, GX_TF_RGB565, FALSE, 0);
    }
  }

  u32 Triangles() const { return 2 * cells_ * cells_; }

  void Draw() {
    Mtx44 p;
    C_MTXPerspective(p, 60.0f, 640.0f / 480.0f, 1.0f, 40.0f);
    GXSetProjection(p, GX_PERSPECTIVE);
    Mtx view;
    PSMTXRotRad(view, 'x', 0.35f);
    GXLoadPosMtxImm(view, GX_PNMTX0);
    // The view is a pure rotation, so it serves for normals unchanged.
    GXLoadNrmMtxImm(view, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetViewport(0, 0, 640, 480, 0, 1);
    GXSetScissor(0, 0, 640, 480);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
    GXSetVtxDesc(GX_VA_TEX0, GX_INDEX16);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    u32 n = (cells_ + 1) * (cells_ + 1);
    GXSetArray(GX_VA_POS, positions_.data(), 12, n);
    GXSetArray(GX_VA_NRM, normals_.data(), 12, n);
    GXSetArray(GX_VA_TEX0, uvs_.data(), 8, n);
    // A warm directional light and a cool point light near the middle.
    GXLightObj sun, lamp;
    GXInitLightPos(&sun, -1e6f, 1e6f, 5e5f);
    GXInitLightColor(&sun, {230, 200, 170, 255});
    GXInitLightAttn(&sun, 1, 0, 0, 1, 0, 0);
    GXLoadLightObjImm(&sun, GX_LIGHT0);
    Vec lp = {2.0f, 0.0f, -6.0f}, le;
    // Lights are given in view space, so the lamp has to follow the view's tilt.
    PSMTXMultVec(view, &lp, &le);
    GXInitLightPos(&lamp, le.x, le.y, le.z);
    GXInitLightDir(&lamp, 0, -1, 0);
    GXInitLightColor(&lamp, {60, 120, 255, 255});
    // Only distance dims the lamp: at 2 units the factor is 1 / (0.2 + 0.15 * 4) = 1.25, at 4
    // units about 0.38.
    GXInitLightAttn(&lamp, 1, 0, 0, 0.2f, 0.0f, 0.15f);
    GXLoadLightObjImm(&lamp, GX_LIGHT1);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0 | GX_LIGHT1, GX_DF_CLAMP, GX_AF_SPOT);
    GXSetChanAmbColor(GX_COLOR0A0, {40, 40, 50, 255});
    GXSetChanMatColor(GX_COLOR0A0, {255, 255, 255, 255});
    GXTexObj obj;
    GXInitTexObj(&obj, Texture(), 64, 64, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, TRUE);
    GXInitTexObjLOD(&obj, GX_LIN_MIP_LIN, GX_LINEAR, 0, 6, 0, FALSE, FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    GXSetNumIndStages(0);
    GXSetZMode(TRUE, GX_LEQUAL, TRUE);
    GXSetCullMode(GX_CULL_NONE);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    // The near and far planes repeat those of the projection; the colour equals the lit grid
    // test's clear colour, so distant cells fade into the background.
    GXSetFog(GX_FOG_PERSP_LIN, 8.0f, 18.0f, 1.0f, 40.0f, {150, 170, 200, 255});
    GXCallDisplayList(list_.data(), (u32)list_.size());
    GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, {0, 0, 0, 0});
  }

 private:
  // Rounds up to 32 bytes, within the 32 spare ones. texture_ must keep its buffer once filled, as
  // another could align at a different offset.
  u8* Texture() { return reinterpret_cast<u8*>(((uintptr_t)texture_.data() + 31) & ~(uintptr_t)31); }

  u32 cells_;
  std::vector<u8> positions_, normals_, uvs_, list_, texture_;
};
