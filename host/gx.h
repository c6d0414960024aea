// GX host layer: the console's graphics pipeline as a software renderer.
//
// Owns one embedded frame buffer (EFB, 640 x 480 RGBA8 colour + 24-bit depth)
// and all pipeline state: vertex formats and arrays, matrix memory, colour
// channels and lights, texture-coordinate generation, texture maps and
// palettes, TEV stages (with indirect texturing), the pixel stage and the
// copies out of the EFB. Vertex data, arrays, display lists, textures and
// palettes are read big-endian from caller memory, as the hardware reads them.
// Draws are transformed and set up synchronously at GXEnd / GXCallDisplayList,
// so a FIFO or a breakpoint is always reached at once; their pixels are shaded
// by raster workers (GXHostSetThreads) before anything reads or clears the
// EFB, with exactly the result of one thread.
//
// Bad input (unknown display-list opcodes, indices past a sized array,
// oversized textures, malformed vertex data) is refused with an OSReport
// message and draws nothing. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "host/hostalloc.h"
#include "host/mtx.h"
#include "host/types.h"

// Hand-aligned API tables.
// clang-format off
// ---- Basic types -------------------------------------------------------------

struct GXColor {
  u8 r, g, b, a;
};
struct GXColorS10 {
  s16 r, g, b, a;
};

// ---- Enumerations ------------------------------------------------------------

enum GXPrimitive : u8 {
  GX_QUADS = 0x80,
  GX_TRIANGLES = 0x90,
  GX_TRIANGLESTRIP = 0x98,
  GX_TRIANGLEFAN = 0xA0,
  GX_LINES = 0xA8,
  GX_LINESTRIP = 0xB0,
  GX_POINTS = 0xB8,
};

// Vertex formats (VAT entries).
enum GXVtxFmt : u8 { GX_VTXFMT0, GX_VTXFMT1, GX_VTXFMT2, GX_VTXFMT3, GX_VTXFMT4, GX_VTXFMT5,
                     GX_VTXFMT6, GX_VTXFMT7, GX_MAX_VTXFMT };

// Vertex attributes, in the order in which a vertex carries them.
enum GXAttr : u32 {
  GX_VA_PNMTXIDX = 0,
  GX_VA_TEX0MTXIDX, GX_VA_TEX1MTXIDX, GX_VA_TEX2MTXIDX, GX_VA_TEX3MTXIDX,
  GX_VA_TEX4MTXIDX, GX_VA_TEX5MTXIDX, GX_VA_TEX6MTXIDX, GX_VA_TEX7MTXIDX,
  GX_VA_POS = 9,
  GX_VA_NRM = 10,
  GX_VA_CLR0 = 11,
  GX_VA_CLR1 = 12,
  GX_VA_TEX0 = 13, GX_VA_TEX1, GX_VA_TEX2, GX_VA_TEX3, GX_VA_TEX4, GX_VA_TEX5, GX_VA_TEX6,
  GX_VA_TEX7,
  GX_VA_MAX_ATTR = 21,
  GX_VA_NULL = 0xFF,
};

enum GXAttrType : u32 { GX_NONE = 0, GX_DIRECT = 1, GX_INDEX8 = 2, GX_INDEX16 = 3 };

// Component counts (per attribute kind).
enum GXCompCnt : u32 {
  GX_POS_XY = 0, GX_POS_XYZ = 1,
  GX_NRM_XYZ = 0, GX_NRM_NBT = 1, GX_NRM_NBT3 = 2,
  GX_CLR_RGB = 0, GX_CLR_RGBA = 1,
  GX_TEX_S = 0, GX_TEX_ST = 1,
};
// Component types: numbers for positions, normals and texture coordinates,
// colour layouts for colours.
enum GXCompType : u32 {
  GX_U8 = 0, GX_S8 = 1, GX_U16 = 2, GX_S16 = 3, GX_F32 = 4,
  GX_RGB565 = 0, GX_RGB8 = 1, GX_RGBX8 = 2, GX_RGBA4 = 3, GX_RGBA6 = 4, GX_RGBA8 = 5,
};

struct GXVtxDescList {
  GXAttr attr;
  GXAttrType type;
};

// Matrix memory ids.
enum GXPosNrmMtx : u32 { GX_PNMTX0 = 0, GX_PNMTX1 = 3, GX_PNMTX2 = 6, GX_PNMTX3 = 9,
                         GX_PNMTX4 = 12, GX_PNMTX5 = 15, GX_PNMTX6 = 18, GX_PNMTX7 = 21,
                         GX_PNMTX8 = 24, GX_PNMTX9 = 27 };
