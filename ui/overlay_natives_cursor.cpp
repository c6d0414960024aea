// Natives of the class "overlay" for the pointer cursors, the 3-D cursor,
// the user bits and the stereoscopic settings (see overlay.h). Every native
// acts on Overlay::mpOverlay and answers nil while there is none.
//
// A player number must be 1..4 and have a controller channel; any other
// number changes nothing ("getcursorpos" answers nil). A move time of 0 or
// less puts the cursor at its target at once.

#include "core/controllermgr.h"
#include "gfx/meadow.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptcall.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"

namespace {

// Keyword of "setcursorenable" that keeps the enabled pointer invisible;
// "normal" (0x218568E4) and anything else draw it.
constexpr u32 kKeywordInvisible = 0x3474A6FF;

// The overlay, writing nil into the result first; null when there is none.
Overlay* Begin(int resultSlot) {
  VM::ReturnNil(resultSlot);
  if (!Overlay::mpOverlay) VM::NativeDidNothing();
  return Overlay::mpOverlay;
}

// The player number in the slot when it is 1..4 (truncated) and has a
// controller channel, else 0.
int PlayerArg(const ScriptArgs& a, int slot) {
  if (!VM::IsNumber(a.Arg(slot))) return 0;
  const float f = VM::GetNumber(a.Arg(slot));
  if (!(f >= 1.0f && f < 5.0f)) return 0;
  const int player = (int)f;
  const int c = ControllerMgr::GetInstance() ? ControllerMgr::GetPlayerChannel(player) : -1;
  return c >= 0 && c < 4 ? player : 0;
}

int ChannelOf(int player) { return ControllerMgr::GetPlayerChannel(player); }

// The number argument into *out; nothing changed (reported) for anything
// else.
void NumberArg(int nArgs, const char* where, f32* out) {
  ScriptArgs a(nArgs, where);
  const float f = a.CheckNumber(1);
  if (a.Ok()) *out = f;
}

}  // namespace

// ---- Cursors ---------------------------------------------------------------------------

// (overlay, player [, on [, keyword]]): the keyword is read only with all
// four arguments.
void Overlay::DSetCursorEnable(int nArgs, int r) {
  Overlay* o = Begin(r);
  if (!o) return;
  ScriptArgs a(nArgs, "Overlay::DSetCursorEnable");
  const int player = a.Need(2) ? PlayerArg(a, 1) : 0;
  if (!player) return;
  const int on = nArgs >= 3 ? (a.Arg(2)->value != 0) : 1;
  const int keyword = nArgs >= 4 && a.Arg(3)->value == kKeywordInvisible ? 1 : 0;
  o->SetCursorEnable(player, on, keyword);
}

// (overlay, player, red, green, blue), each 0..255.
void Overlay::DSetCursorColor(int nArgs, int r) {
  Overlay* o = Begin(r);
  ScriptArgs a(nArgs, "Overlay::DSetCursorColor");
  const int player = o ? PlayerArg(a, 1) : 0;
  int rgb[3];
  for (int i = 0; i < 3; i++) rgb[i] = a.CheckInt(2 + i);
  if (!player || !a.Ok()) return;
  for (int i = 0; i < 3; i++) o->maCursorColour[player - 1][i] = (float)rgb[i] / 255.0f;
}

// (overlay, on): channel 0's 3-D cursor; the update switches its pointer.
void Overlay::DSet3DCursorEnable(int nArgs, int r) {
  Overlay* o = Begin(r);
  u32 on;
  if (!o || !ScriptArgs(nArgs, "Overlay::DSet3DCursorEnable").GetWord(1, &on)) return;
  o->mab3DCursor[0] = (u8)on;
  o->mab3DSwitchPending[0] = 1;
}

// (overlay, container id): the container shown as the 3-D cursor; nothing
// until the desc is loaded.
void Overlay::DSet3DCursorMesh(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DSet3DCursorMesh");
  if (!Begin(r) || !a.Need(2)) return;
  auto* d = static_cast<OverlayDesc*>(SafeDesc());
  if (d) d->cursor3dMesh = VM::IsUserdata(a.Arg(1)) ? a.Arg(1)->value : 0;
}

