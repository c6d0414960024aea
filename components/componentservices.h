// What the component framework needs of the core's stream units and city
// manager, in one place. The core's ROM-instance units and city manager are
// not part of the build yet: these least stand-ins report no resident ROM
// instance and no city, and take no references; they forward to
// RomInstanceStr, StreamDataEntry and CityMgrPub once those exist.
//
// Main thread only.
#pragma once

#include "host/types.h"

class RomInstanceStr;
struct RomInstance;
struct CityGridInstance;
struct ComponentHeader;

// RomInstanceStr::RomInstance(): the resident record, or null.
RomInstance* CompSvc_RomInstance(RomInstanceStr* entry);
// One more reference on the unit / StreamDataEntry::Delete(0).
void CompSvc_AddRef(RomInstanceStr* entry);
void CompSvc_DropRef(RomInstanceStr* entry);
// RomInstance_Components and RomInstance_Children.
const ComponentHeader* CompSvc_Components(const RomInstance* inst);
const u32* CompSvc_Children(const RomInstance* inst);
// RomInstanceStr::Create(id, 0, 0).
RomInstanceStr* CompSvc_CreateEntry(u32 id);
// CityMgrPub::LockObject / UnlockObject / SetObjectDynamicState.
void CompSvc_LockCity(CityGridInstance* instance, bool lock);
void CompSvc_SetObjectDynamicState(CityGridInstance* instance, int dynamic);
