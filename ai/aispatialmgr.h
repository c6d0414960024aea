// AiSpatialMgr: AI agent allocation and creation requests. Least stand-in
// until the spatial manager is built: no agent is free unless a test hands
// one out, and a creation request is only recorded. Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"
#include "script/vm.h"

class AiNpc;
class Mission;

// Host: what one creation request carried (the stand-in keeps the last one).
struct AiCreateRequest {
  AiNpc* agent;
  const void* aiClass;  // the "aiclass" desc
  u32 personDesc, character, animTable, fumesEmitter, fumesCannon;
  s32 texIndex;
  VM::VMObject* createCB;
  VM::VMObject* deathCB;
  VM::VMObject* deleteCB;
  VM::VMObject* voLookup;
  u32 flags;
  s32 visionMode;
  s32 hasPosition;
  V_t position;
  f32 heading;
};

class AiSpatialMgr {
 public:
  // A free agent for the id, or null (the test agent once, else null).
  static AiNpc* AiAlloc(u32 id, int priority);
  // Queues the agent's creation (here: records it).
  static void AiCreateRequestNormal(AiNpc* agent, const void* aiClass, u32 personDesc, u32 character, u32 animTable,
                                    u32 fumesEmitter, u32 fumesCannon, int texIndex, VM::VMObject* createCB,
                                    VM::VMObject* deathCB, VM::VMObject* deleteCB, VM::VMObject* voLookup, u32 flags,
                                    int visionMode);
  // The same at a position and heading.
  static void AiCreateRequestNormal(AiNpc* agent, const void* aiClass, u32 personDesc, u32 character, u32 animTable,
                                    u32 fumesEmitter, u32 fumesCannon, int texIndex, VM::VMObject* createCB,
                                    VM::VMObject* deathCB, VM::VMObject* deleteCB, VM::VMObject* voLookup, u32 flags,
                                    int visionMode, const V_t* position, float heading);
  // Drops every queued request (here: forgets the recorded one).
  static void AiRemoveAllCreateRequests();
  static void AiCreateRequestPurgeMission(Mission* mission);
  // Resets the stored camera and player positions (none are kept).
  static void InitCamera();

  // Host: test hook. The next AiAlloc hands out agent (then null again);
  // the last request, or null when none is recorded; the id and priority of
  // the last AiAlloc.
  static void HostSetTestAgent(AiNpc* agent);
  static const AiCreateRequest* HostLastRequest();
  static u32 HostLastAllocId();
  static int HostLastAllocPriority();
};
