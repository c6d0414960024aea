// AiSpatialMgr's spawn requests: a creator takes a free agent (AiAlloc) and
// files a request that holds it; on even frames AiCreateRequestProcess turns
// at most one request into a living agent. The queue keeps requests of
// priority below 1 first, so they are walked (last to first) after all
// others. A request that cannot be met is dropped silently and its agent
// freed; a request that must wait is tried again on the next processing
// frame. Every callback a request holds is locked. Main thread only.

#include <cmath>
#include <cstdlib>
#include <utility>

#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "character/personsim.h"
#include "character/personsimmgr.h"
#include "components/componentcontainermgr.h"
#include "components/descmgr.h"
#include "components/havokphysics.h"
#include "core/brixmtx.h"
#include "core/hostnames.h"
#include "core/reversecrc32mgr.h"
#include "core/rominstance.h"
#include "core/streamunittypes.h"
#include "host/os.h"

namespace {

constexpr float kSpotRadius = 0.6f;
constexpr float kPhantomRaise = 1.2f;
constexpr unsigned kPhantomFilter = 18;
constexpr float kSpawnRaise = 0.025f;
constexpr int kWaitingClass = 4;
constexpr int kVisionModes[3] = {AiWorldDb::VISION_NORMAL, AiWorldDb::VISION_SIMPLE, AiWorldDb::VISION_SPHERE};

// Stable, as the queue order of equal keys is kept; the records hold locks,
// so they are moved, never copied byte by byte.
void SortRequests(AiCreateRequest* a, int n) {
  for (int i = 1; i < n; i++)
    for (int j = i; j > 0 && AiSpatialMgr::AiCreateRequestSort(&a[j - 1], &a[j]) > 0; j--) std::swap(a[j - 1], a[j]);
}

// Host: the first agent of each class is logged once a run, the class by
// its desc name (records of a load group may come and go, names stay).
constexpr int kLoggedSpawnClasses = 32;
u32 gaSpawnedClasses[kLoggedSpawnClasses];
int gnSpawnedClasses = 0;

void HostLogFirstSpawn(const AiClassDesc* cls) {
  const u32 name = DescMgr::HostNameOf(cls);
  for (int i = 0; i < gnSpawnedClasses; i++)
    if (gaSpawnedClasses[i] == name) return;
  if (gnSpawnedClasses == kLoggedSpawnClasses) return;
  gaSpawnedClasses[gnSpawnedClasses++] = name;
  char hex[16];
  OSReport("AiSpatialMgr: first spawn of class %s\n", Keystone::NameOrHex(name, hex));
}

}  // namespace

// ---- Filing and removing -------------------------------------------------------

void AiSpatialMgr::FillRequest(AiCreateRequest* r, AiNpc* agent, const AiClassDesc* cls, int personDesc, int character,
                               int animTable, int container, int option, int textureIndex, VM::VMObject* createCb,
                               VM::VMObject* deathCb, VM::VMObject* deleteCb, VM::VMObject* voiceLookup, int priority,
                               int distanceClass, int flags, int visionMode, int phantomTest) {
  *r = AiCreateRequest{};
  r->agent = agent;
  r->createCb.Set(createCb);
  r->deathCb.Set(deathCb);
  r->deleteCb.Set(deleteCb);
  r->voiceLookup.Set(voiceLookup);
  r->cls = cls;
  r->personDesc = personDesc;
  r->character = character;
  r->animTable = animTable;
  r->container = container;
  r->option = option;
  r->textureIndex = (s8)textureIndex;
  r->distanceClass = (u8)distanceClass;
  r->priority = (s8)priority;
  r->flags = (u16)flags;
  r->visionMode = (u8)visionMode;
  r->phantomTest = phantomTest;
  // Host: the names looked up when the request is met come from the places
  // the filer's call (a native's, or a spawner's settings handed again)
  // handed them from.
  if (gHostNamesRecording) {
    for (const int name : {personDesc, character, animTable}) r->hostNames.KeepFromCall((u32)name, "descriptor");
    r->hostNames.KeepFromCall((u32)option, "marker");  // the person's thrown object (a mission's fumes cannon)
  }
}

void AiSpatialMgr::QueueRequest() {
  mnRequests++;
  SortRequests(maRequests, mnRequests);
}

// The record a request for the agent fills, or null when the request is
// refused: an agent that already lives or is queued (filed twice) is left
// where it is, with a report; any other refused agent is given back to the
// free list, since its creator took it for this request.
static AiCreateRequest* NextRequest(AiSpatialMgr* m, AiNpc* agent, bool hasSpot) {
  if (!m || !agent) return nullptr;
  const bool held = m->HostHolds(agent);
  if (held || m->HostIsFree(agent)) {
    OSReport("AiSpatialMgr::AiCreateRequestNormal - Error, the agent (slot %d) is %s\n", (int)agent->mVars.mnSlot,
             held ? "already held: filed twice" : "free: never taken");
    return nullptr;
  }
  if (hasSpot && m->mnRequests < AiSpatialMgr::NUM_AGENTS) return &m->maRequests[m->mnRequests];
  if (hasSpot)
    OSReport("AiSpatialMgr::AiCreateRequestNormal - Error, all %d requests are taken\n", AiSpatialMgr::NUM_AGENTS);
  else
    OSReport("AiSpatialMgr::AiCreateRequestNormal - Error, no spawn position\n");
  agent->Remove();
  m->mapFree[m->mnFree++] = agent;
  return nullptr;
}

