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
#include "script/scriptcall.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"

namespace {

// Keyword of "setcursorenable" that keeps the enabled pointer invisible;
// "normal" (0x218568E4) and anything else draw it.
constexpr u32 kKeywordInvisible = 0x3474A6FF;

// Argument i of a call with nArgs slots; nil when it was not given.
const VM::VarType* Arg(int nArgs, int i) {
  static const VM::VarType kNil = {};
  return i < nArgs ? VM::Slot(i) : &kNil;
}
u32 Raw(int nArgs, int i) { return Arg(nArgs, i)->value; }
float Number(int nArgs, int i) { return VM::IsNumber(Arg(nArgs, i)) ? VM::GetNumber(Arg(nArgs, i)) : 0.0f; }

// The overlay, writing nil into the result first; null when there is none.
Overlay* Begin(int resultSlot) {
  VM::ReturnNil(resultSlot);
  return Overlay::mpOverlay;
}

// The player number in the slot when it is 1..4 (truncated) and has a
// controller channel, else 0.
int PlayerArg(int nArgs, int slot) {
  if (!VM::IsNumber(Arg(nArgs, slot))) return 0;
  const float f = VM::GetNumber(slot);
  if (!(f >= 1.0f && f < 5.0f)) return 0;
  const int player = (int)f;
  const int c = ControllerMgr::GetInstance() ? ControllerMgr::GetPlayerChannel(player) : -1;
  return c >= 0 && c < 4 ? player : 0;
}

int ChannelOf(int player) { return ControllerMgr::GetPlayerChannel(player); }

// A truncated number as unsigned; 0 for negatives and NaN.
u32 Unsigned(float f) {
  if (!(f > 0.0f)) return 0;
  return f >= 4294967295.0f ? 0xFFFFFFFFu : (u32)f;
}

// Keeps fn (locked) in *held, dropping what was there.
void Hold(VM::VMObject** held, VM::VMObject* fn) {
  if (fn) VM::LockObject(fn);
  if (*held) VM::UnlockObject(*held);
  *held = fn;
}

// The number argument into *out; false (reported, nothing changed) for
// anything else.
bool NumberArg(int nArgs, const char* name, f32* out) {
  const int slot = 1;
  if (!VM::IsNumber(Arg(nArgs, slot))) {
    VM::Error("*** overlay:%s - Error, argument 1 is not a number ***\n", name);
    return false;
  }
  *out = VM::GetNumber(slot);
  return true;
}

}  // namespace

// ---- Cursors ---------------------------------------------------------------------------

// (overlay, player [, on [, keyword]]): the keyword is read only with all
// four arguments.
void Overlay::DSetCursorEnable(int nArgs, int r) {
  Overlay* o = Begin(r);
  if (!o) return;
  const int player = PlayerArg(nArgs, 1);
  if (!player) return;
  const int on = nArgs >= 3 ? (Raw(nArgs, 2) != 0) : 1;
  const int keyword = nArgs >= 4 && Raw(nArgs, 3) == kKeywordInvisible ? 1 : 0;
  o->SetCursorEnable(player, on, keyword);
}

// (overlay, player, red, green, blue), each 0..255.
void Overlay::DSetCursorColor(int nArgs, int r) {
  Overlay* o = Begin(r);
  const int player = o ? PlayerArg(nArgs, 1) : 0;
  if (!player) return;
  for (int i = 0; i < 3; i++) o->maCursorColour[player - 1][i] = (float)(int)Number(nArgs, 2 + i) / 255.0f;
}

// (overlay, on): channel 0's 3-D cursor; the update switches its pointer.
void Overlay::DSet3DCursorEnable(int nArgs, int r) {
  Overlay* o = Begin(r);
  if (!o) return;
  o->mab3DCursor[0] = (u8)Raw(nArgs, 1);
  o->mab3DSwitchPending[0] = 1;
}