enum GXTexMtx : u32 { GX_TEXMTX0 = 30, GX_TEXMTX1 = 33, GX_TEXMTX2 = 36, GX_TEXMTX3 = 39,
                      GX_TEXMTX4 = 42, GX_TEXMTX5 = 45, GX_TEXMTX6 = 48, GX_TEXMTX7 = 51,
                      GX_TEXMTX8 = 54, GX_TEXMTX9 = 57, GX_IDENTITY = 60 };
// Post-transform texture matrices: GX_PTTEXMTX0 + 3 * i for i = 0 .. 19.
enum GXPTTexMtx : u32 { GX_PTTEXMTX0 = 64, GX_PTIDENTITY = 125 };
enum GXTexMtxType : u32 { GX_MTX3x4 = 0, GX_MTX2x4 = 1 };
enum GXProjectionType : u32 { GX_PERSPECTIVE = 0, GX_ORTHOGRAPHIC = 1 };

// Texture-coordinate generation.
enum GXTexCoordID : u32 { GX_TEXCOORD0, GX_TEXCOORD1, GX_TEXCOORD2, GX_TEXCOORD3, GX_TEXCOORD4,
                          GX_TEXCOORD5, GX_TEXCOORD6, GX_TEXCOORD7, GX_MAX_TEXCOORD,
                          GX_TEXCOORD_NULL = 0xFF };
enum GXTexGenType : u32 { GX_TG_MTX3x4 = 0, GX_TG_MTX2x4 = 1, GX_TG_BUMP0 = 2, GX_TG_SRTG = 10 };
enum GXTexGenSrc : u32 {
  GX_TG_POS = 0, GX_TG_NRM = 1, GX_TG_BINRM = 2, GX_TG_TANGENT = 3,
  GX_TG_TEX0 = 4, GX_TG_TEX1, GX_TG_TEX2, GX_TG_TEX3, GX_TG_TEX4, GX_TG_TEX5, GX_TG_TEX6,
  GX_TG_TEX7,
  GX_TG_TEXCOORD0 = 12,
  GX_TG_COLOR0 = 19, GX_TG_COLOR1 = 20,
};

// Colour channels and lighting.
enum GXChannelID : u32 { GX_COLOR0 = 0, GX_COLOR1 = 1, GX_ALPHA0 = 2, GX_ALPHA1 = 3,
                         GX_COLOR0A0 = 4, GX_COLOR1A1 = 5, GX_COLOR_ZERO = 6,
                         GX_ALPHA_BUMP = 7, GX_ALPHA_BUMPN = 8, GX_COLOR_NULL = 0xFF };
enum GXColorSrc : u32 { GX_SRC_REG = 0, GX_SRC_VTX = 1 };
enum GXDiffuseFn : u32 { GX_DF_NONE = 0, GX_DF_SIGN = 1, GX_DF_CLAMP = 2 };
enum GXAttnFn : u32 { GX_AF_SPEC = 0, GX_AF_SPOT = 1, GX_AF_NONE = 2 };
enum GXLightID : u32 { GX_LIGHT0 = 1, GX_LIGHT1 = 2, GX_LIGHT2 = 4, GX_LIGHT3 = 8,
                       GX_LIGHT4 = 16, GX_LIGHT5 = 32, GX_LIGHT6 = 64, GX_LIGHT7 = 128,
                       GX_LIGHT_NULL = 0 };

// Textures.
enum GXTexFmt : u32 {
  GX_TF_I4 = 0, GX_TF_I8 = 1, GX_TF_IA4 = 2, GX_TF_IA8 = 3, GX_TF_RGB565 = 4,
  GX_TF_RGB5A3 = 5, GX_TF_RGBA8 = 6, GX_TF_CMPR = 0xE,
  GX_TF_Z8 = 17, GX_TF_Z16 = 19, GX_TF_Z24X8 = 22,
};
enum GXCITexFmt : u32 { GX_TF_C4 = 8, GX_TF_C8 = 9, GX_TF_C14X2 = 0xA };
enum GXTlutFmt : u32 { GX_TL_IA8 = 0, GX_TL_RGB565 = 1, GX_TL_RGB5A3 = 2 };
enum GXTexWrapMode : u32 { GX_CLAMP = 0, GX_REPEAT = 1, GX_MIRROR = 2 };
enum GXTexFilter : u32 { GX_NEAR = 0, GX_LINEAR = 1, GX_NEAR_MIP_NEAR = 2, GX_LIN_MIP_NEAR = 3,
                         GX_NEAR_MIP_LIN = 4, GX_LIN_MIP_LIN = 5 };
