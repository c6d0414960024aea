// Internal to the chained hash tables (brixhash, hashfixed): the node, the
// table header they share and the chain walks. A table's bucket for a key is
// key mod bucket count; each bucket is a singly linked chain, newest first.
// Main thread only, like the tables.
#pragma once

#include "core/brixheap.h"
#include "host/types.h"

struct HashNode {
  HashNode* next;
  u32 key;
  void* value;
};

// Flags bit 0: duplicate keys allowed.
constexpr u32 HASH_DUPLICATES = 1;

struct HashChains {
  u32 flags;
  u32 numBuckets;
  u32 numEntries;
  HashNode** buckets;  // numBuckets heads, right after the table header
};

// The tables' allocation funnel: the current engine heap. Null (with the
// heap's report) when out of memory, and for sizes past the heap's 32 bits.
inline void* HashMem_Alloc(size_t size) { return size <= 0xFFFFFFF0u ? _Mem_Alloc((u32)size) : nullptr; }
inline void HashMem_Free(void* p) { Mem_Free(p); }

// Bucket count actually used: at least one, so that key mod count exists.
inline u32 HashChains_BucketCount(u32 requested) { return requested ? requested : 1; }

// Sets up the header over the bucket array that follows it (all empty).
inline void HashChains_Init(HashChains* h, u32 numBuckets, void* bucketArray) {
  h->flags = 0;
  h->numBuckets = numBuckets;
  h->numEntries = 0;
  h->buckets = static_cast<HashNode**>(bucketArray);
  for (u32 i = 0; i < numBuckets; i++) h->buckets[i] = nullptr;
}

inline HashNode** HashChains_Bucket(const HashChains* h, u32 key) { return &h->buckets[key % h->numBuckets]; }

inline HashNode* HashChains_Find(const HashChains* h, u32 key) {
  for (HashNode* n = *HashChains_Bucket(h, key); n; n = n->next)
    if (n->key == key) return n;
  return nullptr;
}

// The value of the newest node with key, or null.
inline void* HashChains_FindValue(const HashChains* h, u32 key) {
  const HashNode* n = HashChains_Find(h, key);
  return n ? n->value : nullptr;
}

// Without duplicates an existing key gets the new value; otherwise a node
// from takeNode() goes at the front of the key's bucket. False, with nothing
// stored, when takeNode gives null.
template <class TakeNode>
bool HashChains_Insert(HashChains* h, u32 key, void* value, TakeNode takeNode) {
  if (!(h->flags & HASH_DUPLICATES)) {
    if (HashNode* n = HashChains_Find(h, key)) {
      n->value = value;
      return true;
    }
  }
  HashNode* node = takeNode();
  if (!node) return false;
  HashNode** head = HashChains_Bucket(h, key);
  node->key = key;
  node->value = value;
  node->next = *head;
  *head = node;
  h->numEntries++;
  return true;
}

// Unlinks the first node with key (and, if matchValue, with value); null when
// there is none.
inline HashNode* HashChains_Unlink(HashChains* h, u32 key, bool matchValue, const void* value) {
  for (HashNode** link = HashChains_Bucket(h, key); *link; link = &(*link)->next) {
    HashNode* n = *link;
    if (n->key == key && (!matchValue || n->value == value)) {
      *link = n->next;
      h->numEntries--;
      return n;
    }
  }
  return nullptr;
}

// Values of the nodes with key, newest first, at most max.
inline u32 HashChains_FindAll(const HashChains* h, u32 key, void** out, u32 max) {
  u32 found = 0;
  for (HashNode* n = *HashChains_Bucket(h, key); n && found < max; n = n->next)
    if (n->key == key) out[found++] = n->value;
  return found;
}

// Calls fn(key, value) for every node, bucket by bucket, each front to back.
// The next node is read before the call, so fn may remove the node it gets.
template <class Fn>
void HashChains_Call(HashChains* h, Fn fn) {
  for (u32 b = 0; b < h->numBuckets; b++) {
    HashNode* n = h->buckets[b];
    while (n) {
      HashNode* next = n->next;
      fn(n->key, n->value);
      n = next;
    }
  }
}

// Unlinks every node of bucket b for which test(key, value) is true and hands
// it to release.
template <class Test, class Release>
void HashChains_FlushBucket(HashChains* h, u32 b, Test test, Release release) {
  HashNode** link = &h->buckets[b];
  while (*link) {
    HashNode* n = *link;
    if (test(n->key, n->value)) {
      *link = n->next;
      h->numEntries--;
      release(n);
    } else {
      link = &n->next;
    }
  }
}

// Unlinks every node and hands it to release; the table is empty after.
template <class Release>
void HashChains_Flush(HashChains* h, Release release) {
  for (u32 b = 0; b < h->numBuckets; b++)
    HashChains_FlushBucket(
        h, b, [](u32, void*) { return true; }, release);
}
