// GX state: start-up, the FIFO stand-in and synchronisation, and the setters
// of pipeline state that need no computation (TEV, pixel stage, copies).
// Commands run synchronously, so every wait returns at once and a breakpoint
// is reached at the next flush. Main thread only.

#include <cstring>

#include "host/gx_local.h"
#include "host/os.h"
#include "host/vi.h"

// Holds the single pipeline state that the setters write and the draw path reads. A draw copies
// what it needs into its own record or a queued snapshot, so a setter called afterwards affects
// later draws only. The functions that read pixels or depth back first flush the raster queue,
// since triangles may still wait there. gGX must stay defined above gPowerOn: objects in one
// source file are constructed in order of definition, and gPowerOn's constructor fills gGX.
GXState gGX;

namespace {

GXFifoObj gFifo;
void* gBreakPt = nullptr;
GXBreakPtCallback gBreakPtCb = nullptr;
GXDrawDoneCallback gDrawDoneCb = nullptr;

void Identity34(f32 m[3][4]) {
  // The size is spelled out because m is a pointer here, so sizeof(m) would be that of a pointer.
  memset(m, 0, sizeof(f32) * 12);
  m[0][0] = m[1][1] = m[2][2] = 1.0f;
}

void SetColor4(u8* dst, GXColor c) {
  dst[0] = c.r;
  dst[1] = c.g;
  dst[2] = c.b;
  dst[3] = c.a;
}

}  // namespace

// Power-on state before GXInit, so that early calls find a sound pipeline.
struct GXPowerOn {
  GXPowerOn() { GX_ResetState(); }
};
static GXPowerOn gPowerOn;

