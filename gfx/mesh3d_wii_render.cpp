// Mesh rendering: the material set-up chain that turns each Mesh3dMaterial
// into graphics state and calls its display list, the normal drawing pass,
// texture binding by name and the intensity tiling (see mesh3d_wii.h).
// Main thread only.

#include <cstring>

#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/light.h"
#include "gfx/matrix.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/shadowmap.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "host/gx.h"

namespace {

// GL-layer material numbers by row and number of texture maps (1 or 2).
const u32 vMaterialOptions[4][2] = {{7, 3}, {8, 4}, {9, 5}, {10, 6}};
// Key bit of a material drawn without a texture (stage 0 reads no map).
constexpr u32 kUntexturedKey = 0x4000;

bool IsSpecular(u32 type) { return type == 0x06 || type == 0x86 || type == 0x16 || type == 0x96; }
// Types 0x16 and 0x96 are in both this set and IsSpecular, so such a material goes through the
// specular and the environment steps of SetupAndRenderWiiMaterial.
bool IsEnvironment(u32 type) { return type == 0x12 || type == 0x16 || type == 0x92 || type == 0x96; }
bool IsDrawnType(u32 type) { return type == 0x02 || IsSpecular(type) || IsEnvironment(type); }

bool IsPalettisedIA8(const TextureObject_t* t) {
  bool ci = t->format == GX_TF_C4 || t->format == GX_TF_C8 || t->format == GX_TF_C14X2;
  return ci && t->numPalettes == 1 && t->tlutFormat == GX_TL_IA8;
}

// Moving an object to another map marks it dirty before the flush; one already on that map keeps
// its dirty flag as it was.
void FlushIntoMap(TextureObject_t* t, u32 map) {
  if (t->texMap != map) {
    t->texMap = map;
    t->dirty = 1;
  }
  t->Flush();
}

// Clamps to 0-255 and truncates rather than rounds: 0.5 gives 127.5 and so 127.
u8 ToByte(f32 v) {
  f32 x = v * 255.0f;
  return x <= 0.0f ? 0 : (x >= 255.0f ? 255 : (u8)x);
}

// The flag is set even for a null t. Object() then returns null because nothing is bound, and the
// field is no longer read as a file id.
void Bind(Mesh3dTexEntry& e, TextureObject_t* t) {
  e.texture = t;
  e.flags |= MESH3D_TEX_RESOLVED;
}

void Enable(u32 cap, bool on) {
  if (on)
    glEnable(cap);
  else
    glDisable(cap);
}

}  // namespace