enum GXAnisotropy : u32 { GX_ANISO_1 = 0, GX_ANISO_2 = 1, GX_ANISO_4 = 2 };
enum GXTexMapID : u32 { GX_TEXMAP0, GX_TEXMAP1, GX_TEXMAP2, GX_TEXMAP3, GX_TEXMAP4,
                        GX_TEXMAP5, GX_TEXMAP6, GX_TEXMAP7, GX_MAX_TEXMAP,
                        GX_TEXMAP_NULL = 0xFF, GX_TEX_DISABLE = 0x100 };
// Palette names: GX_TLUT0 .. GX_TLUT15 (256 entries each), then the big ones.
enum GXTlut : u32 { GX_TLUT0 = 0, GX_MAX_TLUT = 20 };
constexpr u32 GX_MAX_TEXTURE_SIZE = 1024;

// TEV.
enum GXTevStageID : u32 { GX_TEVSTAGE0 = 0, GX_MAX_TEVSTAGE = 16 };
enum GXTevMode : u32 { GX_MODULATE = 0, GX_DECAL = 1, GX_BLEND = 2, GX_REPLACE = 3,
                       GX_PASSCLR = 4 };
enum GXTevColorArg : u32 {
  GX_CC_CPREV = 0, GX_CC_APREV, GX_CC_C0, GX_CC_A0, GX_CC_C1, GX_CC_A1, GX_CC_C2, GX_CC_A2,
  GX_CC_TEXC, GX_CC_TEXA, GX_CC_RASC, GX_CC_RASA, GX_CC_ONE, GX_CC_HALF, GX_CC_KONST,
  GX_CC_ZERO,
};
enum GXTevAlphaArg : u32 { GX_CA_APREV = 0, GX_CA_A0, GX_CA_A1, GX_CA_A2, GX_CA_TEXA,
                           GX_CA_RASA, GX_CA_KONST, GX_CA_ZERO };
enum GXTevOp : u32 {
  GX_TEV_ADD = 0, GX_TEV_SUB = 1,
  GX_TEV_COMP_R8_GT = 8, GX_TEV_COMP_R8_EQ, GX_TEV_COMP_GR16_GT, GX_TEV_COMP_GR16_EQ,
  GX_TEV_COMP_BGR24_GT, GX_TEV_COMP_BGR24_EQ, GX_TEV_COMP_RGB8_GT, GX_TEV_COMP_RGB8_EQ,
  GX_TEV_COMP_A8_GT = 14, GX_TEV_COMP_A8_EQ = 15,
};
enum GXTevBias : u32 { GX_TB_ZERO = 0, GX_TB_ADDHALF = 1, GX_TB_SUBHALF = 2 };
enum GXTevScale : u32 { GX_CS_SCALE_1 = 0, GX_CS_SCALE_2 = 1, GX_CS_SCALE_4 = 2,
                        GX_CS_DIVIDE_2 = 3 };
enum GXTevRegID : u32 { GX_TEVPREV = 0, GX_TEVREG0 = 1, GX_TEVREG1 = 2, GX_TEVREG2 = 3 };
enum GXTevKColorID : u32 { GX_KCOLOR0 = 0, GX_KCOLOR1, GX_KCOLOR2, GX_KCOLOR3 };
// Konstant selections: fractions 8/8 .. 1/8, whole K0..K3, then one channel of
// a K register spread over all components (R, G, B, A blocks of four).
enum GXTevKColorSel : u32 {
  GX_TEV_KCSEL_8_8 = 0x00, GX_TEV_KCSEL_7_8, GX_TEV_KCSEL_6_8, GX_TEV_KCSEL_5_8,
  GX_TEV_KCSEL_4_8, GX_TEV_KCSEL_3_8, GX_TEV_KCSEL_2_8, GX_TEV_KCSEL_1_8,
  GX_TEV_KCSEL_K0 = 0x0C, GX_TEV_KCSEL_K1, GX_TEV_KCSEL_K2, GX_TEV_KCSEL_K3,
  GX_TEV_KCSEL_K0_R = 0x10, GX_TEV_KCSEL_K1_R, GX_TEV_KCSEL_K2_R, GX_TEV_KCSEL_K3_R,
  GX_TEV_KCSEL_K0_G = 0x14, GX_TEV_KCSEL_K1_G, GX_TEV_KCSEL_K2_G, GX_TEV_KCSEL_K3_G,
  GX_TEV_KCSEL_K0_B = 0x18, GX_TEV_KCSEL_K1_B, GX_TEV_KCSEL_K2_B, GX_TEV_KCSEL_K3_B,
  GX_TEV_KCSEL_K0_A = 0x1C, GX_TEV_KCSEL_K1_A, GX_TEV_KCSEL_K2_A, GX_TEV_KCSEL_K3_A,
};
enum GXTevKAlphaSel : u32 {
  GX_TEV_KASEL_8_8 = 0x00, GX_TEV_KASEL_1_8 = 0x07,
  GX_TEV_KASEL_K0_R = 0x10, GX_TEV_KASEL_K0_G = 0x14, GX_TEV_KASEL_K0_B = 0x18,
  GX_TEV_KASEL_K0_A = 0x1C, GX_TEV_KASEL_K1_A, GX_TEV_KASEL_K2_A, GX_TEV_KASEL_K3_A,
};
enum GXTevSwapSel : u32 { GX_TEV_SWAP0 = 0, GX_TEV_SWAP1, GX_TEV_SWAP2, GX_TEV_SWAP3 };
enum GXTevColorChan : u32 { GX_CH_RED = 0, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA };

