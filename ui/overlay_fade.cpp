// The overlay's full-screen transitions: the colour fade, the iris and the
// freeze frame under the iris. Done functions are script function objects
// the overlay holds locked until it calls or drops them. Main thread only.

#include <cmath>
#include <utility>

#include "core/brixheap.h"
#include "core/streamdataentry.h"
#include "gfx/draw.h"
#include "gfx/framebuffer.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "host/gx.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"

// Advances and draws the screen transitions. A fade moves mFadeAmount by a signed rate between 0
// (scene visible) and 1 (covered), then calls the done function of that direction. The iris moves
// its progress from 0 to 1 and draws a textured mask that shrinks or grows. The two meet the
// shared sFreezeFrame differently: fades leave it alone, while a closing iris captures the screen
// into it and the iris update thaws it once the iris is neither closing nor closed.
// FreezeFrameBuffer::Init has to come before a capture, since it makes the texture.
FreezeFrameBuffer Overlay::sFreezeFrame = {0, 0, nullptr};

namespace {

constexpr u32 kBlendSrcAlpha = 4, kBlendInvSrcAlpha = 5;

void CallAndRelease(HostScriptFunctionRef* fn) {
  // Moved out before the call, so a done function that starts a new fade can store its own
  // function in the slot without losing it on return.
  HostScriptFunctionRef f = std::move(*fn);
  if (f) HostScriptCall().Call(f.Get());
}

bool Ready(StreamDataEntry* u) { return u && (u->Flags() & 0x20); }

void Vt(float x, float y, float z, float s, float t) {
  glTexCoord2f(s, t);
  glVertex3f(x, y, z);
}

// Identity projection and model-view, pushed (the GL layer keeps its own
// helper internal).
void IdentityMatrices() {
  // Each call needs a matching PopMatrices. The model-view comes last in both loops, so it is the
  // current matrix mode afterwards.
  for (u32 mode : {GL_PROJECTION, GL_MODELVIEW}) {
    glMatrixMode(mode);
    glPushMatrix();
    glLoadIdentity();
  }
}

void PopMatrices() {
  for (u32 mode : {GL_PROJECTION, GL_MODELVIEW}) {
    glMatrixMode(mode);
    glPopMatrix();
  }
}

}  // namespace

// ---- Fade ------------------------------------------------------------------------

void Overlay::SetFadeColor(float r, float g, float b) {
  mFadeRed = r;
  mFadeGreen = g;
  mFadeBlue = b;
}

void Overlay::SetFadeAmount(float a, float r, float g, float b) {
  mFadeAmount = a;
  SetFadeColor(r, g, b);
}

void Overlay::SetFadeAmount(float a) {
  mFadeAmount = a;
  // Without a desc the colour stays as it was; only the amount changes.
  if (auto* d = static_cast<const OverlayDesc*>(SafeDesc())) SetFadeColor(d->fadeRed, d->fadeGreen, d->fadeBlue);
}

// The sign of the rate picks the direction and the done slot: above 0 covers the screen, otherwise
// it clears. The amount is not touched, so the fade goes on from where it stands.
void Overlay::StartFade(float rate, float hold, VM::VMObject* done) {
  mFadeRate = rate;
  mFadeHold = hold;
  mbFadeArmed = 1;
  (rate > 0.0f ? mpFadeOutDone : mpFadeInDone).Set(done);
  // Noted at the start because the menu state may have changed by the time the done function runs.
  if (rate > 0.0f) mbHostFadeOutForMenu = (mState == STATE_MENU && mbMenuPause) ? 1 : 0;
}

bool Overlay::HostActingForMenu() const { return (mState == STATE_MENU && mbMenuPause) || mbHostCallingMenuFade; }

void Overlay::UpdateFading(float dt) {
  // A rate of 0 means no fade is running; the amount then holds, so a finished fade-out keeps the
  // screen covered.
  if (mFadeRate == 0.0f) return;
  mFadeAmount += mFadeRate * dt;
  if (mFadeAmount < 0.0f) {
    mFadeAmount = 0.0f;
    mFadeRate = 0.0f;
    if (mbFadeArmed) {
      // Rate, armed mark and colour are all settled before the call, so whatever the done function
      // sets for a new fade is not overwritten.
      mbFadeArmed = 0;
      SetFadeColor(0, 0, 0);
      CallAndRelease(&mpFadeInDone);
    }
  } else if (mFadeAmount > 1.0f) {
    mFadeAmount = 1.0f;
    // The rate stays on during the hold, so each update passes 1 again and lands here. With hold
    // 0.25 and dt 0.1 it goes 0.15, 0.05, -0.05, and the fade ends on the third such update.
    mFadeHold -= dt;
    if (mFadeHold <= 0.0f) {
      mFadeRate = 0.0f;
      if (mbFadeArmed) {
        mbFadeArmed = 0;
        // Raised only around the call, so HostActingForMenu stays true for a fade begun in a
        // paused menu even if the function leaves that menu.
        mbHostCallingMenuFade = mbHostFadeOutForMenu;
        mbHostFadeOutForMenu = 0;
        CallAndRelease(&mpFadeOutDone);
        mbHostCallingMenuFade = 0;
      }
    }
  }
}