// (overlay, player): {x, y, z = 0, angle = 0} in screen fractions.
void Overlay::DGetCursorPos(int nArgs, int r) {
  Overlay* o = Begin(r);
  ScriptArgs a(nArgs, "Overlay::DGetCursorPos");
  const int player = o && a.Need(2) ? PlayerArg(a, 1) : 0;
  if (!player) return;
  const int c = ChannelOf(player);
  const V_t pos = {o->maCursorX[c] / ORTHO_W, o->maCursorY[c] / ORTHO_H, 0.0f};
  if (VM::VMObject* t = DScriptMgr::PosAngle2Table(&pos, 0.0f)) VM::ReturnTable(r, t);
}

// (overlay, function or nil): the pointer-lost function, held locked.
void Overlay::DSetCursorOffscreenCB(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DSetCursorOffscreenCB");
  if (Overlay* o = Begin(r); o && a.Need(2)) o->mpPointerLostFn.Set(VM::GetFunction(a.Arg(1)));
}

// (overlay, x, y, time, player [, done]): moves cursor player - 1 to (x, y)
// (screen fractions) over time seconds.
void Overlay::DMoveCursorPos(int nArgs, int r) {
  Overlay* o = Begin(r);
  ScriptArgs a(nArgs, "Overlay::DMoveCursorPos");
  const float tx = a.CheckNumber(1) * ORTHO_W, ty = a.CheckNumber(2) * ORTHO_H, time = a.CheckNumber(3);
  const int player = o ? PlayerArg(a, 4) : 0;
  if (!player || !a.Ok()) return;
  const int k = player - 1;
  VM::VMObject* done = VM::GetFunction(a.Arg(5));
  if (!(time > 0.0f)) {
    // No time to move over: at the target now, and done.
    o->mp3DCursorDone.Reset();
    o->mb3DCursorMoving = 0;
    o->maCursorX[k] = tx;
    o->maCursorY[k] = ty;
    if (done) HostScriptCall().Call(done);
    return;
  }
  o->mb3DCursorMoving = 1;
  o->m3DCursorIndex = (s8)k;
  o->m3DCursorDuration = time;
  o->m3DCursorElapsed = 0.0f;
  o->mp3DCursorDone.Set(done);
  o->m3DCursorVelX = (tx - o->maCursorX[k]) / time;
  o->m3DCursorVelY = (ty - o->maCursorY[k]) / time;
}

// ---- User bits -------------------------------------------------------------------------

// (overlay, bit [, on]): clears the bit only when on is given and its value
// word is not 1 (true).
void Overlay::DEnableUserBit(int nArgs, int r) {
  Overlay* o = Begin(r);
  if (!o) return;
  ScriptArgs a(nArgs, "Overlay::DEnableUserBit");
  const u32 bit = a.CheckUnsigned(1);
  if (!a.Ok() || bit >= 32) return;
  if (nArgs >= 3 && a.Arg(2)->value != 1)
    o->mUserBits &= ~(1u << bit);
  else
    o->mUserBits |= 1u << bit;
}

void Overlay::DIsUserBitSet(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DIsUserBitSet");
  const u32 bit = a.CheckUnsigned(1);
  if (Overlay* o = Begin(r); o && a.Ok()) VM::ReturnBool(r, o->IsUserBitSet(bit));
}

// ---- Stereoscopic settings -------------------------------------------------------------

void Overlay::DSet3dEffectEnabled(int nArgs, int r) {
  u32 on;
  if (Begin(r) && ScriptArgs(nArgs, "Overlay::DSet3dEffectEnabled").GetWord(1, &on)) bis3dEffectEnabled = on != 0;
}

void Overlay::DSet3dHalfToningEnabled(int nArgs, int r) {
  u32 on;
  if (Begin(r) && ScriptArgs(nArgs, "Overlay::DSet3dHalfToningEnabled").GetWord(1, &on)) bIsHalfToningEnabled = on != 0;
}

void Overlay::DSet3dColorScheme(int nArgs, int r) {
  if (Begin(r)) NumberArg(nArgs, "Overlay::DSet3dColorScheme", &vColorScheme);
}

void Overlay::DSet3dCameraDistance(int nArgs, int r) {
  if (Begin(r)) NumberArg(nArgs, "Overlay::DSet3dCameraDistance", &vCameraDistance);
}

void Overlay::DSet3dSkewValue(int nArgs, int r) {
  if (Begin(r)) NumberArg(nArgs, "Overlay::DSet3dSkewValue", &vFrustumSkewValue);
}

void Overlay::DGet3dEffectEnabled(int, int r) {
  if (Begin(r)) VM::ReturnBool(r, bis3dEffectEnabled);
}
