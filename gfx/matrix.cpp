// Matrix stacks, the projection and its fog planes, the viewport and the
// clear. The normal stack follows the modelview stack through push, pop and
// multiplications (not through load, scale and translate), and positional
// lights are placed by its top. Main thread only.

#include <cstring>
#include <new>

#include "core/brixheap.h"
#include "gfx/effectbuffer.h"
#include "gfx/gl_local.h"
#include "host/os.h"

// Turns GL-style matrix, viewport and clear calls into GX state. The matrix calls edit the top of
// a stack and mark it dirty, and the update functions load the dirty tops later. _glMatrix_Init
// must come first, because the entry points use __gl.current unchecked.
// _glMatrix_UpdateModelViewMtx raises modelviewChanged and _glMatrix_UpdateModelViewInv consumes
// it, so the inverse has to be updated after the matrix.
u8 vPointSize = 6;

namespace {

constexpr u32 kNormal = 3;
constexpr f32 kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Clearing kindKnown makes _glMatrix_UpdateProjection work out the projection's kind again, so
// glOrtho and glFrustum set the flag only after their load.
void Touch(MatrixStack* s) {
  s->dirty = 1;
  s->kindKnown = 0;
}

// a (row-major 4x4) x b as a 3x4 product: rows 0-2 of the result, b's
// bottom row taken as (0, 0, 0, 1).
void Mul34(const f32* a, const f32* b, f32* out) {
  f32 r[12];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 4; j++) {
      r[4 * i + j] =
          a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + (j == 3 ? a[4 * i + 3] : 0.0f);
    }
  // The product is built in r because Mult and Translate pass the top as both a and out. Only 12
  // floats are copied, so row 3 of out keeps its old values.
  memcpy(out, r, sizeof(r));
}

void Mul44(const f32* a, const f32* b, f32* out) {
  f32 r[16];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + a[4 * i + 3] * b[12 + j];
  memcpy(out, r, sizeof(r));
}

MatrixStack* Stack(u32 which) { return __gl.stacks[which]; }

bool ModelViewMode() { return __gl.matrixMode == GL_MODELVIEW; }

}  // namespace

// ---- MatrixStack -------------------------------------------------------------

MatrixStack* MatrixStack_New(int capacity) {
  if (capacity <= 0 || capacity > 127) capacity = 32;
  MatrixStack* s;
  f32* m;
  {
    HeapScope in(__gl.heap);
    s = new (std::nothrow) MatrixStack;
    m = s ? static_cast<f32*>(_Mem_AllocAlign(capacity * 16 * sizeof(f32), 5)) : nullptr;
  }
  if (!m) {
    delete s;
    return nullptr;
  }
  s->matrices = m;
  s->depth = 0;
  s->capacity = (u8)capacity;
  // Needs matrices and depth set, as Top() uses both; it also gives dirty and kindKnown their
  // first values.
  s->LoadIdentity44();
  return s;
}

void MatrixStack::LoadMatrix(const f32* columnMajor) {
  GL_Transpose44(columnMajor, Top());
  Touch(this);
}

void MatrixStack::LoadMatrix44(const f32* rowMajor) {
  memmove(Top(), rowMajor, 16 * sizeof(f32));
  Touch(this);
}

void MatrixStack::LoadIdentity44() { LoadMatrix44(kIdentity); }

void MatrixStack::PushMatrix() {
  if (depth + 1 >= capacity) {
    OSReport("MatrixStack::PushMatrix - Error, stack full (%d)\n", capacity);
    return;
  }
  depth++;
  memcpy(Top(), Top() - 16, 16 * sizeof(f32));
}

void MatrixStack::PopMatrix() {
  if (depth <= 0) {
    OSReport("MatrixStack::PopMatrix - Error, stack empty\n");
    return;
  }
  depth--;
  Touch(this);
}

// The top becomes top x matrix, so the newest matrix acts on vertices first. Its bottom row is
// taken as (0, 0, 0, 1), so it must be affine.
void MatrixStack::Mult(const f32* columnMajor) {
  f32 t[16];
  GL_Transpose44(columnMajor, t);
  Mul34(Top(), t, Top());
  Touch(this);
}

void MatrixStack::Scale(f32 x, f32 y, f32 z) {
  const f32 s[16] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
  Mul44(Top(), s, Top());
  Touch(this);
}

void MatrixStack::Translate(f32 x, f32 y, f32 z) {
  const f32 t[16] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
  Mul34(Top(), t, Top());
  Touch(this);
}

// ---- GL entry points --------------------------------------------------------------

bool _glMatrix_Init() {
  for (u32 i = 0; i < 4; i++) {
    // A stack made by an earlier call is kept, so a repeated init only resets it.
    if (!__gl.stacks[i]) __gl.stacks[i] = MatrixStack_New(32);
    if (!__gl.stacks[i]) {
      OSReport("_glMatrix_Init - Error, no memory\n");
      return false;
    }
    __gl.stacks[i]->depth = 0;
    __gl.stacks[i]->LoadIdentity44();
  }
  __gl.matrixMode = GL_MODELVIEW;
  __gl.current = Stack(GL_MODELVIEW);
  __gl.projIsOrtho = 0;
  return true;
}

