// The window's live input, internal: raw SDL events in, one remote frame out
// (host/pad_live.cpp). Main thread only.
#pragma once

#include <SDL2/SDL.h>

#include "host/window.h"

enum PadLiveWindowKey : u32 { PAD_LIVE_NO_KEY = 0, PAD_LIVE_FULLSCREEN = 1, PAD_LIVE_SCREENSHOT = 2 };

// Applies one input event to the held inputs. Returns the window keys it
// pressed (PAD_LIVE_* bits).
u32 PadLive_Event(const SDL_Event& e);
// The mouse in frame coordinates (-1..1, y up; kept to -2..2), on the frame or
// off it (in the bars beside the picture, or away from the window).
void PadLive_SetMousePointer(bool onFrame, f32 x, f32 y, bool atRest = false);
// Hands this frame's input to channel 0 (connecting it with a Nunchuk on
// the first frame) and steps the playing gesture.
void PadLive_EndFrame();
// Forgets held inputs, the pointer and any gesture.
void PadLive_Clear();