// Resets field by field, in place. The recording switch is not among the fields, so a GXInit in
// the middle of a recording leaves it on.
void GX_ResetState() {
  // What was queued before would only be shaded into the EFB reset below.
  GX_DropRaster();
  GXState& s = gGX;
  // Set aside here and moved back near the end, so that the assign calls there can refill storage
  // already allocated.
  GXEfbVec color = std::move(s.efbColor), depth = std::move(s.efbDepth);
  // Assigned rather than cleared with memset: a map holds its texture through a smart pointer,
  // which has to let go of the old one properly.
  for (GXTexMapState& m : s.maps) m = GXTexMapState();
  memset(s.vtxDesc, 0, sizeof(s.vtxDesc));
  memset(s.vat, 0, sizeof(s.vat));
  memset(s.arrays, 0, sizeof(s.arrays));
  for (u32 i = 0; i < 10; i++) {
    Identity34(s.posMtx[i]);
    Identity34(s.texMtx[i]);
    memset(s.nrmMtx[i], 0, sizeof(s.nrmMtx[i]));
    s.nrmMtx[i][0][0] = s.nrmMtx[i][1][1] = s.nrmMtx[i][2][2] = 1.0f;
  }
  for (auto& m : s.ptTexMtx) Identity34(m);
  Mtx44 ortho;
  // Top 1, bottom -1, left -1, right 1: x and y reach clip space unchanged.
  C_MTXOrtho(ortho, 1, -1, -1, 1, 0, 1);
  memcpy(s.proj, ortho, sizeof(ortho));
  s.projType = GX_ORTHOGRAPHIC;
  s.currentMtx = GX_PNMTX0;
  // Left, top, width, height, near and far depth. In ToScreen clip x from -w to w then spans 0 to
  // GX_EFB_WIDTH, and clip z from -w to 0 spans depth 0 to 1.
  f32 vp[6] = {0, 0, (f32)GX_EFB_WIDTH, (f32)GX_EFB_HEIGHT, 0, 1};
  memcpy(s.vp, vp, sizeof(vp));
  s.scissor[0] = s.scissor[1] = 0;
  s.scissor[2] = GX_EFB_WIDTH;
  s.scissor[3] = GX_EFB_HEIGHT;
  s.scissorOffset[0] = s.scissorOffset[1] = 0;
  s.cull = GX_CULL_BACK;
  s.clip = GX_CLIP_ENABLE;
  // In sixths of a pixel: Line and Point take 6 / 12 = 0.5 pixel to each side, so lines and points
  // come out one pixel wide.
  s.lineWidth = s.pointSize = 6;
  s.numChans = 0;
  s.numTexGens = 1;
  for (GXChanDesc& c : s.chans) {
    c = GXChanDesc();
    c.matSrc = c.ambSrc = GX_SRC_REG;
    c.diffFn = GX_DF_NONE;
    c.attnFn = GX_AF_NONE;
    for (u32 i = 0; i < 4; i++) c.amb[i] = 0.0f, c.mat[i] = 1.0f;
  }
  for (GXLightObj& l : s.lights) l = GXLightObj();
  // Generator i passes texture coordinate i through, with identity for both of its matrices.
  for (u32 i = 0; i < 8; i++) s.texGens[i] = {GX_TG_MTX2x4, GX_TG_TEX0 + i, GX_IDENTITY, GX_PTIDENTITY, false};
  for (GXTlutObj& t : s.tluts) t = GXTlutObj();
  s.numStages = 1;
  s.numIndStages = 0;
  for (u32 i = 0; i < 16; i++) {
    GXTevStageDesc& t = s.stages[i];
    memset(&t, 0, sizeof(t));
    // Stages 0 to 7 read the coordinate and map of their own number; the rest start with neither.
    t.coord = i < 8 ? i : GX_TEXCOORD_NULL;
    t.map = i < 8 ? i : GX_TEXMAP_NULL;
    t.chan = GX_COLOR0A0;
    t.kcSel = GX_TEV_KCSEL_8_8;
    t.kaSel = GX_TEV_KASEL_8_8;
  }
  // Has to follow the loop above, whose memset would wipe the inputs and operations set here.
  // Coordinate, map and channel are left as they are.
  for (u32 i = 0; i < 16; i++) GXSetTevOp((GXTevStageID)i, GX_PASSCLR);
  for (GXIndStageDesc& d : s.indStages) d = {0, 0, GX_ITS_1, GX_ITS_1};
  memset(s.indMtx, 0, sizeof(s.indMtx));
  memset(s.tevRegs, 0, sizeof(s.tevRegs));
  memset(s.kColors, 0, sizeof(s.kColors));
  for (auto& t : s.swapTables) t[0] = 0, t[1] = 1, t[2] = 2, t[3] = 3;
  s.alphaComp[0] = s.alphaComp[1] = GX_ALWAYS;
  s.alphaRef[0] = s.alphaRef[1] = 0;
  s.alphaOp = GX_AOP_AND;
  s.zCompBefore = true;
  s.zEnable = true;
  s.zUpdate = true;
  s.zFunc = GX_LEQUAL;
  s.zScale = 1.0f;
  s.zOffset = 0.0f;
  s.blendType = GX_BM_NONE;
  s.blendSrc = GX_BL_SRCALPHA;
  s.blendDst = GX_BL_INVSRCALPHA;
  s.logicOp = GX_LO_COPY;
  s.colorUpdate = s.alphaUpdate = true;
  s.dstAlphaEnable = false;
  s.dstAlpha = 0;
  s.fogType = GX_FOG_NONE;
  s.fogStart = s.fogEnd = s.fogNear = s.fogFar = 0.0f;
  memset(s.fogColor, 0, sizeof(s.fogColor));
  s.pixelFmt = GX_PF_RGB8_Z24;
  memset(s.clearColor, 0, sizeof(s.clearColor));
  s.clearZ = 0xFFFFFF;
  s.copyVf = false;
  static const u8 kPass[7] = {0, 0, 21, 22, 21, 0, 0};
  memcpy(s.vfilter, kPass, 7);
  u16 full[4] = {0, 0, GX_EFB_WIDTH, GX_EFB_HEIGHT};
  memcpy(s.texCopySrc, full, sizeof(full));
  memcpy(s.dispCopySrc, full, sizeof(full));
  s.texCopyDst[0] = s.dispCopyDst[0] = GX_EFB_WIDTH;
  s.texCopyDst[1] = s.dispCopyDst[1] = GX_EFB_HEIGHT;
  s.texCopyFmt = GX_TF_RGBA8;
  s.texCopyMip = false;
  s.dispYScale = 1.0f;
  s.dispGamma = GX_GM_1_0;
  s.efbColor = std::move(color);
  s.efbDepth = std::move(depth);
  s.efbColor.assign(GX_EFB_WIDTH * GX_EFB_HEIGHT, GX_PackRGBA(0, 0, 0, 0));
  // The largest 24-bit depth, the same as clearZ, so with GX_LEQUAL any first triangle passes.
  s.efbDepth.assign(GX_EFB_WIDTH * GX_EFB_HEIGHT, 0xFFFFFF);
  s.rasterEnabled = true;
  s.inBegin = false;
}

