// ROM instance readers and checks, the grid definition and the object
// factory (see core/rominstance.h).

#include "core/rominstance.h"

#include <cstring>

#include "components/componentcontainermgr.h"
#include "components/componentsettings.h"
#include "core/byteorder.h"
#include "core/dataset.h"
#include "core/streamunittypes.h"
#include "gfx/animtrack.h"
#include "host/os.h"

namespace {

constexpr u32 kNumWordsAt = 104;

const u8* Bytes(const RomInstance* inst) { return reinterpret_cast<const u8*>(inst); }

bool Refuse(u32 id, const char* why) {
  OSReport("RomInstance - Error, instance %08x refused: %s\n", id, why);
  return false;
}

// A component-override list of len bytes: every record inside it, the last
// one marked.
bool OverridesWhole(const u8* data, u32 len) {
  u32 at = 0;
  while (at + sizeof(ComponentHeader) <= len) {
    const ComponentHeader* h = reinterpret_cast<const ComponentHeader*>(data + at);
    u32 d = ReadBE16(h->distance);
    if (d < sizeof(ComponentHeader) || d % 4 != 0 || at + d > len) return false;
    if (h->flags & COMPONENTHEADER_LAST) return true;
    at += d;
  }
  return false;
}

}  // namespace

bool RomInstance_Check(const void* record, u32 size) {
  const u8* p = static_cast<const u8*>(record);
  if (!p || size < ROMINSTANCE_HEADER_SIZE) return Refuse(0, "short record");
  u32 id = ReadBE32(p);
  if (reinterpret_cast<uintptr_t>(p) % 4 != 0) return Refuse(id, "misaligned");
  u32 words = ReadBE32(p + kNumWordsAt);
  if ((u64)words * 4 > size - ROMINSTANCE_HEADER_SIZE) return Refuse(id, "entry stream past the record");
  const u8* stream = p + ROMINSTANCE_HEADER_SIZE;
  for (u32 at = 0; at < words;) {
    if (words - at < 2) return Refuse(id, "cut entry");
    const u8* e = stream + 4 * at;
    u32 kind = ReadBE32(e);
    u32 len = ReadBE32(e + 4);
    if (len < 2 || len > words - at) return Refuse(id, "entry length");
    u32 dataWords = len - 2;
    switch (kind) {
      case ROMENTRY_MESH:
      case ROMENTRY_MESH_ALT:
      case ROMENTRY_ICS:
      case ROMENTRY_CELLINFO:
        if (dataWords < 2) return Refuse(id, "short entry");
        break;
      case ROMENTRY_CHILDREN:
        if (dataWords < 1 || ReadBE32(e + 8) > dataWords - 1) return Refuse(id, "children past the entry");
        break;
      case ROMENTRY_COMPONENTS:
        if (dataWords > 0 && !OverridesWhole(e + 8, 4 * dataWords)) return Refuse(id, "component overrides");
        break;
      default: break;
    }
    at += len;
  }
  return true;
}

u32 RomInstance_Id(const RomInstance* inst) { return ReadBE32(Bytes(inst)); }
u32 RomInstance_Kind(const RomInstance* inst) { return ReadBE32(Bytes(inst) + 4); }
u32 RomInstance_ClassId(const RomInstance* inst) { return ReadBE32(Bytes(inst) + 8); }
u32 RomInstance_ActivationId(const RomInstance* inst) { return ReadBE32(Bytes(inst) + 12); }
u32 RomInstance_Archetype(const RomInstance* inst) { return ReadBE32(Bytes(inst) + 24); }

void RomInstance_Position(const RomInstance* inst, V_t* out) {
  const u8* p = Bytes(inst) + 28;
  *out = {ReadBEF32(p), ReadBEF32(p + 4), ReadBEF32(p + 8)};
}

void RomInstance_Rotation(const RomInstance* inst, Q_t* out) {
  const u8* p = Bytes(inst) + 40;
  *out = {ReadBEF32(p), ReadBEF32(p + 4), ReadBEF32(p + 8), ReadBEF32(p + 12)};
}

f32 RomInstance_Order(const RomInstance* inst) { return ReadBEF32(Bytes(inst) + 76); }

void RomInstance_Bounds(const RomInstance* inst, V_t* min, V_t* max) {
  const u8* p = Bytes(inst) + 80;
  *min = {ReadBEF32(p), ReadBEF32(p + 4), ReadBEF32(p + 8)};
  *max = {ReadBEF32(p + 12), ReadBEF32(p + 16), ReadBEF32(p + 20)};
}

