// The "effect" and "gammaramp" desc types. An "effect" record describes one
// full-screen effect the overlay ramps and hands to the GL layer; a
// "gammaramp" record is a mission's colour correction. Both are read-only
// after loading except the effect's strength, ramp and colours, which the
// overlay's script natives change at run time. Main thread only.
#pragma once

#include <cstddef>

#include "host/types.h"

// Effect kinds: 0 none, 1..7 as named by EffectNameToID.
enum EffectKind : s32 {
  EFFECT_NONE = 0,
  EFFECT_MONO = 1,
  EFFECT_BLUR = 2,
  EFFECT_CONTRAST = 3,
  EFFECT_DEPTH_BLUR = 4,
  EFFECT_GEL = 5,
  EFFECT_BLOOM = 6,
  EFFECT_STROBE = 7,
};

struct EffectDesc {
  s32 type;  // EffectKind, or -1 for a name that is not one
  s32 technique;
  f32 strength;
  f32 strengthDelta;  // per second
  f32 strengthDest;
  f32 color[3];
  f32 fadeColor[3];
};
static_assert(sizeof(EffectDesc) == 44);
static_assert(offsetof(EffectDesc, color) == 20);
static_assert(offsetof(EffectDesc, fadeColor) == 32);

struct GammaRampDesc {
  f32 contrast;
  f32 brightness;
  f32 gamma;
  f32 red, green, blue;
};
static_assert(sizeof(GammaRampDesc) == 24);

constexpr u32 EFFECT_DESC_TYPE = 0xB66091F2;     // "effect"
constexpr u32 GAMMARAMP_DESC_TYPE = 0x30669A6C;  // "gammaramp"

// 1..7 for "mono", "blur", "contrast", "depth_blur", "gel", "bloom",
// "strobe" (any case); -1 for anything else.
unsigned EffectNameToID(const char* name);
// The name of kind 1..7 into out (at least 16 bytes); "" otherwise.
void EffectIDToName(unsigned id, char* out);
// Registers both types with DescMgr.
void EffectDesc_Register();
// Host: the record's tables for red, green and blue: for a channel value x
// (0..1), ((x - 0.5) x (1 + contrast) + 0.5 + brightness + the channel's
// own offset), kept within 0..1, raised to 1 / gamma. Values outside the
// record's ranges (NaN too) are taken at the nearest end; the defaults give
// the identity.
void GammaRampDesc_HostBuild(const GammaRampDesc* d, u8 out[3][256]);