// Flushes the first texture, then sets polygon offset, culling, blending, depth, fog and finally
// the current colour. The caller reads that colour back for the TEV constants and uses the
// returned map count to choose the shader, so both must be settled here.
u32 Mesh3dInitMaterial(const Mesh3dMaterial* m, bool fogWasOn, f32* colour) {
  u32 maps = 0;
  if (TextureObject_t* t = m->Texture(0)) {
    glEnable(GL_TEXTURE_2D);
    maps = (u32)t->Flush();
  } else {
    glDisable(GL_TEXTURE_2D);
  }
  if (m->polygonOffset != 0.0f) {
    glEnable(GL_POLYGON_OFFSET);
    glPolygonOffset(-10.0f * m->polygonOffset, 1.0f);
  } else {
    glDisable(GL_POLYGON_OFFSET);
  }
  // While a mirror draw is held, culling is off for single-sided materials too, and both branches
  // below keep depth writes off.
  const bool mirror = doHoldMirrorDrawEXT() != 0;
  Enable(GL_CULL_FACE, !(m->flags & MESH3DMAT_DOUBLE_SIDED) && !mirror);

  // 0.99 is less a visible fade than a switch: being unequal to 1, it sends a material without the
  // opaque flag into the blended branch. A fixed alpha (-1 means none) replaces either value and
  // takes that branch even when it is 1.
  f32 alpha = (m->flags & MESH3DMAT_OPAQUE) ? 1.0f : 0.99f;
  f32 fixed = glGetFixedAlphaEXT();
  bool hasFixed = fixed != -1.0f;
  if (hasFixed) alpha = fixed;
  if (alpha == 1.0f && !hasFixed) {
    glDisable(GL_BLEND);
    glDepthMask(mirror ? 0 : 1);
    glEnable(GL_ALPHA_TEST);
    if (fogWasOn) glEnable(GL_FOG);
    // The depth test turned off here is restored by SetupAndRenderWiiMaterial. The depth mask is
    // not, but both branches set it afresh for each material.
    if ((m->flags & MESH3DMAT_NO_DEPTH) || (m->type & 0x40)) {
      glDepthMask(0);
      glDisable(GL_DEPTH_TEST);
    }
  } else {
    // Must be read before blending is enabled on the next line; the default case below needs the
    // earlier state.
    bool wasBlending = glIsEnabled(GL_BLEND) != 0;
    glEnable(GL_BLEND);
    glDepthMask(mirror ? 0 : doForceDepthWriteEXT());
    glDisable(GL_ALPHA_TEST);
    switch (m->flags & MESH3DMAT_BLEND_MASK) {
      // The result is destination x (1 - source colour): a source channel of 0.25 leaves 75% of
      // what is there, and black leaves it unchanged.
      case MESH3DMAT_BLEND_MULTIPLY: glBlendFunc(GX_BL_ZERO, GX_BL_INVSRCCLR); break;
      case MESH3DMAT_BLEND_ADD:
        glBlendFunc(GX_BL_SRCALPHA, GX_BL_ONE);
        // Fog would tint the source, and adding that would brighten the picture with the fog
        // colour even where the material is dark.
        if (fogWasOn) glDisable(GL_FOG);
        break;
      default:
        // With a fixed alpha and blending already on, the blend function set earlier stays in
        // force.
        if (!hasFixed || !wasBlending) glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
        break;
    }
  }

  f32 c[4];
  // Three sources of colour, in order: the first entry's packed param, white, then the caller's
  // RGB. A param of 0x80FF0040 gives R 64, G 0, B 255 and A 128, the last scaled by alpha.
  if (m->numTextures && (m->Entries()[0].flags & 0x0200)) {
    u32 v = m->Entries()[0].param;
    c[0] = (f32)(v & 0xFF) / 255.0f;
    c[1] = (f32)((v >> 8) & 0xFF) / 255.0f;
    c[2] = (f32)((v >> 16) & 0xFF) / 255.0f;
    c[3] = (f32)(v >> 24) / 255.0f * alpha;
    glMaterialfv(0, GL_MAT_AMBIENT, c);
    glMaterialfv(0, GL_MAT_DIFFUSE, c);
  } else if (m->flags & MESH3DMAT_WHITE) {
    c[0] = c[1] = c[2] = 1.0f;
    c[3] = alpha;
  } else {
    c[0] = colour[0], c[1] = colour[1], c[2] = colour[2];
    c[3] = alpha;
  }
  glColor4fv(c);
  return maps;
}

