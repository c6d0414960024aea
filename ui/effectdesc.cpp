// The "effect" and "gammaramp" desc types (see effectdesc.h).

#include "ui/effectdesc.h"

#include <cmath>
#include <cstdio>
#include <strings.h>

#include "components/descmgr.h"

namespace {

const char* const kNames[7] = {"mono", "blur", "contrast", "depth_blur", "gel", "bloom", "strobe"};

// Built at run time (the entries hold addresses); DescMgr keeps pointers.
DescriptorEntry gEffectFields[15];
DescriptorEntry gGammaFields[7];

#define OFS(T, f) (u32) offsetof(T, f)

void BuildTables() {
  int n = 0;
  auto F = [&n](const char* tag, u32 offset, f32 def = 0.0f) {
    gEffectFields[n++] = DescEntry_Float(DESC_FLOAT, tag, offset, def);
  };
  gEffectFields[n++] = DescEntry_Group("type", 0);
  gEffectFields[n] = DescEntry_Parse("type", OFS(EffectDesc, type), EffectNameToID, 0);
  gEffectFields[n++].format.set(reinterpret_cast<void*>(EffectIDToName));
  gEffectFields[n++] = DescEntry_Int(DESC_INT, "technique", OFS(EffectDesc, technique), 0);
  gEffectFields[n++] = DescEntry_Group("strength", 0);
  F("strength", OFS(EffectDesc, strength));
  F("strengthdelta", OFS(EffectDesc, strengthDelta));
  F("strengthdest", OFS(EffectDesc, strengthDest));
  gEffectFields[n++] = DescEntry_Group("color", 0);
  F("r", OFS(EffectDesc, color[0]));
  F("g", OFS(EffectDesc, color[1]));
  F("b", OFS(EffectDesc, color[2]));
  gEffectFields[n++] = DescEntry_Group("fadecolor", 0);
  F("r", OFS(EffectDesc, fadeColor[0]));
  F("g", OFS(EffectDesc, fadeColor[1]));
  F("b", OFS(EffectDesc, fadeColor[2]));

  int g = 0;
  gGammaFields[g++] = DescEntry_Group("params", 0);
  gGammaFields[g++] = DescEntry_Float(DESC_FLOAT, "contrast", OFS(GammaRampDesc, contrast), 0.0f);
  gGammaFields[g++] = DescEntry_Float(DESC_FLOAT, "brightness", OFS(GammaRampDesc, brightness), 0.0f);
  gGammaFields[g++] = DescEntry_Float(DESC_FLOAT, "gamma", OFS(GammaRampDesc, gamma), 1.0f);
  gGammaFields[g++] = DescEntry_Float(DESC_FLOAT, "red", OFS(GammaRampDesc, red), 0.0f);
  gGammaFields[g++] = DescEntry_Float(DESC_FLOAT, "green", OFS(GammaRampDesc, green), 0.0f);
  gGammaFields[g++] = DescEntry_Float(DESC_FLOAT, "blue", OFS(GammaRampDesc, blue), 0.0f);
}

#undef OFS

}  // namespace

unsigned EffectNameToID(const char* name) {
  for (unsigned i = 0; name && i < 7; i++)
    if (!strcasecmp(name, kNames[i])) return i + 1;
  return (unsigned)-1;
}

void EffectIDToName(unsigned id, char* out) { snprintf(out, 16, "%s", id >= 1 && id <= 7 ? kNames[id - 1] : ""); }

namespace {

float Within(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }  // NaN: lo

}  // namespace

void GammaRampDesc_HostBuild(const GammaRampDesc* d, u8 out[3][256]) {
  const float contrast = Within(d->contrast, -1.0f, 1.0f), brightness = Within(d->brightness, -1.0f, 1.0f);
  const float power = 1.0f / Within(d->gamma, 0.1f, 1.9f);
  const float offset[3] = {Within(d->red, -1.0f, 1.0f), Within(d->green, -1.0f, 1.0f), Within(d->blue, -1.0f, 1.0f)};
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < 256; i++) {
      const float x = (float)i / 255.0f;
      const float v = Within((x - 0.5f) * (1.0f + contrast) + 0.5f + brightness + offset[c], 0.0f, 1.0f);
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
