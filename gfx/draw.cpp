// Immediate drawing, client arrays and the shared vertex-format set-up.
//
// Immediate vertices are written big-endian (as GX reads arrays) into the
// buffer set of this frame and sent as 16-bit indices. Client arrays hold
// host-order floats made by the engine, so their vertices are sent as direct
// values. Main thread only.

#include "gfx/draw.h"

#include <cstring>

#include "core/byteorder.h"
#include "gfx/gl_local.h"
#include "host/os.h"

namespace {

// Turns GL-style calls into GX primitives by two routes that share the current colour, the bound
// texture and the other state in __gl. In immediate mode glVertex3f stores each position with the
// colour and texture coordinate current at that moment, and glEnd draws what arrived since
// glBegin. Client arrays go through DrawClient, which reads the caller's memory during the call.
// Both routes save the vertex descriptors before changing them and restore them afterwards.
// _glVertexArray_Init has to run before vertices are accepted, and _glVertexArray_Reset starts a
// new frame on the other buffer set.
constexpr u32 kPosBytes = GL_IMMEDIATE_VERTS * 12;
constexpr u32 kClrBytes = GL_IMMEDIATE_VERTS * 4;
constexpr u32 kTexBytes = GL_IMMEDIATE_VERTS * 8;

// The single save slot for AttemptToPreventCrash and ResetGXStates. A second save before the
// restore would overwrite the first, so the pairs can't be nested.
GXVtxDescList attr_list[27];
const Mtx_t* gpCurrentObjMtx = nullptr;
f32 gCurrentObjMtxTranspose[16];
bool gOverflowReported = false;

void LoadMatrices() {
  _glMatrix_UpdateProjection();
  _glMatrix_UpdateModelViewMtx();
  _glMatrix_UpdateTextureMatrix();
}

// Vertex descriptors for client arrays: every attribute sent directly.
void DirectFormat() {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
}

void SendClientVertex(u32 k) {
  // Arrays are read as tightly packed: 3 floats per position, 2 per texture coordinate and 4 bytes
  // per colour. Vertex 10 has its position at float 30.
  const f32* p = __gl.clientPos + 3 * (size_t)k;
  const f32* t = __gl.clientTex + 2 * (size_t)k;
  GXPosition3f32(p[0], p[1], p[2]);
  // Mask 5 takes a colour per vertex from the array; otherwise each vertex repeats the current
  // colour. A colour is sent in both cases because DirectFormat declares one.
  if (__gl.clientMask == 5) {
    const u8* c = __gl.clientClr + 4 * (size_t)k;
    GXColor4u8(c[0], c[1], c[2], c[3]);
  } else {
    GXColor4u8(__gl.color.r, __gl.color.g, __gl.color.b, __gl.color.a);
  }
  GXTexCoord2f32(t[0], t[1]);
}

// Draws count client vertices, the k-th taken from indices (or k itself).
void DrawClient(u32 primitive, u32 first, u32 count, const u16* indices, bool rebuild) {
  GXInvalidateVtxCache();
  AttemptToPreventCrash();
  SetupGeometryFormat(5);
  LoadMatrices();
  if (rebuild && __gl.bound) __gl.bound->dirty = 1;
  GL_TexturedMaterial();
  glState_Commit();
  bool drawable = __gl.clientMask == 5 || __gl.clientMask == 4;
  // Texture coordinates are needed in both accepted masks, 4 and 5, and the colour array only in
  // 5. Other masks draw nothing.
  if (drawable && (!__gl.clientPos || !__gl.clientTex || (__gl.clientMask == 5 && !__gl.clientClr))) {
    OSReport("glDrawArrays - Error, client array missing\n");
    drawable = false;
  }
  if (drawable && indices) {
    for (u32 i = 0; i < count; i++) {
      // The real array length is not known, so count serves as the limit. With 400 indices, 399
      // passes and 400 refuses the whole draw before GXBegin has opened a primitive.
      if (indices[i] >= count) {
        OSReport("glDrawElements - Error, index %u past the %u vertices\n", indices[i], count);
        drawable = false;
        break;
      }
    }
  }
  // GXBegin takes a 16-bit vertex count, so a larger count is skipped and not cut to its low 16
  // bits.
  if (drawable && count > 0 && count <= 0xFFFF) {
    // Replaces the indexed descriptors that SetupGeometryFormat set above; the values sent below
    // must match this format exactly.
    DirectFormat();
    GXBegin((GXPrimitive)primitive, GX_VTXFMT0, (u16)count);
    for (u32 i = 0; i < count; i++) SendClientVertex(indices ? indices[i] : first + i);
    GXEnd();
  }
  // Runs even when nothing was drawn, because the descriptors have been changed by then.
  ResetGXStates(true);
}

}  // namespace

