// libFuzzer target: data-set fix-ups over corrupt images. The input patches
// (offset, byte) a good baked data set of every record kind that has a
// fix-up (tracks, bone arrays, skeletal animations, limbs, skins, hull
// sets) plus a stand-in
// texture type whose fix-down must see each record it registered; then the
// bytes as an image of their own. An accepted set is walked through every
// pointer the fix-ups made and fixed down; a refused one must have undone
// its registrations. Each input runs in a heap of its own that must be as
// full afterwards as before (a leak traps), and engine blocks carry guards
// that the sanitizers watch.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/brixheap.h"
#include "core/dataset.h"
#include "core/db_fix.h"
#include "game/datahandlers.h"
#include "gfx/cs_bonearray.h"
#include "gfx/cs_limbs.h"
#include "gfx/cs_skelanim.h"
#include "gfx/skin_4_wii.h"
#include "host/os.h"
#include "tests/core/db_fix_sample.h"
#include "tests/fuzz/fuzz_patch.h"
#include "tools/bakelib/meshwriter.h"
#include "tools/bakelib/physwriter.h"

namespace {

int gRegistered = 0;
volatile u8 gTouched;

int RegTex(void* record, u32, u32 size, void*) {
  if (size && static_cast<u8*>(record)[0] == 0xEE) return 0;  // refused
  gRegistered++;
  return 1;
}

int FreeTex(void* record, u32, u32 size, void*) {
  if (size) gTouched = static_cast<u8*>(record)[0] ^ static_cast<u8*>(record)[size - 1];
  gRegistered--;
  return 1;
}

u32 WalkTrack(const AnimTrack* t) {
  if (!t || AnimTrack_NumKeys(t) == 0) return 0;
  f32 last = AnimTrack_KeyTime(t, AnimTrack_NumKeys(t) - 1);
  u32 bits;
  memcpy(&bits, &last, 4);
  return bits;
}

int WalkAnim(void* record, u32, u32, void* user) {
  const SkelAnim* a = static_cast<const SkelAnim*>(record);
  u32* sum = static_cast<u32*>(user);
  *sum += WalkTrack(SkelAnim_Notetrack(a));
  for (int i = 0; i < SkelAnim_NumAnims(a); i++)
    *sum += WalkTrack(SkelAnim_PosAnim(a, i)) + WalkTrack(SkelAnim_RotAnim(a, i)) + WalkTrack(SkelAnim_ScaleAnim(a, i));
  return 1;
}

int WalkBones(void* record, u32, u32, void* user) {
  const BoneArray* b = static_cast<const BoneArray*>(record);
  Mtx_t mtx[4];
  if (BoneArray_NumBones(b) <= 4) BoneArray_MakeMtx(b, 0.0f, mtx, nullptr);
  for (int i = 0; i < BoneArray_NumBones(b); i++) *static_cast<u32*>(user) += BoneArray_Bone(b, i)->type;
  return 1;
}

int WalkLimbs(void* record, u32, u32, void* user) {
  const Limbs* l = static_cast<const Limbs*>(record);
  for (int i = 0; i < Limbs_NumLimbs(l); i++) *static_cast<u32*>(user) += Limbs_Limb(l, i)->bone;
  return 1;
}

// Deforms every vertex of an accepted skin with two bones.
int WalkSkin(void* record, u32, u32, void* user) {
  const Skin4Rom_Wii* rom = static_cast<const Skin4Rom_Wii*>(record);
  u32 n = Skin4Rom_NumVerts(rom);
  V_t* out = static_cast<V_t*>(_Mem_Alloc(2 * n * sizeof(V_t) + 16));
  if (!out) return 1;
  Mtx_t m[SKIN_MAX_BONES] = {};
  for (Mtx_t& b : m)
    for (int i = 0; i < 4; i++) b.m[i][i] = 1;
  Skin4 skin{m, rom};
  Skin4_Xform(&skin, SKIN_MAX_BONES, m, out, out + n);
  u32 bits = 0;
  if (n) memcpy(&bits, &out[n - 1].x, 4);
  *static_cast<u32*>(user) += bits;
  Mem_Free(out);
  return 1;
}

void Try(const u8* bytes, size_t size, u32* sum) {
  u8* image = static_cast<u8*>(_Mem_AllocAlign((u32)size + 1, 5));
  if (!image) return;
  memcpy(image, bytes, size);
  Dataset* ds = Dataset_New();
  if (!ds || Dataset_NewROM(ds, image, (u32)size) < 0) {
    Mem_Free(image);
    Dataset_Delete(ds);
    return;
  }
  gRegistered = 0;
  if (Dataset_Fixup(ds, nullptr)) {
    const struct {
      int slot;
      DatasetFixFn walk;
    } walks[] = {{DATASET_SLOT_SKELANIM, WalkAnim},
                 {DATASET_SLOT_BONES, WalkBones},
                 {DATASET_SLOT_LIMBS, WalkLimbs},
                 {DATASET_SLOT_SKIN4ROM, WalkSkin}};
    for (const auto& w : walks)
      if (ds->slots[w.slot]) VarArray_Call(ds->slots[w.slot], w.walk, sum);
    Dataset_Fixdown(ds, nullptr);
  }
  if (gRegistered != 0) __builtin_trap();  // a registration left behind
  Dataset_Delete(ds);
}

const bake::Bytes& Sample() {
  static const bake::Bytes sample = [] {
    std::vector<bake::DatasetArray> arrays = dbfixsample::Arrays();
    arrays.push_back({DATASET_SLOT_TEXTURES, {{1, bake::Bytes(8, 0x10)}, {2, bake::Bytes(8, 0x20)}}});
    MeshWriter::Skin skin;
    skin.normals = true;
    skin.groups[0].push_back({{1, 2, 3}, {0, 1, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}});
    skin.groups[1].push_back({{4, 5, 6}, {0, 1, 0}, {0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}});
    skin.groups[2].push_back({{7, 8, 9}, {0, 1, 0}, {0, 1, 2, 3}, {0.25f, 0.25f, 0.25f, 0.25f}});
    bakelib::HullBlobWriter hulls;
    hulls.Box(1, 1, 1);
    hulls.Box(2, 1, 1, 3, 0, 0);
    arrays.push_back({DATASET_SLOT_SKIN4ROM, {{0x600, MeshWriter::Write(skin)}}});
    arrays.push_back({DATASET_SLOT_ICS, {{0x700, hulls.Finish()}}});
    return bake::DatasetImage(arrays);
  }();
  return sample;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Heap* heap = [] {
    Mem_HostInit();
    Mem_HostSetChecking(true);
    OSHostSetReportEnabled(false);
    Game_RegisterDataHandlers();
    Dataset_RegisterFixType(DATASET_SLOT_TEXTURES, RegTex, FreeTex);
    return Heap_NewInMem2(16 << 20, "Fuzz Heap", 3);
  }();
  if (!heap || size > 1 << 20) return 0;
  (void)Sample();  // made once, outside the measured heap
  u32 before, after, sum = 0;
  {
    HeapScope in(heap);
    before = Heap_Avail(heap, 0);
    bake::Bytes patched = Sample();
    FuzzPatch(patched, data, size);
    Try(patched.data(), patched.size(), &sum);
    Try(data, size, &sum);
    patched = bake::Bytes();
    after = Heap_Avail(heap, 0);
  }
  if (after != before) __builtin_trap();
  return (int)(sum & 0);
}