// Indirect texturing.
enum GXIndTexStageID : u32 { GX_INDTEXSTAGE0 = 0, GX_MAX_INDTEXSTAGE = 4 };
enum GXIndTexScale : u32 { GX_ITS_1 = 0, GX_ITS_2, GX_ITS_4, GX_ITS_8, GX_ITS_16, GX_ITS_32,
                           GX_ITS_64, GX_ITS_128, GX_ITS_256 };
enum GXIndTexFormat : u32 { GX_ITF_8 = 0, GX_ITF_5, GX_ITF_4, GX_ITF_3 };
// Bias selection: bit 0 s, bit 1 t, bit 2 u (GX_ITB_STU = 7).
enum GXIndTexBiasSel : u32 { GX_ITB_NONE = 0, GX_ITB_S = 1, GX_ITB_T = 2, GX_ITB_ST = 3,
                             GX_ITB_U = 4, GX_ITB_SU = 5, GX_ITB_TU = 6, GX_ITB_STU = 7 };
enum GXIndTexMtxID : u32 { GX_ITM_OFF = 0, GX_ITM_0 = 1, GX_ITM_1 = 2, GX_ITM_2 = 3 };
enum GXIndTexWrap : u32 { GX_ITW_OFF = 0, GX_ITW_256, GX_ITW_128, GX_ITW_64, GX_ITW_32,
                          GX_ITW_16, GX_ITW_0 };
enum GXIndTexAlphaSel : u32 { GX_ITBA_OFF = 0 };

// Pixel stage.
enum GXCompare : u32 { GX_NEVER = 0, GX_LESS, GX_EQUAL, GX_LEQUAL, GX_GREATER, GX_NEQUAL,
                       GX_GEQUAL, GX_ALWAYS };
enum GXAlphaOp : u32 { GX_AOP_AND = 0, GX_AOP_OR, GX_AOP_XOR, GX_AOP_XNOR };
enum GXBlendMode : u32 { GX_BM_NONE = 0, GX_BM_BLEND = 1, GX_BM_LOGIC = 2, GX_BM_SUBTRACT = 3 };
// GX_BL_SRCCLR as a destination factor and GX_BL_DSTCLR as a source factor
// share the value 2 (and their inverses 3).
enum GXBlendFactor : u32 { GX_BL_ZERO = 0, GX_BL_ONE = 1, GX_BL_SRCCLR = 2, GX_BL_DSTCLR = 2,
                           GX_BL_INVSRCCLR = 3, GX_BL_INVDSTCLR = 3, GX_BL_SRCALPHA = 4,
                           GX_BL_INVSRCALPHA = 5, GX_BL_DSTALPHA = 6, GX_BL_INVDSTALPHA = 7 };
enum GXLogicOp : u32 { GX_LO_CLEAR = 0, GX_LO_AND, GX_LO_REVAND, GX_LO_COPY, GX_LO_INVAND,
                       GX_LO_NOOP, GX_LO_XOR, GX_LO_OR, GX_LO_NOR, GX_LO_EQUIV, GX_LO_INV,
                       GX_LO_REVOR, GX_LO_INVCOPY, GX_LO_INVOR, GX_LO_NAND, GX_LO_SET };
