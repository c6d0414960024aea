// ROM instance readers and checks, the grid definition and the object
// factory (see core/rominstance.h).

#include "core/rominstance.h"

#include <cstring>

#include "components/componentcontainermgr.h"
#include "components/componentsettings.h"
#include "core/bereader.h"
#include "core/byteorder.h"
#include "core/dataset.h"
#include "core/streamunittypes.h"
#include "gfx/animtrack.h"
#include "host/os.h"

namespace {

// Where the header's fields start (see RomInstance).
constexpr u32 kKindAt = 4, kClassAt = 8, kActivationAt = 12, kArchetypeAt = 24, kPositionAt = 28,
              kRotationAt = 40, kOrderAt = 76, kBoundsAt = 80, kNumWordsAt = 104;
// The length counts these two words as well: a length of 2 is an entry without data, and a length
// of 0 would keep a walk on the same entry for ever.
constexpr u32 kEntryHeadSize = 8;  // an entry: u32 kind, u32 length in words, then its data
constexpr u32 kHaloFadeAt = 12;
// A collision-shape stream: a 64-byte header, then hulls. A hull: a 44-byte head {u32 four-vertex
// blocks, u32, u32 planes, ...}, the blocks (48 bytes each), the planes (16).
constexpr u32 kShapeHeaderSize = 64, kHullHeadSize = 44, kFourVertSize = 48, kPlaneSize = 16;

const u8* Bytes(const RomInstance* inst) { return reinterpret_cast<const u8*>(inst); }

// The instance's header with the cursor at offset at.
HostBEReader HeadAt(const RomInstance* inst, u32 at) {
  // The reader spans the header only; the entry stream behind it needs readers of its own.
  HostBEReader r(inst, ROMINSTANCE_HEADER_SIZE, "RomInstance");
  r.Seek(at);
  return r;
}

struct EntryHead {
  u32 kind, length;
};

EntryHead ReadEntryHead(const u8* entry) {
  HostBEReader r(entry, kEntryHeadSize, "RomEntry");
  EntryHead h;
  h.kind = r.U32();
  h.length = r.U32();
  return h;
}

// The name word of a mesh or collision entry's data {u32 resolved target, u32 name}.
u32 EntryName(const u8* data) {
  HostBEReader r(data, 8, "RomEntry");
  r.U32();
  return r.U32();
}

// The lookup kinds' roles: 21 position, 22 rotation, 23 scale (the animator's
// controller takes each track's role from its key type), 24 a curve of
// values (splines, paths, rails), 25 notes. A key type serves its kind's
// role only with a value for it.
bool TrackServesKind(const AnimTrack* track, u32 kind) {
  const AnimKeyType_t type = AnimTrack_Type(track);
  const AnimTrackRole_t role = AnimKeyType_HostRole(type);
  switch (kind) {
    case 21: return role == ANIMTRACK_ROLE_POSITION && AnimKeyType_NumFloats(type) > 0;
    case 22: return role == ANIMTRACK_ROLE_ROTATION;
    case 23: return role == ANIMTRACK_ROLE_SCALE;
    case 24: return role != ANIMTRACK_ROLE_NOTES && AnimKeyType_NumFloats(type) > 0;
    default: return role == ANIMTRACK_ROLE_NOTES;
  }
}

struct HullCounts {
  u32 blocks, planes;
};

HullCounts ReadHullCounts(const u8* hull) {
  HostBEReader r(hull, kHullHeadSize, "HavokDataHull");
  HullCounts c;
  c.blocks = r.U32();
  r.U32();
  c.planes = r.U32();
  return c;
}

// A component-override list of len bytes: every record inside it, the last
// one marked.
bool OverridesWhole(const u8* data, u32 len) {
  u32 at = 0;
  // The whole header must fit before its distance is read.
  while (at + sizeof(ComponentHeader) <= len) {
    const ComponentHeader* h = reinterpret_cast<const ComponentHeader*>(data + at);
    u32 d = ReadBE16(h->distance);
    // A distance of at least one header makes the walk advance, a multiple of 4 keeps the next
    // header aligned, and the last test keeps the record inside the list.
    if (d < sizeof(ComponentHeader) || d % 4 != 0 || at + d > len) return false;
    if (h->flags & COMPONENTHEADER_LAST) return true;
    at += d;
  }
  // Running out of bytes before the marked record is a refusal, because RomInstance_Components
  // hands the list out without its length.
  return false;
}

}  // namespace

