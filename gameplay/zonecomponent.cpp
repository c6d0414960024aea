// Zone component: world-space box of a zone. Main thread only.
#include "gameplay/zonecomponent.h"

void ZoneComponent::GetAABBMinMax(V_t& min, V_t& max) const {
  min = mMin;
  max = mMax;
}
