// GL helpers: GL-level shadow-map support (the caster's depth rendered into
// texture 3, a depth ramp in texture 4, and the texture matrices and TEV
// stages with which a receiver compares its own light-space depth against
// the map), the 2-D mode, the alpha-test stack and the mesh flags.
// Main thread only.

#include "gfx/wiigl_new.h"

#include <cstring>

#include "core/brixheap.h"
#include "core/byteorder.h"
#include "gfx/draw.h"
#include "gfx/gl_local.h"
#include "gfx/light.h"
#include "gfx/meadow.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/scene.h"
#include "gfx/shadowmap.h"
#include "host/os.h"

namespace {

// Sets up pipeline state for shadows, 2-D drawing, scenes and faded meshes, mostly by leaving
// values in __gl and GX that later calls read. For shadows, _glShadowMap_Init makes the two
// textures, glSetShadowMapRenderEXT brackets the caster's drawing and keeps its view matrix, and
// the three SetupDepthShadowMap functions use those results for a receiver. Scene_Render prepares
// a frame before its meshes are drawn. Mesh3d_RenderAlpha_v copies the vertex arrays and passes
// SetupMeshGroup_Wii along as the per-material callback, with the alpha travelling through GL
// state.
constexpr u32 kShadowRenderFlag = 0x2;
constexpr u32 kRampSize = 16;

struct aAlphaTestStackEntry {
  u32 func;
  f32 ref;
};
aAlphaTestStackEntry gAlphaTestStack[GL_ALPHA_TEST_STACK];
u32 vAlphaTestStackDepth = 0;

// A single slot, so GL_PushOrtho and GL_PopOrtho pairs must not nest: an inner push would record
// the fog as already off.
int gIsFogEnabledBeforeOrtho = 0;
u8 gl_gForceDepthWrite = 0;
u8 gl_gHoldMirrorDraw = 0;
u8 sbIsColorOverridden = 0;

// Big-endian copies of the faded-mesh path's host-order arrays, as the
// pipeline reads them; grown to the largest mesh drawn, kept for the run.
u8* gFadeArrays = nullptr;
// Capacity of gFadeArrays in vertices, at 24 bytes each.
u32 gFadeVerts = 0;

}  // namespace

// ---- Shadow maps -------------------------------------------------------------------

bool _glShadowMap_Init() {
  // A buffer that already exists is reused, so a repeated call only sets the textures up again. If
  // one allocation fails, the other stays in __gl for the next try.
  if (!__gl.rampBuffer) __gl.rampBuffer = GL_AllocMem2(kRampSize * kRampSize);
  u32 depthSize = GXGetTexBufferSize(GL_SHADOW_DEPTH_SIZE, GL_SHADOW_DEPTH_SIZE, GX_TF_RGBA8, FALSE, 0);
  if (!__gl.depthBuffer) __gl.depthBuffer = GL_AllocMem2(depthSize);
  if (!__gl.rampBuffer || !__gl.depthBuffer) {
    OSReport("_glShadowMap_Init - Error, no memory\n");
    return false;
  }
  u8* ramp = static_cast<u8*>(__gl.rampBuffer);
  // The column gives the high four bits and the row the low four, so the 256 texels hold each byte
  // value once: x = 3, y = 5 stores 53. The tiled offset puts each texel where the 8 x 4 block
  // layout expects it.
  for (u32 y = 0; y < kRampSize; y++)
    for (u32 x = 0; x < kRampSize; x++) ramp[GL_TiledOffset(kRampSize, x, y, 8, 4, 1)] = (u8)(16 * x + y);
  glBindTexture(0, 4);
  glTexImage2D(0, 0, GX_TF_I8, kRampSize, kRampSize, 0, GX_TF_I8, 0, ramp);
  glTexParameteri(0, GL_TEXTURE_MIN_FILTER, GX_NEAR);
  glTexParameteri(0, GL_TEXTURE_MAG_FILTER, GX_NEAR);
  glTexParameteri(0, GL_TEXTURE_WRAP_S, GX_CLAMP);
  // T runs 16 times as fast as S and has to wrap to supply the low four bits, while S clamps so
  // that depths out of range stay at an end. Nearest filtering matters too, as a blend of
  // neighbouring texels would be a wrong depth.
  glTexParameteri(0, GL_TEXTURE_WRAP_T, GX_REPEAT);
  // The texels were written through the CPU cache and must reach memory before the graphics chip
  // reads them.
  DCFlushRange(ramp, kRampSize * kRampSize);

  glBindTexture(0, 3);
  glTexImage2D(0, 0, GX_TF_RGBA8, GL_SHADOW_DEPTH_SIZE, GL_SHADOW_DEPTH_SIZE, 0, GX_TF_RGBA8, 0, __gl.depthBuffer);
  glTexParameteri(0, GL_TEXTURE_MIN_FILTER, GX_NEAR);
  glTexParameteri(0, GL_TEXTURE_MAG_FILTER, GX_NEAR);
  glTexParameteri(0, GL_TEXTURE_WRAP_S, GX_CLAMP);
  glTexParameteri(0, GL_TEXTURE_WRAP_T, GX_CLAMP);
  DCFlushRange(__gl.depthBuffer, depthSize);

  const u32 full[4] = {0, 0, 640, 480};
  memcpy(__gl.savedScissor, full, sizeof(full));
  memcpy(__gl.savedViewport, full, sizeof(full));
  _glShadowMap_InitDepthMatrix(2000.0f, 4000.0f);
  return true;
}