// Keeps only the address and size of the caller's buffer. It disarms the breakpoint but leaves
// both callbacks installed.
GXFifoObj* GXInit(void* base, u32 size) {
  GX_ResetState();
  gFifo.base = static_cast<u8*>(base);
  gFifo.size = size;
  gFifo.writeOffset = 0;
  gBreakPt = nullptr;
  return &gFifo;
}

GXFifoObj* GXGetCPUFifo() { return &gFifo; }

void GXGetFifoPtrs(GXFifoObj* fifo, void** readPtr, void** writePtr) {
  if (!fifo) fifo = &gFifo;
  // A FIFO without a buffer yields null for both pointers instead of an offset from null.
  void* p = fifo->base ? fifo->base + fifo->writeOffset : nullptr;
  if (readPtr) *readPtr = p;  // the reader has always caught up
  if (writePtr) *writePtr = p;
}

// GXFlush tests only whether gBreakPt is null and never compares the address. A null argument is
// therefore replaced by the address of gFifo, a non-null marker, so that it still arms the
// breakpoint.
void GXEnableBreakPt(void* writePtr) { gBreakPt = writePtr ? writePtr : &gFifo; }
void GXDisableBreakPt() { gBreakPt = nullptr; }

GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback cb) {
  GXBreakPtCallback old = gBreakPtCb;
  gBreakPtCb = cb;
  return old;
}

GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback cb) {
  GXDrawDoneCallback old = gDrawDoneCb;
  gDrawDoneCb = cb;
  return old;
}

// The offset moves 32 bytes a call and wraps at the size rounded down to a multiple of 32: with
// size 100 it runs 0, 32, 64, 0. Below 64 bytes it stays put, which also keeps the modulus from
// being zero. Queued triangles are not shaded here; GXDrawDone does that.
void GXFlush() {
  // Advance the write pointer a little so that successive frames differ.
  if (gFifo.size >= 64) gFifo.writeOffset = (gFifo.writeOffset + 32) % (gFifo.size & ~31u);
  if (gBreakPt) {
    gBreakPt = nullptr;  // reached; the callback may arm it again
    if (gBreakPtCb) {
      OSHostEnterInterrupt();
      gBreakPtCb();
      OSHostLeaveInterrupt();
    }
  }
}

void GXDrawDone() {
  // Comes first so that a breakpoint callback run by GXFlush finds the pixels finished.
  GX_FlushRaster();
  GXFlush();
}

// Both callbacks run before this returns, the breakpoint's first when one is armed.
void GXSetDrawDone() {
  GXFlush();
  if (gDrawDoneCb) {
    OSHostEnterInterrupt();
    gDrawDoneCb();
    OSHostLeaveInterrupt();
  }
}

void GXPixModeSync() {}
void GXInvalidateVtxCache() {}

// ---- TEV ---------------------------------------------------------------------

