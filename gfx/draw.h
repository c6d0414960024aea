// Immediate drawing, client arrays, the vertex-format set-up shared with the
// mesh renderer, and the material table gMaterials: thirteen fixed TEV
// set-ups selected by number.
//
// Immediate vertices go into one of two buffer sets (alternating at every
// buffer swap) and reach GX as 16-bit indices. A frame holds at most
// GL_IMMEDIATE_VERTS immediate vertices; further vertices are dropped with a
// report. Client arrays hold host-order floats and are sent as direct
// values. Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

struct TextureObject_t;

constexpr u32 GL_IMMEDIATE_VERTS = 14336;

// GX primitive codes taken by glBegin, glDrawArrays and glDrawElements.
enum GLPrimitive : u32 {
  GL_QUADS = 0x80,
  GL_TRIANGLES = 0x90,
  GL_TRIANGLE_STRIP = 0x98,
  GL_TRIANGLE_FAN = 0xA0,
  GL_LINES = 0xA8,
  GL_LINE_STRIP = 0xB0,
  GL_POINTS = 0xB8,
};

// ---- Materials ---------------------------------------------------------------

struct GLMaterial {
  u32 numTevStages;
  u32 numTexCoords;
  u32 numTexMaps;
  void (*setup)();
};
constexpr u32 GL_NUM_MATERIALS = 13;
extern const GLMaterial gMaterials[GL_NUM_MATERIALS];
extern int gCurrentMaterial;
extern u32 gCurrentMaterialType;
extern u32 gCurrentNumTevStages;
extern u32 gCurrentNumTexCoordGens;

void SetupGLTextureVertexColorMaterial();
void SetupGLPalTextureVertexColorMaterial();
void SetupPalTextureMaterial();
void SetupPalTextureVertexColorMaterial();
void SetupPalTextureVertexColorMaterial_Specular();
void SetupPalTextureVertexColorMaterial_Specular_Mask();
void SetupTextureMaterial();
void SetupTextureVertexColorMaterial();
void SetupTextureVertexColorMaterial_Specular();
void SetupTextureVertexColorMaterial_Specular_Mask();
void SetupTextureVertexColorMaterial_ModulateColor();
void SetupTHPMaterial();

// Runs row n's set-up and takes its counts; rows outside 1..12 do nothing.
void SetupMaterial(u32 n);
void SetCurrentMaterialType(u32 type);
u32 GetCurrentMaterialType();
void SetupPalettizedSwapTables();
// Bit 4: texture coordinate 0 as index; bit 2: normal as index (else colour).
// Loads the dirty matrices and makes the constant selections.
void SetupGeometryFormat(u8 bits);
void AttemptToPreventCrash();
int ResetGXStates(bool unused);
void wiiglSetDummyColorArray();
void wiiglSetCurrentObjectMatrix(const Mtx_t* m);
// The transposed copy of the current object matrix, or null.
const f32* wiiglGetCurrentObjectMatrixTransposed();

void SetupEnvMapTexMat(TextureObject_t* env, TextureObject_t* mask, u32 strength);
u32 SetupEnvMapShadersConstantAlpha();
u32 SetupEnvMapShadersIA8();
u32 SetupEnvMapShadersMask(bool vertexAlpha);

// ---- Immediate mode ------------------------------------------------------------

void glColor4ub(u8 r, u8 g, u8 b, u8 a);
void glColor4f(f32 r, f32 g, f32 b, f32 a);
void glColor4fv(const f32* c);
void glColor3f(f32 r, f32 g, f32 b);
void glBlendColorEXT(f32 r, f32 g, f32 b, f32 a);
void glTexCoord2f(f32 s, f32 t);
void glTexCoord2fv(const f32* st);
void glBegin(u32 primitive);
void glVertex3f(f32 x, f32 y, f32 z);
void glVertex3fv(const f32* v);
void glEnd();
void glBeginEx(u32 primitive, int a, int b);
void glEndEx();
void glVertex_V3f_C3f_T2f(f32 x, f32 y, f32 z, f32 r, f32 g, f32 b, f32 s, f32 t);

// Allocates both buffer sets (once) from MEM2; false when out of memory.
bool _glVertexArray_Init();
// Switches to the other buffer set; write index 0.
void _glVertexArray_Reset();
void _glVertexFormat_Flush();
// Vertices written into the buffer set in use this frame.
u32 _glVertexArray_WriteIndex();

// ---- Client arrays ---------------------------------------------------------------

enum GLClientBits : u32 { GL_COLOR_ARRAY_BIT = 1, GL_TEXCOORD_ARRAY_BIT = 4 };
void glVertexPointer(int size, u32 type, int stride, const void* ptr);
void glColorPointer(int size, u32 type, int stride, const void* ptr);
void glTexCoordPointer(int size, u32 type, int stride, const void* ptr);
void glEnableClientState(u32 bits);
void glDisableClientState(u32 bits);
void glDrawArrays(u32 primitive, int first, u32 count);
void glDrawElements(u32 primitive, u32 count, u32 type, const u16* indices);
