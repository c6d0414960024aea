// Shadow maps and their manager (see shadowmap.h). The GL layer renders the
// caster's depth into its depth texture and builds the receivers' texture
// projection from the light view it captures at the start of the render.

#include "gfx/shadowmap.h"

#include <cmath>
#include <cstring>

#include "core/brixheap.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "gfx/camera.h"
#include "gfx/matrix.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "host/mtx.h"

ShadowMap* ShadowMapMgr_aMaps[SHADOWMAP_MAX];
u32 ShadowMapMgr_nMaps = 0;
u32 gvCurrentRenderID = 0xFFFFFFFF;
u32 ShadowMapMgr_ShadowColor[4] = {0, 0, 0, 96};

namespace {

bool gbRenderingForShadowMaps = false;
constexpr f32 kDegToRad = 0.017453292f;

}  // namespace

ShadowMap* ShadowMap_New(s16 kind) {
  if (ShadowMapMgr_nMaps >= SHADOWMAP_MAX) return nullptr;
  ShadowMap* map = static_cast<ShadowMap*>(_Mem_AllocAlign(sizeof(ShadowMap), 4));
  if (!map) return nullptr;
  memset(map, 0, sizeof(*map));
  map->kind = kind;
  PSMTX44Identity(map->view.m);
  PSMTX44Identity(map->projection.m);
  PSMTX44Identity(map->texture.m);
  ShadowMap_SetLight(map, nullptr, nullptr, 0.0f, 0, 0.0f);
  if (kind == 0) {
    glGenTextures(1, &map->texture_name);
    glBindTexture(0, map->texture_name);
    glTexParameteri(0, GL_TEXTURE_WRAP_S, 0);
    glTexParameteri(0, GL_TEXTURE_WRAP_T, 0);
    glTexParameteri(0, GL_TEXTURE_MIN_FILTER, 0);
    glTexParameteri(0, GL_TEXTURE_MAG_FILTER, 0);
    map->buffer = nullptr;
    ShadowMapMgr_aMaps[ShadowMapMgr_nMaps++] = map;
  }
  return map;
}

void ShadowMap_Delete(ShadowMap* map) {
  for (u32 i = 0; i < ShadowMapMgr_nMaps; i++) {
    if (ShadowMapMgr_aMaps[i] != map) continue;
    for (u32 j = i + 1; j < ShadowMapMgr_nMaps; j++) ShadowMapMgr_aMaps[j - 1] = ShadowMapMgr_aMaps[j];
    ShadowMapMgr_nMaps--;
    break;
  }
  if (map->texture_name) glDeleteTextures(1, &map->texture_name);
  Mem_Free(map->buffer);
  Mem_Free(map);
}

void ShadowMap_SetLight(ShadowMap* map, const V_t* lightPos, const V_t* target, f32 radius, int render, f32) {
  if (!lightPos || !target || !render || (lightPos->x == 0.0f && lightPos->y == 0.0f && lightPos->z == 0.0f)) {
    map->rendered = 0;
    return;
  }
  map->rendered = 1;
  map->radius = radius;
  V_t d;
  V_SubV(&d, target, lightPos);
  f32 dist = sqrtf(V_Dot(&d, &d));
  f32 fovRad = 0.0f, farZ = 0.0f, nearZ = 0.0f;
  if (map->kind == 0) {
    f32 r = radius < 10.0f ? radius : 10.0f;
    // A caster that reaches the light cannot be framed: use a half-angle of
    // 90 degrees rather than the arcsine of a ratio above 1.
    f32 ratio = dist > 0.0f ? r / dist : 1.0f;
    fovRad = 2.0f * asinf(ratio < 1.0f ? ratio : 1.0f);
    farZ = 2.0f * dist;
    nearZ = 0.9f;
  }
  if (nearZ < 0.01f) nearZ = 0.01f;

  Cam cam;
  Cam_Init(&cam, 0.0f, 0.0f, 0.0f);
  cam.kind = CAM_OWN_ASPECT;
  cam.lookAt = *target;
  cam.eye = *lightPos;
  cam.nearZ = nearZ;
  cam.farZ = farZ;
  cam.fov = fovRad / kDegToRad;
  cam.aspect = 1.0f;
  // Cam_Init leaves the up reference zero, and a nearly vertical view takes
  // its up from there: a light above its target would give a view without
  // right and up axes (the caster collapses, receivers all sample one
  // texel). Seed a horizontal reference; other views never read it.
  cam.up = V_t{0.0f, 0.0f, 1.0f};
  Mtx_t camToWorld;
  Cam_Mtx(&cam, &camToWorld);
  Mtx_FastInverse(&map->view, &camToWorld);
  Cam_Perspective(&cam, &map->projection);

  Mtx_t vp, t;
  PSMTX44Concat(map->view.m, map->projection.m, vp.m);
  _glShadowMap_InitDepthMatrix(nearZ, farZ);
  wiiglShadowMap_MakeProjectionMtx(&t.m[0][0], cam.fov);
  PSMTX44Concat(vp.m, t.m, map->texture.m);
  // Projections go to glLoadMatrixf in the pipeline's layout, as built.
  map->loadProjection = map->projection;

  cam.eye = V_t{target->x, target->y + 3.0f, target->z};
  Mtx_t down;
  Cam_Mtx(&cam, &down);
  f32 k = 0.5f * 2.5f * cam.fov * cam.aspect * kDegToRad;
  f32 kh = 0.5f * 2.5f * cam.fov * kDegToRad;
  Frustum6_Init(&map->frustum, &down, 0.0f, farZ, farZ * tanf(k), farZ * tanf(kh));
}

void ShadowMap_CreatePreRender(ShadowMap* map) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadMatrixf(&map->loadProjection.m[0][0]);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadMatrixf(&map->view.m[0][0]);
  glSetShadowMapRenderEXT(GL_SHADOWMAP_BEGIN, nullptr);
}

void ShadowMap_CreatePostRender(ShadowMap*) {
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glSetShadowMapRenderEXT(GL_SHADOWMAP_END, nullptr);
}

const Frustum6* ShadowMap_GetFrustum6(const ShadowMap* map) { return &map->frustum; }
u32 ShadowMap_IsRendered(const ShadowMap* map) { return map->rendered; }
u32 ShadowMapMgr_GetNumMaps() { return ShadowMapMgr_nMaps; }
ShadowMap* ShadowMapMgr_GetMap(u32 i) { return ShadowMapMgr_aMaps[i]; }

void ShadowMapMgr_GetShadowColor(u8& r, u8& g, u8& b, u8& a) {
  r = (u8)ShadowMapMgr_ShadowColor[0];
  g = (u8)ShadowMapMgr_ShadowColor[1];
  b = (u8)ShadowMapMgr_ShadowColor[2];
  a = (u8)ShadowMapMgr_ShadowColor[3];
}

u32 GetNextRenderID() { return --gvCurrentRenderID; }
bool IsInsideShadowMapRenderPass() { return gbRenderingForShadowMaps; }
void HostSetInsideShadowMapRenderPass(bool inside) { gbRenderingForShadowMaps = inside; }

bool ShadowMapList::AddShadow(ShadowMap* map) {
  ShadowMapListNode* prev = nullptr;
  ShadowMapListNode* node = first;
  for (u32 i = 0; i < count && node; i++) {
    prev = node;
    node = node->next;
  }
  if (!node) {
    node = static_cast<ShadowMapListNode*>(_Mem_Alloc(sizeof(ShadowMapListNode)));
    if (!node) return false;
    node->next = nullptr;
    if (prev)
      prev->next = node;
    else
      first = node;
  }
  node->map = map;
  count++;
  return true;
}
