// GX transform unit: matrix memory, projection, viewport and scissor, colour
// channels with up to eight lights, and texture-coordinate generation. Turns
// a decoded vertex into clip space with its colours and texture coordinates.
// Lighting follows the fixed-function model: lit = clamp(ambient + sum of
// light colour x diffuse x attenuation), result = material x lit. Main thread
// only.

#include <cmath>
#include <cstring>

#include "host/gx_local.h"
#include "host/os.h"

namespace {

// What the lighting of a draw reads of each light, prepared once per draw.
struct LightPlan {
  f32 color[4];  // 0..1
  bool unset;    // no attenuation coefficients set
};
LightPlan gLightPlan[8];

void MulPoint34(const f32 m[3][4], const f32* v, f32 w, f32* out) {
  for (u32 r = 0; r < 3; r++) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2] + m[r][3] * w;
}

// fmaxf(x, 0) and fminf(x, 1) for x not a NaN, inline: NaN gives 0.
inline f32 Max0(f32 x) { return x > 0.0f ? x : 0.0f; }
inline f32 Min1(f32 x) { return x < 1.0f ? x : 1.0f; }

f32 Dot3(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Normalize3(f32* v) {
  f32 len = sqrtf(Dot3(v, v));
  if (len > 0.0f) v[0] /= len, v[1] /= len, v[2] /= len;
}

// One light's contribution factor (diffuse x attenuation) at eye position p
// with normal n.
f32 LightFactor(const GXChanDesc& ch, const GXLightObj& l, bool unset, const f32* p, const f32* n) {
  f32 L[3] = {l.pos[0] - p[0], l.pos[1] - p[1], l.pos[2] - p[2]};
  f32 dist = sqrtf(Dot3(L, L));
  if (dist > 0.0f) L[0] /= dist, L[1] /= dist, L[2] /= dist;
  f32 nl = Dot3(n, L);
  f32 diff = ch.diffFn == GX_DF_NONE ? 1.0f : (ch.diffFn == GX_DF_SIGN ? nl : Max0(nl));
  f32 atten = 1.0f;
  if (!unset && ch.attnFn == GX_AF_SPEC) {
    f32 c = Max0(Dot3(n, l.dir));
    f32 aa = Max0(l.a[0] + l.a[1] * c + l.a[2] * c * c);
    f32 ka = l.k[0] + l.k[1] * c + l.k[2] * c * c;
    atten = nl > 0.0f ? aa / (fabsf(ka) < 1e-6f ? 1.0f : ka) : 0.0f;
  } else if (!unset && ch.attnFn == GX_AF_SPOT) {
    f32 c = -Dot3(L, l.dir);
    f32 aa = Max0(l.a[0] + l.a[1] * c + l.a[2] * c * c);
    f32 ka = l.k[0] + l.k[1] * dist + l.k[2] * dist * dist;
    // All-zero distance coefficients mean no distance falloff, not a division by zero.
    atten = aa / (fabsf(ka) < 1e-6f ? 1.0f : ka);
  }
  return diff * atten;
}

// Each light's factor for channel ch at eye position p with normal n, for
// the lights of its mask; the factors of same, a channel lit the same way
// whose factors are known, are reused.
void LightFactors(const GXChanDesc& ch, const f32* p, const f32* n, const GXChanDesc* same, const f32* sameF,
                  f32* out) {
  for (u32 i = 0; i < 8; i++) {
    if (!(ch.lightMask & (1u << i))) continue;
    if (same && (same->lightMask & (1u << i)))
      out[i] = sameF[i];
    else
      out[i] = LightFactor(ch, gGX.lights[i], gLightPlan[i].unset, p, n);
  }
}

// Channel output for components [first, first + count) of the colour, from
// its lights' factors.
void Channel(const GXChanDesc& ch, const f32* vtx, const f32* factors, u32 first, u32 count, f32* out) {
  const f32* mat = ch.matSrc == GX_SRC_VTX ? vtx : ch.mat;
  if (!ch.enable) {
    for (u32 i = first; i < first + count; i++) out[i] = mat[i];
    return;
  }
  const f32* amb = ch.ambSrc == GX_SRC_VTX ? vtx : ch.amb;
  f32 lit[4] = {amb[0], amb[1], amb[2], amb[3]};
  for (u32 i = 0; i < 8; i++) {
    if (!(ch.lightMask & (1u << i))) continue;
    f32 f = factors[i];
    const f32* c = gLightPlan[i].color;
    for (u32 k = first; k < first + count; k++) lit[k] += c[k] * f;
  }
  for (u32 k = first; k < first + count; k++) out[k] = mat[k] * Min1(Max0(lit[k]));
}

const f32 (*TexMatrix(u32 id))[4] {
  static const f32 kIdentity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  if (id >= GX_TEXMTX0 && id <= GX_TEXMTX9 && (id - GX_TEXMTX0) % 3 == 0) return gGX.texMtx[(id - GX_TEXMTX0) / 3];
  if (id < 30 && id % 3 == 0) return gGX.posMtx[id / 3];  // position matrices may serve
  return kIdentity;
}

const f32 (*PostMatrix(u32 id))[4] {
  static const f32 kIdentity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  if (id >= GX_PTTEXMTX0 && id < GX_PTIDENTITY && (id - GX_PTTEXMTX0) % 3 == 0)
    return gGX.ptTexMtx[(id - GX_PTTEXMTX0) / 3];
  return kIdentity;
}

void TexGen(const GXInVertex& in, u32 i, const f32* colors, f32* out) {
  const GXTexGenDesc& g = gGX.texGens[i];
  f32 src[4] = {0, 0, 1, 1};
  if (g.src == GX_TG_POS)
    memcpy(src, in.pos, sizeof(in.pos));
  else if (g.src == GX_TG_NRM)
    memcpy(src, in.nrm, sizeof(in.nrm));
  else if (g.src >= GX_TG_TEX0 && g.src <= GX_TG_TEX7)
    memcpy(src, in.tex[g.src - GX_TG_TEX0], 8);
  else if (g.src == GX_TG_COLOR0 || g.src == GX_TG_COLOR1)
    memcpy(src, colors + 4 * (g.src - GX_TG_COLOR0), 8);
  f32 stq[3] = {src[0], src[1], 1.0f};
  if (g.func == GX_TG_MTX3x4 || g.func == GX_TG_MTX2x4) {
    u32 id = in.texMtx[i] != 0xFF ? in.texMtx[i] : g.mtx;
    const f32(*m)[4] = TexMatrix(id);
    MulPoint34(m, src, src[3], stq);
    if (g.func == GX_TG_MTX2x4) stq[2] = 1.0f;
  }
  if (g.normalize) Normalize3(stq);
  f32 post[3];
  MulPoint34(PostMatrix(g.post), stq, 1.0f, post);
  memcpy(out, post, sizeof(post));
}

u32 LightIndex(u32 mask) {
  for (u32 i = 0; i < 8; i++)
    if (mask & (1u << i)) return i;
  return 8;
}

}  // namespace

