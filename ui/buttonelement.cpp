// ButtonElement (see buttonelement.h). Button coordinates run from the top
// of the screen down, as the pointer's do: (x, y) is the top-left corner.
// The user data is a script value the button keeps; an object held there is
// locked so that it outlives the collector until it is replaced.

#include "ui/buttonelement.h"

#include <cmath>
#include <cstdio>

#include "core/boot_all.h"
#include "core/controllermgr.h"
#include "core/input.h"
#include "gfx/meadow.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptcall.h"
#include "ui/overlay.h"
#include "ui/overlayelement.h"

// Turns pointer positions and button presses into script calls for a rectangle that may be
// rotated. Update runs per controller channel, tests the pointer with Contains against cached
// corners, and uses one hover flag per channel to notice entering and leaving. Calls go through
// CallBack, which uses two file-level variables to learn whether the script deleted the button
// meanwhile. Script setters that change the shape end in Reshape, which refreshes the corners.
VM::VMObject* ButtonElement::mpClass = nullptr;

namespace {

// The button whose update is running, and whether a callback deleted it.
ButtonElement* spUpdating = nullptr;
bool sbUpdatingDeleted = false;

// An unknown selector gives an empty mask, which matches no press, so such a button can only
// hover.
u32 SelectorMask(int selector) {
  switch (selector) {
    case 0: return INPUT_BUTTON_A;
    case 1: return INPUT_BUTTON_B;
    case 2: return INPUT_BUTTON_Z;
    case 3: return INPUT_BUTTON_C;
    default: return 0;
  }
}

}  // namespace

ButtonElement::ButtonElement(float x, float y, float width, float height, int hoverCallback, int pressCallback,
                             int selector, int anchor)
    : mX(OverlayElement::GetHDPosX(anchor, x)), mY(OverlayElement::GetHDPosY(anchor, y)),
      mWidth(OverlayElement::GetHDPosW(anchor, width)), mHeight(OverlayElement::GetHDPosH(anchor, height)),
      mbEnabled(1), mbHandled(0), mbPlayerArg(0), mabHover(), mHoverCallback((u32)hoverCallback),
      mPressCallback((u32)pressCallback), mButtonMask(SelectorMask(selector)), mAnchor(anchor), mAngle(0.0f),
      maCornerX(), maCornerY(), mUserData() {
  // CallBack tests this value for nil to decide whether the script receives user data at all.
  VM::SetNil(&mUserData);
  mHostNames.FromCall({mHoverCallback, mPressCallback}, "script function");
  // Comes last because it reads the position, size and angle set above; Contains looks at nothing
  // but its result.
  ComputeCorners();
}

ButtonElement::~ButtonElement() {
  // Tells a CallBack still running for this button that the object is gone; the flag lies outside
  // the object so that it can still be read afterwards.
  if (spUpdating == this) sbUpdatingDeleted = true;
}

bool ButtonElement::IsZephyrType(int typeCrc) { return typeCrc == TYPE || ZephyrObject::IsZephyrType(typeCrc); }

