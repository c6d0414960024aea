// HashTab: header and bucket array in one block, one heap node per entry.

#include "core/brixhash.h"

#include <new>

#include "core/brixhash_local.h"

// Binds the shared chain walks to nodes from the engine heap: allocation, release and user
// callbacks go in as callables, while linking and counting stay in HashChains.
struct HashTab : HashChains {};

namespace {

void FreeNode(HashNode* n) { HashMem_Free(n); }

}  // namespace

HashTab* HashTab_New(u32 buckets) {
  buckets = HashChains_BucketCount(buckets);
  // The size_t cast keeps a huge count from wrapping at 32 bits before HashMem_Alloc checks it;
  // with 8-byte pointers, 16 buckets take 24 + 128 = 152 bytes.
  void* block = HashMem_Alloc(sizeof(HashTab) + (size_t)buckets * sizeof(HashNode*));
  if (!block) return nullptr;
  HashTab* tab = new (block) HashTab;
  HashChains_Init(tab, buckets, tab + 1);
  return tab;
}

void HashTab_Delete(HashTab* tab) {
  if (!tab) return;
  // Nodes are reachable only through the bucket array, so they must go before the block holding
  // it.
  HashTab_Flush(tab);
  HashMem_Free(tab);
}

void HashTab_DuplicatesDisable(HashTab* tab) { tab->flags &= ~HASH_DUPLICATES; }

bool HashTab_Insert(HashTab* tab, u32 key, void* value) {
  // The lambda runs only when no existing node took the value, so replacing needs no memory.
  return HashChains_Insert(tab, key, value, [] { return static_cast<HashNode*>(HashMem_Alloc(sizeof(HashNode))); });
}

void* HashTab_Find(const HashTab* tab, u32 key) { return HashChains_FindValue(tab, key); }

bool HashTab_Remove(HashTab* tab, u32 key) {
  HashNode* n = HashChains_Unlink(tab, key, false, nullptr);
  if (!n) return false;
  FreeNode(n);
  return true;
}

void HashTab_Call(HashTab* tab, HashTabCallFn fn, void* user) {
  HashChains_Call(tab, [&](u32 key, void* value) { fn(tab, key, value, user); });
}

void HashTab_FlushBucket_Conditional(HashTab* tab, HashTabTestFn fn, void* user, u32 bucket) {
  // HashChains_FlushBucket indexes the array unchecked.
  if (bucket >= tab->numBuckets) return;
  HashChains_FlushBucket(
      tab, bucket, [&](u32 key, void* value) { return fn(tab, key, value, user); }, FreeNode);
}

void HashTab_Flush(HashTab* tab) { HashChains_Flush(tab, FreeNode); }

u32 HashTab_NumEntries(const HashTab* tab) { return tab->numEntries; }

u32 HashTab_NumBuckets(const HashTab* tab) { return tab->numBuckets; }
