// HashCompact: loading (check, then convert in place) and lookups. A lookup
// is one modulo and a scan of one bucket's range of the element table.

#include "core/hashcompact.h"

#include "core/brixheap.h"
#include "core/bereader.h"
#include "host/os.h"

namespace {

// Tables are located by byte offsets from the header, so the image needs no pointer fixups. The
// lookup helpers expect an image already converted by HashCompact_LoadROM.
const u32* Buckets(const HashCompact* hc) {
  return reinterpret_cast<const u32*>(reinterpret_cast<const u8*>(hc) + hc->bucketOffset);
}

// The stride is elementSize, not the struct's size, since elements may carry extra data. The index
// is not checked.
const HashCompactElement* ElementAt(const HashCompact* hc, u32 i) {
  const u8* table = reinterpret_cast<const u8*>(hc) + hc->elementOffset;
  return reinterpret_cast<const HashCompactElement*>(table + (u64)i * hc->elementSize);
}

// The element range [first, end) of the key's bucket; empty when B = 0.
void BucketRange(const HashCompact* hc, u32 key, u32* first, u32* end) {
  *first = *end = 0;
  if (hc->numBuckets == 0) return;
  // With 4 buckets starting at 0, 2, 2, 5 and 7 elements, key 10 falls in bucket 2 and scans 2 to
  // 4. Key 11 falls in the last bucket, which ends at numElements.
  u32 b = key % hc->numBuckets;
  const u32* buckets = Buckets(hc);
  *first = buckets[b];
  *end = b + 1 < hc->numBuckets ? buckets[b + 1] : hc->numElements;
}

// Everything HashCompact_LoadROM promises, on the big-endian image.
bool Check(const u8* p, u32 size) {
  if ((reinterpret_cast<uintptr_t>(p) & 3) != 0) return HostBEReader::Refuse("HashCompact", "index not 4-byte aligned");
  HashCompactImage image;
  const char* why = nullptr;
  return HashCompact_ReadImage(p, size, &image, &why) || HostBEReader::Refuse("HashCompact", "%s", why);
}

bool Unsound(const char** why, const char* reason) {
  if (why) *why = reason;
  return false;
}

}  // namespace

// Reads the big-endian image without changing it, and fills out only on success.
bool HashCompact_ReadImage(const void* image, u32 size, HashCompactImage* out, const char** why) {
  if (!image || size < sizeof(HashCompact)) return Unsound(why, "truncated header");
  HostBEReader r(image, size, "HashCompact");
  // Held in 64 bits so products cannot wrap past the size check: 0x20000000 elements of 16 bytes
  // would come to 0 in 32 bits.
  u64 buckets = r.U32();
  u64 count = r.U32();
  u64 bucketOffset = r.U32();
  u64 elementOffset = r.U32();
  u64 elementSize = r.U32();
  // HashCompact_LoadROM swaps three words in each element, so 12 bytes is the minimum.
  if (elementSize < 12 || (elementSize & 3) != 0) return Unsound(why, "bad element size");
  if ((bucketOffset & 3) != 0 || (elementOffset & 3) != 0) return Unsound(why, "tables not aligned");
  u64 bucketBytes = buckets * 4;
  u64 elementBytes = count * elementSize;
  u64 total = 32 + bucketBytes + elementBytes;
  if (total > size) return Unsound(why, "index larger than its image");
  if (bucketOffset < 32 || bucketOffset + bucketBytes > total) return Unsound(why, "bucket table outside the index");
  if (elementOffset < 32 || elementOffset + elementBytes > total)
    return Unsound(why, "element table outside the index");
  // Conversion is done in place, so a word shared by both tables would be swapped twice.
  bool apart = bucketOffset + bucketBytes <= elementOffset || elementOffset + elementBytes <= bucketOffset;
  if (bucketBytes && elementBytes && !apart) return Unsound(why, "tables overlap");
  u32 previous = 0;
  r.Seek(bucketOffset);
  for (u64 b = 0; b < buckets; b++) {
    u32 first = r.U32();
    // Ordered starts no greater than count keep each bucket's range inside the element table,
    // which lets lookups skip bounds checks.
    if (first < previous || first > count) return Unsound(why, "bad bucket start");
    previous = first;
  }
  *out = {(u32)buckets, (u32)count, (u32)bucketOffset, (u32)elementOffset, (u32)elementSize};
  return true;
}

bool HashCompact_CheckROM(const void* image, u32 size) { return image && Check(static_cast<const u8*>(image), size); }

HashCompact* HashCompact_LoadROM(void* image, u32 size) {
  u8* p = static_cast<u8*>(image);
  if (!p || !Check(p, size)) return nullptr;
  // The header goes first because the loops below use its counts and offsets in host order.
  for (u32 off = 0; off < 20; off += 4) SwapBE32InPlace(p + off);
  HashCompact* hc = reinterpret_cast<HashCompact*>(p);
  for (u32 b = 0; b < hc->numBuckets; b++) SwapBE32InPlace(p + hc->bucketOffset + 4 * b);
  for (u32 i = 0; i < hc->numElements; i++) {
    u8* e = p + hc->elementOffset + (u64)i * hc->elementSize;
    // Only the first 12 bytes are converted; any further element data keeps its file byte order.
    for (u32 off = 0; off < 12; off += 4) SwapBE32InPlace(e + off);
  }
  return hc;
}

void* HashCompact_Find(const HashCompact* hc, u32 key) {
  u32 i, end;
  BucketRange(hc, key, &i, &end);
  for (; i < end; i++) {
    const HashCompactElement* e = ElementAt(hc, i);
    // Different keys can share a bucket, so the key itself must match. The first match in table
    // order wins.
    if (e->key == key) return const_cast<HashCompactElement*>(e);
  }
  return nullptr;
}

int HashCompact_FindAll(const HashCompact* hc, u32 key, int max, void** out, u32* outIndex) {
  u32 i, end;
  BucketRange(hc, key, &i, &end);
  int n = 0;
  // Stops at max, so a result equal to max may mean more matches remain. Both output arrays need
  // room for max entries.
  for (; i < end && n < max; i++) {
    const HashCompactElement* e = ElementAt(hc, i);
    if (e->key != key) continue;
    out[n] = const_cast<HashCompactElement*>(e);
    if (outIndex) outIndex[n] = i;
    n++;
  }
  return n;
}

void* HashCompact_Element(const HashCompact* hc, u32 i) { return const_cast<HashCompactElement*>(ElementAt(hc, i)); }

u32 HashCompact_Size(const HashCompact* hc) { return hc->numBuckets; }

u32 HashCompact_NumElements(const HashCompact* hc) { return hc->numElements; }

// 4 buckets and 7 elements of 16 bytes give 32 + 16 + 112 = 160.
u32 HashCompact_Sizeof(const HashCompact* hc) { return 32 + 4 * hc->numBuckets + hc->numElements * hc->elementSize; }

void HashCompact_Delete(HashCompact* hc) {
  // The header is the start of the image, so this frees the tables too and invalidates pointers
  // returned by lookups.
  if (hc) Mem_Free(hc);
}