void GXSetNumTevStages(u8 n) { gGX.numStages = n < 1 ? 1 : (n > 16 ? 16 : n); }

// Coordinate and map are stored unmasked, so null values survive. Readers must check the range
// before indexing, as SnapshotState does with coord >= numCoords and map >= 8.
void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, u32 map, GXChannelID color) {
  if (stage >= 16) return;
  gGX.stages[stage].coord = coord;
  gGX.stages[stage].map = map;
  gGX.stages[stage].chan = color;
}

// A stage computes d + (1 - c) * a + c * b from its four inputs, in the order the calls below pass
// them. Each mode is a choice of inputs; the operation after the switch is common to all.
void GXSetTevOp(GXTevStageID stage, GXTevMode mode) {
  if (stage >= 16) return;
  // Stage 0 has no earlier stage to read, so it starts from the rasterised colour and alpha.
  GXTevColorArg cprev = stage == 0 ? GX_CC_RASC : GX_CC_CPREV;
  GXTevAlphaArg aprev = stage == 0 ? GX_CA_RASA : GX_CA_APREV;
  switch (mode) {
    case GX_MODULATE:
      // With a and d zero only c * b remains: texture times previous colour.
      GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, cprev, GX_CC_ZERO);
      GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, aprev, GX_CA_ZERO);
      break;
    case GX_DECAL:
      // Texture alpha is the weight: at 0.25 the result is 0.75 of the previous colour plus 0.25
      // of the texture. The previous alpha passes through d.
      GXSetTevColorIn(stage, cprev, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO);
      GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, aprev);
      break;
    case GX_BLEND:
      // Each texture channel is its own weight towards one: previous 0.4 and texture 0.5 give 0.4
      // * 0.5 + 0.5 = 0.7. Alpha is multiplied as in GX_MODULATE.
      GXSetTevColorIn(stage, cprev, GX_CC_ONE, GX_CC_TEXC, GX_CC_ZERO);
      GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, aprev, GX_CA_ZERO);
      break;
    case GX_REPLACE:
      GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
      GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
      break;
    default:  // pass the colour through
      GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, cprev);
      GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, aprev);
      break;
  }
  // The result goes to GX_TEVPREV, where the next stage's GX_CC_CPREV and GX_CA_APREV find it.
  GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
}

void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d) {
  if (stage >= 16) return;
  u8* in = gGX.stages[stage].cIn;
  // Colour arguments take four bits and alpha arguments three; larger values wrap instead of being
  // refused, so 17 becomes 1.
  in[0] = (u8)(a & 15), in[1] = (u8)(b & 15), in[2] = (u8)(c & 15), in[3] = (u8)(d & 15);
}

void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d) {
  if (stage >= 16) return;
  u8* in = gGX.stages[stage].aIn;
  in[0] = (u8)(a & 7), in[1] = (u8)(b & 7), in[2] = (u8)(c & 7), in[3] = (u8)(d & 7);
}

// GX_TevKey relies on these masks, and on clamp being just 0 or 1, to pack the fields without
// overlap.
void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, BOOL clamp, GXTevRegID out) {
  if (stage >= 16) return;
  GXTevStageDesc& t = gGX.stages[stage];
  t.cOp = (u8)(op & 15), t.cBias = (u8)(bias & 3), t.cScale = (u8)(scale & 3);
  t.cClamp = clamp ? 1 : 0, t.cOut = (u8)(out & 3);
}

void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, BOOL clamp, GXTevRegID out) {
  if (stage >= 16) return;
  GXTevStageDesc& t = gGX.stages[stage];
  t.aOp = (u8)(op & 15), t.aBias = (u8)(bias & 3), t.aScale = (u8)(scale & 3);
  t.aClamp = clamp ? 1 : 0, t.aOut = (u8)(out & 3);
}

void GXSetTevColor(GXTevRegID reg, GXColor c) {
  GXColorS10 s = {c.r, c.g, c.b, c.a};
  GXSetTevColorS10(reg, s);
}

