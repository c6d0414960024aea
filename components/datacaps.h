// Data caps: the documented limits on counts and rates read from disc data
// that size memory or a loop (component settings and desc fields). The
// components check their settings against these at Init and refuse (or
// clamp, where the cap says so) a value beyond one with one report; the
// baker refuses it in the text forms, naming the file, the archetype or
// descriptor and the field. Sizes derived from a capped value are computed
// in 64 bits. Any thread may read the table; it never changes.
#pragma once

#include "host/types.h"

// Component settings (type, setting hash) and their caps.
constexpr s32 ROPE_MAX_SEGMENTS = 256;            // "rope" segments (0x978520BD)
constexpr s32 FLOCK_MAX_BIRDS = 256;              // "flock" number (0x96901F54)
constexpr s32 SHOCKWAVE_MAX_RINGS = 64;           // "shockwave" ring count (0xCEBCBE02)
constexpr s32 SHOCKWAVE_MAX_POINTS = 256;         // "shockwave" points per ring (0xE9F8A50E)
constexpr s32 TRAIL_MAX_SUB_STEPS = 64;           // "trail" sub-steps per segment (0x95ABA708): clamped
constexpr s32 PARTICLES_MAX_SLOTS = 4096;         // "paramparticles" max (0x9D762289): each slot is a quad a frame
constexpr f32 PARTICLES_MIN_RATE = 0.001f;        // "paramparticles" emission rate (0xE7965460), per second
constexpr f32 PARTICLES_MAX_RATE = 10000.0f;      //   refused outside [min, max] when positive
constexpr f32 MESHANIM_MIN_FRAME_TIME = 0.001f;   // "meshanim" frame time (0xD4538CAC): a positive time below is raised
constexpr f32 WATER_MIN_GRID_SPACING = 0.01f;     // "water" grid spacing (0x17B8B568): refused below
constexpr f32 LIGHTNING_MAX_FIRE_RATE = 1000.0f;  // "lightning" fire rate (0x52E2DAD1), bolts per second
constexpr f32 LIGHTNING_MAX_FADE_RATE = 10000.0f;  // "lightning" fade rate (0x6B99DAD0), fade steps per second
constexpr s32 FUME_MAX_TRAIL_BALLS = 64;           // "seekerfumeemitter" and "seekerfume" trail phantoms

// Desc fields (type, sub-row, field) and their caps.
constexpr s32 RAIN_MAX_DROPS = 8192;       // "rain" drops "max"
constexpr f32 RAIN_MAX_PER_SEC = 8192.0f;  // "rain" drops "maxpersec"
constexpr s32 RAIN_MAX_SPLASHES = 8192;    // "rain" splashes "max"

struct DataCap {
  u32 owner;          // component type or desc type hash
  u32 field;          // component setting hash (0 for desc fields)
  const char* group;  // desc sub-row tag (null for component settings)
  const char* name;   // the field as the text forms name it
  f32 least;          // a positive value below it is beyond the cap (0: none)
  f32 most;           // a value above it is beyond the cap
};

// The cap of a component setting, or null when it has none.
const DataCap* DataCap_FindSetting(u32 componentType, u32 field);
// The cap of a desc field (sub-row and field tags, lower case), or null.
const DataCap* DataCap_FindDescField(u32 descType, const char* group, const char* field);
// True when value lies within the cap (NaN never does).
bool DataCap_Allows(const DataCap* cap, double value);

// Component Init helper: true when count is within [0, cap]; otherwise one
// report naming the component and the field, and false.
bool DataCap_CheckCount(const char* who, u32 name, const char* field, s32 count, s32 cap);