namespace {

// The third field counts the button itself: setpos has 3 for two numbers. The -1 of setuserdata
// allows the value to be left out.
const ScriptClassRow kButtonelementClassRows[] = {
    {"setenabled", nullptr, 2, ButtonElement::DSetEnabled},
    {"remove", nullptr, 1, ButtonElement::DRemove},
    {"setpos", nullptr, 3, ButtonElement::DSetPos},
    {"setxpos", nullptr, 2, ButtonElement::DSetXPos},
    {"setypos", nullptr, 2, ButtonElement::DSetYPos},
    {"addxpos", nullptr, 2, ButtonElement::DAddXPos},
    {"addypos", nullptr, 2, ButtonElement::DAddYPos},
    {"setheight", nullptr, 2, ButtonElement::DSetHeight},
    {"setwidth", nullptr, 2, ButtonElement::DSetWidth},
    {"setuserdata", nullptr, -1, ButtonElement::DSetUserData},
    {"setcallbacks", nullptr, 3, ButtonElement::DSetCallbacks},
    {"setplayercb", nullptr, 2, ButtonElement::DSetPlayerCB},
    {"setangle", nullptr, 2, ButtonElement::DSetAngle},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kButtonelementClassRowsListed("buttonelement", {kButtonelementClassRows});

}  // namespace

VM::VMObject* ButtonElement::GetZephyrClass() {
  return ScriptClass_Build(&mpClass, "buttonelement", kButtonelementClassRows);
}

void ButtonElement::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

// Must run after every change of position, size or angle. Corners go top left, bottom left, bottom
// right, top right, turned about the centre; with y running down, a positive angle turns
// anticlockwise on screen. A 200 by 100 button at (0, 0) has centre (100, 50), and at 90 degrees
// its top left corner moves to (50, 150).
void ButtonElement::ComputeCorners() {
  const float a = mAngle * 3.1415927f / 180.0f;
  const float c = cosf(a), s = sinf(a);
  const float cx = mX + 0.5f * mWidth, cy = mY + 0.5f * mHeight;
  const float px[4] = {mX, mX, mX + mWidth, mX + mWidth};
  const float py[4] = {mY, mY + mHeight, mY + mHeight, mY};
  for (int k = 0; k < 4; k++) {
    maCornerX[k] = cx + c * (px[k] - cx) + s * (py[k] - cy);
    maCornerY[k] = cy - s * (px[k] - cx) + c * (py[k] - cy);
  }
}

// Checks which side of each edge the point is on; a point exactly on an edge counts as inside. For
// an unrotated button at (0, 0) of height 100, the left edge gives -100 * px: -1000 for px = 10,
// inside, and 100 for px = -1, outside. The sign relies on the corner order of ComputeCorners.
bool ButtonElement::Contains(float px, float py) const {
  for (int k = 0; k < 4; k++) {
    // The mask wraps the last corner back to the first, closing the outline.
    const int n = (k + 1) & 3;
    const float side =
        (py - maCornerY[k]) * (maCornerX[n] - maCornerX[k]) - (px - maCornerX[k]) * (maCornerY[n] - maCornerY[k]);
    if (side > 0.0f) return false;
  }
  return true;
}

// Returns whether the caller may go on using the button. The script gets the leading number if
// asked for, then the user data unless nil, then the player. The player is passed only along with
// user data, even when mbPlayerArg is set.
bool ButtonElement::CallBack(u32 fn, int leading, float number, int player) {
  // Having nothing to call counts as success, so a button without a hover callback still goes on
  // to its press check.
  if (!fn || !VM::IsCreated()) return true;
  HostScriptCall c;
  if (leading) c.Number(number);
  if (!VM::IsNil(&mUserData)) {
    c.Value(mUserData);
    if (mbPlayerArg) c.Number((float)player);
  }
  // A script may set off another button's callback inside this one, so the outer state is kept in
  // locals and put back afterwards.
  ButtonElement* outer = spUpdating;
  const bool outerDeleted = sbUpdatingDeleted;
  spUpdating = this;
  sbUpdatingDeleted = false;
  {
    HostNamesHandAgain again(mHostNames.Names());  // read as it opens: the call may delete the button
    c.Call(fn);
  }
  // Must be read before the outer state is restored, which overwrites the flag.
  const bool alive = !sbUpdatingDeleted;
  spUpdating = outer;
  sbUpdatingDeleted = outerDeleted;
  // If the button was deleted, the short circuit keeps mbEnabled from being read out of a dead
  // object.
  return alive && mbEnabled;
}

// Host: the log shows each pointer that comes onto or leaves a button.
void ButtonElement::HostReportHover(int channel, const char* what) const {
  OSReport("ButtonElement: pointer %d %s the button at (%g, %g)\n", channel, what, mX, mY);
}

void ButtonElement::Update(int channel, float) {
  // The range check must come before the channel is used as an index into mabHover.
  if (!mbEnabled || channel < 0 || channel >= NUM_CHANNELS) return;
  Input* in = ControllerMgr::GetInstance() ? ControllerMgr::GetChannelInput(channel) : nullptr;
  const int player = ControllerMgr::GetInstance() ? ControllerMgr::GetChannelPlayer(channel) : 0;
  const bool connected = in && in->connected;
  // A channel without a pointer keeps this spot, just off the top left of the screen.
  float px = -1.0f, py = -1.0f;
  if (connected && (in->flags & INPUT_FLAG_POINTER)) {
    // Maps -1..1 to screen units. An x of 0 gives half of ORTHO_W; y is flipped, so 1 gives 0 at
    // the top and -1 gives ORTHO_H at the bottom.
    px = (in->pointerX + 1.0f) * 0.5f * ORTHO_W;
    py = (in->pointerY - 1.0f) / -2.0f * ORTHO_H;
  }
  if (connected && Contains(px, py)) {
    const bool entered = !mabHover[channel];
    // Set before the callback, since afterwards the button may be gone, or its flags cleared by
    // DSetEnabled.
    mabHover[channel] = 1;
    if (entered) HostReportHover(channel, "comes onto");
    // A callback may disable or delete the button: nothing more is done then.
    if (entered && !CallBack(mHoverCallback, 1, 0.0f, player)) return;
    // A press counts only while the pointer is on the button, and may come in the same update as
    // the entry. The result can be ignored because nothing touches the button afterwards.
    if (mPressCallback && (in->pressed & mButtonMask)) CallBack(mPressCallback, 0, 0.0f, player);
    return;
  }
  // A controller that disconnects while on the button also ends up here and counts as leaving.
  const bool left = mabHover[channel];
  mabHover[channel] = 0;
  if (!left) return;
  HostReportHover(channel, "leaves");
  // The hover callback serves both ways: its first argument is 0 on entering and 1 on leaving.
  CallBack(mHoverCallback, 1, 1.0f, player);
}

// ---- Script methods ------------------------------------------------------------------

namespace {

ButtonElement* ThisButton(const char* name) {
  return ScriptClass_This<ButtonElement>(ButtonElement::TYPE, "ButtonElement", name);
}

// The button and its number arguments 1..count in v; null (reported) otherwise.
ButtonElement* ButtonWithNumbers(int nArgs, const char* name, float* v, int count, int r) {
  // Nil is set before any check, so a failed call already has its result.
  VM::ReturnNil(r);
  ButtonElement* b = ThisButton(name);
  if (!b) return nullptr;
  char where[64];
  snprintf(where, sizeof where, "ButtonElement::%s", name);
  return OverlayElement::HostNumberArgs(nArgs, where, v, count) ? b : nullptr;
}

// Selects the full ORTHO size as the unit for DAddXPos and DAddYPos, which otherwise use the
// ORTHO_SD size.
bool WideAnchor6(const ButtonElement* b) { return Quickstep_isWideScreen && b->mAnchor == 6; }

// A setter's new place, size and angle; the same ones as before leave the
// button as it was, and the call did nothing.
void Reshape(ButtonElement* b, float x, float y, float w, float h, float angle) {
  if (b->mX == x && b->mY == y && b->mWidth == w && b->mHeight == h && b->mAngle == angle)
    return VM::NativeDidNothing();
  b->mX = x;
  b->mY = y;
  b->mWidth = w;
  b->mHeight = h;
  b->mAngle = angle;
  // Without this, Contains would go on testing the old outline.
  b->ComputeCorners();
}

}  // namespace

void ButtonElement::DSetEnabled(int nArgs, int r) {
  VM::ReturnNil(r);
  ButtonElement* b = ThisButton("DSetEnabled");
  ScriptArgs a(nArgs, "ButtonElement::DSetEnabled");
  if (!b || !a.Need(2)) return;
  const VM::VarType* v = a.Arg(1);
  // Only a real boolean is accepted; a number is reported and changes nothing.
  if (v->type != VM::T_BOOLEAN) {
    VM::Error("*** ButtonElement::DSetEnabled - Error, value passed in is not a bool ***\n");
    return;
  }
  // Enabling again forgets the pointers on it (their hover is called anew).
  bool hovered = false;
  for (s8& h : b->mabHover) {
    hovered = hovered || h != 0;
    h = 0;
  }
  const s8 on = (s8)(v->value != 0);
  // Clearing a hover flag counts as a change, even when the enabled state stays the same.
  if (!hovered && b->mbEnabled == on) return VM::NativeDidNothing();  // already so
  b->mbEnabled = on;
}

void ButtonElement::DRemove(int, int r) {
  VM::ReturnNil(r);
  ButtonElement* b = ThisButton("DRemove");
  if (!b) return;
  // Disabled before removal, so that if this runs inside the button's own hover callback, CallBack
  // returns false and Update stops.
  b->mbEnabled = 0;
  if (Overlay::mpOverlay) Overlay::mpOverlay->RemoveButtonElement(b);
}

void ButtonElement::DSetPos(int nArgs, int r) {
  float v[2];
  if (ButtonElement* b = ButtonWithNumbers(nArgs, "DSetXPos", v, 2, r)) {
    // Arguments are fractions of the screen: 0.5 is half of ORTHO_W before the anchor's
    // conversion. Both axes go through one Reshape, so the corners are computed once.
    Reshape(b, OverlayElement::GetHDPosX(b->mAnchor, v[0] * ORTHO_W),
            OverlayElement::GetHDPosY(b->mAnchor, v[1] * ORTHO_H), b->mWidth, b->mHeight, b->mAngle);
  }
}

void ButtonElement::DSetXPos(int nArgs, int r) {
  float v[1];
  if (ButtonElement* b = ButtonWithNumbers(nArgs, "DSetXPos", v, 1, r)) {
    // The stored y is already converted and is passed as it is; a second conversion could shift
    // it.
    Reshape(b, OverlayElement::GetHDPosX(b->mAnchor, v[0] * ORTHO_W), b->mY, b->mWidth, b->mHeight, b->mAngle);
  }
}

void ButtonElement::DSetYPos(int nArgs, int r) {
  float v[1];
  if (ButtonElement* b = ButtonWithNumbers(nArgs, "DSetYPos", v, 1, r)) {
    Reshape(b, b->mX, OverlayElement::GetHDPosY(b->mAnchor, v[0] * ORTHO_H), b->mWidth, b->mHeight, b->mAngle);
  }
}

void ButtonElement::DAddXPos(int nArgs, int r) {
  float v[1];
  if (ButtonElement* b = ButtonWithNumbers(nArgs, "DAddXPos", v, 1, r)) {
    // The step is added to the converted position without going through GetHDPosX: 0.1 moves the
    // button by a tenth of the chosen width.
    Reshape(b, b->mX + v[0] * (WideAnchor6(b) ? ORTHO_W : ORTHO_SD_W), b->mY, b->mWidth, b->mHeight, b->mAngle);
  }
}

void ButtonElement::DAddYPos(int nArgs, int r) {
  float v[1];
  if (ButtonElement* b = ButtonWithNumbers(nArgs, "DAddYPos", v, 1, r)) {
    Reshape(b, b->mX, b->mY + v[0] * (WideAnchor6(b) ? ORTHO_H : ORTHO_SD_H), b->mWidth, b->mHeight, b->mAngle);
  }
}

void ButtonElement::DSetHeight(int nArgs, int r) {
  float v[1];
  if (ButtonElement* b = ButtonWithNumbers(nArgs, "DSetHeight", v, 1, r)) {
    // mY stays, so the centre moves with the height, and a rotated button then turns about the new
    // centre.
    Reshape(b, b->mX, b->mY, b->mWidth, OverlayElement::GetHDPosH(b->mAnchor, v[0] * ORTHO_H), b->mAngle);
  }
}

void ButtonElement::DSetWidth(int nArgs, int r) {
  float v[1];
  if (ButtonElement* b = ButtonWithNumbers(nArgs, "DSetWidth", v, 1, r)) {
    Reshape(b, b->mX, b->mY, OverlayElement::GetHDPosW(b->mAnchor, v[0] * ORTHO_W), b->mHeight, b->mAngle);
  }
}

void ButtonElement::DSetUserData(int nArgs, int r) {
  VM::ReturnNil(r);
  ButtonElement* b = ThisButton(nullptr);
  if (!b) return;
  VM::VarType v;
  VM::SetNil(&v);
  // Two arguments mean the button and one value; any other count stores nil and so clears the
  // data.
  if (nArgs == 2) v = *ScriptArgs(nArgs, "ButtonElement::DSetUserData").Arg(1);
  if (v.type == b->mUserData.type && v.value == b->mUserData.value) return VM::NativeDidNothing();  // already so
  // The lock must change together with the value, or the button could hold an object that the
  // collector is free to take.
  b->mUserDataLock.Set(VM::ObjectOf(&v));
  b->mUserData = v;
}

void ButtonElement::DSetCallbacks(int nArgs, int r) {
  VM::ReturnNil(r);
  ButtonElement* b = ThisButton(nullptr);
  ScriptArgs a(nArgs, "ButtonElement::DSetCallbacks");
  if (!b || !a.Need(3)) return;
  // An argument that is not userdata keeps the present callback, so a script can replace just one
  // of the two.
  const u32 hover = VM::IsUserdata(a.Arg(1)) ? a.Arg(1)->value : b->mHoverCallback;
  const u32 press = VM::IsUserdata(a.Arg(2)) ? a.Arg(2)->value : b->mPressCallback;
  if (hover == b->mHoverCallback && press == b->mPressCallback) return VM::NativeDidNothing();  // already so
  b->mHoverCallback = hover;
  b->mPressCallback = press;
  b->mHostNames.FromCall({hover, press}, "script function");
}

void ButtonElement::DSetPlayerCB(int nArgs, int r) {
  VM::ReturnNil(r);
  u32 on;
  if (ButtonElement* b = ThisButton(nullptr); b && ScriptArgs(nArgs, "ButtonElement::DSetPlayerCB").GetWord(1, &on))
    VM::HostNativeSet(&b->mbPlayerArg, (s8)(on & 0xFF));
}

void ButtonElement::DSetAngle(int nArgs, int r) {
  float v[1];
  if (ButtonElement* b = ButtonWithNumbers(nArgs, "DAddRotation", v, 1, r)) {
    // Sets the angle in degrees outright rather than adding to it: 90 given twice stays 90, and
    // the second call does nothing.
    Reshape(b, b->mX, b->mY, b->mWidth, b->mHeight, v[0]);
  }
}