// Must pass before the other functions are used on a record: RomInstance_FindStreamEntry and
// Dataset_FixInstance step by the entries' lengths without testing them.
bool RomInstance_Check(const void* record, u32 size) {
  if (!record || size < ROMINSTANCE_HEADER_SIZE)
    return HostBEReader::Refuse("RomInstance", "instance %08x refused: short record", 0);
  HostBEReader r(record, size, "RomInstance_Check");
  // Read ahead of the remaining tests so that their messages can name the instance.
  u32 id = r.U32();
  if (reinterpret_cast<uintptr_t>(record) % 4 != 0)
    return HostBEReader::Refuse("RomInstance", "instance %08x refused: misaligned", id);
  r.Seek(kNumWordsAt);
  u32 words = r.U32();
  // The product is taken in 64 bits; in 32 bits a count of 0x40000000 words would wrap to 0 bytes
  // and pass.
  if ((u64)words * 4 > r.Left())
    return HostBEReader::Refuse("RomInstance", "instance %08x refused: entry stream past the record", id);
  HostBEReader stream = r.Sub(ROMINSTANCE_HEADER_SIZE, 4ull * words);
  // Counts in words. With 5 words and entries of length 2 and 3, at goes 0, 2, 5 and the walk ends
  // exactly at the end of the stream.
  for (u32 at = 0; at < words;) {
    if (words - at < 2) return HostBEReader::Refuse("RomInstance", "instance %08x refused: cut entry", id);
    stream.Seek(4ull * at);
    u32 kind = stream.U32();
    u32 len = stream.U32();
    // Comparing with words - at cannot wrap, as at + len could, and it keeps at from ever passing
    // words.
    if (len < 2 || len > words - at)
      return HostBEReader::Refuse("RomInstance", "instance %08x refused: entry length", id);
    u32 dataWords = len - 2;
    switch (kind) {
      case ROMENTRY_MESH:
      case ROMENTRY_MESH_ALT:
      case ROMENTRY_ICS:
      case ROMENTRY_CELLINFO:
        // Two data words are the least EntryName reads, and Dataset_FixInstance writes the first
        // of them for mesh and ICS entries.
        if (dataWords < 2) return HostBEReader::Refuse("RomInstance", "instance %08x refused: short entry", id);
        break;
      case ROMENTRY_CHILDREN:
        // The data is a count and then that many ids, so 4 data words allow a count of up to 3.
        // The first test makes sure the count itself is there to be read.
        if (dataWords < 1 || stream.U32() > dataWords - 1)
          return HostBEReader::Refuse("RomInstance", "instance %08x refused: children past the entry", id);
        break;
      case ROMENTRY_COMPONENTS:
        // An entry with no data passes here, and RomInstance_Components returns null for it.
        if (dataWords > 0 && !OverridesWhole(stream.Here(), 4 * dataWords))
          return HostBEReader::Refuse("RomInstance", "instance %08x refused: component overrides", id);
        break;
      // Other kinds have only their length checked here; the animation tracks are examined later
      // by RomInstance_FixLookups.
      default: break;
    }
    at += len;
  }
  return true;
}

// The header stays big-endian in memory, so these readers decode the field on each call; a direct
// read of the bytes would give a swapped value on a little-endian host.
u32 RomInstance_Id(const RomInstance* inst) { return HeadAt(inst, 0).U32(); }
u32 RomInstance_Kind(const RomInstance* inst) { return HeadAt(inst, kKindAt).U32(); }
u32 RomInstance_ClassId(const RomInstance* inst) { return HeadAt(inst, kClassAt).U32(); }
u32 RomInstance_ActivationId(const RomInstance* inst) { return HeadAt(inst, kActivationAt).U32(); }
u32 RomInstance_Archetype(const RomInstance* inst) { return HeadAt(inst, kArchetypeAt).U32(); }