// Cull: front faces are those that appear clockwise on screen (GL-style
// counter-clockwise geometry is back-facing).
enum GXCullMode : u32 { GX_CULL_NONE = 0, GX_CULL_FRONT = 1, GX_CULL_BACK = 2, GX_CULL_ALL = 3 };
enum GXClipMode : u32 { GX_CLIP_ENABLE = 0, GX_CLIP_DISABLE = 1 };
enum GXFogType : u32 {
  GX_FOG_NONE = 0, GX_FOG_PERSP_LIN = 2, GX_FOG_PERSP_EXP = 4, GX_FOG_PERSP_EXP2 = 5,
  GX_FOG_PERSP_REVEXP = 6, GX_FOG_PERSP_REVEXP2 = 7,
  GX_FOG_ORTHO_LIN = 10, GX_FOG_ORTHO_EXP = 12, GX_FOG_ORTHO_EXP2 = 13,
  GX_FOG_ORTHO_REVEXP = 14, GX_FOG_ORTHO_REVEXP2 = 15,
  GX_FOG_LIN = GX_FOG_PERSP_LIN,
};
enum GXPixelFmt : u32 { GX_PF_RGB8_Z24 = 0, GX_PF_RGBA6_Z24 = 1, GX_PF_RGB565_Z16 = 2 };
enum GXZFmt16 : u32 { GX_ZC_LINEAR = 0 };
enum GXGamma : u32 { GX_GM_1_0 = 0, GX_GM_1_7 = 1, GX_GM_2_2 = 2 };

// ---- Objects -------------------------------------------------------------------

// Texture object: caller-owned, set up by GXInitTexObj*, loaded by GXLoadTexObj.
struct GXTexObj {
  const void* image = nullptr;
  u16 width = 0, height = 0;
  u32 format = 0;
  u32 wrapS = GX_CLAMP, wrapT = GX_CLAMP;
  u32 minFilter = GX_LINEAR, magFilter = GX_LINEAR;
  f32 minLod = 0.0f, maxLod = 0.0f, lodBias = 0.0f;
  u8 mipmap = 0;
  u8 ci = 0;      // colour-index format: reads its palette from tlutName
  u8 valid = 0;   // cleared when the object was refused
  u32 tlutName = 0;
  void* userData = nullptr;
};

struct GXTlutObj {
  const void* lut = nullptr;  // big-endian u16 entries
  u32 format = GX_TL_IA8;
  u16 entries = 0;
};

struct GXLightObj {
  f32 pos[3] = {0, 0, 0};
  f32 dir[3] = {0, 0, -1};
  f32 a[3] = {1, 0, 0};  // angular attenuation
  f32 k[3] = {1, 0, 0};  // distance attenuation
  GXColor color = {0, 0, 0, 255};
};

struct GXRenderModeObj {
  u32 viTVmode;
  u16 fbWidth;
  u16 efbHeight;
  u16 xfbHeight;
  u16 viXOrigin;
  u16 viYOrigin;
  u16 viWidth;
  u16 viHeight;
  u32 xFBmode;
  u8 field_rendering;
  u8 aa;
  u8 sample_pattern[12][2];
  u8 vfilter[7];
};

struct GXFifoObj {
  u8* base = nullptr;
  u32 size = 0;
  u32 writeOffset = 0;
};

typedef void (*GXBreakPtCallback)(void);
typedef void (*GXDrawDoneCallback)(void);

constexpr u32 GX_EFB_WIDTH = 640;
constexpr u32 GX_EFB_HEIGHT = 480;

// ---- Start-up, FIFO and synchronisation ----------------------------------------

// Resets every piece of state to its power-on value and clears the EFB to
// black with far depth. The FIFO only supplies a write pointer.
GXFifoObj* GXInit(void* base, u32 size);
GXFifoObj* GXGetCPUFifo();
void GXGetFifoPtrs(GXFifoObj* fifo, void** readPtr, void** writePtr);
// Commands run at once, so the breakpoint is reached by the next GXFlush.
void GXEnableBreakPt(void* writePtr);
void GXDisableBreakPt();
GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback cb);
void GXFlush();
void GXDrawDone();
void GXSetDrawDone();
GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback cb);
void GXPixModeSync();
void GXInvalidateVtxCache();
void GXInvalidateTexAll();

// ---- Vertex formats, arrays and primitives -------------------------------------

void GXClearVtxDesc();
void GXSetVtxDesc(GXAttr attr, GXAttrType type);
// list ends with GX_VA_NULL; GXGetVtxDescv writes all attributes and the end.
void GXSetVtxDescv(const GXVtxDescList* list);
void GXGetVtxDescv(GXVtxDescList* list);
void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, u8 frac);
// count > 0 bounds the array to count * stride bytes, and every element read
// must lie wholly inside; 0 leaves it unbounded except that reads must stay
// inside the engine arena when the array lies in it.
void GXSetArray(GXAttr attr, const void* base, u8 stride, u32 count = 0);