void _glShadowMap_HostFree() {
  Heap_Free(__gl.rampBuffer);
  Heap_Free(__gl.depthBuffer);
  __gl.rampBuffer = __gl.depthBuffer = nullptr;
  vAlphaTestStackDepth = 0;
  Mesh3d_HostFreeFadeArrays();
}

void _glShadowMap_InitDepthMatrix(f32 nearZ, f32 farZ) {
  Mtx& m = __gl.depthRamp;
  memset(m, 0, sizeof(Mtx));
  // farZ must differ from nearZ. With 2000 and 4000, k is 0.0005 and the first row becomes 2z +
  // 4000; divided by the third row, z, that gives 0 at z = -2000 and 1 at z = -4000. The second
  // row is the same times 16.
  f32 k = 1.0f / (farZ - nearZ);
  m[0][2] = farZ * k;
  m[0][3] = nearZ * m[0][2];
  m[1][2] = 16.0f * m[0][2];
  m[1][3] = 16.0f * m[0][3];
  m[2][2] = 1.0f;
}

const f32* _glShadowMap_DepthMatrix() { return &__gl.depthRamp[0][0]; }

void wiiglShadowMap_MakeProjectionMtx(f32* out, f32 fovY) {
  // The 0.5 scales and offsets turn the -1 to 1 range into 0 to 1 texture coordinates, with T
  // flipped. The matrix is kept in __gl even when out is null, because SetupDepthShadowMapMatrices
  // needs it.
  C_MTXLightPerspective(__gl.lightProj, fovY, 1.0f, 0.5f, -0.5f, 0.5f, 0.5f);
  if (!out) return;
  Mtx t;
  // Turns the row-major 3x4 matrix into the column order of a 4x4 one; the last column is then
  // filled in by hand.
  PSMTXTranspose(__gl.lightProj, t);
  memcpy(out, t, sizeof(Mtx));
  out[12] = out[13] = out[14] = 0.0f;
  out[15] = 1.0f;
}

