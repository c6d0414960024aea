// Overlay rendering: Overlay::Render queues the overlay's draw callbacks into
// the render manager's bins 12..16 for this frame; the callbacks draw the
// element layers, the system layers, the interaction message, the cut-scene
// bars and the darkened frame in 2-D (y up). Fade and iris drawing is in
// overlay_fade.cpp. Main thread only.

#include <cmath>

#include "components/descmgr.h"
#include "core/controllermgr.h"
#include "core/db.h"
#include "core/hostnames.h"
#include "core/inplay.h"
#include "core/input.h"
#include "core/streamdataentry.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "game/gamestate.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/gltextmgr.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "gfx/texobj.h"
#include "gfx/underwater.h"
#include "gfx/wiigl_new.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"
#include "ui/overlayelement.h"
#include "ui/subtitlemgr.h"

namespace {

// A texture the overlay record names; a missing one is named with the record.
void BindDescTexture(const OverlayDesc* d, u32 name) { DescMgr::HostBindTexture(name, "overlay", d); }

constexpr u32 kBlendSrcAlpha = 4, kBlendInvSrcAlpha = 5;
constexpr u32 kPromptFont = 0x218568E4;
constexpr u32 kSkipString = 0x80BC5238, kCaptionBit3 = 0xA1ED0144, kCaptionBit2 = 0xD03D0B4D;

// Null when there is no desc, so each caller tests the result before reading a field or falls back
// to defaults.
const OverlayDesc* Desc() { return static_cast<const OverlayDesc*>(Overlay::SafeDesc()); }

// Alpha 1 dipping to 0 in the middle of the window (stay, stay + fade] of
// the overlay clock, which restarts once the window has passed.
float BlinkAlpha(float stay, float fade) {
  // A reference, so the reset below restarts the overlay's own clock, which also turns the loading
  // icon. mpOverlay is not tested here; callers have done so.
  float& t = Overlay::mpOverlay->mClock;
  float a = 1.0f;
  // With stay 1 and fade 0.5, t = 1.25 gives 0 and t = 1.5 gives 1 again. A fade of 0 leaves the
  // window empty, so the division is not reached.
  if (t > stay && t <= stay + fade) a *= 2.0f * fabsf((t - stay - 0.5f * fade) / fade);
  if (t > stay + fade) t = 0.0f;
  return a;
}

// A piece placed by screen fractions, keeping its 4:3 size on a wide screen.
void DesignPiece(float fx, float fy, float fw, float fh, float angle) {
  float w = fw * ORTHO_W, h = fh * ORTHO_H;
  // On a wide screen the width comes down to fw * ORTHO_SD_W and the height to fh * ORTHO_SD_H.
  // The position is still a fraction of the real screen, so only the size keeps the 4:3 measure.
  if (ORTHO_W != ORTHO_SD_W) {
    w *= ORTHO_SD_W / ORTHO_W;
    h *= ORTHO_SD_H / ORTHO_H;
  }
  Overlay::RenderPiece(fx * ORTHO_W, fy * ORTHO_H, w, h, angle);
}

void TexturedBlend() {
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
}

// Leaves texturing off and blending on; a caller that draws textured pieces afterwards must enable
// texturing again.
void BlackPiece(float alpha) {
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
  glColor4f(0, 0, 0, alpha);
  Overlay::RenderPiece(0, 0, ORTHO_W, ORTHO_H, 0);
}

}  // namespace