void GXBegin(GXPrimitive prim, GXVtxFmt fmt, u16 nverts);
void GXEnd();
// Vertex data, in attribute order, between GXBegin and GXEnd.
void GXMatrixIndex1u8(u8 index);
void GXPosition3f32(f32 x, f32 y, f32 z);
void GXPosition2f32(f32 x, f32 y);
void GXPosition3s16(s16 x, s16 y, s16 z);
void GXPosition2s16(s16 x, s16 y);
void GXPosition3u16(u16 x, u16 y, u16 z);
void GXPosition3s8(s8 x, s8 y, s8 z);
void GXPosition1x16(u16 index);
void GXPosition1x8(u8 index);
void GXNormal3f32(f32 x, f32 y, f32 z);
void GXNormal3s16(s16 x, s16 y, s16 z);
void GXNormal1x16(u16 index);
void GXNormal1x8(u8 index);
void GXColor4u8(u8 r, u8 g, u8 b, u8 a);
void GXColor3u8(u8 r, u8 g, u8 b);
void GXColor1u32(u32 rgba);
void GXColor1u16(u16 c);
void GXColor1x16(u16 index);
void GXColor1x8(u8 index);
void GXTexCoord2f32(f32 s, f32 t);
void GXTexCoord2s16(s16 s, s16 t);
void GXTexCoord2u16(u16 s, u16 t);
void GXTexCoord2u8(u8 s, u8 t);
void GXTexCoord1x16(u16 index);
void GXTexCoord1x8(u8 index);

// Runs a display list: primitive opcodes 0x80..0xB8 (| vertex format) and NOP
// padding. Anything else stops the list with a message.
void GXCallDisplayList(const void* list, u32 nbytes);

void GXSetLineWidth(u8 width, u32 texOffsets);  // width in sixths of a pixel
void GXSetPointSize(u8 size, u32 texOffsets);
void GXSetCullMode(GXCullMode mode);
void GXGetCullMode(GXCullMode* mode);
void GXSetClipMode(GXClipMode mode);

// ---- Transform -----------------------------------------------------------------

void GXSetProjection(const Mtx44 mtx, GXProjectionType type);
// p[0] = type, then m00, m02, m11, m12, m22, m23 (perspective) or
// m00, m03, m11, m13, m22, m23 (orthographic).
void GXSetProjectionv(const f32 p[7]);
void GXGetProjectionv(f32 p[7]);
void GXLoadPosMtxImm(const Mtx mtx, u32 id);
void GXLoadNrmMtxImm(const Mtx mtx, u32 id);
void GXLoadNrmMtxImm3x3(const f32 mtx[3][3], u32 id);
void GXLoadTexMtxImm(const f32 mtx[][4], u32 id, GXTexMtxType type);
void GXSetCurrentMtx(u32 id);
// Viewport in EFB pixels, top-left origin; depth range near..far in 0..1.
void GXSetViewport(f32 x, f32 y, f32 w, f32 h, f32 nearZ, f32 farZ);
void GXSetViewportJitter(f32 x, f32 y, f32 w, f32 h, f32 nearZ, f32 farZ, u32 field);
void GXGetViewportv(f32 vp[6]);
void GXSetScissor(u32 x, u32 y, u32 w, u32 h);
void GXGetScissor(u32* x, u32* y, u32* w, u32* h);
void GXSetScissorBoxOffset(s32 x, s32 y);
// Object-space point to screen: the 3x4 model-view, the projection as given
// by GXGetProjectionv and the viewport as by GXGetViewportv.
void GXProject(f32 x, f32 y, f32 z, const Mtx mtx, const f32* pm, const f32* vp, f32* sx,
               f32* sy, f32* sz);

// ---- Lighting and texture-coordinate generation ----------------------------------

void GXSetNumChans(u8 n);
void GXSetChanCtrl(GXChannelID chan, BOOL enable, GXColorSrc ambSrc, GXColorSrc matSrc,
                   u32 lightMask, GXDiffuseFn diffFn, GXAttnFn attnFn);
void GXSetChanAmbColor(GXChannelID chan, GXColor color);
void GXSetChanMatColor(GXChannelID chan, GXColor color);

void GXInitLightPos(GXLightObj* lt, f32 x, f32 y, f32 z);
void GXInitLightDir(GXLightObj* lt, f32 nx, f32 ny, f32 nz);
void GXInitLightColor(GXLightObj* lt, GXColor color);
void GXInitLightAttn(GXLightObj* lt, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2);
void GXInitLightAttnA(GXLightObj* lt, f32 a0, f32 a1, f32 a2);
void GXInitLightAttnK(GXLightObj* lt, f32 k0, f32 k1, f32 k2);
// Specular light towards direction n (eye space): a far position against n
// and the half-angle vector with the view direction as its direction.
void GXInitSpecularDir(GXLightObj* lt, f32 nx, f32 ny, f32 nz);
void GXInitSpecularDirHA(GXLightObj* lt, f32 nx, f32 ny, f32 nz, f32 hx, f32 hy, f32 hz);
void GXInitLightShininess(GXLightObj* lt, f32 shininess);
void GXLoadLightObjImm(const GXLightObj* lt, GXLightID id);

