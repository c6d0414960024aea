// AiSpatialMgr: the owner of the 30 pooled AI agents and of the AI grid.
//
// Every agent sits in exactly one place: the free list, a spawn request, the
// active, the frozen or the fading list (the deferred-removal list is an
// extra mark on an agent of one of those). Lists are unordered arrays with a
// count; removal moves the last entry into the freed slot. Every spatial
// reader (agents, players, avoidance obstacles) is filed in a grid of 8-by-8
// unit cells, cell = floor(x / 8), floor(z / 8), key (cell x << 16) |
// (cell z & 0xFFFF), in a HashFixed of 251 buckets and 300 nodes with
// duplicate keys. A reader past the 255-slot reader list or a grid entry past
// the node pool is refused with a report; nothing is written past a capacity.
// A flush empties the grid; the listed readers (and the players) stay and
// are filed again by the next update, moving or not.
//
// No script runs inside a removal: an agent's callbacks (delete, voice
// finish) are queued. An agent that asks for its own removal while it
// updates (from its goal scripts) is removed once that update returns.
//
// Once a frame the manager measures cell distances from a look-ahead point in
// front of the viewpoint and keeps, freezes or drops every agent by its
// priority, updates the active and fading agents, removes at most one
// deferred agent on odd frames and turns at most one spawn request into an
// agent on even frames (aispawnrequest.cpp). A singleton behind
// spAiSpatialMgr, made by Create or lazily by Update, Render, ReaderAdd and
// the position queries. Main thread only.
//
// Units: aispatialmgr.cpp (lists, grid, the frame), aispawnrequest.cpp
// (spawn requests).
#pragma once

#include "ai/aispatialreader.h"
#include "core/brixmath.h"
#include "core/hostnames.h"
#include "host/types.h"
#include "script/scriptfunctionref.h"
#include "script/vm.h"

class AiNpc;
class Mission;
class RomInstanceStr;
class hkpSimpleShapePhantom;
struct AiClassDesc;
struct HashFixed;

// The script global "aispatialmgr": a locked, empty table while the manager
// lives (made once, while null).
extern HostScriptFunctionRef AiSpatialMgr_pClassTable;

// One queued spawn request: the agent it holds and how to make it.
struct AiCreateRequest {
  AiNpc* agent;
  HostScriptFunctionRef createCb;  // every callback held here is locked
  HostScriptFunctionRef deathCb;
  HostScriptFunctionRef spareCb;  // always empty
  HostScriptFunctionRef deleteCb;
  HostScriptFunctionRef voiceLookup;  // empty: the person's own lookup
  RomInstanceStr* markerInstance;  // kind 1: the marker being waited for
  const AiClassDesc* cls;
  int personDesc;
  int character;
  int animTable;
  int container;  // a container that must exist first, or 0
  int option;
  u8 spare;
  s8 textureIndex;  // -1 lets the person pick a skin
  u8 distanceClass;
  s8 priority;  // also the sort key
  u16 flags;
  u8 visionMode;                   // 0 Normal, 1 Simple, 2 Sphere, other: unchanged
  u8 kind;                         // KIND_MARKER or KIND_POSITION
  hkpSimpleShapePhantom* phantom;  // made on first need; the world holds it
  int phantomTest;
  u32 markerId;
  V_t position;
  f32 angle;
  HostNamesKept hostNames;  // host: the places its names came from, while the record of places is on
};

class AiSpatialMgr {
 public:
  static constexpr int NUM_AGENTS = 30;
  static constexpr int MAX_READERS = 255;
  static constexpr u32 GRID_BUCKETS = 251;
  static constexpr u32 GRID_NODES = 300;
  static constexpr int NUM_THRESHOLDS = 20;
  static constexpr int FAR_LIMIT = 25;
  static constexpr u16 NO_CELL = 0xFFFF;

  // Script globals: the values of the four agent priority levels.
  static constexpr u32 PRIORITY_GLOBALS[4] = {0x78BB8FB2, 0xDBC8634B, 0xE9089828, 0xEA96B56B};
  static constexpr u32 CLASS_GLOBAL = 0x24E11A31;  // "aispatialmgr"

  // EvalCellDeltas results.
  static constexpr char CELL_DROP = 0;
  static constexpr char CELL_FREEZE = 2;
  static constexpr char CELL_ACTIVE = 3;