// Registers hold signed 11-bit values, so 2000 is stored as 1023 and -2000 as -1024. Colours
// coming through GXSetTevColor are 0 to 255 and never clamp.
void GXSetTevColorS10(GXTevRegID reg, GXColorS10 c) {
  auto clamp10 = [](s16 v) { return (s16)(v < -1024 ? -1024 : (v > 1023 ? 1023 : v)); };
  s16* r = gGX.tevRegs[reg & 3];
  r[0] = clamp10(c.r), r[1] = clamp10(c.g), r[2] = clamp10(c.b), r[3] = clamp10(c.a);
}

void GXSetTevKColor(GXTevKColorID id, GXColor c) { SetColor4(gGX.kColors[id & 3], c); }

void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel) {
  if (stage < 16) gGX.stages[stage].kcSel = (u8)(sel & 31);
}

void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel) {
  if (stage < 16) gGX.stages[stage].kaSel = (u8)(sel & 31);
}

void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasSel, GXTevSwapSel texSel) {
  if (stage >= 16) return;
  gGX.stages[stage].rasSwap = (u8)(rasSel & 3);
  gGX.stages[stage].texSwap = (u8)(texSel & 3);
}

// Entry k names the source channel for output k, red first; 0, 1, 2, 3 leaves a colour unchanged.
void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan r, GXTevColorChan g, GXTevColorChan b, GXTevColorChan a) {
  u8* t = gGX.swapTables[table & 3];
  t[0] = (u8)(r & 3), t[1] = (u8)(g & 3), t[2] = (u8)(b & 3), t[3] = (u8)(a & 3);
}

// Zero is allowed here, unlike the TEV stage count, which is held to at least 1.
void GXSetNumIndStages(u8 n) { gGX.numIndStages = n > 4 ? 4 : n; }

void GXSetIndTexOrder(GXIndTexStageID stage, GXTexCoordID coord, GXTexMapID map) {
  if (stage >= 4) return;
  gGX.indStages[stage].coord = coord;
  gGX.indStages[stage].map = map;
}

void GXSetIndTexCoordScale(GXIndTexStageID stage, GXIndTexScale scaleS, GXIndTexScale scaleT) {
  if (stage >= 4) return;
  gGX.indStages[stage].scaleS = scaleS;
  gGX.indStages[stage].scaleT = scaleT;
}

void GXSetIndTexMtx(GXIndTexMtxID id, const f32 offset[2][3], s8 scaleExp) {
  // Ids outside the three static matrices are ignored, which keeps the index below within 0 to 2.
  if (id < GX_ITM_0 || id > GX_ITM_2) return;
  GXIndMtx& m = gGX.indMtx[id - GX_ITM_0];
  // Sized by the destination, since offset is a pointer here.
  memcpy(m.m, offset, sizeof(m.m));
  m.scaleExp = scaleExp;
}

// The two unnamed parameters have no effect.
void GXSetTevIndirect(GXTevStageID stage, GXIndTexStageID indStage, GXIndTexFormat format, GXIndTexBiasSel biasSel,
                      GXIndTexMtxID mtxSel, GXIndTexWrap wrapS, GXIndTexWrap wrapT, BOOL addPrev, BOOL,
                      GXIndTexAlphaSel) {
  if (stage >= 16) return;
  GXTevStageDesc& t = gGX.stages[stage];
  t.indStage = (u8)(indStage & 3);
  t.indFormat = (u8)(format & 3);
  t.indBias = (u8)(biasSel & 7);
  t.indMtx = (u8)mtxSel;
  t.indWrapS = (u8)wrapS;
  t.indWrapT = (u8)wrapT;
  t.indAddPrev = addPrev ? 1 : 0;
  // The matrix choice alone decides whether the stage is indirect. With GX_ITM_OFF the other
  // settings are stored but the flag is false.
  t.indirect = mtxSel != GX_ITM_OFF;
}

