// The overlay's pointer cursors: the per-player 2-D cursor switch, the 3-D
// cursor placed in front of the camera and its scripted move (see overlay.h).

#include <utility>

#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "core/boot_all.h"
#include "core/brixmtx.h"
#include "core/controllermgr.h"
#include "gfx/meadow.h"
#include "gfx/scene.h"
#include "host/mtx.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"

namespace {

// Switches and places cursors from per-channel arrays that callers address by player number.
// ChannelOf turns the number into a channel 0 to 3, or -1 without a ControllerMgr or a usable
// channel, so callers test for -1 before indexing. Set3DCursorPos puts the cursor mesh in the
// world, and Update3DCursorMove drives it while a scripted move runs.
int ChannelOf(int player) {
  const int c = ControllerMgr::GetInstance() ? ControllerMgr::GetPlayerChannel(player) : -1;
  return c >= 0 && c < 4 ? c : -1;
}

}  // namespace

void Overlay::SetCursorEnable(int player, int on, int keywordValue) {
  const int c = ChannelOf(player);
  if (c < 0) return;
  mab2DCursor[c] = (u8)(on != 0);
  // GetCursorEnable answers 0 while this mark is set, even for a cursor just switched on.
  mab2DSwitchPending[c] = 1;
  mCursorSettings = (s8)(on ? keywordValue : 0);
}

int Overlay::GetCursorEnable(int player) const {
  const int c = ChannelOf(player);
  return c >= 0 && mab2DCursor[c] != 0 && mab2DSwitchPending[c] == 0 ? 1 : 0;
}

int Overlay::Get3DCursorEnable(int player) const {
  const int c = ChannelOf(player);
  // Read as a signed byte: a stored 0xFF comes back as -1.
  return c >= 0 ? (int)(s8)mab3DCursor[c] : 0;
}

void Overlay::Set3DCursorPos(Overlay* o, float dt) {
  const auto* d = static_cast<const OverlayDesc*>(SafeDesc());
  if (!o || !d || !d->cursor3dMesh) return;
  ComponentContainer* cursor = ComponentContainerMgr::FindContainer((int)d->cursor3dMesh);
  if (!cursor) return;
  float sx, sy;
  if (o->mb3DCursorMoving) {
    const int k = o->m3DCursorIndex;
    // A scripted move advances the stored position itself, so each call during one adds another
    // step.
    sx = o->maCursorX[k] += o->m3DCursorVelX * dt;
    sy = o->maCursorY[k] += o->m3DCursorVelY * dt;
  } else {
    const int c = ChannelOf(1);
    sx = c >= 0 ? o->maCursorX[c] : -1.0f;
    sy = c >= 0 ? o->maCursorY[c] : -1.0f;
  }
  // The pointer position becomes a fraction of the ortho screen: sx at half of ORTHO_W adds half
  // of cursor3dWidth.
  float x = d->cursor3dPos[0] + d->cursor3dWidth * (sx / ORTHO_W);
  float y = d->cursor3dPos[1] + d->cursor3dHeight * (sy / ORTHO_H);
  if (Quickstep_isWideScreen) {
    x *= 1.05f - 16.0f / ORTHO_W;
    y *= 0.8f + 16.0f / ORTHO_H;
  }
  Mtx_t m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, d->cursor3dPos[2], 1}}};
  // The translation sits in the last row, so the camera's matrix goes on the right.
  PSMTX44Concat(m.m, Meadow_CamToWorldMtx.m, m.m);
  const float* a = d->cursor3dAngle;
  if (a[0] > 0.0f || a[1] > 0.0f || a[2] > 0.0f) {
    Mtx_t r;
    Mtx_Euler(&r, a[0], a[1], a[2]);
    // With the rotation on the left the mesh turns about its own origin and keeps its place.
    PSMTX44Concat(r.m, m.m, m.m);
  }
  cursor->SetMtx(&m);  // marks it movable (0x100)
  cursor->SetCompMtx(&m);
}

// The "movecursorpos" animation: the cursor moves while it runs; at its
// end the done function is called once and forgotten.
void Overlay::Update3DCursorMove(float dt) {
  const auto* d = static_cast<const OverlayDesc*>(SafeDesc());
  if (!mb3DCursorMoving || !d || !d->cursor3dMesh) return;
  m3DCursorElapsed += dt;
  if (m3DCursorElapsed < m3DCursorDuration) {
    Set3DCursorPos(this, dt);
    return;
  }
  mb3DCursorMoving = 0;
  // The flag and the function are cleared before the call, so the function can start another move.
  HostScriptFunctionRef done = std::move(mp3DCursorDone);
  if (done) HostScriptCall().Call(done.Get());
}