void GX_PrepareTransform() {
  for (u32 i = 0; i < 8; i++) {
    const GXLightObj& l = gGX.lights[i];
    const u8* c = &l.color.r;
    for (u32 k = 0; k < 4; k++) gLightPlan[i].color[k] = c[k] / 255.0f;
    // A light whose attenuation was never set (all coefficients zero) is not
    // attenuated, so a directional light works without one.
    gLightPlan[i].unset =
        l.a[0] == 0.0f && l.a[1] == 0.0f && l.a[2] == 0.0f && l.k[0] == 0.0f && l.k[1] == 0.0f && l.k[2] == 0.0f;
  }
}

void GX_TransformVertex(const GXInVertex& in, GXClipVertex* out) {
  u32 m = (in.pnMtx / 3) % 10;
  f32 eye[3], n[3];
  MulPoint34(gGX.posMtx[m], in.pos, 1.0f, eye);
  const f32(*nm)[3] = gGX.nrmMtx[m];
  for (u32 r = 0; r < 3; r++) n[r] = nm[r][0] * in.nrm[0] + nm[r][1] * in.nrm[1] + nm[r][2] * in.nrm[2];
  const f32(*p)[4] = gGX.proj;
  for (u32 r = 0; r < 3; r++) out->clip[r] = p[r][0] * eye[0] + p[r][1] * eye[1] + p[r][2] * eye[2] + p[r][3];
  out->clip[3] = gGX.projType == GX_PERSPECTIVE ? -eye[2] : 1.0f;
  f32* col = out->a + GX_ATTR_COL;
  for (u32 c = 0; c < 2; c++) {
    f32* dst = col + 4 * c;
    if (c < gGX.numChans) {
      const GXChanDesc &rgb = gGX.chans[c], &alpha = gGX.chans[2 + c];
      f32 rgbF[8], alphaF[8];
      if (rgb.enable) LightFactors(rgb, eye, n, nullptr, nullptr, rgbF);
      bool same = rgb.enable && rgb.diffFn == alpha.diffFn && rgb.attnFn == alpha.attnFn;
      if (alpha.enable) LightFactors(alpha, eye, n, same ? &rgb : nullptr, rgbF, alphaF);
      Channel(rgb, in.col[c], rgbF, 0, 3, dst);
      Channel(alpha, in.col[c], alphaF, 3, 1, dst);
    } else {
      dst[0] = dst[1] = dst[2] = dst[3] = 0.0f;
    }
  }
  for (u32 t = 0; t < gGX.numTexGens && t < 8; t++) TexGen(in, t, col, out->a + GX_ATTR_TEX + 3 * t);
}

