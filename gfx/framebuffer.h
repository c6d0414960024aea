// Start-up of GX and the video interface, the render modes and the buffer
// swap.
//
// The game draws into the EFB; each swap copies it into one of two external
// frame buffers and presents that buffer through VI. On this host GX runs its
// commands at once, so the swap presents synchronously and in order: the
// console's frame thread and breakpoint/retrace hand-shake are not needed.
// What the swap keeps: the motion-blur step, the 30-frame black start, the
// alternation of the external buffers and of the immediate-mode buffer sets.
// Main thread only.
#pragma once

#include "host/gx.h"
#include "host/types.h"

extern GXRenderModeObj g_tRenderModeNTSC;
extern GXRenderModeObj g_tRenderMode480P;
extern GXRenderModeObj g_tRenderModePAL;
extern GXRenderModeObj g_tRenderModePAL60;

constexpr u32 GL_XFB_SIZE = 640 * 574 * 2;
constexpr u32 GL_BLANK_FRAMES = 30;

// Brings up the layer's heap, GX, VI, the state, the effect buffers, and
// draws both external buffers black. Call once; false (with a report and
// everything it took given back) when memory runs out.
bool wiiglInit();
// Ends the frame: motion blur (or its restart), the black countdown, the
// display copy and the present.
void wiiglSwapBuffers(bool resetMotionBlur);
const GXRenderModeObj* wiiglGetRenderModePtr();
void glRegisterFrameCopyFuncEXT(void (*fn)(void*));
void _glFrameBuffer_GammaInit();

// Host: gives back everything wiiglInit took, so that a test can start the
// layer again. The layer must not be used until the next wiiglInit.
void wiiglHostShutdown();
// Host: swaps left before the screen shows (0 once visible).
u32 wiiglHostBlankFramesLeft();
// Host: the external frame buffers (0, 1) and the one the next swap fills.
void* wiiglHostXfb(u32 i);
void* wiiglHostNextXfb();