// Draws one material: saves fog, depth test and colour, lets cb set the render state, picks a
// shader number and environment map, rebuilds the TEV set-up if its key changed, calls the display
// list and puts the saved state back. Types outside IsDrawnType draw nothing.
void SetupAndRenderWiiMaterial(const Mesh3dMaterial* m, Mesh3dData_Wii* data, u32 shadow, u32 lit, u32,
                               Mesh3dMaterialCB cb, const u8* displayList) {
  u32 type = m->type;
  if (!IsDrawnType(type)) return;
  // Read before cb runs, since cb may switch fog off for additive blending.
  bool fogWasOn = glIsEnabled(GL_FOG) != 0;
  // A material's own depth settings last for that material only.
  bool depthWasOn = glIsEnabled(GL_DEPTH_TEST) != 0;
  f32 colour[4];
  glGetFloatv(28, colour);

  u32 row = lit ? 1 : 0;
  if (IsSpecular(type)) {
    // For specular types entry 1's param is the highlight strength, passed as the material alpha.
    // This pushes the environment map of types 0x16 and 0x96 back to entry 2.
    GXSetChanMatColor(GX_ALPHA0, GXColor{255, 255, 255, ToByte(m->Param(1))});
    ENABLE_SPECULAR(m->specularPower);
    row = 2;
    if (type == 0x86) {
      row = 3;
      if (TextureObject_t* mask = m->Texture(2)) FlushIntoMap(mask, GX_TEXMAP3);
    }
  }

  u32 maps = cb(m, fogWasOn, colour);
  f32 now[4];
  glGetFloatv(28, now);
  GXColor k{ToByte(now[0]), ToByte(now[1]), ToByte(now[2]), ToByte(now[3])};
  // With two maps the colour is split over two constants: (10, 20, 30, 40) becomes (10, 20, 0, 0)
  // and (0, 0, 30, 40).
  if (maps == 2) {
    GXSetTevKColor(GX_KCOLOR0, GXColor{k.r, k.g, 0, 0});
    GXSetTevKColor(GX_KCOLOR1, GXColor{0, 0, k.b, k.a});
  } else {
    GXSetTevKColor(GX_KCOLOR0, k);
  }

  // Environment map, its mask and strength.
  TextureObject_t* env = nullptr;
  TextureObject_t* mask = nullptr;
  f32 strength = 0.0f;
  u32 envBits = 0;
  bool masked = false;
  switch (type) {
    case 0x12: env = m->Texture(1), strength = m->Param(1); break;
    case 0x16: env = m->Texture(2), strength = m->Param(2); break;
    case 0x92:
      env = m->Texture(1), mask = m->Texture(2);
      masked = mask && mask->name != 0;
      // A mask of name 0 leaves the map unmasked at full strength; unmasked,
      // it keys as a plain map, so that the mask shaders are not kept for it.
      if (masked)
        envBits = 0x300;
      else
        strength = mask ? 1.0f : 0.0f, mask = nullptr;
      break;
    case 0x96:
      env = m->Texture(2), mask = m->Texture(3);
      masked = mask && mask->name != 0;
      if (masked)
        envBits = 0x800;
      else
        envBits = 0x400, strength = m->Param(3), mask = nullptr, row = 2;
      // Masked, the type leaves the specular row for the plain or lit one; the mask shaders are
      // told of type 0x96 by their argument instead.
      if (masked) row = lit ? 1 : 0;
      break;
    default: break;
  }
  if (env) {
    envBits |= 0x100;
    if ((type == 0x12 || type == 0x16) && IsPalettisedIA8(env)) envBits |= 0x1000;
    // A masked map goes in at 255; otherwise the strength is scaled and truncated, so 0.5 gives
    // 127.
    SetupEnvMapTexMat(env, masked ? mask : nullptr, masked ? 255 : (u32)(255.0f * strength));
  } else {
    envBits = 0;  // an unresolved environment texture draws the plain material
  }

  // The column follows the map count: lit with one map gives 8, lit with two gives 4. An
  // untextured material shares the one-map column and is told apart by kUntexturedKey.
  u32 number = maps ? vMaterialOptions[row][maps >= 2 ? 1 : 0] : vMaterialOptions[row][0];
  // Number 8 is the lit row's single-map shader. It becomes 11 when the scene lights do not light
  // the mesh and the current colour is visibly below white in some channel.
  if (type == 0x02 && number == 8 && ((data->format >> MESH3D_FMT_LIT_SHIFT) & 3) < 2 &&
      (now[0] * 255.0f < 254.0f || now[1] * 255.0f < 254.0f || now[2] * 255.0f < 254.0f))
    number = 11;
  // The key holds what decides the TEV set-up, so equal keys skip the rebuild: number 8 with
  // shadow 0x80 and a plain environment map 0x100 is 0x188. Anything that varies between materials
  // of equal key, such as the constants and the texture matrix above, must be set outside this
  // block.
  u32 key = number | shadow | envBits | (maps ? 0 : kUntexturedKey);
  if (key != GetCurrentMaterialType()) {
    SetCurrentMaterialType(key);
    SetupMaterial(number);
    // Comes after SetupMaterial so that it replaces that set-up's stage 0 order.
    if (!maps) GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP_NULL, GX_COLOR0A0);
    if (envBits) {
      if (envBits & 0x1000)
        SetupEnvMapShadersIA8();
      else if (masked)
        SetupEnvMapShadersMask(type == 0x96);
      else
        SetupEnvMapShadersConstantAlpha();
    }
    if (shadow) SetupDepthShadowMapTev();
  }

  glState_Commit();
  GXCallDisplayList(displayList, m->displayListSize);
  if (IsSpecular(type)) DISABLE_SPECULAR();
  // The next material may take its RGB from the current colour, so this one's tint must not carry
  // over.
  glColor4fv(colour);
  Enable(GL_FOG, fogWasOn);
  Enable(GL_DEPTH_TEST, depthWasOn);
}

