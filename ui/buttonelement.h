// ButtonElement: an invisible pointer hot spot of the overlay, a rectangle
// that may be turned about its centre. It watches the remote pointer of each
// controller channel and calls script functions (by name hash) when a
// pointer enters or leaves it, or when its chosen button is newly pressed
// while a pointer is over it. Script-visible ("buttonelement") but not an
// OverlayElement: no layer, alpha, effects or shared element methods. The
// overlay keeps buttons in its button and system-button lists and deletes
// them. Main thread only.
#pragma once

#include "script/scriptfunctionref.h"
#include "script/zephyrobject.h"
#include "ui/overlay_hostnames.h"

class ButtonElement : public ZephyrObject {
 public:
  static constexpr int TYPE = (int)0xF6FCA65B;  // "buttonelement"
  static constexpr int NUM_CHANNELS = 4;

  // Pixels; remapped for the anchor on a wide screen. selector: 0 A, 1 B,
  // 2 Z, 3 C; any other never sees a press.
  ButtonElement(float x, float y, float width, float height, int hoverCallback, int pressCallback, int selector,
                int anchor);
  ~ButtonElement() override;

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();

  // One pass for controller channel 0..3 (others are ignored). The
  // callbacks run at once; one of them may delete this button, after which
  // the update touches nothing more.
  void Update(int channel, float dt);
  // Whether the pixel point lies inside the turned rectangle (edges count).
  bool Contains(float px, float py) const;
  void ComputeCorners();
  // Host: logs a pointer coming onto or leaving the button.
  void HostReportHover(int channel, const char* what) const;

  static void DSetEnabled(int nArgs, int resultSlot);
  static void DRemove(int nArgs, int resultSlot);
  static void DSetPos(int nArgs, int resultSlot);
  static void DSetXPos(int nArgs, int resultSlot);
  static void DSetYPos(int nArgs, int resultSlot);
  static void DAddXPos(int nArgs, int resultSlot);
  static void DAddYPos(int nArgs, int resultSlot);
  static void DSetHeight(int nArgs, int resultSlot);
  static void DSetWidth(int nArgs, int resultSlot);
  static void DSetUserData(int nArgs, int resultSlot);
  static void DSetCallbacks(int nArgs, int resultSlot);
  static void DSetPlayerCB(int nArgs, int resultSlot);
  static void DSetAngle(int nArgs, int resultSlot);

  float mX, mY;
  float mWidth, mHeight;
  s8 mbEnabled;
  s8 mbHandled;
  s8 mbPlayerArg;
  s8 mabHover[NUM_CHANNELS];
  u32 mHoverCallback;
  u32 mPressCallback;
  u32 mButtonMask;
  s32 mAnchor;
  float mAngle;
  float maCornerX[4], maCornerY[4];  // top-left, bottom-left, bottom-right, top-right
  VM::VarType mUserData;
  HostScriptFunctionRef mUserDataLock;  // Host: the lock on mUserData's object, if it is one
  HostKeptNames mHostNames;             // Host: its callbacks' names, from the calls that handed them
  static VM::VMObject* mpClass;

 private:
  // Calls fn with the optional leading number, then the user data and the
  // player number as set; false when the call deleted this button.
  bool CallBack(u32 fn, int leading, float number, int player);
};
