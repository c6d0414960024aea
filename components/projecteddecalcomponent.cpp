// The projected decal (see projecteddecalcomponent.h).

#include "components/projecteddecalcomponent.h"

#include <cmath>

#include "components/havokphysics.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/rendermgr.h"
#include "gfx/texobj.h"
#include "host/mtx.h"
#include "host/os.h"

// While the decal exists, each update casts a ray: Aim gives its origin and direction, Cast turns
// the hit into a set of axes lying on the surface, and Footprint turns distance and angle into
// four extents. Draw takes its shape only from that stored matrix, the extents and the hit flag,
// so drawing may happen later than casting. Render draws at once on pass 0 and otherwise queues
// DrawCB, which ends in the same Draw. A miss, or a cone without a finite footprint, clears mHit,
// and nothing is drawn until a later cast succeeds.
const ComponentStructDescEntry ProjectedDecalComponent::aStructDesc[NUM_FIELDS] = {
    {0xFD0BF652, CSD_POSQUAT, 0, 0, nullptr, 0},            // ray placement
    {0x134561F5, CSD_BITMASK, 28, PD_CONE, nullptr, 0},     // cone footprint
    {0x082EBEDB, CSD_BITMASK, 28, PD_UPRIGHT, nullptr, 0},  // aim in the upright frame
    {0x80953DE2, CSD_INT, 32, 0, nullptr, 0},               // fade out as soon as created
    {0x82660D72, CSD_INT, 36, 0, nullptr, 0},               // "texture"
    {0xB68B310F, CSD_INT, 40, 0, nullptr, 0},               // packed colour
    {0x750F694A, CSD_INT, 44, 0, nullptr, 0},               // create message
    {0xA3911CA7, CSD_INT, 48, 0, nullptr, 0},               // destroy message
    {0xE5057A82, CSD_INT, 52, 0, nullptr, 0},               // fade-out message
    {0xD200C32C, CSD_FLOAT, 56, 0, nullptr, 0},             // "fadetime"
    {0x8C3D8164, CSD_FLOAT, 60, 0, nullptr, 0},             // size
    {0xF861EF15, CSD_INT, 64, 0, nullptr, 0},               // exists at start
    {0x93875A49, CSD_FLOAT, 68, 0, nullptr, 0},             // "range"
    {0x39931633, CSD_INT, 72, 0, nullptr, 0},               // ray filter info
};

namespace {

ComponentFactoryOf<ProjectedDecalComponent> gProjectedDecalFactory;

constexpr f32 kHalfPi = 1.57079633f;
// The beam's spread angle (radians) and the lift of the decal off the surface.
constexpr f32 kBeamAngle = 0.087f;
constexpr f32 kLift = 0.075f;

f32 Clamp(f32 v, f32 lo, f32 hi) { return v < lo ? lo : (v > hi ? hi : v); }
// The beam's square roots take 0 for a negative argument (a footprint edge
// the beam never reaches).
f32 SqrtPos(f32 v) { return v > 0.0f ? sqrtf(v) : 0.0f; }

}  // namespace

// Empty on purpose: a call to it makes the linker keep this object file, and with it the static
// factory above.
void ProjectedDecalComponentFactoryForceLink() {}

void ProjectedDecalComponent::Init() {
  mFade.Reset();
  PSMTX44Identity(mDecalMtx.m);
  Decal_UnpackColour((u32)mSettings.colour, mColour);
}

void ProjectedDecalComponent::Aim(V_t* origin, V_t* direction) {
  const Mtx_t* world = mpOwner->GetCompMtx();
  // Without PD_UPRIGHT the container's own axes are the ray, and the placement in the settings is
  // ignored.
  if (!(mSettings.bits & PD_UPRIGHT)) {
    *direction = Mtx_Row(world, 2);
    *origin = Mtx_Row(world, 3);
    return;
  }
  // A cross product with the Y axis is horizontal, so the frame follows the container's forward
  // axis, pitch included, but drops its roll.
  V_t z = Mtx_Row(world, 2), side, up;
  V_YAxisCross(&side, &z);
  V_NormNew(&side);
  V_Cross(&up, &z, &side);
  Mtx_t frame, placement, ray;
  Mtx_SetRow(&frame, 0, side, 0);
  Mtx_SetRow(&frame, 1, up, 0);
  Mtx_SetRow(&frame, 2, z, 0);
  Mtx_SetRow(&frame, 3, Mtx_Row(world, 3), 1);
  Mtx_QV(&placement, &mSettings.rayOrientation, &mSettings.rayPosition);
  // Translations sit in row 3, so vectors multiply from the left: the placement applies first,
  // then the frame carries it into the world.
  PSMTX44Concat(placement.m, frame.m, ray.m);
  *direction = Mtx_Row(&ray, 2);
  *origin = Mtx_Row(&ray, 3);
}

