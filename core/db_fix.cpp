// Data-set fix-ups and file-type handlers (see core/db_fix.h).
//
// Records are converted in place, so before a type's fix-up runs its records
// are proved apart: a record sharing bytes with another would be converted
// twice. References resolve only through the data set's own arrays (by key
// or element index), so they land inside the set on a record of the type
// the slot holds, already fixed up because of the order.

#include "core/db_fix.h"

#include "components/archetypes.h"
#include "components/descmgr.h"
#include "components/ics_fix.h"
#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/dataset.h"
#include "core/db.h"
#include "gfx/cs_bonearray.h"
#include "gfx/cs_limbs.h"
#include "gfx/cs_skelanim.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/skin4rom_fix.h"
#include "gfx/texobj.h"
#include "core/rominstance.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "ui/scrollcredits.h"

#include <cstdlib>
#include <cstring>

namespace {

struct FixType {
  int slot;
  DatasetFixFn fixup;
  DatasetFixFn fixdown;
};

// The fixed order. Types whose owners are not there yet have no fix-up.
FixType gFixTypes[] = {
    {DATASET_SLOT_TEXTURES, Dataset_RegTex, Dataset_FreeTex},
    {DATASET_SLOT_MESH3DDATA, Dataset_FixMesh3dData, nullptr},
    {DATASET_SLOT_MESH3D, Dataset_FixMesh3d, Dataset_CleanupMesh3d},
    {DATASET_SLOT_INSTANCE, Dataset_FixInstance, nullptr},
    {DATASET_SLOT_ANIMTRACK, Dataset_FixAnimTracks, nullptr},
    {DATASET_SLOT_SKIN4ROM, Dataset_FixSkin4Rom, nullptr},
    {DATASET_SLOT_BONES, Dataset_FixBones, nullptr},
    {DATASET_SLOT_SKELANIM, Dataset_FixBoneAnims, nullptr},
    {DATASET_SLOT_CITYGRID, Dataset_FixGrid, nullptr},
    {DATASET_SLOT_LIMBS, Dataset_FixLimbs, nullptr},
    {DATASET_SLOT_ICS, Dataset_FixICS, nullptr},
};
constexpr int kNumFixTypes = (int)(sizeof gFixTypes / sizeof gFixTypes[0]);

constexpr u32 kFileMagic = 0x1BADBABE;

struct Span {
  const u8* start;
  const u8* end;
};

int CompareSpans(const void* a, const void* b) {
  const u8* x = static_cast<const Span*>(a)->start;
  const u8* y = static_cast<const Span*>(b)->start;
  return x < y ? -1 : x > y;
}

// True when every item of the array is word-aligned (each is read in place
// as a record of words) and no two share a byte. The spans are scratch from
// the current heap; false (reported) when there is none to be had.
bool ItemsApart(VarArray* array, int slot) {
  int n = VarArray_NumElements(array);
  Span* spans = static_cast<Span*>(_Mem_Alloc((u32)n * sizeof(Span)));
  if (!spans) return false;
  for (int i = 0; i < n; i++) {
    u32 size = 0;
    const u8* item = static_cast<const u8*>(VarArray_Element(array, i, nullptr, &size));
    if (reinterpret_cast<uintptr_t>(item) % 4 != 0) {
      OSReport("Dataset_Fixup - Error, record %d of slot %d is not word-aligned\n", i, slot);
      Mem_Free(spans);
      return false;
    }
    spans[i] = {item, item + size};
  }
  qsort(spans, (size_t)n, sizeof(Span), CompareSpans);
  bool apart = true;
  for (int i = 1; i < n && apart; i++) apart = spans[i].start >= spans[i - 1].end;
  Mem_Free(spans);
  if (!apart) OSReport("Dataset_Fixup - Error, records of slot %d share bytes\n", slot);
  return apart;
}

// fn over the first count records in table order; the number it accepted.
int CallFirst(VarArray* array, int count, DatasetFixFn fn, Dataset* ds) {
  for (int i = 0; i < count; i++) {
    u32 key = 0, size = 0;
    void* record = VarArray_Element(array, i, &key, &size);
    if (!fn(record, key, size, ds)) return i;
  }
  return count;
}

// Fix-downs, in the order, of every record of the first rows types and of
// the first done records of the next one.
void Undo(Dataset* ds, int rows, int done) {
  for (int r = 0; r <= rows && r < kNumFixTypes; r++) {
    const FixType& t = gFixTypes[r];
    VarArray* array = ds->slots[t.slot];
    if (!t.fixdown || !array) continue;
    CallFirst(array, r < rows ? VarArray_NumElements(array) : done, t.fixdown, ds);
  }
}

// The element index word of a skeletal animation as a track of slot 9.
AnimTrack* TrackAt(Dataset* ds, u32 index) {
  VarArray* tracks = ds->slots[DATASET_SLOT_ANIMTRACK];
  if (index == SKELANIM_NO_TRACK || !tracks || index >= (u32)VarArray_NumElements(tracks)) return nullptr;
  return static_cast<AnimTrack*>(VarArray_Element(tracks, (int)index, nullptr, nullptr));
}

bool IsBinary(const DBFileQEntry* e) { return e->size >= 4 && ReadBE32(e->data) == kFileMagic; }

}  // namespace