void Overlay::RenderPiece(float x, float y, float w, float h, float angle) {
  // Strip order: lower left, lower right, upper left, upper right. With y up, t is 1 at the bottom
  // edge and 0 at the top.
  float st[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
  // The angle (radians) turns the texture coordinates about the centre (0.5, 0.5), while the
  // rectangle itself stays upright. k is half the diagonal of the unit square and 0.785 is a
  // quarter of pi, so an angle near 0 gives the plain corners: 0.5 - k * c is 0. At other angles
  // coordinates can pass 0..1, for example t = 1.207 at 45 degrees.
  if (angle != 0.0f) {
    const float s = sinf(angle + 0.78539816f), c = cosf(angle + 0.78539816f), k = 0.70710647f;
    const float turned[4][2] = {{0.5f - k * c, 0.5f + k * s},
                                {0.5f + k * s, 0.5f + k * c},
                                {0.5f - k * s, 0.5f - k * c},
                                {0.5f + k * c, 0.5f - k * s}};
    for (int i = 0; i < 4; i++) st[i][0] = turned[i][0], st[i][1] = turned[i][1];
  }
  // The corners must stay in the same order as st, or the picture is mirrored or torn.
  const float xy[4][2] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
  glBegin(GL_TRIANGLE_STRIP);
  for (int i = 0; i < 4; i++) {
    glTexCoord2f(st[i][0], st[i][1]);
    glVertex3f(xy[i][0], xy[i][1], 0.0f);
  }
  glEnd();
}

// Both ends are inclusive. Elements are drawn in layer order and then list order, so later ones
// cover earlier ones where they overlap.
void Overlay::RenderLayers(int first, int last) {
  for (int l = first; l <= last; l++)
    for (int i = 0; i < manLayerCount[l]; i++)
      if (OverlayElement* e = mapLayers[l][i]; e->IsVisisble()) {
        // Has to live until RenderElement returns, so it is a named local and not a temporary.
        HostNamesHandAgain again(e->mHostNames.Names());
        e->RenderElement();
      }
}

void Overlay::RenderElementsCB(void*) {
  // Callbacks run after Render has queued them, so each one fetches the overlay again and does
  // nothing when it is gone.
  Overlay* o = mpOverlay;
  if (!o) return;
  // The enable flags are read before anything changes and put back after the projection is popped.
  // The blend function is not among them.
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
  // Drawn before the layers, so the system elements stay at full brightness on top of the darkened
  // frame.
  if (o->mbDarkenFrame) BlackPiece(o->mDarkness);
  glEnable(GL_BLEND);
  glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
  // Needed after BlackPiece, which switched texturing off.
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
    // Clearing the flags as well as the bar keeps the prompt and captions from coming back by
    // themselves once the lock ends.
    o->mCutsceneFlags = 0;
    return;
  }
  int blend = glIsEnabled(GL_BLEND), tex = glIsEnabled(GL_TEXTURE_2D);
  GL_PushOrtho();
  if (o->mbDarkenFrame) BlackPiece(o->mDarkness);
  // A full bar (mCutsceneBar 1) covers 15% of the screen height at the top and again at the
  // bottom; 0.5 gives 7.5% each.
  const float h = 0.15f * ORTHO_H * o->mCutsceneBar;
  if (h > 0.0f) {
    glDisable(GL_TEXTURE_2D);
    glColor4f(0, 0, 0, 1);
    RenderPiece(0, 0, ORTHO_W, h, 0);
    RenderPiece(0, ORTHO_H - h, ORTHO_W, h, 0);
    const OverlayDesc* d = Desc();
    // Bit 0 asks for the skip prompt, which appears only while the bars have some height.
    if ((o->mCutsceneFlags & 1) && d) {
      TexturedBlend();
      glColor4f(1, 1, 1, 1);
      BindDescTexture(d, d->interactTex);
      const float ih = d->interactHeight * ORTHO_H;
      // The picture is centred on 0.85 of the height, the lower edge of a full top bar. The text
      // below uses the same height and starts at 0.175 of the width.
      RenderPiece(0.1f * ORTHO_W, 0.85f * ORTHO_H - 0.5f * ih, d->interactWidth * ORTHO_W, ih, 0);
      glTextMgr::printNow(0.1f * ORTHO_W + 0.075f * ORTHO_W, 0.85f * ORTHO_H, 1, 1, 1, 1, glTextBase::LEFT,
                          Keystone::Crc32((int)kPromptFont), "%s", DB_GetString(kSkipString));
    }
  }
  // The two captions stand outside the bar test, so they are drawn at the screen centre even when
  // the bars have no height.
  if (o->mCutsceneFlags & 8)
    glTextMgr::printNow(0.5f * ORTHO_W, 0.5f * ORTHO_H, 240.0f / 255.0f, 191.0f / 255.0f, 0, 1, glTextBase::CENTRE,
                        Keystone::Crc32((int)kPromptFont), "%s", DB_GetString(kCaptionBit3));
  if (o->mCutsceneFlags & 4)
    glTextMgr::printNow(0.5f * ORTHO_W, 0.5f * ORTHO_H, 240.0f / 255.0f, 191.0f / 255.0f, 0, 1, glTextBase::CENTRE,
                        Keystone::Crc32((int)kPromptFont), "%s", DB_GetString(kCaptionBit2));
  GL_PopOrtho();
  blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
  tex ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
}

