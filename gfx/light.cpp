// GL lights and material colours. Directional lights are placed through the
// modelview's inverse-transpose at 100,000 units along their direction;
// positional lights through the top of the normal stack (the camera's
// world-to-view matrix). Specular lights light the alpha of colour channel 0.
// Main thread only.

#include "gfx/light.h"

#include "gfx/gl_local.h"
#include "host/os.h"

// Turns GL-style light and material calls into GX state. A light is edited in __gl.lights and then
// loaded, because the hardware only sees loaded values, while enabling a light just changes a mask
// bit and marks GL_LIGHTING dirty. The attenuation setters only store their values, which enter a
// light object when a position with non-zero w is set, so they must be called before GL_POSITION.
// Specular lights collect in specularMask until ENABLE_SPECULAR hands that mask to the alpha
// channel.
f32 s_fAttenuationNumerator = 1.0f;

namespace {

constexpr f32 kFar = 100000.0f;

// Callers must return on null before they shift by i or touch the light array.
GXLightObj* Light(u32 i, const char* who) {
  if (i >= GL_MAX_LIGHTS) {
    OSReport("%s - Error, light %u refused\n", who, i);
    return nullptr;
  }
  return &__gl.lights[i];
}

// GX names lights by single bits, so light 3 is loaded as ID 8.
void Load(u32 i) { GXLoadLightObjImm(&__gl.lights[i], (GXLightID)(1u << i)); }

// v through the modelview's inverse-transpose (computed first if needed).
Vec ThroughInverseTranspose(f32 x, f32 y, f32 z) {
  _glMatrix_UpdateModelViewMtx();
  _glMatrix_UpdateModelViewInv();
  Vec v = {x, y, z}, out;
  // The SR variant leaves out translation, as v is a direction and not a point.
  PSMTXMultVecSR(__gl.modelviewInvT, &v, &out);
  return out;
}

GXColor BytesOf(const f32* p) {
  return GXColor{GL_FloatToByte(p[0]), GL_FloatToByte(p[1]), GL_FloatToByte(p[2]), GL_FloatToByte(p[3])};
}

}  // namespace

void _glLighting_Init() {
  __gl.lightMask = 0;
  __gl.specularMask = 0;
  for (u32 i = 0; i < GL_MAX_LIGHTS; i++) {
    Vec d = ThroughInverseTranspose(0.0f, 0.0f, 1.0f);
    GXInitLightPos(&__gl.lights[i], d.x * kFar, d.y * kFar, d.z * kFar);
    Load(i);
    GXInitLightColor(&__gl.lights[i], GXColor{0, 0, 0, 255});
    Load(i);
  }
  GXSetChanAmbColor(GX_COLOR0A0, __gl.ambient);
}

void glLightModelfv(u32, const f32* rgba) {
  __gl.ambient = BytesOf(rgba);
  GXSetChanAmbColor(GX_COLOR0A0, __gl.ambient);
}

void glLightModeli(u32, int) {}

void glLightfv(u32 light, u32 pname, const f32* p) {
  GXLightObj* lt = Light(light, "glLightfv");
  if (!lt) return;
  switch (pname) {
    case GL_DIFFUSE:
      GXInitLightColor(lt, BytesOf(p));
      Load(light);
      break;
    case GL_POSITION:
      // A w of 0 means directional. This branch leaves the attenuation already in the light object
      // as it was.
      if (p[3] == 0.0f) {
        Vec d = ThroughInverseTranspose(p[0], p[1], p[2]);
        GXInitLightPos(lt, d.x * kFar, d.y * kFar, d.z * kFar);
      } else {
        const f32* m = _glMatrix_Stack(3)->Top();
        f32 q[3];
        for (int r = 0; r < 3; r++)
          q[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3] * p[3];
        GXInitLightPos(lt, q[0], q[1], q[2]);
        // The stored numerator and k values are fixed into the light here; changing them later has
        // no effect until the next positional GL_POSITION.
        GXInitLightAttn(lt, s_fAttenuationNumerator, 0.0f, 0.0f, __gl.k0, __gl.k1, __gl.k2);
      }
      Load(light);
      break;
    case GL_CONSTANT_ATTENUATION: __gl.k0 = p[0]; break;
    case GL_LINEAR_ATTENUATION: __gl.k1 = p[0]; break;
    case GL_QUADRATIC_ATTENUATION: __gl.k2 = p[0]; break;
    default: break;
  }
}

