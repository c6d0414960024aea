// ROM instances (placed objects of the level data), the city's grid
// definition with its instance slots, and the object factory that turns a
// placed instance into a component container.
//
// Byte order: a RomInstance keeps its baked (big-endian) layout in memory,
// read through the accessors below, except the five lookup slots (host
// Ptr32, filled by RomInstance_SetLookups), the tracks of kinds 21-25 (host
// order after RomInstance_FixLookups: the animation controller's position,
// rotation, scale and note tracks, and the kind-24 spline, path or rail
// read through RomInstance_Track) and, in resident data, word 0 of mesh and
// collision entries (host Ptr32, set by Dataset_FixInstance). A
// record from outside is checked once with RomInstance_Check before use:
// every entry then lies inside the stream, and children, cell-info and
// component-override entries are whole.
//
// A GridDefinition is converted to host order in place by
// GridDefinition_Load; its instance slots are the city's run-time state.
//
// Main thread only.
#pragma once

#include "core/brixmath.h"
#include "core/ptr32.h"
#include "core/stream_mem_alloc.h"
#include "host/types.h"

class ComponentContainer;
class RomInstanceStr;
struct AnimTrack;
struct ComponentHeader;

constexpr u32 ROMINSTANCE_HEADER_SIZE = 108;
constexpr u32 ROMINSTANCE_NUM_LOOKUPS = 5;
constexpr u32 ROMINSTANCE_FIRST_LOOKUP_KIND = 21;

enum RomEntryKind : u32 {
  ROMENTRY_MESH = 0,
  ROMENTRY_MESH_ALT = 1,
  ROMENTRY_ICS = 2,
  ROMENTRY_LIGHT = 4,
  ROMENTRY_CAMERA = 5,
  ROMENTRY_TREE = 12,
  ROMENTRY_COMPONENTS = 14,
  ROMENTRY_CELLINFO = 19,
  ROMENTRY_CHILDREN = 20,
  ROMENTRY_ANIM_POSITION = 21,  // the animation controller's tracks (AnimCtrl2), AnimTracks in place;
  ROMENTRY_ANIM_ROTATION = 22,  // the controller takes each track's role from its key type, the
  ROMENTRY_ANIM_SCALE = 23,     // baker writes each role under its own kind
  ROMENTRY_TRACK = 24,          // an AnimTrack (a spline, a path, a rail) in place
  ROMENTRY_ANIM_NOTES = 25,
};

struct RomInstance {
  u8 head[56];                                  // id, kind, class, activation, 8, archetype, position, rotation
  Ptr32<void> lookup[ROMINSTANCE_NUM_LOOKUPS];  // data of the entries of kinds 21-25 (host order)
  u8 tail[32];                                  // ordering value, box, stream length in words
};
static_assert(sizeof(RomInstance) == ROMINSTANCE_HEADER_SIZE);

// True when size bytes hold a sound record (reported otherwise): the header,
// an entry stream inside size whose entries each have a length of at least 2
// words and end inside the stream, and whole entries of the kinds read here.
bool RomInstance_Check(const void* record, u32 size);
// Fills the five lookup slots from the entry stream (null when absent).
void RomInstance_SetLookups(RomInstance* inst);
// RomInstance_SetLookups, and the track of each of the kinds 21-25 converted
// to host order in place, once per arrival of the bytes: a slot that
// already names its entry was fixed before and keeps its converted track
// (the baked slots are null). A track that does not fit its entry is
// reported and its slot cleared.
void RomInstance_FixLookups(RomInstance* inst);
// The converted kind-24 track (a spline, path or rail), or null when the
// record has none, its track was refused, or inst is null.
const AnimTrack* RomInstance_Track(const RomInstance* inst);

u32 RomInstance_Id(const RomInstance* inst);
u32 RomInstance_Kind(const RomInstance* inst);
u32 RomInstance_ClassId(const RomInstance* inst);
u32 RomInstance_ActivationId(const RomInstance* inst);
u32 RomInstance_Archetype(const RomInstance* inst);
void RomInstance_Position(const RomInstance* inst, V_t* out);
void RomInstance_Rotation(const RomInstance* inst, Q_t* out);
f32 RomInstance_Order(const RomInstance* inst);
void RomInstance_Bounds(const RomInstance* inst, V_t* min, V_t* max);
u32 RomInstance_NumWords(const RomInstance* inst);

