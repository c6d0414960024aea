// Home-button menu host layer: the console's home-button menu library as the
// game calls it, standing in as a small menu of our own drawn through GX.
//
// Three choices in a column over a dimmed frame: close (back to the game),
// reset, and return to the system menu. The menu reads the controller record
// it is handed each frame: UP and DOWN move the highlight; a pointer moves it
// to the button under it only when it moves while the menu is open. One at
// rest leaves the highlight be: where it was when the menu opened, and where
// it first shows on the menu's second frame (the status of the frame that
// opened the menu was read before the menu switched the pointer on); one
// that shows later (a stick pushed out, a mouse coming back over the frame)
// has moved. A takes the button under the pointer while the pointer is on
// the screen (none away from every button), else the highlighted one; PLUS
// takes the highlighted one; B or HOME closes. Buttons count when newly pressed: what a remote holds when it
// is first seen after HBMInit (the HOME press that opened the menu) is
// ignored. Each choice is logged ("HBM: "Reset" taken").
//
// The window's live input (host/pad_live.cpp) fits its inputs to that rule
// on the frame A is pressed while the menu is open: a key's A carries no
// pointer (the highlighted button; Return is PLUS), a mouse click the mouse's place even in
// the bars beside the picture (off the screen: no button), the pad's A the
// right stick's place while it is out of its dead zone, else no pointer.
// A choice closes the menu at once: HBMCalc returns -1 while the menu is open
// and the choice (0 or more) from then on.
//
// The layout is ours: the archives, message table, configuration text and
// work memory of the data record are accepted and not read; no memory is
// taken from them. The menu plays no sound. HBMDraw sets up GX itself, in a
// centred space 480 units high and 608 wide (times the record's wide-screen
// scale when the adjust flag is on, so that the menu keeps its shape on a
// wide screen), using vertex format 7 and texture map 0; the caller restores
// its own state afterwards. Main thread only.
#pragma once

#include "host/pad.h"
#include "host/types.h"

// Choices (HBMGetSelectBtnNum, HBMCalc once closed).
constexpr s32 HBM_SELECT_NULL = -1;  // no choice yet: the menu is open
constexpr s32 HBM_SELECT_CLOSE = 0;
constexpr s32 HBM_SELECT_RETURN_TO_MENU = 1;
constexpr s32 HBM_SELECT_RESET = 2;

// What the game hands HBMCreate, in the order it fills it.
struct HBMDataRecord {
  const void* layoutArchive;
  const void* speakerArchive;
  const void* messageTable;
  const void* configText;
  void* workMemory;
  u32 reserved0;
  u32 reserved1;
  s32 language;  // console language
  u32 reserved2;
  u32 flag;       // 3 or 0, as the game chose
  u32 iconSize;   // bytes of the icon file
  u32 workSize;   // bytes of workMemory
  f32 tvScale;    // 1.2 on a PAL set, else 1.0
  f32 wideScale;  // 416 / 304 on a wide screen, else 1.0
  f32 scale;      // 1.0
  u32 reserved3;
};

// The controller record of one frame: per channel the newest status (null:
// no remote), the pointer position (-1..1 on screen, y up) and device type.
struct HBMControllerChannel {
  const KPADStatus* kpad;
  f32 x, y;
  u32 devType;
};
struct HBMController {
  HBMControllerChannel channel[WPAD_MAX_CONTROLLERS];
};

// Keeps a copy of the record. FALSE (nothing created) for a null record.
BOOL HBMCreate(const HBMDataRecord* record);
// Forgets the record; the menu is closed until the next create and init.
void HBMDelete();
// Opens the menu: cursor on close, no choice, remotes seen afresh.
void HBMInit();
// On: the menu is scaled by the record's wide-screen scale (see above).
void HBMSetAdjustFlag(BOOL flag);
// One frame of input: -1 while open, else the choice. A menu that was not
// created and opened answers HBM_SELECT_CLOSE at once. Null: no input.
s32 HBMCalc(const HBMController* controller);
// Draws the menu over the frame (nothing when it is not open).
void HBMDraw();
// The choice that closed the menu, or HBM_SELECT_NULL.
s32 HBMGetSelectBtnNum();
// Sound: accepted and silent; the buffer is not touched.
void HBMCreateSound(const void* soundArchive, void* buffer, u32 size);
void HBMUpdateSound();
void HBMDeleteSound();

// ---- Host extensions ------------------------------------------------------------

// Whether the menu is open (created, initialised, no choice yet).
BOOL HBMHostIsOpen();
// The choice under the cursor (HBM_SELECT_*), for tests.
s32 HBMHostGetCursor();
// Centre of a choice's button in EFB pixels, for tests that point at it or
// read its pixels.
void HBMHostButtonCentre(s32 choice, f32* x, f32* y);