// Clears only the flag; the stored indirect settings stay until the next GXSetTevIndirect, and
// GX_TevKey leaves them out meanwhile.
void GXSetTevDirect(GXTevStageID stage) {
  if (stage < 16) gGX.stages[stage].indirect = false;
}

// ---- Pixel stage ------------------------------------------------------------------

void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1) {
  gGX.alphaComp[0] = (u8)(comp0 & 7), gGX.alphaRef[0] = ref0;
  gGX.alphaComp[1] = (u8)(comp1 & 7), gGX.alphaRef[1] = ref1;
  gGX.alphaOp = (u8)(op & 3);
}

void GXSetZCompLoc(BOOL before) { gGX.zCompBefore = before != 0; }

void GXSetZMode(BOOL enable, GXCompare func, BOOL update) {
  gGX.zEnable = enable != 0;
  gGX.zFunc = func & 7;
  gGX.zUpdate = update != 0;
}

// Applied to each vertex in ToScreen as z * scale + offset, after the viewport's depth range. Each
// draw takes its own copy of the pair.
void GXSetZScaleOffset(f32 scale, f32 offset) {
  gGX.zScale = scale;
  gGX.zOffset = offset;
}

void GXSetBlendMode(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op) {
  gGX.blendType = type & 3;
  gGX.blendSrc = src & 7;
  gGX.blendDst = dst & 7;
  gGX.logicOp = op & 15;
}

void GXSetColorUpdate(BOOL enable) { gGX.colorUpdate = enable != 0; }
void GXSetAlphaUpdate(BOOL enable) { gGX.alphaUpdate = enable != 0; }

void GXSetDstAlpha(BOOL enable, u8 alpha) {
  gGX.dstAlphaEnable = enable != 0;
  gGX.dstAlpha = alpha;
}

void GXSetDither(BOOL) {}

void GXSetFog(GXFogType type, f32 startZ, f32 endZ, f32 nearZ, f32 farZ, GXColor color) {
  gGX.fogType = type;
  gGX.fogStart = startZ, gGX.fogEnd = endZ, gGX.fogNear = nearZ, gGX.fogFar = farZ;
  SetColor4(gGX.fogColor, color);
}

// Values above 2 fall back to 0. The format also decides whether a read-back shows the stored
// alpha or an opaque one.
void GXSetPixelFmt(GXPixelFmt pixFmt, GXZFmt16) { gGX.pixelFmt = pixFmt <= 2 ? (u32)pixFmt : 0u; }

// ---- Copy settings -----------------------------------------------------------------

void GXSetCopyClear(GXColor color, u32 z) {
  SetColor4(gGX.clearColor, color);
  gGX.clearZ = z & 0xFFFFFF;
}

void GXSetCopyFilter(BOOL, const u8[12][2], BOOL vf, const u8 vfilter[7]) {
  // Without a table the filter counts as off, and the previous coefficients stay in place.
  gGX.copyVf = vf && vfilter;
  if (gGX.copyVf) memcpy(gGX.vfilter, vfilter, 7);
}

void GXSetTexCopySrc(u16 left, u16 top, u16 width, u16 height) {
  u16 r[4] = {left, top, width, height};
  memcpy(gGX.texCopySrc, r, sizeof(r));
}

void GXSetTexCopyDst(u16 width, u16 height, u32 format, BOOL mipmap) {
  gGX.texCopyDst[0] = width;
  gGX.texCopyDst[1] = height;
  gGX.texCopyFmt = format;
  gGX.texCopyMip = mipmap != 0;
}

void GXSetDispCopySrc(u16 left, u16 top, u16 width, u16 height) {
  u16 r[4] = {left, top, width, height};
  memcpy(gGX.dispCopySrc, r, sizeof(r));
}

void GXSetDispCopyDst(u16 width, u16 height) {
  gGX.dispCopyDst[0] = width;
  gGX.dispCopyDst[1] = height;
}