// (overlay, container id): the container shown as the 3-D cursor; nothing
// until the desc is loaded.
void Overlay::DSet3DCursorMesh(int nArgs, int r) {
  if (!Begin(r)) return;
  auto* d = static_cast<OverlayDesc*>(SafeDesc());
  if (d) d->cursor3dMesh = VM::IsUserdata(Arg(nArgs, 1)) ? Raw(nArgs, 1) : 0;
}

// (overlay, player): {x, y, z = 0, angle = 0} in screen fractions.
void Overlay::DGetCursorPos(int nArgs, int r) {
  Overlay* o = Begin(r);
  const int player = o ? PlayerArg(nArgs, 1) : 0;
  if (!player) return;
  const int c = ChannelOf(player);
  const V_t pos = {o->maCursorX[c] / ORTHO_W, o->maCursorY[c] / ORTHO_H, 0.0f};
  if (VM::VMObject* t = DScriptMgr::PosAngle2Table(&pos, 0.0f)) VM::ReturnTable(r, t);
}

// (overlay, function or nil): the pointer-lost function, held locked.
void Overlay::DSetCursorOffscreenCB(int nArgs, int r) {
  if (Overlay* o = Begin(r)) Hold(&o->mpPointerLostFn, VM::GetFunction(Arg(nArgs, 1)));
}

// (overlay, x, y, time, player [, done]): moves cursor player - 1 to (x, y)
// (screen fractions) over time seconds.
void Overlay::DMoveCursorPos(int nArgs, int r) {
  Overlay* o = Begin(r);
  const int player = o ? PlayerArg(nArgs, 4) : 0;
  if (!player) return;
  const int k = player - 1;
  const float tx = Number(nArgs, 1) * ORTHO_W, ty = Number(nArgs, 2) * ORTHO_H, time = Number(nArgs, 3);
  VM::VMObject* done = VM::GetFunction(Arg(nArgs, 5));
  if (!(time > 0.0f)) {
    // No time to move over: at the target now, and done.
    Hold(&o->mp3DCursorDone, nullptr);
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
  Hold(&o->mp3DCursorDone, done);
  o->m3DCursorVelX = (tx - o->maCursorX[k]) / time;
  o->m3DCursorVelY = (ty - o->maCursorY[k]) / time;
}

// ---- User bits -------------------------------------------------------------------------

// (overlay, bit [, on]): clears the bit only when on is given and its value
// word is not 1 (true).
void Overlay::DEnableUserBit(int nArgs, int r) {
  Overlay* o = Begin(r);
  if (!o) return;
  const u32 bit = Unsigned(Number(nArgs, 1));
  if (bit >= 32) return;
  if (nArgs >= 3 && Raw(nArgs, 2) != 1)
    o->mUserBits &= ~(1u << bit);
  else
    o->mUserBits |= 1u << bit;
}

void Overlay::DIsUserBitSet(int nArgs, int r) {
  if (Overlay* o = Begin(r)) VM::ReturnBool(r, o->IsUserBitSet(Unsigned(Number(nArgs, 1))));
}

// ---- Stereoscopic settings -------------------------------------------------------------

void Overlay::DSet3dEffectEnabled(int nArgs, int r) {
  if (Begin(r)) bis3dEffectEnabled = Raw(nArgs, 1) != 0;
}

void Overlay::DSet3dHalfToningEnabled(int nArgs, int r) {
  if (Begin(r)) bIsHalfToningEnabled = Raw(nArgs, 1) != 0;
}

void Overlay::DSet3dColorScheme(int nArgs, int r) {
  if (Begin(r)) NumberArg(nArgs, "set3dcolorscheme", &vColorScheme);
}

void Overlay::DSet3dCameraDistance(int nArgs, int r) {
  if (Begin(r)) NumberArg(nArgs, "set3dcameradistance", &vCameraDistance);
}

void Overlay::DSet3dSkewValue(int nArgs, int r) {
  if (Begin(r)) NumberArg(nArgs, "set3dskewvalue", &vFrustumSkewValue);
}

void Overlay::DGet3dEffectEnabled(int, int r) {
  if (Begin(r)) VM::ReturnBool(r, bis3dEffectEnabled);
}
