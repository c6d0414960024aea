// Skydome (see skydome.h).

#include "gameplay/skydome.h"

#include "components/meshdraw.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"

// Holds one mesh from construction to destruction and draws it through a queued callback that
// receives a bare pointer, so the dome must outlive the queue entry.
Skydome::Skydome(u32 meshId) : mpMesh(MeshDraw_Take(meshId)), mMeshId(meshId) {
  // The dome neither receives nor casts shadows.
  if (mpMesh) {
    mpMesh->AddResolveCallback(Mesh3dStr::MeshDoNotReceiveShadowsCallback, mpMesh, this);
    mpMesh->AddResolveCallback(Mesh3dStr::MeshDoNotCastShadowsCallback, mpMesh, this);
  }
}

Skydome::~Skydome() { MeshDraw_Release(mpMesh); }

bool Skydome::Lacks() const { return !mpMesh && mMeshId && StreamMgr::mpMgr; }

void Skydome::Render() {
  static const V_t kOrigin = {0.0f, 0.0f, 0.0f};
  RenderObj_AddCB(1, 0, RenderCB, this, &kOrigin);
}

void Skydome::RenderCB(void* user) {
  Skydome* self = static_cast<Skydome*>(user);
  if (!self || !self->mpMesh) return;
  // Remembered so that fog is switched back on only if it was on before.
  int fog = glIsEnabled(GL_FOG);
  if (fog) glDisable(GL_FOG);
  // A copy, because clearing the translation in the shared camera matrix would shift whatever is
  // drawn after the dome.
  Mtx_t view = Meadow_WorldToCamMtx;
  view.m[3][0] = view.m[3][1] = view.m[3][2] = 0.0f;
  view.m[3][3] = 1.0f;
  glPushMatrix();
  glLoadMatrixf(&view.m[0][0]);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(0);
  self->mpMesh->RenderNow(nullptr);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(1);
  glPopMatrix();
  if (fog) glEnable(GL_FOG);
}
