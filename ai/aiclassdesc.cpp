// AiClassDesc (see aiclassdesc.h). The field table is built at run time (its
// entries hold addresses) into static storage the desc manager points into.

#include "ai/aiclassdesc.h"

#include <cstddef>

#include "components/descmgr.h"
#include "components/triggermgr.h"
#include "core/inplay.h"

namespace {

constexpr int kNumFields = 24;
DescriptorEntry gFields[kNumFields];

unsigned ParseFilter(const char* text) { return (unsigned)TriggerMgr::ParseCollisionFilterStr(text); }

DescriptorEntry Ranged(DescriptorEntry e, f32 lo, f32 hi, f32 step) {
  e.minimum = lo;
  e.maximum = hi;
  e.step = step;
  return e;
}

#define O(field) (u32) offsetof(AiClassDesc, field)

void Build() {
  DescriptorEntry* f = gFields;
  *f++ = DescEntry_Group("vision", 0);
  *f++ = Ranged(DescEntry_Float(DESC_COSHALFANGLE, "hfov", O(hfov), 90.0f), 0.0f, 1.0f, 0.002f);
  *f++ = Ranged(DescEntry_Float(DESC_COSANGLE, "vfovupper", O(vfovUpper), 30.0f), 0.0f, 1.0f, 0.002f);
  *f++ = Ranged(DescEntry_Float(DESC_COSANGLE, "vfovlower", O(vfovLower), 60.0f), 0.0f, 1.0f, 0.002f);
  *f++ = DescEntry_Group("worlddb", 0);
  *f++ = Ranged(DescEntry_Float(DESC_FLOAT, "range", O(range), 50.0f), 0.0f, 250.0f, 0.5f);
  *f++ = DescEntry_Group("fade", 0);
  *f++ = Ranged(DescEntry_Float(DESC_FLOAT, "time", O(fadeTime), 0.1f), 0.0f, 3.0f, 0.006f);
  *f++ = DescEntry_Group("avoidance", 0);
  *f++ = Ranged(DescEntry_Float(DESC_FLOAT, "lookahead", O(lookahead), 2.0f), 0.0f, 10.0f, 0.02f);
  *f++ = DescEntry_Group("animation", 0);
  *f++ = Ranged(DescEntry_Int(DESC_BOOL, "useturnanimations", O(useTurnAnimations), 0), 0.0f, 1.0f, 1.0f);
  *f++ = DescEntry_Group("friends", 0);
  *f++ = DescEntry_Parse("faction", O(friendFactions), ParseFilter, 0);
  *f++ = DescEntry_Parse("objects", O(friendObjects), ParseFilter, 0);
  *f++ = DescEntry_Group("enemies", 0);
  *f++ = DescEntry_Parse("faction", O(enemyFactions), ParseFilter, 0);
  *f++ = DescEntry_Parse("objects", O(enemyObjects), ParseFilter, 0);
  *f++ = DescEntry_Group("neutral", 0);
  *f++ = DescEntry_Parse("faction", O(neutralFactions), ParseFilter, 0);
  *f++ = DescEntry_Parse("objects", O(neutralObjects), ParseFilter, 0);
  *f++ = DescEntry_Group("goals", 0);
  *f++ = DescEntry_Int(DESC_CRC, "function", O(goalFunction), 0);
  *f++ = DescEntry_Int(DESC_CRC, "init", O(goalInit), 0);
}

#undef O

// Host: lists the class, one row per record, in the in-play report: named
// by its text when the text reader saw it, else by its name hash (the
// fix-up takes the record as loaded).
void HostNameClass(u32 name, const char* text) { InPlay_Register(INPLAY_AICLASS, name, text); }
void HostListClass(void* record) { InPlay_Register(INPLAY_AICLASS, DescMgr::HostNameOf(record), nullptr); }

}  // namespace

bool AiDesc_Register() {
  Build();
  return DescMgr::RegisterType((int)AICLASSDESC_TYPE, "aiclass", nullptr, HostListClass, sizeof(AiClassDesc), gFields,
                               kNumFields, nullptr) &&
         DescMgr::HostSetNamedFn((int)AICLASSDESC_TYPE, HostNameClass);
}