// The angle runs from the normal to the ray direction: a head-on hit gives pi, a ray along the
// surface half pi.
bool ProjectedDecalComponent::Footprint(f32 d, f32 a) {
  f32 range = mSettings.range, size = mSettings.size;
  if (mSettings.bits & PD_CONE) {
    // c is the cone's half angle and b the angle between ray and surface. With size 2, range 10
    // and a head-on hit at d 5, tan c is 0.1 and all four extents come to 0.3 + 0.5 = 0.8.
    f32 c = atanf(0.5f * size / range);
    f32 b = a - kHalfPi;
    f32 sc = d * sinf(c);
    f32 near = sinf(b + c), far = sinf(b - c);
    // A grazing cone (b <= c) has no far edge on the surface.
    if (!(near * far > 0.0f)) return false;
    mExtents[0] = 0.3f + sc / near;
    mExtents[1] = 0.3f + sc / far;
    mExtents[2] = mExtents[3] = 0.3f + sinf(b) * sc / sqrtf(near * far);
    return true;
  }
  // s is d times the sine of a. With range 10, size 2, d 5 and a at 150 degrees, s is 2.5, the far
  // end lies at 9.68 - 4.33 = 5.35, spread is about 1.75 and the far half width about 2.56.
  f32 s = d * cosf(kHalfPi - a);
  f32 reach = s / cosf(kBeamAngle) / tanf(kBeamAngle) - 0.5f * range * sqrtf(3.0f);
  f32 spread = tanf(kBeamAngle) * reach;
  mExtents[0] = -0.5f;
  mExtents[1] = SqrtPos(range * range - s * s) - SqrtPos(d * d - s * s);
  mExtents[2] = 1.2f;
  mExtents[3] = 1.6f + SqrtPos(size * size - spread * spread);
  return true;
}

void ProjectedDecalComponent::Update(float dt) {
  Component::Update(dt);
  // Nothing is cast while the decal does not exist, so the hit flag and matrix keep their last
  // values.
  if (!mFade.exists) return;
  mFade.Update(dt);
  const u32 hadHit = mHit;
  Cast();
  if (mHit == hadHit) return;
  const u32 name = (u32)mpOwner->GetName();
  if (mHit) {
    OSReport("ProjectedDecalComponent: %08x lights the ground at (%.2f, %.2f, %.2f)\n", name, (double)mDecalMtx.m[3][0],
             (double)mDecalMtx.m[3][1], (double)mDecalMtx.m[3][2]);
  } else {
    OSReport("ProjectedDecalComponent: %08x lights nothing\n", name);
  }
}