void SetupGeometryFormat(u8 bits) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
  if (bits & 4) GXSetVtxDesc(GX_VA_TEX0, GX_INDEX16);
  // Normals and colours exclude each other: bit 2 selects normals and loads the normal matrix, and
  // without it indexed colours are sent. Both draw routes pass 5, which means positions, colours
  // and texture coordinates.
  if (bits & 2) {
    GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
    _glMatrix_UpdateNormalMtx();
  } else {
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
  }
  LoadMatrices();
  GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
  GXSetTevKColorSel((GXTevStageID)1, GX_TEV_KCSEL_K1);
  GXSetTevKAlphaSel((GXTevStageID)1, GX_TEV_KASEL_K1_A);
}

// Saves the current vertex descriptors for ResetGXStates, so it must come before the first
// descriptor change of a draw.
void AttemptToPreventCrash() { GXGetVtxDescv(attr_list); }

int ResetGXStates(bool) {
  // Puts back what AttemptToPreventCrash saved. The bool argument has no effect and the result is
  // always 1.
  GXSetVtxDescv(attr_list);
  GXSetNumChans(1);
  return 1;
}

void wiiglSetDummyColorArray() { GXSetArray(GX_VA_CLR0, __gl.dummyColors, 4, GL_DUMMY_COLORS_SIZE / 4); }

void wiiglSetCurrentObjectMatrix(const Mtx_t* m) {
  gpCurrentObjMtx = m;
  // The transpose is taken now, so later changes to the matrix are not seen until it is set again.
  // The stored pointer itself only tells whether a matrix is set.
  if (m) GL_Transpose44(&m->m[0][0], gCurrentObjMtxTranspose);
}

const f32* wiiglGetCurrentObjectMatrixTransposed() { return gpCurrentObjMtx ? gCurrentObjMtxTranspose : nullptr; }
// ---- Immediate mode ----------------------------------------------------------------------

void glColor4ub(u8 r, u8 g, u8 b, u8 a) { __gl.color = GXColor{r, g, b, a}; }

void glColor4f(f32 r, f32 g, f32 b, f32 a) {
  __gl.color = GXColor{GL_FloatToByte(r), GL_FloatToByte(g), GL_FloatToByte(b), GL_FloatToByte(a)};
}

void glColor4fv(const f32* c) { glColor4f(c[0], c[1], c[2], c[3]); }
void glColor3f(f32 r, f32 g, f32 b) { glColor4f(r, g, b, 1.0f); }
// Only alpha counts: the current colour becomes white with that alpha, replacing what an earlier
// glColor call set.
void glBlendColorEXT(f32, f32, f32, f32 a) { __gl.color = GXColor{255, 255, 255, GL_FloatToByte(a)}; }

void glTexCoord2f(f32 s, f32 t) {
  __gl.texCoord[0] = s;
  __gl.texCoord[1] = t;
}

void glTexCoord2fv(const f32* st) { glTexCoord2f(st[0], st[1]); }

void glBegin(u32 primitive) {
  __gl.primitive = primitive;
  // Remembers where this primitive starts in the frame's buffers, since several primitives share
  // them one after another.
  __gl.beginIndex = __gl.writeIndex;
  __gl.numVertsThisBeginEnd = 0;
}

void glVertex3f(f32 x, f32 y, f32 z) {
  // A vertex that does not fit is dropped without being counted, so glEnd still draws those stored
  // before it. The flag limits the message to one per frame.
  if (__gl.writeIndex >= GL_IMMEDIATE_VERTS || !__gl.immPos[0]) {
    if (!gOverflowReported) OSReport("glVertex3f - Error, more than %u vertices this frame\n", GL_IMMEDIATE_VERTS);
    gOverflowReported = true;
    return;
  }
  u32 i = __gl.writeIndex, s = __gl.immSet;
  u8* p = __gl.immPos[s] + 12 * i;
  WriteBEF32(p, x);
  WriteBEF32(p + 4, y);
  WriteBEF32(p + 8, z);
  u8* c = __gl.immClr[s] + 4 * i;
  c[0] = __gl.color.r;
  c[1] = __gl.color.g;
  c[2] = __gl.color.b;
  c[3] = __gl.color.a;
  u8* t = __gl.immTex[s] + 8 * i;
  WriteBEF32(t, __gl.texCoord[0]);
  WriteBEF32(t + 4, __gl.texCoord[1]);
  __gl.writeIndex++;
  __gl.numVertsThisBeginEnd++;
}

void glVertex3fv(const f32* v) { glVertex3f(v[0], v[1], v[2]); }

