// VarArray over baked images: the one check of a raw image, the in-place
// conversion of its index (HashCompact_LoadROM) and the lookups.

#include "core/vararray.h"

#include <cstring>

#include "core/brixheap.h"
#include "core/bereader.h"
#include "core/vararray_local.h"
#include "host/os.h"

namespace {

constexpr u32 kHeaderSize = 32;
constexpr u32 kTypeIdAt = 20, kConversionIdAt = 24;  // read alone from raw images

// The raw header's fields that the array keeps or checks.
struct RawHeader {
  u32 count, alignLog2, extra, typeId, headerAndIndex;
};

RawHeader ReadRawHeader(const u8* p) {
  HostBEReader r(p, kHeaderSize, "VarArray");
  RawHeader h;
  r.Skip(8);  // the magic and a word not read
  h.count = r.U32();
  h.alignLog2 = r.U16();
  r.Skip(2);
  h.extra = r.U32();
  h.typeId = r.U32();
  r.Skip(4);  // the conversion id
  h.headerAndIndex = r.U32();
  return h;
}

// The raw (big-endian) HashCompact header at the start of the index.
struct RawIndex {
  u32 numBuckets, numElements, bucketOffset, elementOffset, elementSize;
};

RawIndex ReadRawIndex(HostBEReader index) {
  RawIndex x;
  x.numBuckets = index.U32();
  x.numElements = index.U32();
  x.bucketOffset = index.U32();
  x.elementOffset = index.U32();
  x.elementSize = index.U32();
  return x;
}

// The word at offset at of a raw header (at + 4 bytes readable).
u32 RawHeaderWord(const void* image, u32 at) {
  HostBEReader r(image, at + 4, "VarArray");
  r.Seek(at);
  return r.U32();
}

// What the raw header and index say, checked.
struct RawLayout {
  u32 count;
  u32 alignLog2;
  u64 dataOffset;  // from the image start
};

// The raw header against the counts of its big-endian index; false when they
// disagree. withItems: the data area also lies inside size.
bool CheckLayout(const u8* p, u32 size, bool withItems, RawLayout* out) {
  if (!p || size < kHeaderSize + sizeof(HashCompact)) return HostBEReader::Refuse("VarArray", "truncated header");
  if ((reinterpret_cast<uintptr_t>(p) & 3) != 0) return HostBEReader::Refuse("VarArray", "image not 4-byte aligned");
  RawIndex index = ReadRawIndex(HostBEReader(p + kHeaderSize, sizeof(HashCompact), "VarArray"));
  RawHeader header = ReadRawHeader(p);
  out->count = header.count;
  out->alignLog2 = header.alignLog2;
  if (out->count != index.numElements) return HostBEReader::Refuse("VarArray", "count does not match its index");
  if (out->count > 0x7FFFFFFFu) return HostBEReader::Refuse("VarArray", "count too large");
  if (out->alignLog2 >= 32) return HostBEReader::Refuse("VarArray", "bad data alignment");
  u64 indexSize = 32 + (u64)index.numBuckets * 4 + (u64)index.numElements * index.elementSize;
  u64 headerAndIndex = header.headerAndIndex;
  if (headerAndIndex < kHeaderSize + indexSize || headerAndIndex > size)
    return HostBEReader::Refuse("VarArray", "bad header and index size");
  u64 align = (u64)1 << out->alignLog2;
  out->dataOffset = (kHeaderSize + indexSize + align - 1) & ~(align - 1);
  if (!withItems) return true;
  if (out->dataOffset > size) return HostBEReader::Refuse("VarArray", "data area outside the image");
  return true;
}

// The raw element i of a checked image of size bytes: {key, aux, offset}.
void RawElement(const u8* p, u32 size, u32 i, u32* key, u32* aux, u32* offset) {
  HostBEReader index(p + kHeaderSize, size - kHeaderSize, "VarArray");
  RawIndex x = ReadRawIndex(index);
  index.Seek(x.elementOffset + (u64)i * x.elementSize);
  *key = index.U32();
  *aux = index.U32();
  *offset = index.U32();
}

// The whole check: header, index, and (withItems) every item inside size,
// with fn called for each raw item when given.
bool CheckImage(const u8* p, u32 size, bool withItems, VarArrayCallFn fn, void* user, RawLayout* layout) {
  if (!CheckLayout(p, size, withItems, layout)) return false;
  if (!HashCompact_CheckROM(p + kHeaderSize, size - kHeaderSize)) return false;
  if (!withItems) return true;
  for (u32 i = 0; i < layout->count; i++) {
    u32 key, aux, offset;
    RawElement(p, size, i, &key, &aux, &offset);
    if (layout->dataOffset + offset + aux > size) return HostBEReader::Refuse("VarArray", "item outside the image");
    if (fn && !fn(const_cast<u8*>(p + layout->dataOffset + offset), key, aux, user)) return false;
  }
  return true;
}

VarArray* NewROM(void* image, int owns, u32 size, bool withItems) {
  u8* p = static_cast<u8*>(image);
  RawLayout layout;
  if (!CheckImage(p, size, withItems, nullptr, nullptr, &layout)) return nullptr;
  VarArray* array = static_cast<VarArray*>(_Mem_Alloc(sizeof(VarArray)));
  if (!array) return nullptr;
  RawHeader header = ReadRawHeader(p);
  array->typeId = header.typeId;
  array->flags = VARARRAY_ROM | VARARRAY_HASHCOMPACT | (owns ? VARARRAY_OWNS_IMAGE : 0);
  array->count = array->capacity = (int)layout.count;
  array->extra = array->extra2 = header.extra;
  array->alignLog2 = layout.alignLog2;
  array->index = HashCompact_LoadROM(p + kHeaderSize, size - kHeaderSize);
  array->data = p + layout.dataOffset;
  array->image = image;
  return array;
}

const HashCompactElement* ElementOf(const VarArray* array, int i) {
  return static_cast<const HashCompactElement*>(HashCompact_Element(array->index, (u32)i));
}

void* ItemOf(const VarArray* array, const HashCompactElement* e, u32* aux) {
  if (aux) *aux = e->aux;
  return array->data + e->offset;
}

}  // namespace

