// The window and live input over SDL2: shows each presented frame, and turns
// keyboard, mouse and game-pad events into remote input on channel 0.
//
// Only a --window run opens it; headless runs never touch SDL's video. The
// window is resizable; frames are scaled with the console's aspect (4:3, or
// 16:9 when the console is set to wide screen) and letter-boxed in black.
// Closing it presses the console's power button. Input goes through a
// mapping of named remote actions to keys, mouse buttons and pad buttons
// (see PADHostLoadControls), read once per frame by HostWindow_Poll; while
// an input script plays (--input), live input is ignored. Main thread only.
#pragma once

#include <string>

#include "host/types.h"

// Exit code of a --window run that finds no display.
constexpr int HOST_EXIT_NO_DISPLAY = 3;

// Opens the window (640 x 480, or 854 x 480 on wide screens). False, with a
// message in *error, when there is no display: SDL's offscreen and dummy
// drivers count as none unless SDL_VIDEODRIVER asks for them (tests).
bool HostWindow_Open(std::string* error);
void HostWindow_Close();
bool HostWindow_IsOpen();
// Shows a presented frame (RGBA bytes, width x height); kept for redraws
// and screenshots. Nothing when the window is closed.
void HostWindow_Show(const u8* rgba, u32 width, u32 height);
// Handles every pending event (input, resize, the window keys, closing) and
// hands this frame's live input to the remote layer.
void HostWindow_Poll();
// Saves what the window shows now as a PNG. False when closed or unwritable.
bool HostWindow_Screenshot(const char* path);
void HostWindow_SetFullscreen(bool on);
// Resizes the window as a user would (tests), and redraws.
void HostWindow_SetSize(s32 width, s32 height);
// The window's drawable size and the frame's letter-boxed place in it.
struct HostWindowLayout {
  s32 width, height;  // drawable size in pixels
  s32 frameX, frameY, frameW, frameH;
};
bool HostWindow_GetLayout(HostWindowLayout* out);

// Tests: queue synthetic events as SDL delivers them, by SDL's names: a key
// ("Space", "Left Shift"), a game-controller button ("a", "dpup") or axis
// ("leftx", "lefttrigger", value -1..1), mouse buttons ("left", "right",
// "middle") and motion to window pixel x, y, and the window's close button.
// False for an unknown name or a closed window.
bool HostWindow_PushKey(const char* name, bool down);
bool HostWindow_PushPadButton(const char* name, bool down);
bool HostWindow_PushPadAxis(const char* name, f32 value);
bool HostWindow_PushMouseButton(const char* name, bool down);
bool HostWindow_PushMouseMotion(s32 x, s32 y);
bool HostWindow_PushClose();
// A game pad going away (tests).
bool HostWindow_PushPadRemoved();

// ---- Control mapping -------------------------------------------------------
//
// A controls file holds "action = input, input, ..." lines ('#' comments),
// each replacing the default inputs of one action. Actions: the remote's
// buttons A B 1 2 PLUS MINUS HOME UP DOWN LEFT RIGHT Z C; stick-up,
// stick-down, stick-left, stick-right (the Nunchuk stick, full deflection);
// the gestures shake, nunchuk-shake and circle (each plays a short recorded
// motion); and the window keys fullscreen and screenshot. Inputs: an SDL key
// name ("W", "Space", "Left Shift", "F11"), "mouse left|middle|right",
// "pad NAME" for an SDL game-controller button or trigger ("pad a",
// "pad lefttrigger"), or "none". The pad's left stick always drives the
// Nunchuk stick and its right stick, out of its dead zone, the pointer, like
// the mouse (released, it points nowhere until it or the mouse moves).
// In the home menu, keys move and take the highlight, a click takes the
// button under the mouse (none in the bars beside the picture), and the
// pad's A the one under the right stick while it is out (see host/hbm.h).

// Restores the default mapping, then applies path's lines. False, with
// "<path>:<line>: <reason>" in *error and the default mapping kept, for an
// unreadable file or a bad line.
bool PADHostLoadControls(const char* path, std::string* error);
void PADHostDefaultControls();
// The mapping as controls-file text (the README's table is this).
std::string PADHostControlsText();