// ---- Matrices --------------------------------------------------------------------

void GXSetProjection(const Mtx44 mtx, GXProjectionType type) {
  memcpy(gGX.proj, mtx, sizeof(gGX.proj));
  gGX.projType = type == GX_ORTHOGRAPHIC ? GX_ORTHOGRAPHIC : GX_PERSPECTIVE;
}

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
    type = GX_MTX3x4;
  } else {
    OSReport("GXLoadTexMtxImm: bad matrix id %u\n", id);
    return;
  }
  u32 rows = type == GX_MTX2x4 ? 2 : 3;
  memcpy(dst, mtx, sizeof(f32) * 4 * rows);
  if (rows == 2) dst[2][0] = dst[2][1] = dst[2][3] = 0.0f, dst[2][2] = 1.0f;
}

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
    case GX_ALPHA1: set(gGX.chans[chan]); break;
    case GX_COLOR0A0: set(gGX.chans[0]), set(gGX.chans[2]); break;
    case GX_COLOR1A1: set(gGX.chans[1]), set(gGX.chans[3]); break;
    default: OSReport("GXSetChanCtrl: bad channel %u\n", (u32)chan); break;
  }
}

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
  const f32 kFar = 1048576.0f;
  GXInitLightPos(lt, l[0] * kFar, l[1] * kFar, l[2] * kFar);
  GXInitLightDir(lt, hx, hy, hz);
}

void GXInitLightShininess(GXLightObj* lt, f32 shininess) {
  GXInitLightAttn(lt, 0, 0, 1, shininess / 2, 0, 1 - shininess / 2);
}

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
  gGX.texGens[dst] = {func, src, mtx, postMtx, normalize != 0};
}

void GXSetTexCoordGen(GXTexCoordID dst, GXTexGenType func, GXTexGenSrc src, u32 mtx) {
  GXSetTexCoordGen2(dst, func, src, mtx, FALSE, GX_PTIDENTITY);
}