int AiSpatialMgr::AiCreateRequestNormal(AiNpc* agent, const AiClassDesc* cls, int personDesc, int character,
                                        int animTable, int container, int option, int textureIndex,
                                        VM::VMObject* createCb, VM::VMObject* deathCb, VM::VMObject* deleteCb,
                                        VM::VMObject* voiceLookup, int priority, int distanceClass, int flags,
                                        int visionMode, int markerId, int phantomTest) {
  AiSpatialMgr* m = spAiSpatialMgr;
  AiCreateRequest* r = NextRequest(m, agent, true);
  if (!r) return 0;
  m->FillRequest(r, agent, cls, personDesc, character, animTable, container, option, textureIndex, createCb, deathCb,
                 deleteCb, voiceLookup, priority, distanceClass, flags, visionMode, phantomTest);
  r->kind = KIND_MARKER;
  r->markerId = (u32)markerId;
  r->hostNames.FromCall((u32)markerId, "marker");
  m->QueueRequest();
  return 1;
}

int AiSpatialMgr::AiCreateRequestNormal(AiNpc* agent, const AiClassDesc* cls, int personDesc, int character,
                                        int animTable, int container, int option, int textureIndex,
                                        VM::VMObject* createCb, VM::VMObject* deathCb, VM::VMObject* deleteCb,
                                        VM::VMObject* voiceLookup, int priority, int distanceClass, int flags,
                                        int visionMode, const V_t* position, float angle, int phantomTest) {
  AiSpatialMgr* m = spAiSpatialMgr;
  AiCreateRequest* r = NextRequest(m, agent, position != nullptr);
  if (!r) return 0;
  m->FillRequest(r, agent, cls, personDesc, character, animTable, container, option, textureIndex, createCb, deathCb,
                 deleteCb, voiceLookup, priority, distanceClass, flags, visionMode, phantomTest);
  r->kind = KIND_POSITION;
  r->position = *position;
  r->angle = angle;
  m->QueueRequest();
  return 1;
}

int AiSpatialMgr::AiCreateRequestSort(const void* a, const void* b) {
  bool la = static_cast<const AiCreateRequest*>(a)->priority < 1;
  bool lb = static_cast<const AiCreateRequest*>(b)->priority < 1;
  return la == lb ? 0 : la ? -1 : 1;
}

void AiSpatialMgr::AiCreateRequestRemove(unsigned int index, int cancel) {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m || index >= m->mnRequests) return;
  AiCreateRequest* r = &m->maRequests[index];
  if (cancel && r->agent) {
    m->RemoveDeferred(r->agent);  // a freed agent keeps no removal mark
    r->agent->Remove();
    m->mapFree[m->mnFree++] = r->agent;
  }
  if (r->phantom) {
    if (hkpWorld* w = r->phantom->getWorld()) w->removePhantom(r->phantom);
    r->phantom->removeReference();
    r->phantom = nullptr;
  }
  if (r->markerInstance) r->markerInstance->Delete(0);
  r->markerInstance = nullptr;
  *r = std::move(m->maRequests[--m->mnRequests]);  // the removed record's callbacks are released
  m->maRequests[m->mnRequests] = AiCreateRequest{};
  SortRequests(m->maRequests, m->mnRequests);
}

void AiSpatialMgr::AiCreateRequestPurgeMission(Mission* mission) {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return;
  for (int i = m->mnRequests - 1; i >= 0; i--) {
    AiNpc* a = m->maRequests[i].agent;
    if (a && a->mpMission == mission) a->RemMission();
  }
}

void AiSpatialMgr::AiRemoveAllCreateRequests() {
  AiSpatialMgr* m = spAiSpatialMgr;
  while (m && m->mnRequests) AiCreateRequestRemove(m->mnRequests - 1u, 1);
}

// ---- Processing ----------------------------------------------------------------

void AiSpatialMgr::AiCreateRequestProcess() {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return;
  for (int i = m->mnRequests - 1; i >= 0; i--) {
    if (i >= m->mnRequests) continue;  // a removal shortened the queue
    if (m->ProcessRequest(i)) return;
  }
}