u32 RomInstance_NumWords(const RomInstance* inst) { return ReadBE32(Bytes(inst) + kNumWordsAt); }

const u8* RomInstance_FirstEntry(const RomInstance* inst) { return Bytes(inst) + ROMINSTANCE_HEADER_SIZE; }
u32 RomEntry_Kind(const u8* entry) { return ReadBE32(entry); }
u32 RomEntry_Length(const u8* entry) { return ReadBE32(entry + 4); }
const u8* SkipStreamEntry(const u8* entry) { return entry + 4 * RomEntry_Length(entry); }

u8* RomInstance_FindStreamEntry(const RomInstance* inst, u32 kind) {
  const u8* e = RomInstance_FirstEntry(inst);
  const u8* end = e + 4 * (size_t)RomInstance_NumWords(inst);
  for (; e < end; e = SkipStreamEntry(e)) {
    if (RomEntry_Kind(e) == kind) return const_cast<u8*>(e + 8);
  }
  return nullptr;
}

void RomInstance_SetLookups(RomInstance* inst) {
  for (u32 i = 0; i < ROMINSTANCE_NUM_LOOKUPS; i++) {
    inst->lookup[i] = RomInstance_FindStreamEntry(inst, ROMINSTANCE_FIRST_LOOKUP_KIND + i);
  }
}