bool VarArray_CheckROM(const void* image, u32 size, VarArrayCallFn fn, void* user) {
  RawLayout layout;
  return CheckImage(static_cast<const u8*>(image), size, true, fn, user, &layout);
}

u32 VarArray_RawTypeID(const void* image) { return RawHeaderWord(image, kTypeIdAt); }

VarArray* VarArray_NewROM(void* image, int owns, u32 size) { return NewROM(image, owns, size, true); }

VarArray* VarArray_NewROMIndex(void* image, int owns, u32 size) { return NewROM(image, owns, size, false); }

void* VarArray_Element(VarArray* array, int i, u32* key, u32* aux) {
  if (i < 0 || i >= array->count) return nullptr;
  const HashCompactElement* e = ElementOf(array, i);
  if (key) *key = e->key;
  return ItemOf(array, e, aux);
}

void* VarArray_Find(VarArray* array, u32 key, u32* aux) {
  if (!array->index) return nullptr;
  const HashCompactElement* e = static_cast<const HashCompactElement*>(HashCompact_Find(array->index, key));
  return e ? ItemOf(array, e, aux) : nullptr;
}

void* VarArray_FindNext(VarArray* array, int* i, u32 key, u32* aux) {
  for (int k = *i < 0 ? 0 : *i; k < array->count; k++) {
    const HashCompactElement* e = ElementOf(array, k);
    if (e->key != key) continue;
    *i = k + 1;
    return ItemOf(array, e, aux);
  }
  *i = array->count;
  return nullptr;
}

int VarArray_FindAll(VarArray* array, u32 key, int max, void** out, u32* outIndex) {
  if (!array->index) return 0;
  int n = HashCompact_FindAll(array->index, key, max, out, outIndex);
  for (int k = 0; k < n; k++) out[k] = ItemOf(array, static_cast<const HashCompactElement*>(out[k]), nullptr);
  return n;
}

void VarArray_Call(VarArray* array, VarArrayCallFn fn, void* user) {
  for (int i = 0; i < array->count; i++) {
    const HashCompactElement* e = ElementOf(array, i);
    if (!fn(array->data + e->offset, e->key, e->aux, user)) return;
  }
}

int VarArray_NumElements(const VarArray* array) { return array->count; }

u32 VarArray_ConvertionID(const void* image) { return RawHeaderWord(image, kConversionIdAt); }

void VarArray_Flush(VarArray* array) {
  if (array->flags & VARARRAY_OWNS_IMAGE) Mem_Free(array->image);
  u32 typeId = array->typeId;
  memset(array, 0, sizeof(*array));
  array->typeId = typeId;
}

void VarArray_Delete(VarArray* array) {
  if (!array) return;
  VarArray_Flush(array);
  Mem_Free(array);
}