void NewMeshSetup(Mesh3dData_Wii* data, u32 shadow, u32 lit, u32 vertexFormat, Mesh3dMaterialCB cb) {
  const u8* dl = data->displayLists;
  const Mesh3dMaterial* m = data->materials;
  for (u32 i = 0; i < data->numMaterials; i++, m = m->Next()) {
    if (!(m->flags & MESH3DMAT_SKIPPED)) SetupAndRenderWiiMaterial(m, data, shadow, lit, vertexFormat, cb, dl);
    // Advances for skipped materials too, since the lists lie back to back: after sizes 64 and 32
    // the third starts at byte 96.
    dl += m->displayListSize;
  }
}

namespace {

// Sets the vertex arrays, draws the materials through NewMeshSetup, then returns the GL state to
// its defaults. In bits, 1 stands for own colours, 2 for normals and 4 for UVs.
void RenderElements(Mesh3d_Wii* mesh) {
  Mesh3dData_Wii* d = mesh->data;
  ShadowMapList* list = mesh->shadows;
  bool receives = list && list->count && wiiglGetCurrentObjectMatrixTransposed();
  u32 n = d->numVerts;
  GXSetArray(GX_VA_POS, d->positions, 12, n);
  u8 bits = 0;
  bool lit = false;
  if (d->uvs) {
    GXSetArray(GX_VA_TEX0, d->uvs, 8, n);
    bits |= 4;
  }
  // Normals take precedence: a mesh with both normals and own colours does not send its colours.
  if (d->normals) {
    GXSetArray(GX_VA_NRM, d->normals, 12, n);
    bits |= 2;
    lit = ((d->format >> MESH3D_FMT_LIT_SHIFT) & 3) >= 2;
    Enable(GL_LIGHTING, lit);
  } else if (mesh->flags & MESH3D_OWN_COLORS) {
    GXSetArray(GX_VA_CLR0, mesh->colors, 4, n);
    bits |= 1;
  } else {
    wiiglSetDummyColorArray();
  }
  SetupGeometryFormat(bits);
  // MESH3D_NO_RECEIVE drops the shadow from the shaders, but receives stays true, so the list is
  // still cleared at the end.
  u32 shadow = receives && !(mesh->flags & MESH3D_NO_RECEIVE) ? 0x80 : 0;
  if (shadow) SetupDepthShadowMapMatrices();
  NewMeshSetup(d, shadow, (bits & 1) || lit, bits, Mesh3dInitMaterial);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_POLYGON_OFFSET);
  glEnable(GL_CULL_FACE);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDepthMask(1);
  ResetGXStates(receives);
  static const f32 kWhite[4] = {1, 1, 1, 1};
  glMaterialfv(0, GL_MAT_AMBIENT, kWhite);
  glMaterialfv(0, GL_MAT_DIFFUSE, kWhite);
  if (receives) list->Clear();
}

// One TEV stage writing the render id: constant colour 0 = the id's low
// three bytes with alpha 255 where the texture's alpha is above 16 (the
// alpha of register 0), 0 elsewhere; without a texture, 255 everywhere.
void SetupShadowIdStage(u32 id, bool textured) {
  GXSetNumChans(0);
  GXSetNumTexGens(1);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, textured ? GX_TEXMAP0 : GX_TEXMAP_NULL, GX_COLOR_NULL);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
  // An id of 0x123456 is written as R 0x56, G 0x34, B 0x12; the top byte is dropped.
  GXSetTevKColor(GX_KCOLOR0, GXColor{(u8)id, (u8)(id >> 8), (u8)(id >> 16), 255});
  GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
  GXSetTevColor(GX_TEVREG0, GXColor{0, 0, 0, 16});
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  if (textured) {
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_TEXA, GX_CA_A0, GX_CA_KONST, GX_CA_ZERO);
    // The compare yields the constant's 255 where texture alpha exceeds register 0's 16, else 0:
    // alpha 16 is cut out, 17 is kept.
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_COMP_A8_GT, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  } else {
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  }
}

