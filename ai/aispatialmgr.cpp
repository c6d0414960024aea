// AiSpatialMgr stand-in: see aispatialmgr.h.

#include "ai/aispatialmgr.h"

PersonSim* AiSpatialMgr::AiAlloc(u32, int) { return nullptr; }
void AiSpatialMgr::AiRemoveAllCreateRequests() {}
void AiSpatialMgr::AiCreateRequestPurgeMission(Mission*) {}
void AiSpatialMgr::InitCamera() {}