bool Dataset_RegisterFixType(int slot, DatasetFixFn fixup, DatasetFixFn fixdown) {
  for (FixType& t : gFixTypes) {
    if (t.slot != slot) continue;
    t.fixup = fixup;
    t.fixdown = fixdown;
    return true;
  }
  return false;
}

bool Dataset_Fixup(Dataset* ds, void*) {
  for (int row = 0; row < kNumFixTypes; row++) {
    const FixType& t = gFixTypes[row];
    VarArray* array = ds->slots[t.slot];
    int n = array ? VarArray_NumElements(array) : 0;
    if (n == 0) continue;
    int done = 0;
    if (!t.fixup) {
      OSReport("Dataset_Fixup - Error, no fix-up for records of slot %d\n", t.slot);
    } else if (ItemsApart(array, t.slot)) {
      done = CallFirst(array, n, t.fixup, ds);
      if (done == n) continue;
      OSReport("Dataset_Fixup - Error, record %d of slot %d refused\n", done, t.slot);
    }
    Undo(ds, row, done);
    return false;
  }
  return true;
}

void Dataset_Fixdown(Dataset* ds, void*) { Undo(ds, kNumFixTypes, 0); }

int Dataset_FixAnimTracks(void* record, u32, u32 size, void*) {
  AnimTrack* track = AnimTrack_Load(record, size);
  if (!track) return 0;
  AnimTrack_Prepare(track, 0.0f, 0.0f);
  return 1;
}

int Dataset_FixBones(void* record, u32, u32 size, void*) { return BoneArray_Load(record, size) ? 1 : 0; }

int Dataset_FixBoneAnims(void* record, u32, u32 size, void* dataset) {
  SkelAnim* anim = SkelAnim_Load(record, size);
  if (!anim) return 0;
  Dataset* ds = static_cast<Dataset*>(dataset);
  SkelAnim_SetNotetrack(anim, TrackAt(ds, SkelAnim_NotetrackOffset(anim)));
  for (int i = 0; i < SkelAnim_NumAnims(anim); i++) {
    SkelAnim_SetPosAnim(anim, i, TrackAt(ds, SkelAnim_PosAnimOffset(anim, i)));
    SkelAnim_SetRotAnim(anim, i, TrackAt(ds, SkelAnim_RotAnimOffset(anim, i)));
    SkelAnim_SetScaleAnim(anim, i, TrackAt(ds, SkelAnim_ScaleAnimOffset(anim, i)));
  }
  SkelAnim_UpdateInterval(anim);
  return 1;
}

