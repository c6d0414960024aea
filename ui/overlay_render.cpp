// Overlay rendering: Overlay::Render queues the overlay's draw callbacks into
// the render manager's bins 12..16 for this frame; the callbacks draw the
// element layers, the system layers, the interaction message, the cut-scene
// bars and the darkened frame in 2-D (y up). Fade and iris drawing is in
// overlay_fade.cpp. Main thread only.

#include <cmath>

#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "ui/overlay.h"
#include "ui/overlayelement.h"

namespace {

constexpr u32 kBlendSrcAlpha = 4, kBlendInvSrcAlpha = 5;

void BlackPiece(float alpha) {
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
  glColor4f(0, 0, 0, alpha);
  Overlay::RenderPiece(0, 0, ORTHO_W, ORTHO_H, 0);
}

}  // namespace

void Overlay::RenderPiece(float x, float y, float w, float h, float angle) {
  float st[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
  if (angle != 0.0f) {
    const float s = sinf(angle + 0.78539816f), c = cosf(angle + 0.78539816f), k = 0.70710647f;
    const float turned[4][2] = {
        {0.5f - k * c, 0.5f + k * s}, {0.5f + k * s, 0.5f + k * c}, {0.5f - k * s, 0.5f - k * c}, {0.5f + k * c, 0.5f - k * s}};
    for (int i = 0; i < 4; i++) st[i][0] = turned[i][0], st[i][1] = turned[i][1];
  }
  const float xy[4][2] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
  glBegin(GL_TRIANGLE_STRIP);
  for (int i = 0; i < 4; i++) {
    glTexCoord2f(st[i][0], st[i][1]);
    glVertex3f(xy[i][0], xy[i][1], 0.0f);
  }
  glEnd();
}

void Overlay::RenderLayers(int first, int last) {
  for (int l = first; l <= last; l++)
    for (int i = 0; i < manLayerCount[l]; i++)
      if (mapLayers[l][i]->IsVisisble()) mapLayers[l][i]->RenderElement();
}

void Overlay::RenderElementsCB(void*) {
  Overlay* o = mpOverlay;
  if (!o) return;
  int cull = glIsEnabled(GL_CULL_FACE), blend = glIsEnabled(GL_BLEND), tex = glIsEnabled(GL_TEXTURE_2D);
  GL_PushOrtho();
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
  glEnable(GL_TEXTURE_2D);
  o->RenderLayers(0, NUM_GAME_LAYERS - 1);
  GL_PopOrtho();
  cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
  blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
  tex ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
}

void Overlay::RenderSysElemCB(void*) {
  Overlay* o = mpOverlay;
  if (!o) return;
  int blend = glIsEnabled(GL_BLEND), tex = glIsEnabled(GL_TEXTURE_2D);
  GL_PushOrtho();
  if (o->mbDarkenFrame) BlackPiece(o->mDarkness);
  glEnable(GL_BLEND);
  glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
  glEnable(GL_TEXTURE_2D);
  o->RenderLayers(NUM_GAME_LAYERS, NUM_LAYERS - 1);
  GL_PopOrtho();
  blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
  tex ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
}

void Overlay::RenderCB(void*) {
  Overlay* o = mpOverlay;
  if (!o || !o->mpMessageDisplay || o->mMessageAlpha <= 0.0f) return;
  GL_PushOrtho();
  o->mpMessageDisplay->RenderMessage(o->mMessageAlpha);
  GL_PopOrtho();
}

void Overlay::RenderCutsceneCB(void*) {
  Overlay* o = mpOverlay;
  if (!o) return;
  if (o->IsGameLock() || !o->IsPauseAllowedNow()) {
    // Bars and captions must be set again after a fade, an iris or a lock.
    o->mCutsceneBar = 0.0f;
    o->mCutsceneFlags = 0;
    return;
  }
  int blend = glIsEnabled(GL_BLEND), tex = glIsEnabled(GL_TEXTURE_2D);
  GL_PushOrtho();
  if (o->mbDarkenFrame) BlackPiece(o->mDarkness);
  const float h = 0.15f * ORTHO_H * o->mCutsceneBar;
  if (h > 0.0f) {
    glDisable(GL_TEXTURE_2D);
    glColor4f(0, 0, 0, 1);
    RenderPiece(0, 0, ORTHO_W, h, 0);
    RenderPiece(0, ORTHO_H - h, ORTHO_W, h, 0);
  }
  GL_PopOrtho();
  blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
  tex ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
}

void Overlay::Render() {
  Overlay* o = mpOverlay;
  if (!o) return;
  const bool system = o->mSystemConditions > 0;
  const bool shown = o->mbOverlayShown != 0;
  const bool visible = o->mbElementsVisible != 0;
  if (visible && (system || o->mbSystemLayersShown)) RenderObj_AddCB(16, 4, RenderSysElemCB, nullptr, nullptr);
  if (visible && shown) {
    RenderObj_AddCB(13, 0, RenderCB, nullptr, nullptr);
    RenderObj_AddCB(13, 4, RenderElementsCB, nullptr, nullptr);
  }
  RenderObj_AddCB(13, 0, RenderCutsceneCB, nullptr, nullptr);
  if (o->mIris.state != OverlayIris::IDLE) RenderObj_AddCB(15, 4, RenderIrisCB, nullptr, nullptr);
  if (o->mFadeAmount > 0.0f) RenderObj_AddCB(13, 4, RenderFadeCB, nullptr, nullptr);
}
