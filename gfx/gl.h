// The GL-style layer over GX: state and capabilities.
//
// Callers use GL-like names with the console's values: GX compare functions,
// GX blend factors, GX cull and fog modes, and the layer's own capability
// numbers below. Enabling, disabling or changing a capability's parameters
// only records the request; GX sees it at the next commit (every draw, copy
// from the frame buffer and the buffer swap commit). Between commits
// glIsEnabled reports the request, not what GX has.
//
// The layer's state is one static record, set up by wiiglInit
// (gfx/framebuffer.h). Main thread only.
#pragma once

#include "host/gx.h"
#include "host/types.h"

// Capability numbers of glEnable, glDisable and glIsEnabled.
enum GLCap : u32 {
  GL_ALPHA_TEST = 0,
  GL_BLEND = 1,
  GL_CULL_FACE = 2,
  GL_DEPTH_TEST = 3,
  GL_FOG = 4,
  GL_LIGHTING = 5,
  GL_POLYGON_OFFSET = 6,
  GL_SCISSOR_TEST = 7,
  GL_TEXTURE_2D = 8,
  GL_NUM_CAPS = 9,
};

// Capability parameters: the values the enable operations hand to GX.
extern u32 glsAlphaFunc;
extern u8 glsAlphaRef;
extern u32 glsSrcBlendFunc, glsDstBlendFunc;
extern u32 glsCullMode;
extern u32 glsDepthFunc;
extern u8 glsDepthMask;
extern GXColor glsFogColor;
extern u32 glsFogMode;
extern f32 glsFogStart, glsFogEnd;
extern f32 glsFogNear, glsFogFar;
extern f32 glsCurrentPolygonOffset;
extern u32 glsScissor[4];

// ---- Deferred capability machinery ------------------------------------------

// Empties the request list and fills in the nine nodes. False when the list
// head cannot be allocated.
bool glState_Create();
void glState_Enable(u32 cap);
void glState_Disable(u32 cap);
// 1 when the request is on, whatever GX has.
int glState_IsEnabled(u32 cap);
// Queues the capability so that its parameters are applied at the commit.
void glState_DirtyStateParams(u32 cap);
// Applies the queued requests in the order of their first change.
void glState_Commit();
// Re-applies the committed value of every capability; the queue stays.
void glState_FlushAll();
// Capability numbers outside 0-8 are refused with a report.
void glEnable(u32 cap);
void glDisable(u32 cap);
int glIsEnabled(u32 cap);

// ---- Parameter setters (each dirties its capability) ------------------------

void glAlphaFunc(u32 func, f32 ref);
void glBlendFunc(u32 src, u32 dst);
void glCullFace(u32 mode);
void glDepthFunc(u32 func);
void glDepthMask(u8 mask);
void glFogfv(u32 pname, const f32* rgb);
void glFogf(u32 pname, f32 value);
void glFogi(u32 pname, int value);
void glPolygonOffset(f32 factor, f32 units);
void glScissor(int x, int y, u32 w, u32 h);

// -1.0 means no fixed alpha.
void glForceFixedAlphaEXT(f32 alpha);
f32 glGetFixedAlphaEXT();

// Queries; an unknown pname writes nothing.
void glGetIntegerv(u32 pname, int* out);
void glGetFloatv(u32 pname, f32* out);

// Resets the whole layer (matrices, textures, immediate buffers, capability
// requests, lights, GX swap tables and vertex formats). False when an
// allocation failed (the layer is then unusable).
bool OpenGL_Reset();
// Restores the layer's GX set-up after code that drew with GX directly.
void wiigl_HomeMenu_Reset();