void glEnd() {
  u32 n = __gl.numVertsThisBeginEnd;
  if (n == 0) return;
  GXInvalidateVtxCache();
  AttemptToPreventCrash();
  LoadMatrices();
  SetupGeometryFormat(5);
  // Texturing as requested: the commit that applies the request comes after
  // the material is chosen, so the applied flag would lag one draw behind.
  bool textured = glIsEnabled(GL_TEXTURE_2D) != 0;
  bool movie = false;
  if (textured && __gl.texEnvMode == 16) {
    movie = true;
    SetCurrentMaterialType(12);
    SetupMaterial(12);
  } else if (textured && __gl.bound) {
    GL_TexturedMaterial();
  } else {
    GL_UntexturedMaterial();
  }
  u32 s = __gl.immSet, first = __gl.beginIndex;
  // Each array starts at the primitive's first vertex, so the indices below can run from 0. With
  // first = 100 the positions begin 1200 bytes into the buffer.
  GXSetArray(GX_VA_POS, __gl.immPos[s] + 12 * first, 12, n);
  GXSetArray(GX_VA_CLR0, __gl.immClr[s] + 4 * first, 4, n);
  GXSetArray(GX_VA_TEX0, __gl.immTex[s] + 8 * first, 8, n);
  glState_Commit();
  GXBegin((GXPrimitive)__gl.primitive, GX_VTXFMT0, (u16)n);
  for (u32 i = 0; i < n; i++) {
    GXPosition1x16((u16)i);
    GXColor1x16((u16)i);
    GXTexCoord1x16((u16)i);
  }
  GXEnd();
  __gl.numVertsThisBeginEnd = 0;
  ResetGXStates(true);
  if (movie) {
    GXSetNumChans(1);
    SetupPalettizedSwapTables();
  }
}

void glBeginEx(u32 primitive, int, int) { glBegin(primitive); }
void glEndEx() { glEnd(); }

void glVertex_V3f_C3f_T2f(f32 x, f32 y, f32 z, f32 r, f32 g, f32 b, f32 s, f32 t) {
  // Colour and texture coordinate go first, because glVertex3f stores the values current when it
  // is called.
  glColor3f(r, g, b);
  glTexCoord2f(s, t);
  glVertex3f(x, y, z);
}

bool _glVertexArray_Init() {
  __gl.color = GXColor{255, 255, 255, 255};
  __gl.clientMask = 0;
  __gl.clientPos = nullptr;
  __gl.clientClr = nullptr;
  __gl.clientTex = nullptr;
  for (u32 s = 0; s < 2; s++) {
    // Buffers that already exist are kept, so a repeated call allocates only what is still absent.
    if (!__gl.immPos[s]) __gl.immPos[s] = static_cast<u8*>(GL_AllocMem2(kPosBytes));
    if (!__gl.immClr[s]) __gl.immClr[s] = static_cast<u8*>(GL_AllocMem2(kClrBytes));
    if (!__gl.immTex[s]) __gl.immTex[s] = static_cast<u8*>(GL_AllocMem2(kTexBytes));
    if (!__gl.immPos[s] || !__gl.immClr[s] || !__gl.immTex[s]) {
      OSReport("_glVertexArray_Init - Error, no memory\n");
      return false;
    }
  }
  __gl.immSet = 0;
  __gl.writeIndex = 0;
  __gl.primitive = GL_POINTS;
  gOverflowReported = false;
  _glVertexFormat_Flush();
  return true;
}

void _glVertexArray_Reset() {
  // Switches between sets 0 and 1. GX reads indexed arrays from memory after the draw call
  // returns, so the vertices of the last frame must not be overwritten at once.
  __gl.immSet ^= 1;
  __gl.writeIndex = 0;
  gOverflowReported = false;
}

void _glVertexFormat_Flush() {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
}

u32 _glVertexArray_WriteIndex() { return __gl.writeIndex; }

// ---- Client arrays --------------------------------------------------------------------------

void glVertexPointer(int, u32, int, const void* ptr) { __gl.clientPos = static_cast<const f32*>(ptr); }
// Only the pointer is kept, here and in the other two pointer calls, so the array must stay valid
// until the draw. Size, type and stride are ignored.
void glColorPointer(int, u32, int, const void* ptr) { __gl.clientClr = static_cast<const u8*>(ptr); }
void glTexCoordPointer(int, u32, int, const void* ptr) { __gl.clientTex = static_cast<const f32*>(ptr); }
void glEnableClientState(u32 bits) { __gl.clientMask |= (u8)bits; }
void glDisableClientState(u32 bits) { __gl.clientMask &= (u8)~bits; }

void glDrawArrays(u32 primitive, int first, u32 count) {
  // A negative first vertex is treated as 0.
  DrawClient(primitive, first < 0 ? 0 : (u32)first, count, nullptr, false);
}

// The index type is ignored and 16 bits are assumed. Unlike glDrawArrays, this also marks the
// bound texture dirty before the material is set up.
void glDrawElements(u32 primitive, u32 count, u32, const u16* indices) {
  if (!indices) return;
  DrawClient(primitive, 0, count, indices, true);
}