  // Spawn request kinds and create flags.
  static constexpr u8 KIND_MARKER = 1;
  static constexpr u8 KIND_POSITION = 2;
  static constexpr u16 CREATE_NEVERPHYSICAL = 0x0002;
  static constexpr u16 CREATE_NONPHYSICAL = 0x0004;
  static constexpr u16 CREATE_NOKEYFRAMED = 0x0008;
  static constexpr u16 CREATE_FADEIN = 0x0010;
  static constexpr u16 CREATE_AREAMAP = 0x0080;
  static constexpr u16 CREATE_FLATGROUND = 0x0200;
  static constexpr u16 CREATE_CUTSCENEFREEZE = 0x0400;

  // Null when the agent block or the grid cannot be made (nothing is left
  // made); the existing manager when there is one.
  static AiSpatialMgr* Create();
  static void Destroy();
  static void Flush();
  // Nothing for dt == 0 (a paused frame).
  static void Update(float dt);
  static void Render();

  // 0, with a report, when the 255 slots are taken; the reader is then in
  // neither the list nor the grid. A full grid leaves it listed but unfiled.
  static int ReaderAdd(AiSpatialReader* reader);
  static void ReaderRemove(AiSpatialReader* reader);
  // Files the reader under the cell of its position when that changed.
  static void Rehash(AiSpatialReader* reader);

  // A free agent with the name id, reclaiming one of at most that priority
  // when none is free; null when none can be had.
  static AiNpc* AiAlloc(int nameId, int priority);
  // Removes the agent wherever it is (a queued agent's request is
  // cancelled); returns 1. An agent inside its own update is removed when
  // that update returns.
  static int AiRemove(AiNpc* agent);
  // Marks the agent for removal once unseen; a free agent is refused with a report.
  static void AiRemoveRequest(AiNpc* agent);
  // The first active, then frozen agent with the name id, else null.
  static AiNpc* FindAi(int nameId);
  // Frees up to count agents of priorities 1..maxPriority, lowest first;
  // returns how many were freed.
  static int TryToReclaimAi(int count, unsigned int maxPriority);
  static void InitCamera();

  static int IsPositionClear(const V_t* pos, float radius, int ignorePlayers, unsigned int skipFlags,
                             hkpSimpleShapePhantom* phantom);
  // Host: the radius scans at most AI_MAX_ENEMY_SCAN_CELLS cells each way
  // from the position's cell (256 units); a negative or NaN radius scans that cell only.
  static constexpr int AI_MAX_ENEMY_SCAN_CELLS = 32;
  static int IsPositionClearOfEnemies(const V_t* pos, float radius, unsigned int factionMask);
  static int IsReaderInsideType(AiSpatialReader* reader, AiSpatialReader::SPATIALREADER_TYPES type);

  static char EvalCellDeltas(unsigned short dx, unsigned short dz, char priority, char distanceClass, char unseen,
                             float unseenTime);
  // 0 to 3, or -1 beyond every detail distance.
  static int EvalCellDeltas2LOD(unsigned short dx, unsigned short dz);
  // The absolute cell distances from the look-ahead point.
  static void DeltaPos2Cam(const V_t* pos, short* dx, short* dz);
  // Avoidance of every active agent over the readers of the 3 x 3 cells
  // around it (aiavoid.h).
  static void CalculateFlockAdjustVel();

  // The cell of a position and its grid key.
  static void CellOf(const V_t* pos, s16* cx, s16* cz);
  static u32 GridKey(s16 cx, s16 cz) { return ((u32)(u16)cx << 16) | (u16)cz; }

