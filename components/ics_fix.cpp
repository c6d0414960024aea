// The data-set fix-up of collision hull sets (see components/ics_fix.h).

#include "components/ics_fix.h"

#include "components/havokphysics.h"
#include "host/os.h"

int Dataset_FixICS(void* record, u32 key, u32 size, void*) {
  if (HavokPhysics::CheckShapeStream(record, size)) return 1;
  OSReport("Dataset_FixICS - Error, hull set %08x refused\n", key);
  return 0;
}