void GXSetNumTexGens(u8 n);
void GXSetTexCoordGen2(GXTexCoordID dst, GXTexGenType func, GXTexGenSrc src, u32 mtx,
                       BOOL normalize, u32 postMtx);
void GXSetTexCoordGen(GXTexCoordID dst, GXTexGenType func, GXTexGenSrc src, u32 mtx);

// ---- Textures ------------------------------------------------------------------

// Width or height above GX_MAX_TEXTURE_SIZE, zero, or an unknown format marks
// the object invalid with a message; an invalid map samples as zero.
void GXInitTexObj(GXTexObj* obj, const void* image, u16 width, u16 height, GXTexFmt format,
                  GXTexWrapMode wrapS, GXTexWrapMode wrapT, BOOL mipmap);
void GXInitTexObjCI(GXTexObj* obj, const void* image, u16 width, u16 height,
                    GXCITexFmt format, GXTexWrapMode wrapS, GXTexWrapMode wrapT, BOOL mipmap,
                    u32 tlutName);
void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilt, GXTexFilter magFilt, f32 minLod,
                     f32 maxLod, f32 lodBias, BOOL biasClamp, BOOL edgeLod,
                     GXAnisotropy maxAniso);
void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode s, GXTexWrapMode t);
void GXInitTexObjFilter(GXTexObj* obj, GXTexFilter minFilt, GXTexFilter magFilt);
void GXInitTexObjData(GXTexObj* obj, const void* image);
void GXInitTexObjTlut(GXTexObj* obj, u32 tlutName);
void GXInitTexObjUserData(GXTexObj* obj, void* data);
void* GXGetTexObjUserData(const GXTexObj* obj);
u16 GXGetTexObjWidth(const GXTexObj* obj);
u16 GXGetTexObjHeight(const GXTexObj* obj);
u32 GXGetTexObjFmt(const GXTexObj* obj);
void GXLoadTexObj(const GXTexObj* obj, GXTexMapID map);
void GXInitTlutObj(GXTlutObj* tlut, const void* lut, GXTlutFmt format, u16 entries);
void GXLoadTlut(const GXTlutObj* tlut, u32 tlutName);
// Bytes of one texture (level 0, or all levels up to maxLod with mipmap).
u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, BOOL mipmap, u8 maxLod);

// ---- TEV -------------------------------------------------------------------------

void GXSetNumTevStages(u8 n);
void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, u32 map, GXChannelID color);
void GXSetTevOp(GXTevStageID stage, GXTevMode mode);
void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c,
                     GXTevColorArg d);
void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c,
                     GXTevAlphaArg d);
void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale,
                     BOOL clamp, GXTevRegID out);
void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale,
                     BOOL clamp, GXTevRegID out);
void GXSetTevColor(GXTevRegID reg, GXColor color);
void GXSetTevColorS10(GXTevRegID reg, GXColorS10 color);
void GXSetTevKColor(GXTevKColorID id, GXColor color);
void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel);
void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel);
void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasSel, GXTevSwapSel texSel);
void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan r, GXTevColorChan g,
                           GXTevColorChan b, GXTevColorChan a);

void GXSetNumIndStages(u8 n);
void GXSetIndTexOrder(GXIndTexStageID stage, GXTexCoordID coord, GXTexMapID map);
void GXSetIndTexCoordScale(GXIndTexStageID stage, GXIndTexScale scaleS, GXIndTexScale scaleT);
void GXSetIndTexMtx(GXIndTexMtxID id, const f32 offset[2][3], s8 scaleExp);
void GXSetTevIndirect(GXTevStageID stage, GXIndTexStageID indStage, GXIndTexFormat format,
                      GXIndTexBiasSel biasSel, GXIndTexMtxID mtxSel, GXIndTexWrap wrapS,
                      GXIndTexWrap wrapT, BOOL addPrev, BOOL utcLod,
                      GXIndTexAlphaSel alphaSel);
void GXSetTevDirect(GXTevStageID stage);

// ---- Pixel stage -----------------------------------------------------------------

void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1);
// before = 1: depth test before texturing; 0: after (alpha test first).
void GXSetZCompLoc(BOOL before);
void GXSetZMode(BOOL enable, GXCompare func, BOOL update);
// Depth after the viewport = depth * scale + offset (0..1 units).
void GXSetZScaleOffset(f32 scale, f32 offset);
void GXSetBlendMode(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op);
void GXSetColorUpdate(BOOL enable);
void GXSetAlphaUpdate(BOOL enable);
void GXSetDstAlpha(BOOL enable, u8 alpha);
void GXSetDither(BOOL enable);
void GXSetFog(GXFogType type, f32 startZ, f32 endZ, f32 nearZ, f32 farZ, GXColor color);
void GXSetPixelFmt(GXPixelFmt pixFmt, GXZFmt16 zFmt);