void glSetShadowMapRenderEXT(u32 mode, const f32*) {
  if (mode == GL_SHADOWMAP_BEGIN) {
    // Whatever is on top of the modelview stack now becomes the light's view, so the caller must
    // load it before this call.
    GL_Mtx44To34(_glMatrix_Stack(GL_MODELVIEW)->Top(), __gl.lightView);
    glCullFace(1);
    glEnable(GL_CULL_FACE);
    __gl.shadowFlags |= kShadowRenderFlag;
    memcpy(__gl.savedScissor, glsScissor, sizeof(glsScissor));
    const u32 vp[4] = {(u32)__gl.vpX, (u32)__gl.vpY, __gl.vpW, __gl.vpH};
    memcpy(__gl.savedViewport, vp, sizeof(vp));
    glViewport(0, 0, GL_SHADOW_DEPTH_SIZE, GL_SHADOW_DEPTH_SIZE);
    glScissor(0, 0, GL_SHADOW_DEPTH_SIZE, GL_SHADOW_DEPTH_SIZE);
    glEnable(GL_SCISSOR_TEST);
    // The caster is drawn for its depth alone.
    glColorMask(0, 0, 0, 0);
  } else if (mode == GL_SHADOWMAP_END) {
    _glMatrix_Stack(GL_TEXTURE)->dirty = 1;
    // Without a matching begin there is no depth to copy and no saved state to put back, so the
    // flag skips both.
    if (__gl.shadowFlags & kShadowRenderFlag) {
      __gl.shadowFlags &= ~kShadowRenderFlag;
      glBindTexture(0, 3);
      glCopyTexImage2D(0, 0, GX_TF_Z8, 0, 0, GL_SHADOW_DEPTH_SIZE, GL_SHADOW_DEPTH_SIZE, 1);
      if (TextureObject_t* t = glGetBoundTextureObject()) {
        // The copy wrote 8-bit depth; calling the texels intensity lets the TEV stages read them
        // as a colour.
        t->format = GX_TF_I8;
        t->dirty = 1;
      }
      // The saved values go straight into the layer's state, and _glViewport_Flush then applies
      // the viewport. Scissor test, culling and colour mask get fixed values instead.
      memcpy(glsScissor, __gl.savedScissor, sizeof(glsScissor));
      __gl.vpX = (s32)__gl.savedViewport[0];
      __gl.vpY = (s32)__gl.savedViewport[1];
      __gl.vpW = __gl.savedViewport[2];
      __gl.vpH = __gl.savedViewport[3];
      glDisable(GL_SCISSOR_TEST);
      _glViewport_Flush();
      glCullFace(1);
      glEnable(GL_CULL_FACE);
      glColorMask(1, 1, 1, 1);
    }
  }
  // The texture cache may still hold texels from before the copy.
  GXInvalidateTexAll();
}

void SetupDepthShadowMapTextures() {
  // These two map slots must match the ones SetupDepthShadowMapTev names in its stage orders.
  GL_FlushIntoMap(_glTextureManager_Find(4), GX_TEXMAP7);
  GL_FlushIntoMap(_glTextureManager_Find(3), GX_TEXMAP6);
}

void SetupDepthShadowMapMatrices() {
  const f32* obj = wiiglGetCurrentObjectMatrixTransposed();
  Mtx o;
  if (obj)
    GL_Mtx44To34(obj, o);
  else
    PSMTXIdentity(o);
  // Takes object space into the light's view; both texture matrices build on it because the
  // generators feed them raw vertex positions. With no object matrix, the positions count as world
  // space already.
  PSMTXConcat(__gl.lightView, o, __gl.objInLight);
  PSMTXConcat(__gl.lightProj, __gl.objInLight, __gl.projTexMtx);
  GXLoadTexMtxImm(__gl.projTexMtx, GX_TEXMTX9, GX_MTX3x4);
  PSMTXConcat(__gl.depthRamp, __gl.objInLight, __gl.depthTexMtx);
  GXLoadTexMtxImm(__gl.depthTexMtx, GX_TEXMTX8, GX_MTX3x4);
}