void ProjectedDecalComponent::Cast() {
  HostActed();  // cast
  V_t origin, dir, to, n;
  Aim(&origin, &dir);
  V_AddVK(&to, &origin, &dir, mSettings.range);
  f32 fraction = 1.0f;
  mHit = (u32)HavokPhysics::DoRayCast(&origin, &to, (unsigned)mSettings.filterInfo, &fraction, &n, nullptr);
  if (!mHit) return;
  // This is a true distance only because the direction is a unit vector.
  f32 d = mSettings.range * fraction;
  V_t p, side, other;
  V_AddVK(&p, &origin, &dir, d);
  V_Cross(&side, &dir, &n);
  // A head-on ray makes the cross product vanish, so a side is built from the normal alone. For a
  // floor normal (0, 1, 0) the first substitute is zero as well, and the second gives (0, 0, -1).
  if (V_Norm(&side) <= 0.01f) {
    V_Set(&side, n.z, 0.0f, -n.x);
    if (V_Norm(&side) <= 0.01f) {
      V_Set(&side, 0.0f, n.z, -n.y);
      V_Norm(&side);
    }
  }
  // With the side taken from the ray, this is the ray direction flattened onto the surface, so the
  // decal's +y points the way the light travels.
  V_Cross(&other, &n, &side);
  V_t lifted;
  // Raised along the normal, because a quad in the plane of the surface would fight with it in the
  // depth test.
  V_AddVK(&lifted, &p, &n, kLift);
  Mtx_SetRow(&mDecalMtx, 0, side, 0);
  Mtx_SetRow(&mDecalMtx, 1, other, 0);
  Mtx_SetRow(&mDecalMtx, 2, n, 0);
  Mtx_SetRow(&mDecalMtx, 3, lifted, 1);
  // Rounding can carry the dot product of two unit vectors just past 1, where acosf gives NaN.
  f32 a = acosf(Clamp(V_Dot(&n, &dir), -1.0f, 1.0f));
  if (!Footprint(d, a)) mHit = 0;
}

void ProjectedDecalComponent::DrawCB(void* user) { static_cast<ProjectedDecalComponent*>(user)->Draw(); }

void ProjectedDecalComponent::Draw() {
  // Tested again here because a queued draw runs after Render made the same test.
  if (!mFade.exists || !mHit) return;
  bool texturing = glIsEnabled(GL_TEXTURE_2D) != 0;
  bool blending = glIsEnabled(GL_BLEND) != 0;
  bool fog = glIsEnabled(GL_FOG) != 0;
  glPushMultMatrixf(&mDecalMtx.m[0][0]);
  glDepthMask(0);
  glEnable(GL_BLEND);
  // Source and destination are summed, so black texels leave the ground unchanged.
  glBlendFunc(GX_BL_ONE, GX_BL_ONE);
  // The two beam strips mirror each other and wind in opposite directions, so culling would drop
  // one of them.
  glDisable(GL_CULL_FACE);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, (u32)mSettings.texture);
  glDisable(GL_FOG);
  f32 alpha = mColour[3] * GetFadeAlphaValue();
  auto vertex = [&](f32 x, f32 y, f32 u, f32 v) {
    glColor4f(mColour[0], mColour[1], mColour[2], alpha);
    glTexCoord2f(u, v);
    glVertex3f(x, y, 0.0f);
  };
  const f32* e = mExtents;
  if (mSettings.bits & PD_CONE) {
    glBegin(GL_TRIANGLE_STRIP);
    vertex(-e[2], -e[0], 0, 1);
    vertex(e[2], -e[0], 1, 1);
    vertex(-e[3], e[1], 0, 0);
    vertex(e[3], e[1], 1, 0);
    glEnd();
  } else {
    f32 w = e[3] - e[2], h = e[1] - e[0];
    // Each strip runs from an outer edge to the centre line, where v is 0.5, in eight steps along
    // the beam. The half width grows from e[2] to e[3], and the short steps keep the texture from
    // shearing across the widening shape.
    for (int strip = 0; strip < 2; strip++) {
      f32 sign = strip ? 1.0f : -1.0f, v = strip ? 1.0f : 0.0f;
      glBegin(GL_TRIANGLE_STRIP);
      for (int k = 0; k <= 8; k++) {
        f32 t = (f32)k * 0.125f, y = e[0] + h * t;
        vertex(sign * (e[2] + w * t), y, t, v);
        vertex(0.0f, y, t, 0.5f);
      }
      glEnd();
    }
  }
  // Texturing, blending and fog go back to what they were; culling, the blend function and depth
  // writes are set to fixed values instead.
  if (!texturing) glDisable(GL_TEXTURE_2D);
  if (!blending) glDisable(GL_BLEND);
  if (fog) glEnable(GL_FOG);
  glEnable(GL_CULL_FACE);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDepthMask(1);
  glPopMatrix();
}

int ProjectedDecalComponent::Render(int pass) {
  if (!mFade.exists || !mHit) return 0;
  HostActed();  // drawn or queued
  if (pass == 0) {
    Draw();
  } else {
    RenderObj_AddCB(10, 0, DrawCB, this, mpOwner->GetCompPos());
  }
  return 0;
}