void RomInstance_Position(const RomInstance* inst, V_t* out) {
  HostBEReader r = HeadAt(inst, kPositionAt);
  out->x = r.F32();
  out->y = r.F32();
  out->z = r.F32();
}

void RomInstance_Rotation(const RomInstance* inst, Q_t* out) {
  HostBEReader r = HeadAt(inst, kRotationAt);
  out->x = r.F32();
  out->y = r.F32();
  out->z = r.F32();
  out->w = r.F32();
}

f32 RomInstance_Order(const RomInstance* inst) { return HeadAt(inst, kOrderAt).F32(); }

void RomInstance_Bounds(const RomInstance* inst, V_t* min, V_t* max) {
  HostBEReader r = HeadAt(inst, kBoundsAt);
  // The six floats lie in a row, min first, and the one reader's cursor carries over from min to
  // max.
  for (V_t* v : {min, max}) {
    v->x = r.F32();
    v->y = r.F32();
    v->z = r.F32();
  }
}

u32 RomInstance_NumWords(const RomInstance* inst) { return HeadAt(inst, kNumWordsAt).U32(); }

const u8* RomInstance_FirstEntry(const RomInstance* inst) { return Bytes(inst) + ROMINSTANCE_HEADER_SIZE; }
u32 RomEntry_Kind(const u8* entry) { return ReadEntryHead(entry).kind; }
u32 RomEntry_Length(const u8* entry) { return ReadEntryHead(entry).length; }
const u8* SkipStreamEntry(const u8* entry) { return entry + 4 * RomEntry_Length(entry); }

// Returns the entry's data, not its head, so callers that need the length step back by
// kEntryHeadSize. When a kind occurs twice the first entry wins; null means there is none.
u8* RomInstance_FindStreamEntry(const RomInstance* inst, u32 kind) {
  const u8* e = RomInstance_FirstEntry(inst);
  const u8* end = e + 4 * (size_t)RomInstance_NumWords(inst);
  for (; e < end; e = SkipStreamEntry(e)) {
    if (RomEntry_Kind(e) == kind) return const_cast<u8*>(e + kEntryHeadSize);
  }
  return nullptr;
}

// Rewrites every slot, so one whose kind is absent from the stream becomes null.
void RomInstance_SetLookups(RomInstance* inst) {
  for (u32 i = 0; i < ROMINSTANCE_NUM_LOOKUPS; i++) {
    inst->lookup[i] = RomInstance_FindStreamEntry(inst, ROMINSTANCE_FIRST_LOOKUP_KIND + i);
  }
}

void RomInstance_FixLookups(RomInstance* inst) {
  // A slot that already names its entry was converted at an earlier arrival
  // of these bytes (the baked slots are null).
  u8* data[ROMINSTANCE_NUM_LOOKUPS];
  bool converted[ROMINSTANCE_NUM_LOOKUPS];
  for (u32 i = 0; i < ROMINSTANCE_NUM_LOOKUPS; i++) {
    data[i] = RomInstance_FindStreamEntry(inst, ROMINSTANCE_FIRST_LOOKUP_KIND + i);
    // This comparison needs the slots as the previous arrival left them, so it has to finish
    // before RomInstance_SetLookups overwrites them.
    converted[i] = data[i] && inst->lookup[i].get() == data[i];
  }
  RomInstance_SetLookups(inst);
  for (u32 i = 0; i < ROMINSTANCE_NUM_LOOKUPS; i++) {
    // Skips absent kinds, and tracks already converted, which must not go through AnimTrack_Load
    // again.
    if (!data[i] || converted[i]) continue;
    const u32 kind = ROMINSTANCE_FIRST_LOOKUP_KIND + i;
    // The length less the two head words, in bytes: an entry of length 10 has 32 bytes of track
    // data.
    u32 bytes = 4 * (RomEntry_Length(data[i] - kEntryHeadSize) - 2);
    const AnimTrack* track = AnimTrack_Load(data[i], bytes);
    if (!track) {
      HostBEReader::Refuse("RomInstance", "instance %08x: its kind-%u track does not fit its entry of %u bytes",
                           RomInstance_Id(inst), kind, bytes);
      // A refused track costs the instance only this slot; the loop goes on and
      // Dataset_FixInstance still accepts the record.
      inst->lookup[i] = nullptr;
      continue;
    }
    const char* fault = AnimTrack_HostKeyFault(track);
    if (!fault && !TrackServesKind(track, kind)) fault = "keys of a type with no value for the slot's role";
    if (fault) {
      HostBEReader::Refuse("RomInstance", "instance %08x: its kind-%u track (key type %u) has %s", RomInstance_Id(inst),
                           kind, (unsigned)AnimTrack_Type(track), fault);
      inst->lookup[i] = nullptr;
    }
  }
}

