// See gameplayutil.h.

#include "gameplay/gameplayutil.h"

#include <cmath>
#include <cstdlib>

#include "components/componentcontainer.h"
#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "core/brixmtx.h"
#include "core/brixrand.h"

// Adds named trigger bits to a container's triggers, draws coarse random numbers, and turns two
// local corners into ordered world bounds. The functions keep no state of their own, but both
// random forms advance the one rand() sequence.
int Gameplay_AddTriggerType(ComponentContainer* container, const char* name, bool all) {
  if (!container) return 0;
  const u32 bits = (u32)TriggerMgr::ParseCollisionFilterStr(name);
  constexpr int kMax = 16;
  Component* found[kMax];
  int n = all ? container->GetAllComponentsByType(TriggerComponent::TYPE, found, kMax) : 0;
  if (!all) {
    found[0] = container->GetComponentByType(TriggerComponent::TYPE);
    n = found[0] ? 1 : 0;
  }
  for (int i = 0; i < n; i++) {
    TriggerComponent* t = static_cast<TriggerComponent*>(found[i]);
    t->AddCollisionFilter(bits);
    t->CommitCollisionFilter();
  }
  return n;
}

float Gameplay_RandU() { return 0.0001f * (float)(rand() % 10001); }

float Gameplay_RandV() { return 0.02f * (float)(rand() % 101 - 50); }

// A turn can swap the corners: after a half turn about Y, (-1, 0, -2) and (1, 3, 2) land at (1, 0,
// 2) and (-1, 3, -2), so each axis is sorted again.
void Gameplay_WorldBox(const ComponentContainer* container, const V_t& lo, const V_t& hi, V_t* min, V_t* max) {
  V_t a = lo, b = hi;
  if (const Mtx_t* m = container ? container->GetCompMtx() : nullptr) {
    Mtx_MulV(m, &lo, &a);
    Mtx_MulV(m, &hi, &b);
  }
  *min = V_t{fminf(a.x, b.x), fminf(a.y, b.y), fminf(a.z, b.z)};
  *max = V_t{fmaxf(a.x, b.x), fmaxf(a.y, b.y), fmaxf(a.z, b.z)};
}