void wiiglSetAttenuationNumerator(f32 a) { s_fAttenuationNumerator = a; }

void wiiglEnableLight(u32 i) {
  if (!Light(i, "wiiglEnableLight")) return;
  __gl.lightMask |= 1u << i;
  glState_DirtyStateParams(GL_LIGHTING);
}

void wiiglDisableLight(u32 i) {
  if (!Light(i, "wiiglDisableLight")) return;
  __gl.lightMask &= ~(1u << i);
  glState_DirtyStateParams(GL_LIGHTING);
}

void wiiglSetupSpecularLight(u32 light, const f32* direction, f32 intensity) {
  GXLightObj* lt = Light(light, "wiiglSetupSpecularLight");
  if (!lt) return;
  Vec d = ThroughInverseTranspose(direction[0], direction[1], direction[2]);
  PSVECNormalize(&d, &d);
  GXSetChanAmbColor(GX_ALPHA0, GXColor{0, 0, 0, 0});
  GXSetChanMatColor(GX_ALPHA0, GXColor{255, 255, 255, 255});
  GXInitSpecularDir(lt, d.x, d.y, d.z);
  // With GX's specular ratio cos² / (k0 + k2 cos²), a shininess of 128 gives k0 = 64 and k2 = -63:
  // cos 1 yields 1, while cos 0.9 yields about 0.06.
  GXInitLightAttn(lt, 0.0f, 0.0f, 1.0f, 128.0f / 2.0f, 0.0f, 1.0f - 128.0f / 2.0f);
  u8 i = GL_FloatToByte(intensity);
  GXInitLightColor(lt, GXColor{i, i, i, i});
  __gl.specularMask |= 1u << light;
  Load(light);
  glState_DirtyStateParams(GL_LIGHTING);
}

void wiiglClearSpecularMask() { __gl.specularMask = 0; }

void ENABLE_SPECULAR(u8 shininess) {
  // The mask is passed by value, so lights added to specularMask later need another call.
  GXSetChanCtrl(GX_ALPHA0, TRUE, GX_SRC_REG, GX_SRC_REG, __gl.specularMask, GX_DF_NONE, GX_AF_SPEC);
  f32 half = shininess / 2.0f;
  for (u32 i = 0; i < GL_MAX_LIGHTS; i++) {
    if (!(__gl.specularMask & (1u << i))) continue;
    // Replaces the shininess of 128 from the set-up; 32, for instance, gives k0 = 16 and k2 = -15.
    GXInitLightAttn(&__gl.lights[i], 0.0f, 0.0f, 1.0f, half, 0.0f, 1.0f - half);
    Load(i);
  }
}

void DISABLE_SPECULAR() { GXSetChanCtrl(GX_ALPHA0, FALSE, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE); }

void _glMaterial_Init() {
  __gl.materialColor = GXColor{255, 255, 255, 255};
  GXSetChanMatColor(GX_COLOR0A0, __gl.materialColor);
}

void glMaterialfv(u32, u32 pname, const f32* p) {
  if (pname == GL_MAT_AMBIENT) {
    // Scales the light-model ambient without storing the product, so a later glLightModelfv
    // replaces it.
    GXColor a = __gl.ambient;
    GXSetChanAmbColor(GX_COLOR0,
                      GXColor{GL_FloatLow8(a.r * p[0]), GL_FloatLow8(a.g * p[1]), GL_FloatLow8(a.b * p[2]), a.a});
  } else if (pname == GL_MAT_DIFFUSE) {
    __gl.materialColor = BytesOf(p);
    // Only the colour half of the channel is set, which leaves the alpha material to the specular
    // set-up.
    GXSetChanMatColor(GX_COLOR0, __gl.materialColor);
  }
}