void Overlay::RenderLoadingIcon(float t) {
  const OverlayDesc* d = Desc();
  if (!d) return;
  TexturedBlend();
  glColor4f(1, 1, 1, 1);
  BindDescTexture(d, d->loadIconTexture);
  // The clock is multiplied by 20 to give radians, so one full turn takes about 0.314 clock units.
  DesignPiece(d->loadIconX, d->loadIconY, d->loadIconWidth, d->loadIconHeight, 20.0f * t);
  // The highlight is optional (name 0 means none). It is added to the picture below it and does
  // not turn, so it looks fixed while the icon spins; the usual blend is set again afterwards.
  if (d->loadIconHighlight) {
    glBlendFunc(1, 1);
    BindDescTexture(d, d->loadIconHighlight);
    DesignPiece(d->loadIconX, d->loadIconY, d->loadIconWidth, d->loadIconHeight, 0);
    glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
  }
}

void Overlay::RenderLoadingIconCB(void*) {
  if (!mpOverlay) return;
  GL_PushOrtho();
  mpOverlay->RenderLoadingIcon(mpOverlay->mClock);
  GL_PopOrtho();
}

void Overlay::RenderStartMissionPromptIconCB(void*) {
  const OverlayDesc* d = Desc();
  if (!mpOverlay || !d || !d->promptTexture) return;
  // Also restarts the shared clock when the blink has passed, so this must run once per drawn
  // frame.
  const float a = BlinkAlpha(d->promptStayTime, d->promptFadeTime);
  GL_PushOrtho();
  TexturedBlend();
  glColor4f(1, 1, 1, a);
  BindDescTexture(d, d->promptTexture);
  DesignPiece(d->promptX, d->promptY, d->promptWidth, d->promptHeight, 0);
  GL_PopOrtho();
}

// The 2-D cursors of the connected channels (only while the cursor-settings
// byte is 0), then the 3-D cursor when channel 0 has it on.
void Overlay::RenderCursorCB(void*) {
  Overlay* o = mpOverlay;
  const OverlayDesc* d = Desc();
  if (!o || !d) return;
  if (o->mCursorSettings == 0 && ControllerMgr::GetInstance()) {
    const int blend = glIsEnabled(GL_BLEND), tex = glIsEnabled(GL_TEXTURE_2D);
    GL_PushOrtho();
    TexturedBlend();
    // A fraction of the screen width, used for both sides so that the cursor is square.
    const float s = o->mCursorSize * ORTHO_W;
    for (int c = 0; c < 4; c++) {
      Input* in = ControllerMgr::GetChannelInput(c);
      const int p = ControllerMgr::GetChannelPlayer(c);
      // Players count from 1, so p must be checked before p - 1 indexes a table. Colour and
      // texture follow the player, position and alpha the channel: player 1 on channel 2 uses
      // colour 0 and position 2.
      if (!in || !in->connected || !o->mab2DCursor[c] || p < 1 || p > 4) continue;
      const float* rgb = o->maCursorColour[p - 1];
      glColor4f(rgb[0], rgb[1], rgb[2], o->maCursorRamp[c]);
      BindDescTexture(d, d->cursorTexture[p - 1].texture);
      const float x = d->cursorXOffset + o->maCursorX[c], y = d->cursorYOffset + o->maCursorY[c];
      // y is up, so taking s off puts the piece's upper left corner at the cursor position.
      RenderPiece(x, y - s, s, s, 0);
    }
    GL_PopOrtho();
    blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    tex ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
  }
  if (d->cursor3dMesh && o->mab3DCursor[0]) Set3DCursorPos(o, 0.0f);
}

namespace {

// Null counts as not ready, so a unit that has not been created yet can be passed.
bool Ready(const StreamDataEntry* u) { return u && (u->Flags() & 0x20); }

void Vt(float x, float y, float s, float t) {
  // The texture coordinate must come first: glVertex takes the one current at that moment.
  glTexCoord2f(s, t);
  glVertex3f(x, y, 0.0f);
}

}  // namespace

