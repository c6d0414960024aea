// The graphics records' data-set fix-ups (see gfx/datahandlers.h).

#include "gfx/datahandlers.h"

#include <cstring>

#include "core/brixheap.h"
#include "core/dataset.h"
#include "core/db_fix.h"
#include "gfx/cs_bonearray.h"
#include "gfx/cs_limbs.h"
#include "gfx/cs_skelanim.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/skin4rom_fix.h"
#include "gfx/texobj.h"

namespace {

// The element index word of a skeletal animation as a track of slot 9.
AnimTrack* TrackAt(Dataset* ds, u32 index) {
  VarArray* tracks = ds->slots[DATASET_SLOT_ANIMTRACK];
  // The comparison is unsigned, so an index that passes is also non-negative once cast to int
  // below. With 5 tracks, index 4 gives the last one and 5 gives null.
  if (index == SKELANIM_NO_TRACK || !tracks || index >= (u32)VarArray_NumElements(tracks)) return nullptr;
  return static_cast<AnimTrack*>(VarArray_Element(tracks, (int)index, nullptr, nullptr));
}

}  // namespace

// The last argument is the fix-down that undoes a fix-up when the data set goes; only textures and
// meshes have one, and the other slots pass null.
void Gfx_RegisterDataHandlers() {
  Dataset_RegisterFixType(DATASET_SLOT_TEXTURES, Dataset_RegTex, Dataset_FreeTex);
  Dataset_RegisterFixType(DATASET_SLOT_MESH3DDATA, Dataset_FixMesh3dData, nullptr);
  Dataset_RegisterFixType(DATASET_SLOT_MESH3D, Dataset_FixMesh3d, Dataset_CleanupMesh3d);
  Dataset_RegisterFixType(DATASET_SLOT_ANIMTRACK, Dataset_FixAnimTracks, nullptr);
  Dataset_RegisterFixType(DATASET_SLOT_SKIN4ROM, Dataset_FixSkin4Rom, nullptr);
  Dataset_RegisterFixType(DATASET_SLOT_BONES, Dataset_FixBones, nullptr);
  Dataset_RegisterFixType(DATASET_SLOT_SKELANIM, Dataset_FixBoneAnims, nullptr);
  Dataset_RegisterFixType(DATASET_SLOT_LIMBS, Dataset_FixLimbs, nullptr);
}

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
  // Index and pointer share the same word. Each call reads the index before the setter overwrites
  // it, so this replacement can run only once per record.
  SkelAnim_SetNotetrack(anim, TrackAt(ds, SkelAnim_NotetrackOffset(anim)));
  for (int i = 0; i < SkelAnim_NumAnims(anim); i++) {
    SkelAnim_SetPosAnim(anim, i, TrackAt(ds, SkelAnim_PosAnimOffset(anim, i)));
    SkelAnim_SetRotAnim(anim, i, TrackAt(ds, SkelAnim_RotAnimOffset(anim, i)));
    SkelAnim_SetScaleAnim(anim, i, TrackAt(ds, SkelAnim_ScaleAnimOffset(anim, i)));
  }
  // Reads key counts and key times through the new pointers, so the tracks of slot 9 must already
  // have been through Dataset_FixAnimTracks.
  SkelAnim_UpdateInterval(anim);
  return 1;
}

int Dataset_RegTex(void* record, u32 key, u32 size, void*) {
  TexRom* t = static_cast<TexRom*>(record);
  // Refusing before the GL layer hears of the texture means a bad record leaves no registration
  // behind.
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
  // Materials are reached through Next() rather than by indexing. Their texture counts add up to
  // one flat numbering: materials with 2 and 1 textures give entries 0, 1 and 2.
  for (u32 i = 0; i < data->numMaterials; i++, m = m->Next()) entries += m->numTextures;
  // Mesh data without textures are valid, so this succeeds without asking the heap for zero bytes.
  if (entries == 0) return 1;
  u32* ids = static_cast<u32*>(_Mem_Alloc(entries * sizeof(u32)));
  if (!ids) return 0;
  u32 n = Mesh3dData_GetTexNames(data, entries, ids);
  // The position in ids is the flat entry number that Mesh3dData_SetTexID expects, so zero ids are
  // skipped in place and not squeezed out.
  for (u32 i = 0; i < n; i++)
    if (ids[i]) Mesh3dData_SetTexID(data, ids[i], (int)i);
  Mem_Free(ids);
  return 1;
}

int Dataset_FixMesh3d(void* record, u32, u32 size, void* dataset) {
  u32 dataId = Mesh3d_FileDataId(record, size);
  // An id of 0 alone is no reason to refuse; only together with a record too short for a
  // Mesh3d_Wii is it one.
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
  // A mesh that found no mesh data was never passed to Mesh3d_Load, so there is nothing to clean
  // up.
  if (mesh->data) Mesh3d_Cleanup(mesh);
  return 1;
}

int Dataset_FixLimbs(void* record, u32, u32 size, void*) { return Limbs_Load(record, size) ? 1 : 0; }