const AnimTrack* RomInstance_Track(const RomInstance* inst) {
  return inst ? static_cast<const AnimTrack*>(inst->lookup[ROMENTRY_TRACK - ROMINSTANCE_FIRST_LOOKUP_KIND].get())
              : nullptr;
}

u8* RomInstance_Camera(const RomInstance* inst) { return RomInstance_FindStreamEntry(inst, ROMENTRY_CAMERA); }
u8* RomInstance_Light(const RomInstance* inst) { return RomInstance_FindStreamEntry(inst, ROMENTRY_LIGHT); }
u8* RomInstance_CellInfo(const RomInstance* inst) { return RomInstance_FindStreamEntry(inst, ROMENTRY_CELLINFO); }
u8* RomInstance_Children(const RomInstance* inst) { return RomInstance_FindStreamEntry(inst, ROMENTRY_CHILDREN); }

u32 RomInstance_NumChildren(const RomInstance* inst) {
  const u8* c = RomInstance_Children(inst);
  return c ? ReadBE32(c) : 0;
}

u32 RomInstance_Child(const RomInstance* inst, u32 i) {
  const u8* c = RomInstance_Children(inst);
  u32 n = c ? ReadBE32(c) : 0;
  // The reader covers exactly the count and its n ids, so i must be below RomInstance_NumChildren.
  // Child 2 lies 12 bytes into the data.
  HostBEReader r(c, 4 + 4ull * n, "RomInstance_Child");
  r.U32();
  r.Skip(4ull * i);
  return r.U32();
}

// Still works after Dataset_FixInstance, which replaces only the word in front of the name. The
// result is 0 when the instance has no mesh entry.
u32 RomInstance_MeshName(const RomInstance* inst) {
  const u8* m = RomInstance_FindStreamEntry(inst, ROMENTRY_MESH);
  return m ? EntryName(m) : 0;
}

u32 RomInstance_IcsName(const RomInstance* inst) {
  const u8* m = RomInstance_FindStreamEntry(inst, ROMENTRY_ICS);
  return m ? EntryName(m) : 0;
}

const ComponentHeader* RomInstance_Components(const RomInstance* inst) {
  const u8* d = RomInstance_FindStreamEntry(inst, ROMENTRY_COMPONENTS);
  // A length of 2 is the bare head, so there is no component header to point at.
  if (!d || RomEntry_Length(d - kEntryHeadSize) <= 2) return nullptr;
  return reinterpret_cast<const ComponentHeader*>(d);
}

// Moves the stored value one step towards to. The step starts from the value in the record, not
// from from, which serves only to set the direction and the speed.
void RomHalo_FadeOn(RomHalo* halo, f32 from, f32 to, f32 duration, f32 dt) {
  HostBEReader r(halo->data, sizeof halo->data, "RomHalo");
  r.Seek(kHaloFadeAt);
  f32 v = r.F32();
  bool rising = to > from;
  // Jumps straight to the target when there is no range, when the value is already there or
  // beyond, or when the duration is not positive. Written as !(duration > 0), the test also
  // catches NaN.
  if (from == to || (rising ? v >= to : v <= to) || !(duration > 0.0f)) {
    v = to;
  } else {
    // The full range takes duration: from 0 to 1 over 2 with dt 0.5 adds 0.25 a call. The next
    // line stops an overshoot at the target.
    v += dt * (to - from) / duration;
    if (rising ? v > to : v < to) v = to;
  }
  // Written back big-endian because the next call reads it that way.
  WriteBEF32(halo->data + kHaloFadeAt, v);
}