// The shadow-id pass: every textured material that is not skipped is drawn
// in the instance's render id, cut out by its first texture's alpha.
void RenderShadowIds(Mesh3d_Wii* mesh) {
  if (mesh->flags & MESH3D_NO_CAST) {
    mesh->renderId = 0;
    return;
  }
  Mesh3dData_Wii* d = mesh->data;
  u32 n = d->numVerts;
  GXSetArray(GX_VA_POS, d->positions, 12, n);
  u8 bits = 1;
  if (d->uvs) {
    GXSetArray(GX_VA_TEX0, d->uvs, 8, n);
    bits |= 4;
  }
  wiiglSetDummyColorArray();
  glDisable(GL_LIGHTING);
  // The stage set up below bypasses the material key. Zero matches no key of the normal pass,
  // whose numbers are all nonzero, so the next normal material rebuilds its set-up.
  SetCurrentMaterialType(0);
  SetupGeometryFormat(bits);
  glEnable(GL_BLEND);
  // Stage alpha is 0 or 255, so a pixel either keeps the id already there or takes this one whole;
  // ids never mix.
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glState_Commit();
  const u8* dl = d->displayLists;
  const Mesh3dMaterial* m = d->materials;
  for (u32 i = 0; i < d->numMaterials; i++, m = m->Next()) {
    if (m->numTextures && !(m->flags & MESH3DMAT_SKIPPED)) {
      TextureObject_t* t = m->Texture(0);
      // A material whose texture is unresolved still draws, as a solid shape; one with no texture
      // entries is passed over.
      if (t) {
        if (t->texMap != GX_TEXMAP0) {
          t->texMap = GX_TEXMAP0;
          t->dirty = 1;
        }
        t->FlushAlphaTexture();
      }
      SetupShadowIdStage(mesh->renderId, t != nullptr);
      GXCallDisplayList(dl, m->displayListSize);
    }
    dl += m->displayListSize;
  }
  glDisable(GL_BLEND);
  glState_Commit();
  ResetGXStates(false);
}

}  // namespace

void Mesh3d_Render(Mesh3d_Wii* mesh) {
  if (!mesh || !mesh->data) return;
  if (IsInsideShadowMapRenderPass()) {
    RenderShadowIds(mesh);
    return;
  }
  // The default white is the colour that materials without one of their own start from, unless a
  // caller has overridden it.
  if (!pglIsColorOverridden()) glColor4f(1, 1, 1, 1);
  const f32* uv = mesh->data->uvOffset;
  // The push and the pop below depend on this same value, so the texture matrix stack stays
  // balanced, and the matrix mode ends on model-view.
  bool shifted = uv[0] != 0.0f || uv[1] != 0.0f;
  if (shifted) {
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glTranslatef(uv[0], uv[1], 0.0f);
    glMatrixMode(GL_MODELVIEW);
  }
  RenderElements(mesh);
  if (mesh->data->normals) glDisable(GL_LIGHTING);
  if (shifted) {
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
  }
}

// With materials of 2 and 3 entries, i = 3 reaches the second material's entry 1, as index runs on
// across materials. An i past the last entry changes nothing.
void Mesh3dData_SetTexID(Mesh3dData_Wii* d, u32 name, int i) {
  TextureObject_t* t = _glTextureManager_Find(name);
  Mesh3dMaterial* m = d->materials;
  int index = 0;
  for (u32 k = 0; k < d->numMaterials; k++, m = m->Next()) {
    if (i == -1) {
      if (m->numTextures) Bind(m->Entries()[0], t);
      continue;
    }
    for (u32 e = 0; e < m->numTextures; e++, index++)
      if (index == i) {
        Bind(m->Entries()[e], t);
        return;
      }
  }
}

// Writes 32 bytes per tile, covering whole tiles only. For a 16 x 8 image the first tile takes 8
// bytes each from offsets 0, 16, 32 and 48, and the second row of tiles starts at offset 64. src
// and dst must not overlap.
void SwizzleI8(u32 width, u32 height, const u8* src, u8* dst) {
  u32 tilesX = width / 8, tilesY = height / 4;
  for (u32 ty = 0; ty < tilesY; ty++) {
    const u8* row = src + ty * ((4 * width) & ~31u);
    for (u32 tx = 0; tx < tilesX; tx++)
      for (u32 y = 0; y < 4; y++) {
        memcpy(dst, row + y * width + 8 * tx, 8);
        dst += 8;
      }
  }
}