int AiSpatialMgr::ProcessRequest(int index) {
  AiCreateRequest* r = &maRequests[index];
  HostNamesHandAgain again(r->hostNames);  // its names, from where its filer had them
  AiNpc* agent = r->agent;
  agent->AiSpatialReader::mnFlags &= (u8)~AiSpatialReader::FLAG_NONPHYSICAL;
  PersonSimMgr::PersonSimCreateParams params;
  params.Init(r->priority < 2 ? 0 : 1, r->personDesc, r->character, r->animTable, r->textureIndex, 0, r->container,
              r->option, (r->flags & CREATE_NOKEYFRAMED) ? 0 : 1, r->voiceLookup.Get(), agent);

  V_t spot;
  float heading;
  if (r->kind == KIND_MARKER) {
    if (!r->markerInstance) r->markerInstance = RomInstanceStr::Create(r->markerId, 0, 0);
    const RomInstance* inst = r->markerInstance ? r->markerInstance->RomInstance() : nullptr;
    if (!inst) return 0;
    Q_t q;
    Mtx_t rot;
    RomInstance_Position(inst, &spot);
    RomInstance_Rotation(inst, &q);
    Mtx_Q(&rot, &q);
    heading = atan2f(rot.m[2][2], rot.m[2][0]);
    r->markerInstance->Delete(0);
    r->markerInstance = nullptr;
  } else if (r->kind == KIND_POSITION) {
    spot = r->position;
    heading = r->angle;
  } else {
    return 0;
  }

  if (r->container && !ComponentContainerMgr::HostProbeFindContainer(r->container)) return 0;

  u16 dx, dz;
  CellDistance(&spot, &dx, &dz);
  char placed = EvalCellDeltas(dx, dz, (char)r->priority, (char)r->distanceClass, 0, 0.0f);
  if (placed == CELL_DROP) {
    AiCreateRequestRemove((unsigned)index, 1);
    return 0;
  }

  if (r->phantomTest && !r->phantom) {
    if (hkpWorld* w = HavokPhysics::GetWorld()) {
      hkpSphereShape* ball = new hkpSphereShape(kSpotRadius);
      r->phantom = new hkpSimpleShapePhantom(
          ball, hkTransform(hkQuaternion(0, 0, 0, 1), hkVector4(spot.x, spot.y + kPhantomRaise, spot.z)),
          kPhantomFilter);
      ball->removeReference();
      w->addPhantom(r->phantom);
    }
  }

  if (!(r->flags & CREATE_NONPHYSICAL) &&
      !IsPositionClear(&spot, kSpotRadius, 0, AiSpatialReader::FLAG_NONPHYSICAL, r->phantom)) {
    if (r->distanceClass != kWaitingClass || r->phantomTest) AiCreateRequestRemove((unsigned)index, 1);
    return 0;
  }

  PersonSim* person;
  if (r->flags & CREATE_NONPHYSICAL) {
    agent->mnFlags |= AiNpc::FLAG_NONPHYSICAL;
    agent->AiSpatialReader::mnFlags |= AiSpatialReader::FLAG_NONPHYSICAL;
    person = PersonSimMgr::GetPersonSimNonPhysical(&spot, heading, &params);
  } else {
    spot.y += kSpawnRaise;
    if (r->flags & CREATE_NEVERPHYSICAL) agent->mnFlags |= AiNpc::FLAG_NEVERPHYSICAL;
    person = PersonSimMgr::GetPersonSim(&spot, heading, &params);
  }
  if (!person) {
    AiCreateRequestRemove((unsigned)index, 1);
    return 0;
  }

  agent->PersonUse(person, (r->flags & CREATE_FADEIN) ? 1 : 0);
  agent->CreateClass(r->cls);
  agent->mVars.mpVoiceLookup.Set(r->voiceLookup ? r->voiceLookup.Get() : person->mpVOLookupTable);

  if (r->flags & CREATE_CUTSCENEFREEZE) agent->mnFlags |= AiNpc::FLAG_CUTSCENEFREEZE;
  agent->mfUnseenTime = 0.0f;
  agent->mVars.mvHomePos = spot;
  agent->mVars.mfHomeAngle = heading;
  agent->mnDistanceClass = r->distanceClass;
  agent->SetPrio((unsigned char)r->priority);
  if (r->visionMode < 3) agent->mWorldDb.SetVisionMode(kVisionModes[r->visionMode]);
  if (r->flags & CREATE_FLATGROUND)
    agent->ConnectToPosition(&spot);
  else if (r->flags & CREATE_AREAMAP)
    agent->ConnectToAreaMap(&spot);

  Rehash(agent);
  if (placed == CELL_ACTIVE) {
    u16 ax = 0, az = 0;
    if (const V_t* at = agent->GetPosition()) CellDistance(at, &ax, &az);
    agent->mnDetailLevel = (s8)EvalCellDeltas2LOD(ax, az);
    mapActive[mnActive++] = agent;
  } else {
    agent->Freeze();
    mapFrozen[mnFrozen++] = agent;
  }
  HostLogFirstSpawn(r->cls);
  agent->CreateZephyr(r->createCb.Get(), r->deathCb.Get(), r->deleteCb.Get());
  AiCreateRequestRemove((unsigned)index, 0);
  return 1;
}