const u8* HavokData_GetHeader(const void* data) { return static_cast<const u8*>(data); }
const u8* HavokData_GetFirstMesh(const void* header) { return static_cast<const u8*>(header) + kShapeHeaderSize; }
const u8* HavokData_GetNextMesh(const u8* hull) {
  HullCounts c = ReadHullCounts(hull);
  // Hulls vary in size and lie end to end, so both counts are needed to find the next: 2 blocks
  // and 6 planes take 44 + 96 + 96 = 236 bytes.
  return hull + kHullHeadSize + kFourVertSize * (size_t)c.blocks + kPlaneSize * (size_t)c.planes;
}
const u8* HavokDataHull_GetFourVert(const u8* hull, u32 i) { return hull + kHullHeadSize + kFourVertSize * (size_t)i; }
const u8* HavokDataHull_GetPlane(const u8* hull, u32 i) {
  // The planes start behind the last four-vertex block, so the hull's block count has to be read
  // first.
  return hull + kHullHeadSize + kFourVertSize * (size_t)ReadHullCounts(hull).blocks + kPlaneSize * (size_t)i;
}

// ---- Grid definition ----------------------------------------------------------------

GridDefinition* GridDefinition_Load(void* record, u32 size) {
  u8* p = static_cast<u8*>(record);
  if (!p || size < sizeof(GridDefinition) || reinterpret_cast<uintptr_t>(p) % 4 != 0) {
    HostBEReader::Refuse("GridDefinition", "short record");
    return nullptr;
  }
  HostBEReader head(p, sizeof(GridDefinition), "GridDefinition_Load");
  u32 n = head.U32();
  head.U32();  // the slots' address, set below
  u32 numBins = head.U16();
  u8 full = head.U8();
  // Summed in 64 bits so that a huge slot count cannot wrap and appear to fit the record.
  u64 need = sizeof(GridDefinition) + (u64)n * sizeof(CityGridInstance) + (u64)numBins * sizeof(StreamPoolBin);
  if (need > size) {
    HostBEReader::Refuse("GridDefinition", "%u slots and %u bins do not fit %u bytes", n, numBins, size);
    return nullptr;
  }
  GridDefinition* grid = reinterpret_cast<GridDefinition*>(p);
  CityGridInstance* slots = reinterpret_cast<CityGridInstance*>(p + sizeof(GridDefinition));
  // Each slot and bin is read before it is written over in host order.
  for (u32 i = 0; i < n; i++) {
    u32 id = HostBEReader(&slots[i], sizeof(CityGridInstance), "GridDefinition_Load").U32();
    slots[i] = {id, 0, 0, 0, {}};
    slots[i].container = nullptr;
  }
  // The bins follow the last slot directly, the same layout that the size check adds up.
  StreamPoolBin* bins = reinterpret_cast<StreamPoolBin*>(slots + n);
  for (u32 i = 0; i < numBins; i++) {
    HostBEReader b(&bins[i], sizeof(StreamPoolBin), "GridDefinition_Load");
    u32 binSize = b.U32();
    u16 count = b.U16();
    // Clears the whole bin, so its size and count must already be in the locals above.
    memset(&bins[i], 0, sizeof(StreamPoolBin));
    bins[i].size = binSize;
    bins[i].count = count;
  }
  // The head is rewritten last, from locals read before the loops. The grid is built inside the
  // record, which must therefore stay in memory as long as the grid is used.
  grid->numInstances = n;
  grid->instances = slots;
  grid->numBins = (u16)numBins;
  grid->fullCount = full;
  grid->pad = 0;
  grid->bins = bins;
  return grid;
}