// Entry readers: each walks the stream from its start.
const u8* RomInstance_FirstEntry(const RomInstance* inst);
u32 RomEntry_Kind(const u8* entry);
u32 RomEntry_Length(const u8* entry);
const u8* SkipStreamEntry(const u8* entry);
// The data of the first entry of that kind, or null.
u8* RomInstance_FindStreamEntry(const RomInstance* inst, u32 kind);
u8* RomInstance_Camera(const RomInstance* inst);
u8* RomInstance_Light(const RomInstance* inst);
// {u32 city cell id, u32 AI map cell id}, big-endian; or null.
u8* RomInstance_CellInfo(const RomInstance* inst);
// {u32 count, count x u32 ids}, big-endian; or null.
u8* RomInstance_Children(const RomInstance* inst);
u32 RomInstance_NumChildren(const RomInstance* inst);
// Child i (below RomInstance_NumChildren).
u32 RomInstance_Child(const RomInstance* inst, u32 i);
u32 RomInstance_MeshName(const RomInstance* inst);
u32 RomInstance_IcsName(const RomInstance* inst);
// The override list, or null when absent or empty (length 2).
const ComponentHeader* RomInstance_Components(const RomInstance* inst);

// Baked halo record, big-endian, used in place: position (3 x f32), fade
// value (f32, 0 = off), direction (3 x f32), halo desc id (u32).
struct RomHalo {
  u8 data[32];
};
static_assert(sizeof(RomHalo) == 32);
// The fade value moves from `from` toward `to` without passing it.
void RomHalo_FadeOn(RomHalo* halo, f32 from, f32 to, f32 duration, f32 dt);

// Collision-shape stream navigation (hull fields: the physics shape builder).
const u8* HavokData_GetHeader(const void* data);
const u8* HavokData_GetFirstMesh(const void* header);
const u8* HavokData_GetNextMesh(const u8* hull);
const u8* HavokDataHull_GetFourVert(const u8* hull, u32 i);
const u8* HavokDataHull_GetPlane(const u8* hull, u32 i);

// ---- Grid definition ---------------------------------------------------------

// One placed instance the city grid may create. refs: active physical cells
// that count it, plus locks.
struct CityGridInstance {
  u32 id;
  u16 refs;
  u8 renderStamp;
  u8 unused;
  Ptr32<ComponentContainer> container;
};
static_assert(sizeof(CityGridInstance) == 12);

static_assert(sizeof(StreamPoolBin) == 8, "a grid's pool bin is {u32 size, u16 count, u16}");

struct GridDefinition {
  u32 numInstances;
  Ptr32<CityGridInstance> instances;
  u16 numBins;
  u8 fullCount;
  u8 pad;
  Ptr32<StreamPoolBin> bins;
};
static_assert(sizeof(GridDefinition) == 16);

// Checks a baked grid of size bytes and converts it in place; null
// (reported) when the counts do not fit.
GridDefinition* GridDefinition_Load(void* record, u32 size);
// The slot of that instance id (a linear search), or null.
CityGridInstance* GridDefinition_FindInstanceIndex(GridDefinition* grid, u32 id);
// The slot of index i, or null when out of range.
CityGridInstance* GridDefinition_Slot(GridDefinition* grid, u32 i);

// Data-set fix-ups of ROM instances (slot 14) and city grids (slot 5), in
// the per-record form (record, key, size, data set): 0 refuses the record.
int Dataset_FixInstance(void* record, u32 key, u32 size, void* dataset);
int Dataset_FixGrid(void* record, u32 key, u32 size, void* dataset);

// ---- Object factory --------------------------------------------------------------

class FactoryMgr {
 public:
  // The active-object callback (the mission manager's); null clears it.
  static void RegisterActiveCB(int (*cb)(u32 activationId));
  // The container of the unit's instance, or null when the callback refuses
  // it, the instance makes no object, the record is not usable or the
  // archetype is unknown.
  static ComponentContainer* CreateObj(RomInstanceStr* unit, CityGridInstance* slot, u32 flags);

 private:
  static int (*mpActiveCB)(u32);
};