MatrixStack* _glMatrix_Stack(u32 which) { return __gl.stacks[which]; }

void glMatrixMode(u32 mode) {
  // This keeps the normal stack, index 3, from becoming the current one.
  if (mode > GL_TEXTURE) {
    OSReport("glMatrixMode - Error, mode %u refused\n", mode);
    return;
  }
  __gl.matrixMode = mode;
  __gl.current = Stack(mode);
}

void glLoadIdentity() { __gl.current->LoadIdentity44(); }
void glScalef(f32 x, f32 y, f32 z) { __gl.current->Scale(x, y, z); }
void glTranslatef(f32 x, f32 y, f32 z) { __gl.current->Translate(x, y, z); }

void glLoadMatrixf(const f32* m) {
  if (__gl.matrixMode == GL_PROJECTION)
    __gl.current->LoadMatrix44(m);
  else
    __gl.current->LoadMatrix(m);
}

// Nothing is inverted here: the caller's column-major matrix goes to the top of the normal stack,
// whatever the mode.
void glLoadInverseMatrixf(const f32* m) { Stack(kNormal)->LoadMatrix(m); }

void glMultMatrixf(const f32* m) {
  __gl.current->Mult(m);
  if (ModelViewMode()) Stack(kNormal)->Mult(m);
}

void glPushMatrix() {
  __gl.current->PushMatrix();
  if (ModelViewMode()) Stack(kNormal)->PushMatrix();
}

void glPopMatrix() {
  __gl.current->PopMatrix();
  if (ModelViewMode()) Stack(kNormal)->PopMatrix();
}

void glPushMultMatrixf(const f32* m) {
  glPushMatrix();
  glMultMatrixf(m);
}

// Standard GL multiplies the current matrix; here, as in glFrustum, the projection top is
// replaced, whatever the mode.
void glOrtho(f32 l, f32 r, f32 b, f32 t, f32 n, f32 f) {
  Mtx44 m;
  C_MTXOrtho(m, t, b, l, r, n, f);
  MatrixStack* p = Stack(GL_PROJECTION);
  p->LoadMatrix44(&m[0][0]);
  p->kindKnown = 1;
  __gl.projIsOrtho = 1;
}

void glFrustum(f32 l, f32 r, f32 b, f32 t, f32 n, f32 f) {
  Mtx44 m;
  C_MTXFrustum(m, t, b, l, r, n, f);
  MatrixStack* p = Stack(GL_PROJECTION);
  p->LoadMatrix44(&m[0][0]);
  p->kindKnown = 1;
  __gl.projIsOrtho = 0;
}

// In modelview mode the push also copies the normal top, but the identity load leaves that copy as
// it was. The mode stays GL_MODELVIEW.
void GL_PushIdentityMatrices() {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
}