// An EFB height of 400 and an XFB height of 440 give 1.1; a zero EFB height gives 1 instead of a
// division by zero.
f32 GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight) { return efbHeight ? (f32)xfbHeight / (f32)efbHeight : 1.0f; }

u32 GXSetDispCopyYScale(f32 scale) {
  // Written as a negated test so that NaN is caught too and falls back to 1.
  if (!(scale > 0.0f) || scale > 4.0f) scale = 1.0f;
  gGX.dispYScale = scale;
  // The number of output lines, rounded to nearest: 240 source lines at scale 1.5 give 360. It
  // uses the source height as it stands now, so GXSetDispCopySrc has to come first.
  return (u32)((f32)gGX.dispCopySrc[3] * scale + 0.5f);
}

void GXSetDispCopyGamma(GXGamma gamma) { gGX.dispGamma = gamma <= 2 ? (u32)gamma : 0u; }

// ---- Host ---------------------------------------------------------------------------

void GXHostSetRasterEnabled(bool enabled) { gGX.rasterEnabled = enabled; }

// Outside the EFB the answer is transparent black. The stored word has red in its low byte and
// alpha in its high byte.
GXColor GXHostGetPixel(u32 x, u32 y) {
  GX_FlushRaster();
  VIHostNoteEfbRead();
  if (x >= GX_EFB_WIDTH || y >= GX_EFB_HEIGHT || gGX.efbColor.empty()) return {0, 0, 0, 0};
  u32 c = GX_EfbColorAt(y * GX_EFB_WIDTH + x);
  return {(u8)c, (u8)(c >> 8), (u8)(c >> 16), (u8)(c >> 24)};
}

// Returns the raw 24-bit depth, or 0 outside the EFB, which a caller cannot tell from a stored
// depth of 0.
u32 GXHostGetDepth(u32 x, u32 y) {
  GX_FlushRaster();
  if (x >= GX_EFB_WIDTH || y >= GX_EFB_HEIGHT || gGX.efbDepth.empty()) return 0;
  return gGX.efbDepth[y * GX_EFB_WIDTH + x];
}

void GXHostReadEFB(std::vector<u8>* rgba) {
  GX_FlushRaster();
  VIHostNoteEfbRead();
  // Sized and zeroed before the check, so the caller gets a full-size image even when there is no
  // EFB buffer.
  rgba->assign(GX_EFB_WIDTH * GX_EFB_HEIGHT * 4, 0);
  if (gGX.efbColor.empty()) return;
  // As GX_EfbColorAt, with the format read once (the byte stores could
  // alias it).
  const u32 opaque = gGX.pixelFmt == GX_PF_RGBA6_Z24 ? 0 : 0xFF000000u;
  const u32* in = gGX.efbColor.data();
  u8* out = rgba->data();
  for (u32 i = 0; i < GX_EFB_WIDTH * GX_EFB_HEIGHT; i++, out += 4) {
    u32 c = in[i] | opaque;
    // Shifts fix the byte order as R, G, B, A on any host: 0x80FF4020 becomes 20 40 FF 80 in hex.
    out[0] = (u8)c, out[1] = (u8)(c >> 8), out[2] = (u8)(c >> 16), out[3] = (u8)(c >> 24);
  }
}

void GXPeekARGB(u16 x, u16 y, u32* color) {
  GXColor c = GXHostGetPixel(x, y);
  // Reorders into alpha, red, green, blue from the top byte: red 0x11, green 0x22, blue 0x33,
  // alpha 0xFF give 0xFF112233.
  if (color) *color = ((u32)c.a << 24) | ((u32)c.r << 16) | ((u32)c.g << 8) | c.b;
}

void GXPeekZ(u16 x, u16 y, u32* z) {
  // A null z skips the read altogether, and with it the raster flush.
  if (z) *z = GXHostGetDepth(x, y);
}
