// The data-set fix-up table and its passes (see core/db_fix.h).
//
// Records are converted in place, so before a type's fix-up runs its records
// are proved apart: a record sharing bytes with another would be converted
// twice. References resolve only through the data set's own arrays (by key
// or element index), so they land inside the set on a record of the type
// the slot holds, already fixed up because of the order.

#include "core/db_fix.h"

#include <array>
#include <cstdlib>

#include "core/brixheap.h"
#include "core/dataset.h"
#include "core/debugassert.h"
#include "core/inplay.h"
#include "core/rominstance.h"
#include "host/os.h"

namespace {

struct FixType {
  int slot;
  DatasetFixFn fixup;
  DatasetFixFn fixdown;
  const char* name;  // the record type, in the in-play report
};

// The fixed order, as the program starts it: core's own types have their
// fix-ups, the others get theirs when their folder registers them.
constexpr std::array<FixType, 11> kStartFixTypes = {{
    {DATASET_SLOT_TEXTURES, nullptr, nullptr, "textures"},
    {DATASET_SLOT_MESH3DDATA, nullptr, nullptr, "mesh3ddata"},
    {DATASET_SLOT_MESH3D, nullptr, nullptr, "mesh3d"},
    {DATASET_SLOT_INSTANCE, Dataset_FixInstance, nullptr, "instances"},
    {DATASET_SLOT_ANIMTRACK, nullptr, nullptr, "animtracks"},
    {DATASET_SLOT_SKIN4ROM, nullptr, nullptr, "skin4rom"},
    {DATASET_SLOT_BONES, nullptr, nullptr, "bones"},
    {DATASET_SLOT_SKELANIM, nullptr, nullptr, "skelanims"},
    {DATASET_SLOT_CITYGRID, Dataset_FixGrid, nullptr, "citygrids"},
    {DATASET_SLOT_LIMBS, nullptr, nullptr, "limbs"},
    {DATASET_SLOT_ICS, nullptr, nullptr, "ics"},
}};
constexpr int kNumFixTypes = (int)kStartFixTypes.size();

std::array<FixType, kNumFixTypes> gFixTypes = kStartFixTypes;

// Every fix-up slot is listed in the in-play report from the start.
[[maybe_unused]] const bool kFixTypesListed = [] {
  for (const FixType& t : kStartFixTypes) InPlay_Register(INPLAY_FIXUP, (u32)t.slot, t.name);
  return true;
}();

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
    QS_ASSERT(r < rows || done <= VarArray_NumElements(array));  // only records the fix-ups reached
    CallFirst(array, r < rows ? VarArray_NumElements(array) : done, t.fixdown, ds);
  }
}

}  // namespace

void Dataset_HostResetFixTypes() { gFixTypes = kStartFixTypes; }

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
      InPlay_Count(INPLAY_FIXUP, (u32)t.slot, (u32)done);
      if (done == n) continue;
      OSReport("Dataset_Fixup - Error, record %d of slot %d refused\n", done, t.slot);
    }
    Undo(ds, row, done);
    return false;
  }
  return true;
}

void Dataset_Fixdown(Dataset* ds, void*) { Undo(ds, kNumFixTypes, 0); }
