// GX texture environment: up to 16 colour and alpha combiner stages over the
// raster colour, texture lookups (with indirect offsets), konstant colours
// and four registers. Arithmetic follows the hardware's integer model: the a,
// b and c inputs are 8 bits (the lerp rounds, so white times c is exactly c), d keeps the register's signed 11-bit
// range, and a stage computes (d +/- lerp(a, b, c) + bias) * scale, or d + (a cmp b ? c : 0) for the compare
// operations, then clamps. Runs on the raster workers over a GXRasterState.
//
// A draw's stages are decoded once into a plan (where each input reads from,
// which stages need a texel or the raster colour); fragments then run one
// at a time, or a whole batch stage by stage, eight pixels to a vector,
// where no indirect offset asks for one at a time. Both give the same bits.

#include <cmath>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/gx_local.h"
#include "host/gx_math.h"

namespace {

[[gnu::always_inline]] inline s32 Clamp(s32 v, s32 lo, s32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

void Konst(const GXRasterState& rs, u32 sel, s32 out[3]) {
  if (sel < 8) {
    out[0] = out[1] = out[2] = (255 * (8 - (s32)sel) + 4) / 8;
  } else if (sel >= 0x0C && sel < 0x10) {
    const u8* k = rs.kColors[sel - 0x0C];
    out[0] = k[0], out[1] = k[1], out[2] = k[2];
  } else if (sel >= 0x10) {
    u32 comp = (sel - 0x10) / 4;
    out[0] = out[1] = out[2] = rs.kColors[(sel - 0x10) % 4][comp];
  } else {
    out[0] = out[1] = out[2] = 0;
  }
}

s32 KonstAlpha(const GXRasterState& rs, u32 sel) {
  if (sel < 8) return (255 * (8 - (s32)sel) + 4) / 8;
  if (sel >= 0x10) return rs.kColors[(sel - 0x10) % 4][(sel - 0x10) / 4];
  return 0;
}

void Swap(const GXRasterState& rs, const s32 in[4], u32 table, s32 out[4]) {
  const u8* t = rs.swapTables[table];
  for (u32 i = 0; i < 4; i++) out[i] = in[t[i]];
}

// Texel of the stage's map at its coordinate, moved by the indirect offset.
void StageTexture(const GXRasterState& rs, const GXFragment& f, const GXTevStageDesc& st, s32 out[4]) {
  if (st.map >= 8 || st.coord >= 8) {
    out[0] = out[1] = out[2] = out[3] = 255;
    return;
  }
  f32 s = f.tc[st.coord][0], t = f.tc[st.coord][1];
  if (st.indirect && st.indStage < rs.numIndStages && st.indMtx >= GX_ITM_0 && st.indMtx <= GX_ITM_2) {
    const GXIndStageDesc& ind = rs.indStages[st.indStage];
    if (ind.coord < 8 && ind.map < 8) {
      f32 is = f.tc[ind.coord][0] / (f32)(1u << (ind.scaleS & 15));
      f32 it = f.tc[ind.coord][1] / (f32)(1u << (ind.scaleT & 15));
      GXTexel v = GX_SampleMap(rs.maps[ind.map], is, it, 0.0f);
      // Offsets come from alpha, blue and green, biased to signed.
      f32 o[3] = {(f32)v.a, (f32)v.b, (f32)v.g};
      for (u32 i = 0; i < 3; i++)
        if (st.indBias & (1u << i)) o[i] -= 128.0f;
      const GXIndMtx& m = rs.indMtx[st.indMtx - GX_ITM_0];
      f32 scale = ldexpf(1.0f, m.scaleExp);
      u32 w = rs.maps[st.map].width, h = rs.maps[st.map].height;
      f32 ds = (m.m[0][0] * o[0] + m.m[0][1] * o[1] + m.m[0][2] * o[2]) * scale;
      f32 dt = (m.m[1][0] * o[0] + m.m[1][1] * o[1] + m.m[1][2] * o[2]) * scale;
      if (w && h) s += ds / (f32)w, t += dt / (f32)h;
    }
  }
  GXTexel tx = GX_SampleMap(rs.maps[st.map], s, t, f.lod[st.coord]);
  s32 raw[4] = {tx.r, tx.g, tx.b, tx.a};
  Swap(rs, raw, st.texSwap, out);
}

void Raster(const GXRasterState& rs, const GXFragment& f, const GXTevStageDesc& st, s32 out[4]) {
  s32 raw[4] = {0, 0, 0, 0};
  if (st.chan == GX_COLOR0A0 || st.chan == GX_COLOR0 || st.chan == GX_ALPHA0) {
    for (u32 i = 0; i < 4; i++) raw[i] = f.col[0][i];
  } else if (st.chan == GX_COLOR1A1 || st.chan == GX_COLOR1 || st.chan == GX_ALPHA1) {
    for (u32 i = 0; i < 4; i++) raw[i] = f.col[1][i];
  }
  Swap(rs, raw, st.rasSwap, out);
}

bool Compare(u32 op, const s32* a, const s32* b, u32 k) {
  auto pack = [](const s32* v, u32 n) {
    u32 r = 0;
    for (u32 i = 0; i < n; i++) r |= (u32)(v[i] & 255) << (8 * i);
    return r;
  };
  u32 kind = (op - 8) / 2;  // 0 R8, 1 GR16, 2 BGR24, 3 per component
  bool eq = (op & 1) != 0;
  if (kind == 3) return eq ? (a[k] & 255) == (b[k] & 255) : (a[k] & 255) > (b[k] & 255);
  u32 n = kind + 1, x = pack(a, n), y = pack(b, n);
  return eq ? x == y : x > y;
}

typedef GXS32x4 S32x4;

// One fragment (T = s32) or several (a vector of s32) at once.
template <class T>
[[gnu::always_inline]] inline T Combine(u32 op, u32 bias, u32 scale, T a, T b, T c, T d) {
  a &= 255, b &= 255, c &= 255;
  T c1 = c + (c >> 7);
  T lerp = (GX_MulSmall(a, 256 - c1) + GX_MulSmall(b, c1) + 128) >> 8;  // each product at most 255 * 256
  T v = op == GX_TEV_SUB ? d - lerp : d + lerp;
  if (bias == GX_TB_ADDHALF)
    v += 128;
  else if (bias == GX_TB_SUBHALF)
    v -= 128;
  switch (scale) {
    case GX_CS_SCALE_2: return v * 2;
    case GX_CS_SCALE_4: return v * 4;
    case GX_CS_DIVIDE_2: return v / 2;
    default: return v;
  }
}

// Where each input of a stage reads from in the slots of a fragment's run:
// the four registers, the stage's texel, raster colour and konstants, then
// the constants one, half and zero.
constexpr u8 kSlotReg = 0, kSlotTex = 16, kSlotRas = 20, kSlotKonst = 24, kSlotOne = 28, kSlotHalf = 29, kSlotZero = 30,
             kNumSlots = 32;

// The slot of colour argument arg for component k (alpha arguments read 3).
u8 ColorSlot(u32 arg, u32 k) {
  switch (arg) {
    case GX_CC_CPREV:
    case GX_CC_C0:
    case GX_CC_C1:
    case GX_CC_C2: return (u8)(kSlotReg + 4 * (arg / 2) + k);
    case GX_CC_APREV:
    case GX_CC_A0:
    case GX_CC_A1:
    case GX_CC_A2: return (u8)(kSlotReg + 4 * (arg / 2) + 3);
    case GX_CC_TEXC: return (u8)(kSlotTex + k);
    case GX_CC_TEXA: return kSlotTex + 3;
    case GX_CC_RASC: return (u8)(kSlotRas + k);
    case GX_CC_RASA: return kSlotRas + 3;
    case GX_CC_ONE: return kSlotOne;
    case GX_CC_HALF: return kSlotHalf;
    case GX_CC_KONST: return (u8)(kSlotKonst + k);
    default: return kSlotZero;
  }
}

u8 AlphaSlot(u32 arg) {
  switch (arg) {
    case GX_CA_APREV:
    case GX_CA_A0:
    case GX_CA_A1:
    case GX_CA_A2: return (u8)(kSlotReg + 4 * arg + 3);
    case GX_CA_TEXA: return kSlotTex + 3;
    case GX_CA_RASA: return kSlotRas + 3;
    case GX_CA_KONST: return kSlotKonst + 3;
    default: return kSlotZero;
  }
}

}  // namespace

void GX_TevPlan(const GXRasterState& rs, GXTevPlan* plan) {
  plan->numStages = rs.numStages < 16 ? rs.numStages : 16;
  plan->manyLanes = true;
  plan->initRegs = 0;
  plan->chansRead = 0;
  plan->coordsRead = 0;
  u32 written = 0;  // register slots a stage before has written
  for (u32 i = 0; i < plan->numStages; i++) {
    const GXTevStageDesc& st = rs.stages[i];
    GXTevPlan::Stage& ps = plan->stages[i];
    bool tex = false, ras = false, konst = false;
    auto use = [&](u8 slot) {
      tex |= slot >= kSlotTex && slot < kSlotTex + 4;
      ras |= slot >= kSlotRas && slot < kSlotRas + 4;
      konst |= slot >= kSlotKonst && slot < kSlotKonst + 4;
      if (slot < kSlotTex && !(written & (1u << slot))) plan->initRegs |= (u16)(1u << slot);
      return slot;
    };
    for (u32 n = 0; n < 4; n++) {
      for (u32 k = 0; k < 3; k++) ps.cIdx[n][k] = use(ColorSlot(st.cIn[n], k));
      ps.aIdx[n] = use(AlphaSlot(st.aIn[n]));
    }
    ps.useTex = tex, ps.useRas = ras, ps.useKonst = konst;
    bool c0 = st.chan == GX_COLOR0A0 || st.chan == GX_COLOR0 || st.chan == GX_ALPHA0;
    bool c1 = st.chan == GX_COLOR1A1 || st.chan == GX_COLOR1 || st.chan == GX_ALPHA1;
    ps.rasChan = c0 ? 0 : (c1 ? 1 : -1);
    auto identity = [&](u32 table) {
      const u8* t = rs.swapTables[table];
      return t[0] == 0 && t[1] == 1 && t[2] == 2 && t[3] == 3;
    };
    ps.texPlain = identity(st.texSwap) && !st.indirect && st.map < 8 && st.coord < 8;
    ps.rasPlain = identity(st.rasSwap);
    bool texOk = !tex || (!st.indirect && st.map < 8 && st.coord < 8);  // swaps are fine
    if (!texOk) plan->manyLanes = false;
    if (ras && ps.rasChan >= 0) plan->chansRead |= (u8)(1u << ps.rasChan);
    if (tex) plan->coordsRead |= (u8)(st.indirect || st.coord >= 8 ? 0xFF : 1u << st.coord);
    Konst(rs, st.kcSel, ps.konst);
    ps.konst[3] = KonstAlpha(rs, st.kaSel);
    written |= (7u << (4 * (st.cOut & 3))) | (8u << (4 * (st.aOut & 3)));
  }
}

const GXTevPlan& GX_TevPlanFor(const GXRasterState& rs) {
  // Draws in a row mostly share their stages: keep the last plan made here.
  struct Cached {
    GXTevPlan plan;
    u32 numStages = ~0u;
    GXTevStageDesc stages[16];
    u8 kColors[4][4], swapTables[4][4];
  };
  thread_local Cached c;
  u32 n = rs.numStages < 16 ? rs.numStages : 16;
  if (c.numStages != n || memcmp(c.stages, rs.stages, n * sizeof(GXTevStageDesc)) != 0 ||
      memcmp(c.kColors, rs.kColors, sizeof(c.kColors)) != 0 ||
      memcmp(c.swapTables, rs.swapTables, sizeof(c.swapTables)) != 0) {
    GX_TevPlan(rs, &c.plan);
    c.numStages = n;
    memcpy(c.stages, rs.stages, n * sizeof(GXTevStageDesc));
    memcpy(c.kColors, rs.kColors, sizeof(c.kColors));
    memcpy(c.swapTables, rs.swapTables, sizeof(c.swapTables));
  }
  return c.plan;
}

void GX_RunTevPlan(const GXRasterState& rs, const GXTevPlan& plan, const GXFragment& f, s32 out[4]) {
  s32 v[kNumSlots];
  // The registers a register at a time, in vectors.
  typedef s16 S16x4u __attribute__((vector_size(8), aligned(2), may_alias));
  typedef s32 S32x4u __attribute__((vector_size(16), aligned(4), may_alias));
  for (u32 r = 0; r < 4; r++)
    *reinterpret_cast<S32x4u*>(&v[kSlotReg + 4 * r]) =
        __builtin_convertvector(*reinterpret_cast<const S16x4u*>(rs.tevRegs[r]), S32x4u);
  v[kSlotOne] = 255, v[kSlotHalf] = 128, v[kSlotZero] = 0, v[kSlotZero + 1] = 0;
  s32 r0 = 0, r1 = 0, r2 = 0, ra = 0;  // the last stage's outputs
  for (u32 i = 0; i < plan.numStages; i++) {
    const GXTevStageDesc& st = rs.stages[i];
    const GXTevPlan::Stage& ps = plan.stages[i];
    if (ps.useTex) {
      if (ps.texPlain) {
        u32 c = st.coord;
        GXTexel tx = GX_SampleMap(rs.maps[st.map], f.tc[c][0], f.tc[c][1], f.lod[c]);
        v[kSlotTex] = tx.r, v[kSlotTex + 1] = tx.g, v[kSlotTex + 2] = tx.b, v[kSlotTex + 3] = tx.a;
      } else {
        StageTexture(rs, f, st, &v[kSlotTex]);
      }
    }
    if (ps.useRas) {
      if (ps.rasPlain && ps.rasChan >= 0) {
        const s32* col = f.col[ps.rasChan];
        v[kSlotRas] = col[0], v[kSlotRas + 1] = col[1], v[kSlotRas + 2] = col[2], v[kSlotRas + 3] = col[3];
      } else {
        Raster(rs, f, st, &v[kSlotRas]);
      }
    }
    if (ps.useKonst)
      v[kSlotKonst] = ps.konst[0], v[kSlotKonst + 1] = ps.konst[1], v[kSlotKonst + 2] = ps.konst[2],
      v[kSlotKonst + 3] = ps.konst[3];

    // The inputs' slots in one load: cIdx, then aIdx.
    static_assert(offsetof(GXTevPlan::Stage, cIdx) == 0 && offsetof(GXTevPlan::Stage, aIdx) == 12, "slots");
    typedef u8 U8x16u __attribute__((vector_size(16), aligned(1), may_alias));
    const U8x16u idx = *reinterpret_cast<const U8x16u*>(&ps);
    u32 cOp = st.cOp, aOp = st.aOp;
    s32 lo = st.cClamp ? 0 : -1024, hi = st.cClamp ? 255 : 1023;
    s32 rc[3];
    if (cOp >= 8 || (aOp >= 8 && aOp < GX_TEV_COMP_A8_GT)) {
      // The compare operations read the colour inputs a and b whole.
      s32 ca[3], cb[3];
      for (u32 k = 0; k < 3; k++) ca[k] = v[idx[k]], cb[k] = v[idx[3 + k]];
      for (u32 k = 0; k < 3; k++) {
        s32 c = v[idx[6 + k]], d = v[idx[9 + k]];
        s32 x = cOp >= 8 ? d + (Compare(cOp, ca, cb, k) ? (c & 255) : 0)
                         : Combine(cOp, st.cBias, st.cScale, ca[k], cb[k], c, d);
        rc[k] = Clamp(x, lo, hi);
      }
      if (aOp >= 8 && aOp < GX_TEV_COMP_A8_GT)
        ra = v[idx[15]] + (Compare(aOp, ca, cb, 0) ? (v[idx[14]] & 255) : 0);
    } else {
      u32 bias = st.cBias, scale = st.cScale;
      for (u32 k = 0; k < 3; k++) {
        s32 x = Combine(cOp, bias, scale, v[idx[k]], v[idx[3 + k]], v[idx[6 + k]], v[idx[9 + k]]);
        rc[k] = Clamp(x, lo, hi);
      }
    }
    s32 aa = v[idx[12]], ab = v[idx[13]], ac = v[idx[14]], ad = v[idx[15]];
    if (aOp >= GX_TEV_COMP_A8_GT) {
      bool pass = aOp & 1 ? (aa & 255) == (ab & 255) : (aa & 255) > (ab & 255);
      ra = ad + (pass ? (ac & 255) : 0);
    } else if (aOp < 8) {
      ra = Combine(aOp, st.aBias, st.aScale, aa, ab, ac, ad);
    }
    ra = st.aClamp ? Clamp(ra, 0, 255) : Clamp(ra, -1024, 1023);
    r0 = rc[0], r1 = rc[1], r2 = rc[2];
    s32* outReg = &v[kSlotReg + 4 * (st.cOut & 3)];
    outReg[0] = r0, outReg[1] = r1, outReg[2] = r2;
    v[kSlotReg + 4 * (st.aOut & 3) + 3] = ra;
  }
  out[0] = Clamp(r0, 0, 255), out[1] = Clamp(r1, 0, 255), out[2] = Clamp(r2, 0, 255);
  out[3] = Clamp(ra, 0, 255);
}

namespace {

// ---- A batch at once -------------------------------------------------------------------
//
// Stage by stage over the whole batch: each slot is a plane of one 16-bit
// value per pixel, and eight pixels run in the lanes of a vector. The ranges
// fit: inputs a, b and c are 8 bits, a lerp's products and sum stay below
// 2^16 (unsigned), and d +/- lerp + bias, scaled by 4 at most, stays inside
// +/-5,700.

typedef s16 S16x8 __attribute__((vector_size(16)));
typedef u16 U16x8 __attribute__((vector_size(16)));
typedef s16 S16x4 __attribute__((vector_size(8)));

[[gnu::always_inline]] inline S16x8 Load8(const s16* p) {
  S16x8 v;
  memcpy(&v, p, sizeof(v));
  return v;
}
[[gnu::always_inline]] inline void Store8(s16* p, S16x8 v) { memcpy(p, &v, sizeof(v)); }
[[gnu::always_inline]] inline S16x8 Splat8(s32 v) { return S16x8{} + (s16)v; }
[[gnu::always_inline]] inline S16x8 Clamp8(S16x8 v, S16x8 lo, S16x8 hi) {
  v = v < lo ? lo : v;
  return v > hi ? hi : v;
}

// Combine's arithmetic operations, with the choices made once.
struct CombineParams {
  S16x8 sign;    // -1 to subtract the lerp, else 0
  S16x8 bias;    // 0 or +/-128
  S16x8 lo, hi;  // the clamp
  u32 shift;     // 0, 1 or 2: the scale up
  bool halve;
};

CombineParams MakeParams(u32 op, u32 bias, u32 scale, bool clamp) {
  CombineParams p;
  p.sign = Splat8(op == GX_TEV_SUB ? -1 : 0);
  p.bias = Splat8(bias == GX_TB_ADDHALF ? 128 : (bias == GX_TB_SUBHALF ? -128 : 0));
  p.lo = Splat8(clamp ? 0 : -1024), p.hi = Splat8(clamp ? 255 : 1023);
  p.shift = scale == GX_CS_SCALE_2 ? 1 : (scale == GX_CS_SCALE_4 ? 2 : 0);
  p.halve = scale == GX_CS_DIVIDE_2;
  return p;
}

[[gnu::always_inline]] inline S16x8 Combine8(const CombineParams& p, S16x8 a, S16x8 b, S16x8 c, S16x8 d) {
  U16x8 ua = (U16x8)a & 255, ub = (U16x8)b & 255, uc = (U16x8)c & 255;
  U16x8 c1 = uc + (uc >> 7);
  S16x8 lerp = (S16x8)((ua * (256 - c1) + ub * c1 + 128) >> 8);
  S16x8 v = d + ((lerp ^ p.sign) - p.sign) + p.bias;
  v = (S16x8)((U16x8)v << p.shift);
  if (p.halve) v = (v + (S16x8)((U16x8)v >> 15)) >> 1;  // rounds towards zero, as / 2
  return Clamp8(v, p.lo, p.hi);
}

// Combine8's lerp with a zero: (b c' + 128) >> 8, 0..255.
[[gnu::always_inline]] inline S16x8 Product8(S16x8 b, S16x8 c) {
  U16x8 ub = (U16x8)b & 255, uc = (U16x8)c & 255;
  return (S16x8)((ub * (uc + (uc >> 7)) + 128) >> 8);
}

// The compare operations' masks for colour inputs a and b (8 bits each):
// kinds 0 to 2 compare the first one to three components packed, red
// lowest; kind 3 compares component k alone.
[[gnu::always_inline]] inline S16x8 CompareMask8(u32 op, const S16x8 a[3], const S16x8 b[3], u32 k) {
  bool eq = (op & 1) != 0;
  u32 kind = (op - 8) / 2;
  if (kind == 3) return eq ? (S16x8)(a[k] == b[k]) : (S16x8)(a[k] > b[k]);
  S16x8 same = a[0] == b[0], gt = a[0] > b[0];
  for (u32 j = 1; j <= kind; j++) {  // a higher component decides first
    gt = (a[j] > b[j]) | ((a[j] == b[j]) & gt);
    same &= a[j] == b[j];
  }
  return eq ? same : gt;
}

// The planes of the constant inputs.
struct ConstPlanes {
  alignas(16) s16 one[GX_BATCH_ROOM], half[GX_BATCH_ROOM], zero[GX_BATCH_ROOM];
  ConstPlanes() {
    for (u32 i = 0; i < GX_BATCH_ROOM; i++) one[i] = 255, half[i] = 128, zero[i] = 0;
  }
};
const ConstPlanes kConstPlanes;

}  // namespace

void GX_RunTevBatch(const GXRasterState& rs, const GXTevPlan& plan, const GXPixelBatch& b, s16 out[4][GX_BATCH_ROOM]) {
  u32 numChans = rs.numChans < 2 ? rs.numChans : 2, numCoords = rs.numCoords < 8 ? rs.numCoords : 8;
  u32 n4 = (b.n + 3) & ~3u, n8 = (b.n + 7) & ~7u;  // the batch fills groups of four; lanes run in eights
  alignas(16) s16 planes[kSlotKonst + 4][GX_BATCH_ROOM];
  // Where the texel, raster and constant slots read (the others read their
  // own plane).
  const s16* in[kNumSlots];
  in[kSlotOne] = kConstPlanes.one, in[kSlotHalf] = kConstPlanes.half;
  in[kSlotZero] = in[kSlotZero + 1] = kConstPlanes.zero;
  auto src = [&](u8 slot) -> const s16* {
    return slot < kSlotTex || (slot >= kSlotKonst && slot < kSlotKonst + 4) ? planes[slot] : in[slot];
  };
  // Only the registers a stage reads before any stage writes them.
  for (u32 m = plan.initRegs; m; m &= m - 1) {
    u32 slot = (u32)__builtin_ctz(m);
    S16x8 r = Splat8(rs.tevRegs[slot / 4][slot % 4]);
    for (u32 i = 0; i < n8; i += 8) Store8(&planes[kSlotReg + slot][i], r);
  }
  for (u32 n = 0; n < plan.numStages; n++) {
    const GXTevStageDesc& st = rs.stages[n];
    const GXTevPlan::Stage& ps = plan.stages[n];
    if (ps.useTex) {
      alignas(16) static const f32 kZeros[GX_BATCH_ROOM] = {};
      bool has = st.coord < numCoords;
      GX_SampleBatch(rs.maps[st.map], has ? b.tc[st.coord][0] : kZeros, has ? b.tc[st.coord][1] : kZeros,
                     has ? b.lod[st.coord] : kZeros, n4, &planes[kSlotTex]);
      for (u32 k = 0; k < 4; k++) {
        if (n4 < n8) memset(&planes[kSlotTex + k][n4], 0, 4 * sizeof(s16));
        in[kSlotTex + k] = planes[kSlotTex + (ps.texPlain ? k : rs.swapTables[st.texSwap][k])];  // the swap
      }
    }
    if (ps.useRas) {
      const u8* sw = rs.swapTables[st.rasSwap];
      bool has = ps.rasChan >= 0 && (u32)ps.rasChan < numChans;
      for (u32 k = 0; k < 4; k++)  // the batch's own planes, through the swap
        in[kSlotRas + k] = has ? b.col[ps.rasChan][ps.rasPlain ? k : sw[k]] : kConstPlanes.zero;
    }
    if (ps.useKonst) {
      for (u32 k = 0; k < 4; k++) {
        S16x8 c = Splat8(ps.konst[k]);
        for (u32 i = 0; i < n8; i += 8) Store8(&planes[kSlotKonst + k][i], c);
      }
    }

    const s16* ca[3] = {src(ps.cIdx[0][0]), src(ps.cIdx[0][1]), src(ps.cIdx[0][2])};
    const s16* cb[3] = {src(ps.cIdx[1][0]), src(ps.cIdx[1][1]), src(ps.cIdx[1][2])};
    const s16* cc[3] = {src(ps.cIdx[2][0]), src(ps.cIdx[2][1]), src(ps.cIdx[2][2])};
    const s16* cd[3] = {src(ps.cIdx[3][0]), src(ps.cIdx[3][1]), src(ps.cIdx[3][2])};
    const s16 *aa = src(ps.aIdx[0]), *ab = src(ps.aIdx[1]), *ac = src(ps.aIdx[2]), *ad = src(ps.aIdx[3]);
    // The last stage writes out, through the final clamp to 0..255 (inside
    // its own clamp): nothing reads its registers after it.
    bool last = n + 1 == plan.numStages;
    u32 cBase = kSlotReg + 4 * (st.cOut & 3);
    s16* co[3] = {planes[cBase], planes[cBase + 1], planes[cBase + 2]};
    s16* ao = planes[kSlotReg + 4 * (st.aOut & 3) + 3];
    if (last) co[0] = out[0], co[1] = out[1], co[2] = out[2], ao = out[3];
    // a and d zero, no bias or scale (the modulations): b * c alone, which
    // every clamp keeps.
    auto product = [&](u32 op, u32 bias, u32 scale, const u8* aIdx, const u8* dIdx, u32 count) {
      bool zero = true;
      for (u32 k = 0; k < count; k++) zero &= aIdx[k] == kSlotZero && dIdx[k] == kSlotZero;
      return zero && op == GX_TEV_ADD && bias == GX_TB_ZERO && scale == GX_CS_SCALE_1;
    };
    if (product(st.cOp, st.cBias, st.cScale, ps.cIdx[0], ps.cIdx[3], 3) &&
        product(st.aOp, st.aBias, st.aScale, &ps.aIdx[0], &ps.aIdx[3], 1)) {
      for (u32 i = 0; i < n8; i += 8) {
        S16x8 r[4];
        for (u32 k = 0; k < 3; k++) r[k] = Product8(Load8(cb[k] + i), Load8(cc[k] + i));
        r[3] = Product8(Load8(ab + i), Load8(ac + i));
        for (u32 k = 0; k < 3; k++) Store8(co[k] + i, r[k]);
        Store8(ao + i, r[3]);
      }
    } else if (st.cOp < 8 && st.aOp < 8) {
      // Every input is read before the group's outputs are written: a stage
      // may read the register it writes.
      CombineParams pc = MakeParams(st.cOp, st.cBias, st.cScale, st.cClamp || last);
      CombineParams pa = MakeParams(st.aOp, st.aBias, st.aScale, st.aClamp || last);
      for (u32 i = 0; i < n8; i += 8) {
        S16x8 r[4];
        for (u32 k = 0; k < 3; k++)
          r[k] = Combine8(pc, Load8(ca[k] + i), Load8(cb[k] + i), Load8(cc[k] + i), Load8(cd[k] + i));
        r[3] = Combine8(pa, Load8(aa + i), Load8(ab + i), Load8(ac + i), Load8(ad + i));
        for (u32 k = 0; k < 3; k++) Store8(co[k] + i, r[k]);
        Store8(ao + i, r[3]);
      }
    } else {
      CombineParams pc = MakeParams(st.cOp, st.cBias, st.cScale, st.cClamp || last);
      CombineParams pa = MakeParams(st.aOp, st.aBias, st.aScale, st.aClamp || last);
      S16x8 cl = pc.lo, ch = pc.hi, al = pa.lo, ah = pa.hi;
      for (u32 i = 0; i < n8; i += 8) {
        S16x8 a[3], bb[3], c[3], d[3], r[4];
        for (u32 k = 0; k < 3; k++) {
          a[k] = Load8(ca[k] + i) & 255, bb[k] = Load8(cb[k] + i) & 255;
          c[k] = Load8(cc[k] + i), d[k] = Load8(cd[k] + i);
        }
        for (u32 k = 0; k < 3; k++) {
          if (st.cOp >= 8)
            r[k] = Clamp8(d[k] + (CompareMask8(st.cOp, a, bb, k) & c[k] & 255), cl, ch);
          else
            r[k] = Combine8(pc, a[k], bb[k], c[k], d[k]);
        }
        S16x8 xa = Load8(aa + i), xb = Load8(ab + i), xc = Load8(ac + i), xd = Load8(ad + i);
        if (st.aOp >= GX_TEV_COMP_A8_GT) {
          xa &= 255, xb &= 255;
          S16x8 pass = st.aOp & 1 ? (S16x8)(xa == xb) : (S16x8)(xa > xb);
          r[3] = Clamp8(xd + (pass & xc & 255), al, ah);
        } else if (st.aOp >= 8) {
          r[3] = Clamp8(xd + (CompareMask8(st.aOp, a, bb, 0) & xc & 255), al, ah);
        } else {
          r[3] = Combine8(pa, xa, xb, xc, xd);
        }
        for (u32 k = 0; k < 3; k++) Store8(co[k] + i, r[k]);
        Store8(ao + i, r[3]);
      }
    }
  }
  if (!plan.numStages)
    for (u32 k = 0; k < 4; k++) memset(out[k], 0, n8 * sizeof(s16));
}

void GX_RunTev(const GXRasterState& rs, const GXFragment& f, s32 out[4]) {
  GXTevPlan plan;
  GX_TevPlan(rs, &plan);
  GX_RunTevPlan(rs, plan, f, out);
}