void GL_PopMatrices() {
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

// ---- Loading into GX --------------------------------------------------------------

void _glMatrix_UpdateProjection() {
  MatrixStack* p = Stack(GL_PROJECTION);
  f32* top = p->Top();
  if (!p->kindKnown) {
    // A 1 in element 15 marks an orthographic matrix. An identity from GL_PushIdentityMatrices
    // lands here and is replaced by a box from -1 to 1 in GX's own depth convention.
    if (top[15] == 1.0f) {
      Mtx44 m;
      C_MTXOrtho(m, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
      memcpy(top, m, sizeof(m));
      __gl.projIsOrtho = 1;
    } else {
      __gl.projIsOrtho = 0;
    }
    p->kindKnown = 1;
    p->dirty = 1;
  }
  if (!p->dirty) return;
  Mtx44 m;
  memcpy(m, top, sizeof(m));
  GXSetProjection(m, __gl.projIsOrtho ? GX_ORTHOGRAPHIC : GX_PERSPECTIVE);
  p->dirty = 0;
  f32 m22 = top[10], m23 = top[11];
  // For a GX frustum m22 is -n / (f - n) and m23 is -f * n / (f - n), so m23 / m22 gives f, and f
  // * m22 / (m22 - 1) gives n. With n = 1 and f = 5, m22 is -0.25 and m23 is -1.25: far is 5 and
  // near is 5 * -0.25 / -1.25 = 1. An orthographic projection leaves the fog planes alone.
  if (!__gl.projIsOrtho && m22 != 0.0f) {
    f32 farZ = m23 / m22;
    if (farZ >= 0.0f) {
      glsFogFar = farZ;
      glsFogNear = farZ * m22 / (m22 - 1.0f);
    }
  }
}

void _glMatrix_UpdateModelViewMtx() {
  MatrixStack* mv = Stack(GL_MODELVIEW);
  if (!mv->dirty) return;
  Mtx m;
  GL_Mtx44To34(mv->Top(), m);
  GXLoadPosMtxImm(m, GX_PNMTX0);
  mv->dirty = 0;
  __gl.modelviewChanged = 1;
}

void _glMatrix_UpdateModelViewInv() {
  if (!__gl.modelviewChanged) return;
  Mtx m, inv;
  GL_Mtx44To34(Stack(GL_MODELVIEW)->Top(), m);
  // A singular matrix, such as one scaled by 0, has no inverse; the identity takes its place.
  if (!PSMTXInverse(m, inv)) PSMTXIdentity(inv);
  PSMTXTranspose(inv, __gl.modelviewInvT);
  __gl.normalReload = 1;
  __gl.modelviewChanged = 0;
}

void _glMatrix_UpdateNormalMtx() {
  Mtx m;
  GL_Mtx44To34(Stack(kNormal)->Top(), m);
  GXLoadNrmMtxImm(m, GX_PNMTX0);
  __gl.normalReload = 0;
}

void _glMatrix_UpdateTextureMatrix() {
  MatrixStack* t = Stack(GL_TEXTURE);
  if (!t->dirty) return;
  Mtx m;
  GL_Mtx44To34(t->Top(), m);
  GXLoadTexMtxImm(m, GX_TEXMTX0, GX_MTX3x4);
  t->dirty = 0;
}

// ---- Viewport ------------------------------------------------------------------------

namespace {

void SetViewport(s32 x, s32 y, u32 w, u32 h) {
  if (__gl.vpX == x && __gl.vpY == y && __gl.vpW == w && __gl.vpH == h) return;
  __gl.vpX = x;
  __gl.vpY = y;
  __gl.vpW = w;
  __gl.vpH = h;
  _glViewport_Flush();
}

}  // namespace

// Converts the bottom-left origin to GX's top-left one: in a 480-line buffer, y = 10 and h = 100
// give 480 - 110 = 370. glViewport4i_Get undoes it the same way.
void glViewport(int x, int y, u32 w, u32 h) { SetViewport(x, (s32)GL_EfbHeight() - (y + (s32)h), w, h); }

void glViewport4i_Get(int* out) {
  out[0] = __gl.vpX;
  out[1] = (s32)GL_EfbHeight() - (__gl.vpY + (s32)__gl.vpH);
  out[2] = (int)__gl.vpW;
  out[3] = (int)__gl.vpH;
}

void glViewport4f_Get(f32* out) {
  int v[4];
  glViewport4i_Get(v);
  for (int i = 0; i < 4; i++) out[i] = (f32)v[i];
}

void _glViewport_Init() { SetViewport(0, 0, GL_FbWidth(), GL_EfbHeight()); }

void _glViewport_Flush() {
  GXSetViewport((f32)__gl.vpX, (f32)__gl.vpY, (f32)__gl.vpW, (f32)__gl.vpH, 0.0f, 1.0f);
  // With the scissor test off the scissor box has to follow the viewport, or pixels would still be
  // cut at the old box.
  if (!glIsEnabled(GL_SCISSOR_TEST)) GXSetScissor((u32)__gl.vpX, (u32)__gl.vpY, __gl.vpW, __gl.vpH);
}

// ---- Clear -------------------------------------------------------------------------

void glClear(u32 mask) {
  u8 depth = (mask & 2) ? 1 : 0;
  if (depth)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
  glDepthMask(depth);
  // GX's clear on copy obeys the depth-write setting, so that must reach GX before the copy;
  // without bit 2 the depth survives.
  glState_Commit();
  void* scratch = __gl.effectBuffers[0];
  // The clear is a side effect of copying the frame out, so without a scratch buffer nothing is
  // cleared.
  if (scratch) {
    GL_CopyFilterOff();
    GXSetTexCopySrc(0, 0, (u16)GL_FbWidth(), (u16)GL_EfbHeight());
    GXSetTexCopyDst((u16)GL_FbWidth(), (u16)GL_EfbHeight(), GX_TF_RGBA8, FALSE);
    GXCopyTex(scratch, TRUE);
    GL_CopyFilterRestore();
  }
  glEnable(GL_DEPTH_TEST);
  glDepthMask(1);
}

// GX has one switch for all three colour channels, so r decides for them and the g and b arguments
// are ignored.
void glColorMask(u8 r, u8, u8, u8 a) {
  __gl.colorUpdate = r;
  __gl.alphaUpdate = a;
  GXSetColorUpdate(r);
  GXSetAlphaUpdate(a);
}

void _glClearColor_Init() {
  __gl.clearColor = GXColor{0, 0, 0, 0};
  // 0xFFFFFF is the largest 24-bit depth, so cleared pixels lie farthest away.
  GXSetCopyClear(__gl.clearColor, 0xFFFFFF);
  glColorMask(1, 1, 1, 1);
}

void _glClip_Init() {
  __gl.clipMode = 0;
  GXSetClipMode(GX_CLIP_ENABLE);
}

void _glLineWidth_Init() {
  __gl.lineWidth = 6;
  GXSetLineWidth(6, 5);
}

void _glPointSize_Init() {
  vPointSize = 6;
  GXSetPointSize(vPointSize, 5);
}