void Overlay::RenderTitle(unsigned running) {
  Overlay* o = mpOverlay;
  if (!o) return;
  // Kept for RenderTitleCenterCB, which draws the continue prompt only while this is set.
  o->mbTitleRunning = running;
  // The background needs both halves, so one is never shown without the other; the centre picture
  // is queued independently of them.
  if (Ready(o->mpTexTop) && Ready(o->mpTexBottom)) RenderObj_AddCB(13, 0, RenderTitleBackgroundCB, nullptr, nullptr);
  if (Ready(o->mpTexCenter)) RenderObj_AddCB(15, 0, RenderTitleCenterCB, nullptr, nullptr);
}

// Each half drops one sixteenth of its texture at the screen's outer edge.
void Overlay::RenderTitleBackgroundCB(void*) {
  Overlay* o = mpOverlay;
  const OverlayDesc* d = Desc();
  // Without a desc the background counts as enabled; with one, either its switch or the force flag
  // is enough.
  if (!o || !(!d || d->enableTitleBackground || o->mbForceTitleBackground)) return;
  if (!o->mpTexTop || !o->mpTexBottom) return;
  const float W = ORTHO_W, H = ORTHO_H;
  GL_PushOrtho();
  TexturedBlend();
  glColor4f(1, 1, 1, 1);
  glBindTexture(GL_TEXTURE_2D, o->mpTexTop->Name());
  glBegin(GL_TRIANGLE_STRIP);
  Vt(0, 0.5f * H, 0, 1);
  Vt(W, 0.5f * H, 1, 1);
  // For a texture 256 rows high, 0.0625 leaves out the 16 rows at the top edge; 0.9375 does the
  // same at the bottom of the other half.
  Vt(0, H, 0, 0.0625f);
  Vt(W, H, 1, 0.0625f);
  glEnd();
  glBindTexture(GL_TEXTURE_2D, o->mpTexBottom->Name());
  glBegin(GL_TRIANGLE_STRIP);
  Vt(0, 0, 0, 0.9375f);
  Vt(W, 0, 1, 0.9375f);
  Vt(0, 0.5f * H, 0, 0);
  Vt(W, 0.5f * H, 1, 0);
  glEnd();
  GL_PopOrtho();
}

void Overlay::RenderTitleCenterCB(void*) {
  Overlay* o = mpOverlay;
  if (!o || o->IsPaused() || o->mState != STATE_NORMAL || !Ready(o->mpTexCenter)) return;
  const OverlayDesc* d = Desc();
  if (!(!d || d->enableTitleCenter || o->mbForceTitleCenter)) return;
  const bool wide = ORTHO_W != ORTHO_SD_W;
  const float W = wide ? ORTHO_SD_W : ORTHO_W, H = wide ? ORTHO_SD_H : ORTHO_H;
  // Half sizes: at scale 1 the picture is W wide and about 0.571 of H high. W and H are the 4:3
  // measures on a wide screen, but the centre below uses the real ones, so the picture stays in
  // the middle.
  const float hw = 0.5f * W * (d ? d->centerScaleWidth : 1.0f), hh = 0.2857f * H * (d ? d->centerScaleHeight : 1.0f);
  const float cx = 0.5f * ORTHO_W, cy = (0.5f + (d ? d->centerYOffset : 0.0f)) * ORTHO_H;
  GL_PushOrtho();
  TexturedBlend();
  glColor4f(1, 1, 1, o->mTitleCenterAlpha);
  glBindTexture(GL_TEXTURE_2D, o->mpTexCenter->Name());
  RenderPiece(cx - hw, cy - hh, 2.0f * hw, 2.0f * hh, 0);
  // The prompt waits until the centre picture has reached exactly full alpha.
  if (o->mbTitleRunning && o->mTitleCenterAlpha == 1.0f) o->RenderPressToContinue();
  GL_PopOrtho();
}

// The prompt's picture (streamed on first use) and its blinking text, from
StreamDataEntry* Overlay::HostStreamDescTexture(u32 name) {
  HostNamesGiver given("overlay", DescMgr::HostNameOf(SafeDesc()));  // a picture not there is named
  return name ? TexRomStr::Create(name, 0, 0) : nullptr;
}