// ---- Copies out of the EFB --------------------------------------------------------

void GXSetCopyClear(GXColor color, u32 z);
// aa and the sample pattern are accepted; vf selects the 7-tap vertical filter.
void GXSetCopyFilter(BOOL aa, const u8 samplePattern[12][2], BOOL vf, const u8 vfilter[7]);
void GXSetTexCopySrc(u16 left, u16 top, u16 width, u16 height);
// With mipmap the copy is box-filtered down by two (width, height are the
// destination's).
void GXSetTexCopyDst(u16 width, u16 height, u32 format, BOOL mipmap);
// Writes the source rectangle into dest in the texture layout of the format
// (RGBA8, RGB565, RGB5A3, IA8, IA4, I8, I4 or Z8 = top depth byte); then,
// with clear, fills the rectangle with the copy clear colour (as the colour
// and alpha updates allow) and depth (when depth updates are on).
void GXCopyTex(void* dest, BOOL clear);
void GXSetDispCopySrc(u16 left, u16 top, u16 width, u16 height);
void GXSetDispCopyDst(u16 width, u16 height);
// Lines of the external frame buffer for this vertical scale.
u32 GXSetDispCopyYScale(f32 scale);
f32 GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight);
void GXSetDispCopyGamma(GXGamma gamma);
// Writes the source rectangle, scaled to the destination height, as YUV 4:2:2
// (Y0 U Y1 V per pixel pair) with a row stride of the destination width.
void GXCopyDisp(void* dest, BOOL clear);
void GXPeekARGB(u16 x, u16 y, u32* color);
void GXPeekZ(u16 x, u16 y, u32* z);

// ---- Host extensions ---------------------------------------------------------------

// EFB pixel (RGBA bytes) and depth (24-bit) for tests.
GXColor GXHostGetPixel(u32 x, u32 y);
u32 GXHostGetDepth(u32 x, u32 y);
// Copies the whole EFB as RGBA bytes, row-major from the top.
void GXHostReadEFB(std::vector<u8>* rgba);
// Passes every EFB pixel's red, green and blue through the tables (as a
// draw in the EFB's pixel format writes them) in its place among the draws:
// after those made so far, before those made later, whenever the queue is
// shaded; dropped with them when a frame is left undrawn. Alpha and depth
// stay as they are.
void GXHostQueueColorTable(const u8 table[3][256]);
// Off: draws are recorded (when recording) but not rasterised.
void GXHostSetRasterEnabled(bool enabled);
// Threads that shade pixels (and transform large draws), the main thread
// included; 0 = the cores this process may run on (at most 64). The frames
// are the same at any count.
void GXHostSetThreads(u32 n);
u32 GXHostThreads();

// Recording: one entry per draw, texture copy, display copy and present.
enum GXHostRecordKind : u8 { GX_REC_DRAW, GX_REC_COPY_TEX, GX_REC_COPY_DISP, GX_REC_PRESENT };
struct GXHostRecord {
  GXHostRecordKind kind;
  u8 prim;          // draws: primitive code
  u8 vtxFmt;
  u32 nverts;       // draws: vertices; copies: width
  u32 height;       // copies
  u32 format;       // texture copies
  const void* dest; // copies, presents
  u32 numStages, numTexGens, numChans;
  u32 tevKey;       // hash of the TEV stages in use
  const void* textures[8];  // image of each loaded map a stage reads, or null
  u32 texFormats[8];
  u8 blendType, blendSrc, blendDst, logicOp;
  u8 zEnable, zFunc, zUpdate, cull;
  u8 alphaComp0, alphaRef0;
  u8 fogType;  // GXFogType in force (GX_FOG_NONE: fog off)
};
// Kept in host memory, never the engine heaps.
typedef std::vector<GXHostRecord, HostAllocator<GXHostRecord>> GXHostRecordList;
void GXHostSetRecording(bool on);
const GXHostRecordList& GXHostRecords();
void GXHostClearRecords();
// The records as text, one line each.
std::string GXHostRecordsText();

// PNG files (RGBA bytes, row-major from the top). False with a message on failure.
// fast: unfiltered, lightly compressed (some 30 % larger, written about four
// times faster), for the frames a run writes by the hundred.
bool GXHostWritePNG(const char* path, const u8* rgba, u32 width, u32 height, bool fast = false);
bool GXHostReadPNG(const char* path, std::vector<u8>* rgba, u32* width, u32* height);
// clang-format on
