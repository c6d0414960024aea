// Light state: sorted light lists, the applied list, the ambient fade and
// the GL light set-up for one lit object. Main thread only.
#include "gfx/lightstate.h"

#include <cmath>
#include <new>

#include "core/brixmtx.h"
#include "gameplay/zonecomponent.h"
#include "gfx/gl.h"
#include "gfx/light.h"
#include "gfx/lightmgr.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/texobj.h"
#include "host/os.h"

namespace {

// Chooses the lights for one lit object and loads them into GL. CallEnter and CallExit maintain
// the static and dynamic candidate lists, and Update moves the object's box and rebuilds the
// applied list from them. EnableLightsForRendering then gives the applied lights GL numbers from 0
// and puts the specular lights after them. The ambient fade is split between the two: Ambient
// starts a fade when the target colour changes, and Update advances it, so both must keep being
// called while a fade runs.
f32 Clamp(f32 v, f32 lo, f32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

f32 DistanceTo(const V_t& p, const Light* l) {
  f32 q[4];
  Light_Position(l, q);
  f32 dx = q[0] - p.x, dy = q[1] - p.y, dz = q[2] - p.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool Contains(Light* const* list, int n, const Light* l) {
  for (int i = 0; i < n; i++)
    if (list[i] == l) return true;
  return false;
}

// Ordered insertion into a list with one spare slot past limit.
void Insert(Light** list, u16* keys, s8* count, int limit, Light* light, const V_t& pos) {
  // Capping the distance at 255 lets it fit a u16 key in 1/256 steps: 12.5 becomes 3200 and 255
  // becomes 65280.
  f32 d = Clamp(DistanceTo(pos, light), 0.0f, 255.0f);
  // Sorts by distance to the edge of the light's range, so a light 20 away with radius 15 (5)
  // comes before one 8 away with radius 2 (6).
  f32 depth = d - Light_OuterRadius(light);
  int n = *count;
  for (int i = 0; i < n; i++) {
    // Keys hold the distance at the time of insertion and do not follow later movement. Ties go
    // after the existing entry.
    if (depth < (f32)keys[i] / 256.0f - Light_OuterRadius(list[i])) {
      // In a full list this shift pushes the last entry into the spare slot, and since the count
      // then stays at limit, that entry drops out.
      for (int j = n; j > i; j--) {
        list[j] = list[j - 1];
        keys[j] = keys[j - 1];
      }
      list[i] = light;
      keys[i] = (u16)(int)(256.0f * d);
      if (n < limit) (*count)++;
      return;
    }
  }
  // A light that sorts last is dropped when the list is full.
  if (n < limit) {
    list[n] = light;
    keys[n] = (u16)(int)(256.0f * d);
    (*count)++;
  }
}

void RemoveAll(Light** list, u16* keys, s8* count, const Light* light) {
  int n = *count;
  for (int i = 0; i < n;) {
    // i advances only when nothing was removed, because a removal moves the next entry into slot
    // i.
    if (list[i] != light) {
      i++;
      continue;
    }
    for (int j = i + 1; j < n; j++) {
      list[j - 1] = list[j];
      keys[j - 1] = keys[j];
    }
    n--;
  }
  *count = (s8)n;
}

void Copy3(f32* dst, const f32* src) {
  for (int i = 0; i < 3; i++) dst[i] = src[i];
}

}  // namespace

LightState::LightState(short index) : mPoolIndex(index) {}

LightState::~LightState() { DeleteAmbientTexture(); }

// Resets a reused state's lists but leaves mFlags alone, because NewLightState sets the dynamic
// flag just before this runs.
void LightState::Init(const V_t* position, float radius, const Mesh3dData_Wii* mesh) {
  mPosition = *position;
  mRadius = radius;
  mpMesh = mesh;
  mnStatic = mnDynamic = mnApplied = 0;
  for (auto& l : mapStaticLights) l = nullptr;
  for (auto& l : mapDynamicLights) l = nullptr;
  for (auto& l : mapAppliedLights) l = nullptr;
}

void LightState::SetBox() {
  if (!mpHandle) return;
  hkAabb* box = mpHandle->GetAABB();
  box->m_min.set(mPosition.x - mRadius, mPosition.y - mRadius, mPosition.z - mRadius, 0.0f);
  box->m_max.set(mPosition.x + mRadius, mPosition.y + mRadius, mPosition.z + mRadius, 0.0f);
}

void LightState::Create(const V_t* position, float radius, const Mesh3dData_Wii* mesh) {
  // Must come before AddToBroadPhase, which can call CallEnter at once; a later reset would wipe
  // the lights just added. Without a handle the state still works but receives no lights.
  Init(position, radius, mesh);
  mpHandle = LightMgrHkBroadPhaseHandle::Create(LIGHTHANDLE_STATE, this);
  if (!mpHandle) return;
  SetBox();
  mpHandle->AddToBroadPhase();
}

void LightState::Remove() {
  // Destroy sends CallExit for current overlaps back to this state, so its lists must still be
  // usable here.
  if (mpHandle) mpHandle->Destroy();
  mpHandle = nullptr;
  DeleteAmbientTexture();
}

void LightState::DeleteAmbientTexture() {
  delete mpAmbientTexture;
  mpAmbientTexture = nullptr;
}

void LightState::CallEnter(LightTrigger* trigger) {
  Light* l = trigger->mpLight;
  if (!l) return;
  // A dynamic object takes every light as dynamic, even one that does not itself move.
  if ((mFlags & kFlagDynamicObject) || (Light_Flags(l) & LIGHT_DYNAMIC))
    AddDynamicLight(l);
  else
    AddStaticsLight(l);
}

void LightState::CallExit(LightTrigger* trigger) {
  Light* l = trigger->mpLight;
  if (!l) return;
  // Which list took the light is not recorded, so it is removed from both; a list without it is
  // left unchanged.
  SubStaticsLight(l);
  SubDynamicLight(l);
}

void LightState::AddStaticsLight(Light* light) {
  if (Contains(mapStaticLights, mnStatic, light)) return;
  Insert(mapStaticLights, maStaticKeys, &mnStatic, kMaxStatic, light, mPosition);
}

void LightState::AddDynamicLight(Light* light) {
  // Unlike a static light, a repeated dynamic one is taken out and inserted again, which refreshes
  // its key from the current position.
  RemoveAll(mapDynamicLights, maDynamicKeys, &mnDynamic, light);
  Insert(mapDynamicLights, maDynamicKeys, &mnDynamic, kMaxDynamic, light, mPosition);
}

void LightState::AddAppliedLight(Light* light) {
  if (Contains(mapAppliedLights, mnApplied, light)) return;
  Insert(mapAppliedLights, maAppliedKeys, &mnApplied, kMaxApplied, light, mPosition);
}

void LightState::SubStaticsLight(Light* light) { RemoveAll(mapStaticLights, maStaticKeys, &mnStatic, light); }

void LightState::SubDynamicLight(Light* light) { RemoveAll(mapDynamicLights, maDynamicKeys, &mnDynamic, light); }

void LightState::Update(const V_t* position, float dt) {
  if (!(dt > 0.0f)) return;
  if (LightAmbientTexture* r = mpAmbientTexture) {
    if (r->timeLeft > 0.0f) {
      r->timeLeft = std::fmax(r->timeLeft - dt, 0.0f);
      // The share of the old colour falls from 1 to 0: with fadeTime 2 and timeLeft 0.5, f is
      // 0.25, giving a quarter of from and three quarters of to.
      f32 f = r->fadeTime > 0.0f ? r->timeLeft / r->fadeTime : 0.0f;
      for (int i = 0; i < 3; i++) r->current[i] = r->from[i] * f + r->to[i] * (1.0f - f);
    }
    // A marked record is dropped only after its fade back to the global ambient has ended, so
    // switching to the global colour causes no jump.
    if (r->markedForDeletion && r->timeLeft <= 0.0f) DeleteAmbientTexture();
  }
  mPosition = *position;
  SetBox();
  // Statics take at most six places, leaving room for dynamic lights among the eight GL lights.
  // With three statics, up to five dynamics follow.
  int nStatic = mnStatic < 6 ? mnStatic : 6;
  for (int i = 0; i < nStatic; i++) {
    mapAppliedLights[i] = mapStaticLights[i];
    maAppliedKeys[i] = maStaticKeys[i];
  }
  mnApplied = (s8)nStatic;
  if (mnDynamic > 0) {
    int m = mnDynamic;
    if (mnStatic > 0 && m > 8 - mnApplied) m = 8 - mnApplied;
    // Merges by range depth, so dynamic lights may land before statics in the applied list.
    for (int i = 0; i < m; i++) AddAppliedLight(mapDynamicLights[i]);
  }
}

void LightState::Update(const Mtx_t* world, float dt) {
  if (!(dt > 0.0f)) return;
  V_t p;
  if (mpMesh) {
    Mtx_MulV(world, &mpMesh->sphere.centre, &p);
  } else {
    // Without mesh data the object's origin stands for its centre.
    p = V_t{world->m[3][0], world->m[3][1], world->m[3][2]};
  }
  Update(&p, dt);
}

void LightState::SetupAmbientTextureParams(V_t& zoneColour, float fadeTime, ZoneComponent* zone) {
  if (!mpAmbientTexture) {
    mpAmbientTexture = new (std::nothrow) LightAmbientTexture();
    if (!mpAmbientTexture) {
      OSReport("LightState::SetupAmbientTextureParams - Error, no memory\n");
      return;
    }
    // Starts from the global ambient, the colour the object showed until now. An existing record
    // keeps its current colour, so a zone change fades from there.
    Copy3(mpAmbientTexture->current, LightMgr::GetAmbientColorPtr());
  }
  LightAmbientTexture* r = mpAmbientTexture;
  // Clears any texture, so SetupAmbientTexture has to be called after this; it also needs the
  // record made here.
  r->texture = nullptr;
  r->zone = zone;
  r->zoneColour[0] = zoneColour.x;
  r->zoneColour[1] = zoneColour.y;
  r->zoneColour[2] = zoneColour.z;
  r->fadeTime = fadeTime;
  r->timeLeft = 0.0f;
  r->markedForDeletion = 0;
}

void LightState::SetupAmbientTexture(TexRom* texture) {
  if (!mpAmbientTexture) return;
  mpAmbientTexture->texture = texture;
  mpAmbientTexture->timeLeft = 0.0f;
  mpAmbientTexture->markedForDeletion = 0;
}

void LightState::MarkAmbientTextureForDeletion() {
  LightAmbientTexture* r = mpAmbientTexture;
  if (!r) return;
  r->markedForDeletion = 1;
  // Starts a fade from the present colour to the global ambient; Update deletes the record when it
  // ends. Either set-up method cancels the mark.
  r->timeLeft = r->fadeTime;
  Copy3(r->from, r->current);
  Copy3(r->to, LightMgr::GetAmbientColorPtr());
}

void LightState::Ambient() {
  LightAmbientTexture* r = mpAmbientTexture;
  if (r && !r->markedForDeletion) {
    if (r->texture && r->zone) {
      V_t mn, mx;
      r->zone->GetAABBMinMax(mn, mx);
      // A flat box maps every position onto its first texel.
      f32 u = mx.x > mn.x ? Clamp((mPosition.x - mn.x) / (mx.x - mn.x), 0.0f, 1.0f) : 0.0f;
      // z runs backwards: in a box from 0 to 10, z = 8 gives v = 0.2, so the first row lies at the
      // largest z.
      f32 v = mx.z > mn.z ? Clamp((mx.z - mPosition.z) / (mx.z - mn.z), 0.0f, 1.0f) : 0.0f;
      u32 w = TexRom_Width(r->texture), h = TexRom_Height(r->texture);
      // Rounds down to a texel: width 5 and u = 0.6 give 2.4, so column 2.
      u32 col = w ? (unsigned)(u * (f32)(w - 1)) : 0;
      u32 row = h ? (unsigned)(v * (f32)(h - 1)) : 0;
      const u8* bytes = r->texture->header;
      u8 index = bytes[TEXROM_HEADER_SIZE + row * w + col];
      // A fade starts only when the index changes, and from the current colour, so crossing a
      // texel border in mid-fade does not jump.
      if (index != r->lastTexel) {
        r->lastTexel = index;
        r->timeLeft = r->fadeTime;
        Copy3(r->from, r->current);
        // Each index selects three consecutive colour bytes: index 2 reads bytes 58 to 60, and a
        // byte of 128 becomes 0.5.
        for (int i = 0; i < 3; i++) r->to[i] = (f32)bytes[52 + 3 * index + i] / 256.0f;
      }
    } else if (!r->texture) {
      // Compared with the fade's target, not the current colour, so a running fade is not
      // restarted on every call.
      if (r->to[0] != r->zoneColour[0] || r->to[1] != r->zoneColour[1] || r->to[2] != r->zoneColour[2]) {
        r->lastTexel = -1;
        r->timeLeft = r->fadeTime;
        Copy3(r->from, r->current);
        Copy3(r->to, r->zoneColour);
      }
    }
  }
  f32 amb[4] = {0, 0, 0, 1.0f};
  Copy3(amb, r ? r->current : LightMgr::GetAmbientColorPtr());
  glLightModelfv(0, amb);
}

void LightState::EnableLightsForRendering() {
  Ambient();
  int n = mnApplied;
  for (int i = 0; i < n; i++) {
    Light* l = mapAppliedLights[i];
    if (!l) {
      wiiglDisableLight((u32)i);
      continue;
    }
    f32 inner = Light_InnerRadius(l), outer = Light_OuterRadius(l);
    // Measured from the surface of the object's bounding sphere, so it is negative when the light
    // is inside; the next line raises it to at least the inner radius.
    f32 s = DistanceTo(mPosition, l) - mRadius;
    f32 a = s > inner ? s : inner;
    // A light without a fall-off band is full strength up to its range.
    f32 t = outer > inner ? Clamp((outer - a) / (outer - inner), 0.0f, 1.0f) : (a <= outer ? 1.0f : 0.0f);
    // With k1 = 1 the hardware divides by distance, so a point at distance a receives t. For inner
    // 2, outer 10, distance 9 and object radius 3, a is 6, t is 0.5 and the numerator is 3. This
    // and the k values must precede GL_POSITION, which applies them.
    wiiglSetAttenuationNumerator(a * t);
    const f32 k0 = 0.0f, k1 = 1.0f, k2 = 0.0f;
    glLightfv((u32)i, GL_CONSTANT_ATTENUATION, &k0);
    glLightfv((u32)i, GL_LINEAR_ATTENUATION, &k1);
    glLightfv((u32)i, GL_QUADRATIC_ATTENUATION, &k2);
    f32 pos[4], col[4];
    Light_Position(l, pos);
    Light_Colour(l, col);
    glLightfv((u32)i, GL_POSITION, pos);
    glLightfv((u32)i, GL_DIFFUSE, col);
    wiiglEnableLight((u32)i);
  }
  if (n > 0) {
    // Turns off lights a previously drawn object may have left enabled.
    for (int i = n; i < 8; i++) wiiglDisableLight((u32)i);
    glEnable(GL_LIGHTING);
  } else {
    glDisable(GL_LIGHTING);
    for (int i = 0; i < 7; i++) wiiglDisableLight((u32)i);
  }
  // The mask is rebuilt for each object, since the GL numbers of the specular lights depend on n:
  // with six applied lights they start at 6.
  wiiglClearSpecularMask();
  // Specular lights take the GL lights after the applied ones; those that
  // would land past light 7 are left out.
  for (int k = 0; k < LightMgr::snSpecularLights && n + k < (int)GL_MAX_LIGHTS; k++) {
    Light* l = LightMgr::sapSpecularLights[k];
    f32 p[4], c[4];
    Light_Position(l, p);
    Light_Colour(l, c);
    V_t target = Light_Target(l);
    f32 d[3] = {target.x - p[0], target.y - p[1], target.z - p[2]};
    f32 len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A light placed on its own target has no direction; the test avoids dividing by zero.
    if (len > 0.0f)
      for (f32& x : d) x /= len;
    wiiglSetupSpecularLight((u32)(n + k), d, c[3]);
  }
}

// Only the lighting capability is switched off; the light mask keeps its bits until the next
// set-up.
void LightState::DisableLightsForRendering() { glDisable(GL_LIGHTING); }

void LightState::RenderFixedLighting(int n, const float* positions, const float* colours) {
  f32 amb[4] = {0, 0, 0, 1.0f};
  Copy3(amb, LightMgr::GetAmbientColorPtr());
  glLightModelfv(0, amb);
  static const f32 kZero[4] = {0, 0, 0, 0};
  for (int i = 0; i < n; i++) {
    // Both arrays hold four floats per light, and a null array supplies zeros for each light.
    // Numbers past 7 are refused by the GL calls.
    glLightfv((u32)i, GL_POSITION, positions ? positions + 4 * i : kZero);
    glLightfv((u32)i, GL_DIFFUSE, colours ? colours + 4 * i : kZero);
    wiiglEnableLight((u32)i);
  }
}
