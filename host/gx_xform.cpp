// GX transform unit: matrix memory, projection, viewport and scissor, colour
// channels with up to eight lights, and texture-coordinate generation. Turns
// a decoded vertex into clip space with its colours and texture coordinates.
// Lighting follows the fixed-function model: lit = clamp(ambient + sum of
// light colour x diffuse x attenuation), result = material x lit. Main thread
// only.

#include <cmath>
#include <cstring>

#include "host/gx_local.h"
#include "host/gx_math.h"
#include "host/os.h"

namespace {

// What the lighting of a draw reads of each light, prepared once per draw.
struct LightPlan {
  // Copied from the light's 8-bit colour by GX_PrepareTransform, so a light loaded later keeps its
  // old colour here until that runs again.
  f32 color[4];  // 0..1
  // When set, LightFactor4 skips both attenuation branches and the light's factor is its diffuse
  // term alone.
  bool unset;    // no attenuation coefficients set
};
// Written by GX_PrepareTransform and read while vertices are lit. Position, direction and
// coefficients come straight from gGX.lights, so the plan must be prepared after the last light
// change or the two disagree.
LightPlan gLightPlan[8];

// w is 1 for a point, which adds the translation column. out must not overlap v, since later rows
// still read v after earlier results are stored.
void MulPoint34(const f32 m[3][4], const f32* v, f32 w, f32* out) {
  for (u32 r = 0; r < 3; r++) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2] + m[r][3] * w;
}