void RomInstance_FixLookups(RomInstance* inst) {
  Ptr32<void>& slot = inst->lookup[ROMENTRY_TRACK - ROMINSTANCE_FIRST_LOOKUP_KIND];
  u8* data = RomInstance_FindStreamEntry(inst, ROMENTRY_TRACK);
  const bool converted = data && slot.get() == data;
  RomInstance_SetLookups(inst);
  if (!data || converted) return;
  u32 bytes = 4 * (RomEntry_Length(data - 8) - 2);
  if (!AnimTrack_Load(data, bytes)) {
    OSReport("RomInstance - Error, instance %08x: its track does not fit its entry of %u bytes\n", RomInstance_Id(inst),
             bytes);
    slot = nullptr;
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

u32 RomInstance_Child(const RomInstance* inst, u32 i) { return ReadBE32(RomInstance_Children(inst) + 4 + 4 * i); }

u32 RomInstance_MeshName(const RomInstance* inst) {
  const u8* m = RomInstance_FindStreamEntry(inst, ROMENTRY_MESH);
  return m ? ReadBE32(m + 4) : 0;
}

u32 RomInstance_IcsName(const RomInstance* inst) {
  const u8* m = RomInstance_FindStreamEntry(inst, ROMENTRY_ICS);
  return m ? ReadBE32(m + 4) : 0;
}

const ComponentHeader* RomInstance_Components(const RomInstance* inst) {
  const u8* d = RomInstance_FindStreamEntry(inst, ROMENTRY_COMPONENTS);
  if (!d || RomEntry_Length(d - 8) <= 2) return nullptr;
  return reinterpret_cast<const ComponentHeader*>(d);
}

void RomHalo_FadeOn(RomHalo* halo, f32 from, f32 to, f32 duration, f32 dt) {
  u8* fade = halo->data + 12;
  f32 v = ReadBEF32(fade);
  bool rising = to > from;
  if (from == to || (rising ? v >= to : v <= to) || !(duration > 0.0f)) {
    v = to;
  } else {
    v += dt * (to - from) / duration;
    if (rising ? v > to : v < to) v = to;
  }
  WriteBEF32(fade, v);
}

const u8* HavokData_GetHeader(const void* data) { return static_cast<const u8*>(data); }
const u8* HavokData_GetFirstMesh(const void* header) { return static_cast<const u8*>(header) + 64; }
const u8* HavokData_GetNextMesh(const u8* hull) {
  return hull + 44 + 48 * (size_t)ReadBE32(hull) + 16 * (size_t)ReadBE32(hull + 8);
}
const u8* HavokDataHull_GetFourVert(const u8* hull, u32 i) { return hull + 44 + 48 * (size_t)i; }
const u8* HavokDataHull_GetPlane(const u8* hull, u32 i) {
  return hull + 44 + 48 * (size_t)ReadBE32(hull) + 16 * (size_t)i;
}

// ---- Grid definition ----------------------------------------------------------------

GridDefinition* GridDefinition_Load(void* record, u32 size) {
  u8* p = static_cast<u8*>(record);
  if (!p || size < sizeof(GridDefinition) || reinterpret_cast<uintptr_t>(p) % 4 != 0) {
    OSReport("GridDefinition - Error, short record\n");
    return nullptr;
  }
  u32 n = ReadBE32(p);
  u32 numBins = ReadBE16(p + 8);
  u64 need = sizeof(GridDefinition) + (u64)n * sizeof(CityGridInstance) + (u64)numBins * sizeof(StreamPoolBin);
  if (need > size) {
    OSReport("GridDefinition - Error, %u slots and %u bins do not fit %u bytes\n", n, numBins, size);
    return nullptr;
  }
  GridDefinition* grid = reinterpret_cast<GridDefinition*>(p);
  u8 full = p[10];
  CityGridInstance* slots = reinterpret_cast<CityGridInstance*>(p + sizeof(GridDefinition));
  for (u32 i = 0; i < n; i++) {
    u8* s = reinterpret_cast<u8*>(&slots[i]);
    u32 id = ReadBE32(s);
    slots[i] = {id, 0, 0, 0, {}};
    slots[i].container = nullptr;
  }
  StreamPoolBin* bins = reinterpret_cast<StreamPoolBin*>(slots + n);
  for (u32 i = 0; i < numBins; i++) {
    u8* b = reinterpret_cast<u8*>(&bins[i]);
    u32 binSize = ReadBE32(b);
    u16 count = ReadBE16(b + 4);
    memset(b, 0, sizeof(StreamPoolBin));
    bins[i].size = binSize;
    bins[i].count = count;
  }
  grid->numInstances = n;
  grid->instances = slots;
  grid->numBins = (u16)numBins;
  grid->fullCount = full;
  grid->pad = 0;
  grid->bins = bins;
  return grid;
}

CityGridInstance* GridDefinition_FindInstanceIndex(GridDefinition* grid, u32 id) {
  for (u32 i = 0; grid && i < grid->numInstances; i++) {
    if (grid->instances[i].id == id) return &grid->instances[i];
  }
  return nullptr;
}

CityGridInstance* GridDefinition_Slot(GridDefinition* grid, u32 i) {
  return grid && i < grid->numInstances ? &grid->instances.get()[i] : nullptr;
}

int Dataset_FixInstance(void* record, u32, u32 size, void* dataset) {
  if (!RomInstance_Check(record, size)) return 0;
  RomInstance* inst = static_cast<RomInstance*>(record);
  RomInstance_FixLookups(inst);
  Dataset* ds = static_cast<Dataset*>(dataset);
  u8* e = const_cast<u8*>(RomInstance_FirstEntry(inst));
  const u8* end = e + 4 * (size_t)RomInstance_NumWords(inst);
  for (; e < end; e = const_cast<u8*>(SkipStreamEntry(e))) {
    u32 kind = RomEntry_Kind(e);
    if (kind != ROMENTRY_MESH && kind != ROMENTRY_MESH_ALT && kind != ROMENTRY_ICS) continue;
    u32 name = ReadBE32(e + 12);
    void* target = kind == ROMENTRY_ICS ? Dataset_GetICS(ds, name) : Dataset_GetMesh3d(ds, name);
    Ptr32<void> word = Ptr32<void>::From(target);
    memcpy(e + 8, &word, 4);
  }
  return 1;
}

int Dataset_FixGrid(void* record, u32, u32 size, void*) { return GridDefinition_Load(record, size) ? 1 : 0; }

// ---- Object factory -----------------------------------------------------------------------

int (*FactoryMgr::mpActiveCB)(u32) = nullptr;

void FactoryMgr::RegisterActiveCB(int (*cb)(u32)) { mpActiveCB = cb; }

ComponentContainer* FactoryMgr::CreateObj(RomInstanceStr* unit, CityGridInstance* slot, u32 flags) {
  const RomInstance* inst = unit ? unit->RomInstance() : nullptr;
  if (!inst) return nullptr;
  if (mpActiveCB && !mpActiveCB(RomInstance_ActivationId(inst))) return nullptr;
  int mayPersist = 1;
  u32 archetype = 0;
  if (RomInstance_Archetype(inst) == 0) {
    u32 cls = RomInstance_ClassId(inst);
    switch (RomInstance_Kind(inst)) {
      case 0: archetype = cls == 0x0378E7DFu ? 0x6B0B9E0Cu : 0x1708E488u; break;
      case 1: archetype = cls == 0xDDD33117u ? 0x20F1D8CBu : 0; break;
      case 2: archetype = 0x025179A6u; break;
      case 5:
        archetype = 0x7682B23Fu;
        mayPersist = 0;
        break;
      case 7: archetype = 0x52D853D9u; break;
      default: break;
    }
    if (archetype == 0) return nullptr;
  }
  return ComponentContainerMgr::CreateContainer(unit, slot, 1, mayPersist, nullptr, flags, (int)archetype);
}
