// AiSpatialMgr stand-in: see aispatialmgr.h.

#include "ai/aispatialmgr.h"

namespace {

AiNpc* gTestAgent = nullptr;
AiCreateRequest gLast = {};
bool gHasLast = false;
u32 gAllocId = 0;
int gAllocPriority = 0;

}  // namespace

AiNpc* AiSpatialMgr::AiAlloc(u32 id, int priority) {
  gAllocId = id;
  gAllocPriority = priority;
  AiNpc* a = gTestAgent;
  gTestAgent = nullptr;
  return a;
}

void AiSpatialMgr::AiCreateRequestNormal(AiNpc* agent, const void* aiClass, u32 personDesc, u32 character,
                                         u32 animTable, u32 fumesEmitter, u32 fumesCannon, int texIndex,
                                         VM::VMObject* createCB, VM::VMObject* deathCB, VM::VMObject* deleteCB,
                                         VM::VMObject* voLookup, u32 flags, int visionMode) {
  gLast = AiCreateRequest{agent,       aiClass,    personDesc, character, animTable, fumesEmitter,
                          fumesCannon, texIndex,   createCB,   deathCB,   deleteCB,  voLookup,
                          flags,       visionMode, 0,          {0, 0, 0}, 0.0f};
  gHasLast = true;
}

void AiSpatialMgr::AiCreateRequestNormal(AiNpc* agent, const void* aiClass, u32 personDesc, u32 character,
                                         u32 animTable, u32 fumesEmitter, u32 fumesCannon, int texIndex,
                                         VM::VMObject* createCB, VM::VMObject* deathCB, VM::VMObject* deleteCB,
                                         VM::VMObject* voLookup, u32 flags, int visionMode, const V_t* position,
                                         float heading) {
  AiCreateRequestNormal(agent, aiClass, personDesc, character, animTable, fumesEmitter, fumesCannon, texIndex, createCB,
                        deathCB, deleteCB, voLookup, flags, visionMode);
  gLast.hasPosition = 1;
  gLast.position = *position;
  gLast.heading = heading;
}

void AiSpatialMgr::AiRemoveAllCreateRequests() { gHasLast = false; }
void AiSpatialMgr::AiCreateRequestPurgeMission(Mission*) {}
void AiSpatialMgr::InitCamera() {}

void AiSpatialMgr::HostSetTestAgent(AiNpc* agent) { gTestAgent = agent; }
const AiCreateRequest* AiSpatialMgr::HostLastRequest() { return gHasLast ? &gLast : nullptr; }
u32 AiSpatialMgr::HostLastAllocId() { return gAllocId; }
int AiSpatialMgr::HostLastAllocPriority() { return gAllocPriority; }
