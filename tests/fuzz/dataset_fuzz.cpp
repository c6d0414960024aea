// Fuzz target: arbitrary bytes as a data-set image and as a stream file's
// index, and as patches (offset, byte) over a good baked data set, which
// reaches past the first checks. A refused image is freed by the caller; an
// accepted one is walked through every lookup and freed with the data set.
// Must never crash, leak or read outside the image.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/brixheap.h"
#include "core/dataset.h"
#include "core/vararray.h"
#include "host/os.h"
#include "tests/fuzz/fuzz_patch.h"
#include "tools/bakelib/dataset_writer.h"

namespace {

int Touch(void* item, u32 key, u32 aux, void* user) {
  const u8* p = static_cast<const u8*>(item);
  u32* sum = static_cast<u32*>(user);
  *sum += key;
  if (aux) *sum += p[0] + p[aux - 1];
  return 1;
}

void WalkArray(VarArray* a, u32* sum) {
  VarArray_Call(a, Touch, sum);
  for (int i = 0; i < VarArray_NumElements(a); i++) {
    u32 key = 0;
    VarArray_Element(a, i, &key, nullptr);
    void* out[4];
    u32 index[4];
    *sum += (u32)VarArray_FindAll(a, key, 4, out, index);
    int next = 0;
    while (VarArray_FindNext(a, &next, key, nullptr)) {}
    if (VarArray_Find(a, key, nullptr)) (*sum)++;
  }
}

u8* Copy(const uint8_t* data, size_t size) {
  u8* image = static_cast<u8*>(_Mem_AllocAlign((u32)size + 1, 5));
  if (image) memcpy(image, data, size);
  return image;
}

void TryDataset(const uint8_t* data, size_t size, u32* sum) {
  u8* image = Copy(data, size);
  if (!image) return;
  Dataset* ds = Dataset_New();
  if (ds && Dataset_NewROM(ds, image, (u32)size) >= 0) {
    for (VarArray* a : ds->slots)
      if (a) WalkArray(a, sum);
  } else {
    Mem_Free(image);
  }
  Dataset_Delete(ds);
}

const bake::Bytes& Sample() {
  static const bake::Bytes sample = bake::DatasetImage({
      {0, {{1, bake::Bytes(5, 1)}, {2, bake::Bytes(9, 2)}}},
      {9, {{3, bake::Bytes(3, 3)}, {3, bake::Bytes(1, 4)}, {7, bake::Bytes(16, 5)}}},
      {3, {{4, bake::Bytes(1, 6)}}},
  });
  return sample;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    OSHostSetReportEnabled(false);
    return true;
  }();
  (void)once;
  if (size > 1 << 20) return 0;
  u32 sum = 0;

  TryDataset(data, size, &sum);

  bake::Bytes patched = Sample();
  FuzzPatch(patched, data, size);
  TryDataset(patched.data(), patched.size(), &sum);

  u8* image = Copy(data, size);
  if (!image) return 0;
  if (VarArray* index = VarArray_NewROMIndex(image, 1, (u32)size)) {
    for (int i = 0; i < VarArray_NumElements(index); i++) {
      u32 key = 0;
      VarArray_Element(index, i, &key, nullptr);
      sum += key;
    }
    VarArray_Delete(index);  // frees the image
  } else {
    Mem_Free(image);
  }
  return (int)(sum & 0);
}
