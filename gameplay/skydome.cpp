// Skydome (see skydome.h).

#include "gameplay/skydome.h"

#include "components/meshcomponent_unit.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"

namespace {
constexpr u16 kNoShadows = 4 | 8;  // does not cast, does not receive
}  // namespace

Skydome::Skydome(u32 meshId) : mpMesh(MeshUnit_Create(meshId)), mMeshId(meshId) {
  if (mpMesh) MeshUnit_SetFlagsOnResolve(mpMesh, kNoShadows);
}

Skydome::~Skydome() { MeshUnit_Delete(mpMesh); }

void Skydome::Render() {
  static const V_t kOrigin = {0.0f, 0.0f, 0.0f};
  RenderObj_AddCB(1, 0, RenderCB, this, &kOrigin);
}

void Skydome::RenderCB(void* user) {
  Skydome* self = static_cast<Skydome*>(user);
  if (!self || !self->mpMesh) return;
  int fog = glIsEnabled(GL_FOG);
  if (fog) glDisable(GL_FOG);
  Mtx_t view = Meadow_WorldToCamMtx;
  view.m[3][0] = view.m[3][1] = view.m[3][2] = 0.0f;
  view.m[3][3] = 1.0f;
  glPushMatrix();
  glLoadMatrixf(&view.m[0][0]);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(0);
  MeshUnit_RenderNow(self->mpMesh, nullptr);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(1);
  glPopMatrix();
  if (fog) glEnable(GL_FOG);
}