// the desc's "continueprompt" group; inside the 2-D projection.
void Overlay::RenderPressToContinue() {
  const OverlayDesc* d = Desc();
  if (!d) return;
  if (d->contTextureWii || d->contTexturePs2) {
    // The unit is requested once and kept until FreeContinuePrompt. Until it is ready the picture
    // is left out, but the text is still drawn.
    if (!mpContinueUnit) mpContinueUnit = HostStreamDescTexture(d->contTextureWii);
    if (Ready(mpContinueUnit)) {
      TexturedBlend();
      glColor4f(1, 1, 1, 1);
      glBindTexture(GL_TEXTURE_2D, d->contTextureWii);
      RenderPiece(d->contX * ORTHO_W, d->contY * ORTHO_H, d->contWidth * ORTHO_W, d->contHeight * ORTHO_H, 0);
    }
  }
  if (d->contText) {
    const float a = d->contAlpha * BlinkAlpha(d->contStayTime, d->contFadeTime);
    if (const char* text = DB_GetString(d->contText)) {  // null before the string table exists
      glTextMgr::SetScale(d->contWidth, d->contHeight);
      glTextMgr::printWrapNow(d->contX * ORTHO_W, d->contY * ORTHO_H, 20.0f, 0.8f * ORTHO_W, d->contColor[0],
                              d->contColor[1], d->contColor[2], a, glTextBase::CENTRE,
                              Keystone::Crc32((int)kPromptFont), "%s", text);
      // The scale stays set in the text manager, so without this later text would be drawn at the
      // prompt's size.
      glTextMgr::SetScale(1.0f, 1.0f);
    }
  }
}

void Overlay::FreeContinuePrompt() {
  if (mpContinueUnit) mpContinueUnit->Delete(0);
  // Cleared so that a second call does nothing and the next prompt streams the picture again.
  mpContinueUnit = nullptr;
}

void Overlay::Render() {
  Overlay* o = mpOverlay;
  if (!o) return;
  const bool system = o->mSystemConditions > 0;
  const bool shown = o->mbOverlayShown != 0;
  const bool visible = o->mbElementsVisible != 0;
  if (o->mpMovie && !o->mbMovieNoSkip) {
    // While a movie plays only the movie and its subtitles are drawn (the
    // system layers during a system condition); a failed one draws nothing.
    if (system || o->mbSystemLayersShown) {
      // This path ignores mbElementsVisible, unlike the one without a movie.
      RenderObj_AddCB(16, 4, RenderSysElemCB, nullptr, nullptr);
    } else if (!o->MovieStartFailed()) {
      RenderObj_AddCB(13, 0, RenderMovieCB, nullptr, nullptr);
      // Without a game state to ask, subtitles count as switched on.
      SubtitleMgr::Render(GameState::pGS ? (int)GameState::pGS->isSubtitlesDisplayed() : 1);
    }
    return;
  }
  if (!system && shown) RenderObj_AddCB(12, 4, RenderEffectsCB, nullptr, nullptr);
  if (o->mbHostGammaRamp) RenderObj_AddCB(12, 4, HostRenderGammaRampCB, nullptr, nullptr);
  if (visible && (system || o->mbSystemLayersShown)) RenderObj_AddCB(16, 4, RenderSysElemCB, nullptr, nullptr);
  if (visible && shown) {
    RenderObj_AddCB(13, 0, RenderCB, nullptr, nullptr);
    RenderObj_AddCB(13, 4, RenderElementsCB, nullptr, nullptr);
  }
  if (o->mpUnderwater) o->mpUnderwater->Render();
  // Queued even with no bars, because the callback also clears the bar and flags during a lock.
  RenderObj_AddCB(13, 0, RenderCutsceneCB, nullptr, nullptr);
  SubtitleMgr::Render(GameState::pGS ? (int)GameState::pGS->isSubtitlesDisplayed() : 1);
  if (o->mIris.state != OverlayIris::IDLE) RenderObj_AddCB(15, 4, RenderIrisCB, nullptr, nullptr);
  if (o->mbLoadingIcon) RenderObj_AddCB(15, 4, RenderLoadingIconCB, nullptr, nullptr);
  if (o->mbStartMissionPrompt) RenderObj_AddCB(15, 4, RenderStartMissionPromptIconCB, nullptr, nullptr);
  if (o->mFadeAmount > 0.0f) RenderObj_AddCB(13, 4, RenderFadeCB, nullptr, nullptr);
  if (o->mBanIconAlpha > 0.0f && shown) RenderObj_AddCB(16, 0, RenderHBMBanIconCB, nullptr, nullptr);
  // System screens keep their pointer while they have a button to point at.
  if (SafeDesc() && (!system || o->mnSystemButtons > 0)) RenderObj_AddCB(16, 4, RenderCursorCB, nullptr, nullptr);
}