f32 Dot3(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector is left as it is instead of being divided by zero.
void Normalize3(f32* v) {
  f32 len = sqrtf(Dot3(v, v));
  if (len > 0.0f) v[0] /= len, v[1] /= len, v[2] /= len;
}

// Four vertices are transformed and lit at once, one per lane: each lane runs
// the operations of one vertex in the order a scalar transform would, so gives
// the same bits (IEEE single precision throughout, no fused multiply-add).
typedef f32 XfF32x4 __attribute__((vector_size(16)));
// Comparing two XfF32x4 gives lanes of this kind, -1 for true and 0 for false, which is the mask
// XfSelect needs.
typedef s32 XfS32x4 __attribute__((vector_size(16)));

inline XfF32x4 XfSplat(f32 x) { return XfF32x4{x, x, x, x}; }
// m ? a : b per lane (m all ones or all zeros).
inline XfF32x4 XfSelect(XfS32x4 m, XfF32x4 a, XfF32x4 b) { return (XfF32x4)((m & (XfS32x4)a) | (~m & (XfS32x4)b)); }
inline XfF32x4 XfSqrt(XfF32x4 x) {
#if defined(__SSE2__)
  // IEEE square root is correctly rounded, so this and the sqrtf path below give the same bits.
  return (XfF32x4)_mm_sqrt_ps((__m128)x);
#else
  return XfF32x4{sqrtf(x[0]), sqrtf(x[1]), sqrtf(x[2]), sqrtf(x[3])};
#endif
}
// fmaxf(x, 0) and fminf(x, 1) for x not a NaN: NaN gives 0.
inline XfF32x4 XfMax0(XfF32x4 x) { return XfSelect(x > 0.0f, x, XfSplat(0.0f)); }
// The comparison is false for a NaN, which would give 1 here. Channel4 applies XfMax0 first, so a
// NaN has already become 0.
inline XfF32x4 XfMin1(XfF32x4 x) { return XfSelect(x < 1.0f, x, XfSplat(1.0f)); }
inline XfF32x4 XfDot3(const XfF32x4* a, const XfF32x4* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline XfF32x4 XfDot3(const XfF32x4* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A divisor of 1 where fabsf(k) < 1e-6.
inline XfF32x4 XfSafeDivisor(XfF32x4 k) {
  // Clearing the sign bit gives the absolute value, so tiny negative divisors are caught as well;
  // larger ones keep their sign.
  XfF32x4 absK = (XfF32x4)((XfS32x4)k & 0x7FFFFFFF);
  return XfSelect(absK < 1e-6f, XfSplat(1.0f), k);
}

// One light's contribution factor (diffuse x attenuation) at eye position p
// with normal n.
XfF32x4 LightFactor4(const GXChanDesc& ch, const GXLightObj& l, bool unset, const XfF32x4* p, const XfF32x4* n) {
  // L points from the vertex towards the light.
  XfF32x4 L[3] = {l.pos[0] - p[0], l.pos[1] - p[1], l.pos[2] - p[2]};
  XfF32x4 dist = XfSqrt(XfDot3(L, L));
  XfS32x4 positive = dist > 0.0f;
  // The division runs in every lane, even for a vertex exactly at the light, where it yields NaN.
  // The select drops that result and keeps the zero vector.
  for (u32 k = 0; k < 3; k++) L[k] = XfSelect(positive, L[k] / dist, L[k]);
  XfF32x4 nl = XfDot3(n, L);
  // With GX_DF_SIGN a light behind the surface gives a negative factor and darkens the sum; the
  // clamp comes later, in Channel4, once all lights are added.
  XfF32x4 diff = ch.diffFn == GX_DF_NONE ? XfSplat(1.0f) : (ch.diffFn == GX_DF_SIGN ? nl : XfMax0(nl));
  XfF32x4 atten = XfSplat(1.0f);
  if (!unset && ch.attnFn == GX_AF_SPEC) {
    // For specular lights dir holds the half-angle vector that GXInitSpecularDir stores, so c is
    // the cosine between normal and half-angle.
    XfF32x4 c = XfMax0(XfDot3(n, l.dir));
    XfF32x4 aa = XfMax0(l.a[0] + l.a[1] * c + l.a[2] * c * c);
    // Here the k coefficients form a polynomial in the cosine, not in distance. With
    // GXInitLightShininess(16), a is (0, 0, 1) and k is (8, 0, -7): c = 1 gives 1 / 1 = 1, and c =
    // 0.5 gives 0.25 / 6.25 = 0.04.
    XfF32x4 ka = l.k[0] + l.k[1] * c + l.k[2] * c * c;
    // A surface turned away from the light gets no highlight, even if its normal is close to the
    // half-angle.
    atten = XfSelect(nl > 0.0f, aa / XfSafeDivisor(ka), XfSplat(0.0f));
  } else if (!unset && ch.attnFn == GX_AF_SPOT) {
    // L runs towards the light and dir away from it, so the sign is flipped: c is 1 for a vertex
    // on the spot's axis and falls as it moves off it.
    XfF32x4 c = -XfDot3(L, l.dir);
    XfF32x4 aa = XfMax0(l.a[0] + l.a[1] * c + l.a[2] * c * c);
    XfF32x4 ka = l.k[0] + l.k[1] * dist + l.k[2] * dist * dist;
    // All-zero distance coefficients mean no distance falloff, not a division by zero.
    atten = aa / XfSafeDivisor(ka);
  }
  return diff * atten;
}

// Each light's factor for channel ch at eye position p with normal n, for
// the lights of its mask; the factors of same, a channel lit the same way
// whose factors are known, are reused.
void LightFactors4(const GXChanDesc& ch, const XfF32x4* p, const XfF32x4* n, const GXChanDesc* same,
                   const XfF32x4* sameF, XfF32x4* out) {
  // Entries of out for lights outside the mask stay unwritten; Channel4 skips the same bits, so it
  // does not read them.
  for (u32 i = 0; i < 8; i++) {
    if (!(ch.lightMask & (1u << i))) continue;
    // A factor depends on the diffuse and attenuation functions, not on the mask, so two channels
    // with different masks can still share the lights they have in common.
    if (same && (same->lightMask & (1u << i)))
      out[i] = sameF[i];
    else
      out[i] = LightFactor4(ch, gGX.lights[i], gLightPlan[i].unset, p, n);
  }
}

// Channel output for components [first, first + count) of the colour, from
// its lights' factors; vtx holds the vertices' colour components.
[[gnu::always_inline]] inline void Channel4(const GXChanDesc& ch, const XfF32x4* vtx, const XfF32x4* factors, u32 first,
                                            u32 count, XfF32x4* out) {
  // Entries outside the requested components stay unset; each loop below keeps to the same range.
  XfF32x4 mat[4], amb[4];
  for (u32 k = first; k < first + count; k++) {
    mat[k] = ch.matSrc == GX_SRC_VTX ? vtx[k] : XfSplat(ch.mat[k]);
    amb[k] = ch.ambSrc == GX_SRC_VTX ? vtx[k] : XfSplat(ch.amb[k]);
  }
  // An unlit channel passes its material through, without ambient or clamping. It returns before
  // reading factors, which the caller leaves unfilled in this case.
  if (!ch.enable) {
    for (u32 k = first; k < first + count; k++) out[k] = mat[k];
    return;
  }
  // Lights are added in ascending order. Float addition depends on order, so changing it could
  // change the low bits of the result.
  for (u32 i = 0; i < 8; i++) {
    if (!(ch.lightMask & (1u << i))) continue;
    XfF32x4 f = factors[i];
    const f32* c = gLightPlan[i].color;
    for (u32 k = first; k < first + count; k++) amb[k] += c[k] * f;
  }
  // The light sum is clamped before the material scales it. Ambient 0.2 plus lights of 0.5 and 0.6
  // makes 1.3, which becomes 1, so a material of 0.5 gives 0.5.
  for (u32 k = first; k < first + count; k++) out[k] = mat[k] * XfMin1(XfMax0(amb[k]));
}

// Rows [0, rows) x columns [0, cols) of the matrices of the four lanes: one
// splat when the lanes share it.
template <u32 rows, u32 cols, typename M>
[[gnu::always_inline]] inline void LaneMatrix(const M* const* m, XfF32x4 (*out)[cols]) {
  // Pointers are compared, not contents: equal matrices in different slots take the slower path
  // below, with the same result.
  if (m[0] == m[1] && m[0] == m[2] && m[0] == m[3]) {
    for (u32 r = 0; r < rows; r++)
      for (u32 c = 0; c < cols; c++) out[r][c] = XfSplat(m[0][r][c]);
    return;
  }
  // Each vertex may name its own matrix, so element (r, c) is gathered from four places into one
  // vector.
  for (u32 r = 0; r < rows; r++)
    for (u32 c = 0; c < cols; c++) out[r][c] = XfF32x4{m[0][r][c], m[1][r][c], m[2][r][c], m[3][r][c]};
}

// Component k of the four lanes' vertices.
#define XF_LANES(in, field) \
  XfF32x4 { in[0]->field, in[1]->field, in[2]->field, in[3]->field }

// Stores v[0, count) of lane l at dst[l] + at, for every lane.
template <u32 count>
[[gnu::always_inline]] inline void StoreLanes(const XfF32x4* v, f32* const* dst, u32 at) {
#if defined(__SSE2__)
  // v holds one component per vector, and the transpose turns that into one vertex per vector.
  // Missing components are zero-filled, and the copy stops after count floats so that whatever
  // follows in the destination is not overwritten.
  __m128 r[4];
  for (u32 k = 0; k < 4; k++) r[k] = k < count ? (__m128)v[k] : _mm_setzero_ps();
  _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
  for (u32 l = 0; l < 4; l++) memcpy(dst[l] + at, &r[l], count * sizeof(f32));
#else
  for (u32 l = 0; l < 4; l++)
    for (u32 k = 0; k < count; k++) dst[l][at + k] = v[k][l];
#endif
}

// Ids advance by three per matrix, so GX_TEXMTX0 + 6 is texMtx[2] and id 27 is posMtx[9]. An id
// that is out of range or not on a matrix boundary gives the identity.
const f32 (*TexMatrix(u32 id))[4] {
  static const f32 kIdentity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  if (id >= GX_TEXMTX0 && id <= GX_TEXMTX9 && (id - GX_TEXMTX0) % 3 == 0) return gGX.texMtx[(id - GX_TEXMTX0) / 3];
  if (id < 30 && id % 3 == 0) return gGX.posMtx[id / 3];  // position matrices may serve
  return kIdentity;
}

// Ids step by three as in TexMatrix, but position matrices are not accepted here; GX_PTIDENTITY
// and anything unrecognised give the identity.
const f32 (*PostMatrix(u32 id))[4] {
  static const f32 kIdentity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  if (id >= GX_PTTEXMTX0 && id < GX_PTIDENTITY && (id - GX_PTTEXMTX0) % 3 == 0)
    return gGX.ptTexMtx[(id - GX_PTTEXMTX0) / 3];
  return kIdentity;
}

// Texture coordinate i of the four lanes, from their vertices and colours
// (both channels' four components).
void TexGen4(const GXInVertex* const* in, u32 i, const XfF32x4* colors, XfF32x4* out) {
  const GXTexGenDesc& g = gGX.texGens[i];
  // Sources overwrite only the components they have. A texture coordinate becomes (s, t, 1, 1), so
  // both the third and the fourth matrix column act as an offset; an unknown source stays (0, 0,
  // 1, 1).
  XfF32x4 src[4] = {XfSplat(0.0f), XfSplat(0.0f), XfSplat(1.0f), XfSplat(1.0f)};
  if (g.src == GX_TG_POS) {
    for (u32 k = 0; k < 3; k++) src[k] = XF_LANES(in, pos[k]);
  } else if (g.src == GX_TG_NRM) {
    for (u32 k = 0; k < 3; k++) src[k] = XF_LANES(in, nrm[k]);
  } else if (g.src >= GX_TG_TEX0 && g.src <= GX_TG_TEX7) {
    for (u32 k = 0; k < 2; k++) src[k] = XF_LANES(in, tex[g.src - GX_TG_TEX0][k]);
  } else if (g.src == GX_TG_COLOR0 || g.src == GX_TG_COLOR1) {
    // Reads the lit channel colours, so Transform4 must finish both channels before it generates
    // coordinates. GX_TG_COLOR1 takes entries 4 and 5.
    for (u32 k = 0; k < 2; k++) src[k] = colors[4 * (g.src - GX_TG_COLOR0) + k];
  }
  // Functions other than the two matrix ones keep this value: the first two source components with
  // a third of 1.
  XfF32x4 stq[3] = {src[0], src[1], XfSplat(1.0f)};
  if (g.func == GX_TG_MTX3x4 || g.func == GX_TG_MTX2x4) {
    const f32(*mtx[4])[4];
    // A per-vertex matrix id overrides the generator's own; 0xFF marks a vertex that has none.
    for (u32 l = 0; l < 4; l++) mtx[l] = TexMatrix(in[l]->texMtx[i] != 0xFF ? in[l]->texMtx[i] : g.mtx);
    XfF32x4 M[3][4];
    LaneMatrix<3, 4>(mtx, M);
    for (u32 r = 0; r < 3; r++) stq[r] = M[r][0] * src[0] + M[r][1] * src[1] + M[r][2] * src[2] + M[r][3] * src[3];
    if (g.func == GX_TG_MTX2x4) stq[2] = XfSplat(1.0f);
  }
  // Normalising falls between the texture matrix and the post matrix, so the post matrix can scale
  // and bias a unit vector.
  if (g.normalize) {
    XfF32x4 len = XfSqrt(XfDot3(stq, stq));
    XfS32x4 positive = len > 0.0f;
    for (u32 k = 0; k < 3; k++) stq[k] = XfSelect(positive, stq[k] / len, stq[k]);
  }
  // The post matrix belongs to the generator, not the vertex, so one serves all four lanes. It is
  // applied for every function, and the identity leaves stq unchanged.
  const f32(*post)[4] = PostMatrix(g.post);
  for (u32 r = 0; r < 3; r++)
    out[r] = post[r][0] * stq[0] + post[r][1] * stq[1] + post[r][2] * stq[2] + post[r][3] * 1.0f;
}

// Transforms, lights and texture-maps four vertices, one per lane (copies
// fill unused lanes).
void Transform4(const GXInVertex* const* in, f32* const* clipOut, f32* const* attrOut) {
  const f32(*posM[4])[4];
  const f32(*nrmM[4])[3];
  XfF32x4 pos[3], nrm[3];
  for (u32 l = 0; l < 4; l++) {
    // Turns the matrix id into an index that cannot leave the ten slots: 27 gives 9, while 30
    // wraps to 0. Position and normal matrix share the index.
    u32 m = (in[l]->pnMtx / 3) % 10;
    posM[l] = gGX.posMtx[m], nrmM[l] = gGX.nrmMtx[m];
  }
  for (u32 k = 0; k < 3; k++) pos[k] = XF_LANES(in, pos[k]), nrm[k] = XF_LANES(in, nrm[k]);
  XfF32x4 eye[3], n[3], clip[4];
  {
    XfF32x4 M[3][4];
    LaneMatrix<3, 4>(posM, M);
    for (u32 r = 0; r < 3; r++) eye[r] = M[r][0] * pos[0] + M[r][1] * pos[1] + M[r][2] * pos[2] + M[r][3] * 1.0f;
  }
  {
    XfF32x4 N[3][3];
    LaneMatrix<3, 3>(nrmM, N);
    // No translation applies to a normal, and the result is not normalised again, so a scale in
    // the normal matrix carries through to the lighting.
    for (u32 r = 0; r < 3; r++) n[r] = N[r][0] * nrm[0] + N[r][1] * nrm[1] + N[r][2] * nrm[2];
  }
  const f32(*p)[4] = gGX.proj;
  for (u32 r = 0; r < 3; r++) clip[r] = p[r][0] * eye[0] + p[r][1] * eye[1] + p[r][2] * eye[2] + p[r][3];
  // Clip w comes from the projection type, not from the matrix's fourth row: the negated eye z for
  // perspective, 1 for orthographic.
  clip[3] = gGX.projType == GX_PERSPECTIVE ? -eye[2] : XfSplat(1.0f);
  StoreLanes<4>(clip, clipOut, 0);
  XfF32x4 colors[8];
  for (u32 c = 0; c < 2; c++) {
    XfF32x4* col = colors + 4 * c;
    if (c < gGX.numChans) {
      // Colour settings sit in chans[0] and chans[1], with the matching alpha settings two places
      // on.
      const GXChanDesc &rgb = gGX.chans[c], &alpha = gGX.chans[2 + c];
      XfF32x4 vtx[4] = {}, rgbF[8], alphaF[8];
      if (rgb.matSrc == GX_SRC_VTX || alpha.matSrc == GX_SRC_VTX || rgb.ambSrc == GX_SRC_VTX ||
          alpha.ambSrc == GX_SRC_VTX) {
        for (u32 k = 0; k < 4; k++) vtx[k] = XF_LANES(in, col[c][k]);
      }
      if (rgb.enable) LightFactors4(rgb, eye, n, nullptr, nullptr, rgbF);
      // Sharing also needs the colour channel enabled, because otherwise rgbF was never filled.
      bool same = rgb.enable && rgb.diffFn == alpha.diffFn && rgb.attnFn == alpha.attnFn;
      if (alpha.enable) LightFactors4(alpha, eye, n, same ? &rgb : nullptr, rgbF, alphaF);
      Channel4(rgb, vtx, rgbF, 0, 3, col);
      Channel4(alpha, vtx, alphaF, 3, 1, col);
    } else {
      // An unused channel is written as transparent black, which is also what a texture coordinate
      // generated from that colour will read.
      for (u32 k = 0; k < 4; k++) col[k] = XfSplat(0.0f);
    }
    StoreLanes<4>(col, attrOut, GX_ATTR_COL + 4 * c);
  }
  for (u32 t = 0; t < gGX.numTexGens && t < 8; t++) {
    XfF32x4 stq[3];
    TexGen4(in, t, colors, stq);
    StoreLanes<3>(stq, attrOut, GX_ATTR_TEX + 3 * t);
  }
}

#undef XF_LANES

// The lowest set bit wins: 0x04 gives 2 and 0x06 gives 1. An empty mask gives 8, which callers
// must treat as invalid.
u32 LightIndex(u32 mask) {
  for (u32 i = 0; i < 8; i++)
    if (mask & (1u << i)) return i;
  return 8;
}

}  // namespace

// Call after loading lights and before GX_TransformVertices, which reads the plan built here.
void GX_PrepareTransform() {
  for (u32 i = 0; i < 8; i++) {
    const GXLightObj& l = gGX.lights[i];
    // Walks the four colour bytes from r, relying on r, g, b and a lying next to each other in
    // that order.
    const u8* c = &l.color.r;
    for (u32 k = 0; k < 4; k++) gLightPlan[i].color[k] = c[k] / 255.0f;
    // A light whose attenuation was never set (all coefficients zero) is not
    // attenuated, so a directional light works without one.
    gLightPlan[i].unset =
        l.a[0] == 0.0f && l.a[1] == 0.0f && l.a[2] == 0.0f && l.k[0] == 0.0f && l.k[1] == 0.0f && l.k[2] == 0.0f;
  }
}

// Works in groups of four. For n = 6 the second pass holds vertices 4 and 5 plus two copies of
// vertex 4, whose results go to spare, so nothing is written past out[5]. n = 0 does nothing.
void GX_TransformVertices(const GXInVertex* in, u32 n, GXClipVertex* out) {
  for (u32 first = 0; first < n; first += 4) {
    const GXInVertex* lanes[4];
    GXClipVertex spare;  // unused lanes' results
    f32 *clip[4], *attr[4];
    for (u32 l = 0; l < 4; l++) {
      bool used = first + l < n;
      lanes[l] = used ? &in[first + l] : &in[first];
      GXClipVertex* dst = used ? &out[first + l] : &spare;
      clip[l] = dst->clip, attr[l] = dst->a;
    }
    Transform4(lanes, clip, attr);
  }
}

// ---- Matrices --------------------------------------------------------------------

void GXSetProjection(const Mtx44 mtx, GXProjectionType type) {
  memcpy(gGX.proj, mtx, sizeof(gGX.proj));
  gGX.projType = type == GX_ORTHOGRAPHIC ? GX_ORTHOGRAPHIC : GX_PERSPECTIVE;
}

// p[0] selects the type: zero is perspective, anything else orthographic. p[2] and p[4] are the
// off-centre terms, placed in the third column for perspective, where eye z scales them, and in
// the fourth for orthographic.
void GXSetProjectionv(const f32 p[7]) {
  Mtx44 m;
  memset(m, 0, sizeof(m));
  bool ortho = p[0] != 0.0f;
  m[0][0] = p[1];
  m[1][1] = p[3];
  m[2][2] = p[5];
  m[2][3] = p[6];
  if (ortho)
    m[0][3] = p[2], m[1][3] = p[4], m[3][3] = 1.0f;
  else
    m[0][2] = p[2], m[1][2] = p[4], m[3][2] = -1.0f;
  GXSetProjection(m, ortho ? GX_ORTHOGRAPHIC : GX_PERSPECTIVE);
}

// Packs the matrix into the layout that GXSetProjectionv reads and GXProject takes as pm.
void GXGetProjectionv(f32 p[7]) {
  const f32(*m)[4] = gGX.proj;
  bool ortho = gGX.projType == GX_ORTHOGRAPHIC;
  p[0] = ortho ? 1.0f : 0.0f;
  p[1] = m[0][0];
  p[2] = ortho ? m[0][3] : m[0][2];
  p[3] = m[1][1];
  p[4] = ortho ? m[1][3] : m[1][2];
  p[5] = m[2][2];
  p[6] = m[2][3];
}

// A valid id is a multiple of three from 0 to 27, as each matrix spans three rows. A bad one is
// reported and leaves the slot contents alone.
void GXLoadPosMtxImm(const Mtx mtx, u32 id) {
  if (id >= 30 || id % 3) {
    OSReport("GXLoadPosMtxImm: bad matrix id %u\n", id);
    return;
  }
  memcpy(gGX.posMtx[id / 3], mtx, sizeof(Mtx));
}

void GXLoadNrmMtxImm(const Mtx mtx, u32 id) {
  if (id >= 30 || id % 3) {
    OSReport("GXLoadNrmMtxImm: bad matrix id %u\n", id);
    return;
  }
  // Copies the left 3x3 part and drops the translation column, which normals do not use.
  for (u32 r = 0; r < 3; r++)
    for (u32 c = 0; c < 3; c++) gGX.nrmMtx[id / 3][r][c] = mtx[r][c];
}

void GXLoadNrmMtxImm3x3(const f32 mtx[3][3], u32 id) {
  if (id >= 30 || id % 3) {
    OSReport("GXLoadNrmMtxImm3x3: bad matrix id %u\n", id);
    return;
  }
  memcpy(gGX.nrmMtx[id / 3], mtx, sizeof(gGX.nrmMtx[0]));
}

void GXLoadTexMtxImm(const f32 mtx[][4], u32 id, GXTexMtxType type) {
  f32(*dst)[4] = nullptr;
  if (id >= GX_TEXMTX0 && id <= GX_TEXMTX9 && (id - GX_TEXMTX0) % 3 == 0) {
    dst = gGX.texMtx[(id - GX_TEXMTX0) / 3];
  } else if (id >= GX_PTTEXMTX0 && id < GX_PTIDENTITY && (id - GX_PTTEXMTX0) % 3 == 0) {
    dst = gGX.ptTexMtx[(id - GX_PTTEXMTX0) / 3];
    // Post matrices are loaded with three rows whatever type the caller passes, so mtx must supply
    // all three.
    type = GX_MTX3x4;
  } else {
    OSReport("GXLoadTexMtxImm: bad matrix id %u\n", id);
    return;
  }
  u32 rows = type == GX_MTX2x4 ? 2 : 3;
  memcpy(dst, mtx, sizeof(f32) * 4 * rows);
  // A two-row load reads just two rows from the caller. The third is set to (0, 0, 1, 0) so that
  // nothing of an earlier matrix remains in the slot.
  if (rows == 2) dst[2][0] = dst[2][1] = dst[2][3] = 0.0f, dst[2][2] = 1.0f;
}

// Rounds down to a matrix boundary, so 10 selects 9; ids of 30 and above fall back to 0.
void GXSetCurrentMtx(u32 id) { gGX.currentMtx = id < 30 ? id - id % 3 : 0; }

void GXSetViewport(f32 x, f32 y, f32 w, f32 h, f32 nearZ, f32 farZ) {
  f32 vp[6] = {x, y, w, h, nearZ, farZ};
  memcpy(gGX.vp, vp, sizeof(vp));
}

void GXSetViewportJitter(f32 x, f32 y, f32 w, f32 h, f32 nearZ, f32 farZ, u32) {
  GXSetViewport(x, y, w, h, nearZ, farZ);
}

void GXGetViewportv(f32 vp[6]) { memcpy(vp, gGX.vp, sizeof(gGX.vp)); }

void GXSetScissor(u32 x, u32 y, u32 w, u32 h) {
  gGX.scissor[0] = x, gGX.scissor[1] = y, gGX.scissor[2] = w, gGX.scissor[3] = h;
}

void GXGetScissor(u32* x, u32* y, u32* w, u32* h) {
  if (x) *x = gGX.scissor[0];
  if (y) *y = gGX.scissor[1];
  if (w) *w = gGX.scissor[2];
  if (h) *h = gGX.scissor[3];
}

void GXSetScissorBoxOffset(s32 x, s32 y) {
  gGX.scissorOffset[0] = x;
  gGX.scissorOffset[1] = y;
}

// Projects one point on the CPU from explicit arguments, without reading gGX. pm uses the
// seven-value layout of GXGetProjectionv and vp the six values of GXGetViewportv.
void GXProject(f32 x, f32 y, f32 z, const Mtx mtx, const f32* pm, const f32* vp, f32* sx, f32* sy, f32* sz) {
  f32 p[3] = {x, y, z}, e[3];
  MulPoint34(mtx, p, 1.0f, e);
  f32 cx, cy, cz, w;
  if (pm[0] == 0.0f) {
    cx = pm[1] * e[0] + pm[2] * e[2];
    cy = pm[3] * e[1] + pm[4] * e[2];
    cz = pm[5] * e[2] + pm[6];
    w = -e[2];
  } else {
    cx = pm[1] * e[0] + pm[2];
    cy = pm[3] * e[1] + pm[4];
    cz = pm[5] * e[2] + pm[6];
    w = 1.0f;
  }
  // Keeps the divisions below finite for a point in the eye plane. Screen y runs downwards, hence
  // the minus: in a 640 x 480 viewport at the origin, cx/w = cy/w = 0.5 lands at (480, 120). Depth
  // maps cz/w of -1 to near and 0 to far.
  if (w == 0.0f) w = 1e-20f;
  *sx = vp[0] + vp[2] * 0.5f * (1.0f + cx / w);
  *sy = vp[1] + vp[3] * 0.5f * (1.0f - cy / w);
  *sz = vp[5] + (vp[5] - vp[4]) * cz / w;
}

// ---- Channels and lights ----------------------------------------------------------

void GXSetNumChans(u8 n) { gGX.numChans = n > 2 ? 2 : n; }

void GXSetChanCtrl(GXChannelID chan, BOOL enable, GXColorSrc ambSrc, GXColorSrc matSrc, u32 lightMask,
                   GXDiffuseFn diffFn, GXAttnFn attnFn) {
  auto set = [&](GXChanDesc& c) {
    c.enable = enable != 0;
    c.ambSrc = ambSrc, c.matSrc = matSrc, c.lightMask = lightMask & 0xFF;
    c.diffFn = diffFn, c.attnFn = attnFn;
  };
  switch (chan) {
    case GX_COLOR0:
    case GX_COLOR1:
    case GX_ALPHA0:
    // The channel value itself is the index, so these four enumerators must match the order of
    // gGX.chans.
    case GX_ALPHA1: set(gGX.chans[chan]); break;
    case GX_COLOR0A0: set(gGX.chans[0]), set(gGX.chans[2]); break;
    case GX_COLOR1A1: set(gGX.chans[1]), set(gGX.chans[3]); break;
    default: OSReport("GXSetChanCtrl: bad channel %u\n", (u32)chan); break;
  }
}

// Colour channels set components 0 to 2 and alpha channels component 3, matching what Channel4
// reads from each descriptor. Bytes are scaled to 0..1, so 255 becomes 1.
static void SetChanColor(GXChannelID chan, GXColor c, bool material) {
  const u8* b = &c.r;
  auto rgb = [&](u32 i) {
    f32* d = material ? gGX.chans[i].mat : gGX.chans[i].amb;
    for (u32 k = 0; k < 3; k++) d[k] = b[k] / 255.0f;
  };
  auto alpha = [&](u32 i) { (material ? gGX.chans[i].mat : gGX.chans[i].amb)[3] = c.a / 255.0f; };
  switch (chan) {
    case GX_COLOR0:
    case GX_COLOR1: rgb(chan); break;
    case GX_ALPHA0:
    case GX_ALPHA1: alpha(chan); break;
    case GX_COLOR0A0: rgb(0), alpha(2); break;
    case GX_COLOR1A1: rgb(1), alpha(3); break;
    default: break;
  }
}

void GXSetChanAmbColor(GXChannelID chan, GXColor color) { SetChanColor(chan, color, false); }
void GXSetChanMatColor(GXChannelID chan, GXColor color) { SetChanColor(chan, color, true); }

void GXInitLightPos(GXLightObj* lt, f32 x, f32 y, f32 z) { lt->pos[0] = x, lt->pos[1] = y, lt->pos[2] = z; }

void GXInitLightDir(GXLightObj* lt, f32 nx, f32 ny, f32 nz) { lt->dir[0] = nx, lt->dir[1] = ny, lt->dir[2] = nz; }

void GXInitLightColor(GXLightObj* lt, GXColor color) { lt->color = color; }

void GXInitLightAttn(GXLightObj* lt, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2) {
  GXInitLightAttnA(lt, a0, a1, a2);
  GXInitLightAttnK(lt, k0, k1, k2);
}

void GXInitLightAttnA(GXLightObj* lt, f32 a0, f32 a1, f32 a2) { lt->a[0] = a0, lt->a[1] = a1, lt->a[2] = a2; }

void GXInitLightAttnK(GXLightObj* lt, f32 k0, f32 k1, f32 k2) { lt->k[0] = k0, lt->k[1] = k1, lt->k[2] = k2; }

// (nx, ny, nz) is the direction the light travels. Negated, it points to the light; adding the
// viewer direction (0, 0, 1) and normalising gives the half-angle. A light along (0, 0, -1) gives
// l = (0, 0, 1) and h = (0, 0, 1).
void GXInitSpecularDir(GXLightObj* lt, f32 nx, f32 ny, f32 nz) {
  f32 l[3] = {-nx, -ny, -nz};
  Normalize3(l);
  f32 h[3] = {l[0], l[1], l[2] + 1.0f};
  Normalize3(h);
  GXInitSpecularDirHA(lt, nx, ny, nz, h[0], h[1], h[2]);
}

void GXInitSpecularDirHA(GXLightObj* lt, f32 nx, f32 ny, f32 nz, f32 hx, f32 hy, f32 hz) {
  f32 l[3] = {-nx, -ny, -nz};
  Normalize3(l);
  // The light is placed so far along its direction that L is nearly the same for every vertex of
  // ordinary scale, which makes a positional light act as a directional one.
  const f32 kFar = 1048576.0f;
  GXInitLightPos(lt, l[0] * kFar, l[1] * kFar, l[2] * kFar);
  GXInitLightDir(lt, hx, hy, hz);
}

// Replaces all six attenuation coefficients. k0 + k2 is 1, so the highlight peaks at 1 when normal
// and half-angle coincide, and a larger shininess narrows it.
void GXInitLightShininess(GXLightObj* lt, f32 shininess) {
  GXInitLightAttn(lt, 0, 0, 1, shininess / 2, 0, 1 - shininess / 2);
}

// id is a bit mask, not an index. The object is copied, so later edits to lt have no effect until
// it is loaded again.
void GXLoadLightObjImm(const GXLightObj* lt, GXLightID id) {
  u32 i = LightIndex(id);
  if (i >= 8 || !lt) {
    OSReport("GXLoadLightObjImm: bad light id 0x%X\n", (u32)id);
    return;
  }
  gGX.lights[i] = *lt;
}

void GXSetNumTexGens(u8 n) { gGX.numTexGens = n > 8 ? 8 : n; }

void GXSetTexCoordGen2(GXTexCoordID dst, GXTexGenType func, GXTexGenSrc src, u32 mtx, BOOL normalize, u32 postMtx) {
  if (dst >= GX_MAX_TEXCOORD) {
    OSReport("GXSetTexCoordGen2: bad coordinate %u\n", (u32)dst);
    return;
  }
  // Replaces the whole descriptor, so the normalise flag and post matrix of an earlier call do not
  // linger.
  gGX.texGens[dst] = {func, src, mtx, postMtx, normalize != 0};
}

void GXSetTexCoordGen(GXTexCoordID dst, GXTexGenType func, GXTexGenSrc src, u32 mtx) {
  GXSetTexCoordGen2(dst, func, src, mtx, FALSE, GX_PTIDENTITY);
}