void SetupDepthShadowMapTev() {
  // The shadow stages are appended after those in use, so the material's stages and coordinates
  // must be counted before this call.
  u32 n = gCurrentNumTevStages, t = gCurrentNumTexCoordGens;
  gCurrentNumTevStages += 3;
  gCurrentNumTexCoordGens += 2;
  GXSetNumTevStages((u8)gCurrentNumTevStages);
  GXSetNumTexGens((u8)gCurrentNumTexCoordGens);
  GXSetTexCoordGen2((GXTexCoordID)t, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX8, FALSE, GX_PTIDENTITY);
  GXSetTexCoordGen2((GXTexCoordID)(t + 1), GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX9, FALSE, GX_PTIDENTITY);
  GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_RED);
  GXTevStageID s0 = (GXTevStageID)n, s1 = (GXTevStageID)(n + 1), s2 = (GXTevStageID)(n + 2);
  GXSetTevSwapMode(s0, GX_TEV_SWAP0, GX_TEV_SWAP3);
  GXSetTevSwapMode(s1, GX_TEV_SWAP0, GX_TEV_SWAP3);
  u8 r, g, b, a;
  ShadowMapMgr_GetShadowColor(r, g, b, a);
  GXSetTevColor(GX_TEVREG2, GXColor{r, g, b, a});

  // First stage: the receiver's own light-space depth, looked up in the ramp, goes to TEVREG0.
  // CPREV keeps the material's colour for the last stage.
  GXSetTevOrder(s0, (GXTexCoordID)t, GX_TEXMAP7, GX_COLOR_NULL);
  GXSetTevColorIn(s0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
  GXSetTevAlphaIn(s0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
  GXSetTevColorOp(s0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVREG0);
  GXSetTevAlphaOp(s0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVREG0);

  GXSetTevOrder(s1, (GXTexCoordID)(t + 1), GX_TEXMAP6, GX_COLOR_NULL);
  // Compares that depth with the caster's and leaves the shadow colour's alpha in TEVREG0 where
  // the receiver lies farther away, else 0. A depth of 120 against a stored 90 is in shadow;
  // against 130 it is lit.
  GXSetTevColorIn(s1, GX_CC_C0, GX_CC_TEXC, GX_CC_A2, GX_CC_ZERO);
  GXSetTevAlphaIn(s1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
  GXSetTevColorOp(s1, GX_TEV_COMP_R8_GT, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVREG0);
  GXSetTevAlphaOp(s1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVREG0);

  GXSetTevOrder(s2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
  // Blends from the material's colour to the shadow colour by the amount in C0: 0 leaves the pixel
  // as it was and 255 gives the full shadow colour. Alpha passes through unchanged.
  GL_TevStage(n + 2, GX_CC_CPREV, GX_CC_C2, GX_CC_C0, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
}

// ---- 2-D mode and the alpha-test stack -------------------------------------------------

void GL_PushOrtho() {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0f, ORTHO_W, 0.0f, ORTHO_H, -1000.0f, 1000.0f);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  gIsFogEnabledBeforeOrtho = glIsEnabled(GL_FOG);
  glDisable(GL_FOG);
}

void GL_PopOrtho() {
  if (gIsFogEnabledBeforeOrtho) glEnable(GL_FOG);
  // Depth testing comes back on whatever it was before the push; only fog is remembered.
  glEnable(GL_DEPTH_TEST);
  GL_PopMatrices();
}

int glAlphaTestPushEXT() {
  // A refused push stores nothing, so its caller must not pop, or it would take an outer caller's
  // entry.
  if (vAlphaTestStackDepth >= GL_ALPHA_TEST_STACK) {
    OSReport("glAlphaTestPushEXT - Error, stack full\n");
    return 0;
  }
  aAlphaTestStackEntry& e = gAlphaTestStack[vAlphaTestStackDepth++];
  if (glIsEnabled(GL_ALPHA_TEST)) {
    int func = 0;
    glGetIntegerv(22, &func);
    e.func = (u32)func;
    glGetFloatv(23, &e.ref);
  } else {
    e.func = GX_ALWAYS;
    // A negative reference marks the test as off, which is all glAlphaTestPopEXT looks at to
    // decide between disabling and restoring.
    e.ref = -1.0f;
  }
  return 1;
}

int glAlphaTestPopEXT() {
  if (vAlphaTestStackDepth == 0) return 0;
  const aAlphaTestStackEntry& e = gAlphaTestStack[--vAlphaTestStackDepth];
  if (e.ref < 0.0f) {
    glDisable(GL_ALPHA_TEST);
  } else {
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(e.func, e.ref);
  }
  return 1;
}

void glForceDepthWriteEXT(u8 on) { gl_gForceDepthWrite = on; }
u8 doForceDepthWriteEXT() { return gl_gForceDepthWrite; }
void glHoldMirrorDrawEXT(u8 on) { gl_gHoldMirrorDraw = on; }
u8 doHoldMirrorDrawEXT() { return gl_gHoldMirrorDraw; }
int pglIsColorOverridden() { return sbIsColorOverridden ? 1 : 0; }

// ---- Scene set-up -------------------------------------------------------------------

void Scene_SetViewport(Scene* s, int x, int y, int w, int h) {
  s->viewport[0] = x;
  s->viewport[1] = y;
  s->viewport[2] = w;
  s->viewport[3] = h;
  glViewport(x, y, (u32)w, (u32)h);
}

void Scene_LightSetup(Scene* s) {
  static const f32 kWhite[4] = {1, 1, 1, 1};
  glMaterialfv(0, GL_MAT_AMBIENT, kWhite);
  glMaterialfv(0, GL_MAT_DIFFUSE, kWhite);
  for (int i = 0; i < 3; i++) Meadow_Ambient[i] = s->ambient[i] * s->ambientIntensity;
  const f32 model[4] = {Meadow_Ambient[0], Meadow_Ambient[1], Meadow_Ambient[2], s->ambientIntensity};
  glLightModelfv(13, model);
  glDisable(GL_LIGHTING);
  glLoadInverseMatrixf(&Meadow_WorldToCamMtx.m[0][0]);
}

void Scene_Render(Scene* s) {
  Scene_UpdateCam(s);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(&Meadow_PerspMtx.m[0][0]);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(&Meadow_WorldToCamMtx.m[0][0]);
  glEnable(GL_CULL_FACE);
  // The hook replaces the depth defaults, so it has to set the depth test, mask and function
  // itself.
  if (!Scene::vpSceneRenderSetupFunc) {
    glEnable(GL_DEPTH_TEST);
    glDepthMask(1);
    glDepthFunc(GX_LEQUAL);
  } else {
    Scene::vpSceneRenderSetupFunc(s);
  }
  // Stored while the test is off, so that a later enable, as in SetupMeshGroup_Wii, passes only
  // alpha above 0.5.
  glAlphaFunc(GX_GREATER, 0.5f);
  glDisable(GL_ALPHA_TEST);
  glTexEnvi(0, 0, 0);
  if (s->flags & SCENE_FOG) {
    glFogfv(0, s->fogColor);
    glFogf(15, s->fogStart);
    glFogf(16, s->fogEnd);
    glFogi(0, 0);
    glEnable(GL_FOG);
  } else {
    glDisable(GL_FOG);
  }
  Scene_LightSetup(s);
  glDisable(GL_LIGHTING);
  if (!(s->flags & SCENE_TINT)) return;
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // The quad has its own 1000 x 1000 space, so its corners fill the viewport at any size.
  glOrtho(0, 1000, 0, 1000, -1000, 1000);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glDisable(GL_FOG);
  // The tint must leave no depth behind, or it could hide meshes drawn later.
  glDepthMask(0);
  glEnable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glColor4fv(s->tint);
  glBegin(GL_TRIANGLE_STRIP);
  glVertex3f(0, 0, 0);
  glVertex3f(1000, 0, 0);
  glVertex3f(0, 1000, 0);
  glVertex3f(1000, 1000, 0);
  glEnd();
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(1);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

// ---- Faded meshes --------------------------------------------------------------------

void Mesh3d_HostFreeFadeArrays() {
  Heap_Free(gFadeArrays);
  gFadeArrays = nullptr;
  // The capacity must fall with the buffer, or FadeArrays would take the null pointer for one that
  // fits.
  gFadeVerts = 0;
}

namespace {

// Positions at the start, normals after them; null when out of memory.
u8* FadeArrays(u32 n) {
  if (n > gFadeVerts) {
    // Allocating before freeing keeps the old buffer usable when memory runs out. Old contents are
    // not carried over, as each draw refills the arrays.
    u8* grown = static_cast<u8*>(_Mem2_AllocAlign(24 * n, 5));
    if (!grown) return nullptr;
    Heap_Free(gFadeArrays);
    gFadeArrays = grown;
    gFadeVerts = n;
  }
  return gFadeArrays;
}

void StoreBE(u8* out, const V_t* v, u32 n) {
  for (u32 i = 0; i < n; i++, out += 12) {
    WriteBEF32(out, v[i].x);
    WriteBEF32(out + 4, v[i].y);
    WriteBEF32(out + 8, v[i].z);
  }
}

}  // namespace

void Mesh3d_RenderAlpha_v(Mesh3d_Wii* mesh, V_t* positions, V_t* normals, f32 alpha, u32) {
  if (!mesh || !mesh->data || !positions) return;
  Mesh3dData_Wii* d = mesh->data;
  u32 n = d->numVerts;
  u8* arrays = FadeArrays(n);
  if (!arrays) {
    OSReport("Mesh3d_RenderAlpha_v - Error, no memory for %u vertices\n", n);
    return;
  }
  StoreBE(arrays, positions, n);
  // Normals start right after this mesh's positions, not at the buffer's half: for 100 vertices,
  // at byte 1200.
  if (normals) StoreBE(arrays + 12 * n, normals, n);
  AttemptToPreventCrash();
  glEnable(GL_LIGHTING);
  GXSetArray(GX_VA_POS, arrays, 12, n);
  // Records which arrays were supplied, 2 for normals and 4 for texture coordinates, so that the
  // vertex format matches them.
  u8 bits = 0;
  if (d->uvs) {
    GXSetArray(GX_VA_TEX0, d->uvs, 8, n);
    bits |= 4;
  }
  if (normals) {
    GXSetArray(GX_VA_NRM, arrays + 12 * n, 12, n);
    bits |= 2;
  } else {
    wiiglSetDummyColorArray();
  }
  SetupGeometryFormat(bits);
  // SetupMeshGroup_Wii reads this value back for each material, so it must be set before
  // NewMeshSetup and cleared to -1 afterwards.
  glForceFixedAlphaEXT(alpha);
  NewMeshSetup(d, 0, 1, bits, SetupMeshGroup_Wii);
  glForceFixedAlphaEXT(-1.0f);
  glDisable(GL_LIGHTING);
  ResetGXStates(false);
}

u32 SetupMeshGroup_Wii(const Mesh3dMaterial* m, bool fogWasOn, f32*) {
  f32 f = glGetFixedAlphaEXT();
  u32 maps = 0;
  if (TextureObject_t* t = m->Texture(0)) {
    glEnable(GL_TEXTURE_2D);
    maps = (u32)t->Flush();
  } else {
    glDisable(GL_TEXTURE_2D);
  }
  const bool mirror = gl_gHoldMirrorDraw != 0;
  if ((m->flags & MESH3DMAT_DOUBLE_SIDED) || mirror)
    glDisable(GL_CULL_FACE);
  else
    glEnable(GL_CULL_FACE);
  // Only an exact 1 takes the opaque path, with depth writes and the alpha test.
  if (f == 1.0f) {
    glDisable(GL_BLEND);
    glDepthMask(mirror ? 0 : 1);
    glEnable(GL_ALPHA_TEST);
    if (fogWasOn) glEnable(GL_FOG);
    glColor4f(1, 1, 1, f);
    return maps;
  }
  // Nearly opaque values are raised to full but still blend without depth writes: 0.99 draws as 1,
  // 0.98 stays.
  if (f > 0.988f) f = 1.0f;
  glEnable(GL_BLEND);
  glDepthMask(0);
  glDisable(GL_ALPHA_TEST);
  switch (m->flags & MESH3DMAT_BLEND_MASK) {
    case MESH3DMAT_BLEND_MULTIPLY:
      // The frame is multiplied by one minus the source colour, so a source of 0.25 leaves 0.75 of
      // it.
      glBlendFunc(GX_BL_ZERO, GX_BL_INVSRCCLR);
      glColor4f(1, 1, 1, f);
      break;
    case MESH3DMAT_BLEND_ADD:
      glBlendFunc(GX_BL_ONE, GX_BL_ONE);
      // Fogged texels would add the fog colour to the frame.
      if (fogWasOn) glDisable(GL_FOG);
      glColor4f(1, 1, 1, f);
      break;
    default:
      glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
      glBlendColorEXT(1, 1, 1, f);
      break;
  }
  return maps;
}
