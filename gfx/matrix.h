// GL-style matrix stacks, viewport, projection and clearing.
//
// Matrices handed in are column-major (translation in elements 12-14) and the
// viewport origin is the bottom-left corner; the stacks keep GX's row-major
// layout and GX's top-left viewport origin. The exception is a projection
// loaded with glLoadMatrixf, which the caller gives in GX layout. Matrices
// reach GX lazily: the draws load the dirty tops just before drawing.
// Main thread only.
#pragma once

#include "host/types.h"

// A stack of 4x4 row-major matrices in the layer's heap.
struct MatrixStack {
  f32* matrices;  // capacity x 16 floats
  s8 depth;       // index of the top
  u8 capacity;
  u8 dirty;      // the top must be loaded into GX
  u8 kindKnown;  // projection stack: orthographic/perspective kind known

  f32* Top() { return matrices + 16 * depth; }
  const f32* Top() const { return matrices + 16 * depth; }
  // Each of these acts on the top and marks it dirty and its kind unknown,
  // except PushMatrix. A push past the capacity or a pop of the base is
  // refused with a report.
  void LoadMatrix(const f32* columnMajor);
  void LoadMatrix44(const f32* rowMajor);
  void LoadIdentity44();
  void PushMatrix();
  void PopMatrix();
  void Mult(const f32* columnMajor);
  void Scale(f32 x, f32 y, f32 z);
  void Translate(f32 x, f32 y, f32 z);
};

enum GLMatrixMode : u32 { GL_MODELVIEW = 0, GL_PROJECTION = 1, GL_TEXTURE = 2 };

// A stack from the layer's heap (capacity 32 when 0), base identity, dirty.
// Null when the heap is full.
MatrixStack* MatrixStack_New(int capacity);

// Creates the four stacks (once) and resets them; mode 0. False when out of
// memory.
bool _glMatrix_Init();
void glMatrixMode(u32 mode);
void glLoadIdentity();
void glScalef(f32 x, f32 y, f32 z);
void glTranslatef(f32 x, f32 y, f32 z);
void glLoadMatrixf(const f32* m);
void glLoadInverseMatrixf(const f32* m);
void glMultMatrixf(const f32* m);
void glPushMatrix();
void glPopMatrix();
void glPushMultMatrixf(const f32* m);
void glOrtho(f32 l, f32 r, f32 b, f32 t, f32 n, f32 f);
void glFrustum(f32 l, f32 r, f32 b, f32 t, f32 n, f32 f);

// Loading into GX, called before drawing.
void _glMatrix_UpdateProjection();
void _glMatrix_UpdateModelViewMtx();
void _glMatrix_UpdateModelViewInv();
void _glMatrix_UpdateNormalMtx();
void _glMatrix_UpdateTextureMatrix();
// The stacks of the layer (mode 0, 1, 2; 3 = the normal stack), for the
// layer's own units and tests.
MatrixStack* _glMatrix_Stack(u32 which);

void glViewport(int x, int y, u32 w, u32 h);
void glViewport4i_Get(int* out);
void glViewport4f_Get(f32* out);
void _glViewport_Init();
void _glViewport_Flush();

// Bit 2 clears depth as well; the colour is always cleared.
void glClear(u32 mask);
void glColorMask(u8 r, u8 g, u8 b, u8 a);
void _glClearColor_Init();
void _glClip_Init();
void _glLineWidth_Init();
void _glPointSize_Init();

extern u8 vPointSize;
