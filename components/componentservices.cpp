// Least stand-ins of the core services (see componentservices.h).

#include "components/componentservices.h"

// Each lookup answers null and each state change does nothing, so callers see no instance, no
// component headers and no children, and no reference or lock is counted.
RomInstance* CompSvc_RomInstance(RomInstanceStr*) { return nullptr; }
void CompSvc_AddRef(RomInstanceStr*) {}
void CompSvc_DropRef(RomInstanceStr*) {}
const ComponentHeader* CompSvc_Components(const RomInstance*) { return nullptr; }
const u32* CompSvc_Children(const RomInstance*) { return nullptr; }
RomInstanceStr* CompSvc_CreateEntry(u32) { return nullptr; }
void CompSvc_LockCity(CityGridInstance*, bool) {}
void CompSvc_SetObjectDynamicState(CityGridInstance*, int) {}
