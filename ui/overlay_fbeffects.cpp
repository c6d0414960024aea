// The overlay's frame-buffer effects: up to 16 "effect" descs whose
// strengths ramp towards a target over time and which are handed, in
// DescMgr's order, to the GL layer's full-screen effects from render
// bin 12 (before the overlay's own pieces). Also the motion blur value and
// the script natives that set them. Main thread only.

#include "components/descmgr.h"
#include "core/crc32.h"
#include "gfx/draw.h"
#include "gfx/effectbuffer.h"
#include "host/os.h"
#include "script/scriptargs.h"
#include "ui/effectdesc.h"
#include "ui/overlay.h"

namespace {

// GL effect numbers by kind (index 1..7).
constexpr u32 kGLEffect[8] = {0, 1, 2, 3, 4, 5, 8, 9};

// The effect desc of that name. Only "effect" records are taken: a record
// of another type with the same name would be written over as an effect.
EffectDesc* FindEffect(const char* name) {
  return static_cast<EffectDesc*>(DescMgr::FindID((int)(u32)Keystone::Crc32(name), (int)EFFECT_DESC_TYPE));
}

// The number arguments 1..count of a native; false (reported) when one is
// missing or not a number.
bool Numbers(int nArgs, const char* where, float* out, int count) {
  ScriptArgs a(nArgs, where);
  a.Need(count + 1);
  for (int i = 0; i < count; i++) out[i] = a.CheckNumber(i + 1);
  return a.Ok();
}

// (overlay, strength, time): the effect's target is the strength, reached
// at once for time 0, else at the rate that gets there in time seconds.
void Ramp(int nArgs, int resultSlot, const char* native, const char* effect) {
  VM::ReturnNil(resultSlot);
  float a[2];
  if (!Overlay::mpOverlay || !Numbers(nArgs, native, a, 2)) return;
  EffectDesc* d = FindEffect(effect);
  if (!d) return;
  d->strengthDest = a[0];
  if (a[1] == 0.0f) {
    d->strength = a[0];
    d->strengthDelta = 0.0f;
  } else {
    d->strengthDelta = (a[0] - d->strength) / a[1];
  }
}

}  // namespace

void Overlay::UpdateEffects(float dt) {
  for (EffectDesc* d : mapEffectDescs) {
    if (!d) continue;
    d->strength += d->strengthDelta * dt;
    if (d->strengthDelta > 0.0f) {
      if (d->strength > d->strengthDest) d->strength = d->strengthDest;
    } else if (d->strength < d->strengthDest) {
      d->strength = d->strengthDest;
    }
  }
}

void Overlay::ClearFrameBufferEffects() {
  mMotionBlur = 0.0f;
  glSetMotionBlurExt(0.0f);
  for (EffectDesc* d : mapEffectDescs) {
    if (!d) continue;
    for (int i = 0; i < 3; i++) d->color[i] = d->fadeColor[i] = 0.0f;
    d->strength = d->strengthDelta = d->strengthDest = 0.0f;
  }
}

void Overlay::RenderEffectsCB(void*) {
  Overlay* o = mpOverlay;
  if (!o) return;
  for (const EffectDesc* d : o->mapEffectDescs) {
    if (!d || d->type == EFFECT_NONE || d->strength <= 0.0f) continue;
    glFrameBufferEffectSetStrengthExt(d->strength);
    glFrameBufferEffectSetTechniqueExt(d->technique);
    if (d->type < EFFECT_MONO || d->type > EFFECT_STROBE) continue;
    if (d->type == EFFECT_MONO) glColor3f(d->color[0], d->color[1], d->color[2]);
    if (d->type == EFFECT_GEL) {
      glColor4f(d->color[0], d->color[1], d->color[2], 1.0f);
      glFrameBufferEffectSetFadeColorExt(d->fadeColor[0], d->fadeColor[1], d->fadeColor[2], 1.0f);
    }
    glFrameBufferEffectExt(kGLEffect[d->type]);
  }
}

void Overlay::HostSetGammaRamp(const GammaRampDesc* d, u32 name) {
  mbHostGammaRamp = d != nullptr;
  if (!d) return;
  GammaRampDesc_HostBuild(d, maHostGammaRamp);
  OSReport("Overlay: gamma ramp %08x on (contrast %g, brightness %g, gamma %g, red %g, green %g, blue %g)\n", name,
           d->contrast, d->brightness, d->gamma, d->red, d->green, d->blue);
}

void Overlay::HostRenderGammaRampCB(void*) {
  if (Overlay* o = mpOverlay; o && o->mbHostGammaRamp) glFrameBufferEffect_ColorRamp(o->maHostGammaRamp);
}

void Overlay::DSetMonoEffect(int n, int r) { Ramp(n, r, "Overlay::DSetMonoEffect", "mono"); }
void Overlay::DSetBlurEffect(int n, int r) { Ramp(n, r, "Overlay::DSetBlurEffect", "blur"); }
void Overlay::DSetContrastEffect(int n, int r) { Ramp(n, r, "Overlay::DSetContrastEffect", "contrast"); }
void Overlay::DSetDepthBlurEffect(int n, int r) { Ramp(n, r, "Overlay::DSetDepthBlurEffect", "depth_blur"); }
void Overlay::DSetGelEffect(int n, int r) { Ramp(n, r, "Overlay::DSetGelEffect", "gel"); }
void Overlay::DSetBloomEffect(int n, int r) { Ramp(n, r, "Overlay::DSetBloomEffect", "bloom"); }
void Overlay::DSetStrobeEffect(int n, int r) { Ramp(n, r, "Overlay::DSetStrobeEffect", "strobe"); }

void Overlay::DSetMonoEffectColor(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  float c[3];
  if (!mpOverlay || !Numbers(nArgs, "Overlay::DSetMonoEffectColor", c, 3)) return;
  if (EffectDesc* d = FindEffect("mono"))
    for (int i = 0; i < 3; i++) d->color[i] = c[i] / 255.0f;
}

void Overlay::DSetGelEffectColor(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  float c[6];
  if (!mpOverlay || !Numbers(nArgs, "Overlay::DSetGelEffectColor", c, 6)) return;
  if (EffectDesc* d = FindEffect("gel")) {
    for (int i = 0; i < 3; i++) {
      d->color[i] = c[i] / 255.0f;
      d->fadeColor[i] = c[3 + i] / 255.0f;
    }
  }
}

void Overlay::DSetMotionBlurEffect(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  float v;
  if (!mpOverlay || !Numbers(nArgs, "Overlay::DSetMotionBlurEffect", &v, 1)) return;
  mpOverlay->mMotionBlur = v;
  glSetMotionBlurExt(v);
}