  // ---- Spawn requests ----------------------------------------------------------
  // Both kinds return 1 when filed, 0 when refused (host addition): an agent
  // already held or never taken is refused with a report and left as it is;
  // any other refused agent (no position, a full queue) goes back to the
  // free list, so the creator must not keep it.
  // Kind 1: at the streamed marker markerId.
  static int AiCreateRequestNormal(AiNpc* agent, const AiClassDesc* cls, int personDesc, int character, int animTable,
                                   int container, int option, int textureIndex, VM::VMObject* createCb,
                                   VM::VMObject* deathCb, VM::VMObject* deleteCb, VM::VMObject* voiceLookup,
                                   int priority, int distanceClass, int flags, int visionMode, int markerId,
                                   int phantomTest);
  // Kind 2: at the position and heading.
  static int AiCreateRequestNormal(AiNpc* agent, const AiClassDesc* cls, int personDesc, int character, int animTable,
                                   int container, int option, int textureIndex, VM::VMObject* createCb,
                                   VM::VMObject* deathCb, VM::VMObject* deleteCb, VM::VMObject* voiceLookup,
                                   int priority, int distanceClass, int flags, int visionMode, const V_t* position,
                                   float angle, int phantomTest);
  static int AiCreateRequestSort(const void* a, const void* b);
  // With cancel the agent is reset and freed too.
  static void AiCreateRequestRemove(unsigned int index, int cancel);
  static void AiCreateRequestPurgeMission(Mission* mission);
  static void AiRemoveAllCreateRequests();
  static void AiCreateRequestProcess();

  static AiSpatialMgr* spAiSpatialMgr;
  static HashFixed* mpHashGrid;

  // ---- Instance (public for the tests) -------------------------------------------
  u8 mnFree = 0;
  u8 mnActive = 0;
  u8 mnReaders = 0;
  u8 mnFrozen = 0;
  u8 mnFading = 0;
  u8 mnSpare = 0;
  u8 mnRequests = 0;
  u8 mnDeferred = 0;
  u32 mnFrame = 0;
  f32 mfFrameTime = 0.0f;
  AiSpatialReader* mapReaders[MAX_READERS] = {};
  AiNpc* mpAgentBlock = nullptr;
  AiNpc* mapFree[NUM_AGENTS] = {};
  AiNpc* mapActive[NUM_AGENTS] = {};
  AiNpc* mapFrozen[NUM_AGENTS] = {};
  AiNpc* mapFading[NUM_AGENTS] = {};
  AiNpc* mapDeferred[NUM_AGENTS] = {};
  AiCreateRequest maRequests[NUM_AGENTS] = {};
  V_t mvLastView = {};
  V_t mvViewBefore = {};
  V_t mvLookAhead = {};
  f32 mfForwardSpeed = 0.0f;
  f32 mfDrift = 0.0f;
  s8 maThresholds[NUM_THRESHOLDS] = {};
  // Host: whether the agent is on the active, frozen or fading list or in a
  // request; whether it is on the free list.
  bool HostHolds(const AiNpc* agent) const;
  bool HostIsFree(const AiNpc* agent) const;
  // Host: the agent inside its own update, and whether it asked for its
  // removal meanwhile (done once the update returns).
  AiNpc* mpRunning = nullptr;
  bool mbRunningRemoved = false;

 private:
  AiSpatialMgr() = default;
  ~AiSpatialMgr() = default;
  bool Build();
  static AiSpatialMgr* Get();

  void UpdateInt();
  void TrackViewpoint(float dt);
  void FlushInt();
  // Takes the agent off its list (the last entry moves into its slot), the
  // grid and the deferred list, then resets and frees it.
  void Drop(AiNpc** list, u8* count, int index);
  void RemoveDeferred(AiNpc* agent);
  // Updates the agent; a removal it asked for meanwhile is done after.
  void RunAgent(AiNpc* agent, int mode, float dt);
  void Unfile(AiSpatialReader* reader);
  void CellDistance(const V_t* pos, u16* dx, u16* dz) const;
  char EvalAgent(AiNpc* agent, u16 dx, u16 dz) const;
  // Gathers at most max readers of the cells cx-r..cx+r by cz-r..cz+r.
  static int Gather(const V_t* pos, int r, AiSpatialReader** out, int max);
  static void RenderCB(void* user);

  void FillRequest(AiCreateRequest* r, AiNpc* agent, const AiClassDesc* cls, int personDesc, int character,
                   int animTable, int container, int option, int textureIndex, VM::VMObject* createCb,
                   VM::VMObject* deathCb, VM::VMObject* deleteCb, VM::VMObject* voiceLookup, int priority,
                   int distanceClass, int flags, int visionMode, int phantomTest);
  void QueueRequest();
  // 1 when the request made its agent (processing stops), else 0.
  int ProcessRequest(int index);
};
