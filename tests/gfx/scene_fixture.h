// Fixture for the scene, render-manager and mesh tests: the GL layer started
// as in the GL tests, the screen size, a scene with its own camera and the
// render manager; helpers that copy baked bytes into engine memory and build
// small meshes with the mesh writer.
#pragma once

#include <cmath>
#include <cstring>

#include "core/brixheap.h"
#include "gfx/light.h"
#include "gfx/matrix.h"
#include "gfx/meadow.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "gfx/shadowmap.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "tests/gfx/gl_fixture.h"
#include "tools/bakelib/meshwriter.h"
#include "ui/overlay.h"

// Baked bytes copied into the engine heap (the records hold 32-bit addresses).
struct HeapImage {
  u8* p = nullptr;
  u32 size = 0;
  explicit HeapImage(const MeshWriter::Bytes& b) : size((u32)b.size()) {
    p = static_cast<u8*>(_Mem_AllocAlign(size ? size : 4, 5));
    if (p && size) memcpy(p, b.data(), size);
  }
  ~HeapImage() { Mem_Free(p); }
  HeapImage(const HeapImage&) = delete;
  HeapImage& operator=(const HeapImage&) = delete;
};

// Mesh data and an instance loaded from baked bytes; the instance's shadow
// list is freed with it.
struct LoadedMesh {
  HeapImage dataImage;
  HeapImage instImage;
  Mesh3dData_Wii* data = nullptr;
  Mesh3d_Wii* mesh = nullptr;
  LoadedMesh(const MeshWriter::MeshData& d, const MeshWriter::Instance& in)
      : dataImage(MeshWriter::Write(d)), instImage(MeshWriter::Write(in)) {
    data = Mesh3dData_Load(dataImage.p, dataImage.size);
    if (data) mesh = Mesh3d_Load(instImage.p, instImage.size, data);
  }
  ~LoadedMesh() {
    if (mesh) Mesh3d_Cleanup(mesh);
  }
};

class SceneTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    Meadow_SetScreenWidth(640);
    Meadow_SetScreenHeight(480);
    ASSERT_NE(RenderMgr_New(), nullptr);
    scene = Scene_New(nullptr);
    ASSERT_NE(scene, nullptr);
  }
  void TearDown() override {
    Scene_Delete(scene);
    RenderMgr_HostDestroy();
    while (ShadowMapMgr_nMaps) ShadowMap_Delete(ShadowMapMgr_aMaps[0]);
    Overlay::bis3dEffectEnabled = false;
    Overlay::bIsHalfToningEnabled = false;
    Overlay::vColorScheme = 100.0f;
    Overlay::vCameraDistance = 0.02f;
    Overlay::vFrustumSkewValue = 0.001f;
    for (int s = 0; s < 2; s++) {
      fog_start[s] = fog_d_start[s] = 10.0f;
      fog_end[s] = fog_d_end[s] = 400.0f;
    }
    GLTest::TearDown();
  }
  Scene* scene = nullptr;
};

// Points the scene's own orbit camera at lookAt (near 0.5, far 50).
inline void SceneTest_LookAt(Scene* scene, V_t lookAt, f32 distance, f32 angleY, f32 angleXZ) {
  Cam& c = scene->ownCam.cam;
  c.lookAt = lookAt;
  c.distance = distance;
  c.angleY = angleY;
  c.angleXZ = angleXZ;
  c.nearZ = 0.5f;
  c.farZ = 50.0f;
}

// Light 0 as a directional sun from above, of the given diffuse grey.
inline void SceneTest_SunLight(f32 diffuse = 1.0f) {
  const f32 dir[4] = {0.3f, 1.0f, 0.6f, 0.0f};
  const f32 colour[4] = {diffuse, diffuse, diffuse, 1};
  glLightfv(0, GL_POSITION, dir);
  glLightfv(0, GL_DIFFUSE, colour);
  wiiglEnableLight(0);
}

// Compares the EFB with tests/data/scene/<name>.png (see GLTest_ExpectMatchesReference).
inline void SceneTest_ExpectMatchesReference(const char* name, int tol = 2) {
  std::string path = std::string("../scene/") + name;
  GLTest_ExpectMatchesReference(path.c_str(), tol);
}

// An 8 x 8 I8 checker texture (2 x 2 squares, both above the
// scene's alpha reference) registered under name.
inline void SceneTest_CheckerTexture(u32 name, u8* texels) {
  for (u32 y = 0; y < 8; y++)
    for (u32 x = 0; x < 8; x++)
      texels[(y / 4) * 32 + (y % 4) * 8 + x] = ((x / 4) ^ (y / 4)) ? 255 : 150;  // alpha above the 0.5 alpha test
  glBindTexture(0, name);
  glTexImage2D(0, 0, GX_TF_I8, 8, 8, 0, GX_TF_I8, 0, texels);
  glTexParameteri(0, GL_TEXTURE_MIN_FILTER, GX_NEAR);
  glTexParameteri(0, GL_TEXTURE_MAG_FILTER, GX_NEAR);
}

// A unit cube (24 vertices, a face per 4) with normals and UVs, one material
// of the given type and flags drawing it as quads; lit through format bits
// 16-17 when lit.
inline MeshWriter::MeshData SceneTest_Cube(bool lit, u32 texture, u16 matFlags = 0x0020) {
  using namespace MeshWriter;
  MeshData m;
  m.format = 11 | (lit ? 2u << 16 : 0u);
  static const f32 n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  std::vector<std::vector<u16>> verts;
  for (int f = 0; f < 6; f++) {
    V_t nv = {n[f][0], n[f][1], n[f][2]};
    // Two axes of the face, chosen so the corners wind counter-clockwise
    // seen from outside.
    V_t u = fabsf(nv.y) > 0.5f ? V_t{1, 0, 0} : V_t{0, 1, 0};
    V_t v = {u.y * nv.z - u.z * nv.y, u.z * nv.x - u.x * nv.z, u.x * nv.y - u.y * nv.x};
    const f32 c[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; k++) {
      f32 a = 0.5f * c[k][0], b = 0.5f * c[k][1];
      m.positions.push_back(
          {0.5f * nv.x + a * v.x + b * u.x, 0.5f * nv.y + a * v.y + b * u.y, 0.5f * nv.z + a * v.z + b * u.z});
      m.normals.push_back(nv);
      m.uvs.push_back({(c[k][0] + 1) * 0.5f, (c[k][1] + 1) * 0.5f});
      u16 i = (u16)m.positions.size() - 1;
      verts.push_back({i, i, i});
    }
  }
  Material mat;
  mat.flags = matFlags;
  if (texture) mat.textures.push_back({0, texture, 0});
  mat.displayList = DisplayList(0x80, verts);
  m.materials.push_back(mat);
  return m;
}
