// Dataset: checks the whole image (top array and every inner array) before
// anything is made, then makes the arrays; a shortage of memory half-way
// unmakes what was made, so a refused image leaves nothing behind.

#include "core/dataset.h"

#include <cstdlib>
#include <cstring>

#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/vararray_local.h"
#include "host/os.h"

namespace {

// Item spans of the inner arrays, gathered by the check to prove that no two
// share bytes (each one's index is converted in place exactly once).
struct Span {
  const u8* start;
  const u8* end;
};

struct Spans {
  Span* spans;
  u32 n;
};

int CheckInner(void* item, u32, u32 aux, void* user) {
  if (!VarArray_CheckROM(item, aux, nullptr, nullptr)) return 0;
  if (VarArray_RawTypeID(item) >= (u32)DATASET_NUM_SLOTS) {
    OSReport("Dataset: array type %u is not below %d\n", VarArray_RawTypeID(item), DATASET_NUM_SLOTS);
    return 0;
  }
  Spans* spans = static_cast<Spans*>(user);
  const u8* start = static_cast<const u8*>(item);
  spans->spans[spans->n++] = {start, start + aux};
  return 1;
}

int CompareSpans(const void* a, const void* b) {
  const u8* x = static_cast<const Span*>(a)->start;
  const u8* y = static_cast<const Span*>(b)->start;
  return x < y ? -1 : x > y;
}

// The whole image: the top array, every inner array, no two inner arrays
// overlapping. The span list is scratch from the current heap.
bool CheckImage(void* image, u32 size) {
  if (!VarArray_CheckROM(image, size, nullptr, nullptr)) return false;
  u64 bytes = (u64)ReadBE32(static_cast<const u8*>(image) + 8) * sizeof(Span) + 1;
  if (bytes > 0xFFFF0000u) return false;
  Spans spans = {static_cast<Span*>(_Mem_Alloc((u32)bytes)), 0};
  if (!spans.spans) return false;
  bool ok = VarArray_CheckROM(image, size, CheckInner, &spans);
  if (ok) {
    qsort(spans.spans, spans.n, sizeof(Span), CompareSpans);
    for (u32 i = 1; i < spans.n && ok; i++) ok = spans.spans[i].start >= spans.spans[i - 1].end;
    if (!ok) OSReport("Dataset: inner arrays overlap\n");
  }
  Mem_Free(spans.spans);
  return ok;
}

struct Builder {
  Dataset* ds;
  bool failed;
};

int MakeInner(void* item, u32, u32 aux, void* user) {
  Builder* b = static_cast<Builder*>(user);
  VarArray* inner = VarArray_NewROM(item, 0, aux);
  if (!inner) {
    b->failed = true;
    return 0;
  }
  VarArray*& slot = b->ds->slots[inner->typeId];
  VarArray_Delete(slot);  // an earlier array of the same type
  slot = inner;
  return 1;
}

void DeleteArrays(Dataset* ds) {
  for (VarArray*& slot : ds->slots) {
    VarArray_Delete(slot);
    slot = nullptr;
  }
  VarArray_Delete(ds->top);
  ds->top = nullptr;
}

}  // namespace

Dataset* Dataset_New() {
  Dataset* ds = static_cast<Dataset*>(_Mem_Alloc(sizeof(Dataset)));
  if (ds) memset(ds, 0, sizeof(*ds));
  return ds;
}

int Dataset_NewROM(Dataset* ds, void* image, u32 size) {
  if (!image || size < 4 || !Data_isDataset(image)) {
    OSReport("Dataset: not a data set\n");
    return -1;
  }
  if (!CheckImage(image, size)) {
    OSReport("Dataset: refused a corrupt data set\n");
    return -1;
  }
  // The top array owns the image only once every array exists.
  ds->top = VarArray_NewROM(image, 0, size);
  Builder b = {ds, false};
  if (ds->top) VarArray_Call(ds->top, MakeInner, &b);
  if (!ds->top || b.failed) {
    DeleteArrays(ds);
    return -1;
  }
  ds->top->flags |= VARARRAY_OWNS_IMAGE;
  return VarArray_NumElements(ds->top);
}

void* Dataset_Find(Dataset* ds, int slot, u32 key) {
  if (slot < 0 || slot >= DATASET_NUM_SLOTS || !ds->slots[slot]) return nullptr;
  return VarArray_Find(ds->slots[slot], key, nullptr);
}

int Dataset_FindAll(Dataset* ds, int slot, u32 key, int max, void** out) {
  if (slot < 0 || slot >= DATASET_NUM_SLOTS || !ds->slots[slot]) return 0;
  return VarArray_FindAll(ds->slots[slot], key, max, out, nullptr);
}

void* Dataset_GetICS(Dataset* ds, u32 key) { return Dataset_Find(ds, DATASET_SLOT_ICS, key); }

void* Dataset_GetMesh3d(Dataset* ds, u32 key) { return Dataset_Find(ds, DATASET_SLOT_MESH3D, key); }

void Dataset_Delete(Dataset* ds) {
  if (!ds) return;
  Node_Remove(&ds->links);
  DeleteArrays(ds);
  Mem_Free(ds);
}

bool Data_isDataset(const void* data) { return ReadBE32(data) == DATASET_MAGIC; }

void Dataset_GenName(char* out, u32 outSize, const char* a, const char* b, const char* c) {
  if (outSize == 0) return;
  u32 n = 0;
  for (const char* part : {a, b, c}) {
    for (; part && *part && n + 1 < outSize; part++) out[n++] = *part;
  }
  out[n] = 0;
}