CityGridInstance* GridDefinition_FindInstanceIndex(GridDefinition* grid, u32 id) {
  // The null test sits in the loop condition, so a null grid falls through to the null result.
  for (u32 i = 0; grid && i < grid->numInstances; i++) {
    if (grid->instances[i].id == id) return &grid->instances[i];
  }
  return nullptr;
}

CityGridInstance* GridDefinition_Slot(GridDefinition* grid, u32 i) {
  return grid && i < grid->numInstances ? &grid->instances.get()[i] : nullptr;
}

int Dataset_FixInstance(void* record, u32, u32 size, void* dataset) {
  // Comes first because the steps below follow the entry lengths as they stand.
  if (!RomInstance_Check(record, size)) return 0;
  RomInstance* inst = static_cast<RomInstance*>(record);
  RomInstance_FixLookups(inst);
  Dataset* ds = static_cast<Dataset*>(dataset);
  u8* e = const_cast<u8*>(RomInstance_FirstEntry(inst));
  const u8* end = e + 4 * (size_t)RomInstance_NumWords(inst);
  for (; e < end; e = const_cast<u8*>(SkipStreamEntry(e))) {
    u32 kind = RomEntry_Kind(e);
    if (kind != ROMENTRY_MESH && kind != ROMENTRY_MESH_ALT && kind != ROMENTRY_ICS) continue;
    u32 name = EntryName(e + kEntryHeadSize);
    // Both mesh kinds are looked up as meshes; only ROMENTRY_ICS goes to the ICS lookup.
    void* target = kind == ROMENTRY_ICS ? Dataset_GetICS(ds, name) : Dataset_GetMesh3d(ds, name);
    Ptr32<void> word = Ptr32<void>::From(target);
    // Puts the target's address, in host order, over the first data word. The name behind it is
    // kept, so the lookup can be repeated on the same record.
    memcpy(e + kEntryHeadSize, &word, 4);
  }
  return 1;
}

// Only success is reported; the grid needs no separate pointer because it starts at the record's
// own address.
int Dataset_FixGrid(void* record, u32, u32 size, void*) { return GridDefinition_Load(record, size) ? 1 : 0; }

// ---- Object factory -----------------------------------------------------------------------

int (*FactoryMgr::mpActiveCB)(u32) = nullptr;

// Holds a single callback: a new one replaces the last, and null lets CreateObj make objects
// without asking.
void FactoryMgr::RegisterActiveCB(int (*cb)(u32)) { mpActiveCB = cb; }

ComponentContainer* FactoryMgr::CreateObj(RomInstanceStr* unit, CityGridInstance* slot, u32 flags) {
  const RomInstance* inst = unit ? unit->RomInstance() : nullptr;
  if (!inst) return nullptr;
  // A callback that returns 0 for the activation id blocks the object.
  if (mpActiveCB && !mpActiveCB(RomInstance_ActivationId(inst))) return nullptr;
  int mayPersist = 1;
  u32 archetype = 0;
  // An instance that names its own archetype skips this table and passes 0 on to CreateContainer;
  // the table picks one from kind and class for the rest.
  if (RomInstance_Archetype(inst) == 0) {
    u32 cls = RomInstance_ClassId(inst);
    switch (RomInstance_Kind(inst)) {
      case 0: archetype = cls == 0x0378E7DFu ? 0x6B0B9E0Cu : 0x1708E488u; break;
      // Unlike kind 0, which has a fallback for other classes, kind 1 knows one class and leaves 0
      // for the others.
      case 1: archetype = cls == 0xDDD33117u ? 0x20F1D8CBu : 0; break;
      case 2: archetype = 0x025179A6u; break;
      case 5:
        archetype = 0x7682B23Fu;
        // Kind 5 is the one case that clears this flag.
        mayPersist = 0;
        break;
      case 7: archetype = 0x52D853D9u; break;
      default: break;
    }
    // Reached with 0 by kinds outside the table and by kind 1 with another class; no object is
    // made for them.
    if (archetype == 0) return nullptr;
  }
  return ComponentContainerMgr::CreateContainer(unit, slot, 1, mayPersist, nullptr, flags, (int)archetype);
}
