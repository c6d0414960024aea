// Data caps (see datacaps.h).

#include "components/datacaps.h"

#include <cmath>
#include <cstring>

#include "host/os.h"

namespace {

// clang-format off
const DataCap kCaps[] = {
    {0xB11ED737, 0x978520BD, nullptr,      "segments",        0.0f,                    (f32)ROPE_MAX_SEGMENTS},
    {0x769B31E2, 0x96901F54, nullptr,      "number",          0.0f,                    (f32)FLOCK_MAX_BIRDS},
    {0xCA152581, 0xCEBCBE02, nullptr,      "ring count",      0.0f,                    (f32)SHOCKWAVE_MAX_RINGS},
    {0xCA152581, 0xE9F8A50E, nullptr,      "points per ring", 0.0f,                    (f32)SHOCKWAVE_MAX_POINTS},
    {0xB268858F, 0x95ABA708, nullptr,      "sub-steps",       0.0f,                    (f32)TRAIL_MAX_SUB_STEPS},
    {0xBFDF3DDE, 0x9D762289, nullptr,      "max",             0.0f,                    (f32)PARTICLES_MAX_SLOTS},
    {0xBFDF3DDE, 0xE7965460, nullptr,      "emission rate",   PARTICLES_MIN_RATE,      PARTICLES_MAX_RATE},
    {0x9559F1E5, 0xD4538CAC, nullptr,      "frame time",      MESHANIM_MIN_FRAME_TIME, 3.4e38f},
    {0xFB3314DA, 0x17B8B568, nullptr,      "grid spacing",    WATER_MIN_GRID_SPACING,  3.4e38f},
    {0x8149A690, 0x52E2DAD1, nullptr,      "fire rate",       0.0f,                    LIGHTNING_MAX_FIRE_RATE},
    {0x8149A690, 0x6B99DAD0, nullptr,      "fade rate",       0.0f,                    LIGHTNING_MAX_FADE_RATE},
    {0xA1ECC595, 0xD4FFCF0F, nullptr,      "trailballlength", 0.0f,                    (f32)FUME_MAX_TRAIL_BALLS},
    {0xB7528AAD, 0,          "drops",      "max",             0.0f,                    (f32)RAIN_MAX_DROPS},
    {0xB7528AAD, 0,          "drops",      "maxpersec",       0.0f,                    RAIN_MAX_PER_SEC},
    {0xB7528AAD, 0,          "splashes",   "max",             0.0f,                    (f32)RAIN_MAX_SPLASHES},
    {0x836D8BD9, 0,          "rangedattack", "trailballlength", 0.0f,                  (f32)FUME_MAX_TRAIL_BALLS},
};
// clang-format on

}  // namespace

// Searches only rows without a group. Both type and field must match, since one type can own
// several rows: 0xCA152581 has a cap for rings and another for points. Null means that the field
// has no cap.
const DataCap* DataCap_FindSetting(u32 componentType, u32 field) {
  for (const DataCap& c : kCaps)
    if (!c.group && c.owner == componentType && c.field == field) return &c;
  return nullptr;
}

// Matches by text, with case, and needs the group as well as the name: "max" stands under both
// "drops" and "splashes" with different limits. Testing c.group first keeps strcmp away from the
// null groups of the settings rows.
const DataCap* DataCap_FindDescField(u32 descType, const char* group, const char* field) {
  if (!group || !field) return nullptr;
  for (const DataCap& c : kCaps)
    if (c.group && c.owner == descType && strcmp(c.group, group) == 0 && strcmp(c.name, field) == 0) return &c;
  return nullptr;
}

bool DataCap_Allows(const DataCap* cap, double value) {
  // NaN compares false with everything, so it would pass both limits below.
  if (std::isnan(value)) return false;
  // Text values are stored as f32: compared as stored, so that "0.001" meets a cap of 0.001f.
  if (std::fabs(value) < 3.4e38) value = (double)(f32)value;
  if (value > (double)cap->most) return false;
  // The least value binds positive numbers only: with a least of 0.001, 0.0005 is refused while 0
  // and -1 pass. A least of 0 refuses nothing.
  return !(value > 0.0 && value < (double)cap->least);
}

// The cap itself is allowed: with a cap of 64, counts 0 to 64 pass, while 65 and -1 are refused.
// The count is not clamped, so the caller must act on false.
bool DataCap_CheckCount(const char* who, u32 name, const char* field, s32 count, s32 cap) {
  if (count >= 0 && count <= cap) return true;
  OSReport("%s::Init - Error, %08x: %s %d is beyond its cap %d, refused\n", who, name, field, count, cap);
  return false;
}
