// The "effect" and "gammaramp" desc types (see effectdesc.h).

#include "ui/effectdesc.h"

#include <cmath>
#include <cstdio>
#include <strings.h>

#include "components/descmgr.h"

namespace {

// Describes the two records to DescMgr as field tables, converts effect kinds between name and
// number, and turns a gamma ramp record into lookup tables. EffectDesc_Register fills the tables
// and then hands them over, so it has to run before records of either type can be read. The order
// of the names here fixes the numbers: index 0 is kind 1, so "blur" at index 1 is EFFECT_BLUR, 2.
const char* const kNames[7] = {"mono", "blur", "contrast", "depth_blur", "gel", "bloom", "strobe"};

// Built at run time (the entries hold addresses); DescMgr keeps pointers.
DescriptorEntry gEffectFields[15];
// One group row and six values; this size, the rows BuildTables writes and the count given to
// RegisterType must agree.
DescriptorEntry gGammaFields[7];

#define OFS(T, f) (u32) offsetof(T, f)

// Ranges the readers keep: technique 0..5, strength 0..20, colours 0..1;
// the gamma ramp's values -1..1 and its gamma 0.1..1.9.
void BuildTables() {
  int n = 0;
  auto F = [&n](const char* tag, u32 offset, f32 lo = 0.0f, f32 hi = 0.0f) {
    gEffectFields[n++] = DescEntry_Ranged(DescEntry_Float(DESC_FLOAT, tag, offset, 0.0f), lo, hi);
  };
  gEffectFields[n++] = DescEntry_Group("type", 0);
  // The index stays put here because the next statement adds the number-to-name writer to this
  // same row and then moves on.
  gEffectFields[n] = DescEntry_Parse("type", OFS(EffectDesc, type), EffectNameToID, 0);
  gEffectFields[n++].format.set(reinterpret_cast<void*>(EffectIDToName));
  gEffectFields[n++] = DescEntry_Ranged(DescEntry_Int(DESC_INT, "technique", OFS(EffectDesc, technique), 0), 0, 5);
  gEffectFields[n++] = DescEntry_Group("strength", 0);
  F("strength", OFS(EffectDesc, strength), 0.0f, 20.0f);
  F("strengthdelta", OFS(EffectDesc, strengthDelta));
  F("strengthdest", OFS(EffectDesc, strengthDest));
  gEffectFields[n++] = DescEntry_Group("color", 0);
  F("r", OFS(EffectDesc, color[0]), 0.0f, 1.0f);
  F("g", OFS(EffectDesc, color[1]), 0.0f, 1.0f);
  F("b", OFS(EffectDesc, color[2]), 0.0f, 1.0f);
  gEffectFields[n++] = DescEntry_Group("fadecolor", 0);
  F("r", OFS(EffectDesc, fadeColor[0]), 0.0f, 1.0f);
  F("g", OFS(EffectDesc, fadeColor[1]), 0.0f, 1.0f);
  F("b", OFS(EffectDesc, fadeColor[2]), 0.0f, 1.0f);

  int g = 0;
  auto G = [&g](const char* tag, u32 offset, f32 def, f32 lo, f32 hi) {
    gGammaFields[g++] = DescEntry_Ranged(DescEntry_Float(DESC_FLOAT, tag, offset, def), lo, hi);
  };
  gGammaFields[g++] = DescEntry_Group("params", 0);
  G("contrast", OFS(GammaRampDesc, contrast), 0.0f, -1.0f, 1.0f);
  G("brightness", OFS(GammaRampDesc, brightness), 0.0f, -1.0f, 1.0f);
  G("gamma", OFS(GammaRampDesc, gamma), 1.0f, 0.1f, 1.9f);
  G("red", OFS(GammaRampDesc, red), 0.0f, -1.0f, 1.0f);
  G("green", OFS(GammaRampDesc, green), 0.0f, -1.0f, 1.0f);
  G("blue", OFS(GammaRampDesc, blue), 0.0f, -1.0f, 1.0f);
}

#undef OFS

}  // namespace

unsigned EffectNameToID(const char* name) {
  for (unsigned i = 0; name && i < 7; i++)
    if (!strcasecmp(name, kNames[i])) return i + 1;
  // Stored in the signed type field this becomes -1; a null name ends up here too, since the loop
  // tests it first.
  return (unsigned)-1;
}

void EffectIDToName(unsigned id, char* out) { snprintf(out, 16, "%s", id >= 1 && id <= 7 ? kNames[id - 1] : ""); }

namespace {

float Within(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }  // NaN: lo

}  // namespace

void GammaRampDesc_HostBuild(const GammaRampDesc* d, u8 out[3][256]) {
  const float contrast = Within(d->contrast, -1.0f, 1.0f), brightness = Within(d->brightness, -1.0f, 1.0f);
  // Keeping gamma at 0.1 or more rules out a division by zero.
  const float power = 1.0f / Within(d->gamma, 0.1f, 1.9f);
  const float offset[3] = {Within(d->red, -1.0f, 1.0f), Within(d->green, -1.0f, 1.0f), Within(d->blue, -1.0f, 1.0f)};
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < 256; i++) {
      const float x = (float)i / 255.0f;
      // Contrast pivots on mid grey: with contrast 1, an input of 0.25 gives -0.25 x 2 + 0.5 = 0.
      // Limiting the result before pow means it never sees a negative base.
      const float v = Within((x - 0.5f) * (1.0f + contrast) + 0.5f + brightness + offset[c], 0.0f, 1.0f);
      // Adding 0.5 rounds to the nearest step, and 255.5 still truncates to 255. With gamma 0.5
      // the power is 2, so v = 0.5 gives 64.
      out[c][i] = (u8)(std::pow(v, power) * 255.0f + 0.5f);
    }
}

void EffectDesc_Register() {
  BuildTables();
  DescMgr::RegisterType((int)EFFECT_DESC_TYPE, "effect", nullptr, nullptr, sizeof(EffectDesc), gEffectFields, 15,
                        nullptr);
  DescMgr::RegisterType((int)GAMMARAMP_DESC_TYPE, "gammaramp", nullptr, nullptr, sizeof(GammaRampDesc), gGammaFields, 7,
                        nullptr);
}
