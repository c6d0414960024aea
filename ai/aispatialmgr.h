// AiSpatialMgr: AI person allocation and creation requests. Least stand-in
// until the spatial manager is built: no AI person is ever free, so nothing
// is queued. Main thread only.
#pragma once

#include "host/types.h"

class PersonSim;
class Mission;

class AiSpatialMgr {
 public:
  // A free AI person for the id, or null (always null).
  static PersonSim* AiAlloc(u32 id, int priority);
  static void AiRemoveAllCreateRequests();
  static void AiCreateRequestPurgeMission(Mission* mission);
  // Resets the stored camera and player positions (none are kept).
  static void InitCamera();
};
