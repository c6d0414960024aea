// The stereoscopic pass of the render manager: bin 0 once, bins 1-11 once
// per eye from two positions beside the scene camera with skewed frustums,
// the two images combined into one colour-filtered picture (an anaglyph copy
// with half-toning, or two captured textures added with tints without), then
// bins 12-16 once over the result. Render objects are recorded once and drawn
// twice. Main thread, inside RenderMgr_Render.

#include <cmath>

#include "core/boot_all.h"
#include "core/brixmtx.h"
#include "gfx/draw.h"
#include "gfx/effectbuffer.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"

StereoSettingsHost RenderMgr_stereoHost;

namespace {

void RenderBins(RenderMgr* mgr, u32 first, u32 last) {
  for (u32 i = first; i <= last; i++)
    ObjBin_Render(mgr->bins[i], mgr->mode & RENDERMGR_FINISHMOVE, mgr->mode & RENDERMGR_FINISHMOVE_ONLY);
}

// The camera-to-world matrix moved by d along its X axis, inverted.
void EyeView(f32 d, Mtx_t* view) {
  Mtx_t eye = Meadow_CamToWorldMtx;
  for (int r = 0; r < 3; r++) eye.m[r][3] = 0.0f;
  for (int c = 0; c < 3; c++) eye.m[3][c] += d * Meadow_CamToWorldMtx.m[0][c];
  eye.m[3][3] = 1.0f;
  Mtx_FastInverse(view, &eye);
}

void CaptureEye(int e, bool halfToning) {
  if (halfToning) {
    if (e == 0) wiiglAnaglyphCopy();
    return;
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(0, g_threeDeePass[e]);
  glCopyTexImage2D(0, 0, GX_TF_RGB565, 0, 0, (u32)ORTHO_SD_W, (u32)ORTHO_SD_H, 0);
  glClear(e == 0 ? 3 : 1);
  glDisable(GL_TEXTURE_2D);
}

void Composite(bool redCyan, bool halfToning) {
  GL_PushOrtho();
  if (halfToning) {
    glEnable(GL_BLEND);
    wiiglApplyFullScreenFilter(redCyan ? GXColor{0, 255, 255, 255} : GXColor{255, 255, 0, 255});
    wiiglFinishAnaglyphImage(redCyan ? GXColor{255, 0, 0, 255} : GXColor{0, 0, 255, 255});
    glDisable(GL_BLEND);
    wiiglResetStates();
  } else {
    static const f32 kTints[2][2][3] = {{{0, 0, 1}, {1, 1, 0}}, {{1, 0, 0}, {0, 1, 1}}};
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glTexEnvi(0, 0, 0);
    glBlendFunc(GX_BL_ONE, GX_BL_ONE);
    for (int e = 0; e < 2; e++) {
      const f32* c = kTints[redCyan][e];
      glColor4f(c[0], c[1], c[2], 1.0f);
      glBindTexture(0, g_threeDeePass[e]);
      glBegin(GL_TRIANGLE_STRIP);
      glTexCoord2f(0, 1);
      glVertex3f(0, 0, 0);
      glTexCoord2f(1, 1);
      glVertex3f(ORTHO_W, 0, 0);
      glTexCoord2f(0, 0);
      glVertex3f(0, ORTHO_H, 0);
      glTexCoord2f(1, 0);
      glVertex3f(ORTHO_W, ORTHO_H, 0);
      glEnd();
    }
  }
  glColor4f(1, 1, 1, 1);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  GL_PopOrtho();
}

}  // namespace

void RenderMgr_RenderStereo(RenderMgr* mgr) {
  RenderBins(mgr, 0, 0);
  const StereoSettingsHost& set = RenderMgr_stereoHost;
  f32 scheme = set.colorScheme;
  bool mirrored = scheme<0.5f, redCyan = scheme> 0.5f;
  bool halfToning = set.halfToning;
  f32 d = mirrored ? -set.cameraDistance : set.cameraDistance;
  f32 s = mirrored ? -set.frustumSkew : set.frustumSkew;
  Mtx_t viewA, viewB;
  EyeView(d, &viewA);
  EyeView(-d, &viewB);

  f32 top = Meadow_CamNear * tanf(0.5f * Meadow_CamFovY * 0.017453292f);
  f32 aspect = Quickstep_isWideScreen ? 16.0f / 9.0f : 4.0f / 3.0f;
  f32 right = aspect * top;
  for (int e = 0; e < 2; e++) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    f32 shift = e == 0 ? s : -s;
    glFrustum(-right + shift, right + shift, -top, top, Meadow_CamNear, Meadow_CamFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&(e == 0 ? viewB : viewA).m[0][0]);
    RenderBins(mgr, 1, 11);
    CaptureEye(e, halfToning);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
  }
  Composite(redCyan, halfToning);
  RenderBins(mgr, 12, 16);
}
