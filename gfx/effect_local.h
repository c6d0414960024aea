// Helpers shared by the effect units (effectbuffer, effectbuffer_passes,
// effectbuffer_heat). Main thread only.
#pragma once

#include "host/types.h"

// Copies an EFB rectangle (GL bottom-left origin) into the bound texture.
void Effect_CopyIntoBound(u32 format, u32 x, u32 y, u32 w, u32 h, bool clear);
// Binds texture 1 and copies the whole EFB into it as RGBA8.
void Effect_CopyFrame(bool clear);
// The four vertices of a unit quad with texture coordinates moved by (a, b),
// inside the caller's glBegin(GL_QUADS).
void Effect_UnitQuad(f32 a, f32 b);
// Texturing off, depth writes on, blending off with (source alpha, one minus
// source alpha), alpha test off, projection and modelview popped.
void Effect_CleanUp();
bool Effect_InitAnaglyph();
void Effect_HostFreeHeatAndAnaglyph();