int Dataset_RegTex(void* record, u32 key, u32 size, void*) {
  TexRom* t = static_cast<TexRom*>(record);
  if (!TexRom_IsValid(t, size)) return 0;
  GL_AddTexRom(t, key);
  return 1;
}

int Dataset_FreeTex(void* record, u32 key, u32, void*) {
  GL_RemoveTex(static_cast<TexRom*>(record), key);
  return 1;
}

int Dataset_FixMesh3dData(void* record, u32, u32 size, void*) {
  Mesh3dData_Wii* data = Mesh3dData_Load(record, size);
  if (!data) return 0;
  u32 entries = 0;
  const Mesh3dMaterial* m = data->materials;
  for (u32 i = 0; i < data->numMaterials; i++, m = m->Next()) entries += m->numTextures;
  if (entries == 0) return 1;
  u32* ids = static_cast<u32*>(_Mem_Alloc(entries * sizeof(u32)));
  if (!ids) return 0;
  u32 n = Mesh3dData_GetTexNames(data, entries, ids);
  for (u32 i = 0; i < n; i++)
    if (ids[i]) Mesh3dData_SetTexID(data, ids[i], (int)i);
  Mem_Free(ids);
  return 1;
}

int Dataset_FixMesh3d(void* record, u32, u32 size, void* dataset) {
  u32 dataId = Mesh3d_FileDataId(record, size);
  if (dataId == 0 && size < sizeof(Mesh3d_Wii)) return 0;
  void* data = Dataset_Find(static_cast<Dataset*>(dataset), DATASET_SLOT_MESH3DDATA, dataId);
  if (data) return Mesh3d_Load(record, size, static_cast<Mesh3dData_Wii*>(data)) ? 1 : 0;
  // Its mesh data lie elsewhere: the record stays baked with no mesh data,
  // colour set or shadows, and is never drawn.
  memset(static_cast<u8*>(record) + 8, 0, 12);
  return 1;
}

int Dataset_CleanupMesh3d(void* record, u32, u32, void*) {
  Mesh3d_Wii* mesh = static_cast<Mesh3d_Wii*>(record);
  if (mesh->data) Mesh3d_Cleanup(mesh);
  return 1;
}

int Dataset_FixLimbs(void* record, u32, u32 size, void*) { return Limbs_Load(record, size) ? 1 : 0; }

void Dataset_ExtensionCB_ddf(const DBFileQEntry* e, const char*, void*) {
  const char* data = static_cast<const char*>(e->data);
  if (IsBinary(e)) {
    DescMgr::LoadFile(data, (int)e->size);
  } else {
    DescMgr::AddXML(data, (int)e->size, e->group);
  }
  Mem_Free(e->data);
}

void Dataset_ExtensionCB_at(const DBFileQEntry* e, const char*, void*) {
  const char* data = static_cast<const char*>(e->data);
  if (IsBinary(e)) {
    ArchetypeMgr::LoadFile(data, (int)e->size);
  } else {
    ArchetypeMgr::ParseFile(data, (int)e->size);
  }
  Mem_Free(e->data);
}

void Dataset_ExtensionCB_ds(const DBFileQEntry* e, const char*, void*) {
  DScriptMgr::LoadScript(static_cast<const char*>(e->data), (int)e->size, e->name);
  Mem_Free(e->data);
}

void Dataset_ExtensionCB_cre(const DBFileQEntry* e, const char*, void*) {
  ScrollCredits::LoadCredits(static_cast<const char*>(e->data), e->size);
  Mem_Free(e->data);
}

bool Dataset_RegisterExtensions() {
  return DB_RegisterExtension(".ds", Dataset_ExtensionCB_ds, nullptr) &&
         DB_RegisterExtension(".ddf", Dataset_ExtensionCB_ddf, nullptr) &&
         DB_RegisterExtension(".at", Dataset_ExtensionCB_at, nullptr) &&
         DB_RegisterExtension(".cre", Dataset_ExtensionCB_cre, nullptr);
}