void Overlay::FreeFadingTexture() {
  for (StreamDataEntry*& u : mapFadeTex) {
    if (u) u->Delete(0);
    u = nullptr;
  }
  // Without the textures RenderFadeInternal falls back to the plain colour, which would cover the
  // screen at the old amount.
  mFadeAmount = 0.0f;
}

void Overlay::RenderFadeInternal() {
  const float W = ORTHO_W, H = ORTHO_H;
  if (!mapFadeTex[0] || !mapFadeTex[1]) {
    int blend = glIsEnabled(GL_BLEND);
    int tex = glIsEnabled(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
    glColor4f(mFadeRed, mFadeGreen, mFadeBlue, mFadeAmount);
    RenderPiece(0, 0, W, H, 0);
    if (!blend) glDisable(GL_BLEND);
    if (tex) glEnable(GL_TEXTURE_2D);
    return;
  }
  // Units that are held but not ready draw nothing, rather than flashing the plain colour first.
  if (!Ready(mapFadeTex[0]) || !Ready(mapFadeTex[1])) return;
  int blend = glIsEnabled(GL_BLEND), tex = glIsEnabled(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
  glColor4f(1, 1, 1, mFadeAmount);
  glBindTexture(GL_TEXTURE_2D, mapFadeTex[0]->Name());
  glBegin(GL_TRIANGLE_STRIP);
  // The first texture fills the upper half of the screen and the second the lower half; v runs
  // from 1 at the bottom of each to 0 at its top.
  Vt(0, 0.5f * H, 0, 0, 1);
  Vt(W, 0.5f * H, 0, 1, 1);
  Vt(0, H, 0, 0, 0);
  Vt(W, H, 0, 1, 0);
  glEnd();
  glBindTexture(GL_TEXTURE_2D, mapFadeTex[1]->Name());
  glBegin(GL_TRIANGLE_STRIP);
  Vt(0, 0, 0, 0, 1);
  Vt(W, 0, 0, 1, 1);
  Vt(0, 0.5f * H, 0, 0, 0);
  Vt(W, 0.5f * H, 0, 1, 0);
  glEnd();
  if (!blend) glDisable(GL_BLEND);
  if (!tex) glDisable(GL_TEXTURE_2D);
}

void Overlay::RenderFadeCB(void*) {
  if (!mpOverlay) return;
  GL_PushOrtho();
  mpOverlay->RenderFadeInternal();
  GL_PopOrtho();
}

// ---- Iris --------------------------------------------------------------------------

void Overlay::StartIris(int close, u32 texture, float rate, VM::VMObject* done) {
  mIris.state = close ? OverlayIris::CLOSING : OverlayIris::OPENING;
  mIris.texture = texture;
  mIris.rate = rate;
  mIris.progress = 0.0f;
  // A function still held from an earlier iris is replaced, not called; the script natives
  // delay-call it first.
  mIris.callback.Set(done);
}

void OverlayIris::Update(float dt) {
  if (state == IDLE) return;
  // The squared term makes a closing iris start fast and settle, and an opening one start slowly
  // and speed up.
  float q = state == CLOSING ? 1.0f - progress : progress;
  progress += rate * dt + rate * q * q;
  if (progress >= 1.0f) {
    progress = 1.0f;
    if (state == OPENING || state == CLOSING) {
      if (callback) {
        HostScriptCall().Delayed(callback.Get());
        callback.Reset();
      }
      if (state == OPENING) {
        state = IDLE;  // through open in the same update
      } else {
        state = CLOSED;
        // 2 marks a capture whose closing has finished. It is still not 0, so HostThaw will undo
        // it.
        if (Overlay::sFreezeFrame.freeze == 1) Overlay::sFreezeFrame.freeze = 2;
        glClear(1);
      }
    }
  }
  // Any state but closing or closed lets the scene draw again, including an
  // iris that opened within this one update.
  if (state != CLOSING && state != CLOSED) Overlay::sFreezeFrame.HostThaw();
}

void FreezeFrameBuffer::HostThaw() {
  // Does nothing when not frozen, so the iris update can call it freely.
  if (!freeze) return;
  glRegisterFrameCopyFuncEXT(nullptr);
  freeze = 0;
  RenderMgr_SkipFirstBins(0);
}

void OverlayIris::Render(float p) {
  // The inner square's half-size in clip space, where the screen spans -1 to 1. At p 0 it is 4 and
  // only the middle quarter of the texture's width and height shows; at p 0.75 it is 1 and the
  // texture just fits; at p 1 it is 0 and edge texels cover everything.
  const float a = 4.0f - 4.0f * p;
  glBegin(GL_TRIANGLE_STRIP);  // the whole texture on the inner square
  Vt(-a, -a, 0, 0, 1);
  Vt(a, -a, 0, 1, 1);
  Vt(-a, a, 0, 0, 0);
  Vt(a, a, 0, 1, 0);
  glEnd();
  // Four strips out to the outer square repeat the texture's edge texels.
  glBegin(GL_TRIANGLE_STRIP);  // bottom: v = 1 row
  Vt(-4, -4, 1, 0, 1);
  Vt(4, -4, 1, 1, 1);
  Vt(-a, -a, 0, 0, 1);
  Vt(a, -a, 0, 1, 1);
  glEnd();
  glBegin(GL_TRIANGLE_STRIP);  // right: u = 1 column
  Vt(a, -a, 0, 1, 1);
  Vt(4, -4, 1, 1, 1);
  Vt(a, a, 0, 1, 0);
  Vt(4, 4, 1, 1, 0);
  glEnd();
  glBegin(GL_TRIANGLE_STRIP);  // top: v = 0 row
  Vt(-a, a, 0, 0, 0);
  Vt(a, a, 0, 1, 0);
  Vt(-4, 4, 1, 0, 0);
  Vt(4, 4, 1, 1, 0);
  glEnd();
  glBegin(GL_TRIANGLE_STRIP);  // left: u = 0 column
  Vt(-4, -4, 1, 0, 1);
  Vt(-a, -a, 0, 0, 1);
  Vt(-4, 4, 1, 0, 0);
  Vt(-a, a, 0, 0, 0);
  glEnd();
}

void OverlayIris::RenderCB() {
  if (state == IDLE) return;
  FreezeFrameBuffer& ff = Overlay::sFreezeFrame;
  glColor4f(1, 1, 1, 1);
  if (state == CLOSING) {
    // Only the first closing frame captures; later ones find freeze set and draw the copy in place
    // of the skipped bins.
    if (ff.freeze == 0) {
      ff.freeze = 1;
      RenderMgr_SkipFirstBins(13);
      glBindTexture(GL_TEXTURE_2D, ff.texture);
      glCopyTexImage2D(GL_TEXTURE_2D, 0, GX_TF_RGBA8, 0, 0, (u32)ORTHO_SD_W, (u32)ORTHO_SD_H, 0);
    }
    ff.Render();
  }
  if (state == OPEN) return;
  IdentityMatrices();
  int blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST), tex = glIsEnabled(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Opening runs the same shapes backwards: progress 0.25 draws what closing draws at 0.75.
  Render(state == OPENING ? 1.0f - progress : progress);
  if (!blend) glDisable(GL_BLEND);
  if (depth) glEnable(GL_DEPTH_TEST);
  if (!tex) glDisable(GL_TEXTURE_2D);
  PopMatrices();
}

void Overlay::RenderIrisCB(void*) {
  if (mpOverlay) mpOverlay->mIris.RenderCB();
}

// ---- Freeze frame ------------------------------------------------------------------

bool FreezeFrameBuffer::Init() {
  // pixels doubles as the mark that the texture exists, so a repeated call succeeds without a
  // second allocation.
  if (pixels) return true;
  // Four bytes for each RGBA8 texel of the SD screen.
  pixels = static_cast<u8*>(_Mem_AllocAlign((u32)(ORTHO_SD_W * ORTHO_SD_H * 4.0f), 5));
  if (!pixels) return false;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GX_TF_RGBA8, (u32)ORTHO_SD_W, (u32)ORTHO_SD_H, 0, GX_TF_RGBA8, 0, pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0);
  glRegisterFrameCopyFuncEXT(nullptr);
  freeze = 0;
  RenderMgr_SkipFirstBins(0);
  return true;
}

void FreezeFrameBuffer::Free() {
  if (!pixels) return;
  glDeleteTextures(1, &texture);
  Mem_Free(pixels);
  // Cleared so that a second Free does nothing and Init can build everything again.
  pixels = nullptr;
  texture = 0;
  freeze = 0;
}

void FreezeFrameBuffer::Render() {
  IdentityMatrices();
  glEnable(GL_TEXTURE_2D);
  // Depth writes are off for the backdrop so it leaves the depth buffer unchanged; they are on
  // again afterwards whatever the setting was before.
  glDepthMask(0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBegin(GL_TRIANGLE_STRIP);
  Vt(-1, -1, 0, 0, 1);
  Vt(1, -1, 0, 1, 1);
  Vt(-1, 1, 0, 0, 0);
  Vt(1, 1, 0, 1, 0);
  glEnd();
  glDepthMask(1);
  PopMatrices();
}
